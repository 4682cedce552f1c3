#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace desktopstore {

// One event or task as the hub holds it: its entity name under
// ISyncRecordEntityNameKey and the fields "summary", "description",
// "location", "start date", "end date", "all day", "due date", "due date is
// date only", "completion date", "status" and "priority". Dates are UTC; an
// all-day date is midnight UTC of its day. A file's floating time is read as
// the local wall clock, a TZID by the file's VTIMEZONE or else the system's
// zone data, and a DURATION as the end (a task's due date). "exception dates" lists the dates
// the recurrence skips, "recurrence dates" the dates it adds (RDATE); a date
// without a time in either list of a timed event is that day's occurrence. A
// rule's end and an end (DTEND, a task's DUE) without a zone are read in the
// start's zone; an end before the start is read as the start. subRecords holds the first recurrence rule and the
// audio and display alarms, each with its entity name (Recurrence, AudioAlarm,
// DisplayAlarm) and the fields of RecurrenceAlarmValues.h ("frequency",
// "interval", "count", "until", "bydaydays", "bydayfreq", "bymonthday",
// "bymonth", and of a file's rule "bysetpos", "byweekno", "byhour",
// "byminute"; "triggerdate" or "triggerduration" in seconds, "description",
// "repeat count", "repeat interval" in seconds).
// A note (VJOURNAL) has the fields "subject" (SUMMARY) and "content"
// (DESCRIPTION).
// One moved or changed occurrence of a recurring event (a VEVENT with the
// master's UID and a RECURRENCE-ID): the date and time it replaces (UTC, as
// "start date") and its own event record (the fields above, no sub-records).
struct CalendarInstance {
    QDateTime date;
    QVariantMap record;
};

struct CalendarItem {
    QString uid;
    QVariantMap record;
    QList<QVariantMap> subRecords;
    // A recurring event's moved occurrences. Read from a file, their dates are
    // among the event's "exception dates" too.
    QList<CalendarInstance> instances;
};

// The list field of an event or task that holds the ids of sub-records of an
// entity ("recurrences", "audio alarms", "display alarms"); empty for others.
QString calendarListKeyForEntity(const QString& entityName);

// The event (VEVENT), task (VTODO) or note (VJOURNAL) of an iCalendar file, or
// a recurring event with its moved occurrences (one master and VEVENTs with
// its UID and a RECURRENCE-ID). None (with *error) for text that does not
// parse or holds anything else.
std::optional<CalendarItem> readCalendarItem(const QByteArray& text, QString* error);

// The iCalendar text of an event, task or note (CR LF, folded at 75 octets). The
// properties and components of previousText that the mapping does not know
// are kept, as are its rules other than the one the hub holds and the lines
// libical cannot read (a rule with an escaped separator), as they were; an
// exception or extra date that stays keeps the form previousText gave it; a
// time is written in the form previousText gave it (UTC, floating or with its
// TZID), new exceptions and a rule's end in the start's form, and an end
// previousText gave as a DURATION stays one. Empty for a record of another
// entity. An item without a uid is written with a new one.
// An event's instances are written as VEVENTs with a RECURRENCE-ID (their
// dates are no EXDATE then); an occurrence previousText moved that the item
// no longer has goes, its date staying an exception.
QByteArray writeCalendarItem(const CalendarItem& item, const QByteArray& previousText = {});

} // namespace desktopstore
