#pragma once

#include "jobs/QVActionContainer.h"

#include <optional>

// The update jobs of the organizer types the user has just switched on for
// syncing: a type on in the work environment and off in the main one is read
// at once (priority 1), unless it was already synced in this connection. A
// member cut off by the phone's loss leaves the group's row saying so. The
// group ends with the code of its first member that failed (the phone's loss
// above any other), even when a later one went through: the first sync did
// not read the phone whole.
class OrganizerApplySyncGroup : public QVActionContainer {
public:
    explicit OrganizerApplySyncGroup(std::shared_ptr<QVActionMachine> actionMachine);

    bool doStartContainer() override;
    bool cancelAction() override;
    float calcCurrentProzent() const override;
    QString displayString() const override;
    QString displaySubString() const override;

protected:
    void memberEnded(const std::shared_ptr<QVFeedBack>& member, int code) override;
    int containerEndCode(int lastMemberCode) override;

private:
    std::optional<int> _failure;
    bool _failureIsLoss = false;
};
