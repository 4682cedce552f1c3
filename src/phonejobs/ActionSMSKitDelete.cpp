/*
 * Deletes a list of messages from one box on the phone through an asynchronous bridge. The
 * constructor enters the messages in a to-do list shared with the caller, and startAction hands
 * them to the bridge. The bridge answers with smsMessageDeleted for a deleted message, which takes
 * it off the to-do list and reports progress, and with smsMessageDeletingFinished at the end.
 * endAction then sweeps the whole delete list out of the shared one.
 */
#include "phonejobs/ActionSMSKitDelete.h"

#include "kitbridges/SMSAsyncDeleter.h"
#include "phone/MFDevice.h"
#include "phone/OrganizerArchive.h"
#include "phonejobs/ActionOrganizerKitServicesNames.h"
#include "platform/Localization.h"

// Has neither messages nor a to-do list, so startAction on such a job returns -2.
ActionSMSKitDelete::ActionSMSKitDelete()
    : ActionSMSKitServices(QString::fromLatin1(MFDevice::kServiceSMSKitAsync), nullptr, QVariant())
{
}

ActionSMSKitDelete::ActionSMSKitDelete(std::shared_ptr<QVActionNotify> notify, QVariantList deleteList,
                                       QString boxName, ToDoList deleteToDoList)
    : ActionSMSKitServices(QString::fromLatin1(MFDevice::kServiceSMSKitAsync), std::move(notify), QVariant())
    , _deleteToDoList(std::move(deleteToDoList))
    , _deleteList(std::move(deleteList))
    , _boxName(std::move(boxName))
{
    _headLine = platform::localizedString(kitjobnames::kOverLayDeleteSMS);
    _subLine = QStringLiteral(" ");
    // Adds the messages one by one, not as a nested list, so that removeOne can find each of them
    // later. They count as under way even before the job starts.
    if (_deleteToDoList)
        _deleteToDoList->append(_deleteList);
}

ActionSMSKitDelete::~ActionSMSKitDelete() = default;

std::shared_ptr<ActionSMSKitDelete> ActionSMSKitDelete::intAsyncSMSDeleter(std::shared_ptr<QVActionNotify> notify,
                                                                          const QVariantList& deleteList,
                                                                          const QString& boxName,
                                                                          ToDoList deleteToDoList)
{
    return std::make_shared<ActionSMSKitDelete>(std::move(notify), deleteList, boxName, std::move(deleteToDoList));
}

std::shared_ptr<ActionSMSKitDelete> ActionSMSKitDelete::allocAsyncSMSDeleter(std::shared_ptr<QVActionNotify> notify,
                                                                            const QVariantList& deleteList,
                                                                            const QString& boxName,
                                                                            ToDoList deleteToDoList)
{
    return intAsyncSMSDeleter(std::move(notify), deleteList, boxName, std::move(deleteToDoList));
}

int ActionSMSKitDelete::startAction()
{
    beginKitJob();
    // An empty list asks nothing of the phone.
    if (_deleteList.isEmpty())
        return -2;
    if (const int result = startKitJob(); result != 0)
        return result;
    auto bridge = SMSAsyncDeleter::smsDeleterWithAdress(getActionDevice(), this, smsKitMaker());
    if (!bridge)
        return -1;
    // Stored before the start, so the bridge has an owner by the time it calls back.
    _smsBridge = bridge;
    return bridge->startDeleting(_deleteList, _boxName);
}

void ActionSMSKitDelete::notifyArchiveChanged()
{
    // Does nothing when the device or its archive is missing.
    MFDevice* device = getActionDevice();
    if (OrganizerArchive* archive = device ? device->archive() : nullptr)
        archive->setArchiveChanged();
}

void ActionSMSKitDelete::smsMessageDeleted(SMSAsyncDeleter* bridge, const QVariantMap& message,
                                           const QString& boxName, float prozDone)
{
    auto keepAlive = selfAction();
    // Deleted on the phone: no longer under way (the mailbox greys and
    // refuses the rows of messages under way).
    if (_deleteToDoList)
        _deleteToDoList->removeOne(QVariant(message));
    // The box name goes into a copy, since the to-do list finds its entries by comparing the whole
    // message.
    QVariantMap info = message;
    info.insert(kitjobnames::kDelBoxName, boxName);
    setUserInfo(info);
    // The bridge's 0.25 becomes 25 here.
    _prozDone = prozDone * 100.0f;
    // A false answer from processAction stops the kit. Once an abort is requested, further reports
    // neither stop the bridge nor schedule the abort again.
    if (!processAction(_prozDone) && !kitAbortRequested()) {
        if (bridge)
            bridge->stopDeleting();
        scheduleKitAborted();
    }
}

void ActionSMSKitDelete::smsMessageDeletingFinished(SMSAsyncDeleter*, int errorCode)
{
    endAction(errorCode);
}

void ActionSMSKitDelete::endAction(int code)
{
    auto keepAlive = selfAction();
    // However the job ends (done, failed, cancelled, never started), its
    // messages leave the to-do list once.
    if (_deleteToDoList) {
        // removeOne leaves the list as it is when a message is no longer in it.
        for (const QVariant& message : std::as_const(_deleteList))
            _deleteToDoList->removeOne(message);
        // Without the list a repeated endAction skips this block, and a late smsMessageDeleted
        // leaves the caller's list alone.
        _deleteToDoList.reset();
    }
    // Comes last, so that whatever the base end sets off already sees the shortened to-do list.
    ActionSMSKitServices::endAction(code);
}
