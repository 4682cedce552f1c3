/*
 * Reads vCalendar 1.0 texts into a flat map from property names to values and checks the getters
 * that turn such a map into display texts. Reading settles character sets, encodings and repeated
 * properties. The getters then apply the time zone and locale, which is why the fixture and the
 * tests pin both. One task map is formatted under two locales to show that the map itself holds no
 * formatted text.
 */
#include "PinnedLocale.h"
#include "PinnedTimeZone.h"

#include "formats/VCalendar2Dictionary.h"

#include <QLocale>

#include <gtest/gtest.h>

namespace {

// The charset is the default for values that name none of their own. A body needs no BEGIN:VEVENT,
// so single properties can be tested bare.
QVariantMap read(const char* body, const char* charset = "UTF-8")
{
    return VCalendar2Dictionary::dictionaryForVCalendar(
        QByteArray("BEGIN:VCALENDAR\r\nVERSION:1.0\r\n") + body + "END:VCALENDAR\r\n", QString::fromLatin1(charset));
}

class VCalendar2DictionaryTest : public ::testing::Test {
protected:
    // setDefault changes the whole process, so TearDown has to put the system locale back for the
    // tests that follow.
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void TearDown() override { QLocale::setDefault(QLocale::system()); }

    // As a member it is in force before SetUp runs and until after TearDown, for every test of
    // this fixture.
    PinnedTimeZone m_berlin;
};

TEST_F(VCalendar2DictionaryTest, FlatValues)
{
    // LOCATION and DESCRIPTION both hold Latin 1 bytes, but only DESCRIPTION says so, with a bare
    // LATIN1 parameter. With UTF-8 as the default, the undeclared one cannot be decoded.
    const QVariantMap dict = read("BEGIN:VEVENT\r\n"
                                  "ATTENDEE:a\r\nATTENDEE:b\r\n"
                                  "DTSTART;VALUE=DATE:20240301\r\n"
                                  "SUMMARY;ENCODING=QUOTED-PRINTABLE;CHARSET=UTF-8:Caf=C3=A9\r\n"
                                  "LOCATION:K\xF6ln\r\n"
                                  "DESCRIPTION;LATIN1:M\xFCnchen\r\n"
                                  "END:VEVENT\r\n");
    // Repeated properties do not overwrite each other; their values are joined with a comma and a
    // space.
    EXPECT_EQ(dict.value(QStringLiteral("ATTENDEE")), QStringLiteral("a, b"));
    EXPECT_EQ(getAttendeesString(dict), QStringLiteral("a, b"));
    // A date-only value is stored as midnight with a "Z", so the getters meet a single date
    // format.
    EXPECT_EQ(dict.value(QStringLiteral("DTSTART")), QStringLiteral("20240301T000000Z"));
    EXPECT_EQ(getSummary(dict), QStringLiteral("Café"));
    EXPECT_FALSE(dict.contains(QStringLiteral("LOCATION")));          // no UTF-8: left out
    EXPECT_EQ(getDescription(dict), QStringLiteral("München"));
    EXPECT_TRUE(isEvent(dict));
    EXPECT_FALSE(dict.contains(QStringLiteral("BEGIN")));
    EXPECT_FALSE(dict.contains(QStringLiteral("END")));

    // The bytes that were left out above are readable once the default is LATIN1.
    EXPECT_EQ(read("LOCATION:K\xF6ln\r\n", "LATIN1").value(QStringLiteral("LOCATION")), QStringLiteral("Köln"));
    // An event without the enclosing VCALENDAR gives an empty map, even though its lines are well
    // formed.
    EXPECT_TRUE(VCalendar2Dictionary::dictionaryForVCalendar("BEGIN:VEVENT\r\nSUMMARY:x\r\nEND:VEVENT\r\n",
                                                             QStringLiteral("UTF-8"))
                    .isEmpty());
    EXPECT_TRUE(getAttendeesString(QVariantMap()).isNull());
    // The getter also takes a list, and then puts a tab before each name, the first included.
    EXPECT_EQ(getAttendeesString({{QStringLiteral("ATTENDEE"), QStringList{QStringLiteral("a"), QStringLiteral("b")}}}),
              QStringLiteral("\ta\tb"));
}

// Parameter names and values in any case: the encoding, and the character
// set a value names.
TEST_F(VCalendar2DictionaryTest, ParametersAreReadInAnyCase)
{
    const QVariantMap dict = read("BEGIN:VEVENT\r\n"
                                  "SUMMARY;ENCODING=quoted-printable;CHARSET=UTF-8:Gr=C3=BC=C3=9Fe\r\n"
                                  "DESCRIPTION;charset=latin1;encoding=Quoted-Printable:M=FCnchen\r\n"
                                  "LOCATION;latin1:K\xF6ln\r\n"
                                  "END:VEVENT\r\n");
    EXPECT_EQ(getSummary(dict), QString::fromUtf8("Grüße"));
    EXPECT_EQ(getDescription(dict), QString::fromUtf8("München"));
    EXPECT_EQ(dict.value(QStringLiteral("LOCATION")), QString::fromUtf8("Köln"));
    EXPECT_EQ(read("DTSTART;value=date:20240301\r\n").value(QStringLiteral("DTSTART")), QStringLiteral("20240301T000000Z"));
    // A character set named in lower case is no default's.
    EXPECT_EQ(getSummary(read("SUMMARY;charset=utf-8:Caf\xC3\xA9\r\n", "LATIN1")), QString::fromUtf8("Café"));
}

TEST_F(VCalendar2DictionaryTest, TaskAndDisplayTexts)
{
    // Dates follow the user's locale.
    PinnedLocale english("en_US");
    // One entry can be both a to-do and a memo, the latter through MEMO among its categories. The
    // due time 10:00 UTC shows as 11:00 AM in the pinned zone. The alarm value ending in "z:bell"
    // is shown as SOUND, while an entry without a rule shows "--" for its repetition.
    const QVariantMap task = read("BEGIN:VTODO\r\nDUE:20240301T100000Z\r\nSUMMARY:x\r\nCATEGORIES:WORK;MEMO\r\n"
                                  "AALARM;TYPE=X:20240301T080000;;;z:bell\r\nEND:VTODO\r\n");
    EXPECT_TRUE(isToDo(task));
    EXPECT_FALSE(isEvent(task));
    EXPECT_TRUE(isMemo(task));
    EXPECT_EQ(getDueDateDay(task), QStringLiteral("20240301"));
    EXPECT_EQ(getDueDate(task), QStringLiteral("Fri, Mar 1, 2024, 11:00 AM"));
    EXPECT_EQ(getShortDueDate(task), QStringLiteral("3/1/24, 11:00 AM"));
    EXPECT_EQ(getSummary(task), QStringLiteral("x"));
    EXPECT_EQ(getAlarmInfo(task), QStringLiteral("SOUND"));
    EXPECT_EQ(getRepeatingInfo(task), QStringLiteral("--"));

    struct Case {
        const char* what;
        const char* body;
        const char* start;
        const char* shortEnd;
        const char* startDay;
        const char* repeating;
        const char* alarm;
    };
    // From 00:00:00 to 23:59:59 counts as all day: the texts lose their times, and the start day
    // is a long date instead of digits. In UTC, 23:00 on March 1 is midnight on March 2 locally,
    // so the day moves as well. "W2 MO" is shown as "Several days" but "W1 FR" as "Weekly", and a
    // rule in the iCalendar form gives just "YES". With an alarm that names no sound the text is
    // "--", and with no alarm it is empty.
    const Case cases[] = {
        {"timed", "DTSTART:20240301T100000\r\nDTEND:20240301T113000\r\nRRULE:W2 MO\r\nAALARM:20240301T090000\r\n",
         "Fri, Mar 1, 2024, 10:00 AM", "3/1/24, 11:30 AM", "20240301", "Several days", "--"},
        {"all day", "DTSTART:20240301T000000\r\nDTEND:20240301T235959\r\nRRULE:W1 FR #0\r\n", "Fri, Mar 1, 2024",
         "3/1/24", "Fri, Mar 1, 2024", "Weekly", ""},
        {"in UTC", "DTSTART:20240301T230000Z\r\nRRULE:D1 #3\r\n", "Sat, Mar 2, 2024, 12:00 AM", "", "20240302", "Daily",
         ""},
        {"no date mark", "DTSTART:20650101T000000\r\n", "", "", "20650101", "Birthday", ""},
        {"unreadable", "DTSTART:tomorrow\r\nRRULE:FREQ=DAILY\r\n", "", "", "", "YES", ""},
        {"monthly and yearly", "RRULE:M1 #2\r\n", "", "", "", "Monthly", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QVariantMap dict = read(c.body);
        // QString treats null and empty as equal, so "" in the table accepts either from a getter.
        EXPECT_EQ(getStartDate(dict), QString::fromUtf8(c.start));
        EXPECT_EQ(getShortEndDate(dict), QString::fromUtf8(c.shortEnd));
        EXPECT_EQ(getStartDateDay(dict), QString::fromUtf8(c.startDay));
        EXPECT_EQ(getRepeatingInfo(dict), QString::fromUtf8(c.repeating));
        EXPECT_EQ(getAlarmInfo(dict), QString::fromUtf8(c.alarm));
    }

    // The task map is not read again: the getters must use the locale in force at the time of the
    // call, not the one at reading.
    PinnedLocale german("de_DE");
    EXPECT_EQ(getDueDate(task), QStringLiteral("Fr., 1. März 2024, 11:00"));
    EXPECT_EQ(getShortDueDate(task), QStringLiteral("01.03.24, 11:00"));
}

} // namespace
