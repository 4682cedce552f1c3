/*
 * Holds one trashed item with its phone, date and conflict flag, and converts it to and from the
 * dictionary stored in the trash file. New entries take their type from the item's class, while
 * entries from the file take it from the stored number and rebuild the item from its text.
 * dictionaryForArchive and trashElemFromDictionary must agree on keys and value types, and
 * dateDescription and dateFromDescription on the date format. The two icons are worked out on
 * first request and kept in the entry.
 */
#include "organizer/trash/TrashElem.h"

#include "device/PhoneIconFromiSyncSearcher.h"
#include "foundation/FormattingUtil.h"
#include "organizer/trash/TrashKeys.h"
#include "platform/Clock.h"
#include "platform/gui/Images.h"
#include "syncmodel/QVVCalendarElem.h"
#include "syncmodel/QVVCardElem.h"

#include <QIcon>
#include <QLocale>
#include <QRegularExpression>

namespace {

constexpr int kTrashIconSide = 32;
const QString kTitleWithoutItem = QStringLiteral("???");

QString keyText(const char* key)
{
    return QString::fromLatin1(key);
}

bool isString(const QVariant& value)
{
    return value.typeId() == QMetaType::QString;
}

// The stored number may come back in one of several integer types. A double or a numeric text is
// refused, although toLongLong would convert it.
bool isInteger(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return true;
    default:
        return false;
    }
}

QImage iconImage(const char* name)
{
    const QImage image = platform::gui::image(QStringLiteral("program"), QLatin1String(name));
    // The aspect ratio is kept, so one side may end up shorter: a 64 by 32 picture becomes 32 by
    // 16.
    return image.isNull() ? image
                          : image.scaled(kTrashIconSide, kTrashIconSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

// The desktop's icon for vCard files, else the program's phone-book picture.
QImage vCardFileIcon()
{
    // The second argument is the fallback icon, used when the theme lacks the first name.
    const QIcon icon = QIcon::fromTheme(QStringLiteral("text-vcard"),
                                        QIcon::fromTheme(QStringLiteral("x-office-address-book")));
    if (!icon.isNull())
        return icon.pixmap(kTrashIconSide, kTrashIconSide).toImage();
    return iconImage("PhoneIcon");
}

} // namespace

TrashPhone TrashPhone::fromSettings(const QVariantMap& settings)
{
    // An absent setting yields a null string, which becomes an empty one here, so the three fields
    // are not null.
    auto text = [&](const char* key) {
        const QString value = settings.value(keyText(key)).toString();
        return value.isNull() ? QStringLiteral("") : value;
    };
    return {text(trashkeys::kSettingDeviceName), text(trashkeys::kSettingDeviceID),
            text(trashkeys::kSettingIdentifier)};
}

// The type is read from _syncElem, not from elem, which has been moved from by then. This relies
// on _syncElem being declared before _property, because members are initialised in order of
// declaration.
TrashElem::TrashElem(std::shared_ptr<QVSyncElem> elem, const TrashPhone& phone, bool isConflict,
                     const QDateTime& trashedDate)
    : _syncElem(std::move(elem))
    , _phone(phone)
    , _trashedDate(trashedDate)
    , _isConflict(isConflict)
    , _property(propertyOf(_syncElem.get()))
{
}

// Stamps the entry with the time of the platform clock, the same clock the store uses to tell how
// old an entry is.
std::shared_ptr<TrashElem> TrashElem::trashElemListFromSyncElemAndDevice(std::shared_ptr<QVSyncElem> elem,
                                                                         const TrashPhone& phone,
                                                                         bool reasonWasConflict)
{
    return std::make_shared<TrashElem>(std::move(elem), phone, reasonWasConflict,
                                       platform::Clock::instance().currentDateTime());
}

// Checks the keys and the date before anything is built, so a refused entry leaves no half-filled
// object. The first failure decides the text in why; on success why is left untouched.
std::shared_ptr<TrashElem> TrashElem::trashElemFromDictionary(const QVariantMap& entry, QString* why)
{
    auto fail = [why](const QString& reason) -> std::shared_ptr<TrashElem> {
        if (why)
            *why = reason;
        return nullptr;
    };
    for (const char* key : {trashkeys::kVxData, trashkeys::kDeviceName, trashkeys::kDeviceID,
                            trashkeys::kDeviceIdentifier, trashkeys::kTrashedDate}) {
        // A missing key gives an invalid variant, so one type test catches both absent and
        // mistyped values. An empty string passes.
        if (!isString(entry.value(keyText(key))))
            return fail(QStringLiteral("\"%1\" is missing or not a string").arg(keyText(key)));
    }
    const QVariant conflict = entry.value(keyText(trashkeys::kIsConflict));
    if (conflict.typeId() != QMetaType::Bool)
        return fail(QStringLiteral("\"isConflict\" is missing or not a boolean"));
    const QVariant property = entry.value(keyText(trashkeys::kProperty));
    // Read wide, then compared with its int form to catch numbers that do not fit. 4294967296
    // would narrow to 0 and pass as a contact; since 0 differs from the wide value, it is refused.
    const qlonglong wide = property.toLongLong();
    const int propertyValue = int(wide);
    if (!isInteger(property) || wide != propertyValue)
        return fail(QStringLiteral("\"property\" is missing or not an integer"));
    const QDateTime date = dateFromDescription(entry.value(keyText(trashkeys::kTrashedDate)).toString());
    if (!date.isValid())
        return fail(QStringLiteral("\"trashedDate\" is no date"));

    // The default constructor is private, so std::make_shared could not call it.
    std::shared_ptr<TrashElem> made(new TrashElem);
    made->_phone = {entry.value(keyText(trashkeys::kDeviceName)).toString(),
                    entry.value(keyText(trashkeys::kDeviceID)).toString(),
                    entry.value(keyText(trashkeys::kDeviceIdentifier)).toString()};
    made->_trashedDate = date;
    made->_isConflict = conflict.toBool();
    made->_property = propertyValue;
    const QString text = entry.value(keyText(trashkeys::kVxData)).toString();
    // Any other number is accepted without an item. Such an entry can be listed, but
    // dictionaryForArchive gives nothing for it.
    if (propertyValue == 0)
        made->_syncElem = QVVCardElem::elemWithData(text, QString(), QString(), QString(), QString());
    else if (propertyValue == 1)
        made->_syncElem = QVVCalendarElem::elemWithData(text, QString(), QString(), QString(), QString());
    if ((propertyValue == 0 || propertyValue == 1) && !made->_syncElem)
        return fail(QStringLiteral("its text gives no item"));
    return made;
}

std::optional<QVariantMap> TrashElem::dictionaryForArchive() const
{
    if (!_syncElem)
        return std::nullopt;
    QVariantMap entry;
    entry.insert(keyText(trashkeys::kVxData), vxData());
    entry.insert(keyText(trashkeys::kDeviceName), _phone.deviceName);
    entry.insert(keyText(trashkeys::kDeviceID), _phone.deviceID);
    entry.insert(keyText(trashkeys::kDeviceIdentifier), _phone.deviceIdentifier);
    entry.insert(keyText(trashkeys::kTrashedDate), dateDescription(_trashedDate));
    entry.insert(keyText(trashkeys::kIsConflict), _isConflict);
    entry.insert(keyText(trashkeys::kProperty), _property);
    return entry;
}

// Null means there is no item; an item whose text is null gives an empty string instead, so
// callers can tell the two apart.
QString TrashElem::vxData() const
{
    if (!_syncElem)
        return QString();
    const QString text = _syncElem->vxDataForDescription(nullptr).toString();
    return text.isNull() ? QStringLiteral("") : text;
}

QString TrashElem::formattedDate() const
{
    return localizedDateText(_trashedDate.toLocalTime(), DateForm::Short);
}

QString TrashElem::getTitleForList() const
{
    return _syncElem ? _syncElem->elemDescription() : kTitleWithoutItem;
}

std::optional<TrashElem::FieldsAndContents> TrashElem::getFieldsAndContents() const
{
    if (!_syncElem)
        return std::nullopt;
    FieldsAndContents result;
    // Filled by the call below but not passed on.
    QList<quint32> types;
    result.fields.reserve(16);
    result.contents.reserve(16);
    if (!_syncElem->getFullDisplayData(result.fields, result.contents, types))
        return std::nullopt;
    return result;
}

QImage TrashElem::getPhoneIcon()
{
    // The optional records that the search was made, so even a null picture is kept and not looked
    // up again.
    if (!_deviceIcon) {
        QImage icon;
        const QString path = getPhoneIconForModel(_phone.deviceIdentifier);
        if (!path.isEmpty())
            icon = QImage(path);
        // Reached when no path is known for the model and also when the file at that path could
        // not be loaded as an image.
        if (icon.isNull())
            icon = iconImage("PhoneIcon");
        _deviceIcon = icon;
    }
    return *_deviceIcon;
}

// The type chooses the picture, and the item only refines it. A contact without a picture of its
// own gets the file icon, and a calendar entry that is not a task gets the event picture. Type -1
// gives a null image, which is cached like the others.
QImage TrashElem::getItemIcon()
{
    if (_itemIcon)
        return *_itemIcon;
    QImage icon;
    switch (_property) {
    case 0:
        if (auto* contact = dynamic_cast<QVVCardElem*>(_syncElem.get()))
            icon = contact->imageWithSize(QSize(kTrashIconSide, kTrashIconSide));
        if (icon.isNull())
            icon = vCardFileIcon();
        break;
    case 1: {
        auto* event = dynamic_cast<QVVCalendarElem*>(_syncElem.get());
        icon = iconImage(event && event->isToDo() ? trashkeys::kImageTask : trashkeys::kImageEventType);
        break;
    }
    case 2:
        icon = iconImage(trashkeys::kImageNoteType);
        break;
    case 3:
        icon = iconImage(trashkeys::kImageBookmarkType);
        break;
    default:
        break;
    }
    _itemIcon = icon;
    return icon;
}

QVariant TrashElem::valueForKey(const QString& key) const
{
    if (key == QLatin1String(trashkeys::kColumnTitle))
        return getTitleForList();
    // Given as 0 or 1, so entries that lost no conflict compare lower.
    if (key == QLatin1String(trashkeys::kColumnType))
        return int(_isConflict);
    if (key == QLatin1String(trashkeys::kColumnDate))
        return _trashedDate;
    if (key == QLatin1String(trashkeys::kColumnPhone))
        return _phone.deviceName;
    return {};
}

void TrashElem::setSourceURI(const QString& uri)
{
    if (_syncElem)
        _syncElem->setSourceURI(uri);
}

// Writes the local time with the UTC offset valid on that date; fractions of a second are lost. An
// offset of -12600 seconds is -210 minutes; its magnitude 210 gives 210 / 60 = 3 and 210 % 60 =
// 30, hence "-0330". The sign is taken off first because division and remainder of a negative
// number would both come out negative.
QString TrashElem::dateDescription(const QDateTime& date)
{
    const QDateTime local = date.toLocalTime();
    const int offset = local.offsetFromUtc() / 60;
    const int magnitude = offset < 0 ? -offset : offset;
    return local.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss ")) + QLatin1Char(offset < 0 ? '-' : '+')
        + QStringLiteral("%1%2")
              .arg(magnitude / 60, 2, 10, QLatin1Char('0'))
              .arg(magnitude % 60, 2, 10, QLatin1Char('0'));
}

// Reverses dateDescription. "2024-03-10 08:30:00 -0330" splits into the date (first 10
// characters), the time (from position 11, past the space) and the offset -(3 * 3600 + 30 * 60) =
// -12600 seconds. The result keeps that fixed offset instead of local time but names the same
// instant. Text that does not fit gives an invalid date.
QDateTime TrashElem::dateFromDescription(const QString& text)
{
    static const QRegularExpression pattern(
        QStringLiteral("^(\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}) ([+-])(\\d{2})(\\d{2})$"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return {};
    const int hours = match.captured(3).toInt();
    const int minutes = match.captured(4).toInt();
    if (hours > 23 || minutes > 59)
        return {};
    const int offset = (match.captured(2) == QLatin1String("-") ? -1 : 1) * (hours * 3600 + minutes * 60);
    const QString dateTime = match.captured(1);
    const QDate day = QDate::fromString(dateTime.left(10), QStringLiteral("yyyy-MM-dd"));
    const QTime time = QTime::fromString(dateTime.mid(11), QStringLiteral("HH:mm:ss"));
    // The pattern checks digits only, so a month 13 or an hour 25 gets this far and is refused
    // here.
    if (!day.isValid() || !time.isValid())
        return {};
    return QDateTime(day, time, Qt::OffsetFromUTC, offset);
}

// A null elem fails both casts and gives -1.
int TrashElem::propertyOf(const QVSyncElem* elem)
{
    if (dynamic_cast<const QVVCardElem*>(elem))
        return 0;
    if (dynamic_cast<const QVVCalendarElem*>(elem))
        return 1;
    return -1;
}
