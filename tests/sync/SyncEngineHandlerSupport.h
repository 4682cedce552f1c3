/*
 * Ties a real phone object to a sync hub so that handler tests can drive both ends. The suite
 * builds one device database file; each test then opens it, installs process-wide settings (limits
 * resolver, description folders) and notes how long the log already is. makeDevice() turns a
 * protocol name into a description, and the device gets its engine info, handler and item lists
 * through callbacks into the fixture, so the fixture has to outlive the device. The fakes return
 * constants or count calls, and TearDown() drops the device before it takes the settings back.
 */
#pragma once

// Shared set-up of the phone client's tests: a real phone object of a test
// device database (the shipped sync protocol rows and a few of the tests'
// own), its item lists in a small data manager, and its handler over a hub in
// a temporary folder; a second client ("desktop") stands for the other side.

#include "BuildPaths.h"
#include "DeviceDBTestSupport.h"
#include "SyncEngineFixture.h"
#include "VirtualTime.h"

#include "device/QVSyncDeviceDB.h"
#include "device/QVSyncDeviceDescription.h"
#include "device/qvDeviceDB.h"
#include "foundation/NamedLog.h"
#include "phone/DeviceDataManager.h"
#include "phone/MFDevice.h"
#include "phone/SharedSyncInfo.h"
#include "phone/SynchronizationFeedbackConsumer.h"
#include "platform/NotificationCenter.h"
#include "sync/SyncEngineHandler.h"
#include "syncmodel/DeviceDescriptionLimits.h"
#include "syncmodel/QVSyncElemList.h"

#include <QFile>
#include <QTextStream>

#include <array>

namespace handler_test {

using namespace syncengine_test;

// The order counts as well as the contents: a test compares this list, unsorted, with the start of
// the handler's entity names.
inline const QStringList kContactNames{entity::Contact,      entity::PhoneNumber, entity::StreetAddress,
                                       entity::EmailAddress, entity::URL,         entity::Group};

// The tests' own rows: one without a client description, one naming a
// description only a "-Leo" file has, one whose file does not read, and one
// that also syncs notes and bookmarks.
inline const char kHandlerRows[] = R"SQL(
INSERT INTO SyncML (SyncMLProtocol, ProtocolClass, VCardVersion, Charset, syncContacts, syncCalendar)
    VALUES ('Plain Phone', 'ATSerial-LG', '2.1', 'UTF-8', '1', '1');
INSERT INTO SyncML (SyncMLProtocol, ProtocolClass, VCardVersion, Charset, syncContacts, syncCalendar, SyncSchemaFile)
    VALUES ('Leo Phone', 'ATSerial-LG', '2.1', 'UTF-8', '1', '1', 'LeoOnly');
INSERT INTO SyncML (SyncMLProtocol, ProtocolClass, VCardVersion, Charset, syncContacts, syncCalendar, SyncSchemaFile)
    VALUES ('Broken Phone', 'ATSerial-LG', '2.1', 'UTF-8', '1', '1', 'Broken');
INSERT INTO SyncML (SyncMLProtocol, ProtocolClass, VCardVersion, Charset, syncContacts, syncCalendar, syncNotes,
    syncBookmarks, SyncSchemaFile)
    VALUES ('Every Phone', 'ATSerial-LG', '2.1', 'UTF-8', '1', '1', '1', '1', 'AllFour');
)SQL";

// Says it is idle at any time, so a test never has to wait for it. The fixture owns the one
// instance and hands its address to each device it makes.
class HandlerEngineInfo : public SharedSyncInfo {
public:
    bool isBusy() const override { return false; }
    void announceQuit() override { }
};

// The archive's item lists as the handler reaches them.
class HandlerLists : public DeviceDataManager {
public:
    explicit HandlerLists(MFDevice& device) : m_device(device) { }
    void saveFinderState() override { }
    void loadFinderState() override { }
    FilesMirror* mirror() const override { return nullptr; }
    OrganizerArchive* archive() const override { return nullptr; }
    bool hasChangesForSyncEngine(int) const override { return false; }
    // The type is used directly as the array index, so it has to be 0 to 3. The result is null
    // until a list was created for that type, and it stays owned by this object.
    QVSyncElemList* syncEngineList(int type) const override { return lists[type].get(); }
    // A second call for the same type destroys the earlier list, so pointers and references to
    // that one end here.
    QVSyncElemList* createEmptySyncEngineList(int type) override
    {
        lists[type] = std::make_unique<QVSyncElemList>(type, &m_device);
        return lists[type].get();
    }
    QVSyncElemList& make(int type) { return *createEmptySyncEngineList(type); }

    // Indexed by property number: 0 contacts, 1 calendar, 2 notes, 3 bookmarks.
    std::array<std::unique_ptr<QVSyncElemList>, 4> lists;

private:
    MFDevice& m_device;
};

// A busy sheet that counts what it is told; closed after closeAfterPolls polls
// (never with -1).
class FakeBusySheet : public SynchronizationFeedbackConsumer {
public:
    int closeAfterPolls = -1;
    int polls = 0;
    int increments = 0;
    int started = 0;
    int ended = 0;
    QStringList messages;

    BusyModalSession* startBusyModalSession(QWidget*, int) override
    {
        // No session object exists. The poll and end calls below ignore their session argument, so
        // null is enough.
        ++started;
        return nullptr;
    }
    // Runs after the poll was counted and before the answer is worked out, so a callback that
    // changes closeAfterPolls affects the same poll.
    std::function<void()> onPoll;

    int pollBusyModalSession(BusyModalSession*) override
    {
        ++polls;
        if (onPoll)
            onPoll();
        // The count was already raised above: with closeAfterPolls at 2, polls 1 and 2 continue
        // and the third returns 0. With 0 the first poll already closes the sheet.
        return closeAfterPolls >= 0 && polls > closeAfterPolls ? 0 : SyncEngineHandler::kPollContinues;
    }
    void endBusyModalSession(BusyModalSession*) override { ++ended; }
    // The cast cuts off fractions: a step of 1.0 adds 1, a step of 0.5 adds nothing.
    void doProgressBusyIncrement(double step) override { increments += int(step); }
    void doProgressBusyMessage(const QString& text) override
    {
        // Stored before the callback runs, so onMessage can read the new text as the last entry.
        messages.append(text);
        if (onMessage)
            onMessage();
    }
    std::function<void()> onMessage;
};

// The shipped sync protocol rows, the families and the LG models.
inline QString shippedSyncRows()
{
    QString rows;
    for (const char* name : {"10-syncml.sql", "20-families.sql", "30-lg.sql"}) {
        QFile file(marvesto_paths::sourceDir() + QStringLiteral("/data/devicedb/") + QLatin1String(name));
        // The added line break keeps the last statement of one file apart from the first of the
        // next. A file that does not open adds no rows.
        if (file.open(QIODevice::ReadOnly))
            rows += QString::fromUtf8(file.readAll()) + u'\n';
    }
    return rows;
}

class HandlerFixture : public SyncEngineFixture {
protected:
    static void SetUpTestSuite()
    {
        // Built once for the suite and shared through the static path; the tests' own rows follow
        // the shipped ones.
        s_dbPath = buildTestDeviceDB(QStringLiteral("sync-handler"), shippedSyncRows() + QLatin1String(kHandlerRows));
        ASSERT_FALSE(s_dbPath.isEmpty());
    }
    void SetUp() override
    {
        SyncEngineFixture::SetUp();
        QVSyncDeviceDB::sharedSyncDeviceDB().reset();
        db = std::make_shared<qvDeviceDB>();
        ASSERT_TRUE(db->openDB(s_dbPath));
        // The lambda holds its own reference to the database, not to the fixture, so the database
        // stays open while the resolver is installed. A protocol whose set-up returns anything but
        // 0 has no limits and gives null.
        SyncDeviceLimits::setResolver([db = db](const QString& protocol) -> std::shared_ptr<SyncDeviceLimits> {
            auto description = std::make_shared<QVSyncDeviceDescription>(db);
            if (description->setupFromProtocol(protocol) != 0)
                return nullptr;
            return std::make_shared<DeviceDescriptionLimits>(description);
        });
        // The tests' descriptions beside the shipped ones.
        const QString own = folder() + QStringLiteral("/descriptions");
        QDir().mkpath(own);
        // Only the "-Leo" variant is written, so the row's plain name "LeoOnly" has no file of
        // exactly that name.
        writeDescription(own + QStringLiteral("/LeoOnly-Leo.plist"), kContactNames);
        QStringList four = kContactNames;
        four << entity::Calendar << entity::Event << entity::Note << entity::Bookmark << entity::BookmarkFolder;
        writeDescription(own + QStringLiteral("/AllFour.plist"), four);
        QFile broken(own + QStringLiteral("/Broken.plist"));
        EXPECT_TRUE(broken.open(QIODevice::WriteOnly));
        // Cut off inside the key element, so no reader can accept it as a plist. The local QFile
        // closes when SetUp() returns, which puts the text on disk before a test body runs.
        broken.write("<plist><dict><key>Entities");
        SyncEngineHandler::setDescriptionFolders({QStringLiteral(":/syncclients"), own});
        ASSERT_TRUE(QVLogCreateAndOpen(QLatin1String(qvlog::kXT)));
        // Taken after the log was opened, so newLog() leaves out whatever earlier tests wrote to
        // the same file.
        logStart = logText().size();
    }
    void TearDown() override
    {
        // The device goes first because it holds a pointer to engineInfo and its handler was made
        // with the base fixture's manager.
        device.reset();
        SyncEngineHandler::setDescriptionFolders({});
        SyncDeviceLimits::setResolver({});
        QVSyncDeviceDB::sharedSyncDeviceDB().reset();
        SyncEngineFixture::TearDown();
    }

    static void writeDescription(const QString& path, const QStringList& entities)
    {
        QVariantList list;
        for (const QString& e : entities)
            list.append(e);
        EXPECT_TRUE(platform::plist::writeFile(path, QVariantMap{{platform::ISyncClientDescriptionEntitiesKey, list}}));
    }

    // Contacts and calendar both ways; notes and bookmarks as given.
    static QVariantMap environment(int contacts = 3, int calendar = 3, int notes = 0, int bookmarks = 0)
    {
        // Mode 3 syncs both ways and 0 switches a property off: environment(3, 0, 0, 3) leaves
        // contacts and bookmarks on.
        return {{"SyncEngineEnabled", true},
                {"Contacts", QVariantMap{{"SyncMode", contacts}}},
                {"Calendar", QVariantMap{{"SyncMode", calendar}}},
                {"Notes", QVariantMap{{"SyncMode", notes}}},
                {"Bookmarks", QVariantMap{{"SyncMode", bookmarks}}}};
    }

    // Replaces the current device. References to the old device, its handler and its lists are
    // dead afterwards, so tests fetch them again after each call.
    MFDevice& makeDevice(const char* protocol = "Protocol LG", const QVariantMap& syncEnvironment = environment())
    {
        // Without this the old device would live until the assignment at the end, and two devices
        // with the same model and serial number would exist at once.
        device.reset();
        auto description = std::make_shared<QVSyncDeviceDescription>(db);
        // An ASSERT cannot be used here, as it returns without a value and this function returns a
        // reference.
        EXPECT_EQ(description->setupFromProtocol(QLatin1String(protocol)), 0);
        MFDevice::Makers makers;
        makers.generalSyncInfo = [this] { return &engineInfo; };
        makers.syncEngineHandler = [this](MFDevice& d) -> std::unique_ptr<DeviceSyncEngineHandler> {
            return SyncEngineHandler::initWithMFDevice(d, manager());
        };
        makers.dataManager = [this](MFDevice& d) {
            auto made = std::make_unique<HandlerLists>(d);
            // The plain pointer is taken before ownership passes to the device, which keeps the
            // lists reachable for the tests.
            lists = made.get();
            return made;
        };
        // Model "KU990" here and serial "1234" below make up the "KU990-1234" that phoneClient()
        // looks for; change them together.
        const QVariantMap row{{"Dorvanti.Model", "KU990"},
                              {"Dorvanti.Manufacturer", "LG"},
                              {"Dorvanti.SyncMLProtocol", description->protocol()}};
        auto dict = std::make_shared<QVariantMap>(QVariantMap{{"Common.SerialNo", "1234"},
                                                              {"Common.DeviceName", "Ann's phone"},
                                                              {"Common.SyncEnvironment", syncEnvironment}});
        device = std::make_unique<MFDevice>(QLatin1String(MFDevice::kUSBMassStorage), dict, row, description,
                                            std::move(makers));
        return *device;
    }
    SyncEngineHandler* handler() const
    {
        // The cast holds because the maker in makeDevice() creates no other handler type. The
        // result is null without a device, and also when the phone got no client.
        return device ? static_cast<SyncEngineHandler*>(device->syncEngineHandler()) : nullptr;
    }
    std::shared_ptr<ISyncClient> phoneClient()
    {
        // Asks the hub, not the device, so a client can still be found here after its device is
        // gone.
        return manager().clientWithIdentifier(QStringLiteral("com.marvesto.MarvestoZODA.KU990-1234"));
    }
    bool runEnds()
    {
        // Without a handler the condition cannot become true, so a missing handler counts as a run
        // that did not end.
        return testing_support::runUntil([this] { return handler() && !handler()->isBusy(); });
    }

    // The other side of the hub.
    std::shared_ptr<ISyncClient> desktop()
    {
        // Registered and synced once on first use; later calls in the same test return the same
        // client.
        if (!m_desktop) {
            m_desktop = registerClient(QStringLiteral("desktop"), kContactNames);
            sync(m_desktop, {}, {}, kContactNames);
        }
        return m_desktop;
    }

    static QByteArray logText()
    {
        // The file is read anew on each call, and one that does not open reads as empty.
        QFile log(QVPathForLogFile(QStringLiteral("XT.log")));
        return log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
    }
    QByteArray newLog() const { return logText().mid(logStart); }
    // Counts occurrences, not lines: a text that stands twice in one line counts as two.
    int logged(const QString& text) const { return int(newLog().count(text.toUtf8())); }

    static inline QString s_dbPath;
    std::shared_ptr<qvDeviceDB> db;
    HandlerEngineInfo engineInfo;
    // Owned by the device and set by its data manager maker; not valid after device.reset().
    HandlerLists* lists = nullptr;
    std::unique_ptr<MFDevice> device;
    qsizetype logStart = 0;

private:
    std::shared_ptr<ISyncClient> m_desktop;
};

} // namespace handler_test
