#include "phone/OrganizerArchive.h"

#include "device/MFDeviceInfo.h"
#include "foundation/NamedLog.h"
#include "phone/DeviceSyncEngineHandler.h"
#include "phone/FilesMirror.h"
#include "phone/MFDevice.h"
#include "phone/PhoneLog.h"
#include "phone/RawRecordStore.h"
#include "phone/SynchronizationFeedbackConsumer.h"
#include "platform/Localization.h"
#include "platform/NotificationCenter.h"
#include "platform/Paths.h"
#include "platform/PropertyList.h"
#include "platform/RunLoop.h"
#include "platform/WorkerTask.h"
#include "syncmodel/QVSyncElemList.h"

#include <QFile>
#include <QFileInfo>

#include <vector>

namespace {

// The busy session the archive runs around the whole first read, handed to
// the sync engine's read as its own: one session at a time runs, so the read
// polls this one (the user's cancel included) instead of starting another.
class RunningSession : public SynchronizationFeedbackConsumer {
public:
    RunningSession(SynchronizationFeedbackConsumer& outer, BusyModalSession* session) : outer_(outer), session_(session)
    {
    }
    BusyModalSession* startBusyModalSession(QWidget*, int) override { return session_; }
    int pollBusyModalSession(BusyModalSession* session) override { return outer_.pollBusyModalSession(session); }
    void endBusyModalSession(BusyModalSession*) override { }
    void doProgressBusyIncrement(double step) override { outer_.doProgressBusyIncrement(step); }
    void doProgressBusyMessage(const QString& text) override { outer_.doProgressBusyMessage(text); }

private:
    SynchronizationFeedbackConsumer& outer_;
    BusyModalSession* session_;
};

// A stored dictionary, or none (logged) when the file is there but cannot be
// read as one.
std::optional<QVariantMap> archiveReadDictionary(const QString& path, const char* what)
{
    if (path.isEmpty() || !QFileInfo::exists(path))
        return std::nullopt;
    QString why;
    const QVariant value = platform::plist::readFile(path, &why);
    if (value.typeId() != QMetaType::QVariantMap) {
        if (why.isEmpty())
            why = QStringLiteral("not a dictionary");
        qCWarning(lcPhone) << "organizer archive: unreadable" << what << path << why;
        QVLOG(qvlog::kXT, QStringLiteral("OrganizerArchive: unreadable %1 %2: %3").arg(QLatin1String(what), path, why));
        return std::nullopt;
    }
    return value.toMap();
}

bool archiveIsDiffFormat(const QVariantMap& data)
{
    const QStringList parts = data.value(QLatin1String(OrganizerArchive::kFileFormatKey)).toString().split(QLatin1Char('/'));
    return parts.size() > 1 && parts.at(1) == QLatin1String("Diff");
}

std::optional<QVariantMap> archiveMapEntry(const std::optional<QVariantMap>& data, const QString& key)
{
    if (!data)
        return std::nullopt;
    const QVariant entry = data->value(key);
    if (entry.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    return entry.toMap();
}

using StatePaths = std::array<QString, OrganizerArchive::kHeldTypes>;
using StateHeads = std::array<std::optional<OrganizerArchive::SyncStateHead>, OrganizerArchive::kHeldTypes>;

// The heads of the sync states at the paths given (none for an empty one).
StateHeads readHeadsOf(const StatePaths& paths)
{
    StateHeads heads;
    for (int type = 0; type < OrganizerArchive::kHeldTypes; ++type) {
        if (!paths[type].isEmpty())
            heads[type] = OrganizerArchive::readSyncStateHead(paths[type]);
    }
    return heads;
}

} // namespace

struct OrganizerArchive::ReadAhead {
    QString working;
    StatePaths statePaths;
    // Whether every state file wanted is one read here.
    bool covers(const StatePaths& wanted) const;
    // What the worker read; the archive looks at it once the task is done.
    struct Read {
        // The working file's dictionary, when the file stood still while it
        // was read, with its size and time then.
        std::optional<QVariantMap> data;
        qint64 size = -1;
        QDateTime modified;
        StateHeads heads;
    };
    std::shared_ptr<Read> read = std::make_shared<Read>();
    // The working file and the heads, each read by a worker of its own.
    std::shared_ptr<platform::WorkerTask> dataTask;
    std::shared_ptr<platform::WorkerTask> headsTask;

    // Lets go of a read ahead nobody takes. A task let go of does its work
    // (or waits for it) on the window's thread, so one whose workers are not
    // done yet is held until their follow-ups come.
    static void letGo(std::shared_ptr<ReadAhead> ahead);
    static void letGoOfDone();
    bool done() const
    {
        return (!dataTask || dataTask->isFinished()) && (!headsTask || headsTask->isFinished());
    }
    static std::vector<std::shared_ptr<ReadAhead>>& lettingGo()
    {
        static std::vector<std::shared_ptr<ReadAhead>> held;
        return held;
    }
};

void OrganizerArchive::ReadAhead::letGo(std::shared_ptr<ReadAhead> ahead)
{
    if (ahead && !ahead->done())
        lettingGo().push_back(std::move(ahead));
}

void OrganizerArchive::ReadAhead::letGoOfDone()
{
    std::erase_if(lettingGo(), [](const std::shared_ptr<ReadAhead>& ahead) { return ahead->done(); });
}

std::shared_ptr<OrganizerArchive::ReadAhead>& OrganizerArchive::readAheadSlot()
{
    static std::shared_ptr<ReadAhead> slot;
    return slot;
}

void OrganizerArchive::readAhead(MFDevice& device)
{
    if (device.isHistory())
        return;
    std::array<bool, kHeldTypes> types{};
    for (int type = 0; type < kHeldTypes; ++type)
        types[type] = device.wantsToUseSyncEngineForProperty(type);
    startReadAhead(FilesMirror::subTempFolderOf(device, QLatin1String(kOtherDataFolder)), types);
}

void OrganizerArchive::readAheadForEntry(const QVariantMap& entry)
{
    // The phone's settings as its device object will see them (its model
    // from the device database).
    const MFDeviceInfo info(std::make_shared<QVariantMap>(entry), nullptr, false);
    // Which lists go through the sync engine is the device object's to say:
    // every state there is is read.
    std::array<bool, kHeldTypes> types;
    types.fill(true);
    startReadAhead(FilesMirror::subTempFolderFor(info.objectForKey(QStringLiteral("Dorvanti.Model")).toString(),
                                                 info.objectForKey(QStringLiteral("Common.SerialNo")).toString(),
                                                 QLatin1String(kOtherDataFolder)),
                   types);
}

bool OrganizerArchive::ReadAhead::covers(const StatePaths& wanted) const
{
    for (int type = 0; type < kHeldTypes; ++type) {
        if (!wanted[type].isEmpty() && wanted[type] != statePaths[type])
            return false;
    }
    return true;
}

void OrganizerArchive::startReadAhead(const QString& folder, const std::array<bool, kHeldTypes>& types)
{
    if (folder.isEmpty())
        return;
    const QString root = platform::paths::applicationSupportDirectory() + QLatin1Char('/') + folder;
    auto ahead = std::make_shared<ReadAhead>();
    ahead->working = workingFileIn(root);
    for (int type = 0; type < kHeldTypes; ++type) {
        if (types[type])
            ahead->statePaths[type] = syncStatePathIn(root, type);
    }
    // The phone's records beside it, which its first job reads at its start.
    rawrecords::readAhead(rawrecords::pathFor(ahead->working));
    // Already on its way for these files.
    if (const std::shared_ptr<ReadAhead>& held = readAheadSlot();
        held && held->working == ahead->working && held->covers(ahead->statePaths))
        return;
    const auto followUp = [] { ReadAhead::letGoOfDone(); };
    ahead->headsTask = platform::WorkerTask::start(
        [read = ahead->read, statePaths = ahead->statePaths] { read->heads = readHeadsOf(statePaths); }, followUp);
    ahead->dataTask = platform::WorkerTask::start(
        [read = ahead->read, working = ahead->working] {
            const QFileInfo before(working);
            if (before.isFile()) {
                const QVariant value = platform::plist::readFile(working);
                const QFileInfo after(working);
                if (value.typeId() == QMetaType::QVariantMap && after.size() == before.size()
                    && after.lastModified() == before.lastModified()) {
                    read->data = value.toMap();
                    read->size = after.size();
                    read->modified = after.lastModified();
                }
            }
        },
        followUp);
    ReadAhead::letGo(std::exchange(readAheadSlot(), std::move(ahead)));
}

std::shared_ptr<OrganizerArchive::ReadAhead> OrganizerArchive::takeReadAhead(const QString& path)
{
    std::shared_ptr<ReadAhead> ahead = std::exchange(readAheadSlot(), nullptr);
    if (!ahead || ahead->working != path) {
        ReadAhead::letGo(std::move(ahead));
        return nullptr;
    }
    platform::WorkerTask::finishHeld(ahead->dataTask);
    platform::WorkerTask::finishHeld(ahead->headsTask);
    return ahead;
}

void OrganizerArchive::readOtherData()
{
    readOtherDataFromFile(_fileName);
    platform::NotificationCenter::defaultCenter().post(QLatin1String(kNotifyMarkReadChanged), &_mfDevice);
}

void OrganizerArchive::readOtherDataFromFile(const QString& path)
{
    finishWorkingWrite();
    const bool live = !_mfDevice.isHistory();
    // Read ahead while the phone connected: what still stands is taken.
    const std::shared_ptr<ReadAhead> ahead = live ? takeReadAhead(path) : nullptr;
    // The stored sync states' heads (ten thousand items read through) are
    // read on a worker while the working file is read here. A head read
    // ahead is checked against its file as it is used.
    std::shared_ptr<platform::WorkerTask> headsReading;
    auto heads = std::make_shared<StateHeads>();
    if (live) {
        finishStateWrite();
        StatePaths statePaths;
        for (int type = 0; type < kHeldTypes; ++type) {
            if (_mfDevice.wantsToUseSyncEngineForProperty(type))
                statePaths[type] = pathNameForSyncState(type);
        }
        if (ahead && ahead->covers(statePaths)) {
            for (int type = 0; type < kHeldTypes; ++type) {
                if (!statePaths[type].isEmpty())
                    (*heads)[type] = ahead->read->heads[type];
            }
        } else
            headsReading = platform::WorkerTask::start([heads, statePaths] { *heads = readHeadsOf(statePaths); }, {});
    }
    const QFileInfo before(path);
    std::optional<QVariantMap> data;
    if (ahead && ahead->read->data && before.isFile() && before.size() == ahead->read->size
        && before.lastModified() == ahead->read->modified)
        data = ahead->read->data;
    else
        data = archiveReadDictionary(path, "organizer data");
    _workingFile.reset();
    // The working file read whole, left as it was while it was read.
    if (data && live && !archiveIsDiffFormat(*data) && path == pathNameForDeviceSyncData()) {
        const QFileInfo after(path);
        if (after.size() == before.size() && after.lastModified() == before.lastModified())
            _workingFile = WorkingFile{*data, after.size(), after.lastModified()};
    }
    if (data) {
        if (live) {
            std::optional<QVariantMap> anchors = archiveMapEntry(data, QLatin1String(kSyncAnchorsKey));
            const QString anchorsFile = pathNameForSyncAnchors();
            if (anchors) {
                if (!anchorsFile.isEmpty())
                    QFile::remove(anchorsFile);
            } else {
                anchors = archiveReadDictionary(anchorsFile, "sync anchors");
            }
            if (anchors)
                _mfDevice.setSyncAnchors(anchors);
        }
        if (archiveIsDiffFormat(*data)) {
            // Its counters, not the newest history file's.
            finishCountersRead();
            if (data->contains(QLatin1String(kChangesToFullKey)))
                _accumulatedChanges = data->value(QLatin1String(kChangesToFullKey)).toLongLong();
            if (data->contains(QLatin1String(kDiffIterationKey)))
                _diffFileIteration = data->value(QLatin1String(kDiffIterationKey)).toLongLong();
            data = mergeDiffDict(*data, data->value(QLatin1String(kDiffFileKey)).toString());
        }
        _hasBaseFile = true;
    }
    _deviceData = data;

    if (headsReading)
        headsReading->waitForWork();
    std::array<bool, kHeldTypes> loaded{};
    QList<int> initialRead;
    for (int type = 0; type < kHeldTypes && live; ++type) {
        setList(type, nullptr);
        DeviceSyncEngineHandler* handler = _mfDevice.syncEngineHandler();
        if (handler)
            handler->setSlowModeForProperty(type, false);
        if (!_mfDevice.wantsToUseSyncEngineForProperty(type))
            continue;
        const std::optional<SyncStateHead>& head = (*heads)[type];
        if (deferCurrentSyncState(type, head ? &*head : nullptr)) {
            loaded[type] = true;
            continue;
        }
        std::unique_ptr<QVSyncElemList> list = loadCurrentSyncState(type);
        if (!list || list->needsInitialRead()) {
            if (handler)
                handler->setSlowModeForProperty(type, true);
            initialRead.append(type);
        }
        if (list) {
            loaded[type] = true;
            setList(type, std::move(list));
        }
    }
    if (!initialRead.isEmpty())
        readFromSyncEngine(initialRead);
    if (live) {
        if (DeviceSyncEngineHandler* handler = _mfDevice.syncEngineHandler())
            handler->enableSyncEngineNotifier();
    }

    for (int type = 0; type < kHeldTypes; ++type) {
        // Its copy is made when its state is read.
        if (isSyncStateDeferred(type))
            continue;
        const std::optional<QVariantMap> dict = archiveMapEntry(data, dbName(type));
        // A list the first read from the engine made and filled keeps what
        // it read; the stored items join it.
        const bool filledByRead = initialRead.contains(type) && _storage[type];
        if (!loaded[type] && !filledByRead) {
            setList(type, QVSyncElemList::fromFileDictionary(dict, dbName(type), type, &_mfDevice));
            _storage[type]->processOldFashionedItems();
        } else if (initialRead.contains(type)) {
            _storage[type]->mergeItems(dict.value_or(QVariantMap()));
            _storage[type]->processOldFashionedItems();
            // A phone item the hub never held may be one the desktop has.
            matchPhoneItemsToHubItems(*_storage[type], type);
        }
        takeHistoryBase(type);
    }
}

void OrganizerArchive::readFromSyncEngine(const QList<int>& types)
{
    // The busy overlay runs the event loop, which could open or reload an
    // archive again; one first read at a time.
    if (_readingFromEngine)
        return;
    _readingFromEngine = true;
    BusyModalSession* session = nullptr;
    if (_feedback) {
        session = _feedback->startBusyModalSession(nullptr, 0);
        _feedback->doProgressBusyMessage(platform::localizedString(QLatin1String(kRetrievingMessage)));
    }
    if (!_mfDevice.syncEngineHandler())
        _mfDevice.makeSyncEngineHandler();
    DeviceSyncEngineHandler* handler = _mfDevice.syncEngineHandler();
    std::optional<RunningSession> running;
    if (_feedback)
        running.emplace(*_feedback, session);
    SynchronizationFeedbackConsumer* readFeedback = running ? &*running : nullptr;
    if (handler) {
        for (int type : types)
            handler->setSlowModeForProperty(type, true);
        const int maxRetries = int(kInitialReadLimit / kInitialReadSlice);
        int retries = 0;
        int answer = handler->initialReadFromSyncEngine(0, readFeedback);
        while (answer == -2 && retries < maxRetries) {
            platform::runloop::waitUntil([] { return false; }, kInitialReadSlice, 1);
            if (_feedback)
                _feedback->doProgressBusyIncrement(1);
            ++retries;
            handler = _mfDevice.syncEngineHandler();
            if (!handler)
                break;
            answer = handler->initialReadFromSyncEngine(0, readFeedback);
        }
        if (answer == -2) {
            qCWarning(lcPhone) << "organizer archive: the sync engine stayed busy; the first read waits for the next sync";
            QVLOG(qvlog::kXT, QStringLiteral("OrganizerArchive: the sync engine was still busy after %1 s, "
                                             "the types stay in slow mode")
                                  .arg(kInitialReadLimit));
        }
    }
    if (_feedback)
        _feedback->endBusyModalSession(session);
    _readingFromEngine = false;
}
