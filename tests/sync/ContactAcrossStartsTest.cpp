// A contact linked to a phone record stays one contact however often the
// program starts: each start makes the hub, the phone object with its sync
// client, data manager, files mirror and organizer archive, and the desktop
// store anew over the same folders. A card put into the desktop folder goes
// to the simulated LG phone with the organizer's update (read, merge, write,
// the answers and the stored state, as the LG contacts job runs them), and
// after every later start the organizer, the phone and the folder hold it once.
#include "RecordingKitCallback.h"
#include "SyncEngineHandlerSupport.h"

#include "desktopstore/DesktopStore.h"
#include "kestrova/core/Kestrova.h"
#include "kestrova/vendors/VendorChains.h"
#include "phone/BackupRules.h"
#include "phone/DZDataManager.h"
#include "phone/FilesMirror.h"
#include "phone/OrganizerArchive.h"
#include "phone/OrganizerStorage.h"
#include "phone/RawRecordStore.h"
#include "syncmodel/ItemTrash.h"

#include "LgPhonebook.h"
#include "PhoneSession.h"
#include "PhoneSimulator.h"

#include <QDirIterator>

using namespace handler_test;
using testing_support::runUntil;

namespace {

// The organizer trash as the lists fill it: a copy made from the item's text.
class CopyingTrash : public ItemTrash {
public:
    std::vector<std::shared_ptr<QVSyncElem>> items;
    void putItemToTrash(const std::shared_ptr<QVSyncElem>& elem, const QString&, bool) override
    {
        if (auto copy = elem ? elem->similarCopy() : nullptr)
            items.push_back(std::move(copy));
    }
    QVariantList getList() override { return {}; }
    void setList(const QVariantList&) override { }
};

// A trash entry handed back to the phone.
class TrashEntry : public TrashedItem {
public:
    explicit TrashEntry(std::shared_ptr<QVSyncElem> elem) : elem(std::move(elem)) { }
    int organizerType() const override { return 0; }
    void setSourceURI(const QString& uri) override { elem->setSourceURI(uri); }
    const std::shared_ptr<QVSyncElem>& syncElem() const override { return elem; }
    std::shared_ptr<QVSyncElem> elem;
};

class ContactAcrossStartsTest : public HandlerFixture {
protected:
    void SetUp() override
    {
        HandlerFixture::SetUp();
        kestrova::vendors::registerVendorChains();
        sim = std::make_unique<phonesim::PhoneSimulator>(*phonesim::PhoneProfile::named(QStringLiteral("lg")));
        sim->modifySession([](phonesim::PhoneSession& s) { s.motorola.lastSlot = 10; });
        ASSERT_TRUE(sim->start()) << sim->errorString().toStdString();
        kit.setCallback(&callback);
        kit.setFilename(sim->slavePath());
        kit.setFamily(QStringLiteral("lg"));
    }
    void TearDown() override
    {
        quit();
        kit.fullStop();
        kit.setCallback(nullptr);
        HandlerFixture::TearDown();
    }

    // A start of the program over the folders the last one left.
    void start()
    {
        restart();
        auto description = std::make_shared<QVSyncDeviceDescription>(db);
        ASSERT_EQ(description->setupFromProtocol(QStringLiteral("Protocol LG")), 0);
        MFDevice::Makers makers;
        makers.generalSyncInfo = [this] { return &engineInfo; };
        makers.syncEngineHandler = [this](MFDevice& d) -> std::unique_ptr<DeviceSyncEngineHandler> {
            return SyncEngineHandler::initWithMFDevice(d, manager());
        };
        makers.dataManager = [](MFDevice& d) { return std::make_unique<DZDataManager>(d, DZFileJobMakers{}); };
        makers.itemTrash = [this]() -> ItemTrash* { return &trash; };
        const QVariantMap row{{"Dorvanti.Model", "KU990"},
                              {"Dorvanti.Manufacturer", "LG"},
                              {"Dorvanti.SyncMLProtocol", description->protocol()}};
        // A serial of the test's own: the phone's settings are kept by serial.
        auto dict = std::make_shared<QVariantMap>(QVariantMap{{"Common.SerialNo", serial},
                                                              {"Common.DeviceName", "Ann's phone"},
                                                              {"Common.SyncEnvironment", environment(3, 0)}});
        device = std::make_unique<MFDevice>(QLatin1String(MFDevice::kUSBSerial), dict, row, description,
                                            std::move(makers));
        mirror = FilesMirror::mirrorWithDevice(*device, folder() + QStringLiteral("/phone.dzmir"));
        ASSERT_TRUE(mirror);
        archive = OrganizerArchive::archiveWithDevice(*device, &sheet);
        ASSERT_TRUE(archive);
        ASSERT_TRUE(handler());
        if (!archive->storage(0))
            archive->createEmptyStorage(0);
        store = std::make_unique<desktopstore::DesktopStore>(manager(), root());
    }
    void quit()
    {
        store.reset();
        archive.reset();
        mirror.reset();
        device.reset();
    }
    QVSyncElemList& contacts() const { return *archive->storage(0); }

    void syncDesktop()
    {
        bool ended = false;
        bool ok = false;
        store->synchronize([&](bool finished) {
            ok = finished;
            ended = true;
        });
        ASSERT_TRUE(runUntil([&] { return ended; }));
        ASSERT_TRUE(ok);
        ASSERT_TRUE(runUntil([&] { return !handler()->isBusy(); }, 30.0));
    }

    std::optional<QVariantMap> kitRead()
    {
        const qsizetype before = callback.reads.size();
        kit.getPhonebookEntries();
        if (!runUntil([&] { return callback.reads.size() > before; }, 300.0, 0.25))
            return std::nullopt;
        return callback.reads.last();
    }

    // The organizer's update of the contacts, as the LG contacts job runs it.
    void update()
    {
        const QString rawPath = rawrecords::pathFor(archive->pathNameForDeviceSyncData());
        QVariantMap raw = rawrecords::readDeviceRecords(rawPath, OrganizerArchive::dbName(0));
        const auto read = kitRead();
        ASSERT_TRUE(read.has_value());
        const auto write = contacts().processMotorolaData(*read, false, raw);
        QVariantMap answers;
        int code = 0;
        if (write && !write->isEmpty()) {
            const qsizetype before = callback.writes.size();
            kit.writePhonebookEntries(*write);
            ASSERT_TRUE(runUntil([&] { return callback.writes.size() > before; }, 300.0, 0.25));
            answers = callback.writes.last().value_or(QVariantMap());
            code = callback.writeCodes.last();
        }
        contacts().finishMotorolaSession(answers, code, raw);
        ASSERT_TRUE(rawrecords::writeDeviceRecords(rawPath, OrganizerArchive::dbName(0), raw));
        contacts().setClean();
        archive->writeOtherDataToFile(0);
        archive->saveCurrentSyncState(0);
        device->cleanUpChangesForSyncEngine();
        ASSERT_TRUE(runUntil([&] { return !handler()->isBusy(); }, 30.0));
    }

    QString root() const { return folder() + QStringLiteral("/vdir"); }
    QStringList cards() const
    {
        QStringList found;
        QDirIterator it(root() + QStringLiteral("/contacts"), {QStringLiteral("*.vcf")}, QDir::Files);
        while (it.hasNext())
            found << it.next();
        return found;
    }
    int onPhone() const
    {
        int entries = 0;
        sim->modifyLgPhonebook([&](phonesim::LgPhonebook& pb) { entries = int(pb.entries.size()); });
        return entries;
    }
    // The organizer's rows: "on phone" or "new" per item not deleted.
    QStringList rows() const
    {
        QStringList shown;
        for (const auto& elem : contacts().allElems()) {
            if (!elem->isDeleted())
                shown << (elem->isOnDevice() ? QStringLiteral("on phone") : QStringLiteral("new"));
        }
        return shown;
    }

    testing_support::OutsideInputScope outside{0.05};
    const QString serial = QStringLiteral("starts-%1").arg(++serialCount());
    static int& serialCount()
    {
        static int count = 0;
        return count;
    }
    std::unique_ptr<phonesim::PhoneSimulator> sim;
    RecordingKitCallback callback;
    Kestrova kit;
    FakeBusySheet sheet;
    CopyingTrash trash;
    std::unique_ptr<FilesMirror> mirror;
    std::unique_ptr<OrganizerArchive> archive;
    std::unique_ptr<desktopstore::DesktopStore> store;
};

} // namespace

// How a start finds the stored state of the contacts.
struct StartCase {
    const char* name;
    bool stale;     // the hub's last sync is not the one stored: the first read from the hub runs
    bool readTwice; // and the archive reads again during the start
};

class ContactAcrossStartsCases : public ContactAcrossStartsTest, public ::testing::WithParamInterface<StartCase> { };

TEST_P(ContactAcrossStartsCases, ACardWrittenToThePhoneStaysOneContact)
{
    const StartCase c = GetParam();
    start();
    QDir().mkpath(root() + QStringLiteral("/contacts"));
    QFile card(root() + QStringLiteral("/contacts/dora.vcf"));
    ASSERT_TRUE(card.open(QIODevice::WriteOnly));
    card.write("BEGIN:VCARD\r\nVERSION:3.0\r\nUID:dora-1\r\nN:Desk;Dora;;;\r\nFN:Dora Desk\r\n"
               "TEL;TYPE=CELL:+491705550111\r\nEND:VCARD\r\n");
    card.close();
    syncDesktop();
    ASSERT_TRUE(runUntil([&] { return contacts().nonDeletedAllElems() == 1 && !handler()->isBusy(); }, 30.0));
    update();
    ASSERT_EQ(onPhone(), 1);
    ASSERT_EQ(rows(), QStringList{QStringLiteral("on phone")});

    for (int run = 2; run <= 5; ++run) {
        const QString state = archive->pathNameForSyncState(0);
        quit();
        if (c.stale) {
            QVariantMap stored = platform::plist::readFile(state).toMap();
            ASSERT_TRUE(stored.remove(QStringLiteral("LastSyncTime")));
            ASSERT_TRUE(platform::plist::writeFile(state, stored));
        }
        const int readsBefore = logged(QStringLiteral("__$$$__initialReadFromSyncEngine"));
        start();
        if (c.readTwice)
            archive->reloadData();
        EXPECT_EQ(logged(QStringLiteral("__$$$__initialReadFromSyncEngine")) - readsBefore,
                  c.stale ? (c.readTwice ? 2 : 1) : 0)
            << "start " << run;
        EXPECT_EQ(rows(), QStringList{QStringLiteral("on phone")}) << "start " << run;
        bool canDiscard = false;
        EXPECT_FALSE(archive->isSomethingDirty(&canDiscard)) << "start " << run;
        update();
        syncDesktop();
        EXPECT_EQ(rows(), QStringList{QStringLiteral("on phone")}) << "start " << run;
        EXPECT_EQ(onPhone(), 1) << "start " << run;
        EXPECT_EQ(cards().size(), 1) << "start " << run << ": " << cards().join(u' ').toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Starts, ContactAcrossStartsCases,
                         ::testing::Values(StartCase{"StoredStateKept", false, false},
                                           StartCase{"FirstReadFromTheHub", true, false},
                                           StartCase{"FirstReadFromTheHubTwice", true, true}),
                         [](const ::testing::TestParamInfo<StartCase>& info) { return info.param.name; });

TEST_F(ContactAcrossStartsTest, AContactDeletedAndRestoredFromTheTrashStaysOnBothSides)
{
    start();
    QDir().mkpath(root() + QStringLiteral("/contacts"));
    QFile card(root() + QStringLiteral("/contacts/dora.vcf"));
    ASSERT_TRUE(card.open(QIODevice::WriteOnly));
    card.write("BEGIN:VCARD\r\nVERSION:3.0\r\nUID:dora-1\r\nN:Desk;Dora;;;\r\nFN:Dora Desk\r\n"
               "TEL;TYPE=CELL:+491705550111\r\nEND:VCARD\r\n");
    card.close();
    syncDesktop();
    ASSERT_TRUE(runUntil([&] { return contacts().nonDeletedAllElems() == 1 && !handler()->isBusy(); }, 30.0));
    update();
    ASSERT_EQ(onPhone(), 1);

    // Deleted in the organizer (the desktop hears of it with the trickle),
    // then restored from the trash.
    contacts().deleteItemByUser(contacts().allElems().front());
    ASSERT_EQ(trash.items.size(), 1u);
    device->cleanUpChangesForSyncEngine();
    ASSERT_TRUE(runUntil([&] { return !handler()->isBusy(); }, 30.0));
    TrashEntry entry(trash.items.front());
    EXPECT_EQ(device->backupRules().restoreTrashElems({&entry}), QList<TrashedItem*>{&entry});
    EXPECT_EQ(rows(), QStringList{QStringLiteral("on phone")});

    // The next update and syncs keep it on the phone and in the folder, also
    // after a start.
    update();
    syncDesktop();
    EXPECT_EQ(onPhone(), 1);
    EXPECT_EQ(cards().size(), 1) << cards().join(u' ').toStdString();
    quit();
    start();
    update();
    syncDesktop();
    EXPECT_EQ(rows(), QStringList{QStringLiteral("on phone")});
    EXPECT_EQ(onPhone(), 1);
    EXPECT_EQ(cards().size(), 1) << cards().join(u' ').toStdString();
}
