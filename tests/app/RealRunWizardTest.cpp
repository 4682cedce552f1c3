// Adding Bluetooth phones the two ways the program offers, against the phone
// simulator behind the simulated Bluetooth stack, in real time: the main
// window's wizard sheet (selection, pairing with the code on screen, the
// connecting pane, the phone's window over Bluetooth, the entry kept across
// a restart) and a phone window's teach-in sheet (Select, Pairing, Add,
// Backup, Finish). When MARVESTO_BLUETOOTH_DEVICES names a device file (as
// "phonesim --profile lg --socket PATH --device-file FILE" writes it) its
// first phone is the one the main window adds; under a real X server
// MARVESTO_XVFB_SHOTS names a folder for pictures of the whole screen.
#include "TarnexTestSupport.h"

#include "app/DZDocumentController.h"
#include "app/MatrixDeviceSelectionController.h"
#include "app/MobileDeviceDocument.h"
#include "app/ProgramModelQuery.h"
#include "app/TarnexKeys.h"
#include "app/TarnexProgramServices.h"
#include "app/TarnexWizardSheet.h"

#include "DeviceDBTestSupport.h"
#include "IdentificationScripts.h"
#include "PhoneSimulator.h"
#include "ServiceRecords.h"
#include "VirtualTime.h"
#include "WizardPhoneSupport.h"
#include "device/DeviceList.h"
#include "device/MFDeviceInfo.h"
#include "device/qvDeviceDB.h"
#include "devicewindow/DeviceWindowController.h"
#include "devicewindow/DorvantiWindow.h"
#include "devicewindow/TeachInPrefsHandler.h"
#include "lumwick/BluetoothPairingController.h"
#include "lumwick/DeviceExpert.h"
#include "lumwick/DeviceSelectionController.h"
#include "lumwick/ModelQuery.h"
#include "phone/BackupRules.h"
#include "phone/MFDevice.h"
#include "platform/UserDefaults.h"
#include "platform/bluetooth/BluetoothStackSimulated.h"
#include "platform/gui/TestArtifacts.h"
#include "widgets/TarnexAlertSheet.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace app_tests {
namespace {

using testing_support::runFor;
using testing_support::runUntil;

// Each wait of real time ends as soon as its condition holds; its bound is
// far above what the panes' own timers take, as a busy machine is slow to
// show a sheet.
constexpr double kBound = 120.0;
// Used only when the environment names no device file. Otherwise the main phone's address comes
// from that file, so the test itself goes by mainPhoneAddress and not by this constant.
const QString kMainPhone = QStringLiteral("00:1e:75:11:22:33");
// Rows and stored entries are looked up by address, so this one must differ from the main phone's,
// also when that comes from a device file.
const QString kTeachInPhone = QStringLiteral("00:1e:75:77:88:99");

// Lets the page transitions (0.5 s) end first.
void realRunPictures(QWidget* widget, const QString& name)
{
    // One clock for all pictures, started by the first call: the first line prints about 0 ms and
    // the later ones the time since the first picture, not since the test began.
    static QElapsedTimer since;
    if (!since.isValid())
        since.start();
    std::printf("%6lld ms: %s\n", static_cast<long long>(since.elapsed()), qPrintable(name));
    runFor(0.7);
    // A picture that could not be saved fails the test but does not end the run, so the steps
    // after it are still tried.
    EXPECT_FALSE(platform::gui::saveGrab(widget, name).isEmpty()) << name.toStdString();
    const QString folder = qEnvironmentVariable("MARVESTO_XVFB_SHOTS");
    if (folder.isEmpty())
        return;
    // The window as the X server holds it, and the whole screen.
    QProcess::execute(QStringLiteral("xwd"), {QStringLiteral("-id"), QString::number(widget->window()->winId()),
                                              QStringLiteral("-silent"), QStringLiteral("-out"),
                                              folder + QLatin1Char('/') + name + QStringLiteral(".xwd")});
    // With -root no window id is needed; the "-screen" suffix keeps this file apart from the one
    // above. QProcess::execute returns only when xwd has ended, so the next step cannot change the
    // window while it is being read. Its result is dropped: without xwd the pictures are missing,
    // but the test does not fail for it.
    QProcess::execute(QStringLiteral("xwd"), {QStringLiteral("-root"), QStringLiteral("-silent"), QStringLiteral("-out"),
                                              folder + QLatin1Char('/') + name + QStringLiteral("-screen.xwd")});
}

// Holds all that the test runs on, built from the bottom up: the simulators listening on their
// sockets, the stack that knows their addresses, the device database and model query, then the
// main window's fixture and the document controller on top. The destructor takes the upper layers
// down by hand, in the opposite order, before the members go.
struct RealRunWizard {
    // The ASSERT macros return from the function and cannot be used in a constructor. Failures
    // here are therefore recorded with EXPECT and construction goes on; the test checks pane
    // before it uses the rest.
    RealRunWizard()
    {
        std::optional<phonesim::PhoneProfile> lg = phonesim::PhoneProfile::named(QStringLiteral("lg"));
        EXPECT_TRUE(lg && dir.isValid());
        stack = std::make_shared<platform::BluetoothStackSimulated>();
        QString mainAddress = kMainPhone;
        QByteArray mainFile;
        // When this is set, the main phone's simulator runs outside this process and mainPhone
        // stays null. The teach-in phone is simulated here in both cases.
        const QString outside = qEnvironmentVariable(platform::BluetoothStack::kSimulationEnvironment);
        if (!outside.isEmpty()) {
            QFile file(outside);
            EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << outside.toStdString();
            mainFile = file.readAll();
            mainAddress = QString();
        } else {
            // The device file made below ties the phone's address to this socket, so the simulator
            // must be listening before anything connects to that address.
            mainPhone = std::make_unique<phonesim::PhoneSimulator>(*lg);
            const QString socket = dir.filePath(QStringLiteral("main.sock"));
            EXPECT_TRUE(mainPhone->startListening(socket));
            mainFile = phonesim::ServiceRecords::deviceFile(kMainPhone, QStringLiteral("Anna's KU990"),
                                                            QStringLiteral("lg"), socket);
        }
        QString error;
        EXPECT_TRUE(stack->loadDevices(unpairedDevice(mainFile, mainAddress), &error)) << error.toStdString();
        // Takes devices[0].address out of the JSON, the only source of the address when the file
        // came from outside. For the file made here it gives 00:1e:75:11:22:33 back. A file
        // without devices yields an empty string rather than a failure at this point, as value()
        // falls back to a default at each step.
        mainAddress = QJsonDocument::fromJson(mainFile).toVariant().toMap().value(QStringLiteral("devices"))
                          .toList().value(0).toMap().value(QStringLiteral("address")).toString();
        mainPhoneAddress = mainAddress;
        teachInPhone = std::make_unique<phonesim::PhoneSimulator>(*lg);
        // A serial number of its own: a second phone, not the first again.
        EXPECT_TRUE(phonesim::IdentificationScripts::apply(*teachInPhone, QStringLiteral("imei-serial")));
        const QString teachInSocket = dir.filePath(QStringLiteral("teachin.sock"));
        EXPECT_TRUE(teachInPhone->startListening(teachInSocket));
        // A second load into the same stack. The test looks for both phones later, so it relies on
        // this load adding to the devices of the first and not replacing them.
        EXPECT_TRUE(stack->loadDevices(
            unpairedDevice(phonesim::ServiceRecords::deviceFile(kTeachInPhone, QStringLiteral("Mia's KU990"),
                                                                QStringLiteral("lg"), teachInSocket),
                           QString()),
            &error))
            << error.toStdString();
        // Comes after the parsing above, as it needs the main phone's address in its final form.
        useWizardStack(stack, {mainPhoneAddress, kTeachInPhone});
        useKU990DeviceDB(QStringLiteral("real-run-wizard"));
        // The shared pointer refers to a member of this object, so the destructor has to clear it
        // before query is destroyed.
        ModelQuery::setShared(&query);

        // One known phone on a cable that is not plugged in: the list starts
        // no search of its own.
        f = std::make_unique<TarnexFixture>(onePhone(), false, true);
        (void)DeviceList::sharedDeviceList();
        f->tarnex->setServices(std::make_unique<TarnexProgramServices>(DeviceList::sharedDeviceList()));
        f->app.controller->awakeFromNib();
        // Works on the controller that f owns, so it must be destroyed before f.
        documents = std::make_unique<DZDocumentController>(f->app.controller.get());
        f->window->resize(900, 640);
        f->start();
        f->tarnex->switchToNamedPane(key(tarnexkeys::kSelectKnownDevice), 1);
        runFor(0.5);
        // Null when another pane is showing after the switch; the test's first assertion catches
        // that.
        pane = dynamic_cast<MatrixDeviceSelectionController*>(f->current());
    }
    ~RealRunWizard()
    {
        // The documents go first because they use the controller inside f. The short run of the
        // event loop after it lets work they left queued finish while f still exists.
        documents.reset();
        runFor(0.1);
        f.reset();
        // This and the lines below reset state shared by the whole process, so that later tests do
        // not meet this test's query, stack or database.
        ModelQuery::setShared(nullptr);
        platform::BluetoothStack::setShared(nullptr);
        qvDeviceDB::setDefaultDatabasePath(QString());
        qvDeviceDB::releaseSharedDeviceDB();
    }
    // Looks a phone up as a restarted program would: through a new DeviceList read from the user
    // defaults, not the shared list in memory. A phone that was added but never stored is
    // therefore not found. Both addresses pass through bluetoothAddressKey, so the stored text
    // need not be written as the test writes it. Returns null when nothing matches, which callers
    // must check.
    DeviceList::Entry entryFor(const QString& address) const
    {
        DeviceList fresh(platform::UserDefaults::standard());
        for (int i = 0; i < fresh.count(); ++i) {
            DeviceList::Entry entry = fresh.deviceEntry(i);
            if (entry
                && bluetoothAddressKey(entry->value(QStringLiteral("BT.BT_Address")).toString())
                    == bluetoothAddressKey(address))
                return entry;
        }
        return nullptr;
    }

    // Members are destroyed in reverse order, so this folder, which holds the sockets, outlasts
    // the simulators listening in it.
    QTemporaryDir dir;
    std::unique_ptr<phonesim::PhoneSimulator> mainPhone;
    std::unique_ptr<phonesim::PhoneSimulator> teachInPhone;
    QString mainPhoneAddress;
    std::shared_ptr<platform::BluetoothStackSimulated> stack;
    ProgramModelQuery query;
    std::unique_ptr<TarnexFixture> f;
    std::unique_ptr<DZDocumentController> documents;
    // Not owned: it points at the pane current in f and is of no use once f is reset.
    MatrixDeviceSelectionController* pane = nullptr;
};

// The parts build on each other: the wizard adds the main phone, its window shows the preferences,
// an empty window teaches in the second phone, and a third window meets a stale pairing of the
// first. The check that AutoConnect is off needs the first phone to be known already. That is why
// most waits are assertions that end the test.
TEST(RealRunWizard, BothRoadsAddABluetoothPhone)
{
    // About 40 s of the pairing pane's own real-time waits: run on request
    // (MARVESTO_REAL_RUN=1, or with pictures of a real X server).
    if (qEnvironmentVariableIsEmpty("MARVESTO_REAL_RUN") && qEnvironmentVariableIsEmpty("MARVESTO_XVFB_SHOTS"))
        GTEST_SKIP() << "set MARVESTO_REAL_RUN=1 to run";
    // Declared before the fixture so that it is in force while the fixture is built and also while
    // it is torn down, as both run the event loop for set times.
    testing_support::RealTimeScope realTime;
    RealRunWizard r;
    ASSERT_NE(r.pane, nullptr);
    r.f->window->show();

    // The main window's wizard sheet.
    r.pane->setUseAssistant(true);
    r.f->tarnex->newHandset(QString());
    ASSERT_TRUE(runUntil([&] { return r.f->tarnex->isWizardSheetShowing(); }, kBound, 0.05));
    TarnexWizardSheet* sheet = r.f->tarnex->wizardSheet();
    DeviceSelectionController* selection = sheet->selection();
    ASSERT_TRUE(runUntil([&] { return rowOf(selection, r.mainPhoneAddress) >= 0; }, kBound, 0.05))
        << "the inquiry finds the simulated phone; rows: " << selection->subviewControllers().size();
    realRunPictures(sheet->sheetWindow(), QStringLiteral("xvfb-wizard-sheet-check"));
    // The row is looked up afresh: taking the picture ran the event loop for 0.7 s, and the
    // inquiry may have changed the rows meanwhile.
    selection->selectRow(rowOf(selection, r.mainPhoneAddress));
    ASSERT_TRUE(runUntil([&] { return sheet->sheetNextPaneButton()->isEnabled(); }, kBound, 0.05))
        << "the check ends and the phone may be taken";
    realRunPictures(sheet->sheetWindow(), QStringLiteral("xvfb-wizard-sheet-select"));
    sheet->sheetNextPaneButton()->click();
    ASSERT_TRUE(runUntil([&] { return sheet->step() == TarnexWizardSheet::kPairing; }, kBound, 0.05));
    // The pairing step can be reached before the code is shown, so the code has a wait of its own.
    ASSERT_TRUE(runUntil([&] { return !pairingCodeOnScreen().isEmpty(); }, kBound, 0.05));
    EXPECT_EQ(pairingCodeOnScreen().size(), 8);
    realRunPictures(sheet->sheetWindow(), QStringLiteral("xvfb-wizard-sheet-pairing"));
    ASSERT_TRUE(runUntil([&] { return !r.f->tarnex->isWizardSheetShowing(); }, kBound, 0.05))
        << "the phone pairs and the sheet ends";
    EXPECT_TRUE(r.stack->deviceWithAddressString(r.mainPhoneAddress)->isPaired());
    ASSERT_TRUE(runUntil([&] { return r.documents->documents().size() == 1u; }, kBound, 0.05))
        << "the connecting pane opens the phone";
    MobileDeviceDocument* document = r.documents->documents().front();
    DeviceWindowController* window = document->getDeviceWindowController();
    ASSERT_NE(window, nullptr);
    // The window can exist before it has its phone. Both conditions are awaited because the next
    // line dereferences the device.
    ASSERT_TRUE(runUntil([&] { return window->getMFDevice() != nullptr && window->window()->isVisible(); }, kBound, 0.05));
    EXPECT_EQ(window->getMFDevice()->connType(), QStringLiteral("Bluetooth"));
    realRunPictures(window->window(), QStringLiteral("xvfb-wizard-phone-window"));
    // After a restart the phone is in the list.
    const DeviceList::Entry stored = r.entryFor(r.mainPhoneAddress);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->value(QStringLiteral("Common.qvDeviceID")).toString(), QStringLiteral("15320"));

    // The phone's preferences sheet.
    window->phoneSettings();
    // The handler, its sheet and the sheet's visibility are tested in that order, as the first two
    // may still be null while waiting.
    ASSERT_TRUE(runUntil(
        [&] {
            const TeachInPrefsHandler* shown = window->getTeachInPrefs();
            return shown && shown->devicePrefsPanelSheet() && shown->devicePrefsPanelSheet()->isVisible();
        },
        kBound, 0.05));
    TeachInPrefsHandler* prefs = window->getTeachInPrefs();
    realRunPictures(prefs->devicePrefsPanelSheet(), QStringLiteral("xvfb-device-prefs-sheet"));
    prefs->devicePrefs_Cancel();
    runFor(0.2);

    // A phone window without phone: Phone > Add Phone…
    DeviceWindowController* empty = r.f->app.controller->newDocumentWindow();
    ASSERT_NE(empty, nullptr);
    empty->showWindow();
    runFor(0.5);
    QAction* add = empty->menuAction(QStringLiteral("scanForBTDevices:"));
    ASSERT_NE(add, nullptr);
    // A disabled QAction ignores trigger(), so the menu's state is brought up to date first.
    empty->validateMenus();
    add->trigger();
    TeachInPrefsHandler* teachIn = empty->getTeachInPrefs();
    ASSERT_TRUE(runUntil([&] { return teachIn->teachInPanelSheet() && teachIn->teachInPanelSheet()->isVisible(); }, kBound, 0.05));
    DeviceSelectionController* teachInSelection = teachIn->deviceSelectionController();
    ASSERT_TRUE(runUntil([&] { return rowOf(teachInSelection, kTeachInPhone) >= 0; }, kBound, 0.05));
    teachInSelection->selectRow(rowOf(teachInSelection, kTeachInPhone));
    ASSERT_TRUE(runUntil([&] { return teachIn->finishButton()->isEnabled(); }, kBound, 0.05));
    realRunPictures(teachIn->teachInPanelSheet(), QStringLiteral("xvfb-teachin-select"));
    // The same button serves the whole sheet: here it leads from Select to Pairing, and on Backup
    // it finishes.
    teachIn->finishButton()->click();
    ASSERT_TRUE(runUntil([&] { return teachIn->selectedTab() == QLatin1String("Pairing"); }, kBound, 0.05));
    ASSERT_TRUE(runUntil([&] { return !pairingCodeOnScreen().isEmpty(); }, kBound, 0.05));
    realRunPictures(teachIn->teachInPanelSheet(), QStringLiteral("xvfb-teachin-pairing"));
    ASSERT_TRUE(runUntil([&] { return teachIn->selectedTab() == QLatin1String("Add"); }, kBound, 0.05))
        << "the paired phone goes on to Add";
    EXPECT_EQ(teachIn->deviceNameField()->text(), QStringLiteral("Mia's KU990"));
    realRunPictures(teachIn->teachInPanelSheet(), QStringLiteral("xvfb-teachin-add"));
    // Nothing is clicked on Add; the tab changes by itself. On failure the last 30 log lines are
    // printed, or all of them if there are fewer.
    ASSERT_TRUE(runUntil([&] { return teachIn->selectedTab() == QLatin1String("Backup"); }, kBound, 0.05))
        << "the window adds the phone and its backup settings follow; tab " << teachIn->selectedTab().toStdString()
        << " error " << teachIn->pairErrID()->text().toStdString() << "\n"
        << r.f->xtLines().mid(r.f->xtLines().size() - 30).join(QLatin1Char('\n')).toStdString();
    ASSERT_NE(empty->getMFDevice(), nullptr);
    // The mode is 3 while the backup settings are open and must be back at 0 after Finish.
    EXPECT_EQ(empty->modeTeachIn(), 3);
    realRunPictures(teachIn->teachInPanelSheet(), QStringLiteral("xvfb-teachin-backup"));
    // This choice and the box cleared below are what the stored entry is checked for after Finish:
    // no automatic backup, and jpg among the exceptions.
    teachIn->backupManually()->setChecked(true);
    TeachInPrefsHandler::setTagButton_State(teachIn->settingBox(), 21, false);
    teachIn->finishButton()->click();
    EXPECT_TRUE(runUntil([&] { return !teachIn->teachInPanelSheet()->isVisible() && empty->modeTeachIn() == 0; },
                         kBound, 0.05))
        << "teach-in mode " << empty->modeTeachIn();
    const DeviceList::Entry taught = r.entryFor(kTeachInPhone);
    ASSERT_TRUE(taught);
    EXPECT_FALSE(taught->value(QStringLiteral("Common.BackupAutomatic")).toBool());
    EXPECT_FALSE(taught->value(QStringLiteral("Common.AutoConnect")).toBool()) << "more than one phone is known";
    // The exception may be found in the stored entry or in the rules of the connected device;
    // either one is enough.
    EXPECT_TRUE(taught->value(QStringLiteral("Common.BackupExceptSuffixList")).toStringList().contains(QStringLiteral("jpg"))
                || empty->getMFDevice()->backupRules().isSuffixInExceptionLst(QStringLiteral("jpg")));

    // A stale pairing leads back into the teach-in.
    DeviceWindowController* third = r.f->app.controller->newDocumentWindow();
    ASSERT_NE(third, nullptr);
    third->showWindow();
    runFor(0.3);
    r.stack->setStalePairing(r.mainPhoneAddress);
    // The message is raised directly instead of waiting for a connection to fail. The address is
    // that of the phone paired in the first part, which the stack has just been told to treat as
    // stale.
    third->displayPairingStale({{QStringLiteral("name"), QStringLiteral("Anna's KU990")},
                                {QStringLiteral("address"), r.mainPhoneAddress}});
    ASSERT_TRUE(runUntil([&] { return third->alertSheet() && third->alertSheet()->isVisible(); }, kBound, 0.05));
    realRunPictures(third->alertSheet(), QStringLiteral("xvfb-pairing-stale-sheet"));
    third->alertSheet()->defaultButton()->click();
    // The teach-in's sheet is built on a turn of its own, before the one that
    // shows it.
    ASSERT_TRUE(runUntil(
        [&] {
            const QDialog* sheet = third->getTeachInPrefs()->teachInPanelSheet();
            return sheet && sheet->isVisible();
        },
        kBound, 0.05));
    realRunPictures(third->getTeachInPrefs()->teachInPanelSheet(), QStringLiteral("xvfb-pairing-stale-teachin"));
    third->getTeachInPrefs()->teachIn_Cancel();
    // Gives the cancelled sheet time to close before the fixture is torn down.
    runFor(0.3);
}

} // namespace
} // namespace app_tests
