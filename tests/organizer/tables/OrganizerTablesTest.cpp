/*
 * Exercises the organizer's table panes from the outside: capacity warnings, sorting, delete with
 * undo, drags, update notices, column widths, stored layout and the clipboard. The fixture tests
 * mostly go the same way: makePhone(), then contacts, then openPane(), after which clicks, keys or
 * notifications are sent and the pane, the phone's list and the recording container are compared.
 * The order matters, because a pane shows the list it finds when it is set up and needs a reload
 * or a notice for later changes. Work that the pane puts off, such as the delete after a drag or
 * the fitting of columns, is reached by letting time run with runFor().
 */
#include "ScopedEnvironmentVariable.h"
#include "TablesTestSupport.h"

#include "organizer/tables/DesktopProgramButton.h"
#include "organizer/tables/InfoTableView.h"
#include "organizer/tables/TableDataSource.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "platform/gui/TestArtifacts.h"
#include "syncmodel/QVSyncEngineElem.h"
#include "widgets/NSScaledImageButton.h"
#include "widgets/SelectToolViewList.h"

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QKeyEvent>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

namespace {

using namespace tablestest;
using testing_support::runFor;

// The pane's stored sort column and direction are looked up under this prefix, so the two keys
// used below are built from it.
const QString kPaneName = QStringLiteral("OrganizerSyncTableView");

QColor rgb(int red, int green, int blue)
{
    return QColor(red, green, blue);
}

bool sendKey(QWidget* to, int key)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    // A new event starts out accepted, which would hide the answer. Cleared first, it comes back
    // accepted only if a receiver took it; an event nobody accepts also travels up to the parent
    // widgets.
    press.setAccepted(false);
    QApplication::sendEvent(to, &press);
    return press.isAccepted();
}

// Adds nothing to the fixture; it gives these tests a suite name of their own.
class OrganizerTables : public TablesFixture { };

TEST_F(OrganizerTables, CapacityIsCountedAndWarnedOncePerOverflow)
{
    makePhone();
    addContact("1", "Lee");
    addContact("2", "Ray");
    openPane();
    EXPECT_EQ(pane->maxDeviceItems(), OrganizerTableView::kUnknownCapacity);
    // Two contacts and three more make the five in the footer.
    for (int i = 0; i < 3; ++i)
        addContact(QString::number(10 + i), "Extra");
    pane->reloadData();
    EXPECT_EQ(container.footers.last(), "5 items") << "no known limit: the count alone";
    EXPECT_TRUE(pane->alerts.isEmpty());

    // A phone that takes three contacts.
    contacts()->setMaxItemsOnDevice(3);
    // The limit was changed after the pane was opened, so the pane is set up again before its
    // capacity is read.
    pane->setup(nullptr, device.get(), &container);
    ASSERT_EQ(pane->maxDeviceItems(), 3);
    struct Step {
        int count;
        int alerts;
    };
    // The second number is the total of alerts so far. Five items exceed the limit of 3 and warn;
    // six are still over it and stay quiet; three fit and end the overflow, so four warn a second
    // time. The next four are quiet again, and two end that overflow.
    const Step steps[] = {{5, 1}, {6, 1}, {3, 1}, {4, 2}, {4, 2}, {2, 2}};
    for (const Step& step : steps) {
        // One of the two loops brings the list to the step's count; items are taken from the front
        // and added through the fixture.
        while (contacts()->count() > step.count)
            contacts()->removeObject(contacts()->objectAtIndex(0));
        while (contacts()->count() < step.count)
            addContact(QString::number(100 + contacts()->count()), "More");
        pane->reloadData();
        EXPECT_EQ(container.footers.last(), QStringLiteral("%1 items (max. 3)").arg(step.count));
        EXPECT_EQ(pane->alerts.size(), step.alerts) << "count " << step.count;
    }
    // The message gives the count at the moment of the warning, 5, although the list has changed
    // several times since.
    EXPECT_EQ(pane->alerts.first(), "1|Capacity problem|The list holds 5 items, but the phone takes at most 3. "
                                    "Items past that will not reach the phone.");

    // Items deleted and waiting for the phone to confirm are still listed,
    // but the phone will not hold them: they count neither in the line nor
    // towards the limit.
    addContact("200", "Gone")->setDeleted();
    // The last step left two items, so the list now holds 2 + 2 deleted + 1 = 5, of which three
    // count towards the limit.
    addContact("201", "Gone")->setDeleted();
    addContact("202", "Kept");
    pane->reloadData();
    EXPECT_EQ(contacts()->count(), 5);
    EXPECT_EQ(container.footers.last(), "3 items (max. 3)");
    EXPECT_EQ(pane->alerts.size(), 2) << "three items the phone holds are within its limit";
    // The fourth item that counts passes the limit again. The earlier drop to two had ended the
    // last overflow, so a third alert is due.
    addContact("203", "Kept");
    pane->reloadData();
    EXPECT_EQ(container.footers.last(), "4 items (max. 3)");
    ASSERT_EQ(pane->alerts.size(), 3);
    EXPECT_TRUE(pane->alerts.last().contains("The list holds 4 items")) << pane->alerts.last().toStdString();
}

// The mark is the pane's own: a pane made anew warns once of a list past
// the capacity, and keeps quiet after that while the list stays past it.
// Nothing of it is kept with the phone's settings.
TEST_F(OrganizerTables, EachNewPaneWarnsOnceOfAnOverflow)
{
    makePhone();
    for (int i = 0; i < 5; ++i)
        addContact(QString::number(10 + i), "Extra");
    contacts()->setMaxItemsOnDevice(3);
    // Taken before the first pane exists, so a key that a pane adds to the settings would show in
    // the comparison at the end.
    const QStringList settingsBefore = device->devInfo()->mDeviceDict()->keys();
    // The phone and its list stay the same for both rounds, and the overflow never ends in
    // between; the new pane alone accounts for the second warning.
    for (int opening = 0; opening < 2; ++opening) {
        SCOPED_TRACE(opening);
        openPane();
        // Reloading more than once shows that repeated reloads within one pane do not warn again.
        pane->reloadData();
        pane->reloadData();
        EXPECT_EQ(container.footers.last(), "5 items (max. 3)");
        EXPECT_EQ(pane->alerts.size(), 1);
        EXPECT_TRUE(pane->hasWarnedTooManyItems());
    }
    EXPECT_EQ(device->devInfo()->mDeviceDict()->keys(), settingsBefore);
}

// A pane's "no program was found" message names its example program as one
// to install only when it is not installed; when it is, it says how to point
// it at the folder.
TEST(DesktopProgramMessage, NamesTheExampleAsOneToInstallOnlyWhenItIsMissing)
{
    // An empty folder that serves as the whole search path, so the test decides whether the
    // example program is installed.
    QTemporaryDir bin;
    ASSERT_TRUE(bin.isValid());
    const QString contacts = QStringLiteral("/home/u/desk/contacts");
    const struct {
        const char* name;
        bool installed;
        const char* says;
        const char* title;
    } cases[] = {
        {"khard missing", false, "in a desktop address book, such as khard.", "No address book program was found"},
        {"khard installed", true, "To edit them with khard, set the path of its address book to the folder ",
         "Edit the contacts with khard"},
    };
    const desktopprogram::Program program{
        0, QStringLiteral("AddressBook"), QStringLiteral("OpenAddressBook"), QStringLiteral("NoAddressBookTitle"),
        QStringLiteral("NoAddressBookText"), QStringLiteral("NoAddressBookWithKhard"), QStringLiteral("khard"),
        QStringLiteral("NoAddressBookWithKhardTitle")};
    // Without this, a khard installed on the machine that runs the test would be found in the
    // first case.
    const testing_support::ScopedEnvironmentVariable onlyBin("PATH", bin.path());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile khard(bin.filePath(QStringLiteral("khard")));
        if (c.installed) {
            ASSERT_TRUE(khard.open(QIODevice::WriteOnly));
            khard.write("#!/bin/sh\n");
            khard.close();
            // A newly written file has no execute permission, so it is set here; without it the
            // script would not count as a program.
            khard.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        } else {
            // Makes the case independent of the order of the table: whatever an earlier case left
            // in the folder is gone.
            khard.remove();
        }
        const QString text = desktopprogram::noProgramText(program, contacts);
        EXPECT_TRUE(text.contains(QLatin1String(c.says))) << text.toStdString();
        // The install hint and the installed program exclude each other, so this holds in both
        // cases, once as true and once as false.
        EXPECT_EQ(text.contains(QStringLiteral("such as khard")), !c.installed) << text.toStdString();
        EXPECT_TRUE(text.contains(contacts)) << text.toStdString();
        // The heading does not say none was found when the text names it.
        EXPECT_EQ(desktopprogram::noProgramTitle(program), QLatin1String(c.title));
    }
}

TEST_F(OrganizerTables, HeaderClicksSortAndTheTitleCyclesTheNameOrder)
{
    makePhone();
    addContact("1", "Zorn", "Bob");
    addContact("2", "Abel", "Ann");
    addContact("3", "Moss", "Cid");
    openPane();
    // The order of the phone's list and the order of the shown rows are compared separately, since
    // a sort has to reach both.
    auto order = [&] { return listOrder(); };
    // Selected by its record and not by its row, so the test can see whether the selection moves
    // along when the rows are sorted.
    pane->setSelectionURIsArray({"3"});

    pane->didClickTableColumn(*pane->table, "title");
    EXPECT_TRUE(pane->sortDescending()) << "a new column sorts descending first";
    EXPECT_EQ(pane->lastColumn(), "title");
    EXPECT_EQ(pane->table->highlightedTableColumn(), 0);
    EXPECT_TRUE(pane->table->hasIndicatorImage());
    EXPECT_TRUE(pane->table->indicatorDescending());
    const QStringList byFirst = order();
    // Sorts the list directly with the code that belongs to the column. If the click had used
    // another key, this would change the order.
    contacts()->sortBy(0x66697273, true);
    EXPECT_EQ(order(), byFirst) << "sorted by the column's code";
    EXPECT_EQ(shownURIs(), byFirst);
    EXPECT_EQ(pane->getSelectionURIsArray(), QStringList{"3"}) << "the selection follows its item";

    // The contacts-like variant on "title", built on the base's hooks: the
    // same column alternates a reversal with a sort in the other name order.
    struct Step {
        bool descending;
        bool lastNames;
    };
    // The direction flips with each click while the name order holds for two clicks. After the
    // first click above, the steps are ascending and descending by last name, then ascending and
    // descending by first name, which is the state the cycle began in.
    const Step cycle[] = {{false, true}, {true, true}, {false, false}, {true, false}};
    for (const Step& step : cycle) {
        pane->didClickTableColumn(*pane->table, "title");
        EXPECT_EQ(pane->sortDescending(), step.descending);
        EXPECT_EQ(pane->lastNames, step.lastNames);
        EXPECT_EQ(pane->table->indicatorDescending(), step.descending);
        EXPECT_EQ(pane->getSelectionURIsArray(), QStringList{"3"});
    }
    EXPECT_EQ(order(), byFirst) << "four clicks: back where it started";
}

TEST_F(OrganizerTables, TheSameColumnAgainReversesWithoutSorting)
{
    makePhone();
    addContact("1", "Zorn", "Bob");
    addContact("2", "Abel", "Ann");
    addContact("3", "Moss", "Bob");
    openPane();
    auto order = [&] { return listOrder(); };
    // The three contacts are all on the phone, so their state texts in this column are equal. A
    // stable sort would leave such rows in place, while a reversal turns them round; this is how
    // the two are told apart.
    pane->didClickTableColumn(*pane->table, "phone");
    const QStringList sorted = order();
    pane->didClickTableColumn(*pane->table, "phone");
    // The expected order is computed from the first result, so the test does not depend on how
    // equal keys were ordered at the first click.
    QStringList reversed = sorted;
    std::reverse(reversed.begin(), reversed.end());
    EXPECT_FALSE(pane->sortDescending());
    EXPECT_FALSE(pane->table->indicatorDescending());
    EXPECT_EQ(order(), reversed) << "equal keys swap places: the list was reversed, not sorted";
    EXPECT_EQ(shownURIs(), reversed);
}

TEST_F(OrganizerTables, DeleteFromTheHighestRowUndoRedo)
{
    makePhone();
    // New and known items alternate, so one delete has to treat neighbouring rows differently. New
    // items are asked for their URI below, because none was given to them here.
    const auto a = addContact("", "A");   // new
    const auto b = addContact("20", "B"); // on the phone
    const auto c = addContact("", "C");   // new
    const auto d = addContact("21", "D"); // on the phone
    openPane();
    ASSERT_EQ(shownURIs(), (QStringList{a->sourceURI(), "20", c->sourceURI(), "21"}));
    // Rows 0, 2 and 3 are A, C and D. From the highest down, D is marked, C is removed and A is
    // removed, each at the row that was selected. From the lowest up, removing A would shift the
    // rest: row 2 would then be D and row 3 would not exist.
    pane->table->selectRowIndexes({0, 2, 3}, false);

    EXPECT_TRUE(sendKey(pane->table, Qt::Key_Delete));
    EXPECT_EQ(shownURIs(), (QStringList{"20", "21"})) << "new items go at once, lower rows kept their items";
    EXPECT_FALSE(b->isDeleted());
    EXPECT_TRUE(d->isDeleted()) << "an item on the phone stays, marked";
    EXPECT_EQ(pane->getSelectionURIsArray(), QStringList{"21"}) << "the survivor stays selected";
    EXPECT_EQ(pane->table->undoManager()->undoText(), "Delete");

    // One undo has to bring the two new items back to their old rows and take the mark off D.
    pane->table->undoManager()->undo();
    EXPECT_EQ(shownURIs(), (QStringList{a->sourceURI(), "20", c->sourceURI(), "21"}));
    for (const auto& elem : {a, b, c, d})
        EXPECT_FALSE(elem->isDeleted()) << elem->sourceURI().toStdString();
    // The selection is restored too and is listed from the highest row down: rows 3, 2 and 0.
    EXPECT_EQ(pane->getSelectionURIsArray(), (QStringList{"21", c->sourceURI(), a->sourceURI()}));

    // The redo must find the same items again after the undo put them back, and the undo after it
    // must still work.
    pane->table->undoManager()->redo();
    EXPECT_EQ(shownURIs(), (QStringList{"20", "21"}));
    EXPECT_TRUE(d->isDeleted());
    pane->table->undoManager()->undo();
    EXPECT_FALSE(d->isDeleted());
    EXPECT_EQ(contacts()->count(), 4);
}

// Every edit step (and its undo and redo) tells the phone's window, once the
// step is applied, to show whether changes are left to write to the phone.
TEST_F(OrganizerTables, EveryEditStepTellsThePhoneWindowOfUnsavedChanges)
{
    makePhone();
    addContact("20", "B"); // on the phone
    openPane();
    // Holds one entry per notice, with the dirty state at the moment of its arrival. That checks
    // the number of notices and their timing together: a notice sent before the delete was applied
    // would add false.
    QList<bool> dirtyWhenTold;
    auto& center = platform::NotificationCenter::defaultCenter();
    // Limited to notices that come from this phone.
    const auto token = center.addObserver(
        nullptr, QStringLiteral("DeviceDirtyChanged_Notify"), device.get(),
        [&](const platform::Notification&) { dirtyWhenTold.append(archive->isSomethingDirty(nullptr)); });
    // The observer refers to local variables of this test. The guard is declared after the list it
    // fills, so the observer is removed before the list goes, also when the test returns early.
    const auto stop = qScopeGuard([&] { center.removeObserver(token); });
    pane->table->selectRowIndexes({0}, false);
    EXPECT_TRUE(sendKey(pane->table, Qt::Key_Delete));
    // Gives a notice that is not sent inline time to arrive.
    runFor(0.1);
    EXPECT_EQ(dirtyWhenTold, QList<bool>{true}) << "told after the delete was applied";
    pane->table->undoManager()->undo();
    runFor(0.1);
    EXPECT_EQ(dirtyWhenTold, (QList<bool>{true, false}));
}

// The desktop store hears of every step: the delete, its undo and its redo.
TEST_F(OrganizerTables, DeleteUndoAndRedoEachReachTheDesktopStore)
{
    makePhone();
    addContact("1", "A");
    const auto b = addContact("2", "B");
    openPane();
    // From here on the desktop store takes the phone's changes (the list
    // itself stays one the pane may delete from).
    rules->engineTypes = {0};
    rules->fromDevice = true;
    // From a list of the engine's kind the pane might refuse to delete, and the rest of the test
    // would prove nothing.
    ASSERT_FALSE(contacts()->isSyncEngineList());
    // The desktop store knows the item by its own identifier and not by the phone's "2", so the
    // engine's view of the item is needed to recognise its changes.
    auto* engine = dynamic_cast<QVSyncEngineElem*>(b.get());
    ASSERT_TRUE(engine);
    // Reads the waiting changes, keeps those for B and then clears them, so a call reports what
    // happened since the previous call. A change that is not a delete is listed as "add".
    const auto kinds = [&] {
        QStringList lines;
        for (const platform::SyncChange& change : contacts()->changesForSyncEngine()) {
            if (change.recordIdentifier() == engine->elemUUID())
                lines.append(change.type() == platform::SyncChange::Delete ? QStringLiteral("delete")
                                                                          : QStringLiteral("add"));
        }
        contacts()->clearChangesForSyncEngine();
        return lines;
    };
    // Throws away what adding the contacts left behind, so the first delete is compared on its
    // own.
    kinds();

    pane->setSelectionURIsArray({"2"});
    ASSERT_TRUE(sendKey(pane->table, Qt::Key_Delete));
    ASSERT_TRUE(b->isDeleted());
    EXPECT_EQ(kinds(), QStringList{"delete"});
    // For the desktop store, which has already been told of the delete, taking it back means
    // adding the record again.
    pane->table->undoManager()->undo();
    ASSERT_FALSE(b->isDeleted());
    EXPECT_EQ(kinds(), QStringList{"add"});
    pane->table->undoManager()->redo();
    ASSERT_TRUE(b->isDeleted());
    EXPECT_EQ(kinds(), QStringList{"delete"}) << "the redone delete is told as well";
}

// A merge, an update's end or a new list from the archive changes the list
// under the undo steps: they go, and the pane follows the archive's list. A
// pull from the hub drops them only once it changed the list.
TEST_F(OrganizerTables, MergesUpdatesAndNewListsDropTheUndoSteps)
{
    makePhone();
    addContact("1", "A");
    addContact("2", "B");
    openPane();
    QUndoStack* undo = pane->table->undoManager();
    auto& center = platform::NotificationCenter::defaultCenter();
    // Starts each part below with exactly one undo step. The assertion returns from this lambda
    // alone, not from the test.
    const auto deleteFirst = [&] {
        pane->table->selectRowIndexes({0}, false);
        pane->deleteKeyPressed(*pane->table);
        ASSERT_EQ(undo->count(), 1);
    };

    deleteFirst();
    // Of a merge's two notices, the one with Active "1" opens it and the one with "0" ends it.
    center.post("DZ-SyncElemListActive", contacts(), {{"Active", "0"}, {"Property", 0}});
    EXPECT_EQ(undo->count(), 1) << "the end of a merge leaves them";
    // Both the sending list and the property differ here from the pane's own.
    center.post("DZ-SyncElemListActive", archive->storage(1), {{"Active", "1"}, {"Property", 6}});
    EXPECT_EQ(undo->count(), 1) << "another property's merge leaves them";
    center.post("DZ-SyncElemListActive", contacts(), {{"Active", "1"}, {"Property", 0}});
    EXPECT_EQ(undo->count(), 0) << "a merge starts";
    // The stack should be empty already. Since EXPECT goes on after a failure, this keeps a wrong
    // count here from spoiling the next part.
    undo->clear();

    // A pull from the hub leaves them unless it changed the list.
    const auto pull = [&](const std::function<void()>& during) {
        center.post("DZ-SyncElemListActive", contacts(), {{"Active", "1"}, {"Property", 0}, {"HubPull", true}});
        during();
        center.post("DZ-SyncElemListActive", contacts(), {{"Active", "0"}, {"Property", 0}, {"HubPull", true}});
    };
    deleteFirst();
    pull([] {});
    EXPECT_EQ(undo->count(), 1) << "a pull that changed nothing";
    // The step made before the first pull is still there, so this pull is the one that drops it.
    pull([&] { addContact("3", "C"); });
    EXPECT_EQ(undo->count(), 0) << "a pull that added an item";

    deleteFirst();
    // The sender is passed as a bare address, so the cast matters: in a class with several bases,
    // a pointer to another base can differ from the DZDataManager one.
    const void* ownManager = dynamic_cast<DZDataManager*>(device->dataManager());
    center.post("DZOrganizerDataUpdateNotification", ownManager, {{"DZOrganizerDataUpdateNotificationPropertyKey", 1}});
    EXPECT_EQ(undo->count(), 1);
    // The test object itself serves as a sender that is not this phone's data manager, with the
    // property left right, so the sender alone decides.
    center.post("DZOrganizerDataUpdateNotification", this, {{"DZOrganizerDataUpdateNotificationPropertyKey", 0}});
    EXPECT_EQ(undo->count(), 1) << "another phone's update of the same property";
    center.post("DZOrganizerDataUpdateNotification", ownManager, {{"DZOrganizerDataUpdateNotificationPropertyKey", 0}});
    EXPECT_EQ(undo->count(), 0) << "an update of the pane's property ended";

    deleteFirst();
    // Replaces the contacts list in the archive. The pane has to give the new list at once, even
    // before updateContent() refreshes its rows.
    archive->createEmptyStorage(0);
    EXPECT_EQ(pane->syncElemsList(), contacts()) << "never the freed list";
    pane->updateContent();
    EXPECT_EQ(undo->count(), 0);
    EXPECT_EQ(pane->table->numberOfRows(), 0);
}

// A drag's delete runs after the drag session: the list may have been
// reordered meanwhile, and the dragged items are the ones that go.
TEST_F(OrganizerTables, DragDeletesTheDraggedItemsAfterTheRowsMoved)
{
    makePhone();
    // A new item in front puts A at row 1; removing it later shifts A to row 0.
    const auto fresh = addContact("", "0");
    const auto a = addContact("1", "A");
    const auto b = addContact("2", "B");
    const auto c = addContact("3", "C");
    openPane();
    ASSERT_EQ(shownURIs().value(1), "1");
    // The caller owns the returned data, hence the unique_ptr.
    std::unique_ptr<QMimeData> data(pane->writeRowsWithIndexes(*pane->table, {1}));
    ASSERT_TRUE(data);
    contacts()->removeObject(fresh);   // the rows below move up
    pane->reloadData();
    // The dragged rows are looked up from the items. Had the row number 1 been kept, B would be
    // deleted in place of A.
    EXPECT_EQ(pane->indexSetForDrag(), QList<int>{0});
    // Ends the drag as a move, which asks for the delete; it is carried out during the runFor()
    // that follows.
    pane->table->draggedImageEnded(Qt::MoveAction);
    runFor(0.05);
    EXPECT_TRUE(a->isDeleted());
    EXPECT_FALSE(b->isDeleted());
    EXPECT_FALSE(c->isDeleted());
}

// A delete key that deletes nothing leaves nothing to undo.
TEST_F(OrganizerTables, ADeleteThatDeletesNothingLeavesNoUndoStep)
{
    makePhone();
    addContact("1", "A");
    openPane();
    // Makes sure that no row is selected, whatever the pane selected on opening.
    pane->table->deselectAllRows();
    pane->deleteKeyPressed(*pane->table);
    EXPECT_EQ(pane->table->undoManager()->count(), 0) << "no selection";
}

TEST_F(OrganizerTables, DragEndsDeleteOnlyWhenTakenAsAMove)
{
    makePhone();
    addContact("1", "A");
    addContact("2", "B");
    addContact("3", "C");
    openPane();
    // None of these three ends may delete, and each has to clear the remembered rows so that the
    // next drag starts afresh.
    for (const Qt::DropAction end : {Qt::CopyAction, Qt::IgnoreAction, Qt::LinkAction}) {
        std::unique_ptr<QMimeData> data(pane->writeRowsWithIndexes(*pane->table, {1, 2}));
        ASSERT_TRUE(data);
        EXPECT_EQ(pane->indexSetForDrag(), (QList<int>{1, 2}));
        pane->table->draggedImageEnded(end);
        // The rows are still remembered straight after the drag ended, and are dropped once the
        // queued call has run.
        EXPECT_EQ(pane->indexSetForDrag(), (QList<int>{1, 2})) << "queued: nothing happens inside the drag";
        runFor(0.05);
        EXPECT_TRUE(pane->indexSetForDrag().isEmpty());
        for (int row = 0; row < 3; ++row)
            EXPECT_FALSE(contacts()->objectAtIndex_cs(row)->isDeleted());
    }
    EXPECT_EQ(pane->table->undoManager()->count(), 0);

    // The same two rows as in the loop, so the move action is the one difference.
    std::unique_ptr<QMimeData> data(pane->writeRowsWithIndexes(*pane->table, {1, 2}));
    pane->table->draggedImageEnded(Qt::MoveAction);
    runFor(0.05);
    EXPECT_FALSE(contacts()->objectAtIndex_cs(0)->isDeleted());
    EXPECT_TRUE(contacts()->objectAtIndex_cs(1)->isDeleted());
    EXPECT_TRUE(contacts()->objectAtIndex_cs(2)->isDeleted());
    EXPECT_TRUE(pane->indexSetForDrag().isEmpty());
    // A single undo restores both rows: the drag's delete is one step.
    pane->table->undoManager()->undo();
    EXPECT_FALSE(contacts()->objectAtIndex_cs(1)->isDeleted());
    EXPECT_FALSE(contacts()->objectAtIndex_cs(2)->isDeleted());
}

TEST_F(OrganizerTables, KeysReachTheControllerAndReturnOnlyWhereAnswered)
{
    makePhone();
    addContact("1", "A");
    addContact("2", "B");
    openPane();
    pane->table->selectRowIndexes({1}, false);

    // The controller is asked even though it declines, so the counter goes to 1 while the event
    // stays unaccepted.
    EXPECT_FALSE(sendKey(pane->table, Qt::Key_Return)) << "not answered: the table handles it";
    EXPECT_EQ(pane->enterKeys, 1);
    pane->answersEnter = true;
    EXPECT_TRUE(sendKey(pane->table, Qt::Key_Return));
    EXPECT_TRUE(sendKey(pane->table, Qt::Key_Enter));
    // One declined key and two answered ones: Return and Enter share the same way in.
    EXPECT_EQ(pane->enterKeys, 3);
    // Return and Enter must not be taken for a delete.
    EXPECT_FALSE(contacts()->objectAtIndex_cs(1)->isDeleted());

    EXPECT_TRUE(sendKey(pane->table, Qt::Key_Backspace));
    EXPECT_TRUE(contacts()->objectAtIndex_cs(1)->isDeleted());
    EXPECT_EQ(beeps, 0);
    // These two go through keyClick() with modifiers, as the shortcuts need them; sendKey() sends
    // a key without modifiers.
    QTest::keyClick(pane->table, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_FALSE(contacts()->objectAtIndex_cs(1)->isDeleted()) << "Ctrl+Z undoes";
    QTest::keyClick(pane->table, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(contacts()->objectAtIndex_cs(1)->isDeleted()) << "Ctrl+Shift+Z redoes";
}

TEST_F(OrganizerTables, AHistoryPhoneBeepsOnDeleteAndOffersNoUpdate)
{
    makePhone(QLatin1String(MFDevice::kHistory));
    openPane();
    ASSERT_TRUE(pane->isHistoryDevice());
    // The key counts as handled although nothing is deleted.
    EXPECT_TRUE(sendKey(pane->table, Qt::Key_Delete));
    pane->performDelete();
    pane->deleteItemsFromIndexSet({0});
    // One beep for each way to a delete: the key, performDelete() and the drag's
    // deleteItemsFromIndexSet().
    EXPECT_EQ(beeps, 3);
    EXPECT_EQ(pane->table->undoManager()->count(), 0);
    EXPECT_FALSE(pane->updateButton()->isVisibleTo(pane.get()));
    EXPECT_FALSE(pane->refreshButton()->isVisibleTo(pane.get()));
    // Both buttons are refused as well as hidden, so neither check relies on the other.
    EXPECT_FALSE(pane->validateScaledImageButton(*pane->updateButton()));
    EXPECT_FALSE(pane->validateScaledImageButton(*pane->refreshButton()));
    // For other phones this switch decides whether the refresh button shows; here the kind of
    // phone comes first.
    container.syncEnabled = true;
    pane->updateButtons();
    EXPECT_FALSE(pane->refreshButton()->isVisibleTo(pane.get())) << "stays hidden when the sync switches";
}

TEST_F(OrganizerTables, UpdateButtonsFollowTheSyncSwitchAndTheQueuedUpdate)
{
    makePhone();
    openPane();
    EXPECT_TRUE(pane->refreshButton()->isVisibleTo(pane.get()));
    EXPECT_EQ(pane->updateButton()->imageName(), "UpdateWithPhone");
    container.syncEnabled = true;
    // The pane takes the switch over when it is activated, so each change of syncEnabled is
    // followed by activate().
    pane->activate();
    EXPECT_TRUE(pane->oldSyncState());
    EXPECT_FALSE(pane->refreshButton()->isVisibleTo(pane.get()));
    EXPECT_EQ(pane->updateButton()->imageName(), "SyncManager");
    container.syncEnabled = false;
    pane->activate();
    EXPECT_TRUE(pane->refreshButton()->isVisibleTo(pane.get()));
    EXPECT_EQ(pane->updateButton()->imageName(), "UpdateWithPhone");

    EXPECT_TRUE(pane->validateScaledImageButton(*pane->updateButton()));
    EXPECT_TRUE(pane->validateScaledImageButton(*pane->refreshButton()));
    QVActionMachine* machine = device->actionMachine();
    ASSERT_TRUE(machine);
    machine->addActionPipe({QStringLiteral("TablesWait")});
    // This job and the next differ in their text alone. The first names another property, so the
    // pane's buttons stay available; the second carries the text of the contacts update and blocks
    // them.
    ASSERT_TRUE(machine->addAction(std::make_shared<WaitingUpdateJob>(QStringLiteral("Update calendar"))));
    runFor(0.1);
    EXPECT_TRUE(pane->validateScaledImageButton(*pane->updateButton())) << "another job";
    ASSERT_TRUE(machine->addAction(std::make_shared<WaitingUpdateJob>(kUpdateContactsText)));
    runFor(0.1);
    EXPECT_FALSE(pane->validateScaledImageButton(*pane->updateButton()));
    EXPECT_FALSE(pane->validateScaledImageButton(*pane->refreshButton()));
    NSScaledImageButton other;
    // A button with another action is not held back by the waiting update.
    other.setActionName(QStringLiteral("import"));
    EXPECT_TRUE(pane->validateScaledImageButton(other));
    // Ends the waiting jobs before the fixture takes the phone down.
    machine->cancelAllActionsForClose();
}

TEST_F(OrganizerTables, RowColoursAndStateTexts)
{
    makePhone();
    // One contact for each state; the empty URI makes the last one new, and the marks are set
    // before the pane opens.
    const auto unchanged = addContact("1", "A");
    const auto changed = addContact("2", "B");
    const auto deleted = addContact("3", "C");
    const auto fresh = addContact("", "D");
    changed->setChanged();
    deleted->setDeleted();
    openPane();
    struct Case {
        QVSyncElemList::Elem elem;
        std::optional<QColor> colour;
        QString text;
    };
    // A new item has a colour but no text, and an unchanged one a text but no colour. No item at
    // all gives neither.
    const Case cases[] = {
        {unchanged, std::nullopt, "on phone"},
        {changed, rgb(222, 222, 255), "changed"},
        {deleted, rgb(255, 222, 222), "deleted"},
        {fresh, rgb(222, 255, 222), ""},
        {nullptr, std::nullopt, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pane->getOnPhoneTypeBackColor(c.elem), c.colour);
        EXPECT_EQ(pane->getOnPhoneTypeStr(c.elem), c.text);
    }
    // 222 / 255 = 0.8706, within the tolerance of 0.871.
    EXPECT_NEAR(rgb(255, 222, 222).greenF(), 0.871, 0.001);
    // Row 2 is the deleted contact and column 1 the state column, so the cell must show what the
    // pane's own methods returned above.
    const QModelIndex cell = pane->table->tableModel()->index(2, 1);
    EXPECT_EQ(cell.data(Qt::BackgroundRole).value<QBrush>().color(), rgb(255, 222, 222));
    EXPECT_EQ(cell.data(Qt::DisplayRole).toString(), "deleted");
    // The mark would otherwise cover the selection colour. The check after it uses row 0, which
    // has no mark to begin with.
    pane->table->selectRowIndexes({2}, false);
    EXPECT_FALSE(cell.data(Qt::BackgroundRole).isValid()) << "a selected row shows no mark colour";
    EXPECT_FALSE(pane->table->tableModel()->index(0, 0).data(Qt::BackgroundRole).isValid());
    // Also writes a picture of the pane for a look by eye; an empty result means that none was
    // saved.
    EXPECT_FALSE(platform::gui::saveGrab(pane.get(), QStringLiteral("organizer-table-marks")).isEmpty());
}

TEST_F(OrganizerTables, AListThePhoneTakesNoDesktopChangesFromIsMarkedAndKept)
{
    makePhone(QLatin1String(MFDevice::kUSBMassStorage), {0});
    ASSERT_TRUE(contacts()->isSyncEngineList());
    // The pane treats the list as fixed only when the phone takes no desktop changes, so without
    // that condition there is nothing to test here.
    if (device->wantsSyncChangesFromEngine(0))
        GTEST_SKIP() << "the phone's sync environment takes desktop changes";
    const auto elem = addContact("1", "A");
    openPane();
    // The item is on the phone and unchanged, which gives no colour for an ordinary list; the
    // colour here comes from the list.
    EXPECT_EQ(pane->getOnPhoneTypeBackColor(elem), rgb(255, 255, 222));
    pane->table->selectRowIndexes({0}, false);
    pane->deleteKeyPressed(*pane->table);
    std::unique_ptr<QMimeData> data(pane->writeRowsWithIndexes(*pane->table, {0}));
    pane->deleteItemsFromIndexSet({0});
    // The delete key and the drag's delete beep once each; writing the rows for the drag does not,
    // so copying out remains possible.
    EXPECT_EQ(beeps, 2);
    EXPECT_FALSE(elem->isDeleted()) << "neither the key nor a drag to the trash deletes";
    EXPECT_EQ(pane->table->undoManager()->count(), 0) << "nor leaves an undo step";
}

TEST_F(OrganizerTables, ColumnFittingShrinksFromTheLastAndSharesExtraRoom)
{
    QVElemTableView table;
    table.resize(300, 200);
    table.show();
    const auto widths = [&] {
        QList<int> list;
        for (int column = 0; column < table.numberOfColumns(); ++column)
            list.append(table.columnWidth(column));
        return list;
    };
    // What the columns may fill: the visible width less the margin that the fitting leaves free.
    const int room = table.visibleWidth() - QVElemTableView::kFitMargin;
    ASSERT_GT(room, 150);

    // Too wide: the last column gives first, down towards its minimum.
    table.setTableColumns({{"a", "A", 120, 120, 500}, {"b", "B", room, 20, 900}});
    table.optimizeHeaders();
    EXPECT_EQ(table.columnWidth(0), 120) << "at its minimum";
    EXPECT_LT(table.visibleColumnSize(), room);
    EXPECT_GE(table.visibleColumnSize(), room - 5) << "stops as soon as the columns fit";

    // Minimums wider than the room but within the table: the passes run out
    // at the minimums.
    const int visible = table.visibleWidth();
    table.setTableColumns({{"a", "A", 300, visible / 2, 500}, {"b", "B", 300, visible / 2, 900}});
    table.optimizeHeaders();
    EXPECT_EQ(widths(), (QList<int>{visible / 2, visible / 2}));
    // Wider than the table itself: the columns share its width in proportion
    // to their minimums, so nothing is left to scroll sideways to.
    table.setTableColumns({{"a", "A", 300, 200, 500}, {"b", "B", 600, 400, 900}});
    table.optimizeHeaders();
    EXPECT_LE(table.visibleColumnSize(), visible);
    EXPECT_GE(table.visibleColumnSize(), visible - 2);
    EXPECT_NEAR(table.columnWidth(1), 2 * table.columnWidth(0), 2);
    EXPECT_EQ(table.horizontalScrollBar()->maximum(), 0);

    // Narrower: the extra room shared, each column capped at its maximum;
    // what a capped column may not take goes to the others.
    table.setTableColumns({{"a", "A", 40, 10, 50}, {"b", "B", 40, 10, 900}});
    table.optimizeHeaders();
    // The first column stops at its maximum of 50, and the second takes the rest, room - 50, well
    // below its own maximum of 900.
    EXPECT_EQ(widths(), (QList<int>{50, room - 50}));
    EXPECT_GT(table.visibleColumnSize(), 80) << "narrow columns grow into the room, they do not shrink";

    // Subtracting room / 2 from room gives an exact sum for an odd width too: 281 splits into 140
    // and 141.
    table.setTableColumns({{"a", "A", room / 2, 10, 900}, {"b", "B", room - room / 2, 10, 900}});
    const QList<int> exact = widths();
    table.optimizeHeaders();
    EXPECT_EQ(widths(), exact) << "an exact fit changes nothing";
}

TEST_F(OrganizerTables, HeadersAreFittedAfterTheDelay)
{
    makePhone();
    // The pane is built by hand here because its columns have to be set before awakeFromNib().
    pane = std::make_unique<TestPane>();
    pane->table->setTableColumns({{"title", "Name", 900, 40, 2000}, {"phone", "State", 900, 30, 2000}});
    pane->show();
    pane->awakeFromNib();
    // Two columns of 900 make 1800, still untouched after 0.2 seconds; 0.05 seconds later they are
    // fitted. The delay therefore lies between 0.2 and 0.25 seconds.
    runFor(0.2);
    EXPECT_EQ(pane->table->visibleColumnSize(), 1800);
    runFor(0.05);
    EXPECT_LT(pane->table->visibleColumnSize(), pane->table->visibleWidth());
}

// A hidden pane's columns are not fitted into no width (and saved so); they
// are fitted once the pane is shown.
TEST_F(OrganizerTables, AHiddenPaneIsFittedWhenShown)
{
    makePhone();
    pane = std::make_unique<TestPane>();
    pane->table->setTableColumns({{"title", "Name", 900, 40, 2000}, {"phone", "State", 900, 30, 2000}});
    pane->awakeFromNib();
    // Longer than the delay that the test above measures, so the fitting had its chance while the
    // pane was hidden.
    runFor(0.3);
    EXPECT_EQ(pane->table->visibleColumnSize(), 1800) << "hidden: untouched";
    pane->show();
    runFor(0.05);
    EXPECT_LT(pane->table->visibleColumnSize(), pane->table->visibleWidth());
}

TEST_F(OrganizerTables, ColumnLayoutIsKeptAndAnUnreadableOneDropped)
{
    auto& defaults = platform::UserDefaults::standard();
    // Must be the key that the table derives from its autosave name, which is checked below; under
    // another key the table would not meet the planted value.
    const QString key = QStringLiteral("NSTableView Columns LayoutPane Vers.1.5.1_1");
    defaults.setObject(key, QByteArray("not a header state"));
    {
        QVElemTableView table;
        table.setTableColumns({{"a", "A", 100, 10, 500}, {"b", "B", 100, 10, 500}});
        // Setting the name is what reads the stored layout. The columns have to exist by then, as
        // a layout can be applied only to columns that are there.
        table.setAutosaveName(QStringLiteral("LayoutPane"));
        EXPECT_EQ(table.autosaveKey(), key);
        EXPECT_FALSE(defaults.contains(key)) << "unreadable: removed";
        EXPECT_EQ(table.columnWidth(0), 100);
        // Saving is switched on before the width changes, so the change itself writes the layout.
        table.setAutosaveTableColumns(true);
        table.setColumnWidth(0, 173);
        EXPECT_TRUE(defaults.object(key).isValid());
    }
    // The first table is gone at the end of its block, so the width of 173 can come only from the
    // store.
    QVElemTableView again;
    again.setTableColumns({{"a", "A", 100, 10, 500}, {"b", "B", 100, 10, 500}});
    again.setAutosaveName(QStringLiteral("LayoutPane"));
    EXPECT_EQ(again.columnWidth(0), 173);
    // A value of the wrong type, text where bytes belong, is dropped just like bytes that cannot
    // be read.
    defaults.setObject(key, QStringLiteral("text"));
    QVElemTableView wrongKind;
    wrongKind.setTableColumns({{"a", "A", 100, 10, 500}});
    wrongKind.setAutosaveName(QStringLiteral("LayoutPane"));
    EXPECT_FALSE(defaults.contains(key));
}

TEST_F(OrganizerTables, SortColumnIsStoredWhenTheWindowClosesAndRestored)
{
    auto& defaults = platform::UserDefaults::standard();
    // Removes what an earlier test may have stored; otherwise the pane would open with a sort
    // column.
    defaults.remove(kPaneName + "-DefaultColumn");
    defaults.remove(kPaneName + "-DefaultSortDescending");
    makePhone();
    openPane();
    pane->close();
    EXPECT_FALSE(defaults.contains(kPaneName + "-DefaultColumn")) << "no sort column: nothing stored";
    pane->show();
    pane->didClickTableColumn(*pane->table, "phone");
    // The first click sorts descending and the second reverses to ascending, so the stored
    // direction must be false.
    pane->didClickTableColumn(*pane->table, "phone");
    pane->close();
    EXPECT_EQ(defaults.string(kPaneName + "-DefaultColumn"), "phone");
    EXPECT_FALSE(defaults.boolValue(kPaneName + "-DefaultSortDescending"));

    // A new pane, so the column and direction it shows come from the defaults.
    openPane();
    EXPECT_EQ(pane->lastColumn(), "phone");
    EXPECT_FALSE(pane->sortDescending());
    EXPECT_EQ(pane->table->highlightedTableColumn(), 1);
    // Stands for a layout stored when the table had other columns.
    defaults.setObject(kPaneName + "-DefaultColumn", QStringLiteral("gone"));
    openPane();
    EXPECT_TRUE(pane->lastColumn().isEmpty()) << "a column the table lacks is no sort column";
}

TEST_F(OrganizerTables, SelectionByURIsAndStateInfo)
{
    makePhone();
    addContact("1", "Abbot");
    addContact("2", "Berg");
    addContact("3", "Cole");
    openPane();
    EXPECT_EQ(pane->stateInfo(), "");
    EXPECT_TRUE(pane->getSelectionURIsArray().isEmpty());
    // Only the text before the first tab names the record; the remaining fields do not disturb it.
    pane->processStateInfo("2\tmore\tfields");
    EXPECT_EQ(pane->theSelectedItem(), 1);
    EXPECT_EQ(pane->stateInfo(), "2");
    pane->processStateInfo("9");
    EXPECT_EQ(pane->stateInfo(), "2") << "an unknown record changes nothing";
    // The unknown "9" is passed over and the two others are selected. With more than one row there
    // is no single selected item, hence -1 and an empty state below.
    pane->setSelectionURIsArray({"1", "9", "3"});
    EXPECT_EQ(pane->getSelectionURIsArray(), (QStringList{"3", "1"})) << "highest row first";
    EXPECT_EQ(pane->theSelectedItem(), -1);
    EXPECT_EQ(pane->stateInfo(), "");
    // Unlike processStateInfo() above, this call replaces the selection even when it finds none of
    // the records, so the selection ends up empty.
    pane->setSelectionURIsArray({"9"});
    EXPECT_FALSE(pane->hasSelection());

    // The search narrows the rows; the selection maps to what is shown.
    pane->search->setText("Berg");
    ASSERT_EQ(shownURIs(), QStringList{"2"});
    // Berg is row 1 in the full list but row 0 in the narrowed one, so selecting it requires the
    // row as shown.
    pane->selectFromURI("2");
    EXPECT_EQ(pane->stateInfo(), "2");
    pane->removeSearchData();
    pane->reloadData();
    EXPECT_EQ(shownURIs().size(), 3);
}

TEST_F(OrganizerTables, MergeNoticeKeepsTheSelectionOnlyForThisPhoneAndProperty)
{
    makePhone();
    addContact("1", "A");
    addContact("2", "B");
    openPane();
    auto& center = platform::NotificationCenter::defaultCenter();
    const QString name = QStringLiteral("DZ-SyncElemListActive");
    // Has the same property as the pane's list, so it can be told apart by its address alone.
    QVSyncElemList foreign(0, nullptr);

    pane->setSelectionURIsArray({"2"});
    // The start of a merge makes the pane remember its selection, here "2". The test then selects
    // "1", so a restore becomes visible.
    center.post(name, contacts(), {{"Active", "1"}, {"Property", 0}});
    pane->setSelectionURIsArray({"1"});
    center.post(name, &foreign, {{"Active", "0"}, {"Property", 0}});
    // The right list with the wrong property: both have to match for a restore.
    center.post(name, contacts(), {{"Active", "0"}, {"Property", 1}});
    center.post(name, archive->storage(1), {{"Active", "0"}, {"Property", 6}});
    EXPECT_EQ(pane->getSelectionURIsArray(), QStringList{"1"}) << "another phone's or property's list";
    center.post(name, contacts(), {{"Active", "0"}, {"Property", 0}});
    EXPECT_EQ(pane->getSelectionURIsArray(), QStringList{"2"});
    pane->setSelectionURIsArray({"1"});
    // No new merge began since the last restore, so the remembered "2" is still in force; a notice
    // without details counts as an end.
    center.post(name, contacts(), {});
    EXPECT_EQ(pane->getSelectionURIsArray(), QStringList{"2"}) << "no user info restores";
}

TEST_F(OrganizerTables, DataUpdateReloadsOnlyForThePanesPhoneAndProperty)
{
    makePhone();
    openPane();
    auto& center = platform::NotificationCenter::defaultCenter();
    // Counted from here because opening the pane may already have reloaded the container.
    const int before = container.reloads;
    const void* ownManager = dynamic_cast<DZDataManager*>(device->dataManager());
    center.post("DZOrganizerDataUpdateNotification", ownManager, {{"DZOrganizerDataUpdateNotificationPropertyKey", 1}});
    EXPECT_EQ(container.reloads, before);
    // Adding the contact does not reload the pane by itself, as the unchanged count after the next
    // notice shows.
    addContact("7", "New");
    center.post("DZOrganizerDataUpdateNotification", this, {{"DZOrganizerDataUpdateNotificationPropertyKey", 0}});
    EXPECT_EQ(container.reloads, before) << "another phone's update";
    center.post("DZOrganizerDataUpdateNotification", ownManager, {{"DZOrganizerDataUpdateNotificationPropertyKey", 0}});
    EXPECT_EQ(container.reloads, before + 1);
    EXPECT_EQ(shownURIs(), QStringList{"7"});
}

TEST_F(OrganizerTables, PasteCutAndCopyGoThroughTheController)
{
    makePhone();
    addContact("1", "A");
    openPane();
    // The order of the types is their rank when pasting. The second argument allows changes: with
    // false, further down, cut and paste are refused while copy remains.
    pane->table->setPBTypes({"application/x-marvesto-contacts", "text/vcard"}, true);
    // No row is selected yet, so there is nothing to copy; with row 0 selected, the same check
    // succeeds at the end.
    EXPECT_FALSE(pane->table->validateMenuItem(QVElemTableView::EditCommand::Copy));
    EXPECT_TRUE(pane->table->validateMenuItem(QVElemTableView::EditCommand::SelectAll));
    EXPECT_FALSE(pane->table->validateMenuItem(QVElemTableView::EditCommand::Other));

    auto* data = new QMimeData;
    data->setData("text/vcard", "BEGIN:VCARD\r\nEND:VCARD\r\n");
    // The clipboard takes ownership of the data, so it is neither deleted here nor reused for the
    // second paste.
    QApplication::clipboard()->setMimeData(data);
    ASSERT_TRUE(pane->table->pasteboardHasExpense());
    EXPECT_TRUE(pane->table->validateMenuItem(QVElemTableView::EditCommand::Paste));
    pane->table->paste();
    ASSERT_EQ(pane->pasted.size(), 1);
    EXPECT_EQ(pane->pasted[0].type, "text/vcard");
    EXPECT_EQ(pane->pasted[0].level, 0);
    EXPECT_EQ(pane->pasted[0].items, QVariantList{QByteArray("BEGIN:VCARD\r\nEND:VCARD\r\n")}) << "raw data wrapped";
    EXPECT_EQ(pane->table->undoManager()->undoText(), "Cut");

    // A property list of the first type wins; a single value is wrapped.
    data = new QMimeData;
    // The vCard text is put in first and still loses, so the table's list of types decides and not
    // the order in the clipboard.
    data->setData("text/vcard", "ignored");
    data->setData("application/x-marvesto-contacts",
                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><array><string>x</string>"
                  "<string>y</string></array></plist>");
    QApplication::clipboard()->setMimeData(data);
    pane->table->paste();
    ASSERT_EQ(pane->pasted.size(), 2);
    // An array in the property list arrives as its two elements, not wrapped a second time.
    EXPECT_EQ(pane->pasted[1].items, (QVariantList{"x", "y"}));
    EXPECT_EQ(pane->pasted[1].type, "application/x-marvesto-contacts");

    pane->table->selectRowIndexes({0}, false);
    pane->table->cut();
    // The contact is known to the phone, so the cut marks it deleted and it stays in the list.
    EXPECT_TRUE(contacts()->objectAtIndex_cs(0)->isDeleted());
    pane->table->setPBTypes({"text/vcard"}, false);
    EXPECT_FALSE(pane->table->validateMenuItem(QVElemTableView::EditCommand::Cut));
    EXPECT_FALSE(pane->table->validateMenuItem(QVElemTableView::EditCommand::Paste));
    EXPECT_TRUE(pane->table->validateMenuItem(QVElemTableView::EditCommand::Copy));
    // The clipboard is shared by the whole application; later tests should not find this data.
    QApplication::clipboard()->clear();
}

TEST_F(OrganizerTables, ToolSwitchMarksFollowTheUpdateStatus)
{
    makePhone();
    openPane();
    auto* manager = dynamic_cast<DZDataManager*>(device->dataManager());
    ASSERT_TRUE(manager);
    SelectToolViewList list;
    list.resize(200, 300);
    const QRect row(0, 40, 200, 30);
    // The mark is 18 pixels wide and ends at the row's right edge, 182 + 18 = 200. From 50 to 68
    // it lies inside the row, which spans 40 to 70.
    EXPECT_EQ(pane->getSlaveWithFrame(row, list, {}), QRect(182, 50, 18, 18));
    manager->setStatusForOrganizerType(1, 0);
    EXPECT_TRUE(pane->doSlaveTrackingslaveContext({}));
    // The hint is offered for status 1 above, and not for these two.
    for (int status : {2, 3}) {
        manager->setStatusForOrganizerType(status, 0);
        EXPECT_FALSE(pane->doSlaveTrackingslaveContext({}));
    }
    // Entering the mark shows the hint through the container and leaving hides it, so exactly two
    // calls are expected, in this order.
    pane->enterSlaveTracking(QRect(10, 20, 18, 18), list, {});
    pane->leaveSlaveTracking(list, {});
    ASSERT_EQ(container.calls.size(), 2);
    EXPECT_TRUE(container.calls[0].startsWith("show ")) << container.calls[0].toStdString();
    EXPECT_TRUE(container.calls[0].endsWith("Update to read it again."));
    EXPECT_EQ(container.calls[1], "hide");
}

// A detail table whose values come from a list.
class InfoSource : public TableDataSource {
public:
    int numberOfRowsInTableView(DataTableView&) override { return int(labels.size()); }
    QVariant objectValueForTableColumn(DataTableView&, const QString& column, int row) override
    {
        // QStringList::value() gives an empty text past the end, so a values list shorter than the
        // labels shows blank cells.
        return column == QLatin1String("field") ? labels.value(row) : values.value(row);
    }
    QStringList labels;
    QStringList values;
};

TEST(InfoTableView, ColumnsFitTheirTextAndLongValuesWrapWithoutLeadingBlanks)
{
    InfoSource source;
    source.labels = {"mobile", "home"};
    source.values = {"+49 170 1234567", ""};
    InfoTableView table;
    // The source is declared before the table and so outlives it.
    table.setDataSource(&source);
    table.setTableColumns({{"field", "", 50, 5, 500}, {"content", "", 50, 5, 500}});
    table.resize(260, 200);
    table.show();
    table.reloadData();
    // The first column is as wide as its longest label plus 7, and the second as its longest value
    // plus 5; the starting widths of 50 play no part. For the labels the width is also the
    // minimum, so they are not squeezed.
    EXPECT_EQ(table.columnWidth(0), table.textWidth("mobile") + 7);
    EXPECT_EQ(table.columnMinWidth(0), table.columnWidth(0));
    EXPECT_EQ(table.columnWidth(1), table.textWidth("+49 170 1234567") + 5);

    const QStringList labels{"note"};
    // The width left for a value beside the label "note", computed as the wrapping does, so the
    // checks below hold for different fonts.
    const int room = table.visibleWidth() - (table.textWidth("note") + InfoTableView::kWrapReserve);
    EXPECT_FALSE(table.wrapStringForFitCurrentSize(labels, "short").has_value());

    // Grows the word until it is just too wide, which is the smallest case that cannot fit on a
    // line.
    QString longWord(1, 'W');
    while (table.textWidth(longWord) <= room)
        longWord += 'W';
    const QString text = longWord + " and some more words to fill a line or two of the detail table";
    const auto lines = table.wrapStringForFitCurrentSize(labels, text);
    ASSERT_TRUE(lines.has_value());
    EXPECT_EQ(lines->first(), longWord) << "an overlong first word is a line of its own, with no empty line before";
    for (const QString& line : *lines) {
        EXPECT_FALSE(line.isEmpty());
        EXPECT_FALSE(line.startsWith(' ')) << line.toStdString();
        // The overlong word is not broken up, so it is the one line allowed past the room.
        if (line != longWord)
            EXPECT_LE(table.textWidth(line), room) << line.toStdString();
    }
    // Joining the lines with blanks gives back the original, so wrapping loses no words and
    // removes only the blank at each break.
    EXPECT_EQ(lines->join(' '), text);
}

} // namespace
