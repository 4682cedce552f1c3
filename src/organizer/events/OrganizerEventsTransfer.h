#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QMimeData>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class QVVCalendarElem;

// What the events pane puts on the clipboard, into drags and exports, and
// what it takes from them: the calendar pasteboard types, the text of a copy,
// iCalendar 2.0 files of one or several entries, and their file names.
namespace eventstransfer {

using Event = std::shared_ptr<QVVCalendarElem>;
using Events = std::vector<Event>;

// The pasteboard types the item table pastes, in this order; all of them
// carry calendar text (a property-list array of texts or data, or one text).
inline const QString kVCalendarType = QStringLiteral("Quor VCalendar pasteboard type");
inline const QString kOccurrenceType = QStringLiteral("CALOccurrencePboardType -- private");
inline const QString kTaskType = QStringLiteral("CALTaskPboardTypePboardType");
inline const QStringList kPasteTypes{kVCalendarType, kOccurrenceType, kTaskType};
// Marks a drag of events out of the pane.
inline const QString kOrganizerEvents = QStringLiteral("Events");
// The mirror's temporary sub-folder of dragged and promised files.
inline const QString kDropFolderName = QStringLiteral("OrganizerEvents");
inline const QString kProductId = QStringLiteral("PRODID:-//Marvesto LG//EN");

// "desc on date\nAt:location\nNotes: notes" for each entry, the later ones
// after a line break; "No date" for an entry without date.
QString copyText(const Events& events);
// One entry: its complete iCalendar 2.0 text. Several: one calendar
// ("VERSION:2.0" and the product id) around each entry's event or task
// block. Empty without entries or text.
QByteArray calendarData(const Events& events);
// The event or task block of an iCalendar text, up to its END line.
QString itemBlock(const QString& calendarText);
// A complete calendar text always names its product: one without a
// "PRODID" line gets ours after its "VERSION" line.
QString withProductId(const QString& calendarText);
// An event or task block of a calendar text always carries the "UID" and
// "DTSTAMP" iCalendar requires: missing ones are added after its BEGIN line
// (uid, and the given time in UTC).
QString withRequiredItemProperties(const QString& calendarText, const QString& uid, const QDateTime& stamp);
// "<description>.ics", "nodescrip_filename_ics" for an entry without
// description, "others_filename_ics" (description, further count) for
// several; safe as one word of a path. Null without entries.
QString fileNameForEvents(const Events& events);
// Writes calendarData into folder (made when missing) under
// fileNameForEvents, replacing a file of that name; the path, or null when
// there was nothing to write or the write failed.
QString writeCalendarFile(const Events& events, const QString& folder);
// The copy of a selection: the text and the array of iCalendar 2.0 texts
// (UTF-8 data, one per entry) under kVCalendarType. Null without entries.
QMimeData* copyMimeData(const Events& events);
// The calendar texts of a paste or drop of one of the paste types.
QStringList calendarTextsFromMime(const QMimeData& mime, const QString& type);

} // namespace eventstransfer

// A drag whose files its source writes only when they are dropped: the
// target names a folder, the source writes its files there and answers
// their names.
class PromisedFilesMimeData : public QMimeData {
    Q_OBJECT

public:
    static inline const QString kPromisedFilesType = QStringLiteral("application/x-marvesto-promised-files");
    PromisedFilesMimeData() { setData(kPromisedFilesType, QByteArray("1")); }
    virtual QStringList namesOfPromisedFilesDroppedAtDestination(const QString& folder) const = 0;
};
