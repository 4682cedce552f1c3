// The first sync of a phone whose entries the desktop folder already holds:
// phonesim's LG phone and the desktop folder each hold a contact and an
// event before the phone was ever synced. Entries that are the same contact
// (same name and numbers) or the same event (summary and start) become one
// item; entries that only look alike stay two.
#include "ProgramStartsFixture.h"

using namespace handler_test;

namespace {

QDateTime local(int day, int hour)
{
    return QDateTime(QDate(2030, 6, day), QTime(hour, 0), Qt::LocalTime);
}

struct FirstMeeting {
    const char* name;
    // The desktop card's number and the desktop event's start hour; the
    // phone holds +4930555555 and 10:00.
    const char* deskNumber;
    int deskHour;
    // Entries expected on each side afterwards.
    int contacts;
    int events;
};

class FirstSyncMatchTest : public ProgramStartsFixture, public ::testing::WithParamInterface<FirstMeeting> {
protected:
    FirstSyncMatchTest() { calendarMode = 3; }

    void makeBothSides(const FirstMeeting& c)
    {
        ASSERT_TRUE(kitRead(0).has_value());
        kit.writePhonebookEntries(
            {{QStringLiteral("T-1"),
              QVariantMap{{QStringLiteral("firstname"), QStringLiteral("Same")},
                          {QStringLiteral("lastname"), QStringLiteral("Person")},
                          {QStringLiteral("phone"),
                           QVariantList{QVariantMap{{QStringLiteral("value"), QStringLiteral("+4930555555")},
                                                    {QStringLiteral("type"), QStringLiteral("mobile")}}}}}}});
        ASSERT_TRUE(runUntil([&] { return callback.writes.size() == 1; }, 300.0, 0.25));
        ASSERT_TRUE(kitRead(1).has_value());
        kit.writeCalendarEntries({{QStringLiteral("T-1"),
                                   QVariantMap{{QStringLiteral("event"),
                                                QVariantMap{{QStringLiteral("start date"), local(20, 10)},
                                                            {QStringLiteral("end date"), local(20, 11)},
                                                            {QStringLiteral("summary"), QStringLiteral("Same plan")}}}}}});
        ASSERT_TRUE(runUntil([&] { return callback.writes.size() == 2; }, 300.0, 0.25));
        ASSERT_EQ(callback.writeCodes, (QList<int>{0, 0}));
        kit.fullStop();

        writeFile(QStringLiteral("contacts/same.vcf"),
                  QStringLiteral("BEGIN:VCARD\r\nVERSION:3.0\r\nUID:same-1\r\nN:Person;Same;;;\r\nFN:Same Person\r\n"
                                 "TEL;TYPE=cell:%1\r\nEMAIL:same@example.org\r\nEND:VCARD\r\n")
                      .arg(QLatin1String(c.deskNumber))
                      .toUtf8());
        writeFile(QStringLiteral("home/displayname"), "Home");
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
    for (int run = 1; run <= 2; ++run) {
        syncDesktop();
        update(0);
        update(1);
        syncDesktop();
    }

    const QVariantMap phoneContacts = kitRead(0).value_or(QVariantMap());
    const QVariantMap phoneEvents = kitRead(1).value_or(QVariantMap());
    EXPECT_EQ(phoneContacts.size(), c.contacts) << QDebug::toString(phoneContacts).toStdString();
    EXPECT_EQ(phoneEvents.size(), c.events) << QDebug::toString(phoneEvents).toStdString();
    const QStringList cards = files(QStringLiteral("contacts"), QStringLiteral("*.vcf"));
    const QStringList plans = files(QString(), QStringLiteral("*.ics"));
    EXPECT_EQ(cards.size(), c.contacts) << cards.join(u' ').toStdString();
    EXPECT_EQ(plans.size(), c.events) << plans.join(u' ').toStdString();
    EXPECT_EQ(contacts().nonDeletedAllElems(), c.contacts);
    // The matched card keeps what only the desktop had, and the phone gets it.
    if (c.contacts == 1)
        EXPECT_TRUE(QDebug::toString(phoneContacts).contains(QStringLiteral("same@example.org")))
            << QDebug::toString(phoneContacts).toStdString();
    if (c.contacts == 1 && !cards.isEmpty()) {
        QFile card(cards.front());
        ASSERT_TRUE(card.open(QIODevice::ReadOnly));
        EXPECT_TRUE(card.readAll().contains("same@example.org"));
    }
}

INSTANTIATE_TEST_SUITE_P(Meetings, FirstSyncMatchTest,
                         ::testing::Values(FirstMeeting{"SameContactAndEvent", "+4930555555", 10, 1, 1},
                                           FirstMeeting{"OtherNumberAndStart", "+4930555556", 12, 2, 2}),
                         [](const ::testing::TestParamInfo<FirstMeeting>& info) { return std::string(info.param.name); });
