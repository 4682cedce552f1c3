/*
 * Gives each test a device whose outside parts are replaced by ones the test steers. makeDevice
 * passes makers to MFDevice: they put in TimedFileTransfer for the files, TestSyncRules for the
 * sync decisions and a DZDataManager whose organizer jobs are OrganizerTestJob objects. A started
 * job writes to the shared JobLog, and follow records the starts and ends of entries. Decisions
 * are read live, but end codes and held types as a job is built, so set them before the container
 * starts. Delays and failures belong to the transfer that makeDevice creates, so set those after
 * it.
 */
#pragma once

// A mass-storage phone on the in-memory file connection, in virtual time,
// whose data manager builds test jobs for the organizer types and whose sync
// decisions the test sets: the ground of the sync and backup containers and
// their folder waits.

#include "../phone/FolderPhoneFixture.h"
#include "DeviceDBTestSupport.h"

#include "device/QVSyncDeviceDescription.h"
#include "device/qvDeviceDB.h"
#include "jobs/JobCodes.h"
#include "jobs/QVActionMachine.h"
#include "jobs/QVFeedBack.h"
#include "phone/DZDataManager.h"
#include "phone/DZDirectory.h"
#include "phone/DZJobTraits.h"
#include "phone/FilesMirror.h"
#include "phone/SyncEnvironmentRules.h"
#include "phonejobs/FileJobMakers.h"

#include <QSet>
#include <QTemporaryDir>

#include <list>

namespace containers_test {

inline double clockNow()
{
    return platform::Clock::instance().now();
}

// What the jobs of one test did, in order.
struct JobLog {
    QList<int> startedTypes;
    // Entry i is the start time of entry i in startedTypes; startAction appends to both together.
    QList<double> startTimes;
};

// An organizer job of the data manager's choice: it notes its start and ends
// at once with its code (or is held until the test ends it).
class OrganizerTestJob : public QVAction, public DZSyncPropertyJob {
public:
    OrganizerTestJob(int type, std::shared_ptr<QVActionNotify> notify, std::shared_ptr<JobLog> log)
        : QVAction(std::move(notify), QVariant())
        , type(type)
        , log(std::move(log))
    {
    }
    QString actionType() const override { return QStringLiteral("GenericPipe"); }
    int syncProperty() const override { return type; }
    QString displayString() const override { return QStringLiteral("Sync %1").arg(type); }
    QString displaySubString() const override { return QStringLiteral("type %1").arg(type); }
    // Carries both type and code, so a test can tell whose text a container shows: type 1 with -5
    // gives "Sync 1 ended with -5".
    QString generateErrorString(int code) const override { return QStringLiteral("Sync %1 ended with %2").arg(type).arg(code); }
    // The start is logged before endAction, so whoever reacts to the end already finds it there. A
    // held job returns 0 as well and stays running until the test calls endAction.
    int startAction() override
    {
        startedAt = clockNow();
        log->startedTypes.append(type);
        log->startTimes.append(startedAt);
        if (!hold)
            endAction(endCode);
        return 0;
    }

    int type;
    std::shared_ptr<JobLog> log;
    int endCode = 0;
    bool hold = false;
    // -1 until the job starts, so a value of 0 or more means that it has been started.
    double startedAt = -1;
};

// A folder listing that no pipe takes: the data manager ends it at once.
class RefusedListing : public QVAction {
public:
    explicit RefusedListing(std::shared_ptr<QVActionNotify> notify)
        : QVAction(std::move(notify), QVariant())
    {
    }
    QString actionType() const override { return QStringLiteral("NoPipeTakesThis"); }
};

// The sync decisions of the test's device.
struct SyncDecisions {
    // The master switch: while it is false, engineTypes has no effect.
    bool engineAtAll = false;
    QSet<int> engineTypes;
    QSet<int> synced;
};

class TestSyncRules : public SyncEnvironmentRules {
public:
    // Shares the decisions with the fixture instead of copying them, so a change made by the test
    // after makeDevice still counts.
    explicit TestSyncRules(std::shared_ptr<SyncDecisions> decisions)
        : _decisions(std::move(decisions))
    {
    }
    bool setupSyncEvironment() override { return false; }
    bool wantsToUseSyncEngineAtAll() const override { return _decisions->engineAtAll; }
    bool wantsToUseSyncEngineForProperty(int type) const override
    {
        // Types 5 and 6 are looked up as 1. With engineTypes {1} the answer is true for 1, 5 and
        // 6; putting 5 itself into the set has no effect.
        return _decisions->engineAtAll && _decisions->engineTypes.contains(type == 5 || type == 6 ? 1 : type);
    }
    bool wantsSyncChangesFromDevice(int type) const override { return wantsToUseSyncEngineForProperty(type); }
    // Does not look at engineAtAll, so a type can count as synced while the engine is off.
    bool wasDatabaseSynced(int type) const override { return _decisions->synced.contains(type); }
    bool wantsToBackupOrganizerType(int) const override { return false; }
    void syncEngineDeviceActive(const QVariantMap&) override {}

private:
    std::shared_ptr<SyncDecisions> _decisions;
};

// The in-memory phone whose folder listings end after a delay of the test's
// choice (per path), or with a code of its choice.
class TimedFileTransfer : public CapableFileTransfer {
public:
    using CapableFileTransfer::CapableFileTransfer;
    // Counts the request first, whatever becomes of it. Delay and code are read now, so changing
    // them later does not touch a listing already asked for. A failing path goes through the timer
    // even without a delay, and one with both waits first and then fails.
    int getDirectoryContentsAtPath(const QString& path, const std::shared_ptr<QVDeviceCallback>& callback) override
    {
        ++listingsAsked[path];
        const int code = failing.value(path, 0);
        const double delay = delays.value(path, 0.0);
        if (delay <= 0 && code == 0)
            return CapableFileTransfer::getDirectoryContentsAtPath(path, callback);
        // A list keeps its elements in place as it grows, so this reference and the running timers
        // stay valid when further listings or copies add theirs.
        auto& timer = _timers.emplace_back();
        timer.setCallback([this, path, callback, code] {
            // Noted on the timer's path only: a listing with neither delay nor code leaves no
            // entry in listedAt.
            listedAt[path] = clockNow();
            if (code != 0)
                callback->finishWithResult(code, QVariant());
            else
                CapableFileTransfer::getDirectoryContentsAtPath(path, callback);
        });
        timer.start(delay);
        return 0;
    }
    int copyFromMobileToMac(const QString& phoneFile, const QString& macFolder, bool overwrite,
                            const std::shared_ptr<QVDeviceCallback>& callback) override
    {
        // Records what was asked for, so copies that fail or are still delayed are in the list
        // too.
        copied.append(phoneFile);
        // A failure is looked up before the delay, so a file with both fails without waiting,
        // unlike a listing. The 0 returned says only that the request was taken; the error comes
        // through the callback.
        if (const int code = failingCopies.value(phoneFile, 0)) {
            callback->finishWithErrorInMainThread(code, QVariant());
            return 0;
        }
        const double delay = copyDelays.value(phoneFile, 0.0);
        if (delay <= 0)
            return CapableFileTransfer::copyFromMobileToMac(phoneFile, macFolder, overwrite, callback);
        auto& timer = _timers.emplace_back();
        timer.setCallback([this, phoneFile, macFolder, overwrite, callback] {
            CapableFileTransfer::copyFromMobileToMac(phoneFile, macFolder, overwrite, callback);
        });
        timer.start(delay);
        return 0;
    }

    QMap<QString, double> delays;
    QMap<QString, int> failing;
    QMap<QString, int> failingCopies;
    QMap<QString, double> copyDelays;
    QMap<QString, double> listedAt;
    QMap<QString, int> listingsAsked;
    QStringList copied;

private:
    std::list<platform::Timer> _timers;
};

// One SyncML row naming every organizer type, so that the device can process
// all five.
inline const char* const kAllTypesRow =
    "INSERT INTO SyncML (SyncMLProtocol, SyncMLVersion, VCardVersion, Charset,"
    " syncContacts, syncCalendar, syncNotes, syncBookmarks, syncSMS,"
    " ContactDatabase, CalendarDatabase, NotesDatabase, BookmarksDatabase, SMSDatabase)"
    " VALUES ('Protocol Containers', '1.1', '2.1', 'UTF-8', '1', '1', '1', '1', '1',"
    " 'Contacts', 'Calendar', 'Notes', 'Bookmarks', 'SMS');\n";

class ContainerPhoneFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Built once for the suite; each makeDevice opens the same database file again.
        s_dbPath = new QString(buildTestDeviceDB(QStringLiteral("containers"), QString::fromLatin1(kAllTypesRow)));
    }
    static void TearDownTestSuite()
    {
        delete s_dbPath;
        s_dbPath = nullptr;
    }
    void TearDown() override
    {
        // Listening stops before the machine is told to quit, so ends caused by the shutdown are
        // not recorded, and no entry keeps a callback into this fixture.
        for (const auto& entry : followed)
            entry->stopFeedBackNotification(this);
        followed.clear();
        ends.clear();
        starts.clear();
        // Table cases call TearDown before their first makeDevice, when there is no device. The
        // log, endCodes, heldTypes and organizerJobs are left as they are, so such a case must
        // reset what it reuses.
        if (device)
            device->actionMachine()->announceQuitWithLoops(5);
        device.reset();
        mirror.reset();
    }

    // The phone; without a file-transfer connection when withFiles is false.
    void makeDevice(bool withFiles = true, QVariantMap dict = {}, const QVariantMap& rowExtra = {})
    {
        // A failed ASSERT leaves makeDevice only; the calling test goes on from there.
        ASSERT_TRUE(s_dbPath && !s_dbPath->isEmpty());
        auto db = std::make_shared<qvDeviceDB>();
        ASSERT_TRUE(db->openDB(*s_dbPath));
        auto description = std::make_shared<QVSyncDeviceDescription>(db);
        ASSERT_EQ(description->setupFromProtocol(QStringLiteral("Protocol Containers")), 0);

        MFDevice::Makers makers;
        makers.massStorageFTP = [this, withFiles](MFDevice& owner,
                                                  const QVariantMap&) -> std::unique_ptr<FileTransferConnection> {
            if (!withFiles)
                return nullptr;
            auto made = std::make_unique<TimedFileTransfer>(owner, QStringLiteral("USB-MassStorage"));
            // The device owns the transfer; ftp only points to it and is good no longer than that
            // device.
            ftp = made.get();
            return made;
        };
        makers.syncEnvironment = [this](MFDevice&) { return std::make_unique<TestSyncRules>(decisions); };
        makers.dataManager = [this](MFDevice& owner) -> std::unique_ptr<DeviceDataManager> {
            DZFileJobMakers made = filejobs::makers();
            // The original maker is kept aside before listFolder is replaced; calling
            // made.listFolder from the new one would lead back into itself.
            auto list = made.listFolder;
            made.listFolder = [this, list](const QString& path,
                                           DZFileJobMakers::Notify notify) -> DZFileJobMakers::Job {
                // Noted before the check for refusal, so refused folders are listed too.
                listingsMade.append(path);
                if (refusedListings.contains(path))
                    return std::make_shared<RefusedListing>(std::move(notify));
                return list(path, std::move(notify));
            };
            made.organizerJob = [this](DZDataManager&, int type, int priority, bool,
                                       DZFileJobMakers::Notify notify) -> DZFileJobMakers::Job {
                if (noJobTypes.contains(type))
                    return nullptr;
                auto job = std::make_shared<OrganizerTestJob>(type, std::move(notify), log);
                job->setPriority(priority);
                // Code and hold are copied into the job here. Later changes to endCodes or
                // heldTypes reach only jobs built afterwards.
                job->endCode = endCodes.value(type, 0);
                job->hold = heldTypes.contains(type);
                organizerJobs.append(job);
                return job;
            };
            return std::make_unique<DZDataManager>(owner, made);
        };
        // Set after the caller's entries, so this serial number replaces one passed in dict. With
        // the row below it is the other way round: rowExtra replaces the defaults.
        dict.insert(QStringLiteral("Common.SerialNo"), QStringLiteral("4711"));
        QVariantMap row{{"Dorvanti.Model", "C100"}, {"Dorvanti.Manufacturer", "Phone Maker"}};
        row.insert(rowExtra);
        device = std::make_unique<MFDevice>(QLatin1String(MFDevice::kUSBMassStorage),
                                            std::make_shared<QVariantMap>(dict), row, description, makers);
        // Owned by the device like ftp, and of this type because the dataManager maker above
        // builds it.
        manager = dynamic_cast<DZDataManager*>(device->dataManager());
        ASSERT_TRUE(manager);
        ASSERT_EQ(device->canDoFileSystemServices(), withFiles);
        ASSERT_TRUE(home.isValid());
        mirror = FilesMirror::mirrorWithDevice(*device, home.filePath(QStringLiteral("C100.dzmir")));
        ASSERT_TRUE(mirror);
    }
    std::shared_ptr<QVActionMachine> machine() const { return device->actionMachine()->shared_from_this(); }

    // The end code of an entry once it ends (kept in ends by the entry).
    void follow(const std::shared_ptr<QVFeedBack>& entry)
    {
        // The callback holds the bare address: a shared pointer stored in the entry's own callback
        // would keep the entry alive. The address stays unique as a key because followed holds the
        // entry until ends and starts are cleared with it.
        const QVFeedBack* key = entry.get();
        entry->addFeedBackNotification(this, [this, key](const platform::Notification& note) {
            const QVariant code = note.userInfo.value(QStringLiteral("QVFeedEndActionKey"));
            // A notification without this key gives an invalid QVariant, which keeps other reports
            // from being taken for an end with code 0.
            if (code.isValid())
                ends.insert(key, {code.toInt(), clockNow()});
            if (note.userInfo.contains(QStringLiteral("QVFeedStartActionKey")))
                starts.insert(key, clockNow());
        });
        followed.push_back(entry);
    }
    bool hasEnded(const std::shared_ptr<QVFeedBack>& entry) const { return ends.contains(entry.get()); }
    // Gives 0 for an entry that has not ended or was never followed, the same as for success, so
    // check hasEnded first.
    int endCodeOf(const std::shared_ptr<QVFeedBack>& entry) const { return ends.value(entry.get()).first; }
    double endTimeOf(const std::shared_ptr<QVFeedBack>& entry) const { return ends.value(entry.get()).second; }
    // Gives -1 when no start was seen, including one that came before follow.
    double startTimeOf(const std::shared_ptr<QVFeedBack>& entry) const { return starts.value(entry.get(), -1); }

    static bool runUntil(const std::function<bool()>& predicate, double seconds = 120.0)
    {
        return testing_support::runUntil(predicate, seconds, 0.05);
    }

    inline static QString* s_dbPath = nullptr;
    QTemporaryDir home;
    std::shared_ptr<SyncDecisions> decisions = std::make_shared<SyncDecisions>();
    std::shared_ptr<JobLog> log = std::make_shared<JobLog>();
    QMap<int, int> endCodes;
    QSet<int> heldTypes;
    QSet<int> noJobTypes;
    QList<std::shared_ptr<OrganizerTestJob>> organizerJobs;
    QStringList listingsMade;
    // Folders whose listing no pipe takes.
    QSet<QString> refusedListings;
    TimedFileTransfer* ftp = nullptr;
    std::unique_ptr<MFDevice> device;
    DZDataManager* manager = nullptr;
    std::unique_ptr<FilesMirror> mirror;
    std::vector<std::shared_ptr<QVFeedBack>> followed;
    QMap<const QVFeedBack*, std::pair<int, double>> ends;
    QMap<const QVFeedBack*, double> starts;
};

} // namespace containers_test
