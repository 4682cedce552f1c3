#pragma once

#include <QByteArray>
#include <QVariant>

#include <limits>
#include <memory>

class QVSyncElemList;
class SynchronizationFeedbackConsumer;

// What the device object and its organizer archive ask of the sync-engine
// handler of their phone; the handler itself is the sync client of the phone,
// handed in through MFDevice::Makers.
class DeviceSyncEngineHandler {
public:
    // Posted with the phone as sender when the sync engine held back part of
    // what the phone's client handed it because it would have deleted or
    // changed too many records of an entity (the other entities went
    // through); the user info's "Reason" says how many, of the whole part
    // that waits now, and "Digest" names that part (posted again whenever it
    // changes while its question is open).
    static constexpr const char* kNotifyMassChangeHeldBack = "DZ-SyncEngineMassChangeHeldBack";
    static constexpr const char* kReasonKey = "Reason";
    static constexpr const char* kDigestKey = "Digest";
    // Posted with the phone as sender once the user's answer to a held-back
    // part is carried out: "Answer" is "keep" (the items went back into the
    // phone's lists; the next sync of "Properties" writes them to the phone)
    // or "apply"; "Count" is how many items (contacts, events, tasks, notes,
    // bookmarks) went back or were deleted on the computer.
    static constexpr const char* kNotifyHeldBackAnswered = "DZ-SyncEngineHeldBackAnswered";
    static constexpr const char* kAnswerKey = "Answer";
    static constexpr const char* kAnswerKeep = "keep";
    static constexpr const char* kAnswerApply = "apply";
    static constexpr const char* kCountKey = "Count";
    static constexpr const char* kPropertiesKey = "Properties";

    // The user's answer to a held-back part.
    enum class HeldBackAnswer {
        // The computer keeps its records and they go back to the phone.
        Keep,
        // The phone's changes are made on the computer too.
        Apply,
        // Left held (the phone's side stays as it is), asked about again at
        // the next sync.
        Later,
    };

    virtual ~DeviceSyncEngineHandler() = default;
    // Organizer type 0-3, or -1 for all: hands the pending changes to the
    // sync engine. 0 when done.
    virtual int trickleSyncEngine(int organizerType) = 0;
    virtual bool isBusy() const = 0;
    virtual void updateEnabledEntities() = 0;
    virtual void announceQuit() = 0;
    // The phone's device is going: a run that goes on ends now, without
    // waiting for its further turns of the event loop and losing nothing the
    // phone's lists hold. False when the handler cannot end its run now (a
    // first read waits on the stack): the device then waits for it to let go.
    virtual bool endRunsNow() { return !isBusy(); }
    // The sync client's last sync time of an organizer type as text (5 and 6:
    // the calendar's); null when it has none.
    virtual QVariant lastSyncTime(int organizerType) const
    {
        (void)organizerType;
        return {};
    }
    // Carries out the user's answer to a held-back part: with shown (the
    // part's digest as its question showed it), only while the part is still
    // that one; one that changed since is asked about again. False when
    // nothing waited or the engine could not take it.
    virtual bool answerHeldBackChanges(HeldBackAnswer answer, const QByteArray& shown = {})
    {
        (void)answer;
        (void)shown;
        return false;
    }
    // Lets the sync engine alert this phone's client about desktop changes.
    virtual void enableSyncEngineNotifier() {}
    // The next sync of an organizer type with the engine is a slow one.
    virtual void setSlowModeForProperty(int organizerType, bool slow)
    {
        (void)organizerType;
        (void)slow;
    }
    // Reads what the sync engine holds for an organizer type into its list,
    // reporting to the busy sheet when there is one. 0 when done, -2 while
    // the engine is busy (ask again later), other negative values on failure.
    virtual int initialReadFromSyncEngine(int organizerType, SynchronizationFeedbackConsumer* feedback)
    {
        (void)organizerType;
        (void)feedback;
        return -1;
    }
    // The hub's items of an organizer type the hub does not sync yet, met
    // by the phone's in parts: step() reads or identifies up to count more
    // and answers true once every one is; noteMatchesIn() then notes in list
    // (the phone's items of the type) which of them are the same as items
    // the hub holds, as first meeting's matches
    // (QVSyncElemList::noteFirstMeetingMatchesWith), and answers how many.
    // Reads the hub but changes nothing there. A scan of thousands is
    // stepped a slice per turn of the event loop.
    class FirstMeetingScan {
    public:
        virtual ~FirstMeetingScan() = default;
        virtual bool step(qsizetype count) = 0;
        virtual int noteMatchesIn(QVSyncElemList& list) = 0;
        // The whole scan at once, then its matches in list.
        int noteAllMatchesIn(QVSyncElemList& list)
        {
            while (!step(std::numeric_limits<qsizetype>::max() / 2))
                ;
            return noteMatchesIn(list);
        }
    };
    // Null where there is nothing of the hub to meet.
    virtual std::unique_ptr<FirstMeetingScan> hubFirstMeetingScan(int organizerType)
    {
        (void)organizerType;
        return nullptr;
    }
};
