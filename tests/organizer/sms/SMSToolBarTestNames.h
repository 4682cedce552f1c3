#pragma once

// The compose toolbar's item names as they are stored, for its tests.
#include <QString>
#include <QStringList>
#include <QVariantList>

namespace smstoolbartest {

inline const QString kSend = QStringLiteral("SMS_Send");
inline const QString kAdresses = QStringLiteral("SMS_Adresses");
inline const QString kFontPanel = QStringLiteral("SMS_FontPanel");
inline const QString kSaveAsDraft = QStringLiteral("SMS_SaveAsDraft");
inline const QString kSeparator = QStringLiteral("Separator");
inline const QString kSpace = QStringLiteral("Space");
inline const QString kFlexibleSpace = QStringLiteral("FlexibleSpace");

// A stored list as the defaults hold it.
inline QVariantList variantList(const QStringList& items)
{
    QVariantList list;
    for (const QString& item : items)
        list.append(item);
    return list;
}

} // namespace smstoolbartest
