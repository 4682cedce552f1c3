#pragma once

#include <QString>

// What the property-list reader and writer share.
namespace platform::plist::internal {

// Deeper nesting than this is refused (reading and writing), so that a
// hostile file cannot exhaust the stack.
inline constexpr int kMaxDepth = 512;

inline void setError(QString* error, const QString& message)
{
    if (error)
        *error = message;
}

} // namespace platform::plist::internal
