#pragma once

#include <QString>

// The part of a Motorola or LG calendar entry that makes it a task.
inline const QString kMotoTaskKey = QStringLiteral("task");
