/*
 * Merges two file lists of a phone's archive into one timeline and loads a chosen point of it back
 * into the phone. setMFDevice builds the timeline and drops any earlier choice; chooseSnapshot
 * then records the choice, moves the phone to the matching files and announces it. The choice is
 * an index into the timeline, so it holds only until the next setMFDevice.
 */
#include "devicewindow/TimeController.h"

#include "devicewindow/ToolView.h"

#include "devicewindow/DeviceWindowLog.h"

#include "foundation/FormattingUtil.h"

#include "phone/HistoryName.h"
#include "phone/MFDevice.h"
#include "platform/Localization.h"

#include <QFileInfo>
#include <QLocale>

#include <algorithm>
#include <map>

QList<TimeController::Snapshot> TimeController::snapshotsOf(const QStringList& states,
                                                            const QStringList& organizerFiles,
                                                            QStringList* unreadable)
{
    // Keyed by time, the map both sorts the snapshots oldest first and joins a state and an
    // organizer file of the same time into one entry. Of two files in one list with the same time,
    // the later in the list wins.
    std::map<QDateTime, Snapshot> byTime;
    const auto collect = [&](const QStringList& files, const char* prefix, bool state) {
        for (int index = 0; index < files.size(); ++index) {
            const QDateTime time = historyname::timeOfName(QFileInfo(files.at(index)).fileName(), QLatin1String(prefix));
            if (!time.isValid() || !QFileInfo(files.at(index)).isFile()) {
                if (unreadable)
                    unreadable->append(files.at(index));
                // Skipping a file does not shift the others: the stored indexes count positions in
                // the lists as passed in, which the device's jump calls expect.
                continue;
            }
            Snapshot& made = byTime[time];
            made.time = time;
            (state ? made.stateIndex : made.organizerIndex) = index;
            made.backup = made.backup || state;
        }
    };
    collect(states, kStatePrefix, true);
    collect(organizerFiles, kOrganizerPrefix, false);
    QList<Snapshot> made;
    // A date that only one side has shows the other side as it was then.
    int lastState = -1;
    // With states at 10:00 and 12:00 and one organizer file at 11:00, the state and organizer
    // indexes come out as 0/-1, 0/0 and 1/0. The first keeps -1 because no organizer file is that
    // old.
    int lastOrganizer = -1;
    for (auto& [time, snapshot] : byTime) {
        if (snapshot.stateIndex < 0)
            snapshot.stateIndex = lastState;
        if (snapshot.organizerIndex < 0)
            snapshot.organizerIndex = lastOrganizer;
        lastState = snapshot.stateIndex;
        lastOrganizer = snapshot.organizerIndex;
        made.append(snapshot);
    }
    return made;
}

void TimeController::setMFDevice(MFDevice* device)
{
    device_ = device;
    snapshots_.clear();
    chosen_ = -1;
    if (!device)
        return;
    QStringList unreadable;
    snapshots_ = snapshotsOf(device->historyFiles(), device->historyOrganizerFiles(), &unreadable);
    for (const QString& path : std::as_const(unreadable))
        qCWarning(lcDeviceWindow) << "A snapshot of the archive cannot be read and is not shown:" << path;
}

QString TimeController::dateText(const QDateTime& time)
{
    // As the window's title has named the archive's times.
    return localizedDateText(time, DateForm::Short);
}

QString TimeController::snapshotName(const Snapshot& snapshot)
{
    return platform::localizedString(QLatin1String(snapshot.backup ? kBackupSnapshotKey : kSyncSnapshotKey))
        .arg(dateText(snapshot.time));
}

QString TimeController::chosenSnapshotName() const
{
    return chosen_ >= 0 && chosen_ < snapshots_.size() ? snapshotName(snapshots_.at(chosen_)) : QString();
}

QStringList TimeController::snapshotDates() const
{
    QStringList dates;
    for (const Snapshot& snapshot : snapshots_)
        dates.append(snapshotName(snapshot));
    return dates;
}

int TimeController::chooseSnapshot(int index)
{
    if (snapshots_.isEmpty())
        return -1;
    // An index of -1 therefore asks for the newest snapshot, which is last in the list.
    if (index < 0 || index >= snapshots_.size())
        index = int(snapshots_.size()) - 1;
    chosen_ = index;
    const Snapshot& snapshot = snapshots_.at(index);
    if (device_) {
        // The files last: the device's current time names their state.
        if (snapshot.organizerIndex >= 0)
            device_->jumpToOrganizerHistoryIndex(snapshot.organizerIndex);
        if (snapshot.stateIndex >= 0)
            device_->jumpToHistoryIndex(snapshot.stateIndex);
    }
    // Sent after the jumps, so directly connected slots find the choice recorded and the phone
    // already moved. An empty timeline returns earlier and sends nothing.
    Q_EMIT snapshotChosen(index);
    return index;
}
