#pragma once

#include "foundation/FormattingUtil.h"

#include <QString>
#include <QVariantList>

// What the SMS mailbox view's source files share.
namespace fullsmsview {

inline QString key(const char* name)
{
    return QString::fromLatin1(name);
}

// The mirror's temporary sub-folder of dragged messages.
inline const QString kMessageDragFolder = QStringLiteral("OrganizerSMS");

inline QString format(const QString& pattern, const QVariantList& values)
{
    return FormattingUtil::stringWithFormat(pattern, values);
}

} // namespace fullsmsview
