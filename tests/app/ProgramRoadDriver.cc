// The program as its main() starts it (ProgramWindows over an application
// object named as the program's), with a hand on its main window in place of
// the user's: ProgramRoadTest runs it in a process of its own, with a home
// folder and a simulated USB phone of the test's, and may kill it. The steps
// come on the command line, one after the other:
//   open     the phone list's phone: on the welcome pane Add Phone first,
//            which searches and lists the simulated phone; then a click on
//            it. A first-sync sheet that shows is told ("road: first-sync
//            sheet") and its Done pressed; before that, the conflict choice
//            whose words MARVESTO_ROAD_CONFLICT_RULE gives is picked in it
//            ("road: conflict rule: ..."), and with MARVESTO_ROAD_WARN set
//            "Warn when a sync changes many records" is ticked ("road: warn
//            ticked").
//   syncall  the contacts pane's Sync All, once its buttons are on; waits
//            until the sync has ended and tells its message, then the red
//            rows left a moment later ("road: red row after the sync: ...").
//   syncfails the same for a sync during which the phone goes: tells when
//            its tty went ("road: phone gone"), the sync's end with its
//            message and how long after the phone went on the program's
//            clock ("road: sync ended N s after the phone went: ..."), the red rows of the phone's
//            queue and the alert sheet that says the sync failed ("road:
//            alert: title | text"), which it leaves open.
//   cut      the same as open, with the phone pulled during the first sync
//            that Done starts ("road: done pressed"; the test pulls it):
//            tells when its tty went
//            ("road: phone gone"), then, once the first sync has ended, the
//            main window's message ("road: after the cut: ...") and the red
//            rows of the phone's queue ("road: red row: title | text"); then
//            the alert that says the sync failed ("road: alert: title |
//            text"), which it closes; then "road: waiting for the phone"
//            until its tty is back.
//   connect  Connect in the Home menu of the phone's window, once it is on;
//            a phone list shown then gets its phone clicked. Tells what the
//            main window says once Sync All is on again ("road: connected:
//            ...") and the red rows left then.
//   later    copies the folder MARVESTO_ROAD_LATER_FROM names into the one
//            MARVESTO_ROAD_LATER_TO names, as another program adds files
//            while this one runs.
//   keep / delete  the question the main window asks when every file of
//            desktop folders was deleted at once: waits for it, tells it
//            ("road: asked: title | text"), answers keep or delete, and tells
//            the main window's message once the desktop folder's sync after
//            the answer has ended ("road: answered: ...").
//   remove   removes the cards of the desktop folder that hold the texts
//            MARVESTO_ROAD_REMOVE names (separated by blanks; a phone number),
//            one after the other, a moment apart, as an address book program
//            deletes them while this one runs ("road: removed N").
//   rmloop   removes the same cards by a shell loop, an rm per file with
//            MARVESTO_ROAD_RM_GAP real seconds (0.02 unless set) between two,
//            as a user does in a terminal while this program runs ("road:
//            removed N by a shell loop").
//   renumber changes the numbers of cards in the desktop folder as an editor
//            does (written elsewhere, renamed over the card): each
//            "old=new" of MARVESTO_ROAD_RENUMBER (separated by blanks) puts
//            new in place of old in the card holding old; then waits a few
//            seconds for the folder's sync ("road: renumbered N").
//   desktopkeep / desktopapply / desktoplater  the question the main window
//            asks when the hub held back changes made in the desktop folder:
//            waits for it, tells it ("road: desktop held: title | text"),
//            answers Keep Them, the button that lets the phone take them, or
//            Not Now, and tells the main window's message once the desktop
//            folder's sync after the answer had time to end ("road: desktop
//            answered: ...").
//   keepheld / applyheld  the question the phone's window asks when the
//            hub held back the phone's part of a sync: waits for it, tells it
//            ("road: held: title | text"), answers Keep Them or Apply on the
//            Computer, tells the main window's message once it changed
//            ("road: held answered: ...") and, once no sync runs, the main
//            window's message then ("road: after the answer: ...").
//   unsent   waits until the main window knows changes of the phone's that
//            were not sent to it yet (the hub's first read hands the desktop
//            folder's items to the phone's list some moments after the first
//            read of the phone) and the phone does nothing the quit would wait
//            for, and tells it ("road: changes wait").
//   settle   waits until no sync runs and the phone does nothing (the job
//            opening it ended, the hub's run too), and tells the main
//            window's message then ("road: settled: ...").
//   quit     the program's own quit (bound: MARVESTO_ROAD_QUIT_BOUND seconds,
//            900 unless set). The question whether to send the phone's
//            unsent changes, which the quit asks when some wait, is told
//            ("road: asked at the quit: text | button") and answered with its
//            other button (Later, or Discard), as a user in a hurry would.
// A sync job that ends as failed (or cancelled) is told as "road: a sync job
// failed" whenever it ends.
// Without steps the program ends at once, its windows' build still pending.
// Each step tells what it met on a line beginning "road:"; a step whose
// event does not come within its bound (real seconds) ends the program with
// status 2.
// The program runs on its clock in virtual time, as the in-process tests run
// it: its pauses and time-outs (the LG port's close pauses, the phone's
// answer time-outs) take no real time while it waits for nothing else, and
// each pass of a wait first gives the phone, a real peer in the test's
// process, a moment of real time to answer (longer while the machine is
// busy). Its tty, its files and its worker threads stay real.
#include "ProgramRoadSteps.h"

#include "app/AppController.h"
#include "app/ContactsController.h"
#include "app/DZDocumentController.h"
#include "app/MobileDeviceDocument.h"
#include "app/MatrixDeviceSelectionController.h"
#include "app/ProgramWindows.h"
#include "app/TarnexController.h"
#include "app/TarnexDeviceMatrix.h"
#include "app/TarnexKeys.h"
#include "app/TarnexRollOverButton.h"
#include "devicewindow/DeviceWindowKeys.h"
#include "devicewindow/queue/ActionMasterHdlr.h"
#include "devicewindow/queue/ActionMasterTable.h"
#include "devicewindow/queue/ActionMasterView.h"
#include "widgets/TarnexAlertSheet.h"

#include "platform/Bundle.h"
#include "platform/Clock.h"
#include "platform/Localization.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"
#include "widgets/PhoneButtonOnBlackCell.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDialog>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSaveFile>
#include <QTest>

#include <cstdio>
#include <functional>
#include <optional>

namespace road {

void say(const QString& line)
{
    std::printf("road: %s\n", qPrintable(line));
    std::fflush(stdout);
}

// Turns the event loop, the program's time moving on, until the condition
// holds; false after the bound in real seconds.
bool waitFor(const std::function<bool()>& condition, int seconds)
{
    QDeadlineTimer deadline(qint64(seconds) * 1000);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        platform::runloop::waitUntil(condition, kPassSeconds, 1);
    }
    return true;
}

[[noreturn]] void giveUp(const QString& what, TarnexController& tarnex)
{
    const QLabel* message = tarnex.messageTextField();
    say(QStringLiteral("gave up: %1 (pane %2, message \"%3\")")
            .arg(what, tarnex.currentControllerName(), message ? message->text() : QString()));
    std::_Exit(2);
}

QString messageOf(const TarnexController& tarnex)
{
    return tarnex.messageTextField() ? tarnex.messageTextField()->text() : QString();
}

} // namespace road

namespace {

// The windows are built in a few turns of the event loop after the start.
constexpr int kBuildBoundSeconds = 120;
// The real seconds each pass of a wait gives the phone to answer before the
// program's time moves on: the phone's 5 s answer time-out is fifty passes, a
// quarter of a second of real time on an idle machine.
constexpr double kPhoneMomentSeconds = 0.005;
using road::answerDesktopHeld;
using road::answerEmptied;
using road::giveUp;
using road::kPassSeconds;
using road::messageOf;
using road::removeByShellLoop;
using road::removeFiles;
using road::renumber;
using road::say;
using road::waitFor;

// Whether condition holds for `steady` real seconds in a row within `seconds`:
// for an end that work started on a later turn could still undo.
bool waitSteady(const std::function<bool()>& condition, int steady, int seconds)
{
    QDeadlineTimer deadline(qint64(seconds) * 1000);
    QElapsedTimer held;
    while (!deadline.hasExpired()) {
        if (!condition())
            held.invalidate();
        else if (!held.isValid())
            held.start();
        else if (held.elapsed() >= qint64(steady) * 1000)
            return true;
        platform::runloop::waitUntil([] { return false; }, kPassSeconds, 1);
    }
    return false;
}

// The program's clock runs in virtual time, ahead of the real one, and each
// start would begin again at the real time: dates the hub and the stores keep
// of one start would lie after those of the next. A real clock never goes back
// between starts, so the road's does not either: each start goes on from where
// the one before (killed or not) had come, kept in a file of the home folder
// every virtual second.
class RoadWallClock {
public:
    RoadWallClock()
        : m_path(QDir::homePath() + QStringLiteral("/.road-clock"))
        , m_keep([this] { save(); })
    {
        QFile file(m_path);
        bool known = false;
        const qint64 reached = file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toLongLong(&known) : 0;
        // A second past the last kept time covers what a start killed within
        // its last second did.
        const qint64 behind = reached + 1000 - platform::Clock::instance().currentDateTime().toMSecsSinceEpoch();
        if (known && behind > 0)
            platform::Clock::instance().advance(double(behind) / 1000.0);
        save();
        m_keep.start(1.0, true);
    }
    ~RoadWallClock() { save(); }

private:
    void save() const
    {
        QSaveFile file(m_path);
        if (file.open(QIODevice::WriteOnly)) {
            file.write(QByteArray::number(platform::Clock::instance().currentDateTime().toMSecsSinceEpoch()));
            file.commit();
        }
    }

    QString m_path;
    platform::Timer m_keep;
};

bool on(const TarnexController& tarnex, const char* pane)
{
    return tarnex.currentControllerName() == QLatin1String(pane);
}

bool sheetShows(const TarnexController& tarnex)
{
    return tarnex.syncSheetWindow() && tarnex.syncSheetWindow()->isVisible();
}

ContactsController* contactsPane(const TarnexController& tarnex)
{
    return dynamic_cast<ContactsController*>(tarnex.paneForKey(QLatin1String(tarnexkeys::kContacts)));
}

bool syncAllOn(const TarnexController& tarnex)
{
    const ContactsController* pane = contactsPane(tarnex);
    return on(tarnex, tarnexkeys::kContacts) && !sheetShows(tarnex) && pane && pane->syncAllButton()
        && pane->syncAllButton()->isEnabled() && !tarnex.syncing() && tarnex.actionMasterPlaceHidden();
}

// The phone list's phone clicked (Add Phone first on the welcome pane); true
// when the first-sync sheet shows, false when the contacts pane is on.
bool clickPhone(TarnexController& tarnex)
{
    if (!waitFor([&] { return on(tarnex, tarnexkeys::kWelcomePane) || on(tarnex, tarnexkeys::kSelectKnownDevice); },
                 60))
        giveUp(QStringLiteral("no first pane"), tarnex);
    if (on(tarnex, tarnexkeys::kWelcomePane))
        tarnex.goToNextPane();
    MatrixDeviceSelectionController* list = nullptr;
    if (!waitFor(
            [&] {
                list = dynamic_cast<MatrixDeviceSelectionController*>(
                    tarnex.paneForKey(QLatin1String(tarnexkeys::kSelectKnownDevice)));
                return on(tarnex, tarnexkeys::kSelectKnownDevice) && list && list->matrix()
                    && list->matrix()->numberOfCells() > 0 && list->matrix()->cellAt(0);
            },
            180))
        giveUp(QStringLiteral("the phone is not listed"), tarnex);
    say(QStringLiteral("listed"));
    QTest::mouseClick(list->matrix()->cellAt(0), Qt::LeftButton);
    if (!waitFor([&] { return sheetShows(tarnex) || syncAllOn(tarnex); }, 120))
        giveUp(QStringLiteral("neither the first-sync sheet nor the contacts pane"), tarnex);
    return sheetShows(tarnex);
}

// The conflict choice of the first-sync sheet picked by its words, as its
// user picks it from the pop-up.
void pickConflictRule(TarnexController& tarnex, const QString& words)
{
    QComboBox* popUp = nullptr;
    if (!waitFor(
            [&] {
                popUp = tarnex.syncSheetWindow()->findChild<QComboBox*>(QStringLiteral("masterPopUp"));
                return popUp && popUp->isEnabled() && popUp->findText(words) >= 0;
            },
            60))
        giveUp(QStringLiteral("no conflict choice \"%1\" on the first-sync sheet").arg(words), tarnex);
    const int index = popUp->findText(words);
    popUp->setCurrentIndex(index);
    Q_EMIT popUp->activated(index);
    say(QStringLiteral("conflict rule: %1").arg(popUp->currentText()));
}

// The first-sync sheet's Done pressed: its first sync starts.
void pressDone(TarnexController& tarnex)
{
    say(QStringLiteral("first-sync sheet"));
    if (const QString rule = qEnvironmentVariable("MARVESTO_ROAD_CONFLICT_RULE"); !rule.isEmpty())
        pickConflictRule(tarnex, rule);
    if (qEnvironmentVariableIsSet("MARVESTO_ROAD_WARN")) {
        QCheckBox* warn = nullptr;
        if (!waitFor(
                [&] {
                    warn = tarnex.syncSheetWindow()->findChild<QCheckBox*>(QStringLiteral("warnReplaceCheck"));
                    return warn && warn->isVisible() && warn->isEnabled();
                },
                60))
            giveUp(QStringLiteral("no warning switch on the first-sync sheet"), tarnex);
        if (!warn->isChecked())
            warn->click();
        say(QStringLiteral("warn %1").arg(warn->isChecked() ? QStringLiteral("ticked") : QStringLiteral("not ticked")));
    }
    auto* done = tarnex.syncSheetWindow()->findChild<QPushButton*>(QStringLiteral("closeButton"));
    if (!done || !waitFor([&] { return done->isVisible() && done->isEnabled(); }, 60))
        giveUp(QStringLiteral("no Done on the first-sync sheet"), tarnex);
    done->click();
    say(QStringLiteral("done pressed"));
}

void open(TarnexController& tarnex)
{
    if (clickPhone(tarnex)) {
        pressDone(tarnex);
        if (!waitFor([&] { return syncAllOn(tarnex); }, 900))
            giveUp(QStringLiteral("the first sync does not end"), tarnex);
    }
    say(QStringLiteral("opened"));
}

QStringList redRows(const TarnexController& tarnex);
QStringList titledRedRows(const TarnexController& tarnex);

void syncAll(TarnexController& tarnex)
{
    if (!waitFor([&] { return syncAllOn(tarnex); }, 900))
        giveUp(QStringLiteral("Sync All stays off"), tarnex);
    contactsPane(tarnex)->syncAllButton()->click();
    say(QStringLiteral("sync all pressed"));
    if (!waitFor([&] { return tarnex.syncing(); }, 60))
        giveUp(QStringLiteral("Sync All started no sync"), tarnex);
    if (!waitFor([&] { return syncAllOn(tarnex); }, 900))
        giveUp(QStringLiteral("the sync does not end"), tarnex);
    say(QStringLiteral("synced: %1").arg(tarnex.messageTextField()->text()));
    // The red rows still there a moment after (their removal moves them out).
    waitFor([&] { return redRows(tarnex).isEmpty(); }, 3);
    for (const QString& row : titledRedRows(tarnex))
        say(QStringLiteral("red row after the sync: %1").arg(row));
}

// The simulated USB phone's tty, as MARVESTO_SIMULATED_USB names it.
QString phoneTty()
{
    return qEnvironmentVariable("MARVESTO_SIMULATED_USB").section(u' ', 0, 0, QString::SectionSkipEmpty);
}

// The queue's red rows, each written by `describe` from its entry and its row.
template <typename Describe>
QStringList redRowsDescribed(const TarnexController& tarnex, Describe describe)
{
    QStringList rows;
    const ActionMasterHdlr* queue = tarnex.actionMasterHdlr();
    if (!queue || !queue->table())
        return rows;
    for (const auto& entry : queue->table()->feedBackList()) {
        const ActionMasterView* row = queue->table()->rowViewOf(entry.get());
        if (row && row->isInErrorMod())
            rows << describe(*entry, *row);
    }
    return rows;
}

QStringList redRows(const TarnexController& tarnex)
{
    return redRowsDescribed(tarnex, [](const auto&, const ActionMasterView& row) -> QString { return row.errorText(); });
}

// The red rows with their titles: "title | text".
QStringList titledRedRows(const TarnexController& tarnex)
{
    return redRowsDescribed(tarnex, [](const auto& entry, const ActionMasterView& row) -> QString {
        return ActionMasterView::displayTextOf(entry) + QStringLiteral(" | ") + row.errorText();
    });
}

void cut(TarnexController& tarnex)
{
    if (!clickPhone(tarnex))
        giveUp(QStringLiteral("no first-sync sheet"), tarnex);
    const QString tty = phoneTty();
    pressDone(tarnex);
    if (!waitFor([&] { return !QFileInfo::exists(tty); }, 600))
        giveUp(QStringLiteral("the phone was not pulled"), tarnex);
    say(QStringLiteral("phone gone"));
    // The first sync ends with the loss: the main window's message and the
    // queue's rows once no job of the phone runs or waits. A row that stays
    // red is read then.
    QStringList red;
    const bool ended = waitFor(
        [&] {
            const QStringList now = titledRedRows(tarnex);
            if (!now.isEmpty())
                red = now;
            const ActionMasterHdlr* queue = tarnex.actionMasterHdlr();
            bool running = tarnex.syncing();
            if (queue && queue->table())
                for (const auto& entry : queue->table()->feedBackList()) {
                    const int status = entry->feedBackStatus();
                    running = running || status == 1 || status == 2;
                }
            return !running && messageOf(tarnex).contains(QStringLiteral("disconnected"));
        },
        120);
    if (!ended)
        say(QStringLiteral("no end naming the loss"));
    say(QStringLiteral("after the cut: %1").arg(messageOf(tarnex)));
    for (const QString& row : red)
        say(QStringLiteral("red row: %1").arg(row));
    // The alert that says the sync failed is read and closed, as its user
    // would before plugging the phone back.
    const auto sheetShown = [&] { return tarnex.alertSheet() && tarnex.alertSheet()->isVisible(); };
    if (waitFor(sheetShown, 10)) {
        say(QStringLiteral("alert: %1 | %2")
                .arg(tarnex.alertSheet()->titleLabel()->text(), tarnex.alertSheet()->messageLabel()->text()));
        if (QPushButton* ok = tarnex.alertSheet()->defaultButton())
            ok->click();
    } else {
        say(QStringLiteral("no alert"));
    }
    say(QStringLiteral("waiting for the phone"));
    if (!waitFor([&] { return QFileInfo::exists(tty); }, 600))
        giveUp(QStringLiteral("the phone did not come back"), tarnex);
    say(QStringLiteral("phone back"));
}

// Connect in the Home menu of a window of the program's.
QAction* connectAction()
{
    for (QWidget* window : QApplication::topLevelWidgets())
        if (auto* action = window->findChild<QAction*>(QStringLiteral("connectAgainToolbarAction")))
            return action;
    return nullptr;
}

void connectAgain(TarnexController& tarnex)
{
    QAction* action = nullptr;
    if (waitFor(
            [&] {
                action = connectAction();
                return action && action->isEnabled();
            },
            120)) {
        action->trigger();
        say(QStringLiteral("connect pressed"));
        // Once the phone is back the item is Home again.
        if (!waitFor([&] { return !action->isEnabled(); }, 300))
            giveUp(QStringLiteral("Connect did not bring the phone back"), tarnex);
    } else {
        say(QStringLiteral("connect off"));
    }
    // A phone list shown gets its phone clicked, as its user would.
    if (!waitFor([&] { return syncAllOn(tarnex) || on(tarnex, tarnexkeys::kSelectKnownDevice); }, 900))
        giveUp(QStringLiteral("Sync All stays off after Connect"), tarnex);
    if (!syncAllOn(tarnex)) {
        if (clickPhone(tarnex))
            giveUp(QStringLiteral("the phone was met as new again"), tarnex);
        if (!waitFor([&] { return syncAllOn(tarnex); }, 900))
            giveUp(QStringLiteral("Sync All stays off after the phone list"), tarnex);
    }
    say(QStringLiteral("connected: %1").arg(messageOf(tarnex)));
    for (const QString& row : titledRedRows(tarnex))
        say(QStringLiteral("red row: %1").arg(row));
}

void syncFails(TarnexController& tarnex)
{
    if (!waitFor([&] { return syncAllOn(tarnex); }, 900))
        giveUp(QStringLiteral("Sync All stays off"), tarnex);
    const QString tty = phoneTty();
    contactsPane(tarnex)->syncAllButton()->click();
    say(QStringLiteral("sync all pressed"));
    if (!waitFor([&] { return tarnex.syncing(); }, 60))
        giveUp(QStringLiteral("Sync All started no sync"), tarnex);
    // On the program's clock: its time-outs count, as they would for a user.
    std::optional<double> gone;
    QStringList red;
    if (!waitFor(
            [&] {
                if (!gone && !tty.isEmpty() && !QFileInfo::exists(tty)) {
                    gone = platform::Clock::instance().now();
                    say(QStringLiteral("phone gone"));
                }
                // The rows are read while the phone's window is there.
                const QStringList now = redRows(tarnex);
                if (!now.isEmpty())
                    red = now;
                return !tarnex.syncing();
            },
            900))
        giveUp(QStringLiteral("the sync does not end"), tarnex);
    const QString message = tarnex.messageTextField() ? tarnex.messageTextField()->text() : QString();
    if (gone)
        say(QStringLiteral("sync ended %1 s after the phone went: %2")
                .arg(qint64(platform::Clock::instance().now() - *gone))
                .arg(message));
    else
        say(QStringLiteral("sync ended with the phone there: %1").arg(message));
    // The rows a moment after the end, as the queue shows them then.
    waitFor([&] {
        const QStringList now = redRows(tarnex);
        if (!now.isEmpty())
            red = now;
        return false;
    }, 2);
    for (const QString& row : red)
        say(QStringLiteral("red row: %1").arg(row));
    const auto sheetShown = [&] { return tarnex.alertSheet() && tarnex.alertSheet()->isVisible(); };
    if (waitFor(sheetShown, 30))
        say(QStringLiteral("alert: %1 | %2")
                .arg(tarnex.alertSheet()->titleLabel()->text(), tarnex.alertSheet()->messageLabel()->text()));
    else
        say(QStringLiteral("no alert"));
}

// Copies the tree below from into to, folders made as needed.
void later(TarnexController& tarnex)
{
    const QDir from(qEnvironmentVariable("MARVESTO_ROAD_LATER_FROM"));
    const QDir to(qEnvironmentVariable("MARVESTO_ROAD_LATER_TO"));
    if (!from.exists() || to.path().isEmpty())
        giveUp(QStringLiteral("nothing to copy later"), tarnex);
    QDirIterator it(from.path(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString source = it.next();
        const QString target = to.filePath(from.relativeFilePath(source));
        if (!QDir().mkpath(QFileInfo(target).path()) || !QFile::copy(source, target))
            giveUp(QStringLiteral("could not copy %1").arg(source), tarnex);
    }
    say(QStringLiteral("later copied"));
}

// The phone's window's sheet with the title, shown.
TarnexAlertSheet* phoneWindowSheet(const TarnexController& tarnex, const QString& title)
{
    for (QWidget* window : QApplication::topLevelWidgets()) {
        for (TarnexAlertSheet* sheet : window->findChildren<TarnexAlertSheet*>()) {
            if (sheet != tarnex.alertSheet() && sheet->isVisible() && sheet->titleLabel()->text() == title)
                return sheet;
        }
    }
    return nullptr;
}

bool phoneWorks();

void answerHeld(TarnexController& tarnex, bool keep)
{
    const QString title = platform::localizedString(QString::fromLatin1(devicewindowkeys::kUnfinishedSync));
    TarnexAlertSheet* sheet = nullptr;
    if (!waitFor([&] { return (sheet = phoneWindowSheet(tarnex, title)) != nullptr; }, 120))
        giveUp(QStringLiteral("no question about the held-back part"), tarnex);
    say(QStringLiteral("held: %1 | %2").arg(sheet->titleLabel()->text(), sheet->messageLabel()->text()));
    const QString before = messageOf(tarnex);
    QPushButton* button = keep ? sheet->defaultButton() : sheet->alternateButton();
    if (!button)
        giveUp(QStringLiteral("no button to answer with"), tarnex);
    button->click();
    if (!waitFor([&] { return messageOf(tarnex) != before; }, 60))
        giveUp(QStringLiteral("the answer changed no message"), tarnex);
    say(QStringLiteral("held answered: %1").arg(messageOf(tarnex)));
    // A sync or hub run the answer started runs to its end (it may start a
    // few turns later on a busy machine).
    if (!waitSteady([&] { return syncAllOn(tarnex) && !phoneWorks(); }, 2, 900))
        giveUp(QStringLiteral("the sync after the answer does not end"), tarnex);
    say(QStringLiteral("after the answer: %1").arg(messageOf(tarnex)));
}

// Whether a phone document has work the quit would wait for (a sync, the
// hub's run, jobs).
bool phoneWorks()
{
    const DZDocumentController* documents = DZDocumentController::sharedDocumentController();
    if (!documents)
        return false;
    for (const MobileDeviceDocument* document : documents->documents())
        if (document->pendingWork() != AppControllerServices::PhoneWork::None)
            return true;
    return false;
}

void unsent(TarnexController& tarnex)
{
    if (!waitFor([&] { return tarnex.phoneHasUnsentChanges() && !tarnex.syncing() && !phoneWorks(); }, 120))
        giveUp(QStringLiteral("no changes wait to be sent"), tarnex);
    say(QStringLiteral("changes wait"));
}

// The phone's work done (the job opening it, the hub's run) with no sync
// running: what the main window says then.
void settle(TarnexController& tarnex)
{
    if (!waitFor([&] { return !tarnex.syncing() && !phoneWorks() && tarnex.actionMasterPlaceHidden(); }, 900))
        giveUp(QStringLiteral("the phone's work does not end"), tarnex);
    say(QStringLiteral("settled: %1").arg(messageOf(tarnex)));
}

// The quit's question about the phone's unsent changes, shown.
QMessageBox* closeQuestion()
{
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->objectName() == QLatin1String("closeQuestion") && window->isVisible())
            return qobject_cast<QMessageBox*>(window);
        for (QMessageBox* box : window->findChildren<QMessageBox*>(QStringLiteral("closeQuestion")))
            if (box->isVisible())
                return box;
    }
    return nullptr;
}

int quit(AppController& controller, TarnexController& tarnex)
{
    std::optional<int> status;
    controller.setExitHandler([&status](int code) { status = code; });
    controller.requestQuit();
    bool set = false;
    const int bound = qEnvironmentVariableIntValue("MARVESTO_ROAD_QUIT_BOUND", &set);
    QPointer<QMessageBox> answered;
    const auto ended = [&] {
        if (QMessageBox* box = closeQuestion(); box && box != answered) {
            answered = box;
            auto* other = box->findChild<QPushButton*>(QStringLiteral("discardOrLater"));
            say(QStringLiteral("asked at the quit: %1 | %2")
                    .arg(box->text(), other ? other->text().remove(u'&') : QStringLiteral("no button")));
            if (!other)
                giveUp(QStringLiteral("no button to answer the quit's question"), tarnex);
            other->click();
        }
        return status.has_value();
    };
    if (!waitFor(ended, set && bound > 0 ? bound : 900)) {
        // What the quit waits on: the windows and questions still shown.
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (!window->isVisible())
                continue;
            say(QStringLiteral("open window: %1 \"%2\"").arg(window->objectName(), window->windowTitle()));
            for (const QMessageBox* box : window->findChildren<QMessageBox*>())
                if (box->isVisible())
                    say(QStringLiteral("open question: %1 \"%2\"").arg(box->objectName(), box->text()));
        }
        giveUp(QStringLiteral("the quit does not end"), tarnex);
    }
    return *status;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(platform::bundle::applicationName());
    QCoreApplication::setApplicationVersion(platform::bundle::applicationVersion());
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Marvesto LG"));
    platform::Clock::instance().setVirtual(true);
    platform::Clock::instance().setVirtualIdleWait(kPhoneMomentSeconds);
    const RoadWallClock wallClock;
    int status = 0;
    const char failures = 0;
    platform::NotificationCenter::defaultCenter().addObserver(
        &failures, QString::fromLatin1(tarnexkeys::kSyncFailed), nullptr,
        [](const platform::Notification&) { say(QStringLiteral("a sync job failed")); });
    {
        ProgramWindows program;
        const QStringList steps = qEnvironmentVariable("MARVESTO_ROAD_STEPS").split(u' ', Qt::SkipEmptyParts);
        // Without steps the program ends before its windows are built.
        if (!steps.isEmpty() && !waitFor([&program] { return program.isBuilt(); }, kBuildBoundSeconds)) {
            say(QStringLiteral("the windows were not built"));
            return 2;
        }
        for (const QString& step : steps) {
            TarnexController& tarnex = program.tarnex();
            if (step == QLatin1String("open"))
                open(tarnex);
            else if (step == QLatin1String("syncall"))
                syncAll(tarnex);
            else if (step == QLatin1String("syncfails"))
                syncFails(tarnex);
            else if (step == QLatin1String("cut"))
                cut(tarnex);
            else if (step == QLatin1String("connect"))
                connectAgain(tarnex);
            else if (step == QLatin1String("later"))
                later(tarnex);
            else if (step == QLatin1String("keep") || step == QLatin1String("delete"))
                answerEmptied(tarnex, step == QLatin1String("keep"));
            else if (step == QLatin1String("remove"))
                removeFiles(tarnex);
            else if (step == QLatin1String("rmloop"))
                removeByShellLoop(tarnex);
            else if (step == QLatin1String("renumber"))
                renumber(tarnex);
            else if (step == QLatin1String("desktopkeep"))
                answerDesktopHeld(tarnex, 0);
            else if (step == QLatin1String("desktopapply"))
                answerDesktopHeld(tarnex, 1);
            else if (step == QLatin1String("desktoplater"))
                answerDesktopHeld(tarnex, 2);
            else if (step == QLatin1String("keepheld") || step == QLatin1String("applyheld"))
                answerHeld(tarnex, step == QLatin1String("keepheld"));
            else if (step == QLatin1String("unsent"))
                unsent(tarnex);
            else if (step == QLatin1String("settle"))
                settle(tarnex);
            else if (step == QLatin1String("quit"))
                status = quit(program.controller(), tarnex);
            else
                giveUp(QStringLiteral("unknown step %1").arg(step), tarnex);
        }
    }
    platform::NotificationCenter::defaultCenter().removeObserver(&failures);
    say(QStringLiteral("ended"));
    return status;
}
