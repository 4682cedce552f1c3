/*
 * Drives the main window's controller through a TarnexFixture and checks which pane is on show,
 * which buttons, title and picture go with it, and in what order panes are stopped, unloaded,
 * prepared and started. The tests start the fixture, switch panes by name, click or key, and run
 * time forward for fades, waits and work left to a later pass. Tests that read f.log->calls build
 * the fixture with true as its second argument, and some clear the log just before the step they
 * examine. A short runFor after a switch lets the work queued by it finish before the next check.
 */
#include "TarnexTestSupport.h"

#include "app/TarnexKeys.h"
#include "app/TarnexRollOverButton.h"
#include "phone/DeviceEntryMakers.h"

#include "platform/Clock.h"
#include "platform/UserDefaults.h"
#include "platform/gui/TestArtifacts.h"
#include "VirtualTime.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using app_tests::key;
using app_tests::onePhone;
using app_tests::phoneEntry;
using app_tests::TarnexFixture;
using testing_support::runFor;
using namespace tarnexkeys;


TEST(TarnexController, EmptyListFadesInOnTheWelcomePaneWithAddPhone)
{
    TarnexFixture f;
    // Started with false, the window is still fully transparent when start returns, so the fade
    // can be followed step by step.
    f.start(false);
    EXPECT_EQ(TarnexController::sTarnexController(), f.tarnex.get());
    EXPECT_EQ(f.tarnex->currentPaneIndex(), TarnexController::kWelcomeIndex);
    EXPECT_EQ(f.title(), QStringLiteral("Marvesto LG")) << "the panes name the window once it is switched";
    EXPECT_FALSE(f.tarnex->addPhoneButton()->isHidden());
    EXPECT_TRUE(f.tarnex->missingPhoneButton()->isHidden());
    EXPECT_TRUE(f.tarnex->syncSettingsButton()->isHidden());
    EXPECT_TRUE(f.tarnex->showPhonesButton()->isHidden());
    EXPECT_TRUE(f.tarnex->goToPreviousPaneButton()->isHidden());
    EXPECT_TRUE(f.tarnex->actionMasterPlaceHidden());
    EXPECT_FALSE(f.tarnex->logoImageView()->isHidden()) << "no phone: the product logo";
    EXPECT_TRUE(f.tarnex->deviceImage()->isHidden());

    // 0.1 more opacity each 0.04 s.
    EXPECT_DOUBLE_EQ(f.window->windowOpacity(), 0.0);
    // QWidget keeps the opacity in whole 255ths, so 0.1 reads back as 25/255, about 0.098. The
    // tolerance is one such step.
    for (double expected : {0.1, 0.2, 0.3}) {
        runFor(0.04);
        EXPECT_NEAR(f.window->windowOpacity(), expected, 1.0 / 255);
    }
    // Three of the ten steps are done; the other seven take 0.28 s, so 0.3 s ends the fade.
    runFor(0.3);
    EXPECT_DOUBLE_EQ(f.window->windowOpacity(), 1.0);
    EXPECT_FALSE(f.window->isFadingIn());

    auto* text = f.window->findChild<QLabel*>(QStringLiteral("addPhoneLabel"));
    ASSERT_NE(text, nullptr);
    // Only the beginning of the text is fixed here; what follows it may change without failing the
    // test.
    EXPECT_TRUE(text->text().startsWith(QStringLiteral("Connect your phone with its USB cable, then click Add Phone.")))
        << text->text().toStdString();
    EXPECT_TRUE(text->isVisible());
    EXPECT_EQ(text->palette().color(QPalette::WindowText), QColor(Qt::white));
    EXPECT_EQ(f.tarnex->addPhoneButton()->text(), QStringLiteral("Add Phone"));
    EXPECT_FALSE(platform::gui::saveGrab(f.window.get(), QStringLiteral("app-welcome-pane")).isEmpty());
}

TEST(TarnexController, AKnownPhoneOpensOnTheMatrixAndJunkEntriesAreSkipped)
{
    // Entries that are not dictionaries do not count as phones.
    TarnexFixture f(QVariantList{QStringLiteral("junk"), phoneEntry(QStringLiteral("35412345678901")), 7});
    f.start();
    // Of the two entries only the dictionary counts. That one phone is enough to open on the
    // matrix and not on the welcome pane.
    EXPECT_EQ(f.list->count(), 1);
    EXPECT_EQ(f.tarnex->currentPaneIndex(), TarnexController::kMatrixIndex);
    EXPECT_EQ(f.tarnex->currentControllerName(), key(kSelectKnownDevice));
    EXPECT_FALSE(f.tarnex->missingPhoneButton()->isHidden());
    EXPECT_TRUE(f.tarnex->addPhoneButton()->isHidden());
    // The status line (the search's "Looking for phones") is seen; the job
    // list that shares its spot waits for the contacts pane.
    EXPECT_TRUE(f.tarnex->actionMasterPlaceHidden());
    EXPECT_EQ(f.tarnex->actionMasterPlace()->y(), TarnexController::kHiddenY);
    EXPECT_EQ(f.tarnex->messageScroll()->y(), TarnexController::kMessageShownY) << "the two share the spot";
    // This fixture is built without the second argument, and the matrix pane then holds just a
    // placeholder label.
    EXPECT_EQ(f.tarnex->pane(1)->wizardPaneView()->findChild<QLabel*>()->text(), QStringLiteral("Not available yet"));
}

TEST(TarnexController, TheFirstPaneStartsOnlyOnceTheFadeInHasEndedAndAStressRunPassesTheWelcomePane)
{
    TarnexFixture f(QVariant(), true);
    // Set before the start: with this default the welcome pane goes on to the matrix without a
    // click, although no phone is known.
    platform::UserDefaults::standard().setObject(QLatin1String(MirrovanceDevice::kIsStressTest), true);
    f.start(false);
    // The fade takes ten steps of 0.04 s, 0.4 s in all. 0.36 s is still inside it, and the 0.08 s
    // added below makes 0.44 s, which is past its end.
    runFor(0.36);
    EXPECT_EQ(f.tarnex->currentPaneIndex(), TarnexController::kWelcomeIndex) << "still fading in";
    EXPECT_TRUE(f.log->calls.isEmpty());
    runFor(0.08);
    EXPECT_EQ(f.tarnex->currentPaneIndex(), TarnexController::kMatrixIndex) << "the welcome pane went on at once";
    // The contacts and sync settings panes are unloaded before the matrix pane is prepared and
    // started. As the whole list is compared, a second start or an extra call would fail too.
    EXPECT_EQ(f.log->calls, (QStringList{QStringLiteral("kContacts unload"), QStringLiteral("kSyncSettings unload"),
                                         QStringLiteral("kSelectKnownDevice prepare"),
                                         QStringLiteral("kSelectKnownDevice start")}));
}

TEST(TarnexController, AddPhoneByClickOrReturnSwitchesToTheMatrix)
{
    // Each way gets a fixture of its own, as the first switch would leave the welcome pane behind.
    for (bool byKey : {false, true}) {
        TarnexFixture f;
        f.start();
        if (byKey) {
            // Return is sent to the window and not to the button, so this covers the window's own
            // handling of the key. The window is made active first.
            f.window->activateWindow();
            QApplication::setActiveWindow(f.window.get());
            QTest::keyClick(f.window.get(), Qt::Key_Return);
        } else {
            QTest::mouseClick(f.tarnex->addPhoneButton(), Qt::LeftButton);
        }
        EXPECT_EQ(f.tarnex->currentPaneIndex(), TarnexController::kMatrixIndex) << byKey;
        EXPECT_EQ(f.tarnex->previousPaneIndex(), TarnexController::kWelcomeIndex);
        EXPECT_TRUE(f.tarnex->addPhoneButton()->isHidden());
        EXPECT_FALSE(f.tarnex->missingPhoneButton()->isHidden());
        EXPECT_FALSE(f.tarnex->goToPreviousPaneButton()->isHidden()) << "the welcome pane shows Previous as it stops";
        EXPECT_TRUE(f.tarnex->pane(0)->wizardPaneView()->isHidden());
        EXPECT_TRUE(f.tarnex->pane(1)->wizardPaneView()->isVisible());
        EXPECT_EQ(f.title(), QStringLiteral("Your Phones"));
        // The log line carries the names of the two controllers, not the window titles such as
        // "Your Phones".
        EXPECT_TRUE(f.xtLines().contains(QStringLiteral("Switching from kWelcomePaneName to kSelectKnownDevice")));
    }
}

TEST(TarnexController, TheConnectingPlaceholderOffersPreviousAndEscapeOrAltLeftGoBack)
{
    enum How { kClick, kAltLeft, kEscape };
    for (How how : {kClick, kAltLeft, kEscape}) {
        TarnexFixture f(onePhone());
        f.start();
        f.window->activateWindow();
        QApplication::setActiveWindow(f.window.get());
        ASSERT_TRUE(f.tarnex->goToPreviousPaneButton()->isHidden()) << "the phones come first";
        // The connecting pane is entered with a phone set, as it would be after a phone was picked
        // from the matrix.
        f.useProbePhone(phoneEntry(QStringLiteral("35412345678901")));
        f.tarnex->switchToNamedPane(key(kConnectingPane), 1);
        runFor(0.01);
        ASSERT_EQ(f.tarnex->currentPaneIndex(), TarnexController::kConnectingIndex);
        QPushButton* previous = f.tarnex->goToPreviousPaneButton();
        EXPECT_FALSE(previous->isHidden()) << how;
        EXPECT_TRUE(previous->isEnabled()) << how;
        if (how == kClick)
            QTest::mouseClick(previous, Qt::LeftButton);
        else if (how == kAltLeft)
            QTest::keyClick(f.window.get(), Qt::Key_Left, Qt::AltModifier);
        else
            QTest::keyClick(f.window.get(), Qt::Key_Escape);
        // Going back to the matrix releases the phone and waits kReleaseWait for it, so the run
        // lasts that long with 0.1 s to spare.
        runFor(TarnexController::kReleaseWait + 0.1);
        EXPECT_EQ(f.tarnex->currentPaneIndex(), TarnexController::kMatrixIndex) << how;
        EXPECT_TRUE(previous->isHidden()) << "left as the phones had it " << how;
    }
}

TEST(TarnexController, NextAskesThePaneFirstAndATargetPastTheEndFallsBack)
{
    TarnexFixture f(onePhone(), true);
    f.start();
    f.log->calls.clear();

    // The panes named in handlesNext take Next themselves. The controller must then leave the
    // current pane alone, so no stop, prepare or start is logged.
    f.log->handlesNext = {key(kSelectKnownDevice)};
    f.tarnex->goToNextPane();
    EXPECT_EQ(f.tarnex->currentPaneIndex(), TarnexController::kMatrixIndex) << "the pane handled Next";
    EXPECT_TRUE(f.log->calls.isEmpty());

    f.log->handlesNext.clear();
    f.tarnex->goToNextPane();
    // Once the pane no longer takes Next, the controller moves on by one, from the matrix to the
    // connecting pane.
    EXPECT_EQ(f.tarnex->currentPaneIndex(), TarnexController::kConnectingIndex);
    EXPECT_FALSE(f.tarnex->goToNextPaneButton()->isEnabled()) << "a switch disables Next";

    f.tarnex->switchToNamedPane(key(kSyncSettings), 1);
    // Sync settings is the last pane, index 4, so one step forward asks for 5, which has no
    // controller. The fallback lies two before that target: 5 - 2 = 3, the contacts pane, and so
    // one before the pane that was left.
    f.tarnex->switchPanesInDirection(1);
    EXPECT_TRUE(f.xtLines().contains(QStringLiteral("No controller at index: 5")));
    EXPECT_EQ(f.tarnex->currentPaneIndex(), TarnexController::kContactsIndex) << "5 - 2";

    // An unknown key is no index: logged, and the fallback of -1.
    f.tarnex->switchToNamedPane(QStringLiteral("kNoSuchPane"), -1);
    // The same rule with the direction turned round: target -1 and direction -1 give -1 + 2 = 1,
    // the matrix. The fallback thus lies two steps against the direction, which brings it back
    // inside the list at either end.
    EXPECT_TRUE(f.xtLines().contains(QStringLiteral("No controller at index: -1")));
    EXPECT_EQ(f.tarnex->currentPaneIndex(), TarnexController::kMatrixIndex);
}

TEST(TarnexController, SwitchingToTheMatrixWaitsReleasesThePhoneAndUnloadsTheLaterPanes)
{
    TarnexFixture f(onePhone(), true);
    f.start();
    f.useProbePhone(phoneEntry(QStringLiteral("35412345678901")));
    f.tarnex->switchToNamedPane(key(kContacts), 1);
    runFor(0.01);
    // Cleared so that the comparison below sees just the calls made by disconnectDevice.
    f.log->calls.clear();

    // The wait happens inside the call, so the clock is read on both sides of it. The 1e-9 takes
    // up rounding in the sum of times.
    const double before = platform::Clock::instance().now();
    f.tarnex->disconnectDevice();
    EXPECT_GE(platform::Clock::instance().now() - before, TarnexController::kReleaseWait - 1e-9);
    // The order matters: the pane on show is stopped before the phone is released, so it is no
    // longer running when the phone goes. The later panes are unloaded after that, and the matrix
    // is prepared and started last.
    EXPECT_EQ(f.log->calls, (QStringList{QStringLiteral("kContacts stop"), QStringLiteral("phone release"),
                                         QStringLiteral("kContacts unload"), QStringLiteral("kSyncSettings unload"),
                                         QStringLiteral("kSelectKnownDevice prepare"),
                                         QStringLiteral("kSelectKnownDevice start")}));
    EXPECT_EQ(f.tarnex->currentPaneIndex(), TarnexController::kMatrixIndex);
    EXPECT_FALSE(f.tarnex->isShowingPhone());
    EXPECT_FALSE(f.tarnex->missingPhoneButton()->isHidden());

    // The ejected phone's notification does the same on a later pass.
    f.tarnex->switchToNamedPane(key(kConnectingPane), 1);
    // Posting does not switch at once. The connecting pane is still on show right after it, and
    // the matrix follows only when time runs on, hence a check on either side of runFor.
    platform::NotificationCenter::defaultCenter().post(key(kDeviceDisconnected));
    EXPECT_EQ(f.tarnex->currentPaneIndex(), TarnexController::kConnectingIndex);
    runFor(0.01);
    EXPECT_EQ(f.tarnex->currentPaneIndex(), TarnexController::kMatrixIndex);

    // Switching to the pane on show keeps it on show.
    f.tarnex->disconnectDevice();
    // The matrix was already on show, so old and new pane are the same here. A switch that hid the
    // old pane after showing the new one would leave the window empty.
    EXPECT_TRUE(f.tarnex->pane(1)->wizardPaneView()->isVisible());
}

TEST(TarnexController, TheContactsPaneIsTitledMarvestoAndShowsThePhone)
{
    TarnexFixture f(onePhone(), true);
    f.start();
    QVariantMap entry = phoneEntry(QStringLiteral("35412345678901"), QStringLiteral("KU990"));
    f.useProbePhone(entry);
    f.tarnex->switchToNamedPane(key(kConnectingPane), 1);
    EXPECT_EQ(f.title(), QStringLiteral("Connecting"));
    EXPECT_TRUE(f.tarnex->isShowingPhone());

    // The wait is spent inside the switch, as with disconnectDevice, so the clock is read before
    // and after the call.
    const double before = platform::Clock::instance().now();
    f.tarnex->switchToNamedPane(key(kContacts), 1);
    EXPECT_GE(platform::Clock::instance().now() - before, TarnexController::kContactsWait - 1e-9)
        << "coming from the connecting pane, the contacts pane waits";
    EXPECT_EQ(f.title(), QStringLiteral("Connecting")) << "the title follows once the switch has ended";
    runFor(0.01);
    EXPECT_EQ(f.title(), QStringLiteral("Marvesto LG"));
    EXPECT_FALSE(f.tarnex->syncSettingsButton()->isHidden());
    EXPECT_FALSE(f.tarnex->showPhonesButton()->isHidden());
    EXPECT_TRUE(f.tarnex->missingPhoneButton()->isHidden());
    EXPECT_TRUE(f.tarnex->tarnexLabel()->isHidden());
    EXPECT_EQ(f.tarnex->deviceNameField()->text(), QStringLiteral("KU990"));
    // Checked with endsWith, because the log also holds the calls of the earlier panes; what
    // counts is that the contacts pane's start is the last one.
    EXPECT_TRUE(f.log->calls.endsWith(QStringLiteral("kContacts start")));

    // The sync settings come as a sheet; Escape, not taken by the pane, goes
    // back to the contacts.
    f.tarnex->openSettings();
    // Unlike the title of the contacts pane above, this one is in place as soon as the call
    // returns.
    EXPECT_EQ(f.title(), QStringLiteral("Sync Settings"));
    EXPECT_TRUE(f.tarnex->syncSettingsButton()->isHidden());
    QDialog* sheet = f.tarnex->syncSheetWindow();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isVisible());
    // Window modal blocks input to the sheet's parent window while the sheet is open, so the panes
    // behind it cannot be used meanwhile.
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    // The settings pane's own view sits in the sync panel, so it is the pane itself and not a copy
    // that the sheet shows.
    EXPECT_EQ(f.tarnex->pane(TarnexController::kSyncSettingsIndex)->wizardPaneView()->parentWidget(),
              f.tarnex->syncPanelView());
    EXPECT_FALSE(platform::gui::saveGrab(sheet, QStringLiteral("app-sync-settings-sheet")).isEmpty());
    // The key goes to the sheet, not to the main window. Closing it must also switch the
    // controller back to the contacts, so both the pane name and the title are checked.
    QTest::keyClick(sheet, Qt::Key_Escape);
    runFor(0.01);
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_EQ(f.tarnex->currentControllerName(), key(kContacts));
    EXPECT_EQ(f.title(), QStringLiteral("Marvesto LG"));
}

TEST(TarnexController, EnteringTheConnectingPaneMarksOnlyNewPhonesForStoring)
{
    // A phone stays unmarked only if three things hold together: it comes from the matrix, its
    // entry has the clip width, and it is not flagged as new. The first row meets all three, and
    // each later row breaks exactly one.
    struct Case {
        const char* name;
        const char* from;
        bool hasClipSize;
        bool newPhone;
        bool marked;
    };
    const Case cases[] = {
        {"known phone from the matrix", kSelectKnownDevice, true, false, false},
        {"new phone", kSelectKnownDevice, true, true, true},
        {"entry without the clip size", kSelectKnownDevice, false, false, true},
        {"from another pane", kContacts, true, false, true},
    };
    for (const Case& c : cases) {
        // A new fixture for each row, so that a mark set in one row cannot carry over to the next.
        TarnexFixture f(onePhone(), true);
        f.start();
        QVariantMap entry = phoneEntry(QStringLiteral("35412345678901"));
        if (c.hasClipSize)
            entry.insert(key(kClipSizeWidth), 176);
        f.useProbePhone(entry);
        f.tarnex->setNewPhone(c.newPhone);
        // After the start the matrix is already on show, so only the row that comes from the
        // contacts needs a switch here.
        if (f.tarnex->currentControllerName() != key(c.from))
            f.tarnex->switchToNamedPane(key(c.from), 1);
        runFor(0.01);
        f.tarnex->switchToNamedPane(key(kConnectingPane), 1);
        EXPECT_EQ(f.tarnex->deviceNeedsToBeStoredInDeviceList(), c.marked) << c.name;
    }
}

TEST(TarnexController, ThePhonePictureComesFromTheIdentificationElseTheModelId)
{
    struct Case {
        int id;
        const char* picture;
    };
    // An id has to match exactly: 15451 has a picture, while its neighbour 15452 gets the default,
    // as do 0 and -1.
    const Case cases[] = {{15320, "QUALCOMM INCORPORATED+KU990"},  {15332, "LG Electronics+KF750"},
                          {15333, "QUALCOMM INCORPORATED+HB620T"}, {15450, "LG Elec. Inc+KS360"},
                          {15451, "LG Electronics Inc+GD900"},     {15452, "DefaultHandyLogo"},
                          {0, "DefaultHandyLogo"},                 {-1, "DefaultHandyLogo"}};
    for (const Case& c : cases)
        EXPECT_EQ(TarnexController::imageNameForQVID(c.id), QLatin1String(c.picture)) << c.id;

    TarnexFixture f(onePhone());
    f.start();
    QVariantMap entry = phoneEntry(QStringLiteral("35412345678901"));
    // The entry holds the id as text. It is read as a number, so "15451" gives the same picture as
    // 15451 in the table above.
    entry.insert(deviceentry::kDeviceID, QStringLiteral("15451"));
    f.useProbePhone(entry);
    EXPECT_EQ(f.tarnex->phonePictureName(), QStringLiteral("LG Electronics Inc+GD900"));
    // The id is still in the entry, so this shows that the identification goes before it.
    entry.insert(deviceentry::kIdentifier, QStringLiteral("LG KU990"));
    f.useProbePhone(entry);
    EXPECT_EQ(f.tarnex->phonePictureName(), QStringLiteral("LG KU990"));
    // Untrusted entries: an identification that is no text, no id at all.
    entry.insert(deviceentry::kIdentifier, QVariantList{1, 2});
    entry.remove(deviceentry::kDeviceID);
    f.useProbePhone(entry);
    EXPECT_EQ(f.tarnex->phonePictureName(), QStringLiteral("DefaultHandyLogo"));

    // Shown: the logo fades out over 1.5 s; a picture the program lacks
    // shows the default phone.
    f.tarnex->showPhoneIcon(true);
    // The picture on show is the large one, whose name is the picture name with "_big" added.
    EXPECT_EQ(f.tarnex->shownPictureName(), QStringLiteral("DefaultHandyLogo_big"));
    EXPECT_FALSE(f.tarnex->deviceImage()->isHidden());
    // The picture must end above the name field, or it would cover the phone's name.
    EXPECT_LT(f.tarnex->deviceImage()->geometry().bottom(), f.tarnex->deviceNameField()->y());
    // 1.0 s is inside the fade of 1.5 s, and the 0.6 s added below makes 1.6 s, past its end. The
    // logo counts as hidden only once the fade is over.
    runFor(1.0);
    EXPECT_FALSE(f.tarnex->logoImageView()->isHidden());
    runFor(0.6);
    EXPECT_TRUE(f.tarnex->logoImageView()->isHidden());
    // Turning the picture off takes effect at once: no time is run before the checks, and the logo
    // is back without a fade.
    f.tarnex->showPhoneIcon(false);
    EXPECT_TRUE(f.tarnex->deviceImage()->isHidden());
    EXPECT_TRUE(f.tarnex->deviceNameField()->isHidden());
    EXPECT_FALSE(f.tarnex->logoImageView()->isHidden());
}

TEST(TarnexController, MenuTitlesGetTheProgramNameOnce)
{
    const QString name = QStringLiteral("Marvesto LG");
    EXPECT_EQ(TarnexController::fixMenuTitle(QStringLiteral("About @app@"), name), QStringLiteral("About Marvesto LG"));
    // Only the first mark is replaced; a second one stays in the title as written.
    EXPECT_EQ(TarnexController::fixMenuTitle(QStringLiteral("@app@ and @app@"), name),
              QStringLiteral("Marvesto LG and @app@"));
    EXPECT_EQ(TarnexController::fixMenuTitle(QStringLiteral("Close"), name), QStringLiteral("Close"));
    EXPECT_EQ(TarnexController::fixMenuTitle(QStringLiteral("@app@"), QString()), QStringLiteral("@app@"))
        << "an empty result keeps the title";
}

TEST(TarnexController, UnderTheTestMainTheWindowIsPutAwayAndNothingLoads)
{
    TarnexFixture f;
    // The marker is a property of the application object and has to be set before awakeFromNib,
    // which then builds no panes.
    qApp->setProperty(TarnexController::kUnitTestMarker, true);
    EXPECT_TRUE(TarnexController::isRunningUnitTests());
    f.window->show();
    f.tarnex->awakeFromNib();
    EXPECT_EQ(f.tarnex->paneCount(), 0);
    // The window was shown above and is put away only after a moment, so time has to run before it
    // is checked.
    runFor(0.15);
    EXPECT_FALSE(f.window->isVisible());
}

TEST(TarnexController, ClosingTheWindowFadesOutStopsThePaneAndQuits)
{
    TarnexFixture f(onePhone(), true);
    f.start();
    // Cleared so that the stop found below can only come from closing the window.
    f.log->calls.clear();
    f.window->close();
    // No time is run between close and these checks: the pane is stopped and the controller
    // unregistered during the call, while the window has yet to fade.
    EXPECT_TRUE(f.log->calls.contains(QStringLiteral("kSelectKnownDevice stop")));
    EXPECT_EQ(TarnexController::sTarnexController(), nullptr) << "unregistered at \"AppWillQuit\"";
    runFor(0.04);
    // The first 0.04 s takes away 0.2 of the opacity. At that rate it reaches 0 after 0.2 s in
    // all, so the 0.2 s run below is enough.
    EXPECT_NEAR(f.window->windowOpacity(), 0.8, 1.0 / 255);
    runFor(0.2);
    EXPECT_FALSE(f.window->isVisible());
    // The fixture records the exit codes. A list with the single entry 0 means that the program
    // was told to quit just once, and with success.
    EXPECT_EQ(f.app.exits, QList<int>{0});
}

} // namespace
