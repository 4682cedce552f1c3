/*
 * Checks the app controller from its small lookups and stored settings through start-up and file
 * helpers to the quit protocol. Tests built on ControllerFixture drive a real controller whose
 * surroundings are stood in for: the fixture's state records steps and holds switches such as
 * backupPending, and its exits list collects exit codes, so a quit can be observed while the test
 * process goes on. Stored defaults and the preference handler are reached through shared
 * instances, so a test sets the values it depends on before it acts. Where a quit finishes later,
 * runFor moves time on before the result is checked.
 */
#include "AppTestSupport.h"

#include "app/AppKeys.h"
#include "app/PreferenceHandler.h"
#include "links/ObexCommand.h"
#include "phone/FTPReceiver.h"

#include "foundation/NamedLog.h"
#include "foundation/QuorvalisDebugging.h"
#include "platform/Paths.h"
#include "platform/UserDefaults.h"
#include "platform/gui/TestArtifacts.h"
#include "TestEnvironment.h"
#include "VirtualTime.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

using app_tests::ControllerFixture;
using testing_support::runFor;

platform::UserDefaults& defaults()
{
    return platform::UserDefaults::standard();
}

// A log that can't be opened reads as an empty string, so a missing log fails the caller's
// contains check.
QString readLog(const QString& name)
{
    QFile file(platform::paths::stateHome() + QStringLiteral("/MarvestoLG/Logs/") + name + QStringLiteral(".log"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

TEST(AppControllerServices, EntityNamesByIndex)
{
    ControllerFixture f;
    // The indexes -1 and 7 lie just outside the named range 0 to 6, and both give the text ERROR.
    const std::pair<int, const char*> cases[] = {{-1, "ERROR"}, {0, "Contacts"}, {4, "SMS"}, {6, "Tasks"}, {7, "ERROR"}};
    for (const auto& [index, name] : cases)
        EXPECT_EQ(f.controller->dbName(index), QLatin1String(name)) << index;
}

TEST(AppControllerServices, TrashPeriodDefaultsTo61AndStoresIt)
{
    ControllerFixture f;
    const QString key = QLatin1String(appkeys::kEmptyTrashAfter);
    // Only a positive whole number counts. 30 is kept, while an empty value, 0, -5 and even the
    // text "30" fall back to 61.
    const std::pair<QVariant, int> cases[] = {
        {QVariant(), 61}, {QVariant(0), 61}, {QVariant(30), 30}, {QVariant(QStringLiteral("30")), 61}, {QVariant(-5), 61},
    };
    for (const auto& [stored, expected] : cases) {
        defaults().setObject(key, stored);
        EXPECT_EQ(f.controller->getEmptyTrashPeriod(), expected) << stored.toString().toStdString();
        // Reading the period also repairs the store: after the case with -5, the stored value is
        // 61 as well.
        EXPECT_EQ(defaults().object(key).toInt(), expected) << "what is used is what is stored";
    }
}

TEST(AppControllerServices, RegisterWindowAnswersNoOnlyTheFirstTime)
{
    ControllerFixture f;
    // The first call answers false whatever pointer it gets, so a null window uses up the first
    // time too.
    EXPECT_FALSE(f.controller->registerWindow(nullptr));
    EXPECT_TRUE(f.controller->registerWindow(&f));
    EXPECT_TRUE(f.controller->registerWindow(nullptr));
}

TEST(AppControllerServices, WizardEntryIsMadeOnce)
{
    ControllerFixture f;
    // The entry is made on first demand and then kept: the second request returns the same pointer
    // and the counter stays at 1.
    QVUIKit* first = f.controller->theQVUIKit();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(f.controller->theQVUIKit(), first);
    EXPECT_EQ(f.state->wizardEntriesMade, 1);
}

// The program's own services answer the wizard library's kit.
TEST(AppControllerServices, TheProgramsWizardEntryIsTheWizardKit)
{
    AppController controller;
    QVUIKit* kit = controller.theQVUIKit();
    ASSERT_NE(kit, nullptr);
    EXPECT_EQ(controller.theQVUIKit(), kit);
    // Asking for the kit doesn't give it a main controller.
    EXPECT_EQ(kit->mainController(), nullptr);
}

TEST(AppControllerServices, UpdateCodeJoinsTheVersionNumbersInHex)
{
    // Each number is turned into hex without padding and the digits are joined: 2, 1 and 10 become
    // "2", "1" and "a", so "21a", and 255 adds "ff". A part that is no number ends the code, so
    // "1.x.2" gives "1" and the 2 is dropped.
    const std::pair<const char*, const char*> cases[] = {
        {"2.1.10", "21a"}, {"1.0.12", "10c"}, {"0.1.0", "010"}, {"3.255", "3ff"}, {"", ""}, {"1.x.2", "1"},
    };
    for (const auto& [version, code] : cases)
        EXPECT_EQ(AppController::updateVersionCode(QLatin1String(version)), QLatin1String(code)) << version;
}

TEST(AppControllerServices, WebAddressesComeOnlyFromTheStringTable)
{
    // None of the four keys yields an address here, so a fallback address built into the
    // controller would make this fail.
    for (const char* key : {appkeys::kHomePage, appkeys::kForum, appkeys::kSupport, appkeys::kUpdate})
        EXPECT_FALSE(AppController::hasWebAddress(key)) << key;
}

TEST(AppControllerStart, RegistersDefaultsOpensLogsAndWritesTheStartLine)
{
    ControllerFixture f;
    // Construction alone doesn't publish the shared controller; awakeFromNib does, and destroying
    // the controller at the end of the test clears it again.
    EXPECT_EQ(AppController::sharedAppController(), nullptr);
    f.controller->awakeFromNib();
    EXPECT_EQ(AppController::sharedAppController(), f.controller.get());
    EXPECT_EQ(defaults().object(QLatin1String(appkeys::kEnableDebugging)), QVariant(QStringLiteral("YES")));
    EXPECT_TRUE(f.controller->syncProtocolEnabled());
    EXPECT_EQ(f.controller->debugEnabled(), QuorvalisDebugging::sharedQuorvalisDebugging().isDebuggingON());
    for (const char* name : {"XT", "Conn", "SE", "VCard", "VDEV", "Quick", "SyncML"})
        EXPECT_TRUE(QVLogIsNamedLogOpen(QLatin1String(name))) << name;
    // Both values describe the operating system, not the program: QSysInfo gives the system's name
    // and version. The two-argument arg fills both places in one pass, so a percent sign in the
    // name can't be taken for a placeholder.
    const QString started = QStringLiteral("***** Application started *****\n%1, Version %2\n")
                                .arg(QSysInfo::prettyProductName(), QSysInfo::productVersion());
    EXPECT_TRUE(readLog(QStringLiteral("XT")).contains(started));
    EXPECT_TRUE(readLog(QStringLiteral("Quick")).contains(started));

    f.controller.reset();
    EXPECT_EQ(AppController::sharedAppController(), nullptr);
}

TEST(AppControllerStart, StoredProtocolOffStaysOffAndTheSwitchStoresIt)
{
    ControllerFixture f;
    const QString key = QLatin1String(appkeys::kEnableSyncMLProtocol);
    // The value has to be stored before awakeFromNib, which must respect an existing false instead
    // of writing its default over it.
    defaults().setObject(key, false);
    f.controller->awakeFromNib();
    EXPECT_FALSE(f.controller->syncProtocolEnabled());

    // Starting from off, this call switches the protocol on, opens its log and stores true.
    f.controller->enableDebugging();
    EXPECT_TRUE(f.controller->syncProtocolEnabled());
    EXPECT_TRUE(QVLogIsNamedLogOpen(QStringLiteral("SyncML")));
    EXPECT_EQ(defaults().object(key), QVariant(true));

    const QString marker = QuorvalisDebugging::homeMarkerPath(QLatin1String(appkeys::kSyncMLDebuggingMarker));
    // With the marker file in place, the next call switches the protocol off, stores false and
    // deletes the marker.
    ASSERT_TRUE(AppController::createDummyFile(marker));
    f.controller->enableDebugging();
    EXPECT_FALSE(f.controller->syncProtocolEnabled());
    EXPECT_FALSE(QFile::exists(marker));
    EXPECT_EQ(defaults().object(key), QVariant(false));
}

TEST(AppControllerStart, PreferencesAreWrittenYesOnceAndKeptAfterwards)
{
    // The preferences must be absent first, since awakeFromNib writes true only where nothing is
    // stored.
    app_tests::clearShellDefaults();
    PreferenceHandler& prefs = PreferenceHandler::sharedPreferenceHandler();
    prefs.awakeFromNib();
    EXPECT_EQ(defaults().object(QLatin1String(appkeys::kPrefDoWarnOnQuit)), QVariant(true));
    EXPECT_EQ(defaults().object(QLatin1String(appkeys::kPrefSyncImmediately)), QVariant(true));

    // The second awakeFromNib meets a stored false and must leave it alone.
    prefs.setWarnOnQuit(false);
    prefs.awakeFromNib();
    EXPECT_FALSE(prefs.doWarnOnQuit());
    EXPECT_TRUE(prefs.doSyncImmediately());

    // A value of the wrong type reads as absent.
    defaults().setObject(QLatin1String(appkeys::kPrefSyncImmediately), QStringLiteral("NO"));
    // The text "NO" isn't read as false; the preference falls back to its default, true.
    EXPECT_TRUE(prefs.doSyncImmediately());
}

TEST(AppControllerFiles, PristineEnvironmentAndDummyFile)
{
    const QString folder = AppController::ourApplicationSupportFolder();
    EXPECT_EQ(folder, platform::paths::dataHome() + QStringLiteral("/Marvesto"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString dummy = folder + QStringLiteral("/dummy");
    ASSERT_TRUE(AppController::createDummyFile(dummy));
    // Making the file again succeeds and doesn't append: the content is still a single "nixnix".
    ASSERT_TRUE(AppController::createDummyFile(dummy));
    QFile file(dummy);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("nixnix"));
    file.close();
    // A missing parent folder isn't created on the way, so the call reports failure.
    EXPECT_FALSE(AppController::createDummyFile(folder + QStringLiteral("/missing/dummy")));

    defaults().setObject(QLatin1String(appkeys::kDevices), QVariantList{1});
    defaults().setObject(QLatin1String(appkeys::kHistoryDevices), QVariantList{2});
    // Both device lists go, and so does the support folder, even though it still holds the dummy
    // file.
    AppController::createPristineEnvironment();
    EXPECT_FALSE(defaults().contains(QLatin1String(appkeys::kDevices)));
    EXPECT_FALSE(defaults().contains(QLatin1String(appkeys::kHistoryDevices)));
    EXPECT_FALSE(QFileInfo::exists(folder));
}

TEST(AppControllerDeadAlias, ADanglingLinkIsADeadAlias)
{
    const QString folder = testing_support::testHome() + QStringLiteral("/aliases");
    ASSERT_TRUE(QDir().mkpath(folder));
    // QFile::link doesn't overwrite, so links left by an earlier run would make the set-up below
    // fail.
    QFile::remove(folder + QStringLiteral("/dead"));
    QFile::remove(folder + QStringLiteral("/alive"));
    ASSERT_TRUE(QFile::link(folder + QStringLiteral("/gone"), folder + QStringLiteral("/dead")));
    ASSERT_TRUE(AppController::createDummyFile(folder + QStringLiteral("/target")));
    ASSERT_TRUE(QFile::link(folder + QStringLiteral("/target"), folder + QStringLiteral("/alive")));

    // Only a link whose target is missing counts as dead. A working link, a plain file and a path
    // with nothing there don't.
    EXPECT_TRUE(AppController::isDeadAlias(folder + QStringLiteral("/dead")));
    EXPECT_FALSE(AppController::isDeadAlias(folder + QStringLiteral("/alive")));
    EXPECT_FALSE(AppController::isDeadAlias(folder + QStringLiteral("/target")));
    EXPECT_FALSE(AppController::isDeadAlias(folder + QStringLiteral("/nothing")));
}

TEST(AppControllerDeadAlias, QuestionTextsAndAnswers)
{
    ControllerFixture f;
    // The path holds "%1" and a lone percent sign, so a text that ran placeholders over the
    // inserted path would show it garbled.
    const QString path = QStringLiteral("/phones/%1 100%");
    // The question has no parent here, so the test owns it and deletes it through the pointer.
    std::unique_ptr<QMessageBox> box(f.controller->makeDeadAliasQuestion(path, nullptr));
    EXPECT_EQ(box->windowTitle(), QStringLiteral("Phone Not Found"));
    EXPECT_EQ(box->text(), QStringLiteral("Warning"));
    EXPECT_TRUE(box->informativeText().contains(QStringLiteral("\"/phones/%1 100%\""))) << box->informativeText().toStdString();
    ASSERT_NE(box->defaultButton(), nullptr);
    EXPECT_EQ(box->defaultButton()->text(), QStringLiteral("Keep"));

    // The default button answers NO, the other one YES.
    for (const auto& [buttonText, expected] : {std::pair{"Keep", false}, std::pair{"Delete", true}}) {
        // askKillDeadAlias doesn't return until the question is answered, so the click is queued
        // beforehand. The zero timer fires once the question's event loop runs, then looks for the
        // visible box and presses the button with the wanted text.
        QTimer::singleShot(0, [text = QString::fromLatin1(buttonText)] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                if (auto* question = qobject_cast<QMessageBox*>(widget); question && question->isVisible()) {
                    for (QAbstractButton* button : question->buttons()) {
                        if (button->text() == text)
                            button->click();
                    }
                }
            }
        });
        EXPECT_EQ(f.controller->askKillDeadAlias(path, nullptr), expected) << buttonText;
    }
}

// The quit protocol.

TEST(AppControllerServices, StoppingTheUSBCopiesEndsTheRunningCopiesAndTheirHandler)
{
    // Counts end notices and ignores progress, so the test can tell whether a stopped copy still
    // reports to its receiver.
    struct CopyEnds : FTPReceiver {
        int ends = 0;
        void notifyFinishedJob(ObexCommand&) override { ++ends; }
        void showProgress(double, float) override { }
    } receiver;
    QTemporaryDir folder;
    QFile big(folder.filePath(QStringLiteral("big.bin")));
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    // 32 << 20 is 33,554,432 bytes, enough work that the copy should still be under way when it is
    // stopped.
    big.write(QByteArray(32 << 20, 'c'));
    big.close();
    DorvantiUSBCopyHdlr::sharedDorvantiUSBCopyHdlr().copyPathAsync(
        big.fileName(), folder.filePath(QStringLiteral("copy.bin")), false, &receiver);

    // Uses the program's own services, because the fixture's state merely records this step.
    // Afterwards the handler is gone, the receiver has heard nothing and no partial copy is left.
    AppControllerServices().terminateUSBCopies();
    EXPECT_EQ(DorvantiUSBCopyHdlr::existingHandler(), nullptr);
    EXPECT_EQ(receiver.ends, 0);
    EXPECT_FALSE(QFile::exists(folder.filePath(QStringLiteral("copy.bin"))));
}

TEST(AppControllerQuit, WithoutBackupsTheTerminateStepsRunAtOnceInOrder)
{
    ControllerFixture f;
    f.state->backupPending = false;
    // With no backup pending there is no dialog, and all three steps and the exit are done before
    // this call returns, so no runFor is needed.
    f.controller->requestQuit();
    EXPECT_EQ(f.controller->quitDialog(), nullptr);
    EXPECT_EQ(f.state->steps, (QStringList{QStringLiteral("stop USB copies"), QStringLiteral("save trash"), QStringLiteral("AppWillQuit")}));
    EXPECT_EQ(f.exits, QList<int>{0});

    // Once terminating, further requests have no effect: the steps don't run again and no second
    // exit code is added.
    f.controller->requestQuit();
    f.controller->terminate();
    EXPECT_EQ(f.state->steps.count(QStringLiteral("AppWillQuit")), 1);
    EXPECT_EQ(f.exits, QList<int>{0});
}

TEST(AppControllerQuit, AWaitingDialogEndsByItselfWhenTheBackupFinishes)
{
    ControllerFixture f;
    PreferenceHandler::sharedPreferenceHandler().setWarnOnQuit(true);
    f.state->backupPending = true;
    f.controller->requestQuit();
    ASSERT_NE(f.controller->quitDialog(), nullptr);
    EXPECT_TRUE(f.controller->quitDialog()->isVisible());
    EXPECT_TRUE(f.state->quitRequested);

    runFor(1.0);
    ASSERT_NE(f.controller->quitDialog(), nullptr) << "waits while the backup runs";
    EXPECT_FALSE(platform::gui::saveGrab(f.controller->quitDialog(), QStringLiteral("app-quit-dialog")).isEmpty());
    EXPECT_TRUE(f.state->steps.isEmpty());

    f.state->backupPending = false;
    // The wait looks at the backup in slices, so one slice and a little more is enough for it to
    // notice the end and close the dialog.
    runFor(AppController::kAskToWaitSlice + 0.01);
    EXPECT_EQ(f.controller->quitDialog(), nullptr);
    // The terminate steps are checked after a further turn, as they may follow the closing of the
    // dialog.
    runFor(0.01);
    EXPECT_TRUE(f.state->overwriteBackupWait);
    EXPECT_EQ(f.state->steps, (QStringList{QStringLiteral("stop USB copies"), QStringLiteral("save trash"), QStringLiteral("AppWillQuit")}));
    EXPECT_EQ(f.exits, QList<int>{0});
}

TEST(AppControllerQuit, CancelKeepsTheProgramRunningAndClearsTheRequest)
{
    ControllerFixture f;
    PreferenceHandler::sharedPreferenceHandler().setWarnOnQuit(true);
    f.state->backupPending = true;
    f.controller->requestQuit();
    ASSERT_NE(f.controller->quitDialog(), nullptr);
    auto* cancel = f.controller->quitDialog()->findChild<QPushButton*>(QStringLiteral("quitCancel"));
    ASSERT_NE(cancel, nullptr);
    // Cancel works at once: the dialog is gone and the request withdrawn without any time passing.
    cancel->click();

    EXPECT_EQ(f.controller->quitDialog(), nullptr);
    EXPECT_FALSE(f.state->quitRequested);
    EXPECT_FALSE(f.state->overwriteBackupWait);
    // A backup that ends after the cancel must not bring the withdrawn quit back to life.
    f.state->backupPending = false;
    runFor(2.0);
    EXPECT_TRUE(f.state->steps.isEmpty());
    EXPECT_TRUE(f.exits.isEmpty());
    EXPECT_FALSE(f.controller->isTerminating());

    f.controller->requestQuit();
    EXPECT_EQ(f.exits, QList<int>{0}) << "a later quit still works";
}

TEST(AppControllerQuit, TheWaitEndsByItsReturnCodeAndOnlyWhileItShows)
{
    for (const int code : {int(QDialog::Accepted), int(QDialog::Rejected), 7}) {
        ControllerFixture f;
        PreferenceHandler::sharedPreferenceHandler().setWarnOnQuit(true);
        f.state->backupPending = true;
        // With no dialog showing, even Accepted is ignored.
        f.controller->didEndAskToWaitSheet(QDialog::Accepted);
        runFor(0.01);
        EXPECT_TRUE(f.exits.isEmpty()) << "no wait, nothing to end";
        f.controller->requestQuit();
        ASSERT_NE(f.controller->quitDialog(), nullptr);
        f.state->safeClosesLeft = 1;
        f.controller->didEndAskToWaitSheet(code);
        runFor(0.01);
        EXPECT_EQ(f.controller->quitDialog(), nullptr) << code;
        // Accepted alone quits. Rejected and the unknown code 7 are both handled as a cancel,
        // which clears the request.
        if (code == QDialog::Accepted) {
            EXPECT_EQ(f.exits, QList<int>{0}) << "quits now";
        } else {
            EXPECT_TRUE(f.exits.isEmpty()) << code;
            EXPECT_FALSE(f.state->quitRequested) << code;
        }
    }
}

TEST(AppControllerQuit, QuitNowClosesThePhonesSafelyFirst)
{
    ControllerFixture f;
    PreferenceHandler::sharedPreferenceHandler().setWarnOnQuit(true);
    f.state->backupPending = true;
    // Two closes left give two "safe close" entries, after the documents are cancelled and before
    // the usual three steps.
    f.state->safeClosesLeft = 2;
    f.controller->requestQuit();
    ASSERT_NE(f.controller->quitDialog(), nullptr);
    f.controller->quitDialog()->findChild<QPushButton*>(QStringLiteral("quitNow"))->click();
    runFor(0.01);
    EXPECT_EQ(f.state->steps, (QStringList{QStringLiteral("cancel documents"), QStringLiteral("safe close"), QStringLiteral("safe close"),
                                           QStringLiteral("stop USB copies"), QStringLiteral("save trash"), QStringLiteral("AppWillQuit")}));
    EXPECT_EQ(f.exits, QList<int>{0});
}

TEST(AppControllerQuit, WithoutWarnOnQuitABackupIsNotWaitedFor)
{
    ControllerFixture f;
    PreferenceHandler::sharedPreferenceHandler().setWarnOnQuit(false);
    f.state->backupPending = true;
    f.controller->requestQuit();
    EXPECT_EQ(f.controller->quitDialog(), nullptr);
    EXPECT_EQ(f.exits, QList<int>{0});
    // The preference handler is shared and outlives the fixture, so the warning is switched on
    // again.
    PreferenceHandler::sharedPreferenceHandler().setWarnOnQuit(true);
}

} // namespace
