/*
 * Keeps a phone's sync settings in three copies held by the device object: main is in force, work
 * is being edited, and user is the last choice made. createSyncEnvironment builds each of the
 * first two from a stored map, defaults and the engine's present lists; setupSyncEvironment loads
 * or refreshes them. An edit goes into work through requestWorkSyncEnvironment, and
 * applyWorkSyncEnvironment then compares it with main, makes it main, stores it and renews the
 * archive, handler and timer as far as the difference needs. The query methods answer from main,
 * so an edit has no effect on them before it is applied. The remaining methods follow the course
 * of a sync run and pass on what the phone delivered once the engine is free.
 */
#include "phone/SyncEnvironment.h"

#include "device/MFDeviceInfo.h"
#include "foundation/NamedLog.h"
#include "phone/DeviceDataManager.h"
#include "phone/DeviceDocument.h"
#include "phone/MFDevice.h"
#include "phone/OrganizerStorage.h"
#include "phone/SharedSyncInfo.h"
#include "phone/DeviceSyncEngineHandler.h"
#include "platform/Clock.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"

#include <QDebug>

namespace {

const QString kEnabled = QStringLiteral("SyncEngineEnabled");
const QString kSyncMode = QStringLiteral("SyncMode");
const QString kMacIsMaster = QStringLiteral("MacIsMaster");
const QString kUseAllGroups = QStringLiteral("UseAllGroups");
const QString kGroups = QStringLiteral("Groups");
const QString kOlderThan = QStringLiteral("OlderThan");
const QString kYoungerThan = QStringLiteral("YoungerThan");
const QString kOnlyWithPhones = QStringLiteral("SyncOnlyWithPhoneNumbers");
const QString kTargetGroup = QStringLiteral("TargetGroup");
const QString kTargetGroupName = QStringLiteral("TargetGroupName");

// Log text of a variant, nested maps included. The temporary QDebug is gone at the end of its
// statement, so the text is complete when it is returned.
QString describe(const QVariant& value)
{
    QString text;
    QDebug(&text).noquote() << value;
    return text;
}

// Strings are left out here because typed parses them itself. A type id that is not listed counts
// as not numeric, even where QVariant could convert it.
bool isNumeric(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

// Stored entries come from the settings file: a value of the wrong type is
// passed over for the default, with a log line.
QVariant typed(const QVariantMap& stored, const QString& key, const QVariant& fallback, const QString& where)
{
    // The fallback also decides the type of the result: a bool fallback gives a bool, anything
    // else a qlonglong. With fallback true a stored 0 becomes false; with fallback 0 a stored text
    // " 3 " becomes the number 3, while "yes" is logged and passed over. This keeps one setting in
    // one type, so that comparing two environments does not trip over how a value was written.
    const auto it = stored.constFind(key);
    if (it == stored.cend())
        return fallback;
    if (isNumeric(*it))
        return fallback.typeId() == QMetaType::Bool ? QVariant(it->toBool()) : QVariant(it->toLongLong());
    if (it->typeId() == QMetaType::QString) {
        bool ok = false;
        const qlonglong number = it->toString().trimmed().toLongLong(&ok);
        if (ok)
            return fallback.typeId() == QMetaType::Bool ? QVariant(number != 0) : QVariant(number);
    }
    QVLOG(qvlog::kSE, QStringLiteral("sync environment: %1 \"%2\" of type %3 passed over")
                          .arg(where, key, QString::fromLatin1(it->typeName())));
    return fallback;
}

// A missing entry gives an empty map silently and one of the wrong type gives the same with a log
// line, so callers can look up keys in the result without a check of their own.
QVariantMap mapEntry(const QVariantMap& stored, const QString& key, const QString& where)
{
    const auto it = stored.constFind(key);
    if (it == stored.cend())
        return {};
    if (it->typeId() == QMetaType::QVariantMap)
        return it->toMap();
    QVLOG(qvlog::kSE, QStringLiteral("sync environment: %1 \"%2\" of type %3 passed over")
                          .arg(where, key, QString::fromLatin1(it->typeName())));
    return {};
}

// Two entries of a type are the same setting when they agree on everything
// but the engine's group list, which is compared on its own.
bool isEqualToSyncEnvironment(QVariantMap a, QVariantMap b)
{
    // The maps are taken by value, so the removal touches copies and the caller's group lists stay
    // in place for the separate comparison.
    a.remove(kGroups);
    b.remove(kGroups);
    return a == b;
}

} // namespace

SyncEnvironment::SyncEnvironment(MFDevice& device)
    : _device(device)
{
}

int SyncEnvironment::calendarType(int organizerType)
{
    // 5 and 6 share the calendar's settings, so 5 gives 1. Other values pass unchanged, -1
    // included, which means a caller that indexes an array with the result must still check its
    // range.
    return organizerType == 5 || organizerType == 6 ? 1 : organizerType;
}

// Builds a new map rather than editing the stored one: a key not handled here does not carry over.
// None is returned when the engine's information is not there, which callers must tell apart from
// an environment with sync off.
std::optional<QVariantMap> SyncEnvironment::createSyncEnvironment(const QVariant& stored) const
{
    // The request does not wait. Without a shared information object the environment is still
    // built, with empty group lists.
    SharedSyncInfo* general = _device.generalSyncInfo();
    if (general && !general->requestInfo(false))
        return std::nullopt;
    QVariantMap old;
    if (stored.typeId() == QMetaType::QVariantMap)
        old = stored.toMap();
    else if (stored.isValid())
        QVLOG(qvlog::kSE, QStringLiteral("sync environment of type %1 passed over").arg(QString::fromLatin1(stored.typeName())));

    QVariantMap environment;
    // Sync is off unless the stored settings turn it on, and a sync mode missing further down
    // becomes 0, no direction at all. A phone without stored settings therefore syncs nothing
    // until a choice is made.
    environment.insert(kEnabled, typed(old, kEnabled, false, QStringLiteral("environment")).toBool());
    for (int type = 0; type < 4; ++type) {
        const QString name = _device.dbName(type);
        const QVariantMap oldEntry = mapEntry(old, name, QStringLiteral("environment"));
        QVariantMap entry;
        if (type == 1) {
            // The restriction changes the default for past events only. A stored OlderThan still
            // wins over it, and the default for coming events stays the same.
            const long older = _device.calendarDatesRestrictedTo2Weeks() ? kTwoWeeks : kDefaultWindow;
            entry.insert(kOlderThan, typed(oldEntry, kOlderThan, qlonglong(older), name));
            entry.insert(kYoungerThan, typed(oldEntry, kYoungerThan, qlonglong(kDefaultWindow), name));
        }
        if (type == 0)
            entry.insert(kOnlyWithPhones, typed(oldEntry, kOnlyWithPhones, false, name));
        entry.insert(kMacIsMaster, typed(oldEntry, kMacIsMaster, true, name));
        entry.insert(kSyncMode, typed(oldEntry, kSyncMode, qlonglong(0), name));
        entry.insert(kUseAllGroups, typed(oldEntry, kUseAllGroups, true, name));

        QVariantMap groups;
        QString firstKey;
        QString firstName;
        // Type 2 has no groups, neither a list nor a target.
        if (type != 2 && general) {
            const QList<QVariantMap> engineList = type == 0 ? general->groups()
                                                  : type == 1 ? general->calendars()
                                                              : general->bookmarkFolders();
            const QVariantMap oldGroups = mapEntry(oldEntry, kGroups, name);
            int counter = 0;
            for (const QVariantMap& engineEntry : engineList) {
                const QString groupName = engineEntry.value(type == 1 ? QStringLiteral("title") : QStringLiteral("name")).toString();
                // An entry without a name is skipped before the counter moves on, so the keys have
                // no gaps: from "", "Work" and "Home" come T-0 for Work and T-1 for Home.
                if (groupName.isEmpty())
                    continue;
                QVariantMap group{{QStringLiteral("name"), groupName}};
                if (type == 1 && engineEntry.contains(QStringLiteral("read only")))
                    group.insert(QStringLiteral("read only"), engineEntry.value(QStringLiteral("read only")));
                if (type == 0 || type == 1) {
                    bool enabled = true;
                    // The earlier choice is found by name, not by key, since the T- keys are
                    // numbered afresh from the engine's order on each build. A group with no
                    // namesake in the stored list starts enabled; if two stored groups share a
                    // name, the first one in key order decides.
                    for (const QVariant& oldGroup : oldGroups) {
                        const QVariantMap oldMap = oldGroup.toMap();
                        if (oldMap.value(QStringLiteral("name")).toString() == groupName) {
                            enabled = typed(oldMap, QStringLiteral("enabled"), true, name).toBool();
                            break;
                        }
                    }
                    group.insert(QStringLiteral("enabled"), enabled);
                }
                const QString key = QStringLiteral("T-%1").arg(counter++);
                groups.insert(key, group);
                // Remembers the first group that has a name, the default target of types 1 and 3
                // below.
                if (firstKey.isNull()) {
                    firstKey = key;
                    firstName = groupName;
                }
            }
        }
        if (type != 2)
            entry.insert(kGroups, groups);

        if (type == 0) {
            // For type 0 the target and its name are carried over independently and no default is
            // put in: without a stored target there is none.
            for (const QString& key : {kTargetGroup, kTargetGroupName}) {
                if (oldEntry.contains(key))
                    entry.insert(key, oldEntry.value(key));
            }
        } else if (type == 1 || type == 3) {
            // A stored target is kept with its own name. A stored name without a target is not
            // used: the first group then supplies both, or neither is set when the list is empty.
            if (oldEntry.contains(kTargetGroup)) {
                entry.insert(kTargetGroup, oldEntry.value(kTargetGroup));
                if (oldEntry.contains(kTargetGroupName))
                    entry.insert(kTargetGroupName, oldEntry.value(kTargetGroupName));
            } else if (!firstKey.isNull()) {
                entry.insert(kTargetGroup, firstKey);
                entry.insert(kTargetGroupName, firstName);
            }
        }
        environment.insert(name, entry);
        if (type == 0)
            QVLOG(qvlog::kSE, QStringLiteral("createSyncEnvironment (%1):\n%2").arg(name, describe(entry)));
    }
    return environment;
}

// Returns whether the refresh changed the work environment. A refreshed main does not show in the
// result, and a first load from the settings returns false.
bool SyncEnvironment::setupSyncEvironment()
{
    MFDevice::SyncEnvironments& environments = *_device.syncEnvironments();
    if (environments.main) {
        // When the engine's information is not there, the environment in memory stays as it was
        // instead of being cleared.
        if (const auto fresh = createSyncEnvironment(*environments.main))
            environments.main = *fresh;
        bool changed = false;
        if (environments.work) {
            if (const auto fresh = createSyncEnvironment(*environments.work)) {
                changed = *environments.work != *fresh;
                environments.work = *fresh;
            }
        }
        return changed;
    }
    MFDeviceInfo& info = *_device.devInfo();
    const QVariant disk = info.objectForKey(QStringLiteral("Common.SyncEnvironment"));
    QVLOG(qvlog::kSE, QStringLiteral("=== setupSyncEvironment: diskSyncEnvironment: _DevInfo = %1")
                          .arg(describe(*info.mDeviceDict())));
    QVLOG(qvlog::kSE, QStringLiteral("=== setupSyncEvironment: diskSyncEnvironment: diskSyncEnvironment = %1")
                          .arg(describe(disk)));
    // This can leave main unset, when the engine's information is not there yet. The next call
    // then comes this way again and reads the settings anew.
    environments.main = createSyncEnvironment(disk);
    const QVariant work = info.objectForKey(QStringLiteral("Common.SyncWorkEnvironment"));
    // Without a stored work environment work stays unset, so that requestWorkSyncEnvironment
    // starts an edit from main.
    if (work.isValid())
        environments.work = createSyncEnvironment(work);
    const QVariant user = info.objectForKey(QStringLiteral("Common.SyncUserEnvironment"));
    // The user's choice is taken as stored, without defaults or the engine's present groups filled
    // in.
    if (user.typeId() == QMetaType::QVariantMap)
        environments.user = user.toMap();
    else if (user.isValid())
        QVLOG(qvlog::kSE, QStringLiteral("user sync environment of type %1 passed over").arg(QString::fromLatin1(user.typeName())));
    return false;
}

std::optional<QVariantMap> SyncEnvironment::mainSyncEnvironment()
{
    MFDevice::SyncEnvironments& environments = *_device.syncEnvironments();
    if (!environments.main)
        setupSyncEvironment();
    // Still unset means the environment could not be built from the engine's lists. The stored map
    // then serves as it is, with no defaults filled in; once main is set, a later
    // setupSyncEvironment completes it by its refresh path. With nothing usable stored, the result
    // stays empty.
    if (!environments.main) {
        QVLOG(qvlog::kXT, QStringLiteral("======== Creating new _mainSyncEnvironment from DiskEnvironment ======"));
        const QVariant disk = _device.devInfo()->objectForKey(QStringLiteral("Common.SyncEnvironment"));
        if (disk.typeId() == QMetaType::QVariantMap)
            environments.main = disk.toMap();
    }
    return environments.main;
}

std::optional<QVariantMap> SyncEnvironment::workSyncEnvironment() const
{
    return _device.syncEnvironments()->work;
}

// Null while there is no main to start from. The pointer leads into the device's own work copy, so
// edits through it take effect there directly, and it must not be used after
// freeWorkSyncEnvironment.
QVariantMap* SyncEnvironment::requestWorkSyncEnvironment()
{
    MFDevice::SyncEnvironments& environments = *_device.syncEnvironments();
    if (!environments.main)
        return nullptr;
    if (!environments.work)
        environments.work = *environments.main;
    return &*environments.work;
}

void SyncEnvironment::freeWorkSyncEnvironment()
{
    _device.syncEnvironments()->work.reset();
}

std::optional<QVariantMap> SyncEnvironment::userSyncEnvironment()
{
    MFDevice::SyncEnvironments& environments = *_device.syncEnvironments();
    // A pending edit that differs from main counts as the user's latest choice. If the two agree,
    // or one is unset, the choice remembered earlier is returned.
    if (environments.main && environments.work && *environments.main != *environments.work)
        environments.user = *environments.work;
    return environments.user;
}

void SyncEnvironment::recreateArchive()
{
    DeviceDocument* document = _device.document();
    // Without a document the manager is given a null archive, so it does not hold on to the
    // previous one.
    if (DeviceDataManager* manager = _device.dataManager())
        manager->setArchive(document ? document->recreateArchive() : nullptr);
}

// Returns false when there is no work environment, when another apply is still under way or when
// the engine stays busy. With byUser false, differences within a type do not call for a new
// archive; a switch of sync on or off does so either way.
bool SyncEnvironment::applyWorkSyncEnvironment(bool byUser)
{
    MFDevice::SyncEnvironments& environments = *_device.syncEnvironments();
    if (!environments.work || _applying)
        return false;
    _applying = true;
    // Both are copies: what becomes main below is exactly what was compared here, even if the work
    // environment changes during the wait.
    const QVariantMap work = *environments.work;
    const QVariantMap main = environments.main.value_or(QVariantMap());
    QVLOG(qvlog::kXT, QStringLiteral("Applying _mainSyncEnvironment = %1").arg(describe(main)));
    const bool workOn = work.value(kEnabled).toBool();
    // Counts as a switch only if both sides hold the setting. With no main yet, the first apply is
    // no switch, and the loop below finds no type to compare either.
    const bool switched = main.contains(kEnabled) && work.contains(kEnabled) && main.value(kEnabled).toBool() != workOn;
    if (workOn)
        _device.makeSyncEngineHandler();
    else
        _device.destructSyncEngineHandler();

    bool any = switched;
    std::array<bool, 4> changed{};
    std::array<bool, 4> groupsDiffer{};
    for (int type = 0; type < 4; ++type) {
        const QString name = _device.dbName(type);
        if (!main.contains(name) || !work.contains(name))
            continue;
        const QVariantMap before = main.value(name).toMap();
        const QVariantMap after = work.value(name).toMap();
        const bool differs = !isEqualToSyncEnvironment(before, after);
        // Set only when the group lists are all that differs. If SyncMode went from 0 to 3 and a
        // group was turned off as well, the type counts as differing and this stays false.
        if (!differs && before.contains(kGroups) && after.contains(kGroups))
            groupsDiffer[type] = before.value(kGroups) != after.value(kGroups);
        if (byUser && (differs || switched)) {
            changed[type] = true;
            any = true;
        }
    }
    if (any && workOn) {
        DeviceSyncEngineHandler* handler = _device.syncEngineHandler();
        // The handler is fetched anew on each pass because it may be replaced or gone by then; a
        // missing one counts as no longer busy. If the wait runs out, main has not been replaced
        // and nothing has been stored.
        if (handler
            && !platform::runloop::waitUntil([this] {
                   const DeviceSyncEngineHandler* current = _device.syncEngineHandler();
                   return !current || !current->isBusy();
               }, kHandlerWaitSlice, kHandlerWaitPasses)) {
            QVLOG(qvlog::kXT, QStringLiteral("applyWorkSyncEnvironment: the sync engine stayed busy, nothing applied"));
            _applying = false;
            return false;
        }
        // The archive is released while main still holds the old settings; recreateArchive makes
        // the new one further down, once main holds the new ones.
        if (DeviceDocument* document = _device.document())
            document->releaseArchive();
    }
    environments.main = work;
    // A choice acted on is kept at once: a phone whose program is killed
    // later is not met as new again at its next connect.
    storeEnvironments();
    if (switched) {
        if (workOn)
            _device.startTimer();
        else
            _device.stopTimer();
    }
    if (any) {
        recreateArchive();
        if (DeviceSyncEngineHandler* handler = _device.syncEngineHandler())
            handler->updateEnabledEntities();
    } else if (DeviceDataManager* manager = _device.dataManager()) {
        // No new archive is needed here: lists whose group choice alone differs are evaluated
        // again in place.
        for (int type = 0; type < 4; ++type) {
            OrganizerStorage* storage = (changed[type] || groupsDiffer[type]) ? manager->organizerStorage(type) : nullptr;
            if (storage)
                storage->evaluateSyncEnvironment(true);
        }
    }
    // Posted last, when main, the archive and the timer already match the new state. _applying is
    // still set, so an apply called from within this post returns false.
    if (switched)
        platform::NotificationCenter::defaultCenter().post(QStringLiteral("DZSyncSwitchedOnOffDoneNotification"), nullptr,
                                                           {{QStringLiteral("DZSwitchedOnOffNotificationWhatKey"), workOn}});
    _applying = false;
    return true;
}

bool SyncEnvironment::applyWorkSyncEnvironmentByUser()
{
    MFDevice::SyncEnvironments& environments = *_device.syncEnvironments();
    // The choice is recorded before the apply, since afterwards main equals work and
    // userSyncEnvironment could no longer tell it by their difference. It stays recorded even if
    // the apply returns false.
    if (environments.work)
        environments.user = *environments.work;
    return applyWorkSyncEnvironment(true);
}

void SyncEnvironment::storeEnvironments()
{
    MFDeviceInfo* info = _device.devInfo();
    // A device on its way out of the list must not have its settings written back.
    if (!info || _device.isInRemoveFromDevList())
        return;
    const MFDevice::SyncEnvironments& environments = *_device.syncEnvironments();
    // Only a set environment that differs from the stored one is handed over. An unset one leaves
    // its key in the settings untouched.
    const auto store = [info](const std::optional<QVariantMap>& environment, const QString& key) {
        if (environment && info->objectForKey(key) != QVariant(*environment))
            info->setObject(*environment, key);
    };
    store(environments.main, QStringLiteral("Common.SyncEnvironment"));
    store(environments.work, QStringLiteral("Common.SyncWorkEnvironment"));
    store(environments.user, QStringLiteral("Common.SyncUserEnvironment"));
    info->writeSettingsIfNeeded();
}

// Writes main to the settings with sync off while the copy in memory keeps its value. The order
// matters: the old value is put back only after the write. A later storeEnvironments finds the two
// different and stores the value from memory again.
void SyncEnvironment::saveSyncDisabledSettings()
{
    MFDevice::SyncEnvironments& environments = *_device.syncEnvironments();
    if (!environments.main)
        return;
    const QVariant previous = environments.main->value(kEnabled);
    environments.main->insert(kEnabled, false);
    _device.devInfo()->setObject(*environments.main, QStringLiteral("Common.SyncEnvironment"));
    _device.devInfo()->writeDeviceDictNow();
    environments.main->insert(kEnabled, previous.isValid() ? previous.toBool() : false);
}

void SyncEnvironment::syncEngineDeviceActive(const QVariantMap& userInfo)
{
    if (_device.isAboutToQuit())
        return;
    const bool active = userInfo.value(QStringLiteral("Active")).toBool();
    const bool syncData = userInfo.value(QStringLiteral("SyncData")).toBool();
    const bool setupChanged = userInfo.value(QStringLiteral("SetupChanged")).toBool();
    // The end of a data run is handled even when the setup did not change; all that follows is for
    // a changed setup.
    if (syncData && !active)
        syncEngineFinished();
    if (!setupChanged)
        return;
    const bool changed = setupSyncEvironment();
    platform::NotificationCenter::defaultCenter().post(
        QStringLiteral("SyncEngineEnvironmentActive"), nullptr,
        {{QStringLiteral("Active"), active}, {QStringLiteral("SetupChanged"), changed}});
    bool renew = false;
    if (DeviceDataManager* manager = _device.dataManager()) {
        for (int type = 0; type < 4; ++type) {
            OrganizerStorage* storage = manager->organizerStorage(type);
            // The loop goes on after the first hit, so that each engine list is evaluated against
            // the refreshed environment and not just the first one that asks for renewal.
            if (storage && storage->isSyncEngineList() && storage->evaluateSyncEnvironment(false))
                renew = true;
        }
    }
    if (!renew)
        return;
    // Same order as in applyWorkSyncEnvironment: the old archive is released before the new one is
    // made, and the handler learns of the entities last.
    if (DeviceDocument* document = _device.document())
        document->releaseArchive();
    recreateArchive();
    if (DeviceSyncEngineHandler* handler = _device.syncEngineHandler())
        handler->updateEnabledEntities();
    const auto& main = _device.syncEnvironments()->main;
    if (main && main->value(kEnabled).toBool())
        _device.startTimer();
    else
        _device.stopTimer();
}

bool SyncEnvironment::wantsToUseSyncEngineAtAll() const
{
    const MFDevice::SyncEnvironments& environments = *_device.syncEnvironments();
    // Main alone decides whether sync is on. A work environment with sync enabled does not count
    // until it has been applied.
    if (_device.isHistory() || (!environments.main && !environments.work))
        return false;
    return environments.main && environments.main->value(kEnabled).toBool();
}

QVariantMap SyncEnvironment::typeEntry(int organizerType) const
{
    const auto& main = _device.syncEnvironments()->main;
    // Empty when main is unset or has no such entry, so callers see each setting as missing: a
    // mode reads as 0, a flag as false.
    return main ? main->value(_device.dbName(calendarType(organizerType))).toMap() : QVariantMap();
}

// The mode is a set of bits: 1 takes changes from the engine, 2 takes changes from the phone. 3
// therefore means both directions and 0 neither.
long SyncEnvironment::syncDirectionsModus(int organizerType) const
{
    if (_device.isHistory())
        return 0;
    // The environment may still be on its way, so a direct call waits a bounded time for it and
    // answers 0 if it does not come. The wants... methods ask wantsToUseSyncEngineAtAll first,
    // which is false without main, and so do not get as far as this wait.
    if (!_device.syncEnvironments()->main) {
        // A wait inside this wait would only wait twice as long.
        if (_waitingForEnvironment)
            return 0;
        _waitingForEnvironment = true;
        const bool found = platform::runloop::waitUntil([this] { return bool(_device.syncEnvironments()->main); },
                                                        kEnvironmentWaitSlice, kEnvironmentWaitPasses);
        _waitingForEnvironment = false;
        if (!found)
            return 0;
    }
    return long(typeEntry(organizerType).value(kSyncMode).toLongLong());
}

bool SyncEnvironment::wantsToUseSyncEngineForProperty(int organizerType) const
{
    return !_device.isHistory() && wantsToUseSyncEngineAtAll() && _device.canProcessDB(calendarType(organizerType))
           && syncDirectionsModus(organizerType) != 0;
}

bool SyncEnvironment::wantsSyncChangesFromEngine(int organizerType) const
{
    return wantsToUseSyncEngineAtAll() && _device.canProcessDB(calendarType(organizerType))
           && (syncDirectionsModus(organizerType) & 1) != 0;
}

bool SyncEnvironment::wantsSyncChangesFromDevice(int organizerType) const
{
    return wantsToUseSyncEngineAtAll() && _device.canProcessDB(calendarType(organizerType))
           && (syncDirectionsModus(organizerType) & 2) != 0;
}

bool SyncEnvironment::isMobileMaster(int organizerType) const
{
    const QVariantMap entry = typeEntry(organizerType);
    // The phone is master only where the setting is there and false. A missing entry leaves the
    // Mac as master, in line with the default in createSyncEnvironment.
    return entry.contains(kMacIsMaster) && !entry.value(kMacIsMaster).toBool();
}

bool SyncEnvironment::doesDeviceWantContact(bool hasPhoneNumbers) const
{
    // Without settings the restriction reads as false, so contacts with no phone number are wanted
    // too.
    return !typeEntry(0).value(kOnlyWithPhones).toBool() || hasPhoneNumbers;
}

bool SyncEnvironment::isPeriodInWantedCalendarPeriod(const QDateTime& start, const QDateTime& end) const
{
    if (!start.isValid() || !end.isValid())
        return false;
    // On this protocol a start before 1980 is not taken as a real date.
    if (_device.devInfo()->deviceProtocol() == QLatin1String("nokiaS40") && start.date().year() < 1980)
        return false;
    const auto& main = _device.syncEnvironments()->main;
    if (!main || !main->contains(_device.dbName(1)))
        return false;
    const QVariantMap entry = main->value(_device.dbName(1)).toMap();
    if (!entry.contains(kOlderThan) && !entry.contains(kYoungerThan))
        return false;
    // A limit of 0 means no limit, and so does a missing one as long as the other is there. With
    // both missing the answer was already false.
    const auto bound = [&](const QString& key) {
        const double seconds = entry.value(key).toDouble();
        return seconds == 0 ? kUnbounded : seconds;
    };
    const double olderThan = bound(kOlderThan);
    const double youngerThan = bound(kYoungerThan);
    const QDateTime now = platform::Clock::instance().currentDateTime();
    // Seconds from now, negative in the past. With both limits at 1209600 (14 days), an event that
    // began 20 days ago and ended 10 days ago has s = -1728000 and e = -864000 and is wanted,
    // since it reaches into the period. Had it ended 15 days ago it would not be, and one that
    // starts exactly 14 days ahead is not either.
    const double s = double(now.msecsTo(start)) / 1000.0;
    const double e = double(now.msecsTo(end)) / 1000.0;
    if (s < -olderThan)
        return !(e < -olderThan);
    return s < youngerThan;
}

bool SyncEnvironment::wasDatabaseSynced(int organizerType) const
{
    const int type = calendarType(organizerType);
    // The range check catches -1 and other types without a slot; they read as not synced.
    return type >= 0 && type < int(_syncedThisTime.size()) && _syncedThisTime[type];
}

bool SyncEnvironment::wantsToBackupOrganizerType(int organizerType) const
{
    const auto& main = _device.syncEnvironments()->main;
    if (!main || !main->value(kEnabled).toBool())
        return false;
    // -1 asks whether at least one type has a direction set. The modes are read straight from
    // main, so unlike syncDirectionsModus this does not wait.
    if (organizerType == -1) {
        for (int type = 0; type < 4; ++type) {
            if (typeEntry(type).value(kSyncMode).toLongLong() != 0)
                return true;
        }
        return false;
    }
    return typeEntry(organizerType).value(kSyncMode).toLongLong() != 0;
}

bool SyncEnvironment::isSyncingDevice(const std::array<bool, 4>& types)
{
    bool syncing = false;
    for (int type = 0; type < 4; ++type)
        syncing = syncing || (types[type] && _syncingWithDevice[type]);
    // If one of the types asked for is syncing, all types asked for are marked, not just that one.
    // syncEngineFinished looks for these marks and hands the changes on later.
    if (syncing) {
        for (int type = 0; type < 4; ++type) {
            if (types[type])
                _device.setMustTrickle(type);
        }
    }
    return syncing;
}

void SyncEnvironment::prepareSyncing(int organizerType)
{
    // The flag is set before the storage prepares itself, so isSyncingDevice already reports the
    // type during that step.
    if (organizerType >= 0 && organizerType < 4)
        _syncingWithDevice[organizerType] = true;
    if (DeviceDataManager* manager = _device.dataManager()) {
        if (OrganizerStorage* storage = manager->organizerStorage(organizerType))
            storage->prepareSynchronization();
    }
}

void SyncEnvironment::syncFinished(int organizerType, int error)
{
    if (error != 0)
        return;
    if (organizerType >= 0 && organizerType < 5)
        _syncedThisTime[organizerType] = true;
    if (organizerType >= 0 && organizerType < 4) {
        // Cleared before the hand-over is asked for, so that isSyncingDevice no longer reports
        // this type as busy.
        _syncingWithDevice[organizerType] = false;
        // What the phone brought goes on to the desktop side at the engine's
        // next turn, not only when the program is next left or quit.
        if (_device.wantsToUseSyncEngineForProperty(organizerType) && _device.wantsSyncChangesFromDevice(organizerType))
            _device.trickleSoon(organizerType);
    }
}

void SyncEnvironment::syncEngineFinished()
{
    if (_device.isAboutToQuit())
        return;
    for (int type = 0; type < 4; ++type) {
        // One request with -1 covers the types together, so the loop ends at the first mark it
        // finds.
        if (_device.mustTrickle(type)) {
            _device.trickleSoon(-1);
            break;
        }
    }
    // Runs whether or not a hand-over was requested above.
    if (DeviceDataManager* manager = _device.dataManager()) {
        for (int type = 0; type < 4; ++type) {
            // A list the run left unread took nothing: its items hold the
            // memberships they were stored with.
            if (manager->syncEngineListRestsUnread(type))
                continue;
            if (OrganizerStorage* storage = manager->organizerStorage(type))
                storage->resyncGroups();
        }
    }
}
