#include "app/TarnexProgramServices.h"

#include "app/ManualDocument.h"

#include "phone/DeviceEntryMakers.h"

#include "desktopstore/DesktopStore.h"
#include "device/DeviceList.h"
#include "device/qvDeviceDB.h"
#include "sync/GeneralSyncInfo.h"
#include "sync/SyncEngineHandler.h"
#include "syncengine/ISyncManager.h"
#include "syncmodel/QVSyncElemList.h"
#include "organizer/trash/TrashManager.h"

TarnexProgramServices::TarnexProgramServices(DeviceList& list) : list_(list)
{
}

TarnexProgramServices::~TarnexProgramServices() = default;

std::optional<QVariantMap> TarnexProgramServices::makeQVDeviceDictionary(
    const QVariantMap& properties, const std::shared_ptr<platform::BluetoothDevice>&)
{
    const std::shared_ptr<qvDeviceDB> db = qvDeviceDB::sharedDeviceDB();
    if (!db)
        return std::nullopt;
    bool isNew = false;
    return deviceentry::makeQVDeviceDictionary(list_, *db, properties, &isNew);
}

bool TarnexProgramServices::openManualDocument()
{
    return ManualDocument::openManualDocument();
}

void TarnexProgramServices::syncFunctionalityRequired()
{
    GeneralSyncInfo::sharedGeneralSyncInfo().functionalityRequired();
    if (desktopStore_)
        return;
    desktopStore_ = std::make_unique<desktopstore::DesktopStore>(
        platform::ISyncManager::sharedManager(), desktopstore::DesktopStore::defaultRootPath(),
        desktopStateAhead_ ? std::exchange(desktopStateAhead_, {})() : nullptr);
    // What the store leaves out of its folder is said in the main window.
    desktopStore_->setSkippedFileObserver([](const QString& relative, const QString& reason) {
        if (TarnexController* main = TarnexController::sTarnexController())
            main->desktopFileLeftOut(relative, reason);
    });
    // So is a sync that failed as a folder of it could not be read.
    desktopStore_->setSyncFailureObserver([](const QString& folder, const QString& reason) {
        if (TarnexController* main = TarnexController::sTarnexController())
            main->desktopSyncFailed(folder, reason);
    });
    // And folders another program emptied at once: the main window asks
    // whether the phone loses their items too.
    desktopStore_->setEmptiedFoldersObserver([this](const QStringList& folders, int files, int known) {
        if (TarnexController* main = TarnexController::sTarnexController())
            main->desktopFoldersEmptied(folders, files, known, [this, folders](bool keep) {
                if (desktopStore_)
                    desktopStore_->answerEmptiedFolders(folders, keep);
            });
    });
    // A card put back that met the phone's version of its person keeps its
    // own values; the version it replaced goes to the trash, as at a first
    // sync.
    desktopStore_->setReplacedVersionObserver([](const QString& id, const QVariantMap& records) {
        namespace entity = platform::entity;
        const QString name = records.value(id).toMap().value(platform::ISyncRecordEntityNameKey).toString();
        const int property = name == entity::Contact                           ? 0
                             : name == entity::Event || name == entity::Task ? 1
                             : name == entity::Note                          ? 2
                                                                              : -1;
        if (property < 0)
            return;
        if (const QVSyncElemList::Elem version = QVSyncElemList::itemFromHubRecords(property, id, records))
            TrashManager::sharedTrashManager().putItemToTrash(version, QString(), true);
    });
    // And changes of the folder the hub held back: the main window asks
    // whether the phone takes them.
    desktopStore_->setHeldChangesObserver([this](const desktopstore::DesktopStore::HeldChanges& held) {
        TarnexController* main = TarnexController::sTarnexController();
        if (!main)
            return;
        // The answer is to the part as told: one that changed since is
        // told (and asked) again.
        const auto answered = [this, told = held.digest](int answer) {
            using Answer = desktopstore::DesktopStore::HeldAnswer;
            if (!desktopStore_)
                return;
            if (answer == TarnexController::kDesktopHeldAnswerKeep)
                desktopStore_->answerHeldChanges(Answer::Keep, told);
            else if (answer == TarnexController::kDesktopHeldAnswerApply)
                desktopStore_->answerHeldChanges(Answer::Apply, told);
            else
                desktopStore_->answerHeldChanges(Answer::Later, told);
        };
        main->desktopChangesHeld(held.reason, held.deletedItems, held.changedItems, held.deletesOnly, answered);
    });
    desktopStore_->start();
}

void TarnexProgramServices::removeSyncClients(const QVariantMap& phoneEntry)
{
    // A phone kept in the device list keeps its hub client: with the client
    // would go the hub's last sync of the phone, and at the next start the
    // phone's stored organizer state would no longer match the hub, so the
    // organizer would read everything from the hub again. Only a phone that
    // never joined the list (its adding was left) leaves no client behind.
    if (!phoneEntry.isEmpty() && list_.getIndexFor(phoneEntry.value(deviceentry::kSerialNo).toString()) < 0)
        ::removeSyncEngineClient(phoneEntry);
    if (GeneralSyncInfo::isGeneralSyncInfoAlloced())
        GeneralSyncInfo::sharedGeneralSyncInfo().removeSyncEngineClient();
}
