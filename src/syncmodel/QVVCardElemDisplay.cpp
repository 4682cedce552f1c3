// The contact item's names, accessors, sort keys, search text and card rows.
#include "syncmodel/QVVCardElem.h"

#include "device/QVSyncDeviceDescription.h"
#include "formats/RawVCardUtilities.h"
#include "formats/VCardRelations.h"
#include "foundation/NSImageSmoothResize.h"
#include "platform/Localization.h"
#include "syncmodel/ContactFields.h"

#include <QLocale>
#include <QRegularExpression>
#include <QUrl>

using namespace contactfields;
using namespace contactkey;

namespace {

// A birthday in the user's locale: its long date without the weekday.
QString birthdayText(const QDate& day)
{
    // The weekday token is cut from the head or tail of the locale's long form, with the
    // punctuation beside it: "dddd, MMMM d, yyyy" becomes "MMMM d, yyyy". A weekday in the middle
    // of a form stays.
    const QLocale locale;
    QString form = locale.dateFormat(QLocale::LongFormat);
    form.remove(QRegularExpression(QStringLiteral("^dddd[,.\\s]*|[,\\s]*dddd$")));
    return locale.toString(day, form);
}

const QString kUnknownPerson = QStringLiteral("Unknown Person");
const QString kOtherLabel = QStringLiteral("OTHER");
// CRLF comes first among the alternatives; taken as two breaks it would put an empty line between
// two address lines.
const QRegularExpression kLineBreak(QStringLiteral("\r\n|\r|\n"));

QString nonEmpty(const QString& text)
{
    return text.isNull() ? QLatin1String("") : text;
}

// "title first middle last, suffix (nick)" without the parts that are missing.
QString joinFullName(const QString& title, const QString& first, const QString& middle, const QString& last,
                     const QString& suffix, const QString& nick)
{
    // With each part set the result reads "Dr. Ann Lee Smith, Jr. (Annie)". Title, first and
    // middle name bring a trailing space, so "Dr. Ann " keeps one at its end when no last name
    // follows; the nickname branch checks for it to avoid a double space.
    QString name;
    for (const QString* part : {&title, &first, &middle}) {
        if (!part->isEmpty())
            name += *part + u' ';
    }
    name += last;
    if (!suffix.isEmpty())
        name = name.isEmpty() ? suffix : name + QStringLiteral(", ") + suffix;
    if (!nick.isEmpty()) {
        if (!name.isEmpty() && !name.endsWith(u' '))
            name += u' ';
        name += u'(' + nick + u')';
    }
    return name;
}

// A part of the last-first name: "part " first, else ", part " behind what came before.
void appendLastFirstPart(QString& name, const QString& part)
{
    // A part leaves a space behind it, which the next call chops before setting its comma: "Smith
    // " plus "Jr." gives "Smith, Jr. ", and "Dr." after that gives "Smith, Jr., Dr. ".
    if (part.isEmpty())
        return;
    if (name.isEmpty()) {
        name = part + u' ';
        return;
    }
    if (name.endsWith(u' '))
        name.chop(1);
    name += QStringLiteral(", ") + part + u' ';
}

QString valueText(const QVariant& value)
{
    if (value.typeId() == QMetaType::QUrl)
        return value.toUrl().toString();
    return value.toString();
}

QVariantList subRecords(const QVSyncEngineElem& elem, const char* listKey)
{
    return elem.getSubItems(QString::fromLatin1(listKey)).toList();
}

} // namespace

// ---- Accessors

QString QVVCardElem::company() const
{
    // An empty company name comes back as a null string, while getJobTitle and getDepartment keep
    // null for a contact without a dictionary.
    const QString value = mainText(kCompanyName);
    return value.isEmpty() ? QString() : value;
}

QString QVVCardElem::getJobTitle() const
{
    return _vxDict ? nonEmpty(mainText(kJobTitle)) : QString();
}

QString QVVCardElem::getDepartment() const
{
    return _vxDict ? nonEmpty(mainText(kDepartment)) : QString();
}

QString QVVCardElem::getNotes() const
{
    return mainText(kNotes);
}

QByteArray QVVCardElem::getImageData() const
{
    return _vxDict ? _vxDict->mainObjectForKey(QString::fromLatin1(kImage)).toByteArray() : QByteArray();
}

QDateTime QVVCardElem::getBirthday() const
{
    if (!_vxDict)
        return {};
    // A birthday may be held as date-time, date or yyyyMMdd text: "19800214" becomes the start of
    // 14 February 1980 in local time. Text in another form gives an invalid QDateTime, as an
    // absent value does.
    const QVariant value = _vxDict->mainObjectForKey(QString::fromLatin1(kBirthday));
    switch (value.typeId()) {
    case QMetaType::QDateTime:
        return value.toDateTime();
    case QMetaType::QDate:
        return value.toDate().startOfDay();
    case QMetaType::QString:
        return QDate::fromString(value.toString(), QStringLiteral("yyyyMMdd")).startOfDay();
    default:
        return {};
    }
}

QVariantList QVVCardElem::getPhones() const
{
    return subRecords(*this, kPhoneNumbers);
}

QVariantList QVVCardElem::getEmails() const
{
    return subRecords(*this, kEmailAddresses);
}

QVariantList QVVCardElem::getURLs() const
{
    return subRecords(*this, kURLs);
}

QVariantList QVVCardElem::getAddresses() const
{
    return subRecords(*this, kStreetAddresses);
}

QStringList QVVCardElem::getAllElementUUIDs() const
{
    // The contact's own id leads, followed by those of its phones, mails, URLs and addresses, for
    // example c, p1, p2, a1. They come straight from the lists in the main record, so an id is
    // returned even if its sub-record is absent.
    QStringList ids{elemUUID()};
    if (!_vxDict)
        return ids;
    for (const char* list : {kPhoneNumbers, kEmailAddresses, kURLs, kStreetAddresses}) {
        for (const QVariant& id : _vxDict->mainObjectForKey(QString::fromLatin1(list)).toList())
            ids.append(id.toString());
    }
    return ids;
}

void QVVCardElem::setImageData(const QByteArray& data)
{
    if (!_vxDict)
        return;
    // Empty data removes the key instead of storing an empty value. Dropping the decoded image
    // afterwards makes originalImage decode the new data at its next call.
    if (data.isEmpty())
        _vxDict->removeMainObjectForKey(QString::fromLatin1(kImage));
    else
        _vxDict->setMainObject(data, QString::fromLatin1(kImage));
    _origImage = QImage();
}

QImage QVVCardElem::originalImage() const
{
    // Decoding waits until the image is asked for. A null _origImage is the mark for "not
    // decoded", so a contact without image data looks for it again at each call.
    if (_origImage.isNull()) {
        const QByteArray data = getImageData();
        if (!data.isEmpty())
            _origImage = imageWithCoreGraphicData(data);
    }
    return _origImage;
}

QImage QVVCardElem::imageWithSize(const QSize& size) const
{
    const QImage image = originalImage();
    if (image.isNull())
        return {};
    const QSize own = image.size();
    if (size.width() < own.width() && size.height() < own.height())
        return {};
    if (size.width() == own.width() || size.height() == own.height())
        return image;
    // The image is fitted into the wanted box with its proportions kept: 100 by 50 asked for at
    // 300 by 200 becomes 300 by 150.
    return smoothResize(image, own.scaled(size, Qt::KeepAspectRatio));
}

void QVVCardElem::setOriginalImage(const QImage& image)
{
    _vxData = addPhotoItem(image, _vxData.toString(), 0);
    _origImage = QImage();
}

QString QVVCardElem::purePhoneNumber(const QString& text)
{
    // Keeps ASCII digits and drops leading zeros: "0170 123" becomes "170123" and "+49 170 123"
    // becomes "49170123". One form is then the end of the other, which is what findRight looks for
    // when phones are merged. Text with no digit from 1 to 9 gives an empty string, not null.
    QString digits;
    digits.reserve(text.size());
    for (const QChar c : text) {
        if (c >= u'0' && c <= u'9' && !(digits.isEmpty() && c == u'0'))
            digits.append(c);
    }
    return nonEmpty(digits);
}

// ---- Names

QString QVVCardElem::entryName() const
{
    const QString full = fullName();
    if (!full.isEmpty())
        return full;
    const QString org = mainText(kCompanyName);
    if (!org.isEmpty())
        return org;
    return platform::localizedString(kUnknownPerson);
}

QString QVVCardElem::fullName() const
{
    return joinFullName(mainText(kTitle), mainText(contactkey::kFirstName), mainText(kMiddleName),
                        mainText(contactkey::kLastName), mainText(kSuffix), mainText(kNickName));
}

bool QVVCardElem::isNameless() const
{
    // The answer is worked out once and then served from _nameless, so a change to the name or
    // company has to reset it. Trimming makes a name of mere spaces count as none.
    if (!_nameless)
        _nameless = fullName().trimmed().isEmpty() && company().isEmpty();
    return *_nameless;
}

QString QVVCardElem::fullNameLastFirst() const
{
    // Commas set off suffix and title, spaces the first and middle name: "Smith, Jr., Dr. Ann Lee
    // (Annie)". Without a nickname the text ends in a space, since the parts bring one along.
    QString name;
    const QString last = mainText(contactkey::kLastName);
    if (!last.isEmpty())
        name = last + u' ';
    appendLastFirstPart(name, mainText(kSuffix));
    appendLastFirstPart(name, mainText(kTitle));
    for (const char* key : {contactkey::kFirstName, kMiddleName}) {
        const QString part = mainText(key);
        if (!part.isEmpty())
            name += part + u' ';
    }
    const QString nick = mainText(kNickName);
    if (!nick.isEmpty()) {
        if (!name.isEmpty() && !name.endsWith(u' '))
            name += u' ';
        name += u'(' + nick + u')';
    }
    return nonEmpty(name);
}

QString QVVCardElem::formattedFullName() const
{
    const QString first = formattedFirstName(mainText(contactkey::kFirstName));
    QString last = formattedLastName(mainText(contactkey::kLastName));
    // With neither first nor last name the company takes the last name's place, and title, suffix
    // and nickname are set around it.
    if (first.isEmpty() && last.isEmpty())
        last = mainText(kCompanyName);
    return joinFullName(mainText(kTitle), first, mainText(kMiddleName), last, mainText(kSuffix), mainText(kNickName));
}

QString QVVCardElem::elemDescription() const
{
    const QString full = fullName();
    const QString org = mainText(kCompanyName);
    if (!full.isEmpty())
        return org.isEmpty() ? full : full + u'\n' + org;
    if (!org.isEmpty())
        return org;
    return QStringLiteral("---");
}

QString QVVCardElem::description() const
{
    const QString id = sourceURI();
    // The two-argument arg fills both places in one pass, so a "%2" inside the id is not taken for
    // a placeholder.
    return QStringLiteral("<QVVCardElem> SourceURI = %1, Name = %2")
        .arg(id.isNull() ? QStringLiteral("--") : id, fullName());
}

// ---- Sorting and searching

QString QVVCardElem::firstString() const
{
    // Absent parts leave no trace, so a contact with just a company sorts by that name among the
    // first names. The content text at the end orders contacts whose names are the same. The key
    // is kept in _firstKey, and a change to the contact's data must reset it.
    if (!_firstKey)
        _firstKey = mainText(contactkey::kFirstName) + mainText(kMiddleName) + mainText(kNickName)
            + mainText(contactkey::kLastName) + mainText(kSuffix) + mainText(kCompanyName) + allContentString();
    return *_firstKey;
}

QString QVVCardElem::lastString() const
{
    if (!_lastKey)
        _lastKey = mainText(contactkey::kLastName) + mainText(kSuffix) + mainText(contactkey::kFirstName)
            + mainText(kMiddleName) + mainText(kNickName) + mainText(kCompanyName) + allContentString();
    return *_lastKey;
}

QString QVVCardElem::orgString() const
{
    // Last name comes before first name here, so the people of one company are ordered by last
    // name.
    if (!_orgKey)
        _orgKey = mainText(kCompanyName) + mainText(contactkey::kLastName) + mainText(contactkey::kFirstName)
            + allContentString();
    return *_orgKey;
}

QString QVVCardElem::onPhoneString() const
{
    return isOnPhone() ? QStringLiteral("1") : QStringLiteral("0");
}

int QVVCardElem::firstComparisation(const QVSyncElem& other) const
{
    // An item of another kind counts as equal, as the cast yields null. Contacts are compared by
    // character code with case ignored, not by the rules of the locale.
    const auto* contact = dynamic_cast<const QVVCardElem*>(&other);
    return contact ? QString::compare(firstString(), contact->firstString(), Qt::CaseInsensitive) : 0;
}

int QVVCardElem::lastComparisation(const QVSyncElem& other) const
{
    const auto* contact = dynamic_cast<const QVVCardElem*>(&other);
    return contact ? QString::compare(lastString(), contact->lastString(), Qt::CaseInsensitive) : 0;
}

int QVVCardElem::orgComparisation(const QVSyncElem& other) const
{
    const auto* contact = dynamic_cast<const QVVCardElem*>(&other);
    return contact ? QString::compare(orgString(), contact->orgString(), Qt::CaseInsensitive) : 0;
}

int QVVCardElem::onPhoneComparisation(const QVSyncElem& other) const
{
    const auto* contact = dynamic_cast<const QVVCardElem*>(&other);
    return contact ? QString::compare(onPhoneString(), contact->onPhoneString(), Qt::CaseInsensitive) : 0;
}

int QVVCardElem::defaultComparisation(const QVSyncElem& other) const
{
    return firstComparisation(other);
}

std::optional<QString> QVVCardElem::comparisonText(Comparison comparison) const
{
    // The contacts view asks each item whether it is nameless after every
    // sort: known from here on, it costs nothing then, and a large list
    // whose sort texts are made in slices learns it in the same slices.
    (void)isNameless();
    // These pairs have to match the keys the comparison methods use; default shares the text of
    // first because defaultComparisation calls firstComparisation. The texts keep their case while
    // those methods ignore it, so sorting by text has to ignore case too.
    if (comparison == &QVSyncElem::firstComparisation || comparison == &QVSyncElem::defaultComparisation)
        return firstString();
    if (comparison == &QVSyncElem::lastComparisation)
        return lastString();
    if (comparison == &QVSyncElem::orgComparisation)
        return orgString();
    if (comparison == &QVSyncElem::onPhoneComparisation)
        return onPhoneString();
    return std::nullopt;
}

QString QVVCardElem::allContentString() const
{
    // Null marks the text as not built yet. Once built it holds at least the tabs after name and
    // company, so it is not null even for a blank contact.
    if (!_contentString.isNull() || !_vxDict)
        return _contentString;
    QString text = fullName() + u'\t' + mainText(kCompanyName) + u'\t';
    for (const QVariantList& list : {getPhones(), getEmails(), getURLs()}) {
        for (const QVariant& sub : list)
            text += valueText(sub.toMap().value(kValueField)) + u'\t';
    }
    for (const QVariant& sub : getAddresses()) {
        const QVariantMap address = sub.toMap();
        for (const QString& line : address.value(QString::fromLatin1(kStreet)).toString().split(kLineBreak))
            text += line + u'\t';
        // Trimming covers a missing half: " Berlin" becomes "Berlin", and with both halves missing
        // nothing is added.
        const QString place = QString(address.value(QString::fromLatin1(kPostalCode)).toString() + u' '
                                      + address.value(QString::fromLatin1(kCity)).toString())
                                  .trimmed();
        if (!place.isEmpty())
            text += place + u'\t';
        text += address.value(QString::fromLatin1(kCountry)).toString() + u'\t';
    }
    _contentString = text;
    return _contentString;
}

// ---- Card rows

QString QVVCardElem::displayLabel(const QVariantMap& subRecord, const QString& prefix) const
{
    // A label stored with the record wins over its type, and "OTHER" is a key to translate, not a
    // text to show. With no label the type follows the list's prefix, as in "P-home" for a phone
    // that has no type either.
    const QString label = subRecord.value(QString::fromLatin1(kSubRecordLabel)).toString();
    if (label == kOtherLabel)
        return platform::localizedString(kOtherLabel);
    if (!label.isEmpty())
        return label;
    QString type = subRecord.value(kTypeField).toString();
    if (type.isEmpty())
        type = QStringLiteral("home");
    return platform::localizedString(prefix + type);
}

bool QVVCardElem::getFullDisplayData(QStringList& labels, QStringList& contents, QList<quint32>& typeCodes) const
{
    // The lists are emptied on failure too, so a caller does not go on with the rows of an earlier
    // contact.
    if (!_vxDict) {
        labels.clear();
        contents.clear();
        typeCodes.clear();
        return false;
    }
    return getFullDisplayDataFromVXDict(*_vxDict, labels, contents, true, typeCodes, false);
}

bool QVVCardElem::getFullDisplayDataFromVXDict(const VXDictionary& vx, QStringList& labels, QStringList& contents,
                                               bool withName, QList<quint32>& typeCodes, bool) const
{
    labels.clear();
    contents.clear();
    typeCodes.clear();
    // Rows go in through this helper alone, which keeps the three lists equally long: index i in
    // each belongs to the same row.
    const auto row = [&](const QString& label, const QString& content, quint32 code) {
        labels.append(label);
        contents.append(content);
        typeCodes.append(code);
    };
    const auto text = [&vx](const char* key) { return vx.mainObjectForKey(QString::fromLatin1(key)).toString(); };
    using contactkey::kFirstName;
    using contactkey::kLastName;
    const auto separator = [&] { row(QString(), QString(), kSeparatorCode); };
    // Looks in the dictionary passed in, which need not be this contact's own, so getPhones and
    // its kin would not do here. Ids whose record is absent or not a map are skipped.
    const auto subs = [&vx](const char* listKey) {
        QVariantList result;
        for (const QVariant& id : vx.mainObjectForKey(QString::fromLatin1(listKey)).toList()) {
            const QVariant sub = vx.otherObjectForKey(id.toString());
            if (sub.typeId() == QMetaType::QVariantMap)
                result.append(sub);
        }
        return result;
    };

    if (withName) {
        const QString full = joinFullName(text(kTitle), text(kFirstName), text(kMiddleName), text(kLastName),
                                          text(kSuffix), vx.mainObjectForKey(kNickName).toString());
        // This row is added even for an empty name, so with withName set the card starts with a
        // name row.
        row(QString(), full, kNameCode);
        const QString org = text(kCompanyName);
        if (!org.isEmpty() && !full.contains(org))
            row(platform::localizedString(QStringLiteral("Company")), org, kNameCode);
        const QString department = text(kDepartment);
        if (!department.isEmpty())
            row(QString(), department, kNameCode);
        separator();
    }
    const std::tuple<const char*, const char*, quint32> valueLists[] = {
        {kPhoneNumbers, "P-", kPhoneCode}, {kEmailAddresses, "E-", kMailCode}, {kURLs, "I-", kURLCode}};
    for (const auto& [listKey, prefix, code] : valueLists) {
        const QVariantList list = subs(listKey);
        for (const QVariant& sub : list) {
            const QVariantMap record = sub.toMap();
            QString value = valueText(record.value(kValueField));
            // Percent escapes are decoded for reading: "a%20b" shows as "a b". The row's text may
            // thus differ from the stored URL.
            if (code == kURLCode)
                value = QUrl::fromPercentEncoding(value.toUtf8());
            row(displayLabel(record, QString::fromLatin1(prefix)), value, code);
        }
        if (!list.isEmpty())
            separator();
    }
    const QVariantList addresses = subs(kStreetAddresses);
    for (const QVariant& sub : addresses) {
        const QVariantMap address = sub.toMap();
        QString type = address.value(kTypeField).toString();
        if (type.isEmpty())
            type = QStringLiteral("home");
        QString label = platform::localizedString(QStringLiteral("A-") + type);
        // The label goes on the first street line and is then cleared for the others. Splitting an
        // empty street still yields one empty line, so the label gets its row even then.
        for (const QString& line : address.value(QString::fromLatin1(kStreet)).toString().split(kLineBreak)) {
            row(label, line, kAddressCode);
            label = QString();
        }
        row(QString(),
            QString(address.value(QString::fromLatin1(kPostalCode)).toString() + u' '
                    + address.value(QString::fromLatin1(kCity)).toString())
                .trimmed(),
            kAddressCode);
        row(QString(), address.value(QString::fromLatin1(kCountry)).toString(), kAddressCode);
    }
    // One separator closes the whole group of addresses, not each address.
    if (!addresses.isEmpty())
        separator();
    const QVariant birthday = vx.mainObjectForKey(QString::fromLatin1(kBirthday));
    // QVariant reads text as an ISO date such as "1980-02-14", so the yyyyMMdd form is parsed
    // separately and replaces the first result. An invalid day brings no row.
    QDate day = birthday.typeId() == QMetaType::QDateTime ? birthday.toDateTime().date() : birthday.toDate();
    if (birthday.typeId() == QMetaType::QString)
        day = QDate::fromString(birthday.toString(), QStringLiteral("yyyyMMdd"));
    if (day.isValid()) {
        row(platform::localizedString(QStringLiteral("BDAY")), birthdayText(day), kBirthdayCode);
        separator();
    }
    const QString notes = text(kNotes);
    if (!notes.isEmpty()) {
        row(platform::localizedString(QStringLiteral("NOTES")), notes, kNoteCode);
        separator();
    }
    return true;
}
