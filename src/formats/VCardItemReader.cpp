/*
 * Cuts a text into its BEGIN/END items and turns each into a dictionary. elemsForVXXXString joins
 * soft line breaks, encodes the text once and runs one reader per item, each starting where the
 * last one stopped. Within getItem, CARD_Parser delivers the properties to an ItemRun, which opens
 * the item, collects its content and stops at its END. A nested item is read by a second reader on
 * the same bytes, after which the outer parser is moved past it. Positions in the readers count
 * from the start of the whole text, those of CARD_Parser from the piece it was given.
 */
#include "formats/VCardItemReader.h"

#include "formats/CARD_Parser.h"
#include "formats/QuorNSStringVCardExtensions.h"
#include "formats/VCardReaderMapping.h"
#include "foundation/NamedLog.h"

#include <algorithm>
#include <utility>

namespace {

// Nested items deeper than this are not read.
constexpr int kMaxNesting = 16;
const QByteArray kVBodyEnd = QByteArrayLiteral("END:VBODY");
constexpr long long kVBodyBeginLength = 13;     // "BEGIN:VBODY" and CR LF

} // namespace

struct ItemRun : vcardreader::PropertyCollector {
    ItemRun(VXXX2ElemsParser* itemReader, bool isVersion21)
        : PropertyCollector(vcardreader::Reader::Item, isVersion21)
        , owner(itemReader)
        , base(itemReader->_startingPos)
    {
    }

    VXXX2ElemsParser* owner;
    long long base;                             // offset of the parsed piece in the text
    std::optional<VCardDictionary> item;
    bool failed = false;
    long long noVBodyEndFrom = -1;              // no "END:VBODY" from here on

    // Needs an open item. One VEVENT is stored as a plain map, a second turns the entry into a
    // list of two, and a third is appended to that list.
    void store(const QString& type, const QVariant& nested)
    {
        // A second item of a type makes a list, which grows where it is held.
        QVariantMap& map = item->map();
        const auto found = map.find(type);
        if (found == map.end())
            map.insert(type, nested);
        else if (found->typeId() == QMetaType::QVariantList)
            static_cast<QVariantList*>(found->data())->append(nested);
        else
            *found = QVariantList{*found, nested};
    }

    // Reads the nested item whose "BEGIN:" line starts at lineStart; reading
    // of this item goes on after it.
    void beginNested(const QString& type)
    {
        const long long lineStart = base + parser->lineStart();
        const QByteArray& bytes = owner->_bytes;
        long long end = 0;
        if (type == QLatin1String("VBODY")) {
            // Capped for a text that breaks off right after the BEGIN line.
            const long long from = std::min<long long>(lineStart + kVBodyBeginLength, bytes.size());
            // A body without its end line: none is looked for again after it.
            const qsizetype found = noVBodyEndFrom >= 0 && from >= noVBodyEndFrom ? -1 : bytes.indexOf(kVBodyEnd, from);
            // Remembers the lowest offset from which the search failed: after a miss from 50, a
            // body starting at 80 isn't searched for. Otherwise many unclosed bodies would each
            // cost a scan to the end of the text.
            if (found < 0 && (noVBodyEndFrom < 0 || from < noVBodyEndFrom))
                noVBodyEndFrom = from;
            end = found < 0 ? from : found + kVBodyEnd.size() - 1;
            if (found >= 0) {
                // The body is taken as plain text and its lines are not read as properties.
                const QString body = QString::fromUtf8(bytes.mid(from, found - from));
                QVariantMap entry;
                if (body.startsWith(QLatin1String("Date:"))) {
                    const auto [date, rest] = VXXX2ElemsParser::separateDateLine(body);
                    entry.insert(QStringLiteral("Date"), date);
                    entry.insert(QStringLiteral("Message"), rest);
                } else {
                    entry.insert(QStringLiteral("Message"), body);
                }
                store(type, entry);
            }
        } else {
            // If the nested item fails, nothing is stored, but its end position still lets the
            // outer item go on behind it.
            VXXX2ElemsParser nested(bytes, lineStart, isVersion21, owner->_depth + 1);
            if (const auto nestedItem = nested.getItem())
                store(type, nestedItem->map());
            end = nested.nextPosition();
        }
        // An end of 0 means that the nested reader reached the last byte or was refused for its
        // depth; the rest is then skipped. Otherwise the offset goes back to the parser's count:
        // with base 100 and end 250, reading goes on at 151.
        parser->continueAt((end == 0 ? bytes.size() : end + 1) - base);
    }

    void handle(const QString& propertyName, const QVariantList& propertyParams,
                const QVariant& propertyValue) override
    {
        const bool isBegin = propertyName.compare(QLatin1String("BEGIN"), Qt::CaseInsensitive) == 0;
        const bool isEnd = propertyName.compare(QLatin1String("END"), Qt::CaseInsensitive) == 0;
        const QString word = isBegin || isEnd ? propertyValue.toString() : QString();
        // Whatever comes before the first BEGIN is dropped.
        if (!item) {
            if (isBegin) {
                item.emplace();
                owner->_vXXXType = word;
            }
            return;
        }
        if (isBegin) {
            beginNested(word);
        } else if (isEnd) {
            // The type words are compared with case, unlike BEGIN and END themselves: BEGIN:VCARD
            // is not closed by END:vcard.
            if (word == owner->_vXXXType) {
                if (word == QLatin1String("VCARD"))
                    item->finishVXItem();
            } else {
                QVLOG(qvlog::kXT, QStringLiteral("EndItem has a big problem: BEGIN:%1 is ended with END:%2\n")
                                      .arg(owner->_vXXXType, word));
                failed = true;
            }
            parser->stop();
        } else if (owner->_vXXXType == QLatin1String("VCARD")) {
            vcardreader::enterVCardData(*item, propertyName, propertyParams, propertyValue, isVersion21,
                                        reader);
        } else if (propertyValue.isValid()) {
            // A property that occurs twice keeps its last value, and its parameters are not
            // stored.
            item->map().insert(propertyName, propertyValue);
        }
    }
};

VXXX2ElemsParser::VXXX2ElemsParser(const QString& text, long long startingPos)
    : VXXX2ElemsParser(text.toUtf8(), startingPos, isVCard21(text))
{
}

// An offset outside the text is moved to its nearest end. QByteArray shares its data, so nested
// readers don't copy the text.
VXXX2ElemsParser::VXXX2ElemsParser(const QByteArray& bytes, long long startingPos, bool isVersion21, int depth)
    : _bytes(bytes)
    , _startingPos(std::clamp<long long>(startingPos, 0, bytes.size()))
    , _isVersion21(isVersion21)
    , _depth(depth)
{
}

std::optional<VCardDictionary> VXXX2ElemsParser::getItem()
{
    // Set before the depth check, so that a refused item reports 0 and beginNested skips the rest.
    _endPos = 0;
    if (_depth > kMaxNesting)
        return std::nullopt;
    ItemRun run(this, _isVersion21);
    CARD_Parser parser(vcardreader::readerPolicy(vcardreader::Reader::Item, _isVersion21));
    run.attach(parser);
    const int ok = parser.parse(_bytes.constData() + _startingPos, int(_bytes.size() - _startingPos), true);
    const long long last = parser.position() < 0 ? -1 : _startingPos + parser.position();
    // Stored before the checks for failure, because beginNested needs it for failed items too.
    // With 300 bytes and a start of 100, position 150 gives 250, while position 199 is the last
    // byte and gives 0.
    _endPos = last < 0 || last >= _bytes.size() - 1 ? 0 : last;
    if (!ok || run.failed || !run.item || parser.position() < 0)
        return std::nullopt;
    return run.item;
}

bool VXXX2ElemsParser::isCalendarType(const QString& word)
{
    static const QStringList types = {QStringLiteral("VCALENDAR"), QStringLiteral("VTODO"), QStringLiteral("VEVENT"),
                                      QStringLiteral("VTIMEZONE"), QStringLiteral("VFREEBUSY"),
                                      QStringLiteral("VJOURNAL")};
    return types.contains(word);
}

// Removes one line end only, be it CR, LF or both: "Date:x", CR LF, CR LF, "hi" leaves CR LF and
// "hi" as the rest.
std::pair<QString, QString> VXXX2ElemsParser::separateDateLine(const QString& body)
{
    qsizetype end = 0;
    while (end < body.size() && body.at(end) != u'\r' && body.at(end) != u'\n')
        ++end;
    qsizetype rest = end;
    if (rest < body.size() && body.at(rest) == u'\r')
        ++rest;
    if (rest < body.size() && body.at(rest) == u'\n')
        ++rest;
    return {body.left(end), body.mid(rest)};
}

QVariantList elemsForVXXXString(const QString& text)
{
    // Must come before the encoding, since positions refer to the joined text.
    const QString fixed = stringFixLineBreaks(text);
    const QByteArray bytes = fixed.toUtf8();
    const bool isVersion21 = isVCard21(fixed);
    QVariantList items;
    long long position = 0;
    while (true) {
        VXXX2ElemsParser reader(bytes, position, isVersion21);
        const auto item = reader.getItem();
        // The first item that can't be read ends the list; those before it are kept.
        if (!item)
            break;
        items.append(QVariantMap{{QStringLiteral("Type"), reader.itemType()}, {QStringLiteral("Element"), item->map()}});
        position = reader.nextPosition();
        // Without the test for 0 the loop would start again at the beginning. With 300 bytes and
        // position 294 only 5 bytes remain, and reading ends.
        if (position == 0 || bytes.size() - position - 1 < 7)
            break;
    }
    return items;
}
