/*
 * Builds the vCard text of one contact from its item form and shrinks its photo to a byte limit.
 * createVCardForVXDict makes one generator per call, and produceVCard lets each step append
 * finished lines to _curVCard in a fixed order. The version read at construction chooses between
 * escaping and quoting for each text property and sets the line end; a description made for export
 * changes which fields go out and how streets are laid out. When the card is for the phone,
 * rememberItem and setDeviceRelation also write to the item form, so its sent list is emptied
 * before the first line is built.
 */
#include "formats/VCardGenerator.h"

#include "device/QVSyncDeviceDescription.h"
#include "formats/RawVCardUtilities.h"
#include "formats/VCardEncoding.h"
#include "formats/VCardRelations.h"
#include "formats/VXDictionary.h"
#include "foundation/ImageFileTypeCategory.h"

#include <QBuffer>
#include <QImageReader>

#include <algorithm>
#include <cmath>

namespace {

// The hex digits spell the version number, and vCardVersion() is compared with these values
// directly. A description with another value gets a null string from produceVCard.
constexpr int kVersion21 = 0x21;
constexpr int kVersion30 = 0x30;
constexpr double kBestFactor = 1.0;
constexpr double kSmallerFactor = 0.6;

const QString kExportPrefix = QStringLiteral("Export");
const QString kIrMCSiemensClass = QStringLiteral("BT-Siemens-IrMC");
const QString kTemporaryIdPrefix = QStringLiteral("T-");
const QString kType = QStringLiteral("type");
const QString kOther = QStringLiteral("OTHER");

// A record that is no map reads as an empty one, so a missing record and a missing field take the
// same path through textValue.
QString fieldOf(const QVariant& record, const char* name)
{
    return textValue(record.toMap().value(QLatin1String(name)));
}

// Looks at the first three bytes only, so it tells the format without decoding; damaged data with
// this start still counts as JPEG.
bool isJPEG(const QByteArray& data)
{
    return data.startsWith("\xFF\xD8\xFF");
}

// A 3.0 structured value (N, ORG, ADR) from the end of the parameters on:
// ":" and the escaped components joined by ";", or the quoted-printable
// parameters and the escaped components quoted in the character set.
QString structuredValue30(const QStringList& components, const QString& charset)
{
    // Each component escaped, so a "," or ";" inside stays in its component;
    // the ";" between them is the separator.
    QStringList escaped;
    for (const QString& component : components)
        escaped.append(escapedText30(component));
    const QString joined = escaped.join(u';');
    // The test runs on the escaped text, so quoting is used only when something outside clean
    // ASCII remains after escaping.
    if (isCleanASCII(joined))
        return u':' + joined;
    // One set is chosen for all components together, because the line has a single CHARSET
    // parameter. The ";" separators are joined in after quoting and so stay readable as
    // separators.
    const QString set = charsetForQuoting(joined, charset);
    QStringList quoted;
    for (const QString& component : escaped)
        quoted.append(printableEncodedToCharsetString(component, set));
    return u';' + QLatin1String(kQuotedPrintableCharset) + set + u':' + quoted.join(u';');
}

} // namespace

QString createVCardForVXDict(VXDictionary* vxDict, const QVSyncDeviceDescription& description,
                             bool withDeviceSpecifics, bool forDevice, const QString& sourceURI)
{
    if (!vxDict)
        return QString();
    // This has to come before produceVCard, which adds to the sent list while it writes. Without
    // forDevice the list of an earlier sending stays as it is.
    if (forDevice)
        vxDict->resetSentItems();
    VCardGenerator generator(description, vxDict, withDeviceSpecifics, forDevice, sourceURI);
    return generator.produceVCard();
}

namespace {

// The image of data; one too large to decode whole within the image
// readers' allocation limit (a camera's photo of many megapixels) is decoded
// at a size within it, as JPEG can be read scaled.
QImage decodedPhoto(const QByteArray& data)
{
    QBuffer buffer;
    buffer.setData(data);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    // The limit is in megabytes; dividing by 4 bytes a pixel and then by 2 leaves half of it as
    // headroom. A limit of 256 gives 33,554,432 pixels. A limit of 0 means none in Qt, and the
    // budget of 0 then skips the scaling below.
    const qint64 budget = qint64(QImageReader::allocationLimit()) * 1024 * 1024 / 4 / 2;
    // The size is read from the header, before any pixels are decoded. The product is taken in 64
    // bits, since width times height can exceed an int.
    if (size.isValid() && budget > 0 && qint64(size.width()) * size.height() > budget) {
        // The root spreads the reduction over both sides. With the budget of 33,554,432, a photo
        // of 8000 x 6000 (48,000,000 pixels) gets a factor of about 0.836 and is read at 6688 x
        // 5016. Rounding down keeps it within the budget, and max keeps a very thin image from
        // losing a side.
        const double shrink = std::sqrt(double(budget) / (double(size.width()) * size.height()));
        reader.setScaledSize(QSize(std::max(1, int(size.width() * shrink)), std::max(1, int(size.height() * shrink))));
    }
    // Data that cannot be decoded gives a null image, which photoDataWithinLimit checks for.
    return reader.read();
}

} // namespace

QByteArray photoDataWithinLimit(const QByteArray& data, long limit, const JPEGEncoder& encode)
{
    // A fitting JPEG is passed on byte for byte and loses no quality. A JPEG that is too large, or
    // another format of whatever size, goes through decoding and encoding.
    if (isJPEG(data) && data.size() <= limit)
        return data;
    const QImage decoded = decodedPhoto(data);
    if (decoded.isNull() || decoded.width() <= 0 || decoded.height() <= 0)
        return {};
    const QImage flat = flattenedImage(decoded);
    QImage current = flat;
    double factor = kBestFactor;
    double width = flat.width();
    double height = flat.height();
    QByteArray jpeg = encode(current, factor);
    // An empty result from the encoder counts as too large. A 1000 x 800 image is tried at 1.0 and
    // 0.6, then as 800 x 640 at both factors, then as 640 x 512, and so on. The loop ends because
    // every second round shrinks the sides towards kMinPhotoSide.
    while (jpeg.isEmpty() || jpeg.size() > limit) {
        // Comparing doubles with == is exact here, as factor is only ever assigned one of the two
        // constants.
        if (factor == kBestFactor) {
            factor = kSmallerFactor;
        } else {
            // The sides are kept as doubles, so the rounding to whole pixels does not add up over
            // the rounds. The minimum is tested only after a shrink: an image that starts out
            // smaller is still tried at its own size.
            width *= kPhotoShrink;
            height *= kPhotoShrink;
            if (width < kMinPhotoSide || height < kMinPhotoSide)
                return {};
            // Each size is scaled from flat and not from the previous step, so the blur of
            // repeated scaling does not build up.
            current = flat.scaled(int(width), int(height), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            factor = kBestFactor;
        }
        jpeg = encode(current, factor);
    }
    return jpeg;
}

QByteArray photoDataWithinLimit(const QByteArray& data, long limit)
{
    return photoDataWithinLimit(data, limit, [](const QImage& image, double factor) {
        return JPEGRepresentation(image, factor);
    });
}

// One unclean field decides for all five, since the 2.1 ADR line is either escaped or quoted as a
// whole.
bool isCleanASCIIAddress(const QVariant& address)
{
    using namespace contactkey;
    for (const char* field : {kCity, kCountry, kPostalCode, kState, kStreet}) {
        if (!isCleanASCII(fieldOf(address, field)))
            return false;
    }
    return true;
}

namespace {

// Splits the street into the first three ADR components unless wholeStreet is set, then writes all
// seven in the form of the version. charset matters only when the line has to be quoted.
QString addressText(const QVariant& address, const QString& typeText, const QString& charset, bool isVersion30,
                    bool wholeStreet = false)
{
    using namespace contactkey;
    // The street's lines: a desktop edit ends them with LF, the phone with CR
    // or CR LF.
    const QString street = fieldOf(address, kStreet);
    QString lines[3];                           // extended address, post-office box, street
    // Returns the index of the next line break and the start of the line after it, or -1 twice
    // when there is none. CR LF counts as one break: "a\r\nb" gives {1, 3}, where two breaks would
    // put an empty line between a and b.
    const auto lineEnd = [&street](qsizetype from) -> std::pair<qsizetype, qsizetype> {
        for (qsizetype i = from; i < street.size(); ++i) {
            if (street[i] == u'\r')
                return {i, i + 1 < street.size() && street[i + 1] == u'\n' ? i + 2 : i + 1};
            if (street[i] == u'\n')
                return {i, i + 1};
        }
        return {-1, -1};
    };
    const auto [firstEnd, secondStart] = lineEnd(0);
    // CR LF is replaced before the lone CR; the other way round each CR LF would become two line
    // breaks.
    if (wholeStreet) {
        // An export keeps the street's lines in their order in the street
        // field, where every other reader finds them so.
        lines[2] = QString(street).replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
    } else if (firstEnd < 0) {
        lines[2] = street;
    } else {
        // "Flat 3\nBox 7\nHigh St" gives "Flat 3" as extended address, "Box 7" as post-office box
        // and "High St" as street. A street that ends with a break has an empty last line, so
        // "High St\n" puts its text into the extended address.
        lines[0] = street.left(firstEnd);
        const auto [secondEnd, restStart] = lineEnd(secondStart);
        if (secondEnd < 0) {
            lines[2] = street.mid(secondStart);
        } else {
            lines[1] = street.mid(secondStart, secondEnd - secondStart);
            // Fourth and later lines stay in the street component, with the breaks between them.
            lines[2] = street.mid(restStart);
        }
    }
    // This is the order ADR prescribes: post-office box, extended address, street, city, state,
    // postal code, country. That is why the second street line comes before the first.
    const QStringList fields = {lines[1], lines[0], lines[2], fieldOf(address, kCity), fieldOf(address, kState),
                                fieldOf(address, kPostalCode), fieldOf(address, kCountry)};

    QString line = QStringLiteral("ADR");
    if (!typeText.isEmpty())
        line += u';' + typeText;
    QStringList values;
    if (isVersion30)
        return line + structuredValue30(fields, charset);
    if (isCleanASCIIAddress(address)) {
        for (const QString& field : fields)
            values.append(asciiEncodedComponent(field));
        return line + u':' + values.join(u';');
    }
    // The set is chosen from all fields joined, so that a single CHARSET parameter holds for each
    // of them.
    const QString set = charsetForQuoting(fields.join(QString()), charset);
    for (const QString& field : fields)
        values.append(printableEncodedToCharsetString(field, set));
    return line + u';' + QLatin1String(kQuotedPrintableCharset) + set + u':' + values.join(u';');
}

} // namespace

// Always the 2.1 form with the street split into its lines, whatever device the address is meant
// for.
QString addressString(const QVariant& address, const QString& typeText, const QString& charset)
{
    return addressText(address, typeText, charset, false);
}

QString VCardGenerator::addressLine(const QVariant& address, const QString& typeText) const
{
    return addressText(address, typeText, QString(), _version == kVersion30, isExport());
}

bool VCardGenerator::isExport() const
{
    return _syncDescription.protocol().startsWith(kExportPrefix);
}

// The description is kept as a reference and must outlive the generator. isExport() is already
// called in the initializer list and reads _syncDescription, so that member has to stay declared
// before _addDeviceSpecifics.
VCardGenerator::VCardGenerator(const QVSyncDeviceDescription& description, VXDictionary* vxDict,
                               bool withDeviceSpecifics, bool forDevice, const QString& sourceURI)
    : _syncDescription(description)
    , _vxDict(vxDict)
    , _addDeviceSpecifics(withDeviceSpecifics && !isExport())
    , _forDevice(forDevice)
    , _sourceURI(sourceURI)
    , _version(description.vCardVersion())
{
    _curVCard.reserve(512);
}

QString VCardGenerator::produceVCard()
{
    using namespace contactkey;
    // The steps below use _vxDict without testing it again, so this check has to stay ahead of
    // them.
    if (!_vxDict || (_version != kVersion21 && _version != kVersion30))
        return QString();
    appendVCardLine(QStringLiteral("BEGIN:VCARD"));
    appendVCardLine(_version == kVersion21 ? QStringLiteral("VERSION:2.1") : QStringLiteral("VERSION:3.0"));
    addName();
    // Phones get no nickname; an export keeps it.
    const QString nickname = nonNilMainObject(QStringLiteral("nick name"));
    if (isExport() && !nickname.isEmpty())
        appendVCardLine(textLine(QStringLiteral("NICKNAME"), nickname));
    const QVariant birthday = _vxDict->mainObjectForKey(QLatin1String(kBirthday));
    if (birthday.isValid()) {
        const QString text = stringValueForItem(birthday);
        if (!text.isNull())
            appendVCardLine(QStringLiteral("BDAY:") + text);
        // A stored birthday is remembered even when it yields no text and no BDAY line is written.
        rememberItem(QLatin1String(kBirthday));
    }
    addOrganization();
    const QString jobTitle = nonNilMainObject(QLatin1String(kJobTitle));
    if (!jobTitle.isEmpty()) {
        rememberItem(QLatin1String(kJobTitle));
        appendVCardLine(textLine(QStringLiteral("TITLE"), jobTitle));
    }
    addPhones();
    addEmails();
    addURLs();
    addStreetAddresses();
    addDeviceSpecifics();
    const QString notes = nonNilMainObject(QLatin1String(kNotes));
    // A note of a single character is treated like an empty one: neither written nor remembered.
    if (notes.size() > 1) {
        rememberItem(QLatin1String(kNotes));
        appendVCardLine(textLine(QStringLiteral("NOTE"), notes));
    }
    if (_syncDescription.syncMLPhotos())
        addPhotoItem();
    appendVCardLine(QStringLiteral("END:VCARD"));
    return QString(_curVCard);
}

void VCardGenerator::addName()
{
    using namespace contactkey;
    QString last = nonNilMainObject(QLatin1String(kLastName));
    const QString first = nonNilMainObject(QLatin1String(kFirstName));
    const QString company = nonNilMainObject(QLatin1String(kCompanyName));
    // Only the last and first name are looked at, so a contact with just a middle name also takes
    // the company. The item form is not changed. The company "Garage" alone gives "N:Garage;;;;"
    // and still appears in ORG.
    if (_syncDescription.copyCompanyToName() && last.isEmpty() && first.isEmpty() && !company.isEmpty()) {
        last = company;
        rememberItem(QLatin1String(kCompanyName));
    }
    // N has a place for each of the five parts, so all are remembered, including those that go out
    // empty.
    for (const char* name : {kFirstName, kMiddleName, kTitle, kSuffix, kLastName})
        rememberItem(QLatin1String(name));
    // The order is that of N: family name, first name, middle name, prefix, suffix. kTitle is the
    // prefix here; the job title has its own TITLE line.
    const QStringList parts = {last, first, nonNilMainObject(QLatin1String(kMiddleName)),
                               nonNilMainObject(QLatin1String(kTitle)), nonNilMainObject(QLatin1String(kSuffix))};
    if (_version == kVersion30) {
        appendVCardLine(QStringLiteral("N") + structuredValue30(parts, QString()));
        return;
    }
    QStringList values;
    if (isCleanASCII(parts.join(QString()))) {
        for (const QString& part : parts)
            values.append(asciiEncodedComponent(part));
        appendVCardLine(QStringLiteral("N:") + values.join(u';'));
        return;
    }
    // Backslashes are doubled before quoting, so the escape is part of the encoded text. This
    // branch uses UTF-8 throughout, matching the parameter written below.
    for (const QString& part : parts)
        values.append(encodeData_quoted_printable(QString(part).replace(u'\\', QStringLiteral("\\\\")).toUtf8()));
    appendVCardLine(QStringLiteral("N;") + QLatin1String(kQuotedPrintableUTF8) + u':' + values.join(u';'));
}

void VCardGenerator::addOrganization()
{
    using namespace contactkey;
    const QString company = nonNilMainObject(QLatin1String(kCompanyName));
    const QString department = nonNilMainObject(QLatin1String(kDepartment));
    if (company.isEmpty() && department.isEmpty())
        return;
    rememberItem(QLatin1String(kCompanyName));
    // Tests whether a department is stored, not whether it holds text. The company "Garage" with
    // an empty stored department gives "ORG:Garage;", while without one the company goes out as a
    // plain text line.
    if (!_vxDict->mainObjectForKey(QLatin1String(kDepartment)).isValid()) {
        appendVCardLine(textLine(QStringLiteral("ORG"), company));
        return;
    }
    rememberItem(QLatin1String(kDepartment));
    if (_version == kVersion30) {
        appendVCardLine(QStringLiteral("ORG") + structuredValue30({company, department}, QString()));
        return;
    }
    if (isCleanASCII(company + department)) {
        appendVCardLine(QStringLiteral("ORG:") + asciiEncodedComponent(company) + u';' + asciiEncodedComponent(department));
        return;
    }
    appendVCardLine(QStringLiteral("ORG;") + QLatin1String(kQuotedPrintableUTF8) + u':'
                    + encodeData_quoted_printable(company.toUtf8()) + u';'
                    + encodeData_quoted_printable(department.toUtf8()));
}

QString VCardGenerator::textLine(const QString& name, const QString& value) const
{
    return _version == kVersion30 ? createEncodedTextLine30(name, value) : createEncodedLine(name, value);
}

void VCardGenerator::appendVCardLine(const QString& line)
{
    _curVCard.append(line);
    _curVCard.append(getCRLF());
}

QString VCardGenerator::getCRLF() const
{
    // A file for other programs ends its lines as RFC 2425 asks; phones get
    // the lone CR of 3.0 they were written for.
    return _version == kVersion21 || isExport() ? QStringLiteral("\r\n") : QStringLiteral("\r");
}

// Needs a non-null _vxDict, which produceVCard has checked before any step calls this.
QString VCardGenerator::nonNilMainObject(const QString& name) const
{
    return textValue(_vxDict->mainObjectForKey(name));
}

QString VCardGenerator::typeString(const QString& word) const
{
    return _version == kVersion21 ? word : QStringLiteral("type=") + word;
}

// Callers must expect an empty result and leave the parameter out. The name "type" is matched in
// lower case only; in another case it is written like any other parameter.
QString VCardGenerator::parameterText(const QString& name, const QString& value) const
{
    const auto holdsAny = [](const QString& text, QLatin1String characters) {
        return std::any_of(characters.begin(), characters.end(), [&text](char c) { return text.contains(QLatin1Char(c)); });
    };
    if (_version == kVersion21) {
        // 2.1 quotes nothing, and a plain 2.1 reader stops at 4.0's
        // parameters (ADR;GEO="geo:...";LABEL="...").
        static const QStringList newer = {
            QStringLiteral("GEO"),   QStringLiteral("LABEL"),   QStringLiteral("PID"),       QStringLiteral("ALTID"),
            QStringLiteral("SORT-AS"), QStringLiteral("MEDIATYPE"), QStringLiteral("CALSCALE"), QStringLiteral("TZ"),
            QStringLiteral("INDEX"), QStringLiteral("LEVEL"),
        };
        if (newer.contains(name, Qt::CaseInsensitive))
            return {};
        // A value read quoted is written without its quotes; a list of types
        // (TYPE="voice,home") as 2.1's words, one each.
        const QString unquoted = withoutQuotes(value);
        // The quoted value "voice,home" of type becomes the words voice and home, written as
        // voice;home. Other parameters stay in one piece, commas included.
        const QStringList words = name == kType ? unquoted.split(u',', Qt::SkipEmptyParts) : QStringList{unquoted};
        QStringList texts;
        // One word with a forbidden character drops the whole parameter, including the words
        // already collected.
        for (const QString& word : words) {
            if (holdsAny(word, QLatin1String(":;\"\\")))
                return {};
            texts.append(name == kType ? typeString(word.trimmed()) : name + u'=' + word);
        }
        return texts.join(u';');
    }
    // 3.0 quotes a value with ":", ";" or ","; a quote cannot be in one.
    QString written = QString(value).remove(u'"');
    // Quotes were removed above, so a value that was stored quoted gets exactly one new pair:
    // "voice,home" is written again as type="voice,home".
    if (holdsAny(value, QLatin1String(":;,")))
        written = u'"' + written + u'"';
    return name == kType ? typeString(written) : name + u'=' + written;
}

QString VCardGenerator::typeStringForItem(const QVariant& subRecord) const
{
    return _version == kVersion21 ? typeStringForItem21(subRecord) : typeStringForItem30(subRecord);
}

QVariantList VCardGenerator::filterDeviceSpecifics(const QVariantList& params) const
{
    if (!isExport())
        return params;
    static const QStringList phoneSide = {
        QStringLiteral("mainEntry"), QStringLiteral("subSlot"),    QStringLiteral("voicedial"),
        QStringLiteral("ringtone"),  QStringLiteral("iconID"),     QStringLiteral("logo"),
        QStringLiteral("categoryID"), QStringLiteral("categories"), QStringLiteral("picture"),
    };
    QVariantList result;
    for (const QVariant& entry : params) {
        const QVariantMap map = entry.toMap();
        const QString name = map.value(VXDictionary::kRelationKey).toString();
        const QVariantList values = map.value(VXDictionary::kRelationValues).toList();
        // Only the first value is compared. An entry whose first value is OTHER is dropped along
        // with any further values it has.
        if (name == kType && !values.isEmpty() && values.first().toString() == kOther)
            continue;
        if (phoneSide.contains(name))
            continue;
        result.append(entry);
    }
    return result;
}

void VCardGenerator::addPhotoItem()
{
    if (_syncDescription.protocolClass().startsWith(kIrMCSiemensClass))
        return;
    const QVariant image = _vxDict->mainObjectForKey(QLatin1String(contactkey::kImage));
    // Anything but raw bytes counts as no photo.
    if (image.typeId() != QMetaType::QByteArray)
        return;
    // Remembered before the photo is fitted, so the image is on the sent list even when no size
    // fits and no PHOTO line follows.
    rememberItem(QLatin1String(contactkey::kImage));
    const QByteArray photo = photoDataWithinLimit(image.toByteArray(), _syncDescription.syncMLMaxPictureBytes());
    if (photo.isEmpty())
        return;
    // The card's own line end is handed to formatBase64, so that breaks inside the encoded data
    // match those of the other lines.
    appendVCardLine(formatBase64(QLatin1String(kJPEGPhotoLineStart) + encodeDataToBase64(photo), getCRLF()));
}

void VCardGenerator::addDeviceSpecifics()
{
    // This line does not depend on _addDeviceSpecifics and so comes before that test. The id
    // "0045" gives "X-IRMC-LUID:0045"; an empty id or one like "T-12" gives no line.
    if (_syncDescription.protocolClass().startsWith(kIrMCSiemensClass) && !_sourceURI.isEmpty()
        && !_sourceURI.startsWith(kTemporaryIdPrefix))
        appendVCardLine(QStringLiteral("X-IRMC-LUID:") + _sourceURI);
    if (!_addDeviceSpecifics)
        return;
    const QVariant section = _vxDict->objectForKey(VXDictionary::kDeviceItems);
    if (section.typeId() != QMetaType::QVariantMap)
        return;
    const QVariantMap items = section.toMap();
    // A QVariantMap is sorted by key, so the lines come out in the same order each time. Entries
    // that are not strings are passed over.
    for (auto it = items.cbegin(); it != items.cend(); ++it) {
        if (it.value().typeId() == QMetaType::QString)
            appendVCardLine(createVerbatimLine(it.key(), QString(), it.value().toString()));
    }
}

// The steps call this without asking whom the card is for. The test here keeps an export or
// preview from changing the sent list of the phone.
void VCardGenerator::rememberItem(const QString& name)
{
    if (_forDevice)
        _vxDict->rememberSent(name);
}

void VCardGenerator::setDeviceRelation(const QVariantList& params, const QString& listKey, const QString& uuid)
{
    if (_forDevice)
        _vxDict->setRelation(params, listKey, uuid);
}
