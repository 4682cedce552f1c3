/*
 * Checks how the BackupRules of a device pick files, organizer types, a contact limit and restore
 * steps, and how trashed items return to their storages. A test builds a device from a settings
 * row and, where needed, a dictionary of stored values, then asks the rules object that belongs to
 * this device. Values the rules set or default to are read back through devInfo(), so the tests
 * also cover what is stored. For the trash, small fakes stand in for the data manager, its
 * storages and the items, and record which calls reached them.
 */
#include "FolderPhoneFixture.h"

#include "device/QVSyncDeviceDescription.h"
#include "phone/BackupRules.h"
#include "phone/DeviceDataManager.h"
#include "phone/OrganizerStorage.h"
#include "phone/PhoneFolders.h"

namespace {

using BackupRulesTest = FolderPhoneFixture;

// The default folder has no rule of its own, so the suffix alone decides unless a test passes
// another folder.
PhoneFileEntry file(const char* name, const char* folder = "/[0]/Other")
{
    return {QLatin1String(name), QStringLiteral("%1/%2").arg(QLatin1String(folder), QLatin1String(name)), false};
}

PhoneFileEntry folder(const char* name)
{
    return {QLatin1String(name), QStringLiteral("/[0]/") + QLatin1String(name), true};
}

// The row most tests start from; tests that need more settings copy it and insert into the copy.
const QVariantMap kSounds{{"Dorvanti.SoundsFolder", "/Sounds"}, {"Dorvanti.USB_RequiredPath_Int", "Phone"}};

} // namespace

TEST_F(BackupRulesTest, TheExceptionListDecidesWhichFilesGoIntoTheBackup)
{
    const auto device = make(kSounds);
    BackupRules& rules = device->backupRules();
    // The default: the device window's audio and video suffixes, maps and
    // the media-only mark, stored for the next start.
    EXPECT_EQ(rules.getBackupExceptSuffixList(), (QStringList{"mp3", "m4a", "aac", "3gp", "mp4", "map", "***"}));
    EXPECT_EQ(device->devInfo()->objectForKey("Common.BackupExceptSuffixList").toStringList(),
              rules.getBackupExceptSuffixList());

    // One entry with the answers expected under two different lists, so a row shows whether the
    // list or a fixed rule decides. For e.txt the answer changes from false to true, so the list
    // decides; for diskcache it is false both times.
    struct Case {
        PhoneFileEntry entry;
        bool mediaOnly;   // list of only "***"
        bool empty;       // empty list
    };
    // Suffixes match in any case (a.MP3, d.Map), but folder names do not: diskcache is refused and
    // DiskCache is taken. f.mp3 is refused under both lists although a.MP3 passes both, so there
    // the folder decides and not the suffix. A folder with an empty name is refused as well.
    const Case cases[] = {
        {file("a.MP3"), true, true},
        {file("b.jpg"), true, true},
        {file("c.3gp"), true, true},
        {file("d.Map"), true, true},
        {file("e.txt"), false, true},
        {file("noSuffix"), false, true},
        {file("f.mp3", "/[0]/Sounds/iTunes Sync"), false, false},
        {folder("Pictures"), true, true},
        {folder("diskcache"), false, false},
        {folder("DiskCache"), true, true},
        {folder(""), false, false},
    };
    for (const Case& c : cases) {
        // Both lists are set anew for each entry, so no row depends on the one before it.
        rules.setBackupExceptSuffixList({"***"});
        EXPECT_EQ(rules.wantsToBackup(&c.entry), c.mediaOnly) << "media only: " << c.entry.fullPath.toStdString();
        rules.setBackupExceptSuffixList({});
        EXPECT_EQ(rules.wantsToBackup(&c.entry), c.empty) << "empty list: " << c.entry.fullPath.toStdString();
    }
    // A null entry is answered with false.
    EXPECT_FALSE(rules.wantsToBackup(nullptr));
    // The last pass of the loop set an empty list, and it is stored as an empty list. That differs
    // from having no stored value, which brings the default list back.
    EXPECT_EQ(device->devInfo()->objectForKey("Common.BackupExceptSuffixList"), QVariant(QStringList()));
    // A listed suffix is left out in any case; the media-only mark does not
    // bring it back.
    rules.setBackupExceptSuffixList({"JPG", "***"});
    const PhoneFileEntry picture = file("b.jpg");
    EXPECT_FALSE(rules.wantsToBackup(&picture));
    // An empty suffix does not match the list, which here holds JPG and the media-only mark.
    EXPECT_FALSE(rules.isSuffixInExceptionLst(""));
}

TEST_F(BackupRulesTest, StoredBackupChoicesWinOverTheDefaults)
{
    // 5 is binary 101, so types 0 and 2 are chosen: maskIncludes(2) tests the bit worth 4 and
    // finds it, maskIncludes(1) tests the bit worth 2 and does not. With -1 the answer is true for
    // this mask and false for the mask 0 set further down.
    const auto device = make(kSounds, {{"Common.BackupOrganizerMask", 5}, {"Common.BackupExceptSuffixList", QStringList{"txt"}}});
    EXPECT_EQ(device->backupRules().getBackupOrganizerMask(), 5);
    EXPECT_EQ(device->backupRules().getBackupExceptSuffixList(), QStringList{"txt"});
    EXPECT_TRUE(device->backupRules().maskIncludes(2));
    EXPECT_FALSE(device->backupRules().maskIncludes(1));
    EXPECT_TRUE(device->backupRules().maskIncludes(-1));

    const auto fresh = make(kSounds);
    EXPECT_EQ(fresh->backupRules().getBackupOrganizerMask(), 255);
    // Like the suffix list, the default mask is also written into the device's dictionary.
    EXPECT_EQ(fresh->devInfo()->objectForKey("Common.BackupOrganizerMask"), QVariant(255));
    fresh->backupRules().setBackupOrganizerMask(0);
    EXPECT_FALSE(fresh->backupRules().maskIncludes(-1));
}

TEST_F(BackupRulesTest, MaxContactsComesFromTheSettingsThenTheRow)
{
    // An invalid QVariant means the key is left out altogether, which is not the same as an empty
    // string.
    struct Case {
        QVariant own;
        QVariant row;
        int expected;
    };
    // The device's own value goes first: 200 wins over the row's 500. An empty own value counts as
    // unset and the row's 500 is used. An own value that is there but unusable, such as -4 or
    // junk, does not fall back to the row; it gives 63999, as does a row value of 0.
    const Case cases[] = {
        {QVariant(), QVariant(), 63999}, {"", "500", 500},  {"200", "500", 200},
        {QVariant(), "0", 63999},        {"-4", "500", 63999}, {"junk", "500", 63999},
    };
    for (const Case& c : cases) {
        QVariantMap row = kSounds;
        QVariantMap dict;
        if (c.row.isValid())
            row.insert("Dorvanti.SyncMaxContacts", c.row);
        if (c.own.isValid())
            dict.insert("Common.SyncMaxContacts", c.own);
        EXPECT_EQ(make(row, dict)->backupRules().maxContacts(), c.expected)
            << c.own.toString().toStdString() << "/" << c.row.toString().toStdString();
    }
}

TEST_F(BackupRulesTest, RestoreStepsFollowTheServicesAndTheCameraFolder)
{
    const QStringList files{"RestCopyMusic", "RestCopyPictures", "RestCopyRingtones", "RestCopyVideos"};
    const QStringList tail{"RestCopyThemes", "RestCopyUserFiles"};
    EXPECT_EQ(make(kSounds)->backupRules().getRestoreActions(), files + tail);

    QVariantMap camera = kSounds;
    // The two camera steps appear between the plain copies and the themes, so the order of the
    // list matters as well as its content.
    camera.insert("Dorvanti.CameraPhotos", "/Camera");
    EXPECT_EQ(make(camera)->backupRules().getRestoreActions(),
              files + (QStringList{"RestCopyCameraPhotos", "RestCopyCameraVideos"}) + tail);

    // A SyncML phone without files: the sync steps its description offers.
    makers.massStorageFTP = nullptr;
    makers.syncML = [](MFDevice& device, const QVariantMap&) {
        return std::make_unique<DZDeviceConnection>(&device, nullptr, device.devInfo());
    };
    auto description = QVSyncDeviceDescription::syncDeviceFromProtocol(QStringLiteral("UNKNOWN"));
    ASSERT_TRUE(description);
    // A length of 0 drops the step: bookmarks are missing from the expected list, while the three
    // fields with 1 are there.
    description->setDeviceFieldLengths({{"SyncML.syncContacts", 1},
                                        {"SyncML.syncCalendar", 1},
                                        {"SyncML.syncBookmarks", 0},
                                        {"SyncML.syncNotes", 1}});
    deviceDict = std::make_shared<QVariantMap>();
    MFDevice syncPhone(QLatin1String(MFDevice::kUSBMassStorage), deviceDict, kSounds, description, makers);
    ASSERT_TRUE(syncPhone.canDoSerialSyncServices());
    EXPECT_FALSE(syncPhone.canDoFileSystemServices());
    EXPECT_EQ(syncPhone.backupRules().getRestoreActions(),
              (QStringList{"RestSyncContacts", "RestSyncCalendar", "RestSyncNotes"}));
}

namespace {

// A trashed item of a chosen type. Its source URI starts non-empty so that a test can see whether
// it was cleared.
class Item : public TrashedItem {
public:
    explicit Item(int type)
        : type(type)
    {
    }
    int organizerType() const override { return type; }
    void setSourceURI(const QString& uri) override { sourceURI = uri; }
    const std::shared_ptr<QVSyncElem>& syncElem() const override { return elem; }
    std::shared_ptr<QVSyncElem> elem;
    int type;
    QString sourceURI = QStringLiteral("phone:1");
};

// A storage that counts the calls made to it and whose takes flag decides whether it accepts an
// item.
class Storage : public OrganizerStorage {
public:
    void prepareSynchronization() override {}
    bool evaluateSyncEnvironment(bool) override { return false; }
    void clearChangesForSyncEngine() override {}
    bool isSyncEngineList() const override { return false; }
    void resyncGroups() override {}
    bool replaceItem(TrashedItem& item) override
    {
        // Noted even when the item is then refused, so the test can tell an item that was offered
        // from one that was accepted.
        taken.append(&item);
        return takes;
    }
    void recalcUsableItems() override { ++recalculated; }
    void useLastState() override { ++lastStates; }
    void syncFinishedWithError(int) override { }
    bool takes = true;
    QList<TrashedItem*> taken;
    int recalculated = 0;
    int lastStates = 0;
};

// Hands out pointers into an array it does not own; the array has to outlive the device that holds
// this manager.
class Storages : public DeviceDataManager {
public:
    explicit Storages(Storage* storages)
        : storages(storages)
    {
    }
    void saveFinderState() override {}
    void loadFinderState() override {}
    FilesMirror* mirror() const override { return nullptr; }
    OrganizerArchive* archive() const override { return nullptr; }
    bool hasChangesForSyncEngine(int) const override { return false; }
    OrganizerStorage* organizerStorage(int type) const override { return type < 3 ? &storages[type] : nullptr; }
    Storage* storages;
};

} // namespace

TEST_F(BackupRulesTest, TrashedContactsAndEventsGoBackToTheirStorages)
{
    // Declared before the device, so the storages are destroyed after it.
    Storage storages[3];
    storages[1].takes = false;
    makers.dataManager = [&](MFDevice&) { return std::make_unique<Storages>(storages); };
    const auto device = make(kSounds);
    Item contact(0), event(1), note(2), other(-1);
    // The contact is accepted, the event is offered but refused, and the note is not offered
    // although a storage for type 2 exists. The item of type -1 and the null pointer are passed
    // over.
    EXPECT_EQ(device->backupRules().restoreTrashElems({&contact, &event, &note, &other, nullptr}),
              QList<TrashedItem*>{&contact})
        << "what a storage did not take stays in the trash";
    EXPECT_EQ(storages[0].taken, QList<TrashedItem*>{&contact});
    EXPECT_EQ(storages[1].taken, QList<TrashedItem*>{&event});
    EXPECT_TRUE(storages[2].taken.isEmpty());
    EXPECT_TRUE(contact.sourceURI.isEmpty());
    // The URI is cleared for the refused event too, so clearing it does not depend on the
    // storage's answer.
    EXPECT_TRUE(event.sourceURI.isEmpty());
    EXPECT_EQ(note.sourceURI, "phone:1");
    // Only a storage that took something recounts.
    EXPECT_EQ(storages[0].recalculated, 1);
    EXPECT_EQ(storages[1].recalculated, 0);

    // Unlike the restore, this reaches all three storages, including the one that got no item.
    device->backupRules().useLastOrganizerState();
    for (const Storage& storage : storages)
        EXPECT_EQ(storage.lastStates, 1);
}
