/*
 * Builds a small SQL device database once per test suite and gives every test a freshly opened
 * handle to it. A test names a protocol, which is looked up in that database to get a description,
 * and the description steers how the contact is written. The card comes back as text, and the free
 * functions below take it apart by line, by prefix, by photo or by parsed property. Writing can
 * change the contact, so tests may also inspect it after the call.
 */
#pragma once

// The vCard writer tests' device database of phone and export protocols, the
// fixture that describes a protocol and writes a card for it, and helpers
// that read the written card back.
#include "ContactForms.h"
#include "DeviceDBTestSupport.h"

#include "device/QVSyncDeviceDB.h"
#include "device/QVSyncDeviceDescription.h"
#include "device/qvDeviceDB.h"
#include "formats/CARD_Parser.h"
#include "formats/RawVCardUtilities.h"
#include "formats/VCardGenerator.h"

#include <QBuffer>
#include <QImage>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace vcardgeneratortest {

// Each row sets just the columns its protocol is about. Sony7 and Sony5 differ only in the number
// of phones, 7 against 5, so a difference between their cards comes from that limit.
inline const char kRows[] = R"SQL(
INSERT INTO SyncML (SyncMLProtocol, VCardVersion, MaxNo_PhoneNumbers, MaxNo_Emails, MaxNo_URLs, MaxNo_Addresses,
    SyncMLPhotos, MaxPictureBytes)
    VALUES ('W21', '2.1', '10', '10', '10', '10', '1', '100000');
INSERT INTO SyncML (SyncMLProtocol, VCardVersion, MaxNo_PhoneNumbers, MaxNo_Emails, MaxNo_URLs, MaxNo_Addresses,
    SyncMLPhotos, MaxPictureBytes)
    VALUES ('W30', '3.0', '10', '10', '10', '10', '1', '100000');
INSERT INTO SyncML (SyncMLProtocol, VCardVersion, CopyCompanyToName) VALUES ('CopyCompany', '2.1', '1');
INSERT INTO SyncML (SyncMLProtocol, VCardVersion, MaxNo_PhoneNumbers) VALUES ('NoEmail', '2.1', '5');
INSERT INTO SyncML (SyncMLProtocol, VCardVersion, MaxNo_PhoneNumbers, Unique_PhoneNumberType, MaxNo_Emails,
    Unique_EmailType) VALUES ('Unique', '2.1', '5', '1', '5', '1');
INSERT INTO SyncML (SyncMLProtocol, VCardVersion, MaxNo_PhoneNumbers, MaxNo_Emails) VALUES ('Two', '2.1', '2', '2');
INSERT INTO SyncML (SyncMLProtocol, vxFormat, VCardVersion, MaxNo_PhoneNumbers, Unique_PhoneNumberType)
    VALUES ('Sony7', 'Sony', '2.1', '7', '1');
INSERT INTO SyncML (SyncMLProtocol, vxFormat, VCardVersion, MaxNo_PhoneNumbers, Unique_PhoneNumberType)
    VALUES ('Sony5', 'Sony', '2.1', '5', '1');
INSERT INTO SyncML (SyncMLProtocol, vxFormat, VCardVersion, MaxNo_PhoneNumbers, Unique_PhoneNumberType)
    VALUES ('Gigaset', 'Gigaset', '2.1', '5', '1');
INSERT INTO SyncML (SyncMLProtocol, ProtocolClass, VCardVersion, SyncMLPhotos, MaxPictureBytes)
    VALUES ('Siemens', 'BT-Siemens-IrMC', '2.1', '1', '100000');
INSERT INTO SyncML (SyncMLProtocol, ProtocolClass, VCardVersion, MaxNo_PhoneNumbers)
    VALUES ('Export-Test', 'Export', '2.1', '5');
INSERT INTO SyncML (SyncMLProtocol, ProtocolClass, VCardVersion, MaxNo_PhoneNumbers, MaxNo_Addresses)
    VALUES ('Export-Test30', 'Export', '3.0', '5', '5');
INSERT INTO SyncML (SyncMLProtocol, VCardVersion, SyncMLPhotos, MaxPictureBytes)
    VALUES ('SmallPhoto', '2.1', '1', '2000');
)SQL";

inline QVariantMap listParam(const QString& key, const QStringList& values)
{
    return {{QStringLiteral("Key"), key}, {QStringLiteral("Values"), QVariantList(values.cbegin(), values.cend())}};
}

inline QVariantList typeParams(const QStringList& words)
{
    // Every word becomes a map of its own: HOME and FAX give two "type" entries, not one entry
    // with two values. Comparisons with stored relations depend on this shape.
    QVariantList result;
    for (const QString& word : words)
        result.append(listParam(QStringLiteral("type"), {word}));
    return result;
}

inline QStringList linesOf(const QString& vCard)
{
    QString text = vCard;
    // CR LF is folded to CR first so that cards with either line end split alike. A lone LF is no
    // line end here and stays inside its line.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\r"));
    return text.split(u'\r', Qt::SkipEmptyParts);
}

inline QStringList linesStartingWith(const QString& vCard, const QString& prefix)
{
    QStringList result;
    for (const QString& line : linesOf(vCard)) {
        // Only the first physical line of a folded property can match, since continuation lines
        // start with a space.
        if (line.startsWith(prefix))
            result.append(line);
    }
    return result;
}

inline QByteArray imageBytes(const QImage& image, const char* format, int quality = -1)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, quality);
    return bytes;
}

// The photo's data, read back from its folded base64 lines.
inline QByteArray photoOf(const QString& vCard)
{
    QString base64;
    bool inPhoto = false;
    for (const QString& line : linesOf(vCard)) {
        if (line.startsWith(QLatin1String(kJPEGPhotoLineStart))) {
            inPhoto = true;
            // Assigning rather than appending means a later photo replaces an earlier one.
            base64 = line.mid(qsizetype(qstrlen(kJPEGPhotoLineStart)));
        } else if (inPhoto && line.startsWith(u' ')) {
            // The one space that marks a folded line is dropped, as it is not part of the data.
            base64 += line.mid(1);
        } else {
            inPhoto = false;
        }
    }
    return base64.isEmpty() ? QByteArray() : QByteArray::fromBase64(base64.toLatin1());
}

// Name and decoded value of each property, as the tokenizer reads the card.
using ReadProperties = std::vector<std::pair<std::string, std::string>>;
inline ReadProperties propertiesOf(const QString& vCard)
{
    ReadProperties props;
    CARD_ParserPolicy policy;
    policy.loneCREndsLine = true;               // 3.0 cards end their lines with CR alone
    CARD_Parser parser(policy);
    parser.setUserData(&props);
    // Parameters are ignored here, so types and encodings have to be checked on the card's text.
    parser.setPropHandler([](void* user, const char* name, const char**) {
        static_cast<ReadProperties*>(user)->emplace_back(name, std::string());
    });
    parser.setDataHandler([](void* user, const char* data, int len) {
        auto* read = static_cast<ReadProperties*>(user);
        // Data is appended because a value may arrive in several pieces. Anything before the first
        // property has no pair to go to and is dropped.
        if (data && !read->empty())
            read->back().second.append(data, std::size_t(len));
    });
    EXPECT_EQ(parser.parse(vCard.toUtf8(), true), 1);
    return props;
}

// The database file is shared by the whole suite through the static path, while the handle is made
// anew for each test.
class VCardGeneratorTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_path = buildTestDeviceDB(QStringLiteral("vcard-writer"), QString::fromUtf8(kRows));
        ASSERT_FALSE(s_path.isEmpty());
    }

    void SetUp() override
    {
        // The shared instance outlives a single test, so it is reset before and after each one to
        // keep state from passing between them.
        QVSyncDeviceDB::sharedSyncDeviceDB().reset();
        m_db = std::make_shared<qvDeviceDB>();
        ASSERT_TRUE(m_db->openDB(s_path));
    }
    void TearDown() override { QVSyncDeviceDB::sharedSyncDeviceDB().reset(); }

    QVSyncDeviceDescription describe(const QString& protocol)
    {
        QVSyncDeviceDescription description(m_db);
        // This is an EXPECT because the fatal ASSERT macros need a function that returns void.
        EXPECT_EQ(description.setupFromProtocol(protocol), 0);
        return description;
    }

    // The contact is taken by non-const reference because the writer records relations and sent
    // marks in it.
    QString write(VXDictionary& vx, const char* protocol, bool specifics = false, const QString& source = QString())
    {
        return createVCardForVXDict(&vx, describe(QString::fromLatin1(protocol)), specifics, true, source);
    }

    static inline QString s_path;
    std::shared_ptr<qvDeviceDB> m_db;
};

} // namespace vcardgeneratortest
