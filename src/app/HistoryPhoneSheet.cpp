/*
 * Settles what happens to a removed phone's archive, from the question to the finished move. The
 * sheet's return code becomes an answer, a folder is picked if that answer needs one, the move
 * runs on a worker, and its result comes back to the main thread for the overlay, the warning and
 * the caller's callback. Each stage holds its own copies of the strings and a guarded pointer to
 * the host, because the host may be gone before the last stage runs.
 */
#include "app/HistoryPhoneSheet.h"

#include "app/AppLog.h"

#include "app/MatrixDeviceSelectionController.h"
#include "app/TarnexController.h"
#include "app/TarnexWindow.h"

#include "device/qvDeviceDB.h"
#include "devicewindow/DeviceWindowController.h"
#include "devicewindow/DeviceWindowKeys.h"
#include "foundation/FormattingUtil.h"
#include "phone/DeviceEntryMakers.h"
#include "platform/BackgroundPool.h"
#include "platform/Localization.h"
#include "platform/Paths.h"
#include "platform/RunLoop.h"
#include "widgets/FileDialogs.h"
#include "widgets/TarnexAlertSheet.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>

namespace {

// Empty until setFolderChooser() fills it; ask() then falls back to the folder dialog.
std::function<QString()>& historyPhoneFolderChooser()
{
    static std::function<QString()> chooser;
    return chooser;
}

QString historyPhoneText(const char* key)
{
    return platform::localizedString(QLatin1String(key));
}

} // namespace

QString HistoryPhoneSheet::archiveOf(const QVariantMap& entry)
{
    if (!DeviceWindowController::deviceHasHistory(entry))
        return QString();
    const QString path = devicematrix::mirrorArchivePath(entry);
    // Only a folder of its own is ever moved.
    return QFileInfo(path).isDir() ? QFileInfo(path).canonicalFilePath() : QString();
}

// A return code other than the two move buttons counts as Keep, so an unexpected way of closing
// the sheet never touches the archive.
HistoryPhoneSheet::Answer HistoryPhoneSheet::answerOf(int returnCode)
{
    switch (returnCode) {
    case TarnexAlertSheet::kAlternateReturn: return Answer::MoveTo;
    case TarnexAlertSheet::kOtherReturn: return Answer::MoveToTrash;
    default: return Answer::Keep;
    }
}

bool HistoryPhoneSheet::apply(Answer answer, const QString& archive, const QString& folder)
{
    if (archive.isEmpty())
        return false;
    switch (answer) {
    case Answer::Keep: return false;
    case Answer::MoveTo:
        // No folder chosen: the archive stays.
        return !folder.isEmpty() && MatrixDeviceSelectionController::saveArchiveTo(archive, folder);
    // An empty folder is what selects the trash in saveArchiveTo(). That is why MoveTo tests its
    // folder first: a cancelled choice passed on unchecked would send the archive to the trash.
    case Answer::MoveToTrash: return MatrixDeviceSelectionController::saveArchiveTo(archive, QString());
    }
    return false;
}

void HistoryPhoneSheet::ask(TarnexController& host, const QString& archive, const QString& phoneName,
                            std::function<void(Answer, bool)> done)
{
    // The button order below matches answerOf(): Keep is the default, MoveTo the alternate and
    // MoveToTrash the other button.
    QPointer<TarnexController> guard(&host);
    host.beginAlertSheet(
        historyPhoneText(kTitle).arg(phoneName), historyPhoneText(kKeep), historyPhoneText(kMoveTo),
        historyPhoneText(kMoveToTrash),
        [guard, archive, done](int code) {
            const Answer answer = answerOf(code);
            QString folder;
            if (answer == Answer::MoveTo) {
                auto& chooser = historyPhoneFolderChooser();
                folder = chooser
                    ? chooser()
                    : filedialogs::existingDirectory(guard ? static_cast<QWidget*>(guard->mainWindow()) : nullptr,
                                                     historyPhoneText(kChooseFolder));
            }
            // Nothing is to be moved, so the caller hears at once and neither the overlay nor a
            // worker starts.
            if (answer == Answer::Keep || (answer == Answer::MoveTo && folder.isEmpty())) {
                if (done)
                    done(answer, false);
                return;
            }
            // A move onto another disk copies the whole archive: it runs on
            // a worker under the busy overlay, never on the event loop.
            if (guard)
                guard->doShowBusyOverlay(true, 0, nullptr);
            platform::startInBackground([guard, archive, done, answer, folder] {
                const bool moved = apply(answer, archive, folder);
                // Widgets may be touched on the main thread only, so the worker just carries the
                // guard along and the result is handled there.
                platform::runloop::performOnMainThread([guard, archive, done, answer, moved] {
                    if (guard)
                        guard->doCloseBusyOverlayImmediatly();
                    if (!moved) {
                        // Nothing was lost: the archive is where it was, and
                        // the user is told so.
                        qCWarning(lcApp) << "The archive could not be moved:" << archive;
                        if (guard)
                            guard->beginAlertSheet(
                                historyPhoneText(kMoveFailed), historyPhoneText("OK"), QString(), QString(), [](int) {},
                                QString());
                    }
                    // Called even when the host is gone, and after the overlay has closed.
                    if (done)
                        done(answer, moved);
                });
            });
        },
        historyPhoneText(kMessage));
}

void HistoryPhoneSheet::setFolderChooser(std::function<QString()> chooser)
{
    historyPhoneFolderChooser() = std::move(chooser);
}
