/*
 * Turns messages into text files. The kind string of a message picks one format for its file name
 * and another for its contents, and a kind that is neither sent nor inbox is treated as a draft.
 * writeFiles joins the two: it builds name and contents for a message, then writes them into the
 * folder. It carries on after a failed write, so the returned names can be fewer than the messages
 * passed in.
 */
#include "organizer/sms/SMSTextFiles.h"

#include "organizer/OrganizerLog.h"
#include "organizer/sms/SMSMailboxKeys.h"

#include "foundation/FormattingUtil.h"
#include "foundation/SafeFileName.h"
#include "platform/FileIO.h"
#include "syncmodel/QVSmsElem.h"
#include "syncmodel/SmsRecordKeys.h"

#include <QFile>
#include <QFileInfo>

namespace smstextfiles {

QString fileName(const QVSmsElem& message, int row)
{
    QString name;
    const QString type = message.typeString();
    if (type == QLatin1String(smsrecord::kSent)) {
        name = FormattingUtil::stringWithFormat(smsmailbox::kFileSent,
                                                {message.formattedDateString(), message.smsNumber()});
    } else if (type == QLatin1String(smsrecord::kInbox)) {
        // The placeholder goes into the file name alone; text() puts an empty number into its
        // format as it is.
        const QString number = message.smsNumber().isEmpty() ? smsmailbox::kUnknownNumber : message.smsNumber();
        name = FormattingUtil::stringWithFormat(smsmailbox::kFileReceived, {message.formattedDateString(), number});
    } else {
        // A draft's name has no date or number in it, so the row is what tells two drafts apart.
        name = FormattingUtil::stringWithFormat(smsmailbox::kFileDraft, {row});
    }
    return safeFileNameFromDescription(name + QStringLiteral(".txt"), QStringLiteral("SMS.txt"));
}

QString text(const QVSmsElem& message)
{
    const QString type = message.typeString();
    if (type == QLatin1String(smsrecord::kSent))
        return FormattingUtil::stringWithFormat(
            smsmailbox::kTextSent, {message.smsNumber(), message.formattedDateString(), message.smsString()});
    if (type == QLatin1String(smsrecord::kInbox))
        return FormattingUtil::stringWithFormat(
            smsmailbox::kTextReceived, {message.smsNumber(), message.formattedDateString(), message.smsString()});
    return FormattingUtil::stringWithFormat(smsmailbox::kTextDraft, {message.smsString()});
}

QStringList writeFiles(const QString& folder, const std::vector<std::pair<std::shared_ptr<QVSmsElem>, int>>& messages,
                       bool* failed)
{
    if (failed)
        *failed = false;
    QStringList names;
    // Both cases return an empty list with failed still false: nothing was tried, so nothing
    // counts as failed.
    if (folder.isEmpty() || QFileInfo(folder).fileName() == smsmailbox::kDesktopTrashName)
        return names;
    for (const auto& [message, row] : messages) {
        if (!message)
            continue;
        const QString name = fileName(*message, row);
        const QString path = folder + QLatin1Char('/') + name;
        if (QFile::exists(path))
            QFile::remove(path);
        QString error;
        if (!platform::writeFileAtomically(path, text(*message).toUtf8(), &error)) {
            qCWarning(lcOrganizer) << "message file not written:" << path << error;
            if (failed)
                *failed = true;
            continue;
        }
        // Reached after a successful write only, so the names stand in the order of messages with
        // the failed ones left out.
        names.append(name);
    }
    return names;
}

} // namespace smstextfiles
