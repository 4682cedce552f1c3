/*
 * Sets up one simulated phone per open() call and lets a test push sync jobs through it and
 * inspect the result. SetUp() points the shared device databases at a test database and installs
 * the session maker, and open() then builds the phone, device, mirror and archive for one model. A
 * test gives the phone a script with phoneRuns(), posts a job with run(), calls settle() so the
 * link is free again, and reads archiveTexts() or the window's lists. The requester and the window
 * outlive a repeated open(), so what they recorded adds up over a test.
 */
#pragma once

// A SyncML phone (phonesim on a pseudo-terminal, switched to SyncML with an
// AT command) with the program's data manager, files mirror and organizer
// archive, a window that records what the jobs ask of it, and the sync
// session the program installs. In virtual time.
#include "PhoneJobsTestSupport.h"

#include "DeviceDBTestSupport.h"
#include "SyncMLPhoneScript.h"
#include "ObexServer.h"

#include "device/MFDeviceInfo.h"
#include "device/QVSyncDeviceDB.h"
#include "device/SyncDescriptionServer.h"
#include "device/qvDeviceDB.h"
#include "phone/DZDataManager.h"
#include "phone/DeviceDocument.h"
#include "phone/DeviceWindowServices.h"
#include "phone/FilesMirror.h"
#include "phone/OrganizerArchive.h"
#include "phonejobs/ActionSyncMLServices.h"
#include "phonejobs/FileJobMakers.h"
#include "platform/NotificationCenter.h"
#include "sync/QVServerSyncSession.h"
#include "syncmodel/QVSyncElem.h"
#include "syncmodel/QVSyncElemList.h"
#include "syncmodel/QVVCardElem.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <optional>

namespace syncmljob_test {

using namespace phonejobs_test;

// Each model is a pair of rows tied by SyncMLProtocol: 32001 leads to 'Job Server', which leads to
// its databases. The slash in 'iSync/iSyncTwo' separates server names; index 0 is tried first, and
// after a retry index 1 gives iSyncTwo. No row names a notes database, which the tests for
// property 4 and property 2 rely on.
inline const char kSyncMLJobRows[] = R"SQL(
INSERT INTO SyncML (SyncMLProtocol, SyncMLVersion, SyncMLLocalSource, ContactDatabase, CalendarDatabase, UseSAN,
    ProtocolClass)
    VALUES ('Job Server', '1.2', 'iSync/iSyncTwo', './contacts', './calendar', '1', 'ATObexServer-SyncML');
INSERT INTO SyncML (SyncMLProtocol, SyncMLVersion, SyncMLLocalSource, CalendarDatabase, UseSAN, ProtocolClass,
    syncEvents, syncTasks, EventsDatabase, TasksDatabase)
    VALUES ('Job Events Tasks', '1.2', 'iSync', './calendar', '1', 'ATObexServer-SyncML', '1', '1', './Events',
    './Tasks');
INSERT INTO SyncML (SyncMLProtocol, SyncMLVersion, SyncMLLocalSource, CalendarDatabase, UseSAN, ProtocolClass,
    syncEvents, syncTasks, EventsDatabase, TasksDatabase)
    VALUES ('Job Events', '1.2', 'iSync', './calendar', '1', 'ATObexServer-SyncML', '1', '0', './Events', './Tasks');
INSERT INTO SyncML (SyncMLProtocol, SyncMLVersion, SyncMLLocalSource, CalendarDatabase, UseSAN, ProtocolClass,
    syncEvents, syncTasks, EventsDatabase, TasksDatabase)
    VALUES ('Job Tasks', '1.2', 'iSync', './calendar', '1', 'ATObexServer-SyncML', '0', '1', './Events', './Tasks');
INSERT INTO SyncML (SyncMLProtocol, SyncMLVersion, SyncMLLocalSource, ContactDatabase, CalendarDatabase, UseSAN,
    ProtocolClass, syncContacts, syncCalendar)
    VALUES ('Job Syncs Both', '1.2', 'iSync/iSyncTwo', './contacts', './calendar', '1', 'ATObexServer-SyncML', '1',
    '1');
INSERT INTO SyncML (SyncMLProtocol, ProtocolClass, vxFormat, VCardVersion, Charset, ContactDatabase, syncContacts)
    VALUES ('Job Gigaset', 'BT-Siemens-IrMC-Gigaset', 'Gigaset', '2.1', 'ISO-8859-1', 'telecom/pb', '1');
INSERT INTO Dorvanti (DEVICE_ID, Identification, Model, SyncMLProtocol) VALUES ('32001', 'J+1', 'J1', 'Job Server');
INSERT INTO Dorvanti (DEVICE_ID, Identification, Model, SyncMLProtocol)
    VALUES ('32010', 'Gigaset+SL560', 'SL560', 'Job Gigaset');
INSERT INTO Dorvanti (DEVICE_ID, Identification, Model, SyncMLProtocol)
    VALUES ('32005', 'J+5', 'J5', 'Job Syncs Both');
INSERT INTO Dorvanti (DEVICE_ID, Identification, Model, SyncMLProtocol)
    VALUES ('32002', 'J+2', 'J2', 'Job Events Tasks');
INSERT INTO Dorvanti (DEVICE_ID, Identification, Model, SyncMLProtocol) VALUES ('32003', 'J+3', 'J3', 'Job Events');
INSERT INTO Dorvanti (DEVICE_ID, Identification, Model, SyncMLProtocol) VALUES ('32004', 'J+4', 'J4', 'Job Tasks');
)SQL";

// Both values must match the rows above: open() puts the protocol into the device's row and the ID
// into its dictionary, so a new model needs its SQL rows as well.
struct SyncMLJobModel {
    const char* protocol;
    int deviceID;
    const char* profile = "lg"; // phonesim's phone
};
inline constexpr SyncMLJobModel kSyncMLJobServer{"Job Server", 32001};
inline constexpr SyncMLJobModel kSyncMLJobEventsTasks{"Job Events Tasks", 32002};
inline constexpr SyncMLJobModel kSyncMLJobEvents{"Job Events", 32003};
inline constexpr SyncMLJobModel kSyncMLJobTasks{"Job Tasks", 32004};
// Contacts and calendar both wanted by the sync settings' type checks.
inline constexpr SyncMLJobModel kSyncMLJobBoth{"Job Syncs Both", 32005};
// An IrMC phone (phonesim's Gigaset, its phonebook over the AT switch).
inline constexpr SyncMLJobModel kSyncMLJobIrMC{"Job Gigaset", 32010, "gigaset"};

// The number keeps cards apart: n = 9 gives 1000 + 9, so the phone number is +49301009. The
// arguments are filled in one after the other, so a name must not itself contain a marker such as
// %1.
inline QString syncMLJobCard(const QString& last, int n)
{
    return QStringLiteral("BEGIN:VCARD\r\nVERSION:2.1\r\nN:%1;Entry\r\nTEL;CELL:+4930%2\r\nEND:VCARD\r\n")
        .arg(last)
        .arg(1000 + n);
}

// Every event has the same hour, 10:00 to 11:00 UTC, so tests tell events apart by their summary.
inline QString syncMLJobEvent(const QString& summary)
{
    return QStringLiteral("BEGIN:VCALENDAR\r\nVERSION:1.0\r\nBEGIN:VEVENT\r\nSUMMARY:%1\r\n"
                          "DTSTART:20301212T100000Z\r\nDTEND:20301212T110000Z\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n")
        .arg(summary);
}

// The phone's window: what the jobs asked of it, and when.
class SyncMLJobWindow : public DeviceDocument, public DeviceWindowServices {
public:
    // The fixture owns the archive and replaces it itself, so the document neither releases nor
    // recreates one.
    void releaseArchive() override { }
    OrganizerArchive* recreateArchive() override { return nullptr; }
    // Returning null stands for a closed window. A test clears the flag between a job's end and
    // the delayed question to see that question dropped.
    DeviceWindowServices* deviceWindowServices() const override
    {
        return open ? const_cast<SyncMLJobWindow*>(this) : nullptr;
    }
    void displayErrorText(int kind, const QString& title, const QString& text) override
    {
        errors.append({kind, title, text});
    }
    void didDetectSyncGAU(int property) override
    {
        // The two lists are filled together, so the same index gives a property and the time it
        // was asked about.
        lostEntries.append(property);
        lostEntriesAt.append(now());
    }

    struct Error {
        int kind;
        QString title;
        QString text;
    };
    bool open = true;
    QList<Error> errors;
    QList<int> lostEntries;
    QList<double> lostEntriesAt;
};

// A requester that refuses to go on once the job reports the percent.
class SyncMLJobStoppingNotify : public RecordingNotify {
public:
    explicit SyncMLJobStoppingNotify(float stopAt) : stopAt(stopAt) { }
    bool processAction(QVAction& action, float percent) override
    {
        // Recorded before the refusal, so the stopping percent is in the record too. The
        // comparison is exact: stopAt has to be a value the job really reports, since a percent
        // that jumps past it stops nothing.
        RecordingNotify::processAction(action, percent);
        return percent != stopAt;
    }
    float stopAt;
};

class SyncMLJobFixture : public PtyPhoneFixture {
protected:
    void SetUp() override
    {
        PtyPhoneFixture::SetUp();
        // Static, so the database is built once per process and shared by the tests that follow.
        static const QString database = buildTestDeviceDB(QStringLiteral("syncmljob"), QString::fromUtf8(kSyncMLJobRows));
        ASSERT_FALSE(database.isEmpty());
        qvDeviceDB::setDefaultDatabasePath(database);
        // The path is set first, so that the shared database, once released, opens again from the
        // test's file and not from the former one.
        qvDeviceDB::releaseSharedDeviceDB();
        QVSyncDeviceDB::sharedSyncDeviceDB().reset();
        SyncDescriptionServer::sharedSyncDescriptionServer().reset();
        QVServerSyncSession::installAsDeviceSessionMaker();
        platform::NotificationCenter::defaultCenter().addObserver(
            this, QLatin1String(ActionSyncMLServices::kSyncTooManyItems), nullptr,
            [this](const platform::Notification& note) { tooManyItems.append(note.userInfo); });
    }
    void TearDown() override
    {
        // The observer's lambda holds this fixture, so it has to go before the fixture does.
        platform::NotificationCenter::defaultCenter().removeObserver(this);
        // A test that never called open() may have no device here.
        if (device)
            device->setDocument(nullptr);
        archive.reset();
        mirror.reset();
        PtyPhoneFixture::TearDown();
        MFDevice::setServerSyncSessionMaker({});
        qvDeviceDB::releaseSharedDeviceDB();
        qvDeviceDB::setDefaultDatabasePath(QString());
        SyncDescriptionServer::sharedSyncDescriptionServer().reset();
    }

    void open(const SyncMLJobModel& model = kSyncMLJobServer)
    {
        // Archive and mirror were made from a reference to the device, so they go before it when a
        // test opens a second model.
        archive.reset();
        mirror.reset();
        device.reset();
        attachPhone(model.profile);
        auto dict = std::make_shared<QVariantMap>(QVariantMap{{"USB.VendorID", kVendor},
                                                              {"USB.ProductID", kProduct},
                                                              {"Common.SerialNo", kSerial},
                                                              {"Common.qvDeviceID", model.deviceID}});
        const QVariantMap row{{"Dorvanti.Manufacturer", "Phone Maker"},
                              {"Dorvanti.Model", "Phone"},
                              {"Dorvanti.SyncMLProtocol", model.protocol}};
        MFDevice::Makers makers;
        makers.dataManager = [](MFDevice& d) { return std::make_unique<DZDataManager>(d, filejobs::makers()); };
        device = std::make_unique<MFDevice>(QString::fromLatin1(MFDevice::kUSBSerial), dict, row, nullptr, makers);
        mirror = FilesMirror::mirrorWithDevice(*device, dir.path() + QStringLiteral("/phone.dzmir"));
        ASSERT_TRUE(mirror);
        archive = OrganizerArchive::archiveWithDevice(*device);
        ASSERT_TRUE(archive);
        device->setDocument(&window);
    }
    DZDataManager* manager() const { return dynamic_cast<DZDataManager*>(device->dataManager()); }

    void phoneRuns(const std::shared_ptr<phonesim::SyncMLPhoneScript>& script)
    {
        sim->modifyObexServer([&](phonesim::ObexServer& server) { script->install(server); });
    }
    // The job takes the requester as it is at this moment. A test that wants another one must
    // replace it before calling this, because run() listens to the current requester.
    std::shared_ptr<ActionSyncMLServices> job(int property, bool slow = false)
    {
        return ActionSyncMLServices::actionForProperty(property, slow, requester, QVariant(), false);
    }
    // Posts the job and waits for its end; the code its requester heard.
    int run(const std::shared_ptr<QVAction>& action, double seconds = 240.0)
    {
        // End codes pile up over a test, so the end is recognised by growth: with one code from an
        // earlier run, this waits for a second and returns that. A timeout gives -999.
        const size_t before = requester->endCodes().size();
        EXPECT_TRUE(device->addAction(action));
        EXPECT_TRUE(runUntil([&] { return requester->endCodes().size() > before; }, seconds));
        endedAt = now();
        return requester->endCodes().size() > before ? requester->endCodes().back() : -999;
    }
    // Lets the device give the SyncML link back after a run.
    void settle() { runUntil([&] { return !device->isSyncMLActive(); }, 60); }
    // Deleted entries are skipped. The order is the list's own, so sort before comparing across a
    // sync.
    QStringList archiveTexts(int type) const
    {
        QStringList texts;
        for (const auto& elem : archive->storage(type)->elemsList())
            if (!elem->isDeleted()) {
                if (auto* contact = dynamic_cast<QVVCardElem*>(elem.get()))
                    texts << contact->foreignVCardRepresentation(false);
                else
                    texts << elem->vxData().toString();
            }
        return texts;
    }
    void addOnDesktop(int type, const QString& text, const QString& id)
    {
        QVSyncElemList* list = archive->storage(type);
        const auto fresh = list->createNewElem(text, id, QString(), {}, {});
        ASSERT_TRUE(fresh);
        // The type is set before the entry joins the list; an ordinary sync then sends it to the
        // phone, while a forced slow one does not.
        fresh->setProperty(type);
        list->addObject(fresh);
    }

    QTemporaryDir dir;
    std::unique_ptr<FilesMirror> mirror;
    std::unique_ptr<OrganizerArchive> archive;
    SyncMLJobWindow window;
    std::shared_ptr<RecordingNotify> requester = std::make_shared<RecordingNotify>();
    QList<QVariantMap> tooManyItems;
    // Taken when run() returns, to measure what happens after the end, such as the delay of the
    // lost entries question.
    double endedAt = -1;
};

} // namespace syncmljob_test
