/*
 * Checks the conversion of contacts between phone entries and item forms against a test device
 * database whose rows set each protocol's limits. Reading turns an entry into a card; writing
 * turns a form into an entry, with the protocol's description deciding fields, limits and types.
 * Writing also changes the form: it stores relations, the type parameters under which a sub-record
 * went to the phone, and a list of sent ids, and later writes build on those relations. The round
 * trips at the end join both directions and write twice to show that the result is stable.
 */
#include "ContactForms.h"
#include "DeviceDBTestSupport.h"

#include "device/QVSyncDeviceDB.h"
#include "device/QVSyncDeviceDescription.h"
#include "device/qvDeviceDB.h"
#include "formats/MotorolaContactGenerator.h"
#include "formats/MotorolaContactReader.h"
#include "formats/VCardReader.h"
#include "formats/VCardRelations.h"
#include "foundation/NamedLog.h"
#include "foundation/QuickLog.h"
#include "platform/Paths.h"

#include <QDate>
#include <QFile>
#include <QUrl>

#include <gtest/gtest.h>

using namespace contactforms;
using namespace contactkey;

namespace {

// The MaxNo columns cap the entries per list and the Unique columns ask for each type just once.
// Unique5 and UniqueOne differ only in their cap, 5 against 1, which shows how free slots are
// filled.
const char kRows[] = R"SQL(
INSERT INTO SyncML (SyncMLProtocol, VCardVersion, MaxNo_PhoneNumbers, MaxNo_Emails, MaxNo_URLs, MaxNo_Addresses,
    Unique_PhoneNumberType, Unique_EmailType, Unique_AddressType)
    VALUES ('Protocol LG Test', '2.1', '5', '2', '1', '2', '1', '1', '1');
INSERT INTO SyncML (SyncMLProtocol, VCardVersion, MaxNo_PhoneNumbers, MaxNo_Emails, MaxNo_URLs, MaxNo_Addresses,
    Unique_PhoneNumberType, Unique_EmailType, Unique_URLType)
    VALUES ('Protocol Motorola V3 Series', '2.1', '7', '2', '1', '2', '1', '1', '1');
INSERT INTO SyncML (SyncMLProtocol, VCardVersion, MaxNo_PhoneNumbers, MaxNo_Emails, MaxNo_URLs, MaxNo_Addresses)
    VALUES ('Plain', '2.1', '3', '2', '2', '2');
INSERT INTO SyncML (SyncMLProtocol, VCardVersion, MaxNo_PhoneNumbers, Unique_PhoneNumberType)
    VALUES ('UniqueOne', '2.1', '1', '1');
INSERT INTO SyncML (SyncMLProtocol, VCardVersion, MaxNo_PhoneNumbers, Unique_PhoneNumberType)
    VALUES ('Unique5', '2.1', '5', '1');
INSERT INTO SyncML (SyncMLProtocol, VCardVersion, CopyCompanyToName, MaxNo_PhoneNumbers)
    VALUES ('CopyCompany', '2.1', '1', '1');
)SQL";

const QString kLG = QStringLiteral("Protocol LG Test");
const QString kMoto = QStringLiteral("Protocol Motorola V3 Series");

QVariantMap param(const QString& key, const QString& value)
{
    return relationDictionary(key, value);
}

// Keeps the order of the words. The tests compare these lists element by element, so HOME, FAX is
// not the same as FAX, HOME.
QVariantList typeParams(const QStringList& words)
{
    QVariantList params;
    for (const QString& word : words)
        params.append(param(QStringLiteral("type"), word));
    return params;
}

// Uses EXPECT with a fallback because gtest's ASSERT macros need a function returning void. After
// a failed read the test is marked as failed and goes on with an empty card.
VCardDictionary readEntry(const QVariantMap& entry)
{
    const auto card = vCardDictionaryForMotorolaContact(entry);
    EXPECT_TRUE(card.has_value());
    return card.value_or(VCardDictionary());
}

// An absent list or entry yields an empty map, so callers can query the result without checking
// first.
QVariantMap firstOf(const VCardDictionary& card, const char* listKey)
{
    return card.map().value(QLatin1String(listKey)).toList().value(0).toMap();
}

// Builds the database file once for the suite and opens it anew for each test. Descriptions are
// made per call from that database, so a test can write the same contact for several protocols.
class MotorolaContactConverterTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_path = buildTestDeviceDB(QStringLiteral("moto-contacts"), QString::fromUtf8(kRows));
        ASSERT_FALSE(s_path.isEmpty());
    }
    void SetUp() override
    {
        // Reset before opening and again in TearDown, so that no shared database is carried over
        // from one test to the next.
        QVSyncDeviceDB::sharedSyncDeviceDB().reset();
        m_db = std::make_shared<qvDeviceDB>();
        ASSERT_TRUE(m_db->openDB(s_path));
    }
    void TearDown() override { QVSyncDeviceDB::sharedSyncDeviceDB().reset(); }

    QVSyncDeviceDescription describe(const QString& protocol)
    {
        QVSyncDeviceDescription description(m_db);
        EXPECT_EQ(description.setupFromProtocol(protocol), 0);
        return description;
    }
    // The call changes the form: relations and the sent list are updated on vx, so tests that
    // write one contact several times take a new copy of the builder's form for each.
    QVariantMap write(VXDictionary& vx, const QString& protocol)
    {
        return createMotoDictForVXDict(&vx, describe(protocol));
    }
    // Phone entry -> item form -> phone entry.
    QVariantMap roundTrip(const QVariantMap& entry, const QString& protocol, VXDictionary* form = nullptr)
    {
        VXDictionary vx = vCardDictionary2VXDictionary(readEntry(entry), QStringLiteral("1"));
        const QVariantMap written = write(vx, protocol);
        // Copied after the write, so the caller gets the form together with the relations and sent
        // marks just stored; a second write from it then starts from remembered entries.
        if (form)
            *form = vx;
        return written;
    }
    // An entry without the field adds an empty string, which keeps the result in step with the
    // entries by position.
    static QStringList values(const QVariantMap& dict, const char* key, const char* field = "value")
    {
        QStringList result;
        for (const QVariant& entry : dict.value(QLatin1String(key)).toList())
            result.append(entry.toMap().value(QLatin1String(field)).toString());
        return result;
    }

    static inline QString s_path;
    std::shared_ptr<qvDeviceDB> m_db;
};

// --- reading ------------------------------------------------------------------

TEST_F(MotorolaContactConverterTest, PhoneTypesReadAsTypesAndTypeParameters)
{
    struct Case {
        QVariant phoneType;
        const char* stored;
        QStringList params;
    };
    // The phone has one word for fax, and it is read as "home fax" with two parameters, HOME and
    // FAX. The mobile type becomes CELL. An unknown word, no type at all and a number as type give
    // an empty type and no parameters, yet the phone number itself is kept.
    const Case cases[] = {
        {QStringLiteral("work"), "work", {QStringLiteral("WORK")}},
        {QStringLiteral("home"), "home", {QStringLiteral("HOME")}},
        {QStringLiteral("mobile"), "mobile", {QStringLiteral("CELL")}},
        {QStringLiteral("main"), "main", {QStringLiteral("MAIN")}},
        {QStringLiteral("fax"), "home fax", {QStringLiteral("HOME"), QStringLiteral("FAX")}},
        {QStringLiteral("pager"), "pager", {QStringLiteral("PAGER")}},
        {QStringLiteral("videocall"), "videocall", {QStringLiteral("VIDEOCALL")}},
        {QStringLiteral("other"), "other", {QStringLiteral("OTHER")}},
        {QStringLiteral("unknown"), "", {}},
        {QVariant(), "", {}},
        {42, "", {}},
    };
    for (const Case& c : cases) {
        QVariantMap phone{{QStringLiteral("value"), QStringLiteral("+491701")}};
        // The invalid QVariant stands for an entry that has no type key at all, which is a
        // different input from a type of the wrong kind such as 42.
        if (c.phoneType.isValid())
            phone.insert(QStringLiteral("type"), c.phoneType);
        const QVariantMap entry = firstOf(readEntry({{QStringLiteral("phone"), QVariantList{phone}}}), kPhoneNumbers);
        SCOPED_TRACE(c.phoneType.toString().toStdString());
        EXPECT_EQ(entry.value(QStringLiteral("value")).toString(), QStringLiteral("+491701"));
        EXPECT_EQ(entry.value(QStringLiteral("type")), QVariant(QString::fromLatin1(c.stored)));
        EXPECT_EQ(entry.value(QStringLiteral("PARAMS")).toList(), typeParams(c.params));
    }
}

TEST_F(MotorolaContactConverterTest, EmailUrlAndAddressEntries)
{
    const auto email = [](const QVariant& type) {
        QVariantMap e{{QStringLiteral("value"), QStringLiteral("a@example.org")}};
        if (type.isValid())
            e.insert(QStringLiteral("type"), type);
        return firstOf(readEntry({{QStringLiteral("email"), QVariantList{e}}}), kEmailAddresses);
    };
    EXPECT_EQ(email(QStringLiteral("home")).value(QStringLiteral("type")).toString(), QStringLiteral("home"));
    EXPECT_EQ(email(QStringLiteral("home")).value(QStringLiteral("PARAMS")).toList(),
              typeParams({QStringLiteral("HOME")}));
    EXPECT_EQ(email(QStringLiteral("work")).value(QStringLiteral("PARAMS")).toList(),
              typeParams({QStringLiteral("WORK")}));
    // The word internet is not kept as a type, so it falls back to other, while a missing type
    // below stays missing and gets no parameter.
    EXPECT_EQ(email(QStringLiteral("internet")).value(QStringLiteral("type")).toString(), QStringLiteral("other"));
    EXPECT_EQ(email(QStringLiteral("internet")).value(QStringLiteral("PARAMS")).toList(),
              typeParams({QStringLiteral("OTHER")}));
    EXPECT_FALSE(email(QVariant()).contains(QStringLiteral("type")));
    EXPECT_TRUE(email(QVariant()).value(QStringLiteral("PARAMS")).toList().isEmpty());

    const QVariantMap url = firstOf(
        readEntry({{QStringLiteral("url"),
                    QVariantList{QVariantMap{{QStringLiteral("value"), QStringLiteral("http://x.org")},
                                             {QStringLiteral("type"), QStringLiteral("other")}}}}}),
        kURLs);
    // A URL loses its type even when the entry carries one.
    EXPECT_FALSE(url.contains(QStringLiteral("type")));
    EXPECT_TRUE(url.value(QStringLiteral("PARAMS")).toList().isEmpty());

    // The two streets are joined with \r, and zip becomes "postal code". The address type school
    // is shown as other but gets the parameter WORK. The missing city reads as empty text.
    const QVariantMap address = firstOf(
        readEntry({{QStringLiteral("address"),
                    QVariantList{QVariantMap{{QStringLiteral("street1"), QStringLiteral("Main St 1")},
                                             {QStringLiteral("street2"), QStringLiteral("Floor 2")},
                                             {QStringLiteral("zip"), QStringLiteral("12345")},
                                             {QStringLiteral("type"), QStringLiteral("school")},
                                             {QStringLiteral("subSlot"), QStringLiteral("12")}}}}}),
        kStreetAddresses);
    EXPECT_EQ(address.value(QStringLiteral("type")).toString(), QStringLiteral("other"));
    EXPECT_EQ(address.value(QStringLiteral("street")).toString(), QStringLiteral("Main St 1\rFloor 2"));
    EXPECT_EQ(address.value(QStringLiteral("postal code")).toString(), QStringLiteral("12345"));
    EXPECT_EQ(address.value(QStringLiteral("city")), QVariant(QStringLiteral("")));
    EXPECT_EQ(address.value(QStringLiteral("PARAMS")).toList(),
              (QVariantList{param(QStringLiteral("type"), QStringLiteral("WORK")),
                            param(QStringLiteral("subSlot"), QStringLiteral("12"))}))
        << "further keys become parameters after the type";
}

TEST_F(MotorolaContactConverterTest, FurtherEntryKeysBecomeParametersAfterTheType)
{
    // The word fax yields two type parameters, and the other keys follow in the sorted order of
    // QVariantMap: mainEntry before subSlot.
    const QVariantMap entry = firstOf(
        readEntry({{QStringLiteral("phone"),
                    QVariantList{QVariantMap{{QStringLiteral("value"), QStringLiteral("1")},
                                             {QStringLiteral("type"), QStringLiteral("fax")},
                                             {QStringLiteral("mainEntry"), QStringLiteral("1")},
                                             {QStringLiteral("subSlot"), QStringLiteral("3")},
                                             {QStringLiteral("bad"), 7}}}}}),
        kPhoneNumbers);
    EXPECT_EQ(entry.value(QStringLiteral("PARAMS")).toList(),
              (QVariantList{param(QStringLiteral("type"), QStringLiteral("HOME")),
                            param(QStringLiteral("type"), QStringLiteral("FAX")),
                            param(QStringLiteral("mainEntry"), QStringLiteral("1")),
                            param(QStringLiteral("subSlot"), QStringLiteral("3"))}))
        << "a number under a further key is no text and is dropped";
}

// The accepted form is month, day and a four-digit year with /, . or - between: 03-05-2001 is 5
// March. A year of three or five digits, an impossible date, letters and a plain number are
// refused, and a refused value is not kept as phone-side data either.
TEST_F(MotorolaContactConverterTest, Birthdays)
{
    struct Case {
        QVariant text;
        QDate expected;
    };
    const Case cases[] = {
        {QStringLiteral("12/24/1970"), QDate(1970, 12, 24)},
        {QStringLiteral("12.24.1970"), QDate(1970, 12, 24)},
        {QStringLiteral("03-05-2001"), QDate(2001, 3, 5)},
        {QStringLiteral("12/24/197"), QDate()},
        {QStringLiteral("12/24/19700"), QDate()},
        {QStringLiteral("13/45/1970"), QDate()},
        {QStringLiteral("ab/cd/efgh"), QDate()},
        {19701224, QDate()},
    };
    for (const Case& c : cases) {
        const VCardDictionary card = readEntry({{QStringLiteral("birthday"), c.text}});
        SCOPED_TRACE(c.text.toString().toStdString());
        EXPECT_EQ(card.map().value(QStringLiteral("birthday")).toDate(), c.expected);
        EXPECT_EQ(card.map().contains(QStringLiteral("birthday")), c.expected.isValid());
        EXPECT_FALSE(card.map().contains(VCardDictionary::kDeviceSpecific));
    }
}

TEST_F(MotorolaContactConverterTest, MainFieldsPhoneSideValuesAndValuesOfTheWrongKind)
{
    // Anything but a map is no entry at all and gives no card.
    EXPECT_FALSE(vCardDictionaryForMotorolaContact(QVariant()).has_value());
    EXPECT_FALSE(vCardDictionaryForMotorolaContact(QStringLiteral("entry")).has_value());

    const QVariantMap unknownFields{{QStringLiteral("value"), QStringLiteral("x")},
                                    {QStringLiteral("subSlot"), QStringLiteral("20")}};
    // One entry mixes good values with wrong ones. Under keys without a contact field, texts,
    // lists of texts and lists of flat maps are kept as phone-side data; the boolean, the empty
    // text and the deeper nesting are dropped. Known keys of the wrong kind, the numeric notes and
    // the email text, are dropped too and not moved there.
    const VCardDictionary card = readEntry({
        {QStringLiteral("firstname"), QStringLiteral("Ann")},
        {QStringLiteral("lastname"), QString(QLatin1String(""))},
        {QStringLiteral("company"), QStringLiteral("Acme")},
        {QStringLiteral("notes"), 12},
        {QStringLiteral("job title"), QStringLiteral("Engineer")},
        {QStringLiteral("ringtone"), QStringLiteral("Bells")},
        {QStringLiteral("logo"), QString(QLatin1String(""))},
        {QStringLiteral("categories"), QStringList{QStringLiteral("3"), QStringLiteral("7")}},
        {QStringLiteral("unknown"), QVariantList{unknownFields}},
        {QStringLiteral("flag"), true},
        // Three lists deep; each level is a QVariant so the braces nest rather than copy.
        {QStringLiteral("deep"), QVariantList{QVariant(QVariantList{QVariant(QVariantList{QStringLiteral("x")})})}},
        {QStringLiteral("phone"),
         QVariantList{QStringLiteral("123"), QVariantMap{{QStringLiteral("value"), 5}},
                      QVariantMap{{QStringLiteral("value"), QStringLiteral("456")}}}},
        {QStringLiteral("email"), QStringLiteral("not a list")},
    });
    const QVariantMap& map = card.map();
    EXPECT_EQ(map.value(QStringLiteral("first name")).toString(), QStringLiteral("Ann"));
    EXPECT_FALSE(map.contains(QStringLiteral("last name"))) << "an empty name is dropped";
    EXPECT_EQ(map.value(QStringLiteral("company name")).toString(), QStringLiteral("Acme"));
    EXPECT_FALSE(map.contains(QStringLiteral("notes")));
    EXPECT_EQ(map.value(QStringLiteral("job title")).toString(), QStringLiteral("Engineer"));
    EXPECT_EQ(map.value(QStringLiteral("phone numbers")).toList().size(), 1) << "only the one readable number";
    EXPECT_FALSE(map.contains(QStringLiteral("email addresses")));
    const QVariantMap device = map.value(VCardDictionary::kDeviceSpecific).toMap();
    // QVariantMap returns its keys sorted, and comparing them as a whole shows that logo, flag,
    // deep and email were not kept.
    EXPECT_EQ(device.keys(),
              (QStringList{QStringLiteral("categories"), QStringLiteral("ringtone"), QStringLiteral("unknown")}));
    EXPECT_EQ(device.value(QStringLiteral("unknown")).toList(), QVariantList{unknownFields});
    // A known field must not be doubled on the phone side, or an old copy could compete with an
    // edited title when writing.
    EXPECT_FALSE(device.contains(QStringLiteral("job title")));
}

// --- writing ------------------------------------------------------------------

TEST_F(MotorolaContactConverterTest, TypeWords)
{
    // The text is a run of type words, each led by a semicolon. FAX outranks the place, so
    // HOME;FAX and WORK;FAX both become fax; PREF counts as main, CELL as mobile, and an unknown
    // word or empty text as other.
    const std::pair<const char*, const char*> phones[] = {
        {";HOME;FAX", "fax"},  {";WORK;FAX", "fax"},        {";PREF", "main"},   {";MAIN", "main"},
        {";MOBILE", "mobile"}, {";CELL", "mobile"},         {";HOME", "home"},   {";WORK", "work"},
        {";PAGER", "pager"},   {";VIDEOCALL", "videocall"}, {";X-FOO", "other"}, {"", "other"},
    };
    for (const auto& [text, type] : phones)
        EXPECT_EQ(MotorolaContactGenerator::vCardTypeToMotorolaType(QLatin1String(text)), QLatin1String(type)) << text;
    EXPECT_EQ(MotorolaContactGenerator::vCardAddrTypeToMotorolaType(QStringLiteral(";HOME")), QStringLiteral("home"));
    EXPECT_EQ(MotorolaContactGenerator::vCardAddrTypeToMotorolaType(QStringLiteral(";WORK")), QStringLiteral("work"));
    EXPECT_EQ(MotorolaContactGenerator::vCardAddrTypeToMotorolaType(QStringLiteral(";POSTAL")),
              QStringLiteral("other"));
}

TEST_F(MotorolaContactConverterTest, UniquePhoneTypesFillFreeSlots)
{
    // The first pass gives a number its own type while that is free: 1 takes home and 3 takes fax.
    // The second pass fills free types with the rest, so 2 becomes work and 4, whose fax is gone,
    // becomes mobile. Output follows the order of assignment, which is why 3 precedes 2.
    ContactBuilder contact;
    contact.with(kPhoneNumbers, entry(QStringLiteral("1"), QStringLiteral("home")))
        .with(kPhoneNumbers, entry(QStringLiteral("2"), QStringLiteral("home")))
        .with(kPhoneNumbers, entry(QStringLiteral("3"), QStringLiteral("home fax")))
        .with(kPhoneNumbers, entry(QStringLiteral("4"), QStringLiteral("work fax")));
    VXDictionary five = contact.vx;
    const QVariantMap written = write(five, QStringLiteral("Unique5"));
    EXPECT_EQ(values(written, "phone"),
              (QStringList{QStringLiteral("1"), QStringLiteral("3"), QStringLiteral("2"), QStringLiteral("4")}));
    EXPECT_EQ(
        values(written, "phone", "type"),
        (QStringList{QStringLiteral("home"), QStringLiteral("fax"), QStringLiteral("work"), QStringLiteral("mobile")}))
        << "the second home number and the work fax take the free slots of the second pass";
    // The relation records what went to the phone, not the desktop type: number 2 is a home number
    // but remembered as WORK, which lets later writes keep it in that slot.
    EXPECT_EQ(five.getTheRelation(QLatin1String(kPhoneNumbers), QStringLiteral("Tarnex:3")).toList(),
              typeParams({QStringLiteral("HOME"), QStringLiteral("FAX")}));
    EXPECT_EQ(five.getTheRelation(QLatin1String(kPhoneNumbers), QStringLiteral("Tarnex:2")).toList(),
              typeParams({QStringLiteral("WORK")}));

    // With a cap of 1 there is no room for a second pass, and a number left over must not be
    // marked as sent.
    VXDictionary one = contact.vx;
    EXPECT_EQ(values(write(one, QStringLiteral("UniqueOne")), "phone"), QStringList{QStringLiteral("1")});
    EXPECT_EQ(one.sentItems().toList().contains(QStringLiteral("Tarnex:2")), false);
}

TEST_F(MotorolaContactConverterTest, RememberedEntriesKeepTheirSlots)
{
    ContactBuilder contact;
    const QString home = contact.add(kPhoneNumbers, entry(QStringLiteral("1"), QStringLiteral("home")));
    const QString mobile = contact.add(kPhoneNumbers, entry(QStringLiteral("2"), QStringLiteral("mobile")));
    const QString other = contact.add(kPhoneNumbers, entry(QStringLiteral("3"), QStringLiteral("home")));
    // The stored relation disagrees with the entry: desktop type home, phone slot WORK. The
    // relation wins on writing, and its subSlot goes back to the phone as it was.
    contact.relate(kPhoneNumbers, home,
                   QVariantList{param(QStringLiteral("type"), QStringLiteral("WORK")),
                                param(QStringLiteral("subSlot"), QStringLiteral("4"))});
    contact.relate(kPhoneNumbers, mobile, typeParams({QStringLiteral("CELL")}));
    // A relation whose entry isn't in the contact, as after a deletion; the write has to drop it.
    contact.relate(kPhoneNumbers, QStringLiteral("Tarnex:gone"), typeParams({QStringLiteral("HOME")}));
    contact.vx.rememberSent(QStringLiteral("stale"));
    VXDictionary vx = contact.vx;
    const QVariantMap written = write(vx, kMoto);
    const QVariantList phones = written.value(QStringLiteral("phone")).toList();
    ASSERT_EQ(phones.size(), 3);
    EXPECT_EQ(phones[0].toMap(),
              (QVariantMap{{QStringLiteral("value"), QStringLiteral("1")},
                           {QStringLiteral("type"), QStringLiteral("work")},
                           {QStringLiteral("subSlot"), QStringLiteral("4")}}));
    EXPECT_EQ(phones[1].toMap().value(QStringLiteral("type")).toString(), QStringLiteral("mobile"));
    // The first number is a home number too, but it holds the work slot, which leaves home free
    // for this one.
    EXPECT_EQ(phones[2].toMap().value(QStringLiteral("type")).toString(), QStringLiteral("home"))
        << "the new home number takes the free home slot";
    EXPECT_FALSE(vx.getTheRelation(QLatin1String(kPhoneNumbers), QStringLiteral("Tarnex:gone")).isValid());
    EXPECT_EQ(vx.getTheRelation(QLatin1String(kPhoneNumbers), other).toList(), typeParams({QStringLiteral("HOME")}));
    const QVariantList sent = vx.sentItems().toList();
    for (const QString& id : {home, mobile, other})
        EXPECT_TRUE(sent.contains(id)) << id.toStdString();
    EXPECT_FALSE(sent.contains(QStringLiteral("stale"))) << "the sent list starts empty";
    // The form sets no last name, yet the key is marked as sent, so an absent value counts as
    // dealt with too.
    EXPECT_TRUE(sent.contains(QStringLiteral("last name")));
}

TEST_F(MotorolaContactConverterTest, EmailLimitsAndRememberedOrder)
{
    // Three remembered e-mails meet a limit of 2. The ones typed work and home go first, in that
    // order, and other is left out although it was added first.
    ContactBuilder contact;
    const QString other = contact.add(kEmailAddresses, entry(QStringLiteral("o@x"), QStringLiteral("other")));
    const QString home = contact.add(kEmailAddresses, entry(QStringLiteral("h@x"), QStringLiteral("home")));
    const QString work = contact.add(kEmailAddresses, entry(QStringLiteral("w@x"), QStringLiteral("work")));
    contact.relate(kEmailAddresses, other, typeParams({QStringLiteral("OTHER")}));
    contact.relate(kEmailAddresses, home, typeParams({QStringLiteral("HOME")}));
    contact.relate(kEmailAddresses, work, typeParams({QStringLiteral("WORK")}));
    VXDictionary vx = contact.vx;
    const QVariantMap written = write(vx, kMoto);
    EXPECT_EQ(values(written, "email"), (QStringList{QStringLiteral("w@x"), QStringLiteral("h@x")}));
    EXPECT_EQ(values(written, "email", "type"), (QStringList{QStringLiteral("work"), QStringLiteral("home")}))
        << "the phone's own types go back although the model takes no desktop e-mail types";

    VXDictionary none = contact.vx;
    // This row names no e-mail limit and no e-mail is written, but the key is still there with an
    // empty list because the contact has e-mails. A contact without e-mails gets no key, as the
    // whole-map comparisons in MainFieldsPerModel show.
    const QVariantMap noEmail = write(none, QStringLiteral("UniqueOne"));
    EXPECT_TRUE(noEmail.contains(QStringLiteral("email")));
    EXPECT_TRUE(noEmail.value(QStringLiteral("email")).toList().isEmpty());

    ContactBuilder fresh;
    fresh.with(kEmailAddresses, entry(QStringLiteral("a@x"), QStringLiteral("home")));
    VXDictionary lg = fresh.vx;
    // A new e-mail without a relation goes out without its type on this protocol, unlike the
    // remembered ones above.
    const QVariantMap lgWritten = write(lg, kLG);
    EXPECT_EQ(lgWritten.value(QStringLiteral("email")).toList(),
              (QVariantList{QVariantMap{{QStringLiteral("value"), QStringLiteral("a@x")}}}));
    EXPECT_EQ(lg.getTheRelation(QLatin1String(kEmailAddresses), QStringLiteral("Tarnex:1")).toList(), QVariantList())
        << "no desktop e-mail types on this model: the relation says none";
}

TEST_F(MotorolaContactConverterTest, MainFieldsPerModel)
{
    // The same contact is written for two protocols and compared as a whole map, so omissions
    // count: the Motorola entry has no company, job title or notes, and the LG entry has no
    // birthday. The birthday is written month first, 24 December 1970 as 12-24-1970.
    ContactBuilder contact;
    contact.set(kFirstName, QStringLiteral("Ann"))
        .set(kLastName, QStringLiteral("Lee"))
        .set(kCompanyName, QStringLiteral("Acme"))
        .set(kJobTitle, QStringLiteral("Engineer"))
        .set(kNotes, QStringLiteral("note"))
        .set(kBirthday, QDate(1970, 12, 24));
    VXDictionary moto = contact.vx;
    EXPECT_EQ(write(moto, kMoto),
              (QVariantMap{{QStringLiteral("firstname"), QStringLiteral("Ann")},
                           {QStringLiteral("lastname"), QStringLiteral("Lee")},
                           {QStringLiteral("birthday"), QStringLiteral("12-24-1970")}}));
    VXDictionary lg = contact.vx;
    EXPECT_EQ(write(lg, kLG),
              (QVariantMap{{QStringLiteral("firstname"), QStringLiteral("Ann")},
                           {QStringLiteral("lastname"), QStringLiteral("Lee")},
                           {QStringLiteral("company"), QStringLiteral("Acme")},
                           {QStringLiteral("job title"), QStringLiteral("Engineer")},
                           {QStringLiteral("notes"), QStringLiteral("note")}}));
    EXPECT_TRUE(lg.wasUUIDsent(QStringLiteral("job title")));
    // The birthday was not written for this protocol, so it may not count as sent.
    EXPECT_FALSE(lg.wasUUIDsent(QStringLiteral("birthday")));

    ContactBuilder company;
    // With CopyCompanyToName a contact without a name gets the company as its last name, and the
    // company field then counts as sent.
    company.set(kCompanyName, QStringLiteral("Acme"));
    VXDictionary copied = company.vx;
    EXPECT_EQ(write(copied, QStringLiteral("CopyCompany")).value(QStringLiteral("lastname")).toString(),
              QStringLiteral("Acme"));
    EXPECT_TRUE(copied.wasUUIDsent(QStringLiteral("company name")));
}

TEST_F(MotorolaContactConverterTest, AddressesPerModel)
{
    ContactBuilder contact;
    // The street mixes \r\n and \r. Motorola splits at the first break only, into "Main St 1" and
    // "Floor 2\rBack"; LG takes the text unsplit in street1. The empty country is written for
    // Motorola and left out for LG.
    contact.with(kStreetAddresses,
                 address(QStringLiteral("Main St 1\r\nFloor 2\rBack"), QStringLiteral("Town"), QStringLiteral("1"),
                         QString(QLatin1String("")), QStringLiteral("work")));
    VXDictionary moto = contact.vx;
    EXPECT_EQ(write(moto, kMoto).value(QStringLiteral("address")).toList(),
              (QVariantList{QVariantMap{{QStringLiteral("street1"), QStringLiteral("Main St 1")},
                                        {QStringLiteral("street2"), QStringLiteral("Floor 2\rBack")},
                                        {QStringLiteral("city"), QStringLiteral("Town")},
                                        {QStringLiteral("zip"), QStringLiteral("1")},
                                        {QStringLiteral("country"), QString(QLatin1String(""))},
                                        {QStringLiteral("type"), QStringLiteral("work")}}}));
    VXDictionary lg = contact.vx;
    EXPECT_EQ(write(lg, kLG).value(QStringLiteral("address")).toList(),
              (QVariantList{QVariantMap{{QStringLiteral("street1"), QStringLiteral("Main St 1\r\nFloor 2\rBack")},
                                        {QStringLiteral("city"), QStringLiteral("Town")},
                                        {QStringLiteral("zip"), QStringLiteral("1")},
                                        {QStringLiteral("type"), QStringLiteral("work")}}}));
}

TEST_F(MotorolaContactConverterTest, CreationIsLoggedToSyncMLWithoutTimeStamp)
{
    ASSERT_TRUE(QVLogCreateAndOpen(QLatin1String(qvlog::kSyncML)));
    const QString path = platform::paths::stateHome() + QStringLiteral("/MarvestoLG/Logs/SyncML.log");
    // Removed after the log is opened, so that what is read back can only come from the write
    // below; that write has to create the file again.
    QFile::remove(path);
    ContactBuilder contact;
    contact.set(kFirstName, QStringLiteral("Ann"));
    VXDictionary vx = contact.vx;
    write(vx, kMoto);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    // Checking the very start of the file proves that no time stamp stands before the text.
    EXPECT_TRUE(text.startsWith(QStringLiteral("-- Moto Dict created: "))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Ann")));
}

// --- faults and round trips ---------------------------------------------------

TEST_F(MotorolaContactConverterTest, JobTitleGoesBothWaysOnLG)
{
    // The title takes the whole path on LG: from the phone entry into the form's main record and
    // out again.
    VXDictionary vx;
    EXPECT_EQ(roundTrip({{QStringLiteral("firstname"), QStringLiteral("Ann")},
                         {QStringLiteral("job title"), QStringLiteral("Engineer")}},
                        kLG, &vx)
                  .value(QStringLiteral("job title"))
                  .toString(),
              QStringLiteral("Engineer"));
    EXPECT_EQ(vx.mainObjectForKey(QStringLiteral("job title")).toString(), QStringLiteral("Engineer"));
    // From here on the desktop value is newer than the one the phone delivered, and the edited one
    // has to win.
    vx.setMainObject(QStringLiteral("Manager"), QStringLiteral("job title"));
    // A phone-side value of the same key, as older item forms hold it, loses too.
    vx.deviceDict().insert(QStringLiteral("job title"), QStringLiteral("Engineer"));
    EXPECT_EQ(write(vx, kLG).value(QStringLiteral("job title")).toString(), QStringLiteral("Manager"));
}

TEST_F(MotorolaContactConverterTest, LgEntryRoundTrip)
{
    // Fills the limits of the LG row, 5 numbers, 2 e-mails, 1 URL and 2 addresses, without
    // repeating a number or address type, so each entry can return unchanged and in its place.
    // Keys an address lacks, such as the city in the second, must not come back as empty text.
    const QVariantMap lgEntry{
        {QStringLiteral("firstname"), QStringLiteral("Ann")},
        {QStringLiteral("lastname"), QStringLiteral("Lee")},
        {QStringLiteral("company"), QStringLiteral("Acme")},
        {QStringLiteral("job title"), QStringLiteral("Engineer")},
        {QStringLiteral("notes"), QStringLiteral("two\nlines")},
        {QStringLiteral("ringtone"), QStringLiteral("Bells")},
        {QStringLiteral("categories"), QVariantList{QStringLiteral("3"), QStringLiteral("7")}},
        {QStringLiteral("phone"),
         QVariantList{QVariantMap{{QStringLiteral("value"), QStringLiteral("+4917011")},
                                  {QStringLiteral("type"), QStringLiteral("mobile")}},
                      QVariantMap{{QStringLiteral("value"), QStringLiteral("0301")},
                                  {QStringLiteral("type"), QStringLiteral("home")}},
                      QVariantMap{{QStringLiteral("value"), QStringLiteral("0302")},
                                  {QStringLiteral("type"), QStringLiteral("fax")}},
                      QVariantMap{{QStringLiteral("value"), QStringLiteral("0303")},
                                  {QStringLiteral("type"), QStringLiteral("videocall")}},
                      QVariantMap{{QStringLiteral("value"), QStringLiteral("0304")},
                                  {QStringLiteral("type"), QStringLiteral("other")}}}},
        {QStringLiteral("email"),
         QVariantList{QVariantMap{{QStringLiteral("value"), QStringLiteral("a@x.org")}},
                      QVariantMap{{QStringLiteral("value"), QStringLiteral("b@x.org")}}}},
        {QStringLiteral("url"), QVariantList{QVariantMap{{QStringLiteral("value"), QStringLiteral("http://x.org/")}}}},
        {QStringLiteral("address"),
         QVariantList{QVariantMap{{QStringLiteral("street1"), QStringLiteral("Main St 1")},
                                  {QStringLiteral("city"), QStringLiteral("Town")},
                                  {QStringLiteral("zip"), QStringLiteral("12345")},
                                  {QStringLiteral("type"), QStringLiteral("home")}},
                      QVariantMap{{QStringLiteral("street1"), QStringLiteral("Office 9")},
                                  {QStringLiteral("country"), QStringLiteral("DE")},
                                  {QStringLiteral("type"), QStringLiteral("work")}}}},
    };
    VXDictionary vx;
    EXPECT_EQ(roundTrip(lgEntry, kLG, &vx), lgEntry);
    // The second write, from the relations the first one stored, is the same.
    EXPECT_EQ(write(vx, kLG), lgEntry);
}

TEST_F(MotorolaContactConverterTest, MotorolaEntryRoundTrip)
{
    // The keys subSlot and mainEntry travel as parameters beside the type words, as
    // FurtherEntryKeysBecomeParametersAfterTheType shows, and have to return with the same entry.
    const auto field = [](const char* value, const char* type, const char* subSlot, const char* mainEntry = "0") {
        return QVariantMap{{QStringLiteral("value"), QLatin1String(value)},
                           {QStringLiteral("type"), QLatin1String(type)},
                           {QStringLiteral("subSlot"), QLatin1String(subSlot)},
                           {QStringLiteral("mainEntry"), QLatin1String(mainEntry)}};
    };
    // Two numbers share the type other although the row asks for unique number types; entries that
    // came from the phone keep their types. The empty state and country must return as empty texts
    // instead of vanishing as empty address parts do on LG.
    const QVariantMap motoEntry{
        {QStringLiteral("firstname"), QStringLiteral("Bo")},
        {QStringLiteral("lastname"), QStringLiteral("Berg")},
        {QStringLiteral("nickname"), QStringLiteral("bobo")},
        {QStringLiteral("note"), QStringLiteral("a note")},
        {QStringLiteral("birthday"), QStringLiteral("03-15-1980")},
        {QStringLiteral("categoryID"), QStringLiteral("1")},
        {QStringLiteral("phone"),
         QVariantList{field("+4917011", "mobile", "1", "1"), field("0301", "home", "2"), field("0302", "main", "3"),
                      field("0303", "other", "4"), field("0304", "other", "5"), field("0305", "fax", "6")}},
        {QStringLiteral("email"), QVariantList{field("w@x.org", "work", "8"), field("o@x.org", "other", "9")}},
        {QStringLiteral("address"),
         QVariantList{QVariantMap{{QStringLiteral("street1"), QStringLiteral("Main St 1")},
                                  {QStringLiteral("street2"), QStringLiteral("Floor 2")},
                                  {QStringLiteral("city"), QStringLiteral("Town")},
                                  {QStringLiteral("state"), QString(QLatin1String(""))},
                                  {QStringLiteral("zip"), QStringLiteral("12345")},
                                  {QStringLiteral("country"), QString(QLatin1String(""))},
                                  {QStringLiteral("type"), QStringLiteral("home")},
                                  {QStringLiteral("subSlot"), QStringLiteral("12")},
                                  {QStringLiteral("mainEntry"), QStringLiteral("0")}}}},
        {QStringLiteral("unknown"), QVariantList{field("zz", "unknown", "20")}},
    };
    VXDictionary vx;
    EXPECT_EQ(roundTrip(motoEntry, kMoto, &vx), motoEntry);
    // The second write uses the relations left by the first, so types and slots must not shift
    // from one write to the next.
    EXPECT_EQ(write(vx, kMoto), motoEntry);
}

} // namespace
