/*
 * Presents one SMS record map as a sync item. The map stays in the base class's data and the
 * getters read it on every call, so moveToBox and setOnPhone take effect at once by replacing it.
 * The read and old marks live outside the map: elemWithRecord takes them out of the stored form
 * and storedRecord puts them back. The date text serves as phone id, default sort key and part of
 * the identity.
 */
#include "syncmodel/QVSmsElem.h"

#include "syncmodel/SmsRecords.h"

#include <QLocale>
#include <QTimeZone>
#include <atomic>

namespace {

std::atomic<quint64> g_nextSmsElemHash{1};

QString key(const char* name)
{
    return QString::fromLatin1(name);
}

// Only a real bool counts: a number 1 or the text "true" gives false, as does a missing key.
bool storedBool(const QVariant& value)
{
    return value.typeId() == QMetaType::Bool && value.toBool();
}

int compareTexts(const QString& a, const QString& b)
{
    const int c = QString::compare(a, b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

} // namespace

// The null protocol keeps the base class from looking up device limits. Every construction draws a
// new hash, so a copy never shares its original's.
QVSmsElem::QVSmsElem(const QVariantMap& record)
    : QVSyncElem(record, record.value(key(smsrecord::kDate)).toString(), QString(), QString(), QString())
    , _hash(g_nextSmsElemHash.fetch_add(1))
{
}

std::shared_ptr<QVSmsElem> QVSmsElem::elemWithRecord(const QVariantMap& record)
{
    QVariantMap clean = record;
    // take also removes the key, so the item's record never holds the state and isDifferent does
    // not compare it.
    const QVariant storedRead = clean.take(key(smsrecord::kStoredMarkedRead));
    // A message the user wrote (sent, or a draft) has nothing to read; one
    // that never had a mark of its own starts read.
    const QString type = clean.value(key(smsrecord::kType)).toString();
    const bool ownMessage = type == QLatin1String(smsrecord::kSent) || type == QLatin1String(smsrecord::kDraft);
    // A stored mark wins over the type: a sent message stored as unread stays unread. Without a
    // mark, a sent message starts read and a received one unread.
    const bool read = storedRead.isValid() ? storedBool(storedRead) : ownMessage;
    const bool old = storedBool(clean.take(key(smsrecord::kStoredOldMessage)));
    auto elem = std::make_shared<QVSmsElem>(clean);
    elem->_markedRead = read;
    elem->_oldMessage = old;
    return elem;
}

std::shared_ptr<QVSyncElem> QVSmsElem::copy() const
{
    // The constructor takes the phone id from the record's date again. The display name, property
    // and changed and deleted flags start afresh.
    auto elem = std::make_shared<QVSmsElem>(record());
    elem->_markedRead = _markedRead;
    elem->_oldMessage = _oldMessage;
    return elem;
}

QVariantMap QVSmsElem::storedRecord() const
{
    QVariantMap stored = record();
    stored.insert(key(smsrecord::kStoredMarkedRead), _markedRead);
    stored.insert(key(smsrecord::kStoredOldMessage), _oldMessage);
    return stored;
}

QString QVSmsElem::field(const char* name) const
{
    const QVariant value = _vxData.toMap().value(key(name));
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

QString QVSmsElem::typeString() const
{
    return field(smsrecord::kType);
}
QString QVSmsElem::typeName() const
{
    return field(smsrecord::kName);
}
QString QVSmsElem::smsNumber() const
{
    return field(smsrecord::kNumber);
}
QString QVSmsElem::smsString() const
{
    return field(smsrecord::kText);
}
QString QVSmsElem::dateString() const
{
    return field(smsrecord::kDate);
}
QString QVSmsElem::memIndexes() const
{
    return field(smsrecord::kMemIndexes);
}

int QVSmsElem::intBoxIsLocal() const
{
    return _vxData.toMap().value(key(smsrecord::kBoxIsLocal)).toInt();
}

bool QVSmsElem::isOnPhone() const
{
    return storedBool(_vxData.toMap().value(key(smsrecord::kIsOnPhone)));
}

int QVSmsElem::boxIsLocalComparisation(const QVSmsElem& other) const
{
    const int mine = intBoxIsLocal();
    const int theirs = other.intBoxIsLocal();
    if (mine != theirs)
        return mine < theirs ? -1 : 1;
    return compareTexts(typeName(), other.typeName());
}

QDateTime QVSmsElem::localDateTime() const
{
    const QString date = dateString();
    if (date.startsWith(key(smsrecord::kNoDatePrefix)))
        return {};
    // The text is first read as local time. setTimeZone then relabels the same digits as UTC
    // without shifting them, and toLocalTime does the shift: 14:30 in the key becomes 15:30 in a
    // zone one hour ahead.
    QDateTime time = QDateTime::fromString(date.left(16), key(smsrecord::kGmtKeyFormat));
    if (!time.isValid())
        return {};
    time.setTimeZone(QTimeZone::utc());
    return time.toLocalTime();
}

QString QVSmsElem::formattedDateString() const
{
    const QDateTime time = localDateTime();
    return time.isValid() ? QLocale().toString(time, QLocale::ShortFormat) : QString();
}

QVariantMap QVSmsElem::getDragDictionary() const
{
    QVariantMap drag = record();
    drag.insert(key(smsrecord::kSelfKey), QVariant::fromValue<quint64>(_hash));
    return drag;
}

void QVSmsElem::moveToBox(const QString& box)
{
    // record() returns a copy, so the changed map has to be written back whole.
    QVariantMap changed = record();
    changed.insert(key(smsrecord::kType), box);
    _vxData = changed;
}

void QVSmsElem::setOnPhone(bool onPhone)
{
    QVariantMap changed = record();
    changed.insert(key(smsrecord::kIsOnPhone), onPhone);
    _vxData = changed;
}

QString QVSmsElem::getIdentityString() const
{
    // The type is part of the identity, so entries with the same date in two boxes are not
    // duplicates of each other.
    return typeString() + QLatin1Char('/') + dateString();
}

int QVSmsElem::defaultComparisation(const QVSyncElem& other) const
{
    // An item of another class compares as equal, as there is no date to compare with.
    const auto* sms = dynamic_cast<const QVSmsElem*>(&other);
    return sms ? compareTexts(dateString(), sms->dateString()) : 0;
}

int QVSmsElem::smsComparisation(const QVSyncElem& other) const
{
    const auto* sms = dynamic_cast<const QVSmsElem*>(&other);
    return sms ? compareTexts(smsString(), sms->smsString()) : 0;
}

int QVSmsElem::dateComparisation(const QVSyncElem& other) const
{
    return defaultComparisation(other);
}

QString QVSmsElem::allContentString() const
{
    // The separators make the result non-null even when all three fields are missing, so the base
    // search always has a text to look through.
    return QStringList{typeName(), smsNumber(), smsString()}.join(QLatin1Char('\n'));
}

QString QVSmsElem::description() const
{
    return QStringLiteral("<QVSmsElem> %1 %2").arg(typeString(), dateString());
}
