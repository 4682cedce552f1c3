#pragma once

#include "jobs/QVActionContainer.h"

// The update jobs of the organizer types the user has just switched on for
// syncing: a type on in the work environment and off in the main one is read
// at once (priority 1), unless it was already synced in this connection. A
// member cut off by the phone's loss leaves the group's row saying so.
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
};
