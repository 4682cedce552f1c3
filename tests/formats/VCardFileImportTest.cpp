/*
 * Runs vCard and calendar imports on files written into the test home, and on strings or bytes
 * given directly. Importing splits the input into one text per card, or per event or task, and
 * returns no value for input it cannot read but an empty list for input without items. Several
 * tests pass each text on to elemsForVCard or elemsForVCalendarString by itself, so an item must
 * carry all it needs, such as its time zone. The inputs vary in character set, line folding,
 * letter case and nesting, since any of these can put a cut or a decoded character in the wrong
 * place.
 */
#include "TestEnvironment.h"

#include "formats/VCalendar2ElemsParser.h"
#include "formats/VCardFileImport.h"
#include "formats/VCardReader.h"
#include "platform/SyncChange.h"
#include "platform/TextEncoding.h"

#include <QDir>
#include <QFile>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// Writes the bytes unchanged and returns the path. Truncating lets a loop reuse one name for each
// pass, and the local QFile closes on return, so the bytes are flushed before the importer opens
// the file. The open is checked with EXPECT because ASSERT returns void and cannot stand in a
// function that returns a value.
QString writeFile(const QString& name, const QByteArray& bytes)
{
    const QString folder = testing_support::testHome() + QStringLiteral("/import");
    QDir().mkpath(folder);
    const QString path = folder + u'/' + name;
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
    return path;
}

// The sample cards end at their marker without a line end, as imported items do, so a test can
// compare a whole item with the constant.
const QString kCard30 = QStringLiteral("BEGIN:VCARD\r\nVERSION:3.0\r\nN:Müller;Jörg;;;\r\nEND:VCARD");
const QString kCard21 = QStringLiteral("BEGIN:VCARD\r\nVERSION:2.1\r\nN:Müller;;;;\r\nEND:VCARD");
// UTF-8 but for a character cut short: read as UTF-8, the cut one replaced.
const QByteArray kBrokenUtf8 = "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:\xE4\xBC\x8A\xE8\x83\xBD \xE5\x9C\xAD\xE4\xB8\r\nEND:VCARD";
// ü is the byte 9F in Mac OS Roman, which Windows-1252 reads as Ÿ, so only the set named in the
// text leads to the right letter.
const QString kMacCard21 = QStringLiteral("BEGIN:VCARD\r\nVERSION:2.1\r\nN;CHARSET=MACINTOSH:Müller;;;;\r\nEND:VCARD");

TEST(VCardFileImport, SplitsCards)
{
    // The gaps between the cards mix CRLF and bare LF and differ in length; none of them may end
    // up in an item.
    const QString path = writeFile(QStringLiteral("three.vcf"),
                                   "BEGIN:VCARD\r\nN:A\r\nEND:VCARD\r\n\r\n\r\nBEGIN:VCARD\r\nN:B\r\nEND:VCARD\n\n"
                                   "BEGIN:VCARD\r\nN:C\r\nEND:VCARD\r\n");
    const auto items = importVCardsFromFile(path);
    // ASSERT stops the test here, since the lines below dereference the optional.
    ASSERT_TRUE(items.has_value());
    ASSERT_EQ(items->size(), 3);
    for (const QString& item : *items) {
        EXPECT_TRUE(item.startsWith(QStringLiteral("BEGIN:VCARD"))) << qPrintable(item);
        EXPECT_TRUE(item.endsWith(QStringLiteral("END:VCARD")));
    }
    EXPECT_TRUE(hasValidVCardFromFile(path));

    // A vCalendar anywhere is cut at its end first.
    const auto mixed = importVCardsFromString(QStringLiteral("BEGIN:VCARD\r\nEND:VCARD\r\nBEGIN:VCALENDAR\r\n"
                                                             "END:VCALENDAR\r\nBEGIN:VCARD\r\nEND:VCARD"));
    ASSERT_TRUE(mixed.has_value());
    // Two items come out, not three: the first card stays together with the calendar that follows
    // it, and only what comes after END:VCALENDAR is an item of its own.
    EXPECT_EQ(*mixed, (QStringList{QStringLiteral("BEGIN:VCARD\r\nEND:VCARD\r\nBEGIN:VCALENDAR\r\nEND:VCALENDAR"),
                                   QStringLiteral("BEGIN:VCARD\r\nEND:VCARD")}));
    // A null string counts as no input and gives no value; an empty one that is not null is input
    // without cards and gives an empty list.
    EXPECT_FALSE(importVCardsFromString(QString()).has_value());
    EXPECT_TRUE(importVCardsFromString(QStringLiteral(""))->isEmpty());

    // A card that never ends is dropped, yet the file itself was read: the list is there but
    // empty, and the file does not count as valid. The missing file below gives no list at all.
    const QString none = writeFile(QStringLiteral("none.vcf"), "BEGIN:VCARD\r\nN:A\r\n");
    ASSERT_TRUE(importVCardsFromFile(none).has_value());
    EXPECT_TRUE(importVCardsFromFile(none)->isEmpty());
    EXPECT_FALSE(hasValidVCardFromFile(none));
    const QString missing = testing_support::testHome() + QStringLiteral("/import/missing.vcf");
    EXPECT_FALSE(importVCardsFromFile(missing).has_value());
    EXPECT_FALSE(importVCalendarFromFile(missing).has_value());
    EXPECT_FALSE(hasValidVCardFromFile(missing));
}

// RFC 2426's own examples: names in any case, and an AGENT whose value is an
// escaped vCard, which is part of its card.
TEST(VCardFileImport, SplitsCardsAtTheirOwnEndLines)
{
    const QString frank = QStringLiteral(
        "BEGIN:vCard\r\nVERSION:3.0\r\nFN:Frank Dawson\r\nORG:Lotus Development Corporation\r\n"
        "TEL;TYPE=VOICE,MSG,WORK:+1-919-676-9515\r\nEMAIL;TYPE=INTERNET,PREF:Frank_Dawson@Lotus.com\r\n"
        "URL:http://home.earthlink.net/~fdawson\r\nEND:vCard");
    // The agent's "\\n" is a backslash and an n, not a line break, so its END:VCARD stands in the
    // middle of a folded line. Cutting there would lose John's second TEL and leave a broken rest.
    const QString withAgent = QStringLiteral(
        "begin:vcard\r\nversion:3.0\r\nN:Doe;John;;;\r\nFN:John Doe\r\n"
        "AGENT:BEGIN:VCARD\\nFN:Susan Thomas\\nTEL:+1-919-555-\r\n 1234\\nEMAIL\\;INTERNET:sthomas@host.com\\n"
        "END:VCARD\\n\r\nTEL:+1-919-555-0000\r\nend:vcard");
    // The two blanks after the last marker do not keep it from ending the card, and they are not
    // part of the item.
    const auto items = importVCardsFromString(frank + QStringLiteral("\r\n\r\n") + withAgent + QStringLiteral("  \r\n"));
    ASSERT_TRUE(items.has_value());
    EXPECT_EQ(*items, (QStringList{frank, withAgent}));
    // Items joined without a line end still end at their marker.
    const auto joined = importVCardsFromString(frank + withAgent);
    ASSERT_TRUE(joined.has_value());
    // The first marker runs straight into "begin:vcard" and still ends its card, whereas the S of
    // END:VCARDS below makes that line ordinary content.
    EXPECT_EQ(*joined, (QStringList{frank, withAgent}));
    // A marker that begins a line but goes on is no end either.
    const auto longer = importVCardsFromString(QStringLiteral("BEGIN:VCARD\r\nEND:VCARDS\r\nEND:VCARD\r\n"));
    ASSERT_TRUE(longer.has_value());
    EXPECT_EQ(*longer, QStringList{QStringLiteral("BEGIN:VCARD\r\nEND:VCARDS\r\nEND:VCARD")});
    // Both read as one card each, the agent's lines kept with John.
    QStringList names;
    for (const QString& item : *items) {
        const auto cards = elemsForVCard(item);
        // Exactly one card must come back; an agent read as a card of its own would make two.
        ASSERT_TRUE(cards && cards->size() == 1) << item.toStdString();
        // Joins the first name with the first phone number. Frank's card has no N, so his whole FN
        // serves as the first name. John's number must be his own 0000 one, although the agent's
        // TEL comes earlier in the text. A missing list or entry yields empty text here, so it
        // shows up as a mismatch below.
        names.append(cards->first().map().value(QStringLiteral("first name")).toString()
                     + cards->first().map().value(QStringLiteral("phone numbers")).toList().value(0).toMap()
                           .value(QStringLiteral("value")).toString());
    }
    EXPECT_EQ(names, (QStringList{QStringLiteral("Frank Dawson+1-919-676-9515"), QStringLiteral("John+1-919-555-0000")}));
}

TEST(VCardFileImport, FileEncodings)
{
    using platform::text::Encoding;
    struct Case {
        const char* name;
        QByteArray bytes;
        QString expected;
    };
    // The little-endian encoder writes no byte-order mark, so one row adds FF FE by hand and
    // another leaves it out. In the cp1252 row, 92 and 80 are ’ and €, where Latin-1 has only
    // control codes. The folded row splits é between C3 and A9, so the fold must be removed from
    // the bytes before they are decoded. For the cut character the expected text comes from
    // QString::fromUtf8 itself, which settles how the replacement looks.
    const Case cases[] = {
        {"utf16-bom.vcf", *platform::text::encode(kCard30, Encoding::Utf16), kCard30},
        {"utf16le-bom.vcf", QByteArray("\xFF\xFE") + *platform::text::encode(kCard30, Encoding::Utf16LE), kCard30},
        {"utf16be-no-bom.vcf", *platform::text::encode(kCard30, Encoding::Utf16BE), kCard30},
        {"utf16le-no-bom.vcf", *platform::text::encode(kCard30, Encoding::Utf16LE), kCard30},
        {"utf8-bom.vcf", "\xEF\xBB\xBF" + kCard30.toUtf8(), kCard30},
        {"utf8.vcf", kCard30.toUtf8(), kCard30},
        // Mac OS Roman only where the file names it; else Windows-1252, as
        // Linux and Windows programs write it, unless most of it is UTF-8.
        {"macroman.vcf", *platform::text::encode(kMacCard21, Encoding::MacRoman), kMacCard21},
        {"latin1.vcf", *platform::text::encode(kCard21, Encoding::Latin1), kCard21},
        {"cp1252.vcf", "BEGIN:VCARD\r\nVERSION:2.1\r\nN:O\x92Neil;\x80;;;\r\nEND:VCARD",
         QString::fromUtf8("BEGIN:VCARD\r\nVERSION:2.1\r\nN:O’Neil;€;;;\r\nEND:VCARD")},
        {"utf8-broken.vcf", kBrokenUtf8, QString::fromUtf8(kBrokenUtf8)},
        // Folded inside a character (as an exporter counting octets does).
        {"utf8-folded.vcf", "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Jos\xC3\r\n \xA9 M\xC3\xBCller\r\nNOTE:\xE6\n \x9D\x8E\r\nEND:VCARD\r\n",
         QString::fromUtf8("BEGIN:VCARD\r\nVERSION:3.0\r\nFN:José Müller\r\nNOTE:李\r\nEND:VCARD")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto items = importVCardsFromFile(writeFile(QString::fromLatin1(c.name), c.bytes));
        ASSERT_TRUE(items.has_value());
        // Comparing the whole list also shows that a byte-order mark is gone from the text and
        // that nothing follows END:VCARD.
        EXPECT_EQ(*items, QStringList{c.expected});
    }
}

TEST(VCardFileImport, AFifoOrAFolderIsRefusedWithoutWaiting)
{
    const QString folder = testing_support::testHome() + QStringLiteral("/import-special");
    // Makes a folder that is itself named like a card file, and with it the parent folder that the
    // FIFO below needs.
    QDir().mkpath(folder + QStringLiteral("/cards.vcf"));
    const QString fifo = folder + QStringLiteral("/pipe.vcf");
    // mkfifo fails if the name already exists, so the test home must not hold a pipe from an
    // earlier run.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // Opening a FIFO for reading would wait for a writer that never comes.
    EXPECT_FALSE(importVCardsFromFile(fifo).has_value());
    EXPECT_FALSE(hasValidVCardFromFile(fifo));
    EXPECT_FALSE(importVCardsFromFile(folder + QStringLiteral("/cards.vcf")).has_value());
}

TEST(VCardFileImport, SplitsCalendars)
{
    const QString path = writeFile(QStringLiteral("two.ics"),
                                   "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nSUMMARY:one\r\nEND:VEVENT\r\n"
                                   "BEGIN:VTIMEZONE\r\nTZID:X\r\nEND:VTIMEZONE\r\n"
                                   "BEGIN:VTODO\r\nSUMMARY:Caf\xC3\xA9\r\nEND:VTODO\r\nEND:VCALENDAR\r\n");
    const auto items = importVCalendarFromFile(path);
    ASSERT_TRUE(items.has_value());
    // Each event or task is wrapped in a calendar of its own that repeats the header, and unlike a
    // card it ends with a line end. The zone stands after the event and before the task, and goes
    // out with the task alone.
    EXPECT_EQ(*items,
              (QStringList{
                  QStringLiteral("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nSUMMARY:one\r\nEND:VEVENT\r\n"
                                 "END:VCALENDAR\r\n"),
                  QStringLiteral("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VTIMEZONE\r\nTZID:X\r\nEND:VTIMEZONE\r\n"
                                 "BEGIN:VTODO\r\nSUMMARY:Café\r\nEND:VTODO\r\nEND:VCALENDAR\r\n"),
              }));
    // A calendar without events or tasks is readable, so the result is an empty list rather than
    // no value.
    const auto none = importVCalendarFromFile(writeFile(QStringLiteral("none.ics"), "BEGIN:VCALENDAR\r\nEND:VCALENDAR"));
    ASSERT_TRUE(none.has_value());
    EXPECT_TRUE(none->isEmpty());
}

// A timetable exported as UTF-16 without a byte-order mark, in either byte
// order: each of its events is read.
TEST(VCardFileImport, CalendarFilesInUtf16WithoutAMark)
{
    using platform::text::Encoding;
    QString text = QStringLiteral("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//timetable//EN\r\n");
    // One arg call fills every %1, including the last digit of the day: the second event starts on
    // 20240602. The count must stay below ten for the dates to remain valid.
    for (int i = 1; i <= 3; ++i)
        text += QStringLiteral("BEGIN:VEVENT\r\nUID:lecture-%1\r\nSUMMARY:Vorlesung %1 – Hörsaal\r\n"
                               "DTSTART:2024060%1T080000Z\r\nEND:VEVENT\r\n").arg(i);
    text += QStringLiteral("END:VCALENDAR\r\n");
    for (const Encoding encoding : {Encoding::Utf16LE, Encoding::Utf16BE}) {
        SCOPED_TRACE(encoding == Encoding::Utf16LE ? "little-endian" : "big-endian");
        const QByteArray bytes = *platform::text::encode(text, encoding);
        const auto items = vCalendarTextsOfFileBytes(bytes);
        ASSERT_TRUE(items.has_value());
        ASSERT_EQ(items->size(), 3);
        // The middle item, index 1, is number 2 in the text; reading it shows that both cuts
        // around it are in the right place.
        const auto parsed = elemsForVCalendarString(items->at(1), nullptr);
        ASSERT_TRUE(parsed);
        const auto event = firstEventOrTask(*parsed);
        ASSERT_TRUE(event);
        EXPECT_EQ(event->value("summary").toString(), QStringLiteral("Vorlesung 2 – Hörsaal"));
        // The check named after vCards must accept a calendar file as well, here in the same
        // unmarked UTF-16.
        EXPECT_TRUE(hasValidVCardFromFile(writeFile(QStringLiteral("timetable.ics"), bytes)));
    }
}

// Calendar files in Latin-1 and Windows-1252, as Thunderbird and Mozilla
// Calendar write them without naming a set: each summary reads as written.
TEST(VCardFileImport, CalendarFilesThatAreNoUtf8)
{
    // The literal "St\xE4" is closed before "da" because d and a are hex digits and would be taken
    // into the escape. E5 and E4 are å and ä in both Latin-1 and Windows-1252; the last row's 92
    // and 80 are ’ and € in Windows-1252 alone.
    const struct {
        const char* name;
        QByteArray summary;
        QString expected;
    } cases[] = {
        {"thunderbird-latin1.ics", "Event Tv\xE5", QString::fromUtf8("Event Två")},
        {"mozilla-swedish.ics", "St\xE4" "da garaget", QString::fromUtf8("Städa garaget")},
        {"cp1252.ics", "Jane\x92s \x80 party", QString::fromUtf8("Jane’s € party")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = writeFile(QString::fromLatin1(c.name),
                                       "BEGIN:VCALENDAR\r\nPRODID:-//Mozilla.org/NONSGML Mozilla Calendar V1.1//EN\r\n"
                                       "VERSION:2.0\r\nBEGIN:VEVENT\r\nUID:t1\r\nSUMMARY:"
                                           + c.summary
                                           + "\r\nDTSTART:20240603T090000Z\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
        const auto items = importVCalendarFromFile(path);
        ASSERT_TRUE(items.has_value());
        ASSERT_EQ(items->size(), 1);
        const auto parsed = elemsForVCalendarString(items->first(), nullptr);
        ASSERT_TRUE(parsed);
        const auto event = firstEventOrTask(*parsed);
        ASSERT_TRUE(event);
        EXPECT_EQ(event->value("summary").toString(), c.expected);
    }
}

// A calendar file as Outlook writes one: its times name a zone the file
// defines, and a weekly meeting has one occurrence moved. Each item reads in
// that zone; the moved occurrence is an event of its own and its date an
// exception of the series, so the meeting shows once that week.
TEST(VCardFileImport, CalendarItemsKeepTheirZoneAndMovedOccurrences)
{
    // The zone is defined only in the file: UTC+3 from the last Sunday of October, UTC+4 from the
    // last Sunday of March. The June times therefore lie four hours ahead of UTC. The weekly
    // series falls on 3, 10, 17 and 24 June, and the second event shares its UID and replaces the
    // one on the 10th.
    const QString path = writeFile(
        QStringLiteral("outlook.ics"),
        "BEGIN:VCALENDAR\r\nPRODID:-//Microsoft Corporation//Outlook 16.0 MIMEDIR//EN\r\nVERSION:2.0\r\n"
        "BEGIN:VTIMEZONE\r\nTZID:Customized Time Zone\r\nBEGIN:STANDARD\r\nDTSTART:16010101T030000\r\n"
        "TZOFFSETFROM:+0400\r\nTZOFFSETTO:+0300\r\nRRULE:FREQ=YEARLY;BYDAY=-1SU;BYMONTH=10\r\nEND:STANDARD\r\n"
        "BEGIN:DAYLIGHT\r\nDTSTART:16010101T020000\r\nTZOFFSETFROM:+0300\r\nTZOFFSETTO:+0400\r\n"
        "RRULE:FREQ=YEARLY;BYDAY=-1SU;BYMONTH=3\r\nEND:DAYLIGHT\r\nEND:VTIMEZONE\r\n"
        "BEGIN:VEVENT\r\nUID:040000008200E00074C5B7101A82E008\r\nSUMMARY:Review\r\n"
        "DTSTART;TZID=\"Customized Time Zone\":20240603T090000\r\n"
        "DTEND;TZID=\"Customized Time Zone\":20240603T100000\r\nRRULE:FREQ=WEEKLY;COUNT=4;BYDAY=MO\r\n"
        "END:VEVENT\r\n"
        "BEGIN:VEVENT\r\nUID:040000008200E00074C5B7101A82E008\r\n"
        "RECURRENCE-ID;TZID=\"Customized Time Zone\":20240610T090000\r\nSUMMARY:Review (moved)\r\n"
        "DTSTART;TZID=\"Customized Time Zone\":20240611T140000\r\n"
        "DTEND;TZID=\"Customized Time Zone\":20240611T150000\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
    const auto items = importVCalendarFromFile(path);
    ASSERT_TRUE(items.has_value());
    // One item for the series and one for the moved occurrence; the zone definition is no item.
    ASSERT_EQ(items->size(), 2);
    QList<QVariantMap> events;
    for (const QString& text : *items) {
        const auto parsed = elemsForVCalendarString(text, nullptr);
        ASSERT_TRUE(parsed) << text.toStdString();
        const auto event = firstEventOrTask(*parsed);
        ASSERT_TRUE(event) << text.toStdString();
        events.append(*event);
    }
    // Takes a day of June 2024 and an hour in UTC. The meeting at 09:00 in the file's zone is
    // utc(3, 5).
    const auto utc = [](int d, int h) { return QDateTime(QDate(2024, 6, d), QTime(h, 0), QTimeZone::utc()); };
    EXPECT_EQ(events[0].value("start date").toDateTime(), utc(3, 5));
    EXPECT_EQ(events[0].value("end date").toDateTime(), utc(3, 6));
    // The file has no exception line. The date comes from the other event's RECURRENCE-ID, 10 June
    // 09:00 or 05:00 UTC, and since the item is parsed alone, its own text must already hold it.
    EXPECT_EQ(events[0].value("exception dates").toList(), QVariantList{utc(10, 5)}) << items->at(0).toStdString();
    EXPECT_EQ(events[1].value("summary").toString(), QStringLiteral("Review (moved)"));
    EXPECT_EQ(events[1].value("start date").toDateTime(), utc(11, 10));
    // The moved occurrence must not take over the weekly rule, or it would repeat as a second
    // series.
    EXPECT_FALSE(events[1].contains("recurrences"));
}

// Two calendar objects in one file (as calendar programs export a calendar
// of several sources): every event and task of both is an item of its own,
// and each item reads as its event or task.
TEST(VCardFileImport, EveryCalendarObjectOfAFileIsRead)
{
    const QString path = writeFile(QStringLiteral("objects.ics"),
                                   "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//A//EN\r\n"
                                   "BEGIN:VTIMEZONE\r\nTZID:Europe/London\r\nEND:VTIMEZONE\r\n"
                                   "BEGIN:VEVENT\r\nSUMMARY:one\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n"
                                   "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//B//EN\r\n"
                                   "BEGIN:VTIMEZONE\r\nTZID:Europe/Paris\r\nEND:VTIMEZONE\r\n"
                                   "BEGIN:VEVENT\r\nSUMMARY:two\r\nEND:VEVENT\r\n"
                                   "BEGIN:VTODO\r\nSUMMARY:three\r\nEND:VTODO\r\nEND:VCALENDAR\r\n");
    const auto items = importVCalendarFromFile(path);
    ASSERT_TRUE(items.has_value());
    ASSERT_EQ(items->size(), 3);
    // Listed in file order, which the items must keep. The size check above also keeps the index
    // below within these three entries.
    const std::pair<const char*, const QString&> expected[] = {
        {"one", platform::entity::Event}, {"two", platform::entity::Event}, {"three", platform::entity::Task}};
    for (qsizetype i = 0; i < items->size(); ++i) {
        const QString& text = items->at(i);
        // With exactly one begin and one end, no item runs across the border between the two
        // objects or carries a wrapper twice.
        EXPECT_EQ(text.count(QStringLiteral("BEGIN:VCALENDAR")), 1) << text.toStdString();
        EXPECT_EQ(text.count(QStringLiteral("END:VCALENDAR")), 1) << text.toStdString();
        const auto parsed = elemsForVCalendarString(text, nullptr);
        ASSERT_TRUE(parsed) << text.toStdString();
        const auto item = firstEventOrTask(*parsed);
        ASSERT_TRUE(item) << text.toStdString();
        EXPECT_EQ(item->value(QStringLiteral("summary")).toString(), QLatin1String(expected[i].first));
        EXPECT_EQ(item->value(platform::ISyncRecordEntityNameKey).toString(), expected[i].second);
    }
}

// The first event or task of an imported item's text; none when it does not read.
std::optional<QVariantMap> eventOfItem(const QString& text)
{
    const auto parsed = elemsForVCalendarString(text, nullptr);
    return parsed ? firstEventOrTask(*parsed) : std::nullopt;
}

// iCalendar escapes its texts (RFC 5545 3.3.11): an imported item reads them
// plain. vCalendar 1.0 has no such escapes, so its backslashes stay.
TEST(VCardFileImport, CalendarTextsAreReadWithoutTheirEscapes)
{
    // Both passes use the same event lines and change only VERSION, so the version alone decides
    // whether escapes are resolved.
    for (const char* version : {"2.0", "1.0"}) {
        SCOPED_TRACE(version);
        const QString path = writeFile(QStringLiteral("escapes.ics"),
                                       QByteArray("BEGIN:VCALENDAR\r\nPRODID:-//A//EN\r\nVERSION:") + version
                                           + "\r\nBEGIN:VEVENT\r\nUID:e1\r\nDTSTART:20240603T090000Z\r\n"
                                             "SUMMARY:Lunch\\, then talk\\; bring notes\r\n"
                                             "DESCRIPTION:Line one\\nline two\\Nthree \\\\ four\r\n"
                                             "LOCATION:Room 1\\, floor 2\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
        const auto items = importVCalendarFromFile(path);
        ASSERT_TRUE(items.has_value());
        ASSERT_EQ(items->size(), 1);
        const std::optional<QVariantMap> event = eventOfItem(items->at(0));
        ASSERT_TRUE(event);
        // Wrapped in a QByteArray so that the text is compared; two char pointers would compare as
        // addresses.
        if (QByteArray(version) == "1.0") {
            EXPECT_EQ(event->value("summary").toString(), QStringLiteral("Lunch\\, then talk\\; bring notes"));
            EXPECT_EQ(event->value("description").toString(), QStringLiteral("Line one\\nline two\\Nthree \\\\ four"));
            EXPECT_EQ(event->value("location").toString(), QStringLiteral("Room 1\\, floor 2"));
        } else {
            EXPECT_EQ(event->value("summary").toString(), QStringLiteral("Lunch, then talk; bring notes"));
            // Both \n and \N become a line break, and a doubled backslash becomes a single one.
            EXPECT_EQ(event->value("description").toString(), QStringLiteral("Line one\nline two\nthree \\ four"));
            EXPECT_EQ(event->value("location").toString(), QStringLiteral("Room 1, floor 2"));
        }
    }
}

// Exchange names its zone "(UTC+05:00) Ekaterinburg\, Karachi" in the
// VTIMEZONE, where the times' parameters cannot escape the comma: each item
// goes with that zone and reads in it.
TEST(VCardFileImport, AZoneWhoseNameEscapesItsCommasGoesWithTheItem)
{
    // The definition writes the name with "\," while the quoted parameters have a plain comma. The
    // two must be matched after unescaping, or the event would go out without its zone.
    const QString path = writeFile(
        QStringLiteral("exchange.ics"),
        "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:Microsoft Exchange Server 2010\r\nBEGIN:VTIMEZONE\r\n"
        "TZID:(UTC+05:00) Ekaterinburg\\, Karachi\r\nBEGIN:STANDARD\r\nDTSTART:16010101T000000\r\n"
        "TZOFFSETFROM:+0500\r\nTZOFFSETTO:+0500\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n"
        "BEGIN:VEVENT\r\nUID:x1\r\nSUMMARY:Call\r\n"
        "DTSTART;TZID=\"(UTC+05:00) Ekaterinburg, Karachi\":20240603T090000\r\n"
        "DTEND;TZID=\"(UTC+05:00) Ekaterinburg, Karachi\":20240603T100000\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
    const auto items = importVCalendarFromFile(path);
    ASSERT_TRUE(items.has_value());
    ASSERT_EQ(items->size(), 1);
    const std::optional<QVariantMap> event = eventOfItem(items->at(0));
    ASSERT_TRUE(event);
    // 09:00 at +05:00 is 04:00 UTC. The item is parsed without the rest of the file, so this
    // result needs the definition inside its text.
    EXPECT_EQ(event->value("start date").toDateTime(), QDateTime(QDate(2024, 6, 3), QTime(4, 0), QTimeZone::utc()))
        << items->at(0).toStdString();
}

} // namespace

// RFC 5545 folds a line by a line end and one blank, and the blank may be
// all the folded line holds ("\r\n \r\n"): Apple iCal writes one after its URL
// lines, feeds after a DESCRIPTION. Each event of the file reads whole.
TEST(VCardFileImport, FoldsThatHoldOnlyTheirBlank)
{
    const struct {
        const char* name;
        // In "inside a description" two folds follow each other. Each takes one line end and one
        // blank, so of the two blanks before "day" the second is text and gives "Match day".
        QByteArray folded;   // lines between SUMMARY and DTSTART
        QString description;
    } cases[] = {
        {"after a URL", "URL;VALUE=URI:http://example.com/\r\n \r\n", QString()},
        {"after a description", "DESCRIPTION:Match day\r\n \r\n", QStringLiteral("Match day")},
        {"inside a description", "DESCRIPTION:Match\r\n \r\n  day\r\n", QStringLiteral("Match day")},
        {"a tab", "DESCRIPTION:Match day\r\n\t\r\n", QStringLiteral("Match day")},
        {"LF alone", "URL:http://example.com/\n \n", QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Apple Computer\\, Inc//iCal 2.0//EN\r\n";
        for (int i = 1; i <= 2; ++i) {
            // The folded lines stand before DTSTART and DTEND. If the blank-only line were taken
            // for the end of the event's data, the times checked below would be missing.
            text += "BEGIN:VEVENT\r\nUID:fold-" + QByteArray::number(i) + "\r\nSUMMARY:Event " + QByteArray::number(i)
                + "\r\n" + c.folded + "DTSTART:2024060" + QByteArray::number(i) + "T090000Z\r\nDTEND:2024060"
                + QByteArray::number(i) + "T100000Z\r\nEND:VEVENT\r\n";
        }
        text += "END:VCALENDAR\r\n";
        const auto items = importVCalendarFromFile(writeFile(QStringLiteral("folds.ics"), text));
        ASSERT_TRUE(items.has_value());
        ASSERT_EQ(items->size(), 2);
        for (int i = 1; i <= 2; ++i) {
            const std::optional<QVariantMap> event = eventOfItem(items->at(i - 1));
            ASSERT_TRUE(event) << items->at(i - 1).toStdString();
            EXPECT_EQ(event->value("summary").toString(), QStringLiteral("Event %1").arg(i));
            // The rows with a URL have no description; the missing value converts to an empty
            // string, which equals the null QString of the table.
            EXPECT_EQ(event->value("description").toString(), c.description);
            EXPECT_EQ(event->value("start date").toDateTime(), QDateTime(QDate(2024, 6, i), QTime(9, 0), QTimeZone::utc()));
            EXPECT_EQ(event->value("end date").toDateTime(), QDateTime(QDate(2024, 6, i), QTime(10, 0), QTimeZone::utc()));
        }
    }
}
