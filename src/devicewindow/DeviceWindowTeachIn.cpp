// The phone window's roads into the teach-in sheet: adding a phone (Phone >
// Add Phone…, a stale pairing, the connection center's "Wizard" state), the
// hand-over once the application has made the phone's connection, and the
// scan-on-connect sheet.
#include "devicewindow/DeviceWindowController.h"

#include "devicewindow/DeviceWindowCenters.h"
#include "devicewindow/DeviceWindowKeys.h"
#include "devicewindow/HistoryView.h"
#include "devicewindow/MobileFinderView.h"
#include "devicewindow/TeachInPrefsHandler.h"

#include "phone/MFDevice.h"
#include "platform/Localization.h"
#include "platform/RunLoop.h"
#include "platform/gui/SheetFit.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>

#include <memory>
#include <utility>

using namespace devicewindowkeys;

// Creates the handler on first use and keeps it. Callers still test the result for null. Code that
// should act only on an existing handler, such as showConnected, reads teachInPrefs_ directly
// instead.
TeachInPrefsHandler* DeviceWindowController::getTeachInPrefs()
{
    if (!teachInPrefs_)
        teachInPrefs_ = TeachInPrefsHandler::getTeachInPrefsHandler(this);
    return teachInPrefs_;
}

void DeviceWindowController::scanForBTDevices()
{
    // The environment check is made only when a history view exists; without one the wizard opens
    // straight away.
    if (centers_ && centers_->historyView() && !centers_->historyView()->checkRunningEnviroment())
        return;
    openWizzard();
}

void DeviceWindowController::showWindowToAddPhone(const QString& wizardState)
{
    showWindow();
    if (window_) {
        window_->raise();
        window_->activateWindow();
    }
    // Once the window has shown, the teach-in sheet is built on turns of
    // its own (its page, then its panes), the window grown to hold it on the
    // next, and the sheet opened and started on the one after: through the
    // connection center's state when one is given, else as Phone > Add
    // Phone… does.
    auto grown = std::make_shared<bool>(false);
    // Runs once per timer turn and restarts the timer until the preparation is done. If two parts
    // must be built, turns one and two build them, turn three grows the window and turn four opens
    // the sheet. Each turn checks closing_ first, since the window may have begun to close in
    // between. With no handler, the first turn goes straight to the opening step.
    addPhoneTimer_.setCallback([this, wizardState, grown] {
        if (closing_)
            return;
        TeachInPrefsHandler* handler = getTeachInPrefs();
        if (handler && !handler->hasTeachInSheet()) {
            handler->buildTeachInSheetPart();
            addPhoneTimer_.start(0);
            return;
        }
        // The exchange sets the flag as it tests it, so the window grows once per call. The flag
        // is shared because the callback has to remember it from one turn to the next.
        if (handler && !std::exchange(*grown, true)) {
            platform::gui::SheetFit::growWindowAhead(handler->teachInPanelSheet());
            addPhoneTimer_.start(0);
            return;
        }
        if (wizardState.isEmpty())
            scanForBTDevices();
        else
            callExecuteStateInfo(wizardState);
    });
    addPhoneTimer_.start(0);
}

// Opens the teach-in sheet here only if this window has no phone, neither connected nor known to
// the host. Otherwise a new window is made and the wizard state is sent there, leaving this one as
// it is.
void DeviceWindowController::openWizzard()
{
    if (mfDevice_ || host_->hasDevice(this)) {
        DeviceWindowController* other = host_->newDocumentWindow();
        if (!other)
            return;
        // The new window, built on this turn, shows on the next.
        const QString state = QString::fromLatin1(kStateWizard).arg(QLatin1String(kBackupCenter));
        QPointer<DeviceWindowController> later = other;
        // The call is tied to the new window, not to this one, and checks that it still exists and
        // is not closing.
        platform::runloop::performAfterDelay(
            other, QStringLiteral("showWindowToAddPhone"), 0,
            [later, state] {
                if (later && !later->isClosing())
                    later->showWindowToAddPhone(state);
            },
            other);
        return;
    }
    if (!window_)
        return;
    TeachInPrefsHandler* handler = getTeachInPrefs();
    // The sheet is requested only when the queue runs this callback. ended() must be called on
    // both paths: at once when no sheet comes, otherwise after the sheet has finished.
    sheets_->begin([this, handler](SheetQueue::Ended ended) {
        QDialog* sheet = handler ? handler->startWizardTeachIn(this, &modeTeachIn_) : nullptr;
        if (!sheet) {
            ended();
            return;
        }
        connect(
            sheet, &QDialog::finished, this,
            [this, ended](int code) {
                progressSheetDidEnd(code);
                ended();
            },
            Qt::SingleShotConnection);
        sheet->open();
    });
}

void DeviceWindowController::processWizardState(const QString& state)
{
    // Only the part before the first tab counts, so "Wizard" followed by a tab and a center name
    // matches. Other states are ignored.
    if (state.section(QLatin1Char('\t'), 0, 0) == QLatin1String("Wizard"))
        openWizzard();
}

// Shared end of both teach-in paths, openWizzard and showRealTeachIn. The result code is not used:
// the file list is reloaded after a delay however the sheet ended.
void DeviceWindowController::progressSheetDidEnd(int)
{
    platform::runloop::performAfterDelay(
        this, QStringLiteral("reloadFiles"), kReloadFilesDelay,
        [this] {
            if (centers_)
                if (MobileFinderView* files = centers_->mobileFinderView())
                    files->reloadData(false);
        },
        this);
    if (teachInPrefs_ && teachInPrefs_->teachInPanelSheet())
        teachInPrefs_->teachInPanelSheet()->hide();
}

void DeviceWindowController::showTeachIn()
{
    overlay_->doCloseBusyOverlayImmediatly();
    TeachInPrefsHandler* handler = getTeachInPrefs();
    // The agent check runs the event loop: the window may close meanwhile.
    const QPointer<DeviceWindowController> self(this);
    // A true result ends the matter here, before any member is touched again. Only on false does
    // the code go on, and then it must first make sure that the controller still exists.
    if (handler && handler->windowsMobileAgentTransfer(mfDevice_, &modeTeachIn_))
        return;
    if (!self)
        return;
    showRealTeachIn();
}

void DeviceWindowController::showRealTeachIn()
{
    TeachInPrefsHandler* handler = getTeachInPrefs();
    if (!handler || !mfDevice_)
        return;
    int languageError = 0;
    QDialog* sheet = handler->showTeachIn(mfDevice_, &modeTeachIn_, &languageError);
    // A phone added from another window's teach-in arrives in a window whose
    // sheet is not up yet.
    if (sheet && !sheet->isVisible()) {
        sheets_->begin([this, sheet](SheetQueue::Ended ended) {
            connect(
                sheet, &QDialog::finished, this,
                [this, ended](int code) {
                    progressSheetDidEnd(code);
                    ended();
                },
                Qt::SingleShotConnection);
            sheet->open();
        });
    }
}

// Ends the teach-in before the menus, the summary and the file list are brought up to date for the
// phone.
void DeviceWindowController::showConnected()
{
    if (teachInPrefs_)
        teachInPrefs_->endTeachIn();
    validateMenus();
    showSummary();
    if (centers_)
        if (MobileFinderView* files = centers_->mobileFinderView())
            files->reloadData(false);
}

// The scan-on-connect sheet.

void DeviceWindowController::beginScanOnConnectSheet()
{
    if (!window_)
        return;
    // Built once and reused. Each later call only queues the same dialog again.
    if (!scanOnConnectSheet_) {
        auto* sheet = new QDialog(window_, Qt::Sheet);
        sheet->setObjectName(QStringLiteral("scanOnConnectSheet"));
        sheet->setWindowModality(Qt::WindowModal);
        auto* layout = new QVBoxLayout(sheet);
        auto* text = new QLabel(sheet);
        text->setObjectName(QStringLiteral("backupActionSOC"));
        text->setTextFormat(Qt::PlainText);
        text->setWordWrap(true);
        layout->addWidget(text);
        auto* bar = new QProgressBar(sheet);
        bar->setObjectName(QStringLiteral("backupIndicatorSOC"));
        // An empty range makes the bar show activity without a known end.
        bar->setRange(0, 0);
        bar->setTextVisible(false);
        layout->addWidget(bar);
        auto* row = new QHBoxLayout;
        row->addStretch(1);
        auto* skip = new QPushButton(platform::localizedString(QStringLiteral("Skip")), sheet);
        skip->setObjectName(QStringLiteral("skipButtonSOC"));
        skip->setDefault(true);
        row->addWidget(skip);
        layout->addLayout(row);
        connect(skip, &QPushButton::clicked, this, [this] { scanOnConnect_Skip(); });
        scanOnConnectSheet_ = sheet;
    }
    QDialog* sheet = scanOnConnectSheet_;
    sheets_->begin([this, sheet](SheetQueue::Ended ended) {
        // The connection must fire once only: the dialog is reused, and a lasting connection would
        // call the ended() of earlier rounds again at each later finish.
        connect(
            sheet, &QDialog::finished, this,
            [this, ended](int) {
                scanOnConnectSheetDidEnd();
                ended();
            },
            Qt::SingleShotConnection);
        sheet->open();
    });
}

void DeviceWindowController::scanOnConnect_Skip()
{
    // Mode 0 means there is nothing left to skip. As the mode is cleared before the sheet is
    // closed, a second click ends here.
    if (modeTeachIn_ == 0)
        return;
    modeTeachIn_ = 0;
    if (mfDevice_)
        mfDevice_->setModeTeachIn(0);
    // done() emits finished, which runs scanOnConnectSheetDidEnd and then releases the queue. By
    // then both this controller and the phone have mode 0.
    if (scanOnConnectSheet_ && scanOnConnectSheet_->isVisible())
        scanOnConnectSheet_->done(1);
}

void DeviceWindowController::scanOnConnectSheetDidEnd()
{
    if (scanOnConnectSheet_)
        scanOnConnectSheet_->hide();
    // However the sheet ended, the window moves on to the center held in initSwitchCenter_.
    if (centers_ && centers_->historyView())
        centers_->historyView()->switchToControlerCenter(initSwitchCenter_);
}
