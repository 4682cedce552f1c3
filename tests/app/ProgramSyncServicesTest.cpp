/*
 * Runs the program's sync services against the sync hub, the desktop folder and the device list,
 * and checks what the main window, the hub and a phone's sync environment show afterwards. The
 * tests of the status line start a whole main window and drive the store sync by sync; the others
 * use the services or the makers directly. They share process-wide state: the hub, the shared
 * GeneralSyncInfo, the default device database and the desktop folder on disk. Each test therefore
 * sets up scope guards first, so that they undo this state after the objects declared later are
 * gone, even when an ASSERT ends the test early.
 */
#include "app/ProgramDeviceMakers.h"
#include "app/TarnexProgramServices.h"

#include "DeviceDBTestSupport.h"
#include "TarnexTestSupport.h"
#include "VirtualTime.h"
#include "desktopstore/DesktopStore.h"
#include "device/DeviceList.h"
#include "device/QVSyncDeviceDescription.h"
#include "device/qvDeviceDB.h"
#include "phone/MFDevice.h"
#include "platform/PropertyList.h"
#include "platform/SyncChange.h"
#include "platform/UserDefaults.h"
#include "sync/GeneralSyncInfo.h"
#include "sync/SyncEngineHandler.h"
#include "syncengine/ISyncClient.h"
#include "syncengine/ISyncManager.h"
#include "syncengine/ISyncSession.h"
#include "syncengine/SyncEngineNames.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The main window started with the program's services, and the desktop store
// they start.
struct ProgramWithDesktopStore {
    // The services must be handed over before start(), and the store's pointer is fetched after
    // it, because desktopStore() is null until the services have been asked for sync. The
    // reference taken before the move stays good, since moving a unique_ptr leaves the object
    // where it is.
    ProgramWithDesktopStore()
    {
        auto owned = std::make_unique<TarnexProgramServices>(*f.list);
        TarnexProgramServices& services = *owned;
        f.tarnex->setServices(std::move(owned));
        f.start();
        store = services.desktopStore();
    }
    // One more sync of the store once the one on its way ended; whether it ended.
    bool synced()
    {
        // A sync already running may have read the folder before the test's last change, so it has
        // to end before a new one is asked for.
        if (!testing_support::runUntil([&] { return !store->isSyncing(); }))
            return false;
        bool ended = false;
        // The outcome passed to the callback is ignored: a sync that failed also counts as ended,
        // which the test with the unreadable folder relies on.
        store->synchronize([&](bool) { ended = true; });
        return testing_support::runUntil([&] { return ended; });
    }

    app_tests::TarnexFixture f;
    // Not owned: the store belongs to the services held by the window in f, so the pointer must
    // not be used after f is gone.
    desktopstore::DesktopStore* store = nullptr;
};

// A file the desktop store leaves out of its folder is named in the main
// window's status line once per version, and no longer once it is gone.
TEST(ProgramSyncServices, AFileTheDesktopStoreLeavesOutIsNamedInTheMainWindow)
{
    // Declared before the program, so it runs after the main window and its services have been
    // destroyed.
    const auto release = qScopeGuard([] { GeneralSyncInfo::releaseSharedGeneralSyncInfo(); });
    const QString contacts = desktopstore::DesktopStore::defaultRootPath() + QLatin1Char('/')
        + desktopstore::kContactsFolderName;
    ASSERT_TRUE(QDir().mkpath(contacts));
    const QString two = contacts + QStringLiteral("/two.vcf");
    const auto removeFile = qScopeGuard([&] { QFile::remove(two); });
    // The file is closed, and so flushed, when the lambda returns, before the next sync reads it.
    // An ASSERT in here leaves the lambda, not the test.
    const auto write = [&](const QByteArray& text) {
        QFile file(two);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    };
    const QByteArray card = "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:A\r\nEND:VCARD\r\n";
    // Written before the program starts, so that the store's first sync already meets the bad
    // file. Two cards joined give the "2 vCards" of the message.
    write(card + card);

    ProgramWithDesktopStore program;
    desktopstore::DesktopStore* store = program.store;
    ASSERT_TRUE(store);
    app_tests::TarnexFixture& f = program.f;
    const auto synced = [&] { return program.synced(); };
    const QString message = QStringLiteral("contacts/two.vcf in the desktop folder was left out of the sync: "
                                           "2 vCards in one file.");
    // No further sync is asked for here: the message has to come from the one begun at the start.
    ASSERT_TRUE(testing_support::runUntil([&] { return !store->isSyncing(); }));
    EXPECT_EQ(f.tarnex->messageTextField()->text(), message);

    // Said once: a later message stays.
    f.tarnex->setMessageText(QStringLiteral("Later"));
    // The file has not changed since it was named, so this sync must leave the later text
    // standing.
    ASSERT_TRUE(synced());
    EXPECT_EQ(f.tarnex->messageTextField()->text(), QStringLiteral("Later"));
    // A new version, still bad, is said again; once the file is gone, so is
    // its message.
    write(card + card + card);
    ASSERT_TRUE(synced());
    // replace() edits in place, hence the copy of the constant message; three cards now make it "3
    // vCards".
    EXPECT_EQ(f.tarnex->messageTextField()->text(), QString(message).replace("2 vCards", "3 vCards"));
    QFile::remove(two);
    ASSERT_TRUE(synced());
    EXPECT_EQ(f.tarnex->messageTextField()->text(), QString());
}

// A sync of the desktop store that fails because a folder of it cannot be
// read is told in the main window's status line, naming the folder and why,
// and the message goes once the folder is read again.
TEST(ProgramSyncServices, AFolderTheDesktopStoreCannotReadIsNamedInTheMainWindow)
{
    const auto release = qScopeGuard([] { GeneralSyncInfo::releaseSharedGeneralSyncInfo(); });
    const QString contacts = desktopstore::DesktopStore::defaultRootPath() + QLatin1Char('/')
        + desktopstore::kContactsFolderName;
    const QString away = contacts + QStringLiteral(".away");
    ASSERT_TRUE(QDir().mkpath(contacts));
    const QString one = contacts + QStringLiteral("/one.vcf");
    {
        QFile file(one);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("BEGIN:VCARD\r\nVERSION:3.0\r\nUID:one\r\nFN:One\r\nEND:VCARD\r\n");
    }
    // If the test stops while a plain file stands in for the folder, the real folder is put back
    // first; the card's path leads through it, so the card can be removed only after that.
    const auto mend = qScopeGuard([&] {
        if (QFileInfo(contacts).isFile()) {
            QFile::remove(contacts);
            QFile::rename(away, contacts);
        }
        QFile::remove(one);
    });

    ProgramWithDesktopStore program;
    desktopstore::DesktopStore* store = program.store;
    ASSERT_TRUE(store);
    app_tests::TarnexFixture& f = program.f;
    const auto synced = [&] { return program.synced(); };
    // The folder is read once while it is intact, and the status line is then emptied, so that the
    // text checked later can come only from the failing sync.
    ASSERT_TRUE(synced());
    f.tarnex->setMessageText(QString());

    // The contacts folder is a file for a while.
    ASSERT_TRUE(QFile::rename(contacts, away));
    {
        QFile file(contacts);
        // Opening for writing creates an empty file at the folder's path; listing it as a
        // directory gives the system's "Not a directory" quoted in the message.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(synced());
    EXPECT_EQ(f.tarnex->messageTextField()->text(),
              QStringLiteral("The desktop folder was not synced, and nothing in it was changed. %1 could not be used: "
                             "it cannot be read (Not a directory).")
                  .arg(contacts));
    ASSERT_TRUE(QFile::remove(contacts));
    ASSERT_TRUE(QFile::rename(away, contacts));
    ASSERT_TRUE(synced());
    EXPECT_EQ(f.tarnex->messageTextField()->text(), QString());
    // The card went missing along with its folder during the failed sync; it must not have been
    // taken for a deletion and removed once the folder was back.
    EXPECT_TRUE(QFileInfo::exists(one));
}

// Covers the services without a main window: nothing is started by constructing them, a second
// request keeps the same store, and removing the sync clients takes the shared client from the hub
// but leaves the desktop store's.
TEST(ProgramSyncServices, RequiredMakesTheSharedClientActiveAndStartsTheDesktopStoreOnce)
{
    const auto release = qScopeGuard([] { GeneralSyncInfo::releaseSharedGeneralSyncInfo(); });
    platform::ISyncManager& hub = platform::ISyncManager::sharedManager();
    DeviceList list(platform::UserDefaults::standard());
    {
        TarnexProgramServices services(list);
        EXPECT_FALSE(services.desktopStore());
        services.syncFunctionalityRequired();
        desktopstore::DesktopStore* store = services.desktopStore();
        ASSERT_TRUE(store);
        EXPECT_TRUE(GeneralSyncInfo::isGeneralSyncInfoAlloced());
        EXPECT_TRUE(GeneralSyncInfo::sharedGeneralSyncInfo().isActive());
        services.syncFunctionalityRequired();
        EXPECT_EQ(services.desktopStore(), store);
        EXPECT_TRUE(hub.clientWithIdentifier(desktopstore::DesktopStore::kClientIdentifier));
        ASSERT_TRUE(testing_support::runUntil([] { return !GeneralSyncInfo::sharedGeneralSyncInfo().isBusy(); }));

        ASSERT_TRUE(hub.clientWithIdentifier(GeneralSyncInfo::clientIdentifier()));
        // An empty entry names no phone, so what is checked here is the shared client alone.
        services.removeSyncClients({});
        EXPECT_FALSE(hub.clientWithIdentifier(GeneralSyncInfo::clientIdentifier()));
        EXPECT_TRUE(hub.clientWithIdentifier(desktopstore::DesktopStore::kClientIdentifier));
    }
}

TEST(ProgramSyncServices, PhonesReachTheSharedCalendarsThroughTheProgramsMakers)
{
    const auto release = qScopeGuard([] { GeneralSyncInfo::releaseSharedGeneralSyncInfo(); });
    const MFDevice::Makers makers = programmakers::makers();
    ASSERT_TRUE(makers.generalSyncInfo);
    // Has to be asked before sharedGeneralSyncInfo() below, which makes the object; the maker
    // itself must not bring it into being.
    EXPECT_EQ(makers.generalSyncInfo(), nullptr); // not made yet

    GeneralSyncInfo& shared = GeneralSyncInfo::sharedGeneralSyncInfo();
    shared.functionalityRequired();
    ASSERT_TRUE(testing_support::runUntil([&] { return !shared.isBusy(); }));
    const QString work = shared.addCalendar(QStringLiteral("Work"));
    // The same makers, fetched before the object existed, now return it: they look it up at each
    // call instead of keeping the earlier null.
    EXPECT_EQ(makers.generalSyncInfo(), &shared);
    EXPECT_EQ(makers.generalSyncInfo()->calendarID(0), work);

    auto description = QVSyncDeviceDescription::syncDeviceFromProtocol(QStringLiteral("UNKNOWN"));
    ASSERT_TRUE(description);
    description->setDeviceFieldLengths({{"SyncML.syncContacts", 1}, {"SyncML.syncCalendar", 1}});
    const QVariantMap row{{"Dorvanti.Model", "V3"},
                          {"Dorvanti.Manufacturer", "Motorola"},
                          {"Dorvanti.SyncMLProtocol", description->protocol()}};
    auto dict = std::make_shared<QVariantMap>(
        QVariantMap{{"Common.SyncEnvironment", QVariantMap{{"SyncEngineEnabled", false}}}});
    const auto device = std::make_unique<MFDevice>(QLatin1String(MFDevice::kUSBMassStorage), dict, row, description,
                                                   makers);
    ASSERT_TRUE(device->syncEnvironments()->main);
    // The environment is keyed by database name; the entry under dbName(1) is the calendar's, and
    // its groups must show the "Work" calendar added above.
    const QVariantMap calendar = device->syncEnvironments()->main->value(device->dbName(1)).toMap();
    EXPECT_EQ(calendar.value("Groups").toMap(),
              (QVariantMap{{"T-0", QVariantMap{{"name", "Work"}, {"read only", false}, {"enabled", true}}}}));
    EXPECT_EQ(calendar.value("TargetGroupName"), QVariant("Work"));
}

// The end of the program leaves the hub client of a phone in the device list,
// and with it the hub's last sync that the phone's stored organizer state was
// made against; without it every start would read the organizer from the hub
// again. A phone whose adding was left loses its client.
TEST(ProgramSyncServices, AtTheEndAPhoneInTheDeviceListKeepsItsHubClient)
{
    // The path is reset before the shared database is released, so that the next use opens the
    // default one and not this test's.
    const auto release = qScopeGuard([] {
        GeneralSyncInfo::releaseSharedGeneralSyncInfo();
        qvDeviceDB::setDefaultDatabasePath(QString());
        qvDeviceDB::releaseSharedDeviceDB();
    });
    qvDeviceDB::setDefaultDatabasePath(buildTestDeviceDB(
        QStringLiteral("program-sync-end"),
        QStringLiteral("INSERT INTO Dorvanti (DEVICE_ID, Identification, Model, Manufacturer, DeviceProtocol) "
                       "VALUES ('15321', 'QUALCOMM INCORPORATED+KU990', 'KU990', 'LG', 'lg');")));
    // Drops a database opened earlier under another path; the next use then opens the one just
    // built.
    qvDeviceDB::releaseSharedDeviceDB();
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString description = folder.filePath(QStringLiteral("phone.plist"));
    ASSERT_TRUE(platform::plist::writeFile(
        description,
        QVariantMap{{platform::ISyncClientDescriptionEntitiesKey,
                     QVariantList{platform::entity::Contact, platform::entity::PhoneNumber}}}));
    platform::ISyncManager& hub = platform::ISyncManager::sharedManager();
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    DeviceList list(defaults);
    // The entry carries no model, only the device ID 15321, which the database row above ties to
    // KU990.
    const auto entry = [](const char* serial) {
        return QVariantMap{{QStringLiteral("Common.SerialNo"), QString::fromLatin1(serial)},
                           {QStringLiteral("Common.qvDeviceID"), QStringLiteral("15321")},
                           {QStringLiteral("Common.DeviceName"), QStringLiteral("Ann's phone")}};
    };
    // Model and serial number make the name, so the first phone's client is named from
    // "KU990-35412377".
    const auto clientOf = [](const char* serial) {
        return createClientName(QStringLiteral("KU990-%1").arg(QString::fromLatin1(serial)));
    };
    ASSERT_GE(list.addDevice(std::make_shared<QVariantMap>(entry("35412377"))), 0);
    // Runs while the list still exists. The index is looked up afresh, and a negative one means
    // the phone is no longer listed.
    const auto guard = qScopeGuard([&] {
        for (const char* serial : {"35412377", "35412378"}) {
            if (const auto client = hub.clientWithIdentifier(clientOf(serial)))
                hub.unregisterClient(client);
        }
        const int index = list.getIndexFor(QStringLiteral("35412377"));
        if (index >= 0)
            list.deleteDevice(index);
        list.syncDevices();
    });

    struct Case {
        const char* serial;
        bool listed;
    };
    // Both phones go through the same steps; the one difference is that the first was added to the
    // list and the second was not.
    for (const Case c : {Case{"35412377", true}, Case{"35412378", false}}) {
        const auto client = hub.registerClientWithIdentifier(clientOf(c.serial), description);
        ASSERT_TRUE(client) << c.serial;
        const auto session = platform::ISyncSession::beginSessionWithClient(client, {platform::entity::Contact}, {});
        ASSERT_TRUE(session);
        session->finishSyncing();
        const QDateTime lastSync = client->lastSyncDateForEntityName(platform::entity::Contact);
        // Without a valid date here, the comparison at the end could pass on two empty dates.
        ASSERT_TRUE(lastSync.isValid());

        TarnexProgramServices services(list);
        services.removeSyncClients(entry(c.serial));
        const auto after = hub.clientWithIdentifier(clientOf(c.serial));
        EXPECT_EQ(bool(after), c.listed) << c.serial;
        // A client that had been removed and registered anew would be found too; the unchanged
        // sync date shows that it is still the same registration.
        if (after)
            EXPECT_EQ(after->lastSyncDateForEntityName(platform::entity::Contact), lastSync);
    }
}

} // namespace
