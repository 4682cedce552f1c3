/*
 * Checks the toolbar of phone and history windows: default items, labels, actions, enabling rules,
 * customization and the display of a lost phone. A recording delegate takes the window's place, so
 * a triggered item becomes an entry in a list that the tests compare. An arrangement travels from
 * the customize sheet or the context menu to the live toolbar and into the user defaults, from
 * which the next toolbar of the same kind is built. Because those defaults outlast a test, the
 * tests that rearrange items clear their keys before and after.
 */
#include "DeviceWindowTestSupport.h"

#include "devicewindow/DeviceToolbar.h"

#include "platform/UserDefaults.h"
#include "platform/gui/TestArtifacts.h"
#include "widgets/CustomizableToolBar.h"
#include "widgets/ToolBarCustomizeSheet.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QScopeGuard>
#include <QWidgetAction>
#include <gtest/gtest.h>

#include <memory>

namespace {

using devicewindow_tests::makeDevice;

// Collects every action the toolbar asks for in one ordered list. Center switches are logged under
// the item's raw identifier and the other requests under a fixed word, so a test can tell which
// delegate method an item reached.
class ToolbarRecorder : public DeviceToolbarDelegate {
public:
    void switchToCenter(const QString& identifier) override { calls << identifier; }
    void connectionCenter() override { calls << QStringLiteral("connectionCenter"); }
    void timeTunnel() override { calls << QStringLiteral("timeTunnel"); }
    // Refusing a single item gives the tests a visible difference: after validation the organizer
    // is off while its neighbours stay on.
    bool validateToolbarItem(const QString& identifier) override { return identifier != DeviceToolbar::kOrganizer; }
    void printDocument() override { calls << QStringLiteral("print"); }
    void connectAgain() override { calls << QStringLiteral("connectAgain"); }
    QStringList calls;
};

TEST(DeviceToolbar, PhoneAndHistoryToolbarsKeepTheirDefaultOrder)
{
    ToolbarRecorder recorder;
    DeviceToolbar phone(false, &recorder);
    DeviceToolbar history(true, &recorder);
    EXPECT_EQ(phone.objectName(), QStringLiteral("Device_Dorvanti ToolbarIdentifier Vers.6"));
    EXPECT_EQ(history.objectName(), QStringLiteral("History_Dorvanti ToolbarIdentifier Vers.5"));
    // These comparisons need both toolbar keys absent from the user defaults, since a stored
    // arrangement takes the place of the default set when a toolbar is built.
    EXPECT_EQ(phone.itemIdentifiers(), DeviceToolbar::defaultItemIdentifiers(false));
    EXPECT_EQ(history.itemIdentifiers(), DeviceToolbar::defaultItemIdentifiers(true));
    EXPECT_EQ(phone.itemIdentifiers().size(), 18);
    EXPECT_EQ(history.itemIdentifiers().last(), DeviceToolbar::kRestoreDevice);
    // item() answers null for an identifier that the toolbar does not hold, which is how the tests
    // tell the two kinds apart: the time tunnel sits in the phone set and not in the history set.
    EXPECT_NE(phone.item(DeviceToolbar::kTimeTunnel), nullptr);
    EXPECT_EQ(history.item(DeviceToolbar::kTimeTunnel), nullptr);
    EXPECT_FALSE(DeviceToolbar::allowedItemIdentifiers(false).contains(DeviceToolbar::kMusic));
    EXPECT_TRUE(DeviceToolbar::allowedItemIdentifiers(true).contains(DeviceToolbar::kRestoreDevice));
}

TEST(DeviceToolbar, ItemsCarryLabelsTipsAndActions)
{
    ToolbarRecorder recorder;
    DeviceToolbar toolbar(false, &recorder);
    QAction* files = toolbar.item(DeviceToolbar::kMobileFinder);
    ASSERT_NE(files, nullptr);
    EXPECT_EQ(files->text(), QStringLiteral("Files"));
    EXPECT_EQ(files->toolTip(), QStringLiteral("Browse the files on the phone"));
    EXPECT_EQ(toolbar.item(DeviceToolbar::kHome)->text(), QStringLiteral("Home"));
    // The three items take different routes. The file item hands its own identifier to
    // switchToCenter, while the backup and time tunnel items call connectionCenter and timeTunnel.
    // Comparing the whole list also catches a second or misordered call.
    files->trigger();
    toolbar.item(DeviceToolbar::kBackup)->trigger();
    toolbar.item(DeviceToolbar::kTimeTunnel)->trigger();
    EXPECT_EQ(recorder.calls, (QStringList{DeviceToolbar::kMobileFinder, QStringLiteral("connectionCenter"),
                                           QStringLiteral("timeTunnel")}));
    // An unknown identifier and a known one that phone windows do not allow both give null, so
    // callers have to check the result before using it.
    EXPECT_EQ(toolbar.itemForItemIdentifier(QStringLiteral("Nothing ToolbarIdentifier")), nullptr);
    EXPECT_EQ(toolbar.itemForItemIdentifier(DeviceToolbar::kMusic), nullptr);
    // Validation asks the delegate, so the organizer's state here comes from ToolbarRecorder and
    // not from a phone.
    toolbar.validateItems();
    EXPECT_FALSE(toolbar.item(DeviceToolbar::kOrganizer)->isEnabled());
    EXPECT_TRUE(toolbar.item(DeviceToolbar::kMediaCenter)->isEnabled());
    toolbar.resize(760, 64);
    EXPECT_FALSE(platform::gui::saveGrab(&toolbar, QStringLiteral("devicewindow-toolbar")).isEmpty());

    DeviceToolbar history(true, &recorder);
    auto* popUp = new QComboBox;
    // The size has to be set before the hand-over: setRestoreView is expected to turn the widget's
    // current 140 by 24 into its maximum size.
    popUp->resize(140, 24);
    history.setRestoreView(popUp);
    EXPECT_EQ(history.restoreView(), popUp);
    EXPECT_EQ(popUp->maximumSize(), QSize(140, 24));
}

TEST(DeviceToolbar, AddedItemsGetTheirTargets)
{
    ToolbarRecorder recorder;
    DeviceToolbar toolbar(true, &recorder);
    QAction print(QStringLiteral("Print"));
    // The object name is what ties an action to its item. toolbarWillAddItem reads it to choose
    // the tip and the delegate call, so an action without the name could not be wired.
    print.setObjectName(DeviceToolbar::kPrint);
    toolbar.toolbarWillAddItem(&print);
    EXPECT_EQ(print.toolTip(), QStringLiteral("Print Your Document"));
    print.trigger();
    EXPECT_EQ(recorder.calls, QStringList{QStringLiteral("print")});

    QAction* restore = toolbar.item(DeviceToolbar::kRestoreDevice);
    ASSERT_NE(restore, nullptr);
    EXPECT_EQ(toolbar.restoreToolbarViewItem(), restore);
    // The count stays at the 1 left by the print action, which shows that triggering the restore
    // item adds no call; its work belongs to the view it carries.
    restore->trigger();
    EXPECT_EQ(recorder.calls.size(), 1) << "the restore item has no action of its own";
    // A null action has to be accepted quietly; the test passes here simply by returning from the
    // call.
    toolbar.toolbarWillAddItem(nullptr);
}

TEST(DeviceToolbar, ValidationFollowsThePhone)
{
    const auto history = makeDevice("History");
    const auto backedUp = makeDevice("History");
    // This phone differs from the plain history one by a single listed backup. The path is just a
    // string, and no file is made for it.
    backedUp->setHistoryFiles({QStringLiteral("/archive/History/MirrorFileSystem-20261201-101500")}, {});
    const auto live = makeDevice("USB");
    struct Case {
        QString identifier;
        const MFDevice* device;
        bool busy;
        bool enabled;
    };
    // Each row gives an identifier, a phone or null, the busy flag and the expected answer. For
    // example, the backup item is on with no phone and not busy, yet off for a live phone that is
    // busy. The file browser is off for a history phone without backups and on once one is listed.
    // Where the answer depends on the live phone's services, the row asks the phone instead of
    // fixing a value.
    const Case cases[] = {
        {DeviceToolbar::kHome, nullptr, false, true},
        {DeviceToolbar::kBackup, nullptr, false, true},
        {DeviceToolbar::kBackup, live.get(), true, false},
        {DeviceToolbar::kMediaCenter, nullptr, false, false},
        {DeviceToolbar::kMediaCenter, live.get(), false, true},
        {DeviceToolbar::kTimeTunnel, live.get(), false, true},
        {DeviceToolbar::kTimeTunnel, history.get(), false, false},
        {DeviceToolbar::kRestoreDevice, history.get(), false, true},
        {DeviceToolbar::kRestoreDevice, live.get(), false, false},
        {DeviceToolbar::kMobileFinder, live.get(), false, live->canDoFileSystemServices()},
        {DeviceToolbar::kMobileFinder, history.get(), false, false},
        {DeviceToolbar::kMobileFinder, backedUp.get(), false, true},
        {DeviceToolbar::kMediaCenter, backedUp.get(), false, true},
        {DeviceToolbar::kOrganizer, live.get(), false, live->canDoAnyOrganizerServices()},
        {DeviceToolbar::kMusic, live.get(), false, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DeviceToolbar::validateItemFor(c.identifier, c.device, c.busy), c.enabled)
            << c.identifier.toStdString() << " busy " << c.busy;
}

// The identifiers of the items the toolbar shows, in order, for messages.
std::string shownItems(const DeviceToolbar& toolbar)
{
    // Reads the actions on the widget itself and not itemIdentifiers(), so a toolbar whose list
    // and display have drifted apart is noticed. It relies on each action carrying its identifier
    // as object name.
    QStringList identifiers;
    for (const QAction* action : toolbar.actions())
        identifiers << action->objectName();
    return identifiers.join(u',').toStdString();
}

// Gives an expected list the same comma-separated form as shownItems, so a failed comparison
// prints both orders as readable text.
std::string joined(const QStringList& identifiers)
{
    return identifiers.join(u',').toStdString();
}

// A failed assertion here leaves this helper but not the calling test, which carries on with its
// next statement.
void clickButton(QWidget* sheet, const char* name)
{
    auto* button = sheet->findChild<QPushButton*>(QLatin1String(name));
    ASSERT_TRUE(button) << name;
    // QPushButton::click() does nothing on a disabled button, so without this check a wrong button
    // state would surface later as a puzzling order mismatch.
    ASSERT_TRUE(button->isEnabled()) << name;
    button->click();
}

// The row of the first item with identifier in a list of the sheet.
int rowOf(const QListWidget* list, const QString& identifier)
{
    for (int row = 0; row < list->count(); ++row)
        if (list->item(row)->data(Qt::UserRole).toString() == identifier)
            return row;
    // Absence is a usable answer: the test compares against -1 to show that an item is not
    // offered. Passed on to setCurrentRow, it would clear the selection.
    return -1;
}

// The user arranges a phone window's toolbar in the customize sheet (take an
// item out, add a separator and a space, move an item); the toolbar shows it
// at once, the next phone window opens with it, and a history window keeps
// its own arrangement.
TEST(DeviceToolbar, TheCustomizeSheetArrangesTheToolbarAndEachWindowKindKeepsItsOwn)
{
    auto& defaults = platform::UserDefaults::standard();
    // Drops the stored arrangements of both window kinds, so the test starts from the default sets
    // whatever ran earlier.
    const auto forget = [&] {
        defaults.remove(DeviceToolbar::toolbarIdentifier(false));
        defaults.remove(DeviceToolbar::toolbarIdentifier(true));
    };
    forget();
    // The guard also runs when an ASSERT leaves the test early, so a failure cannot leave its
    // arrangement behind for other tests.
    const auto cleanUp = qScopeGuard(forget);
    ToolbarRecorder recorder;
    QWidget window;
    // The window owns the toolbar and is declared after the recorder, so the toolbar is destroyed
    // while its delegate still exists.
    auto* toolbar = new DeviceToolbar(false, &recorder, &window);
    window.show();
    EXPECT_EQ(shownItems(*toolbar), joined(DeviceToolbar::defaultItemIdentifiers(false)));

    // The caller owns the menu it gets, hence the unique_ptr. Its actions are found by object
    // name, which keeps the test independent of their wording and order.
    std::unique_ptr<QMenu> menu(toolbar->customization()->makeContextMenu());
    auto* customize = menu->findChild<QAction*>(QStringLiteral("ToolBar_Customize"));
    ASSERT_TRUE(customize);
    customize->trigger();
    ToolBarCustomizeSheet* sheet = toolbar->customization()->customizeSheet();
    ASSERT_TRUE(sheet && sheet->isVisible());
    EXPECT_EQ(sheet->parentWidget(), &window);
    // The palette offers what a phone window allows, under the items' names.
    QListWidget* palette = sheet->palette();
    ASSERT_EQ(palette->count(), DeviceToolbar::allowedItemIdentifiers(false).size());
    EXPECT_EQ(palette->item(rowOf(palette, DeviceToolbar::kMobileFinder))->text(), QStringLiteral("Files"));
    EXPECT_EQ(palette->item(rowOf(palette, DeviceToolbar::kSpace))->text(), QStringLiteral("Space"));
    EXPECT_EQ(rowOf(palette, DeviceToolbar::kRestoreDevice), -1);

    QListWidget* items = sheet->itemList();
    items->setCurrentRow(rowOf(items, DeviceToolbar::kOrganizer));
    clickButton(sheet, "ToolBar_Remove");
    // An item on show cannot be added twice; spacing can.
    palette->setCurrentRow(rowOf(palette, DeviceToolbar::kHome));
    EXPECT_FALSE(sheet->findChild<QPushButton*>(QStringLiteral("ToolBar_Add"))->isEnabled());
    // The selected row decides where an added item goes. With row 0 selected the separator lands
    // at 1, and the space lands at 2 without a new selection, so the insertion point moves along
    // with what was added.
    items->setCurrentRow(0);
    palette->setCurrentRow(rowOf(palette, DeviceToolbar::kSeparator));
    clickButton(sheet, "ToolBar_Add");
    palette->setCurrentRow(rowOf(palette, DeviceToolbar::kSpace));
    clickButton(sheet, "ToolBar_Add");
    items->setCurrentRow(rowOf(items, DeviceToolbar::kBackup));
    for (int i = 0; i < 3; ++i)
        clickButton(sheet, "ToolBar_MoveUp");
    // Rebuilds the expected order by hand. The 18 default items less the organizer plus two
    // spacers make 19, so size() - 4 is 15, which is three above the last index, 18, where the
    // backup item started.
    QStringList arranged = DeviceToolbar::defaultItemIdentifiers(false);
    arranged.removeAll(DeviceToolbar::kOrganizer);
    arranged.insert(1, DeviceToolbar::kSeparator);
    arranged.insert(2, DeviceToolbar::kSpace);
    arranged.move(arranged.lastIndexOf(DeviceToolbar::kBackup), arranged.size() - 4);
    EXPECT_EQ(joined(toolbar->itemIdentifiers()), joined(arranged));
    EXPECT_EQ(shownItems(*toolbar), joined(arranged)) << "the toolbar follows the sheet at once";
    EXPECT_EQ(toolbar->item(DeviceToolbar::kOrganizer), nullptr);
    EXPECT_TRUE(toolbar->item(DeviceToolbar::kBackup)->isEnabled());
    platform::gui::saveGrab(sheet, QStringLiteral("devicewindow-toolbar-customize"));
    clickButton(sheet, "ToolBar_Done");
    // No event loop is running here, so a sheet released with deleteLater would linger. Delivering
    // the deferred deletions by hand lets the next line see that it is gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(toolbar->customization()->customizeSheet());

    // Put back from the toolbar's menu, the organizer goes where the default
    // set has it and answers for the phone at once (here: off).
    menu.reset(toolbar->customization()->makeContextMenu());
    auto* organizer = menu->findChild<QAction*>(DeviceToolbar::kOrganizer);
    ASSERT_TRUE(organizer);
    EXPECT_EQ(organizer->text(), QStringLiteral("Organizer"));
    EXPECT_FALSE(organizer->isChecked());
    // setChecked emits toggled and not triggered, so the menu has to act on the change of the tick
    // itself.
    organizer->setChecked(true);
    ASSERT_NE(toolbar->item(DeviceToolbar::kOrganizer), nullptr);
    EXPECT_FALSE(toolbar->item(DeviceToolbar::kOrganizer)->isEnabled());
    // Inserting at the media center's index puts the organizer directly in front of it, its
    // neighbour in the default set, although the user's spacers and the moved backup item stay
    // where they were.
    arranged.insert(arranged.indexOf(DeviceToolbar::kMediaCenter), DeviceToolbar::kOrganizer);
    EXPECT_EQ(shownItems(*toolbar), joined(arranged));

    // The next phone window opens as arranged; a history window keeps the
    // default set of its kind.
    DeviceToolbar next(false, &recorder);
    EXPECT_EQ(shownItems(next), joined(arranged));
    DeviceToolbar history(true, &recorder);
    EXPECT_EQ(shownItems(history), joined(DeviceToolbar::defaultItemIdentifiers(true)));
}

// The history toolbar's restore pop-up stays the restore item's view when the
// user takes the item out and puts it back.
TEST(DeviceToolbar, TheRestorePopUpComesBackWithItsItem)
{
    auto& defaults = platform::UserDefaults::standard();
    // A history toolbar alone is rearranged here, so clearing that one key is enough.
    const auto forget = [&] { defaults.remove(DeviceToolbar::toolbarIdentifier(true)); };
    forget();
    const auto cleanUp = qScopeGuard(forget);
    ToolbarRecorder recorder;
    QWidget window;
    auto* toolbar = new DeviceToolbar(true, &recorder, &window);
    auto* popUp = new QComboBox;
    popUp->resize(140, 24);
    toolbar->setRestoreView(popUp);
    window.show();
    // Showing the window posts events that settle the toolbar's layout; they have to run before
    // the pop-up's visibility means anything. The same holds after the item is put back below.
    QCoreApplication::processEvents();
    ASSERT_TRUE(popUp->isVisible());
    toolbar->customization()->setItemShown(DeviceToolbar::kRestoreDevice, false);
    EXPECT_EQ(toolbar->item(DeviceToolbar::kRestoreDevice), nullptr);
    EXPECT_FALSE(popUp->isVisible());
    EXPECT_EQ(popUp->parentWidget(), toolbar) << "kept by the toolbar while out of it";
    toolbar->customization()->setItemShown(DeviceToolbar::kRestoreDevice, true);
    EXPECT_EQ(toolbar->itemIdentifiers().last(), DeviceToolbar::kRestoreDevice);
    // The restore item is a QWidgetAction, which is how a toolbar can show a widget in place of a
    // button. The cast, the default widget and widgetForAction together prove that the very same
    // pop-up is back, and not a copy.
    auto* holder = qobject_cast<QWidgetAction*>(toolbar->item(DeviceToolbar::kRestoreDevice));
    ASSERT_TRUE(holder);
    EXPECT_EQ(holder->defaultWidget(), popUp);
    QCoreApplication::processEvents();
    EXPECT_TRUE(popUp->isVisible());
    EXPECT_EQ(toolbar->widgetForAction(holder), popUp);
}

} // namespace

// A lost phone: Home says "Disconnected" and its menu's Connect asks the
// window; back, Home is Home again. A history window has no Connect.
TEST(DeviceToolbar, HomeSaysThePhoneIsDisconnectedAndOffersConnect)
{
    ToolbarRecorder recorder;
    DeviceToolbar toolbar(false, &recorder);
    QAction* home = toolbar.item(DeviceToolbar::kHome);
    QAction* connect = toolbar.connectAgainAction();
    ASSERT_TRUE(home && connect);
    ASSERT_TRUE(home->menu());
    // Connect is the sole entry of Home's menu and is the same action that connectAgainAction()
    // returns, so enabling it in one place covers both.
    EXPECT_EQ(home->menu()->actions(), QList<QAction*>{connect});
    EXPECT_EQ(home->text(), QStringLiteral("Home"));
    EXPECT_FALSE(connect->isEnabled());

    toolbar.showPhoneLost(true);
    EXPECT_EQ(home->text(), QStringLiteral("Disconnected"));
    EXPECT_TRUE(home->toolTip().contains(QStringLiteral("disconnected"))) << home->toolTip().toStdString();
    EXPECT_TRUE(connect->isEnabled());
    // The menu entry and the item itself have to stay separate: Connect asks for a new connection,
    // and a click on Home still passes on Home's identifier even while its label says the phone is
    // lost.
    connect->trigger();
    home->trigger();
    EXPECT_EQ(recorder.calls, (QStringList{QStringLiteral("connectAgain"), DeviceToolbar::kHome}))
        << "Home still shows the connection center";

    // Label, tip and the state of Connect have to change back together, or the item would go on
    // describing a lost phone after its return.
    toolbar.showPhoneLost(false);
    EXPECT_EQ(home->text(), QStringLiteral("Home"));
    EXPECT_EQ(home->toolTip(), QStringLiteral("Show the phone's connection center"));
    EXPECT_FALSE(connect->isEnabled());

    DeviceToolbar history(true, &recorder);
    EXPECT_EQ(history.connectAgainAction(), nullptr);
    EXPECT_EQ(history.item(DeviceToolbar::kHome)->menu(), nullptr);
}
