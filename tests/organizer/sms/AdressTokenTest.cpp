// Recipient tokens over the desktop address book: numbers, completions,
// recipient records and the look-ups by id and number.
#include "../contacts/ContactsTestSupport.h"

#include "organizer/contacts/ContactStore.h"
#include "organizer/sms/AdressToken.h"
#include "platform/Coder.h"
#include "syncmodel/SmsRecordKeys.h"

#include <QAction>
#include <QBuffer>
#include <QMenu>
#include <gtest/gtest.h>

using namespace contactstest;

namespace {

// These tests check how AdressToken turns a person or a typed text into numbers, completion
// strings, recipient records and menus. The fixture writes three contact files into a new store
// directory and opens a ContactStore on it: Ann with three numbers, Bob with one and Nina with
// none. A token carries state: asking for a number or an editing string moves a cursor to the next
// number, and a separate selected index is set by menus, records and matching. The order of calls
// on one token therefore decides the expected values, and a fresh token is made where the walk has
// to start again.
class AdressTokenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = newStoreRoot();
        // The order of the numbers matters: mobile is index 0, home 1 and work 2, and the tests
        // below use these indexes.
        writeContactFile(root, QStringLiteral("ann.vcf"),
                         card(QStringLiteral("ann-uid"), QStringLiteral("Smith"), QStringLiteral("Ann"),
                              {QStringLiteral("mobile=+49 171 5550112"), QStringLiteral("home=030 1234567"),
                               QStringLiteral("work=0800 999888")},
                              QStringLiteral("Acme"), {QString(), QStringLiteral("ann@example.org")}));
        // Bob's number, 112, is also the ending of Ann's mobile number, which the look-up test
        // relies on.
        writeContactFile(root, QStringLiteral("bob.vcf"),
                         card(QStringLiteral("bob-uid"), QStringLiteral("Jones"), QString(), {QStringLiteral("112")}));
        writeContactFile(root, QStringLiteral("none.vcf"),
                         card(QStringLiteral("none-uid"), QStringLiteral("Nonumber"), QStringLiteral("Nina")));
        // Opened only after the files are written; the count proves that all three cards were read
        // before a test looks up a person.
        store = std::make_unique<ContactStore>(root);
        ASSERT_EQ(store->count(), 3);
    }
    ContactPersonPtr person(const char* uid) const { return store->personByUid(QLatin1String(uid)); }

    QString root;
    std::unique_ptr<ContactStore> store;
};

} // namespace

TEST(AdressTokenNumbers, PurePhoneNumberKeepsDigitsAfterTheFirstNonZero)
{
    // Everything but digits is dropped, and so are zeros before the first other digit. In "+1
    // (0)2-3" the 1 comes first, so the later 0 stays and the result is 1023; "0012" loses both
    // zeros and gives 12; "000" has nothing left.
    const std::pair<const char*, const char*> cases[] = {
        {"+1 (0)2-3", "1023"}, {"0012", "12"},   {"", ""},
        {"000", ""},           {"Vodafone", ""}, {"+49 (171) 555-0112", "491715550112"},
    };
    for (const auto& [text, digits] : cases)
        EXPECT_EQ(AdressToken::purePhoneNumber(QString::fromUtf8(text)), QLatin1String(digits)) << text;
    // Qt compares a null string as equal to an empty one, so this accepts either for null input.
    EXPECT_EQ(AdressToken::purePhoneNumber(QString()), QStringLiteral(""));
}

TEST_F(AdressTokenTest, APersonWithThreeNumbersGivesThreeCompletionsThenNone)
{
    AdressToken ann(person("ann-uid"));
    QStringList completions;
    // Each call gives the next number, and a null string, not merely an empty one, ends the walk.
    // The typed "sm" begins Smith, so the last name leads in all three strings.
    for (QString text = ann.getEditingString(QStringLiteral("sm")); !text.isNull();
         text = ann.getEditingString(QStringLiteral("sm")))
        completions.append(text);
    EXPECT_EQ(completions,
              (QStringList{QStringLiteral("Smith Ann  <+49 171 5550112>"), QStringLiteral("Smith Ann  <030 1234567>"),
                           QStringLiteral("Smith Ann  <0800 999888>")}));
    // The cursor starts over after running out.
    EXPECT_EQ(ann.getEditingFirstString(), QStringLiteral("Ann Smith  <+49 171 5550112>"));
    // The editing forms share one cursor: the first-name form took number 0, so the company form
    // gets number 1.
    EXPECT_EQ(ann.getEditingCompanyString(), QStringLiteral("Acme - Ann Smith  <030 1234567>"));
    // Typed text picks the form: first name, company, nothing matching.
    AdressToken again(person("ann-uid"));
    EXPECT_EQ(again.getEditingString(QStringLiteral("an")), QStringLiteral("Ann Smith  <+49 171 5550112>"));
    EXPECT_EQ(again.getEditingString(QStringLiteral("ac")), QStringLiteral("Acme - Ann Smith  <030 1234567>"));
    EXPECT_EQ(again.getEditingString(QStringLiteral("zz")), QStringLiteral("Smith Ann  <0800 999888>"));

    // A person without numbers: the walk ends at the first request and there is no menu, so
    // callers of menuFor() must expect a null pointer.
    AdressToken nina(person("none-uid"));
    EXPECT_TRUE(nina.getEditingString(QString()).isNull());
    EXPECT_TRUE(nina.getNumber().isNull());
    EXPECT_FALSE(nina.hasMenu());
    EXPECT_EQ(nina.menuFor(nullptr), nullptr);
    EXPECT_EQ(nina.getEmailAddr(), QStringLiteral(""));
    EXPECT_EQ(ann.getEmailAddr(), QStringLiteral("ann@example.org"));
}

TEST_F(AdressTokenTest, ATypedNumberHasNoMenuAndARecordOfNameAndPhoneOnly)
{
    AdressToken typed(QStringLiteral("+49 170 1234"));
    EXPECT_FALSE(typed.hasMenu());
    EXPECT_TRUE(typed.peopleUID().isNull());
    EXPECT_EQ(typed.getNumber(), QStringLiteral("+49 170 1234"));
    EXPECT_EQ(typed.getDisplayString(), QStringLiteral("+49 170 1234"));
    // With no person behind it, the typed text fills both the name and the phone, and the record
    // has neither a uid nor a number index.
    EXPECT_EQ(typed.getReciver(),
              (QVariantMap{{QLatin1String(smsrecord::kABLastNameProperty), "+49 170 1234"},
                           {QLatin1String(smsrecord::kABPhoneProperty), "+49 170 1234"}}));
    // Selecting and matching work on a person's numbers, so a typed token refuses even its own
    // text.
    EXPECT_FALSE(typed.selectNamedNumber(QStringLiteral("+49 170 1234")));
    EXPECT_FALSE(typed.matchesDisplayString(QStringLiteral("+49 170 1234"), true));
    EXPECT_EQ(AdressToken().getDisplayString(), QStringLiteral(""));
}

TEST_F(AdressTokenTest, RecordsRoundTripAndAStaleNumberIndexIsNotKept)
{
    AdressToken ann(person("ann-uid"));
    // The national form finds the international one: without its leading zero, 0171 5550112 is
    // 1715550112, the ending of 491715550112. The record then holds the number as the card writes
    // it, with index 0.
    ASSERT_TRUE(ann.selectNamedNumber(QStringLiteral("0171 5550112")));
    const QVariantMap record = ann.getReciver();
    EXPECT_EQ(record.value(QLatin1String(smsrecord::kABUIDProperty)).toString(), QStringLiteral("ann-uid"));
    EXPECT_EQ(record.value(QLatin1String(smsrecord::kABLastNameProperty)).toString(), QStringLiteral("Ann Smith"));
    EXPECT_EQ(record.value(QLatin1String(smsrecord::kABPhoneProperty)).toString(), QStringLiteral("+49 171 5550112"));
    EXPECT_EQ(record.value(QLatin1String(smsrecord::kIndexPhoneProperty)).toInt(), 0);

    AdressToken restored(record, store.get());
    EXPECT_EQ(restored.peopleUID(), QStringLiteral("ann-uid"));
    EXPECT_EQ(restored.selectedNumber(), 0);
    EXPECT_EQ(restored.getNumber(), QStringLiteral("+49 171 5550112"));

    // The card changed since: index 1 no longer holds the recorded number.
    QVariantMap stale = record;
    // Index 1 is the home number, 030 1234567, while the record still says +49 171 5550112. The
    // two disagree, so the index is dropped and the selection is -1.
    stale.insert(QLatin1String(smsrecord::kIndexPhoneProperty), 1);
    AdressToken fromStale(stale, store.get());
    EXPECT_EQ(fromStale.selectedNumber(), -1);
    // With nothing selected, getNumber() walks the card from its first number through all three,
    // then returns null.
    EXPECT_EQ(fromStale.getNumber(), QStringLiteral("+49 171 5550112"));
    EXPECT_EQ(fromStale.getNumber(), QStringLiteral("030 1234567"));
    EXPECT_EQ(fromStale.getNumber(), QStringLiteral("0800 999888"));
    EXPECT_TRUE(fromStale.getNumber().isNull());

    // A record of nobody in the book is a typed token of its number.
    AdressToken unknown(QVariantMap{{QLatin1String(smsrecord::kABUIDProperty), "gone"},
                                    {QLatin1String(smsrecord::kABPhoneProperty), "0049 30 1"}},
                        store.get());
    EXPECT_EQ(unknown.person(), nullptr);
    EXPECT_EQ(unknown.getNumber(), QStringLiteral("0049 30 1"));
    EXPECT_EQ(AdressToken(QVariantMap{}, store.get()).getNumber(), QStringLiteral(""));

    // Archives keep nothing of a token.
    platform::Coder coder;
    restored.encodeWithCoder(coder);
    // The archive has to equal that of a coder nothing was written to. Decoding from it leaves the
    // token as it was, so the selection is still 0.
    EXPECT_EQ(coder.archive(), platform::Coder().archive());
    restored.initWithCoder(coder);
    EXPECT_EQ(restored.selectedNumber(), 0);
}

TEST_F(AdressTokenTest, MenusChooseByTheNumbersOwnIndexAndDisplayStringsMatch)
{
    AdressToken ann(person("ann-uid"));
    ann.setSelectedNumber(2);
    // Made without a parent widget, so the test owns the menu and has to delete it.
    std::unique_ptr<QMenu> menu(ann.menuFor(nullptr));
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->title(), QStringLiteral("Ann Smith"));
    const QList<QAction*> items = menu->actions();
    // Fatal, since the lines below index into the list.
    ASSERT_EQ(items.size(), 3);
    EXPECT_TRUE(items.at(2)->isChecked());
    EXPECT_FALSE(items.at(0)->isChecked());
    // Triggering an entry sets the selection to that number's index on the card, here from 2 to 1.
    items.at(1)->trigger();
    EXPECT_EQ(ann.selectedNumber(), 1);

    // A chosen number does not stop the walk over the others.
    EXPECT_TRUE(ann.matchesDisplayString(QStringLiteral("Acme - Ann Smith  <0800 999888>"), true));
    EXPECT_EQ(ann.selectedNumber(), 2);
    // The text belongs to number 0 and matches, but with false the selection stays at 2.
    EXPECT_TRUE(ann.matchesDisplayString(QStringLiteral("Smith Ann  <+49 171 5550112>"), false));
    EXPECT_EQ(ann.selectedNumber(), 2);
    // A failed match leaves the selection alone even when the flag is true.
    EXPECT_FALSE(ann.matchesDisplayString(QStringLiteral("Smith Ann  <999>"), true));
    EXPECT_EQ(ann.selectedNumber(), 2);
}

TEST_F(AdressTokenTest, LookUpsFollowTheAddressBooksNumberRule)
{
    // No match on a short common ending: "112" names only the person whose
    // number is 112, never one ending in ...0112.
    const ContactPersonPtr emergency = AdressToken::findBestPersonForNumber(*store, QStringLiteral("112"));
    ASSERT_TRUE(emergency);
    EXPECT_EQ(emergency->uid, QStringLiteral("bob-uid"));
    const ContactPersonPtr ann = AdressToken::findBestPersonForNumber(*store, QStringLiteral("0171-5550112"));
    ASSERT_TRUE(ann);
    EXPECT_EQ(ann->uid, QStringLiteral("ann-uid"));
    // Written as "not Ann" rather than as null, so the test does not fix whether 0112 finds Bob or
    // nobody.
    EXPECT_FALSE(AdressToken::findBestPersonForNumber(*store, QStringLiteral("0112")) == ann);
    EXPECT_FALSE(AdressToken::findBestPersonForNumber(*store, QStringLiteral("Vodafone")));
    EXPECT_FALSE(AdressToken::findBestPersonForNumber(*store, QString()));

    AdressToken token(ann);
    // The same rule applies within one person: 0112 is too short to stand for the mobile number,
    // and text without digits selects nothing.
    EXPECT_FALSE(token.selectNamedNumber(QStringLiteral("0112")));
    EXPECT_FALSE(token.selectNamedNumber(QStringLiteral("abc")));
    // Here the card has the national form, 030 1234567, and the international one is asked for; it
    // selects index 1.
    EXPECT_TRUE(token.selectNamedNumber(QStringLiteral("+49 30 1234567")));
    EXPECT_EQ(token.selectedNumber(), 1);

    // Neither the case nor the full uid is needed: BOB finds bob-uid. An empty text finds nobody.
    EXPECT_EQ(AdressToken::findByUID(*store, QStringLiteral("BOB"))->uid, QStringLiteral("bob-uid"));
    EXPECT_FALSE(AdressToken::findByUID(*store, QString()));
    EXPECT_FALSE(AdressToken::findByUID(*store, QStringLiteral("nobody")));

    EXPECT_TRUE(AdressToken::getImageOfPerson(ann.get()).isNull());
    EXPECT_TRUE(AdressToken::getImageOfPerson(nullptr).isNull());
    EXPECT_LT(tokenCompare(*emergency, *ann), 0); // Jones before Smith
}

TEST(AdressTokenNames, NameOfPersonPrefersFirstAndLastThenEachThenTheCompany)
{
    const struct {
        const char* first;
        const char* last;
        const char* org;
        const char* name;
    } cases[] = {{"Ann", "Smith", "Acme", "Ann Smith"},
                 {"Ann", "", "Acme", "Ann"},
                 {"", "Smith", "Acme", "Smith"},
                 {"", "", "Acme", "Acme"},
                 {"", "", "", ""}};
    for (const auto& c : cases) {
        ContactPerson person;
        person.firstName = QLatin1String(c.first);
        person.lastName = QLatin1String(c.last);
        person.organization = QLatin1String(c.org);
        EXPECT_EQ(AdressToken::getNameOfPerson(&person), QLatin1String(c.name)) << c.name;
    }
    // The editing forms of a person with one name part or none.
    ContactPerson onlyLast;
    onlyLast.lastName = QStringLiteral("Smith");
    onlyLast.phones = {{QString(), QStringLiteral("555")}};
    const auto last = std::make_shared<const ContactPerson>(onlyLast);
    // Each of these lines builds its own token, so each starts at the only number. With one name
    // part, both forms give the same text.
    EXPECT_EQ(AdressToken(last).getEditingLastString(), QStringLiteral("Smith  <555>"));
    EXPECT_EQ(AdressToken(last).getEditingFirstString(), QStringLiteral("Smith  <555>"));
    // Each form asks for the next number: the one number is used up.
    AdressToken once(last);
    EXPECT_FALSE(once.getEditingLastString().isNull());
    EXPECT_TRUE(once.getEditingFirstString().isNull());
    ContactPerson nameless;
    nameless.phones = {{QString(), QStringLiteral("555")}};
    const auto bare = std::make_shared<const ContactPerson>(nameless);
    // Without any name the last-name form keeps three spaces before the number, while the
    // first-name form starts with the bracket.
    EXPECT_EQ(AdressToken(bare).getEditingLastString(), QStringLiteral("   <555>"));
    EXPECT_EQ(AdressToken(bare).getEditingFirstString(), QStringLiteral("<555>"));
    // There is no organization to lead the text, so the company form gives null although the
    // person has a number.
    EXPECT_TRUE(AdressToken(bare).getEditingCompanyString().isNull());
}
