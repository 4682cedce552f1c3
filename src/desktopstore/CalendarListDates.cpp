#include "desktopstore/CalendarListDates.h"

#include "desktopstore/DesktopStoreParts.h"

#include "formats/RecurrenceAlarmValues.h"

#include <QSet>

namespace desktopstore {

namespace {

// The date an EXDATE or RDATE gives (a period by its start). A date without a
// time in the list of a timed event is its occurrence on that day.
QDateTime listDateOf(icalcomponent* root, icalproperty* p, icalproperty* start, const QDateTime& startDate)
{
    struct icaltimetype t;
    if (icalproperty_isa(p) == ICAL_RDATE_PROPERTY) {
        const struct icaldatetimeperiodtype v = icalproperty_get_rdate(p);
        t = icaltime_is_null_time(v.time) ? v.period.start : v.time;
    } else {
        t = icalproperty_get_exdate(p);
    }
    if (t.is_date && start && startDate.isValid() && !icalproperty_get_dtstart(start).is_date) {
        const TimeForm form = timeFormOf(root, start, icalproperty_get_dtstart(start));
        return sameTimeOnDay(form, startDate, QDate(t.year, t.month, t.day));
    }
    return dateTimeOf(root, p, t);
}

} // namespace

QVariantList listDatesOf(icalcomponent* root, icalcomponent* c, icalproperty_kind kind, const QDateTime& startDate)
{
    icalproperty* start = icalcomponent_get_first_property(c, ICAL_DTSTART_PROPERTY);
    QVariantList dates;
    QSet<qint64> seen;
    qsizetype leftOut = 0;
    for (icalproperty* p = icalcomponent_get_first_property(c, kind); p; p = icalcomponent_get_next_property(c, kind)) {
        const QDateTime date = listDateOf(root, p, start, startDate);
        if (!date.isValid() || seen.contains(date.toMSecsSinceEpoch()))
            continue;
        if (dates.size() >= kMaxListDates) {
            ++leftOut;
            continue;
        }
        seen.insert(date.toMSecsSinceEpoch());
        dates.append(date);
    }
    if (leftOut > 0)
        parts::log(QStringLiteral("Calendar item: %1 %2 past the first %3 left out")
                       .arg(leftOut)
                       .arg(QString::fromUtf8(icalproperty_kind_to_string(kind)))
                       .arg(kMaxListDates));
    return dates;
}

void writeListDates(icalcomponent* root, icalcomponent* c, icalproperty_kind kind, const QList<QDateTime>& wanted,
                    const QDateTime& startDate, bool allDay, const TimeForm& startForm)
{
    icalproperty* start = icalcomponent_get_first_property(c, ICAL_DTSTART_PROPERTY);
    QSet<qint64> left;
    for (const QDateTime& date : wanted)
        left.insert(date.toMSecsSinceEpoch());
    QList<icalproperty*> gone;
    // The dates a reader of the file keeps (listDatesOf): a date past those
    // was never read, so it stays as the file wrote it.
    QSet<qint64> read;
    for (icalproperty* p = icalcomponent_get_first_property(c, kind); p; p = icalcomponent_get_next_property(c, kind)) {
        const QDateTime date = listDateOf(root, p, start, startDate);
        const qint64 instant = date.toMSecsSinceEpoch();
        if (date.isValid() && !read.contains(instant)) {
            if (read.size() >= kMaxListDates) {
                left.remove(instant);
                continue;
            }
            read.insert(instant);
        }
        if (!date.isValid() || !left.remove(instant))
            gone.append(p);
    }
    for (icalproperty* p : gone) {
        icalcomponent_remove_property(c, p);
        icalproperty_free(p);
    }
    for (const QDateTime& date : wanted) {
        if (!left.remove(date.toMSecsSinceEpoch()))
            continue;
        icalproperty* p = icalproperty_new(kind);
        setDateValue(p, date, allDay, startForm);
        icalcomponent_add_property(c, p);
    }
}

} // namespace desktopstore
