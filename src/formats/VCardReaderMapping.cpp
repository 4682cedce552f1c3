#include "formats/VCardReaderMapping.h"

#include "formats/QuorNSDataVCardExtensions.h"
#include "formats/RawVCardUtilities.h"
#include "formats/VCardEncoding.h"
#include "formats/VCardGenerator.h"
#include "formats/VCardReader.h"
#include "formats/VCardRelations.h"
#include "formats/VXDictionary.h"
#include "foundation/FormattingUtil.h"

#include <QDate>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <utility>

namespace vcardreader {

namespace {

bool isBlockByte(char c)
{
    return CARD_Parser::Base64ToOrd(static_cast<unsigned char>(c)) >= 0 || c == '='
           || CARD_Parser::isWhitespace(static_cast<unsigned char>(c));
}

// The block is searched in a window that ends with the first byte that cannot
// belong to it, so a photo costs its own length, not the rest of the text.
int base64BlockLength(const char* bytes, int count, bool isVersion21)
{
    int window = 0;
    while (window < count && isBlockByte(bytes[window]))
        ++window;
    const bool cut = window < count;
    if (cut)
        ++window;
    const QByteArrayView text(bytes, window);
    qsizetype length = findEndOfBase64(text, isVersion21, false);
    // A 3.0 block goes on over folded lines.
    while (!isVersion21 && length < window && (text.at(length) == ' ' || text.at(length) == '\t'))
        length += findEndOfBase64forV30(text.sliced(length), false);
    if (cut && length >= window) {
        // No end before the foreign byte: the block ends with the last line
        // break before the line that holds it.
        qsizetype at = window - 1;
        while (at > 0 && bytes[at - 1] != '\n' && bytes[at - 1] != '\r')
            --at;
        length = at > 0 ? at : window - 1;
    }
    return int(length);
}

int base64Block21(const char* bytes, int count)
{
    return base64BlockLength(bytes, count, true);
}

int base64Block30(const char* bytes, int count)
{
    return base64BlockLength(bytes, count, false);
}

// Whether the text is ASCII without lower-case letters: its upper case is
// the text itself.
bool isUpperCase(const QString& text)
{
    for (const QChar c : text) {
        if (c.unicode() >= 0x80 || (c >= u'a' && c <= u'z'))
            return false;
    }
    return true;
}

// The text in upper case; an ASCII text already in upper case is returned as
// it is, without a copy.
QString upperCase(const QString& text)
{
    return isUpperCase(text) ? text : text.toUpper();
}

// The date of "yyyyMMdd" or "yyyy-MM-dd" as QDate::fromString reads it, digits
// read directly.
QDate dateOf(const QString& value)
{
    const bool dashed = value.size() == 10;
    const QString format = dashed ? QStringLiteral("yyyy-MM-dd") : QStringLiteral("yyyyMMdd");
    int fields[3] = {0, 0, 0};
    int field = 0;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (dashed && (i == 4 || i == 7)) {
            if (c != u'-')
                return QDate::fromString(value, format);
            ++field;
            continue;
        }
        if (c < u'0' || c > u'9')
            return QDate::fromString(value, format);
        if (!dashed && (i == 4 || i == 6))
            ++field;
        fields[field] = fields[field] * 10 + (c.unicode() - u'0');
    }
    if (fields[0] == 0)
        return QDate::fromString(value, format);
    return QDate(fields[0], fields[1], fields[2]);
}

const QString kKey = QStringLiteral("Key");

struct FieldKey {
    const char* name;
    QString text;
};

FieldKey fieldKeyEntry(const char* name)
{
    return {name, QString::fromLatin1(name)};
}

// The field names' texts by the addresses of their constants, filled once.
struct FieldKeyTable {
    static constexpr std::size_t kSlots = 64;
    static std::size_t slotOf(const char* name)
    {
        return std::size_t((reinterpret_cast<std::uintptr_t>(name) * 0x9E3779B97F4A7C15u) >> 58);
    }
    FieldKey slots[kSlots] = {};
    FieldKeyTable()
    {
        using namespace contactkey;
        for (const char* key :
             {kSubRecordValue,  kSubRecordType, kSubRecordLabel, kPhoneNumbers, kEmailAddresses, kURLs,
              kStreetAddresses, kLastName,      kFirstName,      kMiddleName,   kTitle,          kSuffix,
              kCompanyName,     kDepartment,    kJobTitle,       kBirthday,     kNotes,          kImage,
              kStreet,          kCity,          kState,          kPostalCode,   kCountry}) {
            std::size_t slot = slotOf(key);
            while (slots[slot].name)
                slot = (slot + 1) % kSlots;
            slots[slot] = fieldKeyEntry(key);
        }
    }
};

const QString kValues = QStringLiteral("Values");

QString entryKey(const QVariant& entry)
{
    return entry.toMap().value(kKey).toString();
}

QString firstValue(const QVariant& entry)
{
    return entry.toMap().value(kValues).toList().value(0).toString();
}

QString text(const QVariant& value)
{
    // Most values are texts: taken as they are held.
    if (value.typeId() == QMetaType::QString)
        return *static_cast<const QString*>(value.constData());
    if (value.typeId() == QMetaType::QByteArray)
        return getAsString(value.toByteArray());
    return value.toString();
}

enum class ListKind { Phone, Email, URL, Address };

struct Typed {
    QString type;
    QString label;
};

void mapType(ListKind kind, const QString& word, Typed& typed)
{
    const QString upper = upperCase(word);
    QString& t = typed.type;
    // A word the mapping does not know makes the type "other" unless a word
    // before it gave one ("voice,cell,text" is a mobile number).
    const auto other = [&typed, &word] {
        if (!typed.type.isEmpty() && typed.type != QLatin1String("other"))
            return;
        typed.type = QStringLiteral("other");
        typed.label = word;
    };
    if (upper.isEmpty() || upper == QLatin1String("VALUE"))
        return;
    const bool phoneLike = kind == ListKind::Phone || kind == ListKind::Address;
    if (upper == QLatin1String("HOME") || upper == QLatin1String("WORK")) {
        const bool home = upper == QLatin1String("HOME");
        if (phoneLike && t.contains(QLatin1String("fax")))
            t = home ? QStringLiteral("home fax") : QStringLiteral("work fax");
        else if (kind == ListKind::Phone && t == QLatin1String("mobile"))
            return;
        else
            t = home ? QStringLiteral("home") : QStringLiteral("work");
        return;
    }
    if (upper == QLatin1String("PREF") || upper == QLatin1String("MAIN")) {
        if (kind == ListKind::URL)
            t = QStringLiteral("home page");
        else if (phoneLike && t.isEmpty())
            t = QStringLiteral("main");
        return;
    }
    if (upper == QLatin1String("INTERNET") && kind == ListKind::Email)
        return;
    if (upper == QLatin1String("VOICE") && phoneLike)
        return;
    if (phoneLike && upper == QLatin1String("FAX")) {
        t = t == QLatin1String("work") ? QStringLiteral("work fax")
                                       : (kind == ListKind::Phone ? QStringLiteral("home fax") : QStringLiteral("fax"));
        return;
    }
    if (phoneLike && upper == QLatin1String("CELL")) {
        t = QStringLiteral("mobile");
        return;
    }
    if (phoneLike && upper == QLatin1String("PAGER")) {
        t = QStringLiteral("pager");
        return;
    }
    other();
}

Typed typeFromParams(ListKind kind, const QVariantList& params)
{
    Typed typed;
    for (const QVariant& entry : params) {
        if (entry.typeId() == QMetaType::QString) {
            if (!isKnownCharsetName(entry.toString()))
                mapType(kind, entry.toString(), typed);
        } else if (entryKey(entry).compare(QLatin1String("TYPE"), Qt::CaseInsensitive) == 0) {
            // 3.0 and 4.0 list several types in one value (WORK,VOICE or
            // a quoted "voice,home").
            for (const QVariant& value : entry.toMap().value(kValues).toList()) {
                for (const QString& word : withoutQuotes(value.toString()).split(u',', Qt::SkipEmptyParts))
                    mapType(kind, word.trimmed(), typed);
            }
        }
    }
    if (typed.type != QLatin1String("other"))
        typed.label.clear();
    return typed;
}

// The answers for the last parameter lists asked about (with a tag that
// tells the questions apart), the oldest replaced first. A list is the same
// one when it shares its data: the readers share one list among the
// properties written with the same parameters.
template <typename Answer, typename Tag>
class RecentAnswers {
public:
    template <typename Compute>
    const Answer& answer(const QVariantList& params, Tag tag, Compute compute)
    {
        for (const Kept& entry : kept_) {
            if (entry.tag == tag && entry.params.constData() == params.constData()
                && entry.params.size() == params.size())
                return entry.answer;
        }
        Kept& entry = kept_[next_++ % kept_.size()];
        entry.answer = compute();
        entry.tag = tag;
        entry.params = params;
        return entry.answer;
    }

private:
    struct Kept {
        Tag tag{};
        QVariantList params;
        Answer answer;
    };
    std::array<Kept, 16> kept_;
    std::size_t next_ = 0;
};

// typeFromParams, answered from the last lists asked about: the readers share
// one list among the properties written with the same parameters (see
// keptRelation in VCardReaderMapping.h for why a kept list's data stays the
// same).
Typed keptType(ListKind kind, const QVariantList& params)
{
    if (params.isEmpty())
        return typeFromParams(kind, params);
    thread_local RecentAnswers<Typed, ListKind> kept;
    return kept.answer(params, kind, [&] { return typeFromParams(kind, params); });
}

QString defaultType(ListKind kind, qsizetype position, Reader reader)
{
    if (kind == ListKind::Email) {
        if (reader == Reader::Import)
            return QStringLiteral("other");
    } else if (kind != ListKind::Phone || reader == Reader::Item) {
        return position == 0 ? QStringLiteral("home") : QStringLiteral("work");
    }
    return position == 0 ? QStringLiteral("home") : position == 1 ? QStringLiteral("work") : QStringLiteral("other");
}

// A list entry while it is made: its values are moved in, and the finished
// entry becomes the dictionary of the list without a copy.
using EntryMap = std::map<QString, QVariant>;

// A list entry of a single value.
EntryMap valueEntry(QString value)
{
    EntryMap entry;
    entry.emplace(fieldKey(kSubRecordValue), QVariant(std::move(value)));
    return entry;
}

// The value of a card's slot as a T changed where it is held, so a list or
// dictionary grows without a copy; a slot that holds another type (or
// nothing) first gets what it holds as a T.
template <typename T>
T& heldAs(QVariant& slot)
{
    if (slot.typeId() != qMetaTypeId<T>())
        slot = QVariant::fromValue(slot.isValid() ? slot.value<T>() : T());
    return *static_cast<T*>(slot.data());
}

void enterListEntry(QVariantMap& card, ListKind kind, const char* listKey, EntryMap entry, const QVariantList& params,
                    Reader reader)
{
    QVariantList& list = heldAs<QVariantList>(card[fieldKey(listKey)]);
    Typed typed = keptType(kind, params);
    if (typed.type.isEmpty())
        typed.type = defaultType(kind, list.size(), reader);
    entry.insert_or_assign(fieldKey(kSubRecordType), QVariant(std::move(typed.type)));
    if (!typed.label.isEmpty())
        entry.insert_or_assign(fieldKey(kSubRecordLabel), QVariant(std::move(typed.label)));
    // The parameters in their relation form; parameters that leave nothing
    // are not kept.
    if (!params.isEmpty()) {
        QVariant relation = keptRelation(params);
        if (relation.isValid())
            entry.insert_or_assign(VCardDictionary::kParams, std::move(relation));
    }
    if (list.isEmpty())
        list.reserve(4);
    list.append(QVariant(QVariantMap(std::move(entry))));
}

// Each part of a value between ";" as semicolonComponents gives it, handed
// to use(index, part) when not empty; a value without a backslash is cut
// without a list, a part that is the whole value without a copy.
template <typename Use>
void forEachPart(const QString& value, Use use)
{
    if (value.contains(u'\\')) {
        const QStringList parts = semicolonComponents(value);
        for (qsizetype i = 0; i < parts.size(); ++i) {
            if (!parts.at(i).isEmpty())
                use(i, parts.at(i));
        }
        return;
    }
    qsizetype from = 0;
    for (qsizetype index = 0;; ++index) {
        const qsizetype at = value.indexOf(u';', from);
        const qsizetype end = at < 0 ? value.size() : at;
        if (end > from)
            use(index, from == 0 && end == value.size() ? value : value.sliced(from, end - from));
        if (at < 0)
            return;
        from = at + 1;
    }
}

void enterParts(QVariantMap& card, const QString& value, std::initializer_list<const char*> keys)
{
    forEachPart(value, [&card, &keys](qsizetype index, const QString& part) {
        if (index < qsizetype(keys.size()))
            card.insert(fieldKey(keys.begin()[index]), part);
    });
}

EntryMap addressEntry(const QString& value)
{
    using namespace contactkey;
    constexpr qsizetype kParts = 7;
    QString parts[kParts];
    forEachPart(value, [&parts](qsizetype index, const QString& part) {
        if (index < kParts)
            parts[index] = part;
    });
    EntryMap entry;
    // The street's lines in the order they were split when written: extended
    // address, post-office box, street.
    // A part of several lines (an export writes the whole street into the
    // street part) gives each of its lines, so the item's street holds its
    // lines separated by CR however they were written.
    QStringList street;
    for (const int at : {1, 0, 2}) {
        if (!parts[at].isEmpty())
            street.append(QString(parts[at]).replace(QLatin1String("\r\n"), QLatin1String("\r")).replace(u'\n', u'\r'));
    }
    if (street.size() == 1)
        entry.insert_or_assign(fieldKey(kStreet), QVariant(street.first()));
    else if (!street.isEmpty())
        entry.insert_or_assign(fieldKey(kStreet), QVariant(street.join(u'\r')));
    int at = 3;
    for (const char* key : {kCity, kState, kPostalCode, kCountry}) {
        if (!parts[at].isEmpty())
            entry.insert_or_assign(fieldKey(key), QVariant(std::move(parts[at])));
        ++at;
    }
    return entry;
}

// The bytes of a photo value: decoded by the tokenizer, or base64 text that
// it left as text (3.0 "ENCODING=b", a bare BASE64 parameter, a data: URI);
// empty for a photo by URI.
QByteArray photoBytes(const QVariant& value, const QVariantList& params)
{
    if (value.typeId() == QMetaType::QByteArray)
        return value.toByteArray();
    QString text = value.toString();
    bool base64 = false;
    if (text.startsWith(QLatin1String("data:"), Qt::CaseInsensitive)) {
        const qsizetype comma = text.indexOf(u',');
        base64 = comma > 0 && text.left(comma).endsWith(QLatin1String(";base64"), Qt::CaseInsensitive);
        text = text.mid(comma + 1);
    } else {
        for (const QVariant& entry : params) {
            const QString word = entry.typeId() == QMetaType::QString ? entry.toString()
                                 : entryKey(entry).compare(QLatin1String("ENCODING"), Qt::CaseInsensitive) == 0
                                     ? firstValue(entry)
                                     : QString();
            base64 = base64 || word.compare(QLatin1String("b"), Qt::CaseInsensitive) == 0
                     || word.compare(QLatin1String("BASE64"), Qt::CaseInsensitive) == 0;
        }
    }
    return base64 ? decodeDataFromBase64(text) : QByteArray();
}

void enterBirthday(QVariantMap& card, QString value)
{
    if (value.size() != 8 && value.size() != 10) {
        const qsizetype t = value.indexOf(u'T');
        if (t >= 0)
            value.truncate(t);
    }
    QDate date;
    if (value.size() == 8 || value.size() == 10)
        date = dateOf(value);
    if (date.isValid())
        card.insert(QLatin1String(contactkey::kBirthday), date);
}

} // namespace

const QString& fieldKey(const char* name)
{
    using namespace contactkey;
    // The callers pass the names' own constants: their addresses find them
    // in a step or two; any other text is compared.
    static const FieldKeyTable table;
    for (std::size_t slot = FieldKeyTable::slotOf(name); table.slots[slot].name;
         slot = (slot + 1) % FieldKeyTable::kSlots) {
        if (table.slots[slot].name == name)
            return table.slots[slot].text;
    }
    for (const FieldKey& key : table.slots) {
        if (key.name && std::strcmp(key.name, name) == 0)
            return key.text;
    }
    thread_local std::map<std::string, QString> others;
    const auto [other, added] = others.try_emplace(name);
    if (added)
        other->second = QString::fromLatin1(name);
    return other->second;
}

QVariant keptRelation(const QVariantList& list)
{
    if (list.isEmpty())
        return formatRelation(QVariant(list));
    thread_local RecentAnswers<QVariant, int> kept;
    return kept.answer(list, 0, [&] { return formatRelation(QVariant(list)); });
}

QVariant keptRelation(const QVariant& params)
{
    if (params.typeId() != QMetaType::QVariantList)
        return formatRelation(params);
    return keptRelation(params.toList());
}

CARD_ParserPolicy readerPolicy(Reader reader, bool isVersion21)
{
    CARD_ParserPolicy policy;
    policy.foldFeedsBlank = false;
    policy.colonBeforeParamEndsParams = reader == Reader::Import;
    policy.emptyParamValueDropsParam = true;
    policy.escapedColonIsLiteral = reader == Reader::Import;
    policy.commaSeparatesParams = true;
    policy.qpSoftBreakJoinsLines = true;
    policy.base64Raw = true;
    policy.dropNul = true;
    policy.loneCREndsLine = true;
    policy.encodingInAnyCase = true;
    policy.bareBIsBase64 = true;
    policy.plainValueContinuesOnSecondBlank = true;
    policy.lineEndEndsParams = true;
    policy.base64BlockLength = isVersion21 ? base64Block21 : base64Block30;
    return policy;
}

QVariantList paramList(const char** params)
{
    QVariantList list;
    for (int i = 0; params && params[i]; i += 2) {
        const QString name = QString::fromUtf8(params[i]);
        if (!params[i + 1]) {
            // The bare 2.1 encodings, in any case ("B" as a Windows address
            // book writes a photo's).
            if (name.compare(QLatin1String("QUOTED-PRINTABLE"), Qt::CaseInsensitive) == 0
                || name.compare(QLatin1String("BASE64"), Qt::CaseInsensitive) == 0
                || name.compare(QLatin1String("8BIT"), Qt::CaseInsensitive) == 0
                || name.compare(QLatin1String("B"), Qt::CaseInsensitive) == 0)
                list.append(QVariantMap{{kKey, QStringLiteral("ENCODING")}, {kValues, QVariantList{name}}});
            else
                list.append(name);
        } else {
            list.append(QVariantMap{{kKey, name}, {kValues, QVariantList{QString::fromUtf8(params[i + 1])}}});
        }
    }
    return list;
}

QString paramValue(const QVariantList& params, QLatin1String name)
{
    for (const QVariant& entry : params) {
        if (entry.typeId() == QMetaType::QVariantMap && entryKey(entry).compare(name, Qt::CaseInsensitive) == 0)
            return firstValue(entry);
    }
    return QString();
}

QString getEncoding(const QVariantList& params)
{
    for (const QVariant& entry : params) {
        QString name;
        if (entry.typeId() == QMetaType::QString)
            name = entry.toString();
        else if (entryKey(entry).compare(QLatin1String("CHARSET"), Qt::CaseInsensitive) == 0)
            name = firstValue(entry);
        if (!name.isEmpty() && isKnownCharsetName(name))
            return name;
    }
    return QString();
}

void enterVCardData(VCardDictionary& dict, const QString& propertyName, const QVariantList& givenParams,
                    const QVariant& value, bool isVersion21, Reader reader)
{
    using namespace contactkey;
    if (propertyName.isEmpty() || !value.isValid())
        return;
    // The list is copied only where an entry goes.
    QVariantList kept;
    const QVariantList* used = &givenParams;
    if (reader == Reader::Import && !isVersion21) {
        const auto isTypePref = [](const QVariant& entry) {
            return entryKey(entry) == QLatin1String("type")
                   && firstValue(entry).compare(QLatin1String("pref"), Qt::CaseInsensitive) == 0;
        };
        if (std::any_of(givenParams.cbegin(), givenParams.cend(), isTypePref)) {
            kept = givenParams;
            kept.removeIf(isTypePref);
            used = &kept;
        }
    }
    const QVariantList& params = *used;
    // The name and its upper case are the texts handed in where nothing
    // changes them.
    QString groupless;
    const QString* named = &propertyName;
    if (propertyName.size() > 4 && (propertyName.at(0) == u'i' || propertyName.at(0) == u'I')
        && propertyName.startsWith(QLatin1String("item"), Qt::CaseInsensitive)) {
        const qsizetype dot = propertyName.indexOf(u'.');
        if (dot >= 0) {
            groupless = propertyName.sliced(dot + 1);
            named = &groupless;
        }
    } else if (const qsizetype dot = propertyName.lastIndexOf(u'.'); dot >= 0) {
        // Any other group ("workEmail.EMAIL") is read as the property alone
        // when the mapping holds that property; else the line is kept whole.
        static const QStringList mapped{"FN",   "N",    "ORG",   "NICKNAME", "TEL",   "EMAIL", "URL",
                                        "ADR", "CATEGORIES", "BDAY", "TITLE", "NOTE", "PHOTO"};
        if (mapped.contains(upperCase(propertyName.mid(dot + 1)))) {
            groupless = propertyName.sliced(dot + 1);
            named = &groupless;
        }
    }
    const QString& name = *named;
    QString upperCased;
    const QString& upper = isUpperCase(name) ? name : (upperCased = name.toUpper());
    // Sizes first: most names differ in size from most words.
    const auto is = [&upper](QLatin1String word) {
        if (upper.size() != word.size())
            return false;
        const QChar* const letters = upper.constData();
        for (qsizetype i = 0; i < word.size(); ++i) {
            if (letters[i].unicode() != static_cast<unsigned char>(word.data()[i]))
                return false;
        }
        return true;
    };
    QVariantMap& card = dict.map();
    // A single text value: 3.0 escapes (an escaped colon in a URL, as Apple
    // and Google write it), 2.1 has no escapes.
    const auto plain = [isVersion21](const QVariant& v) {
        return isVersion21 ? text(v) : cleanedFromBackSlash(text(v));
    };
    if (is(QLatin1String("FN"))) {
        // Kept until the card ends: it names a card whose N is empty.
        card.insert(kFormattedNameKey, isVersion21 ? text(value) : unescapedText(text(value)));
        return;
    }
    if (is(QLatin1String("VERSION")))
        return;
    if (is(QLatin1String("N"))) {
        enterParts(card, text(value), {kLastName, kFirstName, kMiddleName, kTitle, kSuffix});
    } else if (is(QLatin1String("ORG"))) {
        enterParts(card, text(value), {kCompanyName, kDepartment});
        // Units after the first are the department, each kept (RFC 2426:
        // "ORG:ABC\, Inc.;North American Division;Marketing").
        QStringList units;
        forEachPart(text(value), [&units](qsizetype index, const QString& part) {
            if (index >= 1)
                units.append(part);
        });
        if (units.size() > 1)
            card.insert(fieldKey(kDepartment), units.join(u' '));
    } else if (is(QLatin1String("NICKNAME"))) {
        card.insert(QStringLiteral("nick name"), isVersion21 ? text(value) : unescapedText(text(value)));
    } else if (is(QLatin1String("TEL"))) {
        enterListEntry(card, ListKind::Phone, kPhoneNumbers, valueEntry(phoneNumberOfValue(plain(value))), params,
                       reader);
    } else if (is(QLatin1String("EMAIL"))) {
        enterListEntry(card, ListKind::Email, kEmailAddresses, valueEntry(plain(value)), params, reader);
    } else if (is(QLatin1String("URL"))) {
        enterListEntry(card, ListKind::URL, kURLs, valueEntry(plain(value)), params, reader);
    } else if (is(QLatin1String("ADR"))) {
        enterListEntry(card, ListKind::Address, kStreetAddresses, addressEntry(text(value)), params, reader);
    } else if (is(QLatin1String("CATEGORIES"))) {
        card.insert(QStringLiteral("CATEGORIES"), value);
    } else if (is(QLatin1String("BDAY"))) {
        enterBirthday(card, text(value));
    } else if (is(QLatin1String("TITLE"))) {
        // 3.0 escapes its text values; 2.1 has no escapes there.
        card.insert(fieldKey(kJobTitle), isVersion21 ? text(value) : unescapedText(text(value)));
    } else if (is(QLatin1String("NOTE"))) {
        // A second note is kept after the first, added where the notes are
        // held: a card of many NOTE lines is read in its length.
        const QString note = unescapedText(text(value));
        QString& notes = heldAs<QString>(card[fieldKey(kNotes)]);
        if (notes.isEmpty()) {
            notes = note;
        } else {
            notes += u'\n';
            notes += note;
        }
    } else if (is(QLatin1String("PHOTO"))) {
        // A photo by URI is no image the item can hold: kept as it is.
        const QByteArray image = photoBytes(value, params);
        if (image.isEmpty())
            enterDeviceSpecific(card, name, params, value);
        else
            card.insert(fieldKey(kImage), image);
    } else {
        enterDeviceSpecific(card, name, params, value);
    }
}

void enterDeviceSpecific(QVariantMap& dict, const QString& name, const QVariantList& params, const QVariant& value)
{
    QVariantMap& device = heldAs<QVariantMap>(dict[VCardDictionary::kDeviceSpecific]);
    if (params.isEmpty())
        device.insert(name, value);
    else
        device.insert(name, QVariantMap{{QStringLiteral("Params"), params}, {QStringLiteral("Data"), value}});
}

} // namespace vcardreader
