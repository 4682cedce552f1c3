#pragma once

// The forms in which an iCalendar file gives a date and time, read as UTC
// instants and written back in the form the file used. For the calendar
// items of this folder; libical types.

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QTimeZone>

#include <libical/ical.h>

namespace desktopstore {

// How a file gave a date and time: in UTC, floating (the wall clock wherever
// the reader is: here the local zone) or with a TZID. A TZID names the file's
// own VTIMEZONE, else a zone of the system's zone data; a name neither knows
// is read as the local wall clock and still written back under its name.
struct TimeForm {
    enum Kind { Utc, Floating, Zoned };
    Kind kind = Utc;
    QByteArray tzid;
    icaltimezone* fileZone = nullptr;
    QTimeZone systemZone;
};

// The form of a value t of property p (its TZID parameter); p may be null.
TimeForm timeFormOf(icalcomponent* root, icalproperty* p, const struct icaltimetype& t);

// A UTC date as the wall clock of a form (UTC for one given in UTC).
QDateTime inZoneOf(const TimeForm& form, const QDateTime& date);

// The date and time a UTC date shows in a form, without a zone.
struct icaltimetype wallClockOf(const TimeForm& form, const QDateTime& date);

// A date or date and time as a UTC QDateTime; an all-day date is midnight UTC
// of its day. A floating value takes the form of formProperty when it has a
// TZID (a rule's end is read in the zone of the start), else of p.
QDateTime dateTimeOf(icalcomponent* root, icalproperty* p, struct icaltimetype t, icalproperty* formProperty = nullptr);

// The instant a form's wall clock shows day at the time of day it shows at
// date: the occurrence on that day of a series starting at date.
QDateTime sameTimeOnDay(const TimeForm& form, const QDateTime& date, const QDate& day);

struct icaltimetype icalTimeOf(const QDateTime& date, bool dateOnly);

// The date and time a QDateTime shows, without a zone.
struct icaltimetype wallTimeOf(const QDateTime& wall);

// The value of a date property in the form the file gave it (with its TZID).
void setDateValue(icalproperty* p, const QDateTime& date, bool dateOnly, const TimeForm& form);

// The end a DURATION gives from a start: its days and weeks on the wall clock
// of the start's form, the rest exact.
QDateTime endAfter(const QDateTime& start, const TimeForm& form, const struct icaldurationtype& d);

// The DURATION from start to end: whole days where the wall clock of the
// start's form shows the same time at both, else exact.
struct icaldurationtype durationBetween(const QDateTime& start, const QDateTime& end, const TimeForm& form);

} // namespace desktopstore
