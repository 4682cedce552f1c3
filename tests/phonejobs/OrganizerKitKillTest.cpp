// A program stopped with SIGKILL while its LG contacts or calendar sync
// writes to the phone: the sync runs in a child process over phonesim's LG
// phone, killed once the phone has stored some of the desktop's new entries.
// The next start syncs twice: every entry is on the phone once and in the
// archive once, wherever the kill came.
#include "ArchivedPtyPhoneFixture.h"
#include "PhoneJobsTestSupport.h"
#include "QuietFork.h"

#include "kestrova/vendors/LgPhonebookRecord.h"
#include "phone/DZDataManager.h"
#include "phone/OrganizerArchive.h"
#include "phone/RawRecordStore.h"
#include "platform/BackgroundPool.h"
#include "platform/WorkerTask.h"
#include "syncmodel/QVSyncElemList.h"

#include "LgCalendar.h"
#include "LgPhonebook.h"

#include <QDir>
#include <QFileInfo>
#include <QThreadPool>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

using namespace phonejobs_test;

namespace {

constexpr int kDesktopItems = 6;

struct KillCase {
    const char* name;
    int property;
    const char* profile;
    // Desktop entries the phone holds when the program is killed.
    int killAfter;
};

QByteArray killTestLgContact(const QString& first, const QString& number)
{
    const QVariantMap contact{{QStringLiteral("firstname"), first},
                              {QStringLiteral("lastname"), QStringLiteral("Phone")},
                              {QStringLiteral("phone"),
                               QVariantList{QVariantMap{{QStringLiteral("value"), number},
                                                        {QStringLiteral("type"), QStringLiteral("mobile")}}}}};
    return kestrova::lg::lgViewtyPhonebookCreateRawDataForDict(contact, 0).mid(4);
}

QString killTestDesktopItem(int property, int n)
{
    if (property == 0)
        return QStringLiteral("BEGIN:VCARD\r\nVERSION:2.1\r\nN:Desk;Dora%1\r\nTEL;CELL:030999%1\r\nEND:VCARD\r\n")
            .arg(n);
    return QStringLiteral("BEGIN:VCALENDAR\r\nVERSION:1.0\r\nBEGIN:VEVENT\r\nSUMMARY:Plan%1\r\n"
                          "DTSTART:203004%2T100000\r\nDTEND:203004%2T110000\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n")
        .arg(n)
        .arg(10 + n);
}

QString killTestDesktopName(int property, int n)
{
    return (property == 0 ? QStringLiteral("Dora%1") : QStringLiteral("Plan%1")).arg(n);
}

class OrganizerKitKillTest : public ArchivedPtyPhoneFixture, public ::testing::WithParamInterface<KillCase> {
protected:
    ArchivedPhone phone() const
    {
        return ArchivedPhone{GetParam().profile, GetParam().profile, GetParam().profile, "Protocol LG", {}, {}, {}};
    }
    int property() const { return GetParam().property; }

    QMap<int, QByteArray> phoneEntries() const
    {
        QMap<int, QByteArray> entries;
        if (property() == 0)
            sim->modifyLgPhonebook([&](phonesim::LgPhonebook& pb) { entries = pb.entries; });
        else
            sim->modifyLgCalendar([&](phonesim::LgCalendar& c) { entries = c.events; });
        return entries;
    }
    static int holding(const QMap<int, QByteArray>& entries, const QString& text)
    {
        return int(std::count_if(entries.begin(), entries.end(),
                                 [&](const QByteArray& body) { return lgRecordHolds(body, text); }));
    }

    // The desktop's items that the list does not hold, as the hub's first
    // read of a start hands them to it (the archive keeps only what is on
    // the phone).
    void addDesktopItems()
    {
        QVSyncElemList* list = archive->storage(property());
        const QStringList held = listedItems(*list);
        for (int n = 1; n <= kDesktopItems; ++n) {
            if (!held.filter(killTestDesktopName(property(), n)).isEmpty())
                continue;
            const auto fresh = list->createNewElem(killTestDesktopItem(property(), n), QStringLiteral("T-%1").arg(n),
                                                   QString(), {}, {});
            ASSERT_TRUE(fresh) << n;
            fresh->setProperty(property());
            list->addObject(fresh);
        }
    }
    // Runs a sync in a child process (a start of the program over the stored
    // state), killed as the phone stores the nth new entry, before its answer
    // goes out; whether it was.
    bool syncKilledAtTheWrite(int nth)
    {
        auto victim = std::make_shared<std::atomic<pid_t>>(0);
        auto stored = std::make_shared<std::atomic<int>>(0);
        const auto count = [victim, stored, nth] {
            if (++*stored == nth && *victim > 0)
                ::kill(*victim, SIGKILL);
        };
        setNewEntryStored(count);
        // No background work runs at the fork, and no thread but this one
        // and the phone's (waiting for input): a thread inside the allocator
        // then (freeing the lists of the archive just closed, or a pool's
        // thread on its way out) would leave its lock held in the child for
        // good.
        platform::backgroundPool().waitForDone();
        EXPECT_TRUE(runUntil([] { return platform::WorkerTask::inFlight() == 0; }));
        // The child starts once the phone's hook knows whom to kill: a child
        // quicker than this process would store the entry unkilled.
        int go[2];
        EXPECT_EQ(::pipe(go), 0);
        const pid_t child = testing_support::forkWhenQuiet(2);
        if (child == 0) {
            ::close(go[1]);
            char byte = 0;
            while (::read(go[0], &byte, 1) < 0 && errno == EINTR) {
            }
            openArchivedDevice(phone());
            addDesktopItems();
            ::_exit(sync(property()) == 0 ? 0 : 3);
        }
        *victim = child;
        ::close(go[0]);
        EXPECT_EQ(::write(go[1], "g", 1), 1);
        ::close(go[1]);
        int status = 0;
        EXPECT_EQ(::waitpid(child, &status, 0), child);
        setNewEntryStored(nullptr);
        if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
            return true;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
        return false;
    }
    void setNewEntryStored(const std::function<void()>& stored)
    {
        if (property() == 0) {
            sim->modifyLgPhonebook([&](phonesim::LgPhonebook& pb) {
                pb.newEntryStored = stored ? std::function<void(int)>([stored](int) { stored(); }) : nullptr;
            });
        } else {
            sim->modifyLgCalendar([&](phonesim::LgCalendar& c) {
                c.newEntryStored = stored ? std::function<void(quint8, int)>([stored](quint8 service, int) {
                    if (service == phonesim::LgCalendar::kCalendar)
                        stored();
                })
                                          : nullptr;
            });
        }
    }

    testing_support::OutsideInputScope fasterInput{0.002};
};

} // namespace

TEST_P(OrganizerKitKillTest, NothingIsLostOrDuplicatedAfterAKillDuringTheWrite)
{
    openArchived(phone());
    // The phone's sync states live outside the test's folder: none from an
    // earlier test.
    QDir(QFileInfo(archive->pathNameForSyncAnchors()).path()).removeRecursively();
    openArchivedDevice(phone());
    if (property() == 0) {
        sim->modifyLgPhonebook([](phonesim::LgPhonebook& pb) {
            pb.entries.insert(3, killTestLgContact(QStringLiteral("Ann"), QStringLiteral("+4712")));
            pb.entries.insert(9, killTestLgContact(QStringLiteral("Bo"), QStringLiteral("+4713")));
        });
    }
    const int onPhoneBefore = int(phoneEntries().size());
    archive.reset();
    mirror.reset();
    device.reset();

    EXPECT_TRUE(syncKilledAtTheWrite(GetParam().killAfter));
    EXPECT_EQ(phoneEntries().size(), onPhoneBefore + GetParam().killAfter);
    sim->lineDropped();

    // The next start syncs twice. The killed write left its journal: every
    // new entry it sent, with the item it was made from.
    openArchivedDevice(phone());
    const QString rawPath = rawrecords::pathFor(archive->pathNameForDeviceSyncData());
    const QString journal = rawrecords::journalFor(OrganizerArchive::dbName(property()));
    const QVariantMap written = rawrecords::readDeviceRecords(rawPath, journal);
    EXPECT_EQ(written.size(), kDesktopItems);
    for (const QVariant& record : written)
        EXPECT_FALSE(record.toMap().value(QStringLiteral("item")).toString().isEmpty());
    addDesktopItems();
    ASSERT_EQ(sync(property()), 0);
    ASSERT_EQ(sync(property()), 0);
    // Once the list holds the slots, the journal is gone.
    EXPECT_TRUE(rawrecords::readDeviceRecords(rawPath, journal).isEmpty());

    const QMap<int, QByteArray> entries = phoneEntries();
    EXPECT_EQ(entries.size(), onPhoneBefore + kDesktopItems);
    const QStringList listed = listedItems(*archive->storage(property()));
    EXPECT_EQ(listed.size(), onPhoneBefore + kDesktopItems) << listed.join('\n').toStdString();
    EXPECT_TRUE(listed.filter(QRegularExpression(QStringLiteral("^T-"))).isEmpty()) << listed.join('\n').toStdString();
    for (int n = 1; n <= kDesktopItems; ++n) {
        const QString name = killTestDesktopName(property(), n);
        EXPECT_EQ(holding(entries, name), 1) << name.toStdString();
        EXPECT_EQ(listed.filter(name).size(), 1) << name.toStdString() << "\n" << listed.join('\n').toStdString();
    }
    if (property() == 0) {
        for (const QString& name : {QStringLiteral("Ann"), QStringLiteral("Bo")}) {
            EXPECT_EQ(listed.filter(name).size(), 1) << name.toStdString() << "\n" << listed.join('\n').toStdString();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Kills, OrganizerKitKillTest,
                         ::testing::Values(KillCase{"ContactsAfterTheFirst", 0, "lg", 1},
                                           KillCase{"ContactsHalfway", 0, "lg", 3},
                                           KillCase{"ContactsAfterTheLast", 0, "lg", kDesktopItems},
                                           KillCase{"EventsAfterTheFirst", 1, "lg3", 1},
                                           KillCase{"EventsHalfway", 1, "lg3", 3}),
                         [](const ::testing::TestParamInfo<KillCase>& info) { return std::string(info.param.name); });
