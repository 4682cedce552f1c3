// The main window's contacts pane, sync-settings sheet and job list over an
// open phone without links.
#include "MainPanesTestSupport.h"
#include "TabStops.h"

#include "app/MainWindow.h"
#include "app/AppController.h"
#include "app/MobileDeviceDocument.h"
#include "devicewindow/DeviceWindowController.h"
#include "devicewindow/DeviceWindowMakers.h"
#include "foundation/NamedLog.h"
#include "kestrova/views/SLTMessageInputView.h"
#include "organizer/contacts/OrganizerContactsView.h"
#include "organizer/container/OrganizerPageMakers.h"
#include "organizer/container/OrganizerView.h"
#include "organizer/sms/OrganizerNewSMSController.h"
#include "organizer/syncview/FixedCollapsibleBox.h"
#include "organizer/syncview/OrganizerSyncView.h"
#include "phone/DeviceSyncEngineHandler.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "platform/gui/Animation.h"
#include "platform/gui/Interface.h"
#include "platform/gui/TestArtifacts.h"
#include "sync/GeneralSyncInfo.h"
#include "widgets/ScrollBarStyle.h"
#include "widgets/TarnexAlertSheet.h"

#include <QAction>
#include <QCheckBox>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QEnterEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

namespace {

using namespace mainpanes_test;
using namespace tarnexkeys;
using testing_support::runFor;

// These two log lines tell the two outcomes of prepareForDisplay apart: the first when it has to
// switch the sync on, the second when it finds it on already.
const QString kEnabling = QStringLiteral("sync environment not enabled, enabling!");
const QString kEnabled = QStringLiteral("sync already enabled, good.");

using MainContactsPane = MainPanesFixture;
// Adds the way into the first-sync sheet to the shared fixture. The new-phone flag is what makes
// showing the contacts pane lead on to the settings.
class MainSyncSettings : public MainPanesFixture {
protected:
    // A new phone's first sync sheet, shown over the main window.
    QDialog* showFirstSyncSheet()
    {
        // The order matters: the window is shown before the sheet that opens over it, and the
        // new-phone flag is set before the contacts pane is displayed. The result can be null or
        // hidden, since only EXPECT works in a function with a return value, so callers assert it.
        openPhone(environment(true, 1, 1));
        f->window->show();
        f->tarnex->setNewPhone(true);
        showContacts();
        runFor(0.6);
        EXPECT_EQ(f->tarnex->currentControllerName(), QStringLiteral("kSyncSettings"));
        QDialog* sheet = f->tarnex->syncSheetWindow();
        EXPECT_TRUE(sheet && sheet->isVisible());
        return sheet;
    }
};
using MainJobList = MainPanesFixture;

TEST(MainContactsPaneNames, ShortNamesOnlyAreUsedInTheFirstSettingsMessage)
{
    // The limit lies between 11 and 12 characters: "Eleven char" has 11 and is shown, "Twelve
    // chars" has 12 and becomes "your phone". Empty names and names of spaces alone are replaced
    // too.
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("KU990"), QStringLiteral("KU990")},
        {QStringLiteral("Eleven char"), QStringLiteral("Eleven char")},
        {QStringLiteral("Twelve chars"), QStringLiteral("your phone")},
        {QStringLiteral("A much longer phone name"), QStringLiteral("your phone")},
        {QString(), QStringLiteral("your phone")},
        {QStringLiteral("   "), QStringLiteral("your phone")},
    };
    for (const auto& [name, shown] : cases)
        EXPECT_EQ(ContactsController::firstSettingsName(name), shown) << name.toStdString();
}

TEST_F(MainContactsPane, FormHoldsTheContactsTableAndTheThreeSyncButtonsDisabled)
{
    openPhone(environment(true, 1, 1));
    showContacts();
    ContactsController* pane = contacts();
    ASSERT_NE(pane, nullptr);
    EXPECT_EQ(pane->defaultNibName(), QStringLiteral("ContactsView"));
    EXPECT_EQ(pane->localizationKey(), QStringLiteral("kContacts"));
    ASSERT_NE(pane->contactsView(), nullptr);
    EXPECT_EQ(pane->contactsView()->parentWidget(), pane->contentView());
    // The pane itself acts as the table's organizer view, and the table works on the same device
    // as the fixture.
    EXPECT_EQ(pane->contactsView()->organizerView(), pane);
    EXPECT_EQ(pane->contactsView()->getMFDevice(), device.get());
    EXPECT_EQ(f->title(), QStringLiteral("Marvesto LG"));
    // Keyboard: Alt+A, Alt+C, Alt+L and in the Tab chain.
    const std::pair<TarnexRollOverButton*, int> buttons[] = {{pane->syncAllButton(), Qt::Key_A},
                                                             {pane->syncContactsButton(), Qt::Key_C},
                                                             {pane->syncCalendarButton(), Qt::Key_L}};
    // The shortcuts are fixed Alt combinations, and a strong focus policy lets both Tab and a
    // click reach the buttons.
    for (const auto& [button, letter] : buttons) {
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->shortcut(), QKeySequence(Qt::ALT | letter));
        EXPECT_EQ(button->focusPolicy(), Qt::StrongFocus);
        EXPECT_FALSE(button->accessibleName().isEmpty());
    }
    platform::gui::saveGrab(f->window.get(), QStringLiteral("main-contacts-pane"));
}

// Send SMS on a contact's card writes the message in the phone window's
// compose window, a reply to the card's number, so that its sent copy lands
// in that window's mailbox; without a phone window it only beeps.
TEST_F(MainContactsPane, SendSMSOnTheCardOpensTheComposeWindowOfThePhonesWindow)
{
    // Counts beeps in place of sounding them. The handler captures this object, so the destructor
    // has to remove it before the object goes.
    struct Beeps {
        Beeps()
        {
            platform::gui::setBeepHandler([this] { ++count; });
        }
        ~Beeps() { platform::gui::setBeepHandler({}); }
        int count = 0;
    } beeps;
    // The maker tables are global. They are emptied before OrganizerView::install fills them, and
    // emptied again at the end so that later tests do not build the pages installed here.
    struct Makers {
        Makers()
        {
            devicewindowmakers::makers() = {};
            organizerpages::makers() = {};
            OrganizerView::install();
        }
        ~Makers()
        {
            devicewindowmakers::makers() = {};
            organizerpages::makers() = {};
        }
    } programMakers;
    openPhone(environment(true, 1, 1), QStringLiteral("KU990"),
              {{"Dorvanti.SMSProtocol", "lg"}, {"Dorvanti.sendSMS", "Multipart"}});
    showContacts();
    const QVariantMap card{{QStringLiteral("Number"), QStringLiteral("+49 170 5550123")}};
    // A compose window is a top-level widget of its own, so it is looked for among the
    // application's windows and not below the main window.
    auto composeWindows = [] {
        QList<OrganizerNewSMSWindow*> shown;
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* compose = qobject_cast<OrganizerNewSMSWindow*>(top); compose && compose->isVisible())
                shown.append(compose);
        return shown;
    };

    // The phone has no document yet, hence no device window to take the message. The card's number
    // is dropped with a beep and no window opens.
    int before = beeps.count;
    contacts()->smsHandleSMS(card);
    EXPECT_EQ(beeps.count, before + 1) << "no phone window: a beep";
    EXPECT_TRUE(composeWindows().isEmpty());

    MobileDeviceDocument document;
    {
        // The window is shown and given its device before the document takes it over. After the
        // move only the document owns it, which is why the cleanup below reaches it through
        // getDeviceWindowController.
        auto window = std::make_unique<DeviceWindowController>();
        window->showWindow();
        window->setMFDevice(device.get());
        document.addWindowController(std::move(window));
    }
    // From here the same call finds a phone window through the document and opens one compose
    // window, with the card's number as its recipient and an empty text.
    phone->setDocument(&document);
    contacts()->smsHandleSMS(card);
    const QList<OrganizerNewSMSWindow*> shown = composeWindows();
    ASSERT_EQ(shown.size(), 1);
    auto* compose = shown.first()->findChild<OrganizerNewSMSController*>();
    ASSERT_NE(compose, nullptr);
    EXPECT_EQ(compose->getReciversNumber(), QStringList{QStringLiteral("+49 170 5550123")});
    EXPECT_TRUE(compose->reciverToken()->isVisible()) << "a reply shows its one recipient";
    EXPECT_EQ(compose->messageInput()->messageText(), QString());
    // Cleanup runs from the outside in: the compose window first, then the phone's pointer to the
    // document, which lives on this stack, then the device held by the document's window.
    delete shown.first();
    phone->setDocument(nullptr);
    document.getDeviceWindowController()->setMFDevice(nullptr);
}

TEST_F(MainContactsPane, MessageLineForANewPhoneAfterItsFirstSettingsAndOtherwise)
{
    openPhone(environment(true, 1, 1), QStringLiteral("KU990"));
    // Neither new nor after the first settings.
    f->tarnex->setNewPhone(false);
    // prepareForDisplay picks the message from the two flags, so the test sets them and calls it
    // again for each case.
    contacts()->prepareForDisplay();
    EXPECT_EQ(message(), QStringLiteral("Sync now, or change the sync settings."));

    // After the first settings: the short name, and both flags cleared.
    const std::pair<QString, QString> names[] = {{QStringLiteral("KU990"), QStringLiteral("KU990")},
                                                 {QStringLiteral("Twelve chars"), QStringLiteral("your phone")},
                                                 {QString(), QStringLiteral("your phone")}};
    for (const auto& [name, shown] : names) {
        f->tarnex->setDeviceName(name);
        // Set anew in each round, because prepareForDisplay clears it once it has shown the
        // message for saved settings.
        f->tarnex->setAfterFirstSync(true);
        contacts()->prepareForDisplay();
        EXPECT_EQ(
            message(),
            QStringLiteral("The sync settings of %1 are saved. Sync now, or change the sync settings.").arg(shown));
        EXPECT_FALSE(f->tarnex->afterFirstSync());
        EXPECT_FALSE(f->tarnex->newPhone());
    }
    // afterFirstSync is false again after the loop, so the new-phone message is not hidden by the
    // one for saved settings.
    f->tarnex->setNewPhone(true);
    contacts()->prepareForDisplay();
    EXPECT_EQ(message(), QStringLiteral("Choose what to sync with this phone, then click Done."));
}

TEST_F(MainContactsPane, AWorkEnvironmentWithoutTheEngineSwitchSwitchesTheSyncOn)
{
    // A known phone: the engine on, the erase flags off; the direction and
    // kinds stay as they were.
    openPhone(environment(QVariant(), 0, 0));
    // Both erase flags are set beforehand, so finding them off below shows that switching the sync
    // on cleared them.
    device->devInfo()->setEraseDeviceData(true, 0);
    device->devInfo()->setEraseDeviceData(true, 1);
    // The log grows over the whole test, so lines are counted before and after and the difference
    // is compared.
    const int before = logged(qvlog::kXT, kEnabling);
    contacts()->prepareForDisplay();
    EXPECT_EQ(logged(qvlog::kXT, kEnabling), before + 1);
    // The sync settings' view is built on the next turn, apart from the table.
    testing_support::runFor(0.0);
    ASSERT_NE(work(), nullptr);
    EXPECT_EQ(work()->value("SyncEngineEnabled"), QVariant(true));
    EXPECT_FALSE(device->devInfo()->eraseDeviceData(0));
    EXPECT_FALSE(device->devInfo()->eraseDeviceData(1));
    // Still the 0 it was opened with: for a known phone the engine goes on but no kind is switched
    // on for it.
    EXPECT_EQ(work()->value("Contacts").toMap().value("SyncMode").toInt(), 0);
    EXPECT_EQ(message(), QStringLiteral("Sync now, or change the sync settings."));
    EXPECT_EQ(settings()->syncSettingsView(), nullptr) << "the view goes again";

    // A new phone: the phone's side and both kinds on as well.
    openPhone(environment(QVariant(), 0, 0));
    f->tarnex->setNewPhone(true);
    contacts()->prepareForDisplay();
    testing_support::runFor(0.0);
    ASSERT_NE(work(), nullptr);
    EXPECT_EQ(work()->value("SyncEngineEnabled"), QVariant(true));
    // At least 1, since the exact mode chosen for a new phone is not what is tested; 0 would mean
    // the kind stayed off.
    EXPECT_GE(work()->value("Contacts").toMap().value("SyncMode").toInt(), 1);
    EXPECT_GE(work()->value("Calendar").toMap().value("SyncMode").toInt(), 1);
    EXPECT_EQ(work()->value("Contacts").toMap().value("MacIsMaster"), QVariant(true));
    EXPECT_EQ(device->devInfo()->objectForKey(QStringLiteral("Common.SyncMobileIsMaster")), QVariant(true));

    // Already on: nothing switched, the other line.
    openPhone(environment(true, 1, 0));
    // The calendar being off does not matter here. The engine switch alone decides which line is
    // logged.
    const int good = logged(qvlog::kXT, kEnabled);
    contacts()->prepareForDisplay();
    EXPECT_EQ(logged(qvlog::kXT, kEnabled), good + 1);
}

TEST_F(MainContactsPane, ButtonsComeOnOneAfterTheOtherAsTheirKindsSync)
{
    openPhone(environment(true, 1, 0));
    showContacts();
    ContactsController* pane = contacts();
    // Off and on again starts the enabling sequence afresh, whatever showing the pane had already
    // begun.
    pane->setButtonsEnabled(false);
    pane->setButtonsEnabled(true);
    EXPECT_EQ(pane->syncContactsButton()->toolTip(),
              QStringLiteral("Sync the contacts of the phone with this computer (Alt+C)"));
    EXPECT_FALSE(pane->syncContactsButton()->isEnabled());
    // The contacts button is still off right after the call and on by 0.41 seconds. The sequence
    // is over by about 1.21 seconds, which is the wait used further down with both kinds on.
    runFor(0.41);
    EXPECT_TRUE(pane->syncContactsButton()->isEnabled());
    EXPECT_FALSE(pane->syncCalendarButton()->isEnabled());
    runFor(0.8);
    EXPECT_FALSE(pane->syncCalendarButton()->isEnabled()) << "calendar sync is off";
    EXPECT_FALSE(pane->syncAllButton()->isEnabled()) << "only with both on";

    // Both on: all three.
    (*work())["Calendar"] = QVariantMap{{"SyncMode", 3}};
    // The changed calendar mode takes effect only through a new enabling run, so setButtonsEnabled
    // is called again after the edit.
    pane->setButtonsEnabled(true);
    runFor(1.21);
    EXPECT_TRUE(pane->syncCalendarButton()->isEnabled());
    EXPECT_TRUE(pane->syncAllButton()->isEnabled());
}

TEST_F(MainContactsPane, APaneStoppedOrUnloadedBeforeItsButtonsCameOnEnablesNothingLater)
{
    openPhone(environment(true, 3, 3));
    showContacts();
    ContactsController* pane = contacts();
    // Round 0 stops the pane and round 1 unloads it. Both come half a second in, when the contacts
    // button is on and the other two are still due.
    for (int way = 0; way < 2; ++way) {
        pane->setButtonsEnabled(false);
        pane->setButtonsEnabled(true);
        runFor(0.5);
        EXPECT_TRUE(pane->syncContactsButton()->isEnabled());
        if (way == 0)
            pane->stopProcessing();
        else
            pane->unload();
        // The pending step has to be gone at once. The further second then gives a timer that was
        // left running the time to show itself.
        EXPECT_FALSE(pane->isEnablingPending());
        runFor(1.0);
        EXPECT_FALSE(pane->syncCalendarButton()->isEnabled()) << way;
        EXPECT_FALSE(pane->syncAllButton()->isEnabled()) << way;
        // Turned off by hand, so that the next round's check on this button can be met only by
        // that round's own enabling.
        pane->syncContactsButton()->setEnabled(false);
    }
}

TEST_F(MainContactsPane, MainSyncOffAnswersNoForEveryPropertyAndTheFirstWarnedSelectionIsNo)
{
    const int offLines = logged(qvlog::kSE, QStringLiteral("[self mainSyncIsSwitchedOn] == NO"));
    // The kinds' own modes run from off to 3, but with the main switch off the answer stays no for
    // each of them.
    for (const QVariant& mode : {QVariant(0), QVariant(1), QVariant(3)}) {
        openPhone(environment(false, mode, mode));
        contacts()->prepareForDisplay();
        EXPECT_FALSE(contacts()->isSyncEnabledForProperty(0));
        EXPECT_FALSE(contacts()->isSyncEnabledForProperty(1));
    }
    // The table asks too while it is set up.
    EXPECT_GE(logged(qvlog::kSE, QStringLiteral("[self mainSyncIsSwitchedOn] == NO")), offLines + 6);
    EXPECT_GE(logged(qvlog::kSE, QStringLiteral("mainSyncEnvironment is:")), 6);

    openPhone(environment(true, 1, 0));
    contacts()->prepareForDisplay();
    EXPECT_TRUE(contacts()->isSyncEnabledForProperty(0));
    EXPECT_FALSE(contacts()->isSyncEnabledForProperty(1));
    EXPECT_TRUE(contacts()->mainSyncIsSwitchedOn());

    // The first question after a display answers no and the following ones yes. prepareForDisplay
    // resets this, so the warning belongs to one showing of the pane.
    EXPECT_FALSE(contacts()->hasWarnedSelection());
    EXPECT_TRUE(contacts()->hasWarnedSelection());
    EXPECT_TRUE(contacts()->hasWarnedSelection());
    contacts()->prepareForDisplay();
    EXPECT_FALSE(contacts()->hasWarnedSelection()) << "again NO after a display";
}

TEST_F(MainContactsPane, WrongTypedSwitchesReadAsOffAndAreLoggedOnce)
{
    const QString line = QStringLiteral("is not a");
    const int before = logged(qvlog::kXT, line);
    // Each value looks like "on" but has the wrong type: two strings and a list. None is
    // converted, so "YES" does not switch the sync on and "1" does not count as mode 1.
    openPhone(environment(QStringLiteral("YES"), QStringLiteral("1"), QVariantList{1}));
    contacts()->prepareForDisplay();
    EXPECT_FALSE(contacts()->mainSyncIsSwitchedOn());
    EXPECT_FALSE(contacts()->isSyncEnabledForProperty(0));
    EXPECT_FALSE(contacts()->syncContactsOn());
    EXPECT_FALSE(contacts()->syncCalendarOn());
    // One line in total, although three values are wrong and the pane has been asked several
    // times.
    EXPECT_EQ(logged(qvlog::kXT, line), before + 1);
}

TEST_F(MainContactsPane, ANewPhoneGetsTheSheetAndTheButtonsWaitForTheMainWindow)
{
    openPhone(environment(true, 1, 1));
    f->tarnex->setNewPhone(true);
    showContacts();
    runFor(0.6);
    EXPECT_EQ(f->tarnex->currentControllerName(), QStringLiteral("kSyncSettings"));
    ASSERT_NE(f->tarnex->syncSheetWindow(), nullptr);
    EXPECT_TRUE(f->tarnex->syncSheetWindow()->isVisible());
    // Already set while the sheet is open, so the contacts pane shows the message about saved
    // settings when it comes back.
    EXPECT_TRUE(f->tarnex->afterFirstSync());
    ContactsController* pane = contacts();
    // While keepHiding is set, the pane's own startProcessing must not enable the buttons under
    // the sheet. Only setButtonsEnabled(true) from outside clears it.
    EXPECT_TRUE(pane->keepHiding());
    ASSERT_NE(settings()->syncSettingsView(), nullptr);
    EXPECT_TRUE(settings()->syncSettingsView()->firstSyncBox()->isVisibleTo(settings()->syncSettingsView()));
    // The settings' boxes show whole: the sheet needs no sideways scroll.
    for (const QScrollArea* scroll : settings()->syncSettingsView()->findChildren<QScrollArea*>())
        EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible()) << scroll->objectName().toStdString();
    platform::gui::saveGrab(f->tarnex->syncSheetWindow(), QStringLiteral("main-new-phone-sync-sheet"));

    // Meanwhile the pane's own start enables nothing.
    pane->startProcessing();
    // 1.3 seconds is longer than the whole enabling sequence, so a button that is still off was
    // held back and not merely late.
    runFor(1.3);
    EXPECT_FALSE(pane->syncContactsButton()->isEnabled());
    EXPECT_FALSE(pane->syncAllButton()->isEnabled());

    // The main window enables them.
    pane->setButtonsEnabled(true);
    EXPECT_FALSE(pane->keepHiding());
    runFor(1.3);
    EXPECT_TRUE(pane->syncContactsButton()->isEnabled());
    EXPECT_TRUE(pane->syncAllButton()->isEnabled());
}

TEST_F(MainContactsPane, AStressTestGoesRoundThePanesOneStepAPass)
{
    openPhone(environment(true, 1, 1));
    platform::UserDefaults::standard().setObject(QLatin1String(MirrovanceDevice::kIsStressTest), true);
    const QString there = QStringLiteral("Switching from kContacts to kSyncSettings");
    const QString back = QStringLiteral("Switching from kSyncSettings to kContacts");
    // Setting up the pane may already have logged such switches, so only the growth of the counts
    // is compared.
    const int thereBefore = int(f->xtLines().count(there));
    const int backBefore = int(f->xtLines().count(back));
    showContacts();
    runFor(2.0);
    // The setting is a stored default, so it is removed before the checks and later tests do not
    // start going round. The second wait lets a switch already under way finish.
    platform::UserDefaults::standard().remove(QLatin1String(MirrovanceDevice::kIsStressTest));
    runFor(2.0);
    EXPECT_GT(f->xtLines().count(there), thereBefore);
    EXPECT_GT(f->xtLines().count(back), backBefore);
}

TEST_F(MainContactsPane, SyncButtonsQueueUpdateJobsOfPriorityOneAndAJobNotMadeShowsError60)
{
    openPhone(environment(true, 1, 1));
    showContacts();
    ContactsController* pane = contacts();
    nextJob = std::make_shared<ScriptedJob>();
    EXPECT_TRUE(pane->syncPropertyNow(0));
    // The fixture notes each job asked for as text. The first number is the property, 0 for
    // contacts and 1 for calendar.
    EXPECT_EQ(requests, QStringList{QStringLiteral("0/1/0")});
    EXPECT_TRUE(f->tarnex->syncing());

    // Sync All: both kinds when both sync, else the one.
    requests.clear();
    pane->syncAllButtonPressed();
    // One press asks for two jobs, the contacts before the calendar.
    EXPECT_EQ(requests, (QStringList{QStringLiteral("0/1/0"), QStringLiteral("1/1/0")}));
    (*work())["Calendar"] = QVariantMap{{"SyncMode", 0}};
    requests.clear();
    // The pane reads the work environment at the press, so the calendar switched off a moment ago
    // is left out without a new display.
    pane->syncAllButtonPressed();
    EXPECT_EQ(requests, QStringList{QStringLiteral("0/1/0")});

    // No job: the button stays as it was and the main window says why.
    nextJob.reset();
    // The earlier syncs may have left the button off, and a click on a disabled button would do
    // nothing.
    pane->syncContactsButton()->setEnabled(true);
    QTest::mouseClick(pane->syncContactsButton(), Qt::LeftButton);
    EXPECT_TRUE(pane->syncContactsButton()->isEnabled());
    ASSERT_NE(f->tarnex->alertSheet(), nullptr);
    EXPECT_TRUE(f->tarnex->alertSheet()->isVisible());
    EXPECT_EQ(f->tarnex->alertSheet()->titleLabel()->text(), QStringLiteral("Connection failed"));
    // Dismissed so the alert is not left open when the fixture is taken down.
    QTest::mouseClick(f->tarnex->alertSheet()->defaultButton(), Qt::LeftButton);
}

// The pointer passing over a sync button keeps its picture and size (the
// buttons have no roll-over picture of their own), and the button still
// starts its sync afterwards.
TEST_F(MainContactsPane, ASyncButtonKeepsItsPictureUnderThePointerAndStillSyncs)
{
    openPhone(environment(true, 1, 1));
    showContacts();
    f->window->show();
    ContactsController* pane = contacts();
    pane->setButtonsEnabled(true);
    const std::pair<TarnexRollOverButton*, QString> buttons[] = {
        {pane->syncContactsButton(), QStringLiteral("0/1/0")},
        {pane->syncCalendarButton(), QStringLiteral("1/1/0")},
        {pane->syncAllButton(), QStringLiteral("0/1/0,1/1/0")}};
    for (const auto& [listed, asked] : buttons) {
        // A named copy of the pointer, because a lambda cannot capture a structured binding before
        // C++20.
        TarnexRollOverButton* const button = listed;
        // The buttons come on again after each job.
        ASSERT_TRUE(testing_support::runUntil([&] { return button->isEnabled(); }, 3.0))
            << button->text().toStdString();
        const QSize size = button->sizeHint();
        ASSERT_FALSE(button->icon().isNull());
        // The events are built and sent directly, so the result does not depend on where the real
        // pointer is. The positions are local, in the window and on the screen.
        QEnterEvent enter(QPointF(4, 4), QPointF(4, 4), button->mapToGlobal(QPointF(4, 4)));
        QApplication::sendEvent(button, &enter);
        EXPECT_TRUE(button->isMouseEntered());
        EXPECT_FALSE(button->icon().isNull()) << button->text().toStdString();
        EXPECT_EQ(button->sizeHint(), size) << button->text().toStdString();
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(button, &leave);
        EXPECT_FALSE(button->icon().isNull());
        // The pointer enters again so the click arrives in the rolled-over state, where a lost
        // picture or a swallowed press would show.
        QApplication::sendEvent(button, &enter);
        requests.clear();
        nextJob = std::make_shared<ScriptedJob>();
        QTest::mouseClick(button, Qt::LeftButton);
        // The requests are joined in order, so Sync All has to give "0/1/0,1/1/0", with the
        // contacts first.
        EXPECT_EQ(requests.join(QLatin1Char(',')), asked) << button->text().toStdString();
        EXPECT_FALSE(button->icon().isNull());
    }
}

TEST_F(MainContactsPane, PreviousLeadsBackToThePhoneListPastTheConnectingPane)
{
    openPhone(environment(true, 1, 1));
    showContacts();
    runFor(0.6);
    // Asserted first: going back from another pane would say nothing about skipping the connecting
    // pane.
    ASSERT_EQ(f->tarnex->currentControllerName(), QStringLiteral("kContacts"));
    f->tarnex->goToPreviousPane();
    runFor(1.0);
    EXPECT_EQ(f->tarnex->currentControllerName(), QStringLiteral("kSelectKnownDevice"));
}

TEST_F(MainContactsPane, EscapeInItsSearchFieldEndsTheSearchAndLeavesThePaneWhereItIs)
{
    openPhone(environment(true, 1, 1));
    showContacts();
    runFor(0.6);
    f->window->show();
    // The window is shown and activated so that the search field really gets the focus and the
    // keys below.
    f->window->activateWindow();
    QLineEdit* search = contacts()->contactsView()->searchField();
    ASSERT_NE(search, nullptr);
    search->setFocus();
    QTest::keyClicks(search, QStringLiteral("an"));
    QTest::keyClick(search, Qt::Key_Escape);
    // A pane switch takes time to finish, so an Escape that had leaked through to the window would
    // show only after this wait.
    runFor(0.6);
    EXPECT_TRUE(search->text().isEmpty());
    EXPECT_EQ(f->tarnex->currentControllerName(), QStringLiteral("kContacts"));
}

TEST_F(MainContactsPane, TheCardsNamesAreLightOnTheWindowsDarkGround)
{
    openPhone(environment(true, 1, 1));
    showContacts();
    runFor(0.6);
    OrganizerContactsView* view = contacts()->contactsView();
    ASSERT_NE(view, nullptr);
    // Lightness runs from 0 to 255, so above 200 is close to white. The disabled button title
    // below needs only 100, as it may be dimmer but has to stay readable.
    for (QLabel* label : {view->contactNameView(), view->contactTitleView(), view->contactDepartmentView()})
        EXPECT_GT(label->palette().color(QPalette::WindowText).lightness(), 200) << label->objectName().toStdString();
    // So are the sync buttons' titles, whether a sync runs or not.
    TarnexRollOverButton* button = contacts()->syncAllButton();
    // The widget may not have been shown yet. Polishing applies the style's palette now, so that
    // the colours read below are the final ones.
    button->ensurePolished();
    EXPECT_GT(button->palette().color(QPalette::Active, QPalette::ButtonText).lightness(), 200);
    EXPECT_GT(button->palette().color(QPalette::Disabled, QPalette::ButtonText).lightness(), 100);
}

TEST_F(MainContactsPane, CtrlShiftSOpensTheSyncSettings)
{
    openPhone(environment(true, 1, 1));
    showContacts();
    f->tarnex->setActionMasterPlaceHidden(true);
    // Shown and active, because the shortcut is sent to the window as a key press and not called
    // directly.
    f->window->show();
    f->window->activateWindow();
    QTest::keyClick(f->window.get(), Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    runFor(0.6);
    EXPECT_EQ(f->tarnex->currentControllerName(), QStringLiteral("kSyncSettings"));
}

TEST_F(MainSyncSettings, TheSheetStaysInsideItsWindowWhichReturnsToItsWidthAfterwards)
{
    QDialog* sheet = showFirstSyncSheet();
    ASSERT_TRUE(sheet && sheet->isVisible());
    const QRect window = f->window->geometry();
    // Both are top-level windows, so both geometries are in screen coordinates and can be compared
    // directly.
    EXPECT_TRUE(window.contains(sheet->geometry()))
        << "sheet " << sheet->width() << " px wide at x " << sheet->x() << ", window " << window.width()
        << " px at x " << window.x();
    // The window has been widened for the sheet. Without this the return to kWidth below would be
    // checked against a width that never changed.
    EXPECT_GT(window.width(), mainwindow::kWidth) << "the settings need more than the window's own width";

    QTest::mouseClick(settings()->closeButton(), Qt::LeftButton);
    runFor(0.6);
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_EQ(f->window->size(), QSize(mainwindow::kWidth, mainwindow::kHeight));
    // The window grows and shrinks about its middle, so the horizontal centre is compared and not
    // the left edge.
    EXPECT_EQ(f->window->geometry().center().x(), window.center().x()) << "the window keeps its place";
}

// Tab through the sheet's help button leaves Return with Done.
TEST_F(MainSyncSettings, ReturnStillPressesDoneOnceTabPassedTheHelpButton)
{
    QDialog* sheet = showFirstSyncSheet();
    ASSERT_TRUE(sheet && sheet->isVisible());
    QApplication::setActiveWindow(sheet);
    auto* help = sheet->findChild<QPushButton*>(QStringLiteral("infoButton"));
    ASSERT_NE(help, nullptr);
    // In a dialog a push button is auto-default in Qt: it would become the default on focus and
    // take Return away from Done. The help button has to be excluded from that.
    help->setFocus(Qt::TabFocusReason);
    EXPECT_FALSE(help->isDefault()) << "focus gives help no default frame";
    auto* direction = sheet->findChild<QComboBox*>();
    ASSERT_NE(direction, nullptr);
    direction->setFocus(Qt::TabFocusReason);
    EXPECT_FALSE(help->isDefault());
    EXPECT_TRUE(settings()->closeButton()->isDefault());
    // The line logged by closeSettings serves as proof of the press: one more of it means Done ran
    // exactly once.
    const int dumps = logged(qvlog::kXT, QStringLiteral("MainSyncEnv closeSettings:"));
    QTest::keyClick(sheet, Qt::Key_Return);
    EXPECT_EQ(logged(qvlog::kXT, QStringLiteral("MainSyncEnv closeSettings:")), dumps + 1) << "Return pressed Done";
}

// A collapsed section's controls take no key; every stop Tab makes shows
// itself; Return on a check box presses the framed Done.
TEST_F(MainSyncSettings, TabStopsOnlyAtShownControlsAndReturnOnACheckBoxPressesDone)
{
    QDialog* sheet = showFirstSyncSheet();
    ASSERT_TRUE(sheet && sheet->isVisible());
    OrganizerSyncView* view = settings()->syncSettingsView();
    ASSERT_NE(view, nullptr);
    FixedCollapsibleBox* first = view->firstSyncBox();
    ASSERT_NE(first, nullptr);
    // Collapsing takes time, so the state is read only after the wait.
    first->openFixedBox(false);
    runFor(0.6);
    ASSERT_FALSE(first->isExpanded());
    QComboBox* contactsChoice = view->findChild<QComboBox*>(QStringLiteral("firstContactsPopUp"));
    ASSERT_NE(contactsChoice, nullptr);
    EXPECT_FALSE(testing_support::tabStops(sheet).contains(contactsChoice)) << "hidden in the collapsed section";
    // Controls below the settings' scrolled part are stops: the area scrolls
    // to each as Tab reaches it. Every other stop shows its focus, with the
    // program's style (a default button shows its focus too).
    QApplication::setStyle(new ScrollBarStyle);
    QStringList unseen;
    // Stops reported as covered are accepted because of the scrolling, except in the first-sync
    // section, whose names contain "firstSync". Any other complaint is kept.
    for (const QString& stop : testing_support::invisibleTabStops(sheet))
        if (!stop.endsWith(QStringLiteral("covered or outside the window")) || stop.contains(QStringLiteral("firstSync")))
            unseen << stop;
    QApplication::setStyle(QStringLiteral("Fusion"));
    // Comparing the joined text with an empty one makes a failure print the names of the unseen
    // stops.
    EXPECT_EQ(unseen.join(QLatin1Char('\n')).toStdString(), "");

    first->openFixedBox(true);
    runFor(0.6);
    EXPECT_TRUE(testing_support::tabStops(sheet).contains(contactsChoice)) << "shown again";

    QCheckBox* check = nullptr;
    // Takes the first check box that is shown in the sheet and enabled, since one in a hidden part
    // could not receive the key.
    for (QCheckBox* each : view->findChildren<QCheckBox*>())
        if (!check && each->isVisibleTo(sheet) && each->isEnabled())
            check = each;
    ASSERT_NE(check, nullptr);
    QApplication::setActiveWindow(sheet);
    check->setFocus(Qt::TabFocusReason);
    const int dumps = logged(qvlog::kXT, QStringLiteral("MainSyncEnv closeSettings:"));
    // A check box does not act on Return, so the key passes up to the dialog, which presses its
    // default button.
    QTest::keyClick(check, Qt::Key_Return);
    EXPECT_EQ(logged(qvlog::kXT, QStringLiteral("MainSyncEnv closeSettings:")), dumps + 1) << "Return pressed Done";
}

TEST_F(MainSyncSettings, ClosingANewPhonesSettingsNeverSwitchesItsEngineOff)
{
    openPhone(environment(true, 1, 1));
    f->tarnex->setNewPhone(true);
    showContacts();
    runFor(0.6);
    ASSERT_EQ(f->tarnex->currentControllerName(), QStringLiteral("kSyncSettings"));
    // For a known phone this flag makes closing switch the engine off, as the next test shows.
    // Setting it here proves that a new phone is the exception.
    f->tarnex->setSyncDirectionChanged(true);
    const int mainDumps = logged(qvlog::kXT, QStringLiteral("MainSyncEnv closeSettings:"));
    const int workDumps = logged(qvlog::kXT, QStringLiteral("WorkSyncEnv closeSettings:"));
    ASSERT_NE(settings()->closeButton(), nullptr);
    EXPECT_TRUE(settings()->closeButton()->isDefault());
    QTest::mouseClick(settings()->closeButton(), Qt::LeftButton);
    // Both flags are cleared within the click itself, so they are read before the event loop runs.
    // The pane switch and the hiding of the sheet take the wait below.
    EXPECT_FALSE(f->tarnex->newPhone());
    EXPECT_FALSE(f->tarnex->syncDirectionChanged());
    EXPECT_EQ(device->syncEnvironments()->main->value("SyncEngineEnabled"), QVariant(true));
    EXPECT_EQ(logged(qvlog::kXT, QStringLiteral("MainSyncEnv closeSettings:")), mainDumps + 1);
    EXPECT_EQ(logged(qvlog::kXT, QStringLiteral("WorkSyncEnv closeSettings:")), workDumps + 1);
    runFor(0.6);
    EXPECT_EQ(f->tarnex->currentControllerName(), QStringLiteral("kContacts"));
    EXPECT_FALSE(f->tarnex->syncSheetWindow()->isVisible());
    EXPECT_EQ(message(),
              QStringLiteral("The sync settings of KU990 are saved. Sync now, or change the sync settings."));

    // The phone goes (unplugged, or the phone list asked for): the word on
    // its settings goes with it.
    f->tarnex->disconnectDevice();
    runFor(0.6);
    EXPECT_FALSE(message().contains(QStringLiteral("are saved"))) << message().toStdString();
}

TEST_F(MainSyncSettings, AKnownPhonesChangedDirectionSwitchesTheEngineOffBeforeTheApply)
{
    openPhone(environment(true, 1, 1));
    showContacts();
    f->tarnex->setActionMasterPlaceHidden(true);
    f->tarnex->openSettings();
    runFor(0.6);
    ASSERT_EQ(f->tarnex->currentControllerName(), QStringLiteral("kSyncSettings"));
    f->tarnex->setSyncDirectionChanged(true);
    // Called directly and checked before the loop turns. The engine is off at this point while the
    // apply is still to come.
    settings()->closeSettings();
    // Off in the main environment at once; the apply comes after.
    EXPECT_EQ(device->syncEnvironments()->main->value("SyncEngineEnabled"), QVariant(false));
    runFor(0.6);
    // The delayed apply has run by now, and the way back to the contacts pane is complete.
    EXPECT_FALSE(settings()->isApplyPending());
    EXPECT_EQ(f->tarnex->currentControllerName(), QStringLiteral("kContacts"));
}

// A quit while a new phone's first-sync sheet shows ends the sheet as a
// cancel (none of its settings is applied) and the program.
TEST_F(MainContactsPane, AQuitOverTheFirstSyncSheetEndsTheSheetUnappliedAndQuits)
{
    openPhone(environment(true, 1, 1));
    f->tarnex->setNewPhone(true);
    showContacts();
    runFor(0.6);
    ASSERT_NE(f->tarnex->syncSheetWindow(), nullptr);
    ASSERT_TRUE(f->tarnex->syncSheetWindow()->isVisible());
    // Remembered rather than assumed, so the check below holds whatever value the environment was
    // opened with.
    const QVariant engineBefore = device->syncEnvironments()->main->value("SyncEngineEnabled");
    // A changed direction gives the sheet something to apply. If the quit closed it as Done does,
    // the direction would be taken over.
    f->tarnex->setSyncDirectionChanged(true);
    f->app.controller->requestQuit();
    EXPECT_TRUE(f->app.controller->isTerminating());
    runFor(1.0);
    // Exactly one exit with code 0: the sheet neither blocks the quit nor causes a second one.
    EXPECT_EQ(f->app.exits, QList<int>{0});
    // The sheet's window may be gone altogether or only hidden, and either is accepted.
    EXPECT_FALSE(f->tarnex->syncSheetWindow() && f->tarnex->syncSheetWindow()->isVisible());
    EXPECT_EQ(device->syncEnvironments()->main->value("SyncEngineEnabled"), engineBefore) << "nothing applied";
    EXPECT_FALSE(settings()->isApplyPending());
}

TEST_F(MainSyncSettings, EscapeInTheSheetClosesAsDoneDoes)
{
    openPhone(environment(true, 1, 1));
    showContacts();
    f->tarnex->openSettings();
    runFor(0.6);
    ASSERT_TRUE(f->tarnex->syncSheetWindow()->isVisible());
    // Escape must run closeSettings like Done. A plain dialog reject would hide the sheet without
    // logging this line or leaving the settings pane.
    const int dumps = logged(qvlog::kXT, QStringLiteral("MainSyncEnv closeSettings:"));
    QTest::keyClick(f->tarnex->syncSheetWindow(), Qt::Key_Escape);
    runFor(0.6);
    EXPECT_EQ(logged(qvlog::kXT, QStringLiteral("MainSyncEnv closeSettings:")), dumps + 1);
    EXPECT_EQ(f->tarnex->currentControllerName(), QStringLiteral("kContacts"));
}

TEST_F(MainSyncSettings, AViewThatDidNotLoadSaysSoAndDoneStillCloses)
{
    openPhone(environment(true, 1, 1));
    showContacts();
    // A form name that does not exist makes the load fail. It has to be set before openSettings,
    // which builds the view.
    settings()->setSyncViewForm(QStringLiteral("NoSuchSyncView"));
    f->tarnex->openSettings();
    runFor(0.6);
    EXPECT_EQ(settings()->syncSettingsView(), nullptr);
    ASSERT_NE(settings()->loadFailedLabel(), nullptr);
    // Asked relative to the sheet, so the label counts as shown only if no parent between them is
    // hidden.
    EXPECT_TRUE(settings()->loadFailedLabel()->isVisibleTo(f->tarnex->syncSheetWindow()));
    EXPECT_EQ(settings()->loadFailedLabel()->text(), QStringLiteral("The sync settings could not be loaded."));
    QTest::mouseClick(settings()->closeButton(), Qt::LeftButton);
    runFor(0.6);
    EXPECT_EQ(f->tarnex->currentControllerName(), QStringLiteral("kContacts"));
    EXPECT_FALSE(f->tarnex->syncSheetWindow()->isVisible());
}

TEST_F(MainJobList, ShowsWhileJobsRunAndHidesWhenTheLastEndsUnlessItsErrorIsToBeRead)
{
    openPhone(environment(true, 1, 1));
    showContacts();
    TarnexActionMasterHdlr* list = f->tarnex->existingActionMaster();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->parentWidget(), f->tarnex->actionMasterPlace());
    EXPECT_EQ(list->getActionDevice(), device.get());
    EXPECT_TRUE(f->tarnex->actionMasterPlaceHidden()) << "an empty list leaves the spot to the status line";

    // The last job ending normally hides the list.
    auto first = std::make_shared<ScriptedJob>(QStringLiteral("Reading contacts"));
    EXPECT_TRUE(list->addActionToMaster(first));
    EXPECT_FALSE(f->tarnex->actionMasterPlaceHidden());
    EXPECT_EQ(list->itemsToDisplay(), 1);
    // Ending the job hides the list within the call. No event loop turn is needed in between.
    first->end(0);
    EXPECT_TRUE(f->tarnex->actionMasterPlaceHidden());

    // An error to be read keeps it although it is the only one.
    auto failing = std::make_shared<ScriptedJob>(QStringLiteral("Reading calendar"), 2);
    list->addActionToMaster(failing);
    failing->end(-21880);
    EXPECT_FALSE(f->tarnex->actionMasterPlaceHidden());
    // Removes the failed row, so the next job is again the only one in the list.
    list->clearMaster();

    // An error with other handling hides it.
    auto plain = std::make_shared<ScriptedJob>(QStringLiteral("Reading notes"), 0);
    list->addActionToMaster(plain);
    plain->end(-21880);
    EXPECT_TRUE(f->tarnex->actionMasterPlaceHidden());
}

TEST_F(MainJobList, TwoJobsEndingTogetherHideItAndAJobThatEndedEarlierLeavesItHidden)
{
    openPhone(environment(true, 1, 1));
    showContacts();
    TarnexActionMasterHdlr* list = f->tarnex->existingActionMaster();
    ASSERT_NE(list, nullptr);
    auto one = std::make_shared<ScriptedJob>(QStringLiteral("Reading contacts"));
    auto two = std::make_shared<ScriptedJob>(QStringLiteral("Reading calendar"));
    list->addActionToMaster(one);
    list->addActionToMaster(two);
    // The first job's row may still be leaving when the second ends, and such a row must not count
    // as a running job.
    one->end(0);
    EXPECT_FALSE(f->tarnex->actionMasterPlaceHidden()) << "one still runs";
    two->end(0);
    EXPECT_TRUE(f->tarnex->actionMasterPlaceHidden()) << "the first's row leaving does not keep the list";

    // A job that ended before it got there is not listed and does not keep
    // the spot (nor the buttons off).
    auto ended = std::make_shared<ScriptedJob>(QStringLiteral("Reading bookmarks"));
    // Ended before it is offered, so addActionToMaster refuses it with false. Had it been listed,
    // no later end would come to hide the list again.
    ended->endAction(0);
    runFor(2.0);
    EXPECT_FALSE(list->addActionToMaster(ended));
    EXPECT_TRUE(f->tarnex->actionMasterPlaceHidden());
}

TEST_F(MainJobList, ASyncButtonsJobShowsInTheMainWindowsList)
{
    openPhone(environment(true, 1, 1));
    showContacts();
    auto job = std::make_shared<ScriptedJob>(QStringLiteral("Reading contacts"));
    nextJob = job;
    // No pipe takes a job of this phone: it ends at once, the list shows
    // nothing for it and the sync it began has failed.
    EXPECT_TRUE(contacts()->syncPropertyNow(0));
    EXPECT_TRUE(f->tarnex->actionMasterPlaceHidden());
    EXPECT_EQ(f->tarnex->existingActionMaster()->entriesStaying(), 0);
    // The failure is worked off on a later turn of the loop. Then the syncing flag falls, the
    // message goes back and an alert shows.
    runFor(0.2);
    EXPECT_FALSE(f->tarnex->syncing());
    EXPECT_EQ(message(), QStringLiteral("Sync now, or change the sync settings."));
    ASSERT_NE(f->tarnex->alertSheet(), nullptr);
    EXPECT_TRUE(f->tarnex->alertSheet()->isVisible());
    QTest::mouseClick(f->tarnex->alertSheet()->defaultButton(), Qt::LeftButton);
    // A running job handed to the list shows.
    auto running = std::make_shared<ScriptedJob>(QStringLiteral("Reading calendar"));
    // Goes straight to the list without the phone's pipe, so the job stays until the test ends it.
    f->tarnex->showJobInList(running);
    EXPECT_EQ(f->tarnex->existingActionMaster()->entriesStaying(), 1);
    EXPECT_FALSE(f->tarnex->actionMasterPlaceHidden());
    platform::gui::saveGrab(f->window.get(), QStringLiteral("main-job-list"));
    // A failed sync cancels the list's jobs.
    f->tarnex->services().cancelQueueJobs();
    // A job that ends as cancelled leaves no row to be read, so the list goes as it does after a
    // success.
    running->end(ActionMasterHdlr::kCancelled);
    EXPECT_TRUE(f->tarnex->actionMasterPlaceHidden());
}

TEST(AppActive, WithoutTheSharedSyncInformationNothingHappens)
{
    // Released first, since an earlier test may have created the shared object. The last line then
    // shows that becoming active does not create it either.
    GeneralSyncInfo::releaseSharedGeneralSyncInfo();
    ControllerFixture app;
    app.controller->appHasBecomeActive();
    EXPECT_FALSE(GeneralSyncInfo::isGeneralSyncInfoAlloced());
}

} // namespace
