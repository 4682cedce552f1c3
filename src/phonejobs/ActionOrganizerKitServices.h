#pragma once

#include "kitbridges/BridgeKits.h"
#include "kitbridges/OrganizerAsyncReceiver.h"
#include "phone/DZJobTraits.h"
#include "phonejobs/ActionExternalConnection.h"
#include "platform/Clock.h"
#include "syncmodel/QVSyncElemList.h"

#include <QVariantMap>
#include <memory>
#include <optional>

class DZDeviceConnection;
class OrganizerAsyncBridge;

// The base of the phonebook and calendar sync jobs that reach the phone
// through the organizer kit. Besides the end sequence of the SMS jobs (on
// success the archive's state of the property is saved and the data manager
// told, then the kit connection is closed and after the device's pause the
// job ends, exactly once) it keeps the phone's raw records of its database
// between syncs, beside the archive's working file.
//
// It also carries the one sync flow of the Motorola and LG jobs: read the
// phone's records (a calendar with tasks reads both), hand them to the
// property's item list, write back what the list answers, finish the list's
// session with the phone's mapping and end. A read the job aborted ends
// cancelled whatever the kit reports after it, and saves nothing.
class ActionOrganizerKitServices : public ActionExternalConnection,
                                  public DZSyncPropertyJob,
                                  public OrganizerAsyncReceiver {
public:
    ActionOrganizerKitServices(const QString& serviceName, std::shared_ptr<QVActionNotify> notify, QVariant userInfo);
    ~ActionOrganizerKitServices() override;
    // Null for an empty service name.
    static std::shared_ptr<ActionOrganizerKitServices> initActionSMSKitServices(
        const QString& serviceName, std::shared_ptr<QVActionNotify> notify, QVariant userInfo);

    int syncProperty() const override { return 4; }
    // Saves the session's end in turns of the event loop; done follows with
    // false when the sync state could not be saved (the reason is kept for
    // the job's error text). False, with done never called, when the phone
    // has no archive to save.
    bool saveNewState(std::function<void(bool saved)> done);
    virtual void notifyArchiveChanged();
    virtual int closeKitConnection(const std::shared_ptr<QVDeviceCallback>& callback);
    void endAction(int code) override;
    virtual bool connectionIsValid() const;
    int startAction() override;
    // A sync run only when needed that has not opened its service yet starts
    // at once while the phone holds new syncs for the quit: it ends there
    // with nothing to do, without opening the service. A sync waits with its
    // service unopened while a run of the phone's client with the hub goes
    // on (one an alert of the desktop folder's change started), up to
    // kHubRunWaitSeconds, and starts as the run ends.
    bool readyToExecute() override;
    static constexpr double kHubRunWaitSeconds = 120.0;
    static constexpr double kHubRunPollSeconds = 0.1;
    // A cancel while the kit reads aborts it at once; progress reports
    // (which a read may not send) need not come first.
    bool cancelAction() override;
    void kitAborted();
    static QString defaultDescription(const QString& className);
    QString description() const override;
    QString generateErrorString(int code) const override;
    virtual QString className() const { return QStringLiteral("ActionSMSKitServices"); }

    virtual QString dbName() const;
    void setupRawDataFromFile();
    const std::optional<QVariantMap>& deviceRecords() const { return _deviceRecords; }

    // The backup restorer that asked for the sync; kept, never called.
    void setBackupRestorerCallback(std::shared_ptr<void> restorer) { _restorerCallback = std::move(restorer); }
    const std::shared_ptr<void>& backupRestorerCallback() const { return _restorerCallback; }

    // The kit the organizer bridges of these jobs drive (the shared kit
    // library's by default; tests put a stand-in here).
    static void setOrganizerKitMaker(OrganizerKitMaker maker);
    static const OrganizerKitMaker& organizerKitMaker();
    // How long a cancelled job waits for the kit to answer its abort before
    // it ends as cancelled (the close then releases the port).
    static constexpr double kAbortGrace = 0.12;

    // OrganizerAsyncReceiver: no effect here; the sync jobs answer theirs.
    void phoneBookReceived(OrganizerAsyncBridge*, int) override { }
    void phoneBookWritten(OrganizerAsyncBridge*, int, const std::optional<QVariantMap>&) override { }
    void calendarReceived(OrganizerAsyncBridge*, int) override { }
    void calendarWritten(OrganizerAsyncBridge*, int, const std::optional<QVariantMap>&) override { }
    void tasksReceived(OrganizerAsyncBridge*, int) override { }
    void tasksWritten(OrganizerAsyncBridge*, int, const std::optional<QVariantMap>&) override { }
    void displayProgress(int) override { }
    void displayPercent(int) override { }

    const std::shared_ptr<OrganizerAsyncBridge>& bridge() const { return _smsBridge; }
    bool isSlowSync() const { return _isSlowSync; }
    // Seconds the job spent in its own work (merging, the archive's and the
    // raw records' writes), apart from the kit's.
    double ownWorkSeconds() const { return _ownWorkSeconds; }
    bool switchesOnSyncEngine() const { return _switchOnSyncEngine; }

protected:
    enum class Records { Phonebook, Calendar, Tasks };

    void beginKitJob() { _kitJobStarted = true; }
    // True while a sync not begun yet is to wait for the phone's run with
    // the hub (see readyToExecute); logs the wait's start and its end by the
    // bound.
    bool mustWaitForHubRun(MFDevice* device);
    // The service's open and the kit connection; 0 when the job may go on.
    int startKitJob();
    // The flow's start: the records of the database (emptied for a slow
    // sync), the bridge and the first read.
    int startSyncFlow();
    // The flow's steps, answering the bridge's callbacks.
    void recordsReceived(Records kind, OrganizerAsyncBridge* bridge, int status);
    void recordsWritten(Records kind, int status, const std::optional<QVariantMap>& mappingTable);
    // Progress from the bridge; a cancel aborts a running read.
    void flowProgress(int value);
    void flowPercent(int percent);
    // The class name in the flow's log lines.
    virtual QString flowLogName() const { return className(); }
    // The calendar job also reads (and writes with the calendar) the tasks.
    virtual bool syncsTasks() const { return false; }
    // The calendar job logs its end.
    virtual bool logsEnd() const { return false; }
    // The kit slot of the job's connection.
    virtual DZDeviceConnection* kitConnection() const;
    // What the flow does after the end sequence began: the sync engine's
    // switch and the notification of the outcome.
    void finishSyncFlow(int code);
    bool kitAbortRequested() const { return _kitAbortRequested; }

    std::shared_ptr<OrganizerAsyncBridge> _smsBridge;
    std::optional<QVariantMap> _deviceRecords;
    std::shared_ptr<void> _restorerCallback;
    bool _switchOnSyncEngine = false;
    bool _isSlowSync = false;
    bool _isSyncFlow = false;
    // A job made to sync (its start runs the sync flow): its end is told as
    // a sync's outcome even when it ends before it starts.
    bool _isSyncJob = false;

private:
    // Hands records to the item list with the first-sync erase flag.
    void processRecords(const QVariantMap& records);
    // Whether the read's entries that could not be read stand where they
    // name: false when one names a slot the list does not know while a slot
    // it knows is missing from the listing (its slot field may be damaged
    // too, and the entry be the missing one).
    bool unreadableSlotsHold(const QVariantMap& records);
    // The write dictionary of the records processed, from the turn after
    // them on, in parts; then the write step.
    void makeWriteData(Records kind, std::shared_ptr<QVSyncElemList::MotorolaWriteInParts> parts);
    void writeStepOnNextTurn(Records kind);
    // step on a later turn of the event loop, unless the job has ended or its
    // phone gone by then.
    void onNextTurn(const QString& name, std::function<void()> step);
    // step, made to do nothing once the job has ended or its phone gone.
    std::function<void()> whileRunning(std::function<void()> step);
    // The phone's answers to a write from first on, in slices; then the
    // job's end.
    void takeAnswers(const QVariantMap& answers, int status, qsizetype first);
    static constexpr qsizetype kAnswersPerTurn = 100;
    // The write's entries are built in parts of at most so many items looked
    // at, so many entries built.
    static constexpr qsizetype kWriteItemsPerTurn = 2500;
    static constexpr qsizetype kWriteEntriesPerTurn = 250;
    void writeStep(Records kind);
    // Hands the write to the phone.
    void sendRecords(Records kind, const QVariantMap& toWrite);
    // Keeps the list's write journal beside the raw records until the next
    // write replaces it: a start that finds the answers stored but not the
    // item list still knows what the slots were written from. It is written
    // on a worker thread; then (on a later turn, written or not) next, unless
    // the job has ended meanwhile. No journal or no archive: next now.
    void saveWriteJournalThen(const std::optional<QVariantMap>& journal, std::function<void()> next);
    void clearKept();
    void requestKitAbort();
    // Saves (for a sync that went through) or drops the session's state,
    // then closes the service and, for a sync, tells its outcome.
    void runEndSequence(int code, bool tellOutcome);
    void closeAfterEndSequence(int code, bool tellOutcome);
    // Tells those who count the syncs running how this one ended, once, with
    // the job as sender.
    void tellSyncOutcome(int code);
    bool _outcomeTold = false;

    // Adds the real time of its scope to _ownWorkSeconds.
    class OwnWork;

    platform::Timer _kitAbortTimer;
    double _ownWorkSeconds = 0;
    bool _kitJobStarted = false;
    // When the job began to wait for the phone's run with the hub.
    std::optional<double> _hubRunWaitSince;
    bool _kitAbortRequested = false;
    bool _endSequenceStarted = false;
    bool _rawLoaded = false;
    // The raw records are to be written at the end of the sync flow.
    bool _rawDue = false;
    // The journal a write stopped before its answers were stored left.
    QVariantMap _earlierWrites;
    bool _reading = false;
    int _firstEndCode = 0;
    // Why the sync state was not saved, for the error text.
    QString _stateNotSaved;
    // The kept fields of the flow.
    std::optional<QVariantMap> _firstPassDict;
    std::optional<QVariantMap> _secondWritePassDict;
    std::optional<QVariantMap> _sendData;
    std::optional<QVariantMap> _theDict;
    int _inStatus = 0;
    QVSyncElemList* _theStorage = nullptr;
    // New items the write left out as the phone had no room for them.
    int _leftOutForRoom = 0;
    // The entries of this job's reads that could not be read (slot -> why),
    // and the names of their items once merged. A job that read the
    // phone's list tells them even when there are none: its read of the kind
    // replaces what an earlier one told.
    QMap<QString, QString> _unreadable;
    QStringList _unreadableNames;
    bool _phoneListRead = false;
};
