#pragma once

#include "platform/NotificationCenter.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

class MFDevice;
class MirrovanceDevice;
class QVActionContainer;

// What the copy job reports to: the pane that shows the copy's progress.
class CopyDataFeedBack {
public:
    virtual ~CopyDataFeedBack() = default;
    // The user info of each of the job's feedback notifications.
    virtual void feedBackDictNotify(const QVariantMap& userInfo) = 0;
    // True when the job should only count what it would copy.
    virtual bool onlyScanNoCopy() const = 0;
};

// The copy of one phone of the main window: a backup of its organizer data
// and files with settings of its own (contacts, events and tasks, notes and
// bookmarks; every file except the phone's media, which are counted per type
// for the desktop's libraries). It writes its plan and its result to the log
// "XT". The phone's own backup settings are put back when the copy ends.
// Main thread only.
class CopyDataFromMobileMachine {
public:
    // Organizer types backed up: contacts 0, calendar (events and tasks) 1,
    // notes 2, bookmarks 3.
    static constexpr int kDefaultOrganizerMask = (1 << 0) | (1 << 1) | (1 << 2) | (1 << 3);
    // Progress reports recount at most this often (seconds).
    static constexpr double kRecountInterval = 1.0;

    struct Counts {
        int files = 0;
        int photos = 0;
        int movies = 0;
        int songs = 0;
        int contacts = 0;
        int eventsAndTasks = 0;
        int notes = 0;
        int bookmarks = 0;
    };

    // The file extensions (lower case) of a media type of MirrovanceDevice.
    using Extensions = std::function<QSet<QString>(int mediaType)>;

    // For the phone that the phone object has open; extensions defaults to
    // the phone object's allowed file extensions.
    explicit CopyDataFromMobileMachine(MirrovanceDevice& device, Extensions extensions = {});
    ~CopyDataFromMobileMachine();
    CopyDataFromMobileMachine(const CopyDataFromMobileMachine&) = delete;
    CopyDataFromMobileMachine& operator=(const CopyDataFromMobileMachine&) = delete;

    // The default settings.
    int organizerMask() const { return _organizerMask; }
    const QStringList& exceptSuffixList() const { return _exceptSuffixList; }

    // Counts the phone's files (as its file tree lists them) and organizer
    // items anew.
    void countFilesToCopy();
    const Counts& counts() const { return _counts; }

    // Logs the plan and starts the phone's backup, its feedback going to the
    // consumer. Only counts (and answers true) when the consumer asks for
    // that. False when the backup could not start.
    bool startCopyingWithFeedbackConsumer(CopyDataFeedBack* consumer);
    // Cancels the running backup; its end reaches the consumer as usual.
    void stopCopying();
    bool isCopying() const { return bool(_container); }
    // The backup's end code once it ended.
    std::optional<int> endCode() const { return _endCode; }
    QStringList problematicFiles() const { return _problematicFiles; }

private:
    void feedBack(const platform::Notification& notification);
    void finished(int code);
    void logCounts() const;
    void applySettings();
    void restoreSettings();

    std::shared_ptr<MFDevice> _device;
    Extensions _extensions;
    int _organizerMask = kDefaultOrganizerMask;
    QStringList _exceptSuffixList;
    Counts _counts;
    CopyDataFeedBack* _consumer = nullptr;
    std::shared_ptr<QVActionContainer> _container;
    std::optional<int> _endCode;
    double _lastCount = -1e9;
    QStringList _problematicFiles;
    // The phone's own settings while the copy runs.
    std::optional<std::pair<int, QStringList>> _savedSettings;
};
