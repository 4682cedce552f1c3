/*
 * Drives the trash window over a real store and checks what its widgets show. Tests change the
 * store and read the effect from child widgets found by object name, or start an action on the
 * window and answer the sheet it opens. A confirmed restore ends in WindowTestHost, whose contacts
 * list takes contacts and leaves other items, and the window then removes from the store what was
 * taken. The host must be shared before the window is made, and window, store and host are let go
 * in that order.
 */
#include "ListTestDevice.h"
#include "PrivateDragFolders.h"
#include "TrashTestSupport.h"
#include "VirtualTime.h"

#include "device/DeviceList.h"
#include "organizer/OrganizerHost.h"
#include "organizer/trash/TrashDrag.h"
#include "organizer/trash/TrashManagerHdlr.h"
#include "organizer/trash/TrashSheet.h"
#include "organizer/trash/TrashTableModel.h"
#include "platform/gui/Animation.h"
#include "platform/gui/TestArtifacts.h"
#include "syncmodel/QVSyncElemList.h"
#include "widgets/BetterSplitView.h"
#include "widgets/NSScaledImageButton.h"
#include "widgets/WidgetClasses.h"

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTest>

#include <cstdlib>

using namespace trashtest;

namespace {

// Ties together the device list's entry, the host's current phone and the data of the restore
// sheet's popup, so all three must use this one value.
const QString kSerial = QStringLiteral("35412345678901");

// The shell as the trash window sees it: a current phone (or none) whose
// organizer storages are a real contacts list.
class WindowTestHost : public OrganizerHost {
public:
    int emptyTrashPeriod() override { return 61; }
    std::optional<QVariantMap> currentPhoneEntry() override
    {
        if (!hasPhone)
            return std::nullopt;
        return QVariantMap{{"Common.DeviceName", "Anna's phone"},
                           {"Common.SerialNo", kSerial},
                           {"Common.Identifier", "LG+KU990"},
                           {"Common.qvDeviceID", "42"}};
    }
    // No value means there is no current phone; a list names the items that were taken and may be
    // shorter than the one passed in. The pointers are the caller's own, handed back and not
    // copied.
    std::optional<QList<TrashedItem*>> restoreToCurrentPhone(const QList<TrashedItem*>& items) override
    {
        if (!hasPhone)
            return std::nullopt;
        QList<TrashedItem*> taken;
        for (TrashedItem* item : items) {
            // Without its old URI the item enters the phone's list as a new one, which the restore
            // test checks through isOnDevice().
            item->setSourceURI(QString());
            // Class 0 is contacts. An event, or a contact the list refuses, is left out of the
            // result and so stays in the trash.
            if (item->organizerType() == 0 && item->syncElem() && contacts.restoreFromTrash(item->syncElem()))
                taken.append(item);
        }
        // Counts calls that found a phone, not items, so an attempt without a phone leaves it as
        // it was.
        ++restores;
        return taken;
    }
    bool hasPhone = true;
    int restores = 0;
    // Must stand before contacts, which takes its address: members are built in the order they are
    // declared and destroyed in reverse.
    ListTestDevice device;
    QVSyncElemList contacts{0, &device};
};

class TrashWindowTest : public TrashTest {
protected:
    void SetUp() override
    {
        TrashTest::SetUp();
        registerWidgetClasses();
        OrganizerHost::setShared(&host);
        // The handler holds this fixture's address, so TearDown has to take it out again.
        platform::gui::setBeepHandler([this] { ++beeps; });
        DeviceList& list = DeviceList::sharedDeviceList();
        // The device list is shared by all tests of the process. Adding the phone again for each
        // test would put it in the restore popup more than once, where one entry is expected.
        if (list.getIndexFor(kSerial) < 0)
            list.addDevice(std::make_shared<QVariantMap>(QVariantMap{{"Common.DeviceName", "Anna's phone"},
                                                                     {"Common.SerialNo", kSerial},
                                                                     {"Common.Identifier", "LG+KU990"}}));
        store = std::make_unique<TrashManager>(fileName);
        // The folder is new and has no file, so this gives an empty store whose load is done
        // before the window looks at it.
        store->readFromDisk();
        window = std::make_unique<TrashManagerHdlr>(*store);
        window->window()->resize(760, 460);
    }
    void TearDown() override
    {
        // The window holds a reference to the store, so it has to go first.
        window.reset();
        store.reset();
        platform::gui::setBeepHandler({});
        OrganizerHost::setShared(nullptr);
        TrashTest::TearDown();
    }

    // Gives null unless both the object name and the widget type match. The helpers below use the
    // result unchecked, so a widget renamed in the window has to be renamed here too.
    template <class T>
    T* find(const char* name) const
    {
        return window->window()->findChild<T*>(QLatin1String(name));
    }
    QString countText() const { return find<QLabel>("countField")->text(); }
    QString tab() const { return find<QStackedWidget>("detailTabs")->currentWidget()->objectName(); }
    QTableView* table() const { return find<QTableView>("itemsTable"); }
    bool enabled(const char* button) const { return find<NSScaledImageButton>(button)->isEnabled(); }
    // Replaces the selection: it is cleared once, then each row is added to it whole. The numbers
    // are rows of the table model, best taken from rowOf.
    void selectRows(std::initializer_list<int> rows)
    {
        table()->clearSelection();
        for (int row : rows)
            table()->selectionModel()->select(window->model()->index(row, 0),
                                              QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    // Searches the model and not the store, whose order may differ from the table's. The title
    // need only begin with the text, so "Dentist" also finds a title that goes on after it; -1
    // means no such row.
    int rowOf(const QString& title) const
    {
        for (int row = 0; row < store->count(); ++row)
            if (window->model()->elemAt(row)->getTitleForList().startsWith(title))
                return row;
        return -1;
    }
    void trashContact(const char* last, const char* first)
    {
        store->putItemToTrash(contact(QString::fromUtf8(last), QString::fromUtf8(first)), testPhone(), false);
    }

    WindowTestHost host;
    std::unique_ptr<TrashManager> store;
    std::unique_ptr<TrashManagerHdlr> window;
    int beeps = 0;
};

// For a look at the real window: with MARVESTO_TRASH_XVFB_HOLD=<seconds> the
// test runs the real event loop that long at the named point.
void holdForLook(QWidget* window)
{
    const char* hold = std::getenv("MARVESTO_TRASH_XVFB_HOLD");
    if (!hold)
        return;
    // The wait is for a person looking on, so it has to run in real time.
    testing_support::RealTimeScope realTime;
    window->show();
    QElapsedTimer shown;
    shown.start();
    // Fractions work: "2.5" holds for 2500 ms. Text that is no number counts as 0, which shows the
    // window without waiting.
    while (shown.elapsed() < qint64(std::atof(hold) * 1000))
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

} // namespace

// The details show the row the table marks, every row of its detail arrays
// (the empty separator rows too), and keep showing it when the list changes
// around it.
TEST_F(TrashWindowTest, TheDetailsFollowTheMarkedRowAndShowTheWholeDetailArrays)
{
    // Written out in full because contact() has no company, and the name label is to show one on
    // its second line.
    store->putItemToTrash(QVVCardElem::elemWithData(QStringLiteral("BEGIN:VCARD\r\nVERSION:2.1\r\nN:Berg;Carl\r\n"
                                                                   "ORG:Nordbau\r\nTEL;CELL:+4930111\r\nEND:VCARD\r\n"),
                                                    QStringLiteral("7"), QStringLiteral("Phone"),
                                                    QStringLiteral("Phone"), QString()),
                          testPhone(), false);
    window->doOpen();
    // Qt gives keyboard focus to a widget of the active window, so the window is activated before
    // setFocus. Focus that comes by Tab marks a row without any click, and the details must follow
    // that as well.
    QApplication::setActiveWindow(window->window());
    table()->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(table()->currentIndex().isValid()) << "focus marks the only row";
    EXPECT_EQ(tab(), "Contacts") << "not \"No item selected\" beside the marked row";
    EXPECT_TRUE(enabled("restoreButton"));
    EXPECT_EQ(find<QLabel>("contactName")->text(), "Berg Carl\nNordbau") << "last-first name, then the company";
    const auto details = window->model()->elemAt(0)->getFieldsAndContents();
    ASSERT_TRUE(details);
    // Without an empty row in the data, the comparison below could not show that separator rows
    // are kept.
    ASSERT_TRUE(details->contents.contains(QString())) << "the arrays hold empty separator rows";
    const auto* detail = find<QTableWidget>("contactDetailTable");
    ASSERT_EQ(detail->rowCount(), details->fields.size());
    for (int row = 0; row < detail->rowCount(); ++row) {
        EXPECT_EQ(detail->item(row, 0)->text(), details->fields.at(row)) << row;
        EXPECT_EQ(detail->item(row, 1)->text(), details->contents.at(row)) << row;
    }

    // A second entry makes the table rebuild around the marked one and may move it to another row,
    // which is why the row is looked up again below.
    trashContact("Adler", "Ann");
    ASSERT_EQ(countText(), "2 items");
    EXPECT_EQ(tab(), "Contacts");
    EXPECT_EQ(find<QLabel>("contactName")->text(), "Berg Carl\nNordbau") << "the selection stays on its item";
    ASSERT_EQ(table()->selectionModel()->selectedRows().size(), 1);
    EXPECT_EQ(table()->selectionModel()->selectedRows().first().row(), rowOf("Carl Berg"));
}

TEST_F(TrashWindowTest, CountLineTabsAndButtonsFollowTheStore)
{
    EXPECT_EQ(countText(), "0 items");
    EXPECT_EQ(tab(), "Empty");
    EXPECT_FALSE(enabled("emptyTrashButton"));
    EXPECT_FALSE(enabled("restoreButton"));

    trashContact("Berg", "Carl");
    EXPECT_EQ(countText(), "1 item");
    EXPECT_TRUE(enabled("emptyTrashButton"));
    EXPECT_FALSE(enabled("restoreButton")) << "nothing selected";
    store->putItemToTrash(fromText(event("Dentist")), testPhone(), true);
    // The property -1 belongs to no known item class, and such an entry can't be made by trashing
    // an item. It is built from a dictionary and added with setList, which replaces the whole list
    // and so gets the present entries along with it.
    QVariantMap other = fileEntry(QStringLiteral("a note"), -1, QDateTime::currentDateTime());
    store->setList(store->getList() << QVariant::fromValue(TrashElem::trashElemFromDictionary(other)));
    EXPECT_EQ(countText(), "3 items");

    struct Case {
        const char* title;
        const char* tab;
    };
    for (const Case& c : {Case{"Carl Berg", "Contacts"}, Case{"Dentist", "Events"}, Case{"???", "Empty"}}) {
        const int row = rowOf(QLatin1String(c.title));
        ASSERT_GE(row, 0) << c.title;
        selectRows({row});
        EXPECT_EQ(tab(), c.tab) << c.title;
        EXPECT_TRUE(enabled("restoreButton")) << c.title;
    }
    selectRows({rowOf("Carl Berg")});
    EXPECT_EQ(find<QLabel>("contactName")->text(), "Berg Carl") << "the last-first full name";
    EXPECT_GT(find<QTableWidget>("contactDetailTable")->rowCount(), 0);
    // The card has no photo, yet the label must hold a picture.
    EXPECT_FALSE(find<QLabel>("contactImage")->pixmap().isNull()) << "the empty picture";
    selectRows({rowOf("Dentist")});
    EXPECT_EQ(find<QLabel>("eventDescription")->text(), "Dentist");
    EXPECT_FALSE(find<QLabel>("eventDate")->text().isEmpty());
    const QModelIndex typeCell = window->model()->index(rowOf("Dentist"), TrashTableModel::Type);
    EXPECT_FALSE(typeCell.data(Qt::DecorationRole).value<QImage>().isNull());

    // The host's flag is a plain field that tells nobody of its change, so the buttons have to be
    // checked again by hand.
    host.hasPhone = false;
    window->validateButtons();
    EXPECT_FALSE(enabled("restoreButton")) << "no phone to restore to";
    platform::gui::saveGrab(window->window(), QStringLiteral("trash-window-event"));

    // Opens the question and deletes nothing yet. Cancel leaves all 3 entries, and the second
    // round, answered with the default button, leaves 0.
    window->emptyTrash();
    ASSERT_TRUE(window->alertSheet());
    EXPECT_EQ(window->alertSheet()->messageLabel()->text(), "Delete all items in the organizer trash for good?");
    EXPECT_EQ(window->alertSheet()->defaultButton()->text(), "Delete");
    platform::gui::saveGrab(window->window(), QStringLiteral("trash-window-empty-question"));
    holdForLook(window->window());
    window->alertSheet()->cancelButton()->click();
    EXPECT_EQ(store->count(), 3);
    window->emptyTrash();
    window->alertSheet()->defaultButton()->click();
    EXPECT_EQ(store->count(), 0);
    EXPECT_EQ(countText(), "0 items");
    EXPECT_EQ(tab(), "Empty");
}

// An empty list has nothing to scroll sideways to, however narrow; with
// rows wider than the list, the scroll bar comes, and goes with them.
TEST_F(TrashWindowTest, OnlyAListWithRowsScrollsSideways)
{
    // Narrow enough that the columns are wider than the list; the assertion below makes sure of
    // it, since otherwise no bar would appear in either case.
    window->window()->resize(360, 460);
    window->window()->show();
    testing_support::runFor(0.3);
    QScrollBar* bar = table()->horizontalScrollBar();
    // Lets events run before it looks, because the table settles its scroll bars after the change
    // and not within it.
    const auto bars = [&] {
        testing_support::runFor(0.1);
        return bar->isVisibleTo(table());
    };
    const int columns = table()->horizontalHeader()->length();
    ASSERT_GT(columns, table()->viewport()->width()) << "columns that fit show no bar anyway";
    EXPECT_FALSE(bars()) << "empty";
    trashContact("Berg", "Carl");
    EXPECT_TRUE(bars()) << "a row wider than the list";
    window->emptyTrash();
    ASSERT_TRUE(window->alertSheet());
    window->alertSheet()->defaultButton()->click();
    EXPECT_EQ(countText(), "0 items");
    EXPECT_FALSE(bars()) << "emptied";
}

TEST_F(TrashWindowTest, AContactDeletedInAListIsRestoredAndWhatThePhoneDidNotTakeStaysInTheTrash)
{
    // This is the list the contact is deleted from, apart from host.contacts, which takes it back.
    // With the store set as its trash, addToDeleted puts the entry there: one through the list and
    // one put directly make 2.
    ListTestDevice device;
    QVSyncElemList list(0, &device);
    list.setTrash(store.get());
    auto removed = contact("Berg", "Carl");
    list.addObject(removed);
    list.addToDeleted(removed);
    store->putItemToTrash(fromText(event("Dentist")), testPhone(), false);
    ASSERT_EQ(store->count(), 2);
    // Clears the dirty flag, so that the dirty store after the restore is due to the restore
    // alone.
    ASSERT_TRUE(store->writeToDisk());

    // The phone's contacts take the contact, not the event.
    selectRows({rowOf("Carl Berg"), rowOf("Dentist")});
    window->restoreItems();
    ASSERT_TRUE(window->restoreSheet());
    QComboBox* popup = window->phonePopup();
    ASSERT_EQ(popup->count(), 1);
    EXPECT_EQ(popup->currentText(), "Anna's phone");
    EXPECT_EQ(popup->currentData().toString(), kSerial);
    EXPECT_EQ(popup->iconSize(), QSize(20, 20));
    platform::gui::saveGrab(window->window(), QStringLiteral("trash-window-restore-sheet"));
    holdForLook(window->window());
    // Counted from here, so that a beep from an earlier step can't be taken for the one expected.
    const int beepsBefore = beeps;
    window->restoreSheet()->defaultButton()->click();

    EXPECT_EQ(host.restores, 1);
    // Two items were selected and one was taken, which gives a single beep and not one for each
    // item left.
    EXPECT_EQ(beeps, beepsBefore + 1) << "not everything was taken";
    ASSERT_EQ(host.contacts.count(), 1);
    const auto restored = host.contacts.allElems().front();
    EXPECT_EQ(restored->elemDescription(), "Carl Berg");
    EXPECT_FALSE(restored->isOnDevice()) << "a new item for the phone";
    EXPECT_EQ(store->count(), 1);
    EXPECT_TRUE(store->isDirty());
    EXPECT_EQ(countText(), "1 item");

    // After a restart the restored contact is not back.
    ASSERT_TRUE(store->writeToDisk());
    // Reads the file as the next start would; a restore that changed just the store in memory
    // would show 2 entries here.
    TrashManager restarted(fileName);
    restarted.readFromDisk();
    ASSERT_EQ(restarted.count(), 1);
    EXPECT_TRUE(restarted.objectAtIndex(0)->getTitleForList().startsWith("Dentist"));

    // Without a current phone: a beep and no change.
    host.hasPhone = false;
    selectRows({0});
    window->restoreItems();
    const int before = beeps;
    // Gives the answer directly and not through a sheet's button. The beeps are counted after
    // restoreItems, so the one expected belongs to this call. restores stays at 1 from the first
    // part.
    window->endAskForRestore(1);
    EXPECT_EQ(beeps, before + 1);
    EXPECT_EQ(store->count(), 1);
    EXPECT_EQ(host.restores, 1);
}

TEST_F(TrashWindowTest, DraggedContactsBecomeOneVCardFile)
{
    // Others made the folders of the names drags used to take first.
    const testing_support::TakenTemporaryFolder taken;
    trashContact("Berg", "Carl");
    trashContact("Lee", "Ann");
    trashContact("Müller", "Jörg");
    // The event goes in last, which makes it index 3 after the three contacts; the lines below
    // rely on that order.
    store->putItemToTrash(fromText(event("Dentist")), testPhone(), false);
    const QList<TrashElemPtr> contacts = store->elems().mid(0, 3);

    // The first element gives the name and the rest are counted: three contacts make "Carl Berg
    // and 2 others". An event in first place gives a null name, even with a contact behind it.
    EXPECT_EQ(trashdrag::fileName({contacts.at(0)}), "Carl Berg.vcf");
    EXPECT_EQ(trashdrag::fileName(contacts), "Carl Berg and 2 others.vcf");
    EXPECT_TRUE(trashdrag::fileName({store->elems().at(3), contacts.at(0)}).isNull()) << "first is an event";
    // A name with a slash stays one file name.
    store->putItemToTrash(contact("AC/DC", "Band"), testPhone(), false);
    // The slash would otherwise split the name into a folder and a file.
    EXPECT_EQ(trashdrag::fileName({store->elems().last()}), "Band AC_DC.vcf");

    // This subfolder doesn't exist yet, so writeFile has to make it. The local name hides the
    // fixture's folder, hence the this->.
    const QString folder = this->folder + QStringLiteral("/drag");
    const QString path = trashdrag::writeFile(contacts, folder);
    ASSERT_FALSE(path.isEmpty());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    EXPECT_EQ(text.count("BEGIN:VCARD"), 3);
    // Names outside ASCII are written as UTF-8 bytes in quoted-printable: ü is C3 BC and becomes
    // =C3=BC, ö is C3 B6 and becomes =C3=B6.
    EXPECT_TRUE(text.contains("N;ENCODING=QUOTED-PRINTABLE;CHARSET=UTF-8:M=C3=BCller;J=C3=B6rg"));
    if (const char* out = std::getenv("MARVESTO_TRASH_DRAG_OUT")) {
        ASSERT_TRUE(QFile::copy(path, QString::fromLocal8Bit(out)));
    }

    // A contact and an event: only the contact is written.
    const QByteArray mixed = trashdrag::fileText({contacts.at(1), store->elems().at(3)});
    EXPECT_EQ(mixed.count("BEGIN:VCARD"), 1);
    EXPECT_FALSE(mixed.contains("VCALENDAR"));

    // The table's drag: the file, the organizer type and the text.
    const int berg = rowOf("Carl Berg");
    const int dentist = rowOf("Dentist");
    // mimeData hands over a new object that the caller owns, so the test keeps it in a unique_ptr.
    std::unique_ptr<QMimeData> data(window->model()->mimeData({window->model()->index(berg, 0)}));
    ASSERT_TRUE(data);
    ASSERT_EQ(data->urls().size(), 1);
    EXPECT_TRUE(data->urls().first().toLocalFile().endsWith("/Trash/Carl Berg.vcf"));
    EXPECT_EQ(testing_support::privateDragProblem(data->urls().first().toLocalFile()), "");
    EXPECT_EQ(taken.used(), QString());
    EXPECT_EQ(data->data("DorvantiOrganizerPboardType"), "Contacts");
    EXPECT_EQ(data->text(), "Contacts");
    // A null result, not an empty object, is how the model says there is nothing to drag.
    EXPECT_FALSE(window->model()->mimeData({window->model()->index(dentist, 0)})) << "an event alone drags nothing";
}

TEST_F(TrashWindowTest, FadesKeysAndSplitLimits)
{
    trashContact("Berg", "Carl");
    trashContact("Lee", "Ann");
    window->doOpen();
    // Comes while the first fade still runs and must not start another.
    window->doOpen();
    EXPECT_EQ(window->fadeInCount(), 1) << "opened twice in a row fades in once";
    // Long enough for the fade to end; opacity and isFading() are settled only after it.
    testing_support::runFor(0.5);
    EXPECT_FALSE(window->isFading());
    EXPECT_DOUBLE_EQ(window->window()->windowOpacity(), 1.0);
    EXPECT_TRUE(window->isOpen());
    platform::gui::saveGrab(window->window(), QStringLiteral("trash-window-contact"));

    QTest::keyClick(table(), Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(window->selectedElems().size(), 2) << "Ctrl+A selects all";

    // Delete asks, then removes the selected entries.
    selectRows({rowOf("Ann Lee")});
    // The key opens the question, and the entry stays until the default button is clicked.
    QTest::keyClick(table(), Qt::Key_Delete);
    ASSERT_TRUE(window->alertSheet());
    window->alertSheet()->defaultButton()->click();
    EXPECT_EQ(store->count(), 1);
    EXPECT_TRUE(store->isDirty());

    // Return restores the selection to the current phone.
    selectRows({0});
    QTest::keyClick(table(), Qt::Key_Return);
    ASSERT_TRUE(window->restoreSheet());
    // Sent to the sheet, Escape cancels just the sheet and leaves the window open. The same key
    // sent to the table further down fades the window out.
    QTest::keyClick(window->restoreSheet(), Qt::Key_Escape);
    EXPECT_FALSE(window->restoreSheet());
    EXPECT_EQ(store->count(), 1) << "cancelled";

    // Escape and the close button fade the window out; it is never closed.
    QTest::keyClick(table(), Qt::Key_Escape);
    EXPECT_TRUE(window->isFading());
    // isOpen() turns false by the end of the fade, so time has to pass before it is checked.
    testing_support::runFor(0.5);
    EXPECT_FALSE(window->isOpen());
    window->doOpen();
    EXPECT_EQ(window->fadeInCount(), 2);
    testing_support::runFor(0.5);
    // Closing is turned into the same fade, so here too the window counts as closed only after the
    // wait.
    window->window()->close();
    testing_support::runFor(0.5);
    EXPECT_FALSE(window->isOpen());

    auto* split = find<BetterSplitView>("splitView");
    ASSERT_TRUE(split);
    // A divider position of 20 is too far left and is moved to 180, which keeps the first pane
    // usable.
    EXPECT_EQ(window->constrainMinCoordinate(*split, 20, 0), 180);
    // The upper limit goes with the view's width: at 700 wide it is 560, so a proposed 900 is cut
    // back to that.
    EXPECT_EQ(window->constrainMaxCoordinate(*split, 900, 0), split->width() * 0.8);
}
