#include "desktopstore/ContactCard.h"

#include "desktopstore/ContentLines.h"
#include "formats/CARD_Parser.h"
#include "formats/VCardReader.h"
#include "formats/VCardEncoding.h"
#include "formats/VCardGenerator.h"
#include "formats/VCardReaderMapping.h"
#include "platform/SyncChange.h"

#include <QDateTime>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QTimeZone>

namespace desktopstore {

namespace {

const QString kValue = QStringLiteral("value");
const QString kType = QStringLiteral("type");
const QString kLabel = QStringLiteral("label");
const QString kNickname = QStringLiteral("nick name");

// Contact fields of the N property, in its order.
const QStringList& nameKeys()
{
    static const QStringList keys{contactkey::kLastName, contactkey::kFirstName, contactkey::kMiddleName,
                                  contactkey::kTitle, contactkey::kSuffix};
    return keys;
}

// Address fields after the post-office box and the extended address.
const QStringList& addressKeys()
{
    static const QStringList keys{contactkey::kStreet, contactkey::kCity, contactkey::kState,
                                  contactkey::kPostalCode, contactkey::kCountry};
    return keys;
}

// Plain text fields with one property each.
struct TextProperty {
    const char* name;
    const char* key;
};
const TextProperty kTextProperties[] = {
    {"TITLE", contactkey::kJobTitle},
    {"NICKNAME", "nick name"},
    {"NOTE", contactkey::kNotes},
};

struct ListProperty {
    const char* name;
    const QString* entity;
    const char* listKey;
};
const ListProperty kListProperties[] = {
    {"TEL", &platform::entity::PhoneNumber, contactkey::kPhoneNumbers},
    {"EMAIL", &platform::entity::EmailAddress, contactkey::kEmailAddresses},
    {"URL", &platform::entity::URL, contactkey::kURLs},
    {"ADR", &platform::entity::StreetAddress, contactkey::kStreetAddresses},
};

const ListProperty* listPropertyNamed(const QString& name)
{
    for (const ListProperty& p : kListProperties) {
        if (name == QLatin1String(p.name))
            return &p;
    }
    return nullptr;
}

const ListProperty* listPropertyForEntity(const QString& entity)
{
    for (const ListProperty& p : kListProperties) {
        if (*p.entity == entity)
            return &p;
    }
    return nullptr;
}

// Properties this mapping writes: a rewrite replaces them and keeps the rest.
const QSet<QString>& mappedProperties()
{
    static const QSet<QString> names{"BEGIN", "END",   "VERSION", "UID", "N",   "FN",  "ORG",      "TITLE",
                                     "NICKNAME", "NOTE", "BDAY", "PHOTO", "TEL", "EMAIL", "URL", "ADR", "CATEGORIES"};
    return names;
}

// Type words that say nothing the type field keeps.
bool isIgnoredTypeWord(const QString& word)
{
    return word == QLatin1String("PREF") || word == QLatin1String("VOICE") || word == QLatin1String("INTERNET")
        || word == QLatin1String("X-INTERNET");
}

// "home fax" <-> HOME,FAX; "mobile" is CELL.
QStringList typeWords(const QString& type)
{
    QStringList words;
    for (const QString& word : type.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        words.append(word == QLatin1String("mobile") ? QStringLiteral("CELL") : word.toUpper());
    return words;
}

// Type words the type field means.
bool isKnownTypeWord(const QString& word)
{
    static const QSet<QString> known{"HOME", "WORK", "CELL", "FAX", "PAGER", "MAIN", "OTHER"};
    return known.contains(word);
}

// The type field of type words: the words it means, else the others ("TEXT"
// beside "CELL" says nothing more of the number).
QString typeFromWords(const QStringList& words)
{
    QStringList known;
    QStringList others;
    for (const QString& word : words) {
        if (isKnownTypeWord(word))
            known.append(word == QLatin1String("CELL") ? QStringLiteral("mobile") : word.toLower());
        else if (!isIgnoredTypeWord(word))
            others.append(word.toLower());
    }
    return (known.isEmpty() ? others : known).join(QLatin1Char(' '));
}

void setIfNotEmpty(QVariantMap& record, const QString& key, const QString& value)
{
    if (!value.isEmpty())
        record.insert(key, value);
}

QString photoType(const QByteArray& data)
{
    if (data.startsWith("\x89PNG"))
        return QStringLiteral("PNG");
    if (data.startsWith("GIF8"))
        return QStringLiteral("GIF");
    return QStringLiteral("JPEG");
}

// The single-valued properties, in the order they are written.
const char* const kSingleProperties[] = {"N", "FN", "ORG", "TITLE", "NICKNAME", "NOTE", "BDAY", "PHOTO"};

bool isSingleProperty(const QString& name)
{
    for (const char* single : kSingleProperties) {
        if (name == QLatin1String(single))
            return true;
    }
    return false;
}

class CardReader {
public:
    std::optional<ContactItem> read(const QByteArray& text, QString* error)
    {
        // vCard 2.1 (Outlook, BlackBerry exports) as the item reader reads
        // it: quoted-printable soft breaks, base64 lines without indent.
        const bool version21 = isVersion21Card(text);
        m_version21 = version21;
        // A line that does not parse is passed over (a rewrite keeps it).
        qsizetype firstLeftOut = 0;
        const QList<ContentLine> lines = parseContentLines(text, storeLinePolicy(version21), version21, &firstLeftOut);
        // The label of each group, read once: the last one a group has that
        // is not empty.
        for (const ContentLine& line : lines) {
            if (!line.group.isEmpty() && line.name == QLatin1String("X-ABLABEL") && !textOf(line).isEmpty())
                m_labels.insert(line.group, textOf(line));
        }
        int begins = 0;
        bool inside = false;
        for (const ContentLine& line : lines) {
            if (line.name == QLatin1String("BEGIN")) {
                if (textOf(line).compare(QLatin1String("VCARD"), Qt::CaseInsensitive) != 0 || inside)
                    return fail(error, QStringLiteral("unexpected BEGIN:%1").arg(textOf(line)));
                inside = true;
                ++begins;
            } else if (line.name == QLatin1String("END")) {
                inside = false;
            } else if (inside) {
                take(line);
            }
        }
        if (begins == 0)
            return fail(error, QStringLiteral("no vCard"));
        if (begins > 1)
            return fail(error, QStringLiteral("%1 vCards in one file").arg(begins));
        // A card of which nothing but lines that do not parse holds a field
        // is no contact: the file is left as it is.
        if (firstLeftOut > 0 && m_item.contact.isEmpty() && m_item.subRecords.isEmpty() && m_item.groups.isEmpty()
            && m_formattedName.isEmpty())
            return fail(error, QStringLiteral("the text does not parse (content line %1)").arg(firstLeftOut));
        nameFromFormattedName();
        return m_item;
    }

private:
    // A value's text. A 2.1 value holds its line breaks as written (CR LF,
    // as quoted-printable "=0D=0A"): each is read as the LF a 3.0 card
    // writes for it, so the card reads the same after a rewrite.
    QString textOf(const ContentLine& line) const { return m_version21 ? withLineFeeds(line.text()) : line.text(); }
    QStringList componentsOf(const ContentLine& line, QChar separator = QLatin1Char(';')) const
    {
        QStringList parts = line.components(separator);
        if (m_version21) {
            for (QString& part : parts)
                part = withLineFeeds(part);
        }
        return parts;
    }
    static QString withLineFeeds(QString text)
    {
        return text.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    }

    static std::optional<ContactItem> fail(QString* error, const QString& message)
    {
        if (error)
            *error = message;
        return std::nullopt;
    }

    // A card named only in FN (4.0 allows one without N, as khard writes it)
    // takes its name from FN, unless FN names the company of a company card
    // or is a number or address of a card without name (as this writer and
    // others fill in FN).
    void nameFromFormattedName()
    {
        QVariantMap& c = m_item.contact;
        for (const char* key : {contactkey::kFirstName, contactkey::kMiddleName, contactkey::kLastName}) {
            if (!c.value(key).toString().isEmpty())
                return;
        }
        const QString formatted = m_formattedName.trimmed();
        if (formatted.isEmpty() || formatted == c.value(contactkey::kCompanyName).toString().trimmed())
            return;
        for (const QVariantMap& sub : std::as_const(m_item.subRecords)) {
            if (formatted == sub.value(kValue).toString().trimmed())
                return;
        }
        c.insert(contactkey::kFirstName, formatted);
    }

    void take(const ContentLine& line)
    {
        QVariantMap& c = m_item.contact;
        // Only the first line of a single-valued property is read; a rewrite
        // keeps the others as they are.
        if (isSingleProperty(line.name) && !m_singles.contains(line.name)) {
            m_singles.insert(line.name);
        } else if (isSingleProperty(line.name)) {
            return;
        }
        if (line.name == QLatin1String("UID")) {
            m_item.uid = textOf(line);
        } else if (line.name == QLatin1String("FN")) {
            m_formattedName = textOf(line);
        } else if (line.name == QLatin1String("N")) {
            const QStringList parts = componentsOf(line);
            for (int i = 0; i < nameKeys().size() && i < parts.size(); ++i)
                setIfNotEmpty(c, nameKeys()[i], parts[i]);
        } else if (line.name == QLatin1String("ORG")) {
            const QStringList parts = componentsOf(line);
            setIfNotEmpty(c, contactkey::kCompanyName, parts.value(0));
            setIfNotEmpty(c, contactkey::kDepartment, parts.mid(1).join(QLatin1Char(' ')));
        } else if (line.name == QLatin1String("BDAY")) {
            const QString birthday = textOf(line);
            QDate date = QDate::fromString(birthday.left(10), Qt::ISODate);
            if (!date.isValid())
                date = QDate::fromString(birthday.left(8), QStringLiteral("yyyyMMdd"));
            if (date.isValid())
                c.insert(contactkey::kBirthday, QDateTime(date, QTime(0, 0), QTimeZone::utc()));
        } else if (line.name == QLatin1String("CATEGORIES")) {
            for (const QString& part : componentsOf(line, QLatin1Char(','))) {
                const QString group = part.trimmed();
                if (!group.isEmpty() && !m_item.groups.contains(group))
                    m_item.groups.append(group);
            }
        } else if (line.name == QLatin1String("PHOTO")) {
            const QByteArray data = line.binaryValue();
            if (!data.isEmpty())
                c.insert(contactkey::kImage, data);
        } else if (const ListProperty* list = listPropertyNamed(line.name)) {
            QVariantMap sub{{platform::ISyncRecordEntityNameKey, *list->entity}};
            if (line.name == QLatin1String("ADR")) {
                const QStringList parts = componentsOf(line);
                QStringList street;
                for (int i = 0; i < 3; ++i) {
                    if (!parts.value(i).isEmpty())
                        street.append(parts.value(i));
                }
                setIfNotEmpty(sub, contactkey::kStreet, street.join(QLatin1Char('\n')));
                for (int i = 1; i < addressKeys().size(); ++i)
                    setIfNotEmpty(sub, addressKeys()[i], parts.value(i + 2));
            } else {
                QString value = textOf(line);
                if (line.name == QLatin1String("TEL"))
                    value = phoneNumberOfValue(value);
                sub.insert(kValue, value);
            }
            setIfNotEmpty(sub, kType, typeFromWords(line.parameterValues(QStringLiteral("TYPE"), true)));
            if (!line.group.isEmpty())
                setIfNotEmpty(sub, kLabel, m_labels.value(line.group));
            m_item.subRecords.append(sub);
        } else {
            for (const TextProperty& p : kTextProperties) {
                if (line.name == QLatin1String(p.name))
                    setIfNotEmpty(c, QString::fromLatin1(p.key), textOf(line));
            }
        }
    }

    ContactItem m_item;
    bool m_version21 = false;
    QString m_formattedName;
    QSet<QString> m_singles;
    QHash<QString, QString> m_labels;   // group -> its label
};

QString displayName(const ContactItem& item)
{
    QStringList parts;
    for (const char* key : {contactkey::kFirstName, contactkey::kMiddleName, contactkey::kLastName}) {
        const QString part = item.contact.value(key).toString();
        if (!part.isEmpty())
            parts.append(part);
    }
    if (!parts.isEmpty())
        return parts.join(QLatin1Char(' '));
    for (const QString& key : {QString(contactkey::kCompanyName), kNickname}) {
        if (!item.contact.value(key).toString().isEmpty())
            return item.contact.value(key).toString();
    }
    for (const QVariantMap& sub : item.subRecords) {
        if (!sub.value(kValue).toString().isEmpty())
            return sub.value(kValue).toString();
    }
    return {};
}

// The line the mapping writes for a single-valued property of item; empty
// for none.
QString singlePropertyLine(const QString& name, const ContactItem& item)
{
    const QVariantMap& c = item.contact;
    if (name == QLatin1String("N")) {
        QStringList parts;
        for (const QString& key : nameKeys())
            parts.append(escapeText(c.value(key).toString()));
        return QStringLiteral("N:") + parts.join(QLatin1Char(';'));
    }
    if (name == QLatin1String("FN"))
        return QStringLiteral("FN:") + escapeText(displayName(item));
    if (name == QLatin1String("ORG")) {
        const QString company = c.value(contactkey::kCompanyName).toString();
        const QString department = c.value(contactkey::kDepartment).toString();
        if (company.isEmpty() && department.isEmpty())
            return {};
        QString org = QStringLiteral("ORG:") + escapeText(company);
        if (!department.isEmpty())
            org += QLatin1Char(';') + escapeText(department);
        return org;
    }
    if (name == QLatin1String("BDAY")) {
        const QDateTime birthday = c.value(contactkey::kBirthday).toDateTime();
        return birthday.isValid() ? QStringLiteral("BDAY:") + birthday.toUTC().date().toString(Qt::ISODate) : QString();
    }
    if (name == QLatin1String("PHOTO")) {
        const QByteArray photo = c.value(contactkey::kImage).toByteArray();
        if (photo.isEmpty())
            return {};
        return QStringLiteral("PHOTO;ENCODING=b;TYPE=%1:").arg(photoType(photo)) + QString::fromLatin1(photo.toBase64());
    }
    for (const TextProperty& p : kTextProperties) {
        if (name == QLatin1String(p.name)) {
            const QString value = c.value(QString::fromLatin1(p.key)).toString();
            return value.isEmpty() ? QString() : name + QLatin1Char(':') + escapeText(value);
        }
    }
    return {};
}

// The line the mapping writes for a sub-record of a list, without group and
// label.
QString listLineBody(const ListProperty& p, const QVariantMap& sub)
{
    QString text = QString::fromLatin1(p.name);
    // A type with ":" or ";" goes in quotes (a quote in it cannot).
    const QString words = typeWords(sub.value(kType).toString()).join(QLatin1Char(',')).remove(QLatin1Char('"'));
    if (words.contains(QLatin1Char(':')) || words.contains(QLatin1Char(';')))
        text += QStringLiteral(";TYPE=\"") + words + QLatin1Char('"');
    else if (!words.isEmpty())
        text += QStringLiteral(";TYPE=") + words;
    text += QLatin1Char(':');
    if (p.name == QLatin1String("ADR")) {
        QStringList parts{QString(), QString()};
        for (const QString& key : addressKeys())
            parts.append(escapeText(sub.value(key).toString()));
        return text + parts.join(QLatin1Char(';'));
    }
    return text + escapeText(sub.value(kValue).toString());
}

// What the writer makes of a sub-record: two sub-records with the same key are
// written alike.
QString listLineKey(const QVariantMap& sub)
{
    const ListProperty* p = listPropertyForEntity(sub.value(platform::ISyncRecordEntityNameKey).toString());
    return p ? listLineBody(*p, sub) + QLatin1Char('\n') + sub.value(kLabel).toString() : QString();
}

// The text a contact had before a rewrite: its lines, and what the mapping
// read from it.
class PreviousCard {
public:
    // text is the card as 3.0; readText the file as the store read it (a 2.1
    // card as 2.1).
    PreviousCard(const QByteArray& text, const QByteArray& readText) : m_lines(unfoldedLines(text))
    {
        if (!text.isEmpty())
            m_item = readContactCard(text, nullptr);
        if (readText != text && !readText.isEmpty())
            m_readItem = readContactCard(readText, nullptr);
        else
            m_readItem = m_item;
        const CARD_ParserPolicy policy = storeLinePolicy(false);
        for (qsizetype i = 0; i < m_lines.size(); ++i) {
            if (!parseContentLine(m_lines[i].toUtf8(), policy))
                m_unread.insert(i);
        }
        for (qsizetype i = 0; i < m_lines.size(); ++i) {
            const QString name = propertyNameOfLine(m_lines[i]);
            if (!isSingleProperty(name) || m_unread.contains(i))
                continue;
            if (m_first.contains(name))
                m_repeats.insert(i);
            else
                m_first.insert(name, m_lines[i]);
        }
        for (qsizetype i = 0; i < m_lines.size(); ++i) {
            const QString group = groupOfLine(m_lines[i]);
            if (!group.isEmpty() && propertyNameOfLine(m_lines[i]) == QLatin1String("X-ABLABEL"))
                m_labelLines[group.toCaseFolded()].append(i);
        }
        // Each list line with the labels of its group, read on its own.
        for (qsizetype i = 0; i < m_lines.size(); ++i) {
            if (!listPropertyNamed(propertyNameOfLine(m_lines[i])) || m_unread.contains(i))
                continue;
            const QString group = groupOfLine(m_lines[i]);
            QStringList card{QStringLiteral("BEGIN:VCARD"), QStringLiteral("VERSION:3.0"), m_lines[i]};
            for (const qsizetype label : labelLines(group))
                card.append(m_lines[label]);
            card.append(QStringLiteral("END:VCARD"));
            const std::optional<ContactItem> read = readContactCard(card.join(QStringLiteral("\r\n")).toUtf8(), nullptr);
            if (read && read->subRecords.size() == 1)
                m_listLines[listLineKey(read->subRecords.first())].append(i);
        }
    }
    // The X-ABLabel lines of a group (its case aside); none for no group.
    QList<qsizetype> labelLines(const QString& group) const
    {
        return group.isEmpty() ? QList<qsizetype>() : m_labelLines.value(group.toCaseFolded());
    }
    // The first list line not taken yet that the mapping reads as a
    // sub-record written alike; -1 for none.
    qsizetype takeListLine(const QString& key)
    {
        const auto it = m_listLines.find(key);
        if (it == m_listLines.end() || it->isEmpty())
            return -1;
        return it->takeFirst();
    }
    const QStringList& lines() const { return m_lines; }
    QString firstLine(const QString& name) const { return m_first.value(name); }
    // A second or later line of a single-valued property, which the mapping
    // does not read.
    bool isRepeat(qsizetype index) const { return m_repeats.contains(index); }
    // A line that does not parse, which the mapping does not read either.
    bool isUnread(qsizetype index) const { return m_unread.contains(index); }
    // Whether the mapping wrote line for the property from the previous text
    // too: the property's fields did not change. A property the store read
    // nothing of from the file (a photo it could not decode) and that the
    // contact does not hold either did not change: its line is never
    // dropped.
    bool generates(const QString& name, const QString& line) const
    {
        if (m_item && singlePropertyLine(name, *m_item) == line)
            return true;
        return line.isEmpty() && (!m_readItem || singlePropertyLine(name, *m_readItem).isEmpty());
    }

private:
    QStringList m_lines;
    std::optional<ContactItem> m_item;
    std::optional<ContactItem> m_readItem;   // the file as the store read it
    QHash<QString, QString> m_first;
    QSet<qsizetype> m_repeats;   // indexes into m_lines
    QSet<qsizetype> m_unread;    // indexes into m_lines
    QHash<QString, QList<qsizetype>> m_labelLines;   // case-folded group -> its X-ABLabel lines
    QHash<QString, QList<qsizetype>> m_listLines;    // listLineKey of a reading -> the lines read so, in order
};

// Values of these properties are lists of parts separated by ";".
bool isStructuredProperty(const QString& name)
{
    return name == QLatin1String("N") || name == QLatin1String("ADR") || name == QLatin1String("ORG");
}

// A 2.1 card as the same card in 3.0: every line kept, its value decoded
// from quoted-printable and its character set into UTF-8 text escaped as 3.0
// escapes it, a base64 value marked "b", bare type words as TYPE values.
// A line that does not parse is kept as it is.
QByteArray version30OfVersion21(const QByteArray& text)
{
    const CARD_ParserPolicy policy = storeLinePolicy(true);
    ContentWriter out;
    for (const QByteArray& raw : logicalLines(text, true)) {
        const std::optional<ContentLine> parsed = parseContentLine(raw, policy);
        if (!parsed) {
            out.line(textOfUnnamedBytes(raw));
            continue;
        }
        const ContentLine& line = *parsed;
        const QString name = line.group.isEmpty() ? line.name : line.group + QLatin1Char('.') + line.name;
        if (line.name == QLatin1String("VERSION")) {
            out.line(QStringLiteral("VERSION:3.0"));
            continue;
        }
        QStringList params;
        QStringList types;
        bool binary = false;
        for (const auto& [paramName, value] : line.parameters) {
            const QString word = (value.isNull() ? paramName : value).toUpper();
            if (paramName == QLatin1String("CHARSET"))
                continue;
            if ((value.isNull() || paramName == QLatin1String("ENCODING"))
                && (word == QLatin1String("QUOTED-PRINTABLE") || word == QLatin1String("8BIT")
                    || word == QLatin1String("7BIT")))
                continue;
            if ((value.isNull() || paramName == QLatin1String("ENCODING"))
                && (word == QLatin1String("BASE64") || word == QLatin1String("B"))) {
                binary = true;
                continue;
            }
            if (value.isNull() || paramName == QLatin1String("TYPE"))
                types.append(value.isNull() ? paramName : value);
            else
                params.append(paramName + QLatin1Char('=') + value);
        }
        if (!types.isEmpty())
            params.prepend(QStringLiteral("TYPE=") + types.join(QLatin1Char(',')));
        if (binary)
            params.prepend(QStringLiteral("ENCODING=b"));
        QString value;
        if (binary) {
            value = QString::fromLatin1(line.value).remove(QRegularExpression(QStringLiteral("\\s")));
        } else if (line.name == QLatin1String("GEO")) {
            // 2.1 parts latitude and longitude with ",", 3.0 with ";".
            value = line.text().replace(QLatin1Char(','), QLatin1Char(';'));
        } else if (isStructuredProperty(line.name)) {
            // 2.1 escapes only the separator; every part is escaped anew.
            QStringList parts;
            for (const QString& part : line.components())
                parts.append(escapeText(part));
            value = parts.join(QLatin1Char(';'));
        } else {
            // The text as the reader reads it, escaped as 3.0 escapes it.
            value = line.name == QLatin1String("BEGIN") || line.name == QLatin1String("END")
                ? line.decodedValue().trimmed()
                : escapeText(line.text().replace(QLatin1String("\r\n"), QLatin1String("\n")));
        }
        out.line(name + (params.isEmpty() ? QString() : QLatin1Char(';') + params.join(QLatin1Char(';')))
                 + QLatin1Char(':') + value);
    }
    return out.text();
}

} // namespace

bool isVersion21Card(const QByteArray& text)
{
    for (QByteArray line : text.split('\n')) {
        line = line.trimmed();
        if (line.size() == 11 && line.toUpper() == "VERSION:2.1")
            return true;
    }
    return false;
}

std::optional<QByteArray> cardWithUid(const QByteArray& text, const QString& uid)
{
    if (uid.isEmpty() || isVersion21Card(text))
        return std::nullopt;
    const std::optional<ContactItem> item = readContactCard(text, nullptr);
    if (!item || !item->uid.isEmpty())
        return std::nullopt;
    // Lines as written: a line starts at the text's start or after LF.
    qsizetype emptyUid = -1;
    qsizetype end = -1;
    for (qsizetype at = 0; at < text.size();) {
        qsizetype next = text.indexOf('\n', at);
        next = next < 0 ? text.size() : next + 1;
        const QByteArray line = text.mid(at, next - at).trimmed().toUpper();
        if (emptyUid < 0 && (line == "UID:" || (line.startsWith("UID;") && line.endsWith(':'))))
            emptyUid = at;
        else if (line == "END:VCARD")
            end = at;
        at = next;
    }
    if (end < 0)
        return std::nullopt;
    const QByteArray value = escapeText(uid).toUtf8();
    QByteArray out = text;
    if (emptyUid >= 0) {
        // The line's own ending stays where it is.
        qsizetype stop = text.indexOf('\n', emptyUid);
        stop = stop < 0 ? text.size() : stop;
        if (stop > emptyUid && text.at(stop - 1) == '\r')
            --stop;
        return out.insert(stop, value);
    }
    const QByteArray lineEnd = end >= 2 && text.mid(end - 2, 2) == "\r\n" ? QByteArray("\r\n")
                             : end >= 1 && text.at(end - 1) == '\n'       ? QByteArray("\n")
                                                                          : QByteArray("\r\n");
    return out.insert(end, "UID:" + value + lineEnd);
}

QString listKeyForEntity(const QString& entityName)
{
    const ListProperty* p = listPropertyForEntity(entityName);
    return p ? QString::fromLatin1(p->listKey) : QString();
}

std::optional<ContactItem> readContactCard(const QByteArray& text, QString* error)
{
    return CardReader().read(text, error);
}

namespace {

QByteArray cardText(const ContactItem& item, const QByteArray& previousText);

} // namespace

QByteArray writeContactCard(const ContactItem& item, const QByteArray& previousText, QString* leftOut)
{
    const QByteArray text = cardText(item, previousText);
    const QByteArray image = item.contact.value(contactkey::kImage).toByteArray();
    if (text.size() <= kMaxItemFileBytes || image.isEmpty())
        return text;
    // The photo takes what the rest of the card leaves, as base64 in folded
    // lines (4/3, and 3 bytes of fold per 74).
    ContactItem smaller = item;
    smaller.contact.remove(contactkey::kImage);
    const QByteArray rest = cardText(smaller, previousText);
    const qint64 room = (kMaxItemFileBytes - rest.size() - 1024) * 3 / 4 * 74 / 77;
    const QByteArray photo = room > 0 ? photoDataWithinLimit(image, long(room)) : QByteArray();
    const auto megabytes = [](qint64 bytes) { return QString::number(double(bytes) / (1024 * 1024), 'f', 1); };
    const QString name = displayName(item);
    if (!photo.isEmpty()) {
        smaller.contact.insert(contactkey::kImage, photo);
        if (leftOut) {
            *leftOut = QStringLiteral("The photo of %1 (%2 MB) was written smaller (%3 MB): a contact file holds at "
                                      "most %4 MB.")
                           .arg(name, megabytes(image.size()), megabytes(photo.size()), megabytes(kMaxItemFileBytes));
        }
        return cardText(smaller, previousText);
    }
    if (leftOut) {
        *leftOut = QStringLiteral("The photo of %1 (%2 MB) was left out of its contact file: the file holds at most "
                                  "%3 MB, and no smaller picture could be made of it.")
                       .arg(name, megabytes(image.size()), megabytes(kMaxItemFileBytes));
    }
    return rest;
}

namespace {

QByteArray cardText(const ContactItem& item, const QByteArray& previousText)
{
    ContentWriter out;
    out.line(QStringLiteral("BEGIN:VCARD"));
    out.line(QStringLiteral("VERSION:3.0"));
    if (!item.uid.isEmpty())
        out.line(QStringLiteral("UID:") + escapeText(item.uid));
    // A property whose fields did not change keeps its line as it was
    // written (its form, parameters, units the fields do not hold, a birthday
    // without a year, a photo by URI); a second line of one is kept whole.
    // A 2.1 card is rewritten as 3.0, its lines decoded.
    PreviousCard previous(isVersion21Card(previousText) ? version30OfVersion21(previousText) : previousText,
                          previousText);
    for (const char* name : kSingleProperties) {
        const QString generated = singlePropertyLine(QLatin1String(name), item);
        const QString old = previous.firstLine(QLatin1String(name));
        if (!old.isEmpty() && previous.generates(QLatin1String(name), generated))
            out.line(old);
        else if (!generated.isEmpty())
            out.line(generated);
    }
    if (!item.groups.isEmpty()) {
        QStringList groups;
        for (const QString& group : item.groups)
            groups.append(escapeText(group));
        out.line(QStringLiteral("CATEGORIES:") + groups.join(QLatin1Char(',')));
    }
    // A sub-record the previous text holds as it would be written keeps its
    // line (its parameters, its group and labels).
    const QStringList& previousLines = previous.lines();
    QList<qsizetype> reused;
    QSet<QString> keptGroups;
    for (const QVariantMap& sub : item.subRecords) {
        const QString key = listLineKey(sub);
        reused.append(key.isEmpty() ? -1 : previous.takeListLine(key));
        if (reused.last() >= 0)
            keptGroups.insert(groupOfLine(previousLines[reused.last()]).toUpper());
    }
    // Lines of the previous text kept as they are: properties the mapping does
    // not know, the labels of such properties, and lines that do not parse.
    QSet<QString> mappedGroups;
    for (const QString& old : previousLines) {
        if (listPropertyNamed(propertyNameOfLine(old)))
            mappedGroups.insert(groupOfLine(old).toUpper());
    }
    QStringList kept;
    for (qsizetype i = 0; i < previousLines.size(); ++i) {
        const QString& old = previousLines[i];
        const QString name = propertyNameOfLine(old);
        const QString oldGroup = groupOfLine(old).toUpper();
        const bool mapped = name == QLatin1String("X-ABLABEL") ? mappedGroups.contains(oldGroup)
                                                               : mappedProperties().contains(name);
        if (!mapped || previous.isRepeat(i) || previous.isUnread(i)) {
            kept.append(old);
            keptGroups.insert(oldGroup);
        }
    }
    int group = 0;
    QSet<QString> labelledGroups;   // case-folded: their labels are written
    for (qsizetype s = 0; s < item.subRecords.size(); ++s) {
        const QVariantMap& sub = item.subRecords[s];
        const ListProperty* p = listPropertyForEntity(sub.value(platform::ISyncRecordEntityNameKey).toString());
        if (!p)
            continue;
        if (reused[s] >= 0) {
            out.line(previousLines[reused[s]]);
            // Lines that share a group share its labels: they are written once.
            const QString oldGroup = groupOfLine(previousLines[reused[s]]);
            if (!labelledGroups.contains(oldGroup.toCaseFolded())) {
                labelledGroups.insert(oldGroup.toCaseFolded());
                for (const qsizetype label : previous.labelLines(oldGroup))
                    out.line(previousLines[label]);
            }
            continue;
        }
        const QString label = sub.value(kLabel).toString();
        QString prefix;
        if (!label.isEmpty()) {
            do
                prefix = QStringLiteral("item%1").arg(++group);
            while (keptGroups.contains(prefix.toUpper()));
            prefix += QLatin1Char('.');
        }
        out.line(prefix + listLineBody(*p, sub));
        if (!label.isEmpty())
            out.line(prefix + QStringLiteral("X-ABLabel:") + escapeText(label));
    }
    for (const QString& line : kept)
        out.line(line);
    out.line(QStringLiteral("END:VCARD"));
    return out.text();
}

} // namespace

} // namespace desktopstore
