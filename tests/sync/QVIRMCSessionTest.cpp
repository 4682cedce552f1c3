/*
 * Runs phonebook and file sessions against a simulated phone and checks what they read, write,
 * deliver and store. A typical case fills the phone, replaces objects by name where the phone
 * should answer something special, stores an anchor, opens a session, hands over commands and runs
 * it to the end. Whether a sync is fast or slow follows from the stored counter and database id
 * compared with the phone's, so the anchor is set before open(). Tests that loop over cases
 * rebuild the fixture and replace the user, because both carry state from one run into the next.
 * The reader tests need no session and call the parsing functions directly.
 */
#include "HangGuard.h"
#include "IrmcSessionTestSupport.h"

#include "sync/QVIRMCReaders.h"

#include <QDir>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

using irmctest::IrmcSessionTest;

namespace {

// The object is named after the stored counter: anchor "3" makes the session ask for
// telecom/pb/luid/3.log. An override under a different number would not be read.
QString changeLogName(const QString& anchor)
{
    return QStringLiteral("telecom/pb/luid/%1.log").arg(anchor);
}

} // namespace

// --- fast sync from the change log ---

TEST_F(IrmcSessionTest, ChangeLogGivesTheChangedEntriesAndDeleteItemsAndSkipsStrangeLines)
{
    // Anchor 3 with the phone's own database id is what permits a fast sync; the log for that
    // anchor is then replaced by one with known lines.
    fillPhone(5);
    storeAnchor(QStringLiteral("3"), phone->databaseID());
    // The LUID follows the double colon: "M:12::5" becomes Replace:5 and "D:13::7" becomes
    // Delete:7. "M:14:5" has a single colon, so no LUID can be taken from it; it is logged and
    // passed over without failing the sync.
    phone->setOverride(changeLogName(QStringLiteral("3")),
                       "SN:1\r\nDID:" + phone->databaseID().toLatin1()
                           + "\r\nTotal-Records:5\r\nM:12::5\r\nD:13::7\r\nM:14:5\r\n");
    open();
    EXPECT_EQ(sync(), 0);
    // The deletion is delivered before the change although the log names the change first, which
    // is why the card text is looked up at index 1 further down.
    EXPECT_EQ(itemSummary(user.items()), (QStringList{"Delete:7", "Replace:5"}));
    EXPECT_TRUE(user.delivered.value(QStringLiteral("SyncML-IsFast")).toBool());
    EXPECT_TRUE(logged(QStringLiteral("### Strange line, no LUID: M:14:5")));
    // Not reading the whole phonebook is the proof of a fast sync on the phone's side; the
    // delivered flag alone would not show it.
    EXPECT_FALSE(phone->reads().contains(QStringLiteral("telecom/pb.vcf")));
    EXPECT_TRUE(
        user.items().at(1).toMap().value(QStringLiteral("vx-Data")).toString().contains(QLatin1String("Name5")));
}

TEST_F(IrmcSessionTest, SlowSyncWhenTheLogCannotServeIt)
{
    struct Case {
        const char* name;
        bool storeAnchor;
        bool forceSlow;
        bool starLog;
        bool otherDatabase;
    };
    // Each row has a single reason against the log, and that reason alone must be enough to bring
    // the whole phonebook. The row "forced" has a usable anchor, so the argument to sync() is what
    // decides there.
    const Case cases[] = {
        {"no anchor", false, false, false, false},
        {"forced", true, true, false, false},
        {"star line", true, false, true, false},
        {"database id changed", true, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // GoogleTest calls SetUp and TearDown once around the whole test, so the loop does it by
        // hand for a fresh phone in each pass. The first TearDown matches the framework's SetUp,
        // and the framework's TearDown matches the last SetUp here.
        TearDown();
        SetUp();
        fillPhone(3);
        phone->addEntry(phonesim::IrmcPhone::card(QStringLiteral("Late"), QStringLiteral("1")));
        if (c.storeAnchor)
            storeAnchor(QStringLiteral("2"), c.otherDatabase ? QStringLiteral("OLD") : phone->databaseID());
        // A line with a lone "*" takes the place of the change lines. Counter and database id
        // still fit in this case, so the fallback can come from the log's content alone.
        if (c.starLog)
            phone->setOverride(changeLogName(QStringLiteral("2")),
                               "SN:1\r\nDID:" + phone->databaseID().toLatin1() + "\r\n*\r\n");
        user = irmctest::IrmcUser();
        open();
        EXPECT_EQ(sync(c.forceSlow), 0);
        // All four entries arrive as Replace, the late one included: a slow sync reports what the
        // phone holds, not what changed since anchor 2.
        EXPECT_EQ(itemSummary(user.items()), (QStringList{"Replace:1", "Replace:2", "Replace:3", "Replace:4"}));
        EXPECT_FALSE(user.delivered.value(QStringLiteral("SyncML-IsFast")).toBool());
        EXPECT_TRUE(phone->reads().contains(QStringLiteral("telecom/pb.vcf")));
    }
}

TEST_F(IrmcSessionTest, CounterEqualToTheAnchorReadsNothingAndGoesStraightToSending)
{
    fillPhone(2);
    // With the counter equal to the anchor the phone has nothing new, so the session needs two
    // small reads, information log and then counter. Neither a change log nor the phonebook may be
    // fetched.
    storeAnchor(QString::number(phone->changeCounter()), phone->databaseID());
    open();
    EXPECT_EQ(sync(), 0);
    EXPECT_TRUE(user.items().isEmpty());
    EXPECT_EQ(phone->reads(), (QStringList{"telecom/pb/info.log", "telecom/pb/luid/cc.log"}));
    EXPECT_TRUE(logged(QStringLiteral("Two-way Sync (with no new data from device)")));
}

// --- slow read ---

TEST_F(IrmcSessionTest, PhonebookTextsSplitIntoCards)
{
    const QByteArray one = "BEGIN:VCARD\r\nVERSION:2.1\r\nN:One;;;;\r\nX-IRMC-LUID:11\r\nEND:VCARD\r\n";
    const QByteArray two = "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Two;;;;\r\nX-IRMC-LUID:22\r\nEND:VCARD\r\n";
    const QByteArray noLuid = "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Anon;;;;\r\nEND:VCARD\r\n";
    struct Case {
        const char* name;
        QByteArray book;
        int result;
        QStringList items; // "T-" stands for any temporary id
    };
    // The cards may stand inside one outer card or simply follow one another; both forms give 11
    // and 22. An outer card with nothing in it is a valid empty phonebook and ends with 0, while a
    // text without a complete card is an error and ends with -1.
    const Case cases[] = {
        {"empty phonebook", "BEGIN:VCARD\r\nVERSION:2.1\r\nEND:VCARD", 0, {}},
        {"wrapped", "BEGIN:VCARD\r\nVERSION:2.1\r\n" + one + two + "END:VCARD\r\n", 0, {"Replace:11", "Replace:22"}},
        {"plain run", one + two, 0, {"Replace:11", "Replace:22"}},
        {"no card", "hello phone", -1, {}},
        {"outer head only", "BEGIN:VCARD\r\nVERSION:2.1\r\nBEGIN:VCARD", -1, {}},
        {"card without LUID", noLuid, 0, {"Replace:T-"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        // The simulated phone has no entries here, so the books with cards hold more than it
        // counts. That passes: the count check is against a shortfall.
        phone->setOverride(QStringLiteral("telecom/pb.vcf"), c.book);
        user = irmctest::IrmcUser();
        open();
        EXPECT_EQ(sync(), c.result);
        QStringList items = itemSummary(user.items());
        // A card without a LUID gets a generated temporary id whose tail is not predictable, so
        // the comparison is cut down to its prefix.
        for (QString& item : items) {
            if (item.startsWith(QLatin1String("Replace:T-")))
                item = QStringLiteral("Replace:T-");
        }
        EXPECT_EQ(items, c.items);
    }
}

TEST_F(IrmcSessionTest, APhonebookShortOfTheCountedRecordsIsAFailedRead)
{
    // The information log counts 3 records; a phonebook of fewer cards ends
    // the session with no items (the missing ones would read as deleted).
    const QByteArray card = "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Name1;;;;\r\nX-IRMC-LUID:1\r\nEND:VCARD\r\n";
    const struct {
        const char* name;
        QByteArray book;
        int result;
        int items;
    } cases[] = {{"1 of 3", card, QVIRMCSession::kUnreadablePhonebook, 0},
                 {"none of 3", "BEGIN:VCARD\r\nVERSION:2.1\r\nEND:VCARD", QVIRMCSession::kUnreadablePhonebook, 0},
                 {"all 3", QByteArray(), 0, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        fillPhone(3);
        // An empty text in the table means no override: the phone then serves its own three cards,
        // which is the good case next to the two short ones.
        if (!c.book.isEmpty())
            phone->setOverride(QStringLiteral("telecom/pb.vcf"), c.book);
        user = irmctest::IrmcUser();
        open();
        EXPECT_EQ(sync(), c.result);
        EXPECT_EQ(user.items().size(), c.items);
        // Compares two truth values, so the message must appear for the failed reads and must be
        // absent when all 3 cards arrive.
        EXPECT_EQ(logged(QStringLiteral("the phone counted 3: read failed")), c.result != 0);
    }
}

// --- sending ---

TEST_F(IrmcSessionTest, CommandsGoToTheirObjectNamesAndTheAnswersGiveLUIDAndCounter)
{
    fillPhone(3);
    open();
    // The three items show the two kinds of id: "T-1" is temporary and says the phone does not
    // know the entry yet, while "2" and "3" are LUIDs that already exist on the phone.
    auto added = contact(QStringLiteral("T-1"), QStringLiteral("Neu"));
    auto changed = contact(QStringLiteral("2"), QStringLiteral("Changed"));
    auto gone = QVSyncElem::elemForDeletion(QStringLiteral("3"));
    user.commands = std::make_shared<QVCommandArray>();
    // The order added here is the order expected in the writes below. Delete and Replace address
    // an object by its LUID; an Add has none yet and goes to a fixed name, leaving the phone to
    // choose the LUID.
    user.commands->addObject(gone, QVCommandArray::kDelete);
    user.commands->addObject(changed, QVCommandArray::kReplace);
    user.commands->addObject(added, QVCommandArray::kAdd);
    EXPECT_EQ(sync(true), 0);
    EXPECT_EQ(phone->writes(),
              (QStringList{"telecom/pb/luid/3.vcf", "telecom/pb/luid/2.vcf", "telecom/pb/luid/zapis.vcf"}));
    EXPECT_FALSE(phone->entry(QStringLiteral("3")));
    EXPECT_TRUE(phone->entry(QStringLiteral("2"))->card.contains("Changed"));
    // The item gives up its temporary id for the LUID from the phone's answer. Without that, the
    // next edit of it would go out under an id the phone does not know.
    EXPECT_EQ(added->sourceURI(), phone->entries().last().luid);
    // The counter came with the last answer: no second read, stored at once.
    EXPECT_EQ(phone->reads().count(QStringLiteral("telecom/pb/luid/cc.log")), 1);
    EXPECT_EQ(device.settings.value(QStringLiteral("Common.LogNumber-Contacts")).toString(),
              QString::number(phone->changeCounter()));
    EXPECT_EQ(device.settings.value(QStringLiteral("Common.DatabaseID-Contacts")).toString(), phone->databaseID());
    // Counter and database id reach the settings in one write, so the pair is stored together.
    EXPECT_EQ(device.writes, 1);
}

TEST_F(IrmcSessionTest, ListFullDropsTheRestAsUnsentAndStillEndsWell)
{
    phone->setCapacity(1);
    open();
    user.list = &list;
    user.commands = std::make_shared<QVCommandArray>();
    user.commands->addObject(contact(QStringLiteral("T-1"), QStringLiteral("A")), QVCommandArray::kAdd);
    user.commands->addObject(contact(QStringLiteral("T-2"), QStringLiteral("B")), QVCommandArray::kAdd);
    user.commands->addObject(contact(QStringLiteral("T-3"), QStringLiteral("C")), QVCommandArray::kAdd);
    EXPECT_EQ(sync(true), 0);
    EXPECT_EQ(phone->entries().size(), 1);
    // With room for one entry, A is stored and B and C remain, which makes 2. A full phone is not
    // an error of the session, so the result is still 0 and the caller has to ask for the unsent
    // count.
    EXPECT_EQ(session->unsentItems(), 2);
}

TEST_F(IrmcSessionTest, BadCommandEndsWithMinus8999AndKeepsTheOldAnchor)
{
    fillPhone(1);
    storeAnchor(QStringLiteral("0"), QStringLiteral("OLD"));
    open();
    user.commands = std::make_shared<QVCommandArray>();
    // A Replace needs a LUID to address, and "T-5" is still a temporary id, so the command cannot
    // be carried out.
    user.commands->addObject(contact(QStringLiteral("T-5"), QStringLiteral("X")), QVCommandArray::kReplace);
    EXPECT_EQ(sync(), QVIRMCSession::kBadCommand);
    EXPECT_TRUE(logged(QStringLiteral("Bad Command: Replace")));
    EXPECT_EQ(device.settings.value(QStringLiteral("Common.LogNumber-Contacts")).toString(), QStringLiteral("0"));
    EXPECT_EQ(device.settings.value(QStringLiteral("Common.DatabaseID-Contacts")).toString(), QStringLiteral("OLD"));
    // After the failure neither setting may move: with the old counter still stored, the next sync
    // looks at the phone's changes again.
    EXPECT_EQ(device.writes, 0);
}

TEST_F(IrmcSessionTest, EntryOutsideMacRomanIsUnsentAndThePhoneEntryStays)
{
    fillPhone(2);
    open();
    // Keeps the card as it was before the sync, so that the check at the end notices a partly
    // written or altered entry.
    const QByteArray before = phone->entry(QStringLiteral("2"))->card;
    // Raw items go out as their text: one character outside Mac OS Roman.
    const auto raw = [](const QString& uri, const QString& name) {
        return QVSyncElem::elemWithData(QStringLiteral("BEGIN:VCARD\r\nVERSION:2.1\r\nN:%1\r\nEND:VCARD\r\n").arg(name),
                                        uri, QStringLiteral("Protocol Siemens IrMC"), QString(), QString());
    };
    user.commands = std::make_shared<QVCommandArray>();
    // The Greek capital omega is part of Mac OS Roman, the Chinese and Japanese characters are
    // not. So "Ωmega" goes out, while "Ωmega 中" is held back as a whole for its one character. Two
    // of three stay unsent, and the third command still runs after two refusals.
    user.commands->addObject(raw(QStringLiteral("2"), QStringLiteral("日本")), QVCommandArray::kReplace);
    user.commands->addObject(raw(QStringLiteral("T-9"), QStringLiteral("Ωmega 中")), QVCommandArray::kAdd);
    user.commands->addObject(raw(QStringLiteral("1"), QStringLiteral("Ωmega")), QVCommandArray::kReplace);
    EXPECT_EQ(sync(true), 0);
    EXPECT_EQ(session->unsentItems(), 2);
    EXPECT_EQ(phone->writes(), QStringList{"telecom/pb/luid/1.vcf"});
    EXPECT_EQ(phone->entry(QStringLiteral("2"))->card, before);
    EXPECT_EQ(phone->entries().size(), 2);
    EXPECT_TRUE(logged(QStringLiteral("does not convert")));
}

TEST_F(IrmcSessionTest, PhoneWithoutLevel4GetsItsLUIDByReadBackAndTheCounterReadAgain)
{
    // Support for level 4 is settled when the session opens, so the phone must be switched before
    // open(). Its answers to a write then carry neither LUID nor counter.
    phone->setLevel4(false);
    fillPhone(2);
    switchSettings.isGigaset = true;
    open("Gigaset+SL");
    ASSERT_FALSE(session->hasIRMCLevel4Support());
    auto added = contact(QStringLiteral("T-1"), QStringLiteral("Neu"));
    user.commands = std::make_shared<QVCommandArray>();
    user.commands->addObject(added, QVCommandArray::kAdd);
    EXPECT_EQ(sync(true), 0);
    EXPECT_EQ(added->sourceURI(), phone->entries().last().luid);
    // The new entry is looked for one place behind those counted at the start: 2 entries counted,
    // so index 3.
    EXPECT_TRUE(phone->reads().contains(QStringLiteral("telecom/pb/3.vcf")));
    // One read of the counter at the start and one after sending. The write moved the counter, and
    // storing the earlier value would make the next sync report our own entry as a change.
    EXPECT_EQ(phone->reads().count(QStringLiteral("telecom/pb/luid/cc.log")), 2);
    EXPECT_EQ(device.settings.value(QStringLiteral("Common.LogNumber-Contacts")).toString(),
              QString::number(phone->changeCounter()));

    // A later edit goes out as a Replace to that LUID.
    session.reset();
    // A session is created with the address of this user, so the old session is dropped before the
    // user is overwritten. The new one runs over the same link.
    user = irmctest::IrmcUser();
    session = QVIRMCSession::irmcSessionWithConnection(*link, &user);
    user.commands = std::make_shared<QVCommandArray>();
    user.commands->addObject(added, QVCommandArray::kReplace);
    EXPECT_EQ(sync(), 0);
    EXPECT_EQ(phone->writes().last(), QStringLiteral("telecom/pb/luid/%1.vcf").arg(added->sourceURI()));
    // Still 3 entries: the edit replaced the one made before instead of adding a second.
    EXPECT_EQ(phone->entries().size(), 3);
}

TEST_F(IrmcSessionTest, ANewEntryWhoseReadBackCannotBeTrustedKeepsItsTemporaryId)
{
    struct Case {
        const char* name;
        QByteArray infoLog; // empty: the phone's own
        bool listHoldsTheFirstEntry;
        bool readsBack;
    };
    // The index asked for is the count plus one. A count of 9 leads to index 10, where the phone
    // with its 3 entries has nothing; a count of 0 leads to index 1, the first entry.
    const Case cases[] = {
        // Without the count the index of the new entry is only a guess.
        {"no record count", "IEL:0x02\r\nDID:1\r\nMaximum-Records:100\r\n", false, false},
        // The phone has no entry at the index asked for: the sync goes on.
        {"read-back refused", "IEL:0x02\r\nDID:1\r\nTotal-Records:9\r\nMaximum-Records:100\r\n", false, true},
        // A count too small leads to another entry, whose LUID an item holds.
        {"read-back gives a LUID in use", "IEL:0x02\r\nDID:1\r\nTotal-Records:0\r\nMaximum-Records:100\r\n",
         true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        phone->setLevel4(false);
        fillPhone(2);
        // Nothing new on the phone: the count is not held against a read.
        QByteArray infoLog = c.infoLog;
        // The "DID:1" of the table is a placeholder for the phone's real id. If it stayed, the
        // database would seem to have changed, a slow sync would follow, and a count of 9 against
        // 2 cards would end it as a failed read.
        infoLog.replace(QByteArray("DID:1"), QByteArray("DID:" + phone->databaseID().toLatin1()));
        phone->setOverride(QStringLiteral("telecom/pb/info.log"), infoLog);
        storeAnchor(QString::number(phone->changeCounter()), phone->databaseID());
        user = irmctest::IrmcUser();
        open();
        if (c.listHoldsTheFirstEntry) {
            // Gives the LUID of the first entry to an item of the list. The read-back returns the
            // same LUID, and accepting it would leave two items pointing at one phone entry.
            list.addObject(contact(phone->entries().first().luid, QStringLiteral("Held")));
            user.list = &list;
        }
        auto added = contact(QStringLiteral("T-1"), QStringLiteral("Neu"));
        user.commands = std::make_shared<QVCommandArray>();
        user.commands->addObject(added, QVCommandArray::kAdd);
        EXPECT_EQ(sync(), 0);
        EXPECT_EQ(added->sourceURI(), QStringLiteral("T-1"));
        EXPECT_EQ(phone->entries().size(), 3) << "the entry went to the phone all the same";
        bool readBack = false;
        // Matches reads by index, such as telecom/pb/3.vcf. Names below luid/ and the logs do not
        // fit the pattern and so do not count as a read-back.
        for (const QString& read : phone->reads())
            readBack = readBack || QRegularExpression(QStringLiteral("^telecom/pb/\\d+\\.vcf$")).match(read).hasMatch();
        EXPECT_EQ(readBack, c.readsBack);
    }
}

TEST(IrmcReaders, AHugeChangeLogIsReadInLinearTime)
{
    // Four hundred thousand changes, each of its own LUID of seven digits,
    // and one LUID changed again. A reading that looks each LUID up among
    // those before it makes some 8 * 10^10 comparisons of LUIDs alike in
    // length, far past the hang guard; a linear one takes seconds.
    constexpr int kChanges = 400000;
    QByteArray lines("SN:0\r\nDID:1\r\nTotal-Records:1\r\n");
    // A generated line has 20 bytes: "M:", seven digits, "::", seven digits and the line end. The
    // 64 bytes more leave room for the two lines added after the loop.
    lines.reserve(lines.size() + qsizetype(kChanges) * 20 + 64);
    char line[32];
    // snprintf fills the buffer while the arguments are evaluated, before append copies from it,
    // and its return value is the length to copy. With the closing null a line takes 21 of the 32
    // bytes.
    for (int i = 0; i < kChanges; ++i)
        lines.append(line, std::snprintf(line, sizeof line, "M:%07d::%07d\r\n", i, i));
    // Repeats a change of 42 and deletes 7 after its change. The first must not make a second
    // entry, the second must take 7 out of the changed ones, so 400000 LUIDs leave 399999.
    lines += "M:0::0000042\r\nD:0::0000007\r\n";
    const QString text = QString::fromLatin1(lines);
    QElapsedTimer timer;
    timer.start();
    const QVIRMCChangeLog log = irmcChangeLog(text, true, nullptr);
    std::printf("[ figures ] change log of %d lines read in %lld ms\n", kChanges + 2,
                static_cast<long long>(timer.elapsed()));
    EXPECT_LT(timer.elapsed(), testing_support::kHangGuardMs);
    ASSERT_EQ(log.changed.size(), kChanges - 1) << "each LUID once, the deleted one left out";
    // Index 7 would belong to 0000007; as that one is deleted, 0000008 moves up into its place.
    EXPECT_EQ(log.changed.at(7), QStringLiteral("0000008")) << "in the order of their first change";
    EXPECT_EQ(log.changed.count(QStringLiteral("0000042")), 1);
    EXPECT_EQ(log.deleted, QStringList{QStringLiteral("0000007")});
}

TEST(IrmcReaders, AnEmptyFirstCardDoesNotHideTheCardsAfterIt)
{
    const QString book = QStringLiteral("BEGIN:VCARD\r\nVERSION:2.1\r\nEND:VCARD\r\n"
                                        "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Two;;;;\r\nX-IRMC-LUID:2\r\nEND:VCARD\r\n");
    const auto cards = irmcSplitPhonebook(book);
    ASSERT_TRUE(cards);
    // The empty card in front counts as a card of its own here, so the result is 2 and not 1.
    EXPECT_EQ(cards->size(), 2);
    // The same empty card standing alone is an empty phonebook. The result is a list without
    // elements, which differs from no result at all.
    EXPECT_EQ(irmcSplitPhonebook(QStringLiteral("BEGIN:VCARD\r\nVERSION:2.1\r\nEND:VCARD\r\n")), QStringList());
}

// --- codes and progress ---

TEST_F(IrmcSessionTest, EmptyAnswersEndWithTheirCodesAndTheAnchorStays)
{
    struct Case {
        const char* object;
        int result;
    };
    // An answer of zero bytes is told apart from an unusable text: the phonebook without data ends
    // with the same code as the counter without data, not with -1.
    const Case cases[] = {
        {"telecom/pb/info.log", QVIRMCSession::kNoDataInfo},
        {"telecom/pb/luid/cc.log", QVIRMCSession::kNoDataChangeLog},
        {"telecom/pb.vcf", QVIRMCSession::kNoDataChangeLog},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.object);
        TearDown();
        SetUp();
        // The foreign database id forces a slow sync, without which the case of telecom/pb.vcf
        // would not get as far as reading that object.
        storeAnchor(QStringLiteral("0"), QStringLiteral("OLD"));
        phone->setOverride(QString::fromLatin1(c.object), QByteArray());
        user = irmctest::IrmcUser();
        open();
        EXPECT_EQ(sync(), c.result);
        EXPECT_EQ(device.settings.value(QStringLiteral("Common.LogNumber-Contacts")).toString(), QStringLiteral("0"));
    }
}

TEST_F(IrmcSessionTest, CancelledJobOrStopEndsWith214)
{
    fillPhone(1);
    open();
    // The first way to stop: the user object reports the job as cancelled, and the session has to
    // notice it by itself while running.
    user.cancelled = true;
    EXPECT_EQ(sync(), QVBaseSession::kResultStopped);
    EXPECT_EQ(device.writes, 0);

    user = irmctest::IrmcUser();
    open();
    // The second way: the call merely starts the job and returns 0 for a good start. The stop
    // arrives before the run, so the final result has to come from runToEnd().
    EXPECT_EQ(session->performReadContacts(false), 0);
    session->stopSession();
    EXPECT_EQ(runToEnd(), QVBaseSession::kResultStopped);
    EXPECT_TRUE(logged(QStringLiteral("IrMC Session stopped by user")));
    EXPECT_EQ(device.writes, 0);
}

TEST_F(IrmcSessionTest, ProgressByStateAndWhileSending)
{
    fillPhone(3);
    open();
    user.commands = std::make_shared<QVCommandArray>();
    // Three commands of equal kind make the progress steps easy to compute: 1, 2 and 3 of 3 sent.
    for (const char* uri : {"1", "2", "3"})
        user.commands->addObject(contact(QLatin1String(uri), QStringLiteral("E")), QVCommandArray::kReplace);
    EXPECT_EQ(sync(true), 0);
    ASSERT_GE(user.percents.size(), 4);
    EXPECT_EQ(user.percents.at(0), 2.0f); // preparing
    EXPECT_EQ(user.percents.at(1), 8.0f); // change counter
    EXPECT_EQ(user.percents.at(3), 50.0f); // the list merges
    // 1 of 3 sent: 33 (integer division) x 0.45 + 52 = 66.85.
    EXPECT_TRUE(user.shown.contains(66)) << user.shown.size();
    // All 3 of 3 sent: 100 x 0.45 + 52 = 97. The shown values are whole numbers with the fraction
    // cut off, which is why 66.85 is looked for as 66.
    EXPECT_TRUE(user.shown.contains(97));
    EXPECT_EQ(session->noOfElemsToSend(), 3);
    EXPECT_EQ(session->indexOfCurrentSendingElem(), 3);
}

// --- end to end with the contacts list ---

namespace {

// A first (slow) sync brings the phone's entries into the list and sends the
// list's new contact; after the phone changed one entry and deleted another,
// a second sync is fast and moves exactly those changes.
class IrmcRoundTripTest : public IrmcSessionTest {
protected:
    // Settings of the phone and of the channel switch must be made before the call, since it opens
    // the session itself. The protocol is the one given to the list's own new contact.
    void slowThenFast(const char* identifier, const char* protocol)
    {
        fillPhone(3);
        open(identifier);
        auto mine = list.createNewElem(
            QStringLiteral("BEGIN:VCARD\r\nVERSION:2.1\r\nN:Mac;Maria\r\nTEL;CELL:+4930555\r\nEND:VCARD\r\n"),
            QStringLiteral("T-1"), QLatin1String(protocol), QString(), QString());
        mine->setProperty(0);
        list.addObject(mine);
        user.list = &list;
        user.merge = true;
        EXPECT_EQ(sync(), 0);
        EXPECT_FALSE(user.delivered.value(QStringLiteral("SyncML-IsFast")).toBool());
        EXPECT_EQ(phone->entries().size(), 4);
        EXPECT_EQ(mine->sourceURI(), phone->entries().last().luid);
        // After the merge, the phone's entries must be found in the list under their LUIDs; the
        // second sync relies on this to match its changes.
        for (const char* luid : {"1", "2", "3"})
            EXPECT_NE(list.objectForURI(QLatin1String(luid)), nullptr) << luid;

        // Both changes happen between the sessions, after the first one stored its counter, so
        // they are what the next change log contains.
        phone->modifyEntry(QStringLiteral("2"),
                           phonesim::IrmcPhone::card(QStringLiteral("Renamed"), QStringLiteral("+4930222")));
        phone->removeEntry(QStringLiteral("3"));
        session.reset();
        user = irmctest::IrmcUser();
        // The fresh user has lost list and merge setting, so both are set again; the list itself
        // keeps the LUIDs learned in the first sync.
        user.list = &list;
        user.merge = true;
        session = QVIRMCSession::irmcSessionWithConnection(*link, &user);
        // The second sync must write nothing: what came from the phone may not be sent back, and
        // the contact sent before may not go out again.
        const qsizetype writesBefore = phone->writes().size();
        EXPECT_EQ(sync(), 0);
        EXPECT_TRUE(user.delivered.value(QStringLiteral("SyncML-IsFast")).toBool());
        // Entry 4, which the first sync created, is missing here on purpose. The counter stored
        // after sending already covers it.
        EXPECT_EQ(itemSummary(user.items()), (QStringList{"Delete:3", "Replace:2"}));
        EXPECT_EQ(list.objectForURI(QStringLiteral("3")), nullptr);
        EXPECT_EQ(phone->writes().size(), writesBefore);
    }
};

} // namespace

TEST_F(IrmcRoundTripTest, SiemensIrMCSlowThenFast)
{
    slowThenFast("Siemens+S65", "Protocol Siemens IrMC");
}

// No App-Parameters (the new entry's LUID is read back), on the AT-switched
// codec that parks a Gigaset's channel.
TEST_F(IrmcRoundTripTest, GigasetSlowThenFast)
{
    // Both switches come before slowThenFast(), which opens the session and would otherwise meet a
    // phone with level 4.
    phone->setLevel4(false);
    switchSettings.isGigaset = true;
    slowThenFast("Gigaset+SL", "Protocol Gigaset");
}

// --- files ---

TEST_F(IrmcSessionTest, ListingRootGoesOneLevelDownAndStoresSortedLists)
{
    server.addFolder(QStringLiteral("/Pictures"));
    server.putFile(QStringLiteral("/Pictures/b.jpg"), "b");
    server.putFile(QStringLiteral("/Pictures/A.jpg"), "a");
    server.putFile(QStringLiteral("/Sounds/ring.mid"), "r");
    server.putFile(QStringLiteral("/readme.txt"), "t");
    server.putFile(QStringLiteral("/Pictures/Deep/x.jpg"), "x");
    open();
    // The old key must be gone afterwards: the listing replaces the content of the dictionary
    // instead of adding to it. The dictionary is filled during runToEnd(), so it has to live until
    // then.
    QVariantMap dict{{QStringLiteral("stale"), 1}};
    EXPECT_EQ(session->performGetDirectory({QStringLiteral("/")}, &dict), 0);
    EXPECT_EQ(runToEnd(), 0);
    // From the root the session also lists the folders directly below it. /Pictures/Deep lies two
    // levels down and gets no key of its own.
    EXPECT_EQ(dict.keys(), (QStringList{"/", "Pictures", "Sounds"}));
    QStringList names;
    // Collects the names in stored order, which ignores case: "b.jpg" stands before "Deep",
    // whereas a plain comparison of character codes would put the capital D first.
    for (const QVariant& entry : dict.value(QStringLiteral("Pictures")).toList())
        names.append(entry.toMap().value(QStringLiteral("name")).toString());
    // The parent-folder element is an entry too, without a name.
    EXPECT_EQ(names, (QStringList{"", "A.jpg", "b.jpg", "Deep"}));
    // Pictures, Sounds and readme.txt; the root has no parent-folder element to add a fourth.
    EXPECT_EQ(dict.value(QStringLiteral("/")).toList().size(), 3);
    // A file operation never touches the phonebook anchors.
    EXPECT_FALSE(device.settings.contains(QStringLiteral("Common.LogNumber-Contacts")));
}

TEST_F(IrmcSessionTest, BrokenListingsAreReadLenientlyAndBadNamesLeftOut)
{
    struct Case {
        const char* name;
        QByteArray xml;
        QStringList names; // empty: nothing stored
    };
    // In the first text the file element is never closed, yet both names are kept. In the second,
    // names that are empty, contain a slash or mean the current or parent folder are dropped, as
    // they do not name an entry of this folder.
    const Case cases[] = {
        {"not well-formed",
         "<folder-listing><file name=\"a.txt\" size=\"1\"><file name=\"B.txt\"/>",
         {"a.txt", "B.txt"}},
        {"bad names",
         "<folder-listing><file name=\"..\"/><file name=\"a/b\"/><folder name=\".\"/><file name=\"\"/>"
         "<file name=\"ok\"/></folder-listing>",
         {"ok"}},
        {"empty", "<folder-listing version=\"1.0\"></folder-listing>", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        server.addFolder(QStringLiteral("/Music"));
        server.setListingOverride(c.xml);
        user = irmctest::IrmcUser();
        open();
        QVariantMap dict;
        EXPECT_EQ(session->performGetDirectory({QStringLiteral("/Music")}, &dict), 0);
        EXPECT_EQ(runToEnd(), 0);
        QStringList names;
        for (const QVariant& entry : dict.value(QStringLiteral("Music")).toList())
            names.append(entry.toMap().value(QStringLiteral("name")).toString());
        EXPECT_EQ(names, c.names);
        // A listing without usable entries leaves no key behind, so a caller must not expect an
        // empty list under the folder's name.
        EXPECT_EQ(dict.contains(QStringLiteral("Music")), !c.names.isEmpty());
    }
}

TEST_F(IrmcSessionTest, DownloadUploadAndDelete)
{
    QTemporaryDir dir;
    server.putFile(QStringLiteral("/Pictures/a.jpg"), "JPEGDATA");
    server.putFile(QStringLiteral("/Pictures/empty.txt"), QByteArray());
    struct Case {
        const char* phonePath;
        QString macPath;
        int result;
        QByteArray written; // null: no file
    };
    // QByteArray("") is empty but not null, so the phone's empty file must still appear as a file
    // of zero bytes. The last path lies in a folder that does not exist, so the transfer may work
    // but the writing fails, and no file is left.
    const Case cases[] = {
        {"/Pictures/a.jpg", dir.filePath(QStringLiteral("a.jpg")), 0, "JPEGDATA"},
        {"/Pictures/empty.txt", dir.filePath(QStringLiteral("e.txt")), 0, QByteArray("")},
        {"/Pictures/a.jpg", QStringLiteral("/proc/no/such/a.jpg"), QVIRMCSession::kFileWriteFailed, QByteArray()},
    };
    // The fixture is not rebuilt in this loop, because the files put on the server above serve all
    // the cases and the deletion at the end.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.phonePath);
        user = irmctest::IrmcUser();
        open();
        EXPECT_EQ(session->performDownloadFile(QLatin1String(c.phonePath), c.macPath), 0);
        EXPECT_EQ(runToEnd(), c.result);
        QFile file(c.macPath);
        EXPECT_EQ(file.exists(), !c.written.isNull());
        if (!c.written.isNull() && file.open(QIODevice::ReadOnly))
            EXPECT_EQ(file.readAll(), c.written);
    }

    user = irmctest::IrmcUser();
    open();
    EXPECT_EQ(session->performUploadFile("NEW", QStringLiteral("/Pictures/new.jpg")), 0);
    EXPECT_EQ(runToEnd(), 0);
    EXPECT_EQ(server.files().value(QStringLiteral("/Pictures/new.jpg")), QByteArray("NEW"));

    user = irmctest::IrmcUser();
    open();
    EXPECT_EQ(session->performDeleteFile(QStringLiteral("/Pictures/a.jpg")), 0);
    EXPECT_EQ(runToEnd(), 0);
    EXPECT_FALSE(server.files().contains(QStringLiteral("/Pictures/a.jpg")));

    user = irmctest::IrmcUser();
    open();
    EXPECT_EQ(session->performDeleteFile(QStringLiteral("/Pictures/none.jpg")), 0);
    // The start of the deletion succeeds even though the file does not exist; the phone's refusal
    // shows up in the result of the run.
    EXPECT_NE(runToEnd(), 0);

    EXPECT_DOUBLE_EQ(QVIRMCSession::convertPercentForGetAction(50), 29.5);
}

// --- readers ---

TEST(IrmcReaders, AppParametersKeepWhatFitsTheData)
{
    struct Case {
        QByteArray bytes;
        QVariantMap fields;
        bool logged;
    };
    // A field is a tag byte, a length byte and that many bytes of value: 01 02 "1A" gives "1" =
    // "1A". A length of 5 with one byte left drops that field, keeps those before it and is
    // logged. The literals are split because a hex escape would otherwise swallow the digits after
    // it.
    const Case cases[] = {
        {QByteArray("\x01\x02"
                    "1A"
                    "\x02\x01"
                    "9",
                    7),
         {{"1", "1A"}, {"2", "9"}},
         false},
        {QByteArray("\x01\x02"
                    "1A"
                    "\x02\x05"
                    "9",
                    7),
         {{"1", "1A"}},
         true},
        {QByteArray("\x01", 1), {}, true},
        {QByteArray(), {}, false},
    };
    for (const Case& c : cases) {
        QStringList log;
        EXPECT_EQ(irmcAppParameters(c.bytes, &log), c.fields) << c.bytes.toHex().constData();
        EXPECT_EQ(!log.isEmpty(), c.logged);
    }
}

TEST(IrmcReaders, PlainFunctions)
{
    EXPECT_EQ(stringForLong(-12), QStringLiteral("-12"));
    // The cut is made at the first colon, so later ones stay in the value. A text without a colon
    // gives a null string, which differs from an empty value.
    EXPECT_EQ(getAfterColon(QStringLiteral("DID:a:b")), QStringLiteral("a:b"));
    EXPECT_TRUE(getAfterColon(QStringLiteral("none")).isNull());
    EXPECT_EQ(uriForVXData(QStringLiteral("BEGIN:VCARD\r\nVERSION:2.1\r\nN:A\r\nX-IRMC-LUID:3F\r\nEND:VCARD\r\n")),
              QStringLiteral("3F"));
    EXPECT_TRUE(uriForVXData(QStringLiteral("BEGIN:VCARD\r\nVERSION:2.1\r\nN:A\r\nEND:VCARD\r\n")).isEmpty());
    // A value that is not a number leaves its own field unset and does not spoil the lines after
    // it: maxRecords has no value, while 12 is still read.
    const QVIRMCInfoLog info = irmcInfoLog(
        QStringLiteral("IEL:0x10\r\nDID:77\r\nMaximum-Records:x\r\nTotal-Records:12\r\nHD:YES\r\n"), nullptr);
    EXPECT_EQ(info.databaseID, QStringLiteral("77"));
    EXPECT_FALSE(info.maxRecords);
    EXPECT_EQ(info.totalRecords, 12);
    EXPECT_EQ(info.hardDelete, true);
}
