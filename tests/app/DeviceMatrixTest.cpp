/*
 * Checks the pane in which the user picks, connects and removes phones. A typical test fills a
 * MatrixFixture with list entries, drives the pane (m.pane) by mouse, keys or direct calls, lets
 * time pass with runFor, and then reads the device list, the program controller and the files on
 * disk. Two numberings run side by side: cell positions, used by cellAt and selectColumn, and list
 * indexes, used by tags, lastItem and deviceEntry. They part as soon as an entry without a cell
 * stands before one that has a cell. The grid and picture rules are static functions, so their
 * tests need no pane.
 */
#include "DeviceMatrixFixture.h"
#include "SimulatedUsbPhone.h"
#include "TarnexTestSupport.h"

#include "app/MatrixDeviceSelectionController.h"
#include "app/TarnexProgramServices.h"
#include "app/TarnexDeviceMatrix.h"
#include "app/TarnexKeys.h"
#include "widgets/TarnexAlertSheet.h"

#include "DeviceDBTestSupport.h"
#include "device/DeviceList.h"
#include "device/MFDeviceInfo.h"
#include "device/qvDeviceDB.h"
#include "platform/PropertyList.h"
#include "platform/SyncChange.h"
#include "sync/SyncEngineHandler.h"
#include "syncengine/ISyncClient.h"
#include "syncengine/ISyncManager.h"
#include "syncengine/SyncEngineNames.h"
#include "platform/NotificationCenter.h"
#include "platform/Paths.h"
#include "platform/UsbRegistrySimulated.h"
#include "PhoneSimulator.h"
#include "platform/bluetooth/BluetoothStackSimulated.h"
#include "platform/gui/TestArtifacts.h"
#include "VirtualTime.h"
#include "widgets/PhoneButtonOnBlackCell.h"

#include <QApplication>
#include <QDir>
#include <QEnterEvent>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <cstdlib>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

namespace app_tests {
namespace {

using testing_support::runFor;

// Four entries give two cells: the unpaired Bluetooth phone at index 0 and the bare entry at index
// 3 are passed over, while the others keep their order.
TEST(DeviceMatrix, ShowsUSBAndPairedPhonesTaggedWithTheirListIndex)
{
    MatrixFixture m({btPhone(QStringLiteral("35400000000001"), QStringLiteral("Gone"), kUnpairedAddress),
                     btPhone(QStringLiteral("35400000000002"), QStringLiteral("Paired"), kPairedAddress),
                     usbPhone(QStringLiteral("35400000000003"), QStringLiteral("Cable")),
                     phoneEntry(QStringLiteral("35400000000004"), QStringLiteral("Nowhere"))});
    ASSERT_NE(m.pane, nullptr);
    EXPECT_EQ(m.names(), (QStringList{QStringLiteral("Paired"), QStringLiteral("Cable")}));
    // A tag is the entry's position in the device list, not the cell's. Cell 0 stands for entry 1
    // and cell 1 for entry 2, so code that took a cell number for a list index would reach the
    // wrong phone.
    EXPECT_EQ(m.tags(), (QList<int>{1, 2}));
    EXPECT_EQ(m.pane->statusLine()->text(), QStringLiteral("Choose your phone, or add a new one."));
}

// The unpaired entry takes no cell, so a click on cell 0 has to be led through the tag to entry 1.
// The serial number ending in 2 and the paired address show that this entry reached the phone
// object.
TEST(DeviceMatrix, ClickOnAPairedPhoneAfterAnUnpairedOneConnectsItOverBluetooth)
{
    MatrixFixture m({btPhone(QStringLiteral("35400000000001"), QStringLiteral("Gone"), kUnpairedAddress),
                     btPhone(QStringLiteral("35400000000002"), QStringLiteral("Paired"), kPairedAddress)});
    ASSERT_NE(m.pane, nullptr);
    ASSERT_EQ(m.pane->matrix()->numberOfCells(), 1);
    QTest::mouseClick(m.pane->matrix()->cellAt(0), Qt::LeftButton);
    // Connecting may go on after the click has returned, so the results are read after two seconds
    // of run time.
    runFor(2.0);
    const std::shared_ptr<MirrovanceDevice> phone = m.f->tarnex->phoneObject();
    EXPECT_EQ(phone->connType(), QStringLiteral("Bluetooth"));
    EXPECT_EQ(phone->dorvantiDict().value(QStringLiteral("Common.SerialNo")).toString(),
              QStringLiteral("35400000000002"));
    const QVariantMap properties = phone->getPropertiesDictionary();
    EXPECT_EQ(properties.value(QStringLiteral("Wizard.BluetoothAddress")).toString(), kPairedAddress);
    EXPECT_EQ(properties.value(QStringLiteral("Wizard.ModelName")).toString(), QStringLiteral("SL78H"));
    EXPECT_EQ(properties.value(QStringLiteral("Wizard.QuorvalisDeviceID")).toInt(), 15320);
    EXPECT_FALSE(m.f->tarnex->newPhone());   // the entry has a sync mode
    // The last chosen phone is remembered by list index, hence 1 although cell 0 was clicked.
    EXPECT_EQ(m.pane->lastItem(), 1);
    EXPECT_EQ(m.f->tarnex->currentPaneIndex(), int(TarnexController::kConnectingIndex));
    EXPECT_TRUE(m.f->xtLines().join(QLatin1Char('\n')).contains(QStringLiteral("LG SL78H ++++")));
}

// One entry carries two separate traits: device ID 0 belongs to no model row, so connecting fails,
// and the missing Common.SyncMode makes the phone count as new.
TEST(DeviceMatrix, PhoneWithoutSyncModeIsNewAndAModelWithoutRowCannotConnect)
{
    QVariantMap unknownModel = btPhone(QStringLiteral("35400000000002"), QStringLiteral("Odd"), kPairedAddress);
    unknownModel.insert(QStringLiteral("Common.qvDeviceID"), 0);
    unknownModel.remove(QStringLiteral("Common.SyncMode"));
    MatrixFixture m({unknownModel});
    ASSERT_NE(m.pane, nullptr);
    EXPECT_FALSE(m.pane->connectViaBluetooth(unknownModel));
    m.pane->matrix()->setFocus();
    m.pane->matrix()->selectColumn(0);
    // Return connects the chosen cell as a click does. The attempt fails and the matrix pane stays
    // in place, yet newPhone is set, so that flag does not depend on the connection succeeding.
    QTest::keyClick(m.pane->matrix(), Qt::Key_Return);
    runFor(2.0);
    EXPECT_TRUE(m.f->tarnex->newPhone());
    EXPECT_EQ(m.f->tarnex->currentPaneIndex(), int(TarnexController::kMatrixIndex));
}

// Removal takes two steps: the Delete key only opens the alert sheet, and the entry goes once the
// alternate button is clicked. Cancel is the default button, so the harmless answer is the preset
// one.
TEST(DeviceMatrix, RemoveAsksFirstAndDeletesTheEntryOfTheChosenCell)
{
    MatrixFixture m({btPhone(QStringLiteral("35400000000001"), QStringLiteral("Gone"), kUnpairedAddress),
                     btPhone(QStringLiteral("35400000000002"), QStringLiteral("Paired"), kPairedAddress),
                     usbPhone(QStringLiteral("35400000000003"), QStringLiteral("Cable"))});
    ASSERT_NE(m.pane, nullptr);
    m.pane->matrix()->setFocus();
    m.pane->matrix()->selectColumn(0);
    QTest::keyClick(m.pane->matrix(), Qt::Key_Delete);
    TarnexAlertSheet* sheet = m.f->tarnex->alertSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->titleLabel()->text(), QStringLiteral("Remove this phone?"));
    EXPECT_EQ(sheet->defaultButton()->text(), QStringLiteral("Cancel"));
    EXPECT_EQ(sheet->alternateButton()->text(), QStringLiteral("Remove"));
    sheet->defaultButton()->click();
    runFor(0.5);
    EXPECT_EQ(m.f->list->count(), 3);

    // The matrix gets neither focus nor selection anew here, so cancelling must have left both as
    // they were for the second key press to work.
    QTest::keyClick(m.pane->matrix(), Qt::Key_Delete);
    ASSERT_TRUE(m.f->tarnex->alertSheet()->isVisible());
    m.f->tarnex->alertSheet()->alternateButton()->click();
    runFor(0.5);
    ASSERT_EQ(m.f->list->count(), 2);
    // Cell 0 stood for entry 1, so that entry goes and entry 0 stays, though it has no cell. Cable
    // moves from index 2 to 1 and its tag must follow: the old tag 2 would point past the end of a
    // list of two.
    EXPECT_EQ(m.f->list->deviceEntry(0)->value(QStringLiteral("Common.SerialNo")).toString(),
              QStringLiteral("35400000000001"));
    EXPECT_EQ(m.f->list->deviceEntry(1)->value(QStringLiteral("Common.SerialNo")).toString(),
              QStringLiteral("35400000000003"));
    EXPECT_EQ(m.names(), QStringList{QStringLiteral("Cable")});
    EXPECT_EQ(m.tags(), QList<int>{1});
}

// The second phone is the control: it would reveal a removal that clears the whole hub or the
// whole temporary-data folder instead of one phone's share.
TEST(DeviceMatrix, ARemovedPhoneLosesItsHubClientAndTemporaryDataAndTheOthersKeepTheirs)
{
    MatrixFixture m({usbPhone(QStringLiteral("35400000000005"), QStringLiteral("Gone soon")),
                     usbPhone(QStringLiteral("35400000000006"), QStringLiteral("Kept"))});
    ASSERT_NE(m.pane, nullptr);
    m.f->tarnex->setServices(std::make_unique<TarnexProgramServices>(*m.f->list));
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString description = folder.filePath(QStringLiteral("phone.plist"));
    ASSERT_TRUE(platform::plist::writeFile(
        description, QVariantMap{{platform::ISyncClientDescriptionEntitiesKey,
                                  QVariantList{platform::entity::Contact, platform::entity::PhoneNumber}}}));
    platform::ISyncManager& hub = platform::ISyncManager::sharedManager();
    // These are copies of the maps. Entry 0 leaves the list further down, and the client names and
    // folder paths must come from values that do not change with it.
    const QVariantMap removed = *m.f->list->deviceEntry(0);
    const QVariantMap kept = *m.f->list->deviceEntry(1);
    const QString removedClient = createClientName(MFDeviceInfo::createUniqueName(removed));
    const QString keptClient = createClientName(MFDeviceInfo::createUniqueName(kept));
    ASSERT_NE(removedClient, keptClient);
    // The hub is one shared object, so clients registered here would outlast the test. The guard
    // also runs when a failed ASSERT returns early, and it looks each client up first because the
    // removed one should be gone by then.
    const auto cleanUp = qScopeGuard([&] {
        for (const QString& name : {removedClient, keptClient})
            if (const auto client = hub.clientWithIdentifier(name))
                hub.unregisterClient(client);
    });
    for (const QString& name : {removedClient, keptClient})
        ASSERT_TRUE(hub.registerClientWithIdentifier(name, description));
    const QDir removedData(devicematrix::tempDataPath(removed));
    const QDir keptData(devicematrix::tempDataPath(kept));
    // The folders have to exist before the removal, otherwise the later check that the first one
    // is gone would prove nothing.
    for (const QDir& data : {removedData, keptData})
        ASSERT_TRUE(QDir().mkpath(data.filePath(QStringLiteral("Other Data"))));

    m.pane->matrix()->setFocus();
    m.pane->matrix()->selectColumn(0);
    QTest::keyClick(m.pane->matrix(), Qt::Key_Delete);
    ASSERT_TRUE(m.f->tarnex->alertSheet() && m.f->tarnex->alertSheet()->isVisible());
    m.f->tarnex->alertSheet()->alternateButton()->click();
    runFor(0.5);
    ASSERT_EQ(m.f->list->count(), 1);
    EXPECT_FALSE(hub.clientWithIdentifier(removedClient)) << "the hub keeps change logs for a phone that is gone";
    EXPECT_FALSE(removedData.exists());
    EXPECT_TRUE(hub.clientWithIdentifier(keptClient));
    EXPECT_TRUE(keptData.exists());
}

TEST(DeviceMatrix, SwitchOffSyncTurnsBothEnvironmentsOffDeletesTheStateFilesAndTells)
{
    MatrixFixture m({btPhone(QStringLiteral("35400000000001"), QStringLiteral("Gone"), kUnpairedAddress),
                     withSyncEngine(usbPhone(QStringLiteral("35400000000003"), QStringLiteral("Cable")), true),
                     usbPhone(QStringLiteral("35400000000004"), QStringLiteral("Plain"))});
    ASSERT_NE(m.pane, nullptr);
    // The arguments are list indexes: the unpaired phone has no cell but still counts as 0, so
    // Cable is 1 and Plain is 2. Plain has no sync engine to switch off.
    EXPECT_TRUE(m.pane->canSwitchOffSync(1));
    EXPECT_FALSE(m.pane->canSwitchOffSync(2));

    const QDir other(QDir(devicematrix::tempDataPath(*m.f->list->deviceEntry(1))).filePath(QStringLiteral("Other Data")));
    ASSERT_TRUE(QDir().mkpath(other.path()));
    const QStringList entities{QStringLiteral("Contacts"), QStringLiteral("Calendar"), QStringLiteral("Notes"),
                               QStringLiteral("Bookmarks")};
    // Empty files are enough, one for each entity, since the test later asks only whether they
    // still exist.
    for (const QString& entity : entities) {
        QFile file(other.filePath(QStringLiteral("SyncEngine-State-") + entity));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    QString posted;
    // The lambda writes to a local variable by reference, so the observer is taken away right
    // after the call. As this happens before runFor, the notification has to arrive while
    // switchOffSync is running and not later from the event loop.
    const auto token = platform::NotificationCenter::defaultCenter().addObserver(
        nullptr, QStringLiteral("DZ-SyncEngineSwitchedOnOff"), nullptr,
        [&](const platform::Notification& n) { posted = n.userInfo.value(QStringLiteral("object")).toString(); });
    m.pane->switchOffSync(1);
    platform::NotificationCenter::defaultCenter().removeObserver(token);
    runFor(0.5);

    const DeviceList::Entry entry = m.f->list->deviceEntry(1);
    EXPECT_FALSE(entry->value(QStringLiteral("Common.SyncEnvironment")).toMap().value(QStringLiteral("SyncEngineEnabled")).toBool());
    EXPECT_FALSE(
        entry->value(QStringLiteral("Common.SyncWorkEnvironment")).toMap().value(QStringLiteral("SyncEngineEnabled")).toBool());
    // A missing key also reads as false through toMap and toBool, so the checks above would pass
    // on an entry that had lost its work environment. This one makes sure it was changed and not
    // dropped.
    EXPECT_TRUE(entry->value(QStringLiteral("Common.SyncWorkEnvironment")).isValid());
    for (const QString& entity : entities)
        EXPECT_FALSE(QFile::exists(other.filePath(QStringLiteral("SyncEngine-State-") + entity))) << entity.toStdString();
    EXPECT_EQ(posted, QStringLiteral("35400000000003"));
    EXPECT_FALSE(m.pane->canSwitchOffSync(1));
}

// The chosen phone is lit while the list has the focus; once the focus left
// it, the choice stays but shows no longer.
TEST(DeviceMatrix, TheChosenPhoneIsLitOnlyWhileTheListHasTheFocus)
{
    MatrixFixture m({usbPhone(QStringLiteral("35400000000003"), QStringLiteral("First")),
                     usbPhone(QStringLiteral("35400000000004"), QStringLiteral("Second"))});
    ASSERT_NE(m.pane, nullptr);
    TarnexDeviceMatrix* matrix = m.pane->matrix();
    QWidget* window = matrix->window();
    window->show();
    // Keyboard focus counts only in the active window, so the window is shown and activated before
    // the matrix asks for it.
    QApplication::setActiveWindow(window);
    matrix->setFocus();
    ASSERT_TRUE(matrix->hasFocus());
    matrix->selectColumn(1);
    PhoneButtonOnBlackCell* chosen = matrix->cellAt(1);
    ASSERT_NE(chosen, nullptr);
    EXPECT_TRUE(chosen->isInTrack());
    matrix->clearFocus();
    // The light may take a while to go out, so the state is polled every 0.05 seconds for up to 3.
    // Lighting again, by contrast, is expected at once.
    EXPECT_TRUE(testing_support::runUntil([&] { return !chosen->isInTrack(); }, 3.0, 0.05))
        << "no light without the focus";
    EXPECT_EQ(matrix->selectedColumn(), 1);
    matrix->setFocus();
    EXPECT_TRUE(chosen->isInTrack()) << "the focus back lights it again";
}

// The choice stops at either end and does not wrap round: with two cells, a second Right stays on
// 1.
TEST(DeviceMatrix, ArrowKeysMoveAndTheMenuActsOnTheChosenPhone)
{
    MatrixFixture m({usbPhone(QStringLiteral("35400000000003"), QStringLiteral("First")),
                     withSyncEngine(usbPhone(QStringLiteral("35400000000004"), QStringLiteral("Second")), true)});
    ASSERT_NE(m.pane, nullptr);
    TarnexDeviceMatrix* matrix = m.pane->matrix();
    matrix->setFocus();
    matrix->selectColumn(0);
    QTest::keyClick(matrix, Qt::Key_Right);
    EXPECT_EQ(matrix->selectedColumn(), 1);
    QTest::keyClick(matrix, Qt::Key_Right);
    EXPECT_EQ(matrix->selectedColumn(), 1);
    QTest::keyClick(matrix, Qt::Key_Left);
    EXPECT_EQ(matrix->selectedColumn(), 0);

    // The caller owns the menu that contextMenuFor returns; the unique_ptrs delete both when the
    // test ends.
    std::unique_ptr<QMenu> first(matrix->contextMenuFor(0));
    std::unique_ptr<QMenu> second(matrix->contextMenuFor(1));
    QStringList titles;
    for (QAction* action : second->actions())
        titles << action->text();
    EXPECT_EQ(titles, (QStringList{QStringLiteral("Connect"), QStringLiteral("Remove phone"),
                                   QStringLiteral("Switch Off Sync")}));
    // Actions are picked by position, which is why the order of the titles was checked first: 1
    // removes the phone and 2 switches sync off. The phone without a sync engine still has the
    // third item, but disabled.
    EXPECT_FALSE(first->actions().at(2)->isEnabled());
    EXPECT_TRUE(second->actions().at(2)->isEnabled());
    // The menu's removal goes through the same question as the Delete key, so nothing is deleted
    // until the sheet is answered.
    second->actions().at(1)->trigger();
    ASSERT_NE(m.f->tarnex->alertSheet(), nullptr);
    EXPECT_TRUE(m.f->tarnex->alertSheet()->isVisible());
    m.f->tarnex->alertSheet()->defaultButton()->click();
}

TEST(DeviceMatrix, PictureBoxAndSyncBadge)
{
    struct Case {
        QSize cell;
        QSize box;
    };
    // The numbers fit this rule: the box is the cell less 24 in height, and when that leaves under
    // 64, both sides grow until the height is 64. For 100 x 56, the height left is 32, so doubling
    // gives 200 x 64. For 60 x 80, it is 56, and 60 * 64 / 56 = 68.6 is cut to 68.
    const Case cases[] = {{{100, 110}, {100, 86}}, {{100, 88}, {100, 64}}, {{100, 56}, {200, 64}}, {{60, 80}, {68, 64}}};
    for (const Case& c : cases)
        EXPECT_EQ(TarnexDeviceMatrix::pictureBox(c.cell), c.box) << c.cell.width() << "x" << c.cell.height();

    // An 86 x 86 picture fits the 100 x 86 box unscaled, so pixels can be compared one to one. The
    // badge's corner spans x 0 to 27 and y 58 to 85: (14, 71) lies inside it, (40, 71) to its
    // right and (14, 40) above it.
    QImage red(86, 86, QImage::Format_ARGB32_Premultiplied);
    red.fill(Qt::red);
    const QImage plain = TarnexDeviceMatrix::cellPicture(red, {100, 110}, false);
    const QImage badged = TarnexDeviceMatrix::cellPicture(red, {100, 110}, true);
    ASSERT_EQ(badged.size(), QSize(86, 86));
    EXPECT_EQ(plain.pixelColor(14, 71), QColor(Qt::red));
    // The badge's middle replaces the picture; the picture stays outside the
    // 28 x 28 corner.
    EXPECT_NE(badged.pixelColor(14, 71), QColor(Qt::red));
    EXPECT_EQ(badged.pixelColor(40, 71), QColor(Qt::red));
    EXPECT_EQ(badged.pixelColor(14, 40), QColor(Qt::red));
}

// The saved picture is meant for the eye. The test itself asks only for two cells and takes an
// empty result from saveGrab as a failure.
TEST(DeviceMatrix, ArtifactTwoPhonesWithASyncBadge)
{
    MatrixFixture m({usbPhone(QStringLiteral("35400000000003"), QStringLiteral("KU990")),
                     withSyncEngine(usbPhone(QStringLiteral("35400000000004"), QStringLiteral("GD900")), true)});
    ASSERT_NE(m.pane, nullptr);
    EXPECT_EQ(m.pane->matrix()->numberOfCells(), 2);
    EXPECT_FALSE(platform::gui::saveGrab(m.f->window.get(), QStringLiteral("device-matrix-two-phones")).isEmpty());
}

// Gives each phone its own serial number by padding the index to two digits: 0 becomes
// 35400000000100 and 7 becomes 35400000000107. Names run KU990, KU991 and so on, which stays in
// that form for counts up to 10.
QVariantList usbPhones(int count)
{
    QVariantList phones;
    for (int i = 0; i < count; ++i)
        phones << usbPhone(QStringLiteral("354000000001%1").arg(i, 2, 10, QLatin1Char('0')),
                           QStringLiteral("KU99%1").arg(i));
    return phones;
}

// Cells are 100 wide while there is room, then shrink together, but not below 64; phones that
// still do not fit go to further rows.
TEST(DeviceMatrix, GridTakesOneRowWhileThePhonesFitNarrowingDownToTheMinimum)
{
    struct Case {
        int width;
        int cells;
        int perRow;
        int cellWidth;
    };
    // The widths fit a gap of 2 between cells. Five in 440 give (440 - 4 * 2) / 5 = 86, rounded
    // down, and six give 430 / 6 = 71. Nine stay at six a row, because seven cells of 64 with six
    // gaps need 460. Width 0 still yields one cell of 64, so perRow can be used as a divisor.
    const Case cases[] = {{440, 1, 1, 100}, {440, 4, 4, 100}, {440, 5, 5, 86},  {440, 6, 6, 71},
                          {440, 9, 6, 71},  {300, 6, 4, 73},  {100, 3, 1, 100}, {0, 2, 1, 64}};
    for (const Case& c : cases) {
        const TarnexDeviceMatrix::Grid grid = TarnexDeviceMatrix::gridFor(c.width, c.cells);
        EXPECT_EQ(grid.perRow, c.perRow) << c.width << " " << c.cells;
        EXPECT_EQ(grid.cellWidth, c.cellWidth) << c.width << " " << c.cells;
    }
}

// The cells stand in rows from the top, as many to a row as the grid for the
// matrix's width says, each row in the middle, none outside the matrix.
void expectLaidOutForItsWidth(TarnexDeviceMatrix* matrix, const QString& what)
{
    // At least one cell must exist, as the margins are measured from cellAt(0). The expected grid
    // is taken from the matrix's present width, so the helper works after a resize too.
    const int count = matrix->numberOfCells();
    const TarnexDeviceMatrix::Grid grid = TarnexDeviceMatrix::gridFor(matrix->width(), count);
    EXPECT_GE(matrix->height(), matrix->heightForWidth(matrix->width())) << what.toStdString();
    for (int i = 0; i < count; ++i) {
        const QRect cell = matrix->cellAt(i)->geometry();
        // The whole-number quotient is the row: with four to a row, cells 0 to 3 lie at y 0 and
        // cells 4 to 7 one cell height lower.
        EXPECT_EQ(cell.y(), (i / grid.perRow) * TarnexDeviceMatrix::kCellHeight) << what.toStdString() << " " << i;
        EXPECT_TRUE(matrix->rect().contains(cell)) << what.toStdString() << " " << i;
    }
    const int inRow = std::min(count, grid.perRow);
    const int left = matrix->cellAt(0)->x();
    // QRect::right() is the last column inside the rectangle, hence the extra 1. Left and right
    // margins may differ by one pixel when the space left over is odd.
    const int right = matrix->width() - matrix->cellAt(inRow - 1)->geometry().right() - 1;
    EXPECT_LE(std::abs(left - right), 1) << what.toStdString();
}

TEST(DeviceMatrix, AllKnownPhonesShowInOneRowWhileTheyFitAndAreLaidOutAgainOnResize)
{
    // Eight phones overflow the row: six cells of at least 64 with five gaps of 2 need 394, seven
    // would need 460, and the fixture's matrix is expected to be between the two.
    for (int count : {2, 6, 8}) {
        MatrixFixture m(usbPhones(count));
        ASSERT_NE(m.pane, nullptr);
        TarnexDeviceMatrix* matrix = m.pane->matrix();
        ASSERT_EQ(matrix->numberOfCells(), count);
        expectLaidOutForItsWidth(matrix, QStringLiteral("%1 phones").arg(count));
        const TarnexDeviceMatrix::Grid grid = TarnexDeviceMatrix::gridFor(matrix->width(), count);
        EXPECT_EQ(grid.perRow, std::min(count, 6)) << count;
        // The first row is in sight in the window.
        QWidget* pane = m.f->tarnex->paneView();
        for (int i = 0; i < grid.perRow && i < count; ++i) {
            const QRect shown(matrix->cellAt(i)->mapTo(pane, QPoint()), matrix->cellAt(i)->size());
            EXPECT_TRUE(pane->rect().contains(shown)) << count << " " << i;
        }
    }

    // A narrower pane: the same six phones in two rows.
    MatrixFixture m(usbPhones(6));
    ASSERT_NE(m.pane, nullptr);
    TarnexDeviceMatrix* matrix = m.pane->matrix();
    EXPECT_FALSE(platform::gui::saveGrab(m.f->window.get(), QStringLiteral("device-matrix-six-phones")).isEmpty());
    // The matrix's grandparent is resized and the matrix has to follow. Near 300 wide, four cells
    // fit (4 * 64 + 3 * 2 = 262) and five do not (328), so cell 4 opens the second row.
    QWidget* area = matrix->parentWidget()->parentWidget();
    area->resize(300, area->height());
    ASSERT_LT(matrix->width(), 302);
    EXPECT_EQ(matrix->cellAt(4)->y(), TarnexDeviceMatrix::kCellHeight);
    expectLaidOutForItsWidth(matrix, QStringLiteral("narrower"));
}

// The bounding box of the pixels of a colour.
QRect areaOf(const QImage& image, QColor colour)
{
    // Starts as a null rectangle, which adds nothing to a union, and stays null if no pixel
    // matches. The colour must match exactly, so blended edge pixels are left out; callers allow
    // one pixel of error for that.
    QRect area;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y) == colour)
                area |= QRect(x, y, 1, 1);
    return area;
}

// Sizes and badge positions are given in points, while pixelColor counts pixels. With a ratio of
// 2, the point (14, 71) is the pixel (28, 142), hence the doubled coordinates.
TEST(DeviceMatrix, APictureForAFinerScreenFillsItsBoxCentredRightOverTheName)
{
    // 64 x 112 points in 128 x 224 pixels, as the program's pictures load.
    QImage red(128, 224, QImage::Format_ARGB32_Premultiplied);
    red.fill(Qt::red);
    red.setDevicePixelRatio(2);
    const QImage fitted = TarnexDeviceMatrix::cellPicture(red, {100, 110}, true);
    // The height is the limit: 112 points shrink to 86, and the width follows as 64 * 86 / 112 =
    // 49.1, so 49. The ratio must stay 2, or the picture would be drawn at twice that size.
    EXPECT_EQ(fitted.deviceIndependentSize().toSize(), QSize(49, 86));
    EXPECT_EQ(fitted.devicePixelRatio(), 2.0);
    // The badge in the lower left corner, in points.
    EXPECT_NE(fitted.pixelColor(2 * 14, 2 * 71), QColor(Qt::red));
    EXPECT_EQ(fitted.pixelColor(2 * 40, 2 * 71), QColor(Qt::red));

    TarnexDeviceMatrix matrix;
    matrix.resize(440, TarnexDeviceMatrix::kCellHeight);
    matrix.addDevice(0, QStringLiteral("KU990"), red, false);
    PhoneButtonOnBlackCell* cell = matrix.cellAt(0);
    // areaOf counts pure red only, so the cell is lit and given a second before it is grabbed; a
    // picture still dimmed would not be found.
    cell->doHighlite(true);
    runFor(1.0);
    const QImage shot = cell->grab().toImage();
    const QRect picture = areaOf(shot, Qt::red);
    EXPECT_NEAR(picture.width(), 49, 1);
    EXPECT_NEAR(picture.height(), 86, 1);
    // Compares the free columns on both sides. A 49 wide picture in a 100 wide cell leaves 51,
    // which can only split into 25 and 26.
    EXPECT_LE(std::abs(picture.left() - (cell->width() - 1 - picture.right())), 1) << "centred";
    // The name's first row of pixels comes right under the picture.
    int nameTop = -1;
    // Looks downwards from the picture for the first row with a light, visible pixel, taken as the
    // top of the name. The break leaves the inner loop and the nameTop test ends the outer one. If
    // nothing is found, nameTop stays -1 and the next check fails.
    for (int y = picture.bottom() + 1; y < shot.height() && nameTop < 0; ++y)
        for (int x = 0; x < shot.width(); ++x)
            if (shot.pixelColor(x, y).alpha() > 0 && shot.pixelColor(x, y).lightness() > 128) {
                nameTop = y;
                break;
            }
    EXPECT_GT(nameTop, picture.bottom());
    EXPECT_LE(nameTop - picture.bottom(), 12);

    // A name wider than a narrowed cell is cut with an ellipsis; screen
    // readers get it whole.
    TarnexDeviceMatrix narrow;
    // Two cells share 150 less one gap of 2, which makes 74 each: too narrow for the long name,
    // wide enough for KU990.
    narrow.resize(150, TarnexDeviceMatrix::kCellHeight);
    narrow.show();
    const QString longName = QStringLiteral("LG KU990 Viewty Touch");
    narrow.addDevice(0, longName, red, false);
    narrow.addDevice(1, QStringLiteral("KU990"), red, false);
    ASSERT_EQ(narrow.cellAt(0)->width(), 74);
    EXPECT_TRUE(narrow.cellAt(0)->text().endsWith(QChar(0x2026))) << narrow.cellAt(0)->text().toStdString();
    EXPECT_EQ(narrow.cellAt(0)->accessibleName(), longName);
    EXPECT_EQ(narrow.cellAt(1)->text(), QStringLiteral("KU990"));
}

TEST(DeviceMatrix, CellsMadeWhileTheWindowIsInactiveBrightenOnceItIsActive)
{
    MatrixFixture m(usbPhones(2));
    ASSERT_NE(m.pane, nullptr);
    QApplication::setActiveWindow(nullptr);
    // Builds the cells again while no window is active. They must watch the pointer from the
    // start, as nothing later in the test makes them again.
    m.pane->updateDeviceList();
    TarnexDeviceMatrix* matrix = m.pane->matrix();
    ASSERT_EQ(matrix->numberOfCells(), 2);
    for (int i = 0; i < 2; ++i)
        EXPECT_TRUE(matrix->cellAt(i)->isTracking()) << i;

    m.f->window->activateWindow();
    QApplication::setActiveWindow(m.f->window.get());
    ASSERT_TRUE(matrix->isActiveWindow());
    PhoneButtonOnBlackCell* cell = matrix->cellAt(1);
    // The enter event is made by hand and sent straight to the cell, so the result does not depend
    // on where the real pointer is.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), cell->mapToGlobal(QPointF(5, 5)));
    QApplication::sendEvent(cell, &enter);
    EXPECT_TRUE(cell->isInTrack());
}

// Follows the pane through its tabs: Connect shows the phone list and Centers belongs to an open
// phone. switchCenterTab changes the tab on request, while activate picks it from the connection
// state.
TEST(DeviceMatrix, TheTabsFollowThePhonesAndAnOpenPhoneShowsTheCenters)
{
    MatrixFixture m({usbPhone(QStringLiteral("35400000000003"), QStringLiteral("Cable"))}, 0.5);
    ASSERT_NE(m.pane, nullptr);
    EXPECT_EQ(m.pane->centerTab(), QStringLiteral("Connect"));
    EXPECT_FALSE(m.pane->isConnected());
    // "Connect" counts as shown whichever tab shows, so it is never switched to.
    const struct {
        const char* name;
        bool onConnect;
        bool onCenters;
    } cases[] = {{"", false, false}, {"Connect", true, true}, {"Centers", false, true}, {"FirstConnect", false, false}};
    // Run twice over the same names, first with Connect showing and then with Centers. The two
    // expected columns differ only for Centers; an empty or unknown name is refused in both.
    for (const auto& c : cases)
        EXPECT_EQ(m.pane->isCenterTab(QLatin1String(c.name)), c.onConnect) << c.name;
    m.pane->switchCenterTab(QStringLiteral("Centers"));
    EXPECT_EQ(m.pane->centerTab(), QStringLiteral("Centers"));
    for (const auto& c : cases)
        EXPECT_EQ(m.pane->isCenterTab(QLatin1String(c.name)), c.onCenters) << c.name;
    m.pane->switchCenterTab(QStringLiteral("Connect"));
    // Asking for Connect by name changes nothing, since isCenterTab already answers true for it.
    // The way back leads through activate.
    EXPECT_EQ(m.pane->centerTab(), QStringLiteral("Centers"));
    for (const char* unknown : {"", "Elsewhere"}) {
        m.pane->switchCenterTab(QLatin1String(unknown));
        EXPECT_EQ(m.pane->centerTab(), QStringLiteral("Centers")) << unknown;
    }
    // The rebuild happens while Centers shows, so the list is up to date when its tab returns.
    m.pane->updateDeviceList();
    EXPECT_EQ(m.names(), QStringList{QStringLiteral("Cable")}) << "the phones are made on any tab";

    // Without an open phone the list's tab comes back; once a phone is
    // connected the centers show.
    m.pane->activate();
    EXPECT_EQ(m.pane->centerTab(), QStringLiteral("Connect"));
    // The flag is set first and activate called after it, because the tab is worked out from the
    // flag at that moment.
    m.pane->setConnect(true);
    m.pane->activate();
    EXPECT_EQ(m.pane->centerTab(), QStringLiteral("Centers"));
    EXPECT_TRUE(m.pane->isConnected());

    // The pane's checks: it may always run, and it leaves the main window's
    // buttons as they are.
    EXPECT_TRUE(m.pane->checkRunningEnviroment());
    for (bool enabled : {true, false}) {
        // Both states are tried, so a validateButtons that forced the button either on or off
        // would fail in one of the rounds.
        m.f->tarnex->setMissingPhoneButtonEnabled(enabled);
        m.pane->validateButtons();
        EXPECT_EQ(m.f->tarnex->missingPhoneButton()->isEnabled(), enabled);
    }
}

TEST(DeviceMatrix, WithoutPhonesOrArchivesTheFirstConnectTabShows)
{
    SimulatedUsbPhone usb;
    MatrixFixture m({});
    ASSERT_NE(m.pane, nullptr);
    EXPECT_EQ(m.pane->centerTab(), QStringLiteral("FirstConnect"));
    // A phone kept only as an archive is enough for the list's tab.
    m.f->list->addHistoryDevice(std::make_shared<QVariantMap>(phoneEntry(QStringLiteral("35400000000009"))));
    // The tab is chosen anew by activate, so it is called again after the archive entry has joined
    // the list.
    m.pane->activate();
    EXPECT_EQ(m.pane->centerTab(), QStringLiteral("Connect"));
}

TEST(DeviceMatrix, TheMirrorArchiveIsNamedByModelAndSerialNumberWithItsAliasResolved)
{
    MatrixFixture m({}, 0);
    const QString mirrors = platform::paths::applicationSupportDirectory() + QStringLiteral("/Mirrors");
    QVariantMap entry = phoneEntry(QStringLiteral("35400000000011"));
    entry.insert(QStringLiteral("Common.qvDeviceID"), QStringLiteral("15320"));
    // Only the file name is compared at first, because the Mirrors folder may not exist yet and
    // its full path cannot then be resolved.
    EXPECT_EQ(QFileInfo(devicematrix::mirrorArchivePath(entry)).fileName(),
              QStringLiteral("S78H-35400000000011.dzmir"));
    // Remembers whether the folder was there before, so that the end of the test removes only a
    // folder it made itself. rmdir would also refuse one that is not empty.
    const bool hadMirrors = QFileInfo::exists(mirrors);
    ASSERT_TRUE(QDir().mkpath(mirrors));
    // Once the folder exists, the path comes back in canonical form, so the expected one is built
    // from the canonical folder as well.
    EXPECT_EQ(devicematrix::mirrorArchivePath(entry),
              QDir(QFileInfo(mirrors).canonicalFilePath()).filePath(QStringLiteral("S78H-35400000000011.dzmir")));
    // An archive kept elsewhere behind a link is named by where it is.
    QTemporaryDir elsewhere;
    const QString link = mirrors + QStringLiteral("/S78H-35400000000011.dzmir");
    ASSERT_TRUE(QFile::link(elsewhere.path(), link));
    EXPECT_EQ(devicematrix::mirrorArchivePath(entry), QFileInfo(elsewhere.path()).canonicalFilePath());
    // Removes the link and not the folder it points to. Left behind, it would make QFile::link
    // fail on the next run, as that call does not replace an existing name.
    QFile::remove(link);
    // Without a model row the name still carries the serial number.
    entry.insert(QStringLiteral("Common.qvDeviceID"), QStringLiteral("99999"));
    // ID 99999 has no model row, so only the end of the path is compared and the part before the
    // dash is left open.
    EXPECT_TRUE(devicematrix::mirrorArchivePath(entry).endsWith(QStringLiteral("-35400000000011.dzmir")));
    if (!hadMirrors)
        QDir().rmdir(mirrors);
}

// The serial number is the phone's own answer: one that would lead out of
// the temporary-data folder names no folder there, and removing that phone's
// data removes nothing.
TEST(DeviceMatrix, ASerialNumberThatLeavesTheTemporaryDataFolderNamesNone)
{
    MatrixFixture m({}, 0);
    const QString tempData = platform::paths::applicationSupportDirectory() + QStringLiteral("/TempData");
    // The file of an ordinary phone acts as the witness: it sits in the folder that a wrongly
    // resolved serial number could take along when its data is removed.
    const QString kept = tempData + QStringLiteral("/S78H-35400000000011/kept.txt");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(kept).path()));
    {
        QFile file(kept);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("kept");
    }
    // The serial number follows "S78H-" in the folder name. With "/.." the path would resolve to
    // TempData itself, and with "/../.." or "1/../.." to the folder above it. "a/b" stays below
    // TempData but would name a nested folder, and is refused too.
    for (const char* serial : {"", "..", "/..", "/../..", "1/../..", "a/b"}) {
        SCOPED_TRACE(serial);
        QVariantMap entry = phoneEntry(QString::fromLatin1(serial));
        entry.insert(QStringLiteral("Common.qvDeviceID"), QStringLiteral("15320"));
        EXPECT_TRUE(devicematrix::tempDataPath(entry).isEmpty());
        devicematrix::removeTempData(entry);
        EXPECT_TRUE(QFileInfo::exists(kept));
    }
    // The counter-check with a plain serial number: the path resolves and the removal works, so
    // the refusals above do not come from a function that never deletes anything.
    QVariantMap entry = phoneEntry(QStringLiteral("35400000000011"));
    entry.insert(QStringLiteral("Common.qvDeviceID"), QStringLiteral("15320"));
    EXPECT_EQ(devicematrix::tempDataPath(entry), QFileInfo(QFileInfo(kept).path()).canonicalFilePath());
    devicematrix::removeTempData(entry);
    EXPECT_FALSE(QFileInfo::exists(kept));
}

// Two ways to undo a phone: forgetPhone clears the data and the sync engine but keeps the entry,
// while cancelDeviceAdding also deletes the entry of the phone held by the phone object.
TEST(DeviceMatrix, ForgetKeepsTheEntryButNotItsDataAndCancelledAddingDropsTheChosenPhone)
{
    MatrixFixture m({withSyncEngine(usbPhone(QStringLiteral("35400000000003"), QStringLiteral("Cable")), true),
                     usbPhone(QStringLiteral("35400000000004"), QStringLiteral("Plain"))});
    ASSERT_NE(m.pane, nullptr);
    const QDir data(devicematrix::tempDataPath(*m.f->list->deviceEntry(0)));
    ASSERT_TRUE(QDir().mkpath(data.filePath(QStringLiteral("Other Data"))));

    m.pane->forgetPhone(0);
    EXPECT_FALSE(data.exists());
    ASSERT_EQ(m.f->list->count(), 2) << "the entry stays";
    EXPECT_FALSE(m.pane->canSwitchOffSync(0)) << "its sync engine is off";

    // The phone object holds the second phone: only that entry goes.
    m.f->useProbePhone(*m.f->list->deviceEntry(1), QStringLiteral("USB-Serial"));
    // The path is worked out while the entry is still in the list, since afterwards there is no
    // entry 1 left to build it from.
    const QDir second(devicematrix::tempDataPath(*m.f->list->deviceEntry(1)));
    ASSERT_TRUE(QDir().mkpath(second.path()));
    // No index is passed: the entry is found through the phone object. Entry 0 staying shows that
    // it is not simply the first one that goes.
    m.pane->cancelDeviceAdding();
    runFor(0.5);
    ASSERT_EQ(m.f->list->count(), 1);
    EXPECT_EQ(m.f->list->deviceEntry(0)->value(QStringLiteral("Common.SerialNo")).toString(),
              QStringLiteral("35400000000003"));
    EXPECT_FALSE(second.exists());

    // A phone object whose phone is not in the list changes nothing.
    m.f->useProbePhone(phoneEntry(QStringLiteral("35499999999999")));
    // No entry matches this serial number, so the one remaining phone must not be dropped in its
    // place.
    m.pane->cancelDeviceAdding();
    runFor(0.5);
    EXPECT_EQ(m.f->list->count(), 1);
}

// Creates the folders on the way and replaces a file that is already there. A failed ASSERT
// returns from this helper only; the calling test runs on, already marked as failed.
void writeText(const QString& path, const QByteArray& text)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
}

// A file that cannot be opened reads the same as an empty one, so callers compare with text that
// is not empty.
QByteArray readText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Builds a property list with the three keys the tests need. The arguments go in as they are,
// without XML escaping, so they must not contain characters such as < or &.
QByteArray phoneRecord(const char* address, const char* maker, const char* model)
{
    return QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                      "<key>com.apple.bluetooth.address</key><string>")
        + address + "</string><key>com.apple.gmi</key><string>" + maker
        + "</string><key>com.apple.gmm</key><string>" + model + "</string></dict></plist>\n";
}

// Five folders yield two entries: a record must be readable and name a model. The letters in front
// of the folder names fix the expected order, so seen[0] is the LG phone.
TEST(DeviceMatrixSeenPhones, EachReadableRecordIsAnEntryMarkedSupportedByItsIdentification)
{
    QTemporaryDir phones;
    writeText(phones.filePath(QStringLiteral("a-lg/Info.plist")), phoneRecord("00-1e-75-00-00-01", "LG", "KU990"));
    writeText(phones.filePath(QStringLiteral("b-other/Info.plist")),
              phoneRecord("00-1e-75-00-00-02", "Nokia", "6230"));
    // Records that give no phone: garbage, no model, and a folder without one.
    writeText(phones.filePath(QStringLiteral("c-broken/Info.plist")), "<plist><dict><key>");
    writeText(phones.filePath(QStringLiteral("d-no-model/Info.plist")), phoneRecord("00-1e-75-00-00-03", "LG", ""));
    QDir().mkpath(phones.filePath(QStringLiteral("e-empty")));

    // The second argument lists the supported phones as maker, plus sign and model. An entry
    // missing from it is still returned, only with Device.Supported false.
    const QVariantList seen =
        MatrixDeviceSelectionController::getSeenPhones(phones.path(), {QStringLiteral("LG+KU990")});
    ASSERT_EQ(seen.size(), 2);
    const QVariantMap lg = seen[0].toMap();
    const QVariantMap other = seen[1].toMap();
    EXPECT_EQ(lg.value(QStringLiteral("Device.Identification")).toString(), QStringLiteral("LG+KU990"));
    EXPECT_TRUE(lg.value(QStringLiteral("Device.Supported")).toBool());
    // The phone's own record is kept whole under Device.iSync, so its Bluetooth address can still
    // be read from the entry.
    EXPECT_EQ(lg.value(QStringLiteral("Device.iSync")).toMap().value(QStringLiteral("com.apple.bluetooth.address")),
              QStringLiteral("00-1e-75-00-00-01"));
    EXPECT_EQ(other.value(QStringLiteral("Device.Identification")).toString(), QStringLiteral("Nokia+6230"));
    EXPECT_FALSE(other.value(QStringLiteral("Device.Supported")).toBool());

    // A folder that does not exist counts as no phones seen and not as an error.
    EXPECT_TRUE(MatrixDeviceSelectionController::getSeenPhones(phones.filePath(QStringLiteral("missing")), {})
                    .isEmpty());
    EXPECT_TRUE(MatrixDeviceSelectionController::seenPhonesFolder().startsWith(platform::paths::dataHome()));
}

// The archive is moved, not copied: after a success the source is gone, and after a failure it is
// still in its place.
TEST(DeviceMatrixHistoryPhone, ArchiveMovesToTheChosenFolderWithoutReplacingOrToTheTrash)
{
    QTemporaryDir dir;
    const QString archive = dir.filePath(QStringLiteral("KU990.mirror"));
    const QString chosen = dir.filePath(QStringLiteral("chosen"));
    writeText(chosen + QStringLiteral("/KU990.mirror"), "older");
    writeText(archive, "archive");

    // A target folder that does not exist is not created; the call fails and leaves the archive
    // untouched.
    EXPECT_FALSE(MatrixDeviceSelectionController::saveArchiveTo(archive, dir.filePath(QStringLiteral("nowhere"))));
    EXPECT_TRUE(QFileInfo::exists(archive));
    EXPECT_TRUE(MatrixDeviceSelectionController::saveArchiveTo(archive, chosen));
    EXPECT_FALSE(QFileInfo::exists(archive));
    // The older file keeps its name and content, and the newcomer gets a number before its
    // extension: KU990.mirror becomes KU990 (1).mirror.
    EXPECT_EQ(readText(chosen + QStringLiteral("/KU990.mirror")), QByteArray("older"));
    EXPECT_EQ(readText(chosen + QStringLiteral("/KU990 (1).mirror")), QByteArray("archive"));
    EXPECT_FALSE(MatrixDeviceSelectionController::saveArchiveTo(archive, chosen)) << "already gone";

    const QString trash = platform::paths::dataHome() + QStringLiteral("/Trash");
    // Starts with an empty trash, because an earlier KU990.mirror in it could push the new one to
    // another name and the check below would then read the wrong file.
    QDir(trash).removeRecursively();
    QDir().mkpath(trash + QStringLiteral("/files"));
    QDir().mkpath(trash + QStringLiteral("/info"));
    writeText(archive, "archive");
    // Without a target folder the archive goes to the trash, where its content lies under files.
    EXPECT_TRUE(MatrixDeviceSelectionController::saveArchiveTo(archive, QString()));
    EXPECT_FALSE(QFileInfo::exists(archive));
    EXPECT_EQ(readText(trash + QStringLiteral("/files/KU990.mirror")), QByteArray("archive"));
    QDir(trash).removeRecursively();
}

TEST(DeviceMatrixAssistant, StartsTheAssistantByNameAndWaitsInOneSecondSlicesUntilItEnds)
{
    MatrixDeviceSelectionController pane;
    QStringList launched;
    int checks = 0;
    double endsAt = 0;
    bool starts = true;
    // The two functions stand in for starting a program and asking whether it runs, so no real
    // assistant is needed. Both work on the locals above by reference, which lets the test change
    // the outcome between calls.
    pane.setApplicationLauncher({[&](const QString& name) {
                                     launched << name;
                                     return starts;
                                 },
                                 [&](const QString& name) {
                                     ++checks;
                                     return name == QLatin1String("Bluetooth Setup Assistant")
                                         && platform::Clock::instance().now() < endsAt;
                                 }});

    const double start = platform::Clock::instance().now();
    // Running until 2.5, the assistant is seen alive at 0, 1 and 2 seconds and gone at 3. That
    // makes four checks and a wait of three whole seconds, so the pane notices the end up to one
    // second late.
    endsAt = start + 2.5;
    EXPECT_TRUE(pane.openAssistant());
    EXPECT_EQ(launched, QStringList{QStringLiteral("Bluetooth Setup Assistant")});
    EXPECT_NEAR(platform::Clock::instance().now() - start, 3.0, 0.01);
    EXPECT_EQ(checks, 4);

    // When the start fails there is nothing to wait for: the call returns at once, with no check
    // made and the clock standing still.
    starts = false;
    checks = 0;
    const double before = platform::Clock::instance().now();
    EXPECT_FALSE(pane.openAssistant());
    EXPECT_EQ(platform::Clock::instance().now(), before);
    EXPECT_EQ(checks, 0);
}

// Tries a pane without any program around it and then one with a list but no phone connected. Both
// must refuse and leave the caller's values alone.
TEST(DeviceMatrix, WizardResultWithoutAPhoneToAskMakesNoEntry)
{
    // The marker key and the preset true are there to be found unchanged, which shows that a
    // refused call writes to neither output.
    QVariantMap entry{{QStringLiteral("untouched"), true}};
    bool isNew = true;
    MatrixDeviceSelectionController alone;
    EXPECT_FALSE(alone.makeDeviceDictionary(&entry, &isNew, {}));

    MatrixFixture m({btPhone(QStringLiteral("111"), QStringLiteral("Paired"), kPairedAddress)});
    ASSERT_NE(m.pane, nullptr);
    // A device ID from the wizard is not enough without a phone that answers. The list must not
    // grow either, so its count is checked at the end.
    EXPECT_FALSE(m.pane->makeDeviceDictionary(&entry, &isNew, {{QStringLiteral("Wizard.QuorvalisDeviceID"), 15321}}));
    EXPECT_EQ(entry, (QVariantMap{{QStringLiteral("untouched"), true}}));
    EXPECT_TRUE(isNew);
    EXPECT_EQ(m.f->list->count(), 1);
}

}   // namespace
}   // namespace app_tests
