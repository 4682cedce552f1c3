// The stand-alone wizard window and its pane framework, driven by clicks and
// keys on the offscreen window with a recording owner.
#include "LogRecorder.h"

#include "lumwick/AKListView.h"
#include "lumwick/AKMainController.h"
#include "lumwick/AKStartPaneController.h"
#include "lumwick/DeviceExpert.h"
#include "lumwick/QVUIKit.h"
#include "platform/Exception.h"
#include "platform/Paths.h"
#include "platform/gui/TestArtifacts.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Plays the application that opened the wizard. Title and logo are null unless a test sets them,
// which is also how an owner asks for the form's own. The recorded lists let a test check how
// often it was called as well as with what.
struct RecordingOwner : LumwickProtocol {
    QString title;
    QImage logo;
    bool valid = true;
    QList<QVariantMap> endings;
    QList<QVariantMap> validityQuestions;

    QString getAssistantTitle() override { return title; }
    QImage getAssistantLogo() override { return logo; }
    // Not recorded, so a cancelled wizard shows in these tests only as a list of endings that
    // stays empty.
    void assistantDidEndWithoutPairing() override {}
    void assistantDidEndWithPairing(const QVariantMap& properties) override { endings.append(properties); }
    bool isValid(const QVariantMap& properties) override
    {
        validityQuestions.append(properties);
        return valid;
    }
};

// A pane that records what its host sends it, in one shared journal.
struct FakePane : AKPaneController {
    // The form defaults to the start pane's, which exists, so a fake pane loads like a real one. A
    // test passes another name only to make loading fail.
    FakePane(QString key, bool skip, QStringList* journal, QString nib = QStringLiteral("AKStartPane"))
        : key(std::move(key)), nib(std::move(nib)), skip(skip), journal(journal)
    {
    }
    QString key;
    QString nib;
    bool skip;
    // Shared by the panes of a test and not owned by them. With one list for all, the order of
    // calls between two panes can be checked, not just the order within one.
    QStringList* journal;

    QString defaultNibName() const override { return nib; }
    QString localizationKey() const override { return key; }
    bool doSkipProcessing() override { return skip; }
    void prepareForDisplay() override { journal->append(key + QStringLiteral(".prepare")); }
    void startProcessing() override
    {
        journal->append(key + QStringLiteral(".start"));
        // Each pane asks for its own buttons when it starts. Without these two calls the click
        // helpers below could meet a disabled button, and the click would do nothing.
        setNextButtonEnabled(true);
        setPreviousButtonEnabled(true);
    }
    void stopProcessing() override { journal->append(key + QStringLiteral(".stop")); }
};

// Holds one wizard together with its owner and journal. A test calls open() with its panes first;
// the other helpers use the controller that open() creates.
class WizardWindow : public ::testing::Test {
protected:
    // The log recorder is shared between tests, so it is emptied first; otherwise a message from
    // an earlier test could satisfy a check here.
    void SetUp() override { logRecorder::clear(); }

    AKMainController::PaneFactory fake(const QString& key, bool skip = false,
                                       const QString& nib = QStringLiteral("AKStartPane"))
    {
        // Copies the key, the skip flag and the form name into the factory, because the factory
        // runs after this function has returned. The journal is reached through the fixture, so
        // all panes write to the same one.
        return [=, this] { return std::make_unique<FakePane>(key, skip, &journal, nib); };
    }

    // Builds the wizard, sets it up and shows it, in that order. Calling it again in the same test
    // replaces the previous wizard, as the loop over the final pane's cases does.
    AKMainController& open(std::vector<AKMainController::PaneFactory> panes)
    {
        controller = std::make_unique<AKMainController>(owner, std::move(panes));
        controller->awakeFromNib();
        controller->IBwindow()->show();
        return *controller;
    }

    QString currentKey() const
    {
        // An empty string stands for no current pane, which happens when the pane list is empty.
        return controller->currentPaneController() ? controller->currentPaneController()->localizationKey() : QString();
    }

    void clickNext() { QTest::mouseClick(controller->nextPaneButton(), Qt::LeftButton); }
    void clickPrevious() { QTest::mouseClick(controller->previousPaneButton(), Qt::LeftButton); }

    std::shared_ptr<RecordingOwner> owner = std::make_shared<RecordingOwner>();
    std::unique_ptr<AKMainController> controller;
    QStringList journal;
};

TEST_F(WizardWindow, OpensOnTheStartPaneWithNextEnabledAndPreviousDisabled)
{
    // The two null factories leave the slots between start and final empty, so the standard wizard
    // has just two panes.
    open(AKMainController::standardPanes(nullptr, nullptr));
    ASSERT_EQ(controller->paneControllers().size(), 2u);
    EXPECT_EQ(currentKey(), "kIntroduction");
    EXPECT_EQ(controller->paneTitle()->text(), "Introduction");
    EXPECT_EQ(controller->IBwindow()->windowTitle(), "Add a phone");
    EXPECT_TRUE(controller->nextPaneButton()->isEnabled());
    EXPECT_EQ(controller->nextPaneButton()->text(), "Next");
    EXPECT_FALSE(controller->previousPaneButton()->isEnabled());
    EXPECT_TRUE(controller->paneControllers()[0]->wizardPaneView()->isVisible());
    // The views of all panes are loaded from the start; moving between panes only changes which
    // one is visible.
    EXPECT_FALSE(controller->paneControllers()[1]->wizardPaneView()->isVisible());
    platform::gui::saveGrab(controller->IBwindow(), QStringLiteral("lumwick-wizard-start"));
}

TEST_F(WizardWindow, PanesThatSkipArePassedOverInBothDirectionsSeveralInARow)
{
    open({fake("A"), fake("skip1", true), fake("skip2", true), fake("B"), fake("skip3", true), fake("C")});
    // Opening already prepared and started A, so the journal is emptied to hold only the moves
    // that follow.
    journal.clear();

    clickNext();
    EXPECT_EQ(currentKey(), "B");
    // The pane being left stops before the next one is prepared, and the two skipped panes get no
    // call at all. A skipped pane therefore cannot rely on having been prepared.
    EXPECT_EQ(journal, (QStringList{"A.stop", "B.prepare", "B.start"}));
    EXPECT_EQ(controller->paneTitle()->text(), "B");   // no text: the key itself
    clickNext();
    EXPECT_EQ(currentKey(), "C");
    clickPrevious();
    EXPECT_EQ(currentKey(), "B");
    clickPrevious();
    EXPECT_EQ(currentKey(), "A");
    // The first three entries were checked above. The other nine are three moves of three calls
    // each: B to C and back across one skipped pane, then B to A across two.
    EXPECT_EQ(journal.mid(3), (QStringList{"B.stop", "C.prepare", "C.start", "C.stop", "B.prepare", "B.start",
                                           "B.stop", "A.prepare", "A.start"}));
    EXPECT_TRUE(owner->endings.isEmpty());
}

TEST_F(WizardWindow, PreviousOnTheFirstPaneLogsAndStays)
{
    // Whether a pane wants to be skipped is asked only when moving to it, so the opening pane
    // appears although it would skip.
    open({fake("skip0", true), fake("A"), fake("B")});
    EXPECT_EQ(currentKey(), "skip0");   // the first pane is shown as it is
    clickNext();
    ASSERT_EQ(currentKey(), "A");
    // The only pane before A skips, so the search runs off the front of the list. It has to end
    // with A still current and its view still shown, which means nothing may be hidden until a
    // target has been found.
    controller->goToPreviousPane();
    EXPECT_EQ(currentKey(), "A");
    EXPECT_TRUE(logRecorder::contains("No previous pane wants control"));
    EXPECT_TRUE(controller->paneControllers()[1]->wizardPaneView()->isVisible());
}

TEST_F(WizardWindow, NextOnTheLastPaneEndsOnceWithTheExpertsPropertiesAndCloses)
{
    open(AKMainController::standardPanes(nullptr, nullptr));
    auto expert = std::make_shared<DeviceExpert>();
    const QVariantMap result{{"Wizard.DeviceUserName", "Anna's phone"}, {"product", "KG800"}};
    expert->setDeviceProperties(result);
    // The expert is the carrier of the result: whatever properties it holds when the last pane is
    // left are what the owner receives.
    controller->setDeviceExpert(expert);

    clickNext();
    ASSERT_EQ(currentKey(), "kSummary");
    EXPECT_EQ(controller->nextPaneButton()->text(), "Finish");
    EXPECT_TRUE(controller->previousPaneButton()->isEnabled());
    clickNext();
    ASSERT_EQ(owner->endings.size(), 1);
    EXPECT_EQ(owner->endings[0], result);
    EXPECT_FALSE(controller->IBwindow()->isVisible());
    // Called directly because the window is already hidden. The ending must be sent once only,
    // even if something still asks the closed wizard to go on.
    controller->goToNextPane();   // the wizard is over: nothing more is sent
    EXPECT_EQ(owner->endings.size(), 1);
}

TEST_F(WizardWindow, FinalPaneShowsNameAndModelWithTheirFallbacks)
{
    struct Case {
        QVariantMap properties;
        const char* name;
        const char* type;
    };
    // The name is the user's name for the phone, then the product, then empty; an empty user name
    // counts as none, so the second case shows U8360. The type comes from the model name alone,
    // which is why that same case still has an unknown type. Values that are not text count as
    // absent.
    const Case cases[] = {
        {{{"Wizard.DeviceUserName", "Anna"}, {"product", "KG800"}, {"Wizard.ModelName", "KG800"}}, "Anna", "KG800"},
        {{{"Wizard.DeviceUserName", ""}, {"product", "U8360"}}, "U8360", "unknown type"},
        {{}, "", "unknown type"},
        {{{"Wizard.DeviceUserName", 17}, {"Wizard.ModelName", QVariantList{}}}, "", "unknown type"},   // wrong types
    };
    for (const Case& c : cases) {
        open(AKMainController::standardPanes(nullptr, nullptr));
        auto expert = std::make_shared<DeviceExpert>();
        expert->setDeviceProperties(c.properties);
        // The expert is set while the start pane is still showing, so the final pane has to find
        // it when it comes up.
        controller->setDeviceExpert(expert);
        clickNext();
        QWidget* view = controller->currentPaneController()->wizardPaneView();
        EXPECT_EQ(view->findChild<QLabel*>("DeviceName")->text(), c.name);
        EXPECT_EQ(view->findChild<QLabel*>("DeviceType")->text(), c.type);
    }
}

TEST_F(WizardWindow, PaneWhoseFormDoesNotLoadIsLeftOut)
{
    // The factory itself succeeds here; it is the loading of the form that fails. Only that pane
    // is dropped, and the panes left over close the gap, so Next leads from A straight to B.
    open({fake("A"), fake("broken", false, "NoSuchPane"), fake("B")});
    ASSERT_EQ(controller->paneControllers().size(), 2u);
    EXPECT_TRUE(logRecorder::contains("A problem occured while loading the nib :/ui/lumwick/NoSuchPane.ui"));
    EXPECT_TRUE(logRecorder::contains("couldn't init paneController"));
    clickNext();
    EXPECT_EQ(currentKey(), "B");
}

TEST_F(WizardWindow, EmptyPaneListShowsAnEmptyWizardWithNextDisabled)
{
    open({});
    EXPECT_TRUE(logRecorder::contains("big trouble in little china!"));
    EXPECT_EQ(controller->currentPaneController(), nullptr);
    EXPECT_FALSE(controller->nextPaneButton()->isEnabled());
    // The button is disabled, so the calls are made directly. Both have to cope with there being
    // no current pane, and running out of panes here must not count as finishing the wizard.
    controller->goToNextPane();
    controller->goToPreviousPane();
    EXPECT_TRUE(owner->endings.isEmpty());
}

TEST_F(WizardWindow, DirectionOtherThanOneStepIsRefused)
{
    open({fake("A"), fake("B")});
    // A step of 2 is not taken as two single steps, and 0 is not taken as staying: both are
    // refused. The number is part of the logged text, so each round checks its own message without
    // clearing the log.
    for (int direction : {0, 2, -2}) {
        EXPECT_FALSE(controller->selectNextPaneControllerInDirection(direction));
        EXPECT_TRUE(logRecorder::contains(QStringLiteral("program bug: direction must be +/-1, it is %1").arg(direction)));
        EXPECT_EQ(currentKey(), "A");
    }
}

TEST_F(WizardWindow, KeyboardReturnGoesOnAltLeftGoesBackEscapeAsksBeforeCancelling)
{
    open(AKMainController::standardPanes(nullptr, nullptr));
    QDialog* window = controller->IBwindow();
    QApplication::setActiveWindow(window);   // window shortcuts need the active window
    QTest::keyClick(window, Qt::Key_Return);
    EXPECT_EQ(currentKey(), "kSummary");
    QTest::keyClick(window, Qt::Key_Left, Qt::AltModifier);
    EXPECT_EQ(currentKey(), "kIntroduction");

    bool answer = false;
    int asked = 0;
    // Replaces the question to the user, which could not be answered in a test. The answer is
    // captured by reference, so changing the variable later is enough to turn a no into a yes.
    controller->setCancelConfirmation([&] {
        ++asked;
        return answer;
    });
    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(window->isVisible());
    answer = true;
    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_FALSE(window->isVisible());
    // Cancelling after the question must not be reported as a pairing.
    EXPECT_TRUE(owner->endings.isEmpty());
}

// A host that records what panes send it; which optional calls it answers is
// chosen by the classes it derives from.
struct BareHost : QVWizardCallbacks {
    // Calls are kept as text, in which a flag reads 1 or 0.
    QStringList calls;
    void setDevice(std::shared_ptr<void>) override {}
    std::shared_ptr<void> device() const override { return nullptr; }
    void setDeviceExpert(std::shared_ptr<DeviceExpert>) override {}
    std::shared_ptr<DeviceExpert> deviceExpert() const override { return nullptr; }
    bool isValid(const QVariantMap&) override { return true; }
    void goToNextPane() override {}
    QImage getStatusIcon(int) override { return {}; }
};
// Answers only the plain switch for the Next button, which carries no title.
struct SwitchHost : BareHost, QVWizardNextPaneSwitch {
    void enableChangeToNextPane(bool enable) override { calls.append(QStringLiteral("enable %1").arg(enable)); }
};
// Answers all three optional calls, so it also shows which one a pane prefers when both ways of
// enabling Next are there.
struct FullHost : SwitchHost, QVWizardNextButton, QVWizardPreviousButton {
    void setNextButtonEnabled(bool enable, const QString& title) override
    {
        calls.append(QStringLiteral("next %1 %2").arg(enable).arg(title));
    }
    void setPreviousButtonEnabled(bool enable) override { calls.append(QStringLiteral("previous %1").arg(enable)); }
};

TEST(PaneController, ButtonCallsReachOnlyAHostThatAnswersThem)
{
    QStringList journal;
    FakePane pane("A", false, &journal);

    BareHost bare;
    pane.setMainController(&bare);
    // The result tells the pane whether any call of the host took the request; a host without them
    // is not an error.
    EXPECT_FALSE(pane.setNextButtonEnabled(true));
    EXPECT_FALSE(pane.setPreviousButtonEnabled(true));
    EXPECT_TRUE(bare.calls.isEmpty());

    SwitchHost switchOnly;
    pane.setMainController(&switchOnly);
    EXPECT_TRUE(pane.setNextButtonEnabled(true, "kFinish"));   // the title is dropped
    EXPECT_FALSE(pane.setPreviousButtonEnabled(false));
    EXPECT_EQ(switchOnly.calls, QStringList{"enable 1"});

    FullHost full;
    pane.setMainController(&full);
    EXPECT_TRUE(pane.setNextButtonEnabled(false));
    EXPECT_TRUE(pane.setPreviousButtonEnabled(true));
    // Only the call with a title arrives: the plain switch is a fallback and is not used as well.
    // A pane that gives no title sends the key kNextPane.
    EXPECT_EQ(full.calls, (QStringList{"next 0 kNextPane", "previous 1"}));
}

TEST(PaneController, AbstractNamesThrowAndAMissingTitleShowsTheKey)
{
    AKPaneController base;
    // Both methods have the same signature, so one loop can call them through member pointers. A
    // subclass that overrides neither would throw in the same way as this base object.
    for (auto ask : {&AKPaneController::defaultNibName, &AKPaneController::localizationKey}) {
        try {
            (base.*ask)();
            ADD_FAILURE() << "no exception";
        } catch (const platform::Exception& e) {
            EXPECT_EQ(e.name(), "NSInternalInconsistencyException");
            // Only the beginning is compared, so the rest of the message is free to differ between
            // the two methods.
            EXPECT_TRUE(e.reason().startsWith("You forgot to overide the method "));
        }
    }
    QStringList journal;
    // A key without a text is shown as it is, which makes a missing translation visible instead of
    // leaving the title blank.
    EXPECT_EQ(FakePane("kNoSuchText", false, &journal).localizedPaneName(), "kNoSuchText");
    EXPECT_EQ(AKFinalPaneController().localizedPaneName(), "Summary");
}

TEST(UIKit, RunsOneWizardAtATimeAndCustomizesItForItsOwner)
{
    QVUIKit kit;
    EXPECT_FALSE(kit.startWizardWithOwner(nullptr));
    EXPECT_EQ(kit.wizardWindow(), nullptr);

    auto owner = std::make_shared<RecordingOwner>();
    owner->title = "Set up my phone";
    owner->logo = QImage(8, 8, QImage::Format_ARGB32);
    owner->logo.fill(Qt::red);
    ASSERT_TRUE(kit.startWizardWithOwner(owner));
    QDialog* window = kit.wizardWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), "Set up my phone");
    EXPECT_EQ(window->findChild<QLabel*>("IBlogo_")->pixmap().size(), QSize(8, 8));
    // While a wizard is open a second start is refused, and the first window stays as it was. Only
    // stop() makes room for another wizard.
    EXPECT_FALSE(kit.startWizardWithOwner(std::make_shared<RecordingOwner>()));
    EXPECT_EQ(kit.wizardWindow(), window);

    kit.stop();
    EXPECT_EQ(kit.wizardWindow(), nullptr);
    auto plain = std::make_shared<RecordingOwner>();
    ASSERT_TRUE(kit.startWizardWithOwner(plain));   // null title and logo keep the form's
    EXPECT_EQ(kit.wizardWindow()->windowTitle(), "Add a phone");
}

TEST(UIKit, PaneSlotsSitBetweenStartAndFinal)
{
    QVUIKit kit;
    QStringList journal;
    // The pairing pane wants to be skipped and is still listed: skipping is decided while moving,
    // not when the list is built.
    kit.setPaneFactories([&] { return std::make_unique<FakePane>("selection", false, &journal); },
                         [&] { return std::make_unique<FakePane>("pairing", true, &journal); });
    ASSERT_TRUE(kit.startWizardWithOwner(std::make_shared<RecordingOwner>()));
    QStringList keys;
    for (const auto& pane : kit.mainController()->paneControllers())
        keys.append(pane->localizationKey());
    EXPECT_EQ(keys, (QStringList{"kIntroduction", "selection", "pairing", "kSummary"}));
}

// Without a call to setPaneFactories the kit fills both slots with panes of its own. This differs
// from passing null factories, which leaves the slots empty.
TEST(UIKit, ItsOwnWizardChoosesAndPairsThePhoneBetweenStartAndFinal)
{
    QVUIKit kit;
    ASSERT_TRUE(kit.startWizardWithOwner(std::make_shared<RecordingOwner>()));
    QStringList keys;
    for (const auto& pane : kit.mainController()->paneControllers())
        keys.append(pane->localizationKey());
    EXPECT_EQ(keys, (QStringList{"kIntroduction", "kSelectDevice", "kBluetoothPairing", "kSummary"}));
    kit.stop();
}

// The program stops the kit from the owner's answer at the end: the wizard
// ends there, its window goes, and nothing of the freed controller is read.
TEST(UIKit, AnOwnerThatStopsTheKitFromItsAnswerEndsTheWizard)
{
    struct StoppingOwner : RecordingOwner {
        QVUIKit* kit = nullptr;
        void assistantDidEndWithPairing(const QVariantMap& properties) override
        {
            // The ending is recorded first, then the kit is stopped while the controller's
            // goToNextPane() is still running.
            RecordingOwner::assistantDidEndWithPairing(properties);
            kit->stop();
        }
    };
    QVUIKit kit;
    // With both slots empty a single step leads from the start pane to the summary, and the next
    // one ends the wizard.
    kit.setPaneFactories(nullptr, nullptr);
    auto owner = std::make_shared<StoppingOwner>();
    owner->kit = &kit;
    ASSERT_TRUE(kit.startWizardWithOwner(owner));
    // Becomes null when the dialog is deleted, so the check below proves that the window is gone
    // and not just hidden.
    const QPointer<QDialog> window = kit.wizardWindow();
    kit.mainController()->goToNextPane();
    ASSERT_EQ(kit.mainController()->currentPaneController()->localizationKey(), "kSummary");
    kit.mainController()->goToNextPane();
    EXPECT_EQ(owner->endings.size(), 1);
    EXPECT_EQ(kit.mainController(), nullptr);
    EXPECT_TRUE(window.isNull());
    EXPECT_TRUE(kit.startWizardWithOwner(std::make_shared<RecordingOwner>())) << "a new wizard may start";
    kit.stop();
}

TEST(UIKitTools, ClearingTheBluetoothCacheDeletesOnlyThatFile)
{
    const QString cache = QVUIKitTools::bluetoothCachePath();
    EXPECT_EQ(cache, platform::paths::configHome() + "/com.marvesto.BluetoothIDCache.sqlite");
    QVUIKitTools::clearQuorvalisBluetoothCache();   // absent: nothing happens
    // A similar name in the same folder: it would be lost if the folder were emptied or files were
    // matched by a pattern.
    const QString neighbour = platform::paths::configHome() + "/com.marvesto.other.sqlite";
    // The folder need not exist yet, and without it the files below could not be created.
    QDir().mkpath(platform::paths::configHome());
    for (const QString& path : {cache, neighbour}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    QVUIKitTools::clearQuorvalisBluetoothCache();
    EXPECT_FALSE(QFileInfo::exists(cache));
    EXPECT_TRUE(QFileInfo::exists(neighbour));
}

TEST(ListView, RowsBeforeTheCurrentAreDoneAndOnlyWholeRowsAreDrawn)
{
    AKListView list;
    for (const char* name : {"Introduction", "Phone", "Pairing", "Summary"})
        list.addPaneName(name);
    list.setCurrentPaneIndex(1);
    EXPECT_EQ(list.imageNameForRow(0), "unselected");
    EXPECT_EQ(list.imageNameForRow(1), "selected");
    EXPECT_EQ(list.imageNameForRow(3), "unprocessed");
    // A row takes 19 pixels: 18 hold none, 57 hold exactly three. 500 pixels would hold 26, but
    // the count stops at the four names in the list.
    const struct {
        int height;
        int rows;
    } heights[] = {{18, 0}, {19, 1}, {57, 3}, {500, 4}};
    for (const auto& h : heights) {
        list.resize(120, h.height);
        EXPECT_EQ(list.visibleRowCount(), h.rows) << h.height;
    }
}

} // namespace
