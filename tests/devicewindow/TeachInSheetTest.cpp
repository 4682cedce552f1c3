// The teach-in sheet of a phone window: its pages and their order, the
// adding of a phone, the backup settings it stores and the agent step.
#include "TeachInSheetFixture.h"

#include "ShownText.h"

#include <QDialog>

namespace {

using namespace teachin_tests;

// The key is worked out from the button's present state: being disabled or hidden is each enough
// to take Return away, and undoing it brings Return back.
TEST(TeachInWidgets, DefaultButtonAnswersReturnOnlyWhileEnabledAndVisible)
{
    QWidget window;
    auto* button = new NSDefaultButton(QStringLiteral("Go"), &window);
    // A child widget is visible only once its window is shown; without this the button would count
    // as invisible from the start.
    window.show();
    EXPECT_EQ(button->keyEquivalent(), QStringLiteral("\r"));
    button->setEnabled(false);
    EXPECT_EQ(button->keyEquivalent(), QString());
    button->setEnabled(true);
    button->setHidden(true);
    EXPECT_EQ(button->keyEquivalent(), QString());
    button->setHidden(false);
    EXPECT_EQ(button->keyEquivalent(), QStringLiteral("\r"));

    // This view is never shown, so the checks cover what its constructor sets. isHidden is used
    // because isVisible would be false for any widget that has not been shown.
    TeachInTabView tabs;
    EXPECT_EQ(tabs.tabViewType(), 5);
    EXPECT_TRUE(tabs.tabBar()->isHidden());
    EXPECT_TRUE(tabs.autoFillBackground());
}

TEST_F(TeachInSheet, StartsOnSelectInModeThreeAndShiftClearsTheBluetoothCache)
{
    // The round without Shift is the control: the same cache file must survive it.
    for (bool withShift : {false, true}) {
        SCOPED_TRACE(withShift);
        markXT();
        // The file is made before the sheet starts, and its folder first, as opening a file for
        // writing does not create folders.
        QDir().mkpath(QFileInfo(QVUIKitTools::bluetoothCachePath()).path());
        QFile cache(QVUIKitTools::bluetoothCachePath());
        ASSERT_TRUE(cache.open(QIODevice::WriteOnly));
        cache.close();
        // Set before the start, because the key is looked at while the teach-in opens.
        shift = withShift;
        startTeachIn();
        EXPECT_EQ(tab(), QStringLiteral("Select"));
        EXPECT_EQ(handler()->teachInTabView()->selectedIdentifier(), QStringLiteral("Select"));
        // Mode 3 holds while the teach-in runs and 0 once it has ended; the other tests of this
        // file rely on the same two values.
        EXPECT_EQ(controller->modeTeachIn(), 3);
        EXPECT_FALSE(handler()->finishButton()->isEnabled());
        EXPECT_TRUE(handler()->cancelButton()->isEnabled());
        EXPECT_EQ(QFile::exists(QVUIKitTools::bluetoothCachePath()), !withShift);
        EXPECT_EQ(xtLines().filter(QLatin1String(teachinkeys::kLogClearCache)).size(), withShift ? 1 : 0);
        // A phone not identified before its pairing may be chosen.
        EXPECT_TRUE(handler()->isValid({{QStringLiteral("Wizard.QuorvalisDeviceID"), 0},
                                        {QStringLiteral("Wizard.BluetoothAddress"), QLatin1String(kPhoneAddress)}}));
        // The id 99999 has no row in the test database and comes without an address, so it is
        // refused where the id 0 with an address was accepted.
        EXPECT_FALSE(handler()->isValid({{QStringLiteral("Wizard.QuorvalisDeviceID"), 99999}}));
        platform::gui::saveGrab(handler()->teachInPanelSheet(), QStringLiteral("teachin-select"));
        // Escape is Cancel.
        if (withShift)
            QTest::keyClick(handler()->teachInPanelSheet(), Qt::Key_Escape);
        else
            handler()->teachIn_Cancel();
        // Both ways out must lead to the same end: the sheet hidden and the mode back at 0.
        runFor(0.2);
        EXPECT_FALSE(handler()->teachInPanelSheet()->isVisible());
        EXPECT_EQ(controller->modeTeachIn(), 0);
    }
}

TEST_F(TeachInSheet, AChosenPhoneIsShownAndAddedAfterOnePointTwoSeconds)
{
    // The first text is the name stored in the phone, the second what the Add page shows: without
    // a name the model takes its place, and a name with tags must appear with the tags readable.
    struct Case {
        const char* user;
        const char* shown;
    } cases[] = {{"Anna's KU990", "Anna's KU990"},
                 {"", "KU990"},
                 // A name from the phone is shown as it is.
                 {"<b>Anna</b> <table><tr><td>KU990", "<b>Anna</b> <table><tr><td>KU990"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.user);
        host.calls.clear();
        startTeachIn();
        QVariantMap result{{QStringLiteral("Wizard.ModelName"), QStringLiteral("KU990")},
                           {QStringLiteral("Wizard.QuorvalisDeviceID"), 20001},
                           {QStringLiteral("Wizard.HasSerialPort"), true}};
        // For the unnamed phone the key is left out of the result altogether.
        if (*c.user)
            result.insert(QStringLiteral("Wizard.DeviceUserName"), QString::fromUtf8(c.user));
        // The expert is set first, since goToNextPane reads the chosen phone from it to decide
        // which page comes next.
        handler()->setDeviceExpert(expertWith(result));
        // Select -> (the pairing is not needed) -> Add.
        handler()->goToNextPane();
        EXPECT_EQ(tab(), QStringLiteral("Add"));
        EXPECT_EQ(testing_support::shownText(handler()->deviceNameField()), QString::fromUtf8(c.shown));
        EXPECT_EQ(handler()->deviceModelField()->text(), QStringLiteral("KU990"));
        EXPECT_EQ(handler()->deviceManufacturerField()->text(), QStringLiteral("LG"));
        // The Add page offers no way out while the adding is pending; the error page reached below
        // gives Cancel back.
        EXPECT_FALSE(handler()->cancelButton()->isVisible());
        EXPECT_FALSE(handler()->finishButton()->isEnabled());
        runFor(0.6);   // the page transition
        platform::gui::saveGrab(handler()->teachInPanelSheet(), QStringLiteral("teachin-add"));
        // Brings the time on this page to 0.6 + 0.5 = 1.1 s, just short of the 1.2 s after which
        // the phone is added.
        runFor(0.5);
        EXPECT_EQ(tab(), QStringLiteral("Add")) << "nothing is added before 1.2 s";
        // The result has neither address, port nor volume: no entry can be
        // made, and the teach-in ends on the error page.
        const int beepsBefore = beeps;
        // Now 1.3 s have passed and the adding has been tried. The beeps were counted at 1.1 s, so
        // a rise belongs to the failure.
        runFor(0.2);
        EXPECT_GT(beeps, beepsBefore);
        EXPECT_EQ(tab(), QStringLiteral("Error"));
        EXPECT_FALSE(handler()->pairErrID()->text().isEmpty());
        EXPECT_EQ(controller->modeTeachIn(), 0);
        // The failed attempt must leave the shared list as empty as it was before.
        EXPECT_EQ(DeviceList::sharedDeviceList().count(), 0) << "no half-written entry";
        EXPECT_TRUE(handler()->cancelButton()->isEnabled());
        // Uses the button rather than the handler's method, so the test also shows that the button
        // is connected on this page.
        handler()->cancelButton()->click();
        runFor(0.2);
        EXPECT_FALSE(handler()->teachInPanelSheet()->isVisible());
    }
}

TEST_F(TeachInSheet, ErrorsAndUnsupportedPhonesEndOnTheirPages)
{
    // Error 0 with an id that no row matches leads to the page for unsupported models. An error
    // set on the expert leads to the error page although the id 20001 is known.
    struct Case {
        int error;
        int modelId;
        const char* page;
        const char* log;
    } cases[] = {
        {0, 99999, "NotSupport", "!!!!   TeachIn deviceError: 0"},
        {0, 0, "NotSupport", "!!!!   TeachIn deviceError: 0"},
        {54, 20001, "Error", "!!!!   TeachIn deviceError: 54"},
        {777, 20001, "Error", "!!!!   TeachIn deviceError: 777"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        // The first two cases log the same line. The mark is set anew for each case, so the count
        // below stays at 1 instead of growing to 2.
        markXT();
        startTeachIn();
        auto expert = expertWith({{QStringLiteral("Wizard.QuorvalisDeviceID"), c.modelId},
                                  {QStringLiteral("Wizard.DeviceUserName"), QStringLiteral("Phone")},
                                  {QStringLiteral("Wizard.ModelName"), QStringLiteral("KU990")}});
        // Has to be set before the next page is asked for, as the error decides which page that
        // is.
        expert->setError(c.error);
        handler()->setDeviceExpert(expert);
        handler()->goToNextPane();
        EXPECT_EQ(tab(), QString::fromLatin1(c.page));
        EXPECT_EQ(xtLines().filter(QLatin1String(c.log)).size(), 1);
        // Error 54 has a text of its own under its number; 777 has none and falls back to the
        // general sentence.
        if (c.error == 54) {
            EXPECT_EQ(handler()->pairErrID()->text(), platform::localizedString(QStringLiteral("54")));
        } else if (c.error == 777) {
            EXPECT_EQ(handler()->pairErrID()->text(), platform::localizedString(QStringLiteral("Can't find explanation")));
        }
        // Both pages are dead ends: Cancel is the way out and Finish stays disabled.
        EXPECT_TRUE(handler()->cancelButton()->isEnabled());
        EXPECT_FALSE(handler()->finishButton()->isEnabled());
        runFor(0.6);
        if (c.error == 0)
            platform::gui::saveGrab(handler()->teachInPanelSheet(), QStringLiteral("teachin-notsupport"));
        handler()->teachIn_Cancel();
        runFor(0.2);
    }
    // Pins the wording itself, since the comparisons above go through the same look-up and would
    // pass with a missing text.
    EXPECT_EQ(platform::localizedString(QStringLiteral("NotSupport")),
              QStringLiteral("This phone model is not supported by Marvesto LG."));
}

TEST_F(TeachInSheet, BackupPageSettingsAndFinishStoreTheChoices)
{
    struct Case {
        int phonesInList;
        bool manual;
        bool backup;
        bool expectedAutoConnect;
    } cases[] = {{1, false, true, true}, {2, true, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.phonesInList);
        // Emptied on each round, else the second one would find 1 + 2 = 3 phones where the case
        // means 2.
        emptyDeviceList();
        writeList(c.phonesInList);
        startTeachIn();
        handOver();
        EXPECT_EQ(tab(), QStringLiteral("Backup"));
        EXPECT_EQ(handler()->finishActionName(), QStringLiteral("teachIn_Finish:"));
        // The phone carries the mode as well as the window, and both must fall back to 0 when the
        // teach-in ends.
        EXPECT_EQ(device->modeTeachIn(), 3);
        QWidget* box = handler()->settingBox();
        // Contacts, calendar and messages can be read; notes and bookmarks
        // not, so they are not ticked either.
        const bool enabled[] = {true, true, false, false, true};
        // The tags 10 to 14 stand in the order of the array and follow the values in
        // teachInDescription: a kind the phone cannot sync is both disabled and unticked.
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(TeachInPrefsHandler::findTagButton(box, 10 + i)->isEnabled(), enabled[i]) << 10 + i;
            EXPECT_EQ(TeachInPrefsHandler::findTagButton(box, 10 + i)->isChecked(), enabled[i]) << 10 + i;
        }
        // Of the file kinds, tags 20 to 24, just the pictures under tag 21 are ticked at first.
        const bool files[] = {false, true, false, false, false};
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(TeachInPrefsHandler::findTagButton(box, 20 + i)->isChecked(), files[i]) << 20 + i;
        runFor(0.6);   // the page transition
        if (c.phonesInList == 1)
            platform::gui::saveGrab(handler()->teachInPanelSheet(), QStringLiteral("teachin-backup"));
        // Stored the other way round: a tick here makes Common.BackupAutomatic false.
        handler()->backupManually()->setChecked(c.manual);
        // Unlike its name suggests, a tick in this box stores true under Common.BackupDevice, so
        // the case's value goes in without being turned round.
        handler()->noBackupDevice()->setChecked(c.backup);
        // The calendar can be read but is unticked here. The mask checked below is therefore 0x01
        // + 0x10 = 0x11; with the calendar's bit 1 it would be 0x13.
        TeachInPrefsHandler::setTagButton_State(box, 11, false);
        handler()->finishButton()->click();
        runFor(0.1);
        // Belongs to the device, so it is used only up to the reset at the end of the round.
        MFDeviceInfo* info = device->devInfo();
        EXPECT_EQ(info->objectForKey(QStringLiteral("Common.AutoConnect")).toBool(), c.expectedAutoConnect);
        EXPECT_EQ(info->objectForKey(QStringLiteral("Common.BackupAutomatic")).toBool(), !c.manual);
        EXPECT_EQ(info->objectForKey(QStringLiteral("Common.BackupDevice")).toBool(), c.backup);
        // Ticked and enabled: contacts (bit 0) and messages (bit 4).
        EXPECT_EQ(device->backupRules().getBackupOrganizerMask(), 0x11);
        EXPECT_FALSE(info->isDirty()) << "every choice went into the one write";
        EXPECT_FALSE(handler()->teachInPanelSheet()->isVisible());
        EXPECT_EQ(controller->modeTeachIn(), 0);
        EXPECT_EQ(device->modeTeachIn(), 0);
        // The window drops its pointer before the phone is destroyed, and the next round hands
        // over a new phone.
        controller->setMFDevice(nullptr);
        device.reset();
    }
}

// A storage phone shows only its files: its teach-in offers no organizer
// backup, and its choices store none.
TEST_F(TeachInSheet, AStoragePhonesTeachInOffersNoOrganizerBackup)
{
    // The description still allows contacts, calendar and messages. The boxes are thus disabled
    // because of the connection type, not because of the model.
    device = makePhone({}, {}, QLatin1String(MFDevice::kUSBMassStorage));
    controller->setMFDevice(device.get());
    int mode = 0;
    // Calls the handler directly with the test's own mode variable, so the settings can be looked
    // at without going through the window. The null pointer means that the language result is not
    // wanted.
    handler()->showTeachIn(device.get(), &mode, nullptr);
    QWidget* box = handler()->settingBox();
    // Covers the five organizer tags 10 to 14, including the three that another phone of this
    // model has ticked.
    for (int tag = 10; tag < 15; ++tag) {
        EXPECT_FALSE(TeachInPrefsHandler::findTagButton(box, tag)->isEnabled()) << tag;
        EXPECT_FALSE(TeachInPrefsHandler::findTagButton(box, tag)->isChecked()) << tag;
    }
    EXPECT_TRUE(TeachInPrefsHandler::findTagButton(box, 21)->isChecked()) << "the pictures are";
    controller->setMFDevice(nullptr);
    device.reset();
}

TEST_F(TeachInSheet, UntickedFileKindsBecomeBackupExceptions)
{
    // The expected lists come from the same source that the handler uses, so the test does not
    // repeat the suffixes.
    const QStringList audio = TeachInPrefsHandler::mediaSuffixes(QStringLiteral("AllowedAudioInputFormats"));
    const QStringList pictures = TeachInPrefsHandler::mediaSuffixes(QStringLiteral("AllowedPictureInputFormats"));
    const QStringList videos = TeachInPrefsHandler::mediaSuffixes(QStringLiteral("AllowedVideoFormats"));
    // One known suffix is demanded of each list; with empty lists the comparisons below would pass
    // without proving anything.
    ASSERT_TRUE(audio.contains(QStringLiteral("mp3")));
    ASSERT_TRUE(pictures.contains(QStringLiteral("jpg")));
    ASSERT_TRUE(videos.contains(QStringLiteral("mov")));
    // Each tag maps to what its missing tick excludes: 20 to 22 to a list of suffixes from the
    // media-format file, 23 and 24 to the fixed entries map and ***.
    struct Case {
        int untick;
        QStringList expected;
    } cases[] = {{20, audio}, {21, pictures}, {22, videos}, {23, {QStringLiteral("map")}}, {24, {QStringLiteral("***")}}};
    device = makePhone();
    controller->setMFDevice(device.get());
    int mode = 0;
    handler()->showTeachIn(device.get(), &mode, nullptr);
    QWidget* box = handler()->settingBox();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.untick);
        // Ticks everything but one kind, so the exceptions must be exactly those of that kind.
        for (int tag = 20; tag <= 24; ++tag)
            TeachInPrefsHandler::setTagButton_State(box, tag, tag != c.untick);
        // The list is replaced and not added to: each round expects its own suffixes and none of
        // the round before.
        handler()->updateBackUpExceptions(box);
        EXPECT_EQ(device->backupRules().getBackupExceptSuffixList(), c.expected);
    }

    // A media-format file without the suffix lists: nothing to except.
    QTemporaryDir folder;
    // The plist is valid but its dictionary is empty, so it names no audio, picture or video
    // suffixes.
    const QString empty = folder.filePath(QStringLiteral("formats.plist"));
    QFile file(empty);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict/></plist>\n");
    file.close();
    mediaformat::setMediaInputFormatPath(empty);
    // Ticks 23 and 24 and leaves out 20 to 22, the kinds whose suffixes come from the file. With
    // nothing to look up, the result must be empty instead of keeping the last round's entry.
    for (int tag = 20; tag <= 24; ++tag)
        TeachInPrefsHandler::setTagButton_State(box, tag, tag > 22);
    handler()->updateBackUpExceptions(box);
    EXPECT_TRUE(device->backupRules().getBackupExceptSuffixList().isEmpty());
}

TEST_F(TeachInSheet, EveryEndingLeavesModeZero)
{
    // (Cancel closes the window: it comes last.)
    const char* endings[] = {"skip", "finish", "endTeachIn", "cancel"};
    // Each round starts a new teach-in with a new phone, on the same window, and leaves it by
    // another way.
    for (const char* ending : endings) {
        SCOPED_TRACE(ending);
        host.calls.clear();
        startTeachIn();
        handOver();
        ASSERT_EQ(controller->modeTeachIn(), 3);
        const QString name = QString::fromLatin1(ending);
        if (name == QLatin1String("cancel"))
            handler()->teachIn_Cancel();
        else if (name == QLatin1String("skip"))
            handler()->teachIn_Skip();
        else if (name == QLatin1String("finish"))
            handler()->teachIn_Finish();
        else
            handler()->endTeachIn();
        // Longer than the 0.12 s after which a cancel is passed on to the host, so that the
        // delayed part has run too.
        runFor(0.2);
        EXPECT_EQ(controller->modeTeachIn(), 0);
        EXPECT_EQ(device->modeTeachIn(), 0);
        EXPECT_FALSE(handler()->teachInPanelSheet()->isVisible());
        // The phone outlives its teach-in here, so it is taken from the window before it is
        // released.
        controller->setMFDevice(nullptr);
        device.reset();
    }
}

TEST_F(TeachInSheet, CancelAfterTheAddingDropsThePhoneAndClosesWithoutWaitingForItsBackup)
{
    startTeachIn();
    handOver();
    ASSERT_NE(controller->centers()->historyView(), nullptr);
    bool closed = false;
    QObject::connect(controller.get(), &DeviceWindowController::windowClosed, [&closed] { closed = true; });

    // Another phone's cancel is not this window's.
    const auto other = makePhone();
    // A cancel that names another phone, or none, must change nothing: neither is the host told
    // nor is the window marked to close at once.
    controller->cancelDeviceAdd(other.get());
    controller->cancelDeviceAdd(nullptr);
    EXPECT_FALSE(host.calls.contains(QStringLiteral("cancelDeviceAdding")));
    EXPECT_FALSE(controller->forceCloseWithoutWaitForBackup());

    // The phone's first backup runs when the teach-in is cancelled.
    auto backup = std::make_shared<queue_tests::ScriptedEntry>(QStringLiteral("Backing up"));
    ASSERT_TRUE(controller->addFeedBackToMaster(backup));
    // Only with the start reported is there an unfinished backup that the closing could wait for;
    // the next line makes sure of it.
    backup->start();
    ASSERT_TRUE(controller->hasNotFinishedBackup());
    handler()->teachIn_Cancel();
    // At 0.05 s the delay of 0.12 s is still running, so the host has heard nothing. The 0.1 s
    // further down bring it to 0.15 s.
    runFor(0.05);
    EXPECT_FALSE(host.calls.contains(QStringLiteral("cancelDeviceAdding"))) << "after 0.12 s";
    runFor(0.1);
    // The exact count matters: the cancel reaches the host once, although the window also closes
    // because of it.
    EXPECT_EQ(host.calls.filter(QStringLiteral("cancelDeviceAdding")).size(), 1);
    EXPECT_TRUE(controller->forceCloseWithoutWaitForBackup());
    EXPECT_EQ(backup->cancels, 1) << "the backup is stopped, not waited for";
    // The closing happens on later turns of the loop, so the signal is waited for rather than
    // expected at once.
    EXPECT_TRUE(runUntilTeachIn([&] { return closed; }));
    EXPECT_FALSE(controller->closeDialog() && controller->closeDialog()->isVisible()) << "no close-wait sheet";
    EXPECT_FALSE(controller->window()->isVisible());
}

TEST_F(TeachInSheet, ACancelledAddInAWindowWithoutPhoneClosesThatWindow)
{
    bool closed = false;
    QObject::connect(controller.get(), &DeviceWindowController::windowClosed, [&closed] { closed = true; });
    // No phone is handed over in this test, so the window is still empty when the teach-in is
    // cancelled.
    startTeachIn();
    handler()->teachIn_Cancel();
    EXPECT_TRUE(runUntilTeachIn([&] { return closed; })) << "an empty window is left behind";
    EXPECT_FALSE(controller->window()->isVisible());
}

TEST_F(TeachInSheet, LanguageChecksOfThePhone)
{
    // Read as device, transport, language and answer. Without a device or a file-transfer
    // connection the answer is 3. Another transport than Bluetooth, or no language, gives 1. A
    // text over Bluetooth gives 0, and a language that is not a text, such as 42, gives 3 again.
    struct Case {
        bool hasDevice;
        const char* ftp;
        QVariant language;
        int expected;
    } cases[] = {
        {false, "Bluetooth", QStringLiteral("English"), 3},
        {true, "", QStringLiteral("English"), 3},
        {true, "USB-Serial", QStringLiteral("English"), 1},
        {true, "Bluetooth", QVariant(), 1},
        {true, "Bluetooth", QString(""), 1},
        {true, "Bluetooth", QStringLiteral("English"), 0},
        {true, "Bluetooth", QVariant(42), 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ftp);
        EXPECT_EQ(TeachInPrefsHandler::languageErrorFor(c.hasDevice, QString::fromLatin1(c.ftp), c.language),
                  c.expected);
    }
    // Answer 0 shows the language itself, while 1 and 3 show a general sentence and need no
    // language.
    EXPECT_EQ(handler()->languageText(0, QStringLiteral("English")), QStringLiteral("English"));
    EXPECT_EQ(handler()->languageText(1, {}), platform::localizedString(QStringLiteral("GenericLanguage")));
    EXPECT_EQ(handler()->languageText(3, {}), platform::localizedString(QStringLiteral("UnknowLanguage")));
    // If the key came back unchanged, the comparison above would still hold; this line demands a
    // real text behind it.
    EXPECT_NE(platform::localizedString(QStringLiteral("GenericLanguage")), QStringLiteral("GenericLanguage"));
    // A phone without a file-transfer connection.
    device = makePhone();
    int mode = 0;
    // Starts at -1, so that the 3 found below can only have been written by showTeachIn.
    int language = -1;
    handler()->showTeachIn(device.get(), &mode, &language);
    EXPECT_EQ(language, 3);
    handler()->teachIn_Skip();
}

// Adds an agent file in a temporary folder and a paired phone on the simulated stack, whose
// services offerSyncML exchanges while a test runs.
class TeachInAgent : public TeachInSheet {
protected:
    void SetUp() override
    {
        TeachInSheet::SetUp();
        ASSERT_TRUE(folder.isValid());
        TeachInPrefsHandler::setAgentFolder(folder.path());
        // The name must match what agentRow puts into the model row, or the teach-in finds nothing
        // to install.
        QFile agent(folder.filePath(QStringLiteral("agent.cab")));
        ASSERT_TRUE(agent.open(QIODevice::WriteOnly));
        agent.write("agent");
        agent.close();
        stack->addDevice(QLatin1String(kPhoneAddress), QStringLiteral("Phone"), true, {});
    }
    // Sets the device up again under the same address, with the SyncML record or with none. That
    // record is how the teach-in tells that the agent already runs on the phone.
    void offerSyncML(bool offers)
    {
        QList<platform::SdpServiceRecord> records;
        if (offers)
            records << *platform::BluetoothStackSimulated::recordFromJson(
                {{QStringLiteral("name"), QStringLiteral("SyncML/IrMC")},
                 {QStringLiteral("uuids"), QVariantList{QStringLiteral("0x1104")}},
                 {QStringLiteral("channel"), 4},
                 {QStringLiteral("obex"), true}});
        stack->addDevice(QLatin1String(kPhoneAddress), QStringLiteral("Phone"), true, records, false);
    }
    QVariantMap agentRow(const char* name) { return {{QStringLiteral("Dorvanti.DownloadAgent"), QString::fromLatin1(name)}}; }
    // The folder is deleted with the fixture object, which is after TearDown has cleared the agent
    // folder that points to it.
    QTemporaryDir folder;
};

TEST_F(TeachInAgent, WithoutAnAgentToInstallTheTeachInGoesToTheBackup)
{
    // Four reasons to skip the agent pages: the model names no agent, the named file is missing,
    // the name leads out of the agent folder, or the phone already offers the service.
    struct Case {
        const char* agent;
        bool offersSyncML;
    } cases[] = {{"", false}, {"missing.cab", false}, {"../agent.cab", false}, {"agent.cab", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.agent);
        // Set before the phone is handed over, because that is when the choice between the agent
        // page and the backup page is made.
        offerSyncML(c.offersSyncML);
        startTeachIn();
        handOver(agentRow(c.agent));
        EXPECT_EQ(tab(), QStringLiteral("Backup"));
        handler()->teachIn_Skip();
        runFor(0.1);
        controller->setMFDevice(nullptr);
        device.reset();
    }
}

TEST_F(TeachInAgent, WaitingForTheAgentAndCancelWhileWaiting)
{
    // The phone does not offer the service and the file exists, so unlike in the test above the
    // agent page must come.
    offerSyncML(false);
    startTeachIn();
    handOver(agentRow("agent.cab"));
    EXPECT_EQ(tab(), QStringLiteral("WM1"));
    // The one Finish button changes its action with the page: here it installs the agent, on the
    // backup page it ends the teach-in.
    EXPECT_EQ(handler()->finishActionName(), QStringLiteral("teachIn_InstallAgent:"));
    EXPECT_TRUE(handler()->finishButton()->isEnabled());
    runFor(0.6);
    platform::gui::saveGrab(handler()->teachInPanelSheet(), QStringLiteral("teachin-agent"));

    // The agent answers: the teach-in goes on to the backup settings.
    handler()->teachIn_WaitForAgent();
    EXPECT_EQ(tab(), QStringLiteral("WM3"));
    EXPECT_TRUE(handler()->waitForAgent());
    // A full second without an answer must not move the page on or end the wait.
    runFor(1.0);
    EXPECT_EQ(tab(), QStringLiteral("WM3"));
    offerSyncML(true);
    // The wait looks at the phone repeatedly, so half a second is enough for it to find the
    // service that has just appeared.
    runFor(0.5);
    EXPECT_EQ(tab(), QStringLiteral("Backup"));
    handler()->teachIn_Skip();
    runFor(0.1);
    controller->setMFDevice(nullptr);
    device.reset();

    // Cancel while waiting only stops the wait; the next tick cancels.
    offerSyncML(false);
    startTeachIn();
    handOver(agentRow("agent.cab"));
    handler()->teachIn_WaitForAgent();
    // The button and not teachIn_Cancel is used, since the click is what has the special meaning
    // while waitForAgent is true. The sheet and mode 3 must outlast it until the next look, which
    // falls within the 0.6 s below.
    handler()->cancelButton()->click();
    EXPECT_FALSE(handler()->waitForAgent());
    EXPECT_TRUE(handler()->teachInPanelSheet()->isVisible());
    EXPECT_EQ(controller->modeTeachIn(), 3);
    runFor(0.6);
    EXPECT_FALSE(handler()->teachInPanelSheet()->isVisible());
    EXPECT_EQ(controller->modeTeachIn(), 0);
    EXPECT_EQ(device->modeTeachIn(), 0);
}

TEST_F(TeachInSheet, WindowEntryPoints)
{
    // Phone > Add Phone… on a window without phone: the sheet on it.
    QAction* add = controller->menuAction(QStringLiteral("scanForBTDevices:"));
    ASSERT_NE(add, nullptr);
    // The enabled state is brought up to date by hand, as no menu is opened here. Triggering a
    // disabled action would do nothing.
    controller->validateMenus();
    ASSERT_TRUE(add->isEnabled());
    add->trigger();
    runFor(0.05);
    EXPECT_TRUE(handler()->teachInPanelSheet()->isVisible());
    handler()->teachIn_Cancel();
    // Gives the cancel time to finish, with its delayed part and the closing of the window, before
    // the next way in is tried on the same controller.
    runFor(0.5);

    // The connection center's "Wizard" state opens it as well.
    controller->processWizardState(QStringLiteral("Connected"));
    runFor(0.05);
    EXPECT_FALSE(handler()->teachInPanelSheet()->isVisible());
    controller->processWizardState(QStringLiteral("Wizard"));
    runFor(0.05);
    EXPECT_TRUE(handler()->teachInPanelSheet()->isVisible());
    handler()->teachIn_Cancel();
    runFor(0.5);

    // A stale pairing leads back into the teach-in.
    controller->displayPairingStale({{QStringLiteral("name"), QStringLiteral("KU990")},
                                     {QStringLiteral("address"), QLatin1String(kPhoneAddress)}});
    runFor(0.05);
    ASSERT_TRUE(controller->alertSheet()->isVisible());
    // The teach-in is not opened by the report itself but by the default button of the alert.
    controller->alertSheet()->defaultButton()->click();
    runFor(0.3);
    EXPECT_TRUE(handler()->teachInPanelSheet()->isVisible());
    handler()->teachIn_Cancel();
    runFor(0.5);

    // The scan-on-connect sheet's Skip acts only during a teach-in.
    controller->beginScanOnConnectSheet();
    runFor(0.05);
    ASSERT_TRUE(controller->scanOnConnectSheet()->isVisible());
    // No teach-in is running at this point, so the call must leave the sheet as it is.
    controller->scanOnConnect_Skip();
    EXPECT_TRUE(controller->scanOnConnectSheet()->isVisible());
    // Closes the sheet directly, as Skip has just been shown to do nothing.
    controller->scanOnConnectSheet()->done(1);
    runFor(0.05);
}

// A window opened to add a phone shows first; its teach-in sheet is built on
// later turns (its page, then its panes), the window grown for it on the next
// and the sheet opened on the one after, and only for a window that is still
// open. Asked for between the two parts, the sheet is finished on the page
// already built.
TEST_F(TeachInSheet, AWindowOpenedToAddAPhoneShowsBeforeItsTeachInOpens)
{
    // What happens after turnsBefore turns. The cases cover the gaps between the steps: after 1
    // turn the page exists, after 2 its panes, after 3 the window has grown, and the sheet opens
    // on the turn after that.
    enum class Meanwhile { nothing, sheetAskedFor, windowCloses, windowGoes };
    const struct {
        const char* name;
        int turnsBefore; // turns of the loop before the window is closed or gone
        Meanwhile meanwhile;
    } cases[] = {{"left alone", 0, Meanwhile::nothing},
                 {"the sheet asked for once its page is built", 1, Meanwhile::sheetAskedFor},
                 {"the window begins to close at once", 0, Meanwhile::windowCloses},
                 {"the window begins to close once its sheet's page is built", 1, Meanwhile::windowCloses},
                 {"the window begins to close once its sheet is built", 2, Meanwhile::windowCloses},
                 {"the window begins to close once it has grown for its sheet", 3, Meanwhile::windowCloses},
                 {"the window is gone at once", 0, Meanwhile::windowGoes},
                 {"the window is gone once its sheet's page is built", 1, Meanwhile::windowGoes},
                 {"the window is gone once its sheet is built", 2, Meanwhile::windowGoes}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A window of its own, since cases close or destroy it; the fixture's controller is not
        // touched.
        auto window = std::make_unique<DeviceWindowController>(&host);
        window->showWindowToAddPhone();
        EXPECT_TRUE(window->window()->isVisible());
        EXPECT_FALSE(window->getTeachInPrefs()->hasTeachInSheet()) << "the sheet waits for a turn of its own";
        // Fires what is due once per turn instead of letting time run, so the test can stop
        // exactly between two steps.
        for (int turn = 0; turn < c.turnsBefore; ++turn)
            platform::Clock::instance().fireDueTimers();
        if (c.turnsBefore > 0) {
            EXPECT_NE(window->getTeachInPrefs()->teachInPanelSheet(), nullptr);
            // A page without its panes does not count as a sheet yet: after 1 turn this is false,
            // after 2 it is true.
            EXPECT_EQ(window->getTeachInPrefs()->hasTeachInSheet(), c.turnsBefore >= 2);
            EXPECT_EQ(window->modeTeachIn(), 0) << "built, not yet opened";
        }
        if (c.meanwhile == Meanwhile::sheetAskedFor) {
            QDialog* page = window->getTeachInPrefs()->teachInPanelSheet();
            // Asked for directly while the second part is still due on a later turn. It must
            // complete the page at hand, and the later turn must cope with a finished sheet.
            window->getTeachInPrefs()->ensureTeachInSheet();
            EXPECT_TRUE(window->getTeachInPrefs()->hasTeachInSheet());
            EXPECT_EQ(window->getTeachInPrefs()->teachInPanelSheet(), page) << "the page is not built twice";
        }
        if (c.meanwhile == Meanwhile::windowCloses)
            window->windowShouldClose();
        // Destroys the controller while steps are still due. The run below then fires them, and
        // they must not reach into the window that is gone.
        if (c.meanwhile == Meanwhile::windowGoes)
            window.reset();
        runFor(0.05);
        if (!window)
            continue;
        TeachInPrefsHandler* teachIn = window->getTeachInPrefs();
        // The pointer is tested first, because a window that closes at once never gets a page.
        const bool open = teachIn->teachInPanelSheet() && teachIn->teachInPanelSheet()->isVisible();
        const bool staysOpen = c.meanwhile == Meanwhile::nothing || c.meanwhile == Meanwhile::sheetAskedFor;
        EXPECT_EQ(open, staysOpen);
        EXPECT_EQ(window->modeTeachIn(), open ? 3 : 0);
        if (open) {
            EXPECT_EQ(teachIn->selectedTab(), QStringLiteral("Select"));
            // An open teach-in is ended the regular way, so the window is not destroyed in the
            // middle of it.
            teachIn->teachIn_Cancel();
        }
        runFor(0.5);
        window.reset();
    }
}

TEST_F(TeachInSheet, AWindowWithAPhoneAddsInANewWindow)
{
    // Hands out a plain pointer to the new window and stays its owner, so the window lives until
    // the test resets made.
    struct NewWindowHost : RecordingHost {
        DeviceWindowController* newDocumentWindow() override
        {
            made = std::make_unique<DeviceWindowController>(this);
            return made.get();
        }
        std::unique_ptr<DeviceWindowController> made;
    } other;
    // Declared after its host and so destroyed before it; the controller keeps working with the
    // host until then.
    DeviceWindowController window(&other);
    device = makePhone();
    window.setMFDevice(device.get());
    // This window already has a phone, so it asks its host for another window instead of opening a
    // sheet of its own.
    window.openWizzard();
    ASSERT_TRUE(other.made);
    EXPECT_FALSE(other.made->window()->isVisible()) << "built on this turn, shown on a later one";
    runFor(0.05);
    // The toolbar name and the state are joined by a tab: the part before it is the center now
    // shown, the part after it is the Wizard state that opens the sheet.
    EXPECT_EQ(other.made->pendingStateInfo(), QStringLiteral("Backup ToolbarIdentifier\tWizard"));
    EXPECT_EQ(other.made->curToolViewName(), QStringLiteral("Backup ToolbarIdentifier"));
    ASSERT_NE(other.made->getTeachInPrefs(), nullptr);
    EXPECT_TRUE(other.made->getTeachInPrefs()->teachInPanelSheet()->isVisible())
        << "the new window's connection center opens the teach-in";
    other.made->getTeachInPrefs()->teachIn_Cancel();
    runFor(0.5);
    // The phone belongs to the fixture and outlives this local window, which therefore gives it up
    // first.
    window.setMFDevice(nullptr);
    // The new window is destroyed while its host is still whole, and not as a member in the middle
    // of the host's own destruction.
    other.made.reset();
}

TEST_F(TeachInSheet, ThePairingPageHostsTheWizardsPairingAndCancelUndoesIt)
{
    using Mode = platform::BluetoothStackSimulated::PairingMode;
    // Another address than kPhoneAddress: this phone is not paired yet and offers a serial port
    // service.
    const QString address = QStringLiteral("00:12:34:56:78:aa");
    stack->addDevice(address, QStringLiteral("New phone"), false,
                     {platform::SdpServiceRecord::make({platform::BluetoothUuid::uuid16(platform::kSerialPortUuid)},
                                                       QStringLiteral("Serial Port"), quint8(2))},
                     false);
    // In this mode the pairing stops to ask for a confirmation, which holds it in the half-made
    // state that the test goes back from and cancels.
    stack->setPairing(address, Mode::Confirmation);
    startTeachIn();
    auto expert = BluetoothDeviceExpert::expertForAddress(address, handler()->deviceSelectionController());
    ASSERT_TRUE(expert);
    handler()->setDeviceExpert(expert);
    handler()->goToNextPane();
    EXPECT_EQ(tab(), QStringLiteral("Pairing"));
    BluetoothPairingController* pairing = handler()->bluetoothPairingController();
    // The question comes up on a later turn, so it is waited for; from then on the pairing hangs
    // until someone answers.
    ASSERT_TRUE(runUntilTeachIn([&] { return pairing->isAskingForConfirmation(); }));
    EXPECT_FALSE(handler()->finishButton()->isEnabled()) << "Next waits for the pairing";
    // Next while the pairing runs stays on the page.
    handler()->goToNextPane();
    EXPECT_EQ(tab(), QStringLiteral("Pairing"));
    // Alt+Left goes back to the selection and stops the pairing; the phone
    // is chosen again.
    QTest::keyClick(handler()->teachInPanelSheet(), Qt::Key_Left, Qt::AltModifier);
    // Going back must do more than change the page: the next line checks that the stack has given
    // up the pairing as well.
    EXPECT_EQ(tab(), QStringLiteral("Select"));
    EXPECT_FALSE(stack->deviceWithAddressString(address)->isPairing());
    // Sets the same expert again before moving on, and the pairing has to start afresh and ask
    // once more.
    handler()->setDeviceExpert(expert);
    handler()->goToNextPane();
    ASSERT_EQ(tab(), QStringLiteral("Pairing"));
    ASSERT_TRUE(runUntilTeachIn([&] { return pairing->isAskingForConfirmation(); }));
    runFor(0.6);
    platform::gui::saveGrab(handler()->teachInPanelSheet(), QStringLiteral("teachin-pairing"));
    // Counted just before the cancel, because going back above may have removed a pairing already.
    const int removals = stack->pairingRemovalCount(address);
    handler()->cancelButton()->click();
    runFor(0.3);
    EXPECT_FALSE(stack->deviceWithAddressString(address)->isPairing());
    // Neither running nor completed: after the cancel the phone must be as unpaired as it was at
    // the start.
    EXPECT_FALSE(stack->deviceWithAddressString(address)->isPaired());
    EXPECT_GT(stack->pairingRemovalCount(address), removals) << "the half-made pairing is removed";
    EXPECT_FALSE(handler()->teachInPanelSheet()->isVisible());
    EXPECT_EQ(controller->modeTeachIn(), 0);
    // Nothing outside was started.
    EXPECT_FALSE(host.calls.contains(QStringLiteral("launchBluetoothSetup")));
}

TEST_F(TeachInSheet, APhoneThatGoesAwayEndsOnTheErrorPage)
{
    startTeachIn();
    handOver();
    // The window reports the loss for its own phone while the backup page is open. The teach-in
    // shows it as error 54, with the same text as when the expert brings that error.
    controller->sessionDiedError(device.get());
    runFor(0.05);
    EXPECT_EQ(tab(), QStringLiteral("Error"));
    EXPECT_EQ(handler()->pairErrID()->text(), platform::localizedString(QStringLiteral("54")));
    handler()->cancelButton()->click();
    // Covers the delayed part of the cancel and the closing that follows it.
    runFor(0.5);
    EXPECT_FALSE(handler()->teachInPanelSheet()->isVisible());
    EXPECT_EQ(controller->modeTeachIn(), 0);
}

} // namespace
