/*
 * Takes drops into the contacts table and gives contacts out as drags, clipboard data and .vcf
 * exports. validateDrop only picks the drop action; acceptDrop does the work, queueing an import
 * for files or passing address-book ids to pasteItems. On the way out contactsAtRows turns rows
 * into cards and the contactsviewtransfer functions render them. exportContacts settles the path,
 * then writeExport saves the whole list whatever is selected.
 */
#include "organizer/contacts/OrganizerContactsView.h"

#include "organizer/OrganizerLog.h"

#include "platform/FileIO.h"
#include "syncmodel/QVVCardElem.h"
#include "widgets/FileDialogs.h"

#include <QApplication>
#include <QMimeData>

namespace {

const QString kOutVCardsFrom = QStringLiteral("VCards from %@");
const QString kOutExportedVCards = QStringLiteral("Exported VCards");

} // namespace

// ---- Drops

Qt::DropAction OrganizerContactsView::validateDrop(DataTableView& table, const QMimeData& data, int row,
                                                   Qt::DropAction proposed)
{
    (void)row;
    if (&table != itemsView() || isHistoryDevice())
        return Qt::IgnoreAction;
    // A drag of this table's own rows copies only with the Alt key.
    if (draggingOut_ && data.hasFormat(contactsviewtransfer::kOrganizerMime))
        return (QApplication::keyboardModifiers() & Qt::AltModifier) ? Qt::CopyAction : Qt::IgnoreAction;
    // File names are not looked at here: a drop with any local file counts as usable.
    const bool usable = !contactsviewtransfer::localFilesFromMime(data).isEmpty()
        || !contactsviewtransfer::peopleUIDsFromMime(data).isEmpty();
    (void)proposed;
    // The proposed action has no say; the answer is a copy or nothing.
    return usable ? Qt::CopyAction : Qt::IgnoreAction;
}

bool OrganizerContactsView::acceptDrop(DataTableView& table, const QMimeData& data, int row, Qt::DropAction action)
{
    (void)row;
    (void)action;
    if (&table != itemsView() || isHistoryDevice())
        return false;
    if (refusesStoreDrop(kContactsProperty)) {
        platform::gui::beep();
        return false;
    }
    const QStringList files = contactsviewtransfer::localFilesFromMime(data);
    if (!files.isEmpty()) {
        // The import waits for the event loop, so the drop handler returns before any file is
        // read. files is copied into the lambda, and self is null if the view has gone by then.
        // The true below therefore says that the drop was taken, not that the import worked.
        QPointer<OrganizerContactsView> self(this);
        QMetaObject::invokeMethod(
            this, [self, files] {
                if (self)
                    self->importFiles(files);
            },
            Qt::QueuedConnection);
        return true;
    }
    // Reached only without local files: a drop that carries both files and ids is treated as
    // files.
    const QStringList uids = contactsviewtransfer::peopleUIDsFromMime(data);
    if (!uids.isEmpty()) {
        QVSyncElemList* list = syncElemsList();
        if (list && list->isSyncEngineList()) {
            platform::gui::beep();
            return true;
        }
        // The mime name goes along to tell pasteItems that the list holds address-book ids and not
        // card texts.
        pasteItems(QVariantList(uids.cbegin(), uids.cend()), contactsviewtransfer::kPeopleUIDsMime, 0);
    }
    return true;
}

// ---- Contacts out

contactsviewtransfer::Contacts OrganizerContactsView::contactsAtRows(const QList<int>& rows) const
{
    // Rows whose element is no QVVCardElem are skipped, so the result can be shorter than rows.
    // The order of rows is kept.
    contactsviewtransfer::Contacts contacts;
    for (int row : rows)
        if (auto contact = std::dynamic_pointer_cast<QVVCardElem>(elemAtRow(row)))
            contacts.push_back(contact);
    return contacts;
}

QString OrganizerContactsView::fileNameForSelection(const QList<int>& rows) const
{
    return contactsviewtransfer::fileNameForContacts(contactsAtRows(rows));
}

QString OrganizerContactsView::getDropLocation() const
{
    return dropLocation(contactsviewtransfer::kDragFolderName);
}

QMimeData* OrganizerContactsView::mimeDataForDraggedRows(const QList<int>& rows)
{
    // The writer captures rows by reference, so it may run only while this call lasts. The
    // kOrganizerMime mark is what validateDrop looks for when the drag comes back to its own
    // table.
    return mimeDataForDragFile(
        contactsviewtransfer::kDragFolderName,
        [this, &rows](const QString& folder) {
            return contactsviewtransfer::writeVCardFile(contactsAtRows(rows), folder);
        },
        contactsviewtransfer::kOrganizerMime, contactsviewtransfer::kOrganizerContacts);
}

void OrganizerContactsView::copyItems(QVElemTableView& table)
{
    (void)table;
    copySelectedRows(
        [this](const QList<int>& rows) { return contactsviewtransfer::copyMimeData(contactsAtRows(rows)); });
}

QString OrganizerContactsView::defaultExportFileName() const
{
    return exportFileName(kOutExportedVCards, kOutVCardsFrom, QStringLiteral(".vcf"), QStringLiteral("Contacts.vcf"));
}

bool OrganizerContactsView::writeExport(const QString& path, bool withPictures)
{
    QVSyncElemList* list = syncElemsList();
    if (!list) {
        platform::gui::beep();
        return false;
    }
    contactsviewtransfer::Contacts contacts;
    // Walks the list itself and not the table's rows, so the selection plays no part in an export.
    for (int index = 0; index < list->count(); ++index)
        if (auto contact = std::dynamic_pointer_cast<QVVCardElem>(list->objectAtIndex(index)))
            contacts.push_back(contact);
    const QByteArray data = contactsviewtransfer::vCardsData(
        contacts, withPictures ? contactsviewtransfer::kWithPictures : contactsviewtransfer::kWithoutPictures);
    QString error;
    if (!platform::writeFileAtomically(path, data, &error)) {
        qCWarning(lcOrganizer) << "contacts export not written:" << error;
        platform::gui::beep();
        return false;
    }
    return true;
}

void OrganizerContactsView::exportContacts(bool withPictures)
{
    // Checked before the panel opens, so nobody picks a name in vain. writeExport checks again, as
    // the list may change while the panel is up.
    if (!syncElemsList()) {
        platform::gui::beep();
        return;
    }
    const QString suggested = QDir::homePath() + QLatin1Char('/') + defaultExportFileName();
    QString path;
    // A savePanel_ that is set takes the place of the file dialog. From either one an empty path
    // means that nothing is written.
    if (savePanel_)
        path = savePanel_(suggested);
    else
        path = filedialogs::saveFileName(this, QString(), suggested, QStringLiteral("vCard (*.vcf)"));
    if (path.isEmpty())
        return;
    // "Friends" becomes "Friends.vcf", while "Friends.VCF" stays as it is because case is ignored.
    if (!path.endsWith(QStringLiteral(".vcf"), Qt::CaseInsensitive))
        path += QStringLiteral(".vcf");
    writeExport(path, withPictures);
}
