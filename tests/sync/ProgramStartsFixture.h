#pragma once

// The program's pieces over the same folders across quit/start cycles: each
// start makes the hub's clients, the phone object with its sync client, data
// manager, files mirror and organizer archive, and the desktop store anew;
// the organizer's update runs the read, merge, write and stored state of the
// LG contacts or calendar job against phonesim's LG phone through the kit.
#include "DesktopStoreSync.h"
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
#include "sync/GeneralSyncInfo.h"
#include "syncengine/SyncEngineSettings.h"
#include "syncmodel/ItemTrash.h"

#include "LgPhonebook.h"
#include "PhoneSession.h"
#include "PhoneSimulator.h"

#include <QDirIterator>

namespace handler_test {

using testing_support::runUntil;

// The organizer trash as the lists fill it: a copy made from the item's text.
class CopyingTrash : public ItemTrash {
public:
    std::vector<std::shared_ptr<QVSyncElem>> items;
    // Per item: whether it lost a conflict.
    std::vector<bool> conflicts;
    void putItemToTrash(const std::shared_ptr<QVSyncElem>& elem, const QString&, bool conflict) override
    {
        if (auto copy = elem ? elem->similarCopy() : nullptr) {
            items.push_back(std::move(copy));
            conflicts.push_back(conflict);
        }
    }
    QVariantList getList() override { return {}; }
    void setList(const QVariantList&) override { }
};

// The hub's shared information as the program reads it: the desktop
// folder's calendar among the calendars a phone's settings may choose, or
// none while the hub has not answered yet.
class StartsEngineInfo : public HandlerEngineInfo {
public:
    QList<QVariantMap> calendars() const override
    {
        if (!calendarsKnown)
            return {};
        return {QVariantMap{{QStringLiteral("title"), QStringLiteral("Home")}, {QStringLiteral("read only"), false}}};
    }
    bool calendarsKnown = true;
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

class ProgramStartsFixture : public HandlerFixture {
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
        // The program switches the hub's mass-change guard off at each start.
        platform::syncengine::ensureMassChangeGuardDefaults();
        if (folderReadFirst) {
            store = std::make_unique<desktopstore::DesktopStore>(manager(), root());
            ASSERT_TRUE(testing_support::syncDesktopStore(*store));
        }
        auto description = std::make_shared<QVSyncDeviceDescription>(db);
        ASSERT_EQ(description->setupFromProtocol(QStringLiteral("Protocol LG")), 0);
        MFDevice::Makers makers;
        if (useGeneralSyncInfo) {
            // The program's own shared client over this start's hub.
            general.reset();
            general = std::make_unique<GeneralSyncInfo>(manager(), folder() + QStringLiteral("/support"));
            general->functionalityRequired();
            ASSERT_TRUE(runUntil([&] { return !general->isBusy(); }, 30.0));
            makers.generalSyncInfo = [this]() -> SharedSyncInfo* { return general.get(); };
        } else {
            makers.generalSyncInfo = [this] { return &startsInfo; };
        }
        makers.syncEngineHandler = [this](MFDevice& d) -> std::unique_ptr<DeviceSyncEngineHandler> {
            return SyncEngineHandler::initWithMFDevice(d, manager());
        };
        makers.dataManager = [](MFDevice& d) { return std::make_unique<DZDataManager>(d, DZFileJobMakers{}); };
        makers.itemTrash = [this]() -> ItemTrash* { return &trash; };
        const QVariantMap row{{"Dorvanti.Model", "KU990"},
                              {"Dorvanti.Manufacturer", "LG"},
                              {"Dorvanti.SyncMLProtocol", description->protocol()}};
        // Events of any date go to the phone.
        QVariantMap syncEnvironment = environment(3, calendarMode);
        if (calendarMode) {
            QVariantMap calendar = syncEnvironment.value("Calendar").toMap();
            calendar.insert("OlderThan", 0);
            calendar.insert("YoungerThan", 0);
            syncEnvironment.insert("Calendar", calendar);
        }
        // A serial of the test's own: the phone's settings are kept by serial.
        auto dict = std::make_shared<QVariantMap>(QVariantMap{{"Common.SerialNo", serial},
                                                              {"Common.DeviceName", "Ann's phone"},
                                                              {"Common.SyncEnvironment", syncEnvironment}});
        if (firstSyncPending) {
            // A new phone's settings chosen and not applied yet: the hub is
            // off for it until its first sync has read the phone.
            QVariantMap off = environment(0, 0);
            off.insert("SyncEngineEnabled", false);
            dict->insert("Common.SyncEnvironment", off);
            dict->insert("Common.SyncWorkEnvironment", syncEnvironment);
        }
        device = std::make_unique<MFDevice>(QLatin1String(MFDevice::kUSBSerial), dict, row, description,
                                            std::move(makers));
        mirror = FilesMirror::mirrorWithDevice(*device, folder() + QStringLiteral("/phone.dzmir"));
        ASSERT_TRUE(mirror);
        archive = OrganizerArchive::archiveWithDevice(*device, &sheet);
        ASSERT_TRUE(archive);
        ASSERT_TRUE(handler() || firstSyncPending);
        stateDeferredAtStart = archive->isSyncStateDeferred(0);
        for (int property : {0, 1}) {
            if (!listsAtStart)
                break;
            if (!archive->storage(property) && (property == 0 || calendarMode))
                archive->createEmptyStorage(property);
        }
        if (!folderReadFirst)
            store = std::make_unique<desktopstore::DesktopStore>(manager(), root());
    }
    void quit()
    {
        store.reset();
        archive.reset();
        mirror.reset();
        device.reset();
        general.reset();
    }
    QVSyncElemList& contacts() const { return *archive->storage(0); }

    void syncDesktop()
    {
        ASSERT_TRUE(testing_support::syncDesktopStore(*store));
        ASSERT_TRUE(runUntil([&] { return !handler() || !handler()->isBusy(); }, 30.0));
    }
    // The first sync's settings applied once it has read the phone: the hub
    // is switched on for the phone, and the archive made anew reads what the
    // hub holds into the lists (its first read).
    void applyFirstSync()
    {
        device->syncEnvironments()->main = device->syncEnvironments()->work;
        firstSyncPending = false;
        archive.reset();
        archive = OrganizerArchive::archiveWithDevice(*device, &sheet);
        ASSERT_TRUE(archive);
        ASSERT_TRUE(handler());
        ASSERT_TRUE(runUntil([&] { return !handler()->isBusy(); }, 30.0));
    }

    std::optional<QVariantMap> kitRead(int property = 0)
    {
        const qsizetype before = callback.reads.size();
        if (property == 0)
            kit.getPhonebookEntries();
        else
            kit.getCalendarEntries();
        if (!runUntil([&] { return callback.reads.size() > before; }, 300.0, 0.25))
            return std::nullopt;
        return callback.reads.last();
    }

    // The organizer's update of the contacts (0) or events (1), as the LG
    // contacts and calendar jobs run it.
    void update(int property = 0)
    {
        QVSyncElemList& list = *archive->storage(property);
        const QString rawPath = rawrecords::pathFor(archive->pathNameForDeviceSyncData());
        const QString db = OrganizerArchive::dbName(property);
        QVariantMap raw = rawrecords::readDeviceRecords(rawPath, db);
        const QVariantMap journal = rawrecords::readDeviceRecords(rawPath, rawrecords::journalFor(db));
        const auto read = kitRead(property);
        ASSERT_TRUE(read.has_value());
        const auto write = list.processMotorolaData(*read, false, raw, journal);
        QVariantMap answers;
        int code = 0;
        if (write && !write->isEmpty()) {
            ASSERT_TRUE(
                rawrecords::writeDeviceRecords(rawPath, rawrecords::journalFor(db), list.motorolaWriteJournal()));
            const qsizetype before = callback.writes.size();
            if (property == 0)
                kit.writePhonebookEntries(*write);
            else
                kit.writeCalendarEntries(*write);
            ASSERT_TRUE(runUntil([&] { return callback.writes.size() > before; }, 300.0, 0.25));
            answers = callback.writes.last().value_or(QVariantMap());
            code = callback.writeCodes.last();
            if (whileTheWriteIsAnswered)
                whileTheWriteIsAnswered();
        }
        list.finishMotorolaSession(answers, code, raw);
        // The list and its state, then the phone's records, as the job ends:
        // at once, or in turns as the phone's organizer job ends them.
        if (whileTheEndRuns) {
            bool ended = false;
            archive->saveSessionEndInTurns(property, db, raw, [&](bool saved, const QString&) {
                stateSaved = saved;
                ended = true;
            });
            whileTheEndRuns();
            ASSERT_TRUE(runUntil([&] { return ended; }, 60.0));
        } else {
            stateSaved = archive->saveSessionEnd(property, db, raw);
        }
        device->cleanUpChangesForSyncEngine();
        ASSERT_TRUE(runUntil([&] { return !handler() || !handler()->isBusy(); }, 30.0));
    }

    // Entries written to the phone as its user types them (new ones under
    // "T-" ids, changes under their slots): contacts (0) or events (1).
    void writeOnThePhone(int property, const QVariantMap& entries)
    {
        const qsizetype before = callback.writes.size();
        if (property == 0)
            kit.writePhonebookEntries(entries);
        else
            kit.writeCalendarEntries(entries);
        ASSERT_TRUE(runUntil([&] { return callback.writes.size() > before; }, 300.0, 0.25));
        ASSERT_EQ(callback.writeCodes.last(), 0);
    }

    // The program's Sync All, as often as told: the desktop folder, the
    // phone's contacts (and its events when its calendar is synced), the
    // desktop folder again.
    void syncAll(int times = 1)
    {
        for (int run = 1; run <= times; ++run) {
            syncDesktop();
            update(0);
            if (calendarMode)
                update(1);
            syncDesktop();
        }
    }

    QString root() const { return folder() + QStringLiteral("/vdir"); }
    // The files below the desktop folder's folderName that match pattern, sorted.
    QStringList files(const QString& folderName, const QString& pattern) const
    {
        QStringList found;
        QDirIterator it(root() + u'/' + folderName, {pattern}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            found << it.next();
        found.sort();
        return found;
    }
    static QByteArray contents(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // A file below the desktop folder, as another program writes it.
    void writeFile(const QString& relative, const QByteArray& text) const
    {
        const QString path = root() + u'/' + relative;
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    // A configuration file (khard's, khal's) in the test's folder.
    QString writeConfig(const QString& name, const QString& text) const
    {
        const QString path = folder() + u'/' + name;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text.toUtf8());
        return path;
    }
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

    // Whether the last update's sync state was saved.
    bool stateSaved = true;
    // Set: update() ends the session in turns and calls it right after the
    // end began, before it is done.
    std::function<void()> whileTheEndRuns;
    // Whether a start reaches the lists (makes those it lacks), as the
    // organizer's window does; a start without a window reads none.
    bool listsAtStart = true;
    // Whether a start reads the desktop folder into the hub before the phone
    // object is made, as the program does when the phone is opened later.
    bool folderReadFirst = false;
    // Whether a start meets a phone whose first sync is still to come: its
    // settings sync contacts (and the calendar by calendarMode) with the hub
    // once applied (applyFirstSync); until then the hub is off for it.
    bool firstSyncPending = false;
    // Whether the last start kept the contacts' stored state unread.
    bool stateDeferredAtStart = false;
    // Runs after the phone stored an update's write and before the list
    // takes its answers (what the desktop does in between).
    std::function<void()> whileTheWriteIsAnswered;
    // The calendar's sync mode in the phone's settings (0: not synced).
    int calendarMode = 0;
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
    StartsEngineInfo startsInfo;
    // The program's shared client in place of startsInfo.
    bool useGeneralSyncInfo = false;
    std::unique_ptr<GeneralSyncInfo> general;
    std::unique_ptr<FilesMirror> mirror;
    std::unique_ptr<OrganizerArchive> archive;
    std::unique_ptr<desktopstore::DesktopStore> store;
};

} // namespace handler_test
