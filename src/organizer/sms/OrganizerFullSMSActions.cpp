// The mailbox's actions: new, reply, forward and draft messages, deleting,
// moving and copying messages, and the local folders and the trash.
#include "organizer/sms/OrganizerFullSMSView.h"

#include "organizer/OrganizerLog.h"
#include "organizer/contacts/ContactStore.h"
#include "organizer/sms/AdressToken.h"
#include "organizer/sms/OrganizerFullSMSShared.h"
#include "organizer/sms/SMSComposeMakers.h"
#include "organizer/sms/SMSMailboxKeys.h"
#include "organizer/sms/SMSTextFiles.h"
#include "organizer/tables/OrganizerViewProtocol.h"

#include "devicewindow/DeviceWindowController.h"
#include "foundation/FormattingUtil.h"
#include "jobs/JobNames.h"
#include "jobs/QVActionMachine.h"
#include "kestrova/views/SLTMessageView.h"
#include "phone/DZDataManager.h"
#include "phone/FilesMirror.h"
#include "phone/MFDevice.h"
#include "phone/OrganizerArchive.h"
#include "phonejobs/ActionSMSKitDelete.h"
#include "platform/Exception.h"
#include "platform/FileIO.h"
#include "platform/Localization.h"
#include "platform/NotificationCenter.h"
#include "platform/PropertyList.h"
#include "platform/UserDefaults.h"
#include "platform/gui/Animation.h"
#include "platform/gui/Images.h"
#include "platform/gui/PlainText.h"
#include "syncmodel/QVSmsElem.h"
#include "syncmodel/QVSyncElemList.h"
#include "syncmodel/SmsRecordKeys.h"
#include "syncmodel/SmsRecords.h"
#include "widgets/BetterSplitView.h"
#include "widgets/FooterToolBarView.h"
#include "widgets/NSScaledImageButton.h"
#include "widgets/SelectToolViewList.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QTreeWidgetItemIterator>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

using fullsmsview::format;
using fullsmsview::key;
using fullsmsview::kMessageDragFolder;

namespace {

// A window-modal question with OK and Cancel, Cancel the default, deleted
// when closed; *ok is its OK button.
QMessageBox* okCancelSheet(QWidget* parent, const QString& title, const QString& message, const QString& name,
                           QAbstractButton** ok)
{
    // Created without standard buttons, so that both can be added below with the program's own
    // translated texts.
    auto* sheet = new QMessageBox(QMessageBox::Information, platform::localizedString(title),
                                  platform::localizedString(message), QMessageBox::NoButton, parent);
    platform::gui::showPlainText(sheet);
    sheet->setObjectName(name);
    // The box goes away after it is closed, so sheet and *ok may be used up to the end of a
    // finished handler, but not kept beyond it.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    *ok = sheet->addButton(platform::localizedString(smsmailbox::kOK), QMessageBox::AcceptRole);
    QPushButton* cancel = sheet->addButton(platform::localizedString(smsmailbox::kCancel), QMessageBox::RejectRole);
    (*ok)->setObjectName(QStringLiteral("OK"));
    cancel->setObjectName(QStringLiteral("Cancel"));
    // Pressing Enter without reading cancels, as OK here deletes messages for good.
    sheet->setDefaultButton(cancel);
    return sheet;
}

} // namespace

// ---- Actions

bool OrganizerFullSMSView::validateAction(const QString& action) const
{
    // Decides by name whether an action is possible now; the buttons and the actions themselves
    // ask here, so both follow the same rules. A history device allows none of them, and an
    // unknown name gives false.
    if (isHistoryDevice())
        return false;
    const PostfachNodeEntry* node = selectedNode();
    // Without a selected folder, or on a root entry, there is no folder to act on; -1 stands for
    // that in the tests below.
    const int ident = node && !node->isBasisRoot() ? node->nodeIdent() : -1;
    if (action == QLatin1String("sms_Recieve")) {
        MFDevice* device = getMFDevice();
        auto* manager = dynamic_cast<DZDataManager*>(dataManager());
        if (!device || !manager)
            return false;
        // Refused while the phone's action machine already has an equal update, so the same one is
        // not queued twice. A device without a machine yet has nothing waiting and is allowed.
        QVActionMachine* machine = device->actionMachine();
        return !machine
            || !machine->searchActionEqualToDescripton(manager->getUpdateOrganizerDefaultDescription(kSMSProperty));
    }
    if (action == QLatin1String("sms_New"))
        return true;
    if (action == QLatin1String("sms_Reply") || action == QLatin1String("sms_Forward"))
        return theSelectedItem() != -1;
    if (action == QLatin1String("sms_NewWithDraft"))
        return ident == kDraft && itemsView()->numberOfSelectedRows() > 0;
    if (action == QLatin1String("addNewFolder"))
        return !postfachNode_.empty();
    // Folders up to kLastPhoneFolder cannot be removed. trashFolder makes the same test on the
    // stored entry.
    if (action == QLatin1String("removeFolder"))
        return ident > kLastPhoneFolder;
    // Means the selected messages if there are any, else the folder. removeSelected chooses in the
    // same order, so a change here must be made there too.
    if (action == QLatin1String("removeSelected"))
        return itemsView()->numberOfSelectedRows() > 0 ? validatePaneCommand(panecommands::Command::Delete)
                                                       : ident > kLastPhoneFolder;
    if (action == QLatin1String("emptyTrash")) {
        const PostfachNodeEntry::Files* files = node ? node->fileList() : nullptr;
        // A trash without messages of its own can still hold trashed folders, which are its sub
        // nodes, and emptying it is then possible as well.
        return ident == kTrash && ((files && !files->empty()) || !node->subNodes().empty());
    }
    return false;
}

bool OrganizerFullSMSView::validateScaledImageButton(NSScaledImageButton& button)
{
    return validateAction(button.actionName());
}

void OrganizerFullSMSView::sms_Recieve()
{
    if (!validateAction(QStringLiteral("sms_Recieve"))) {
        platform::gui::beep();
        return;
    }
    // Not null here: validateAction has just made the same cast and refuses without a manager.
    auto* manager = dynamic_cast<DZDataManager*>(dataManager());
    // Holding Alt while starting the action asks for the slow kind of update.
    const bool slow = QGuiApplication::queryKeyboardModifiers().testFlag(Qt::AltModifier);
    try {
        if (const DZDataManager::Job job = manager->updateOrganizerDataOfType(kSMSProperty, 1, slow))
            addFeedBackToMaster(job);
    } catch (const platform::Exception& e) {
        // A failed post is logged and beeps; the exception goes no further than this action.
        qCWarning(lcOrganizer) << "SMS update not posted:" << e.name() << e.reason();
        platform::gui::beep();
    }
    // The update now waiting makes sms_Recieve invalid, and the buttons have to show it.
    revalidateButtons();
}

// Opens a compose window through the installed maker: kind 0 is a new message, 1 a draft with
// data, 2 a reply with data. If that maker is not set, the kind is another number or the maker
// gives no window, it beeps and returns false; composeWindowOpened is sent just for a window that
// exists.
bool OrganizerFullSMSView::openCompose(int kind, const QVariantMap& data)
{
    const smscompose::Makers& makers = smscompose::makers();
    QWidget* window = nullptr;
    if (kind == 0 && makers.newSMS)
        window = makers.newSMS(windowController(), *this);
    else if (kind == 1 && makers.draft)
        window = makers.draft(windowController(), data, *this);
    else if (kind == 2 && makers.reply)
        window = makers.reply(windowController(), data, *this);
    if (!window) {
        platform::gui::beep();
        return false;
    }
    Q_EMIT composeWindowOpened(window);
    return true;
}

void OrganizerFullSMSView::sms_New()
{
    openCompose(0, {});
}

void OrganizerFullSMSView::sms_NewWithDraft()
{
    // The helper has already beeped when it returns nothing, so the callers simply leave.
    const Sms sms = firstSelectedSmsOrBeep();
    if (!sms)
        return;
    openCompose(1, sms->record());
}

void OrganizerFullSMSView::sms_Forward()
{
    const Sms sms = firstSelectedSmsOrBeep();
    if (!sms)
        return;
    QVariantMap record = sms->record();
    // A forward opens as a draft of the same message: the text stays and the recipients are taken
    // out, to be chosen anew.
    record.remove(key(smsrecord::kReciptions));
    openCompose(1, record);
}

void OrganizerFullSMSView::sms_Reply()
{
    const Sms sms = firstSelectedSmsOrBeep();
    if (!sms)
        return;
    QVariantMap record = sms->record();
    // The reply keeps the rest of the record, but starts without text and with the message's own
    // number as its single recipient.
    record.remove(key(smsrecord::kReciptions));
    record.remove(key(smsrecord::kText));
    record.insert(key(smsrecord::kReciptions), QVariantList{sms->smsNumber()});
    smsHandleSMS(record);
}

void OrganizerFullSMSView::smsHandleSMS(const QVariantMap& info)
{
    QVariantMap reply = info;
    // The container asks with the number alone.
    const QString reciptions = key(smsrecord::kReciptions);
    // A record with the number "123" and no recipients gets the list ["123"]. Recipients that are
    // present are left as they are, as sms_Reply relies on.
    if (!reply.contains(reciptions) && reply.contains(key(smsrecord::kNumber)))
        reply.insert(reciptions, QVariantList{reply.value(key(smsrecord::kNumber)).toString()});
    openCompose(2, reply);
}

bool OrganizerFullSMSView::pressEnterKey(QVElemTableView& table)
{
    (void)table;
    // Enter opens a message in the drafts folder only, with a connected phone and a selected row.
    // In other cases it returns false and does not beep.
    const PostfachNodeEntry* node = selectedNode();
    if (!node || node->nodeIdent() != kDraft || !isConnectedPhone() || !itemsView()->numberOfSelectedRows())
        return false;
    sms_NewWithDraft();
    return true;
}

// ---- The File and Edit commands

void OrganizerFullSMSView::installCommands()
{
    // Ctrl+N is the view's own key of a new message.
    panecommands::installKeys(*this, {panecommands::Command::Copy, panecommands::Command::Paste,
                                      panecommands::Command::Delete, panecommands::Command::SelectAll});
    panecommands::installContextMenu(*itemsView(), [this] { return makeContextMenu(); });
}

QMenu* OrganizerFullSMSView::makeContextMenu()
{
    return panecommands::makeContextMenu(*this, kPaneCommands);
}

// The menu and the keys share these conditions with performPaneCommand, and validateAction uses
// the Delete case for its removeSelected.
bool OrganizerFullSMSView::validatePaneCommand(panecommands::Command command) const
{
    using panecommands::Command;
    const bool selected = itemsView()->numberOfSelectedRows() > 0;
    switch (command) {
    case Command::NewSMS:
        return validateAction(QStringLiteral("sms_New"));
    case Command::Copy:
        return selected;
    case Command::Paste:
        return canPasteMessages();
    case Command::Delete:
        // Needs the phone connected even if the selected messages are stored on this computer
        // only; deleteKeyPressed refuses on the same condition.
        return selected && isConnectedPhone();
    case Command::SelectAll:
        return itemsView()->numberOfRows() > 0;
    // This pane does not offer these commands; they are listed so that the switch names them
    // openly, and they end in false.
    case Command::Import:
    case Command::Export:
    case Command::Undo:
    case Command::Redo:
        break;
    }
    return false;
}

void OrganizerFullSMSView::performPaneCommand(panecommands::Command command)
{
    using panecommands::Command;
    switch (command) {
    case Command::NewSMS:
        sms_New();
        break;
    case Command::Copy: {
        // The text for other programs, and the messages for a paste into a
        // folder of this computer.
        if (QMimeData* copied = messagesMimeData(itemsView()->selectedRowIndexes()))
            QGuiApplication::clipboard()->setMimeData(copied);
        else
            platform::gui::beep();
        break;
    }
    case Command::Paste: {
        const QMimeData* copied = QGuiApplication::clipboard()->mimeData();
        const PostfachNodeEntry* node = selectedNode();
        // Tested again, as the clipboard and the selected folder can change after the command was
        // validated.
        if (!canPasteMessages() || !copied || !node) {
            platform::gui::beep();
            break;
        }
        // As a drag with the copy key does.
        moveOrCopyMessages(platform::plist::read(copied->data(smsmailbox::kMessageDragType)).toList(),
                           node->nodeName(), true);
        break;
    }
    case Command::Delete:
        deleteKeyPressed(*itemsView());
        break;
    case Command::SelectAll:
        itemsView()->selectAll();
        break;
    case Command::Import:
    case Command::Export:
    case Command::Undo:
    case Command::Redo:
        break;
    }
}

bool OrganizerFullSMSView::canPasteMessages() const
{
    const QMimeData* copied = QGuiApplication::clipboard()->mimeData();
    const PostfachNodeEntry* node = selectedNode();
    if (!copied || !node || !copied->hasFormat(smsmailbox::kMessageDragType))
        return false;
    // Asks the check for drops on folders as if Ctrl were held, so a paste is possible exactly
    // where a copying drag would be. The cast is needed because that check is not a const method.
    return const_cast<OrganizerFullSMSView*>(this)->validateFolderDrop(*copied, node, false, Qt::ControlModifier)
        == Qt::CopyAction;
}

// ---- Delete, move and copy

QVariantList OrganizerFullSMSView::selectedDragDictionaries() const
{
    QList<int> rows = itemsView()->selectedRowIndexes();
    // From the last row to the first: rows 2, 5 and 3 give the order 5, 3, 2. Rows without a
    // message are left out.
    std::sort(rows.begin(), rows.end(), std::greater<int>());
    QVariantList dictionaries;
    for (int row : rows)
        if (const Sms sms = smsAtRow(row))
            dictionaries.append(sms->getDragDictionary());
    return dictionaries;
}

void OrganizerFullSMSView::deleteKeyPressed(QVElemTableView& table)
{
    (void)table;
    // Deleting outside the trash is a move into it, done by moveOrCopyMessages; inside the trash
    // it goes to deleteFromTrash, which asks and then removes for good.
    if (!isConnectedPhone()) {
        platform::gui::beep();
        return;
    }
    const PostfachNodeEntry* node = selectedNode();
    if (node && !node->isBasisRoot() && node->nodeIdent() == kTrash) {
        deleteFromTrash();
        return;
    }
    // Messages on the phone stay selected while the question about them is
    // on its way and open.
    if (moveOrCopyMessages(selectedDragDictionaries(), key(smsrecord::kTrash), false) && !askDeleteTimer_.isActive())
        itemsView()->deselectAllRows();
}

void OrganizerFullSMSView::deleteFromTrash()
{
    // Moving to the trash what is in it already would change nothing: here
    // the chosen messages go for good, after a question.
    std::vector<Sms> chosen;
    // Keeps the messages themselves and not their row numbers, since the list may be reloaded
    // while the question is open and the rows may then hold others.
    for (const int row : itemsView()->selectedRowIndexes())
        if (const Sms sms = smsAtRow(row))
            chosen.push_back(sms);
    // emptyTrashSheet_ is shared with emptyTrash, so at most one of the two questions is open at a
    // time.
    if (chosen.empty() || emptyTrashSheet_) {
        platform::gui::beep();
        return;
    }
    QAbstractButton* ok = nullptr;
    QMessageBox* sheet = okCancelSheet(this, smsmailbox::kTrashDeleteTitle, smsmailbox::kTrashDeleteMsg,
                                       QStringLiteral("trashDeleteSheet"), &ok);
    connect(sheet, &QMessageBox::finished, this, [this, sheet, ok, chosen](int) {
        // Closing the box with Escape counts as no, like Cancel.
        if (sheet->clickedButton() != ok)
            return;
        // Fetched on the answer and not before the question, as the storage may be gone by then.
        QVSyncElemList* storage = smsStorage();
        if (!storage)
            return;
        storage->removeObjects({chosen.begin(), chosen.end()});
        markArchiveChanged();
        reloadData();
    });
    emptyTrashSheet_ = sheet;
    platform::gui::beep();
    sheet->open();
}

void OrganizerFullSMSView::deleteItemsFromIndexSet(const QList<int>& rows)
{
    // A drag taken as a move elsewhere: the drop's own side moved or copied
    // the messages; nothing is removed behind its back.
    (void)rows;
    dragged_.clear();
}

// Finds the current rows of the dragged messages in ascending order. They are searched by
// identity, so a list sorted anew gives the new rows, and messages no longer listed are skipped.
QList<int> OrganizerFullSMSView::indexSetForDrag() const
{
    QList<int> rows;
    for (const Sms& sms : dragged_) {
        const auto at = std::find(smsListEntrys_.begin(), smsListEntrys_.end(), sms);
        if (at != smsListEntrys_.end())
            rows.append(int(at - smsListEntrys_.begin()));
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

// Walks through the whole storage and takes the first message with this hash; elements of other
// kinds are passed over. Null means no storage or no such message.
OrganizerFullSMSView::Sms OrganizerFullSMSView::findByHash(quint64 hash) const
{
    QVSyncElemList* storage = smsStorage();
    if (!storage)
        return nullptr;
    for (const auto& elem : storage->elemsList())
        if (auto sms = std::dynamic_pointer_cast<QVSmsElem>(elem); sms && sms->hash() == hash)
            return sms;
    return nullptr;
}

// Compares the full name, with upper and lower case told apart, and returns the first match. An
// empty name never matches, so a folder without a name cannot be picked by accident.
OrganizerFullSMSView::Sms OrganizerFullSMSView::boxEntryNamed(const QString& name) const
{
    QVSyncElemList* storage = smsStorage();
    if (!storage || name.isEmpty())
        return nullptr;
    for (const Sms& box : smsrecord::boxEntries(*storage))
        if (box->typeName() == name)
            return box;
    return nullptr;
}

// Adds one record, a message or a folder entry. False means that there is no storage; true means
// that the record was handed to it.
bool OrganizerFullSMSView::storeCopy(const QVariantMap& record)
{
    QVSyncElemList* storage = smsStorage();
    if (!storage)
        return false;
    storage->enterSMS(QVariantList{record});
    return true;
}

// Puts the dragged messages into the folder boxName. Local ones move at once, copies are stored as
// new entries, and messages on the phone are gathered for one deletion that is asked about later.
// With three messages moved, one of them on the phone, two change now and one waits. True means
// that something changed or is waiting.
bool OrganizerFullSMSView::moveOrCopyMessages(const QVariantList& dragDictionaries, const QString& boxName, bool doCopy)
{
    if (dragDictionaries.isEmpty() || boxName.isEmpty())
        return false;
    bool changed = false;
    QVariantList forPhone;
    const QString self = key(smsrecord::kSelfKey);
    for (const QVariant& entry : dragDictionaries) {
        const QVariantMap drag = entry.toMap();
        // An entry without the self key cannot be matched to a message and is skipped.
        if (!drag.contains(self))
            continue;
        // Stays null for a copy on purpose, which leads to the storing branch below. A move whose
        // message is not in this storage ends there as well, and so is stored as a copy.
        const Sms sms = doCopy ? nullptr : findByHash(drag.value(self).toULongLong());
        if (sms) {
            // A message on the phone is not moved here: it has to be deleted there first, and only
            // then does it get its new folder.
            if (sms->isOnPhone()) {
                forPhone.append(drag);
            } else {
                sms->moveToBox(boxName);
                changed = true;
            }
        } else {
            // A copy is as read as the message it copies (one from elsewhere
            // is no new message either).
            QVariantMap copy = smsrecord::localCopy(drag, boxName);
            const Sms source = doCopy ? findByHash(drag.value(self).toULongLong()) : nullptr;
            copy.insert(key(smsrecord::kStoredMarkedRead), source ? source->isMarkedRead() : true);
            // storeCopy stands on the left so that it runs for each message; the other way round,
            // it would be skipped as soon as changed is true.
            changed = storeCopy(copy) || changed;
        }
    }
    if (!changed && forPhone.isEmpty())
        return false;
    markArchiveChanged();
    if (!forPhone.isEmpty()) {
        // The request holds its own copy of the messages and the folder name, as the timer fires
        // after this method has returned.
        const QVariantMap request = smsrecord::deleteRequest(forPhone, boxName);
        askDeleteTimer_.setCallback([this, request] { userRemoveMessageOnPhone(request); });
        askDeleteTimer_.start(smsmailbox::kAskDeleteDelay);
    }
    reloadData();
    return true;
}

// Asks before messages are deleted on the phone, unless the user has switched the warning off;
// then the deletion starts right away.
void OrganizerFullSMSView::userRemoveMessageOnPhone(const QVariantMap& request)
{
    auto& defaults = platform::UserDefaults::standard();
    if (!defaults.boolValue(smsmailbox::kPrefShowDeleteMsgWarn)) {
        removeMessagesOnPhone(request);
        return;
    }
    if (removeSMSDialog_->isVisible()) {
        // One question at a time; a second request waits for no answer.
        platform::gui::beep();
        return;
    }
    platform::gui::beep();
    QString box = request.value(key(smsrecord::kDelBoxName)).toString();
    // Only the shown text is translated; the request keeps the plain key, which
    // removeMessagesOnPhone uses as the folder name.
    if (box == key(smsrecord::kTrash))
        box = platform::localizedString(box);
    warnMessage_->setText(format(platform::localizedString(smsmailbox::kWarnDeleteSMS), {box}));
    dontShowAgain_->setChecked(false);
    // open() returns before there is an answer, so the request has to be kept until the dialog
    // ends.
    pendingRequest_ = request;
    removeSMSDialog_->open();
}

void OrganizerFullSMSView::removeMsgEnded(int code, const QVariantMap& request)
{
    // The tick for not asking again is stored with OK only; ticking it and then cancelling changes
    // nothing.
    if (code != 1 || request.isEmpty())
        return;
    auto& defaults = platform::UserDefaults::standard();
    defaults.setObject(smsmailbox::kPrefShowDeleteMsgWarn, !dontShowAgain_->isChecked());
    defaults.synchronize();
    removeMessagesOnPhone(request);
}

// There are two ways to delete. With SyncML the messages leave the storage at once and an update
// is posted to carry this to the phone. Otherwise a delete job is queued, and each message stays
// until the job reports it gone.
void OrganizerFullSMSView::removeMessagesOnPhone(const QVariantMap& request)
{
    MFDevice* device = getMFDevice();
    QVSyncElemList* storage = smsStorage();
    if (!device || !storage)
        return;
    const QVariantList list = request.value(key(smsrecord::kDelMsgList)).toList();
    const QString box = request.value(key(smsrecord::kDelBoxName)).toString();
    if (device->usesSyncMLForSMS()) {
        std::vector<QVSyncElemList::Elem> gone;
        for (const QVariant& entry : list) {
            // Looked up again by hash, since the message may have left the storage while the
            // question was open; such a message is skipped.
            const Sms sms = findByHash(entry.toMap().value(key(smsrecord::kSelfKey)).toULongLong());
            if (!sms)
                continue;
            sms->moveToBox(box);
            storage->addElemForDeletion(sms);
            gone.push_back(sms);
        }
        // Removed together after the loop, when all of them are noted for deletion.
        storage->removeObjects(gone);
        if (isConnectedPhone()) {
            markArchiveChanged();
            if (auto* manager = dynamic_cast<DZDataManager*>(dataManager()))
                if (const DZDataManager::Job job = manager->updateOrganizerDataOfType(kSMSProperty, 1, false))
                    addFeedBackToMaster(job);
        }
    } else {
        auto job = ActionSMSKitDelete::allocAsyncSMSDeleter(nullptr, list, box, deleteToDoList_);
        // Set before the job is queued, as it can start from then on.
        job->setPriority(1);
        if (device->addAction(job)) {
            addFeedBackToMaster(job);
            // Followed whether or not the window's job list shows it: the
            // deleted messages must reach their folder either way.
            followDeleteJob(job);
        } else {
            qCWarning(lcOrganizer) << "SMS delete job not queued;" << list.size() << "messages stay";
            // The job never runs, so it never takes its messages off the list.
            for (const QVariant& message : list)
                deleteToDoList_->removeOne(message);
        }
    }
    // Also runs after a refused job, so the list shows what is really stored.
    reloadData();
}

void OrganizerFullSMSView::followDeleteJob(const std::shared_ptr<QVFeedBack>& job)
{
    // The callback below holds just a plain pointer to the job; this entry keeps the job alive
    // while it is followed.
    deleteJobs_.push_back(job);
    QVFeedBack* entry = job.get();
    job->addFeedBackNotification(this, [this, entry](const platform::Notification& notification) {
        rmvSMSNotify(*entry, notification.userInfo);
    });
}

void OrganizerFullSMSView::stopFollowingDeleteJobs()
{
    // The list is taken out first, so the loop does not run over deleteJobs_ itself while
    // callbacks are being ended.
    const auto jobs = std::move(deleteJobs_);
    deleteJobs_.clear();
    for (const auto& job : jobs)
        job->stopFeedBackNotification(this);
}

// Handles the two reports of a delete job. The end report stops following the job and reloads the
// list; a progress report moves the one message it names into its folder.
void OrganizerFullSMSView::rmvSMSNotify(const QVFeedBack& entry, const QVariantMap& info)
{
    if (info.contains(jobnames::kFeedEndActionKey)) {
        const auto at = std::find_if(deleteJobs_.begin(), deleteJobs_.end(),
                                     [&entry](const auto& job) { return job.get() == &entry; });
        if (at != deleteJobs_.end()) {
            // This copy keeps the job alive past the erase, which may drop the last other
            // reference while entry still refers to the job.
            const std::shared_ptr<QVFeedBack> job = *at;
            deleteJobs_.erase(at);
            job->stopFeedBackNotification(this);
        }
        reloadData();
        return;
    }
    if (!info.contains(jobnames::kFeedProcessActionKey))
        return;
    const QVariantMap message = entry.getUserInfo().toMap();
    const QString box = message.value(key(smsrecord::kDelBoxName)).toString();
    const QVariant self = message.value(key(smsrecord::kSelfKey));
    // A report without a folder or a message key moves nothing.
    if (box.isEmpty() || !self.isValid())
        return;
    if (const Sms sms = findByHash(self.toULongLong())) {
        // Gone from the phone: kept here, and left alone by the next read,
        // which replaces what is on the phone.
        sms->moveToBox(box);
        sms->setOnPhone(false);
        // The list is not reloaded for each message; the end report does it once for the whole
        // job.
        markArchiveChanged();
    }
}

// ---- Folders

void OrganizerFullSMSView::addNewFolder()
{
    if (!validateAction(QStringLiteral("addNewFolder"))) {
        platform::gui::beep();
        return;
    }
    folderNewName_->clear();
    folderNewName_->selectAll();
    newFolderDialog_->open();
    folderNewName_->setFocus();
}

void OrganizerFullSMSView::addNewFolderEnded(int code)
{
    if (code != 1)
        return;
    // Spaces around the name are cut, so "  Work " becomes "Work", and a name of spaces alone is
    // refused with a beep like an empty one.
    const QString typed = folderNewName_->text().trimmed();
    QVSyncElemList* storage = smsStorage();
    if (typed.isEmpty() || !storage) {
        platform::gui::beep();
        return;
    }
    // The name is made unique among the stored folders first, because folders are looked up by
    // name and two equal ones could not be told apart.
    storeCopy(smsrecord::newLocalFolderEntry(smsrecord::uniqueFolderName(*storage, typed)));
    markArchiveChanged();
    reloadData();
}

bool OrganizerFullSMSView::trashFolder(const QString& name)
{
    const Sms box = boxEntryNamed(name);
    // Accepts a folder entry that is not trashed yet and lies above the phone's folders; other
    // names change nothing and return false.
    if (!box || box->typeString() != key(smsrecord::kBoxListType) || box->intBoxIsLocal() <= kLastPhoneFolder)
        return false;
    // Trashing changes the kind of the folder entry, while its messages are not touched. They
    // still name the folder, so restoreFolder needs to change back nothing but the entry.
    box->moveToBox(key(smsrecord::kBoxListTrashedType));
    markArchiveChanged();
    reloadData();
    return true;
}

bool OrganizerFullSMSView::restoreFolder(const QString& name)
{
    const Sms box = boxEntryNamed(name);
    // Only a folder in the trash can come back; one that is in use returns false.
    if (!box || box->typeString() != key(smsrecord::kBoxListTrashedType))
        return false;
    box->moveToBox(key(smsrecord::kBoxListType));
    markArchiveChanged();
    reloadData();
    return true;
}

void OrganizerFullSMSView::removeSelected()
{
    if (!validateAction(QStringLiteral("removeSelected"))) {
        platform::gui::beep();
        return;
    }
    if (itemsView()->numberOfSelectedRows() > 0)
        performPaneCommand(panecommands::Command::Delete);
    else
        removeFolder();
}

void OrganizerFullSMSView::removeFolder()
{
    const PostfachNodeEntry* node = selectedNode();
    // The tests run from left to right, so trashFolder acts only after the first two have passed;
    // a failure of any of the three beeps.
    if (!validateAction(QStringLiteral("removeFolder")) || !node || !trashFolder(node->nodeName()))
        platform::gui::beep();
}

void OrganizerFullSMSView::emptyTrash()
{
    if (!validateAction(QStringLiteral("emptyTrash"))) {
        platform::gui::beep();
        return;
    }
    platform::gui::beep();
    if (emptyTrashSheet_)
        return;
    QAbstractButton* ok = nullptr;
    QMessageBox* sheet = okCancelSheet(this, smsmailbox::kTrashEmptyTitle, smsmailbox::kTrashEmptyMsg,
                                       QStringLiteral("emptyTrashSheet"), &ok);
    connect(sheet, &QMessageBox::finished, this,
            [this, sheet, ok](int) { emptyTrashEnded(sheet->clickedButton() == ok ? 1 : 0); });
    // Remembered before the question opens, so that a second call, or deleteFromTrash, sees it and
    // does not open another.
    emptyTrashSheet_ = sheet;
    sheet->open();
}

void OrganizerFullSMSView::emptyTrashEnded(int code)
{
    QVSyncElemList* storage = smsStorage();
    // Code 1 is the OK of the question; anything else leaves the trash as it is.
    if (code != 1 || !storage)
        return;
    // Gathers everything first and removes it in one call, so the storage does not change while it
    // is searched. With two messages in the trash and one trashed folder holding three, this
    // removes 2 + 3 + 1 = 6 entries.
    std::vector<Sms> removed = smsrecord::folderEntries(*storage, key(smsrecord::kTrash));
    for (const Sms& box : smsrecord::folderEntries(*storage, key(smsrecord::kBoxListTrashedType))) {
        // Messages in a trashed folder are still filed under its name; without this step they
        // would stay behind with no folder to show them.
        const auto inside = smsrecord::folderEntries(*storage, box->typeName());
        removed.insert(removed.end(), inside.begin(), inside.end());
        removed.push_back(box);
    }
    storage->removeObjects({removed.begin(), removed.end()});
    markArchiveChanged();
    reloadData();
}
