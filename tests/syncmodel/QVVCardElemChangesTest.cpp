/*
 * Checks how a stored contact turns a newer card text from the phone into a list of SyncChange
 * records. Both texts are parsed into QVVCardElem objects, the stored one receives the incoming
 * one through acceptChangesForElem, and the result is compared by type, record id and property
 * changes. Where a field may count as cleared, the test first renders the stored contact with
 * vxDataForDevice, because a missing field means nothing until the phone has been given it.
 * Accepting changes also touches the phone relations of the stored contact, so an object that has
 * been through one call is not a clean start for the next.
 */
#include "ContactTestSupport.h"

#include "formats/VCardGenerator.h"
#include "platform/SyncChange.h"

using namespace contacttest;
using platform::SyncChange;

namespace {

class VCardChangesTest : public ContactTest {
protected:
    // The changes from the stored text's contact to the phone's new text.
    QList<SyncChange> changesFor(const std::shared_ptr<QVVCardElem>& stored, const QString& newText)
    {
        // The incoming contact lives only for this call; what the tests look at afterwards is the
        // returned list and the state left in the stored contact.
        const auto incoming = fromText(newText);
        return stored->acceptChangesForElem(*incoming);
    }
    // Sub-records get generated ids, so tests look them up by their position in the contact's
    // list. An index past the end gives an empty string instead of a crash, and the comparison
    // then fails.
    static QString idAt(const QVVCardElem& elem, const char* listKey, int index)
    {
        return elem.vxDict()->mainObjectForKey(QString::fromLatin1(listKey)).toList().value(index).toString();
    }
    // Builds a parameter in the shape the relations use: the values are a list even when there is
    // just one.
    static QVariantMap param(const QString& key, const QString& value)
    {
        return {{QStringLiteral("Key"), key}, {QStringLiteral("Values"), QVariantList{value}}};
    }
    static QVariantMap set(const QString& name, const QVariant& value) { return SyncChange::setChange(name, value); }
};

} // namespace

TEST_F(VCardChangesTest, AnUnchangedVersionGivesNothing)
{
    // Covers main fields as well as each kind of sub-record, since the two are compared in
    // different ways: fields by name, sub-records by pairing entries first.
    const QString text = card(QStringLiteral("N:Smith;Ann\r\nTITLE:Boss\r\nTEL;HOME:123\r\nTEL;CELL:456\r\n"
                                             "EMAIL;INTERNET:ann@example.org\r\nURL:http://example.org/\r\n"
                                             "ADR;HOME:;;Main St 1;Springfield;;12345;\r\nBDAY:19800704\r\n"));
    const auto stored = fromText(text);
    (void)stored->vxDataForDevice(limits("Phone"));
    EXPECT_TRUE(changesFor(stored, text).isEmpty());
    // Nor does the phone's own rendering of it.
    const auto rendered = stored->vxDataForDevice(limits("Phone")).toString();
    // The rendered text may differ from the original in order or parameters. If such differences
    // counted, each sync would send back changes that nobody made.
    EXPECT_TRUE(changesFor(stored, rendered).isEmpty()) << qPrintable(rendered);
}

TEST_F(VCardChangesTest, AFieldIsClearedOnlyWhenThePhoneHadIt)
{
    const QString withTitle = card(QStringLiteral("N:Smith;Ann\r\nTITLE:Boss\r\n"));
    const QString without = card(QStringLiteral("N:Smith;Ann\r\n"));
    // The same stored object serves both comparisons, so the rendering between them is the one
    // thing that can make the results differ.
    const auto stored = fromText(withTitle);
    EXPECT_TRUE(changesFor(stored, without).isEmpty()); // never rendered for the phone

    (void)stored->vxDataForDevice(limits("Phone"));
    // Now the phone is known to have had the title, so its absence is a deletion by the user and
    // no longer just a field the phone may not support.
    const auto changes = changesFor(stored, without);
    ASSERT_EQ(changes.size(), 1);
    EXPECT_EQ(changes[0].type(), SyncChange::Modify);
    EXPECT_EQ(changes[0].recordIdentifier(), stored->elemUUID());
    EXPECT_EQ(changes[0].changes(), (QVariantList{SyncChange::clearChange(QStringLiteral("job title"))}));
}

TEST_F(VCardChangesTest, MainFieldsSetWhenNewOrDifferent)
{
    // This contact is never rendered for the phone: setting a new or different value does not
    // depend on that, only clearing does.
    const auto stored = fromText(card(QStringLiteral("N:Smith;Ann\r\nBDAY:19800704\r\n")));
    const auto changes = changesFor(stored, card(QStringLiteral("N:Smith;Anna\r\nBDAY:19800705\r\nTITLE:Boss\r\n")));
    ASSERT_EQ(changes.size(), 1);
    // The list is compared in order, and the changes come sorted by property name. The last name
    // is equal in both texts and so is missing here. A birthday is a day without a time and is
    // kept as noon UTC: 19800705 becomes 1980-07-05 12:00 UTC.
    EXPECT_EQ(changes[0].changes(),
              (QVariantList{set(QStringLiteral("birthday"), QDateTime(QDate(1980, 7, 5), QTime(12, 0), Qt::UTC)),
                            set(QStringLiteral("first name"), QStringLiteral("Anna")),
                            set(QStringLiteral("job title"), QStringLiteral("Boss"))}));
}

TEST_F(VCardChangesTest, ACityChangeModifiesTheAddressOnly)
{
    // Type and street agree, so the two addresses are taken as the same record although the city
    // differs. Otherwise a delete and an add would come out.
    const auto stored = fromText(card(QStringLiteral("N:Smith;Ann\r\nADR;HOME:;;Main St 1;Springfield;;12345;\r\n")));
    const auto changes = changesFor(
        stored, card(QStringLiteral("N:Smith;Ann\r\nADR;HOME:;;Main St 1;Shelbyville;;12345;\r\n")));
    // One change is enough: the address keeps its id, so the contact's own list of addresses stays
    // as it was and needs no change.
    ASSERT_EQ(changes.size(), 1);
    EXPECT_EQ(changes[0].type(), SyncChange::Modify);
    EXPECT_EQ(changes[0].recordIdentifier(), idAt(*stored, contactkey::kStreetAddresses, 0));
    EXPECT_EQ(changes[0].changes(), (QVariantList{set(QStringLiteral("city"), QStringLiteral("Shelbyville"))}));
}

TEST_F(VCardChangesTest, NumbersDeletedChangedAndAdded)
{
    const auto stored = fromText(card(QStringLiteral("N:Smith;Ann\r\nTEL;HOME:123\r\nTEL;WORK:456\r\n")));
    // The ids are read before any change is accepted; the order follows the card text, so 0 is the
    // home number and 1 the work number.
    const QString home = idAt(*stored, contactkey::kPhoneNumbers, 0);
    const QString work = idAt(*stored, contactkey::kPhoneNumbers, 1);
    const QString phones = QStringLiteral("phone numbers");
    {
        SCOPED_TRACE("the second number is gone");
        const auto changes = changesFor(stored, card(QStringLiteral("N:Smith;Ann\r\nTEL;HOME:123\r\n")));
        // The sub-record's change comes first and the contact's list last, so the list never names
        // a record whose change is still to come.
        ASSERT_EQ(changes.size(), 2);
        EXPECT_EQ(changes[0].type(), SyncChange::Delete);
        EXPECT_EQ(changes[0].recordIdentifier(), work);
        // The list is sent whole, with the ids that remain, and not as a difference.
        EXPECT_EQ(changes[1].changes(), (QVariantList{set(phones, QVariantList{home})}));
        // The stored contact keeps its numbers; only the relation of the gone one goes.
        EXPECT_TRUE(stored->otherItem(work).isValid());
        EXPECT_FALSE(stored->vxDict()->getTheRelation(phones, work).isValid());
    }
    // The block above dropped the phone relation of the work number from the stored contact, so
    // the second scenario needs a newly parsed one with new ids.
    const auto fresh = fromText(card(QStringLiteral("N:Smith;Ann\r\nTEL;HOME:123\r\nTEL;WORK:456\r\n")));
    const QString freshWork = idAt(*fresh, contactkey::kPhoneNumbers, 1);
    {
        SCOPED_TRACE("the work number changed, a mobile number is new");
        const auto changes = changesFor(
            fresh, card(QStringLiteral("N:Smith;Ann\r\nTEL;HOME:123\r\nTEL;WORK:789\r\nTEL;CELL:555\r\n")));
        // The home number is equal and gives nothing. 456 to 789 under the same type WORK is a
        // Modify of the existing record, the unmatched CELL number is an Add, and the contact's
        // list closes the sequence.
        ASSERT_EQ(changes.size(), 3);
        EXPECT_EQ(changes[0].type(), SyncChange::Modify);
        EXPECT_EQ(changes[0].recordIdentifier(), freshWork);
        EXPECT_EQ(changes[0].changes(), (QVariantList{set(QStringLiteral("value"), QStringLiteral("789"))}));
        EXPECT_EQ(changes[1].type(), SyncChange::Add);
        const QString added = changes[1].recordIdentifier();
        EXPECT_TRUE(added.startsWith(QStringLiteral("Tarnex:")));
        // An Add carries further properties besides these, so the test looks for single entries
        // and leaves their order open.
        EXPECT_TRUE(changes[1].changes().contains(set(QStringLiteral("value"), QStringLiteral("555"))));
        // The new number must point back to its contact, and the contact's list below must name
        // the number; the link is kept on both sides.
        EXPECT_TRUE(changes[1].changes().contains(set(QStringLiteral("contact"), QVariantList{fresh->elemUUID()})));
        EXPECT_EQ(
            changes[2].changes(),
            (QVariantList{set(phones, QVariantList{idAt(*fresh, contactkey::kPhoneNumbers, 0), freshWork, added})}));
        // The phone's parameters for the new number are stored at once, under the same id that the
        // Add announced.
        EXPECT_TRUE(fresh->vxDict()->getTheRelation(phones, added).isValid());
    }
}

// URLs stay text: every value of the item is a property-list value.
TEST_F(VCardChangesTest, URLsStayText)
{
    const auto stored = fromText(card(QStringLiteral("N:Smith;Ann\r\n")));
    const auto changes = changesFor(stored,
                                    card(QStringLiteral("N:Smith;Ann\r\nURL:http://example.org/x\r\n"
                                                        "URL:http://[broken\r\n")));
    // The stored contact has no URL, so each of the two gives an Add, and the third change sets
    // the contact's list.
    ASSERT_EQ(changes.size(), 3);
    EXPECT_TRUE(
        changes[0].changes().contains(set(QStringLiteral("value"), QStringLiteral("http://example.org/x"))));
    // A value that is no URL stays as it is.
    EXPECT_TRUE(changes[1].changes().contains(set(QStringLiteral("value"), QStringLiteral("http://[broken"))));
}

// Runs a phone description that shows the company in the name field against one that does not.
// Under the first, a name from the phone has to be read as a company when the contact has no last
// name of its own, or syncing would turn companies into people.
TEST_F(VCardChangesTest, APhoneThatShowsTheCompanyAsTheName)
{
    // The protocol picks the phone description for parsing and for rendering alike. Empty
    // mainChanges stands for no change at all, not for a change with an empty list.
    struct Case {
        const char* what;
        const char* protocol;
        QString stored, incoming;
        QVariantList mainChanges;
    };
    // In the second case Ann was given to the phone and did not come back, so her first name is
    // cleared while Other Co replaces Acme as company. In the third the same texts as in the first
    // count literally: the company is gone and a last name has appeared. Sets and clears are mixed
    // here, ordered by property name.
    const Case cases[] = {
        {"company shown as the name",
         "CopyCompany",
         card(QStringLiteral("ORG:Acme Corp\r\n")),
         card(QStringLiteral("N:Acme Corp\r\n")),
         {}},
        {"another company as the name of a contact without last name",
         "CopyCompany",
         card(QStringLiteral("N:;Ann\r\nORG:Acme\r\n")),
         card(QStringLiteral("N:Other Co\r\n")),
         {set(QStringLiteral("company name"), QStringLiteral("Other Co")),
          SyncChange::clearChange(QStringLiteral("first name"))}},
        {"a phone without the rule",
         "Phone",
         card(QStringLiteral("ORG:Acme Corp\r\n")),
         card(QStringLiteral("N:Acme Corp\r\n")),
         {SyncChange::clearChange(QStringLiteral("company name")),
          set(QStringLiteral("last name"), QStringLiteral("Acme Corp"))}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The rendering that follows this line is needed for the expected clear changes: an absent
        // field that the phone never had would be passed over.
        const auto stored = fromText(c.stored, c.protocol);
        (void)stored->vxDataForDevice(limits(c.protocol));
        const auto changes = stored->acceptChangesForElem(*fromText(c.incoming, c.protocol));
        if (c.mainChanges.isEmpty()) {
            EXPECT_TRUE(changes.isEmpty());
        } else {
            ASSERT_EQ(changes.size(), 1);
            EXPECT_EQ(changes[0].changes(), c.mainChanges);
        }
    }
}

// Covers the filter that leaves just the parameters that matter for comparing two entries. VOICE,
// PREF, INTERNET and MAIN go by their value, ringtone and subSlot by their key, while an unknown
// key such as X-OWN stays.
TEST_F(VCardChangesTest, IgnoredParameters)
{
    const QString type = QStringLiteral("type");
    const QVariantMap home = param(type, QStringLiteral("HOME"));
    const QVariantMap work = param(type, QStringLiteral("WORK"));
    const QVariantMap cell = param(type, QStringLiteral("CELL"));
    // Each pair holds the input and what is kept. The order of the input matters for CELL: HOME
    // and WORK standing before it are dropped, but in HOME, CELL, WORK the later WORK survives.
    const std::pair<QVariantList, QVariantList> cases[] = {
        {{home, param(type, QStringLiteral("VOICE")), param(type, QStringLiteral("PREF"))}, {home}},
        {{param(type, QStringLiteral("INTERNET")), param(type, QStringLiteral("MAIN"))}, {}},
        {{home, work, cell, param(type, QStringLiteral("PREF"))}, {cell}},
        {{home, cell, work}, {cell, work}},
        {{home, param(QStringLiteral("ringtone"), QStringLiteral("3")),
          param(QStringLiteral("subSlot"), QStringLiteral("1")), param(QStringLiteral("X-OWN"), QStringLiteral("1"))},
         {home, param(QStringLiteral("X-OWN"), QStringLiteral("1"))}},
    };
    for (const auto& [params, kept] : cases)
        EXPECT_EQ(QVVCardElem::removeIgnoredParams(params), kept);
}

// Covers the way to take over the phone's parameters without reporting anything: relations and
// device properties are updated, while the contact's own data must stay equal.
TEST_F(VCardChangesTest, ParametersTakenOverWithoutChanges)
{
    const auto stored = fromText(card(QStringLiteral("N:Smith;Ann\r\nTEL;HOME:123\r\nTEL;WORK:456\r\nX-RING:1\r\n")));
    const QString home = idAt(*stored, contactkey::kPhoneNumbers, 0);
    const QString work = idAt(*stored, contactkey::kPhoneNumbers, 1);
    const QString phones = QStringLiteral("phone numbers");
    // Taken before the call, to be compared with the same dictionary at the end.
    const auto before = stored->vxDict()->realDictionary().value(VXDictionary::kMainDict);
    const auto incoming = fromText(
        card(QStringLiteral("N:Smith;Ann\r\nTEL;HOME;PREF:123\r\nTEL;CELL:456\r\nX-RING:2\r\n")));
    stored->acceptParamChangesForElem(*incoming);
    // PREF is stored here although removeIgnoredParams drops it: it is ignored when comparing, yet
    // the relation keeps what the phone sent.
    EXPECT_EQ(stored->vxDict()->getTheRelation(phones, home),
              QVariant(QVariantList{param(QStringLiteral("type"), QStringLiteral("HOME")),
                                    param(QStringLiteral("type"), QStringLiteral("PREF"))}));
    // Not similar (CELL against WORK), found by its value.
    EXPECT_EQ(stored->vxDict()->getTheRelation(phones, work),
              QVariant(QVariantList{param(QStringLiteral("type"), QStringLiteral("CELL"))}));
    // A property without a field of its own is held among the device objects under its name, apart
    // from the main dictionary.
    EXPECT_EQ(stored->vxDict()->deviceObjectForKey(QStringLiteral("X-RING")), QVariant(QStringLiteral("2")));
    EXPECT_EQ(stored->vxDict()->realDictionary().value(VXDictionary::kMainDict), before);
}

// The address comparison works on plain maps, without a contact, so a missing key is cleared
// without asking whether the phone ever had it. The equal street gives nothing. The sets come
// first in key order and the clears after them: city, state, then country, where pure name order
// would put country second.
TEST_F(VCardChangesTest, AddressDifferences)
{
    const QVariantMap stored{{QStringLiteral("street"), QStringLiteral("Main St 1")},
                             {QStringLiteral("city"), QStringLiteral("Springfield")},
                             {QStringLiteral("country"), QStringLiteral("Freedonia")}};
    const QVariantMap entry{{QStringLiteral("street"), QStringLiteral("Main St 1")},
                            {QStringLiteral("city"), QStringLiteral("Shelbyville")},
                            {QStringLiteral("state"), QStringLiteral("XY")}};
    EXPECT_EQ(QVVCardElem::changeListForAddressItem(stored, entry),
              (QVariantList{set(QStringLiteral("city"), QStringLiteral("Shelbyville")),
                            set(QStringLiteral("state"), QStringLiteral("XY")),
                            SyncChange::clearChange(QStringLiteral("country"))}));
    EXPECT_TRUE(QVVCardElem::changeListForAddressItem(stored, stored).isEmpty());
}
