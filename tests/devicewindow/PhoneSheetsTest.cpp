/*
 * Drives a DeviceWindowController from outside and checks the alert sheets, modal questions, SMS
 * panel and window marks it shows. Tests that need a window build a SheetsFixture, put recording
 * lambdas into makers(), and then call the controller or post a notification with a phone as its
 * sender. The sender decides whether this window reacts to news about a phone, so several tests
 * also post for a second phone that must be ignored. Delays are passed with runFor, while a
 * question that blocks its caller is answered by a timer queued before it is asked.
 */
#include "DeviceWindowTestSupport.h"

#include "devicewindow/DeviceWindowCenters.h"
#include "devicewindow/DeviceWindowKeys.h"
#include "devicewindow/DeviceWindowMakers.h"
#include "devicewindow/DorvantiWindow.h"

#include "VirtualTime.h"
#include "device/MFDeviceInfo.h"
#include "phone/DeviceSyncEngineHandler.h"
#include "platform/Localization.h"
#include "platform/NotificationCenter.h"
#include "platform/gui/Animation.h"
#include "platform/gui/TestArtifacts.h"
#include "widgets/TarnexAlertSheet.h"

#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace devicewindow_tests;
using testing_support::runFor;
namespace keys = devicewindowkeys;

// The controller gets a pointer to host, so host is declared first and destroyed last. The
// controller is held by unique_ptr so that a test can destroy it while one of its own calls is
// still running.
struct SheetsFixture {
    RecordingHost host;
    std::unique_ptr<DeviceWindowController> controller = std::make_unique<DeviceWindowController>(&host);
    int beeps = 0;
    SheetsFixture()
    {
        // The makers are shared by all tests, so the fixture starts from an empty set. A test must
        // therefore install its own makers after building the fixture, or they are wiped here.
        devicewindowmakers::makers() = {};
        // The handler keeps this fixture's address, so the fixture must stay where it is until the
        // destructor takes the handler out again.
        platform::gui::setBeepHandler([this] { ++beeps; });
        controller->window()->resize(720, 480);
        controller->window()->show();
        // Lets the work that showing the window has queued run before the test begins.
        runFor(0.05);
    }
    ~SheetsFixture()
    {
        // A test may have destroyed the controller already, as the one whose window goes during a
        // question does.
        if (controller)
            controller->setMFDevice(nullptr);
        // An empty handler replaces the one that counts into this object, so no later beep reaches
        // a dead counter.
        platform::gui::setBeepHandler({});
        devicewindowmakers::makers() = {};
    }
    // Gives the message of the sheet on screen. No sheet at all and a hidden sheet both give an
    // empty string, so an empty result reads as "nothing is shown".
    QString sheetText() const
    {
        TarnexAlertSheet* sheet = controller->alertSheet();
        return sheet && sheet->isVisible() ? sheet->messageLabel()->text() : QString();
    }
    // The sender is passed as a bare address, and nullptr stands for news that belongs to no
    // particular phone. Several tests check the outcome right after this returns, so they rely on
    // the observers running inside the call.
    void post(const char* name, const void* sender, const QVariantMap& info = {})
    {
        platform::NotificationCenter::defaultCenter().post(QLatin1String(name), sender, info);
    }
};

// Looks up the window's texts, then holds the menu items and the error explanations to stricter
// rules of their own.
TEST(DeviceWindowSheets, EveryTextHasATranslationAndErrorsSayWhatToDo)
{
    // The list is kept by hand: a new key is checked only once it is added here.
    const char* const texts[] = {
        keys::kPairErrTitle,     keys::kPairErrMsg,         keys::kUnfinishedSync,    keys::kMissingItemsText,
        keys::kFailedItemsText,  keys::kWarning,            keys::kSendMsg,           keys::kSend,
        keys::kDeleteWarning,    keys::kDelete,             keys::kDeletingFiles,     keys::kOverwriteMsg,
        keys::kOverwrite,        keys::kCancel,             keys::kOK,                keys::kPhoneMenu,
        keys::kMenuInspector,    keys::kMenuBackupNow,      keys::kMenuPhoneSettings, keys::kMenuStopScan,
        keys::kMenuAutoConnect,  keys::kMenuDebugging,      keys::kMenuConnectionCenter, keys::kMenuFiles,
        keys::kMenuOrganizer,    keys::kMenuMedia,          keys::kMenuTimeTunnel,    keys::kAppDamaged,
        keys::kNoEntryForPhone,  keys::kBackScannTtl,       keys::kBackScannMsg,      keys::kContinue,
        keys::kConnectionLostFormat, keys::kErrorMsg,
    };
    for (const char* key : texts) {
        const QString text = platform::localizedString(QLatin1String(key));
        EXPECT_FALSE(text.isEmpty()) << key;
        // Keys that are texts of their own may translate to themselves.
        if (QByteArray(key).contains(' ') || QByteArray(key) == "OK" || QByteArray(key) == "Cancel"
            || QByteArray(key) == "Warning" || QByteArray(key) == "Send" || QByteArray(key) == "Delete"
            || QByteArray(key) == "Overwrite" || QByteArray(key) == "Continue")
            continue;
        // A text equal to its key counts as untranslated. A new one-word key that is its own
        // English text has to join the exceptions above, or it fails here; a key with a space in
        // it is exempt already.
        EXPECT_NE(text, QLatin1String(key)) << key << " has no translation";
    }
    // Menu items have a mnemonic each, all different.
    QSet<QChar> mnemonics;
    // kPhoneMenu is not among these, so its text is checked for a translation but not for a
    // mnemonic.
    for (const char* key : {keys::kMenuInspector, keys::kMenuBackupNow, keys::kMenuPhoneSettings, keys::kMenuStopScan,
                            keys::kMenuAutoConnect, keys::kMenuDebugging, keys::kMenuConnectionCenter,
                            keys::kMenuFiles, keys::kMenuOrganizer, keys::kMenuMedia, keys::kMenuTimeTunnel}) {
        const QString text = platform::localizedString(QLatin1String(key));
        const qsizetype amp = text.indexOf(QLatin1Char('&'));
        // Stops the test when there is no ampersand: indexOf would give -1, and amp + 1 would then
        // pick the first letter as if it were the mnemonic.
        ASSERT_GE(amp, 0) << key;
        // Compared in lower case, because a mnemonic works regardless of case: "&Files" and "Of&f"
        // would both claim f.
        EXPECT_FALSE(mnemonics.contains(text.at(amp + 1).toLower())) << key;
        mnemonics.insert(text.at(amp + 1).toLower());
    }
    // The errors of links and jobs: what happened, then what to do.
    for (int number : {-21854, -21855, -21857, -21876, -21880, 52, 54, 55}) {
        const QString why = DeviceWindowController::explanation(number);
        // An unknown number yields the general fallback text, so getting that text back means the
        // number has no entry.
        EXPECT_NE(why, platform::localizedString(QLatin1String(keys::kNoExplanation))) << number;
        // A full stop followed by a space marks the border between two sentences. The stop at the
        // very end has no space after it and does not count, so a single sentence gives 0 and
        // fails.
        EXPECT_GE(why.count(QLatin1String(". ")), 1) << number << ": " << why.toStdString();
    }
    // A number without an entry still gives a readable text, never an empty one.
    EXPECT_EQ(DeviceWindowController::explanation(987654), QStringLiteral("Can't find explanation"));
}

TEST(DeviceWindowSheets, FileNameHelpers)
{
    // Only a dot that starts the last part of the path forbids a file. "/Phone/Pictures/.hidden"
    // is refused, while "/Phone/.folder/a.jpg" passes although its folder starts with a dot. An
    // empty path is allowed.
    struct Case {
        const char* path;
        bool allowed;
    } const allowed[] = {{".x", false}, {"a.jpg", true}, {"/Phone/Pictures/.hidden", false},
                         {"/Phone/.folder/a.jpg", true}, {"", true}, {"a", true}};
    for (const Case& c : allowed)
        EXPECT_EQ(DeviceWindowController::isAllowedFileForMobile(QString::fromUtf8(c.path)), c.allowed) << c.path;
    // Slashes are dropped and nothing takes their place, so the parts run together.
    EXPECT_EQ(DeviceWindowController::removeBadChars(QStringLiteral("a/b/c")), QStringLiteral("abc"));
    EXPECT_EQ(DeviceWindowController::removeBadChars(QStringLiteral("abc")), QStringLiteral("abc"));
    // A name made of slashes alone ends up empty, which a caller has to be ready for.
    EXPECT_EQ(DeviceWindowController::removeBadChars(QStringLiteral("//")), QString());
}

// Posts each result without a sender, so the window takes it whatever phone it has, even none as
// here.
TEST(DeviceWindowSheets, SyncResultsShowTheirCountOneSecondLater)
{
    // The expected text is only the start of the message. The count is taken from a number under
    // the right key: the string "3", a list, or a value under another key all read as 0, and the
    // sheet still appears.
    struct Case {
        const char* notification;
        const char* key;
        QVariant value;
        const char* expected;
    } const cases[] = {
        {keys::kNotifySyncFailedDeleteItems, keys::kFailedItemsKey, 3, "3 items could not be deleted"},
        {keys::kNotifySyncTooManyItems, keys::kMissingItemsKey, 7, "7 items did not fit"},
        {keys::kNotifySyncFailedDeleteItems, keys::kFailedItemsKey, QStringLiteral("3"), "0 items could not"},
        {keys::kNotifySyncTooManyItems, keys::kMissingItemsKey, QVariantList{1, 2}, "0 items did not fit"},
        {keys::kNotifySyncTooManyItems, "other", 5, "0 items did not fit"},
    };
    for (const Case& c : cases) {
        // A new fixture for each case makes sure the sheet found is the one this notification
        // raised.
        SheetsFixture f;
        f.post(c.notification, nullptr, {{QLatin1String(c.key), c.value}});
        // Stops short of the one-second delay, where nothing may show yet. The next 0.2 seconds
        // bring the total to 1.1 and carry it past the mark.
        runFor(0.9);
        EXPECT_TRUE(f.sheetText().isEmpty()) << c.notification;
        runFor(0.2);
        EXPECT_TRUE(f.sheetText().startsWith(QLatin1String(c.expected))) << f.sheetText().toStdString();
        EXPECT_EQ(f.controller->alertSheet()->titleLabel()->text(), QStringLiteral("Unfinished Synchronisation"));
        // The flags are a bit set, so this asks only that the mouse can select the message and
        // leaves other flags open.
        EXPECT_TRUE(f.controller->alertSheet()->messageLabel()->textInteractionFlags() & Qt::TextSelectableByMouse);
        f.controller->alertSheet()->defaultButton()->click();
    }
}

TEST(DeviceWindowSheets, AnErrorWithoutATitleOfItsOwnIsTitledWithTheProgramsDisplayName)
{
    // The display name belongs to the whole application, so it is kept here and put back at the
    // end for the tests that follow.
    const QString before = QGuiApplication::applicationDisplayName();
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Marvesto LG"));
    SheetsFixture f;
    // The empty second argument is the missing title that makes the sheet fall back on the display
    // name.
    f.controller->displayErrorText(2, QString(), QStringLiteral("kAnErrorOccured"));
    ASSERT_NE(f.controller->alertSheet(), nullptr);
    EXPECT_EQ(f.controller->alertSheet()->titleLabel()->text(), QStringLiteral("Marvesto LG"));
    f.controller->alertSheet()->defaultButton()->click();
    QGuiApplication::setApplicationDisplayName(before);
}

// Covers a stale pairing with and without a known address. In both cases the sheet names the
// phone, and its default button leads to the wizard.
TEST(DeviceWindowSheets, PairingStaleBeepsTwiceWithoutAddressAndReopensTheWizard)
{
    for (const bool withAddress : {false, true}) {
        SheetsFixture f;
        int wizards = 0;
        // Set after the fixture is built, because the fixture's constructor empties the makers.
        devicewindowmakers::makers().openWizzard = [&](DeviceWindowController&) { ++wizards; };
        QVariantMap entry{{QStringLiteral("name"), QStringLiteral("KU990")}};
        if (withAddress)
            entry.insert(QStringLiteral("address"), QStringLiteral("00:1c:62:aa:bb:cc"));
        f.controller->displayPairingStale(entry);
        // The missing address costs one extra beep: 2 without it, 1 with it.
        EXPECT_EQ(f.beeps, withAddress ? 1 : 2);
        EXPECT_TRUE(f.sheetText().contains(QStringLiteral("KU990")));
        if (!withAddress)
            EXPECT_FALSE(platform::gui::saveGrab(f.controller->window(), QStringLiteral("devicewindow-pairing-stale"))
                             .isEmpty());
        f.controller->alertSheet()->defaultButton()->click();
        // The wizard opens a short while after the click, not within it. Nothing has happened at
        // 0.1 seconds and it is there at 0.13, so the delay must fall between the two.
        runFor(0.1);
        EXPECT_EQ(wizards, 0);
        runFor(0.03);
        EXPECT_EQ(wizards, 1);
    }
}

// Yes comes from the button titled actionTitle. For the two delete questions that is not the
// default button, which is Cancel there.
TEST(DeviceWindowSheets, QuestionsAnswerYesOnlyForTheirDefaultButton)
{
    SheetsFixture f;
    // ask blocks until the box is answered and returns the answer. textPart need only occur in the
    // smaller informative text, while headline must match the main text exactly: one file is named
    // in it, two are only counted.
    struct Case {
        std::function<bool()> ask;
        const char* windowTitle;
        const char* actionTitle;
        const char* defaultTitle; // a delete from the phone never defaults to yes
        const char* textPart;
        const char* headline; // the box's main text
    } const cases[] = {
        {[&] { return f.controller->askSendManyFiles(12); }, "Send", "Send", "Send", "12 files", "Warning"},
        {[&] { return f.controller->askDelete({QStringLiteral("IMG0001.jpg")}); }, "Deleting Files", "Delete",
         "Cancel", "cannot be undone", "Delete \u201cIMG0001.jpg\u201d from the phone?"},
        {[&] {
             return f.controller->askDelete({QStringLiteral("a.jpg"), QStringLiteral("b.jpg")});
         },
         "Deleting Files", "Delete", "Cancel", "cannot be undone", "Delete 2 items from the phone?"},
        {[&] { return f.controller->askOverwrite(); }, "Overwrite", "Overwrite", "Overwrite", "replace it",
         "Warning"},
    };
    for (const Case& c : cases) {
        for (const bool yes : {true, false}) {
            // Copied out while the box is open, since the box need not exist any more once ask has
            // returned.
            QString seenTitle;
            // Queued before the question is asked. The question then runs its own event loop,
            // which fires this timer, and the click inside ends the loop. Without the timer the
            // call to ask would wait forever.
            QTimer::singleShot(0, [&] {
                QMessageBox* box = f.controller->runningQuestion();
                // A failed ASSERT leaves only this lambda, not the test around it.
                ASSERT_NE(box, nullptr);
                seenTitle = box->windowTitle();
                // Read as UTF-8 because the headline for a single file has curly quotes, which
                // Latin-1 lacks.
                EXPECT_EQ(box->text(), QString::fromUtf8(c.headline));
                EXPECT_EQ(box->defaultButton()->text(), QLatin1String(c.defaultTitle));
                EXPECT_TRUE(box->informativeText().contains(QLatin1String(c.textPart)))
                    << box->informativeText().toStdString();
                EXPECT_EQ(box->windowModality(), Qt::WindowModal);
                QAbstractButton* action = nullptr;
                // The button is found by its title because the order of a box's buttons depends on
                // the platform's style.
                for (QAbstractButton* button : box->buttons())
                    if (button->text() == QLatin1String(c.actionTitle))
                        action = button;
                ASSERT_NE(action, nullptr);
                // The no path takes the escape button, the one the Escape key stands for, so it
                // also covers closing the question from the keyboard.
                if (yes)
                    action->click();
                else
                    box->escapeButton()->click();
            });
            EXPECT_EQ(c.ask(), yes) << c.windowTitle;
            EXPECT_EQ(seenTitle, QLatin1String(c.windowTitle));
        }
    }
}

// Guards the moment after the question's event loop ends: askDelete comes back into a controller
// that no longer exists, so it may not touch a member by then and has to answer no.
TEST(DeviceWindowSheets, AQuestionWhoseWindowGoesMeanwhileAnswersNo)
{
    SheetsFixture f;
    // The session dies while the question runs: the controller closes, and
    // its window and the box go with it.
    QTimer::singleShot(0, [&] {
        ASSERT_NE(f.controller->runningQuestion(), nullptr);
        // Runs inside askDelete, which is still on the call stack below.
        f.controller.reset();
    });
    // Taken beforehand because f.controller is empty by the time the call returns.
    DeviceWindowController* asking = f.controller.get();
    EXPECT_FALSE(asking->askDelete());
}

// A panel opens when the sender is this window's phone, its setting allows panels, and the message
// has both a Number and a Text that are strings.
TEST(DeviceWindowSheets, SMSPanelOpensOnlyForThisPhoneWithNumberAndText)
{
    SheetsFixture f;
    auto device = makeDevice(MFDevice::kUSBSerial,
                             {{"USB.PortName", "/dev/null-phone"}, {keys::kSMSShowInfoPanel, true}});
    // This phone and the next share the first one's port but have serial numbers of their own, so
    // a match by port alone would mix them up.
    auto quiet = makeDevice(MFDevice::kUSBSerial, {{"USB.PortName", "/dev/null-phone"},
                                                   {"Common.SerialNo", "35-00000002"},
                                                   {keys::kSMSShowInfoPanel, false}});
    auto other = makeDevice(MFDevice::kUSBSerial, {{"USB.PortName", "/dev/null-phone"},
                                                   {"Common.SerialNo", "35-00000003"},
                                                   {keys::kSMSShowInfoPanel, true}});
    QList<QVariantMap> panels;
    // Stands in for the real panel and keeps what it would have been given.
    devicewindowmakers::makers().openNewSMSPanel = [&](const QVariantMap& info, DeviceWindowController&) {
        panels << info;
    };
    // Knows a single number. Any other gives nullopt, which leads to the label without a person's
    // name further down.
    devicewindowmakers::makers().findBestPersonForNumber =
        [](const QString& number) -> std::optional<devicewindowmakers::Person> {
        if (number != QLatin1String("+4917012345"))
            return std::nullopt;
        // A plain red picture is enough: one pixel later proves that this picture reached the
        // panel.
        QImage picture(8, 8, QImage::Format_RGB32);
        picture.fill(Qt::red);
        return devicewindowmakers::Person{QStringLiteral("Anna Berg"), picture};
    };
    const QVariantMap good{{"Number", "+4917012345"}, {"Text", "See you at 8"}};
    // The case that opens a panel has to stay last, because the checks after the loop read the
    // panel it leaves in the list.
    struct Case {
        MFDevice* device;
        QVariantMap info;
        bool opens;
        const char* what;
    } const cases[] = {
        {other.get(), good, false, "another phone's device"},
        {device.get(), {{"Text", "x"}}, false, "no Number"},
        {device.get(), {{"Number", "+49"}}, false, "no Text"},
        {device.get(), {{"Number", 49}, {"Text", "x"}}, false, "a Number that is no text"},
        {device.get(), good, true, "this phone"},
    };
    f.controller->setMFDevice(device.get());
    for (const Case& c : cases) {
        panels.clear();
        f.post(keys::kNotifyNewSMS, c.device, c.info);
        // The number 49 given as an integer is refused, not turned into text.
        EXPECT_EQ(panels.size(), c.opens ? 1 : 0) << c.what;
    }
    ASSERT_EQ(panels.size(), 1);
    EXPECT_EQ(panels[0].value(keys::kSMSAddrLabelKey), QStringLiteral("Anna Berg"));
    EXPECT_EQ(panels[0].value(keys::kSMSImageKey).value<QImage>().pixelColor(0, 0), QColor(Qt::red));
    EXPECT_EQ(panels[0].value(keys::kSMSMsgTextKey), QStringLiteral("See you at 8"));
    // The whole message goes along for dragging, not just the parts shown.
    EXPECT_EQ(panels[0].value(keys::kSMSMsgDragKey).toMap(), good);
    EXPECT_EQ(panels[0].value(keys::kSMSMsgWindowKey).value<QObject*>(), f.controller->window());

    panels.clear();
    f.post(keys::kNotifyNewSMS, device.get(), {{"Number", "+4930999"}, {"Text", "Hi"}});
    ASSERT_EQ(panels.size(), 1);
    EXPECT_EQ(panels[0].value(keys::kSMSAddrLabelKey), QStringLiteral("+4930999")) << "no person: the number";

    // With this phone in the window the sender matches and the message is complete, so only the
    // phone's own setting can keep the panel shut.
    f.controller->setMFDevice(quiet.get());
    panels.clear();
    f.post(keys::kNotifyNewSMS, quiet.get(), good);
    EXPECT_TRUE(panels.isEmpty()) << "the phone's setting says no panel";
}

// Follows a click on a new message: the choice of view is stored with the phone, the organizer
// comes to the front, and the message is handed to the jump.
TEST(DeviceWindowSheets, ANewSMSClickStoresTheSMSViewAndJumpsToTheMessage)
{
    SheetsFixture f;
    auto device = makeDevice(MFDevice::kUSBSerial, {{"USB.PortName", "/dev/null-phone"}});
    f.controller->setMFDevice(device.get());
    QVariant jumped;
    devicewindowmakers::makers().jumpToSMSEntry = [&](ToolView* organizer, const QVariant& message) {
        EXPECT_NE(organizer, nullptr);
        jumped = message;
    };
    // Minimised first, so that the last check proves the click brought the window back.
    f.controller->window()->showMinimized();
    f.controller->showNewSMSFromStatus(QStringLiteral("message-7"));
    EXPECT_EQ(device->devInfo()->objectForKey(QLatin1String(keys::kLastOrganizerView)), QStringLiteral("SMS"));
    EXPECT_EQ(jumped, QStringLiteral("message-7"));
    EXPECT_EQ(f.controller->centers()->currentToolView(), f.controller->centers()->organizerView());
    EXPECT_FALSE(f.controller->window()->windowState() & Qt::WindowMinimized);
}

TEST(DeviceWindowSheets, DirtyMarkAndSyncSpinnerFollowTheirNotifications)
{
    SheetsFixture f;
    auto device = makeDevice(MFDevice::kUSBSerial, {{"USB.PortName", "/dev/null-phone"}});
    auto other = makeDevice(MFDevice::kUSBSerial, {{"USB.PortName", "/dev/null-phone"}, {"Common.SerialNo", "9"}});
    f.controller->setMFDevice(device.get());
    bool dirty = true;
    // Reads the local flag at each call. The notification carries no state of its own, so the
    // controller has to ask here, and changing the flag changes the next answer.
    devicewindowmakers::makers().isArchiveDirty = [&](MFDevice&) { return dirty; };
    // Qt needs the [*] placeholder in the title to have a place for its modified mark.
    f.controller->window()->setWindowTitle(QStringLiteral("KU990[*]"));
    // The flag is true for any phone asked about, so an unchanged window shows that the sender was
    // checked.
    f.post(keys::kNotifyDeviceDirtyChanged, other.get());
    EXPECT_FALSE(f.controller->window()->isWindowModified()) << "another phone's archive";
    f.post(keys::kNotifyDeviceDirtyChanged, device.get());
    EXPECT_TRUE(f.controller->window()->isWindowModified());
    dirty = false;
    f.post(keys::kNotifyDeviceDirtyChanged, device.get());
    EXPECT_FALSE(f.controller->window()->isWindowModified());

    QWidget* spinner = f.controller->window()->findChild<QWidget*>(QStringLiteral("backgroundBusyIndicator"));
    ASSERT_NE(spinner, nullptr);
    // Sent without a phone, unlike the dirty mark: the window takes the engine's activity as its
    // own.
    f.post(keys::kNotifySyncEngineActive, nullptr, {{"Active", true}});
    EXPECT_TRUE(spinner->isVisible());
    f.post(keys::kNotifySyncEngineActive, nullptr, {{"Active", false}});
    EXPECT_FALSE(spinner->isVisible());
}

// Keeping the computer's records is the default (Return), Escape asks again
// later, and only the button itself makes the phone's deletions on the
// computer.
TEST(DeviceWindowSheets, AMassChangeTheSyncEngineHeldBackIsAskedAboutOnItsPhonesWindowOnly)
{
    using Answer = DeviceSyncEngineHandler::HeldBackAnswer;
    // The phone's engine handler records the answers.
    struct Handler : DeviceSyncEngineHandler {
        int trickleSyncEngine(int) override { return 0; }
        bool isBusy() const override { return false; }
        void updateEnabledEntities() override {}
        void announceQuit() override {}
        // Notes each answer in the test's list. The digest is noted only when a second list has
        // been set, which happens in the last part of the test.
        bool answerHeldBackChanges(Answer answer, const QByteArray& shown = {}) override
        {
            answers->append(answer);
            if (digests)
                digests->append(shown);
            return true;
        }
        // Both lists belong to the test. This one is used without a check, so the maker sets it
        // before handing the handler over.
        QList<Answer>* answers = nullptr;
        QList<QByteArray>* digests = nullptr;
    };
    QList<Answer> answers;
    MFDevice::Makers makers;
    makers.syncEngineHandler = [&answers](MFDevice&) {
        auto handler = std::make_unique<Handler>();
        handler->answers = &answers;
        return handler;
    };
    SheetsFixture f;
    auto device = makeDevice(MFDevice::kUSBSerial, {{"USB.PortName", "/dev/null-phone"}}, makers);
    // Runs the maker above. The handler must exist before the question is answered, since the
    // answer is delivered to it.
    device->makeSyncEngineHandler();
    ASSERT_TRUE(device->syncEngineHandler());
    auto other = makeDevice(MFDevice::kUSBSerial, {{"USB.PortName", "/dev/null-phone"}, {"Common.SerialNo", "9"}});
    f.controller->setMFDevice(device.get());
    const QString reason = QStringLiteral("the session would delete 60 of the 100 records");
    const QVariantMap info{{QLatin1String(DeviceSyncEngineHandler::kReasonKey), reason}};
    f.post(DeviceSyncEngineHandler::kNotifyMassChangeHeldBack, other.get(), info);
    EXPECT_TRUE(f.sheetText().isEmpty()) << "another phone's sync";
    EXPECT_EQ(f.beeps, 0);

    struct Case {
        const char* pressed;
        std::function<void(TarnexAlertSheet&)> press;
        Answer answer;
    };
    // Return keeps the records, and Escape means the same as Not Now. Apply is reached only by
    // clicking its own button.
    const Case cases[] = {
        {"Return", [](TarnexAlertSheet& sheet) { QTest::keyClick(&sheet, Qt::Key_Return); }, Answer::Keep},
        {"Escape", [](TarnexAlertSheet& sheet) { QTest::keyClick(&sheet, Qt::Key_Escape); }, Answer::Later},
        {"Apply on the Computer", [](TarnexAlertSheet& sheet) { sheet.alternateButton()->click(); }, Answer::Apply},
        {"Not Now", [](TarnexAlertSheet& sheet) { sheet.otherButton()->click(); }, Answer::Later},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pressed);
        answers.clear();
        f.post(DeviceSyncEngineHandler::kNotifyMassChangeHeldBack, device.get(), info);
        TarnexAlertSheet* sheet = f.controller->alertSheet();
        ASSERT_NE(sheet, nullptr);
        EXPECT_TRUE(f.sheetText().contains(reason)) << f.sheetText().toStdString();
        EXPECT_EQ(sheet->titleLabel()->text(), QStringLiteral("Unfinished Synchronisation"));
        EXPECT_EQ(sheet->defaultButton()->text(), QStringLiteral("Keep Them"));
        EXPECT_EQ(sheet->alternateButton()->text(), QStringLiteral("Apply on the Computer"));
        EXPECT_EQ(sheet->otherButton()->text(), QStringLiteral("Not Now"));
        c.press(*sheet);
        runFor(0.5);
        // Comparing the whole list also catches an answer given twice.
        EXPECT_EQ(answers, QList<Answer>{c.answer});
    }
    // One beep for each of the four questions, and none for the other phone's.
    EXPECT_EQ(f.beeps, 4);

    // The part grows while its question shows: the one question names it as
    // it is now, and its answer is to that part.
    answers.clear();
    QList<QByteArray> digests;
    // The cast holds because the maker above builds nothing but this Handler.
    static_cast<Handler*>(device->syncEngineHandler())->digests = &digests;
    // Posts a held-back part of the given size, using the count as its digest too, so the digest
    // tells which size an answer was meant for.
    const auto held = [&](int count) {
        f.post(DeviceSyncEngineHandler::kNotifyMassChangeHeldBack, device.get(),
               {{QLatin1String(DeviceSyncEngineHandler::kReasonKey),
                 QStringLiteral("this sync would delete %1 of the 100 contacts").arg(count)},
                {QLatin1String(DeviceSyncEngineHandler::kDigestKey), QByteArray::number(count)}});
    };
    held(1);
    TarnexAlertSheet* sheet = f.controller->alertSheet();
    ASSERT_NE(sheet, nullptr);
    for (const int count : {3, 10}) {
        held(count);
        runFor(0.1);
        // The same pointer means the open sheet was rewritten, not replaced by a new one.
        EXPECT_EQ(f.controller->alertSheet(), sheet);
        EXPECT_TRUE(sheet->isVisible());
        EXPECT_TRUE(f.sheetText().contains(QStringLiteral("delete %1 of the 100").arg(count)))
            << f.sheetText().toStdString();
        EXPECT_EQ(sheet->alternateButton()->text(), QStringLiteral("Apply on the Computer"));
    }
    EXPECT_EQ(f.beeps, 5) << "one question, drawn anew";
    sheet->alternateButton()->click();
    runFor(0.5);
    EXPECT_EQ(answers, QList<Answer>{Answer::Apply});
    // The part was announced as 1, 3 and then 10. The single answer carries 10, the size on screen
    // when the button was pressed, and not the 1 that opened the question.
    EXPECT_EQ(digests, QList<QByteArray>{QByteArray("10")});
    EXPECT_FALSE(sheet->isVisible()) << "no second question for the same part";
}

} // namespace
