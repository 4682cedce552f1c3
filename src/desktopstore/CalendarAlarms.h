#pragma once

#include <QList>
#include <QVariantMap>

typedef struct icalcomponent_impl icalcomponent;

namespace desktopstore {

// The audio and display alarms of an item component: the ones the hub maps.
QList<icalcomponent*> mappedAlarmsOf(icalcomponent* c);
// The hub's record of such an alarm (root: the calendar, for its zones).
QVariantMap alarmOf(icalcomponent* root, icalcomponent* a);
// The VALARM the mapping writes for a record.
icalcomponent* alarmComponent(const QVariantMap& r);

// The mapped alarms of a component, taken out of it for a rewrite. Each keeps
// the lines the mapping does not write (a sound's ATTACH, X- lines) for the
// alarm the hub holds alike, else for its next one of the same kind.
class FileAlarms {
public:
    FileAlarms(icalcomponent* root, icalcomponent* c);
    ~FileAlarms();
    FileAlarms(const FileAlarms&) = delete;
    FileAlarms& operator=(const FileAlarms&) = delete;

    // The VALARM of a record, with the lines of the file's alarm it stands for.
    icalcomponent* alarmFor(const QVariantMap& record);

private:
    struct Alarm {
        icalcomponent* alarm;
        QVariantMap record;
        bool taken = false;
    };
    QList<Alarm> m_alarms;
};

} // namespace desktopstore
