// The main window and the desktop folder: its folders emptied (or nearly) by
// another program, its changes the hub held back, its files left out of the
// syncs and its syncs that failed, each said or asked in the main window.
#include "app/TarnexController.h"

#include "app/TarnexControllerParts.h"
#include "app/TarnexKeys.h"
#include "widgets/TarnexAlertSheet.h"

namespace {

using namespace tarnexkeys;

} // namespace

void TarnexController::desktopFoldersEmptied(const QStringList& folders, int files, int known,
                                             std::function<void(bool keep)> answer)
{
    const QString named = folders.join(QStringLiteral(", "));
    const QString question = files >= known
        ? fillFormat(countText(kDesktopFoldersEmptied, files), {named})
        : fillFormat(localized(kDesktopFoldersNearlyEmptied), {QString::number(files), QString::number(known), named});
    desktopEmptiedAsking_ = true;
    beginAlertSheet(
        localized(kDesktopFoldersEmptiedTitle), localized(kDesktopFoldersKeep), localized(kDesktopFoldersDelete),
        QString(),
        [this, files, answer = std::move(answer)](int code) {
            desktopEmptiedAsking_ = false;
            const bool keep = code != TarnexAlertSheet::kAlternateReturn;
            if (answer)
                answer(keep);
            setMessageText(countText(keep ? kDesktopFoldersKept : kDesktopFoldersDeleted, files));
        },
        question);
    // While it waits the phone is not in sync: a sync that has already said
    // so says now what waits.
    if (desktopEmptiedAsking_ && !syncing() && inSyncShown_) {
        notSyncedReason_ = localized(kDesktopHeldWaiting);
        showNotSynced();
    }
}

void TarnexController::desktopChangesHeld(const QString& reason, int deleted, int changed, bool deletesOnly,
                                          std::function<void(int answer)> answer)
{
    if (reason.isEmpty()) {
        // Answered (here, or the part went otherwise): a question still
        // queued or shown answers nothing any more.
        desktopHeld_.reset();
        return;
    }
    const bool asking = desktopHeld_ && desktopHeld_->asking;
    desktopHeld_ = DesktopHeld{reason, deleted, changed, deletesOnly, std::move(answer), asking};
    if (!asking)
        askAboutDesktopHeld();
    else if (desktopHeldSheet_)
        // The part changed while its question shows: the question names it
        // as it is now, and its answer is to this part.
        desktopHeldSheet_->redraw(localized(desktopHeldAlternate()), desktopHeldQuestion());
    // A sync that has already said it is in sync says now what waits.
    if (!syncing() && inSyncShown_) {
        notSyncedReason_ = localized(kDesktopHeldWaiting);
        showNotSynced();
    }
}

QString TarnexController::desktopHeldQuestion() const
{
    const DesktopHeld& held = *desktopHeld_;
    return held.deletesOnly && held.deleted > 0 ? fillFormat(countText(kDesktopHeldDeletions, held.deleted), {held.reason})
                                                : fillFormat(localized(kDesktopHeldChanges), {held.reason});
}

const char* TarnexController::desktopHeldAlternate() const
{
    const DesktopHeld& held = *desktopHeld_;
    return held.deletesOnly && held.deleted > 0 ? kDesktopFoldersDelete : kDesktopHeldApply;
}

void TarnexController::askAboutDesktopHeld()
{
    // Without its window yet, the first sync's end asks.
    if (!desktopHeld_ || !window_)
        return;
    desktopHeld_->asking = true;
    beginAlertSheet(
        localized(kDesktopHeldTitle), localized(kDesktopFoldersKeep), localized(desktopHeldAlternate()),
        localized(kDesktopHeldNotNow),
        [this](int code) {
            desktopHeldSheet_.clear();
            if (!desktopHeld_)
                return;
            desktopHeld_->asking = false;
            const DesktopHeld held = *desktopHeld_;
            const int answer = code == TarnexAlertSheet::kDefaultReturn ? kDesktopHeldAnswerKeep
                : code == TarnexAlertSheet::kAlternateReturn           ? kDesktopHeldAnswerApply
                                                                       : kDesktopHeldAnswerLater;
            if (answer == kDesktopHeldAnswerLater) {
                // It stays; the next sync's end asks again.
                notSyncedReason_ = localized(kDesktopHeldWaiting);
                showNotSynced();
                return;
            }
            // Answered: the store tells again if the part still waits.
            desktopHeld_.reset();
            if (held.answer)
                held.answer(answer);
            const int items = held.deleted + held.changed;
            if (answer == kDesktopHeldAnswerKeep)
                setMessageText(items > 0 ? countText(kDesktopHeldKept, items) : localized(kDesktopHeldKeptChanges));
            else if (held.deletesOnly && held.deleted > 0)
                setMessageText(countText(kDesktopFoldersDeleted, held.deleted));
            else
                setMessageText(localized(kDesktopHeldApplied));
        },
        desktopHeldQuestion(), TarnexAlertSheet::kDefaultHeight,
        [this](TarnexAlertSheet& sheet) {
            // Queued behind another sheet, the part may have changed (or
            // gone) before this one shows.
            desktopHeldSheet_ = &sheet;
            if (desktopHeld_)
                sheet.redraw(localized(desktopHeldAlternate()), desktopHeldQuestion());
        });
}

void TarnexController::desktopFileLeftOut(const QString& relative, const QString& reason)
{
    if (reason.isEmpty())
        leftOutFiles_.remove(relative);
    else
        leftOutFiles_.insert(relative, reason);
    if (!reason.isEmpty()) {
        leftOutFile_ = relative;
        leftOutText_ = fillFormat(localized(kDesktopFileLeftOut), {relative, reason});
        setMessageText(leftOutText_);
        return;
    }
    if (relative != leftOutFile_)
        return;
    clearMessageShown(leftOutText_);
    leftOutFile_.clear();
}

void TarnexController::desktopSyncFailed(const QString& folder, const QString& reason)
{
    if (reason.isEmpty()) {
        clearMessageShown(desktopFailureText_);
        return;
    }
    desktopFailureText_ = fillFormat(localized(kDesktopSyncFailed), {folder, reason});
    setMessageText(desktopFailureText_);
}

QString TarnexController::withFilesLeftOut(const QString& text) const
{
    if (leftOutFiles_.isEmpty())
        return text;
    // Two files with why; more by name, the first three.
    constexpr int kNamed = 3;
    const int count = int(leftOutFiles_.size());
    QStringList named;
    for (auto it = leftOutFiles_.cbegin(); it != leftOutFiles_.cend() && named.size() < kNamed; ++it)
        named << (count <= 2 ? it.key() + QStringLiteral(": ") + it.value() : it.key());
    QString list = named.join(count <= 2 ? QStringLiteral("; ") : QStringLiteral(", "));
    if (count > kNamed)
        list = fillFormat(localized(kFilesLeftOutMore), {list}).replace(QLatin1String("%d"), QString::number(count - kNamed));
    const QString inSync = localized(kInSyncEnd);
    const qsizetype at = text.indexOf(inSync);
    if (at < 0)
        return text + QLatin1Char(' ') + fillFormat(countText(kFilesLeftOut, count), {list});
    return text.left(at) + fillFormat(countText(kInSyncButLeftOut, count), {list}) + text.mid(at + inSync.size());
}
