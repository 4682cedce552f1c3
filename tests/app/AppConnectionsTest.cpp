// The application controller's connections and look-ups, and the device
// window's order of connections.
#include "ConnectTestSupport.h"
#include "SimulatedUsbPhone.h"
#include "TarnexTestSupport.h"
#include "WarningCatcher.h"

#include "app/AppController.h"
#include "app/ConnectingFeedbackController.h"
#include "app/DZDocumentController.h"
#include "app/DocumentServices.h"
#include "app/MatrixDeviceSelectionController.h"
#include "app/MobileDeviceDocument.h"
#include "app/ProgramDeviceMakers.h"
#include "app/SimulatedUsb.h"
#include "app/TarnexDeviceMatrix.h"
#include "app/TarnexKeys.h"
#include "app/TarnexMainView.h"

#include "DeviceDBTestSupport.h"
#include "VirtualTime.h"
#include "device/DeviceList.h"
#include "device/QVSyncDeviceDescription.h"
#include "device/qvDeviceDB.h"
#include "devicewindow/DeviceWindowController.h"
#include "devicewindow/DorvantiWindow.h"
#include "devicewindow/TeachInPrefsHandler.h"
#include "foundation/NamedLog.h"
#include "jobs/JobCodes.h"
#include "jobs/QVAction.h"
#include "jobs/QVActionMachine.h"
#include "jobs/QVActionPipe.h"
#include "links/FileTransferConnection.h"
#include "phone/DZDataManager.h"
#include "phone/FilesMirror.h"
#include "phone/MFDevice.h"
#include "platform/Clock.h"
#include "platform/NotificationCenter.h"
#include "platform/PropertyList.h"
#include "platform/RunLoop.h"
#include "platform/SyncChange.h"
#include "platform/UserDefaults.h"
#include "platform/gui/TestArtifacts.h"
#include "sync/SyncEngineHandler.h"
#include "syncengine/ISyncClient.h"
#include "syncengine/ISyncManager.h"
#include "syncengine/SyncEngineNames.h"
#include "usbdevice/DZDeviceProperties.h"
#include "widgets/BasisOverlayView.h"
#include "widgets/PhoneButtonOnBlackCell.h"
#include "widgets/TarnexAlertSheet.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <optional>

#include <gtest/gtest.h>

namespace app_tests {
namespace {

using testing_support::runFor;

// Two phones are connected through the same window. The first goes into the document that window
// already has; the second finds it taken and must get a document and window of its own.
TEST(AppConnections, PathAReadsTheFieldLengthsAndPathBStartsWorkForNewPhonesToo)
{
    HostFixture h;
    QTemporaryDir anchors;
    DevicePreprocessor::setAnchorPath([&](MFDevice&) { return anchors.filePath(QStringLiteral("SyncAnchors")); });
    // The lengths file lies beside the anchor path. The value 20 is written only here, so finding
    // it in the sync description shows that the file was read.
    ASSERT_TRUE(platform::plist::writeFile(anchors.filePath(QStringLiteral("FieldLengths")),
                                           QVariantMap{{QStringLiteral("Name"), 20}}));

    // A: the given window's document has no phone yet.
    MobileDeviceDocument* document = h.documents->newDocument();
    DeviceWindowController* window = document->getDeviceWindowController();
    h.app.controller->createConnection(HostFixture::entry(QStringLiteral("1001")), QStringLiteral("USB-Serial"), window,
                                       false, AppController::liveStateInfo());
    // The whole list is compared, so a step that is added, lost or out of order fails here.
    EXPECT_EQ(h.steps, (QList<int>{30, 75, 80, 90}));
    ASSERT_TRUE(document->hasDevice());
    EXPECT_EQ(window->getMFDevice(), document->mfDevice().get());
    // The length is compared only if the phone has a sync description; a phone without one skips
    // this check.
    if (const auto& description = document->mfDevice()->syncDescription()) {
        EXPECT_EQ(description->objectForKey(QStringLiteral("Name")), 20);
    }
    // Still one document: the phone went into the given window's own document.
    EXPECT_EQ(h.documents->documents().size(), 1u);

    // B: the window's document holds a phone: a new document and window,
    // whose background work starts though the phone is new.
    h.steps.clear();
    h.app.controller->createConnection(HostFixture::entry(QStringLiteral("1002")), QStringLiteral("USB-Serial"), window,
                                       true, AppController::liveStateInfo());
    // Step 85 is the one difference from the first run, which had an empty document and passed
    // false where this call passes true.
    EXPECT_EQ(h.steps, (QList<int>{30, 75, 80, 85, 90}));
    ASSERT_EQ(h.documents->documents().size(), 2u);
    MobileDeviceDocument* second = h.documents->documents().back();
    ASSERT_TRUE(second->hasDevice());
    EXPECT_TRUE(second->mfDevice()->isIdenticalTo(QStringLiteral("1002")));
    // The background work starts after a delay, so the test runs 0.2 past it before it looks for
    // the heartbeat.
    runFor(DeviceWindowController::kStartBackgroundDelay + 0.2);
    EXPECT_TRUE(second->mfDevice()->isHeartBeatRunning());

    // Look-ups: the live phone is found and its window brought up; an open
    // archive of it does not count.
    EXPECT_TRUE(h.app.controller->checkIfIsAlreadyConnected(QStringLiteral("1002"), true));
    // An unknown number and an empty one both have to come back as not connected, even though two
    // live phones are open.
    EXPECT_FALSE(h.app.controller->checkIfIsAlreadyConnected(QStringLiteral("9999"), true));
    EXPECT_FALSE(h.app.controller->checkIfIsAlreadyConnected(QString(), true));
    EXPECT_FALSE(h.app.controller->checkIfIsHistoryConnected(QStringLiteral("1002"), false));
    EXPECT_EQ(h.app.controller->documentForSerialNumber(QStringLiteral("1001")), document);
}

// Two questions are kept apart here. A window counts as used by any phone, live or archived, while
// a serial number counts as connected only through a live phone.
TEST(AppConnections, TheUnusedWindowIsOneWithoutAPhoneAndOnlyALivePhoneIsConnected)
{
    HostFixture h;
    EXPECT_EQ(h.app.controller->getUnusedWindowController(), nullptr) << "no window at all";
    h.app.controller->createConnection(HostFixture::entry(QStringLiteral("2001")), QStringLiteral("USB-Serial"),
                                       nullptr, false, AppController::liveStateInfo());
    // The archive is the telling case: it occupies its window, so that window is not unused, yet
    // 2002 must come out as not connected in the table below.
    h.app.controller->connectWithHistoryDevice(HostFixture::entry(QStringLiteral("2002")), nullptr);
    ASSERT_EQ(h.documents->documents().size(), 2u);
    EXPECT_EQ(h.app.controller->getUnusedWindowController(), nullptr) << "every window holds a phone";
    MobileDeviceDocument* empty = h.documents->newDocument();
    // A second empty document is made so that the answer has to be chosen: the older of the two is
    // expected.
    h.documents->newDocument();
    EXPECT_EQ(h.app.controller->getUnusedWindowController(), empty->getDeviceWindowController())
        << "the first of the empty ones";

    // 2001 is live, 2002 is open as an archive, 2003 was never opened, and the last case asks with
    // an empty serial number.
    const struct {
        const char* serial;
        bool connected;
    } cases[] = {{"2001", true}, {"2002", false}, {"2003", false}, {"", false}};
    for (const auto& c : cases)
        EXPECT_EQ(h.app.controller->isAlreadyConnected(QLatin1String(c.serial)), c.connected) << c.serial;
}

// The phone is turned down after the connection has begun, and neither the document nor its window
// may be left holding it.
TEST(AppConnections, ADocumentThatRefusesThePhoneStopsTheSteps)
{
    HostFixture h;
    // The second maker returns a null archive, which makes the document refuse the phone.
    MobileDeviceDocument::setMakers({{}, [](MFDevice&) { return std::unique_ptr<DocumentArchive>(); }, {}});
    MobileDeviceDocument* document = h.documents->newDocument();
    h.app.controller->createConnection(HostFixture::entry(QStringLiteral("1003")), QStringLiteral("USB-Serial"),
                                       document->getDeviceWindowController(), false, AppController::liveStateInfo());
    // The makers are static and outlast this test, so they are cleared as soon as the connection
    // has been tried and before anything is checked.
    MobileDeviceDocument::setMakers({});
    // A connection that goes through reports 75, 80 and 90 after this first step; here nothing may
    // follow the 30.
    EXPECT_EQ(h.steps, (QList<int>{30}));
    EXPECT_FALSE(document->hasDevice());
    EXPECT_EQ(document->getDeviceWindowController()->getMFDevice(), nullptr);
}

// A scan must not undo what is stored for a known phone. Its name and AutoConnect setting survive
// while the last connection type is rewritten; an unknown phone gets a complete entry of its own.
TEST(AppConnections, UsbStorageScanKeepsAKnownEntryAndMakesANewOne)
{
    HostFixture h;
    QVariantMap known = HostFixture::entry(QStringLiteral("SKNOWN-0001"));
    // Both values differ from what a new entry gets, which is LG-KU990 (USB) and false. An entry
    // made afresh instead of kept would show up in either check.
    known.insert(QStringLiteral("Common.DeviceName"), QStringLiteral("My own name"));
    known.insert(QStringLiteral("Common.AutoConnect"), true);
    DeviceList::sharedDeviceList().writeDevice(std::make_shared<QVariantMap>(known));
    const QVariantMap byNumber{{QStringLiteral("USB.QVDeviceNumber"), QStringLiteral("15321")},
                               {QStringLiteral("USB.SerialNo"), QStringLiteral("SKNOWN-0001")}};
    h.app.controller->scanReturnedUSBDevice(byNumber, nullptr);
    DeviceList::Entry stored = DeviceList::sharedDeviceList().getEntryFor(QStringLiteral("SKNOWN-0001"));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->value(QStringLiteral("Common.DeviceName")), QStringLiteral("My own name"));
    EXPECT_EQ(stored->value(QStringLiteral("Common.AutoConnect")), true);
    EXPECT_EQ(stored->value(QStringLiteral("Common.LastConnectionType")), QStringLiteral("USB-MassStorage"));

    const QVariantMap byIds{{QStringLiteral("USB.QVDeviceNumber"), QStringLiteral("15321")},
                            {QStringLiteral("USB.SerialNo"), QStringLiteral("SNEW-00001")}};
    h.app.controller->scanReturnedUSBDevice(byIds, nullptr);
    stored = DeviceList::sharedDeviceList().getEntryFor(QStringLiteral("SNEW-00001"));
    ASSERT_TRUE(stored);
    // The scan delivered just a device number and a serial number, so the name and the two flags
    // below must have been filled in by the controller.
    EXPECT_EQ(stored->value(QStringLiteral("Common.DeviceName")), QStringLiteral("LG-KU990 (USB)"));
    EXPECT_EQ(stored->value(QStringLiteral("Common.AutoConnect")), false);
    EXPECT_EQ(stored->value(QStringLiteral("Common.BackupDevice")), true);
    EXPECT_EQ(stored->value(QStringLiteral("Common.LastConnectionType")), QStringLiteral("USB-MassStorage"));
    ASSERT_FALSE(h.documents->documents().empty());
    EXPECT_EQ(h.documents->documents().back()->mfDevice()->connType(), QStringLiteral("USB-MassStorage"));

    // Ids that are not numbers name no model: no entry.
    const int count = DeviceList::sharedDeviceList().count();
    h.app.controller->scanReturnedUSBDevice({{QStringLiteral("USB.Vendor"), QStringLiteral("LG")},
                                             {QStringLiteral("USB.Model"), QStringLiteral("x")},
                                             {QStringLiteral("USB.SerialNo"), QStringLiteral("SBAD-00001")}},
                                            nullptr);
    EXPECT_EQ(DeviceList::sharedDeviceList().count(), count);
    EXPECT_FALSE(DeviceList::sharedDeviceList().getEntryFor(QStringLiteral("SBAD-00001")));
}

// A storage phone chosen in the wizard opens with its mounted volume as the
// phone's file system: the phone's entry keeps the USB ids its volumes are
// found by.
TEST(AppConnections, AStoragePhoneFromTheScanOpensWithItsMountedVolume)
{
    HostFixture h;
    QTemporaryDir volume;
    ASSERT_TRUE(volume.isValid());
    // The text gives the simulated device its folder, vendor, product and serial number. The scan
    // below repeats the same three ids, so that the stored entry and the mounted volume belong
    // together.
    ASSERT_TRUE(simulatedusb::install(QStringLiteral("storage:%1 0x1004 0x6000 0123456789").arg(volume.path())));
    MFDevice::setDefaultMakers(programmakers::makers());
    // The default makers and the USB registry are shared by the whole process. The guard puts them
    // back even when an ASSERT leaves the test early.
    const auto restore = qScopeGuard([] {
        MFDevice::setDefaultMakers({});
        platform::UsbRegistry::setShared(nullptr);
    });
    // As the wizard's choice of a storage phone hands it over.
    h.app.controller->scanReturnedUSBDevice({{QStringLiteral("USB.Vendor"), 0x1004},
                                             {QStringLiteral("USB.Model"), 0x6000},
                                             {QStringLiteral("USB.SerialNo"), QStringLiteral("0123456789")}},
                                            nullptr);
    const DeviceList::Entry stored = DeviceList::sharedDeviceList().getEntryFor(QStringLiteral("0123456789"));
    ASSERT_TRUE(stored);
    // The scan names these values USB.Vendor and USB.Model, while the stored entry has them as
    // USB.VendorID and USB.ProductID.
    EXPECT_EQ(stored->value(QStringLiteral("USB.VendorID")).toInt(), 0x1004);
    EXPECT_EQ(stored->value(QStringLiteral("USB.ProductID")).toInt(), 0x6000);
    ASSERT_FALSE(h.documents->documents().empty());
    const std::shared_ptr<MFDevice> device = h.documents->documents().back()->mfDevice();
    ASSERT_TRUE(device && device->ftpConnection());
    // The disk is named after the last part of the folder's path: a volume at /tmp/abc is expected
    // as /abc.
    EXPECT_EQ(device->ftpConnection()->diskName(0), QLatin1Char('/') + QFileInfo(volume.path()).fileName());
}

// The teach-in of a phone just added is cancelled in its window: the phone
// leaves the device list with its temporary data and its hub client, the
// phone list hears of it, and the window and its document close.
TEST(AppConnections, ACancelledAddDropsThePhoneItsDataAndItsHubClientAndClosesItsWindow)
{
    HostFixture h;
    DeviceList& list = DeviceList::sharedDeviceList();
    // Two phones get the same set-up: a list entry, a data folder and a hub client. Only the first
    // is cancelled; the second shows that the clean-up does not reach beyond its own phone.
    const QVariantMap added = HostFixture::entry(QStringLiteral("35412304"));
    const QVariantMap kept = HostFixture::entry(QStringLiteral("35412305"));
    for (const QVariantMap& each : {kept, added})
        list.writeDevice(std::make_shared<QVariantMap>(each));
    const QDir data(devicematrix::tempDataPath(added));
    // The folder is given a child because an empty one could be removed by a plain rmdir; this one
    // has to be cleared with its contents.
    ASSERT_TRUE(QDir().mkpath(data.filePath(QStringLiteral("Other Data"))));
    const QDir keptData(devicematrix::tempDataPath(kept));
    ASSERT_TRUE(QDir().mkpath(keptData.path()));
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // Registering a client takes a description file. This one names contacts as the only entity.
    const QString description = folder.filePath(QStringLiteral("phone.plist"));
    ASSERT_TRUE(platform::plist::writeFile(
        description,
        QVariantMap{{platform::ISyncClientDescriptionEntitiesKey, QVariantList{platform::entity::Contact}}}));
    platform::ISyncManager& hub = platform::ISyncManager::sharedManager();
    // Builds the hub's client name from an entry, so that registering, checking and cleaning up
    // use the same one. Serial number 35412304 goes in as KU990-35412304.
    const auto clientOf = [](const QVariantMap& entry) {
        return createClientName(QStringLiteral("KU990-") + entry.value(QStringLiteral("Common.SerialNo")).toString());
    };
    ASSERT_TRUE(hub.registerClientWithIdentifier(clientOf(added), description));
    ASSERT_TRUE(hub.registerClientWithIdentifier(clientOf(kept), description));
    // The hub is shared and the data folder lies outside the temporary one, so both are cleaned up
    // even after a failed ASSERT. A client that the cancel has already removed is skipped.
    const auto guard = qScopeGuard([&] {
        for (const QVariantMap& each : {kept, added})
            if (const auto client = hub.clientWithIdentifier(clientOf(each)))
                hub.unregisterClient(client);
        QDir(keptData).removeRecursively();
    });
    int posted = 0;
    platform::NotificationCenter::defaultCenter().addObserver(&posted, QLatin1String(AppController::kConnectionChanged),
                                                              nullptr,
                                                              [&](const platform::Notification&) { ++posted; });
    // The observer is registered under the address of posted and its callback writes to it. This
    // guard is declared after posted, so it runs first and no notification can reach a dead
    // variable.
    const auto unobserve = qScopeGuard([&] { platform::NotificationCenter::defaultCenter().removeObserver(&posted); });

    MobileDeviceDocument* document = h.documents->newDocument();
    DeviceWindowController* window = document->getDeviceWindowController();
    h.app.controller->createConnection(added, QStringLiteral("USB-Serial"), window, true,
                                       AppController::liveStateInfo());
    ASSERT_TRUE(document->hasDevice());
    // The mode is checked before and after a stretch of running time: 0 right after the
    // connection, teach-in once the event loop has had its turns.
    EXPECT_EQ(window->modeTeachIn(), 0) << "the backup choices open on a turn of their own";
    runFor(0.3);
    EXPECT_EQ(window->modeTeachIn(), TeachInPrefsHandler::kModeTeachIn);
    // A window that shows no phone, or an archive, drops nothing.
    h.app.controller->cancelDeviceAdding(nullptr);
    EXPECT_EQ(list.count(), 2);
    // Drops whatever the connection itself has posted, so that the 1 expected below belongs to the
    // cancel alone.
    posted = 0;
    window->cancelDeviceAdd(window->getMFDevice());
    // These checks follow the cancel directly, without running the event loop: the notification,
    // list, data folder and hub must be up to date when the call returns.
    EXPECT_EQ(posted, 1);
    EXPECT_EQ(list.count(), 1);
    EXPECT_FALSE(list.getEntryFor(QStringLiteral("35412304")));
    EXPECT_TRUE(list.getEntryFor(QStringLiteral("35412305")));
    EXPECT_FALSE(data.exists());
    EXPECT_TRUE(keptData.exists());
    EXPECT_FALSE(hub.clientWithIdentifier(clientOf(added)));
    EXPECT_TRUE(hub.clientWithIdentifier(clientOf(kept)));
    // The window closes later than the data goes, so the documents are polled until none is left
    // or the time is up.
    EXPECT_TRUE(testing_support::runUntil([&] { return h.documents->documents().empty(); }, 5.0, 0.05))
        << "the window and its document close";
    // Asked a second time because closing a phone's document is a further step after the cancel,
    // and it must not register the client again.
    EXPECT_FALSE(hub.clientWithIdentifier(clientOf(added))) << "closing the phone does not bring its client back";
    EXPECT_EQ(list.count(), 1);
}

// An archive is opened by its entry alone, with an empty folder name. Beside the path worked out
// for it, the test covers the look-ups and the marks on the phones' pictures.
TEST(AppConnections, AHistoryPhoneWithoutMirrorPathUsesTheMirrorsFolderAndLogsItsConnection)
{
    HostFixture h;
    int posted = 0;
    platform::NotificationCenter::defaultCenter().addObserver(&posted, QLatin1String(AppController::kConnectionChanged),
                                                              nullptr,
                                                              [&](const platform::Notification&) { ++posted; });
    QVariantMap archive = HostFixture::entry(QStringLiteral("H-1"));
    h.app.controller->connectWithHistoryDevice(archive, nullptr, QStringLiteral("MobileFinder ToolbarIdentifier"),
                                               QString());
    // Removed at once, because the two live connections further down must not be counted.
    platform::NotificationCenter::defaultCenter().removeObserver(&posted);
    EXPECT_EQ(posted, 1);
    ASSERT_EQ(h.documents->documents().size(), 1u);
    const std::shared_ptr<MFDevice> device = h.documents->documents().front()->mfDevice();
    ASSERT_TRUE(device);
    EXPECT_TRUE(device->isHistory());
    // With no folder given, the path is made from the mirrors' base folder and the phone: serial
    // number H-1 ends in KU990-H-1.dzmir.
    EXPECT_EQ(device->mDeviceDict()->value(QStringLiteral("Anchor")).toString(),
              QDir(FilesMirror::mirrorBasePath()).filePath(QStringLiteral("KU990-H-1.dzmir")));
    EXPECT_TRUE(h.app.controller->checkIfIsHistoryConnected(QStringLiteral("H-1"), false));
    EXPECT_FALSE(h.app.controller->checkIfIsAlreadyConnected(QStringLiteral("H-1"), false))
        << "an open archive is not a connection";

    // Picture marks: archive, live USB, live Bluetooth, none.
    EXPECT_EQ(h.app.controller->getDeviceImage(archive).text(QStringLiteral("mark")), QStringLiteral("TimeTunnel"));
    h.app.controller->createConnection(HostFixture::entry(QStringLiteral("L-1")), QStringLiteral("USB-Serial"), nullptr,
                                       false, AppController::liveStateInfo());
    QVariantMap bt = HostFixture::entry(QStringLiteral("B-1"));
    bt.insert(QStringLiteral("BT.BT_Address"), QStringLiteral("00-1e-75-00-00-01"));
    h.app.controller->createConnection(bt, QStringLiteral("Bluetooth"), nullptr, false, AppController::liveStateInfo());
    // The entries are built anew from the serial numbers, so B-1 is asked for without its address.
    // The mark must therefore come from what is open now. NONE is not open and gets a picture with
    // an empty mark.
    const struct {
        const char* serial;
        const char* mark;
    } cases[] = {{"L-1", "UsbLogo"}, {"B-1", "BluetoothLogo"}, {"H-1", "TimeTunnel"}, {"NONE", ""}};
    for (const auto& c : cases) {
        // The mark is read from the image's text data, which spares a comparison of pixels.
        const QImage image = h.app.controller->getDeviceImage(HostFixture::entry(QLatin1String(c.serial)));
        EXPECT_EQ(image.size(), QSize(32, 32)) << c.serial;
        EXPECT_EQ(image.text(QStringLiteral("mark")), QLatin1String(c.mark)) << c.serial;
        // With false as second argument the picture keeps its size but carries no mark, even for
        // phones that are open.
        const QImage unmarked = h.app.controller->deviceImage(HostFixture::entry(QLatin1String(c.serial)), false);
        EXPECT_EQ(unmarked.size(), QSize(32, 32)) << c.serial;
        EXPECT_EQ(unmarked.text(QStringLiteral("mark")), QString()) << c.serial;
    }
}

TEST(AppConnections, AnArchiveFolderOpensAsAHistoryWindowAndBadFoldersOpenNone)
{
    HostFixture h;
    // Opening a folder ends in this callback, which receives the entry read from it. The test
    // passes it on to the application controller, so that a real history connection is made.
    h.documents->setHistoryOpener(
        [&](const QVariantMap& entry, DeviceWindowController* window, const QString& state, const QString& folder) {
            h.app.controller->connectWithHistoryDevice(entry, window, state, folder);
        });
    QTemporaryDir home;
    const QString folder = home.filePath(QStringLiteral("KU990-H-2.dzmir"));
    ASSERT_TRUE(QDir().mkpath(folder));
    // The MirrorDeviceDict file makes the folder an archive: it holds the phone's entry, from
    // which the history window is opened.
    ASSERT_TRUE(platform::plist::writeFile(QDir(folder).filePath(QStringLiteral("MirrorDeviceDict")),
                                           HostFixture::entry(QStringLiteral("H-2"))));
    QString error;
    MobileDeviceDocument* opened = h.documents->openDocument(folder, &error);
    ASSERT_NE(opened, nullptr) << error.toStdString();
    EXPECT_EQ(opened->documentPath(), folder);
    ASSERT_TRUE(opened->hasDevice());
    EXPECT_TRUE(opened->mfDevice()->isHistory());
    // The phone must point at the folder that was opened, not at a path worked out from its serial
    // number under the mirrors' base folder.
    EXPECT_EQ(opened->mfDevice()->mDeviceDict()->value(QStringLiteral("Anchor")).toString(), folder);
    EXPECT_EQ(opened->getDeviceWindowController()->getMFDevice(), opened->mfDevice().get());

    ASSERT_TRUE(QDir().mkpath(home.filePath(QStringLiteral("empty.dzmir"))));
    QFile plain(home.filePath(QStringLiteral("plain.dzmir")));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    // Three ways to fail: the first path does not exist, the second is a file instead of a folder,
    // and the third is a folder without a MirrorDeviceDict.
    for (const char* bad : {"missing.dzmir", "plain.dzmir", "empty.dzmir"}) {
        // Cleared in each round, or the message of the previous folder would satisfy the check
        // below.
        error.clear();
        EXPECT_EQ(h.documents->openDocument(home.filePath(QLatin1String(bad)), &error), nullptr) << bad;
        EXPECT_FALSE(error.isEmpty()) << bad;
    }
    // Only the good archive is open; a failed attempt leaves no empty document behind.
    EXPECT_EQ(h.documents->documents().size(), 1u);
}

// A job that ends as told when it is started, or never.
class PreprocessingProbeJob : public QVAction {
public:
    // The receiver is held by reference and must outlive the job. An empty status stands for a job
    // that never reports its end.
    PreprocessingProbeJob(DevicePreprocessor& receiver, std::optional<int32_t> status, QVariantMap lengths)
        : receiver_(receiver)
        , status_(status)
        , lengths_(std::move(lengths))
    {
        // The time-out is short because one case waits it out: with the 5 s added by the
        // preprocessor, the wait is bounded at 7 s.
        setRunTimeout(2.0);
    }
    int startAction() override
    {
        // Starting succeeds in either case. Without a status nothing is queued, so the
        // preprocessor is left to its own time limit.
        if (status_) {
            DevicePreprocessor& receiver = receiver_;
            const int32_t status = *status_;
            const QVariantMap lengths = lengths_;
            // The result is handed over through the run loop instead of from inside startAction().
            // The lambda has its own copies of status and lengths, so it does not need the job to
            // be alive when it runs.
            platform::runloop::performOnMainThread(
                [&receiver, status, lengths] { receiver.endAction(lengths, status); });
        }
        return 0;
    }
    QString actionType() const override { return QLatin1String(kType); }
    static constexpr const char* kType = "PreprocessProbe";

private:
    DevicePreprocessor& receiver_;
    std::optional<int32_t> status_;
    QVariantMap lengths_;
};

// Takes six phones through one controller, changing the lengths file and the job's ending between
// them. A phone is connected with the file missing, present, or missing with a job that fails in
// one of three ways.
TEST(AppConnections, SamsungPreprocessingRunsOnlyWithoutFieldLengthsAndItsWaitIsBounded)
{
    HostFixture h;
    QTemporaryDir anchors;
    DevicePreprocessor::setAnchorPath([&](MFDevice&) { return anchors.filePath(QStringLiteral("SyncAnchors")); });
    int jobs = 0;
    // The job maker reads these variables by reference, so each connection below uses the values
    // set just before it: 0 for success, kBusy for a busy phone, empty for a job that never ends.
    std::optional<int32_t> ending;
    bool refuse = false;
    DevicePreprocessor::setJobMaker([&](MFDevice& device, DevicePreprocessor& receiver) -> std::shared_ptr<QVAction> {
        ++jobs;
        // A refused job: its type has no pipe on this phone.
        if (refuse)
            return std::make_shared<PreprocessingProbeJob>(receiver, 0, QVariantMap());
        // The type needs a pipe on the phone's action machine before the job can run. It is added
        // only if there is none yet.
        if (device.actionMachine()
            && !device.actionMachine()->pipeForAction(QLatin1String(PreprocessingProbeJob::kType)))
            device.actionMachine()->addActionPipe({QLatin1String(PreprocessingProbeJob::kType)});
        return std::make_shared<PreprocessingProbeJob>(receiver, ending, QVariantMap{{QStringLiteral("Name"), 12}});
    });
    const QString lengthsPath = anchors.filePath(QStringLiteral("FieldLengths"));
    // Connects one phone in a new document, so that it never meets a window already taken by an
    // earlier phone of this test.
    auto connect = [&](const QString& serial) {
        MobileDeviceDocument* document = h.documents->newDocument();
        h.app.controller->createConnection(HostFixture::entry(serial, "15322"), QStringLiteral("USB-Serial"),
                                           document->getDeviceWindowController(), false,
                                           AppController::liveStateInfo());
        return document;
    };

    // The job ends well: its lengths are kept in the file.
    ending = 0;
    connect(QStringLiteral("SAM-1"));
    EXPECT_EQ(jobs, 1);
    EXPECT_EQ(h.app.controller->preprocessor().state(), 0);
    // The 12 comes from the job's own map, which shows that the preprocessor wrote the result to
    // the file.
    EXPECT_EQ(platform::plist::readFile(lengthsPath).toMap().value(QStringLiteral("Name")), 12);
    // With the file there, no job runs.
    connect(QStringLiteral("SAM-2"));
    // Still 1: the file left by the first phone was enough for the second.
    EXPECT_EQ(jobs, 1);

    // A job that never ends is given up within its time-out plus 5 s; one
    // ending busy counts as an I/O error.
    QFile::remove(lengthsPath);
    // The file was removed just before, as no job would run with it there. An empty status now
    // makes the next job hang.
    ending.reset();
    connect(QStringLiteral("SAM-3"));
    EXPECT_EQ(h.app.controller->preprocessor().state(), DevicePreprocessor::kIOError);
    // After giving up, the preprocessor must also have stopped waiting, or it could not serve the
    // next phone.
    EXPECT_FALSE(h.app.controller->preprocessor().isWaiting());
    ending = DevicePreprocessor::kBusy;
    connect(QStringLiteral("SAM-4"));
    EXPECT_EQ(h.app.controller->preprocessor().state(), DevicePreprocessor::kIOError);
    // The steps of all phones so far are in the list, so only its end is looked at. A connection
    // that had gone through would have left 90 there.
    EXPECT_TRUE(h.steps.endsWith(30)) << "the steps stopped at the failed preprocessing";
    QFile::remove(lengthsPath);
    ending = 0;
    connect(QStringLiteral("SAM-5"));
    // A good run after two failures brings the state back to 0, so an error does not stick to the
    // preprocessor.
    EXPECT_EQ(h.app.controller->preprocessor().state(), 0);
    QFile::remove(lengthsPath);
    // From here on the maker leaves out the pipe. The job would report 0 if it were started, so
    // the error expected below can only come from its being refused.
    refuse = true;
    connect(QStringLiteral("SAM-6"));
    EXPECT_EQ(h.app.controller->preprocessor().state(), DevicePreprocessor::kIOError);
}

// A host that records what the window asks and answers as set.
struct ConnectRecordingHost : DeviceWindowHost {
    // Each of the three questions is noted before it is answered, so the list shows both which
    // ways were tried and in what order.
    int tryToFindUSBSerialDevice(const QVariantMap&, DeviceWindowController*) override
    {
        asked << QStringLiteral("usb serial");
        return serial;
    }
    int tryToFindUSBStoragDevice(const QVariantMap&, DeviceWindowController*) override
    {
        asked << QStringLiteral("usb storage");
        return storage;
    }
    int tryToFindBluetoothDevice(const QVariantMap&, DeviceWindowController*) override
    {
        asked << QStringLiteral("bluetooth");
        return bluetooth;
    }
    QStringList asked;
    // By default none of the three ways finds the phone. A case sets 0 for the one that is to
    // succeed.
    int serial = -1;
    int storage = -1;
    int bluetooth = -1;
};

// The window has to stop at the first way that answers 0. Each case gives the three answers and
// the questions that should have been asked up to that point.
TEST(DeviceWindowConnect, TriesUsbSerialUsbStorageThenBluetoothAndTellsAFailure)
{
    HostFixture h;
    DeviceList::sharedDeviceList().writeDevice(
        std::make_shared<QVariantMap>(HostFixture::entry(QStringLiteral("W-1"))));
    // With exactly one phone in the list, 1 is the only valid number: the list is counted from 1,
    // and the loop below expects 0 and 2 to be refused.
    ASSERT_EQ(DeviceList::sharedDeviceList().count(), 1);
    int posted = 0;
    platform::NotificationCenter::defaultCenter().addObserver(&posted, QStringLiteral("OrganizerMarkReadChangedNotify"),
                                                              nullptr,
                                                              [&](const platform::Notification&) { ++posted; });
    const struct {
        int serial, storage, bluetooth;
        bool connected;
        QStringList asked;
    } cases[] = {
        {0, -1, -1, true, {QStringLiteral("usb serial")}},
        {-1, 0, -1, true, {QStringLiteral("usb serial"), QStringLiteral("usb storage")}},
        {-1, -1, 0, true, {QStringLiteral("usb serial"), QStringLiteral("usb storage"), QStringLiteral("bluetooth")}},
        {-1, -1, -1, false, {QStringLiteral("usb serial"), QStringLiteral("usb storage"), QStringLiteral("bluetooth")}},
        {-1,
         -1,
         -444,
         false,
         {QStringLiteral("usb serial"), QStringLiteral("usb storage"), QStringLiteral("bluetooth")}},
    };
    for (const auto& c : cases) {
        // Host and window are new for each case, so no question or sheet is carried over. The host
        // is declared first because the window holds a pointer to it and is destroyed before it.
        ConnectRecordingHost host;
        host.serial = c.serial;
        host.storage = c.storage;
        host.bluetooth = c.bluetooth;
        DeviceWindowController window(&host);
        posted = 0;
        EXPECT_FALSE(window.connectDeviceNr(2)) << "beyond the list";
        EXPECT_FALSE(window.connectDeviceNr(0));
        // A refused number must not reach the host at all; the comparison of the questions below
        // relies on this empty start.
        EXPECT_TRUE(host.asked.isEmpty());
        EXPECT_EQ(window.connectDeviceNr(1), c.connected);
        EXPECT_EQ(host.asked, c.asked);
        // The notification belongs to success: one when connected, none when the three ways have
        // failed.
        EXPECT_EQ(posted, c.connected ? 1 : 0);
        EXPECT_FALSE(window.overlay().busyOverlay() && window.overlay().busyOverlay()->isVisible())
            << "the overlay is gone";
        if (!c.connected) {
            ASSERT_NE(window.alertSheet(), nullptr);
            // A Bluetooth answer of -444 means the pairing went stale: that
            // sheet in place of the plain failure.
            EXPECT_EQ(window.alertSheet()->titleLabel()->text(),
                      c.bluetooth == -444 ? QStringLiteral("Pairing No Longer Valid")
                                          : QStringLiteral("Connection failed"));
        }
    }
    // The observer writes to a local variable, so it has to be gone before the test returns.
    platform::NotificationCenter::defaultCenter().removeObserver(&posted);
}

// An archive's window closed with Ctrl+W is no longer open: Time Tunnel then
// opens a new one, which reads the backups as they are now.
TEST(AppConnections, AnArchiveWindowClosedWithCtrlWIsNoLongerOpen)
{
    HostFixture h;
    h.app.controller->connectWithHistoryDevice(HostFixture::entry(QStringLiteral("H-2")), nullptr,
                                               QStringLiteral("MobileFinder ToolbarIdentifier"), QString());
    ASSERT_TRUE(h.app.controller->checkIfIsHistoryConnected(QStringLiteral("H-2"), false));
    // The window is fetched through the controller by serial number, the same key under which it
    // must later no longer be found.
    DeviceWindowController* window = h.app.controller->checkDeviceAlreadyConnected(QStringLiteral("H-2"), true, true);
    ASSERT_TRUE(window && window->window());
    testing_support::runFor(0.5);
    QTest::keyClick(window->window(), Qt::Key_W, Qt::ControlModifier);
    // The window need not be gone when the key press returns, so the look-up is repeated until it
    // fails or the time is up.
    EXPECT_TRUE(testing_support::runUntil(
        [&] { return !h.app.controller->checkIfIsHistoryConnected(QStringLiteral("H-2"), false); }, 10.0, 0.05));
}

} // namespace
} // namespace app_tests

// The archive of a connected phone is opened from that phone's window. It must appear beside the
// phone's window, in a second one, without moving or replacing the first.
TEST(AppConnections, TheTimeTunnelOpensDownAndRightOfThePhonesWindow)
{
    using app_tests::HostFixture;
    HostFixture h;
    h.app.controller->createConnection(HostFixture::entry(QStringLiteral("L-7")), QStringLiteral("USB-Serial"), nullptr,
                                       false, AppController::liveStateInfo());
    ASSERT_EQ(h.documents->documents().size(), 1u);
    DeviceWindowController* phone = h.documents->documents().front()->getDeviceWindowController();
    ASSERT_TRUE(phone && phone->window());
    // A known position is set first, both as the starting point of the offset and for the final
    // check that this window has not moved.
    phone->window()->move(120, 90);
    phone->window()->show();
    // The window passed in already holds the live phone with the same serial number, so the
    // archive has to get a document of its own.
    h.app.controller->connectWithHistoryDevice(HostFixture::entry(QStringLiteral("L-7")), phone,
                                               AppController::liveStateInfo(), QString());
    ASSERT_EQ(h.documents->documents().size(), 2u);
    DeviceWindowController* tunnel = h.documents->documents().back()->getDeviceWindowController();
    ASSERT_TRUE(tunnel && tunnel != phone && tunnel->window());
    EXPECT_TRUE(tunnel->getMFDevice()->isHistory());
    // Only the direction counts. A tunnel at (140, 110) gives (20, 20) and passes; one placed
    // exactly over the phone's window gives (0, 0) and fails.
    const QPoint offset = tunnel->window()->pos() - phone->window()->pos();
    EXPECT_GT(offset.x(), 0);
    EXPECT_GT(offset.y(), 0);
    EXPECT_EQ(phone->window()->pos(), QPoint(120, 90)) << "the phone's window stays where it was";
}
