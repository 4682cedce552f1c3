/*
 * Wraps text lookup, typed map reading and logging in inline functions, so the including sources
 * share the same row keys and log channel.
 */
#pragma once

// Small helpers the phone list's controller files share.

#include "foundation/NamedLog.h"
#include "platform/Localization.h"

#include <QString>
#include <QVariantMap>

namespace devicematrix::helpers {

inline constexpr QLatin1String kRowModel("Dorvanti.Model");
inline constexpr QLatin1String kRowManufacturer("Dorvanti.Manufacturer");

inline QString text(const char* key)
{
    return platform::localizedString(QLatin1String(key));
}

inline QString stringOf(const QVariantMap& entry, QLatin1String key)
{
    const QVariant value = entry.value(key);
    // A missing key or a value of another type gives an empty string; the number 5 is not turned
    // into "5".
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

inline void logXT(const QString& line)
{
    QVLOG(qvlog::kXT, line);
}

} // namespace devicematrix::helpers
