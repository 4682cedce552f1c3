// Texts of an event or task for the organizer windows, the trash and the
// inspector: from the item form, or for a raw item from its flat dictionary.
// Dates show in local time in the locale's names; a date in the year 2065
// stands for "no date".
#include "syncmodel/QVVCalendarElem.h"

#include "device/QVSyncDeviceDescription.h"
#include "formats/RecurrenceAlarmValues.h"
#include "formats/VCalendar2Dictionary.h"
#include "foundation/FormattingUtil.h"
#include "platform/Localization.h"
#include "platform/Values.h"
#include "syncmodel/DeviceDescriptionLimits.h"

#include <QLocale>
#include <QUrl>

namespace {

const QString kSummary = QStringLiteral("summary");
const QString kDescription = QStringLiteral("description");
const QString kLocation = QStringLiteral("location");
const QString kEndDate = QStringLiteral("end date");
const QString kAllDayField = QStringLiteral("all day");
const QString kPriority = QStringLiteral("priority");
const QString kURL = QStringLiteral("url");
// The forms of a date on show, in the user's locale.
enum Shown { kLongForm, kLongDayForm, kShortForm, kShortDayForm, kTimeForm };
// Fixed-width digits with the largest unit first, so keys made with this form or the next sort as
// text in date order. They are not localized, unlike the display forms.
const QString kDayKeyForm = QStringLiteral("yyyyMMdd");
const QString kDayTimeKeyForm = QStringLiteral("yyyyMMdd-HHmmss");
const QString kNoDateText = QStringLiteral("  -  ");
constexpr int kNoDateYear = 2065;
constexpr int kMemoSummaryLength = 16;
constexpr qint64 kDaySeconds = 86400;

QString tr(const char* key)
{
    return platform::localizedString(QString::fromLatin1(key));
}

// A display text of a date; "  -  " for the year that means no date.
QString dateText(const QDateTime& date, Shown form)
{
    // An invalid date gives a null string and not the "  -  " placeholder, so callers can leave
    // out a row or part for a missing date by testing for empty text.
    if (!date.isValid())
        return {};
    // Conversion comes before the year test, so it is the local year that is compared with
    // kNoDateYear.
    const QDateTime local = date.toLocalTime();
    if (local.date().year() == kNoDateYear)
        return kNoDateText;
    // The paired cases differ only in the last argument, which is true for the day forms that show
    // no time. kTimeForm leaves the switch and takes the time-only return below.
    switch (form) {
    case kLongForm:
    case kLongDayForm:
        return localizedDateText(local, DateForm::Long, form == kLongDayForm);
    case kShortForm:
    case kShortDayForm:
        return localizedDateText(local, DateForm::Short, form == kShortDayForm);
    case kTimeForm:
        break;
    }
    return QLocale().toString(local.time(), QLocale::ShortFormat);
}

// A key in local time, for comparing and sorting rather than for display: 5 March 2024, 14:07:09
// local time becomes "20240305-140709" with the day-time form. The no-date year gets no special
// treatment here and comes out as ordinary digits. An invalid date gives an empty string that is
// not null.
QString keyText(const QDateTime& date, const QString& form)
{
    return date.isValid() ? date.toLocalTime().toString(form) : QString(QLatin1String(""));
}

// Only URLs, strings and numbers become text. Any other type, such as a list, a map or an invalid
// variant, gives a null string, so a field of an unexpected type reads as absent.
QString valueText(const QVariant& value)
{
    if (value.typeId() == QMetaType::QUrl)
        return value.toUrl().toString();
    if (value.typeId() == QMetaType::QString || platform::values::isNumber(value))
        return value.toString();
    return {};
}

// The type must match exactly. QVariant could also parse a date out of a string, but such a value
// is treated here as no date.
QDateTime dateOf(const QVariant& value)
{
    return value.typeId() == QMetaType::QDateTime ? value.toDateTime() : QDateTime();
}

// The display facts of an item form; the inspector reads any item form.
struct VXText {
    // Held by reference, so the dictionary must outlive this object. The methods below build it as
    // a temporary within a single return expression, or as a local beside the dictionary they were
    // given.
    const VXDictionary& vx;

    QVariant main(const QString& key) const { return vx.mainObjectForKey(key); }
    QString text(const QString& key) const { return valueText(main(key)); }
    QDateTime date(const QString& key) const { return dateOf(main(key)); }
    bool allDay() const { return platform::values::toBool(main(kAllDayField)); }
    bool dateOnlyDue() const
    {
        return platform::values::toBool(main(QStringLiteral("due date is date only")));
    }

    // The description stands in only for a memo without a summary. A description of 16 characters
    // is shown whole, while one of 20 is cut to its first 16 plus "...".
    QString summary(bool memo) const
    {
        const QString summary = text(kSummary);
        if (!memo || !summary.isEmpty())
            return summary;
        const QString description = text(kDescription);
        if (description.size() > kMemoSummaryLength)
            return description.left(kMemoSummaryLength) + QStringLiteral("...");
        return description;
    }

    QString dateString() const
    {
        const QDateTime start = date(QStringLiteral("start date"));
        if (!start.isValid())
            return {};
        if (!allDay())
            return dateText(start, kLongForm);
        // For an all-day item the end is exclusive: 10 May 00:00 to 13 May 00:00 is 3 days and
        // shows as 10 May to 12 May. Adding half a day before dividing absorbs a clock change: two
        // days of 47 hours are 169200 seconds, plus 43200 makes 212400, and division by 86400
        // gives 2, where plain division would give 1.
        const QDateTime end = date(kEndDate);
        // Whole days, rounded over a daylight-saving change.
        const qint64 days = end.isValid() ? (start.secsTo(end) + kDaySeconds / 2) / kDaySeconds : 1;
        // This also catches an end equal to or before the start, which gives zero or a negative
        // count, so such an item shows its start day alone.
        if (days <= 1)
            return dateText(start, kLongDayForm);
        return QStringLiteral("%1 - %2").arg(dateText(start, kLongDayForm),
                                             dateText(start.addDays(days - 1), kLongDayForm));
    }

    // Unlike dateString, this shows the end as stored and picks the form by whether both ends
    // share a local day.
    QString fromToString() const
    {
        const QDateTime start = date(QStringLiteral("start date"));
        if (!start.isValid())
            return QLatin1String("");
        const QDateTime end = date(kEndDate);
        if (!end.isValid()) {
            const QString text = dateText(start, kLongForm);
            // With no end to show, the placeholder would stand alone, so it is turned into empty
            // text.
            return text == kNoDateText ? QString(QLatin1String("")) : text;
        }
        // On the same local day the date is written once: the start in full, then only the time of
        // the end. An item that runs past midnight needs both dates and uses the short form for
        // each.
        if (keyText(start, kDayKeyForm) == keyText(end, kDayKeyForm))
            return QStringLiteral("%1 - %2").arg(dateText(start, kLongForm), dateText(end, kTimeForm));
        return QStringLiteral("%1 - %2").arg(dateText(start, kShortForm), dateText(end, kShortForm));
    }

    // Whether the time is shown depends on the due date's own "due date is date only" flag, not on
    // the "all day" field that governs the start date.
    QString dueString(bool shortForm) const
    {
        const QDateTime due = date(QStringLiteral("due date"));
        if (dateOnlyDue())
            return dateText(due, shortForm ? kShortDayForm : kLongDayForm);
        return dateText(due, shortForm ? kShortForm : kLongForm);
    }

    QString shortDateString() const
    {
        return dateText(date(QStringLiteral("start date")), allDay() ? kShortDayForm : kShortForm);
    }

    // The main record holds a list of ids, and each id is looked up among the dictionary's other
    // objects. Ids that do not lead to a map are skipped, so the result can be shorter than the
    // list; the order is kept.
    QVariantList subRecords(const char* listKey) const
    {
        QVariantList records;
        for (const QVariant& id : main(QString::fromLatin1(listKey)).toList()) {
            const QVariant record = vx.otherObjectForKey(id.toString());
            if (record.typeId() == QMetaType::QVariantMap)
                records.append(record);
        }
        return records;
    }
};

// The alarm's trigger for the inspector: its lead time, or its date.
QString alarmText(const QVariantMap& alarm)
{
    // A numeric lead time wins over a trigger date, and zero counts as a number. With neither, the
    // text is empty, but the callers still add a row, so the alarm itself stays visible.
    const QVariant duration = alarm.value(QString::fromLatin1(calendarkey::kTriggerDuration));
    if (platform::values::isNumber(duration))
        return FormattingUtil::displayableTimeDifference(long(platform::values::toLongLong(duration)));
    return dateText(dateOf(alarm.value(QString::fromLatin1(calendarkey::kTriggerDate))), kShortForm);
}

// The three lists are parallel: index i in each describes the same row. Rows are added only
// through here so that they stay the same length. Existing entries are kept, so clearing the lists
// is up to the caller.
void addRow(QStringList& labels, QStringList& contents, QList<quint32>& codes, const QString& label,
            const QString& content, quint32 code)
{
    labels.append(label);
    contents.append(content);
    codes.append(code);
}

// Each line of the notes becomes its own row, and only the first carries the label. Blank lines
// are kept: "a\r\n\r\nb" gives the three rows "a", "" and "b".
void addNoteRows(QStringList& labels, QStringList& contents, QList<quint32>& codes, const QString& notes)
{
    if (notes.isEmpty())
        return;
    QString normalized = notes;
    // The pair must be replaced before the single carriage return; the other way round, every
    // "\r\n" would turn into two line breaks and add an empty row.
    normalized.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(u'\r', u'\n');
    const QStringList lines = normalized.split(u'\n');
    for (qsizetype i = 0; i < lines.size(); ++i)
        addRow(labels, contents, codes, i == 0 ? tr("Notes:") : QString(QLatin1String("")), lines.at(i),
               QVVCalendarElem::kNoteCode);
}

// Both an empty priority and "0" count as no priority and add no row. The test is on text, which
// lets the item form and the flat dictionary share it.
void addPriorityRow(QStringList& labels, QStringList& contents, QList<quint32>& codes, const QString& priority)
{
    if (priority.isEmpty() || priority == QLatin1String("0"))
        return;
    addRow(labels, contents, codes, tr("Priority:"),
           FormattingUtil::stringWithFormat(tr("Prio-%@"), {priority}), QVVCalendarElem::kPriorityCode);
}

} // namespace

// ---- Texts

QString QVVCalendarElem::descriptionString() const
{
    // Without an item form the text comes from the flat dictionary, a split that the methods below
    // repeat. Only a raw item gets "?" for a missing summary; an item form may return empty text.
    if (!_vxDict) {
        const QString summary = getSummary(flatDict());
        return summary.isEmpty() ? QStringLiteral("?") : summary;
    }
    return VXText{*_vxDict}.summary(_isMemo);
}

QString QVVCalendarElem::notesString() const
{
    return _vxDict ? mainText(kDescription) : getDescription(flatDict()).toString();
}

QString QVVCalendarElem::locationString() const
{
    return _vxDict ? mainText(kLocation) : getLocation(flatDict()).toString();
}

QString QVVCalendarElem::dateString() const
{
    return _vxDict ? VXText{*_vxDict}.dateString() : getStartDate(flatDict());
}

QString QVVCalendarElem::endString() const
{
    return _vxDict ? dateText(mainDate(kEndDate), kLongForm) : getEndDate(flatDict());
}

QString QVVCalendarElem::shortEndString() const
{
    return _vxDict ? dateText(mainDate(kEndDate), kShortForm) : getShortEndDate(flatDict());
}

// A raw item always gets the " - " separator, even if one or both of its dates are empty.
QString QVVCalendarElem::fromToString() const
{
    if (!_vxDict)
        return QStringLiteral("%1 - %2").arg(getShortStartDate(flatDict()), getShortEndDate(flatDict()));
    return VXText{*_vxDict}.fromToString();
}

QString QVVCalendarElem::shortDateString() const
{
    return _vxDict ? VXText{*_vxDict}.shortDateString() : getShortStartDate(flatDict());
}

QString QVVCalendarElem::dueString() const
{
    return _vxDict ? VXText{*_vxDict}.dueString(false) : getDueDate(flatDict());
}

QString QVVCalendarElem::shortDueString() const
{
    return _vxDict ? VXText{*_vxDict}.dueString(true) : getShortDueDate(flatDict());
}

QString QVVCalendarElem::rawDateString() const
{
    // The raw value is edited as text, not parsed: "20240305T140709Z" becomes "20240305-140709",
    // the same shape as the key built from the item form below.
    if (!_vxDict)
        return getRawStartDate(flatDict()).toString().replace(u'T', u'-').remove(u'Z');
    return keyText(mainDate(kStartDate), kDayTimeKeyForm);
}

QString QVVCalendarElem::rawDateStringDayOnly() const
{
    // The first eight characters of the raw value are its yyyyMMdd part; a shorter text is
    // returned whole.
    if (!_vxDict)
        return getRawStartDate(flatDict()).toString().left(8);
    return keyText(mainDate(kStartDate), kDayKeyForm);
}

QString QVVCalendarElem::rawDueString() const
{
    if (!_vxDict)
        return getDueDateDay(flatDict());
    return keyText(mainDate(kDueDate), kDayKeyForm);
}

namespace {

// Moves a date into the given year, keeping its local month, day and time: 5 March 2024 into 2001
// adds -23 years and gives 5 March 2001. 29 February becomes 28 February if the target year is not
// a leap year. A year of zero or less means no shift.
QDateTime intoYear(const QDateTime& date, int year)
{
    if (!date.isValid() || year <= 0)
        return date;
    const QDateTime local = date.toLocalTime();
    return local.addYears(year - local.date().year());
}

} // namespace

// The target year is the device's oldest event year, whatever the method's name says. Without a
// full device description it is 0, which makes intoYear return the date unchanged. A raw item is
// never shifted.
QString QVVCalendarElem::rawDate2001String() const
{
    const QVSyncDeviceDescription* full = fullDescriptionOf(_syncDescription);
    if (!_vxDict)
        return rawDateString();
    return keyText(intoYear(mainDate(kStartDate), full ? full->oldestEventYear() : 0), kDayTimeKeyForm);
}

QString QVVCalendarElem::rawDue2001String() const
{
    const QVSyncDeviceDescription* full = fullDescriptionOf(_syncDescription);
    if (!_vxDict)
        return rawDueString();
    return keyText(intoYear(mainDate(kDueDate), full ? full->oldestEventYear() : 0), kDayKeyForm);
}

QString QVVCalendarElem::getPriority() const
{
    // The leading :: is needed here and in the methods below: inside the class the member of the
    // same name hides the free function that reads the flat dictionary.
    return _vxDict ? valueText(mainValue(kPriority)) : ::getPriority(flatDict()).toString();
}

QString QVVCalendarElem::getAlarmInfo() const
{
    if (!_vxDict) {
        const QString info = ::getAlarmInfo(flatDict());
        // Empty text is turned into a null string, so a raw item without an alarm gives the same
        // result as an item form without one.
        return info.isEmpty() ? QString() : info;
    }
    // Audio is tested first, so an item with both kinds of alarm reports "Audio" only.
    if (!getAudioAlarms().toList().isEmpty())
        return QStringLiteral("Audio");
    if (!getDisplayAlarms().toList().isEmpty())
        return QStringLiteral("Display");
    return {};
}

// An item form only answers "YES" or null, while a raw item returns whatever text the flat
// dictionary function produces, so the two results are not interchangeable.
QString QVVCalendarElem::getRepeatingInfo() const
{
    if (!_vxDict)
        return ::getRepeatingInfo(flatDict());
    return getRecurrences().isValid() ? QStringLiteral("YES") : QString();
}

QString QVVCalendarElem::getURL() const
{
    return _vxDict ? valueText(mainValue(kURL)) : ::getURL(flatDict()).toString();
}

// The leading digit groups the items when these strings are compared as text: all events, with
// "0", come before all tasks, with "1".
QString QVVCalendarElem::eventTypeString() const
{
    return (_isToDo ? QStringLiteral("1") : QStringLiteral("0")) + dateCompString();
}

QString QVVCalendarElem::onPhoneString() const
{
    return isOnPhone() ? QStringLiteral("1") : QStringLiteral("0");
}

QString QVVCalendarElem::elemDescription() const
{
    return QStringLiteral("%1\n%2").arg(descriptionString(), _isToDo ? shortDueString() : shortDateString());
}

QString QVVCalendarElem::allContentString() const
{
    // Null means not built yet. Once built, the text is returned as it is, so a later change to
    // the item shows up only after _contentString has been set back to null.
    if (!_contentString.isNull())
        return _contentString;
    QString content;
    content.reserve(500);
    // Each part that is not empty is followed by a tab, the last one too, so the end of one field
    // does not run into the start of the next: "Lunch" at "Cafe" contributes "Lunch\tCafe\t".
    for (const QString& part : {descriptionString(), dueString(), dateString(), locationString(), getAlarmInfo(),
                                notesString(), getURL()}) {
        if (!part.isEmpty())
            content += part + u'\t';
    }
    // An empty result must be stored as empty but not null, or the test at the top would rebuild
    // it on each call.
    _contentString = content.isNull() ? QString(QLatin1String("")) : content;
    return _contentString;
}

QString QVVCalendarElem::description() const
{
    const QString id = sourceURI();
    // All four values go into one arg call, which replaces the markers in a single pass. With
    // chained calls, a summary containing something like "%4" would be taken for a marker.
    return QStringLiteral("<QVVCalendarElem> SourceURI = %1, %2 = %3 (ID:%4)")
        .arg(id.isNull() ? QStringLiteral("--") : id, _isToDo ? QStringLiteral("Task") : QStringLiteral("Event"),
             descriptionString(), getIdentityStringWithHours());
}

// ---- Inspector rows

bool QVVCalendarElem::getFullDisplayData(QStringList& labels, QStringList& contents, QList<quint32>& typeCodes) const
{
    // Rows are added to the lists passed in. The result is false only for a raw item whose flat
    // dictionary is empty.
    if (_vxDict)
        return getFullDisplayDataFromVXDict(*_vxDict, labels, contents, true, typeCodes, false);
    return getFullDisplayDataFromVXData(labels, contents, true, typeCodes);
}

// Works on the dictionary passed in, which need not be this item's own. Of this object's state
// only _isMemo is used, for the summary.
bool QVVCalendarElem::getFullDisplayDataFromVXDict(const VXDictionary& vx, QStringList& labels, QStringList& contents,
                                                   bool withName, QList<quint32>& typeCodes, bool) const
{
    const VXText item{vx};
    // The type is read from the dictionary's entity name and not from _isToDo, so that it fits the
    // form being shown.
    const bool task = item.text(platform::ISyncRecordEntityNameKey) == platform::entity::Task;
    addRow(labels, contents, typeCodes, tr("Type:"), task ? tr("Task") : tr("Calendar event"), kTypeCode);
    if (withName)
        addRow(labels, contents, typeCodes, QLatin1String(""), item.summary(_isMemo), kSummaryCode);
    const QString when = task ? item.dueString(false) : item.dateString();
    // A missing date leaves the row out. The raw variant below adds its date row in every case.
    if (!when.isEmpty())
        addRow(labels, contents, typeCodes, task ? tr("Due:") : tr("Date:"), when, kDateCode);
    addPriorityRow(labels, contents, typeCodes, item.text(kPriority));
    for (const QVariant& record : item.subRecords(calendarkey::kRecurrences)) {
        const QVariantMap rule = record.toMap();
        // The interval may be a number or a numeric string and is never shown below 1: "2" gives
        // 2, while 0, a negative value or a missing entry gives 1.
        const QVariant intervalValue = rule.value(QString::fromLatin1(calendarkey::kInterval));
        const qlonglong interval = platform::values::isNumber(intervalValue) || intervalValue.typeId() == QMetaType::QString
            ? qMax(1LL, platform::values::toLongLong(intervalValue))
            : 1;
        addRow(labels, contents, typeCodes, tr("Repeating:"),
               QStringLiteral("%1, %2").arg(rule.value(QString::fromLatin1(calendarkey::kFrequency)).toString(),
                                            FormattingUtil::stringWithFormat(tr("Occ-%@"), {interval})),
               kRepeatCode);
    }
    // Both kinds of alarm share one type code, so only the label tells them apart.
    for (const QVariant& alarm : item.subRecords(calendarkey::kAudioAlarms))
        addRow(labels, contents, typeCodes, tr("Audio alarm:"), alarmText(alarm.toMap()), kAlarmCode);
    for (const QVariant& alarm : item.subRecords(calendarkey::kDisplayAlarms))
        addRow(labels, contents, typeCodes, tr("Display alarm:"), alarmText(alarm.toMap()), kAlarmCode);
    const QString url = item.text(kURL);
    if (!url.isEmpty())
        addRow(labels, contents, typeCodes, tr("URL:"), url, kURLCode);
    addNoteRows(labels, contents, typeCodes, item.text(kDescription));
    return true;
}

bool QVVCalendarElem::getFullDisplayDataFromVXData(QStringList& labels, QStringList& contents, bool withName,
                                                   QList<quint32>& typeCodes) const
{
    const QVariantMap& flat = flatDict();
    // Checked before the first row is added, so the lists are untouched when the result is false.
    if (flat.isEmpty())
        return false;
    const bool task = ::isToDo(flat);
    addRow(labels, contents, typeCodes, tr("Type:"), task ? tr("Task") : tr("Calendar event"), kTypeCode);
    // When called from getFullDisplayData there is no item form, so this reads the flat summary
    // and falls back to "?".
    if (withName)
        addRow(labels, contents, typeCodes, QLatin1String(""), descriptionString(), kSummaryCode);
    const QString when = task ? getDueDate(flat) : QStringLiteral("%1 - %2").arg(getStartDate(flat), getEndDate(flat));
    addRow(labels, contents, typeCodes, task ? tr("Due:") : tr("Date:"), when, kDateCode);
    addPriorityRow(labels, contents, typeCodes, ::getPriority(flat).toString());
    const QString repeating = ::getRepeatingInfo(flat);
    // The flat dictionary function can answer "--" as well as empty text, and both are treated as
    // not repeating.
    if (!repeating.isEmpty() && repeating != QLatin1String("--"))
        addRow(labels, contents, typeCodes, tr("Repeating:"), repeating, kRepeatCode);
    const QString alarm = ::getAlarmInfo(flat);
    if (!alarm.isEmpty())
        addRow(labels, contents, typeCodes, tr("Audio alarm:"), alarm, kAlarmCode);
    const QString url = ::getURL(flat).toString();
    if (!url.isEmpty())
        addRow(labels, contents, typeCodes, tr("URL:"), url, kURLCode);
    addNoteRows(labels, contents, typeCodes, ::getDescription(flat).toString());
    return true;
}
