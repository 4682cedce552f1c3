#pragma once

#include "formats/VXDictionary.h"
#include "syncmodel/QVSyncElem.h"
#include "syncmodel/SyncElemLookup.h"

#include <QDateTime>
#include <QHash>
#include <QMultiHash>
#include <QSet>
#include <QList>

#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class ItemListDevice;
class ItemTrash;
class QVSyncDeviceDescription;
class QVSyncMLChange;
class QVCommandArray;

// The items of one phone property. The visible items (_elems) start as the
// same array as all items (_allElems) and part when the list is constrained
// to a search text. Lookups by record id and identity go through indexes kept
// in step with the items.
class QVSyncElemList : public SyncElemLookup, private QVSyncElem::KeyObserver {
public:
    using Elem = std::shared_ptr<QVSyncElem>;
    static constexpr int kDefaultMaxItemsOnDevice = 63999;
    // Posted with the phone's notification sender each time the phone's
    // version of an item lost to the desktop's (changed on both sides, or a
    // field both hold with other values when they first meet) and went to the
    // trash as a conflict; user info {"Property": the list's property}.
    static constexpr const char* kNotifyPhoneVersionReplaced = "DZ-PhoneVersionReplaced";
    static constexpr const char* kPropertyKey = "Property";
    // Posted with the phone's notification sender for each item on the phone
    // that the hub's changes delete from the phone's list (its entry goes at
    // the next write, the trash keeping it); user info as above.
    static constexpr const char* kNotifyItemDeletedByDesktop = "DZ-ItemDeletedByDesktop";

    QVSyncElemList(int property, ItemListDevice* device);
    ~QVSyncElemList() override;
    QVSyncElemList(const QVSyncElemList&) = delete;
    QVSyncElemList& operator=(const QVSyncElemList&) = delete;

    int property() const { return _property; }
    int maxItemsOnDevice() const { return _maxItemsOnDevice; }

    // A new item of the list's kind from raw text (contacts for 0, event
    // and task items for 1, 5 and 6, null for others); without an id it gets
    // a temporary one from the phone. Not added to the list.
    Elem createNewElem(const QVariant& data, const QString& sourceURI, const QString& protocol,
                       const QString& device, const QString& parent);
    void setHasOnlyFirstLast(bool onlyFirstLast) { _hasOnlyFirstLast = onlyFirstLast; }

    // Visible items.
    int count() const { return int(elems().size()); }
    // Visible items less those deleted and waiting for the phone to confirm:
    // what the phone holds once it has.
    int nonDeletedCount() const;
    Elem objectAtIndex(int index) const;
    void addObject(const Elem& elem);
    void removeObject(const Elem& elem);
    // Takes the items out in one pass, the list's order, search and change
    // notification made once however many go (an item at a time, thousands
    // of them each sorted and told the whole list again).
    void removeObjects(const std::vector<Elem>& elems);
    // Moves the visible items given after the others; both keep their order.
    void moveObjectsToEnd(const std::vector<Elem>& elems);
    void insertObjectAtIndex(const Elem& elem, int index);
    void removeObjectAtIndex(int index);
    void removeAllObjects();
    bool elemsShareAllElems() const { return _shared; }
    // Parts the visible items from all items, keeping those matching text.
    bool constrainToSearchString(const QString& text);

    // Sorting: the code is a big-endian four-character number ('dflt' the
    // item's default comparison); with descending NO the comparison's order
    // is reversed. Codes without a comparison here use the default one.
    static constexpr quint32 kSortDefault = 0x64666C74;   // 'dflt'
    void sortBy(quint32 code, bool descending);
    void sort();
    // Makes the texts the list sorts by for up to count of all its items from
    // first on, for a sort to come (ten thousand of them hold the thread a
    // while); answers the index after the last one made.
    std::size_t makeSortTexts(std::size_t first, std::size_t count);
    void reverse();

    // "DZ-ContactInvalidated", "DZ-CalendarInvalidated", "DZ-NoteInvalidated"
    // or "DZ-BookmarkInvalidated" by property (none for others), with
    // {"UUID": "ALL"} and the phone as sender.
    QString changedNotificationName() const;
    void postChangedNotification();

    // All items.
    int allCount() const { return int(_allElems.size()); }
    Elem objectAtIndex_cs(int index) const;
    Elem objectForURI(const QString& uri);
    QString UUIDForURI(const QString& uri);
    int nonDeletedAllElems() const;
    int itemsOnDeviceCount() const;
    bool isDirty() const;
    // What the next write would carry to the phone: a deletion or a change of
    // one of its entries, or a new item it has room for and wants. Items the
    // phone cannot take (no room, not of a kind or period it syncs) and items
    // deleted before they reached it are no unsent change.
    bool hasChangesToSend();
    // Marks the items as the phone holds them once a session's end stored
    // the list. An item whose phone entry the last read could not read keeps
    // its change: it waits for a read that sees the entry, and is sent then.
    void setClean();

    // Deletion by the user: the item goes to the trash, leaves its groups and
    // the desktop is told; an item not on the phone leaves the list at once,
    // one on the phone stays marked deleted until the phone confirms.
    void deleteItemByUser(const Elem& elem);
    void deleteItemsByUser(const std::vector<Elem>& elems);
    void deleteItemByUser(int index) { deleteItemByUser(objectAtIndex(index)); }
    void deleteItemByUser_cs(int index) { deleteItemByUser(objectAtIndex_cs(index)); }

    // Desktop sync changes: queued ones, and the ones held from a phone
    // session until it is confirmed.
    // The queue, after the held changes were confirmed.
    const QList<platform::SyncChange>& changesForSyncEngine();
    void addChangeForSyncEngineFromSyncML(const platform::SyncChange& change);
    void confirmChangesFromSyncMLForSyncEngine();
    void discardChangesFromSyncMLForSyncEngine();
    void clearChangesForSyncEngine();
    // The queued changes in their stored form, and their reading; entries
    // of the wrong kind are skipped.
    QVariantList storedChangesForSyncEngine() const;
    void fillChangesForSyncEngineFromDict(const QVariantList& stored);
    // Whether any change is queued, the held ones left unconfirmed.
    bool hasQueuedChangesForSyncEngine() const { return !_changes.isEmpty(); }
    // Each queued change's identity, in the queue's order (after the held
    // changes were confirmed): a push that takes several turns empties the
    // queue of exactly what it pushed, whatever was queued or taken back
    // meanwhile.
    const QList<quint64>& changeSerialsForSyncEngine();
    void removeChangesForSyncEngine(const QSet<quint64>& serials);
    // Queued changes that went out in a session not yet finished: a deletion
    // among them is no longer taken back, the item restored is sent anew.
    void noteChangesSentToSyncEngine(const QSet<quint64>& serials) { _sentSerials.unite(serials); }
    // Per entity, how many entries the phone held before the reads whose
    // deletions wait in the queue found some of them gone (empty when no read
    // did): a push tells the hub, which asks before the computer's side loses
    // the records of a phone that lost all or nearly all it held. Stored with
    // the queue; forgotten once a push that told it was taken.
    const QHash<QString, qint64>& phoneEntriesHeldBeforeLoss() const { return _phoneHeldBeforeLoss; }
    void forgetPhoneEntriesHeldBeforeLoss() { _phoneHeldBeforeLoss.clear(); }

    // Groups and calendars: contacts have groups, the calendar property
    // calendars; bookmarks keep their folders as groups.
    bool hasGroupObjects() const { return _property == 0; }
    bool hasCalendarObjects() const { return _property == 1; }

    // ---- Construction from the stored dictionary, the stored forms, zombies
    // ---- and diff commands (QVSyncElemListStorage.cpp)

    // What a reader of a stored dictionary may look at before its items:
    // their key, and whether a dictionary read without them (its items an
    // empty value of their type) is read as it stands: its items a list, and
    // its sync time the device's now, so no first read from the hub waits.
    static const QString& storedItemsKey();
    static bool storedItemsStand(const QVariantMap& dict, const QVariant& syncTime);
    // The stored sync mode and time, whose values the device may have moved
    // on from without a change to the items.
    static const QString& storedSyncModeKey();
    static const QString& storedSyncTimeKey();
    // Whether changes for the hub wait in the stored dictionary.
    static bool storedChangesWait(const QVariantMap& dict);
    // The queued changes for the hub a stored dictionary holds (empty for
    // none), and their key.
    static QVariantList storedChanges(const QVariantMap& dict);
    static const QString& storedChangesKey();
    // The key of phoneEntriesHeldBeforeLoss in the stored dictionary.
    static const QString& storedPhoneHeldKey();
    // The record ids the stored dictionary's queued changes name whose
    // entity only their item tells (all but additions).
    static QSet<QString> storedChangedRecordIds(const QVariantMap& dict);
    // Passes each stored item entry (the items, then the deleted items, in
    // their order) to keep with its item form and the record id it is read
    // under; an entry for which keep answers false is dropped. keep may fill
    // in the form.
    static void filterStoredItems(QVariantMap& dict,
                                  const std::function<bool(QVariantMap& form, const QString& recordId)>& keep);
    // Whether reading the dictionary checks the phone's sync environment
    // (it holds stored groups or calendars).
    static bool storedDictChecksEnvironment(const QVariantMap& dict);

    // A list read from its stored dictionary (none: an empty list). Entries
    // of the wrong kind are skipped with a log line.
    static std::unique_ptr<QVSyncElemList> fromFileDictionary(const std::optional<QVariantMap>& dict,
                                                              const QString& database, int property,
                                                              ItemListDevice* device);
    // The same list read a slice of its items at a time: started here (the
    // list info, the environment), its items read by readStoredItems, and
    // whole once finishFileDictionary ran (it reads what is left first).
    // Until then the list holds only the items read so far.
    static std::unique_ptr<QVSyncElemList> startFromFileDictionary(const std::optional<QVariantMap>& dict,
                                                                   const QString& database, int property,
                                                                   ItemListDevice* device);
    // Reads up to count more stored items, and makes the texts they are
    // sorted by; true once all are read.
    bool readStoredItems(qsizetype count);
    bool storedItemsAllRead() const { return !_storedReading || _storedReading->next >= _storedReading->entries.size(); }
    void finishFileDictionary();
    // A new list from the same list info with identity copies of every item.
    std::unique_ptr<QVSyncElemList> copy() const;
    // The same with only the items on the phone: what a history file holds
    // of the list (see dictionaryForFile). A base for the next difference,
    // in this list's order, found by address and record id only.
    std::unique_ptr<QVSyncElemList> copyOfPhoneItems() const;
    void copyElemsFromList(const std::vector<Elem>& elems);
    QString database() const { return _database; }
    const QVariantMap& listInfo() const { return _listinfo; }
    const QVariantMap& holdDict() const { return _holdDict; }
    qint64 syncModeFromFile() const { return _syncModeFromFile; }
    const QStringList& invisibleDeletion() const { return _invisibleDeletion; }
    const QVariantList& oldFashionedItems() const { return _oldFashionedItems; }
    const std::optional<QVariantMap>& groups() const { return _groups; }
    const std::optional<QVariantMap>& calendars() const { return _calendars; }

    // The raw form (items on the phone with their text for the phone), kept
    // as the list's held dictionary; the desktop sync form (every item's item
    // form, groups, queued changes), none for a list not synchronized so.
    QVariantMap dictionaryForFile();
    std::optional<QVariantMap> syncDictionaryForFile();

    // Zombies: the items of a stale stored state, until the phone is read.
    bool needsInitialRead() const { return _zombies.has_value(); }
    const std::vector<Elem>* zombies() const { return _zombies ? &*_zombies : nullptr; }
    void removeZombies(bool mergeStoredDeviceData);
    bool moveAllToZombies();

    // Raw entries of a stored dictionary wait for conversion (desktop sync
    // lists only); a fresh start from scratch; list info keys added.
    void mergeItems(const QVariantMap& dict);
    static constexpr quint32 kFromScratchDevice = 0x63446576;   // 'cDev'
    void mergeFromScratch(quint32 code);
    void addOtherListinfo(const QVariantMap& info);
    // All items replaced by a raw dictionary's entries.
    void replaceData(const QVariantMap& raw);

    // The commands that bring the other list's phone state to this one:
    // "Replace" for an item changed or missing there, "Delete" for one gone
    // here. None when the lists agree. With atMost given (0 or more), it
    // stops at the first command past that many: more commands than atMost
    // then means only that, not all of them.
    std::optional<QVariantList> createDiffCommands(QVSyncElemList& other, qsizetype atMost = -1);
    std::optional<QVariantList> createOldfashionedDiffCommands(QVSyncElemList& other);
    // How many of those commands are for an item missing there or gone here,
    // found by address alone (no item is compared): at most all of them.
    // Counting stops past atMost.
    qsizetype countMissingAndGone(QVSyncElemList& other, qsizetype atMost);
    static QVariantMap makeDiffCommand(const QString& command, const QString& sourceURI, const QVariant& vxData,
                                       const QString& parent);
    // Brings this list, the other of a createDiffCommands, to what those
    // commands say: a replaced item is taken from `from` as it stands, a
    // deleted one goes, the rest stays. Work in the size of the commands,
    // not of the list.
    void applyDiffCommands(const QVariantList& commands, QVSyncElemList& from);

    QString description() const;
    void dumpRecords() const;

    // ---- Item makers, lookups, counts and list edits (QVSyncElemList.cpp)

    Elem createNewElemWithDict(const VXDictionary* dict, const QString& sourceURI, const QString& uuid,
                               const QString& protocol, const QString& device, const QString& parent);
    // An empty item of the list's kind with the record id (not added), the
    // same added, and the item with the id or a new one added.
    Elem createElem(const QString& uuid);
    Elem createNewElemWithUUID(const QString& uuid);
    Elem getOrCreateElem(const QString& uuid);
    Elem objectForUUID(const QString& uuid);

    // Indexes into the visible items (-1 when not found); the _cs forms
    // into the search view while a search is active.
    int indexOfObject(const Elem& elem) const;
    int indexOfObjectWithURI(const QString& uri) const;
    int indexOfObjectWithUUID(const QString& uuid) const;
    int indexOfObject_cs(const Elem& elem) const;
    int indexOfObjectWithURI_cs(const QString& uri) const;
    int indexOfObjectWithUUID_cs(const QString& uuid) const;
    int count_cs() const { return int(elems_cs().size()); }
    const std::vector<Elem>& elemsList() const { return elems(); }
    const std::vector<Elem>& elems_cs() const { return _constrainedElems ? *_constrainedElems : elems(); }
    const std::vector<Elem>& allElems() const { return _allElems; }
    ItemListDevice* mfDevice() const { return _device; }
    void setMaxItemsOnDevice(int max) { _maxItemsOnDevice = max; }
    QString targetGroup() const { return _targetGroup; }

    std::vector<Elem> nonDeletedElems() const;
    std::vector<Elem> deletedAllElems() const;
    int validEntries() const;
    bool isSyncEngineList() const;
    static bool isTaskElement(const Elem& elem);
    bool isTaskElementUUID(const QString& uuid);
    // Sign of first - second; a missing date sorts first.
    static int compareCalendarDates(const QDateTime& first, const QDateTime& second);

    void insertObjectAtIndex_cs(const Elem& elem, int index);
    void removeObjectAtIndex_cs(int index);
    void cleanUpDeletedItems();
    void removeItemFromCleanUpList(const QString& uri);
    void removeAllOldObjects();
    void moveAllToDeletedItems();
    void replaceParamsOfItem(const Elem& elem, const QString& uri);

    // Calls the organizer makes that have nothing to do for these lists;
    // the SMS list fills enterSMS.
    void trickleIfNeeded() {}
    virtual void enterSMS(const QVariant& records);
    void setElemData(const QVariant& elem, const QVariant& data, int property) { (void)elem, (void)data, (void)property; }
    bool getCurrentElemData(const QVariant& elem, const QVariant& data, int property)
    {
        return (void)elem, (void)data, (void)property, false;
    }

    // ---- Visible items, search, sort and bookmark positions
    // ---- (QVSyncElemListViews.cpp)

    // The visible items again: desktop sync lists show the members of the
    // enabled groups (contacts) or calendars; bookmarks the non-folders of
    // the target folder. Then sorted, and the changed notification.
    void recalcUsableItems();
    void recalcBookmarkItems();
    // None: every group or calendar.
    void setEnabledGroups(const std::optional<QStringList>& groups) { _enabledGroups = groups; }
    void setTargetGroup(const QString& group) { _targetGroup = group; }
    bool searchActive() const { return _constrainedElems.has_value(); }
    using Comparison = int (QVSyncElem::*)(const QVSyncElem&) const;
    static Comparison comparisonForSortCode(quint32 code);
    quint32 sortCode() const { return _sortCode; }
    bool sortDescending() const { return _sortDescending; }
    int highestPositionForFolder(const QString& folder);
    void recalcPositionsForFolder(const QString& folder);

    // ---- Pulled desktop changes, the merge of a phone's item and items
    // ---- from dictionaries (QVSyncElemListEngine.cpp)

    // Another list's queue appended to this one's.
    void addChangesFromSyncMLFromOtherList(QVSyncElemList& other);
    // Every record for a full push: each item's records ({"Record-Dict",
    // "Record-ID"}), then the groups (contacts, bookmarks) or calendars.
    // Items deleted on this side are left out: the desktop was told of them.
    QVariantList getAllRecords() const;
    // A pulled change applied as one from the phone session (not marked
    // changed for the phone).
    QVariant processOneISyncChange(const platform::SyncChange& change);
    // Applies one pulled change. numberChanged (may be null) is set when
    // items were added or removed. Answers the changed record when it has an
    // entity name, else an invalid value.
    QVariant processOneSyncEngineChange(const platform::SyncChange& change, bool* numberChanged, bool fromSyncML);
    // The change that adds a record as the hub holds it (its entity name and
    // fields), as the hub's first read of a client brings it.
    static platform::SyncChange addChangeOfHubRecord(const QString& id, const QVariantMap& record);
    // The item of a list of property made from the hub's records of it (its
    // own under id, its sub-records), belonging to no list: a version the
    // desktop's replaced, for the trash. None for records of no such item.
    static Elem itemFromHubRecords(int property, const QString& id, const QVariantMap& records);
    // The "set" values of "contact" and "owner"; none without property changes.
    std::optional<QVariantMap> makeItemFromSyncEngineChange(const platform::SyncChange& change) const;
    QString getCommandType(const platform::SyncChange& change);
    QString getCommandEntityName(const platform::SyncChange& change);
    // "com.apple.contacts.Phone Number" -> "Phone Number"; "" for other names.
    static QString commandTypeForName(const QString& entityName);
    // The record id of the item the change touches; null when none.
    QString affectedElemUUID(const platform::SyncChange& change);
    // Each record id of the items (theirs and their sub-records') with the
    // id of the first item that holds it.
    using RecordOwners = QHash<QString, QString>;
    RecordOwners recordOwners() const;
    // With owners, a sub-record's item is looked up there (made on the first
    // need, and kept for the next calls) instead of in a walk over the list.
    QString affectedElemUUID(const platform::SyncChange& change, std::optional<RecordOwners>* owners);
    QString getCommandEntityName(const platform::SyncChange& change, std::optional<RecordOwners>* owners);
    bool isMainType(const QString& entityName) const;
    void removeItemsForEntity(const QString& entityName);
    // Merges an item the phone delivered; YES when it was added or changes
    // were queued. changedOnPhone: the phone's entry is known to have changed
    // since the last sync (a slow read delivers every entry, changed or not),
    // so that an item deleted here meanwhile is a conflict.
    bool replaceItem(const Elem& elem, bool changedOnPhone = true);
    // Adds an item built from an item form; answers the resulting item (an
    // existing one when it merged), null when none could be made.
    Elem addVXDictItem(const QString& sourceURI, const VXDictionary& vxDict, bool allowMerge, const QString& parent);
    void addVXDataItem(const QString& sourceURI, const QVariant& vxData, const QString& parent);
    // Both order the list and tell its views once, at the end.
    void importVCards(const QVariantList& texts);
    // The same import with each text's item form read beforehand (by
    // itemFormOfText, on any thread): a text without one adds nothing.
    void importItemForms(const QVariantList& texts, const std::vector<std::optional<VXDictionary>>& forms);
    void addItemNoSort(const Elem& elem);
    // Marks the item deleted and puts it to the trash.
    void addToDeleted(const Elem& elem);
    // Takes an item back from the trash: the same item still listed as
    // deleted is live again (on the phone if it still is there, the desktop
    // told), else the trash's copy joins as a new item. NO when the item is
    // of another kind or the desktop side of a synced list takes no changes
    // from here.
    bool restoreFromTrash(const Elem& trashed);
    void deleteItemByUUID(const QString& uuid);
    bool deleteItemBySyncML(const QString& sourceURI);
    void removeAllElements();
    // "com.apple.calendars.Task" removes the to-dos, any other name the events.
    void removeAllEventsOrTasks(const QString& entityName);

    // ---- Change records of a session (QVSyncElemListChanges.cpp)

    void addSyncMLChange(const std::shared_ptr<QVSyncMLChange>& change);
    // Applies the queued records in order and empties the queue; YES when an
    // add-data record was met.
    bool processSyncMLChanges();
    const std::vector<std::shared_ptr<QVSyncMLChange>>& changesFromDevice() const { return _changesFromDevice; }
    // The item form of a phone's text (the first item of a calendar text);
    // none when it holds no item of the list's kind.
    std::optional<VXDictionary> makeVXDictionaryForVXData(const QVariant& vxData);
    // The same for a list of property with the device's description; it
    // touches nothing of a list, so a worker thread may call it.
    static std::optional<VXDictionary> itemFormOfText(const QVariant& vxData, int property,
                                                      const QVSyncDeviceDescription* description);
    // The device's description, for itemFormOfText; null without a device.
    std::shared_ptr<QVSyncDeviceDescription> deviceDescription() const;
    // Queues an item's device id, parent and text as an add-data record.
    void mergeItem(const Elem& elem);
    // The stored raw entries become add-data records, applied at once.
    void processOldFashionedItems();
    // Appends the items of a raw dictionary, each in the default group.
    void addData(const QVariantMap& dict);

    // ---- Group and calendar membership (QVSyncElemListGroups.cpp)

    // YES when it changed the item.
    bool makeElemMemberOfDefaultGroup(const Elem& elem) override;
    // The calendar a new phone item joins: the target of the phone's
    // settings (by its name where the list holds it under a temporary id or
    // none), else the phone's default, else the list's first calendar by
    // title; empty while no calendar of the hub's is known.
    QString calendarForNewItems() const;
    void addGroupMembershipToElem(const Elem& elem, const QString& groupId) override;
    void addGroupRelation(const QString& groupId, const QString& memberId);
    void deleteGroupRelation(const QString& groupId, const QString& memberId);
    void deleteGroupRelations(const Elem& elem);
    void tellSyncEngineAboutChangedTargetGroup();

    // ---- A phone session: backups, the merge, the phone's status answers
    // ---- and the session's end (QVSyncElemListSession.cpp)

    // Longest wait for the desktop sync work before a merge, and for the
    // phone's main environment before its evaluation (seconds).
    static constexpr double kSessionWaitSeconds = 120.0;
    static constexpr double kEnvironmentWaitSeconds = 30.0;

    // Clears the id mappings and, unless the phone keeps what was merged
    // when a session fails (Samsung AT, Gigaset), backs up every item.
    void prepareSynchronization();
    void backUpBeforeReload();
    // On error the items before the reload replace what it left.
    void syncFinishedWithError(bool error);
    // Merges a session's sync info ({"Items", "SyncML-Protocol",
    // "SyncML-Device", "SyncML-DB"}, fast or slow). NO, with nothing merged,
    // when the desktop sync work stays active past the bounded wait.
    bool processSyncInfo(const QVariantMap& syncInfo, bool isFast);
    // The phone's answers ({"Status", "SourceRef"}); a message when it refused
    // items, null otherwise.
    QString processStatusMessages(const QVariantList& statuses);
    // 0: success.
    void finalizeSynchronization(int error);
    void moveTrashItems();
    void createSyncMLDeleteEntryForElem(const Elem& elem);
    bool hasBackup() const { return _backupElems.has_value(); }
    bool hasReloadBackup() const { return _reloadBackupElems.has_value(); }
    const std::vector<Elem>& itemsForTrash() const { return _itemsForTrash; }

    // ---- Commands for the phone and temporary ids (QVSyncElemListCommands.cpp)

    // Type 5: events only, 6: tasks only, other: all items.
    void addSyncCommands(QVCommandArray& commands, bool isFast, int type);
    bool isElemOutDated(const Elem& elem);
    // A to-do on a phone whose description syncs no tasks: it is neither sent
    // nor taken off the phone.
    bool isElemOfKindNotSynced(const Elem& elem) const;
    QString freeMotorolaURI();
    void useLastState();
    void addMapping(const QString& deviceId, const QString& oldUUID);
    void clearMappings() { _uriMappings.clear(); }
    const QHash<QString, QString>& uriMappings() const { return _uriMappings; }

    // ---- Phones read over AT commands: their dictionaries merged, the write
    // ---- dictionary and the phone's answers (QVSyncElemListMotorola.cpp)

    // data: phone dictionaries by slot id; deviceRawData: what was last read
    // or written per id (the caller's, updated here); earlierWrites: the
    // journal the last write left (see motorolaWriteJournal). The write
    // dictionary, none for other properties or a phone that takes no desktop
    // changes.
    std::optional<QVariantMap> processMotorolaData(const QVariantMap& data, bool deleteDeviceData,
                                                   QVariantMap& deviceRawData,
                                                   const QVariantMap& earlierWrites = {});
    // The same in steps, for a caller that lets the event loop turn in
    // between (a thousand entries to build for the write): the phone's
    // entries merged; then the write dictionary made, at once or in parts
    // (start, continue until done, finish).
    // unreadable: the slots of entries the phone holds whose fields could not
    // be read. Their items stay as they are on every side (neither deleted
    // nor changed by this read, nor written to the phone by this session),
    // and the records kept from the last sync stand for them.
    void readMotorolaData(const QVariantMap& data, bool deleteDeviceData, QVariantMap& deviceRawData,
                          const QVariantMap& earlierWrites = {}, const QSet<QString>& unreadable = {});
    // The last read's unreadable entries: slot -> the name of the item the
    // list knows there (empty for none).
    const QMap<QString, QString>& unreadablePhoneEntries() const { return _motoUnreadable; }
    std::optional<QVariantMap> takeMotorolaWriteData(QVariantMap& deviceRawData);
    struct MotorolaWriteInParts {
        // None when the phone takes no desktop changes.
        std::optional<QVariantMap> write;
        std::vector<Elem> items;
        size_t next = 0;
        qsizetype room = 0;
        bool done() const { return !write || next >= items.size(); }
    };
    MotorolaWriteInParts startMotorolaWriteData(const QVariantMap& deviceRawData);
    // Looks at up to items more items, building up to entries entries.
    void continueMotorolaWriteData(MotorolaWriteInParts& parts, QVariantMap& deviceRawData, qsizetype items,
                                   qsizetype entries);
    std::optional<QVariantMap> finishMotorolaWriteData(MotorolaWriteInParts& parts);
    // The ids of every record the hub holds, as a first sync with the hub
    // pulled them all; kept until the list is dropped or a new pull is set.
    void setRecordsOfWholeHubPull(QSet<QString> records)
    {
        _wholeHubPull = std::move(records);
        _slotsOfRecordsGone.clear();
    }
    // After such a pull: a phone item the hub has never held that is the
    // same contact (name and numbers) or the same event or task (summary and
    // start) as an item the hub sent becomes that item, in the phone item's
    // slot; the phone item and its queued adds go. The phone's items may
    // join the list after the pull (read from the archive), so this runs
    // again then. Answers how many were matched.
    // A phone item the hub does not hold whose slot an earlier run of that
    // matched to a record the hub no longer holds, the same entry still
    // there, is that record deleted on the computer since: its entry is
    // deleted on the phone (the trash keeps it), not added to the hub.
    int matchPhoneItemsToHubItems();
    // What the matches above took, by slot: {item, entry}. The caller keeps
    // them on disk until the list is stored (a program stopped before then
    // meets the hub anew).
    void setFirstMeetingMatches(QVariantMap matches) { _firstMeetingMatches = std::move(matches); }
    // The list is stored with the phone's records of a session after the
    // hub's whole read: that read witnesses nothing any more (the hub has
    // changed since), and the first meeting's matches it served are gone.
    void forgetFirstMeetingMatchesAndWholeHubPull()
    {
        _firstMeetingMatches.clear();
        _wholeHubPull.reset();
    }
    const QVariantMap& firstMeetingMatches() const { return _firstMeetingMatches; }
    // Whether a phone job's merge added first-meeting matches the caller
    // has not stored yet; taking the answer clears it.
    bool takeUnsavedFirstMeetingMatches() { return std::exchange(_firstMeetingMatchesUnsaved, false); }
    // Before the hub's items join the list (a phone's first sync reads the
    // phone, then switches the hub on), in a list filled from the hub's
    // records: the identities of up to count of its items from index from
    // on (identity to item id), answering the index after the last one
    // looked at, so that thousands are taken a slice at a time. Then in the
    // phone's list, each phone item that is the same contact or event as an
    // item of those identities is noted as a first meeting's match with it,
    // not stored yet, as those of a phone job's merge are. Answers how many
    // were noted.
    qsizetype addFirstMeetingIdentities(qsizetype from, qsizetype count, QMultiHash<QString, QString>& identities);
    int noteFirstMeetingMatchesWith(QMultiHash<QString, QString> hubByIdentity);
    std::optional<QVariantMap> processMotorolaContacts(const QVariantMap& data, bool deleteDeviceData,
                                                       QVariantMap& deviceRawData);
    std::optional<QVariantMap> processMotorolaCalendar(const QVariantMap& data, bool deleteDeviceData,
                                                       QVariantMap& deviceRawData);
    void notePhoneEntriesHeld(const QSet<QString>& slots, bool calendar);
    void mergeMotorolaEntries(const QVariantMap& data, bool deleteDeviceData, QVariantMap& deviceRawData,
                              bool calendar);
    // Slot id -> phone dictionary, an empty one for a slot to delete.
    std::optional<QVariantMap> getMotorolaWriteData(QVariantMap& deviceRawData);
    void finishMotorolaSession(const QVariantMap& answers, int status, QVariantMap& deviceRawData);
    // The same in parts, for a thousand answers taken in between turns of the
    // event loop: the answers from first on, up to count of them in the map's
    // order, answering the index after the last one taken; then the end.
    qsizetype applyMotorolaAnswers(const QVariantMap& answers, qsizetype first, qsizetype count,
                                   QVariantMap& deviceRawData);
    void endMotorolaSession(int status, QVariantMap& deviceRawData);
    // The entries of the last write dictionary: temporary id (a new entry)
    // or slot (an entry written over the phone's) -> {"item": the item's id,
    // "entry": the entry written}. Kept by the caller from before the write
    // until the next write, it lets the next read know the slots a stopped
    // write filled as the items they were written from, and its entries for
    // no changes made on the phone.
    const QVariantMap& motorolaWriteJournal() const { return _motoWritten; }
    // New items the last write dictionary left out because the phone had no
    // room for them (it holds maxItemsOnDevice entries): they stay on the
    // computer only, and the next write tries them again.
    int entriesLeftOutForRoom() const { return _leftOutForRoom; }
    bool wasDisplayAlarmSent(const QString& deviceId);
    bool isMoto() const { return _isMoto; }

    // ---- Groups, calendars and the sync environment (QVSyncElemListEnvironment.cpp,
    // ---- pulled group and calendar changes in QVSyncElemListGroupChanges.cpp)

    // YES when, with a work environment present, the repair of the main
    // environment changed its "SyncMode". Waits for the phone's main
    // environment up to waitSeconds; none by then: NO, nothing applied.
    bool evaluateSyncEnvironment(bool checkItems, double waitSeconds = kEnvironmentWaitSeconds);
    static std::optional<QStringList> makeArrayOfEnabledGroups(const QVariantMap& environment);
    QString getGroupOrCalendarIDFor(const QString& name) const;
    bool verifyAndRepairEnabledGroups(QVariantMap& environment, const QVariantMap& userEnvironment);
    bool verifyAndRepairTargetGroup(QVariantMap& environment, const QVariantMap& userEnvironment);
    void checkStatusOfAllElems();
    void resyncGroups();
    void createBookmarkGroups();
    void processOneSyncEngineGroupChange(const platform::SyncChange& change, bool* numberChanged);
    void processOneSyncEngineGroupChangeForGroups(const platform::SyncChange& change);
    void processSyncEngineGroupAddOrDelete(const platform::SyncChange& change);
    void assureToHaveGroup(const QString& groupId, const QString& name);
    void processSyncEngineGroupModification(const platform::SyncChange& change);
    void processOneSyncEngineCalendarChange(const platform::SyncChange& change, bool* numberChanged);
    void processSyncEngineCalendarChange(const platform::SyncChange& change);
    void processSyncEngineCalendarAddOrDelete(const platform::SyncChange& change);
    // Items without a calendar join the one new items join; the hub hears it.
    void giveCalendarToItemsWithout();
    void processSyncEngineCalendarModification(const platform::SyncChange& change);
    bool affectsTaskList(const platform::SyncChange& change);
    void setNewCalendar(const std::optional<QVariantMap>& calendar, const QString& key);
    void setNewCalendarName(const QString& name, const QString& key);
    static void replaceCalendarIDs(QVariantMap& environment, const QString& calendarName, const QString& key,
                                   const QString& dbName);
    static void setNewCalendarNameInSyncEnv(QVariantMap& environment, const QString& calendarName,
                                            const QString& key, const QString& dbName);
    const std::optional<QStringList>& enabledGroups() const { return _enabledGroups; }
    bool usesSyncEngine() const { return _usesSyncEngine; }

    // SyncElemLookup
    Elem getItemForIdentity(const QString& identity) override;
    bool wantsSyncChangesFromEngine(int property) override;
    bool wantsSyncChangesFromDevice(int property) override;
    void addChangeForSyncEngine(const platform::SyncChange& change) override;
    void tellSyncEngineAboutNewElem(const Elem& elem, bool fromSyncML) override;
    void addElemForDeletion(const Elem& elem) override;
    void addElem(const Elem& elem) override { addObject(elem); }
    void removeElem(const Elem& elem) override { removeObject(elem); }
    void tellSyncEngineAboutDeletion(const Elem& elem, bool fromSyncML) override;
    bool isMobileMaster(int property) override;


    // Undo snapshot: the visible items with their deleted flags, which items
    // the list held, and the trash's contents. Restoring puts the visible
    // items back (undeleting and announcing the ones that had gone), drops
    // items added since, and keeps items that were hidden at the time.
    struct State {
        std::vector<std::pair<Elem, bool>> visible;   // item, was deleted
        std::vector<Elem> all;
        QVariantList trash;
        bool operator==(const State&) const = default;
    };
    void setTrash(ItemTrash* trash) { _trash = trash; }
    State getCurrentState() const;
    void setStateFromDictionary(const State& state);
    // Counts the hub's changes that altered the items: one that added,
    // removed or changed an item, a group or a calendar, or emptied the list
    // for a whole pull. A change that brings an item as it already is counts
    // not.
    quint64 hubEdits() const { return _hubEdits; }

private:
    const std::vector<Elem>& elems() const { return _shared ? _allElems : _elems; }
    void indexElem(const Elem& elem);
    // Makes room in the indexes for count items in all.
    void reserveIndexes(qsizetype count);
    void unindexElem(const Elem& elem);
    void rebuildIdentityIndex();
    void elemKeysMayHaveChanged(QVSyncElem* elem) override;
    void refreshIndex();
    Elem firstOf(const QMultiHash<QString, Elem>& index, const QString& key, bool visibleOnly);

    // ---- storage
    // A stored dictionary being read: its items, the next one to read, and
    // what every item is read with.
    struct StoredReading {
        QVariantMap dict;
        QVariantList entries;
        qsizetype next = 0;
        QString protocol;
        QString deviceName;
        std::shared_ptr<SyncDeviceLimits> limits;
        bool textsStand = false;
        bool stale = false;
    };
    void readFileDictionaryHead(const QVariantMap& dict, StoredReading& reading);
    void readStoredItem(const QVariant& entry, const StoredReading& reading);
    void readFileDictionaryTail(const StoredReading& reading);
    std::unique_ptr<StoredReading> _storedReading;
    Elem elemFromStoredDict(const QVariantMap& stored, const QString& parent, const QString& protocol,
                            const QString& device, bool* deleted, bool* changed);
    std::shared_ptr<SyncDeviceLimits> deviceLimits() const;
    std::optional<QVariantList> diffCommands(QVSyncElemList& other, bool raw, qsizetype atMost = -1);
    QVariantMap _holdDict;
    std::optional<QVariantMap> _readReminder;   // the SMS list's

    // An item from a stored raw entry ({"vx-Data", "SourceURI", "SourceParent",
    // "TEMP_DELETED_FLAG"}); null, with a log line, when it gives none.
    Elem elemFromRawEntry(const QVariant& entry, const QString& protocol, const QString& device);

    // ---- list edits and views
    struct IndexedKeys {
        QString uri;
        QString uuid;
        QString identity;
    };
    static IndexedKeys keysOf(const QVSyncElem& elem, bool withIdentity = true);
    void partVisible(std::vector<Elem> visible);
    void shareVisible();
    void refreshSearchView();
    std::optional<std::vector<Elem>> _constrainedElems;   // the search view
    QString _constrainString;
    // Lookup indexes over all items (several items may share a key); each
    // indexed item with the keys it is filed under; the items whose keys may
    // have changed since (refiled before the next lookup); the visible items
    // as a set while they are parted from all items.
    QMultiHash<QString, Elem> _uriIndex;
    QMultiHash<QString, Elem> _uuidIndex;
    QMultiHash<QString, Elem> _identityIndex;   // lower-cased
    QHash<const QVSyncElem*, std::pair<Elem, IndexedKeys>> _indexedKeys;
    QSet<const QVSyncElem*> _staleKeys;
    QSet<const QVSyncElem*> _visibleSet;
    bool isVisible(const Elem& elem);

    // ---- desktop changes, change records, groups
    bool usesEngineForChanges() const;
    Elem elemForUUID(const QString& uuid);
    // A new item with the record id, added; it inherits from the zombie with
    // that id.
    Elem makeElemWithUUID(const QString& uuid);
    Elem zombieForUUID(const QString& uuid);
    QString listProtocol() const;
    void queueChangeForSyncEngine(const platform::SyncChange& change, bool fromSyncML);
    void queueGroupMembers(const Elem& elem, bool fromSyncML);
    void putToTrash(const Elem& elem, bool conflict);
    void deleteItems(const std::vector<Elem>& elems, bool tellEngine);
    // Marks the items deleted and takes out those the phone does not hold.
    void takeOutItems(const std::vector<Elem>& elems, bool tellEngine);
    // Takes the queued deletions of the item's records back; YES when that
    // of its main record was among them.
    bool dropQueuedDeletion(const Elem& elem);
    std::vector<std::shared_ptr<QVSyncMLChange>> _changesFromDevice;

    // ---- common
    QString _database;
    QVariantMap _listinfo;                     // stored info keys, written back unchanged
    std::optional<std::vector<Elem>> _zombies; // a stale stored state: the list needs an initial read
    QHash<QString, Elem> _zombieIndex;         // the zombies by record id, made on first use
    QStringList _invisibleDeletion;            // device ids to delete on the phone, no longer shown
    QHash<QString, qint64> _phoneHeldBeforeLoss;
    QVariantList _oldFashionedItems;           // stored raw entries waiting for conversion
    std::vector<Elem> _itemsForTrash;          // go to the trash when the session ends
    std::optional<QVariantMap> _groups;        // group record id -> {"name", "members"} (and bookmark folders)
    std::optional<QVariantMap> _calendars;     // calendar record id -> calendar record
    QString _targetGroup;                      // where new phone items go
    std::optional<QStringList> _enabledGroups; // none: all groups or calendars
    bool _usesSyncEngine = false;
    qint64 _syncModeFromFile = 0;
    int _property;
    ItemListDevice* _device;
    ItemTrash* _trash = nullptr;
    quint64 _hubEdits = 0;
    int _maxItemsOnDevice = kDefaultMaxItemsOnDevice;
    std::vector<Elem> _allElems;
    std::vector<Elem> _elems;
    bool _shared = true;
    // While an import adds its items: the list is ordered, searched and told
    // once at the import's end, not for each item.
    bool _importing = false;
    bool _hasOnlyFirstLast = false;
    // A history base (copyOfPhoneItems): compared with by address, never
    // shown or matched by content, so it is neither sorted nor indexed by
    // identity, which reads every field of every item.
    bool _historyBase = false;
    quint32 _sortCode = kSortDefault;
    bool _sortDescending = true;
    // The queue and, parallel to it, each change's identity; changed only
    // through the helpers below.
    QList<platform::SyncChange> _changes;
    QList<quint64> _changeSerials;
    quint64 _nextChangeSerial = 0;
    QSet<quint64> _sentSerials;
    QList<platform::SyncChange> _heldChanges;
    void appendQueuedChange(const platform::SyncChange& change);
    void removeQueuedChangesIf(const std::function<bool(const platform::SyncChange&, quint64 serial)>& drop);

    // ---- sessions, commands, AT phones, environment
    std::vector<Elem> deepCopyOfAllElems() const;
    void replaceAllElems(std::vector<Elem> elems);
    void postListActive(bool active);
    bool mergeFast(const QVariantList& items, const QString& protocol, const QString& device);
    bool mergeSlow(const QVariantList& items, const QString& protocol, const QString& device);
    bool refusesPhoneChanges();
    Elem motoElemFromEntry(const QString& id, const QVariant& entry, bool calendar);
    void settleMotorolaRead(const QVariantMap& data, QVariantMap& deviceRawData);
    // The write started and continued to its end in one go.
    MotorolaWriteInParts motorolaWriteAtOnce(QVariantMap& deviceRawData);
    // Contacts or the calendar: the lists a Motorola or LG phone holds entries of.
    bool isMotorolaProperty() const { return _property == 0 || _property == 1; }
    QVariantMap motoDictForElem(const Elem& elem);
    // Takes one answer of the phone; the item whose entry the phone now holds,
    // null for one it deleted, dropped or could not place.
    Elem applyMotorolaAnswer(const QString& id, const QVariant& answer, QVariantMap& deviceRawData);
    // The items still to be written to the phone, with the entry each would be
    // written as.
    std::vector<std::pair<Elem, QVariantMap>> pendingMotorolaWrites();
    // Places the pending item whose entry a slot unknown to the last sync
    // holds into that slot (and drops it from pending): the item the write
    // journal names for the entry, else the one written alike, else the same
    // contact or event; false when none is.
    bool takeMotorolaSlotOfPendingItem(const QString& slot, const QVariant& entry,
                                       std::vector<std::pair<Elem, QVariantMap>>& pending);
    // Queues the deletion of a slot the write journal names for the entry
    // (or the first meeting matched to an item) when the list no longer
    // holds the item it was written from; whether it did. An entry the
    // first meeting matched is not gone while a pending item is the same
    // contact or event (its item replaced under a new id): it meets that one.
    bool deleteEntryOfItemGone(const QString& slot, const QVariant& entry,
                               const std::vector<std::pair<Elem, QVariantMap>>& pending);
    // The phone entry in slot is deleted with the next write.
    void deleteEntryWithNextWrite(const QString& slot, const QVariant& entry);
    // Whether the phone's changed entry read from slot is taken: always, but
    // for a slot whose entry is to be deleted with the next write, where the
    // conflict rule decides (the deletion stays: the trash keeps the entry).
    bool phoneChangeOfEntryToDeleteWins(const QString& slot, const Elem& read, bool changedOnPhone);
    // A deletion on the computer wins over the phone's version of the item:
    // the trash keeps that version, a change made on the phone is counted as
    // overruled.
    void deletionWinsOverPhoneVersion(const Elem& phoneVersion, bool changedOnPhone);
    // Whether the journal of a stopped write holds the entry among its new
    // entries.
    bool isEntryOfEarlierWrite(const QVariant& entry) const;
    // Whether the entry read from a slot the phone held before is the one a
    // stopped write put over it, no change made on the phone: for the item
    // that holds the slot, or for an item deleted since (then the entry is
    // deleted with the next write).
    bool isEntryWrittenOverSlot(const QString& slot, const QVariant& entry);
    // The pending item that is the same contact or event as a phone entry it
    // first meets (read: the entry's item) takes what only the phone holds,
    // the desktop told of it; where both hold one field with other values the
    // item's stays and the phone's version goes to the trash as a conflict.
    void takeWhatOnlyThePhoneHolds(const Elem& elem, const Elem& read, const QVariant& entry);
    // The phone's version lost a conflict: to the trash, and told.
    void phoneVersionReplaced(const Elem& phoneVersion);
    // A change made on the phone was overruled by the computer's version: told.
    void phoneChangeOverruled();
    // The phone no longer holds the item's entry: the item is deleted here
    // too, unless it changed here since the phone had it and the computer
    // wins, or the desktop takes no changes of the phone's; then it goes back
    // to the phone as a new entry under a temporary id.
    void phoneEntryGone(const Elem& elem, const std::function<QString()>& newTemporaryId);
    std::optional<std::vector<Elem>> _backupElems;
    std::optional<std::vector<Elem>> _reloadBackupElems;
    QHash<QString, QString> _uriMappings;      // temporary id -> phone id
    // The kind of queued deletions whose item was known: YES task, NO event.
    QHash<QString, bool> _invisibleDeletionIsTask;
    int _motoURI = 0;
    bool _isMoto = false;
    QVariantMap _motoWritten;                  // see motorolaWriteJournal()
    int _leftOutForRoom = 0;                   // see entriesLeftOutForRoom()
    QVariantMap _motoEarlierWrites;            // the journal of a stopped write, while merging
    QMap<QString, QString> _motoUnreadable;    // see unreadablePhoneEntries()
    std::optional<QSet<QString>> _wholeHubPull; // see setRecordsOfWholeHubPull()
    QVariantMap _firstMeetingMatches;           // see setFirstMeetingMatches()
    bool _firstMeetingMatchesUnsaved = false;   // see takeUnsavedFirstMeetingMatches()
    // The phone slots of a stale state's items (zombies) whose records the
    // hub held and a whole pull from it no longer holds: deleted on the
    // desktop since. Slot -> record id.
    QHash<QString, QString> _slotsOfRecordsGone;
    void noteSlotsOfRecordsGone();
};
