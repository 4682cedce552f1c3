#pragma once

#include <QList>
#include <QVariantMap>

typedef struct icalcomponent_impl icalcomponent;

namespace desktopstore {

// The audio and display alarms of an item component: the ones the hub maps.
QList<icalcomponent*> mappedAlarmsOf(icalcomponent* c);
// The hub's record of such an alarm (root: the calendar, for its zones) of
// the item whose record is item. The hub counts a trigger's duration from the
// item's due date, else its start: one the file counts from the end
// (RELATED=END: the end of an event, a task's due date) is counted so.
QVariantMap alarmOf(icalcomponent* root, icalcomponent* a, const QVariantMap& item);
// The VALARM the mapping writes for a record of the item whose record is
// item; fromEnd: its duration counted from the item's end (RELATED=END).
icalcomponent* alarmComponent(const QVariantMap& r, const QVariantMap& item, bool fromEnd = false);

// The mapped alarms of a component, taken out of it for a rewrite (fileItem:
// the record the file's component reads as). Each keeps the lines the mapping
// does not write (a sound's ATTACH, X- lines) and the anchor of its trigger
// (the start or the end) for the alarm the hub holds alike, else for its next
// one of the same kind.
class FileAlarms {
public:
    FileAlarms(icalcomponent* root, icalcomponent* c, const QVariantMap& fileItem);
    ~FileAlarms();
    FileAlarms(const FileAlarms&) = delete;
    FileAlarms& operator=(const FileAlarms&) = delete;

    // The VALARM of a record of the item whose record is item, with the lines
    // of the file's alarm it stands for.
    icalcomponent* alarmFor(const QVariantMap& record, const QVariantMap& item);

private:
    struct Alarm {
        icalcomponent* alarm;
        QVariantMap record;
        bool fromEnd = false;
        bool taken = false;
    };
    QList<Alarm> m_alarms;
};

} // namespace desktopstore
