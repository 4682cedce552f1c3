/*
 * Exercises MFDevice through its public methods with fake connections: how settings are resolved,
 * which connections are registered, how services open and close, and how these end up in action
 * pipes. The fixture's makers decide which connections a device gets, so a test sets them before
 * it builds the device. A request's immediate code says whether it started, and its callback
 * reports the end. Devices of type kHistory serve where no link is needed.
 */
#include "MFDeviceFixture.h"

TEST_F(MFDeviceTest, PausesComeFromTheSettingsThenADescriptionValueThenTheDefaults)
{
    // An invalid stored or described value means the key is left out altogether, which differs
    // from a key holding empty text.
    struct Case {
        const char* what;
        QVariant stored;
        QVariant described;
        float expected;
    };
    // The settings beat the description, and the description beats the default. The number 3 gives
    // 3.0, and the text "0" counts as a set value and gives 0.0 instead of falling through to 0.7.
    // A list is no number, so it is skipped and the described 0.7 applies.
    const Case cases[] = {
        {"nothing: default", {}, {}, 0.1f},
        {"empty description value: default", {}, QStringLiteral(""), 0.1f},
        {"description value", {}, QStringLiteral("0.7"), 0.7f},
        {"settings value wins", 3, QStringLiteral("0.7"), 3.0f},
        {"settings text 0 wins", QStringLiteral("0"), QStringLiteral("0.7"), 0.0f},
        {"wrong-typed setting is passed over", QVariantList{1, 2}, QStringLiteral("0.7"), 0.7f},
    };
    for (const Case& c : cases) {
        auto description = QVSyncDeviceDescription::syncDeviceFromProtocol(kProtocolSyncML);
        ASSERT_TRUE(description);
        QVariantMap described;
        QVariantMap dict;
        if (c.described.isValid())
            described.insert(QStringLiteral("SyncML.PauseAnyAction"), c.described);
        // The other three pauses get empty text, which counts as no value. They must therefore
        // keep their defaults of 0.2, 1.0 and 2.5 whatever the case does to PauseAnyAction.
        for (const char* other : {"PauseAfterFTPAction", "PauseAfterNormalClose", "PauseAfterSyncMLClose"})
            described.insert(QStringLiteral("SyncML.") + QLatin1String(other), QString());
        description->setDeviceFieldLengths(described);
        if (c.stored.isValid())
            dict.insert(QStringLiteral("Common.PauseAnyAction"), c.stored);
        const auto device = make(MFDevice::kHistory, dict, row(kProtocolSyncML), description);
        EXPECT_FLOAT_EQ(device->pauseAfterAnyAction(), c.expected) << c.what;
        EXPECT_FLOAT_EQ(device->pauseAfterAnyFTPAction(), 0.2f) << c.what;
        EXPECT_FLOAT_EQ(device->pauseAfterNormalClose(), 1.0f) << c.what;
        EXPECT_FLOAT_EQ(device->pauseAfterSyncMLClose(), 2.5f) << c.what;
    }
}

TEST_F(MFDeviceTest, SMSDefaultsFillOnlyWhatIsMissingOrOutOfRange)
{
    struct Case {
        QVariant interval;
        int expected;
    };
    // Intervals of 0 and -3 are out of range and a missing one has no value, so all three become
    // 5, while 7 is kept.
    for (const Case& c : {Case{0, 5}, Case{-3, 5}, Case{QVariant(), 5}, Case{7, 7}}) {
        // The stored false must survive: a default is filled in because a key is missing, not
        // because its value is false. SMS_ShowInfoPanel and SMS_SEND_WARN are absent here and so
        // do get their defaults.
        QVariantMap dict{{QStringLiteral("Common.SMS_DoPoll"), false}};
        if (c.interval.isValid())
            dict.insert(QStringLiteral("Common.SMS_PollInterval"), c.interval);
        const auto device = make(MFDevice::kHistory, dict, row(kProtocolLG));
        EXPECT_EQ(device->devInfo()->nonNilValueFromDeviceSpec(QStringLiteral("Common.SMS_PollInterval")), c.expected);
        EXPECT_FALSE(device->devInfo()->nonNilBOOLFromDeviceSpec(QStringLiteral("Common.SMS_DoPoll")));
        EXPECT_TRUE(device->devInfo()->nonNilBOOLFromDeviceSpec(QStringLiteral("Common.SMS_ShowInfoPanel")));
        EXPECT_EQ(device->devInfo()->nonNilValueFromDeviceSpec(QStringLiteral("Common.SMS_SEND_WARN")), 1);
    }
}

TEST_F(MFDeviceTest, AHistoryDeviceHasNoLinksHandlerOrTimerAndOnlyTheFixedPipes)
{
    addBluetoothPhone();
    recordParts(true);
    // The makers could supply SyncML and FTP connections, so the empty connectionInfo below comes
    // from the device type and not from a lack of makers.
    makers.syncML = fake("SyncML/IrMC", spec("Bluetooth", 3));
    bluetoothFTP();
    auto device = make(MFDevice::kHistory, connectionDict(),
                       row(kProtocolLG, "LG", {{"Dorvanti.SMSProtocol", "LG"}, {"Dorvanti.OBEXFileSupport", "1"}}));
    EXPECT_TRUE(device->isHistory());
    EXPECT_EQ(device->syncProtocol(), kProtocolLG);
    // Even with the engine wanted: no environment read, no handler, no timer.
    EXPECT_FALSE(steps.contains("setupSyncEvironment"));
    EXPECT_EQ(handler, nullptr);
    EXPECT_FALSE(device->isSyncEngineTimerRunning());
    EXPECT_TRUE(device->connectionInfo().isEmpty());
    EXPECT_FALSE(device->hasDUNServices() || device->hasSMSKitAsyncConnection() || device->hasSyncMLServices()
                 || device->hasFTPServices());
    // Compared as a set, so the order of the pipes does not matter here;
    // PipesFollowTheRegistrations checks the order.
    QSet<QStringList> pipes;
    for (const auto& pipe : device->actionMachine()->actionPipes())
        pipes.insert(pipe->actionTypes());
    EXPECT_EQ(pipes, (QSet<QStringList>{{"GenericPipe", "System", "Virtual"}, {"QuickTime"}}));
    // The SMS defaults changed the settings, yet nothing is written back.
    EXPECT_TRUE(device->devInfo()->isDirty());
    EXPECT_FALSE(device->devInfo()->isAlreadyInDeviceList());
    // The device is destroyed before the check, so anything its destructor wrote back would show
    // in the second MFDeviceInfo, which reads the dictionary afresh.
    const auto dict = deviceDict;
    device.reset();
    MFDeviceInfo check(dict, QVariantMap(), nullptr, false);
    EXPECT_FALSE(check.isAlreadyInDeviceList());
}

TEST_F(MFDeviceTest, BluetoothRegistrationFollowsTheDictionaryAndTheManufacturer)
{
    // The last three flags are the expected registrations; the fields before them set up the
    // phone, the adapter and the dictionary.
    struct Case {
        const char* what;
        const char* manufacturer;
        QVariant deviceChannel;
        bool paired;
        bool basebandFails;
        bool pcSuite;
        bool ftp;
        bool serial;
    };
    // The manufacturer is matched without regard to case: "nOKIA" with channel 4 gets PC suite,
    // FTP and serial. For LG, a channel of 255 gives the same result as none, serial alone. The
    // last two rows repeat the Nokia values of the first, so the loss of all three comes from the
    // pairing or the adapter.
    const Case cases[] = {
        {"Nokia in odd case", "nOKIA", 4, true, false, true, true, true},
        {"channel 255", "LG", 255, true, false, false, false, true},
        {"no channel", "LG", QVariant(), true, false, false, false, true},
        {"unpaired phone: nothing", "nOKIA", 4, false, false, false, false, false},
        {"baseband open fails: nothing", "nOKIA", 4, true, true, false, false, false},
    };
    for (const Case& c : cases) {
        // Each case gets a new stack, so the pairing and the missing adapter of one case cannot
        // carry over to the next. It is shared before the phone is added and the device built.
        stack = std::make_shared<platform::BluetoothStackSimulated>();
        platform::BluetoothStack::setShared(stack);
        addBluetoothPhone(c.paired);
        if (c.basebandFails)
            stack->setHasAdapter(false);
        QVariantMap extra;
        // An invalid value leaves the key out, which is how the "no channel" case differs from
        // 255.
        if (c.deviceChannel.isValid())
            extra.insert(QStringLiteral("BT.DeviceChannel"), c.deviceChannel);
        const auto device = makeBluetooth(row(kProtocolLG, c.manufacturer), extra);
        EXPECT_EQ(device->btNokiaPCSuitePushRegistered(), c.pcSuite) << c.what;
        EXPECT_EQ(device->btFTPRegistered(), c.ftp) << c.what;
        EXPECT_EQ(device->btSerialPortRegistered(), c.serial) << c.what;
        EXPECT_EQ(device->hasDUNServices(), c.serial) << c.what;
        if (c.serial)
            EXPECT_EQ(device->connectionInfo().value("Serial").toMap(), spec("Bluetooth", 1)) << c.what;
        else
            EXPECT_TRUE(device->connectionInfo().isEmpty()) << c.what;
    }
    // An unparsable stored address: no Bluetooth registration, yet the device opens.
    const auto unparsable = make(MFDevice::kBluetooth, {{"BT.BT_Address", "not an address"}}, row(kProtocolLG));
    EXPECT_FALSE(unparsable->btSerialPortRegistered());
    EXPECT_TRUE(unparsable->connectionInfo().isEmpty());
    // Two pipes is the count of the fixed ones, so no connection added a pipe of its own.
    EXPECT_EQ(unparsable->actionMachine()->actionPipes().size(), 2);
}

TEST_F(MFDeviceTest, ServicesAnswerTheirResultCodes)
{
    addBluetoothPhone();
    makers.syncML = fake("SyncML/IrMC", spec("Bluetooth", 3));
    makers.objectPush = fake("Push", spec("Bluetooth", 9));
    makers.obexFTP = inMemoryFTP(spec("Bluetooth", 7));
    auto device = makeBluetooth(row(kProtocolSyncML, "Nokia", {{"Dorvanti.OBEXFileSupport", "1"}}));
    // This connection is set by hand, by calling the fake's maker directly, and not through the
    // makers given to the device.
    device->setNokiaPCSuitePushConnection(fake("PCSuite")(*device, {}));
    ASSERT_TRUE(device->hasSyncMLServices() && device->hasPushServices() && device->hasFTPServices());

    // The PC-suite push is never opened through the service table, but is
    // answered for.
    EXPECT_EQ(device->requestService("PCSuite", polling()), MFDevice::kServiceUnavailable);
    EXPECT_FALSE(device->hasService("PCSuite"));
    auto direct = polling();
    // The dedicated request opens what requestService has just refused by name, and
    // isConnectionOpen then does know the name.
    EXPECT_EQ(device->requestPushServicesPCSuite(direct), MFDevice::kServiceOpening);
    ASSERT_TRUE(ended(direct));
    EXPECT_TRUE(device->isConnectionOpen("PCSuite"));

    // Opening, then already open.
    auto opening = polling();
    EXPECT_EQ(device->requestService("Push", opening), MFDevice::kServiceOpening);
    ASSERT_TRUE(ended(opening));
    EXPECT_EQ(opening->returnStatus(), 0);
    // The pool holds a callback only while its request is under way; a count left above 0 here
    // would mean a finished request was still held.
    EXPECT_EQ(device->callbackPoolCount(), 0);
    auto again = polling();
    EXPECT_EQ(device->requestService("Push", again), MFDevice::kServiceAlreadyOpen);
    // No open takes place, yet the callback is still ended, so a caller waiting on it does not
    // hang.
    EXPECT_TRUE(ended(again));

    // A SyncML open that fails at once.
    struct Case {
        int openResult;
        int expected;
    };
    // Two failures have codes of their own: exclusive access gives kServiceExclusive and -203
    // gives kServiceNoSerialDevice. The general error stands for the rest and gives
    // kServiceUnavailable.
    for (const Case& c : {Case{links::kIOReturnExclusiveAccess, MFDevice::kServiceExclusive},
                          Case{-203, MFDevice::kServiceNoSerialDevice}, Case{links::kIOReturnError, MFDevice::kServiceUnavailable}}) {
        asFake(device->syncMLConnection())->openResult = c.openResult;
        auto callback = polling();
        EXPECT_EQ(device->requestService("SyncML/IrMC", callback), c.expected) << c.openResult;
        // When the open fails at once, the callback is never ended. The caller has to act on the
        // returned code, as waiting for the callback would not finish.
        EXPECT_TRUE(callback->isBusy());
        EXPECT_EQ(device->callbackPoolCount(), 0) << "an open that never started leaves the pool";
    }
    // Closing.
    EXPECT_EQ(device->requestConnectionClose("Serial", polling()), links::kIOReturnNotOpen);
    EXPECT_EQ(device->requestConnectionClose("SMSKitAsync", polling()), links::kIOReturnUnsupported);
    EXPECT_EQ(device->requestConnectionClose("Nonsense", polling()), links::kIOReturnUnsupported);
    auto closed = polling();
    EXPECT_EQ(device->requestConnectionClose("Push", closed), 0);
    EXPECT_TRUE(ended(closed));
    EXPECT_FALSE(device->isConnectionOpen("Push"));
    // The SyncML codes are the SyncML slot's: elsewhere the same failure is plain.
    asFake(device->objectPushConnection())->openResult = links::kIOReturnExclusiveAccess;
    EXPECT_EQ(device->requestService("Push", polling()), MFDevice::kServiceUnavailable);

    // Unknown names.
    EXPECT_EQ(device->requestService("Nonsense", polling()), MFDevice::kServiceUnavailable);
    EXPECT_FALSE(device->hasService("Nonsense"));
    EXPECT_FALSE(device->isConnectionOpen("Nonsense"));
}

TEST_F(MFDeviceTest, LGOrganizerServicesUseTheSMSKitConnectionOnLGPhonesOnly)
{
    addBluetoothPhone();
    const auto lg = makeBluetooth(row(kProtocolLG, "LG", {{"Dorvanti.SMSProtocol", "LG"}}));
    EXPECT_TRUE(lg->hasService("LGEvents"));
    auto callback = polling();
    EXPECT_EQ(lg->requestService("LGEvents", callback), MFDevice::kServiceOpening);
    ASSERT_TRUE(ended(callback));
    EXPECT_EQ(callback->returnStatus(), 0);
    // Only LGEvents was requested, yet LGContacts reads as open too, since both names stand for
    // the one SMSKit connection.
    EXPECT_TRUE(lg->isConnectionOpen("LGContacts"));
    // The name can open the shared connection but not close it, even while it is open.
    EXPECT_EQ(lg->requestConnectionClose("LGEvents", polling()), links::kIOReturnUnsupported);

    // Motorola has an SMS protocol and a contacts connection of its own, so the refusal shows that
    // LGEvents depends on the LG phone and not merely on having SMSKit.
    const auto motorola = makeBluetooth(row(kProtocolMotorola, "Motorola", {{"Dorvanti.SMSProtocol", "Moto"}}));
    EXPECT_FALSE(motorola->hasService("LGEvents"));
    EXPECT_EQ(motorola->requestService("LGEvents", polling()), MFDevice::kServiceUnavailable);
    EXPECT_TRUE(motorola->hasMotoContactsConnection());
}

TEST_F(MFDeviceTest, TheWaitUntilClockOnlyMovesForward)
{
    const auto device = make(MFDevice::kHistory, {}, row(kProtocolLG));
    EXPECT_EQ(device->delayUntilTime(), 0.0);
    device->waitForTime(5.0);
    // An earlier target does not shorten the wait: after 5 s and then 1 s, 5 s remain.
    device->waitForTime(1.0);
    EXPECT_NEAR(device->delayUntilTime(), 5.0, 1e-6);
    testing_support::runFor(7.0);
    // Seven seconds later the target is 2 s in the past, and the delay reads 0 instead of going
    // negative.
    EXPECT_EQ(device->delayUntilTime(), 0.0);
}

TEST_F(MFDeviceTest, ASyncMLClaimIsHeldOnlyWhileASessionIsOut)
{
    addBluetoothPhone();
    makers.syncML = fake("SyncML/IrMC", spec("Bluetooth", 3));
    const auto device = makeBluetooth(row(kProtocolSyncML));
    auto open = polling();
    ASSERT_EQ(device->requestService("SyncML/IrMC", open), MFDevice::kServiceOpening);
    ASSERT_TRUE(ended(open));

    // No session layer: nothing handed out and nothing claimed.
    auto* const notifier = reinterpret_cast<QVSessionUser*>(this);
    // The notifier is the fixture's address under another type. It serves only to be compared with
    // told, so nothing may call through it.
    EXPECT_EQ(device->requestSyncSession(notifier), nullptr);
    EXPECT_FALSE(device->isSyncMLActive());

    QVSessionUser* told = nullptr;
    MFDevice::setServerSyncSessionMaker([&](DZDeviceConnection&, QVSessionUser* to) {
        told = to;
        return std::make_shared<int>(1);
    });
    auto session = device->requestSyncSession(notifier);
    EXPECT_NE(session, nullptr);
    EXPECT_EQ(told, notifier);
    EXPECT_TRUE(device->isSyncMLActive());
    // One session at a time: while the first is out, a second request gets null, even though the
    // maker is still set and could build one.
    EXPECT_EQ(device->requestSyncSession(notifier), nullptr);
    // The maker is set on the class and not on this device, and its lambda refers to the local
    // told. An empty one is put back so that no later test calls into a variable that is gone.
    MFDevice::setServerSyncSessionMaker({});

    // As server with the phone still connected: the close waits 3 s.
    bool phoneConnected = true;
    // Nothing sets phoneConnected to false during the wait, so only the delay can bring about the
    // close.
    device->setSyncMLState({[&] { return phoneConnected; }, [] { return true; }});
    const double start = platform::Clock::instance().now();
    auto released = polling();
    device->releaseSyncSession(std::move(session), released);
    // Steps of 0.01 keep the measured time fine enough for the 0.15 s margin checked below.
    ASSERT_TRUE(testing_support::runUntil([&] { return !released->isBusy(); }, 10.0, 0.01));
    // Measured at the fake connection, when it was really closed, and not when the callback was
    // seen to end.
    const double closedAfter = asFake(device->syncMLConnection())->closedAt - start;
    EXPECT_GE(closedAfter, MFDevice::kServerSyncMLCloseDelay);
    EXPECT_LE(closedAfter, MFDevice::kServerSyncMLCloseDelay + 0.15);
    EXPECT_EQ(released->returnStatus(), 0);
    // The claim ends with the release, so a new session could be requested from here on.
    EXPECT_FALSE(device->isSyncMLActive());
    EXPECT_EQ(device->callbackPoolCount(), 0);
}

TEST_F(MFDeviceTest, PipesFollowTheRegistrations)
{
    addBluetoothPhone();   // Dial-up Networking on channel 1
    struct Case {
        const char* what;
        const char* connType;
        const char* parallel;   // the model's parallel count for the link
        // Without a value, push and FTP get makers that yield no connection. SyncML gets an empty
        // maker, which leaves the device to make its own, as the USB-Serial case shows.
        std::optional<QVariantMap> syncML, push, ftp;
        QList<QStringList> pipes;   // besides the two fixed ones
    };
    const auto bt = [](int channel) { return spec("Bluetooth", channel); };
    const QList<QStringList> fixed{{"GenericPipe", "System", "Virtual"}, {"QuickTime"}};
    // Serial is on channel 1, and SMSKitAsync goes with it. With a count of 2, push on channel 1
    // joins them while SyncML on channel 2 gets a second pipe. With a count of 1, channels 1, 2
    // and 3 all end up in one pipe. In the storage case both SyncML and FTP are USB-MassStorage,
    // yet the slow and fast pipes appear once, and the Virtual push adds no pipe.
    const Case cases[] = {
        {"one channel shares a pipe whatever PB is",
         "Bluetooth",
         "3",
         bt(1),
         bt(1),
         std::nullopt,
         {{"Push", "SMSKitAsync", "Serial", "SyncML/IrMC"}}},
        {"PB 1: one pipe",
         "Bluetooth",
         "1",
         bt(2),
         bt(3),
         std::nullopt,
         {{"Push", "SMSKitAsync", "Serial", "SyncML/IrMC"}}},
        {"PB 2, channels 1, 2, 1: two pipes",
         "Bluetooth",
         "2",
         bt(2),
         bt(1),
         std::nullopt,
         {{"Push", "SMSKitAsync", "Serial"}, {"SyncML/IrMC"}}},
        {"a count of 0 acts as 1",
         "Bluetooth",
         "0",
         bt(2),
         bt(3),
         std::nullopt,
         {{"Push", "SMSKitAsync", "Serial", "SyncML/IrMC"}}},
        {"mass storage pipes once",
         "Bluetooth",
         "1",
         spec("USB-MassStorage", 0),
         spec("Virtual", 0),
         spec("USB-MassStorage", 0),
         {{"USB-MassStorage_Slow"}, {"USB-MassStorage_Fast"}, {"SMSKitAsync", "Serial"}}},
        {"USB kit connections and the device's own SyncML connection share the tty's pipe",
         "USB-Serial",
         "2",
         std::nullopt,
         std::nullopt,
         std::nullopt,
         {{"SMSKitAsync", "Serial", "SyncML/IrMC"}}},
    };
    for (const Case& c : cases) {
        makers.syncML = c.syncML ? fake("SyncML/IrMC", c.syncML) : MFDevice::ConnectionMaker();
        makers.objectPush = c.push ? fake("Push", c.push) : noPushConnection();
        makers.obexFTP = c.ftp ? inMemoryFTP(*c.ftp) : noFileTransferConnection();
        // The count is stored for both Bluetooth and USB, and the USB ids go into every
        // dictionary, so one row and one dictionary serve either connection type.
        const QVariantMap dbRow = row(kProtocolSyncML, "Nokia",
                                      {{"Dorvanti.SMSProtocol", "Nokia"}, {"Dorvanti.OBEXFileSupport", "1"},
                                       {"Dorvanti.ParallConsBT", c.parallel}, {"Dorvanti.ParallConsUSB", c.parallel}});
        QVariantMap dict = connectionDict();
        dict.insert({{"USB.VendorID", 1}, {"USB.ProductID", 2}});
        const auto device = make(c.connType, dict, dbRow);
        QList<QStringList> pipes;
        for (const auto& pipe : device->actionMachine()->actionPipes()) {
            QStringList types = pipe->actionTypes();
            pipes.append(types);
        }
        // Lists are compared, so order counts: the pipes from the registrations come first and the
        // two fixed ones last.
        EXPECT_EQ(pipes, c.pipes + fixed) << c.what;
    }
}

TEST_F(MFDeviceTest, LGKitRegistrationsJoinTheSerialPipe)
{
    addBluetoothPhone();
    for (const char* connType : {"Bluetooth", "USB-Serial"}) {
        // A parallel count of 2 would leave room for a second pipe, so the sharing checked below
        // is not forced by the count.
        const auto device = make(connType, connectionDict(),
                                 row(kProtocolLG, "LG", {{"Dorvanti.SMSProtocol", "LG"}, {"Dorvanti.ParallConsUSB", "2"},
                                                         {"Dorvanti.ParallConsBT", "2"}}));
        EXPECT_EQ(pipeOf(*device, "LGContacts"), pipeOf(*device, "Serial")) << connType;
        EXPECT_EQ(pipeOf(*device, "LGEvents"), pipeOf(*device, "Serial")) << connType;
        EXPECT_EQ(pipeOf(*device, "SMSKitAsync"), pipeOf(*device, "Serial")) << connType;
        // The four are Serial and the three names compared above. The size also rules out that
        // those comparisons merely matched empty lists.
        EXPECT_EQ(pipeOf(*device, "Serial").size(), 4) << connType;
    }
}

TEST_F(MFDeviceTest, BatteryPercentFromTheLevelAndTheModelsMaximum)
{
    // The first number of value is the power state, where 1 means plugged in, and the second is
    // the level.
    struct Case {
        const char* manufacturer;
        const char* batteryMax;
        std::pair<unsigned, unsigned> value;
        int expected;
        bool plugged;
    };
    // A level of 30 with a maximum of 75 gives 40 percent. A level of 150 gives 133, which is 100
    // of 75 rounded down and not the plain 200, so a result above 100 is possible. Motorola
    // without a maximum turns 45 into 50, as a maximum of 90 would. Levels of 65536 and
    // unsigned(-1) give -1 for unknown, but the plugged state is still taken from the first of
    // these.
    const Case cases[] = {
        {"LG", "75", {0, 150}, 133, false},
        {"LG", "75", {1, 30}, 40, true},
        {"MOTOROLA", "", {0, 45}, 50, false},
        {"LG", "75", {1, 65536}, -1, true},
        {"LG", "75", {unsigned(-1), unsigned(-1)}, -1, false},
    };
    for (const Case& c : cases) {
        QVariantMap extra;
        if (*c.batteryMax)
            extra.insert(QStringLiteral("Dorvanti.BatteryMax"), c.batteryMax);
        const auto device = make(MFDevice::kHistory, {}, row(kProtocolLG, c.manufacturer, extra));
        EXPECT_EQ(device->lastBatteryValue(), -1);
        int posted = 0;
        auto token = platform::NotificationCenter::defaultCenter().addObserver(
            this, QStringLiteral("NotifyMobileDeviceBatteryChanged"), device.get(),
            [&](const platform::Notification&) { ++posted; });
        device->setLastBatteryValue(c.value);
        platform::NotificationCenter::defaultCenter().removeObserver(token);
        // Setting a value posts once, even when the level turns out to be unknown and stays at -1.
        EXPECT_EQ(posted, 1);
        EXPECT_EQ(device->lastBatteryValue(), c.expected) << c.manufacturer << " " << c.value.second;
        EXPECT_EQ(device->batteryIsPowerPluged(), c.plugged);
        device->batteryChecked();
        const double now = platform::Clock::instance().now();
        // After an unknown level the check is recorded as 267.1 s old, so it does not count as
        // fresh the way a check with a good reading does.
        EXPECT_NEAR(device->lastBatteryCheck(), c.expected == -1 ? now - 267.1 : now, 1e-6);
    }
}
