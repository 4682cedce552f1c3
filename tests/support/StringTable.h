#pragma once

#include "platform/Localization.h"

#include <QString>

namespace testing_support {

// The program's English text for a string-table key.
inline QString tableText(const char* key)
{
    return platform::localizedString(QString::fromUtf8(key));
}

} // namespace testing_support
