/*
 * Copies a phone's data by running the data manager's backup under settings of its own, and keeps
 * counts of the files and organizer items found. A start saves the phone's backup mask and suffix
 * exceptions, puts its own in place and counts; a consumer that only scans is done then, otherwise
 * the backup container starts. The container's reports arrive in feedBack, which refreshes the
 * counts, closes the run when an end code comes and passes the report on. The phone's settings are
 * put back after a scan, a failed start, the job's end or destruction.
 */
#include "app/CopyDataFromMobileMachine.h"

#include "app/MirrovanceDevice.h"
#include "foundation/NamedLog.h"
#include "jobs/JobNames.h"
#include "jobs/QVActionContainer.h"
#include "phone/BackupRules.h"
#include "phone/DZDataManager.h"
#include "phone/DZDirectory.h"
#include "phone/MFDevice.h"
#include "phone/OrganizerArchive.h"
#include "phonejobs/BackUpContainer.h"
#include "platform/Clock.h"
#include "syncmodel/QVSyncElemList.h"

#include "app/AppLog.h"

#include <QFileInfo>

#include <algorithm>

namespace {

void log(const QString& text)
{
    QVLOG(qvlog::kXT, text);
}

// The items of an organizer type in the phone's archive; 0 without one.
int itemsOfType(MFDevice& device, int type)
{
    DeviceDataManager* data = device.dataManager();
    OrganizerArchive* archive = data ? data->archive() : nullptr;
    QVSyncElemList* list = archive ? archive->storage(type) : nullptr;
    return list ? list->count() : 0;
}

} // namespace

// Without a function from the caller the suffixes come from MirrovanceDevice. The counts are taken
// once here, so they can be read before any copying starts.
CopyDataFromMobileMachine::CopyDataFromMobileMachine(MirrovanceDevice& device, Extensions extensions)
    : _device(device.mfDevice())
    , _extensions(extensions ? std::move(extensions) : Extensions(&MirrovanceDevice::allowedFileExtensionsForType))
{
    QSet<QString> suffixes;
    for (int type : {MirrovanceDevice::kPictures, MirrovanceDevice::kVideos, MirrovanceDevice::kAudio})
        suffixes.unite(_extensions(type));
    // A name without a dot has an empty suffix; the entry is removed so that the exceptions hold
    // real suffixes only.
    suffixes.remove(QString());
    _exceptSuffixList = QStringList(suffixes.begin(), suffixes.end());
    // QSet has no fixed order of iteration; sorting gives the same list from run to run.
    _exceptSuffixList.sort();
    countFilesToCopy();
}

CopyDataFromMobileMachine::~CopyDataFromMobileMachine()
{
    if (_container) {
        // Unsubscribing comes before cancelling, so that a report caused by the cancel cannot
        // reach an object that is being destroyed.
        _container->stopFeedBackNotification(this);
        _container->cancelAction();
        _container.reset();
    }
    restoreSettings();
}

void CopyDataFromMobileMachine::countFilesToCopy()
{
    // The counts are gathered in a local and stored at the end, so each call replaces the old
    // figures instead of adding to them. Without a phone they all become 0.
    Counts counts;
    if (_device) {
        const QSet<QString> photos = _extensions(MirrovanceDevice::kPictures);
        const QSet<QString> movies = _extensions(MirrovanceDevice::kVideos);
        const QSet<QString> songs = _extensions(MirrovanceDevice::kAudio);
        auto* data = dynamic_cast<DZDataManager*>(_device->dataManager());
        // The tree as listed so far, walked without recursion and without
        // asking the phone for anything.
        QList<DZDirectoryEntry::Ptr> pending;
        if (data && data->root())
            pending.append(data->root());
        // The list serves as a stack: folders are taken from its end and their subfolders added
        // there. The order of the visits has no effect on the sums.
        while (!pending.isEmpty()) {
            const DZDirectoryEntry::Ptr entry = pending.takeLast();
            for (const DZDirectoryEntry::Ptr& child : entry->entriesNoUpdate()) {
                if (child->isSpeculative())
                    continue;
                if (child->isDirectory()) {
                    PhoneFileEntry folder{child->name(), child->fullExternalPath(), true};
                    // A folder the rules turn down is never entered, so nothing below it appears
                    // in any of the counts.
                    if (BackupRules::canBackupFTPDirectory(folder))
                        pending.append(child);
                    continue;
                }
                // Only the part after the last dot counts, in lower case: "trip.01.JPG" gives
                // "jpg".
                const QString suffix = QFileInfo(child->name()).suffix().toLower();
                // contains() adds 1 or 0. The media counts go by suffix alone, while the files
                // count asks wantsToBackup, so the figures need not add up.
                counts.photos += photos.contains(suffix);
                counts.movies += movies.contains(suffix);
                counts.songs += songs.contains(suffix);
                counts.files += _device->wantsToBackup(PhoneFileEntry{child->name(), child->fullExternalPath(), false});
            }
        }
        counts.contacts = itemsOfType(*_device, 0);
        counts.eventsAndTasks = itemsOfType(*_device, 1);
        counts.notes = itemsOfType(*_device, 2);
        counts.bookmarks = itemsOfType(*_device, 3);
    }
    _counts = counts;
}

// Writes the counts as they were last taken and does not count itself, so callers refresh them
// first.
void CopyDataFromMobileMachine::logCounts() const
{
    log(QStringLiteral("# of files to copy: %1").arg(_counts.files));
    log(QStringLiteral("# of photos: %1").arg(_counts.photos));
    log(QStringLiteral("# of movies: %1").arg(_counts.movies));
    log(QStringLiteral("# of songs: %1").arg(_counts.songs));
    log(QStringLiteral("# of contacts to copy: %1").arg(_counts.contacts));
    log(QStringLiteral("# of events and tasks to copy: %1").arg(_counts.eventsAndTasks));
    log(QStringLiteral("# of notes to copy: %1").arg(_counts.notes));
    log(QStringLiteral("# of bookmarks to copy: %1").arg(_counts.bookmarks));
}

bool CopyDataFromMobileMachine::startCopyingWithFeedbackConsumer(CopyDataFeedBack* consumer)
{
    // One run at a time: while a container is held, a second start is refused and the running job
    // keeps its consumer.
    if (_container)
        return false;
    _consumer = consumer;
    _endCode.reset();
    _problematicFiles.clear();
    auto* data = _device ? dynamic_cast<DZDataManager*>(_device->dataManager()) : nullptr;
    if (!data) {
        log(QStringLiteral("CopyDataFromMobileMachine: no phone to copy"));
        return false;
    }
    // The settings go in before the counting, so that the files are judged with this run's mask
    // and exceptions in place.
    applySettings();
    countFilesToCopy();
    logCounts();
    // A scan succeeds without a container: no end code follows, and another start is possible at
    // once. Without a consumer the copy goes ahead.
    if (consumer && consumer->onlyScanNoCopy()) {
        restoreSettings();
        return true;
    }
    std::shared_ptr<QVActionContainer> container = data->startBackup();
    if (!container) {
        log(QStringLiteral("CopyDataFromMobileMachine: the backup did not start"));
        // No end report will come for a backup that did not start, so the settings have to be put
        // back here.
        restoreSettings();
        return false;
    }
    _container = std::move(container);
    _container->addFeedBackNotification(this, [this](const platform::Notification& note) { feedBack(note); });
    return true;
}

void CopyDataFromMobileMachine::stopCopying()
{
    // Only asks for the end. The container is kept until an end code reaches feedBack, and
    // finished() then clears it and restores the settings.
    if (_container)
        _container->cancelAction();
}

void CopyDataFromMobileMachine::feedBack(const platform::Notification& notification)
{
    const QVariantMap& info = notification.userInfo;
    const QVariant end = info.value(jobnames::kFeedEndActionKey);
    // Every report names its entry; a walk of a large tree on each progress
    // report would hold up the GUI, so those recount at most once a second.
    const double now = platform::Clock::instance().now();
    // Start and end reports always recount. With the last count at 10.0 s and an interval of one
    // second, a progress report at 10.4 s keeps the old figures and one at 11.0 s counts again.
    if (info.contains(jobnames::kFeedStartActionKey) || end.isValid()
        || (info.contains(jobnames::kFeedBackEntryKey) && now - _lastCount >= kRecountInterval)) {
        countFilesToCopy();
        _lastCount = now;
    }
    // Held while the consumer hears of it: the consumer may drop the job.
    const std::shared_ptr<QVActionContainer> keep = _container;
    // The run is closed before the consumer hears of the end, so it finds the end code and the
    // problem files set and may start a new copy from its callback.
    if (end.isValid())
        finished(end.toInt());
    // Nothing after this call uses a member, which matters if the consumer lets go of this object
    // in it.
    if (_consumer)
        _consumer->feedBackDictNotify(info);
}

void CopyDataFromMobileMachine::finished(int code)
{
    // A further end report finds no container and changes nothing, so the first end code stands.
    if (!_container)
        return;
    // The file list has to be read before the container is released below. For a container of
    // another kind it stays empty, as the start left it.
    if (auto backup = std::dynamic_pointer_cast<BackUpContainer>(_container))
        _problematicFiles = backup->errorFileDescriptions();
    _container->stopFeedBackNotification(this);
    _container.reset();
    _endCode = code;
    restoreSettings();
    log(QStringLiteral("What really was copied:"));
    logCounts();
    if (!_problematicFiles.isEmpty())
        log(QStringLiteral("Problematic files: %1").arg(_problematicFiles.join(QStringLiteral(", "))));
}

void CopyDataFromMobileMachine::applySettings()
{
    BackupRules& rules = _device->backupRules();
    // Saved only once until restored: a second pass would otherwise take this machine's own values
    // for the phone's choices and put those back later.
    if (!_savedSettings) {
        // The phone's own choices as its settings hold them (or their defaults).
        rules.loadBackupOrganizerMask();
        rules.loadBackupExceptSuffixList();
        _savedSettings = std::make_pair(rules.getBackupOrganizerMask(), rules.getBackupExceptSuffixList());
    }
    rules.setBackupOrganizerMask(_organizerMask);
    rules.setBackupExceptSuffixList(_exceptSuffixList);
}

void CopyDataFromMobileMachine::restoreSettings()
{
    // Can be called repeatedly, as happens when the destructor follows a finished run. The saved
    // pair is cleared after use, so a choice the user makes later is not overwritten with the old
    // one.
    if (!_savedSettings || !_device)
        return;
    BackupRules& rules = _device->backupRules();
    rules.setBackupOrganizerMask(_savedSettings->first);
    rules.setBackupExceptSuffixList(_savedSettings->second);
    _savedSettings.reset();
}
