#pragma once

#include "desktopstore/CalendarTimeForms.h"

#include <QDateTime>
#include <QList>
#include <QVariantList>

#include <libical/ical.h>

namespace desktopstore {

// The dates of a component's EXDATE or RDATE properties (kind), a period by
// its start, each once and at most kMaxListDates of them (the rest left out
// with a log line). A date without a time in the list of a timed event is its
// occurrence on that day; startDate is the component's start as read.
QVariantList listDatesOf(icalcomponent* root, icalcomponent* c, icalproperty_kind kind, const QDateTime& startDate);

// Makes the EXDATE or RDATE properties of c give the dates wanted: a
// property whose date stays is kept as the file wrote it (a date without a
// time, a period, its TZID), as is one past the dates listDatesOf reads; the
// others go, and a new date is written in the start's form.
void writeListDates(icalcomponent* root, icalcomponent* c, icalproperty_kind kind, const QList<QDateTime>& wanted,
                    const QDateTime& startDate, bool allDay, const TimeForm& startForm);

} // namespace desktopstore
