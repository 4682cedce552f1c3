// The SMS mailbox over a phone's SMS storage: the tree, the message list,
// reading, deleting, moving and copying, local folders, the trash, drags,
// the compose window's copies and the unread badges.
#include "../contacts/ContactsTestSupport.h"
#include "PrivateDragFolders.h"
#include "SmsMailboxTestSupport.h"

#include "devicewindow/DeviceWindowMakers.h"
#include "devicewindow/PaneCommands.h"
#include "kestrova/views/SLTMessageView.h"
#include "organizer/contacts/ContactStore.h"
#include "organizer/container/OrganizerPageMakers.h"
#include "organizer/container/OrganizerView.h"
#include "organizer/sms/OrganizerSMSView.h"
#include "organizer/sms/PostfachNodeEntry.h"
#include "organizer/sms/SMSComposeMakers.h"
#include "organizer/sms/SMSMailboxKeys.h"
#include "platform/Localization.h"
#include "platform/NotificationCenter.h"
#include "platform/PropertyList.h"
#include "platform/gui/TestArtifacts.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDialog>
#include <QElapsedTimer>
#include <QFile>
#include <QFont>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidgetItemIterator>
#include <gtest/gtest.h>

using namespace smsmailboxtest;

namespace {

// These are the names the storage and the nodes use. The tree shows others for them, such as
// "Inbox" and "Drafts", so the two kinds must not be mixed in comparisons.
const QString kInbox = QStringLiteral("inbox");
const QString kTrash = QStringLiteral("trash");
const QString kDraft = QStringLiteral("draft");

// Tests build up in a fixed order: makePhone, then the entries, then openView. Entries made after
// openView need a reloadData or the data manager's notification before the view shows them.
class OrganizerFullSMSViewTest : public SmsMailboxFixture {
protected:
    // Answers the delete question with yes. The dialog comes up some time after the delete was
    // asked for, so this waits up to 1 s for it. The check box is set before done(1), since the
    // answer is what makes the view read it.
    void acceptWarning(bool dontAskAgain = false)
    {
        ASSERT_TRUE(testing_support::runUntil([&] { return view->removeSMSDialog()->isVisible(); }, 1.0, 0.02));
        view->dontShowAgain()->setChecked(dontAskAgain);
        view->removeSMSDialog()->done(1);
    }
};

} // namespace

TEST_F(OrganizerFullSMSViewTest, AnEmptyStorageShowsTwoExpandedRootsAndTheBoxesAfterTheFirstRead)
{
    // No boxes are entered yet, so the storage holds nothing the tree could list below its two
    // roots.
    makePhone();
    openView();
    EXPECT_EQ(treeRows(), (QStringList{QStringLiteral("Phone"), QStringLiteral("On This Computer")}));
    for (int row = 0; row < 2; ++row) {
        QTreeWidgetItem* root = view->postfachList()->itemAtRow(row);
        EXPECT_TRUE(root->isExpanded());
        // As roots cannot be selected, a tree of nothing but roots leaves the view without a
        // selected node.
        EXPECT_FALSE(root->flags() & Qt::ItemIsSelectable);
    }
    EXPECT_EQ(view->selectedNode(), nullptr);
    EXPECT_TRUE(view->firstCheckPending());
    testing_support::runFor(0.5);
    EXPECT_TRUE(view->didFirstConnect());

    // The read fills the storage and the data manager tells the panes.
    enterPhoneBoxes();
    platform::NotificationCenter::defaultCenter().post(OrganizerTableView::kOrganizerDataUpdate,
                                                       dynamic_cast<DZDataManager*>(device->dataManager()),
                                                       {{OrganizerTableView::kOrganizerDataUpdatePropertyKey, 4}});
    // The notification marks a reload as due and the rebuild follows from the event loop. The tree
    // therefore changes after the 10 ms run and not inside post().
    EXPECT_TRUE(view->reloadPending());
    testing_support::runFor(0.01);
    EXPECT_EQ(treeRows(),
              (QStringList{QStringLiteral("Phone"), QStringLiteral("Inbox"), QStringLiteral("Sent"),
                           QStringLiteral("Drafts"), QStringLiteral("Trash"), QStringLiteral("On This Computer")}));
    // Nothing was selected before the boxes came, so the view chooses the inbox by itself.
    ASSERT_TRUE(view->selectedNode());
    EXPECT_EQ(view->selectedNode()->nodeName(), kInbox);

    // A rebuild keeps expansion and selection by name.
    selectFolder(kDraft);
    // Collapsing hides the drafts row. The rebuild keeps the root collapsed, so there is no
    // visible row to select again and the selection is dropped. Opening the root does not bring it
    // back, so the folder is selected once more before the second rebuild.
    view->postfachList()->itemAtRow(0)->setExpanded(false);
    view->reloadData();
    EXPECT_EQ(treeRows(), (QStringList{QStringLiteral("Phone"), QStringLiteral("On This Computer")}));
    EXPECT_EQ(view->selectedNode(), nullptr);
    view->postfachList()->itemAtRow(0)->setExpanded(true);
    selectFolder(kDraft);
    view->reloadData();
    ASSERT_TRUE(view->selectedNode());
    EXPECT_EQ(view->selectedNode()->nodeName(), kDraft);
}

TEST_F(OrganizerFullSMSViewTest, TheListShowsTheFolderWithNamesMarksAndBadInputShownSafely)
{
    const QString root = contactstest::newStoreRoot();
    // The card holds the national form, 0171 5550112, while the stored message has +49 171
    // 5550112. The list must treat them as one number to show "Ann Smith".
    contactstest::writeContactFile(root, QStringLiteral("ann.vcf"),
                                   contactstest::card(QStringLiteral("ann"), QStringLiteral("Smith"),
                                                      QStringLiteral("Ann"), {QStringLiteral("0171 5550112")}));
    ContactStore store(root);
    ASSERT_EQ(store.count(), 1);
    makePhone();
    fillMailbox();
    // A message with control characters, one without number or text, and a
    // sender written in letters and digits that no number rule may match.
    enter(smsMessage(kInbox, QStringLiteral("Tab\there\x01!"), QStringLiteral("Info 0171 5550112"),
                     QStringLiteral("20261209T080000Z"), true, QStringLiteral("4")));
    // Neither number nor text is given, and the date cannot be read as one. Its cells must come
    // out empty.
    enter({{QLatin1String(smsrecord::kType), kInbox}, {QLatin1String(smsrecord::kDate), "NO-DATE-0001"}});
    openView(&store);
    selectFolder(kInbox);
    // Two messages from fillMailbox and the two entered above.
    ASSERT_EQ(view->itemsView()->numberOfRows(), 4);
    // Newest first; a message without a date sorts as the newest.
    view->setSortDescriptor(QStringLiteral("date"), true);
    // With true the sort runs downwards, so the rows are: 0 without a date, 1 "Hello there", 2 the
    // one with control characters, 3 "Old news". The row numbers below rely on this. A cell shows
    // the first line of a text, and the tab and the \x01 each turn into a space.
    EXPECT_EQ(column(QStringLiteral("text")),
              (QStringList{QString(), QStringLiteral("Hello there"), QStringLiteral("Tab here !"),
                           QStringLiteral("Old news")}));
    // "Info 0171 5550112" contains Ann's digits but stays as it is, because a sender with letters
    // is not looked up as a number.
    EXPECT_EQ(column(QStringLiteral("number")),
              (QStringList{QString(), QStringLiteral("Ann Smith"), QStringLiteral("Info 0171 5550112"),
                           QStringLiteral("+49 30 9")}));
    EXPECT_EQ(cell(QStringLiteral("OnPhone"), 1), platform::localizedString(QStringLiteral("SMSOnPhoneMark")));
    // Row 0 has no entry that says it is on the phone, so the mark is left out.
    EXPECT_EQ(cell(QStringLiteral("OnPhone"), 0), QString());
    // This column has no text. Its unread mark is an icon, asked for through the decoration role
    // further down.
    EXPECT_EQ(cell(QStringLiteral("lokaleT"), 1), QString());
    // An unknown column and a row past the end (9 of 4 rows) give fixed marker texts instead of
    // failing.
    EXPECT_EQ(cell(QStringLiteral("unknown"), 1), QStringLiteral("????"));
    EXPECT_EQ(cell(QStringLiteral("text"), 9), QStringLiteral("==="));
    EXPECT_FALSE(cell(QStringLiteral("date"), 1).isEmpty());
    EXPECT_TRUE(cell(QStringLiteral("date"), 0).isEmpty());
    // Unread rows are bold with the unread mark; read ones are not.
    DataTableView& table = *view->itemsView();
    // An invalid QVariant means "nothing special", which leaves the table's normal look. That is
    // how read rows answer.
    EXPECT_TRUE(view->willDisplayCell(table, QStringLiteral("text"), 1, Qt::FontRole).value<QFont>().bold());
    EXPECT_FALSE(view->willDisplayCell(table, QStringLiteral("text"), 3, Qt::FontRole).isValid());
    EXPECT_TRUE(view->willDisplayCell(table, QStringLiteral("lokaleT"), 1, Qt::DecorationRole).isValid());
    EXPECT_FALSE(view->willDisplayCell(table, QStringLiteral("lokaleT"), 3, Qt::DecorationRole).isValid());
    // Sorting is the list's own: by the shown name, and back again.
    view->didClickTableColumn(table, QStringLiteral("number"));
    // The first click on a column sorts upwards by the shown text: empty, then "+", then "A", then
    // "I". The second click turns it round, so "Info 0171 5550112" comes first.
    EXPECT_EQ(column(QStringLiteral("number")).mid(0, 3),
              (QStringList{QString(), QStringLiteral("+49 30 9"), QStringLiteral("Ann Smith")}));
    view->didClickTableColumn(table, QStringLiteral("number"));
    EXPECT_EQ(column(QStringLiteral("number")).first(), QStringLiteral("Info 0171 5550112"));
    EXPECT_EQ(container.footers.last(), QStringLiteral("4 messages"));

    // A draft with a name shows it before its first line.
    enter(smsrecord::draftCopy(QStringLiteral("Plan"), {smsrecord::numberRecipient(QStringLiteral("x"), "1")},
                               QStringLiteral("Meet at 8\nbring cake"), false));
    // The entry went straight into the storage, so the view needs a reload to list it. The draft's
    // second line, "bring cake", does not reach the cell.
    view->reloadData();
    selectFolder(kDraft);
    EXPECT_EQ(column(QStringLiteral("text")), QStringList{QStringLiteral("Plan: (Meet at 8)")});
}

TEST_F(OrganizerFullSMSViewTest, ReadingMarksReadOnALivePhoneOnly)
{
    // Both kinds of phone go through the same steps. Each round ends by destroying the view, so
    // that the next one can replace the device the view was showing.
    for (const bool archived : {false, true}) {
        archive.reset();
        mirror.reset();
        device.reset();
        makePhone(archived ? QLatin1String(MFDevice::kHistory) : QLatin1String(MFDevice::kUSBMassStorage));
        fillMailbox();
        int marks = 0;
        // The observer listens to this device alone and counts into a variable of this round.
        platform::NotificationCenter::defaultCenter().addObserver(
            this, QStringLiteral("OrganizerMarkReadChangedNotify"), device.get(),
            [&marks](const platform::Notification&) { ++marks; });
        openView();
        selectFolder(kInbox);
        view->setSortDescriptor(QStringLiteral("date"), true);
        const auto hello = item(QStringLiteral("Hello there\nsecond line"));
        // Makes sure that row 0, selected below, is the unread message.
        ASSERT_EQ(view->smsListEntrys().front(), hello);
        const int reloadsBefore = container.reloads;
        view->itemsView()->selectRowIndexes({0}, false);
        EXPECT_EQ(view->messageView()->message(), hello->smsString());
        EXPECT_EQ(view->messageView()->address(), QStringLiteral("+49 171 5550112"));
        EXPECT_FALSE(view->messageView()->foto().isNull());
        // Selecting shows the message on both phones. On the live one it also marks the message
        // read, posts one notification and reloads the container. The archived one must stay
        // unchanged, with no mark and no notification.
        EXPECT_EQ(hello->isMarkedRead(), !archived) << archived;
        EXPECT_EQ(marks, archived ? 0 : 1);
        EXPECT_EQ(container.reloads > reloadsBefore, !archived);
        // The reader keeps the message it reads.
        EXPECT_EQ(view->itemsView()->selectedRowIndexes(), QList<int>{0});
        view->itemsView()->deselectAllRows();
        EXPECT_EQ(view->messageView()->message(), QString());
        // The observer refers to marks, which ends with this round, so it has to be removed before
        // then.
        platform::NotificationCenter::defaultCenter().removeObserver(this);
        view.reset();
    }
}

TEST_F(OrganizerFullSMSViewTest, DeletingALocalMessageMovesItToTheTrashWithoutAQuestion)
{
    makePhone();
    fillMailbox();
    openView();
    selectFolder(QStringLiteral("Work"));
    view->itemsView()->selectRowIndexes({0}, false);
    platform::gui::saveGrab(view.get(), QStringLiteral("sms-mailbox-local-folder"));
    view->deleteKeyPressed(*view->itemsView());
    // The wait gives a question the time to appear. Looking at once would find the dialog hidden
    // even if it were on its way.
    testing_support::runFor(0.5);
    EXPECT_FALSE(view->removeSMSDialog()->isVisible());
    EXPECT_EQ(folderTexts(kTrash), QStringList{QStringLiteral("Kept here")});
    EXPECT_TRUE(folderTexts(QStringLiteral("Work")).isEmpty());
    // The list must drop the row by itself, as no reload is called here.
    EXPECT_EQ(view->itemsView()->numberOfRows(), 0);
    EXPECT_EQ(beeps, 0);
}

TEST_F(OrganizerFullSMSViewTest, DeletingAPhoneMessageAsksAndKeepsItGreyWhileTheJobRuns)
{
    makePhone();
    fillMailbox();
    openView();
    selectFolder(kInbox);
    view->setSortDescriptor(QStringLiteral("date"), true);
    // With the newest first, row 1 of the inbox is "Old news".
    view->itemsView()->selectRowIndexes({1}, false);
    view->deleteKeyPressed(*view->itemsView());
    // The question names the folder the messages go to, and the message it
    // asks about stays selected under it.
    ASSERT_TRUE(testing_support::runUntil([&] { return view->removeSMSDialog()->isVisible(); }, 1.0, 0.02));
    // The question is about the selection, so a selection lost while the dialog opens would leave
    // the user answering for messages no longer shown.
    EXPECT_EQ(view->itemsView()->selectedRowIndexes(), QList<int>{1});
    platform::gui::saveGrab(view->removeSMSDialog(), QStringLiteral("sms-mailbox-delete-question"));
    acceptWarning(true);
    EXPECT_EQ(view->warnMessage()->text(),
              QStringLiteral("Delete the selected messages from the phone? They are kept in Trash."));
    // Ticking "don't ask again" is stored as the preference to show the warning being off.
    EXPECT_FALSE(platform::UserDefaults::standard().boolValue(QStringLiteral("PrefShowDeleteMsgWarn")));
    // This phone has no SMS kit connection: the job fails (or is never
    // queued), the message stays where it is and is not left grey.
    EXPECT_TRUE(testing_support::runUntil([&] { return !view->followsDeleteJobs(); }, 30.0));
    // A failed delete must undo its own traces: both messages are still in the inbox and the to-do
    // list is empty, so that no row stays locked.
    EXPECT_EQ(folderTexts(kInbox).size(), 2);
    EXPECT_TRUE(view->deleteToDoList()->isEmpty());

    // While a delete is under way its message is grey and cannot be chosen.
    const auto old = item(QStringLiteral("Old news"));
    // The job above has ended, so a running delete is imitated by putting the message's drag
    // dictionary on the list. The view recognises the message by that dictionary.
    view->deleteToDoList()->append(old->getDragDictionary());
    view->reloadData();
    selectFolder(kInbox);
    const int row = rowOf(QStringLiteral("Old news"));
    DataTableView& table = *view->itemsView();
    EXPECT_FALSE(view->shouldSelectRow(table, row));
    EXPECT_TRUE(view->willDisplayCell(table, QStringLiteral("text"), row, Qt::ForegroundRole).isValid());
    // The inbox has two rows, so 1 - row is the other one. It must stay selectable while its
    // neighbour is locked.
    EXPECT_TRUE(view->shouldSelectRow(table, 1 - row));
    view->deleteToDoList()->clear();
    // The to-do list is asked anew on each call, so clearing it frees the row without a reload.
    EXPECT_TRUE(view->shouldSelectRow(table, row));
}

TEST_F(OrganizerFullSMSViewTest, DraggedMessagesWaitInAPrivateFolderNotInOneAnotherUserMadeFirst)
{
    // Has to exist before the first drag is written, since the point is a temporary folder that
    // was there before the program's own.
    const testing_support::TakenTemporaryFolder taken;
    makePhone();
    fillMailbox();
    openView();
    selectFolder(kInbox);
    OrganizerSMSView list;
    list.setStorage(sms());
    std::vector<std::unique_ptr<QMimeData>> drags;
    // Both makers of drag files are covered: the mailbox and the simple list. The returned
    // QMimeData belongs to the caller, hence the unique_ptr.
    drags.emplace_back(view->writeRowsWithIndexes(*view->itemsView(), {0}));
    drags.emplace_back(list.writeRowsWithIndexes(*list.table(), {0, 2}));
    for (const auto& drag : drags) {
        ASSERT_TRUE(drag);
        ASSERT_FALSE(drag->urls().isEmpty());
        for (const QUrl& url : drag->urls()) {
            EXPECT_TRUE(QFile::exists(url.toLocalFile()));
            EXPECT_EQ(testing_support::privateDragProblem(url.toLocalFile()), "");
        }
    }
    // Nothing may have been written into the folder that was taken beforehand.
    EXPECT_EQ(taken.used(), QString());
    list.setStorage(nullptr);
}

TEST_F(OrganizerFullSMSViewTest, CopyDragLeavesThePhoneMessagePlainDragOntoTheTrashMoves)
{
    makePhone();
    fillMailbox();
    openView();
    selectFolder(kInbox);
    view->setSortDescriptor(QStringLiteral("date"), true);
    std::unique_ptr<QMimeData> drag(view->writeRowsWithIndexes(*view->itemsView(), {0}));
    ASSERT_TRUE(drag);
    // The drag carries the whole text with its line break, although the list shows the first line.
    EXPECT_EQ(drag->text(), QStringLiteral("Hello there\nsecond line"));
    EXPECT_EQ(drag->data(QStringLiteral("DorvantiOrganizerPboardType")), QByteArray("SMS"));
    EXPECT_EQ(drag->urls().size(), 1);

    PostfachOutlineView* tree = view->postfachList();
    // Walks the rows the tree currently shows, so a node below a collapsed parent is not found and
    // gives null.
    auto nodeNamed = [&](const QString& name) -> PostfachNodeEntry* {
        for (int row = 0; row < tree->numberOfRows(); ++row)
            if (PostfachNodeEntry* node = tree->nodeForItem(tree->itemAtRow(row)); node && node->nodeName() == name)
                return node;
        return nullptr;
    };
    // Where messages may go: local folders and the drafts, the trash; not the
    // inbox, a root, or anything that is no message.
    const struct {
        const char* folder;
        Qt::KeyboardModifiers modifiers;
        Qt::DropAction action;
    } drops[] = {{"Work", Qt::ControlModifier, Qt::CopyAction},  {"Work", Qt::NoModifier, Qt::MoveAction},
                 {"draft", Qt::ControlModifier, Qt::CopyAction}, {"trash", Qt::ControlModifier, Qt::MoveAction},
                 {"inbox", Qt::NoModifier, Qt::IgnoreAction},    {"POSTFACH", Qt::NoModifier, Qt::IgnoreAction}};
    // The copy key turns a drop on a local folder or the drafts into a copy, and without it the
    // drop moves. The trash answers with a move even when the key is held, so a message never ends
    // up both in its folder and in the trash.
    for (const auto& d : drops)
        EXPECT_EQ(view->validateFolderDrop(*drag, nodeNamed(QLatin1String(d.folder)), false, d.modifiers), d.action)
            << d.folder;
    // A drag of files alone lacks the organizer's own type. Accepting has to refuse it as well as
    // validating, since a drop could reach it directly.
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/x.txt"))});
    EXPECT_EQ(view->validateFolderDrop(files, nodeNamed(QStringLiteral("Work")), false, Qt::NoModifier),
              Qt::IgnoreAction);
    EXPECT_FALSE(view->acceptFolderDrop(files, nodeNamed(QStringLiteral("Work")), false, Qt::NoModifier));

    ASSERT_TRUE(view->acceptFolderDrop(*drag, nodeNamed(QStringLiteral("Work")), false, Qt::ControlModifier));
    const auto hello = item(QStringLiteral("Hello there\nsecond line"));
    EXPECT_EQ(hello->typeString(), kInbox);
    // "Work" held one message already, so there are two now, and the copy, entered last, is the
    // last of them.
    const auto copies = smsrecord::folderEntries(*sms(), QStringLiteral("Work"));
    ASSERT_EQ(copies.size(), 2u);
    const auto copy = copies.back();
    EXPECT_EQ(copy->smsString(), hello->smsString());
    EXPECT_FALSE(copy->isOnPhone());
    // The record says false outright. A missing value would read the same through isOnPhone(), but
    // the copy must not carry over the phone's flag.
    EXPECT_EQ(copy->record().value(QLatin1String(smsrecord::kIsOnPhone)), QVariant(false));
    EXPECT_EQ(copy->isMarkedRead(), hello->isMarkedRead()) << "a copy is as read as its message";

    // A message read already comes into the folder read: no new unread.
    selectFolder(kInbox);
    // Taken before the copy, to show that copying a message already read adds nothing to the
    // badge.
    const int unread = view->unreadCount(nullptr);
    // Guards the index: a message that is not listed would give a negative row to drag.
    ASSERT_GE(rowOf(QStringLiteral("Old news")), 0);
    std::unique_ptr<QMimeData> old(view->writeRowsWithIndexes(*view->itemsView(), {rowOf(QStringLiteral("Old news"))}));
    ASSERT_TRUE(view->acceptFolderDrop(*old, nodeNamed(QStringLiteral("Work")), false, Qt::ControlModifier));
    const auto inWork = smsrecord::folderEntries(*sms(), QStringLiteral("Work"));
    ASSERT_EQ(inWork.size(), 3u);
    for (const auto& message : inWork)
        if (message->smsString() == QStringLiteral("Old news"))
            EXPECT_TRUE(message->isMarkedRead());
    EXPECT_EQ(view->unreadCount(nullptr), unread);
    selectFolder(kInbox);

    // The local copy dragged onto the trash moves there at once.
    selectFolder(QStringLiteral("Work"));
    // The row is looked up by the element itself, as the list's sorting decides where it stands.
    // The text would not tell the copy from its original.
    const int row = int(std::find(view->smsListEntrys().begin(), view->smsListEntrys().end(), copy)
                        - view->smsListEntrys().begin());
    std::unique_ptr<QMimeData> local(view->writeRowsWithIndexes(*view->itemsView(), {row}));
    ASSERT_TRUE(view->acceptFolderDrop(*local, nodeNamed(kTrash), false, Qt::NoModifier));
    // The same element has changed its folder, so a move keeps the message object and makes no
    // second one.
    EXPECT_EQ(copy->typeString(), kTrash);
    EXPECT_FALSE(view->removeSMSDialog()->isVisible());

    // A phone message moved by a plain drag is asked about first.
    selectFolder(kInbox);
    std::unique_ptr<QMimeData> phone(view->writeRowsWithIndexes(*view->itemsView(), {rowOf(hello->smsString())}));
    // Accepting gives true here although nothing has moved yet: the drop is taken and the move
    // waits for the answer. Until then the message stays in the inbox.
    ASSERT_TRUE(view->acceptFolderDrop(*phone, nodeNamed(QStringLiteral("Work")), false, Qt::NoModifier));
    EXPECT_EQ(hello->typeString(), kInbox);
    EXPECT_TRUE(testing_support::runUntil([&] { return view->removeSMSDialog()->isVisible(); }, 1.0, 0.02));
    EXPECT_TRUE(view->warnMessage()->text().contains(QStringLiteral("Work")));
    // Answering no must leave the message where it was, with nothing to undo.
    view->removeSMSDialog()->done(0);
    EXPECT_EQ(hello->typeString(), kInbox);
}

TEST_F(OrganizerFullSMSViewTest, FoldersAreNamedUniquelyTrashedRestoredAndEmptied)
{
    makePhone();
    fillMailbox();
    openView();
    // Goes through the same dialog a user would: open, type a name, accept with 1. The assertion
    // inside returns from the lambda alone.
    auto addFolder = [&](const QString& name) {
        view->addNewFolder();
        ASSERT_TRUE(view->newFolderDialog()->isVisible());
        view->folderNewName()->setText(name);
        view->newFolderDialog()->done(1);
    };
    // fillMailbox has made a "Work" already, so the same name typed twice gives "Work-1" and then
    // "Work-2".
    addFolder(QStringLiteral("Work"));
    addFolder(QStringLiteral("Work"));
    const int beepsBefore = beeps;
    // A name of blanks is refused with one beep and makes no folder, as the list of three below
    // shows.
    addFolder(QStringLiteral("   "));
    EXPECT_EQ(beeps, beepsBefore + 1);
    QStringList local;
    for (const auto& box : smsrecord::boxEntries(*sms()))
        if (box->intBoxIsLocal() > 99)
            local.append(box->typeName());
    EXPECT_EQ(local, (QStringList{QStringLiteral("Work"), QStringLiteral("Work-1"), QStringLiteral("Work-2")}));

    // A folder dragged onto the trash goes there with its messages; back
    // onto "LOKAL" it returns.
    PostfachOutlineView* tree = view->postfachList();
    // Uses the tree's item iterator, which also visits items under collapsed parents. A folder in
    // the trash would be missed by walking visible rows. Nodes are looked up again after each
    // step, since a drop changes the tree.
    auto node = [&](const QString& name) -> PostfachNodeEntry* {
        for (QTreeWidgetItemIterator it(tree); *it; ++it)
            if (PostfachNodeEntry* n = tree->nodeForItem(*it); n && n->nodeName() == name)
                return n;
        return nullptr;
    };
    // The phone's own boxes cannot be dragged, so no drag data is made for them.
    EXPECT_EQ(view->writeFolderDrag(*node(kInbox)), nullptr);
    std::unique_ptr<QMimeData> folder(view->writeFolderDrag(*node(QStringLiteral("Work"))));
    ASSERT_TRUE(folder);
    // Folders do not go into one another. For the trash the third argument decides: the same
    // folder is refused with false and accepted with true.
    EXPECT_EQ(view->validateFolderDrop(*folder, node(QStringLiteral("Work-1")), true, Qt::NoModifier),
              Qt::IgnoreAction);
    EXPECT_EQ(view->validateFolderDrop(*folder, node(kTrash), false, Qt::NoModifier), Qt::IgnoreAction);
    ASSERT_TRUE(view->acceptFolderDrop(*folder, node(kTrash), true, Qt::NoModifier));
    EXPECT_EQ(node(QStringLiteral("Work"))->nodeIdent(), 100);
    // The folder itself has moved below the trash and is still a node of its own, so it can be
    // taken out again.
    EXPECT_EQ(tree->nodeForItem(tree->itemForNode(node(QStringLiteral("Work")))->parent()), node(kTrash));
    EXPECT_FALSE(node(kTrash)->nodeIcon().isNull());

    PostfachNodeEntry* lokal = nullptr;
    for (int row = 0; row < tree->numberOfRows(); ++row)
        if (PostfachNodeEntry* n = tree->nodeForItem(tree->itemAtRow(row));
            n && n->nodeName() == QLatin1String("LOKAL"))
            lokal = n;
    ASSERT_TRUE(lokal);
    // The drag data made before the first drop works a second time, so it names the folder and
    // does not depend on where it was.
    ASSERT_TRUE(view->acceptFolderDrop(*folder, lokal, true, Qt::NoModifier));
    EXPECT_EQ(tree->nodeForItem(tree->itemForNode(node(QStringLiteral("Work")))->parent())->nodeName(),
              QStringLiteral("LOKAL"));

    // removeFolder and the Delete key of the tree send a folder to the trash.
    selectFolder(QStringLiteral("Work-1"));
    ASSERT_TRUE(view->validateAction(QStringLiteral("removeFolder")));
    // The key event is sent to the tree itself, so this goes through the tree's own key handling,
    // while "Work" below takes the action. Both must end in the trash.
    QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
    QApplication::sendEvent(tree, &del);
    selectFolder(QStringLiteral("Work"));
    view->removeFolder();
    selectFolder(kInbox);
    // The inbox belongs to the phone and cannot be removed, so the action is off while it is
    // selected.
    EXPECT_FALSE(view->validateAction(QStringLiteral("removeFolder")));

    // Emptying the trash removes its folders, their messages and its own.
    enter(
        smsMessage(kTrash, QStringLiteral("Binned"), QStringLiteral("1"), QStringLiteral("20260101T000000Z-9"), false));
    // The trash now holds one message of its own and the folders "Work-1" and "Work", so that
    // emptying has both kinds to deal with.
    view->reloadData();
    selectFolder(kTrash);
    ASSERT_TRUE(view->validateAction(QStringLiteral("emptyTrash")));
    // The menu is found by position, so the middle of the trash row's rectangle stands in for the
    // mouse.
    EXPECT_EQ(tree->menuForRowAt(tree->visualItemRect(tree->itemForNode(node(kTrash))).center()),
              view->boxContextMenu());
    view->emptyTrash();
    ASSERT_TRUE(view->emptyTrashSheet());
    EXPECT_EQ(view->emptyTrashSheet()->text(), platform::localizedString(QStringLiteral("TrashEmptyMsg")));
    // The answer is handed in directly as 1, for yes. Closing the sheet with done(0) comes
    // afterwards, so it finds the trash already empty.
    view->emptyTrashEnded(1);
    view->emptyTrashSheet()->done(0);
    EXPECT_TRUE(folderTexts(kTrash).isEmpty());
    EXPECT_TRUE(folderTexts(QStringLiteral("Work")).isEmpty());
    QStringList left;
    for (const auto& box : smsrecord::boxEntries(*sms()))
        left.append(box->typeName());
    // "Work-2" never went to the trash and has to survive along with the four phone boxes.
    EXPECT_EQ(left, (QStringList{kInbox, QStringLiteral("sent"), kDraft, kTrash, QStringLiteral("Work-2")}));
    EXPECT_FALSE(view->validateAction(QStringLiteral("emptyTrash")));
}

TEST_F(OrganizerFullSMSViewTest, ComposeCopiesNeedANumberedFirstRecipient)
{
    makePhone();
    fillMailbox();
    openView();
    const int before = sms()->count();
    // Three ways to lack a number: no recipient at all, one with an empty number, and one with
    // just a last name. Each is refused, and the unchanged count shows that no half-made entry was
    // left behind.
    EXPECT_FALSE(view->doSaveAsDraft(QStringLiteral("Plan"), {}, QStringLiteral("x"), false));
    EXPECT_FALSE(view->doSaveAsDraft(QStringLiteral("Plan"),
                                     {smsrecord::numberRecipient(QStringLiteral("Ann"), QString())},
                                     QStringLiteral("x"), false));
    EXPECT_FALSE(view->doSendSMS({QVariantMap{{QLatin1String(smsrecord::kABLastNameProperty), "Ann"}}},
                                 QStringLiteral("x"), false));
    EXPECT_EQ(sms()->count(), before);

    const QVariantList to{smsrecord::numberRecipient(QStringLiteral("Ann"), QStringLiteral("+49 171 5550112"))};
    ASSERT_TRUE(view->doSaveAsDraft(QStringLiteral("Plan"), to, QStringLiteral("Draft text"), true));
    ASSERT_TRUE(view->doSendSMS(to, QStringLiteral("Sent text"), false));
    // A saved draft goes into the drafts and a sent message leaves a copy in "sent". That copy
    // exists on this computer only, so it is not marked as being on the phone.
    EXPECT_EQ(folderTexts(kDraft), QStringList{QStringLiteral("Draft text")});
    const auto sent = item(QStringLiteral("Sent text"));
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->typeString(), QStringLiteral("sent"));
    EXPECT_FALSE(sent->isOnPhone());
    EXPECT_EQ(sent->smsNumber(), QStringLiteral("+49 171 5550112"));

    // Without the compose window's makers nothing opens and the view beeps.
    smscompose::makers() = {};
    selectFolder(kInbox);
    view->itemsView()->selectRowIndexes({0}, false);
    // One beep for each of the three actions: with no maker there is no window to open, and the
    // user still gets an answer.
    const int beepsBefore = beeps;
    view->sms_New();
    view->sms_Reply();
    view->sms_Forward();
    EXPECT_EQ(beeps, beepsBefore + 3);

    // With them, reply takes the sender as its one recipient and no text.
    QVariantMap replied;
    QVariantMap drafted;
    QWidget window;
    // The makers are global and these lambdas refer to local variables, so they must be cleared
    // before the test ends. The view passes itself as the receiver of the compose window's calls.
    smscompose::makers().reply = [&](DeviceWindowController*, const QVariantMap& data, NewSMSNotify& notify) {
        EXPECT_EQ(&notify, static_cast<NewSMSNotify*>(view.get()));
        replied = data;
        return &window;
    };
    smscompose::makers().draft = [&](DeviceWindowController*, const QVariantMap& data, NewSMSNotify&) {
        drafted = data;
        return &window;
    };
    // The stored number and not the shown name: a reply needs something that can be dialled.
    const QString sender = view->smsListEntrys().front()->smsNumber();
    view->sms_Reply();
    EXPECT_EQ(replied.value(QLatin1String(smsrecord::kReciptions)), QVariant(QVariantList{sender}));
    EXPECT_FALSE(replied.contains(QLatin1String(smsrecord::kText)));
    view->sms_Forward();
    // Forwarding is the mirror image of replying: it hands over the text and leaves the recipients
    // out. It goes through the draft maker.
    EXPECT_EQ(drafted.value(QLatin1String(smsrecord::kText)), view->smsListEntrys().front()->smsString());
    EXPECT_FALSE(drafted.contains(QLatin1String(smsrecord::kReciptions)));
    // A request with just a number opens the same window as a reply, with that number as the one
    // recipient.
    view->smsHandleSMS({{QStringLiteral("Number"), QStringLiteral("+1 555")}});
    EXPECT_EQ(replied.value(QLatin1String(smsrecord::kReciptions)), QVariant(QVariantList{QStringLiteral("+1 555")}));
    EXPECT_EQ(beeps, beepsBefore + 3);

    // Return in the drafts opens the draft; the keys reach the actions.
    selectFolder(kDraft);
    view->itemsView()->selectRowIndexes({0}, false);
    // Emptied so that the text found below must come from this opening and not from the forward
    // before.
    drafted.clear();
    EXPECT_TRUE(view->pressEnterKey(*view->itemsView()));
    EXPECT_EQ(drafted.value(QLatin1String(smsrecord::kText)), QVariant(QStringLiteral("Draft text")));
    selectFolder(kInbox);
    // In the inbox Return is not taken, and false leaves the key to others.
    EXPECT_FALSE(view->pressEnterKey(*view->itemsView()));
    QStringList keys;
    for (QAction* action : view->actions())
        keys.append(action->shortcut().toString(QKeySequence::PortableText));
    // The order is that in which the view adds its actions, so a new action or another order shows
    // up here.
    EXPECT_EQ(keys,
              (QStringList{QStringLiteral("Ctrl+N"), QStringLiteral("Ctrl+R"), QStringLiteral("Ctrl+Shift+F"),
                           QStringLiteral("Ctrl+C"), QStringLiteral("Ctrl+V"), QStringLiteral("Del"),
                           QStringLiteral("Ctrl+A")}));
    smscompose::makers() = {};
}

TEST_F(OrganizerFullSMSViewTest, BadgesCountUnreadMessagesAndJumpSelectsTheMessage)
{
    // fillMailbox brings one unread message, and the two entered below make three.
    makePhone();
    fillMailbox();
    enter(smsMessage(kInbox, QStringLiteral("Third"), QStringLiteral("1"), QStringLiteral("20261211T090000Z"), true,
                     "7"));
    enter(smsMessage(kInbox, QStringLiteral("Fourth"), QStringLiteral("1"), QStringLiteral("20261211T100000Z"), true,
                     "8"));
    openView();
    PostfachOutlineView* tree = view->postfachList();
    // Row 0 is the phone's root and the inbox is the first box below it.
    PostfachNodeEntry* inbox = tree->nodeForItem(tree->itemAtRow(1));
    ASSERT_EQ(inbox->nodeName(), kInbox);
    EXPECT_EQ(view->unreadCount(inbox), 3);
    // The container's row counts every unread message; a sent one is never
    // unread.
    EXPECT_EQ(view->unreadCount(nullptr), 3);

    QImage canvas(200, 40, QImage::Format_ARGB32);
    canvas.fill(Qt::black);
    QPainter painter(&canvas);
    const OrganizerFullSMSView::Badge badge = OrganizerFullSMSView::drawInfo(painter, QRectF(0, 0, 200, 40), 24, 1.34,
                                                                             view->unreadCount(inbox));
    // Painting has to end before the pixels of the image are read.
    painter.end();
    EXPECT_EQ(badge.text, QStringLiteral("3"));
    EXPECT_DOUBLE_EQ(badge.rect.width(), 28.0);
    // 200 - 50.4 + 19.6 = 169.2, and with a width of 28 the badge ends at 197.2, just inside the
    // right edge.
    EXPECT_DOUBLE_EQ(badge.rect.x(), 200 - 50.4 + 19.6);
    // The middle is covered by the digit, so the colour is taken 9 pixels to its left: about x =
    // 174, still inside a badge that starts at 169.2.
    EXPECT_EQ(QColor(canvas.pixel(badge.rect.center().toPoint() + QPoint(-9, 0))).name(),
              QColor::fromRgbF(0.608f, 0.663f, 0.773f).name());
    QImage empty(10, 10, QImage::Format_ARGB32);
    QPainter none(&empty);
    // No unread messages means no badge, which the empty text stands for.
    EXPECT_TRUE(OrganizerFullSMSView::drawInfo(none, QRectF(0, 0, 10, 10), 6, 1.34, 0).text.isEmpty());
    none.end();

    // The new-SMS panel's message: the inbox and that message.
    selectFolder(QStringLiteral("Work"));
    // Another folder is selected on purpose: the jump has to change the folder first and then find
    // the message in the new list.
    const auto third = item(QStringLiteral("Third"));
    view->jumpToSMSEntry(QVariantMap{{QStringLiteral("SMSMsgDragKey"), third->getDragDictionary()}});
    ASSERT_TRUE(view->selectedNode());
    EXPECT_EQ(view->selectedNode()->nodeName(), kInbox);
    const QList<int> rows = view->itemsView()->selectedRowIndexes();
    ASSERT_EQ(rows.size(), 1);
    // Compared as the element itself, so a message that looks the same would not do.
    EXPECT_EQ(view->smsListEntrys()[size_t(rows.first())], third);
    EXPECT_EQ(view->messageView()->message(), QStringLiteral("Third"));

    platform::gui::saveGrab(view.get(), QStringLiteral("sms-mailbox-inbox"));
}

TEST_F(OrganizerFullSMSViewTest, DraggedMessagesBecomeUtf8TextFilesWithSafeNames)
{
    makePhone();
    enterPhoneBoxes();
    // A UCS2 message from a number holding a slash, a sent one, a draft.
    const QString greek = QStringLiteral("Καλημέρα κόσμε ✓ 😀");
    enter(smsMessage(kInbox, greek, QStringLiteral("+30/210"), QStringLiteral("20261210T080000Z"), true));
    enter(smsMessage(QStringLiteral("sent"), QStringLiteral("Bye"), QStringLiteral("+49 1"),
                     QStringLiteral("20261210T090000Z"), true, QStringLiteral("2")));
    enter(smsMessage(kInbox, QStringLiteral("anon"), QString(), QStringLiteral("20261210T100000Z"), true, "3"));
    enter(smsrecord::draftCopy(QString(), {smsrecord::numberRecipient(QStringLiteral("x"), "1")},
                               QStringLiteral("Later"), false));
    openView();
    QTemporaryDir out;

    selectFolder(kInbox);
    view->setSortDescriptor(QStringLiteral("date"), false);
    // Sorted upwards by date, row 0 is the Greek message of 08:00 and row 1 the one without a
    // sender of 10:00.
    std::unique_ptr<QMimeData> drag(view->writeRowsWithIndexes(*view->itemsView(), {0, 1}));
    ASSERT_TRUE(drag);
    // Several messages are joined with a blank line between them.
    EXPECT_EQ(drag->text(), greek + QStringLiteral("\n\nanon"));
    // The call names no rows: it writes those of the last drag, so writeRowsWithIndexes has to
    // come first.
    const QStringList names = view->namesOfPromisedFilesDroppedAtDestination(out.path());
    ASSERT_EQ(names.size(), 2);
    EXPECT_FALSE(names.first().contains(QLatin1Char('/')));
    EXPECT_TRUE(names.first().startsWith(QStringLiteral("SMS [")));
    // A slash would split the name into a folder and a file, so it becomes an underscore. The text
    // inside keeps the number as it is, +30/210.
    EXPECT_TRUE(names.first().endsWith(QStringLiteral("received from +30_210.txt"))) << names.first().toStdString();
    EXPECT_TRUE(names.last().endsWith(QStringLiteral("received from XXX.txt"))) << names.last().toStdString();
    QFile file(out.filePath(names.first()));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(text.startsWith(QStringLiteral("SMS received from +30/210\nDate:")));
    EXPECT_TRUE(text.endsWith(QStringLiteral("\nMessage:\n") + greek + QStringLiteral("\n")));
    // The desktop's trash takes no files.
    EXPECT_TRUE(view->namesOfPromisedFilesDroppedAtDestination(out.filePath(QStringLiteral(".Trash"))).isEmpty());

    selectFolder(QStringLiteral("sent"));
    std::unique_ptr<QMimeData> sent(view->writeRowsWithIndexes(*view->itemsView(), {0}));
    EXPECT_TRUE(view->fileNameForRow(0).endsWith(QStringLiteral("sent to +49 1.txt")));
    EXPECT_TRUE(view->textForRow(0).startsWith(QStringLiteral("SMS sent to +49 1\nDate:")));
    selectFolder(kDraft);
    // A draft has neither sender nor date to be named after, so its file gets a running number,
    // starting from its row 0. Its text leaves out both lines too.
    EXPECT_EQ(view->fileNameForRow(0), QStringLiteral("Draft SMS #000.txt"));
    EXPECT_EQ(view->textForRow(0), QStringLiteral("Draft SMS\nMessage:\nLater\n"));
}

TEST_F(OrganizerFullSMSViewTest, AnArchivedPhoneAllowsNoActions)
{
    makePhone(QLatin1String(MFDevice::kHistory));
    fillMailbox();
    openView();
    // A local folder is chosen because its messages are not on the phone. Even these stay as they
    // are when the phone is an archived one.
    selectFolder(QStringLiteral("Work"));
    view->itemsView()->selectRowIndexes({0}, false);
    for (const char* action :
         {"sms_Recieve", "sms_New", "sms_Reply", "sms_Forward", "addNewFolder", "removeFolder", "emptyTrash"})
        EXPECT_FALSE(view->validateAction(QLatin1String(action))) << action;
    EXPECT_TRUE(view->refreshButton()->isHidden());
    // There is no phone to read from, so no first check is planned and the refresh button is
    // hidden.
    EXPECT_FALSE(view->firstCheckPending());
    const int beepsBefore = beeps;
    view->deleteKeyPressed(*view->itemsView());
    // The refused key answers with a beep, and the message is still in its folder.
    EXPECT_EQ(beeps, beepsBefore + 1);
    EXPECT_EQ(folderTexts(QStringLiteral("Work")), QStringList{QStringLiteral("Kept here")});
}

TEST(PostfachNodeEntryTest, FilesIconsAndNames)
{
    auto root = PostfachNodeEntry::allocPostfachNodeEntry(QStringLiteral("LOKAL"), true, true);
    EXPECT_EQ(root->displayName(), QStringLiteral("On This Computer"));
    // A null name becomes an empty one, so callers can compare names without a case for null.
    EXPECT_EQ(PostfachNodeEntry::allocPostfachNodeEntry(QString(), false, false)->nodeName(), QStringLiteral(""));
    auto folder = PostfachNodeEntry::allocPostfachNodeEntry(QStringLiteral("inbox"), false, false);
    EXPECT_EQ(folder->displayName(), QStringLiteral("inbox"));
    // A node has no file list until one is set, and null is different from an empty list. A node
    // without a list cannot collect files, so adding to it gives false.
    EXPECT_EQ(root->fileList(), nullptr);
    EXPECT_FALSE(root->addFilesFromPostfachNodeEntry(folder.get()));

    auto a = std::make_shared<QVSmsElem>(QVariantMap{{QStringLiteral("Text"), "a"}});
    auto b = std::make_shared<QVSmsElem>(QVariantMap{{QStringLiteral("Text"), "b"}});
    auto sub = PostfachNodeEntry::allocPostfachNodeEntry(QStringLiteral("sub"), false, false);
    sub->setFileList({b});
    folder->setFileList({a});
    folder->addSubNode(sub);
    auto all = PostfachNodeEntry::allocPostfachNodeEntry(QStringLiteral("all"), false, false);
    // The empty list is what makes this node able to collect.
    all->setFileList({});
    EXPECT_FALSE(all->addFilesFromPostfachNodeEntry(nullptr));
    ASSERT_TRUE(all->addFilesFromPostfachNodeEntry(folder.get()));
    // Collecting goes down into the sub-nodes and takes a node's own files first: a from the
    // folder, then b from "sub". The elements are shared and not copied.
    EXPECT_EQ(*all->fileList(), (PostfachNodeEntry::Files{a, b}));

    auto trash = PostfachNodeEntry::allocPostfachNodeEntry(QStringLiteral("trash"), false, true);
    trash->setNodeIconNamed(QStringLiteral("Trash"), 18);
    trash->setAlternateIconNamed(QStringLiteral("TrashFull"), 18);
    EXPECT_EQ(trash->nodeIcon().height(), 18);
    const QImage emptyIcon = trash->nodeIcon();
    // The icon depends on whether the node has files, so the same node now answers with its
    // alternate icon.
    trash->setFileList({a});
    EXPECT_NE(trash->nodeIcon(), emptyIcon);
}

TEST_F(OrganizerFullSMSViewTest, TheProgramMakesTheMailboxTheOrganizersSMSPage)
{
    // Both tables are global and install() writes to them. They are kept here and put back at the
    // end, so that other tests find what they had.
    const organizerpages::Makers pages = organizerpages::makers();
    const devicewindowmakers::Makers window = devicewindowmakers::makers();
    OrganizerView::install();
    ASSERT_TRUE(organizerpages::makers().sms);
    ASSERT_TRUE(devicewindowmakers::makers().findBestPersonForNumber);
    // A sender made of letters has no number to look up and must find nobody.
    EXPECT_FALSE(devicewindowmakers::makers().findBestPersonForNumber(QStringLiteral("Vodafone")));
    makePhone();
    fillMailbox();
    QWidget parent;
    // The page is made as a child of parent. It is deleted by hand further down, while the device
    // and the container it was given still exist.
    ToolView* page = organizerpages::makers().sms(&parent, nullptr, *device, container);
    ASSERT_TRUE(page);
    auto* mailbox = dynamic_cast<OrganizerFullSMSView*>(page);
    ASSERT_TRUE(mailbox);
    // The organizer and the badge drawing reach the page through these interfaces, so the widget
    // that comes out of the maker must offer both.
    EXPECT_TRUE(dynamic_cast<OrganizerSMSPage*>(page));
    EXPECT_TRUE(dynamic_cast<SlaveDrawInfo*>(page));
    EXPECT_TRUE(mailbox->contactStore());
    EXPECT_EQ(mailbox->unreadCount(nullptr), 1);
    delete page;
    organizerpages::makers() = pages;
    devicewindowmakers::makers() = window;
}

TEST_F(OrganizerFullSMSViewTest, TheSimpleListShowsEveryMessageAndExportsThemAsText)
{
    makePhone();
    fillMailbox();
    OrganizerSMSView list;
    QTemporaryDir out;
    // Keeps the files written for the drag inside the temporary folder, which goes away with the
    // test.
    list.setDragFolder(out.filePath(QStringLiteral("drag")));
    list.setStorage(sms());
    ASSERT_EQ(list.table()->numberOfRows(), 4); // the folder entries are no rows
    EXPECT_EQ(list.objectValueForTableColumn(*list.table(), OrganizerSMSView::kTextColumn, 0).toString(),
              QStringLiteral("Hello there"));
    EXPECT_TRUE(list.willDisplayCell(*list.table(), OrganizerSMSView::kTypeColumn, 0, Qt::DecorationRole).isValid());

    const QString path = out.filePath(QStringLiteral("all.txt"));
    ASSERT_TRUE(list.exportText(path));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(text.startsWith(QStringLiteral("SMS received from +49 171 5550112\n")));
    // Anything that was neither received nor sent is exported in the form of a draft, and so is
    // the local message in "Work".
    EXPECT_TRUE(text.contains(QStringLiteral("Draft SMS\nMessage:\nKept here\n")));

    // The two rows are not neighbours, so the files must follow the given indexes and not a range.
    std::unique_ptr<QMimeData> drag(list.writeRowsWithIndexes(*list.table(), {0, 2}));
    ASSERT_TRUE(drag);
    ASSERT_EQ(drag->urls().size(), 2);
    EXPECT_TRUE(QFile::exists(drag->urls().first().toLocalFile()));

    // Without a storage the list is empty and the export reports failure.
    list.setStorage(nullptr);
    EXPECT_EQ(list.table()->numberOfRows(), 0);
    EXPECT_FALSE(list.exportText(path));
}

TEST_F(OrganizerFullSMSViewTest, NewCopyDeleteAndSelectAllAsMenusContextMenuAndKeys)
{
    makePhone();
    fillMailbox();
    openView();
    int opened = 0;
    // The counter shows that the menu and the key end in the same maker.
    smscompose::makers().newSMS = [&](DeviceWindowController*, NewSMSNotify&) {
        ++opened;
        return new QWidget;
    };
    selectFolder(QStringLiteral("Work"));
    // Copy and Delete need a selection while New and Select All do not, so an empty selection
    // tells the two pairs apart.
    view->itemsView()->deselectAllRows();
    std::unique_ptr<QMenu> menu(view->makeContextMenu());
    // Hides the fixture's item(), which finds messages; here the name finds menu actions.
    auto item = [&menu](const char* name) { return menu->findChild<QAction*>(QLatin1String(name)); };
    ASSERT_TRUE(item("newSMSAction") && item("copyAction") && item("deleteAction") && item("selectAllAction"));
    EXPECT_EQ(item("importAction"), nullptr);
    EXPECT_TRUE(item("newSMSAction")->isEnabled());
    EXPECT_FALSE(item("copyAction")->isEnabled());
    EXPECT_FALSE(item("deleteAction")->isEnabled());
    EXPECT_TRUE(item("selectAllAction")->isEnabled());
    item("newSMSAction")->trigger();
    EXPECT_EQ(opened, 1);
    item("selectAllAction")->trigger();
    // "Work" has one message, so selecting all gives one row.
    EXPECT_EQ(view->itemsView()->numberOfSelectedRows(), 1);

    // The keys, with the focus anywhere in the view.
    view->activateWindow();
    // Qt runs shortcuts for the active window, so the key clicks below would do nothing before
    // this.
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    view->postfachList()->setFocus();
    // Emptied so that the text checked next can only have come from the key.
    QApplication::clipboard()->clear();
    // The focus is in the tree, yet the copy must take the message selected in the list.
    QTest::keyClick(view->postfachList(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("Kept here"));
    QTest::keyClick(view->postfachList(), Qt::Key_N, Qt::ControlModifier);
    EXPECT_EQ(opened, 2);
    // The message is local, so it goes to the trash without a question to answer.
    QTest::keyClick(view->itemsView(), Qt::Key_Delete);
    testing_support::runFor(0.3);
    EXPECT_EQ(folderTexts(kTrash), QStringList{QStringLiteral("Kept here")});
    EXPECT_EQ(beeps, 0);
    smscompose::makers() = {};
}

// Copy, then Paste into a folder of this computer, copies the messages as a
// drag with the copy key does; where such a drag is refused, so is Paste.
TEST_F(OrganizerFullSMSViewTest, PasteIntoAFolderOfThisComputerCopiesAsTheDragDoes)
{
    using panecommands::Command;
    makePhone();
    fillMailbox();
    openView();
    selectFolder(kInbox);
    const QString hello = QStringLiteral("Hello there\nsecond line");
    view->itemsView()->selectRowIndexes({rowOf(hello)}, false);
    view->performPaneCommand(Command::Copy);
    EXPECT_EQ(QApplication::clipboard()->text(), hello);
    // The clipboard stays the same through the next checks. It is the selected folder that decides
    // whether Paste is allowed, as a drop with the copy key would be judged.
    EXPECT_FALSE(view->validatePaneCommand(Command::Paste)) << "not into the inbox";
    selectFolder(kTrash);
    EXPECT_FALSE(view->validatePaneCommand(Command::Paste)) << "the trash takes no copy";
    selectFolder(QStringLiteral("Work"));
    // Counted first, because "Work" is not empty and the paste must add exactly one message.
    const qsizetype before = folderTexts(QStringLiteral("Work")).size();
    ASSERT_TRUE(view->validatePaneCommand(Command::Paste));
    view->performPaneCommand(Command::Paste);
    EXPECT_EQ(folderTexts(QStringLiteral("Work")).size(), before + 1);
    EXPECT_TRUE(folderTexts(QStringLiteral("Work")).contains(hello));
    EXPECT_TRUE(folderTexts(kInbox).contains(hello)) << "the phone's message stays";
    EXPECT_EQ(beeps, 0);
}

TEST_F(OrganizerFullSMSViewTest, ARightClickOnAnUnselectedMessageSelectsItBeforeItsMenuOpens)
{
    makePhone();
    fillMailbox();
    openView();
    selectFolder(QStringLiteral("Work"));
    DataTableView* table = view->itemsView();
    table->deselectAllRows();
    const QPoint onRow = table->visualRect(table->model()->index(0, 0)).center();
    // Raised by hand in place of a real right click. The menu has to open without blocking,
    // otherwise the checks below would not be reached.
    Q_EMIT table->customContextMenuRequested(onRow);
    EXPECT_EQ(table->selectedRowIndexes(), QList<int>{0});
    const QList<QMenu*> menus = view->findChildren<QMenu*>(QStringLiteral("paneContextMenu"));
    ASSERT_FALSE(menus.isEmpty());
    // Menus of earlier clicks may still be children of the view, so the last one is taken as the
    // newest.
    QMenu* menu = menus.last();
    EXPECT_TRUE(menu->findChild<QAction*>(QStringLiteral("copyAction"))->isEnabled());
    EXPECT_TRUE(menu->findChild<QAction*>(QStringLiteral("deleteAction"))->isEnabled());
    menu->close();

    // A click beside the rows keeps the selection as it is.
    Q_EMIT table->customContextMenuRequested(QPoint(2, table->viewport()->height() - 2));
    EXPECT_EQ(table->selectedRowIndexes(), QList<int>{0});
    for (QMenu* open : view->findChildren<QMenu*>(QStringLiteral("paneContextMenu")))
        open->close();
}

TEST_F(OrganizerFullSMSViewTest, AnArchivedPhonesMailboxOnlyCopies)
{
    makePhone(QLatin1String(MFDevice::kHistory));
    fillMailbox();
    openView();
    selectFolder(QStringLiteral("Work"));
    view->itemsView()->selectRowIndexes({0}, false);
    using panecommands::Command;
    // Copy changes nothing on the phone and is the one command of these four left on. A message is
    // selected, so the missing selection is not what turns Delete off.
    EXPECT_FALSE(view->validatePaneCommand(Command::NewSMS));
    EXPECT_FALSE(view->validatePaneCommand(Command::Delete));
    EXPECT_TRUE(view->validatePaneCommand(Command::Copy));
    EXPECT_FALSE(view->validatePaneCommand(Command::Import));
}

// At the phone window's own width the sender and the text get the room: the
// date shows its short form and the mark its sign where the whole ones do
// not fit, each whole; nothing is left to scroll sideways to, so a click on
// the last column moves nothing.
TEST_F(OrganizerFullSMSViewTest, ANarrowListGivesTheSenderAndTheTextTheRoomAndAClickNeverScrollsIt)
{
    makePhone();
    enterPhoneBoxes();
    enter(smsMessage(kInbox, QStringLiteral("Message 999 of 1000"), QStringLiteral("+491720000999"),
                     QStringLiteral("20261103T003900Z"), true, QStringLiteral("1")));
    openView();
    selectFolder(kInbox);
    QVElemTableView* table = view->itemsView();
    ASSERT_EQ(table->numberOfRows(), 1);
    // The message is unread and so drawn bold. Measuring with the normal font would make the texts
    // seem to fit when they do not.
    QFont bold = table->font();
    bold.setBold(true);
    const QFontMetrics metrics(bold);
    const int margins = 2 * DataTableView::cellTextMargin(*table);
    // What a cell shows: its whole text when it fits, else its short form.
    const auto fitsWhole = [&](const QString& identifier) {
        // The cell has the column's width less the text margin on both sides. The short form
        // counts just where the model offers one, as an empty text would fit anywhere.
        const int column = table->columnWithIdentifier(identifier);
        const QModelIndex index = table->model()->index(0, column);
        const int room = table->columnWidth(column) - margins;
        const QString whole = index.data().toString();
        const QString shorter = index.data(DataTableView::kShortTextRole).toString();
        return metrics.horizontalAdvance(whole) <= room
            || (!shorter.isEmpty() && metrics.horizontalAdvance(shorter) <= room);
    };
    // 490: the mailbox of the phone window at its own size (720 wide).
    for (const int width : {900, 600, 490}) {
        SCOPED_TRACE(width);
        // The columns are fitted after the resize, so the event loop gets time before they are
        // measured.
        view->resize(width, 560);
        testing_support::runFor(0.3);
        EXPECT_LE(table->visibleColumnSize(), table->viewport()->width()) << "nothing to scroll sideways to";
        for (const QString& identifier : {smsmailbox::kColumnNumber, smsmailbox::kColumnDate, smsmailbox::kColumnOnPhone})
            EXPECT_TRUE(fitsWhole(identifier)) << identifier.toStdString();
        const int text = table->columnWithIdentifier(smsmailbox::kColumnText);
        // Even at the smallest width the text column must have room for a first word.
        EXPECT_GE(table->columnWidth(text), metrics.horizontalAdvance(QStringLiteral("Message")) + margins);
        // The text takes the room that is left: all of the list's width is
        // used, and the text has what the other columns leave.
        // (Where even the least widths do not fit, all columns share.)
        int others = 0;
        // Sums the least widths of every column and the present widths of those beside the text.
        // The first sum tells whether a fit is possible, the second what is left for the text.
        int least = 0;
        for (int column = 0; column < table->numberOfColumns(); ++column) {
            least += table->columnMinWidth(column);
            if (column != text)
                others += table->columnWidth(column);
        }
        const int room = table->visibleWidth() - QVElemTableView::kFitMargin;
        if (least <= room) {
            // With a room of 440, say, and 240 taken by the others, the text has to be 200 wide:
            // no gap at the right and nothing beyond the edge.
            EXPECT_EQ(table->columnWidth(text), room - others);
            // The sender keeps no room to spare: never wider than it was
            // given, and no wider than its numbers where the text is cut.
            const int sender = table->columnWithIdentifier(smsmailbox::kColumnNumber);
            EXPECT_LE(table->columnWidth(sender), table->columnPreferredWidth(sender));
            // When the text is cut, room is short, so the sender must have given up what it can
            // and stand at its least width.
            if (table->columnWidth(text) < table->columnPreferredWidth(text)) {
                EXPECT_EQ(table->columnWidth(sender), table->columnMinWidth(sender));
                // That least width has to follow the numbers listed. A fixed one, made for a long
                // number, would be at least as wide as this sample and take room from the text.
                EXPECT_LT(table->columnMinWidth(sender),
                          metrics.horizontalAdvance(QStringLiteral("+44 1234 567890")) + margins + 1)
                    << "the numbers shown are shorter than a long one";
            }
        }

        const int last = table->numberOfColumns() - 1;
        const QRect cell = table->visualRect(table->model()->index(0, last));
        // Clicking a cell that is partly outside makes a table scroll to it. The last column is
        // the one most likely to be cut off, so it is the one clicked.
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cell.center());
        // Long enough for a scroll that starts with a delay to show itself.
        testing_support::runFor(0.7);
        EXPECT_EQ(table->horizontalScrollBar()->value(), 0);
        // The next width starts without a selection, as this one did.
        table->deselectAllRows();
    }
}

// Messages that come into a folder shown empty widen the sender column to
// their numbers again: the room an empty folder left the text is not kept
// at the numbers' cost.
TEST_F(OrganizerFullSMSViewTest, MessagesComingIntoAnEmptyFolderShowTheirSendersWhole)
{
    makePhone();
    enterPhoneBoxes();
    openView();
    selectFolder(kTrash);
    view->resize(490, 560);
    testing_support::runFor(0.3);
    QVElemTableView* table = view->itemsView();
    // The columns have now been fitted with no sender to measure, which is the state the new
    // message has to correct.
    ASSERT_EQ(table->numberOfRows(), 0);
    enter(smsMessage(kTrash, QStringLiteral("Message 999 of 1000"), QStringLiteral("+491720000999"),
                     QStringLiteral("20261103T003900Z"), true, QStringLiteral("1")));
    // The rebuild and the new selection must fit the columns again, although the view's size has
    // not changed.
    view->reloadData();
    selectFolder(kTrash);
    testing_support::runFor(0.3);
    ASSERT_EQ(table->numberOfRows(), 1);
    QFont bold = table->font();
    bold.setBold(true);
    const int sender = table->columnWithIdentifier(smsmailbox::kColumnNumber);
    // The full number in bold and both margins: the least at which nothing of the sender is cut.
    EXPECT_GE(table->columnWidth(sender), QFontMetrics(bold).horizontalAdvance(QStringLiteral("+491720000999"))
                                              + 2 * DataTableView::cellTextMargin(*table));
}

// A message the compose window sent on its way shows in the mailbox's line
// until its job ends (its sent copy comes then).
TEST_F(OrganizerFullSMSViewTest, TheFooterTellsOfMessagesOnTheirWay)
{
    makePhone();
    fillMailbox();
    openView();
    selectFolder(kInbox);
    // Kept as the base text: the note on messages under way is added behind it and must vanish
    // without a trace.
    const QString listed = container.footers.last();
    ASSERT_TRUE(listed.startsWith(QStringLiteral("2 messages"))) << listed.toStdString();
    view->smsSendStarted();
    EXPECT_EQ(container.footers.last(), listed + QStringLiteral(" · 1 message on its way to the phone"));
    // The sends are counted, not just flagged. A second one changes the number and the wording
    // from "1 message on its way" to "2 messages on their way".
    view->smsSendStarted();
    EXPECT_EQ(container.footers.last(), listed + QStringLiteral(" · 2 messages on their way to the phone"));
    // Each start needs its own end. After two of them the count is back at 0 and the footer is as
    // it was.
    view->smsSendEnded();
    view->smsSendEnded();
    EXPECT_EQ(container.footers.last(), listed);
    EXPECT_EQ(view->messagesOnTheirWay(), 0);
}
