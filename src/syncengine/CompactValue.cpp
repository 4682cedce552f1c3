#include "syncengine/CompactValue.h"

#include "platform/FileIO.h"
#include "platform/PropertyList.h"

#include <QtCore/qcborcommon.h>
#include <QDateTime>
#include <QHash>
#include <QVariantList>
#include <QVariantMap>
#include <QtCore/qfloat16.h>

#include <algorithm>
#include <cstring>
#include <limits>

namespace platform::syncengine {

namespace {

// RFC 8949 self-described CBOR: no property list starts with these bytes.
constexpr char kCompactMagic[] = "\xD9\xD9\xF7";
constexpr int kCompactMaxDepth = 512;

// Writes CBOR straight into a byte array, in the forms QCborStreamWriter
// chooses (the shortest head for a count or an integer, a double as eight
// bytes), without its device and a write call per head: a state of ten
// thousand cards is encoded in a few milliseconds.
class CompactWriter {
public:
    explicit CompactWriter(QByteArray& bytes)
        : m_bytes(bytes)
    {
    }

    // A head: the major type (0-7) and its argument in the shortest form.
    void head(quint8 major, quint64 argument)
    {
        const char type = char(major << 5);
        if (argument < 24) {
            m_bytes.append(char(type | char(argument)));
            return;
        }
        int size = argument <= 0xFF ? 1 : argument <= 0xFFFF ? 2 : argument <= 0xFFFFFFFFu ? 4 : 8;
        m_bytes.append(char(type | char(size == 1 ? 24 : size == 2 ? 25 : size == 4 ? 26 : 27)));
        for (int shift = 8 * (size - 1); shift >= 0; shift -= 8)
            m_bytes.append(char((argument >> shift) & 0xFF));
    }
    void integer(qint64 value)
    {
        if (value >= 0)
            head(0, quint64(value));
        else
            head(1, ~quint64(value));
    }
    void text(const QString& value)
    {
        bool ascii = true;
        for (const QChar c : value) {
            if (c.unicode() >= 0x80) {
                ascii = false;
                break;
            }
        }
        if (!ascii) {
            const QByteArray utf8 = value.toUtf8();
            head(3, quint64(utf8.size()));
            m_bytes.append(utf8);
            return;
        }
        head(3, quint64(value.size()));
        const qsizetype at = m_bytes.size();
        makeRoom(value.size());
        m_bytes.resize(at + value.size());
        char* out = m_bytes.data() + at;
        for (const QChar c : value)
            *out++ = char(c.unicode());
    }
    void data(const QByteArray& value)
    {
        head(2, quint64(value.size()));
        m_bytes.append(value);
    }
    void simple(quint8 value) { m_bytes.append(char(0xE0 | value)); }
    void real(double value)
    {
        quint64 bits;
        std::memcpy(&bits, &value, sizeof bits);
        m_bytes.append(char(0xFB));
        for (int shift = 56; shift >= 0; shift -= 8)
            m_bytes.append(char((bits >> shift) & 0xFF));
    }

private:
    // Room for more bytes, the buffer doubling as it grows: a resize alone
    // may grow it by as much as it is asked for, and a state of megabytes
    // would be copied at every text.
    void makeRoom(qsizetype more)
    {
        const qsizetype needed = m_bytes.size() + more;
        if (needed > m_bytes.capacity())
            m_bytes.reserve(std::max(needed, 2 * m_bytes.capacity()));
    }

    QByteArray& m_bytes;
};

bool writeCompact(CompactWriter& out, const QVariant& value, int depth)
{
    if (depth > kCompactMaxDepth)
        return false;
    switch (value.typeId()) {
    case QMetaType::UnknownType:
        out.simple(22);   // null
        return true;
    case QMetaType::QString:
        out.text(*static_cast<const QString*>(value.constData()));
        return true;
    case QMetaType::QByteArray:
        out.data(*static_cast<const QByteArray*>(value.constData()));
        return true;
    case QMetaType::Bool:
        out.simple(value.toBool() ? 21 : 20);
        return true;
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::SChar:
        out.integer(qint64(value.toLongLong()));
        return true;
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
    case QMetaType::UChar:
        out.head(0, quint64(value.toULongLong()));
        return true;
    case QMetaType::Double:
    case QMetaType::Float:
        out.real(value.toDouble());
        return true;
    case QMetaType::QDateTime: {
        const QDateTime date = value.toDateTime();
        if (!date.isValid())
            return false;
        const qint64 ms = date.toMSecsSinceEpoch();
        out.head(6, quint64(QCborKnownTags::UnixTime_t));
        if (ms % 1000 == 0)
            out.integer(ms / 1000);
        else
            out.real(double(ms) / 1000.0);
        return true;
    }
    case QMetaType::QStringList: {
        const QStringList& list = *static_cast<const QStringList*>(value.constData());
        out.head(4, quint64(list.size()));
        for (const QString& s : list)
            out.text(s);
        return true;
    }
    case QMetaType::QVariantList: {
        const QVariantList& list = *static_cast<const QVariantList*>(value.constData());
        out.head(4, quint64(list.size()));
        for (const QVariant& item : list) {
            if (!writeCompact(out, item, depth + 1))
                return false;
        }
        return true;
    }
    case QMetaType::QVariantMap: {
        const QVariantMap& map = *static_cast<const QVariantMap*>(value.constData());
        out.head(5, quint64(map.size()));
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            out.text(it.key());
            if (!writeCompact(out, it.value(), depth + 1))
                return false;
        }
        return true;
    }
    case QMetaType::QVariantHash: {
        // In key order, as the map it is read back as.
        const QVariantMap map = value.toMap();
        return writeCompact(out, map, depth);
    }
    default:
        return false;
    }
}

// What a value costs once read, beyond its text or data: a QVariant (or the
// list slot holding one), a map entry (its node and key), the heap block of
// a text, data, list or map.
constexpr qint64 kValueCost = 32;
constexpr qint64 kMapEntryCost = 64;
constexpr qint64 kBlockCost = 32;

// A date's seconds from the epoch: to the end of 9999, and as far before 1970.
constexpr qint64 kMaxDateSeconds = 253402300799LL;

// Whether bytes are well-formed UTF-8 (RFC 3629: no overlong form, no
// surrogate, nothing above U+10FFFF), as the text reader checks them; units:
// the UTF-16 code units they come to.
bool isUtf8(const unsigned char* p, qint64 n, qint64* units)
{
    qint64 count = 0;
    qint64 i = 0;
    while (i < n) {
        // Eight bytes of ASCII at a time.
        while (i + 8 <= n) {
            quint64 word;
            std::memcpy(&word, p + i, 8);
            if (word & 0x8080808080808080ULL)
                break;
            i += 8;
            count += 8;
        }
        if (i >= n)
            break;
        const unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            ++count;
            continue;
        }
        int extra = 0;
        unsigned lowest = 0;
        unsigned highest = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
            lowest = 0x80;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            lowest = c == 0xE0 ? 0xA0 : 0x80;
            highest = c == 0xED ? 0x9F : 0xBF;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            lowest = c == 0xF0 ? 0x90 : 0x80;
            highest = c == 0xF4 ? 0x8F : 0xBF;
        } else {
            return false;
        }
        if (n - i <= extra)
            return false;
        if (p[i + 1] < lowest || p[i + 1] > highest)
            return false;
        for (int k = 2; k <= extra; ++k) {
            if ((p[i + k] & 0xC0) != 0x80)
                return false;
        }
        i += extra + 1;
        count += extra == 3 ? 2 : 1;
    }
    if (units)
        *units = count;
    return true;
}

// Reads the compact form in one of two passes: the first only counts what
// the value would take (building no text, data or container), the second,
// once that is within the bounds, builds it. Both check the same things.
// The CBOR is read straight from the bytes: a value read through unbuilt
// costs no allocation.
class CompactReader {
public:
    enum class Pass { Count, Build };

    // Where each value left unbuilt ends, by where it begins: the count pass
    // finds them, so the build pass steps over them instead of reading them
    // through a second time.
    using LeftEnds = QHash<qint64, qint64>;

    // left: the values the build pass leaves unbuilt; the count pass given
    // left and leftEnds notes where they end in it, the build pass given
    // the same steps over them (one it finds none for is read through,
    // checked and counted as any other, without building it).
    // span: the value read (past the magic tag when none).
    CompactReader(const QByteArray& bytes, Pass pass, const CompactBounds& bounds,
                  const CompactLeftValues* left = nullptr, std::optional<CompactSpan> span = std::nullopt,
                  const CompactEntries* entries = nullptr, LeftEnds* leftEnds = nullptr)
        : m_bytes(bytes), m_data(reinterpret_cast<const unsigned char*>(bytes.constData())),
          m_begin(span ? span->from : 3), m_size(span ? span->from + span->size : bytes.size()),
          m_build(pass == Pass::Build), m_bounds(bounds.forInput(m_size - m_begin)), m_left(left), m_entries(entries),
          m_leftEnds(leftEnds)
    {
    }

    QVariant read(QString* error)
    {
        m_at = m_begin;
        QVariant value = m_at < m_size ? item(0) : fail(QStringLiteral("truncated or no value"));
        if (!m_failed && m_at != m_size)
            fail(QStringLiteral("bytes after the value"));
        if (m_failed) {
            if (error)
                *error = m_why;
            return {};
        }
        return value;
    }

    bool failed() const { return m_failed; }
    CompactCost cost() const { return {m_values, m_decodedBytes}; }

private:
    enum Major { UnsignedInteger, NegativeInteger, ByteArray, String, Array, Map, Tag, Simple };

    // The head of the item at m_at, which is not moved.
    struct Head {
        int major = 0;
        int info = 0;
        quint64 argument = 0;   // a length, count, number or tag
        bool lengthKnown = true;
        qint64 size = 0;   // of the head, in bytes
    };

    QVariant fail(const QString& why)
    {
        if (!m_failed)
            m_why = why;
        m_failed = true;
        return {};
    }

    // Reads the head at m_at: false (failed) when it is cut short or
    // malformed.
    bool head(Head& h)
    {
        if (m_at >= m_size) {
            fail(QStringLiteral("truncated or no value"));
            return false;
        }
        const unsigned char first = m_data[m_at];
        h.major = first >> 5;
        h.info = first & 0x1f;
        h.lengthKnown = true;
        h.size = 1;
        if (h.info < 24) {
            h.argument = quint64(h.info);
            return true;
        }
        if (h.info == 31) {
            // Indefinite: texts, data, arrays and maps; the break of a
            // float's major type is no item.
            if (h.major < ByteArray || h.major == Tag || h.major == Simple) {
                fail(QStringLiteral("truncated or no value"));
                return false;
            }
            h.lengthKnown = false;
            h.argument = 0;
            return true;
        }
        if (h.info > 27) {
            fail(QStringLiteral("truncated or no value"));
            return false;
        }
        const int bytes = 1 << (h.info - 24);
        if (m_size - m_at - 1 < bytes) {
            fail(QStringLiteral("truncated or no value"));
            return false;
        }
        quint64 value = 0;
        for (int i = 1; i <= bytes; ++i)
            value = (value << 8) | m_data[m_at + i];
        h.argument = value;
        h.size = 1 + bytes;
        return true;
    }

    // Each value read, map keys included, counts against the bounds with
    // what it costs once read.
    bool counted(qint64 bytes)
    {
        if (++m_values > m_bounds.values) {
            fail(QStringLiteral("more values than a stored value may hold"));
            return false;
        }
        if ((m_values & kValuesBetweenStopChecks) == 0 && m_bounds.stop
            && m_bounds.stop->load(std::memory_order_relaxed)) {
            fail(QStringLiteral("stopped"));
            return false;
        }
        return spent(kValueCost + bytes);
    }
    bool spent(qint64 bytes)
    {
        m_decodedBytes += bytes;
        if (m_decodedBytes > m_bounds.decodedBytes) {
            fail(QStringLiteral("more than a stored value may take once read"));
            return false;
        }
        return true;
    }

    // The bytes from the item at m_at to the end.
    qint64 left() const { return m_size - m_at; }

    // Whether a container that says it holds count entries of at least
    // entryBytes bytes each fits in the bytes left.
    bool fitsInWhatIsLeft(quint64 count, quint64 entryBytes) const
    {
        return left() >= 0 && count <= quint64(left()) / entryBytes;
    }

    // One chunk of a text or data whose head h is at m_at: checked (a text
    // must be UTF-8), m_at moved past it, built into out in the build pass.
    bool chunk(const Head& h, bool isText, QString* text, QByteArray* data, qint64* units)
    {
        if (h.argument > quint64(m_size - m_at - h.size)) {
            fail(isText ? QStringLiteral("a broken text") : QStringLiteral("broken data"));
            return false;
        }
        const unsigned char* from = m_data + m_at + h.size;
        const qint64 length = qint64(h.argument);
        if (isText && !isUtf8(from, length, units)) {
            fail(QStringLiteral("a broken text"));
            return false;
        }
        if (!isText && units)
            *units = length;
        if (m_build) {
            const char* chars = reinterpret_cast<const char*>(from);
            if (isText)
                text->append(QString::fromUtf8(chars, length));
            else
                data->append(chars, length);
        }
        m_at += h.size + length;
        return true;
    }

    // A text or data: its length checked against the bytes left before
    // anything is read, counted (a text at two bytes a UTF-8 byte, an upper
    // bound), then read in the second pass and read through in the first.
    QVariant textOrData(const Head& h, bool isText, qint64 extra, bool isKey = false)
    {
        QString s;
        QByteArray b;
        if (h.lengthKnown) {
            const quint64 length = h.argument;
            if (!fitsInWhatIsLeft(length, 1))
                return fail(isText ? QStringLiteral("a text longer than the bytes left")
                                   : QStringLiteral("data longer than the bytes left"));
            if (!counted(extra + (length ? kBlockCost + qint64(length) * (isText ? 2 : 1) : 0)))
                return {};
            // Map keys repeat (each card of a state has the same ones): in a
            // value of many, a key read before is shared, not decoded again.
            // A small value (one record) reads without the table.
            const bool shared = isKey && m_build && ++m_keysRead > kKeysBeforeSharing && length <= kSharedKeyLength
                && length <= quint64(m_size - m_at - h.size);
            const QByteArray raw = shared ? QByteArray::fromRawData(reinterpret_cast<const char*>(m_data + m_at + h.size),
                                                                    qsizetype(length))
                                          : QByteArray();
            if (shared) {
                if (const auto known = m_keys.constFind(raw); known != m_keys.cend()) {
                    m_at += h.size + qint64(length);
                    return *known;
                }
            }
            if (!chunk(h, isText, &s, &b, nullptr))
                return {};
            if (shared && m_keys.size() < kSharedKeys)
                m_keys.insert(QByteArray(raw.constData(), raw.size()), s);
        } else {
            if (!counted(extra))
                return {};
            m_at += h.size;
            const int major = isText ? String : ByteArray;
            for (;;) {
                if (m_at >= m_size)
                    return fail(isText ? QStringLiteral("a broken text") : QStringLiteral("broken data"));
                if (m_data[m_at] == 0xff) {
                    ++m_at;
                    break;
                }
                Head piece;
                if (!head(piece))
                    return {};
                if (piece.major != major || !piece.lengthKnown)
                    return fail(isText ? QStringLiteral("a broken text") : QStringLiteral("broken data"));
                qint64 units = 0;
                if (!chunk(piece, isText, &s, &b, &units))
                    return {};
                // A text of chunks is counted as they come.
                if (!spent(kBlockCost + (isText ? 2 * units : units)))
                    return {};
            }
        }
        if (!m_build)
            return {};
        if (isText)
            return s;
        return b;
    }

    // An item inside a container: there must be one.
    QVariant element(int depth, qint64 extra)
    {
        if (m_at >= m_size)
            return fail(QStringLiteral("a container shorter than it says"));
        return item(depth, extra);
    }

    QVariant item(int depth, qint64 extra = 0)
    {
        if (m_failed)
            return {};
        if (depth > kCompactMaxDepth)
            return fail(QStringLiteral("nested too deeply"));
        Head h;
        if (!head(h))
            return {};
        switch (h.major) {
        case ByteArray:
            return textOrData(h, false, extra);
        case String:
            return textOrData(h, true, extra);
        default:
            break;
        }
        if (!counted(extra))
            return {};
        switch (h.major) {
        case UnsignedInteger: {
            m_at += h.size;
            if (h.argument > quint64(std::numeric_limits<qint64>::max()))
                return QVariant(qulonglong(h.argument));
            return QVariant(qlonglong(h.argument));
        }
        case NegativeInteger: {
            m_at += h.size;
            // -1 - n must fit: n at most 2^63 - 1.
            if (h.argument > quint64(std::numeric_limits<qint64>::max()))
                return fail(QStringLiteral("an integer outside 64 bits"));
            return QVariant(qlonglong(-qint64(h.argument) - 1));
        }
        case Array: {
            if (!h.lengthKnown)
                return fail(QStringLiteral("an array of unknown length"));
            QVariantList list;
            const quint64 count = h.argument;
            if (!fitsInWhatIsLeft(count, 1))
                return fail(QStringLiteral("an array longer than the bytes left"));
            if (count > 0 && !spent(kBlockCost))
                return {};
            m_at += h.size;
            for (quint64 i = 0; i < count && !m_failed; ++i) {
                QVariant value = element(depth + 1, 0);
                if (m_build)
                    list.append(std::move(value));
            }
            if (m_failed)
                return fail(QStringLiteral("a broken array"));
            return list;
        }
        case Map: {
            if (!h.lengthKnown)
                return fail(QStringLiteral("a map of unknown length"));
            QVariantMap map;
            const quint64 count = h.argument;
            if (!fitsInWhatIsLeft(count, 2))
                return fail(QStringLiteral("a map longer than the bytes left"));
            if (count > 0 && !spent(kBlockCost))
                return {};
            m_at += h.size;
            for (quint64 i = 0; i < count && !m_failed; ++i) {
                Head keyHead;
                if (m_at >= m_size || !head(keyHead) || keyHead.major != String)
                    return fail(QStringLiteral("a map key that is no text"));
                // The key is counted as a value with the entry's node.
                const qint64 keyAt = m_at;
                const QVariant keyRead = textOrData(keyHead, true, kMapEntryCost - kValueCost, true);
                if (m_failed || m_at >= m_size)
                    return fail(QStringLiteral("a map key without a value"));
                const int valueMajor = m_data[m_at] >> 5;
                const bool mayBeLeft =
                    m_left && depth == m_left->depth && (valueMajor == Array || valueMajor == Map);
                if (!m_build && mayBeLeft && m_leftEnds && keyHead.lengthKnown) {
                    // Checked as UTF-8 by the read just done.
                    const QString key = QString::fromUtf8(reinterpret_cast<const char*>(m_data + keyAt + keyHead.size),
                                                          qsizetype(keyHead.argument));
                    if (m_left->keys.contains(key)) {
                        const qint64 from = m_at;
                        element(depth + 1, 0);
                        if (!m_failed)
                            m_leftEnds->insert(from, m_at);
                        continue;
                    }
                }
                const QString key = m_build ? keyRead.toString() : QString();
                if (m_build && mayBeLeft && m_left->keys.contains(key)) {
                    const bool isList = valueMajor == Array;
                    const qint64 from = m_at;
                    if (const auto end = m_leftEnds ? m_leftEnds->constFind(from) : LeftEnds::const_iterator();
                        m_leftEnds && end != m_leftEnds->cend()) {
                        m_at = *end;
                    } else {
                        // Read through (counted and checked) without building it.
                        m_build = false;
                        element(depth + 1, 0);
                        m_build = true;
                    }
                    if (m_failed)
                        break;
                    if (m_left->keepSpans) {
                        map.insert(key, QVariant::fromValue(CompactSpan{qsizetype(from), qsizetype(m_at - from)}));
                    } else if (m_left->keepBytes) {
                        QByteArray kept;
                        kept.reserve(3 + m_at - from);
                        kept.append(kCompactMagic, 3).append(m_bytes.constData() + from, m_at - from);
                        map.insert(key, QVariant(std::move(kept)));
                    } else {
                        map.insert(key, isList ? QVariant(QVariantList()) : QVariant(QVariantMap()));
                    }
                    continue;
                }
                const bool handOver = m_build && m_entries && depth == 0 && valueMajor == Map && key == m_entries->key;
                if (handOver)
                    m_handOverDepth = depth + 1;
                QVariant value = element(depth + 1, 0);
                if (handOver) {
                    m_handOverDepth = -1;
                    value = QVariantMap();
                }
                if (m_build && depth == m_handOverDepth)
                    m_entries->take(key, value);
                // Stored maps are written in key order: each key goes last.
                else if (m_build)
                    map.insert(map.cend(), key, std::move(value));
            }
            if (m_failed)
                return fail(QStringLiteral("a broken map"));
            return map;
        }
        case Tag: {
            if (h.argument != quint64(QCborKnownTags::UnixTime_t))
                return fail(QStringLiteral("an unknown tag"));
            m_at += h.size;
            if (m_at >= m_size)
                return fail(QStringLiteral("truncated or no value"));
            const unsigned char next = m_data[m_at];
            qint64 ms = 0;
            if ((next >> 5) == UnsignedInteger || (next >> 5) == NegativeInteger) {
                const QVariant secs = item(depth + 1);
                if (m_failed)
                    return {};
                // Compared without qAbs, which has no answer for -2^63.
                const qint64 s = secs.typeId() == QMetaType::LongLong ? secs.toLongLong() : kMaxDateSeconds + 1;
                if (s < -kMaxDateSeconds || s > kMaxDateSeconds)
                    return fail(QStringLiteral("a date out of range"));
                ms = s * 1000;
            } else if (next == 0xfb) {
                Head d;
                if (!head(d))
                    return {};
                m_at += d.size;
                double secs = 0;
                std::memcpy(&secs, &d.argument, sizeof secs);
                if (!(qAbs(secs) <= double(kMaxDateSeconds)))
                    return fail(QStringLiteral("a date out of range"));
                ms = qRound64(secs * 1000.0);
            } else {
                return fail(QStringLiteral("a date that is no number"));
            }
            if (!m_build)
                return {};
            return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
        }
        case Simple: {
            m_at += h.size;
            switch (h.info) {
            case 20:
                return false;
            case 21:
                return true;
            case 22:
                return {};
            default:
                break;
            }
            if (h.info == 25) {
                quint16 bits = quint16(h.argument);
                qfloat16 half;
                std::memcpy(&half, &bits, sizeof bits);
                return double(float(half));
            }
            if (h.info == 26) {
                const quint32 bits = quint32(h.argument);
                float f = 0;
                std::memcpy(&f, &bits, sizeof f);
                return double(f);
            }
            if (h.info == 27) {
                double d = 0;
                std::memcpy(&d, &h.argument, sizeof d);
                return d;
            }
            return fail(QStringLiteral("an unknown simple value"));
        }
        default:
            return fail(QStringLiteral("truncated or no value"));
        }
    }

    // The keys shared, by their UTF-8 bytes: at most this many, each at most
    // this long.
    static constexpr qsizetype kSharedKeys = 256;
    static constexpr qint64 kKeysBeforeSharing = 256;
    static constexpr quint64 kSharedKeyLength = 64;
    // A stop is looked for once per this many values plus one (a mask).
    static constexpr qint64 kValuesBetweenStopChecks = 1023;

    QByteArray m_bytes;
    const unsigned char* m_data = nullptr;
    qint64 m_begin = 0;
    qint64 m_size = 0;   // the end of the value read
    qint64 m_at = 0;   // the next item's first byte
    bool m_build = false;
    CompactBounds m_bounds;
    const CompactLeftValues* m_left = nullptr;
    const CompactEntries* m_entries = nullptr;
    LeftEnds* m_leftEnds = nullptr;
    // The depth of the map whose entries go to m_entries, while it is read.
    int m_handOverDepth = -1;
    qint64 m_values = 0;
    qint64 m_decodedBytes = 0;
    bool m_failed = false;
    QString m_why;
    QHash<QByteArray, QString> m_keys;
    qint64 m_keysRead = 0;
};

} // namespace

CompactBounds CompactBounds::forInput(qint64 size) const
{
    CompactBounds bounds = *this;
    size = std::max<qint64>(size, 0);
    if (inputBytesPerValue > 0)
        bounds.values = std::max(values, size / inputBytesPerValue);
    if (decodedPerInputByte > 0 && size <= std::numeric_limits<qint64>::max() / decodedPerInputByte)
        bounds.decodedBytes = std::max(decodedBytes, size * decodedPerInputByte);
    return bounds;
}

std::optional<QByteArray> compactValue(const QVariant& value)
{
    QByteArray bytes(kCompactMagic, 3);
    CompactWriter out(bytes);
    if (!writeCompact(out, value, 0))
        return std::nullopt;
    return bytes;
}

QVariant readStoredSpan(const QByteArray& bytes, CompactSpan span, QString* error, const CompactBounds& bounds)
{
    if (span.from < 0 || span.size <= 0 || span.from > bytes.size() || span.size > bytes.size() - span.from) {
        if (error)
            *error = QStringLiteral("a span outside the bytes");
        return {};
    }
    CompactReader counter(bytes, CompactReader::Pass::Count, bounds, nullptr, span);
    counter.read(error);
    if (counter.failed())
        return {};
    return CompactReader(bytes, CompactReader::Pass::Build, bounds, nullptr, span).read(error);
}

namespace {

// A map's head holding count entries, in the shortest form, as the stream
// writer writes it; false for a count beyond 32 bits.
bool appendMapHead(QByteArray& bytes, quint64 count)
{
    if (count < 24) {
        bytes.append(char(0xA0 | count));
        return true;
    }
    if (count > 0xFFFFFFFFu)
        return false;
    const int size = count <= 0xFF ? 1 : count <= 0xFFFF ? 2 : 4;
    bytes.append(char(size == 1 ? 0xB8 : size == 2 ? 0xB9 : 0xBA));
    for (int shift = 8 * (size - 1); shift >= 0; shift -= 8)
        bytes.append(char((count >> shift) & 0xFF));
    return true;
}

// Appends the key and the value of a map's entry, each past its magic tag.
bool appendEntry(QByteArray& bytes, const QString& key, const QVariant& value)
{
    const std::optional<QByteArray> k = compactValue(key);
    const std::optional<QByteArray> v = compactValue(value);
    if (!k || !v)
        return false;
    bytes.append(QByteArrayView(*k).sliced(3));
    bytes.append(QByteArrayView(*v).sliced(3));
    return true;
}

} // namespace

std::optional<QByteArray> compactMap(const QVariantMap& values, const QMap<QString, QByteArray>& compact)
{
    QMap<QString, QByteArray> entries;
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        if (compact.contains(it.key()))
            continue;
        std::optional<QByteArray> value = compactValue(it.value());
        if (!value)
            return std::nullopt;
        entries.insert(it.key(), std::move(*value));
    }
    for (auto it = compact.cbegin(); it != compact.cend(); ++it) {
        if (!isCompactValue(it.value()) || it.value().size() <= 3)
            return std::nullopt;
        entries.insert(it.key(), it.value());
    }
    // The map's head, then each key and value past their own magic tags, in
    // key order as compactValue writes a map.
    QByteArray bytes(kCompactMagic, 3);
    if (!appendMapHead(bytes, quint64(entries.size())))
        return std::nullopt;
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        const std::optional<QByteArray> key = compactValue(it.key());
        if (!key)
            return std::nullopt;
        bytes.append(QByteArrayView(*key).sliced(3));
        bytes.append(QByteArrayView(it.value()).sliced(3));
    }
    return bytes;
}

std::optional<CompactMapAround> compactMapAround(const QVariantMap& values, const QString& key)
{
    CompactMapAround around;
    around.before = QByteArray(kCompactMagic, 3);
    if (!appendMapHead(around.before, quint64(values.size() + (values.contains(key) ? 0 : 1))))
        return std::nullopt;
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        if (it.key() == key)
            continue;
        if (!appendEntry(it.key() < key ? around.before : around.after, it.key(), it.value()))
            return std::nullopt;
    }
    const std::optional<QByteArray> k = compactValue(key);
    if (!k)
        return std::nullopt;
    around.before.append(QByteArrayView(*k).sliced(3));
    return around;
}

bool replaceAround(QByteArray& bytes, CompactSpan& span, const CompactMapAround& around)
{
    if (!isCompactValue(bytes) || span.from < 3 || span.size <= 0 || span.from > bytes.size()
        || span.size > bytes.size() - span.from || around.before.size() <= 3)
        return false;
    const qsizetype end = span.from + span.size;
    if (around.before.size() == span.from) {
        // The value stays where it lies: only what is around it is written.
        bytes.resize(end + around.after.size());
        char* data = bytes.data();
        std::memcpy(data, around.before.constData(), size_t(around.before.size()));
        std::memcpy(data + end, around.after.constData(), size_t(around.after.size()));
        return true;
    }
    QByteArray made;
    made.reserve(around.before.size() + span.size + around.after.size());
    prefaultForWriting(made.data(), made.capacity());
    made.append(around.before).append(QByteArrayView(bytes).sliced(span.from, span.size)).append(around.after);
    bytes = std::move(made);
    span.from = around.before.size();
    return true;
}

bool isCompactValue(const QByteArray& bytes)
{
    return bytes.startsWith(QByteArray::fromRawData(kCompactMagic, 3));
}

std::optional<CompactCost> compactValueCost(const QByteArray& bytes, QString* error)
{
    if (!isCompactValue(bytes)) {
        if (error)
            *error = QStringLiteral("not a compact value");
        return std::nullopt;
    }
    const CompactBounds unbounded{std::numeric_limits<qint64>::max(), std::numeric_limits<qint64>::max()};
    CompactReader counter(bytes, CompactReader::Pass::Count, unbounded);
    counter.read(error);
    if (counter.failed())
        return std::nullopt;
    return counter.cost();
}

QVariant readStoredValue(const QByteArray& bytes, QString* error, const CompactBounds& bounds)
{
    if (!isCompactValue(bytes))
        return plist::read(bytes, error);
    CompactReader counter(bytes, CompactReader::Pass::Count, bounds);
    counter.read(error);
    if (counter.failed())
        return {};
    return CompactReader(bytes, CompactReader::Pass::Build, bounds).read(error);
}

QVariant readStoredValueLeaving(const QByteArray& bytes, const CompactLeftValues& left, QString* error,
                                const CompactBounds& bounds, const CompactEntries* entries)
{
    if (!isCompactValue(bytes)) {
        if (error)
            *error = QStringLiteral("not a compact value");
        return {};
    }
    // Counted whole before anything is built (values left unbuilt as any
    // other), as readStoredValue does: input beyond the bounds costs no
    // memory, and no entry reaches the caller from a read that fails.
    CompactReader::LeftEnds leftEnds;
    CompactReader counter(bytes, CompactReader::Pass::Count, bounds, &left, std::nullopt, nullptr, &leftEnds);
    counter.read(error);
    if (counter.failed())
        return {};
    CompactReader reader(bytes, CompactReader::Pass::Build, bounds, &left, std::nullopt, entries, &leftEnds);
    QVariant value = reader.read(error);
    return reader.failed() ? QVariant() : value;
}

} // namespace platform::syncengine
