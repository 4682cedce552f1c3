#include "formats/VCardReader.h"

#include "formats/CARD_Parser.h"
#include "formats/CardLines.h"
#include "formats/QuorNSDataVCardExtensions.h"
#include "formats/QuorNSStringVCardExtensions.h"
#include "formats/RawVCardUtilities.h"
#include "formats/VCardGenerator.h"
#include "formats/VCardReaderMapping.h"
#include "formats/VCardRelations.h"
#include "formats/VXDictionary.h"
#include "device/QVSyncDeviceDescription.h"
#include "platform/SyncChange.h"

#include <QDateTime>
#include <QStringEncoder>
#include <QTimeZone>
#include <QUrl>

#include <array>
#include <cstddef>
#include <cstring>
#include <vector>

const QString VCardDictionary::kDeviceSpecific = QStringLiteral("DeviceSpecific");
const QString VCardDictionary::kParams = QStringLiteral("PARAMS");

namespace {

const char* const kLists[] = {contactkey::kPhoneNumbers, contactkey::kEmailAddresses, contactkey::kStreetAddresses,
                              contactkey::kURLs};

} // namespace

void VCardDictionary::fixRelations(const QString& listKey)
{
    const auto found = _dict.find(listKey);
    if (found == _dict.end() || found->typeId() != QMetaType::QVariantList)
        return;
    // The list and each changed entry are taken out of their holders while
    // they change, so nothing is copied.
    QVariantList entries = found->toList();
    found->clear();
    for (QVariant& entry : entries) {
        if (entry.typeId() != QMetaType::QVariantMap)
            continue;
        QVariantMap map = entry.toMap();
        if (!map.contains(kParams))
            continue;
        entry.clear();
        const auto params = map.find(kParams);
        const QVariant relation = vcardreader::keptRelation(*params);
        if (relation.isValid())
            *params = relation;
        else
            map.erase(params);
        entry = std::move(map);
    }
    *found = std::move(entries);
}

void VCardDictionary::finishVXItem()
{
    using namespace contactkey;
    // The list entries got the relation form of their parameters as they
    // were read (enterVCardData).
    const auto textOf = [this](const char* key) {
        const auto found = _dict.constFind(vcardreader::fieldKey(key));
        return found == _dict.cend() ? QString() : found->toString();
    };
    const QString first = textOf(kFirstName);
    const QString last = textOf(kLastName);
    if (first.isEmpty() && !last.isEmpty()) {
        const QString company = textOf(kCompanyName);
        if (!company.isEmpty() && company.startsWith(last))
            _dict.remove(vcardreader::fieldKey(kLastName));
    }
    // A card named only in FN (4.0 allows a card without N) takes its name
    // from FN, unless FN names the company of a company card or is one of the
    // card's numbers or addresses (as writers fill in FN of a card without
    // name).
    const QString formatted = _dict.take(vcardreader::kFormattedNameKey).toString().trimmed();
    const bool named = !first.isEmpty() || !last.isEmpty() || !textOf(kMiddleName).isEmpty();
    if (named || formatted.isEmpty() || formatted == textOf(kCompanyName).trimmed())
        return;
    for (const char* list : kLists) {
        for (const QVariant& entry : _dict.value(vcardreader::fieldKey(list)).toList()) {
            if (entry.toMap().value(QStringLiteral("value")).toString().trimmed() == formatted)
                return;
        }
    }
    _dict.insert(vcardreader::fieldKey(kFirstName), formatted);
}

namespace {

QChar unescapedChar(QChar c)
{
    if (c == u'r')
        return u'\r';
    if (c == u't')
        return u'\t';
    if (c == u'n' || c == u'N')
        return u'\n';
    return c;
}

// The text with each backslash and the character after it replaced by what
// taken makes of that character; a backslash at the end is dropped.
template <typename Taken>
QString withEscapesTaken(const QString& text, Taken taken)
{
    if (!text.contains(u'\\'))
        return text;
    QString result;
    result.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) != u'\\')
            result.append(text.at(i));
        else if (i + 1 < text.size())
            result.append(taken(text.at(++i)));
    }
    return result;
}

} // namespace

QString cleanedFromBackSlash(const QString& text)
{
    return withEscapesTaken(text, [](QChar c) { return c; });
}

QString unescapedText(const QString& text)
{
    return withEscapesTaken(text, unescapedChar);
}

QString phoneNumberOfValue(const QString& value)
{
    if (value.size() < 4 || (value.front() != u't' && value.front() != u'T')
        || !value.startsWith(QLatin1String("tel:"), Qt::CaseInsensitive))
        return value;
    const QStringList parts = value.mid(4).split(u';');
    QString number = QUrl::fromPercentEncoding(parts.first().toUtf8());
    for (const QString& part : parts.mid(1)) {
        if (part.startsWith(QLatin1String("ext="), Qt::CaseInsensitive) && part.size() > 4)
            number += u'p' + QUrl::fromPercentEncoding(part.mid(4).toUtf8());
    }
    return number;
}

QStringList characterComponents(const QString& text, QChar separator)
{
    if (!text.contains(u'\\')) {
        QStringList parts = text.split(separator);
        if (parts.last().isEmpty())
            parts.removeLast();
        return parts;
    }
    QStringList parts;
    QString part;
    for (qsizetype i = 0; i < text.size(); ++i) {
        QChar c = text.at(i);
        if (c == u'\\' && i + 1 < text.size()) {
            part.append(unescapedChar(text.at(++i)));
        } else if (c == separator) {
            parts.append(part);
            part.clear();
        } else {
            part.append(c);
        }
    }
    if (!part.isEmpty())
        parts.append(part);
    return parts;
}

QStringList semicolonComponents(const QString& text)
{
    return characterComponents(text, u';');
}

QString stringFixLineBreaks(const QString& text)
{
    if (!text.contains(QLatin1String("QUOTED-PRINTABLE"), Qt::CaseInsensitive))
        return text;
    QString result;
    result.reserve(text.size());
    const auto lineHasQP = [&text](qsizetype from) {
        qsizetype end = from;
        while (end < text.size() && text.at(end) != u'\r' && text.at(end) != u'\n')
            ++end;
        return QStringView(text).mid(from, end - from).contains(QLatin1String("QUOTED-PRINTABLE"), Qt::CaseInsensitive);
    };
    bool lineIsQP = lineHasQP(0);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u'=' && lineIsQP && i + 1 < text.size() && (text.at(i + 1) == u'\r' || text.at(i + 1) == u'\n')) {
            // The soft break: "=" and one line end go, the value goes on.
            ++i;
            if (text.at(i) == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n')
                ++i;
            continue;
        }
        result.append(c);
        if ((c == u'\r' || c == u'\n') && !(c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n'))
            lineIsQP = lineHasQP(i + 1);
    }
    return result;
}

// ---------------------------------------------------------------------------

namespace {

// Whether text is the word, in any case, as QString::compare without case
// tells it; an ASCII text is compared here, letter by letter.
bool isWordInAnyCase(QStringView text, QLatin1String word)
{
    if (text.size() != word.size())
        return false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c >= 0x80)
            return text.compare(word, Qt::CaseInsensitive) == 0;
        const char16_t lower = c >= u'A' && c <= u'Z' ? char16_t(c | 0x20) : c;
        const char w = word.data()[i];
        if (lower != char16_t(w >= 'A' && w <= 'Z' ? w | 0x20 : w))
            return false;
    }
    return true;
}

// The cards of one text.
struct ImportRun : vcardreader::PropertyCollector {
    using PropertyCollector::PropertyCollector;

    void handle(const QString& name, const QVariantList& params, const QVariant& value) override
    {
        const bool isBegin = isWordInAnyCase(name, QLatin1String("BEGIN"));
        const bool isEnd = !isBegin && isWordInAnyCase(name, QLatin1String("END"));
        const bool isCard = (isBegin || isEnd) && isWordInAnyCase(value.toString(), QLatin1String("VCARD"));
        if (isBegin && isCard) {
            card.emplace();
            return;
        }
        if (!card)
            return;
        if (isEnd && isCard) {
            card->finishVXItem();
            cards.append(std::move(*card));
            card.reset();
            return;
        }
        vcardreader::enterVCardData(*card, name, params, value, isVersion21, reader);
    }

    std::optional<VCardDictionary> card;
    QList<VCardDictionary> cards;
};

} // namespace

namespace {

// The text as UTF-8 (as QString::toUtf8 writes it), in a buffer each thread
// keeps for its next text: a file read as texts of a few cards then costs no
// large allocation per text. A buffer grown past kKeptBytes is let go; a
// reading inside a reading (the buffer in use) gets a buffer of its own.
class Utf8Text {
public:
    explicit Utf8Text(const QString& text)
    {
        if (busy()) {
            _own = text.toUtf8();
            _bytes = _own;
            return;
        }
        busy() = true;
        _shared = true;
        constexpr qsizetype kKeptBytes = 1024 * 1024;
        std::vector<char>& buffer = sharedBuffer();
        QStringEncoder encoder(QStringEncoder::Utf8, QStringEncoder::Flag::Stateless);
        const qsizetype room = encoder.requiredSpace(text.size());
        if (qsizetype(buffer.capacity()) > kKeptBytes && room <= kKeptBytes)
            std::vector<char>().swap(buffer);
        if (qsizetype(buffer.size()) < room)
            buffer.resize(std::size_t(room));
        char* const end = encoder.appendToBuffer(buffer.data(), text);
        _bytes = QByteArrayView(buffer.data(), end - buffer.data());
    }
    ~Utf8Text()
    {
        if (_shared)
            busy() = false;
    }
    Utf8Text(const Utf8Text&) = delete;
    Utf8Text& operator=(const Utf8Text&) = delete;

    QByteArrayView bytes() const { return _bytes; }

private:
    static bool& busy()
    {
        thread_local bool inUse = false;
        return inUse;
    }
    static std::vector<char>& sharedBuffer()
    {
        thread_local std::vector<char> buffer;
        return buffer;
    }

    QByteArray _own;
    QByteArrayView _bytes;
    bool _shared = false;
};

} // namespace

VCard2ElemsParser::VCard2ElemsParser(const QString& text)
    : _vcString(text)
{
}

QString VCard2ElemsParser::fixLineBreaks(const QString& text)
{
    return stringFixLineBreaks(text);
}

std::optional<QList<VCardDictionary>> VCard2ElemsParser::getElems()
{
    ImportRun run(vcardreader::Reader::Import, isVCard21(_vcString));
    CARD_Parser parser(vcardreader::readerPolicy(run.reader, run.isVersion21));
    run.attach(parser);
    // The card's logical lines as the desktop store splits them, so a file
    // and the store read the same values. Each is ended by an LF: the reader's
    // tokenizer reads CR LF as the LF alone.
    bool parsed = true;
    const Utf8Text utf8(_vcString);
    cardlines::forEachLogicalLine(utf8.bytes(), run.isVersion21, [&parser, &parsed](QByteArrayView line) {
        parsed = parsed && parser.parse(line.data(), int(line.size()), false) && parser.parse("\n", 1, false);
    });
    if (!parsed || !parser.parse(nullptr, 0, true))
        return std::nullopt;
    return run.cards;
}

std::optional<QList<VCardDictionary>> elemsForVCard(const QString& text)
{
    auto cards = VCard2ElemsParser(text).getElems();
    if (!cards || cards->isEmpty())
        return std::nullopt;
    return cards;
}

VXDictionary vCardDictionary2VXDictionary(const VCardDictionary& dict, const QString& sourceURI)
{
    using namespace contactkey;
    const QString uuid = createQuorvalisPrimaryKey();
    VXDictionary vx;
    if (!sourceURI.isNull())
        vx.setObject(sourceURI, VXDictionary::kSourceURI);
    vx.setObject(uuid, VXDictionary::kUUID);
    const QVariantMap& d = dict.map();
    for (auto it = d.cbegin(); it != d.cend(); ++it) {
        if (it.key() == VCardDictionary::kDeviceSpecific)
            continue;
        bool isList = false;
        for (const char* list : kLists)
            isList = isList || it.key() == QLatin1String(list);
        if (isList)
            continue;
        // A day is kept as midnight UTC, as the hub and the desktop store
        // keep birthdays: the item holds property-list values only.
        if (it.value().typeId() == QMetaType::QDate)
            vx.setMainObject(QDateTime(it.value().toDate(), QTime(0, 0), QTimeZone::utc()), it.key());
        else
            vx.setMainObject(it.value(), it.key());
    }
    vx.setMainObject(platform::entity::Contact, platform::ISyncRecordEntityNameKey);
    const std::pair<const char*, const QString&> lists[] = {
        {kPhoneNumbers, platform::entity::PhoneNumber},
        {kStreetAddresses, platform::entity::StreetAddress},
        {kEmailAddresses, platform::entity::EmailAddress},
        {kURLs, platform::entity::URL},
    };
    for (const auto& [listKey, entity] : lists) {
        const QVariantList entries = d.value(QLatin1String(listKey)).toList();
        if (entries.isEmpty())
            continue;
        QVariantList ids;
        for (const QVariant& entry : entries) {
            const QString id = createQuorvalisPrimaryKey();
            QVariantMap sub = entry.toMap();
            const QVariantList params = sub.take(VCardDictionary::kParams).toList();
            vx.setRelation(params, QLatin1String(listKey), id);
            sub.insert(platform::ISyncRecordEntityNameKey, entity);
            sub.insert(QStringLiteral("contact"), QVariantList{uuid});
            vx.setOtherObject(sub, id);
            ids.append(id);
        }
        vx.setMainObject(ids, QLatin1String(listKey));
    }
    QVariantMap device = d.value(VCardDictionary::kDeviceSpecific).toMap();
    device.remove(QStringLiteral("X-IRMC-LUID"));
    if (!device.isEmpty())
        vx.setObject(device, VXDictionary::kDeviceItems);
    return vx;
}

QString getVCard30(const QString& text)
{
    const auto cards = elemsForVCard(text);
    if (!cards)
        return QString();
    const auto description = QVSyncDeviceDescription::syncDeviceFromProtocol(QStringLiteral("Export-3.0"));
    if (!description)
        return QString();
    VXDictionary vx = vCardDictionary2VXDictionary(cards->first());
    return createVCardForVXDict(&vx, *description, true, false, QString());
}

QByteArray getVCard30(const QByteArray& data)
{
    const QString text = getVCard30(getAsString(data));
    return text.isNull() ? QByteArray() : getAsData(text);
}
