/*
 * Gives callers typed answers about how a phone of one protocol wants to be synced, so they need
 * not look up and convert database text themselves. Instances come out of the static factories as
 * shared pointers, and setupFromProtocol() tells by its result whether a row was found. Many
 * getters just hand out a private member, whose start value below stands until something is
 * assigned; the row itself is kept next to them in one map. The public methods that can change an
 * instance are setupFromProtocol() and setDeviceFieldLengths(); the others are const, which
 * matters because an instance can be shared.
 */
#pragma once

#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <array>
#include <memory>
#include <optional>

// A forward declaration is enough here, since the class appears only inside std::shared_ptr; code
// that calls into the database must include device/qvDeviceDB.h.
class qvDeviceDB;

// The sync settings of one sync protocol, read from its "SyncML." row of the
// device database: SyncML version and limits, the phone's database names,
// character set, vCard version, ignored properties, event years, task
// priorities, vendor flavour and the AT connection family.
class QVSyncDeviceDescription {
public:
    // Organizer types used as indexes.
    enum OrganizerType { Contacts = 0, Calendar = 1, Notes = 2, Bookmarks = 3, SMS = 4, Events = 5, Tasks = 6 };

    explicit QVSyncDeviceDescription(std::shared_ptr<qvDeviceDB> db);

    // New descriptions, not cached; null when the model has no protocol or no
    // row could be found.
    static std::shared_ptr<QVSyncDeviceDescription> syncDeviceFromProtocol(const QString& protocol);
    static std::shared_ptr<QVSyncDeviceDescription> syncDeviceFromIdentifier(const QString& identification);
    // SyncDescriptionServer calls this when its cache has no entry and then hands the same object
    // to everyone who asks for that protocol, so a later change to it reaches them all.
    static std::shared_ptr<QVSyncDeviceDescription> initFromProtocol(const QString& protocol);
    static std::shared_ptr<QVSyncDeviceDescription> initFromDeviceIdentifier(const QString& identification);
    static std::shared_ptr<QVSyncDeviceDescription> initFromDeviceIdentifierWithDB(const QString& identification,
                                                                                   std::shared_ptr<qvDeviceDB> db);

    // 0 on success, -1 when no row could be found.
    int setupFromProtocol(const QString& protocol);

    // A reference into this object, not a copy: it is valid only while the description lives, and
    // it shows later changes to the row. Hold the shared pointer, or copy the map, to keep it
    // longer.
    const QVariantMap& syncMLDictionary() const { return _syncMLDictionary; }
    // Adds the entries to the row (every phone of the protocol sees them).
    void setDeviceFieldLengths(const QVariantMap& lengths);

    // The row's value; invalid when absent.
    QVariant objectForKey(const QString& key) const;
    bool nonNilBOOLFromDescription(const QString& key) const;
    long nonNilValueFromDescription(const QString& key) const;

    QString syncMLVersionString() const { return _syncMLVersionString; }
    int vCardVersion() const { return _vCardVersion; }
    bool syncMLLargeObjectSupport() const { return _syncMLLargeObjectSupport; }
    bool supportsAllDay() const { return _supportsAllDay; }
    bool syncMLPhotos() const { return _syncMLPhotos; }
    int syncMLNotesLength() const { return _syncMLNotesLength; }
    bool syncMLAddCRAfterBase64() const { return _syncMLAddCRAfterBase64; }
    bool syncMLSendCTCap() const { return _syncMLSendCTCap; }
    bool syncMLSyncMLSendDevInf() const { return _syncMLSyncMLSendDevInf; }
    bool syncMLUseSAN() const { return _syncMLUseSAN; }
    QString protocol() const { return _protocol; }
    long syncMLInitiatingAlertCmdID() const { return _syncMLInitiatingAlertCmdID; }
    bool syncMLNumberOfChangesSupport() const { return _syncMLNumberOfChangesSupport; }
    bool syncMLRefreshFromServerSupport() const { return _syncMLRefreshFromServerSupport; }
    int syncMLMaxSyncCMDNbInEncodedMsg() const { return _syncMLMaxSyncCMDNbInEncodedMsg; }
    QString switchToSyncMLCommand() const { return _switchToSyncMLCommand; }   // null when none
    QString prepareATChannel() const { return _prepareATChannel; }
    // An unset list and an empty one look the same to the caller, so the result can be looped over
    // without a check.
    QStringList syncServerArray() const { return _syncServerArray.value_or(QStringList()); }
    int syncMLVersion() const { return _syncMLVersion; }
    QStringList syncMLIgnoreProperties() const { return _syncMLIgnoreProperties; }
    QStringList syncMLIgnoreElements() const { return _syncMLIgnoreElements; }
    QString allowedCharsInPhoneNumber() const { return _allowedCharsInPhoneNumber; }
    QString allDayDefinition() const { return _allDayDefinition; }
    // A default-made QSizeF is invalid, with -1 for width and height, so test isValid() before
    // scaling to it.
    QSizeF syncMLPictSize() const { return _wantedPictSize; }
    // The most a photo sent takes; kDefaultMaxPictureBytes unless set.
    static constexpr long kDefaultMaxPictureBytes = 16384;
    long syncMLMaxPictureBytes() const { return _maxPictureBytes; }
    bool hasTasks() const { return _hasTasks; }
    bool supportsTimeZone() const { return _supportsTimeZone; }
    bool firstLastCombi() const { return _firstLastCombi; }
    bool copyCompanyToName() const { return _copyCompanyToName; }
    int oldestEventYear() const { return _oldestEventYear; }
    int highestEventYear() const { return _highestEventYear; }
    int oldestBirthYear() const { return _oldestBirthYear; }
    bool usesMotorolaATConnections() const { return _usesMotorolaATConnections; }
    bool usesSamsungATConnections() const { return _usesSamsungATConnections; }
    bool usesLGATConnections() const { return _usesLGATConnections; }
    bool hasEMailTypes() const { return _hasEMailTypes; }
    bool hasURLTypes() const { return _hasURLTypes; }

    bool hasCalendar() const;
    bool noEmptyFinalSync() const;
    QString protocolClass() const;                 // "" when absent
    int syncMLMaxMsgSize() const;                  // 32000 when not set
    QString syncServerNameIx(int index) const;     // null past the list
    QString syncServerName() const { return _syncServerName; }
    QString credentialDataString() const { return QString(); }
    QString defaultCharset() const;                // null when shorter than 4 characters
    QString sourceDatabase(int type) const;        // null outside 0..6
    QString targetDatabase(int type) const;        // "???" outside 0..6
    bool usesSyncMLForSMS() const;
    bool usesSyncMLForProperty(int type) const;
    bool has2CalendarDBs() const;
    QVariant syncSchemaFile() const;
    QVariant vxFormat() const;
    int macPriorityForDevice(int devicePriority) const;
    int devicePriorityForMac(int macPriority) const;
    bool isSamsung() const;
    bool isNokia() const;
    bool isGigaset() const;
    bool isSamsungAT() const;
    bool isSamsungSHP() const;
    bool isSamsungHPE() const;
    // This and openSynchronous() name a behaviour but rest on a vendor test, so widening
    // isSamsungHPE() or isGigaset() changes them as well.
    bool usePeriodForAlarm() const { return isSamsungHPE(); }
    bool openSynchronous() const { return isGigaset(); }
    bool hasSamsungCategories() const;
    bool usesAnyATConnections() const;

private:
    bool isVxFormat(const char* format) const;

    QVariantMap _syncMLDictionary;
    // Shared ownership keeps the database held here alive even after qvDeviceDB has replaced or
    // released its shared one.
    std::shared_ptr<qvDeviceDB> _db;
    bool _syncMLLargeObjectSupport = false;
    int _syncMLMaxMsgSize = 0;
    bool _syncMLNumberOfChangesSupport = false;
    bool _syncMLRefreshFromServerSupport = false;
    bool _syncMLPhotos = false;
    int _syncMLMaxSyncCMDNbInEncodedMsg = 30;
    int _syncMLNotesLength = 254;
    bool _syncMLSyncMLSendDevInf = false;
    bool _syncMLSendCTCap = false;
    bool _syncMLAddCRAfterBase64 = false;
    long _syncMLInitiatingAlertCmdID = 0;
    // The target names do not stand in the order of OrganizerType, so match a type to its member
    // by name and not by position. There is no organizer type for emails.
    QString _targetContactsDatabase;
    QString _targetCalendarDatabase;
    QString _targetEventsDatabase;
    QString _targetTasksDatabase;
    QString _targetNotesDatabase;
    QString _targetBookmarksDatabase;
    QString _targetEmailsDatabase;
    QString _targetSMSDatabase;
    QString _syncServerName;
    // Optional so that a list never filled in can be told from one that is filled in but empty;
    // syncServerArray() hides the difference.
    std::optional<QStringList> _syncServerArray;
    QString _defaultCharset;
    QString _protocol;
    QString _syncMLVersionString;
    QString _allowedCharsInPhoneNumber;
    QString _allDayDefinition;
    bool _supportsAllDay = false;
    QString _switchToSyncMLCommand;
    QString _prepareATChannel;
    QStringList _syncMLIgnoreProperties;
    QStringList _syncMLIgnoreElements;
    int _syncMLVersion = 3;
    QSizeF _wantedPictSize;
    bool _syncMLUseSAN = false;
    // 0x21 is 33 in decimal, so compare it with hexadecimal constants and not with 21.
    int _vCardVersion = 0x21;
    long _maxPictureBytes = kDefaultMaxPictureBytes;
    // Both tables have ten entries, valid indexes being 0 to 9, and {} fills them with 0.
    // std::array does not check operator[], so a priority from outside needs a range check before
    // it is used as an index.
    std::array<int, 10> priorMac2Device{};
    std::array<int, 10> priorDevice2Mac{};
    bool _hasTasks = false;
    bool _supportsTimeZone = false;
    bool _firstLastCombi = false;
    bool _copyCompanyToName = false;
    int _oldestEventYear = 0;
    int _highestEventYear = 2099;
    int _oldestBirthYear = 1900;
    bool _usesMotorolaATConnections = false;
    bool _usesSamsungATConnections = false;
    bool _usesLGATConnections = false;
    // This flag and the next start as true, unlike the other flags of this class, so the types
    // count as supported until something clears them.
    bool _hasEMailTypes = true;
    bool _hasURLTypes = true;
};
