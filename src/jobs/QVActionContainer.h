#pragma once

#include "jobs/QVFeedBack.h"

#include <QList>

#include <memory>
#include <optional>

class MFDevice;
class QVAction;
class QVActionMachine;

// Several independent jobs posted together, each into the pipe of its own
// type, shown as one entry with a combined percentage. The container is no job
// and occupies no pipe; once started it lives until its last member ended and
// then posts its own end with that member's code (a subclass may say another).
// A container that ended with an error keeps its row in the queue, as a job does.
class QVActionContainer : public QVFeedBack {
public:
    QVActionContainer();
    explicit QVActionContainer(std::shared_ptr<QVActionMachine> actionMachine);
    ~QVActionContainer() override;

    // A new container of class T for the machine; null without a machine.
    template <class T = QVActionContainer>
    static std::shared_ptr<T> allocQVActionContainer(const std::shared_ptr<QVActionMachine>& actionMachine)
    {
        if (!actionMachine)
            return nullptr;
        return std::make_shared<T>(actionMachine);
    }

    MFDevice* getActionDevice() const;
    MFDevice* getMFDevice() const { return getActionDevice(); }
    std::shared_ptr<QVActionMachine> actionMachine() const { return _actionMachine; }
    QList<std::shared_ptr<QVAction>> actionContainer() const;

    // false once started, without a machine, or when the machine would refuse it.
    virtual bool addActionToContainer(const std::shared_ptr<QVAction>& action);
    virtual unsigned previewCount() const;
    virtual unsigned actionCount() const;
    // Posts every member; false when there is nothing to post.
    virtual bool doStartContainer();
    bool doPostNotify() const override;
    QString description() const override;
    std::shared_ptr<QVFeedBack> refContent() const override;
    bool cancelAction() override;
    int feedBackStatus() const override;
    int feedBackErrorHandling() const override;
    QString feedBackErrorString() const override;
    void setFeedBackErrorString(const QString& text) { _feedBackErrorString = text; }
    virtual float calcCurrentProzent() const;
    float lastFeedBackProz() const;
    // A member's report.
    void feedBackNotify(const platform::Notification& notification);

protected:
    // A member started (or was refused its start): called once the
    // container counts as running.
    virtual void memberStarted(const std::shared_ptr<QVFeedBack>& member);
    // A member ended with code (called for each member, before the container
    // looks whether it was the last one).
    virtual void memberEnded(const std::shared_ptr<QVFeedBack>& member, int code);
    // The code the container ends with once its last member ended with
    // lastMemberCode.
    virtual int containerEndCode(int lastMemberCode);

    std::shared_ptr<QVActionMachine> _actionMachine;
    QList<std::shared_ptr<QVAction>> _actionContainer;
    bool _isRunning = false;
    bool _actionStarted = false;
    std::shared_ptr<QVFeedBack> _lastFeedBackNotify;
    unsigned _actionCount = 0;
    float _lastFeedBackProz = 0.0f;
    // The error text of its end; else the last failed member's.
    QString _feedBackErrorString;
    QString _failedMemberErrorString;

private:
    // Keeps a started container alive until its last member ended.
    std::shared_ptr<QVFeedBack> _selfWhileRunning;
    // While the members are posted; the code of the last one that ended then.
    bool _isStarting = false;
    std::optional<int> _endedWhileStarting;
};
