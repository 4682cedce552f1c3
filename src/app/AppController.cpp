/*
 * Runs the program from start to quit: it opens logs, keeps the icon's badges current, answers
 * menu requests and ends the process. awakeFromNib() must run before sharedAppController() returns
 * anything. Questions about phones, backups and copies go to the services_ object. A quit travels
 * from requestQuit() through continueQuit(), which either opens the waiting dialog or goes
 * straight to terminate(); the dialog's outcomes meet in endWait(). terminate() fades the main
 * window by timer, and endQuit() comes last. The flags terminating_ and quittingDocuments_ and the
 * pointer quitDialog_ keep a second quit request from starting a second run.
 */
#include "app/AppController.h"

#include "app/AppKeys.h"
#include "app/GuiGapWatch.h"
#include "app/PreferenceHandler.h"

#include "foundation/LaunchApplication.h"
#include "foundation/QuickLog.h"
#include "app/ManualDocument.h"
#include "foundation/QuorvalisDebugging.h"
#include "platform/Localization.h"
#include "sync/GeneralSyncInfo.h"
#include "platform/Paths.h"
#include "platform/RunLoop.h"
#include "platform/UserDefaults.h"
#include "platform/Values.h"
#include "platform/gui/Animation.h"
#include "platform/gui/Images.h"
#include "platform/gui/Interface.h"
#include "platform/gui/PlainText.h"
#include "widgets/QVLargeSpinProgress.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSysInfo>
#include <QUrl>
#include <QVBoxLayout>

#include <limits>

#include <sys/stat.h>

namespace {

// Set by awakeFromNib() and not by the constructor, so a controller that was only constructed is
// not reachable through sharedAppController().
AppController* sharedInstance = nullptr;

// dbName() answers by position in this list, so the order matters to its callers: 0 is "Contacts"
// and 6 is "Tasks". A new name belongs at the end, or the later indexes shift.
constexpr const char* kEntityNames[] = {"Contacts", "Calendar", "Notes", "Bookmarks", "SMS", "Events", "Tasks"};
constexpr const char* kStartLogs[] = {qvlog::kXT, qvlog::kConn, qvlog::kSE, qvlog::kVCard, qvlog::kVDEV};
constexpr const char* kStartLine = "***** Application started *****\n%1, Version %2";
constexpr const char* kApplicationSupportName = "Marvesto";
// createDummyFile() writes exactly 3 bytes of this; a change of length has to be made there too.
constexpr const char* kDummyBytes = "nix";

QString text(const char* key)
{
    return platform::localizedString(QLatin1String(key));
}

platform::UserDefaults& defaults()
{
    return platform::UserDefaults::standard();
}

} // namespace

// services_ holds a default object from the start, so the other methods use it without a null
// check. The timers get their callbacks here but stay idle until askToWait() and terminate() start
// them.
AppController::AppController(QObject* parent)
    : QObject(parent)
    , services_(std::make_unique<AppControllerServices>())
    , exit_([](int status) { QCoreApplication::exit(status); })
{
    for (const char* name : kEntityNames)
        dbNames_.append(QLatin1String(name));
    // Polls while the quit dialog shows. Once no phone has work left, the wait ends just as with
    // Quit Now; until then the label follows the kind of work, for instance from sending changes
    // to a sync.
    waitTimer_.setCallback([this] {
        const AppControllerServices::PhoneWork work = services_->pendingPhoneWork();
        if (work == AppControllerServices::PhoneWork::None) {
            endWait(true);
            return;
        }
        if (quitLabel_)
            quitLabel_->setText(quitWaitText(work));
    });
    fadeTimer_.setCallback([this] { fadeStep(); });
}

// The observers' callbacks capture this, so they have to go before the object does. The dialog may
// already have been deleted with its parent window; the QPointer is null then and the delete does
// nothing.
AppController::~AppController()
{
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    delete quitDialog_.data();
    // Another controller may have taken the shared place through its own awakeFromNib(); its entry
    // must survive this one's end.
    if (sharedInstance == this)
        sharedInstance = nullptr;
}

AppController* AppController::sharedAppController()
{
    return sharedInstance;
}

// The order counts: the defaults are registered before they are read, and the SyncML flag is set
// before openLogs(), which consults it to decide on the SyncML log.
void AppController::awakeFromNib()
{
    sharedInstance = this;
    // The refusal of a few old desktop-platform versions has nothing to check
    // here: this platform has no such versions.
    defaults().registerDefaults({{QLatin1String(appkeys::kEnableDebugging), QStringLiteral("YES")},
                                 {QLatin1String(appkeys::kEnableSyncMLProtocol), QStringLiteral("YES")}});
    debugEnabled_ = QuorvalisDebugging::sharedQuorvalisDebugging().isDebuggingON();
    if (!syncProtocolEnabled_)
        syncProtocolEnabled_ = defaults().boolValue(QLatin1String(appkeys::kEnableSyncMLProtocol));
    openLogs();

    platform::NotificationCenter& center = platform::NotificationCenter::defaultCenter();
    for (const char* name : {appkeys::kMediaCenterMainProgress, appkeys::kMarkReadChanged})
        center.addObserver(this, QLatin1String(name), nullptr,
                           [this](const platform::Notification&) { scheduleDockIconUpdate(); });
    center.addObserver(this, QLatin1String(appkeys::kReceivedNewSMS), nullptr,
                       [this](const platform::Notification& notification) { animateDockIcon(notification); });
    // The cast gives null under a plain QCoreApplication, which has no activation state; the
    // controller then simply goes without that signal.
    if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        connect(gui, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive)
                appHasBecomeActive();
        });
}

void AppController::appHasBecomeActive()
{
    if (GeneralSyncInfo::isGeneralSyncInfoAlloced())
        GeneralSyncInfo::sharedGeneralSyncInfo().trickleSyncEngine();
}

void AppController::openLogs()
{
    bool opened = true;
    // The call stands to the left of &&, so one log that fails does not keep the following ones
    // from being opened. The same holds for QuickLogInit() below, and however many fail, there is
    // one beep.
    for (const char* name : kStartLogs)
        opened = QVLogCreateAndOpen(QLatin1String(name)) && opened;
    opened = QuickLogInit() && opened;
    if (!opened)
        platform::gui::beep();
    QuickLogToNamedLog(qvlog::kXT, QLatin1String(kStartLine), QSysInfo::prettyProductName(), QSysInfo::productVersion());
    if (syncProtocolEnabled_)
        QVLogCreateAndOpen(QLatin1String(qvlog::kSyncML));
}

// A null argument brings back the default services, which keeps services_ non-null. The former
// object is destroyed here, so references obtained earlier from services() are invalid afterwards.
void AppController::setServices(std::unique_ptr<AppControllerServices> services)
{
    services_ = services ? std::move(services) : std::make_unique<AppControllerServices>();
}

QString AppController::dbName(int index) const
{
    if (index < 0 || index >= dbNames_.size())
        return QStringLiteral("ERROR");
    return dbNames_.at(index);
}

// The controller keeps ownership of the returned object. If the services return null, nothing is
// remembered and the next call asks them again.
QVUIKit* AppController::theQVUIKit()
{
    if (!wizardEntry_)
        wizardEntry_ = services_->makeWizardEntry();
    return wizardEntry_.get();
}

bool AppController::registerWindow(const void*)
{
    const bool before = anyWindowRegistered_;
    anyWindowRegistered_ = true;
    return before;
}

// Accepts a stored number from 1 up to the largest int. The range is tested on the 64-bit value
// before narrowing: 3000000000 is above 2147483647, so it is replaced by 61 instead of being cut
// to some other number. Text such as "30" is not a numeric kind and is replaced as well.
int AppController::getEmptyTrashPeriod()
{
    const QString key = QLatin1String(appkeys::kEmptyTrashAfter);
    const QVariant stored = defaults().object(key);
    const platform::values::Kind kind = platform::values::kindOf(stored);
    const bool numeric = kind == platform::values::Kind::Signed || kind == platform::values::Kind::Unsigned
        || kind == platform::values::Kind::Floating;
    const qlonglong days = numeric ? platform::values::toLongLong(stored) : 0;
    if (days > 0 && days <= std::numeric_limits<int>::max())
        return int(days);
    defaults().setObject(key, kDefaultEmptyTrashPeriod);
    defaults().synchronize();
    return kDefaultEmptyTrashPeriod;
}

// lstat() looks at the link itself and stat() at its target. Both fill the same buffer, so the
// link test must come before the second call. A path that does not exist, or one that is no link,
// gives false.
bool AppController::isDeadAlias(const QString& path)
{
    struct stat st;
    const QByteArray name = QFile::encodeName(path);
    return ::lstat(name.constData(), &st) == 0 && S_ISLNK(st.st_mode) && ::stat(name.constData(), &st) != 0;
}

// The caller owns the box, even when it has a parent window. Without a window the question blocks
// the whole application instead of just one window.
QMessageBox* AppController::makeDeadAliasQuestion(const QString& path, QWidget* window) const
{
    auto* box = new QMessageBox(window);
    box->setIcon(QMessageBox::Warning);
    box->setWindowTitle(text(appkeys::kAliasNotFound));
    box->setText(text(appkeys::kWarning));
    box->setInformativeText(text(appkeys::kAliasNotFoundMsg).arg(path));
    platform::gui::showPlainText(box);
    QPushButton* quit = box->addButton(text(appkeys::kAliasQuit), QMessageBox::AcceptRole);
    box->addButton(text(appkeys::kAliasDelete), QMessageBox::DestructiveRole);
    // Return and Escape both lead to the button that keeps the alias, so deleting takes a
    // deliberate click. askKillDeadAlias() also recognizes the answer by comparing with this
    // default button.
    box->setDefaultButton(quit);
    box->setEscapeButton(quit);
    box->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    return box;
}

bool AppController::askKillDeadAlias(const QString& path, QWidget* window)
{
    platform::gui::beep();
    std::unique_ptr<QMessageBox> box(makeDeadAliasQuestion(path, window));
    box->exec();
    return box->clickedButton() != box->defaultButton();
}

// Takes the leading digits of each part and stops at the first part without any, or with a number
// too large for 64 bits. "3.12b.4" gives "3", "c" and "4", joined as "3c4"; "1.x.5" stops at "x"
// and gives "1".
QString AppController::updateVersionCode(const QString& version)
{
    QString code;
    static const QRegularExpression number(QStringLiteral("^\\d+"));
    for (const QString& part : version.split(QLatin1Char('.'))) {
        const QRegularExpressionMatch match = number.match(part);
        if (!match.hasMatch())
            break;
        bool ok = false;
        const qulonglong value = match.captured().toULongLong(&ok);
        if (!ok)
            break;
        code += QString::number(value, 16);
    }
    return code;
}

// An entry counts as missing when the lookup gives nothing or just the key itself.
bool AppController::hasWebAddress(const char* key)
{
    const QString address = text(key);
    return !address.isEmpty() && address != QLatin1String(key);
}

void AppController::openWebAddress(const char* key)
{
    if (hasWebAddress(key))
        LaunchQVURL(text(key));
}

void AppController::check4Updates()
{
    if (!hasWebAddress(appkeys::kUpdate))
        return;
    // The address carries a placeholder for the version code: version 2.1.10 puts "21a" in its
    // place.
    LaunchQVURL(text(appkeys::kUpdate).arg(updateVersionCode(QCoreApplication::applicationVersion())));
}

bool AppControllerServices::openManualDocument(std::optional<unsigned> bookmark)
{
    return ManualDocument::openManualDocument(bookmark);
}

// Tries one way after another and stops at the first that works: the debugging information, the
// manual document, a manual file in the program's folder, and last the message.
void AppController::openManual(bool fromHelpKey, bool shift, std::optional<unsigned> bookmark)
{
    if (!fromHelpKey && shift && services_->sendDebuggingInfo())
        return;
    if (services_->openManualDocument(bookmark))
        return;
    const QString beside = QFileInfo(QCoreApplication::applicationDirPath()).absoluteFilePath() + QLatin1Char('/')
        + text(appkeys::kManual);
    // LaunchQVURL() reports success with 0; any other result leads on to the message.
    if (hasWebAddress(appkeys::kManual) && QFileInfo(beside).isFile() && LaunchQVURL(QUrl::fromLocalFile(beside).toString()) == 0)
        return;
    // No help system to fall back on here: say where the manual was looked for.
    if (!manualMessage_) {
        manualMessage_ = new QMessageBox(QMessageBox::Information, text(appkeys::kManualNotInstalled),
                                         text(appkeys::kManualNotInstalled), QMessageBox::Ok, mainWindow_);
        manualMessage_->setObjectName(QStringLiteral("manualMissingMessage"));
        manualMessage_->setAttribute(Qt::WA_DeleteOnClose);
    }
    manualMessage_->setInformativeText(
        text(appkeys::kManualNotInstalledInfo).arg(ManualDocument::manualSearchPaths().join(QLatin1Char('\n'))));
    platform::gui::showPlainText(manualMessage_);
    manualMessage_->show();
    manualMessage_->raise();
}

// Works as a toggle. Switching off also deletes the marker file, while switching on does not
// create one. The off state has to be stored explicitly, because the registered default is "YES".
void AppController::enableDebugging()
{
    if (syncProtocolEnabled_) {
        QFile::remove(QuorvalisDebugging::homeMarkerPath(QLatin1String(appkeys::kSyncMLDebuggingMarker)));
        syncProtocolEnabled_ = false;
    } else {
        syncProtocolEnabled_ = true;
        QVLogCreateAndOpen(QLatin1String(qvlog::kSyncML));
    }
    defaults().setObject(QLatin1String(appkeys::kEnableSyncMLProtocol), syncProtocolEnabled_);
    defaults().synchronize();
}

dockbadges::Counts AppController::badgeCounts() const
{
    dockbadges::Counts counts;
    counts.unreadSMS = services_->checkUnreadSMS();
    counts.media = services_->checkForMediaProzesses(counts.conversions, counts.transfers);
    return counts;
}

// Starts from the plain icon each time, so new badges replace the old ones instead of being drawn
// over them.
void AppController::updateDockIcon()
{
    const QImage plain = platform::gui::image(QLatin1String(platform::gui::kProgramBundle), QLatin1String(appkeys::kApplicationIcon));
    QImage icon = dockbadges::drawIcon(plain, badgeCounts());
    // Setting the program's icon tells every widget of every window; an icon
    // whose badges did not change is left as it is.
    if (!dockIcon_.isNull() && icon == dockIcon_)
        return;
    dockIcon_ = std::move(icon);
    // Every window made sends its icon to the display, converted and copied
    // more than once, and every badge change sends it again for each window:
    // the windows get it at its size in points, a quarter of the pixels of
    // the drawing's double resolution.
    QImage windowIcon = dockIcon_.scaled(dockIcon_.deviceIndependentSize().toSize(), Qt::KeepAspectRatio,
                                         Qt::SmoothTransformation);
    // With a ratio of 1 each pixel is one point: a drawing of 256 pixels at ratio 2 becomes 128
    // pixels that still measure 128 points, where a ratio of 2 would make them 64.
    windowIcon.setDevicePixelRatio(1);
    QApplication::setWindowIcon(QIcon(QPixmap::fromImage(windowIcon)));
    dockIconToldAt_ = platform::Clock::instance().now();
}

// While an update is pending, further changes need nothing more, because the counts are read at
// the time of drawing.
void AppController::scheduleDockIconUpdate()
{
    if (dockIconUpdatePending_)
        return;
    dockIconUpdatePending_ = true;
    // Telling the windows of a new icon visits every widget of every window:
    // counts that move on each message read or each file copied are drawn on
    // the next turn after a quiet second, else once at that second's end.
    auto update = [this] {
        // Cleared before drawing, so that a change told during updateDockIcon() can schedule
        // another update.
        dockIconUpdatePending_ = false;
        updateDockIcon();
    };
    // If the windows were told at 10.0, a change at 10.3 waits 0.7 seconds, while one at 11.5 gets
    // -0.5 and is drawn on the next turn. The initial value of minus one interval spares the first
    // change the wait.
    if (const double wait = dockIconToldAt_ + kDockIconInterval - platform::Clock::instance().now(); wait > 0) {
        dockIconTimer_.setCallback(std::move(update));
        dockIconTimer_.start(wait);
    } else {
        platform::runloop::performOnMainThread(std::move(update), this);
    }
}

// The two settings act independently: kDockNotify asks for the window alert and kShowInfoPanel
// decides on the beep. A notification without a sender, or from a sender without settings, has no
// effect.
void AppController::animateDockIcon(const platform::Notification& notification)
{
    if (!notification.sender)
        return;
    const std::optional<QVariantMap> settings = services_->deviceSettings(notification.sender);
    if (!settings)
        return;
    const bool sound = platform::values::toBool(settings->value(QLatin1String(appkeys::kShowInfoPanel)));
    // A duration of 0 keeps the alert up until the window becomes active.
    if (platform::values::toBool(settings->value(QLatin1String(appkeys::kDockNotify))))
        QApplication::alert(mainWindow_, 0);
    if (sound)
        platform::gui::beep();
}

// Repeated requests are harmless at each stage: ignored once terminating or while documents are
// closing, and answered by raising the dialog while it shows.
void AppController::requestQuit()
{
    if (terminating_)
        return;
    if (quitDialog_) {
        quitDialog_->raise();
        return;
    }
    if (quittingDocuments_)
        return;
    services_->setQuitRequested(true);
    // Set before the call, since the callback clears it and could otherwise be overtaken by this
    // assignment.
    quittingDocuments_ = true;
    const bool closing = services_->closeAllDocuments([this](bool closed) {
        quittingDocuments_ = false;
        if (closed) {
            continueQuit();
            return;
        }
        // A phone window stays open: the quit stops, and its window shows why.
        services_->setQuitRequested(false);
        platform::gui::beep();
    });
    // False means that no answer is to be waited for, so the quit goes on right here; otherwise
    // the callback decides.
    if (!closing) {
        quittingDocuments_ = false;
        continueQuit();
    }
}

void AppController::continueQuit()
{
    if (PreferenceHandler::sharedPreferenceHandler().doWarnOnQuit() && services_->anyBackupPending())
        askToWait();
    else
        terminate();
}

void AppController::askToWait()
{
    if (quitDialog_)
        return;
    auto* dialog = new QDialog(mainWindow_);
    dialog->setObjectName(QStringLiteral("quitDialog"));
    dialog->setWindowTitle(tr("Quit"));
    dialog->setWindowModality(Qt::WindowModal);
    auto* spinner = new QVLargeSpinProgress(dialog);
    spinner->setSpinColor(QColor(90, 90, 90));
    spinner->setFixedSize(32, 32);
    // The work may have ended since continueQuit() asked. The dialog then opens with the general
    // sentence, and the first tick of waitTimer_ that still finds no work closes it and quits.
    AppControllerServices::PhoneWork work = services_->pendingPhoneWork();
    if (work == AppControllerServices::PhoneWork::None)
        work = AppControllerServices::PhoneWork::Jobs;
    auto* label = new QLabel(quitWaitText(work), dialog);
    label->setObjectName(QStringLiteral("quitWaitText"));
    label->setWordWrap(true);
    auto* cancel = new QPushButton(tr("&Cancel"), dialog);
    cancel->setObjectName(QStringLiteral("quitCancel"));
    auto* now = new QPushButton(tr("&Quit Now"), dialog);
    now->setObjectName(QStringLiteral("quitNow"));
    // Return therefore cancels the quit; dropping running work takes the other button.
    cancel->setDefault(true);
    connect(cancel, &QPushButton::clicked, this, [this] { didEndAskToWaitSheet(QDialog::Rejected); });
    connect(now, &QPushButton::clicked, this, [this] { didEndAskToWaitSheet(QDialog::Accepted); });
    // Covers Escape and the window's close button, which press neither of the two buttons.
    connect(dialog, &QDialog::rejected, this, [this] { didEndAskToWaitSheet(QDialog::Rejected); });
    auto* top = new QHBoxLayout;
    top->addWidget(spinner, 0, Qt::AlignTop);
    top->addWidget(label, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cancel);
    buttons->addWidget(now);
    auto* layout = new QVBoxLayout(dialog);
    layout->addLayout(top);
    layout->addLayout(buttons);
    quitDialog_ = dialog;
    quitSpinner_ = spinner;
    quitLabel_ = label;
    spinner->startAnimation();
    dialog->show();
    // Repeats until endWait() or terminate() stops it.
    waitTimer_.start(kAskToWaitSlice, true);
}

QString AppController::quitWaitText(AppControllerServices::PhoneWork work)
{
    switch (work) {
    case AppControllerServices::PhoneWork::SendingChanges:
        return tr("The changes are being sent to the phone. The program quits as soon as they have been sent.");
    case AppControllerServices::PhoneWork::Sync:
        return tr("A phone is still syncing. The program quits as soon as the sync has finished.");
    case AppControllerServices::PhoneWork::Backup:
        return tr("A phone is still making its backup. The program quits as soon as it has finished.");
    case AppControllerServices::PhoneWork::Jobs:
    case AppControllerServices::PhoneWork::None:
        break;
    }
    return tr("A phone is still working. The program quits as soon as its jobs have finished.");
}

void AppController::didEndAskToWaitSheet(int returnCode)
{
    // endWait() clears quitDialog_ first, so a second answer from the same dialog, such as a late
    // rejected signal, ends here.
    if (!quitDialog_)
        return;
    if (returnCode == QDialog::Accepted)
        quitNow();
    else
        quitCancel();
}

void AppController::quitNow()
{
    endWait(true);
}

void AppController::quitCancel()
{
    if (quitSpinner_)
        quitSpinner_->stopAnimation();
    endWait(false);
}

// The parameter tells whether the quit goes on: true after Quit Now or when the work has ended,
// false after a cancel, which takes the quit request back and leaves the program running.
void AppController::endWait(bool stopped)
{
    waitTimer_.stop();
    if (QDialog* dialog = quitDialog_) {
        // Forgotten before it is hidden, so that signals from the closing dialog find none. It is
        // deleted later because this may be running inside a click handler of one of its own
        // buttons.
        quitDialog_ = nullptr;
        dialog->hide();
        dialog->deleteLater();
    }
    if (!stopped) {
        services_->setOverwriteBackupWait(false);
        services_->setQuitRequested(false);
        return;
    }
    // After Quit Now a backup can still be pending and is cancelled first; when the work ended by
    // itself there is usually nothing to cancel.
    if (services_->anyBackupPending())
        doSafeQuit();
    services_->setOverwriteBackupWait(true);
    // Queued instead of called, so that the click handler or timer callback that led here returns
    // before the program is taken down.
    platform::runloop::performOnMainThread([this] { terminate(); }, this);
}

// Each pass tries to close another document and stops when none is left. The limit is 12 passes of
// 0.05 seconds, 0.6 in all; with the fade's 0.2 this stays below a second.
void AppController::doSafeQuit()
{
    services_->doCancelDocuments();
    platform::runloop::waitUntil([this] { return !services_->closeSafeFirstDoc(); }, kSafeQuitSlice, kSafeQuitMaxPasses);
}

void AppController::terminate()
{
    if (terminating_)
        return;
    // Not reset anywhere, so from here on the quit cannot be cancelled or started again.
    terminating_ = true;
    waitTimer_.stop();
    // The phones' documents end once every window is hidden (endQuit): a
    // phone's goodbye and its archive's last saves, megabytes at ten
    // thousand contacts, would hold the window as it fades.
    services_->holdClosedDocuments();
    services_->terminateUSBCopies();
    services_->saveTrashChangesIfAny();
    platform::NotificationCenter::defaultCenter().post(QLatin1String(appkeys::kAppWillQuit));
    // Sheets still open (a message the quit was asked over) go first: their
    // answers no longer matter.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* sheet = qobject_cast<QDialog*>(widget);
        // Hiding also ends the event loop of a dialog run with exec(), which would otherwise keep
        // its caller waiting during the quit.
        if (sheet && sheet->isVisible() && sheet->isModal())
            sheet->hide();
    }
    if (mainWindow_ && mainWindow_->isVisible()) {
        // Starts from the window's present opacity, so a window that is already translucent does
        // not flash up before fading.
        fadeAlpha_ = mainWindow_->windowOpacity();
        fadeTimer_.start(kFadeInterval, true);
        return;
    }
    endQuit();
}

void AppController::hideAllWindows()
{
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget* window : windows)
        window->hide();
    // Hidden on the screen now, not at the next pass of an event loop.
    QApplication::sync();
}

// The last step, with or without a fade. The documents held back in terminate() are released only
// after the windows are gone, so that their slow saving is not seen, and the exit has to follow
// that release.
void AppController::endQuit()
{
    hideAllWindows();
    GuiGapWatch::windowsHidden();
    services_->removeClosedDocuments();
    exit_(0);
}

void AppController::fadeStep()
{
    // The window can be destroyed between two steps; the quit must still come to its end.
    if (!mainWindow_) {
        fadeTimer_.stop();
        endQuit();
        return;
    }
    fadeAlpha_ -= kFadeStep;
    // From 1.0 the steps give 0.8, 0.6, 0.4, 0.2 and then about 0, so the fifth ends the fade
    // after 0.2 seconds. The small tolerance absorbs rounding, which could otherwise leave a tiny
    // remainder and cost another step.
    if (fadeAlpha_ > 1e-6) {
        mainWindow_->setWindowOpacity(fadeAlpha_);
        return;
    }
    fadeTimer_.stop();
    mainWindow_->setWindowOpacity(0);
    mainWindow_->hide();
    endQuit();
}

void AppController::setMainWindow(QWidget* window)
{
    mainWindow_ = window;
    if (QCoreApplication* app = QCoreApplication::instance()) {
        // Removing the filter first keeps it installed just once when the window is replaced, and
        // a null window leaves it off. It sits on the application because the key goes to the
        // sheet and not to the main window.
        app->removeEventFilter(this);
        if (window)
            app->installEventFilter(this);
    }
}

bool AppController::eventFilter(QObject* watched, QEvent* event)
{
    // A sheet (window-modal) on the main window blocks the shortcuts of its
    // menus, so Quit's key reaches the sheet as a plain key press: it quits
    // all the same. Without a sheet the shortcut takes the key first.
    if (event->type() == QEvent::KeyPress && mainWindow_ && QApplication::activeModalWidget()) {
        const auto* key = static_cast<const QKeyEvent*>(event);
        QAction* quit = mainWindow_->findChild<QAction*>(QStringLiteral("quitAction"));
        // A key held down triggers once, since its repeats are skipped. A disabled action or one
        // without a shortcut lets the key pass on to the sheet.
        if (quit && quit->isEnabled() && !key->isAutoRepeat() && !quit->shortcut().isEmpty()
            && QKeySequence(key->keyCombination()) == quit->shortcut()) {
            quit->trigger();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

// The handler has to be callable: endQuit() calls it without a test, and an empty std::function
// would throw there.
void AppController::setExitHandler(std::function<void(int)> handler)
{
    exit_ = std::move(handler);
}

QString AppController::ourApplicationSupportFolder()
{
    return platform::paths::mapHomePath(QStringLiteral("~/Library/Application Support/") + QLatin1String(kApplicationSupportName));
}

// Deletes whatever ourApplicationSupportFolder() names, with everything in it and without asking,
// so a change to that path also changes what is lost here.
void AppController::createPristineEnvironment()
{
    defaults().remove(QLatin1String(appkeys::kDevices));
    defaults().remove(QLatin1String(appkeys::kHistoryDevices));
    defaults().synchronize();
    QDir(ourApplicationSupportFolder()).removeRecursively();
}

// Append mode creates a missing file and keeps the contents of an existing one: two calls on a new
// path leave "nixnix". A missing folder makes the open fail, and a partial write counts as failure
// too.
bool AppController::createDummyFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    return file.write(kDummyBytes, 3) == 3;
}
