#pragma once

#include "foundation/NamedLog.h"

#include <QString>

// What the halves of PhoneFolders (its folders and its capability object)
// share: the settings' keys and two small helpers.
namespace phonefolders {

inline const QString kDorvanti = QStringLiteral("Dorvanti.");
inline const QString kCapabPrefix = QStringLiteral("Capab.BT_PathPrefix");
inline const QString kCapabPrefixMC = QStringLiteral("Capab.BT_PathPrefix_MC");
inline const QString kPathArray = QStringLiteral("Lang.PathArray");

inline void logXT(const QString& message)
{
    QVLOG(qvlog::kXT, message);
}

inline bool equalNoCase(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

} // namespace phonefolders
