#include "formats/VCardReaderMapping.h"

#include "formats/RawVCardUtilities.h"
#include "formats/VCardEncoding.h"
#include "platform/TextEncoding.h"

#include <QByteArrayView>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <optional>
#include <utility>

// The readers' values: the character set a parameter list names, a value's
// bytes as text or data, and the collector that hands each property on.
namespace vcardreader {

namespace {

bool isAscii(const QByteArray& bytes)
{
    return std::all_of(bytes.cbegin(), bytes.cend(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

QString normalizedCharsetName(const QString& charset)
{
    QString name = charset.toUpper();
    name.remove(u'-');
    name.remove(u'_');
    return name;
}

// Whether a file's text is already read in the set: Windows-1252, or Mac OS
// Roman (a file that names it is read so).
bool isFileTextSet(const QString& charset)
{
    const QString name = normalizedCharsetName(charset);
    return name == QLatin1String("WINDOWS1252") || name == QLatin1String("CP1252") || name == QLatin1String("MACINTOSH")
        || name == QLatin1String("MACROMAN") || name == QLatin1String("XMACROMAN");
}

// A character set that reads every byte below 128 as that ASCII character,
// without shift states: UTF-8, ASCII, the ISO 8859 parts, the Windows code
// pages 1250 to 1258.
bool keepsAscii(const QString& charset)
{
    const QString name = normalizedCharsetName(charset);
    if (name == QLatin1String("UTF8") || name == QLatin1String("ASCII") || name == QLatin1String("USASCII"))
        return true;
    for (const QLatin1String prefix : {QLatin1String("ISO8859"), QLatin1String("WINDOWS125"), QLatin1String("CP125")}) {
        if (name.size() > prefix.size() && name.startsWith(prefix)) {
            const QStringView rest = QStringView(name).mid(prefix.size());
            return std::all_of(rest.begin(), rest.end(), [](QChar c) { return c >= u'0' && c <= u'9'; })
                && (prefix == QLatin1String("ISO8859") || rest.size() == 1);
        }
    }
    return false;
}

// UTF-8 bytes as text, read and checked in one pass; nullopt when they are
// no UTF-8 as QUtf8 tells it (a byte out of place, an overlong form, a
// surrogate, a code point past U+10FFFF or a sequence cut off at the end).
std::optional<QString> utf8Text(QByteArrayView bytes)
{
    QString text(bytes.size(), Qt::Uninitialized);
    char16_t* const begin = reinterpret_cast<char16_t*>(text.data());
    char16_t* out = begin;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* const end = p + bytes.size();
    const auto follows = [&p, end](std::ptrdiff_t count) {
        if (end - p <= count)
            return false;
        for (std::ptrdiff_t i = 1; i <= count; ++i) {
            if ((p[i] & 0xC0) != 0x80)
                return false;
        }
        return true;
    };
    while (p < end) {
        const unsigned char b = *p;
        if (b < 0x80) {
            *out++ = b;
            ++p;
        } else if (b >= 0xC2 && b <= 0xDF && follows(1)) {
            *out++ = char16_t(((b & 0x1F) << 6) | (p[1] & 0x3F));
            p += 2;
        } else if (b >= 0xE0 && b <= 0xEF && follows(2)) {
            const char32_t c = char32_t(((b & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F));
            if (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF))
                return std::nullopt;
            *out++ = char16_t(c);
            p += 3;
        } else if (b >= 0xF0 && b <= 0xF4 && follows(3)) {
            const char32_t c = char32_t(((b & 0x07) << 18) | ((p[1] & 0x3F) << 12) | ((p[2] & 0x3F) << 6)
                                        | (p[3] & 0x3F));
            if (c < 0x10000 || c > 0x10FFFF)
                return std::nullopt;
            *out++ = QChar::highSurrogate(c);
            *out++ = QChar::lowSurrogate(c);
            p += 4;
        } else {
            return std::nullopt;
        }
    }
    text.truncate(out - begin);
    return text;
}

// Bytes in a known character set as text; nullopt when they are not text in
// that set. The common sets are read without opening a converter.
std::optional<QString> decodeInCharset(const QByteArray& bytes, const Charset& charset)
{
    if (charset.keepsAscii && isAscii(bytes))
        return QString::fromLatin1(bytes);
    // Qt's reading drops a leading byte-order mark, which the converter keeps.
    if (charset.isUtf8 && !bytes.startsWith("\xEF\xBB\xBF"))
        return utf8Text(bytes);
    return platform::text::decode(bytes, charset.name.toLatin1().constData());
}

} // namespace

Charset charsetOf(const QVariantList& params)
{
    return charsetNamed(getEncoding(params));
}

Charset charsetNamed(const QString& name)
{
    Charset charset;
    charset.name = name;
    if (!charset.name.isEmpty()) {
        charset.keepsAscii = keepsAscii(charset.name);
        charset.isUtf8 = normalizedCharsetName(charset.name) == QLatin1String("UTF8");
    }
    return charset;
}

QVariant propertyValue(const QByteArray& bytes, int encoding, const QVariantList& params, Reader reader)
{
    return propertyValue(bytes, encoding, charsetOf(params), reader);
}

QVariant propertyValue(const QByteArray& bytes, int encoding, const Charset& charset, Reader reader)
{
    if (encoding == CARD_Parser::Base64)
        return decodeDataFromBase64(QByteArrayView(bytes));
    if (encoding == CARD_Parser::QuotedPrintable) {
        // ISO Latin 1 maps each byte to the character of its code, as does
        // every set that keeps ASCII for ASCII bytes.
        if (charset.name.isEmpty())
            return textOfUnnamedBytes(bytes);
        const auto value = decodeInCharset(bytes, charset);
        return value ? QVariant(*value) : QVariant();
    }
    const QString value = QString::fromUtf8(bytes);
    // An imported file that is no UTF-8 is read as Windows-1252 (see
    // decodeFileText): a value in a set its CHARSET names is read again from
    // those bytes. ASCII reads the same in a set that keeps it.
    if (reader == Reader::Import && !charset.name.isEmpty() && !(charset.keepsAscii && isAscii(bytes))
        && !isFileTextSet(charset.name)) {
        if (const auto original = windows1252Bytes(value)) {
            if (const auto reread = decodeInCharset(*original, charset))
                return *reread;
        }
    }
    return value;
}

PropertyCollector::PropertyCollector(Reader reader, bool isVersion21) : reader(reader), isVersion21(isVersion21)
{
}

void PropertyCollector::attach(CARD_Parser& cardParser)
{
    parser = &cardParser;
    cardParser.setUserData(this);
    cardParser.setPropHandler(onProperty);
    cardParser.setDataHandler(onData);
}

const PropertyCollector::KeptParams& PropertyCollector::keptParamList(const char** params)
{
    // The parameters as one key that reads back unambiguously: each name ended
    // by a NUL (which no name holds), then 1, the value and a NUL, or 2 for a
    // parameter without value.
    _paramKey.clear();
    for (int i = 0; params && params[i]; i += 2) {
        _paramKey.append(params[i]).push_back('\0');
        if (params[i + 1]) {
            _paramKey.push_back('\1');
            _paramKey.append(params[i + 1]).push_back('\0');
        } else {
            _paramKey.push_back('\2');
        }
    }
    const std::size_t used = std::min(_keptParamCount, kKeptParamLists);
    for (std::size_t i = 0; i < used; ++i) {
        if (_keptParams[i].key == _paramKey)
            return _keptParams[i];
    }
    // A new list takes the place of the oldest.
    KeptParams& kept = _keptParams[_keptParamCount++ % kKeptParamLists];
    kept.key = _paramKey;
    kept.list = paramList(params);
    kept.charset = charsetOf(kept.list);
    if (kept.charset.name.isEmpty())
        kept.charset = _fallback;
    return kept;
}

const QString& PropertyCollector::keptText(KeptTexts& table, const char* bytes, std::size_t length)
{
    // Two slots may hold a text, picked by an FNV-1a hash of its bytes; a new
    // text replaces one of them, chosen by a third part of the hash.
    std::uint32_t hash = 2166136261u;
    for (std::size_t i = 0; i < length; ++i)
        hash = (hash ^ static_cast<unsigned char>(bytes[i])) * 16777619u;
    const std::size_t slots[2] = {hash % kKeptTexts, (hash >> 16) % kKeptTexts};
    for (const std::size_t slot : slots) {
        const KeptText& kept = table[slot];
        if (kept.bytes.size() == length && kept.bytes.compare(0, length, bytes, length) == 0)
            return kept.text;
    }
    KeptText& kept = table[slots[(hash >> 8) & 1]];
    kept.bytes.assign(bytes, length);
    kept.text = QString::fromUtf8(bytes, qsizetype(length));
    return kept.text;
}

void PropertyCollector::onProperty(void* userData, const char* name, const char** params)
{
    auto* self = static_cast<PropertyCollector*>(userData);
    // Nothing the tables hold is replaced before the value's end mark: the
    // tokenizer hands on no other property before it.
    self->_name = &keptText(self->_keptNames, name, std::strlen(name));
    if (!params || !params[0]) {
        // Most properties have no parameters: no list and the fall-back set.
        static const QVariantList none;
        self->_params = &none;
        self->_charset = &self->_fallback;
    } else {
        const KeptParams& kept = self->keptParamList(params);
        self->_params = &kept.list;
        self->_charset = &kept.charset;
    }
    if (!self->_value.isEmpty())
        self->_value.resize(0);
    self->_piece = QByteArrayView();
    self->_inPieces = false;
    self->_encoding = self->parser->encoding();
}

void PropertyCollector::onData(void* userData, const char* data, int length)
{
    auto* self = static_cast<PropertyCollector*>(userData);
    if (data) {
        // A value in one piece is read where the tokenizer holds it (its
        // bytes stay until the end mark); a second piece joins a copy.
        if (!self->_inPieces && self->_piece.isNull()) {
            self->_piece = QByteArrayView(data, length);
            return;
        }
        if (!self->_inPieces) {
            self->_value.append(self->_piece);
            self->_inPieces = true;
        }
        self->_value.append(data, length);
        return;
    }
    const QByteArrayView piece = std::exchange(self->_piece, QByteArrayView());
    const bool inPieces = std::exchange(self->_inPieces, false);
    const QString* const name = std::exchange(self->_name, nullptr);
    if (!name || name->isEmpty()) {
        if (!self->_value.isEmpty())
            self->_value.resize(0);
        return;
    }
    // The bytes are not copied: nothing below keeps them past this call.
    const QByteArray bytes = inPieces ? QByteArray::fromRawData(self->_value.constData(), self->_value.size())
                                      : QByteArray::fromRawData(piece.data(), piece.size());
    // A short plain value without a character set is its UTF-8 text, as
    // propertyValue reads it.
    const QVariantList& params = *self->_params;
    const Charset& charset = *self->_charset;
    if (!bytes.isEmpty() && bytes.size() <= kShortValue && (charset.name.isEmpty() || self->reader != Reader::Import)
        && (self->_encoding == CARD_Parser::NoEncoding || self->_encoding == CARD_Parser::EightBit))
        self->handle(*name, params, keptText(self->_keptValues, bytes.constData(), std::size_t(bytes.size())));
    else
        self->handle(*name, params, propertyValue(bytes, self->_encoding, charset, self->reader));
    if (!self->_value.isEmpty())
        self->_value.resize(0); // the buffer is kept for the next value
}

} // namespace vcardreader
