/*
 * Checks a single contact: the names and identity built from its fields, the limits of a phone
 * description, the card texts it reads and renders, and the rows, search and sort order shown to
 * the user. Contacts are made either from plain fields with withFields or from card text with
 * fromText. Changes pulled from the desktop enter through processISyncChange, which updates the
 * dictionary and must make later renderings and searches follow; the identity string is the
 * exception and stays as first computed. Several tests depend on the order of their calls because
 * of such kept results.
 */
#include "ContactTestSupport.h"
#include "PinnedLocale.h"

#include "formats/VCardGenerator.h"
#include "platform/SyncChange.h"

#include <QBuffer>
#include <QUrl>
#include <QtEndian>

using namespace contacttest;
using namespace contactkey;
using platform::SyncChange;

namespace {

class VCardElemTest : public ContactTest {
protected:
    // Puts main fields only into the dictionary, with a fixed record id and phone id 1, so there
    // are no sub-records and no phone relations. The protocol name picks the phone description
    // whose limits apply; an empty name gives none.
    static std::shared_ptr<QVVCardElem> withFields(const std::vector<std::pair<const char*, QString>>& fields,
                                                   const char* protocol = "Phone")
    {
        VXDictionary vx;
        for (const auto& [key, value] : fields)
            vx.setMainObject(value, QString::fromLatin1(key));
        return QVVCardElem::vCardWithDict(&vx, QStringLiteral("Tarnex:c"), QStringLiteral("1"),
                                          QString::fromLatin1(protocol), QStringLiteral("Phone"), QString());
    }

    // Gives the generated id of a sub-record by its place in the contact's list, or an empty
    // string when the index is past the end.
    static QString idOf(const QVVCardElem& elem, const char* listKey, int index)
    {
        return elem.vxDict()->mainObjectForKey(QString::fromLatin1(listKey)).toList().value(index).toString();
    }
};

// Takes exactly four characters and the closing null; a text of another length does not compile.
// The first character becomes the highest byte, so "name" is 0x6E616D65 on any machine, whatever
// its byte order.
quint32 code(const char (&text)[5])
{
    return qFromBigEndian<quint32>(text);
}

} // namespace

TEST_F(VCardElemTest, NamesOfTheContact)
{
    // Only the beginning of the last-name-first form is compared; the other strings have to match
    // in full.
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, QString>> fields;
        QString identity, fullName, lastFirstStart, entryName, elemDescription;
    };
    // The identity joins the parts without spaces and ends with the company, but leaves out the
    // nickname. The full name puts the suffix behind a comma and the nickname in parentheses.
    // Without a personal name entryName falls back to the company and then to a fixed text, while
    // elemDescription ends in dashes. When there is a name, the company becomes a second line of
    // the description.
    const Case cases[] = {
        {"first and last",
         {{kFirstName, QStringLiteral("Ann")}, {kLastName, QStringLiteral("Smith")}},
         QStringLiteral("AnnSmith"),
         QStringLiteral("Ann Smith"),
         QStringLiteral("Smith "),
         QStringLiteral("Ann Smith"),
         QStringLiteral("Ann Smith")},
        {"company only",
         {{kCompanyName, QStringLiteral("Acme")}},
         QStringLiteral("Acme"),
         QString(""),
         QString(""),
         QStringLiteral("Acme"),
         QStringLiteral("Acme")},
        {"nothing", {}, QString(""), QString(""), QString(""), QStringLiteral("Unknown Person"), QStringLiteral("---")},
        {"every part",
         {{kTitle, QStringLiteral("Dr.")},
          {kFirstName, QStringLiteral("Ann")},
          {kMiddleName, QStringLiteral("B")},
          {kLastName, QStringLiteral("Smith")},
          {kSuffix, QStringLiteral("Jr.")},
          {"nick name", QStringLiteral("Annie")},
          {kCompanyName, QStringLiteral("Acme")}},
         QStringLiteral("Dr.AnnBSmithJr.Acme"),
         QStringLiteral("Dr. Ann B Smith, Jr. (Annie)"),
         QStringLiteral("Smith, Jr., Dr. Ann B (Annie)"),
         QStringLiteral("Dr. Ann B Smith, Jr. (Annie)"),
         QStringLiteral("Dr. Ann B Smith, Jr. (Annie)\nAcme")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto elem = withFields(c.fields);
        EXPECT_EQ(elem->getIdentityString(), c.identity);
        EXPECT_EQ(elem->fullName(), c.fullName);
        EXPECT_TRUE(elem->fullNameLastFirst().startsWith(c.lastFirstStart)) << qPrintable(elem->fullNameLastFirst());
        EXPECT_EQ(elem->entryName(), c.entryName);
        EXPECT_EQ(elem->elemDescription(), c.elemDescription);
    }
}

TEST_F(VCardElemTest, IdentityFollowsThePhoneLimitsAndIsKept)
{
    // This description cuts first names to 3 and companies to 4 characters: Alexandra becomes Ale
    // and Acme Corp becomes Acme, while Smith passes whole.
    const auto elem = withFields({{kFirstName, QStringLiteral("Alexandra")},
                                  {kLastName, QStringLiteral("Smith")},
                                  {kCompanyName, QStringLiteral("Acme Corp")}},
                                 "Short");
    // The identity uses the cut values because it has to equal what comes back from the phone,
    // which never saw the rest.
    EXPECT_EQ(elem->getIdentityString(), QStringLiteral("AleSmithAcme"));
    EXPECT_EQ(elem->formattedFullName(), QStringLiteral("Ale Smith"));
    // The cut is made on the way out only; the stored name keeps its full length.
    EXPECT_EQ(elem->fullName(), QStringLiteral("Alexandra Smith"));
    // Computed once: a later change of the name does not move it.
    elem->processISyncChange(SyncChange(SyncChange::Modify, elem->elemUUID(),
                                        {SyncChange::setChange(QStringLiteral("last name"), QStringLiteral("Jones"))}),
                             false);
    // The contact must still be found under the identity it had, even after its last name became
    // Jones.
    EXPECT_EQ(elem->getIdentityString(), QStringLiteral("AleSmithAcme"));

    const auto onlyFirstLast = withFields({{kTitle, QStringLiteral("Dr.")}, {kCompanyName, QStringLiteral("Acme")}});
    // Has to be set before the first getIdentityString, which fixes the result. With it the title
    // is left out, so just the company remains.
    onlyFirstLast->setHasOnlyFirstLast(true);
    EXPECT_EQ(onlyFirstLast->getIdentityString(), QStringLiteral("Acme"));
    // Without a description the company is not cut.
    EXPECT_EQ(withFields({{kCompanyName, QStringLiteral("Acme Corp")}}, "")->formattedFullName(),
              QStringLiteral("Acme Corp"));
}

TEST_F(VCardElemTest, FieldLimitsAndPhoneNumbers)
{
    const auto elem = withFields({}, "Short");
    EXPECT_EQ(elem->getFormattedString(QStringLiteral("Acme Corp"), QStringLiteral("company name")),
              QVariant(QStringLiteral("Acme")));
    // The description has no limit for this field, so the text passes unchanged; the same goes for
    // a call without a field name.
    EXPECT_EQ(elem->getFormattedString(QStringLiteral("Acme Corp"), QStringLiteral("department")),
              QVariant(QStringLiteral("Acme Corp")));
    EXPECT_EQ(elem->getFormattedString(QStringLiteral("Acme Corp"), QString()), QVariant(QStringLiteral("Acme Corp")));
    // Only the allowed characters, then the limit of 8.
    EXPECT_EQ(elem->formattedPhoneNumber(QStringLiteral("+49 (30) 1234-5678")), QStringLiteral("+4930123"));
    // Which characters are allowed depends on the description: the hyphen is refused here but
    // accepted by the phone two lines below. For the number above, +493012345678 is left after
    // dropping the others, and its first 8 characters are +4930123.
    EXPECT_TRUE(elem->isValidPhoneNumberChar(u'+'));
    EXPECT_FALSE(elem->isValidPhoneNumberChar(u'-'));
    EXPECT_TRUE(withFields({})->isValidPhoneNumberChar(u'-'));
    EXPECT_TRUE(elem->mustBeUnique(QStringLiteral("SyncML.MaxLen_Company")));
    EXPECT_FALSE(elem->mustBeUnique(QStringLiteral("SyncML.Unique_EmailType")));

    // Everything but digits goes, and then the leading zeros, so that 0049 and +49 compare as
    // equal. A zero inside the number stays, as in 49030123456. A number made of zeros alone ends
    // up empty.
    const std::pair<QString, QString> numbers[] = {
        {QStringLiteral("+49 (030) 1234-56"), QStringLiteral("49030123456")},
        {QStringLiteral("0049 30 1234"), QStringLiteral("49301234")},
        {QStringLiteral("00"), QString("")},
        {QString(), QString("")},
    };
    // A null and an empty QString compare as equal, so the last case does not depend on which of
    // them comes back.
    for (const auto& [text, pure] : numbers)
        EXPECT_EQ(QVVCardElem::purePhoneNumber(text), pure) << qPrintable(text);
}

// Shortens the first name so that it fits into one field beside the last name. The last name is
// taken off the limit first: Smith takes 5, so a limit of 9 leaves 4, which are three letters and
// a dot.
TEST_F(VCardElemTest, FirstNameShortenedBesideTheLastName)
{
    const auto elem = withFields({{kFirstName, QStringLiteral("Alexander")}, {kLastName, QStringLiteral("Smith")}});
    // With one place left the dot is dropped in favour of the letter. A limit below the length of
    // the last name leaves less than nothing and must give an empty text too.
    const std::pair<long, QString> cases[] = {
        {20, QStringLiteral("Alexander")}, // fits
        {9, QStringLiteral("Ale.")},       // 4 characters left
        {7, QStringLiteral("A.")},         // 2 left
        {6, QStringLiteral("A")},          // 1 left
        {5, QString("")},                  // none left
        {3, QString("")},
    };
    for (const auto& [limit, first] : cases)
        EXPECT_EQ(elem->evaluateFirstLastCombi(limit), first) << limit;
}

TEST_F(VCardElemTest, TextWithoutACardGivesNoItem)
{
    // Text that holds no card gives a null pointer, so callers have to test the result before
    // using it.
    EXPECT_FALSE(QVVCardElem::elemWithData(QStringLiteral("no card here"), QStringLiteral("1"), QStringLiteral("Phone"),
                                           QStringLiteral("Phone"), QString()));
    // No data at all is a different case from bad data: it gives a new, empty contact with an id
    // of its own.
    const auto empty = QVVCardElem::elemWithData(QVariant(), QString(), QStringLiteral("Phone"),
                                                 QStringLiteral("Phone"), QString());
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->elemUUID().startsWith(QStringLiteral("Tarnex:")));
    EXPECT_EQ(empty->property(), 0);
}

TEST_F(VCardElemTest, PulledChangesOfSubRecords)
{
    const auto elem = fromText(card(QStringLiteral("N:Smith;Ann\r\nTEL;HOME:123\r\nTEL;WORK:456\r\n"
                                                   "EMAIL;INTERNET:ann@example.org\r\n")));
    const QString home = idOf(*elem, kPhoneNumbers, 0);
    const QString work = idOf(*elem, kPhoneNumbers, 1);
    const QString phones = QString::fromLatin1(kPhoneNumbers);
    // Both relations are checked first; otherwise their absence further down would prove nothing.
    ASSERT_TRUE(elem->vxDict()->getTheRelation(phones, home).isValid());
    ASSERT_TRUE(elem->vxDict()->getTheRelation(phones, work).isValid());

    // A new type: the parameters that described the old one go.
    elem->processISyncChange(
        SyncChange(SyncChange::Modify, home, {SyncChange::setChange(QStringLiteral("type"), QStringLiteral("work"))}),
        false);
    // The phone's parameters said HOME. If they stayed, the next rendering would still send the
    // old type in place of work.
    EXPECT_FALSE(elem->vxDict()->getTheRelation(phones, home).isValid());
    EXPECT_EQ(elem->otherItem(home).toMap().value(QStringLiteral("type")), QVariant(QStringLiteral("work")));

    // A list without the work number deletes it with its relation.
    elem->processISyncChange(
        SyncChange(SyncChange::Modify, elem->elemUUID(), {SyncChange::setChange(phones, QVariantList{home})}), false);
    // The change names only the contact's list. The number that fell out of it is removed as a
    // consequence, without a delete of its own, so no orphan stays behind.
    EXPECT_FALSE(elem->otherItem(work).isValid());
    EXPECT_FALSE(elem->vxDict()->getTheRelation(phones, work).isValid());
    EXPECT_TRUE(elem->otherItem(home).isValid());

    // Removing every e-mail address empties the list and its relations.
    EXPECT_TRUE(elem->removeItemsForEntity(platform::entity::EmailAddress));
    // The relations go together with the list; left behind, they would describe records that no
    // longer exist.
    EXPECT_TRUE(elem->vxDict()->mainObjectForKey(QStringLiteral("email addresses")).toList().isEmpty());
    EXPECT_FALSE(elem->vxDict()->getRelations(QStringLiteral("email addresses")).isValid());
}

// Both rendering calls share one kept text, and a change drops it. Whichever call comes first
// afterwards fills it for the other, so the order of the calls in this test is part of what it
// checks.
TEST_F(VCardElemTest, OneRenderingCacheForBothCalls)
{
    const auto elem = fromText(card(QStringLiteral("N:Smith;Ann\r\nTEL;CELL:123\r\n")));
    const auto phone = limits("Phone");
    const QString first = elem->vxDataForDevice(phone).toString();
    ASSERT_FALSE(first.isEmpty());
    EXPECT_EQ(elem->vxDataForDevice(phone).toString(), first);

    // The last argument tells whether the change arrives during a phone session. Here it does not;
    // the kept text has to be dropped in both cases.
    elem->processISyncChange(SyncChange(SyncChange::Modify, elem->elemUUID(),
                                        {SyncChange::setChange(QStringLiteral("last name"), QStringLiteral("Jones"))}),
                             false);
    const QString second = elem->vxDataForDevice(phone).toString();
    // Looks for the new name and not just for a different text, so a stale rendering is sure to
    // fail.
    EXPECT_TRUE(second.contains(QStringLiteral("Jones"))) << qPrintable(second);
    // A change during a phone session does not mark the item, but renders anew.
    elem->processISyncChange(SyncChange(SyncChange::Modify, elem->elemUUID(),
                                        {SyncChange::setChange(QStringLiteral("last name"), QStringLiteral("Brown"))}),
                             true);
    EXPECT_TRUE(elem->vxDataForDevice(phone).toString().contains(QStringLiteral("Brown")));

    // After a change, the first call decides what both answer.
    elem->setChanged();
    // A null description means the contact's own export form. Its text is kept, so the call for
    // the phone below returns it instead of rendering again.
    const QString export21 = elem->vxDataForDescription(nullptr).toString();
    EXPECT_EQ(elem->vxDataForDevice(phone).toString(), export21);
    elem->setChanged();
    const QString forPhone = elem->vxDataForDevice(phone).toString();
    EXPECT_EQ(elem->vxDataForDescription(nullptr).toString(), forPhone);
    // Another model's description is rendered afresh and not cached.
    EXPECT_TRUE(elem->vxDataForDescription(limits("Export-3.0")).toString().contains(QStringLiteral("VERSION:3.0")));
    // Asked once more after the 3.0 export, to show that the other description's text did not
    // replace the kept one.
    EXPECT_EQ(elem->vxDataForDevice(phone).toString(), forPhone);
}

TEST_F(VCardElemTest, ExportTextsWithAndWithoutPhoto)
{
    VXDictionary vx;
    // The contact has a name and a picture but no protocol, so no phone limits can affect the
    // export.
    vx.setMainObject(QStringLiteral("Smith"), QStringLiteral("last name"));
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray jpeg;
    // The buffer writes straight into the byte array, which therefore holds the JPEG data once the
    // image is saved.
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG");
    vx.setMainObject(jpeg, QStringLiteral("image"));
    const auto elem = QVVCardElem::vCardWithDict(&vx, QStringLiteral("Tarnex:c"), QString(), QString(), QString(),
                                                 QString());
    EXPECT_TRUE(elem->foreignVCard21Representation(QSize(64, 64)).contains(QStringLiteral("PHOTO")));
    // An invalid size is the way to ask for a card without the picture; a valid one includes it.
    EXPECT_FALSE(elem->foreignVCard21Representation(QSize(-1, -1)).contains(QStringLiteral("PHOTO")));
    EXPECT_TRUE(elem->foreignVCard30Representation(QSize(64, 64)).contains(QStringLiteral("VERSION:3.0")));
    EXPECT_FALSE(elem->foreignVCard30DataRepresentation(QSize(-1, -1)).contains("PHOTO"));
    // The stored bytes come back as they were put in, without being encoded again, which would
    // lose quality in JPEG.
    EXPECT_EQ(elem->getImageData(), jpeg);
    EXPECT_EQ(elem->originalImage().size(), QSize(16, 16));
    // The 16x16 picture is not made smaller here: 8x8 gives a null image, so callers have to
    // check. Fitted into 32x64 it keeps its proportions, doubling to 32x32 and leaving the extra
    // height unused.
    EXPECT_TRUE(elem->imageWithSize(QSize(8, 8)).isNull());
    EXPECT_EQ(elem->imageWithSize(QSize(32, 64)).size(), QSize(32, 32));
}

TEST_F(VCardElemTest, CharsetOnlyWhenThePhoneNamesOne)
{
    // The bytes C3 BC are the UTF-8 form of one letter. Without a named charset a phone could read
    // them as two characters, which is why the parameter matters.
    const QString text = QStringLiteral(
        "N;ENCODING=QUOTED-PRINTABLE:M=C3=BCller\r\nNOTE;ENCODING=QUOTED-PRINTABLE:x\r\n");
    EXPECT_EQ(withFields({}, "Phone")->addCharsetInfo(text),
              QStringLiteral("N;ENCODING=QUOTED-PRINTABLE;CHARSET=UTF-8:M=C3=BCller\r\n"
                             "NOTE;ENCODING=QUOTED-PRINTABLE;CHARSET=UTF-8:x\r\n"));
    // If the description names no charset, or there is no description, the text has to stay
    // exactly as it is.
    EXPECT_EQ(withFields({}, "NoCharset")->addCharsetInfo(text), text);
    EXPECT_EQ(withFields({}, "")->addCharsetInfo(text), text);
    // A line that already names a charset keeps it; a second parameter would contradict the first.
    const QString named = QStringLiteral("N;ENCODING=QUOTED-PRINTABLE;CHARSET=ISO-8859-1:x\r\n");
    EXPECT_EQ(withFields({}, "Phone")->addCharsetInfo(named), named);
    // An empty charset parameter is filled in place, so the line does not end up with two of them.
    EXPECT_EQ(withFields({})->fixIllegalCharset(QStringLiteral("N;CHARSET=:x")), QStringLiteral("N;CHARSET=UTF-8:x"));
}

TEST_F(VCardElemTest, TypesCompletedForAPhoneWithoutURLAndMailTypes)
{
    // The same contact is built for both protocols, so only the protocol can explain a difference
    // in the completed types.
    for (const char* protocol : {"Protocol LG Test", "Phone"}) {
        SCOPED_TRACE(protocol);
        const bool lg = QLatin1String(protocol) == QLatin1String("Protocol LG Test");
        VXDictionary vx;
        const std::pair<const char*, const char*> lists[] = {
            {kPhoneNumbers, "123"}, {kEmailAddresses, "ann@example.org"}, {kURLs, "http://example.org/"}};
        for (const auto& [listKey, value] : lists) {
            // Using the list's name in the id keeps the three sub-records apart, as they share one
            // dictionary of other objects.
            const QString id = QStringLiteral("Tarnex:") + QLatin1String(listKey);
            vx.setOtherObject(
                QVariantMap{{QStringLiteral("value"), QString::fromLatin1(value)}, {QStringLiteral("type"), QString()}},
                id);
            vx.setMainObject(QVariantList{id}, QString::fromLatin1(listKey));
        }
        const auto elem = QVVCardElem::vCardWithDict(&vx, QStringLiteral("Tarnex:c"), QString(),
                                                     QString::fromLatin1(protocol), QString(), QString());
        elem->complementTypeInfo();
        // An empty list gives an empty type here, the same as an entry whose type is not filled.
        const auto typeOf = [&](const QVariantList& list) {
            return list.value(0).toMap().value(QStringLiteral("type")).toString();
        };
        EXPECT_EQ(typeOf(elem->getURLs()), lg ? QStringLiteral("home page") : QString());
        EXPECT_EQ(typeOf(elem->getEmails()), lg ? QStringLiteral("home") : QString());
        // Numbers are left alone under both protocols, even though their type is empty as well.
        EXPECT_EQ(typeOf(elem->getPhones()), QString());
    }
}

TEST_F(VCardElemTest, CardRowsAndTheirTypeCodes)
{
    // Must stand before the rows are made: the label Company and the date July 4, 1980 depend on
    // the language and would differ on another machine.
    PinnedLocale english("en_US");
    const auto elem = fromText(
        card(QStringLiteral("N:Smith;Ann\r\nORG:Acme;Sales\r\nTEL;CELL:123\r\nEMAIL;INTERNET:ann@example.org\r\n"
                            "URL:http://example.org/a%20b\r\nADR;HOME:;;Main St 1;Springfield;;12345;Freedonia\r\n"
                            "BDAY:19800704\r\nNOTE:hello\r\n")));
    QStringList labels, contents;
    QList<quint32> codes;
    // The three lists run in parallel: one index gives the label, the text and the kind of a row.
    ASSERT_TRUE(elem->getFullDisplayData(labels, contents, codes));
    // Each group of rows ends with a "nix " row, the last group too. Name, company and department
    // form the first group at 0 to 2, and the address takes one row for each line at 10 to 12,
    // which is where the indexes below come from.
    const QList<quint32> expected{code("name"), code("name"), code("name"), code("nix "), code("phon"), code("nix "),
                                  code("mail"), code("nix "), code("url "), code("nix "), code("addr"), code("addr"),
                                  code("addr"), code("nix "), code("bday"), code("nix "), code("note"), code("nix ")};
    EXPECT_EQ(codes, expected);
    EXPECT_EQ(contents.value(0), QStringLiteral("Ann Smith"));
    EXPECT_EQ(labels.value(1), QStringLiteral("Company"));
    EXPECT_EQ(contents.value(1), QStringLiteral("Acme"));
    EXPECT_EQ(contents.value(2), QStringLiteral("Sales"));
    // Percent codes are decoded for display, so %20 shows as a space.
    EXPECT_EQ(contents.value(8), QStringLiteral("http://example.org/a b"));
    EXPECT_EQ(contents.value(10), QStringLiteral("Main St 1"));
    // Postal code and city share one row, in this order.
    EXPECT_EQ(contents.value(11), QStringLiteral("12345 Springfield"));
    EXPECT_EQ(contents.value(12), QStringLiteral("Freedonia"));
    EXPECT_EQ(contents.value(14), QStringLiteral("July 4, 1980"));
    EXPECT_EQ(contents.value(16), QStringLiteral("hello"));

    // Made without a form as its first argument, to show that an empty dictionary can be displayed
    // even then.
    const auto noForm = std::make_shared<QVVCardElem>(nullptr, QString(), QString(), QString(), QString(), QString());
    VXDictionary empty;
    // The lists still hold the 18 rows from above. That the codes are empty afterwards shows the
    // call starts them anew and does not append.
    EXPECT_TRUE(noForm->getFullDisplayDataFromVXDict(empty, labels, contents, false, codes, true));
    EXPECT_TRUE(codes.isEmpty());
}

TEST_F(VCardElemTest, SearchFindsANumberAddedByAPulledChange)
{
    const auto elem = fromText(card(QStringLiteral("N:Smith;Ann\r\nTEL;HOME:123\r\n")));
    EXPECT_TRUE(elem->satisfiesSearchString(QStringLiteral("smith")));
    // Searching before the change matters: if a search text is kept from this call, the pulled
    // number has to make it be built again.
    EXPECT_FALSE(elem->satisfiesSearchString(QStringLiteral("5550199")));

    const QString added = QStringLiteral("Tarnex:added");
    // No record has this id yet. The entity name in the change says what kind to create, so the
    // number comes into being through a Modify.
    elem->processISyncChange(
        SyncChange(SyncChange::Modify, added,
                   {SyncChange::setChange(platform::ISyncRecordEntityNameKey, platform::entity::PhoneNumber),
                    SyncChange::setChange(QStringLiteral("value"), QStringLiteral("5550199"))}),
        false);
    // The number belongs to the contact only when the contact's list names it. The current ids are
    // read and extended, since the list is replaced as a whole and leaving out the old id would
    // delete its number.
    QVariantList ids = elem->vxDict()->mainObjectForKey(QStringLiteral("phone numbers")).toList();
    ids.append(added);
    elem->processISyncChange(
        SyncChange(SyncChange::Modify, elem->elemUUID(), {SyncChange::setChange(QStringLiteral("phone numbers"), ids)}),
        false);
    EXPECT_TRUE(elem->satisfiesSearchString(QStringLiteral("5550199")));
}

TEST_F(VCardElemTest, RecordsGroupsAndInheritedRelations)
{
    const auto elem = fromText(card(QStringLiteral("N:Smith;Ann\r\nTEL;HOME:123\r\n")));
    QVariantList records;
    elem->addRecordToList(records);
    // The contact's own record comes first and its sub-records follow, the same order in which
    // getAllElementUUIDs gives the ids.
    ASSERT_EQ(records.size(), 2);
    EXPECT_EQ(records[1].toMap().value(QStringLiteral("Record-ID")).toString(), idOf(*elem, kPhoneNumbers, 0));
    EXPECT_EQ(elem->getAllElementUUIDs(), (QStringList{elem->elemUUID(), idOf(*elem, kPhoneNumbers, 0)}));

    // An empty request means no restriction by group, so a contact without groups passes; with
    // groups requested, being in one of them is enough.
    EXPECT_TRUE(elem->isMemberOfRequestedGroups({}));
    EXPECT_FALSE(elem->isMemberOfRequestedGroups({QStringLiteral("g1")}));
    elem->addGroupRelation(QStringLiteral("g1"));
    EXPECT_TRUE(elem->isMemberOfRequestedGroups({QStringLiteral("g2"), QStringLiteral("g1")}));

    const auto fresh = withFields({{kLastName, QStringLiteral("Smith")}});
    // The phone relations are taken over from the earlier object as they are, although the fresh
    // contact has no number itself.
    fresh->inheritedFromZombie(*elem);
    EXPECT_EQ(fresh->sourceURI(), QStringLiteral("1"));
    EXPECT_EQ(fresh->vxDict()->getRelations(QStringLiteral("phone numbers")),
              elem->vxDict()->getRelations(QStringLiteral("phone numbers")));
    // Relations can be dropped on their own, without touching the contact's fields.
    fresh->removeDeviceRelations();
    EXPECT_FALSE(fresh->vxDict()->getRelations(QStringLiteral("phone numbers")).isValid());
}

TEST_F(VCardElemTest, TextFittedToThePhone)
{
    // The photo runs over a folded second line and closes with an empty line, so it has to be
    // recognized as one item spanning several lines.
    const QString text = card(QStringLiteral("N:Smith;Ann\r\nPHOTO;ENCODING=BASE64;TYPE=JPEG:QUJD\r\n REVG\r\n\r\n"
                                             "X-RING:1\r\nTEL:1\r\n"));
    // What is dropped is set by the description. The number behind the dropped items must survive,
    // which shows that the removal stops in time.
    const QString fitted = withFields({}, "Ignore")->removeIgnoreItems(text);
    EXPECT_FALSE(fitted.contains(QStringLiteral("PHOTO"))) << qPrintable(fitted);
    EXPECT_FALSE(fitted.contains(QStringLiteral("X-RING"))) << qPrintable(fitted);
    EXPECT_TRUE(fitted.contains(QStringLiteral("TEL:1"))) << qPrintable(fitted);
    EXPECT_EQ(withFields({}, "")->removeIgnoreItems(text), text);

    const auto elem = fromText(card(QStringLiteral("N:Smith;Alexandra\r\nORG:Acme Corp\r\n"
                                                   "TEL;HOME:+49 (30) 1234-5678\r\nURL:http://example.org/\r\n")),
                               "Short");
    // Unlike getFormattedString, this writes the shortened values back into the contact, so the
    // full ones are gone afterwards. The URL has no limit here and stays whole.
    elem->formatAllEntries();
    EXPECT_EQ(elem->company(), QStringLiteral("Acme"));
    EXPECT_EQ(elem->getPhones().value(0).toMap().value(QStringLiteral("value")), QVariant(QStringLiteral("+4930123")));
    EXPECT_EQ(elem->getURLs().value(0).toMap().value(QStringLiteral("value")),
              QVariant(QStringLiteral("http://example.org/")));
    // Read after the formatting, so it shows the shortened company as well.
    EXPECT_EQ(elem->getVCardCalDictionary().toMap().value(QStringLiteral("company name")),
              QVariant(QStringLiteral("Acme")));
}

TEST_F(VCardElemTest, SortOrders)
{
    // The values are chosen so that the orders disagree: Zoe comes after Al, adams before Baker,
    // Beta after Alpha. Using the wrong field would turn a sign around.
    const auto adams = withFields({{kFirstName, QStringLiteral("Zoe")},
                                   {kLastName, QStringLiteral("adams")},
                                   {kCompanyName, QStringLiteral("Beta")}});
    const auto baker = withFields({{kFirstName, QStringLiteral("Al")},
                                   {kLastName, QStringLiteral("Baker")},
                                   {kCompanyName, QStringLiteral("Alpha")}});
    EXPECT_GT(adams->firstComparisation(*baker), 0);
    // Case is ignored. By plain character codes the small a of adams would sort after the capital
    // B of Baker.
    EXPECT_LT(adams->lastComparisation(*baker), 0);
    EXPECT_GT(adams->orgComparisation(*baker), 0);
    EXPECT_EQ(adams->defaultComparisation(*baker), adams->firstComparisation(*baker));
    EXPECT_EQ(adams->onPhoneString(), QStringLiteral("1"));
    // An id with T- in front marks a contact not yet on the phone; it sorts before one that has a
    // real phone id.
    adams->setSourceURI(QStringLiteral("T-1"));
    EXPECT_LT(adams->onPhoneComparisation(*baker), 0);
}
