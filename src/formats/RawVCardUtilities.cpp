/*
 * Edits vCard and vCalendar text without a full parse, by finding a property at a line start,
 * measuring its length and cutting or inserting there. Functions that remove or replace first cut
 * the text at the property, so the lengths they get from the end finders count from that property.
 * The base64 scanners and the decoder are templates, shared by thin overloads for text and for
 * bytes. A photo passes through flattening, JPEG, base64 and folding before addVCardItem inserts
 * it; reading one back uses findEndOfBase64 and the decoder.
 */
#include "formats/RawVCardUtilities.h"

#include "formats/CARD_Parser.h"
#include "formats/QuorNSStringVCardExtensions.h"

#include "foundation/ImageFileTypeCategory.h"

#include <QPainter>

namespace {

const QString kBegin = QStringLiteral("BEGIN:");
const QString kEnd = QStringLiteral("END:");
const QString kEndVCard = QStringLiteral("END:VCARD");
const QString kBase64Marker = QStringLiteral("BASE64");
const QString kPhotoProperty = QStringLiteral("PHOTO;");
const QString kPhotoLineStart = QLatin1String(kJPEGPhotoLineStart);
const QString kCRLF = QStringLiteral("\r\n");
const QString kCR = QStringLiteral("\r");
const QByteArray kQPEncoding = QByteArrayLiteral("ENCODING=QUOTED-PRINTABLE");

constexpr qsizetype kFirstBase64Line = 68;
// One less than the first line, since the folding blank takes a place: 1 + 67 is again 68
// characters.
constexpr qsizetype kFurtherBase64Line = 67;

bool isBreak(QChar c)
{
    return c == u'\r' || c == u'\n';
}

bool isBlankOrTab(QChar c)
{
    return c == u' ' || c == u'\t';
}

int base64Value(char16_t c)
{
    // The range test must come before the cast, which would otherwise cut U+0141 down to 0x41 and
    // read it as the letter A.
    return c < 0x80 ? CARD_Parser::Base64ToOrd(static_cast<unsigned char>(c)) : -1;
}

} // namespace

qsizetype findKeyWordBegin(const QString& keyword, const QString& text)
{
    if (keyword.isEmpty())
        return -1;
    qsizetype from = 0;
    for (;;) {
        const qsizetype at = text.indexOf(keyword, from);
        if (at < 0)
            return -1;
        if (at == 0 || isBreak(text.at(at - 1)))
            return at;
        // A hit in the middle of a line does not count; the search resumes one character later, so
        // that an overlapping occurrence is still found.
        from = at + 1;
    }
}

qsizetype findEndOfLogicalLine(const QString& text)
{
    const qsizetype length = text.size();
    for (qsizetype i = 0; i + 1 < length; ++i) {
        // Codes up to 32 cover blank, tab, CR and LF, so folded lines and empty lines stay with
        // the property. In "A\r\n\r\nB" the result is 5, the index of B.
        if (isBreak(text.at(i)) && text.at(i + 1).unicode() > 32)
            return i + 1;
    }
    return length;
}

qsizetype findEndOfContent(const QString& text)
{
    const qsizetype length = text.size();
    qsizetype i = 0;
    while (i < length) {
        if (!isBreak(text.at(i))) {
            ++i;
            continue;
        }
        qsizetype last = i;
        // CR LF is taken as one break, so that the character after the LF decides about folding.
        // In "A\r\n B\r\nC" the first break is folded and the result is 6, the second LF.
        if (text.at(i) == u'\r' && i + 1 < length && text.at(i + 1) == u'\n')
            last = i + 1;
        if (last + 1 < length && isBlankOrTab(text.at(last + 1))) {
            i = last + 1;                       // folded: the content goes on
            continue;
        }
        return last;
    }
    return length;
}

qsizetype findEndOfProperty(const QString& text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) == u':' || text.at(i) == u';')
            return i + 1;
    }
    return text.size();
}

QString findDataType(const QString& text)
{
    const qsizetype begin = findKeyWordBegin(kBegin, text);
    if (begin < 0)
        return {};
    const QString rest = text.mid(begin + kBegin.size());
    return rest.left(findEndOfContent(rest));
}

QString getCRLFUsage(const QString& text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!isBreak(text.at(i)))
            continue;
        if (i + 1 < text.size() && isBreak(text.at(i + 1)))
            return kCRLF;
        return kCR;
    }
    return kCRLF;
}

QString removeVCardItem(const QString& keyword, const QString& vCard)
{
    const qsizetype start = findKeyWordBegin(keyword, vCard);
    if (start < 0)
        return vCard;
    const QString rest = vCard.mid(start);
    const qsizetype lineEnd = findEndOfLogicalLine(rest);
    qsizetype end = lineEnd;
    // Base64 data may go on in lines that are not indented, where the logical line would end too
    // early. With the marker in the property's first logical line, the block scanner measures the
    // length instead.
    if (QStringView(rest).left(lineEnd).contains(kBase64Marker))
        end = findEndOfBase64(rest, isVCard21(vCard), true);
    QString result = vCard;
    // The second argument is a length; end serves as one because rest begins at start.
    result.remove(start, end);
    return result;
}

QString removeVCardProperty(const QString& keyword, const QString& vCard)
{
    const qsizetype start = findKeyWordBegin(keyword, vCard);
    if (start < 0)
        return vCard;
    QString result = vCard;
    // Just the name up to its first separator goes, while parameters and value stay: removing
    // "TEL" from "TEL;HOME:1" leaves "HOME:1".
    result.remove(start, findEndOfProperty(vCard.mid(start)));
    return result;
}

QString addVCardItem(const QString& item, const QString& vCard)
{
    const qsizetype at = findKeyWordBegin(kEndVCard, vCard);
    if (at < 0)
        return vCard;
    QString result = vCard;
    // The item goes in as it is and must bring its own line break, or END:VCARD would no longer
    // stand at a line start.
    result.insert(at, item);
    return result;
}

QString addVDataItem(const QString& text, const QString& item)
{
    const QString type = findDataType(text);
    if (type.isEmpty())
        return text;
    // The type keeps the CR of a CR LF ending, so the END line is matched together with its CR in
    // such a text.
    const qsizetype at = findKeyWordBegin(kEnd + type, text);
    if (at < 0)
        return text;
    QString result = text;
    result.insert(at, item);
    return result;
}

QString replaceVDataItem(const QString& keyword, const QString& text, const QString& newLine)
{
    const qsizetype start = findKeyWordBegin(keyword, text);
    // Without the property the new line is added before the END line, with the line ending the
    // text already uses.
    if (start < 0)
        return addVDataItem(text, newLine + getCRLFUsage(text));
    QString result = text;
    result.replace(start, findEndOfContent(text.mid(start)), newLine);
    return result;
}

namespace {

// The block scanners and the decoder read a text's characters or, in the
// readers, the bytes of a text as ISO Latin 1 characters: the same codes.
char16_t unitAt(QStringView text, qsizetype i)
{
    return text[i].unicode();
}

char16_t unitAt(QByteArrayView bytes, qsizetype i)
{
    // Going through unsigned char keeps bytes above 127 positive; a signed char would widen to a
    // code such as 0xFFE9 instead of 0xE9.
    return static_cast<unsigned char>(bytes[i]);
}

bool isBreakUnit(char16_t c)
{
    return c == u'\r' || c == u'\n';
}

template <typename View>
qsizetype indexOfColon(View text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (unitAt(text, i) == u':')
            return i;
    }
    return -1;
}

// Tells whether base64 lines start without indentation. The first deciding character wins: an "=",
// even one in the parameters, says no; two CRs in a row say yes; an LF is judged by the character
// after it. "PHOTO;BASE64:\nQUJD" gives true, since Q is above 47, and the same text with a blank
// after the LF gives false.
template <typename View>
bool motorolaStyle(View text)
{
    int crCount = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = unitAt(text, i);
        if (c == u'=')
            return false;
        if (c == u'\n') {
            if (i + 1 < text.size())
                return unitAt(text, i + 1) > 47;
            continue;
        }
        if (c == u'\r') {
            if (++crCount >= 2)
                return true;
            continue;
        }
        crCount = 0;
    }
    return false;
}

// Takes the data as running to the next CR: breaks right after the colon are skipped first, so
// that data starting on the following line is not taken for empty. A lone LF inside the data does
// not end it. The result lies past the whole run of closing breaks: ":QUJD\r\n\r\nEND" gives 9,
// the index of E.
template <typename View>
qsizetype endOfBase64forV30(View text, bool skipToColon)
{
    const qsizetype length = text.size();
    qsizetype i = 0;
    if (skipToColon) {
        i = indexOfColon(text);
        if (i < 0)
            return length;
        ++i;
    }
    while (i < length && isBreakUnit(unitAt(text, i)))
        ++i;
    while (i < length && unitAt(text, i) != u'\r')
        ++i;
    while (i < length && isBreakUnit(unitAt(text, i)))
        ++i;
    return i;
}

// Finds where a block ends by the first of three signs: an empty line, a line break followed by
// the start of another property, or the "=" fill characters. The length of the text is the answer
// when there is no colon to skip to or no sign appears. Text not of version 2.1 goes to the
// simpler scanner above.
template <typename View>
qsizetype endOfBase64(View text, bool isVersion21, bool skipToColon)
{
    if (!isVersion21)
        return endOfBase64forV30(text, skipToColon);
    const bool motorola = motorolaStyle(text);
    const qsizetype length = text.size();
    qsizetype i = 0;
    // Starting at the colon keeps an "=" among the parameters, as in "ENCODING=BASE64", from being
    // taken for fill characters.
    if (skipToColon) {
        i = indexOfColon(text);
        if (i < 0)
            return length;
    }
    int crCount = 0;
    for (; i < length; ++i) {
        const char16_t c = unitAt(text, i);
        if (c == u'\r') {
            // An LF does not reset the count, so the two CRs of "\r\n\r\n" add up to an empty
            // line, while a data character between two CRs starts the count anew.
            if (++crCount >= 2) {
                ++i;
                while (i < length && isBreakUnit(unitAt(text, i)))
                    ++i;
                return i;
            }
        } else if (c == u'\n') {
            if (i + 1 < length) {
                const char16_t next = unitAt(text, i + 1);
                // Where data lines are indented, an LF before a digit or letter means the next
                // property. In Motorola style data lines begin that way too, so there an LF ends
                // the block just when a CR follows.
                if (motorola ? next == u'\r' : next >= 48)
                    return i + 1;               // the LF is the block's last character
            }
        } else if (c == u'=') {
            // The breaks after the fill characters belong to the block: "QQ==\r\nEND" gives 6, the
            // index of E.
            while (i < length && (unitAt(text, i) == u'=' || isBreakUnit(unitAt(text, i))))
                ++i;
            return i;
        } else {
            crCount = 0;
        }
    }
    return length;
}

template <typename View>
QByteArray decodeBase64(View text)
{
    // Room for the full groups plus one more group, as the writes below go through a bare pointer
    // without a bounds check. Seven characters get 6 bytes of room and need 5.
    QByteArray result(text.size() / 4 * 3 + 3, Qt::Uninitialized);
    char* out = result.data();
    quint32 quantum = 0;
    int count = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = unitAt(text, i);
        if (c == u'=')
            break;                              // fill characters end the data
        const int value = base64Value(c);
        if (value < 0)
            continue;
        // Each character adds six bits, so four of them fill the 24 bits of three bytes.
        quantum = (quantum << 6) | quint32(value);
        if (++count == 4) {
            *out++ = char((quantum >> 16) & 0xFF);
            *out++ = char((quantum >> 8) & 0xFF);
            *out++ = char(quantum & 0xFF);
            quantum = 0;
            count = 0;
        }
    }
    // A last group of two or three characters, with or without its fill
    // characters, gives one or two bytes; a single character is no byte.
    if (count == 2) {
        *out++ = char((quantum >> 4) & 0xFF);
    } else if (count == 3) {
        *out++ = char((quantum >> 10) & 0xFF);
        *out++ = char((quantum >> 2) & 0xFF);
    }
    // Cuts the unused room off: "QUI=" reserves 6 bytes and keeps the two bytes of "AB".
    result.truncate(out - result.constData());
    return result;
}

} // namespace

bool isMotorolaStyle(const QString& text)
{
    return motorolaStyle(QStringView(text));
}

qsizetype findEndOfBase64forV30(const QString& text, bool skipToColon)
{
    return endOfBase64forV30(QStringView(text), skipToColon);
}

qsizetype findEndOfBase64forV30(QByteArrayView bytes, bool skipToColon)
{
    return endOfBase64forV30(bytes, skipToColon);
}

qsizetype findEndOfBase64(const QString& text, bool isVersion21, bool skipToColon)
{
    return endOfBase64(QStringView(text), isVersion21, skipToColon);
}

qsizetype findEndOfBase64(QByteArrayView bytes, bool isVersion21, bool skipToColon)
{
    return endOfBase64(bytes, isVersion21, skipToColon);
}

QImage flattenedImage(const QImage& image)
{
    QImage canvas(image.size(), QImage::Format_RGB32);
    // A new QImage has undefined pixels, and transparent parts of the source let the canvas show
    // through, so it must be filled before drawing.
    canvas.fill(Qt::white);
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(0, 0, image);
    painter.end();
    return canvas;
}

QString encodeDataToBase64(const QByteArray& data)
{
    return QString::fromLatin1(data.toBase64());
}

QByteArray decodeDataFromBase64(const QString& text)
{
    return decodeBase64(QStringView(text));
}

QByteArray decodeDataFromBase64(QByteArrayView bytes)
{
    return decodeBase64(bytes);
}

QString encodeData_quoted_printable(const QByteArray& data)
{
    static const char hex[] = "0123456789ABCDEF";
    QString result;
    result.reserve(data.size());
    for (const char byte : data) {
        const auto b = static_cast<unsigned char>(byte);
        // CR and LF are escaped as well, so the result is one unbroken line. The byte E9 becomes
        // "=E9" from its halves 14 and 9.
        if (b < 128 && b != '\r' && b != '\n' && b != '=') {
            result.append(QChar(b));
        } else {
            result.append(u'=');
            result.append(QChar(hex[b >> 4]));
            result.append(QChar(hex[b & 0x0F]));
        }
    }
    return result;
}

QString formatBase64(const QString& text, const QString& lineEnd)
{
    // A short text also gets no line end, which addPhotoData has to make up for.
    if (text.size() < kFirstBase64Line)
        return text;
    QString result;
    result.reserve(text.size() + text.size() / kFurtherBase64Line * (lineEnd.size() + 1) + 4);
    result.append(text.left(kFirstBase64Line));
    result.append(lineEnd);
    // 200 characters become pieces of 68, 67 and 65, the last two behind a blank.
    for (qsizetype at = kFirstBase64Line; at < text.size(); at += kFurtherBase64Line) {
        result.append(u' ');
        result.append(text.mid(at, kFurtherBase64Line));
        result.append(lineEnd);
    }
    return result;
}

QString addPhotoData(const QByteArray& jpegData, const QString& vCard)
{
    // The property name and parameters take part in the folding: they are 32 characters, which
    // leaves 36 of base64 on the first line.
    QString line = formatBase64(kPhotoLineStart + encodeDataToBase64(jpegData));
    // Folded text already ends in CR LF; a second one would put an empty line into the card.
    if (!line.endsWith(kCRLF))
        line.append(kCRLF);
    return addVCardItem(line, vCard);
}

QString addPhotoItem(const QImage& image, const QString& vCard, int byteLimit)
{
    if (image.isNull())
        return vCard;
    QImage current = flattenedImage(image);
    QByteArray jpeg = JPEGRepresentation(current);
    if (jpeg.isEmpty())
        return vCard;
    // A limit of 0 or less means no limit. Each round scales the previous, already smaller image,
    // so the sides keep falling until the JPEG fits or the minimum stops the loop. From 14 by 14
    // the next size would be 11 by 11, below 12, and the card is returned unchanged.
    while (byteLimit > 0 && jpeg.size() > byteLimit) {
        const int width = int(current.width() * kPhotoShrink);
        const int height = int(current.height() * kPhotoShrink);
        if (width < kMinPhotoSide || height < kMinPhotoSide)
            return vCard;                       // cannot fit: no photo at all
        current = current.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        jpeg = JPEGRepresentation(current);
        if (jpeg.isEmpty())
            return vCard;
    }
    return addPhotoData(jpeg, vCard);
}

QByteArray getImageDataVCard(const QString& vCard)
{
    const qsizetype start = findKeyWordBegin(kPhotoProperty, vCard);
    if (start < 0)
        return {};
    const QString rest = vCard.mid(start);
    const qsizetype colon = rest.indexOf(u':');
    if (colon < 0)
        return {};
    // The length counts from the start of the property, as colon does, so the two can be
    // subtracted below.
    const qsizetype end = findEndOfBase64(rest, isVCard21(vCard), true);
    if (end <= colon)
        return QByteArray("");
    // The piece may still hold folding and closing line breaks, which the decoder ignores.
    return decodeDataFromBase64(rest.mid(colon + 1, end - colon - 1));
}

QImage getImageFromVCard(const QString& vCard)
{
    const QByteArray data = getImageDataVCard(vCard);
    if (data.isEmpty())
        return {};
    return QImage::fromData(data);
}

bool bufferContainsQPEncoding(const char* bytes, qsizetype length)
{
    if (!bytes || length <= 0)
        return false;
    return QByteArrayView(bytes, length).contains(kQPEncoding);
}

// Joins quoted-printable lines that were split by a soft break and copies the other bytes as they
// are, line breaks included. The output itself shows whether a line ends in "=", and lineStart
// marks where the search for the encoding begins. "ENCODING=QUOTED-PRINTABLE:ab=\r\ncd\r\n"
// becomes "ENCODING=QUOTED-PRINTABLE:abcd\r\n".
QByteArray fixLineBreaks(const QByteArray& vCardData)
{
    const qsizetype length = vCardData.size();
    QByteArray out;
    out.reserve(length);
    qsizetype lineStart = 0;        // in out: where the current property line began
    qsizetype searchedTo = 0;       // in out: the marker was looked for up to here
    bool lineIsQP = false;
    for (qsizetype i = 0; i < length; ++i) {
        const char c = vCardData.at(i);
        if (c != '\r' && c != '\n') {
            out.append(c);
            continue;
        }
        qsizetype breakLength = 1;
        if (i + 1 < length) {
            const char next = vCardData.at(i + 1);
            // CR LF and LF CR are one break; two equal characters are two breaks, the second being
            // an empty line.
            if ((c == '\r' && next == '\n') || (c == '\n' && next == '\r'))
                breakLength = 2;
        }
        if (out.endsWith('=')) {
            // A base64 line can end in "=" too, so the encoding must be named in the line before
            // the break may go. Once found, the answer holds for the further pieces joined to that
            // line.
            if (!lineIsQP) {
                // The encoding's words in any case ("ENCODING=quoted-printable").
                const qsizetype from = qMax(lineStart, searchedTo - kQPEncoding.size());
                lineIsQP = QByteArrayView(out).sliced(from).toByteArray().toUpper().contains(kQPEncoding);
                searchedTo = out.size();
            }
            if (lineIsQP) {
                out.chop(1);                    // soft break: "=" and the break go
                // One less than the break, because the loop adds the last step itself.
                i += breakLength - 1;
                continue;
            }
        }
        out.append(vCardData.constData() + i, breakLength);
        i += breakLength - 1;
        // A hard break starts a new line, so the encoding of one property is not carried over to
        // the next.
        lineStart = out.size();
        searchedTo = lineStart;
        lineIsQP = false;
    }
    return out;
}
