/*
 * Builds phones from a settings row plus stored values and checks how PhoneFolders turns volume
 * names into the neutral /[0] and /[1] form and back, picks media folders, lists the phone's root
 * and reads its capability object. Making a device already arranges its volumes and may list the
 * root or fetch capabilities, so a test sets fixture members such as linkType, rootEntries and
 * capability before it calls make(). Afterwards ftp and listings show what the device asked for,
 * and devInfo() and deviceDict what it stored.
 */
#include "FolderPhoneFixture.h"

#include "phone/PhoneFolders.h"

namespace {

using PhoneFoldersTest = FolderPhoneFixture;

// The internal path becomes drive 0 and the external path drive 1, so "Phone memory" reads as /[0]
// and "Memory card" as /[1]. The mapping needs the top-level volumes entry as well as the names.
const QVariantMap kMediaVolumes{{"Dorvanti.TopLevelVolumes", "2"},
                                {"Dorvanti.USB_RequiredPath_Int", "Phone memory"},
                                {"Dorvanti.USB_RequiredPath_Ext", "Memory card"}};

} // namespace

TEST_F(PhoneFoldersTest, PathsMapBetweenVolumeNamesAndTheVolumeNeutralForm)
{
    struct Case {
        const char* what;
        QVariantMap row;
        QString external;
        QString internal;
    };
    // Each row is checked in both directions, so its two paths have to convert into each other
    // without loss. For "Memory card/x/y" the leading volume name is exchanged for /[1], which
    // gives "/[1]/x/y"; a path on neither volume comes through unchanged both ways.
    const Case cases[] = {
        {"no top-level volumes", {}, "Phone memory/Pictures", "Phone memory/Pictures"},
        {"no top-level volumes, neutral form", {}, "/[0]/Pictures", "/[0]/Pictures"},
        {"internal memory", kMediaVolumes, "Phone memory/Pictures", "/[0]/Pictures"},
        {"memory card", kMediaVolumes, "Memory card/x/y", "/[1]/x/y"},
        {"the card itself", kMediaVolumes, "Memory card", "/[1]"},
        {"neither volume", kMediaVolumes, "Elsewhere/x", "Elsewhere/x"},
    };
    for (const Case& c : cases) {
        const auto device = make(c.row);
        const PhoneFolders& folders = device->phoneFolders();
        EXPECT_EQ(folders.internalRepresentation(c.external), c.internal) << c.what;
        EXPECT_EQ(folders.externalRepresentation(c.internal), c.external) << c.what;
    }
    // Names compare in any case one way; the neutral form answers the phone's.
    const auto device = make(kMediaVolumes);
    EXPECT_EQ(device->phoneFolders().internalRepresentation("PHONE MEMORY"), "/[0]");
    EXPECT_EQ(device->phoneFolders().externalRepresentation("/[0]"), "Phone memory");
}

TEST_F(PhoneFoldersTest, APhoneWhoseMemoryIsTheRootPutsEveryOtherPathOnIt)
{
    // With "/" as the internal path, the card's folder lies below the internal memory too. The
    // card therefore has to be matched first: "/MMC/a.mp3" must give "/[1]/a.mp3" and not
    // "/[0]/MMC/a.mp3".
    const auto device = make({{"Dorvanti.TopLevelVolumes", "2"},
                              {"Dorvanti.USB_RequiredPath_Int", "/"},
                              {"Dorvanti.USB_RequiredPath_Ext", "/MMC"}});
    const PhoneFolders& folders = device->phoneFolders();
    EXPECT_EQ(folders.internalRepresentation("/Sounds/a.mp3"), "/[0]/Sounds/a.mp3");
    EXPECT_EQ(folders.internalRepresentation("/MMC/a.mp3"), "/[1]/a.mp3");
    EXPECT_EQ(folders.externalRepresentation("/[0]/Sounds/a.mp3"), "/Sounds/a.mp3");
    // A folder below the root counts as a valid path, but the bare root does not, although it is
    // the name of the internal volume here.
    EXPECT_TRUE(folders.isValidPath("/Sounds"));
    EXPECT_FALSE(folders.isValidPath("/"));
}

// An archive has no connection to name the volumes: it names them as its
// phone's connection did, which the phone's settings keep.
TEST_F(PhoneFoldersTest, AnArchiveNamesItsVolumesAsItsPhoneDid)
{
    // Making the live phone is what writes the two names into deviceDict, so it has to come before
    // the archive, which starts from a copy of that map.
    const auto live = make(kMediaVolumes);
    EXPECT_EQ(deviceDict->value(PhoneFolders::kArchivedDisk0), QVariant("Phone memory"));
    EXPECT_EQ(deviceDict->value(PhoneFolders::kArchivedDisk1), QVariant("Memory card"));
    QVariantMap row{{"Dorvanti.Model", "K700"},
                    {"Dorvanti.Manufacturer", "Sony Ericsson"},
                    {"Dorvanti.SyncMLProtocol", "Protocol SonyEricsson"}};
    row.insert(kMediaVolumes);
    const auto archive = std::make_unique<MFDevice>(QLatin1String(MFDevice::kHistory),
                                                    std::make_shared<QVariantMap>(*deviceDict), row, nullptr, makers);
    const PhoneFolders& folders = archive->phoneFolders();
    EXPECT_EQ(folders.externalRepresentation("/[0]/Pictures/a.jpg"), "Phone memory/Pictures/a.jpg");
    EXPECT_EQ(folders.externalRepresentation("/[1]/x"), "Memory card/x");
    EXPECT_EQ(folders.internalRepresentation("Memory card/x"), "/[1]/x");

    // Only the recorded names are taken out; the row still carries both volume paths. The neutral
    // path coming back unchanged shows that an archive does not fall back on the row for its
    // names.
    QVariantMap unrecorded = *deviceDict;
    unrecorded.remove(PhoneFolders::kArchivedDisk0);
    unrecorded.remove(PhoneFolders::kArchivedDisk1);
    const auto older = std::make_unique<MFDevice>(QLatin1String(MFDevice::kHistory),
                                                  std::make_shared<QVariantMap>(unrecorded), row, nullptr, makers);
    EXPECT_EQ(older->phoneFolders().externalRepresentation("/[0]/Pictures/a.jpg"), "/[0]/Pictures/a.jpg")
        << "an archive from before keeps the neutral form";
}

// The media folders of an archive are where its snapshots put the files in
// its tree: on the volume as the phone named it, or in the neutral form when
// the phone's names were not kept.
TEST_F(PhoneFoldersTest, AnArchiveFindsItsMediaFoldersWhereItsPhoneHadThem)
{
    struct Case {
        const char* what;
        QVariantMap volumes;
        bool keepNames;
        QString pictures;
    };
    // The expected picture path follows the recorded name: "Phone memory" is put before
    // "Pictures", while a volume called "/" gives "/Pictures" with a single slash. Without
    // recorded names the drive number remains.
    const Case cases[] = {
        {"named volumes", kMediaVolumes, true, "Phone memory/Pictures"},
        {"the memory is the root", {{"Dorvanti.TopLevelVolumes", "1"}, {"Dorvanti.USB_RequiredPath_Int", "/"}}, true,
         "/Pictures"},
        {"names not kept", kMediaVolumes, false, "/[0]/Pictures"},
    };
    for (const Case& c : cases) {
        QVariantMap row{{"Dorvanti.Model", "K700"},
                        {"Dorvanti.Manufacturer", "Sony Ericsson"},
                        {"Dorvanti.SyncMLProtocol", "Protocol SonyEricsson"},
                        {"Dorvanti.PicturesFolder", "Pictures"},
                        {"Dorvanti.CameraPhotos", "/Camera"}};
        row.insert(c.volumes);
        // The live phone records its volumes' names in its settings.
        const auto live = make(row);
        // Copying the settings lets one pass drop the names without touching the map that the live
        // phone uses.
        QVariantMap kept = *deviceDict;
        if (!c.keepNames) {
            kept.remove(PhoneFolders::kArchivedDisk0);
            kept.remove(PhoneFolders::kArchivedDisk1);
        }
        const auto archive = std::make_unique<MFDevice>(QLatin1String(MFDevice::kHistory),
                                                        std::make_shared<QVariantMap>(kept), row, nullptr, makers);
        const PhoneFolders& folders = archive->phoneFolders();
        EXPECT_EQ(folders.getGraphicsFolderPath(false), c.pictures) << c.what;
        // The row gives "Pictures" without a leading slash and "/Camera" with one, yet both must
        // land in the same place, for instance "Phone memory/Pictures" and "Phone memory/Camera".
        // The temporary QString is needed because replace() changes its string in place and the
        // case is const.
        EXPECT_EQ(folders.getCameraPhotosFolderPath(false), QString(c.pictures).replace("Pictures", "Camera"))
            << c.what;
        EXPECT_EQ(folders.externalRepresentation(folders.internalRepresentation(c.pictures)), c.pictures) << c.what;
    }
}

TEST_F(PhoneFoldersTest, UserFoldersAreStoredVolumeNeutralAndReadBackOnTheirVolume)
{
    const auto device = make(kMediaVolumes);
    PhoneFolders& folders = device->phoneFolders();
    // The setter stores the drive number instead of the card's name, and both getters put the name
    // back when they read it.
    folders.setUserFolderPath("User.SoundsFolder", "Memory card/x");
    EXPECT_EQ(device->devInfo()->objectForKey("User.SoundsFolder"), QVariant("/[1]/x"));
    EXPECT_EQ(folders.getSoundFolderPath(false), "Memory card/x");
    EXPECT_EQ(folders.getUserFolderPath("User.SoundsFolder"), "Memory card/x");
    // The user's choice is not taken when it is not allowed.
    EXPECT_NE(folders.getSoundFolderPath(false, false), "Memory card/x");
    // A null path clears the choice: the key is removed instead of being kept with an empty value,
    // and the getter then answers a null string.
    folders.setUserFolderPath("User.SoundsFolder", QString());
    EXPECT_FALSE(device->devInfo()->objectForKey("User.SoundsFolder").isValid());
    EXPECT_TRUE(folders.getUserFolderPath("User.SoundsFolder").isNull());
}

TEST_F(PhoneFoldersTest, FolderResolutionTakesTheLayersInTurn)
{
    // Over Bluetooth, with or without a card, forcing the internal memory.
    struct Case {
        const char* what;
        const char* linkType;
        bool card;
        bool forceInternal;
        QVariantMap stored;
        QVariant expected;   // invalid: null string
    };
    // The card has a row folder of its own, "/CardSounds", yet no case expects it. With
    // Translate_MMC set, a card path taken from the row is built from "/Sounds" on drive 1.
    const QVariantMap row{{"Dorvanti.SoundsFolder", "/Sounds"}, {"Dorvanti.SoundsFolder_MC", "/CardSounds"}};
    // For the internal memory the order is capability value, language name if it is not empty,
    // then the row's folder on drive 0. With a card, the card's own capability value comes before
    // the internal one, which is used only after being put on drive 1: "/Sounds" becomes
    // "/[1]/Sounds". Forcing the internal memory skips the card's values, and a card with nothing
    // stored yields a null path over Bluetooth. Values of the phone's own layers are returned as
    // stored, without a drive number.
    const Case cases[] = {
        {"Bluetooth: capability value first", "Bluetooth", false, false,
         {{"Capab.SoundsFolder", "/C:/Sounds"}, {"Lang.SoundsFolder", "/Töne"}}, "/C:/Sounds"},
        {"Bluetooth: language name next", "Bluetooth", false, false, {{"Lang.SoundsFolder", "/Töne"}}, "/Töne"},
        {"Bluetooth: empty language name passes", "Bluetooth", false, false, {{"Lang.SoundsFolder", ""}},
         "/[0]/Sounds"},
        {"Bluetooth: the row on drive 0", "Bluetooth", false, false, {}, "/[0]/Sounds"},
        {"Bluetooth, card: card capability", "Bluetooth", true, false,
         {{"Capab.SoundsFolder_MC", "/E:/Sounds"}, {"Capab.SoundsFolder", "/C:/Sounds"}}, "/E:/Sounds"},
        {"Bluetooth, card, forced: internal capability", "Bluetooth", true, true,
         {{"Capab.SoundsFolder_MC", "/E:/Sounds"}, {"Capab.SoundsFolder", "/C:/Sounds"}}, "/C:/Sounds"},
        {"Bluetooth, card: card language name", "Bluetooth", true, false, {{"Lang.SoundsFolder_MC", "/Karte"}},
         "/Karte"},
        {"Bluetooth, card: empty card name takes the row on drive 1", "Bluetooth", true, false,
         {{"Lang.SoundsFolder_MC", ""}}, "/[1]/Sounds"},
        {"Bluetooth, card: internal capability on drive 1", "Bluetooth", true, false,
         {{"Capab.SoundsFolder", "/Sounds"}}, "/[1]/Sounds"},
        {"Bluetooth, card: nothing known", "Bluetooth", true, false, {}, QVariant()},
        {"USB, card: internal capability on drive 1", "USB-MassStorage", true, false,
         {{"Capab.SoundsFolder", "/C:/x"}}, "/[1]/C:/x"},
        {"USB, forced: the row's folder", "USB-MassStorage", true, true, {}, "/[0]/Sounds"},
    };
    for (const Case& c : cases) {
        linkType = QLatin1String(c.linkType);
        QVariantMap fullRow = row;
        fullRow.insert("Dorvanti.Translate_MMC", true);
        fullRow.insert("Dorvanti.TopLevelVolumes", "2");
        fullRow.insert("Dorvanti.USB_RequiredPath_Int", "Phone");
        // An empty external path means that there is no card. The row carries both the USB and the
        // Bluetooth keys, so the same row serves whichever link the case names.
        fullRow.insert("Dorvanti.USB_RequiredPath_Ext", c.card ? "Card" : "");
        fullRow.insert("Dorvanti.BT_PathPrefix", "Phone");
        fullRow.insert("Dorvanti.BT_PathPrefix_MC", c.card ? "Card" : "");
        const auto device = make(fullRow, c.stored);
        ASSERT_EQ(device->hasMemoryCard(), c.card) << c.what;
        const QString path = device->phoneFolders().getSoundFolderPath(c.forceInternal);
        // Qt treats a null and an empty QString as equal, so a plain comparison would also accept
        // an empty path. The null case needs its own check.
        if (c.expected.isValid())
            EXPECT_EQ(path, c.expected.toString()) << c.what;
        else
            EXPECT_TRUE(path.isNull()) << c.what << " " << path.toStdString();
    }
}

TEST_F(PhoneFoldersTest, MusicAndProtectedFoldersFollowTheCard)
{
    // The row names card folders but no external path, so the first device has no card and must
    // leave those folders out of its lists.
    const QVariantMap folders{{"Dorvanti.SoundsFolder", "/Sounds"},       {"Dorvanti.RingtonesFolder", "/Ringtones"},
                              {"Dorvanti.PicturesFolder", "/Pictures"},   {"Dorvanti.SoundsFolder_MC", "/Music"},
                              {"Dorvanti.RingtonesFolder_MC", "/Tones"},  {"Dorvanti.USB_RequiredPath_Int", "Phone"}};
    {
        const auto device = make(folders);
        ASSERT_FALSE(device->hasMemoryCard());
        EXPECT_EQ(device->phoneFolders().allMusicFolders(), (QStringList{"/[0]/Sounds", "/[0]/Ringtones"}));
        EXPECT_EQ(device->phoneFolders().allSpecialFolders(),
                  (QStringList{"/[0]/Sounds", "/[0]/Ringtones", "/[0]/Pictures"}));
        // Protection compares without regard to case and covers the special folder itself, not
        // what lies in it: "/[0]/RINGTONES" is refused while "/[0]/Ringtones/old" may go. An empty
        // path is refused as well.
        EXPECT_FALSE(device->phoneFolders().mayBeDeleted("/[0]/RINGTONES"));
        EXPECT_FALSE(device->phoneFolders().mayBeDeleted(""));
        EXPECT_TRUE(device->phoneFolders().mayBeDeleted("/[0]/Ringtones/old"));
        EXPECT_TRUE(device->phoneFolders().mayBeDeleted("/[1]/tones"));
    }
    // Adding the external path is the sole change. It puts the card's folders ahead of the
    // internal ones, and "/[1]/tones", which could be deleted before, is now protected.
    QVariantMap withCard = folders;
    withCard.insert("Dorvanti.USB_RequiredPath_Ext", "Card");
    const auto device = make(withCard);
    ASSERT_TRUE(device->hasMemoryCard());
    EXPECT_EQ(device->phoneFolders().allMusicFolders(),
              (QStringList{"/[1]/Music", "/[1]/Tones", "/[0]/Sounds", "/[0]/Ringtones"}));
    EXPECT_FALSE(device->phoneFolders().mayBeDeleted("/[1]/tones"));
    // The iTunes folder lies in the card's sounds when there is a card.
    EXPECT_EQ(device->phoneFolders().getITunesFolderSyncPath(), "/[1]/Music/iTunes Sync");
}

TEST_F(PhoneFoldersTest, SoundFormatsAndTopLevelVolumesComeFromTheRow)
{
    // Format names turn into file extensions in the row's order: AAC gives M4A, AAC-DRM gives M4P,
    // PODCAST gives M4B and AMR-NB gives AMR. FLAC yields no extension, so canPlay() refuses it.
    // M3U is not listed either, but it switches on supportsM3U().
    const auto device = make({{"Dorvanti.SoundFormats", "mp3,AAC,AAC-DRM,3G2,PODCAST,MP4-VIDEO,AMR-NB,FLAC,M3U"}});
    const PhoneFolders& folders = device->phoneFolders();
    EXPECT_EQ(folders.extensions(), (QStringList{"MP3", "M4A", "M4P", "3g2", "M4B", "M4V", "AMR"}));
    EXPECT_TRUE(folders.supportsM3U());
    EXPECT_TRUE(folders.canPlay("m4a"));
    EXPECT_FALSE(folders.canPlay("FLAC"));
    EXPECT_FALSE(make({{"Dorvanti.SoundFormats", "MP3"}})->phoneFolders().supportsM3U());

    struct Case {
        QVariant stored;
        bool present;
        const char* type;
    };
    // An absent value, an empty one and "0" all mean that there are no top-level volumes. A number
    // without a name of its own still counts as present and is returned as its own text, as "7"
    // shows.
    const Case cases[] = {{QVariant(), false, ""}, {"", false, ""},         {"0", false, ""},
                          {"3", true, "SamsungMixedMode"}, {"1", true, "MMC_Rootfolder"}, {"7", true, "7"}};
    for (const Case& c : cases) {
        QVariantMap row;
        if (c.stored.isValid())
            row.insert("Dorvanti.TopLevelVolumes", c.stored);
        const auto phone = make(row);
        EXPECT_EQ(phone->phoneFolders().topLevelVolumes(), c.present) << c.stored.toString().toStdString();
        EXPECT_EQ(phone->phoneFolders().topLevelVolumesType(), QLatin1String(c.type));
    }
}

TEST_F(PhoneFoldersTest, ABluetoothPhoneArrangesItsVolumesFromThePrefixLayers)
{
    linkType = QStringLiteral("Bluetooth");
    // The card's prefix stands both in the row, as "/MMC", and in the language layer, as "/Karte";
    // the language layer wins. The internal prefix has no such override and comes from the row.
    const auto device = make({{"Dorvanti.TopLevelVolumes", "1"},
                              {"Dorvanti.BT_PathPrefix", "/Phone"},
                              {"Dorvanti.BT_PathPrefix_MC", "/MMC"}},
                             {{"Lang.BT_PathPrefix_MC", "/Karte"}});
    ASSERT_EQ(ftp->arranged.size(), 1);
    // Only the two volume paths matter to this test, so the third entry of the arrangement is left
    // out of the comparison.
    EXPECT_EQ(ftp->arranged.first().mid(0, 2), (QStringList{"/Phone", "/Karte"}));
    EXPECT_TRUE(device->hasInternalMemory());
    EXPECT_TRUE(device->hasMemoryCard());
}

TEST_F(PhoneFoldersTest, ASamsungMixedModePhoneTakesItsFirstRootFolderAsTheCard)
{
    linkType = QStringLiteral("Bluetooth");
    // These entries must be in place before make(), which reads the root to find the card. The row
    // names no card prefix, so "/" joined with the first folder becomes "/Memory Stick", and that
    // result is stored under the user key.
    rootEntries = {rootFolder("Memory Stick"), rootFolder("Sounds")};
    const auto device = make({{"Dorvanti.TopLevelVolumes", "3"}, {"Dorvanti.BT_PathPrefix", "/"}});
    ASSERT_EQ(ftp->arranged.size(), 1);
    EXPECT_EQ(ftp->arranged.first(), (QStringList{"/", "/Memory Stick", "2"}));
    EXPECT_EQ(device->devInfo()->objectForKey("User.BT_PathPrefix_MC"), QVariant("/Memory Stick"));
    // The root is read once.
    EXPECT_EQ(listings, 1);
    // The listing taken during construction is kept and answers this question, so the count stays
    // at one. Root names match in any case.
    EXPECT_TRUE(device->phoneFolders().doesExistInRoot("SOUNDS"));
    EXPECT_EQ(listings, 1);
}

TEST_F(PhoneFoldersTest, ARootListingThatNeverEndsFailsAfterItsBoundedWait)
{
    // The hang is already set when the device is made, so construction too has to get past a
    // listing that does not finish.
    listingHangs = true;
    const auto device = make({});
    ASSERT_EQ(listings, 1);   // the volumes were arranged without a root
    EXPECT_EQ(ftp->arranged.value(0).value(2), "0");
    const double before = platform::Clock::instance().now();
    // A listing that timed out is not kept as an empty root: asking again starts a second one,
    // which waits out the full number of slices before it gives up with an empty result.
    EXPECT_TRUE(device->phoneFolders().getRootDir().isEmpty());
    const double waited = platform::Clock::instance().now() - before;
    EXPECT_NEAR(waited, PhoneFolders::kWaitSlice * PhoneFolders::kRootDirWaitPasses, 1.0);
    EXPECT_EQ(listings, 2);
}

TEST_F(PhoneFoldersTest, ARootListingAskedForWhileItIsReadDoesNotPostAnother)
{
    MFDevice* current = nullptr;
    // Starting with one entry makes the final check meaningful: nested can be empty only if the
    // inner call really ran and returned nothing.
    FTPFileList nested{rootFolder("x")};
    // Runs while the outer listing is being read and asks for the root again. The check on current
    // skips the call until the device has been made.
    duringListing = [&] {
        if (current)
            nested = current->phoneFolders().getRootDir();
    };
    rootEntries = {rootFolder("Sounds")};
    // Without this maker the root is still unread after construction, so the first getRootDir()
    // below is the one that lists it and triggers the inner call.
    makers.massStorageFTP = nullptr;   // no volumes to arrange at the start
    const auto device = make({});
    current = device.get();
    ASSERT_EQ(listings, 0);
    EXPECT_EQ(device->phoneFolders().getRootDir(), rootEntries);
    EXPECT_EQ(listings, 1);
    EXPECT_TRUE(nested.isEmpty());
}

namespace {

QByteArray capabilityObject(const QString& body)
{
    return QStringLiteral("<?xml version=\"1.0\"?><Capability Version=\"1.0\">%1</Capability>").arg(body).toUtf8();
}

// Describes one folder of the browsing service, with the memory it lies on as a second value. The
// folder text goes in unescaped, so a case can hand the XML parser a character reference. The
// three-argument arg() fills the places in one pass, so a percent sign inside the folder is not
// expanded again.
QString ext(const char* name, const QString& folder, const char* memory)
{
    return QStringLiteral("<Ext><XNam>%1</XNam><XVal>Folder=%2</XVal><XVal>%3</XVal></Ext>")
        .arg(QLatin1String(name), folder, QLatin1String(memory));
}

const QString kGeneral = QStringLiteral(
    "<General><Manufacturer>Nokia</Manufacturer><Language>de</Language>"
    "<Memory><MemType>DEV</MemType><Location>C:\\Data\\</Location><Free>1000</Free></Memory>"
    "<Memory><MemType>MMC</MemType><Location>E:\\</Location></Memory>"
    "<Memory><MemType>DEV</MemType><Location>Z:\\</Location></Memory></General>");

} // namespace

TEST_F(PhoneFoldersTest, TheCapabilityObjectSetsVolumesFoldersAndTranslations)
{
    linkType = QStringLiteral("Bluetooth");
    // Backslashes become slashes, a slash is put in front and the last one is dropped, so
    // "C:\Data\Images\" is stored as "/C:/Data/Images". Pictures on DEV and Graphics on MMC fill
    // the same folder key, the latter with the card's suffix.
    capability = capabilityObject(
        kGeneral + "<Service><Name>Folder-Browsing</Name>" + ext("Pictures", "C:\\Data\\Images\\", "MemType=DEV")
        + ext("Graphics", "E:\\Images\\", "MemType=MMC") + ext("Unknown", "C:\\x\\", "MemType=DEV")
        + ext("Sounds", "C:\\Data\\Sounds\\", "MemType=DEV") + "</Service>");
    const auto device = make({{"Dorvanti.DeviceProtocol", "nokiaS60"}, {"Dorvanti.SoundsFolder", "/Sounds"}},
                             {{"Capab.CameraPhotos", "/old"}});
    EXPECT_EQ(ftp->capabilityReads, 1);
    const MFDeviceInfo& info = *device->devInfo();
    EXPECT_TRUE(device->phoneFolders().didProcessCapabilities());
    EXPECT_EQ(info.objectForKey("Capab.BT_PathPrefix"), QVariant("/C:/Data"));
    EXPECT_EQ(info.objectForKey("Capab.BT_PathPrefix_MC"), QVariant("/E:"));
    EXPECT_EQ(info.objectForKey("Capab.PicturesFolder"), QVariant("/C:/Data/Images"));
    EXPECT_EQ(info.objectForKey("Capab.PicturesFolder_MC"), QVariant("/E:/Images"));
    EXPECT_EQ(info.objectForKey("Lang.NativeLanguage"), QVariant("de"));
    EXPECT_EQ(device->phoneFolders().generalDeviceDict().value("Manufacturer"), QVariant("Nokia"));
    EXPECT_EQ(device->phoneFolders().generalDeviceDict().value("Memory").toList().size(), 3);
    // A camera folder the object did not define goes; the sounds folder is
    // known by its phone name.
    EXPECT_FALSE(info.objectForKey("Capab.CameraPhotos").isValid());
    EXPECT_EQ(info.objectForKey("Lang.SoundsFolder"), QVariant("/C:/Data/Sounds"));
    EXPECT_EQ(info.objectForKey("Lang.PathArray").toMap(), (QVariantMap{{"/C:/Data/Sounds", "/Sounds"}}));

    // Paths in the phone's language read with the model's folder names.
    const PhoneFolders& folders = device->phoneFolders();
    // The translation looks at what follows the drive number. "/C:/Data/Sounds" is replaced by
    // "/Sounds" when the path ends there or goes on with a slash, so "SoundsOld" is left alone
    // although it begins with the same letters. The entry belongs to drive 0, which is why the
    // same path on drive 1 stays as it is.
    EXPECT_EQ(folders.unlocalPathForInPath("/[0]/C:/Data/Sounds/a.mp3"), "/[0]/Sounds/a.mp3");
    EXPECT_EQ(folders.unlocalPathForInPath("/[0]/C:/Data/Sounds"), "/[0]/Sounds");
    EXPECT_EQ(folders.unlocalPathForInPath("/[0]/C:/Data/SoundsOld/a"), "/[0]/C:/Data/SoundsOld/a");
    EXPECT_EQ(folders.unlocalPathForInPath("/[1]/C:/Data/Sounds"), "/[1]/C:/Data/Sounds");
    // The phone's own name is looked up here, without a drive number and in any case. The model's
    // name "/Sounds" is the target of a translation, not a translated folder.
    EXPECT_TRUE(folders.isSpecialFunctionFolderWithTranslation("/c:/data/sounds"));
    EXPECT_FALSE(folders.isSpecialFunctionFolderWithTranslation("/Sounds"));
}

TEST_F(PhoneFoldersTest, UntrustedCapabilityObjectsLeaveTheKeysAsTheyWere)
{
    linkType = QStringLiteral("Bluetooth");
    // Both keys hold values before the read, so a refused folder or location shows up as an
    // unchanged value, not merely as a missing one.
    const QVariantMap stored{{"Capab.PicturesFolder", "/kept"}, {"Capab.BT_PathPrefix", "/C:"}};
    struct Case {
        const char* what;
        QByteArray object;
        int status;
        bool failed;
    };
    // Two kinds of refusal are told apart. A failed read, a document that does not parse or lacks
    // the capability element, and nesting 200000 levels deep make the whole fetch fail. A readable
    // document with a value that cannot be used, such as a folder with "..", counts as processed,
    // and just that value is passed over. A NUL reference belongs to the first kind because XML
    // does not allow that character.
    const Case cases[] = {
        {"the read failed", QByteArray(), -21856, true},
        {"malformed XML", "<Capability><General><Memory></General>", 0, true},
        {"no capability element", "<Other/>", 0, true},
        {"elements nested without end", QByteArray("<a>").repeated(200000) + QByteArray("</a>").repeated(200000), 0,
         true},
        {"a folder with ..",
         capabilityObject("<Service><Name>Folder-Browsing</Name>" + ext("Pictures", "C:\\..\\..\\etc\\", "MemType=DEV")
                          + "</Service>"),
         0, false},
        {"a folder with NUL",
         capabilityObject("<Service><Name>Folder-Browsing</Name>" + ext("Pictures", "C:\\a&#0;b\\", "MemType=DEV")
                          + "</Service>"),
         0, true},
        {"a value that is no folder",
         capabilityObject("<Service><Name>Folder-Browsing</Name><Ext><XNam>Pictures</XNam><XVal>Path=x</XVal>"
                          "<XVal>MemType=DEV</XVal></Ext></Service>"),
         0, false},
        {"a location with ..",
         capabilityObject("<General><Memory><MemType>DEV</MemType><Location>..\\..\\</Location></Memory></General>"),
         0, false},
    };
    for (const Case& c : cases) {
        capability = c.object;
        capabilityStatus = c.status;
        const auto device = make({{"Dorvanti.DeviceProtocol", "sonyericsson"}}, stored);
        // The count starts afresh with each device, so one read is expected in every pass. It is
        // checked before updateCapabilities() below asks again.
        EXPECT_EQ(ftp->capabilityReads, 1) << c.what;
        EXPECT_EQ(device->devInfo()->objectForKey("Capab.PicturesFolder"), QVariant("/kept")) << c.what;
        EXPECT_EQ(device->devInfo()->objectForKey("Capab.BT_PathPrefix"), QVariant("/C:")) << c.what;
        // The fetch answers true when it failed.
        EXPECT_EQ(device->phoneFolders().updateCapabilities(), c.failed) << c.what;
    }
}

TEST_F(PhoneFoldersTest, ACapabilityReadThatNeverAnswersEndsAsAFailure)
{
    linkType = QStringLiteral("Bluetooth");
    const auto device = make({{"Dorvanti.DeviceProtocol", "nokiaS40"}});
    // The connection goes silent only after construction, so the wait measured below belongs to
    // updateCapabilities() alone.
    ftp->silent = true;
    const double before = platform::Clock::instance().now();
    EXPECT_TRUE(device->phoneFolders().updateCapabilities());
    // This is a lower bound: the call must wait through its full number of slices, with one unit
    // of tolerance, before it reports the failure.
    EXPECT_GE(platform::Clock::instance().now() - before, PhoneFolders::kWaitSlice * PhoneFolders::kCapabilityWaitPasses - 1);
    EXPECT_FALSE(device->phoneFolders().didProcessCapabilities());
    // Only Bluetooth phones of those makers are asked.
    linkType = QStringLiteral("USB-MassStorage");
    const auto usb = make({{"Dorvanti.DeviceProtocol", "nokiaS40"}});
    EXPECT_EQ(ftp->capabilityReads, 0);
    // False means that nothing failed, which also holds when the link is not one that is asked at
    // all.
    EXPECT_FALSE(usb->phoneFolders().updateCapabilities());
}

TEST_F(PhoneFoldersTest, DevicePathsComeFromFolderValuesOnly)
{
    struct Case {
        const char* value;
        std::optional<QString> expected;
    };
    // A value must begin with "Folder=" to be used. Its path then gets slashes, a leading one if
    // needed and no trailing one: "C:\Data\" gives "/C:/Data" and "Images" gives "/Images". Two
    // dots are refused when they form a whole path part, but "a..b" is an ordinary name. Refusal
    // is an empty optional, not an empty string.
    const Case cases[] = {
        {"Folder=C:\\Data\\", QStringLiteral("/C:/Data")},
        {"Folder=/Music", QStringLiteral("/Music")},
        {"Folder=Images", QStringLiteral("/Images")},
        {"Folder=C:\\a..b\\", QStringLiteral("/C:/a..b")},
        {"Folder=C:\\..\\", std::nullopt},
        {"Folder=..", std::nullopt},
        {"Location=C:\\", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PhoneFolders::processDevicePath(QLatin1String(c.value)), c.expected) << c.value;
}

TEST_F(PhoneFoldersTest, TheMirrorIsNamedAfterModelAndSerialNumber)
{
    const auto device = make({});
    const QString path = device->phoneFolders().mirrorArchivePath();
    // Only the end of the path is compared, since the directory above Mirrors does not matter
    // here.
    EXPECT_TRUE(path.endsWith("/Mirrors/K700-1234.dzmir")) << path.toStdString();
    EXPECT_TRUE(PhoneFolders::canDisplay("jpg"));
    EXPECT_FALSE(PhoneFolders::canDisplay("mp3"));
}

namespace {

// The PC-suite push connection of a Nokia phone, which alone offers the
// capability object there.
class PCSuitePush : public DZDeviceConnection, public PhoneCapabilitySource {
public:
    PCSuitePush(MFDevice& device, QStringList& steps)
        : DZDeviceConnection(&device, nullptr, device.devInfo())
        , steps(steps)
    {
    }
    int openConnection(const std::shared_ptr<QVDeviceCallback>& callback) override
    {
        // Noting the step before the base class acts keeps the list in the order of the calls. The
        // base call still has to follow, because the test asks hasConnection() afterwards.
        steps.append("open PC suite");
        return DZDeviceConnection::openConnection(callback);
    }
    int closeConnection(const std::shared_ptr<QVDeviceCallback>& callback) override
    {
        steps.append("close PC suite");
        return DZDeviceConnection::closeConnection(callback);
    }
    int getCapabilities(const std::shared_ptr<QVDeviceCallback>& callback) override
    {
        steps.append("read");
        // The answer is given within the call, with status 0 and the prepared object, so
        // updateCapabilities() has a result without a delay.
        callback->finishWithErrorInMainThread(0, object);
        return 0;
    }
    QStringList& steps;
    QByteArray object;
};

} // namespace

TEST_F(PhoneFoldersTest, ANokiaPhoneGivesItsCapabilitiesOverThePCSuiteWithTheFileTransferClosed)
{
    linkType = QStringLiteral("Bluetooth");
    const auto device = make({{"Dorvanti.DeviceProtocol", "nokia"}});
    // No PC-suite connection at the start: the read failed.
    EXPECT_EQ(ftp->capabilityReads, 0);
    EXPECT_FALSE(device->phoneFolders().didProcessCapabilities());
    // The file transfer has to be open at this point, or finding it closed after the update would
    // prove nothing.
    ASSERT_TRUE(device->isConnectionOpen(QLatin1String(MFDevice::kServiceFTP)));

    QStringList steps;
    auto push = std::make_unique<PCSuitePush>(*device, steps);
    push->object = capabilityObject("<Service><Name>Folder-Browsing</Name>" + ext("Themes", "C:\\Themes\\", "MemType=DEV")
                                    + "</Service>");
    // The pointer is taken before the move, because the device owns the connection afterwards and
    // the test still wants to ask for its state.
    PCSuitePush* pcSuite = push.get();
    device->setNokiaPCSuitePushConnection(std::move(push));
    EXPECT_FALSE(device->phoneFolders().updateCapabilities());
    EXPECT_EQ(steps, (QStringList{"open PC suite", "read", "close PC suite"}));
    // The PC suite connection is closed once the object is read, but the file transfer is not
    // opened again by the update, so neither connection is left open.
    EXPECT_FALSE(device->isConnectionOpen(QLatin1String(MFDevice::kServiceFTP)));
    EXPECT_FALSE(pcSuite->hasConnection());
    EXPECT_EQ(device->devInfo()->objectForKey("Capab.ThemesFolder"), QVariant("/C:/Themes"));
    // The stored theme folder can only have come over the push connection, as the file transfer
    // was not asked for capabilities even once.
    EXPECT_EQ(ftp->capabilityReads, 0);
}
