// The first sync of a phone whose entries the desktop folder already holds:
// phonesim's LG phone and the desktop folder each hold a contact and an
// event before the phone was ever synced. Entries that are the same contact
// (same name and numbers) or the same event (summary and start) become one
// item; entries that only look alike stay two.
#include "ProgramStartsFixture.h"

using namespace handler_test;

namespace {

// Only the day and hour vary, so two calls differ by exactly what their arguments say: local(20,
// 10) is 20 June 2030, 10:00.
QDateTime local(int day, int hour)
{
    // Local time on purpose: the .ics texts below carry DTSTART without a Z or a TZID, which
    // iCalendar reads as floating local time. Phone and desktop therefore mean the same moment
    // whatever zone the machine runs in. With UTC here, the two starts would agree only on a
    // machine set to UTC.
    return QDateTime(QDate(2030, 6, day), QTime(hour, 0), Qt::LocalTime);
}

// One case of the match test: what the desktop holds, against a phone side that is the same in
// each case.
struct FirstMeeting {
    // Becomes the suffix of the test's name, so GoogleTest needs it unique and made of letters,
    // digits and underscores.
    const char* name;
    // The desktop card's number and the desktop event's start hour; the
    // phone holds +4930555555 and 10:00.
    const char* deskNumber;
    // The event's end is written as the next hour, so this may be 22 at most.
    int deskHour;
    // Entries expected on each side afterwards.
    int contacts;
    // Counts per side, not a sum: 2 means that the phone and the folder each hold both entries.
    int events;
};

class FirstSyncMatchTest : public ProgramStartsFixture, public ::testing::WithParamInterface<FirstMeeting> {
protected:
    // Set in the constructor, so the mode already holds when the test body calls start().
    FirstSyncMatchTest() { calendarMode = 3; }

    // Has to run before start(), so that the first sync finds entries on both sides. It returns
    // void because the ASSERT macros leave the function with a plain return; the caller wraps it
    // in ASSERT_NO_FATAL_FAILURE, as otherwise the test would go on with half the data.
    void makeBothSides(const FirstMeeting& c)
    {
        ASSERT_TRUE(kitRead(0).has_value());
        // List 0 takes the contacts and list 1 the events. Both entries can use the key T-1
        // because each is written to its own list.
        ASSERT_NO_FATAL_FAILURE(writeOnThePhone(
            0, {{QStringLiteral("T-1"),
                 QVariantMap{{QStringLiteral("firstname"), QStringLiteral("Same")},
                             {QStringLiteral("lastname"), QStringLiteral("Person")},
                             {QStringLiteral("phone"),
                              QVariantList{QVariantMap{{QStringLiteral("value"), QStringLiteral("+4930555555")},
                                                       {QStringLiteral("type"), QStringLiteral("mobile")}}}}}}}));
        ASSERT_TRUE(kitRead(1).has_value());
        ASSERT_NO_FATAL_FAILURE(
            writeOnThePhone(1, {{QStringLiteral("T-1"),
                                 QVariantMap{{QStringLiteral("event"),
                                              QVariantMap{{QStringLiteral("start date"), local(20, 10)},
                                                          {QStringLiteral("end date"), local(20, 11)},
                                                          {QStringLiteral("summary"), QStringLiteral("Same plan")}}}}}}));
        kit.fullStop();

        // The UID stands only in the card, so a match has to come from the name and number. The
        // e-mail address is also missing on the phone, which lets the test see later that the
        // merged contact reached it.
        writeFile(QStringLiteral("contacts/same.vcf"),
                  QStringLiteral("BEGIN:VCARD\r\nVERSION:3.0\r\nUID:same-1\r\nN:Person;Same;;;\r\nFN:Same Person\r\n"
                                 "TEL;TYPE=cell:%1\r\nEMAIL:same@example.org\r\nEND:VCARD\r\n")
                      .arg(QLatin1String(c.deskNumber))
                      .toUtf8());
        writeFile(QStringLiteral("home/displayname"), "Home");
        // The first arg() fills %1 and the second %2. A deskHour of 10 gives T100000 to T110000,
        // the phone's own times; 12 gives T120000 to T130000, a different start under the same
        // summary.
        writeFile(QStringLiteral("home/same.ics"),
                  QStringLiteral("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\nBEGIN:VEVENT\r\n"
                                 "SUMMARY:Same plan\r\nDTSTART:20300620T%1\r\nDTEND:20300620T%2\r\n"
                                 "DTSTAMP:20300101T120000Z\r\nUID:same-plan\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n")
                      .arg(local(20, c.deskHour).toString(QStringLiteral("HHmmss")))
                      .arg(local(20, c.deskHour + 1).toString(QStringLiteral("HHmmss")))
                      .toUtf8());
    }

    testing_support::OutsideInputScope fasterInput{0.005};
};

} // namespace

TEST_P(FirstSyncMatchTest, EntriesBothSidesHoldAreMatchedNotCopied)
{
    const FirstMeeting c = GetParam();
    ASSERT_NO_FATAL_FAILURE(makeBothSides(c));
    start();
    syncAll(2);

    // A failed read turns into an empty map, so it shows up as a wrong count below instead of a
    // crash.
    const QVariantMap phoneContacts = kitRead(0).value_or(QVariantMap());
    const QVariantMap phoneEvents = kitRead(1).value_or(QVariantMap());
    EXPECT_EQ(phoneContacts.size(), c.contacts) << QDebug::toString(phoneContacts).toStdString();
    EXPECT_EQ(phoneEvents.size(), c.events) << QDebug::toString(phoneEvents).toStdString();
    const QStringList cards = files(QStringLiteral("contacts"), QStringLiteral("*.vcf"));
    const QStringList plans = files(QString(), QStringLiteral("*.ics"));
    EXPECT_EQ(cards.size(), c.contacts) << cards.join(u' ').toStdString();
    EXPECT_EQ(plans.size(), c.events) << plans.join(u' ').toStdString();
    // The organizer is counted as well, since it could hold a contact twice while both sides look
    // right.
    EXPECT_EQ(contacts().nonDeletedAllElems(), c.contacts);
    // The matched card keeps what only the desktop had, and the phone gets it.
    if (c.contacts == 1)
        EXPECT_TRUE(QDebug::toString(phoneContacts).contains(QStringLiteral("same@example.org")))
            << QDebug::toString(phoneContacts).toStdString();
    // The size check above is an EXPECT and does not stop the test, so front() needs its own guard
    // against an empty list.
    if (c.contacts == 1 && !cards.isEmpty()) {
        QFile card(cards.front());
        ASSERT_TRUE(card.open(QIODevice::ReadOnly));
        EXPECT_TRUE(card.readAll().contains("same@example.org"));
    }
}

// In the second case the name and summary still agree; only the number's last digit and the start
// (12:00 against 10:00) differ, and that must be enough to keep two of each.
INSTANTIATE_TEST_SUITE_P(Meetings, FirstSyncMatchTest,
                         ::testing::Values(FirstMeeting{"SameContactAndEvent", "+4930555555", 10, 1, 1},
                                           FirstMeeting{"OtherNumberAndStart", "+4930555556", 12, 2, 2}),
                         [](const ::testing::TestParamInfo<FirstMeeting>& info) { return std::string(info.param.name); });

namespace {

// A contact and an event both sides hold when they first meet, each side
// with fields the other lacks; in the conflicting case both hold the
// contact's company and the event's end with other values.
struct TwoVersions {
    const char* name;
    bool conflicting;
};

class FirstMeetingMergeTest : public ProgramStartsFixture, public ::testing::WithParamInterface<TwoVersions> {
protected:
    FirstMeetingMergeTest() { calendarMode = 3; }

    // The fields that identify the items (name, number, summary, start) agree in both cases, so
    // the items match either way. Only the company and the event's end depend on the flag.
    void makeBothSides(bool conflicting)
    {
        ASSERT_TRUE(kitRead(0).has_value());
        // The e-mail address and the note are on the phone alone, so finding them in the card
        // later proves that the merge carried them over.
        QVariantMap dana{{QStringLiteral("firstname"), QStringLiteral("Dana")},
                         {QStringLiteral("lastname"), QStringLiteral("Example")},
                         {QStringLiteral("phone"),
                          QVariantList{QVariantMap{{QStringLiteral("value"), QStringLiteral("+4930777777")},
                                                   {QStringLiteral("type"), QStringLiteral("mobile")}}}},
                         {QStringLiteral("email"),
                          QVariantList{QVariantMap{{QStringLiteral("value"), QStringLiteral("dana@example.org")}}}},
                         {QStringLiteral("notes"), QStringLiteral("Met at the fair")}};
        if (conflicting)
            dana.insert(QStringLiteral("company"), QStringLiteral("Phone Works"));
        ASSERT_NO_FATAL_FAILURE(writeOnThePhone(0, {{QStringLiteral("T-1"), dana}}));
        ASSERT_TRUE(kitRead(1).has_value());
        // The desktop's event always ends at 12:00. The phone's ends at 13:00 in the conflicting
        // case and at 12:00 otherwise; the location exists only here.
        ASSERT_NO_FATAL_FAILURE(writeOnThePhone(
            1, {{QStringLiteral("T-1"),
                 QVariantMap{{QStringLiteral("event"),
                              QVariantMap{{QStringLiteral("start date"), local(21, 10)},
                                          {QStringLiteral("end date"), local(21, conflicting ? 13 : 12)},
                                          {QStringLiteral("summary"), QStringLiteral("Garden party")},
                                          {QStringLiteral("location"), QStringLiteral("Back garden")}}}}}}));
        kit.fullStop();

        // %1 takes a whole ORG line with its own line break or nothing at all, so the plain card
        // gets no blank line before END.
        writeFile(QStringLiteral("contacts/dana.vcf"),
                  QStringLiteral("BEGIN:VCARD\r\nVERSION:3.0\r\nUID:dana-1\r\nN:Example;Dana;;;\r\nFN:Dana Example\r\n"
                                 "TEL;TYPE=cell:+4930777777\r\n%1END:VCARD\r\n")
                      .arg(conflicting ? QStringLiteral("ORG:Desk Works\r\n") : QString())
                      .toUtf8());
        writeFile(QStringLiteral("home/displayname"), "Home");
        writeFile(QStringLiteral("home/party.ics"),
                  QStringLiteral("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\nBEGIN:VEVENT\r\n"
                                 "SUMMARY:Garden party\r\nDTSTART:20300621T%1\r\nDTEND:20300621T%2\r\n"
                                 "DTSTAMP:20300101T120000Z\r\nUID:garden-party\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n")
                      .arg(local(21, 10).toString(QStringLiteral("HHmmss")))
                      .arg(local(21, 12).toString(QStringLiteral("HHmmss")))
                      .toUtf8());
    }

    // As a member it lasts from the fixture's construction to its destruction, and so covers the
    // setup, start() and the syncs.
    testing_support::OutsideInputScope fasterInput{0.005};
};

} // namespace

// Both sides end with the union of the two versions; where both hold one
// field with other values the desktop's stays on both sides and the phone's
// version is kept in the trash as a conflict.
TEST_P(FirstMeetingMergeTest, TheMatchedItemTakesWhatOnlyThePhoneHeld)
{
    const TwoVersions c = GetParam();
    ASSERT_NO_FATAL_FAILURE(makeBothSides(c.conflicting));
    start();
    syncAll(2);

    const QVariantMap phoneContacts = kitRead(0).value_or(QVariantMap());
    const QVariantMap phoneEvents = kitRead(1).value_or(QVariantMap());
    // ASSERT and not EXPECT, because first() is called on the events further down and must not
    // meet an empty map.
    ASSERT_EQ(phoneContacts.size(), 1) << QDebug::toString(phoneContacts).toStdString();
    ASSERT_EQ(phoneEvents.size(), 1) << QDebug::toString(phoneEvents).toStdString();
    // The whole nested map as text: a search finds a value wherever it stands, but does not tell
    // which field holds it.
    const QString phoneText = QDebug::toString(phoneContacts);
    EXPECT_TRUE(phoneText.contains(QStringLiteral("dana@example.org"))) << phoneText.toStdString();
    EXPECT_TRUE(phoneText.contains(QStringLiteral("Met at the fair"))) << phoneText.toStdString();
    const QStringList cards = files(QStringLiteral("contacts"), QStringLiteral("*.vcf"));
    ASSERT_EQ(cards.size(), 1) << cards.join(u' ').toStdString();
    const QByteArray card = contents(cards.front());
    EXPECT_TRUE(card.contains("dana@example.org")) << card.constData();
    EXPECT_TRUE(card.contains("Met at the fair")) << card.constData();
    const QStringList plans = files(QString(), QStringLiteral("*.ics"));
    ASSERT_EQ(plans.size(), 1) << plans.join(u' ').toStdString();
    const QByteArray plan = contents(plans.front());
    EXPECT_TRUE(plan.contains("Back garden")) << plan.constData();
    // The location and the end are read from their own fields, which the text search could not
    // tell apart.
    const QVariantMap event = phoneEvents.first().toMap().value(QStringLiteral("event")).toMap();
    EXPECT_EQ(event.value(QStringLiteral("location")).toString(), QStringLiteral("Back garden"));

    int conflicts = 0;
    QString lost;
    // items and conflicts run in parallel: conflicts[i] tells whether items[i] was put there as
    // the losing version.
    for (size_t i = 0; i < trash.items.size(); ++i) {
        if (trash.conflicts[i]) {
            ++conflicts;
            lost += trash.items[i]->vxData().toString();
        }
    }
    if (c.conflicting) {
        EXPECT_TRUE(phoneText.contains(QStringLiteral("Desk Works"))) << phoneText.toStdString();
        EXPECT_FALSE(phoneText.contains(QStringLiteral("Phone Works"))) << phoneText.toStdString();
        EXPECT_TRUE(card.contains("Desk Works")) << card.constData();
        EXPECT_EQ(event.value(QStringLiteral("end date")).toDateTime(), local(21, 12));
        // One conflict for the company and one for the event's end. A higher count would mean that
        // a later sync trashed the same version again.
        EXPECT_EQ(conflicts, 2) << "the phone's contact and event, each once";
        EXPECT_TRUE(lost.contains(QStringLiteral("Phone Works"))) << lost.toStdString();
    } else {
        // Fields that only one side holds are no conflict, so the merge must leave no losing
        // version behind.
        EXPECT_EQ(conflicts, 0) << lost.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Meetings, FirstMeetingMergeTest,
                         ::testing::Values(TwoVersions{"FieldsOnlyThePhoneHeld", false},
                                           TwoVersions{"AFieldBothHoldWithOtherValues", true}),
                         [](const ::testing::TestParamInfo<TwoVersions>& info) {
                             return std::string(info.param.name);
                         });
