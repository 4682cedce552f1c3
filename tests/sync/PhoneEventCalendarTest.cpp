// Events made on the phone join the calendar the user has in the desktop
// folder, whatever the phone's item list knew of the hub's calendars when it
// took its target: the shared information may answer after the list was
// made, the phone's settings may be applied to the list before the hub's
// calendar reached it (the hub tells its clients in no fixed order), or the
// phone's sync may come before the desktop folder's calendar reached the hub.
#include "ProgramStartsFixture.h"

#include "platform/NotificationCenter.h"
#include "syncmodel/QVSyncEngineElem.h"

using namespace handler_test;

namespace {

struct CalendarOrder {
    const char* name;
    // The shared information knows the hub's calendar when the phone's
    // settings are made (else it answers later).
    bool sharedKnowsCalendars;
    // The settings are applied to the lists before the hub's calendar
    // reached them, as after a run of the shared information.
    bool settingsAppliedFirst;
    // The phone's events are read before the desktop folder's first sync
    // brought its calendar to the hub.
    bool phoneFirst = false;
};

class PhoneEventCalendarTest : public ProgramStartsFixture, public ::testing::WithParamInterface<CalendarOrder> {
protected:
    PhoneEventCalendarTest() { calendarMode = 3; }
};

} // namespace

TEST_P(PhoneEventCalendarTest, ThePhonesNewEventsJoinTheUsersCalendar)
{
    const CalendarOrder order = GetParam();
    // The user's one calendar (the shared information of this fixture
    // names it "Home") with an event of its own, and a vCalendar 1.0 file
    // without a UID beside it.
    writeFile(QStringLiteral("home/displayname"), "Home");
    writeFile(QStringLiteral("home/desk.ics"),
              "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\nBEGIN:VEVENT\r\nSUMMARY:Desk plan\r\n"
              "DTSTART:20300610T090000\r\nDTEND:20300610T100000\r\nDTSTAMP:20300101T120000Z\r\nUID:desk\r\n"
              "END:VEVENT\r\nEND:VCALENDAR\r\n");
    writeFile(QStringLiteral("home/agenda.ics"),
              "BEGIN:VCALENDAR\r\nVERSION:1.0\r\nBEGIN:VEVENT\r\nSUMMARY:Old agenda\r\n"
              "DTSTART:20300620T100000\r\nDTEND:20300620T110000\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
    QVariantMap made;
    for (int n = 1; n <= 3; ++n) {
        const QDateTime at(QDate(2030, 6, 10 + n), QTime(9, 0), Qt::LocalTime);
        made.insert(QStringLiteral("T-%1").arg(n),
                    QVariantMap{{"event", QVariantMap{{"start date", at},
                                                      {"end date", at.addSecs(3600)},
                                                      {"summary", QStringLiteral("Phone %1").arg(n)}}}});
    }
    ASSERT_TRUE(kitRead(1).has_value());
    writeOnThePhone(1, made);

    startsInfo.calendarsKnown = order.sharedKnowsCalendars;
    start();
    if (order.settingsAppliedFirst)
        platform::NotificationCenter::defaultCenter().post(QStringLiteral("SyncEngineActive"), nullptr,
                                                           {{"Active", false}, {"SetupChanged", true}});
    if (order.phoneFirst)
        update(1);
    syncAll();

    QVSyncElemList& events = *archive->storage(1);
    QString home;
    for (auto it = events.calendars()->cbegin(); it != events.calendars()->cend(); ++it) {
        if (it.value().toMap().value("title") == QStringLiteral("Home"))
            home = it.key();
    }
    ASSERT_FALSE(home.isEmpty());
    // The hub's events as a client that replaces everything sees them.
    const QStringList entities{platform::entity::Event, platform::entity::Calendar};
    const auto reader = registerClient(QStringLiteral("reader"), entities);
    reader->setShouldReplaceClientRecords(true, entities);
    const auto hub = sync(reader, {}, {}, entities);
    QStringList phoneEvents;
    for (const auto& elem : events.allElems()) {
        const auto* event = dynamic_cast<QVSyncEngineElem*>(elem.get());
        ASSERT_TRUE(event && event->vxDict());
        const QString summary = event->vxDict()->mainObjectForKey("summary").toString();
        const QStringList calendars =
            QVariant(event->vxDict()->mainObjectForKey(QVSyncEngineElem::kCalendarField)).toStringList();
        EXPECT_EQ(calendars.join(u' ').toStdString(), home.toStdString()) << summary.toStdString();
        // And so it is in the hub.
        const platform::SyncChange* record = hub.find(event->elemUUID());
        ASSERT_TRUE(record) << summary.toStdString();
        EXPECT_EQ(QVariant(record->record().value("calendar")).toStringList().join(u' ').toStdString(), home.toStdString())
            << summary.toStdString();
        if (summary.startsWith(QStringLiteral("Phone")))
            phoneEvents << summary;
    }
    EXPECT_EQ(phoneEvents.size(), 3);
    // The folder holds one calendar: the user's, with every event.
    EXPECT_EQ(files(QStringLiteral("home"), QStringLiteral("*.ics")).size(), 5);
    EXPECT_EQ(files(QString(), QStringLiteral("*.ics")).size(), 5) << files(QString(), "*.ics").join(u' ').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Orders, PhoneEventCalendarTest,
                         ::testing::Values(CalendarOrder{"SharedInformationAnswersLate", false, false},
                                           CalendarOrder{"SharedInformationWithoutDefault", true, false},
                                           CalendarOrder{"SettingsAppliedBeforeTheHubsCalendarArrives", true, true},
                                           CalendarOrder{"TheDesktopsCalendarComesAfterThePhonesSync", false, false, true}),
                         [](const ::testing::TestParamInfo<CalendarOrder>& info) { return std::string(info.param.name); });
