/*
 * Exercises the reader that turns one item of vCard-like text into a dictionary: its type mapping,
 * its refusals, nested items, the position it reports and the time it takes. Small helpers wrap
 * property lines into a card, run VXXX2ElemsParser once and pick the types out of a list. A
 * refused text gives an empty optional, so the tests assert the result before they use it. Texts
 * that hold several items also go through elemsForVXXXString, which returns a list.
 */
#include "formats/VCardItemReader.h"
#include "formats/VCardGenerator.h"
#include "foundation/NamedLog.h"

#include <QDate>
#include <QFile>

#include <cstring>

#include <gtest/gtest.h>

using namespace contactkey;

namespace {

// The parser lives only for this call. A test that needs itemType() or nextPosition() has to keep
// a parser of its own.
std::optional<VCardDictionary> readItem(const QString& text, long long at = 0)
{
    return VXXX2ElemsParser(text, at).getItem();
}

QString itemCard(const char* lines)
{
    return QStringLiteral("BEGIN:VCARD\r\nVERSION:2.1\r\n") + QString::fromUtf8(lines)
           + QStringLiteral("END:VCARD\r\n");
}

// An entry without a type adds an empty string, so the result keeps one element for each entry of
// the list.
QStringList typesOf(const VCardDictionary& dict, const char* listKey)
{
    QStringList types;
    for (const QVariant& entry : dict.map().value(QLatin1String(listKey)).toList())
        types.append(entry.toMap().value(QStringLiteral("type")).toString());
    return types;
}

TEST(VCardItemReader, ListTypesAndValues)
{
    struct Case {
        const char* lines;
        const char* listKey;
        QStringList types;
    };
    // Entries that name no place take a type from their position: plain EMAIL lines become home,
    // work and other, while a third plain TEL stays work. The order of the words does not matter,
    // as "FAX;HOME" is "home fax", and CELL with HOME is "mobile".
    const Case cases[] = {
        {"TEL;TYPE=WORK;TYPE=FAX:1\r\nTEL;FAX;HOME:2\r\nTEL;CELL;HOME:3\r\n", kPhoneNumbers,
         {QStringLiteral("work fax"), QStringLiteral("home fax"), QStringLiteral("mobile")}},
        {"EMAIL:a\r\nEMAIL:b\r\nEMAIL:c\r\n", kEmailAddresses,
         {QStringLiteral("home"), QStringLiteral("work"), QStringLiteral("other")}},
        {"EMAIL:a\r\nEMAIL;INTERNET;PREF:b\r\n", kEmailAddresses, {QStringLiteral("home"), QStringLiteral("work")}},
        {"TEL:1\r\nTEL:2\r\nTEL:3\r\n", kPhoneNumbers,
         {QStringLiteral("home"), QStringLiteral("work"), QStringLiteral("work")}},
        {"item2.URL:http://x\r\n", kURLs, {QStringLiteral("home")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        const auto item = readItem(itemCard(c.lines));
        ASSERT_TRUE(item);
        EXPECT_EQ(typesOf(*item, c.listKey), c.types);
    }
    struct ValueCase {
        const char* lines;
        const char* key;
        QVariant value;
    };
    // An empty QVariant stands for a missing key: the six-digit birthday is not taken as a date.
    // In the ADR row it is unused, because the loop checks that address by its parts.
    const ValueCase values[] = {
        {"BDAY:1970-12-24T00:00\r\n", kBirthday, QDate(1970, 12, 24)},
        {"BDAY:19701224T120000\r\n", kBirthday, QDate(1970, 12, 24)},
        {"BDAY:701224\r\n", kBirthday, QVariant()},
        {"NOTE:a\\nb\r\n", kNotes, QStringLiteral("a\nb")},
        {"ADR;HOME:PO 1;Flat 2;Main St 3;Town;;12;Land\r\n", kStreetAddresses, QVariant()},
    };
    for (const ValueCase& c : values) {
        SCOPED_TRACE(c.lines);
        const auto item = readItem(itemCard(c.lines));
        ASSERT_TRUE(item);
        if (std::strcmp(c.key, kStreetAddresses) == 0) {
            // The street's lines come back in the order they are written:
            // extended address, post-office box, street.
            const QVariantMap address = item->map().value(QLatin1String(c.key)).toList().value(0).toMap();
            EXPECT_EQ(address.value(QLatin1String(kStreet)), QStringLiteral("Flat 2\rPO 1\rMain St 3"));
            EXPECT_EQ(address.value(QLatin1String(kPostalCode)), QStringLiteral("12"));
        } else {
            EXPECT_EQ(item->map().value(QLatin1String(c.key)), c.value);
        }
    }
}

TEST(VCardItemReader, RefusalsAndMismatchedEnd)
{
    // Here a ";" right before the ":" refuses the whole item, whereas elemsForVCard accepts the
    // same line and keeps its value.
    EXPECT_FALSE(readItem(itemCard("X;:y\r\n")));
    // The log has to be open first, since the mismatch is looked up in its file.
    ASSERT_TRUE(QVLogCreateAndOpen(QLatin1String(qvlog::kXT)));
    const auto logged = [] {
        QFile log(QVPathForLogFile(QStringLiteral("XT.log")));
        return log.open(QIODevice::ReadOnly)
                   ? log.readAll().count("EndItem has a big problem: BEGIN:VCARD is ended with END:VCALENDAR")
                   : 0;
    };
    // The log may already hold such lines, so only the difference counts: one refused text adds
    // one.
    const auto before = logged();
    EXPECT_FALSE(readItem(QStringLiteral("BEGIN:VCARD\r\nN:A\r\nEND:VCALENDAR\r\n")));
    EXPECT_EQ(logged(), before + 1);
    EXPECT_FALSE(readItem(QStringLiteral("N:A\r\n")));
}

TEST(VCardItemReader, NestedItemsAndPositions)
{
    const QString message = QStringLiteral("BEGIN:VMSG\r\nVERSION:1.1\r\nBEGIN:VCARD\r\nN:Doe;Jo\r\nTEL:1\r\n"
                                           "END:VCARD\r\nBEGIN:VENV\r\nBEGIN:VBODY\r\nDate:1.1.2020\r\nHello\r\n"
                                           "END:VBODY\r\nEND:VENV\r\nEND:VMSG\r\n");
    VXXX2ElemsParser reader(message, 0);
    const auto item = reader.getItem();
    ASSERT_TRUE(item);
    // The type is that of the outer item, not of the card or body inside it.
    EXPECT_EQ(reader.itemType(), QStringLiteral("VMSG"));
    EXPECT_EQ(item->map().value(QStringLiteral("VERSION")), QStringLiteral("1.1"));
    EXPECT_EQ(item->map().value(QStringLiteral("VCARD")).toMap().value(QLatin1String(kFirstName)),
              QStringLiteral("Jo"));
    const QVariantMap body = item->map().value(QStringLiteral("VENV")).toMap().value(QStringLiteral("VBODY")).toMap();
    EXPECT_EQ(body.value(QStringLiteral("Date")), QStringLiteral("Date:1.1.2020"));
    EXPECT_EQ(body.value(QStringLiteral("Message")), QStringLiteral("Hello\r\n"));
    // Nothing follows the outer item, so the position is 0. A caller that loops has to take this
    // as the end, because reading from 0 would give the first item again.
    EXPECT_EQ(reader.nextPosition(), 0);

    // Two cards: the second reader starts at the line end after the first.
    const QString first = itemCard("N:A;;;;\r\n");
    const QString two = first + itemCard("N:B;;;;\r\n");
    VXXX2ElemsParser one(two, 0);
    ASSERT_TRUE(one.getItem());
    // The position is one byte short of the first card's UTF-8 size, which is the LF of its last
    // line. The next reader has to step over it before BEGIN:VCARD.
    EXPECT_EQ(one.nextPosition(), first.toUtf8().size() - 1);
    const auto second = readItem(two, one.nextPosition());
    ASSERT_TRUE(second);
    EXPECT_EQ(second->map().value(QLatin1String(kLastName)), QStringLiteral("B"));
    // The 3.0 text's lone CRs end lines.
    const QVariantList items = elemsForVXXXString(QStringLiteral("BEGIN:VCARD\rVERSION:3.0\rN:A;;;;\rEND:VCARD\r"
                                                                 "BEGIN:VCARD\rVERSION:3.0\rN:B;;;;\rEND:VCARD\r"));
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items.at(1).toMap().value(QStringLiteral("Type")), QStringLiteral("VCARD"));
    EXPECT_EQ(items.at(1).toMap().value(QStringLiteral("Element")).toMap().value(QLatin1String(kLastName)),
              QStringLiteral("B"));
}

// A text of many nested items, or of bodies that never end, is read in its
// length: each nested item joins its list where the list is held, and a body
// without its end line has it looked for once. (A copy of the list at each
// item, or a search to the text's end at each body, runs this test past the
// hang guard.)
TEST(VCardItemReader, ManyNestedItemsAndBodiesWithoutEndAreReadInTheTextsLength)
{
    constexpr int kNested = 60'000;
    QString message = QStringLiteral("BEGIN:VMSG\r\nVERSION:1.1\r\n");
    message.reserve(message.size() + 32 * kNested);
    for (int i = 0; i < kNested; ++i)
        message += QStringLiteral("BEGIN:VCARD\r\nN:Lee;Ann\r\nEND:VCARD\r\n");
    message += QStringLiteral("END:VMSG\r\n");
    // A nested item that is alone of its type is a map, as in the test above; several of one type
    // form a list. Its size shows that no card replaced another.
    const auto nested = VXXX2ElemsParser(message, 0).getItem();
    ASSERT_TRUE(nested);
    EXPECT_EQ(nested->map().value(QStringLiteral("VCARD")).toList().size(), kNested);

    // At 13 characters each, these bodies make 5.2 million characters. Searching to the end from
    // every one would pass over about a million million.
    constexpr int kBodies = 400'000;
    QString unended = QStringLiteral("BEGIN:VMSG\r\nVERSION:1.1\r\nBEGIN:VENV\r\n");
    unended.reserve(unended.size() + 16 * kBodies);
    for (int i = 0; i < kBodies; ++i)
        unended += QStringLiteral("BEGIN:VBODY\r\n");
    unended += QStringLiteral("END:VENV\r\nEND:VMSG\r\n");
    const QVariantList items = elemsForVXXXString(unended);
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items.first().toMap().value(QStringLiteral("Type")), QStringLiteral("VMSG"));
}

TEST(VCardItemReader, Helpers)
{
    EXPECT_TRUE(VXXX2ElemsParser::isCalendarType(QStringLiteral("VTODO")));
    EXPECT_FALSE(VXXX2ElemsParser::isCalendarType(QStringLiteral("VCARD")));
    // Only a quoted-printable line is joined: its "=" goes together with the CR LF or LF behind
    // it, giving "abc". In the plain NOTE the "=" is text and the line end stays.
    EXPECT_EQ(stringFixLineBreaks(QStringLiteral("N;QUOTED-PRINTABLE:a=\r\nb=\nc\r\nNOTE:x=\r\ny")),
              QStringLiteral("N;QUOTED-PRINTABLE:abc\r\nNOTE:x=\r\ny"));
    EXPECT_EQ(stringFixLineBreaks(QStringLiteral("NOTE:x=\r\ny")), QStringLiteral("NOTE:x=\r\ny"));
    // The line break between the two parts belongs to neither of them.
    EXPECT_EQ(VXXX2ElemsParser::separateDateLine(QStringLiteral("Date:x\r\nrest")),
              (std::pair{QStringLiteral("Date:x"), QStringLiteral("rest")}));
}

} // namespace
