/*
 * Turns trash entries dragged out of a window into one vCard file. writeFile asks fileName for the
 * name and fileText for the content, and goes to the disk when both gave something. The name rests
 * on the first row alone while the content gathers the contacts of the whole selection, so a
 * selection led by a calendar entry writes nothing.
 */
#include "organizer/trash/TrashDrag.h"

#include "foundation/FormattingUtil.h"
#include "foundation/SafeFileName.h"
#include "organizer/OrganizerLog.h"
#include "organizer/trash/TrashKeys.h"
#include "platform/FileIO.h"
#include "platform/Localization.h"
#include "platform/PrivateFolders.h"
#include "syncmodel/QVVCardElem.h"

#include <QDir>

namespace trashdrag {

namespace {

// Sizes the first reservation in fileText; a longer card just makes the text grow.
constexpr int kBytesPerRow = 500;

// The pointer is borrowed from the entry, which must stay alive while it is used.
QVVCardElem* contactOf(const TrashElemPtr& elem)
{
    return elem && elem->getType() == 0 ? dynamic_cast<QVVCardElem*>(elem->syncElem().get()) : nullptr;
}

} // namespace

QString fileName(const QList<TrashElemPtr>& rows)
{
    QVVCardElem* first = rows.isEmpty() ? nullptr : contactOf(rows.first());
    if (!first)
        return QString();
    const QString name = first->entryName();
    QString file;
    // With three rows the count is 2, the contacts besides the named one.
    if (rows.size() == 1)
        file = name + QStringLiteral(".vcf");
    else
        file = FormattingUtil::stringWithFormat(
            platform::localizedCountString(QLatin1String(trashkeys::kOthersFileName), qlonglong(rows.size() - 1)),
            {name, int(rows.size() - 1)});
    // A contact's name may hold characters such as '/', which would change the path built in
    // writeFile.
    return safeFileNameFromDescription(file, QStringLiteral("Contact.vcf"));
}

QByteArray fileText(const QList<TrashElemPtr>& rows)
{
    QByteArray text;
    text.reserve(kBytesPerRow * rows.size());
    for (const TrashElemPtr& row : rows) {
        QVVCardElem* contact = contactOf(row);
        if (!contact)
            continue;
        const QString card = contact->foreignVCard21Representation(QSize(0, 0));
        if (card.isEmpty()) {
            qCInfo(lcOrganizer) << "trash entry" << row->getTitleForList() << "gives no vCard; left out of the drag";
            continue;
        }
        text += card.toUtf8();
    }
    return text;
}

QString writeFile(const QList<TrashElemPtr>& rows, const QString& folder)
{
    const QString name = fileName(rows);
    const QByteArray text = fileText(rows);
    if (name.isEmpty() || text.isEmpty())
        return QString();
    const QString path = folder + QLatin1Char('/') + name;
    QString error;
    if (!platform::writeFileAtomically(path, text, &error)) {
        qCWarning(lcOrganizer) << "dragged contacts not written:" << error;
        return QString();
    }
    return path;
}

QString dragFolder()
{
    return platform::privateTemporaryFolder(QLatin1String(trashkeys::kDragFolder));
}

} // namespace trashdrag
