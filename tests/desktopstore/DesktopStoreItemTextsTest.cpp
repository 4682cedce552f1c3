// Calendar files of other programs through the store and the hub: what the
// phone gets of them, and what the store writes back after the phone changed
// them.
#include "DesktopStoreFixture.h"
#include "PinnedTimeZone.h"

#include <QDir>
#include <QTimeZone>

using namespace syncengine_test;
using platform::ISyncSession;
using platform::SyncChange;
namespace entity = platform::entity;

namespace {

class DesktopStoreItemTextsTest : public desktopstore_test::DesktopStoreFixture {
protected:
    // A calendar the phone made, with its folder in the store.
    void makeCalendar()
    {
        syncPhone([](ISyncSession& s) {
            s.pushChangesFromRecord({{platform::ISyncRecordEntityNameKey, entity::Calendar}, {"title", "Home"}},
                                    "cal1");
        });
        ASSERT_TRUE(syncDesktop());
        ASSERT_TRUE(QDir(root() + "/cal1").exists());
    }
    // The file a calendar program put into the calendar, as the phone got
    // it: the record of the event and its change of the summary, sent back.
    void renameOnThePhone(const Pulled& pulled, const QString& summary)
    {
        syncPhone([&](ISyncSession& s) {
            for (const SyncChange& c : pulled.changes) {
                QVariantMap record = c.record();
                if (record.value(platform::ISyncRecordEntityNameKey) == entity::Event) {
                    record.insert("summary", summary);
                    s.pushChangesFromRecord(record, c.recordIdentifier());
                }
            }
        });
    }
};

// An alarm "15 minutes before the end", as Evolution writes it: the phone
// gets it counted from the start as the hub counts alarms, and after the
// phone renamed the event the file still counts it from the end.
TEST_F(DesktopStoreItemTextsTest, AnAlarmCountedFromTheEndKeepsItsAnchorThroughTheHub)
{
    makeCalendar();
    const QString path = root() + "/cal1/exam.ics";
    editorWrite(path, "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Ximian//NONSGML Evolution Calendar//EN\r\n"
                      "BEGIN:VEVENT\r\nUID:exam-1\r\nDTSTAMP:20260301T000000Z\r\nSUMMARY:Exam\r\n"
                      "DTSTART:20260310T090000Z\r\nDTEND:20260310T110000Z\r\nBEGIN:VALARM\r\n"
                      "X-EVOLUTION-ALARM-UID:a1\r\nACTION:DISPLAY\r\nDESCRIPTION:Exam\r\n"
                      "TRIGGER;VALUE=DURATION;RELATED=END:-PT15M\r\nEND:VALARM\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
    ASSERT_TRUE(syncDesktop());
    const Pulled pulled = syncPhone();
    int alarms = 0;
    for (const SyncChange& c : pulled.changes) {
        if (c.record().value(platform::ISyncRecordEntityNameKey) == entity::DisplayAlarm) {
            ++alarms;
            EXPECT_EQ(c.record().value("triggerduration").toLongLong(), 2 * 3600 - 15 * 60);
        }
    }
    EXPECT_EQ(alarms, 1);

    renameOnThePhone(pulled, "Final exam");
    ASSERT_TRUE(syncDesktop());
    const QByteArray text = contents(path);
    EXPECT_TRUE(text.contains("SUMMARY:Final exam\r\n")) << text.constData();
    EXPECT_TRUE(text.contains("TRIGGER;RELATED=END:-PT15M\r\n")) << text.constData();
    EXPECT_TRUE(text.contains("X-EVOLUTION-ALARM-UID:a1\r\n")) << text.constData();
    // The store reads its file as the hub holds it: nothing goes back.
    ASSERT_TRUE(syncDesktop());
    EXPECT_TRUE(syncPhone().changes.isEmpty());
    EXPECT_EQ(contents(path), text);
}

// An invitation whose zone has two rules starting at the same time: after the
// phone renamed the event, the file says the times it said, and the store
// reads its own file as the hub holds it (no change goes back, nothing is
// written again).
TEST_F(DesktopStoreItemTextsTest, AnEventInAZoneOfRulesStartingTogetherKeepsItsHourThroughTheHub)
{
    const PinnedTimeZone berlin;
    makeCalendar();
    const QString path = root() + "/cal1/invitation.ics";
    editorWrite(path, "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//tine20.org//Tine 2.0 Calendar V2013.10//EN\r\n"
                      "BEGIN:VTIMEZONE\r\nTZID:Europe/Berlin\r\n"
                      "BEGIN:STANDARD\r\nDTSTART:20260310T100000\r\nTZOFFSETFROM:+0200\r\nTZOFFSETTO:+0100\r\n"
                      "END:STANDARD\r\nBEGIN:DAYLIGHT\r\nDTSTART:20260310T100000\r\nTZOFFSETFROM:+0100\r\n"
                      "TZOFFSETTO:+0200\r\nEND:DAYLIGHT\r\nEND:VTIMEZONE\r\n"
                      "BEGIN:VEVENT\r\nUID:invite-1\r\nDTSTAMP:20260301T000000Z\r\nSUMMARY:Review\r\n"
                      "DTSTART;TZID=Europe/Berlin:20260310T100000\r\nDTEND;TZID=Europe/Berlin:20260310T110000\r\n"
                      "END:VEVENT\r\nEND:VCALENDAR\r\n");
    ASSERT_TRUE(syncDesktop());
    const Pulled pulled = syncPhone();
    const SyncChange* event = nullptr;
    for (const SyncChange& c : pulled.changes) {
        if (c.record().value(platform::ISyncRecordEntityNameKey) == entity::Event)
            event = &c;
    }
    ASSERT_TRUE(event);
    const QDateTime start = event->record().value("start date").toDateTime();
    EXPECT_EQ(start.secsTo(event->record().value("end date").toDateTime()), 3600);

    renameOnThePhone(pulled, "Review, moved room");
    ASSERT_TRUE(syncDesktop());
    const QByteArray text = contents(path);
    EXPECT_TRUE(text.contains("SUMMARY:Review\\, moved room\r\n")) << text.constData();
    EXPECT_TRUE(text.contains("DTSTART;TZID=Europe/Berlin:20260310T100000\r\n")) << text.constData();
    EXPECT_TRUE(text.contains("DTEND;TZID=Europe/Berlin:20260310T110000\r\n")) << text.constData();
    ASSERT_TRUE(syncDesktop());
    EXPECT_TRUE(syncPhone().changes.isEmpty());
    EXPECT_EQ(contents(path), text);
}

} // namespace
