/*
 * Takes a device through its life: the ordered start, the timer that trickles changes to the sync
 * engine, sessions and backups, then quit and teardown. A test first arranges the makers, mostly
 * with recordParts(), because the device builds its parts from them while it is constructed. The
 * parts note their calls in steps, and the handler and environment pointers let a test steer them.
 * Timers and queues advance while runFor() or runUntil() runs, and waits are measured on the
 * platform clock. Tests that go through several cases clear or replace this shared state at the
 * start of a round.
 */
#include "MFDeviceFixture.h"
#include "jobs/QVAction.h"
#include "phone/DZJobTraits.h"

// The timer normally fires every 60 s. trickleSoon() flags a type and brings the next tick forward
// to 1 s, and the flag goes only when the handler accepts the trickle by returning 0.
TEST_F(MFDeviceTest, TheSyncEngineTimerTricklesFlaggedTypes)
{
    recordParts(true);
    const auto device = make(MFDevice::kUSBMassStorage, {}, row(kProtocolLG));
    ASSERT_TRUE(handler);
    ASSERT_TRUE(device->isSyncEngineTimerRunning());
    const auto& clock = platform::Clock::instance();
    EXPECT_NEAR(device->syncEngineTimerFireTime() - clock.now(), 60.0, 1e-6);

    // -1 only brings the tick forward; it trickles nothing.
    device->trickleSoon(-1);
    EXPECT_NEAR(device->syncEngineTimerFireTime() - clock.now(), 1.0, 1e-6);
    testing_support::runFor(1.05);
    EXPECT_TRUE(handler->trickled.isEmpty());
    // The tick came after 1.0 s and set the next one 60 s later. Of these 0.05 s have passed by
    // the end of the 1.05 s run, which leaves 59.95 s.
    EXPECT_NEAR(device->syncEngineTimerFireTime() - clock.now(), 59.95, 1e-3);

    // A refused trickle keeps its flag and tries again in 4 s.
    handler->trickleResult = 1;
    device->trickleSoon(2);
    testing_support::runFor(1.05);
    EXPECT_EQ(handler->trickled, QList<int>{2});
    EXPECT_TRUE(device->mustTrickle(2));
    // The same reckoning with the short delay: 4 s from the refused tick less 0.05 s leaves 3.95
    // s, so the run of 4.0 s below just covers the second try.
    EXPECT_NEAR(device->syncEngineTimerFireTime() - clock.now(), 3.95, 1e-3);
    handler->trickleResult = 0;
    testing_support::runFor(4.0);
    EXPECT_EQ(handler->trickled, (QList<int>{2, 2}));
    EXPECT_FALSE(device->mustTrickle(2));
    EXPECT_NEAR(device->syncEngineTimerFireTime() - clock.now(), 59.95, 1e-3);

    // A claimed engine holds every type back.
    device->setSyncEngineActive(true);
    device->trickleSoon(0);
    testing_support::runFor(1.05);
    // The two entries are those of type 2 from before. An unchanged size shows that type 0 was not
    // handed over, and its flag stays for a later tick.
    EXPECT_EQ(handler->trickled.size(), 2);
    EXPECT_TRUE(device->mustTrickle(0));
}

// A job of the phone's data, standing or running in the queue until the test
// ends it.
struct PhoneDataJob : QVAction, DZSyncPropertyJob {
    PhoneDataJob(int property, bool ready)
        : property(property)
        , ready(ready)
    {
    }
    // Decides whether the job holds the timer back: contacts (0) do while the job runs, messages
    // (4) do not.
    int syncProperty() const override { return property; }
    QString actionType() const override { return QStringLiteral("GenericPipe"); }
    // With false the job stays in the queue waiting for its turn, which gives the test a job that
    // is present but not running.
    bool readyToExecute() override { return ready; }
    // Reports a good start and leaves the job running, since nothing here ends it. The test must
    // call endAction() or cancelAction().
    int startAction() override { return 0; }
    int property;
    bool ready;
};

// A run with the hub never starts while a job of the phone's organizer data
// runs: the types stay flagged and trickle once it has ended, one at each
// tick. A job still waiting for its turn holds nothing back (it waits for the
// run instead), nor does a job of the messages.
TEST_F(MFDeviceTest, TheTimersTrickleWaitsForARunningOrganizerJob)
{
    struct Case {
        const char* what;
        int property;
        bool running;
        bool holds;
    };
    for (const Case& c : {Case{"contacts running", 0, true, true}, Case{"calendar waiting", 1, false, false},
                          Case{"messages read running", 4, true, false}}) {
        SCOPED_TRACE(c.what);
        recordParts(true);
        const auto device = make(MFDevice::kUSBMassStorage, {}, row(kProtocolLG));
        ASSERT_TRUE(handler);
        const auto job = std::make_shared<PhoneDataJob>(c.property, c.running);
        ASSERT_TRUE(device->addAction(job));
        testing_support::runFor(0.1);
        // Makes sure the job has reached the state the case is about. Without it, a job that had
        // not started would pass for one that holds nothing back.
        ASSERT_EQ(job->isRunning(), c.running);
        EXPECT_EQ(device->runsOrganizerJob(), c.holds);

        device->trickleSoon(0);
        device->trickleSoon(1);
        // Types go one at a tick, so a single tick would show only the first. Nine seconds leave
        // room for several ticks and for repeated tries while the job holds them back.
        testing_support::runFor(9.0);
        if (!c.holds) {
            EXPECT_EQ(handler->trickled, (QList<int>{0, 1}));
            // The job has not ended by itself, so it is cancelled before the device goes out of
            // scope at the end of this round.
            job->cancelAction();
            continue;
        }
        EXPECT_TRUE(handler->trickled.isEmpty());
        EXPECT_TRUE(device->mustTrickle(0) && device->mustTrickle(1));

        // Ended: the flagged types go at the next ticks, a second apart.
        job->endAction(0);
        // Gives the queue up to a second to let go of the ended job, so that the 2.5 s below are
        // not spent waiting for it.
        testing_support::runUntil([&] { return !device->runsOrganizerJob(); }, 1.0);
        testing_support::runFor(2.5);
        EXPECT_EQ(handler->trickled, (QList<int>{0, 1}));
        EXPECT_FALSE(device->mustTrickle(0) || device->mustTrickle(1));
    }
}

// While the program waits to quit, a tick of the sync-engine timer starts no
// round; the round stays due and runs at the first tick after a cancelled
// quit.
TEST_F(MFDeviceTest, ATimerRoundDueWhileTheQuitWaitsStartsNothingAndStaysDue)
{
    recordParts(true);
    const auto device = make(MFDevice::kUSBMassStorage, {}, row(kProtocolLG));
    ASSERT_TRUE(handler);
    device->setHoldNewSyncs(true);
    device->trickleSoon(0);
    // Passes the tick brought forward to 1 s. The 60 s after it take in the regular tick as well,
    // so the hold is checked on both.
    testing_support::runFor(1.05);
    EXPECT_TRUE(handler->trickled.isEmpty()) << "the brought-forward tick starts nothing";
    testing_support::runFor(60.0);
    EXPECT_TRUE(handler->trickled.isEmpty()) << "nor does the regular tick";
    EXPECT_TRUE(device->mustTrickle(0));
    EXPECT_TRUE(device->isSyncEngineTimerRunning());

    // No new trickleSoon() is needed. The flag of type 0 survived the hold, and the next regular
    // tick, at most 60 s away, picks it up.
    device->setHoldNewSyncs(false);
    testing_support::runFor(60.0);
    EXPECT_EQ(handler->trickled, QList<int>{0});
    EXPECT_FALSE(device->mustTrickle(0));
}

// Teardown writes the environments back to the settings dictionary. A device marked as being
// removed must not, or the settings of a phone just deleted would be filled again.
TEST_F(MFDeviceTest, TeardownStoresSyncEnvironmentsUnlessTheDeviceIsBeingRemoved)
{
    for (bool removing : {false, true}) {
        auto device = make(MFDevice::kUSBMassStorage, {}, row(kProtocolLG));
        // The second argument is the work environment. Given as nullopt it must leave no key
        // behind, not even an empty one, whether or not the device is being removed.
        device->setSyncEnvironments(QVariantMap{{"anchor", 1}}, std::nullopt, QVariantMap{{"user", 2}});
        if (removing)
            device->setInRemoveFromDevList();
        // Keeps the dictionary at hand under a name of its own, to be read after the device has
        // written to it and gone.
        const auto dict = deviceDict;
        device.reset();
        EXPECT_EQ(dict->contains("Common.SyncEnvironment"), !removing);
        EXPECT_FALSE(dict->contains("Common.SyncWorkEnvironment"));
        EXPECT_EQ(dict->contains("Common.SyncUserEnvironment"), !removing);
    }
}

// Neither the engine nor the SyncML connection lets go in this test, so quit and teardown both
// have to run into their limits and still come to an end.
TEST_F(MFDeviceTest, QuitAndTeardownEndWithinTheirPassLimits)
{
    addBluetoothPhone();
    recordParts(true);
    makers.syncML = fake("SyncML/IrMC", spec("Bluetooth", 3));
    auto device = makeBluetooth(row(kProtocolSyncML));
    ASSERT_TRUE(handler);
    handler->busy = true;
    device->startHeartBeat();
    auto open = polling();
    ASSERT_EQ(device->requestService("SyncML/IrMC", open), MFDevice::kServiceOpening);
    // The request only starts the opening, so the test waits for the callback. Without an open
    // connection there would be nothing for quit to leave behind.
    ASSERT_TRUE(ended(open));
    asFake(device->syncMLConnection())->silentClose = true;

    int engineActivePosts = 0;
    platform::NotificationCenter::defaultCenter().addObserver(
        this, QStringLiteral("SyncEngineActive"), device.get(), [&](const platform::Notification&) { ++engineActivePosts; });
    const auto& clock = platform::Clock::instance();
    double start = clock.now();
    device->announceQuit();
    // 99 passes of 0.1 s make 9.9 s, and 0.05 s are allowed on top. The lower bound shows that
    // quit did not simply skip the wait.
    EXPECT_LE(clock.now() - start, 99 * 0.1 + 0.05);
    EXPECT_GE(clock.now() - start, 9.0);   // the busy engine was waited for
    EXPECT_EQ(engineActivePosts, 1);
    EXPECT_TRUE(device->isAboutToQuit());
    EXPECT_FALSE(device->isHeartBeatRunning());
    EXPECT_FALSE(device->isSyncEngineTimerRunning());
    // The connection is still counted as open after quit, so teardown has to deal with it again.
    EXPECT_EQ(device->openConnectionsForCloseCount(), 1);
    platform::NotificationCenter::defaultCenter().removeObserver(this);

    start = clock.now();
    device.reset();
    // At most 130 passes of 0.1 s, which is 13.0 s plus 0.05 s. The clock was read anew before the
    // reset, so the time spent in announceQuit() is not included.
    EXPECT_LE(clock.now() - start, (100 + 30) * 0.1 + 0.05);
    EXPECT_GE(clock.now() - start, 10.0);
}

TEST_F(MFDeviceTest, VolumesNamedByTheFTPConnectionAreMarkedForTheArchive)
{
    struct Case {
        QString internal, card;
    };
    // Both volumes, only the internal one, and none. An empty name stands for a volume the phone
    // does not have.
    for (const Case& c : {Case{"Phone", "Card"}, Case{"Phone", ""}, Case{"", ""}}) {
        // The lambda refers to the loop variable. That holds because make() calls it in the same
        // round, and the next round puts a new lambda in its place.
        makers.massStorageFTP = [&](MFDevice& device, const QVariantMap&) {
            auto ftp = std::make_unique<InMemoryFileTransfer>(device, spec("USB-MassStorage", 0));
            ftp->arrangeVolumes(c.internal, c.card, {});
            return ftp;
        };
        const auto device = make(MFDevice::kUSBMassStorage, {}, row(kProtocolLG));
        ASSERT_TRUE(device->hasFTPServices());
        EXPECT_EQ(device->hasInternalMemory(), !c.internal.isEmpty());
        EXPECT_EQ(device->hasMemoryCard(), !c.card.isEmpty());
        // The argument chooses the volume: false asks for the internal memory, true for the card.
        EXPECT_EQ(device->devInfo()->volumeInArchive(false), !c.internal.isEmpty());
        EXPECT_EQ(device->devInfo()->volumeInArchive(true), !c.card.isEmpty());
        // Holds in all three cases: the registration does not depend on a volume having been
        // named.
        EXPECT_TRUE(device->usbMassStorageRegistered());
    }
}

TEST_F(MFDeviceTest, SMSGoOverTheSerialLinkUnlessSyncMLCarriesThem)
{
    struct Case {
        const char* what;
        QString protocol;
        const char* deviceProtocol;
        const char* sendSMS;
        bool dun;
        bool channel;
    };
    // The second and third rows differ only in sendSMS, and going from NoSMS to AT turns both
    // answers round. The last row is the one where they part: the nokia device protocol has the
    // channel although usesDUNForSMS() is false.
    const Case cases[] = {
        {"LG kit phone syncing SMS", kProtocolLG, "lg", "", true, true},
        {"SyncML phone without SMS", kProtocolSyncML, "sonyericsson", "NoSMS", false, false},
        {"SyncML phone that sends SMS", kProtocolSyncML, "sonyericsson", "AT", true, true},
        {"Nokia protocol always", kProtocolSyncML, "nokia", "NoSMS", false, true},
    };
    for (const Case& c : cases) {
        const auto device = make(MFDevice::kHistory, {},
                                 row(c.protocol, "X", {{"Dorvanti.sendSMS", c.sendSMS},
                                                       {"Dorvanti.DeviceProtocol", c.deviceProtocol}}));
        EXPECT_EQ(device->usesDUNForSMS(), c.dun) << c.what;
        EXPECT_EQ(device->useDUNSMSChannel(), c.channel) << c.what;
    }
}

TEST_F(MFDeviceTest, TheStartRunsItsStepsInOrder)
{
    addBluetoothPhone();
    recordParts(true);
    bluetoothFTP(true);
    bool isNew = true;
    deviceDict = std::make_shared<QVariantMap>(connectionDict());
    deviceDict->insert("Common.SerialNo", "35-1234");
    // Built directly and not with make(), since the test needs to pass isNew. The device reads the
    // flag through the pointer and may clear it.
    const auto device = std::make_unique<MFDevice>(
        MFDevice::kBluetooth, deviceDict, row(kProtocolLG, "LG", {{"Dorvanti.OBEXFileSupport", "1"}}), nullptr, makers,
        &isNew);
    // Compares the whole list, so a step added, dropped or moved fails the test. The environment
    // is set up before the handler is made, the handler exists before its entities are updated,
    // and the state of the file tree is loaded last.
    EXPECT_EQ(steps, (QStringList{"dataManager", "guiNotificator", "setupSyncEvironment", "handler", "30",
                                  "updateEnabledEntities", "40", "50", "updateCapabilities", "60",
                                  "checkIfMirrorMustBeRenamed", "preProcessDevice", "70", "loadFinderState"}));
    EXPECT_FALSE(isNew) << "a known phone under a new serial number is no new phone";
    EXPECT_TRUE(device->isSyncEngineTimerRunning());
    EXPECT_EQ(device->dataManager(), dataManager);
    EXPECT_EQ(device->mirror(), nullptr);
}

// The mirror is renamed only when several conditions hold together, and only then does the phone
// stop counting as new.
TEST_F(MFDeviceTest, ANewPhoneKeepsItsMirrorOnlyWhenTheFileConnectionKnowsItsSerialNumber)
{
    addBluetoothPhone();
    struct Case {
        const char* what;
        const char* connType;
        bool ftp;
        bool isNew;
        const char* serial;
        bool usbHasSerial;
        bool ftpKnowsSerial;
        bool renamed;
        bool preProcessed;
        bool finderStateLoaded;
    };
    // The first row meets every condition for the rename, and each later row breaks exactly one of
    // them. Preprocessing needs only a file connection of either kind, while loading the file
    // tree's state needs one over Bluetooth.
    const Case cases[] = {
        {"known phone, new serial", "Bluetooth", true, true, "35-1", false, true, true, true, true},
        {"not a new phone", "Bluetooth", true, false, "35-1", false, true, false, true, true},
        {"no serial number", "Bluetooth", true, true, "", false, true, false, true, true},
        {"the model reports its serial over USB", "Bluetooth", true, true, "35-1", true, true, false, true, true},
        {"the connection does not know it", "Bluetooth", true, true, "35-1", false, false, false, true, true},
        {"no file connection", "Bluetooth", false, true, "35-1", false, true, false, false, false},
        {"no Bluetooth serial link", "USB-MassStorage", true, true, "35-1", false, true, false, true, false},
    };
    for (const Case& c : cases) {
        steps.clear();
        recordParts(false);
        // The makers outlast a round, so both file connections are put back to none before the
        // case chooses at most one of them.
        makers.obexFTP = noFileTransferConnection();
        makers.massStorageFTP = {};
        if (c.ftp && QLatin1String(c.connType) == QLatin1String("Bluetooth"))
            bluetoothFTP(c.ftpKnowsSerial);
        else if (c.ftp)
            makers.massStorageFTP = inMemoryFTP(spec("USB-MassStorage", 0));
        // A copy of the case's flag, because the device writes through the pointer and the
        // original is needed for the comparison below.
        bool isNew = c.isNew;
        deviceDict = std::make_shared<QVariantMap>(connectionDict());
        deviceDict->insert("Common.SerialNo", c.serial);
        const auto device = std::make_unique<MFDevice>(
            QString::fromLatin1(c.connType), deviceDict,
            row(kProtocolLG, "LG",
                {{"Dorvanti.OBEXFileSupport", "1"}, {"Dorvanti.USBHasSerialNumber", c.usbHasSerial}}),
            nullptr, makers, &isNew);
        EXPECT_EQ(steps.contains("checkIfMirrorMustBeRenamed"), c.renamed) << c.what;
        // The flag is cleared by the rename alone. In the first row true becomes false; in the
        // second it was false from the start and stays so.
        EXPECT_EQ(isNew, c.isNew && !c.renamed) << c.what;
        EXPECT_EQ(steps.contains("preProcessDevice"), c.preProcessed) << c.what;
        EXPECT_EQ(steps.contains("loadFinderState"), c.finderStateLoaded) << c.what;
    }
}

TEST_F(MFDeviceTest, TheSyncEngineHandlerAndTimerFollowTheEnvironment)
{
    struct Case {
        const char* what;
        const char* connType;
        bool engine;
        int maker;   // 0 none, 1 makes a handler, 2 answers none
        bool environmentRead, hasHandler, timer;
    };
    // The timer follows the engine setting and runs even where no handler could be had. A history
    // device does not read the environment at all and so gets neither handler nor timer.
    const Case cases[] = {
        {"engine off: no handler even with a maker", "USB-MassStorage", false, 1, true, false, false},
        {"engine on", "USB-MassStorage", true, 1, true, true, true},
        {"engine on, no handler to be had: the device still opens", "USB-MassStorage", true, 2, true, false, true},
        {"engine on, no maker", "USB-MassStorage", true, 0, true, false, true},
        {"history device", "History", true, 1, false, false, false},
    };
    for (const Case& c : cases) {
        steps.clear();
        handler = nullptr;
        recordParts(c.engine);
        // Comes after recordParts() and before make(), so that the device is built with the maker
        // as changed here.
        if (c.maker == 0)
            makers.syncEngineHandler = {};
        if (c.maker == 2)
            makers.syncEngineHandler = [](MFDevice&) { return std::unique_ptr<DeviceSyncEngineHandler>(); };
        const auto device = make(c.connType, {}, row(kProtocolLG));
        EXPECT_EQ(steps.contains("setupSyncEvironment"), c.environmentRead) << c.what;
        EXPECT_EQ(device->syncEngineHandler() != nullptr, c.hasHandler) << c.what;
        EXPECT_EQ(steps.contains("updateEnabledEntities"), c.hasHandler) << c.what;
        EXPECT_EQ(device->isSyncEngineTimerRunning(), c.timer) << c.what;
    }
}

// Quit hands over changes still waiting for the engine with a single call: one pending type is
// named, as in "trickle 2" for {2}, while several, such as {0, 4}, go together as -1. Without a
// handler there is nobody to give them to.
TEST_F(MFDeviceTest, QuitSavesTheFileTreeStopsTheNotifierAndHandsPendingChangesOn)
{
    addBluetoothPhone();
    struct Case {
        const char* what;
        bool bluetoothFiles;
        bool engine;
        QSet<int> pending;
        QStringList expected;
    };
    const Case cases[] = {
        {"nothing pending", true, true, {}, {"saveFinderState", "gui announceQuit"}},
        {"one type pending", true, true, {2}, {"saveFinderState", "gui announceQuit", "trickle 2"}},
        {"several pending: all", true, true, {0, 4}, {"saveFinderState", "gui announceQuit", "trickle -1"}},
        {"no handler", true, false, {2}, {"saveFinderState", "gui announceQuit"}},
        {"files over USB: the tree is not saved", false, true, {1}, {"gui announceQuit", "trickle 1"}},
    };
    for (const Case& c : cases) {
        recordParts(c.engine, c.pending);
        makers.obexFTP = {};
        makers.massStorageFTP = {};
        if (c.bluetoothFiles)
            bluetoothFTP();
        else
            makers.massStorageFTP = inMemoryFTP(spec("USB-MassStorage", 0));
        auto device = c.bluetoothFiles ? makeBluetooth(row(kProtocolLG, "LG", {{"Dorvanti.OBEXFileSupport", "1"}}))
                                       : make(MFDevice::kUSBMassStorage, {}, row(kProtocolLG));
        // Drops what the start recorded, so that only the steps of the quit are compared.
        steps.clear();
        device->announceQuit();
        EXPECT_EQ(steps, c.expected) << c.what;

        // Teardown lets the notifier go before the data manager, both before
        // the connections.
        steps.clear();
        device.reset();
        QStringList released;
        // Parts note their destruction with a leading tilde. Other steps of the teardown are left
        // out, as only the order of release matters here.
        for (const QString& step : std::as_const(steps)) {
            if (step.startsWith(QLatin1Char('~')))
                released.append(step);
        }
        // A released file connection shows up as "~ftp" only in the Bluetooth rounds; over USB the
        // list ends with the data manager.
        EXPECT_EQ(released, (c.bluetoothFiles ? QStringList{"~guiNotificator", "~dataManager", "~ftp"}
                                              : QStringList{"~guiNotificator", "~dataManager"}))
            << c.what;
    }
}

TEST_F(MFDeviceTest, QuitWaitsForTheHandlerAndTheSharedSyncInformation)
{
    FakeGeneralSyncInfo general;
    struct Case {
        const char* what;
        std::optional<bool> handlerBusy;   // nullopt: no handler
        std::optional<bool> generalBusy;   // nullopt: not made yet
        bool waits;
    };
    const Case cases[] = {
        {"neither", std::nullopt, std::nullopt, false},
        {"no handler, shared information busy", std::nullopt, true, true},
        {"idle handler, shared information busy", false, true, true},
        {"busy handler, idle shared information", true, false, true},
        {"both idle", false, false, false},
    };
    const auto& clock = platform::Clock::instance();
    for (const Case& c : cases) {
        // The handler of the round before went with its device. Clearing the pointer keeps the
        // check further down from reaching into it when this case has none.
        handler = nullptr;
        recordParts(c.handlerBusy.has_value());
        // A fresh object also sets the count of quits back, so the check at the end of the round
        // sees this device's call alone.
        general = FakeGeneralSyncInfo();
        general.busy = c.generalBusy.value_or(false);
        // Answers null while the shared information has not been made, and the device has to cope
        // with that both at quit and at teardown.
        makers.generalSyncInfo = [&, made = c.generalBusy.has_value()]() -> SharedSyncInfo* {
            return made ? &general : nullptr;
        };
        auto device = make(MFDevice::kUSBMassStorage, {}, row(kProtocolLG));
        if (handler)
            handler->busy = *c.handlerBusy;
        int engineActive = 0;
        const auto token = platform::NotificationCenter::defaultCenter().addObserver(
            this, QLatin1String(MFDevice::kNotifySyncEngineActive), device.get(),
            [&](const platform::Notification& note) {
                // The notification goes out only when there is something to wait for, and then
                // once, not at each pass of the wait.
                ++engineActive;
                EXPECT_EQ(note.userInfo.value("Active"), QVariant(true));
            });
        const double start = clock.now();
        device->announceQuit();
        platform::NotificationCenter::defaultCenter().removeObserver(token);
        // The busy side does not let go, so a waiting quit uses its full 99 passes of 0.1 s, or
        // 9.9 s. With both sides idle or absent it returns at once.
        EXPECT_NEAR(clock.now() - start, c.waits ? 9.9 : 0.0, 0.15) << c.what;
        EXPECT_EQ(engineActive, c.waits ? 1 : 0) << c.what;
        if (handler)   // the handler never reports that it let go
            handler->busy = false;
        device.reset();
        // The condition asks whether generalBusy holds a value, not whether that value is true.
        // Shared information that was made but is idle is told to quit once as well.
        EXPECT_EQ(general.quits, c.generalBusy ? 1 : 0) << c.what;
    }
}

TEST_F(MFDeviceTest, TheApplicationsActivityTricklesWhatTheEnvironmentWants)
{
    // The set names the types with changes waiting. It matters for the check on resigning, where
    // only types from this set may be flagged.
    recordParts(true, {1, 2, 4});
    auto device = make(MFDevice::kUSBMassStorage, {}, row(kProtocolLG));
    ASSERT_TRUE(environment);
    auto& center = platform::NotificationCenter::defaultCenter();
    const auto flagged = [&] {
        QSet<int> types;
        for (int type = 0; type < 4; ++type) {
            if (device->mustTrickle(type))
                types.insert(type);
        }
        return types;
    };

    // Becoming active: bookmarks and notes synced with the engine.
    environment->engineTypes = {0, 2};
    center.post(QLatin1String(MFDevice::kNotifyAppDidBecomeActive), nullptr);
    // Type 0 is synced with the engine but is neither bookmarks nor notes, and bookmarks (3) are
    // missing from the engine's types, so 2 alone remains.
    EXPECT_EQ(flagged(), QSet<int>{2});

    // Resigning: types synced with the engine, changed on the phone's side,
    // with changes waiting.
    device = make(MFDevice::kUSBMassStorage, {}, row(kProtocolLG));
    // Set on the environment of the new device, which starts without the flag the first one got.
    environment->engineTypes = {0, 1, 2, 3};
    environment->fromDevice = {0, 1, 3};
    // Sent with another sender than the post before. The device listens whoever sends it.
    center.post(QLatin1String(MFDevice::kNotifyAppWillResignActive), this);
    // The engine's types {0, 1, 2, 3}, the phone's {0, 1, 3} and the waiting {1, 2, 4} have only 1
    // in common.
    EXPECT_EQ(flagged(), QSet<int>{1});

    // The bridge's news reaches the environment.
    center.post(QLatin1String(MFDevice::kNotifySyncEngineActive), nullptr, {{"SetupChanged", true}});
    ASSERT_EQ(environment->engineNotes.size(), 1);
    EXPECT_EQ(environment->engineNotes.first().value("SetupChanged"), QVariant(true));

    // A device gone hears nothing more.
    device.reset();
    // Nothing is compared after these posts. An observer left registered would be called for a
    // device that no longer exists, and the test would fail by crashing there.
    center.post(QLatin1String(MFDevice::kNotifyAppWillResignActive), nullptr);
    center.post(QLatin1String(MFDevice::kNotifySyncEngineActive), nullptr);
}

// Numbering may start again only when no wanted type was left out of the sync. Otherwise an ID
// given out earlier could still be in use and be handed out a second time.
TEST_F(MFDeviceTest, ItemIdsStartAgainOnlyAfterASyncOfEveryWantedType)
{
    recordParts(false);
    auto device = make(MFDevice::kUSBMassStorage, {{"Common.NextFreeT-ID", "41"}}, row(kProtocolSyncML));
    QSet<int> processable;
    for (int type = 0; type < 5; ++type) {
        if (device->canProcessDB(type))
            processable.insert(type);
    }
    // At least two are needed: with one type alone, leaving it out would make the set of synced
    // types empty.
    ASSERT_GE(processable.size(), 2);
    // Which type this is depends on the order of the set and does not matter, as the cases only
    // need some wanted type to leave out.
    const int someType = *processable.cbegin();
    struct Case {
        const char* what;
        int status;
        QSet<int> synced;
        QSet<int> notBackedUp;
        bool reset;
    };
    const Case cases[] = {
        {"every wanted type synced", 0, processable, {}, true},
        {"one wanted type left out", 0, processable - QSet<int>{someType}, {}, false},
        {"the type left out is not wanted", 0, processable - QSet<int>{someType}, {someType}, true},
        {"the session failed", 514, processable, {}, false},
    };
    for (const Case& c : cases) {
        // Put back in each round, because a round that resets the numbering leaves "0" here.
        device->devInfo()->setObject(QStringLiteral("41"), QStringLiteral("Common.NextFreeT-ID"));
        environment->synced = c.synced;
        environment->notBackedUp = c.notBackedUp;
        // A value none of the cases uses, so a callback that did not run cannot pass for one that
        // returned 0.
        int endStatus = -1;
        // The session's status goes in with the callback and must come out unchanged, 514
        // included: resetting the numbers does not touch it.
        auto callback = QVDeviceCallback::commandObject(
            this, [&](QVDeviceCallback& done) { endStatus = done.returnStatus(); }, {}, QVariant(c.status));
        device->releaseSyncSession(nullptr, callback);
        ASSERT_TRUE(ended(callback)) << c.what;
        EXPECT_EQ(endStatus, c.status) << c.what;
        EXPECT_EQ(device->devInfo()->objectForKey("Common.NextFreeT-ID"), QVariant(c.reset ? "0" : "41")) << c.what;
        if (c.reset)
            EXPECT_EQ(device->highestUsedContactRefNum(), 0) << c.what;
    }
}

TEST_F(MFDeviceTest, ABackupRunsNowWhenWantedAutomaticallyOrInBackupMode)
{
    struct Case {
        QVariant backup, automatic;
        bool inBackupMode;
        bool expected;
    };
    // Backup has to be wanted in the first place; then either the automatic setting or the backup
    // mode is enough. In the last row both of these are true and the answer is still false.
    const Case cases[] = {
        {true, QVariant(), false, true},   // automatic unless said otherwise
        {true, false, false, false},
        {true, false, true, true},
        {false, true, true, false},
    };
    for (const Case& c : cases) {
        QVariantMap dict{{"Common.BackupDevice", c.backup}};
        // An invalid value leaves the key out of the settings, which is not the same as storing
        // false: a missing key counts as automatic.
        if (c.automatic.isValid())
            dict.insert("Common.BackupAutomatic", c.automatic);
        const auto device = make(MFDevice::kUSBMassStorage, dict, row(kProtocolLG));
        device->setInBackupMode(c.inBackupMode);
        EXPECT_EQ(device->isInBackupMode(), c.inBackupMode);
        EXPECT_EQ(device->wantsBackupNow(), c.expected) << c.backup.toBool() << c.automatic.toString().toStdString()
                                                        << c.inBackupMode;
    }
}

// Values of the wrong type must neither stop the device from opening nor be lost. The device works
// with defaults, such as pauses of 0.1 s and 2.5 s, and leaves most of the stored values as they
// were.
TEST_F(MFDeviceTest, AnUnknownModelAndWrongTypedSettingsStillOpenAndKeepWhatWasStored)
{
    const QVariantMap stored{{"Common.qvDeviceID", "no such model"},
                             {"Common.PauseAnyAction", QVariantList{1, 2}},
                             {"Common.PauseAfterSyncMLClose", QVariantMap{{"x", 1}}},
                             {"Common.SMS_PollInterval", "often"},
                             {"Common.NextFreeT-ID", QVariantList{}},
                             {"User.Own", "kept"}};
    auto device = make(MFDevice::kUSBMassStorage, stored, {});
    EXPECT_FLOAT_EQ(device->pauseAfterAnyAction(), 0.1f);
    EXPECT_FLOAT_EQ(device->pauseAfterSyncMLClose(), 2.5f);
    EXPECT_EQ(device->highestUsedContactRefNum(), 0);
    EXPECT_EQ(device->actionMachine()->actionPipes().size(), 2);
    const auto dict = deviceDict;
    device.reset();
    // Only the SMS defaults and the sync environment (the engine off) were
    // added; the rest is as it was stored.
    QVariantMap expected = stored;
    // Only the engine flag of the environment is checked by value. The whole map is then copied
    // into the expectation, so its other entries do not decide the comparison below.
    EXPECT_EQ(dict->value("Common.SyncEnvironment").toMap().value("SyncEngineEnabled"), QVariant(false));
    expected.insert("Common.SyncEnvironment", dict->value("Common.SyncEnvironment"));
    // Inserting replaces a key that is already there, so the interval stored as "often" is
    // expected to become 5. The other values of a wrong type stay: the number for new IDs is read
    // as 0 but remains an empty list.
    expected.insert({{"Common.SMS_PollInterval", 5},
                     {"Common.SMS_DoPoll", true},
                     {"Common.SMS_ShowInfoPanel", true},
                     {"Common.SMS_Dock_Notify", true},
                     {"Common.SMS_SEND_WARN", 1}});
    // Compares the complete dictionary, so a key added or dropped unnoticed fails here.
    EXPECT_EQ(*dict, expected);
}

TEST_F(MFDeviceTest, AHistoryDeviceShowsTheStatesItsMirrorFinds)
{
    // The history times compared below are written in the format of the locale, so it is fixed for
    // the test.
    PinnedLocale english("en_US");
    recordParts(false);
    auto device = make(MFDevice::kHistory, connectionDict(), row(kProtocolLG));
    QTemporaryDir dir;
    const QString anchor = dir.path() + "/KG800.dzmir";
    // Listed from oldest to newest, the order in which the device must number them: index 0 is the
    // state of 2023.
    const QStringList states{anchor + "/History/MirrorFileSystem-20230101-120000",
                             anchor + "/History/MirrorFileSystem-20240101-120000",
                             anchor + "/History/MirrorFileSystem-20250304-213000"};
    // Each state holds one file named after its index, which shows later which of them was loaded.
    for (int n = 0; n < states.size(); ++n)
        platform::plist::writeFile(
            states.at(n), QVariantMap{{QStringLiteral("/[0]/f%1.jpg").arg(n), QVariantMap{{"UniqueID", 4711 + n}}}});
    // Lies in the same folder as the states but does not have their kind of name, and must not
    // turn up among them.
    testing_support::writeFile(anchor + "/History/stray.plist");
    // Written with the newer file first, while the expected list starts with the older one, so the
    // order must come from the names and not from the order of writing.
    testing_support::writeFile(anchor + "/Other Data/History/OrganizerData-20240202-101010");
    testing_support::writeFile(anchor + "/Other Data/History/OrganizerData-20230202-101010");
    platform::plist::writeFile(anchor + "/Info.plist", QVariantMap{{"CFBundleVersion", "10"}});

    auto mirror = FilesMirror::mirrorWithDevice(*device, anchor);
    ASSERT_TRUE(mirror);
    EXPECT_EQ(device->mirror(), mirror.get());
    EXPECT_EQ(device->stateInHistoryFiles(), states);
    EXPECT_EQ(device->historyOrganizerFiles(),
              QStringList({anchor + "/Other Data/History/OrganizerData-20230202-101010",
                           anchor + "/Other Data/History/OrganizerData-20240202-101010"}));
    // An index past the end goes to the last state. With three states that is index 2, the file
    // f2.jpg and the time 20250304-213000, shown as 3/4/25, 9:30 PM.
    device->jumpToHistoryIndex(99999);
    EXPECT_EQ(mirror->currentFileSystem().fileSystem().keys(), QStringList{"/[0]/f2.jpg"});
    EXPECT_EQ(device->curHistoryTime(), "3/4/25, 9:30 PM");
    device->jumpToHistoryIndex(0);
    EXPECT_EQ(mirror->currentFileSystem().fileSystem().keys(), QStringList{"/[0]/f0.jpg"});
    EXPECT_EQ(device->curHistoryTime(), "1/1/23, 12:00 PM");
    // A past state only shows what was there, so registering a file on a history device is
    // refused.
    EXPECT_FALSE(mirror->registerFileOnDevice(
        FTPFile({{"name", "a.jpg"}, {"file-type", 0}, {"size", 1}}, "/[0]", device.get())));
    mirror.reset();
}
