/*
 * Reads vCalendar text into a flat map of property names and texts, and answers display questions
 * from such a map. While the parser runs, onProperty and then onData work on one ParseRecord,
 * where values gather as texts, lists or maps with parameters. dictionaryForVCalendar then turns
 * each of them into one text through flatValue. The start and end accessors go through readDate,
 * which chooses the reading by the length of the value, and the due date accessors read theirs
 * directly. The accessors keep no state, so their order does not matter.
 */
#include "formats/VCalendar2Dictionary.h"

#include "formats/CARD_Parser.h"
#include "foundation/FormattingUtil.h"
#include "foundation/NamedLog.h"
#include "foundation/QuorNSStringCompareAdds.h"
#include "platform/TextEncoding.h"

#include <QDateTime>
#include <QLocale>
#include <QStringList>

#include <optional>

namespace {

const QString kObjectValue = QStringLiteral("objectValue");
const QString kObjectParams = QStringLiteral("objectParams");
const QString kType = QStringLiteral("TYPE");
const QString kLatin1 = QStringLiteral("LATIN1");
// displayDate and displayDueDate show a date in this year as empty. getRepeatingInfo compares the
// same year as text, so the two have to change together.
constexpr int kNoDateYear = 2065;

// The tokenizer's user data.
struct ParseRecord {
    // The property whose value is awaited; empty when none is, which makes onData drop what it
    // gets.
    QString name;
    // Null until BEGIN:VCALENDAR is met, so properties before it are not stored.
    std::optional<QVariantMap> result;
    QStringList params;
    QString defaultCharset;
};

void onProperty(void* userData, const char* name, const char** params)
{
    auto* record = static_cast<ParseRecord*>(userData);
    record->name = platform::text::decode(QByteArray(name), platform::text::Encoding::MacRoman).value_or(QString());
    record->params.clear();
    // Names and values in order, up to the first parameter without a value.
    for (int i = 0; params[i]; ++i)
        record->params.append(platform::text::decode(QByteArray(params[i]), platform::text::Encoding::MacRoman)
                                  .value_or(QString()));
}

// Looks for LATIN1 among names and values alike. A CHARSET parameter naming another set switches
// the default off: with default "LATIN1" and CHARSET=UTF-8 the bytes are read as UTF-8.
std::optional<QString> decodedValue(const ParseRecord& record, const QByteArray& bytes)
{
    using platform::text::Encoding;
    // Parameter names and values in any case.
    const bool latin1 = record.params.contains(kLatin1, Qt::CaseInsensitive)
                        || (!record.params.contains(QStringLiteral("CHARSET"), Qt::CaseInsensitive)
                            && record.defaultCharset == kLatin1);
    return platform::text::decode(bytes, latin1 ? Encoding::Latin1 : Encoding::Utf8);
}

void onData(void* userData, const char* data, int length)
{
    auto* record = static_cast<ParseRecord*>(userData);
    if (!data || record->name.isEmpty())
        return;
    const auto value = decodedValue(*record, QByteArray(data, length));
    const QString name = record->name;
    const QStringList params = record->params;
    // Cleared before the value is used, so a second piece of data without a new property is
    // ignored, and a value that does not decode leaves nothing behind for the next one.
    record->name.clear();
    record->params.clear();
    if (!value)
        return;
    // BEGIN:VCALENDAR starts with an empty map, dropping what an earlier calendar in the same text
    // gave. The block names are compared in exact case.
    if (name == QLatin1String("BEGIN")) {
        if (*value == QLatin1String("VCALENDAR"))
            record->result = QVariantMap();
        else if (record->result)
            record->result->insert(kType, *value);
        return;
    }
    if (name == QLatin1String("END") || !record->result)
        return;
    QVariantMap& result = *record->result;
    // The parameters are kept beside the value because flatValue needs them to recognise a date
    // without a time.
    if (!params.isEmpty()) {
        result.insert(name, QVariantMap{{kObjectValue, *value}, {kObjectParams, params}});
        return;
    }
    // A first plain value is stored as text, a second makes a list of both, and later ones extend
    // it: "a", then [a, b], then [a, b, c]. dictionaryForVCalendar writes the last as "a, b, c".
    const auto earlier = result.constFind(name);
    if (earlier == result.constEnd())
        result.insert(name, *value);
    else if (earlier->typeId() == QMetaType::QVariantList)
        result.insert(name, earlier->toList() << *value);
    else
        result.insert(name, QVariantList{*earlier, *value});
}

QString flatValue(const QVariant& value)
{
    if (value.typeId() == QMetaType::QVariantMap) {
        const QVariantMap object = value.toMap();
        QString text = object.value(kObjectValue).toString();
        // "20240105" with VALUE=DATE becomes "20240105T000000Z". At 16 characters it takes the
        // second way in readDate and cannot be half of an all-day pair.
        if (object.value(kObjectParams).toStringList().contains(QStringLiteral("DATE"), Qt::CaseInsensitive))
            text += QStringLiteral("T000000Z");
        return text;
    }
    return value.toString();
}

QString text(const QVariantMap& dict, const char* key)
{
    return dict.value(QLatin1String(key)).toString();
}

// Both values must have the 15 characters of a date and time without "Z", as in "20240105T000000"
// and "20240105T235959". The days themselves are not compared, so a span of several days counts
// too.
bool isAllDayPair(const QVariantMap& dict)
{
    const QString start = text(dict, "DTSTART");
    const QString end = text(dict, "DTEND");
    return start.size() == 15 && end.size() == 15 && start.endsWith(QLatin1String("000000"))
           && end.endsWith(QLatin1String("235959"));
}

// 15 characters are YYYYMMDDTHHMMSS without a "Z"; other lengths, an empty text among them, go to
// the general reader, and callers test the result with isValid.
QDateTime readDate(const QString& value)
{
    return value.size() == 15 ? getZuluCalendarDate(value) : getNSCalendarDateFromT_Time(value);
}

enum class Form { Long, Short };

QString displayDate(const QVariantMap& dict, const char* key, Form form)
{
    const QString value = text(dict, key);
    if (value.isEmpty())
        return QString(QLatin1String(""));
    const QDateTime date = readDate(value);
    const DateForm shown = form == Form::Long ? DateForm::Long : DateForm::Short;
    // The last argument leaves out the time, which for an all-day pair would only show the limits
    // of the day.
    if (value.size() == 15 && isAllDayPair(dict) && date.isValid())
        return localizedDateText(date, shown, true);
    if (!date.isValid() || date.date().year() == kNoDateYear)
        return QString(QLatin1String(""));
    return localizedDateText(date, shown);
}

// A due date has no partner to form an all-day pair with, so it is shown with its time whatever
// its length.
QString displayDueDate(const QVariantMap& dict, Form form)
{
    const QDateTime due = getNSCalendarDateFromT_Time(text(dict, "DUE"));
    if (!due.isValid() || due.date().year() == kNoDateYear)
        return QString(QLatin1String(""));
    return localizedDateText(due, form == Form::Long ? DateForm::Long : DateForm::Short);
}

} // namespace

QVariantMap VCalendar2Dictionary::dictionaryForVCalendar(const QByteArray& text, const QString& defaultCharset)
{
    ParseRecord record;
    record.defaultCharset = defaultCharset;
    // The plain tokenizer, but for the encoding's words, read in any case
    // ("ENCODING=quoted-printable").
    CARD_ParserPolicy policy;
    // Without this the encoding words would count only in the parser's own case, and such a value
    // would be stored still encoded.
    policy.encodingInAnyCase = true;
    CARD_Parser parser(policy);
    parser.setUserData(&record);
    parser.setPropHandler(onProperty);
    parser.setDataHandler(onData);
    const qsizetype length = std::min<qsizetype>(text.size(), qsizetype(CARD_Parser::kMaxLineLength));
    // A refused text is only logged: what was gathered before the refused byte is still flattened
    // and returned.
    if (!parser.parse(text.constData(), int(length), true))
        QVLOG(qvlog::kXT, QStringLiteral("VCalendar2Dictionary: the vCalendar text could not be read"));

    QVariantMap flat;
    if (!record.result)
        return flat;
    for (auto it = record.result->cbegin(); it != record.result->cend(); ++it) {
        if (it->typeId() == QMetaType::QVariantList) {
            QStringList values;
            for (const QVariant& entry : it->toList())
                values.append(flatValue(entry));
            flat.insert(it.key(), values.join(QStringLiteral(", ")));
        } else {
            flat.insert(it.key(), flatValue(*it));
        }
    }
    return flat;
}

QString getSummary(const QVariantMap& dict)
{
    return dict.contains(QStringLiteral("SUMMARY")) ? text(dict, "SUMMARY") : QString(QLatin1String(""));
}

bool isEvent(const QVariantMap& dict)
{
    return text(dict, "TYPE") == QLatin1String("VEVENT");
}

bool isToDo(const QVariantMap& dict)
{
    return text(dict, "TYPE") == QLatin1String("VTODO");
}

// A list needs an entry equal to "MEMO", while a text only has to contain it, as "WORK;MEMO" does.
// Maps from dictionaryForVCalendar hold texts, so they take the second way.
bool isMemo(const QVariantMap& dict)
{
    const QVariant categories = dict.value(QStringLiteral("CATEGORIES"));
    if (categories.typeId() == QMetaType::QVariantList || categories.typeId() == QMetaType::QStringList)
        return categories.toStringList().contains(QStringLiteral("MEMO"));
    return categories.toString().contains(QStringLiteral("MEMO"));
}

// An absent property gives an invalid QVariant, which a caller can tell from a property with an
// empty text. The same holds for the plain getters below.
QVariant getDescription(const QVariantMap& dict)
{
    return dict.value(QStringLiteral("DESCRIPTION"));
}

QVariant getLocation(const QVariantMap& dict)
{
    return dict.value(QStringLiteral("LOCATION"));
}

QVariant getURL(const QVariantMap& dict)
{
    return dict.value(QStringLiteral("URL"));
}

QVariant getPriority(const QVariantMap& dict)
{
    return dict.value(QStringLiteral("PRIORITY"));
}

QVariant getRawDueDate(const QVariantMap& dict)
{
    return dict.value(QStringLiteral("DUE"));
}

QVariant getRawStartDate(const QVariantMap& dict)
{
    return dict.value(QStringLiteral("DTSTART"));
}

QString getAttendeesString(const QVariantMap& dict)
{
    const QVariant attendees = dict.value(QStringLiteral("ATTENDEE"));
    if (attendees.typeId() == QMetaType::QString)
        return attendees.toString();
    if (attendees.typeId() == QMetaType::QVariantList || attendees.typeId() == QMetaType::QStringList) {
        // Starts as an empty but not null text, so an empty list differs from a missing ATTENDEE,
        // which gives a null one.
        QString result(QLatin1String(""));
        for (const QString& entry : attendees.toStringList())
            result += u'\t' + entry;
        return result;
    }
    return QString();
}

QString getStartDate(const QVariantMap& dict)
{
    return displayDate(dict, "DTSTART", Form::Long);
}

QString getEndDate(const QVariantMap& dict)
{
    return displayDate(dict, "DTEND", Form::Long);
}

QString getShortStartDate(const QVariantMap& dict)
{
    return displayDate(dict, "DTSTART", Form::Short);
}

QString getShortEndDate(const QVariantMap& dict)
{
    return displayDate(dict, "DTEND", Form::Short);
}

QString getStartDateDay(const QVariantMap& dict)
{
    if (isAllDayPair(dict))
        return getStartDate(dict);
    const QDateTime start = readDate(text(dict, "DTSTART"));
    return start.isValid() ? start.toString(QStringLiteral("yyyyMMdd")) : QString(QLatin1String(""));
}

QString getDueDate(const QVariantMap& dict)
{
    return displayDueDate(dict, Form::Long);
}

QString getShortDueDate(const QVariantMap& dict)
{
    return displayDueDate(dict, Form::Short);
}

QString getDueDateDay(const QVariantMap& dict)
{
    const QDateTime due = getNSCalendarDateFromT_Time(text(dict, "DUE"));
    return due.isValid() ? due.toString(QStringLiteral("yyyyMMdd")) : QString(QLatin1String(""));
}

QString getStartYear(const QVariantMap& dict)
{
    const QDateTime start = readDate(text(dict, "DTSTART"));
    return start.isValid() ? start.toString(QStringLiteral("yyyy")) : QString(QLatin1String(""));
}

// The map is walked in key order and the first key beginning "AALARM" decides. Repeated lines of
// one name were joined into one text, so ";z:" in one of them is enough for "SOUND".
QString getAlarmInfo(const QVariantMap& dict)
{
    for (auto it = dict.cbegin(); it != dict.cend(); ++it) {
        if (it.key().startsWith(QLatin1String("AALARM")))
            return it.value().toString().contains(QLatin1String(";z:")) ? QStringLiteral("SOUND") : QStringLiteral("--");
    }
    return QString(QLatin1String(""));
}

QString getRepeatingInfo(const QVariantMap& dict)
{
    if (!dict.contains(QStringLiteral("RRULE")))
        return getStartYear(dict) == QLatin1String("2065") ? QStringLiteral("Birthday") : QStringLiteral("--");
    const QString rule = text(dict, "RRULE");
    // The test for "W1" has to come before the one for "W" alone: "W1 MO" is "Weekly", "W2 MO" is
    // "Several days". A rule none of the tests knows, such as "D2 #5" or "FREQ=DAILY", ends at
    // "YES".
    if (rule.startsWith(QLatin1String("W1")))
        return QStringLiteral("Weekly");
    if (rule.startsWith(u'W'))
        return QStringLiteral("Several days");
    if (rule.startsWith(QLatin1String("D1")))
        return QStringLiteral("Daily");
    if (rule.startsWith(QLatin1String("M1")))
        return QStringLiteral("Monthly");
    if (rule.startsWith(QLatin1String("Y1")))
        return QStringLiteral("Yearly");
    return QStringLiteral("YES");
}
