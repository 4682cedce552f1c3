#pragma once

#include "jobs/JobCodes.h"
#include "jobs/QVActionContainer.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

class GroupActionBackupPhone;
class QVAction;

// A backup of a phone: the organizer jobs that refresh the organizer archive
// (the types the device backs up and the sync engine does not sync; the one
// the user saw last first, then in the order 1, 0, 3, 2, 4), then the file
// group that copies the wanted phone files into the files mirror. Every job
// waits first, at least 20 s, for the phone's listing. The container keeps
// one list of what is missing from the backup (files that failed, folders the
// phone would not list, organizer parts that failed), shared with its file
// group. A backup with anything missing ends with the first failure (or as
// incomplete) and is not marked complete; only a whole backup dates the
// device's last backup.
class BackUpContainer : public QVActionContainer {
public:
    using ErrorList = std::shared_ptr<QStringList>;
    // Organizer backup jobs by type name, in the order they were made.
    using OrganizerJobs = QList<std::pair<QString, std::shared_ptr<QVAction>>>;

    // No error list.
    BackUpContainer();
    explicit BackUpContainer(std::shared_ptr<QVActionMachine> actionMachine);
    ~BackUpContainer() override;

    QString displayString() const override;
    QString displaySubString() const override;
    QStringList errorFileDescriptions() const;
    const ErrorList& errorList() const { return _errorDescriptions; }
    bool addActionToContainer(const std::shared_ptr<QVAction>& action) override;
    bool wantsToBackupOrganizerType(int type) const;
    // Gives the job its folder wait and adds it.
    bool addSyncAction(const std::shared_ptr<QVAction>& action);
    void addOrganizerBackupActionIfNeccessaryOfType(int type, OrganizerJobs& jobs) const;
    OrganizerJobs organizerBackupActionsDict() const;
    void addOrganizerBackupActionsWithPriority(int priority);
    bool cancelAction() override;

protected:
    void memberStarted(const std::shared_ptr<QVFeedBack>& member) override;
    void memberEnded(const std::shared_ptr<QVFeedBack>& member, int code) override;
    int containerEndCode(int lastMemberCode) override;

private:
    bool isPreparing() const { return feedBackStatus() == feedbackstatus::kParked; }
    // A part started or ended: the backup's row reads its text again (a
    // part may start or end without a percentage of its own).
    void tellStageChanged();

    ErrorList _errorDescriptions;
    // The organizer parts by their job, named for the list of what is missing.
    QList<std::pair<const QVFeedBack*, QString>> _partNames;
    std::optional<int> _firstFailure;
    bool _cancelled = false;
    bool _lostPhone = false;
    std::shared_ptr<GroupActionBackupPhone> _files;
    std::optional<int> _filesEnd;
};
