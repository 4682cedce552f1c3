// Cards in forms other programs write: encoding words in any case, an empty
// parameter before the colon, a 2.1 photo marked with a bare "B", and lines
// the store cannot read, each read and then written over after a phone edit.
#include "desktopstore/ContactCard.h"
#include "desktopstore/ContentLines.h"
#include "platform/SyncChange.h"

#include "WarningCatcher.h"

#include <gtest/gtest.h>

using desktopstore::ContactItem;
using desktopstore::readContactCard;
using desktopstore::writeContactCard;

namespace {

const QByteArray kForeignPhotoBase64 = "/9j/4AAQSkZJRgABAQEASABIAAD/2wBDAAYEBQYFBAYGBQYHBwYIChAKCgkJChQODwwQFxQYGBcU";

QByteArray foreignCard21(const QByteArray& lines)
{
    return "BEGIN:VCARD\r\nVERSION:2.1\r\n" + lines + "END:VCARD\r\n";
}

QByteArray foreignCard30(const QByteArray& lines)
{
    return "BEGIN:VCARD\r\nVERSION:3.0\r\n" + lines + "END:VCARD\r\n";
}

// The card read, a field changed as a phone changes it, and written over
// the card.
QByteArray foreignCardAfterAPhoneEdit(const QByteArray& card, ContactItem* read = nullptr)
{
    std::optional<ContactItem> item = readContactCard(card, nullptr);
    if (!item)
        return {};
    item->contact.insert("job title", "Chef");
    if (read)
        *read = *item;
    return writeContactCard(*item, card);
}

} // namespace

// Parameter names and values are read in any case: the name of the encoding
// and of the character set, bare or named, in 2.1 and in 3.0. After a phone
// edit the file holds the decoded text, never the encoded one.
TEST(ContactCardForeignFormsTest, EncodingAndCharacterSetAreReadInAnyCase)
{
    const char* const names[] = {
        "N;CHARSET=utf-8;ENCODING=quoted-printable:M=C3=BCller;J=C3=BCrgen\r\n",
        "N;charset=UTF-8;encoding=Quoted-Printable:M=C3=BCller;J=C3=BCrgen\r\n",
        "N;Charset=Utf-8;quoted-printable:M=C3=BCller;J=C3=BCrgen\r\n",
        "N;CHARSET=iso-8859-1;ENCODING=quoted-printable:M=FCller;J=FCrgen\r\n",
        "N;charset=windows-1252;Encoding=QUOTED-PRINTABLE:M=FCller;J=FCr=\r\ngen\r\n",
    };
    for (const char* name : names) {
        for (const bool version21 : {true, false}) {
            SCOPED_TRACE(std::string(name) + (version21 ? " in 2.1" : " in 3.0"));
            const QByteArray lines = QByteArray(name) + "TEL;CELL:+4917055\r\n";
            const QByteArray card = version21 ? foreignCard21(lines) : foreignCard30(lines);
            QString error;
            const std::optional<ContactItem> item = readContactCard(card, &error);
            ASSERT_TRUE(item) << error.toStdString();
            EXPECT_EQ(item->contact.value("last name"), QString::fromUtf8("Müller"));
            EXPECT_EQ(item->contact.value("first name"), QString::fromUtf8("Jürgen"));
            ContactItem edited;
            const QByteArray written = foreignCardAfterAPhoneEdit(card, &edited);
            // A 2.1 card becomes 3.0 with its values decoded; a 3.0 card keeps
            // its unchanged line as written, its parameters with it.
            if (version21)
                EXPECT_FALSE(written.contains("=C3") || written.contains("=FC")) << written.constData();
            const std::optional<ContactItem> back = readContactCard(written, nullptr);
            ASSERT_TRUE(back) << written.constData();
            EXPECT_EQ(back->contact, edited.contact) << written.constData();
        }
    }
    // A text value of 2.1 that is no name: a note in lower-case words.
    const std::optional<ContactItem> note =
        readContactCard(foreignCard21("N:Lee;Ann\r\nNOTE;encoding=quoted-printable;charset=utf-8:Gr=C3=BC=C3=9Fe=0D=0Aaus Kiel\r\n"),
                        nullptr);
    ASSERT_TRUE(note);
    EXPECT_EQ(note->contact.value("notes"), QString::fromUtf8("Grüße\naus Kiel"));
}

// An empty parameter before the colon (Outlook writes "TEL;CELL;:") ends the
// parameters: the line is read, in 2.1 and in 3.0, and nothing is told of
// lines that do not parse.
TEST(ContactCardForeignFormsTest, AnEmptyParameterBeforeTheColonIsRead)
{
    const QByteArray lines = "N:Lee;Anna\r\nTEL;CELL;:+491701234567\r\n"
                             "ADR;HOME;PREF;:;;L\xC3\xA4mmerweg 12;Kleindorf;;98765;Deutschland\r\n"
                             "EMAIL;INTERNET;:anna@example.org\r\nURL;WORK;;:https://example.org/\r\n";
    for (const bool version21 : {true, false}) {
        SCOPED_TRACE(version21 ? "2.1" : "3.0");
        const QByteArray card = version21 ? foreignCard21(lines) : foreignCard30(QByteArray(lines).replace(";CELL;", ";TYPE=CELL;"));
        WarningCatcher warnings;
        QString error;
        const std::optional<ContactItem> item = readContactCard(card, &error);
        ASSERT_TRUE(item) << error.toStdString();
        EXPECT_EQ(warnings.matching(QStringLiteral("not parse")), QStringList());
        ASSERT_EQ(item->subRecords.size(), 4);
        EXPECT_EQ(item->subRecords[0].value("value"), "+491701234567");
        EXPECT_EQ(item->subRecords[0].value("type"), "mobile");
        EXPECT_EQ(item->subRecords[1].value("street"), QString::fromUtf8("Lämmerweg 12"));
        EXPECT_EQ(item->subRecords[1].value("city"), "Kleindorf");
        EXPECT_EQ(item->subRecords[1].value("postal code"), "98765");
        EXPECT_EQ(item->subRecords[1].value("country"), "Deutschland");
        EXPECT_EQ(item->subRecords[2].value("value"), "anna@example.org");
        EXPECT_EQ(item->subRecords[3].value("value"), "https://example.org/");
        // Written over after a phone edit: each number once, read back alike.
        ContactItem edited;
        const QByteArray written = foreignCardAfterAPhoneEdit(card, &edited);
        EXPECT_EQ(written.count("+491701234567"), 1) << written.constData();
        EXPECT_EQ(written.count("anna@example.org"), 1) << written.constData();
        const std::optional<ContactItem> back = readContactCard(written, nullptr);
        ASSERT_TRUE(back) << written.constData();
        EXPECT_EQ(back->subRecords, edited.subRecords) << written.constData();
    }
}

// A 2.1 photo marked with a bare "B" (a Windows address book's
// "PHOTO;JPEG;B:"), its base64 folded or on lines of their own, is a photo
// as "ENCODING=BASE64" is; written over after a phone edit, the file keeps it.
TEST(ContactCardForeignFormsTest, AVersion21PhotoMarkedBIsReadAndKept)
{
    const QByteArray photo = QByteArray::fromBase64(kForeignPhotoBase64);
    const QByteArray first = kForeignPhotoBase64.first(52);
    const QByteArray rest = kForeignPhotoBase64.sliced(52);
    const QByteArray photoLines[] = {
        "PHOTO;JPEG;B:\r\n " + first + "\r\n " + rest + "\r\n\r\n",
        "PHOTO;JPEG;B:" + first + "\r\n " + rest + "\r\n",
        "PHOTO;TYPE=JPEG;b:\r\n" + first + "\r\n" + rest + "\r\n\r\n",
        "PHOTO;B;JPEG:" + kForeignPhotoBase64 + "\r\n",
    };
    for (const QByteArray& lines : photoLines) {
        SCOPED_TRACE(lines.constData());
        const QByteArray card = foreignCard21("N:Lee;Ann\r\nTEL;CELL:+4917055\r\n" + lines);
        QString error;
        const std::optional<ContactItem> item = readContactCard(card, &error);
        ASSERT_TRUE(item) << error.toStdString();
        EXPECT_EQ(item->contact.value("image").toByteArray(), photo);
        const QByteArray written = foreignCardAfterAPhoneEdit(card);
        const std::optional<ContactItem> back = readContactCard(written, nullptr);
        ASSERT_TRUE(back) << written.constData();
        EXPECT_EQ(back->contact.value("image").toByteArray(), photo) << written.constData();
        EXPECT_EQ(back->contact.value("job title"), "Chef");
    }
    // A 3.0 card's bare "B" too, and a data: URI in any case.
    for (const QByteArray& line : {QByteArray("PHOTO;B;TYPE=JPEG:" + kForeignPhotoBase64),
                                   QByteArray("PHOTO:DATA:image/jpeg;BASE64," + kForeignPhotoBase64)}) {
        SCOPED_TRACE(line.constData());
        const std::optional<ContactItem> item = readContactCard(foreignCard30("FN:Ann\r\n" + line + "\r\n"), nullptr);
        ASSERT_TRUE(item);
        EXPECT_EQ(item->contact.value("image").toByteArray(), photo);
    }
}

// A photo line the store cannot read (its base64 broken) gives the contact
// no photo; written over after a phone edit, the file keeps the line as it
// was, in 2.1 and in 3.0.
TEST(ContactCardForeignFormsTest, ARewriteKeepsAPhotoLineItCouldNotRead)
{
    const QByteArray broken = "/9j/4AAQ*kZJR!gABAQEASABIAAD";
    const QByteArray cards[] = {
        foreignCard21("N:Lee;Ann\r\nPHOTO;JPEG;B:\r\n " + broken + "\r\n\r\n"),
        foreignCard21("N:Lee;Ann\r\nPHOTO;ENCODING=BASE64;TYPE=JPEG:" + broken + "\r\n"),
        foreignCard30("N:Lee;Ann;;;\r\nPHOTO;ENCODING=b;TYPE=JPEG:" + broken + "\r\n"),
    };
    for (const QByteArray& card : cards) {
        SCOPED_TRACE(card.constData());
        const std::optional<ContactItem> item = readContactCard(card, nullptr);
        ASSERT_TRUE(item);
        EXPECT_FALSE(item->contact.contains("image"));
        const QByteArray written = foreignCardAfterAPhoneEdit(card);
        EXPECT_TRUE(written.contains("\r\nPHOTO;")) << written.constData();
        EXPECT_TRUE(written.contains(broken)) << written.constData();
        EXPECT_TRUE(written.contains("\r\nTITLE:Chef\r\n")) << written.constData();
    }
}
