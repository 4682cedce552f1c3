#pragma once

#include <QByteArray>
#include <QString>

// The file an organizer pane writes for a drag or a promised file: data
// under name in folder (made when missing), replacing a file of that name.
// The path, or null when name or data is empty or the write failed (logged
// with what, e.g. "events").
QString writeOrganizerDragFile(const QString& folder, const QString& name, const QByteArray& data, const char* what);
