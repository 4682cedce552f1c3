// The phone copy job: its default backup settings, and against phonesim on a
// pseudo-terminal its counts of the phone's file tree, the backup it starts,
// its feedback and its log.
#include "app/CopyDataFromMobileMachine.h"
#include "app/MirrovanceDevice.h"

#include "../phonejobs/PhoneJobsTestSupport.h"
#include "phone/BackupRules.h"
#include "phone/DZDataManager.h"
#include "phone/FilesMirror.h"
#include "phone/OrganizerArchive.h"
#include "phonejobs/FileJobMakers.h"

#include <QTemporaryDir>

#include <algorithm>

#include <gtest/gtest.h>

namespace {

struct Consumer : CopyDataFeedBack {
    void feedBackDictNotify(const QVariantMap& userInfo) override
    {
        ++notes;
        // A missing key gives an invalid QVariant, so a notification without an end code leaves
        // `end` as it was. An end code of 0 is still valid and gets stored.
        const QVariant code = userInfo.value(jobnames::kFeedEndActionKey);
        if (code.isValid())
            end = code.toInt();
    }
    bool onlyScanNoCopy() const override { return scanOnly; }

    bool scanOnly = false;
    int notes = 0;
    // Stays empty until the job reports its end. A plain int could not tell "not ended yet" from
    // the successful code 0.
    std::optional<int> end;
};

// Strips the time stamps so that log lines can be compared by their message alone.
QStringList logLines(const QString& text)
{
    QStringList lines;
    for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        // "<date> <time>: message"
        const int colon = line.indexOf(QStringLiteral(": "));
        // The first colon followed by a space ends the stamp; the colons inside the time have no
        // space after them. "<date> 10:15:02: # of photos: 2" becomes "# of photos: 2", because
        // later colons are left alone. A line without the separator is kept whole.
        lines.append(colon < 0 ? line : line.mid(colon + 2));
    }
    return lines;
}

// The defaults need no phone: the mask, and the exception list from the
// extensions of each media type (a type without extensions adds none).
TEST(CopyDataFromMobileMachineSettings, DefaultSettingsComeFromThePhoneObject)
{
    MirrovanceDevice phone;
    CopyDataFromMobileMachine machine(phone);
    // Each organizer type is one bit of the mask, so types 0 to 3 together are 1 + 2 + 4 + 8 = 15,
    // and type 4 would add 16.
    for (int type : {0, 1, 2, 3})
        EXPECT_TRUE(machine.organizerMask() & (1 << type)) << type;
    EXPECT_FALSE(machine.organizerMask() & (1 << 4)) << "messages are not copied";
    QSet<QString> all;
    for (int type : {MirrovanceDevice::kPictures, MirrovanceDevice::kVideos, MirrovanceDevice::kAudio})
        all.unite(MirrovanceDevice::allowedFileExtensionsForType(type));
    // Guards the comparison below: with no extensions at all, two empty sets would match and prove
    // nothing.
    ASSERT_TRUE(all.contains(QStringLiteral("jpg")) && all.contains(QStringLiteral("3gp"))
                && all.contains(QStringLiteral("mp3")));
    EXPECT_EQ(QSet<QString>(machine.exceptSuffixList().begin(), machine.exceptSuffixList().end()), all);
    EXPECT_EQ(machine.counts().files, 0);

    // Row one shows that the list comes out sorted across the types, row two that no extensions
    // give an empty list. In row three "jpg" belongs to two types but appears once, and the empty
    // suffix is dropped.
    const struct {
        QSet<QString> pictures, videos, audio;
        QStringList expected;
    } cases[] = {
        {{"png", "jpg"}, {}, {"mp3"}, {"jpg", "mp3", "png"}},
        {{}, {}, {}, {}},
        {{"jpg"}, {"jpg", ""}, {}, {"jpg"}},
    };
    for (const auto& c : cases) {
        // The second argument replaces the phone's own extension lookup. For a type other than the
        // three media types it answers "never", which would show up in the list if the job asked
        // for one.
        CopyDataFromMobileMachine custom(phone, [&c](int type) {
            return type == MirrovanceDevice::kPictures ? c.pictures
                : type == MirrovanceDevice::kVideos    ? c.videos
                : type == MirrovanceDevice::kAudio     ? c.audio
                                                       : QSet<QString>{QStringLiteral("never")};
        });
        // Compared as lists, so the order counts here, unlike in the set comparison above.
        EXPECT_EQ(custom.exceptSuffixList(), c.expected);
    }
    // Without a phone nothing starts.
    Consumer consumer;
    // This phone was never given an MFDevice. The refusal shows only in the return value; the
    // consumer is not sent an end.
    EXPECT_FALSE(machine.startCopyingWithFeedbackConsumer(&consumer));
    EXPECT_EQ(consumer.notes, 0);
}

// Each test calls openPhone() itself, then builds its own job on `phone`.
class CopyDataFromMobileMachineTest : public phonejobs_test::PtyPhoneFixture {
protected:
    // Releases things in reverse order of dependence: the phone object, archive and mirror were
    // set up with the shared device, so they go before it, and the base fixture comes last.
    void TearDown() override
    {
        phone.reset();
        archive.reset();
        mirror.reset();
        shared.reset();
        PtyPhoneFixture::TearDown();
    }
    // A Motorola phone with OBEX files holding photos, a movie, a song and
    // two other files.
    void openPhone()
    {
        attachPhone("motorola");
        // The mask 1 and the suffix "map" differ from the job's defaults on purpose. That lets the
        // tests see the job replace these settings and later put them back.
        auto dict = std::make_shared<QVariantMap>(QVariantMap{{"USB.VendorID", kVendor},
                                                              {"USB.ProductID", kProduct},
                                                              {"Common.SerialNo", kSerial},
                                                              {"Common.BackupDevice", true},
                                                              {"Common.BackupOrganizerMask", 1},
                                                              {"Common.BackupExceptSuffixList", QStringList{"map"}},
                                                              {"USB.PortName", sim->slavePath()}});
        const QVariantMap row{{"Dorvanti.DeviceProtocol", "motorola"},
                              {"Dorvanti.Identification", "motorola"},
                              {"Dorvanti.Manufacturer", "Phone Maker"},
                              {"Dorvanti.SMSProtocol", "motorola"},
                              {"Dorvanti.SyncMLProtocol", "Protocol Motorola V3 Series"},
                              {"Dorvanti.OBEXFileSupport", "1"}};
        MFDevice::Makers makers;
        makers.dataManager = [](MFDevice& d) { return std::make_unique<DZDataManager>(d, filejobs::makers()); };
        shared = std::make_shared<MFDevice>(QString::fromLatin1(MFDevice::kUSBSerial), dict, row, nullptr, makers);
        ASSERT_TRUE(shared->ftpConnection());
        mirror = FilesMirror::mirrorWithDevice(*shared, dir.path() + QStringLiteral("/phone.dzmir"));
        ASSERT_TRUE(mirror);
        archive = OrganizerArchive::archiveWithDevice(*shared);
        ASSERT_TRUE(archive);
        // One contact in slot 3, within the last slot 10, is what the tests expect as a contact
        // count of 1.
        sim->modifySession([](phonesim::PhoneSession& s) {
            s.characterSet.offered = {"GSM", "UCS2"};
            s.motorola.lastSlot = 10;
            phonesim::MotorolaContact anna;
            anna.slot = 3;
            anna.name = QStringLiteral("AnnaBerg");
            anna.position = 4;
            anna.fields = {{1, QStringLiteral("0301234"), 3, 1}};
            s.motorola.contacts.append(anna);
        });
        // CAT.PNG sits in a nested folder and has an upper-case suffix, so a photo count of 2
        // needs both a walk into subfolders and a match that ignores case.
        sim->modifyObexServer([](phonesim::ObexServer& s) {
            for (const char* folder : {"/Pictures", "/Pictures/Old", "/Videos", "/Music", "/Notes"})
                s.addFolder(QLatin1String(folder));
            s.putFile(QStringLiteral("/Pictures/beach.jpg"), "jpeg");
            s.putFile(QStringLiteral("/Pictures/Old/CAT.PNG"), "png");
            s.putFile(QStringLiteral("/Videos/clip.3gp"), "3gp");
            s.putFile(QStringLiteral("/Music/song.mp3"), "mp3");
            s.putFile(QStringLiteral("/Notes/todo.txt"), "buy milk");
            s.putFile(QStringLiteral("/readme.txt"), "hello phone");
        });
        phone = std::make_unique<MirrovanceDevice>();
        phone->setMFDevice(shared);
        QVLogCreateAndOpen(QString::fromLatin1(qvlog::kXT));
        // Measured in characters of the decoded text, not in bytes, because newLogLines() cuts
        // that same decoded text at this position.
        logStart = logText().size();
    }
    // Reads the file afresh on every call, so it sees what the job has written since. A log that
    // cannot be opened reads as empty.
    static QString logText()
    {
        QFile file(QVPathForLogFile(QString::fromLatin1(qvlog::kXT) + QStringLiteral(".log")));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    QStringList newLogLines() const { return logLines(logText().mid(logStart)); }

    QTemporaryDir dir;
    std::shared_ptr<MFDevice> shared;
    std::unique_ptr<FilesMirror> mirror;
    std::unique_ptr<OrganizerArchive> archive;
    std::unique_ptr<MirrovanceDevice> phone;
    qsizetype logStart = 0;
};

// The backup lists the phone's tree; at its end the counts are the tree's
// and the log holds the plan and the result. The media stay out of the
// mirror, the other files go in, and the phone's own settings come back.
TEST_F(CopyDataFromMobileMachineTest, CountsTheTreeStartsTheBackupAndLogsPlanAndResult)
{
    openPhone();
    CopyDataFromMobileMachine machine(*phone);
    Consumer consumer;
    ASSERT_TRUE(machine.startCopyingWithFeedbackConsumer(&consumer));
    EXPECT_TRUE(machine.isCopying());
    // While the backup runs, the device's rules hold the job's mask instead of the 1 set in
    // openPhone().
    EXPECT_EQ(shared->backupRules().getBackupOrganizerMask(), CopyDataFromMobileMachine::kDefaultOrganizerMask);
    ASSERT_TRUE(runUntil([&] { return consumer.end.has_value(); }, 400.0));
    EXPECT_EQ(*consumer.end, 0);
    EXPECT_EQ(machine.endCode(), std::optional<int>(0));
    EXPECT_FALSE(machine.isCopying());

    const CopyDataFromMobileMachine::Counts& counts = machine.counts();
    EXPECT_EQ(counts.photos, 2);
    EXPECT_EQ(counts.movies, 1);
    EXPECT_EQ(counts.songs, 1);
    EXPECT_EQ(counts.files, 2);
    EXPECT_EQ(counts.contacts, 1);

    const auto copied = [&](const char* phonePath) {
        return QFile::exists(mirror->getMirrorPath(QLatin1String(phonePath)));
    };
    EXPECT_TRUE(copied("/Notes/todo.txt"));
    EXPECT_TRUE(copied("/readme.txt"));
    EXPECT_FALSE(copied("/Pictures/beach.jpg"));
    EXPECT_FALSE(copied("/Music/song.mp3"));

    EXPECT_EQ(shared->backupRules().getBackupOrganizerMask(), 1);
    EXPECT_EQ(shared->backupRules().getBackupExceptSuffixList(), QStringList{QStringLiteral("map")});

    const QStringList lines = newLogLines();
    const QStringList counted{
        QStringLiteral("# of files to copy: 2"),    QStringLiteral("# of photos: 2"),
        QStringLiteral("# of movies: 1"),           QStringLiteral("# of songs: 1"),
        QStringLiteral("# of contacts to copy: 1"), QStringLiteral("# of events and tasks to copy: 0"),
        QStringLiteral("# of notes to copy: 0"),    QStringLiteral("# of bookmarks to copy: 0")};
    const qsizetype result = lines.indexOf(QStringLiteral("What really was copied:"));
    // The plan's eight lines come before this heading, so its index must be at least 8.
    ASSERT_GE(result, 8) << lines.join('\n').toStdString();
    // The plan: the eight lines in their order, counted before the listing.
    const qsizetype plan = lines.indexOf(QStringLiteral("# of files to copy: 0"));
    // The result says 2 files, so a line saying 0 can only be the first line of the plan.
    ASSERT_GE(plan, 0) << lines.join('\n').toStdString();
    for (int n = 1; n < 8; ++n)
        EXPECT_TRUE(lines.at(plan + n).startsWith(counted.at(n).section(QLatin1Char(':'), 0, 0))) << n;
    // The result must follow its heading directly, with the final numbers. If lines were missing,
    // mid() would return a shorter list and the comparison would fail.
    EXPECT_EQ(lines.mid(result + 1, 8), counted);
    EXPECT_FALSE(lines.join('\n').contains(QStringLiteral("Problematic files:")));
}

// Stopping cancels the backup: the consumer hears the cancelled end, the job
// logs its result and puts the phone's settings back. A consumer that only
// wants a count gets the plan and no backup.
TEST_F(CopyDataFromMobileMachineTest, StoppingEndsTheBackupAndScanningOnlyStartsNone)
{
    openPhone();
    CopyDataFromMobileMachine machine(*phone);
    Consumer consumer;
    ASSERT_TRUE(machine.startCopyingWithFeedbackConsumer(&consumer));
    // Called before the event loop has run again, so the cancel arrives at the very start of the
    // backup. The end is then waited for, not expected at once.
    machine.stopCopying();
    ASSERT_TRUE(runUntil([&] { return consumer.end.has_value(); }, 60.0));
    EXPECT_EQ(*consumer.end, jobcodes::kCancelled);
    EXPECT_EQ(machine.endCode(), std::optional<int>(jobcodes::kCancelled));
    EXPECT_FALSE(machine.isCopying());
    EXPECT_TRUE(newLogLines().contains(QStringLiteral("What really was copied:")));
    EXPECT_EQ(shared->backupRules().getBackupOrganizerMask(), 1);

    Consumer counting;
    counting.scanOnly = true;
    // Moves the mark past the first run, whose log already holds lines of the same form and could
    // satisfy the bookmark check below.
    logStart = logText().size();
    // A scan also returns true, yet isCopying() is false straight afterwards. Using the same job
    // object shows that it can be started again after a cancel.
    ASSERT_TRUE(machine.startCopyingWithFeedbackConsumer(&counting));
    EXPECT_FALSE(machine.isCopying());
    EXPECT_TRUE(newLogLines().contains(QStringLiteral("# of bookmarks to copy: 0")));
    EXPECT_EQ(shared->backupRules().getBackupOrganizerMask(), 1);
    // The predicate is never true, so this runs for its full time and gives a late notification
    // the chance to arrive before the count is checked.
    runUntil([] { return false; }, 1.0);
    EXPECT_EQ(counting.notes, 0);
}

// A file the phone lists but cannot deliver is reported as problematic, in
// the job's result and its log; the other files are copied.
TEST_F(CopyDataFromMobileMachineTest, AFileThePhoneCannotDeliverIsProblematic)
{
    openPhone();
    // The listing names ghost.txt, which openPhone() never stored, so fetching it fails.
    // readme.txt does exist, and its size of 11 matches "hello phone".
    sim->modifyObexServer([](phonesim::ObexServer& s) {
        s.setListingOverride("<?xml version=\"1.0\"?>\n<folder-listing version=\"1.0\">\n"
                             "<file name=\"ghost.txt\" size=\"5\"/>\n"
                             "<file name=\"readme.txt\" size=\"11\"/>\n</folder-listing>\n");
    });
    CopyDataFromMobileMachine machine(*phone);
    Consumer consumer;
    ASSERT_TRUE(machine.startCopyingWithFeedbackConsumer(&consumer));
    ASSERT_TRUE(runUntil([&] { return consumer.end.has_value(); }, 400.0));
    const QStringList problematic = machine.problematicFiles();
    // Must hold before first() is called below, as that needs a list that is not empty.
    ASSERT_EQ(problematic.size(), 1) << problematic.join(' ').toStdString();
    EXPECT_TRUE(problematic.first().contains(QStringLiteral("ghost.txt"))) << problematic.first().toStdString();
    // readme.txt is listed after ghost.txt, so its copy shows that the failure did not stop the
    // backup.
    EXPECT_TRUE(QFile::exists(mirror->getMirrorPath(QStringLiteral("/readme.txt"))));
    const QStringList lines = newLogLines();
    // The prefix and the file name have to stand in the same line; a mention of ghost.txt
    // elsewhere in the log does not count.
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const QString& line) {
        return line.startsWith(QStringLiteral("Problematic files: ")) && line.contains(QStringLiteral("ghost.txt"));
    })) << lines.join('\n').toStdString();
}

} // namespace
