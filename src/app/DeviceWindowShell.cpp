/*
 * Fills the phone windows' table of makers with functions of the application shell, so that the
 * windows reach the shell through function objects. install stores the lambdas and sets up
 * OrganizerView; the lambdas run later, when a window calls them. The debugging panel and the
 * unsaved-changes check are ordinary functions that two of the lambdas forward to.
 */
#include "app/DeviceWindowShell.h"

#include "app/DeviceInspector.h"
#include "app/MainWindow.h"
#include "app/TarnexController.h"
#include "app/TarnexKeys.h"
#include "app/TarnexWindow.h"

#include "devicewindow/DeviceWindowKeys.h"
#include "devicewindow/DeviceWindowMakers.h"
#include "foundation/LogReport.h"
#include "organizer/container/OrganizerView.h"
#include "phone/MFDevice.h"
#include "phone/OrganizerArchive.h"
#include "platform/Localization.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace devicewindowshell {

namespace {

QString shellText(const char* key)
{
    return platform::localizedString(QLatin1String(key));
}

} // namespace

QDialog* makeDebuggingPanel(QWidget* window)
{
    using namespace tarnexkeys;
    // The parent window owns the panel. It does not delete itself on closing, so after done it
    // lives on, hidden, until its parent goes or the caller deletes it.
    auto* panel = new QDialog(window, Qt::Sheet);
    panel->setObjectName(QStringLiteral("sendMailSheet"));
    panel->setWindowModality(Qt::WindowModal);
    panel->setWindowTitle(shellText(kSendDebuggingInfoTitle));
    auto* layout = new QVBoxLayout(panel);
    auto* text = new QLabel(shellText(kSendDebuggingInfoMsg), panel);
    text->setWordWrap(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    layout->addWidget(text);
    auto* buttons = new QDialogButtonBox(panel);
    // Buttons with ActionRole do not end the dialog, so the panel stays open after a report was
    // sent or its folder shown.
    QPushButton* mail = buttons->addButton(shellText(kSendWithMail), QDialogButtonBox::ActionRole);
    mail->setObjectName(QStringLiteral("sendWithMail"));
    QPushButton* folder = buttons->addButton(shellText(kShowReportFolder), QDialogButtonBox::ActionRole);
    folder->setObjectName(QStringLiteral("tellFinderToShow"));
    QPushButton* ok = buttons->addButton(shellText(kOK), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("sendMailOK"));
    ok->setDefault(true);
    layout->addWidget(buttons);
    // Without a mail program the folder is shown, to attach the report by hand.
    QObject::connect(mail, &QPushButton::clicked, panel, [] {
        if (!QVSendLogFileReport(1))
            QVSendLogFileReport(0);
    });
    QObject::connect(folder, &QPushButton::clicked, panel, [] { QVSendLogFileReport(0); });
    // 1 equals QDialog::Accepted; leaving the panel with Escape gives 0 instead.
    QObject::connect(ok, &QPushButton::clicked, panel, [panel] { panel->done(1); });
    return panel;
}

bool archiveHasUnsavedChanges(MFDevice& device)
{
    OrganizerArchive* archive = device.archive();
    // Present only because isSomethingDirty takes it; the value is not used for the answer.
    bool canDiscard = false;
    return archive && archive->isSomethingDirty(&canDiscard);
}

void install()
{
    devicewindowmakers::Makers& makers = devicewindowmakers::makers();
    // The order matters: windowDidLoad fills the fields from what setDeviceDict stored. The
    // inspector is returned without being shown and deletes itself on closing, so a caller that
    // keeps the pointer must watch for its end.
    makers.deviceInspector = [](const QVariantMap& entry, const QVariantMap& row,
                                const std::optional<QVariantMap>& general, QWidget* window) -> QWidget* {
        auto* inspector = new DeviceInspector(window);
        inspector->setAttribute(Qt::WA_DeleteOnClose);
        inspector->setDeviceDict(entry, row, general);
        inspector->windowDidLoad();
        return inspector;
    };
    makers.debuggingPanel = [](QWidget* window) { return makeDebuggingPanel(window); };
    makers.isArchiveDirty = [](MFDevice& device) { return archiveHasUnsavedChanges(device); };
    makers.addShellMenus = [](QMenuBar& bar) { mainwindow::addShellMenus(bar); };
    OrganizerView::install();
    makers.connectionLost = [](const QString& phoneName) {
        // Looked up at each call, not captured at install, so a controller made later is found
        // too; without one the loss is not announced here.
        TarnexController* main = TarnexController::sTarnexController();
        if (!main)
            return;
        main->switchToNamedPane(QLatin1String(tarnexkeys::kSelectKnownDevice), -1);
        // The localized text marks the place of the name with "%@": "%@ is gone" and the phone
        // "Red" give "Red is gone".
        main->setMessageText(
            shellText(devicewindowkeys::kConnectionLostFormat).replace(QLatin1String("%@"), phoneName));
        // show brings back a hidden window, raise puts it above the phone windows, and
        // activateWindow asks for the keyboard focus.
        if (QWidget* window = main->mainWindow()) {
            window->show();
            window->raise();
            window->activateWindow();
        }
    };
}

} // namespace devicewindowshell
