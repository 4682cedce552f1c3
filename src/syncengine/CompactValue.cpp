#include "syncengine/CompactValue.h"

#include "platform/PropertyList.h"

#include <QCborStreamReader>
#include <QCborStreamWriter>
#include <QDateTime>
#include <QVariantList>
#include <QVariantMap>

#include <limits>

namespace platform::syncengine {

namespace {

// RFC 8949 self-described CBOR: no property list starts with these bytes.
constexpr char kCompactMagic[] = "\xD9\xD9\xF7";
constexpr int kCompactMaxDepth = 512;

bool writeCompact(QCborStreamWriter& out, const QVariant& value, int depth)
{
    if (depth > kCompactMaxDepth)
        return false;
    switch (value.typeId()) {
    case QMetaType::UnknownType:
        out.appendNull();
        return true;
    case QMetaType::QString:
        out.append(value.toString());
        return true;
    case QMetaType::QByteArray:
        out.append(value.toByteArray());
        return true;
    case QMetaType::Bool:
        out.append(value.toBool());
        return true;
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::SChar:
        out.append(qint64(value.toLongLong()));
        return true;
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
    case QMetaType::UChar:
        out.append(quint64(value.toULongLong()));
        return true;
    case QMetaType::Double:
    case QMetaType::Float:
        out.append(value.toDouble());
        return true;
    case QMetaType::QDateTime: {
        const QDateTime date = value.toDateTime();
        if (!date.isValid())
            return false;
        const qint64 ms = date.toMSecsSinceEpoch();
        out.append(QCborKnownTags::UnixTime_t);
        if (ms % 1000 == 0)
            out.append(qint64(ms / 1000));
        else
            out.append(double(ms) / 1000.0);
        return true;
    }
    case QMetaType::QStringList: {
        const QStringList list = value.toStringList();
        out.startArray(quint64(list.size()));
        for (const QString& s : list)
            out.append(s);
        return out.endArray();
    }
    case QMetaType::QVariantList: {
        const QVariantList list = value.toList();
        out.startArray(quint64(list.size()));
        for (const QVariant& item : list) {
            if (!writeCompact(out, item, depth + 1))
                return false;
        }
        return out.endArray();
    }
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash: {
        const QVariantMap map = value.toMap();
        out.startMap(quint64(map.size()));
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            out.append(it.key());
            if (!writeCompact(out, it.value(), depth + 1))
                return false;
        }
        return out.endMap();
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

// Reads the compact form in one of two passes: the first only counts what
// the value would take (building no text, data or container), the second,
// once that is within the bounds, builds it. Both check the same things.
class CompactReader {
public:
    enum class Pass { Count, Build };

    // left: the values the build pass reads through, checked and counted as
    // any other, without building them.
    CompactReader(const QByteArray& bytes, Pass pass, const CompactBounds& bounds,
                  const CompactLeftValues* left = nullptr)
        : m_bytes(bytes), m_in(bytes), m_size(bytes.size()), m_build(pass == Pass::Build), m_bounds(bounds),
          m_left(left)
    {
    }

    QVariant read(QString* error)
    {
        // Past the magic tag.
        m_in.next();
        QVariant value = item(0);
        if (m_failed || m_in.lastError() != QCborError::NoError) {
            if (error)
                *error = m_why.isEmpty() ? m_in.lastError().toString() : m_why;
            m_failed = true;
            return {};
        }
        if (m_in.containerDepth() != 0 || m_in.currentOffset() != m_size) {
            if (error)
                *error = QStringLiteral("bytes after the value");
            m_failed = true;
            return {};
        }
        return value;
    }

    bool failed() const { return m_failed; }
    CompactCost cost() const { return {m_values, m_decodedBytes}; }

private:
    QVariant fail(const QString& why)
    {
        if (!m_failed)
            m_why = why;
        m_failed = true;
        return {};
    }

    // Each value read, map keys included, counts against the bounds with
    // what it costs once read.
    bool counted(qint64 bytes)
    {
        if (++m_values > m_bounds.values) {
            fail(QStringLiteral("more values than a stored value may hold"));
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

    qint64 left() const { return m_size - m_in.currentOffset(); }

    // Whether a container that says it holds count entries of at least
    // entryBytes bytes each fits in the bytes left.
    bool fitsInWhatIsLeft(quint64 count, quint64 entryBytes) const
    {
        return left() >= 0 && count <= quint64(left()) / entryBytes;
    }

    // A text or data: its length checked against the bytes left before
    // anything is read, counted (a text at two bytes a UTF-8 byte, an upper
    // bound), then read in the second pass and skipped in the first.
    QVariant textOrData(bool isText, qint64 extra)
    {
        if (m_in.isLengthKnown()) {
            const quint64 length = m_in.length();
            if (!fitsInWhatIsLeft(length, 1))
                return fail(isText ? QStringLiteral("a text longer than the bytes left")
                                   : QStringLiteral("data longer than the bytes left"));
            if (!counted(extra + (length ? kBlockCost + qint64(length) * (isText ? 2 : 1) : 0)))
                return {};
            if (!m_build) {
                if (!m_in.next())
                    return fail(QStringLiteral("a broken text or data"));
                return {};
            }
        } else if (!counted(extra)) {
            return {};
        }
        QString s;
        QByteArray b;
        const bool lengthKnown = m_in.isLengthKnown();
        for (;;) {
            qint64 bytes = 0;
            QCborStreamReader::StringResultCode status = QCborStreamReader::Error;
            if (isText) {
                auto chunk = m_in.readString();
                status = chunk.status;
                bytes = 2 * qint64(chunk.data.size());
                if (m_build && status == QCborStreamReader::Ok)
                    s += chunk.data;
            } else {
                auto chunk = m_in.readByteArray();
                status = chunk.status;
                bytes = qint64(chunk.data.size());
                if (m_build && status == QCborStreamReader::Ok)
                    b += chunk.data;
            }
            if (status == QCborStreamReader::EndOfString)
                break;
            if (status != QCborStreamReader::Ok)
                return fail(isText ? QStringLiteral("a broken text") : QStringLiteral("broken data"));
            // A text of chunks is counted as they come.
            if (!lengthKnown && !spent(kBlockCost + bytes))
                return {};
        }
        if (!m_build)
            return {};
        if (isText)
            return s;
        return b;
    }

    // An item inside a container: there must be one, and reading it must
    // move on (a reader stuck on damaged bytes would loop).
    QVariant element(int depth, qint64 extra)
    {
        if (!m_in.hasNext())
            return fail(QStringLiteral("a container shorter than it says"));
        const qint64 at = m_in.currentOffset();
        QVariant value = item(depth, extra);
        if (!m_failed && m_in.currentOffset() == at)
            return fail(QStringLiteral("damaged bytes"));
        return value;
    }

    QVariant item(int depth, qint64 extra = 0)
    {
        if (m_failed)
            return {};
        if (depth > kCompactMaxDepth)
            return fail(QStringLiteral("nested too deeply"));
        switch (m_in.type()) {
        case QCborStreamReader::ByteArray:
            return textOrData(false, extra);
        case QCborStreamReader::String:
            return textOrData(true, extra);
        default:
            break;
        }
        if (!counted(extra))
            return {};
        switch (m_in.type()) {
        case QCborStreamReader::UnsignedInteger: {
            const quint64 n = m_in.toUnsignedInteger();
            m_in.next();
            if (n > quint64(std::numeric_limits<qint64>::max()))
                return QVariant(qulonglong(n));
            return QVariant(qlonglong(n));
        }
        case QCborStreamReader::NegativeInteger: {
            const quint64 n = quint64(m_in.toNegativeInteger());
            m_in.next();
            // -1 - n must fit: n at most 2^63 - 1.
            if (n == 0 || n > quint64(std::numeric_limits<qint64>::max()) + 1)
                return fail(QStringLiteral("an integer outside 64 bits"));
            return QVariant(qlonglong(-qint64(n - 1) - 1));
        }
        case QCborStreamReader::Array: {
            if (!m_in.isLengthKnown())
                return fail(QStringLiteral("an array of unknown length"));
            QVariantList list;
            const quint64 count = m_in.length();
            if (!fitsInWhatIsLeft(count, 1))
                return fail(QStringLiteral("an array longer than the bytes left"));
            if (count > 0 && !spent(kBlockCost))
                return {};
            if (!m_in.enterContainer())
                return fail(QStringLiteral("a broken array"));
            for (quint64 i = 0; i < count && !m_failed; ++i) {
                QVariant value = element(depth + 1, 0);
                if (m_build)
                    list.append(std::move(value));
            }
            if (m_failed || m_in.hasNext() || !m_in.leaveContainer())
                return fail(QStringLiteral("a broken array"));
            return list;
        }
        case QCborStreamReader::Map: {
            if (!m_in.isLengthKnown())
                return fail(QStringLiteral("a map of unknown length"));
            QVariantMap map;
            const quint64 count = m_in.length();
            if (!fitsInWhatIsLeft(count, 2))
                return fail(QStringLiteral("a map longer than the bytes left"));
            if (count > 0 && !spent(kBlockCost))
                return {};
            if (!m_in.enterContainer())
                return fail(QStringLiteral("a broken map"));
            for (quint64 i = 0; i < count && !m_failed; ++i) {
                if (!m_in.hasNext() || !m_in.isString())
                    return fail(QStringLiteral("a map key that is no text"));
                // The key is counted as a value with the entry's node.
                const QString key = textOrData(true, kMapEntryCost - kValueCost).toString();
                if (m_failed || !m_in.hasNext())
                    return fail(QStringLiteral("a map key without a value"));
                if (m_build && m_left && depth == m_left->depth && m_left->keys.contains(key)
                    && (m_in.isArray() || m_in.isMap())) {
                    // Read through (counted and checked) without building it.
                    const bool isList = m_in.isArray();
                    const qint64 from = m_in.currentOffset();
                    m_build = false;
                    element(depth + 1, 0);
                    m_build = true;
                    if (m_left->keepBytes) {
                        QByteArray kept;
                        kept.reserve(3 + m_in.currentOffset() - from);
                        kept.append(kCompactMagic, 3).append(m_bytes.constData() + from, m_in.currentOffset() - from);
                        map.insert(key, QVariant(std::move(kept)));
                    } else {
                        map.insert(key, isList ? QVariant(QVariantList()) : QVariant(QVariantMap()));
                    }
                    continue;
                }
                QVariant value = element(depth + 1, 0);
                // Stored maps are written in key order: each key goes last.
                if (m_build)
                    map.insert(map.cend(), key, std::move(value));
            }
            if (m_failed || m_in.hasNext() || !m_in.leaveContainer())
                return fail(QStringLiteral("a broken map"));
            return map;
        }
        case QCborStreamReader::Tag: {
            if (m_in.toTag() != QCborTag(QCborKnownTags::UnixTime_t))
                return fail(QStringLiteral("an unknown tag"));
            m_in.next();
            qint64 ms = 0;
            if (m_in.isUnsignedInteger() || m_in.isNegativeInteger()) {
                const QVariant secs = item(depth + 1);
                if (m_failed)
                    return {};
                // Compared without qAbs, which has no answer for -2^63.
                const qint64 s = secs.typeId() == QMetaType::LongLong ? secs.toLongLong() : kMaxDateSeconds + 1;
                if (s < -kMaxDateSeconds || s > kMaxDateSeconds)
                    return fail(QStringLiteral("a date out of range"));
                ms = s * 1000;
            } else if (m_in.isDouble()) {
                const double secs = m_in.toDouble();
                m_in.next();
                if (!(qAbs(secs) <= double(kMaxDateSeconds)))
                    return fail(QStringLiteral("a date out of range"));
                ms = qRound64(secs * 1000.0);
            } else {
                return fail(QStringLiteral("a date that is no number"));
            }
            return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
        }
        case QCborStreamReader::SimpleType: {
            const QCborSimpleType simple = m_in.toSimpleType();
            m_in.next();
            if (simple == QCborSimpleType::False)
                return false;
            if (simple == QCborSimpleType::True)
                return true;
            if (simple == QCborSimpleType::Null)
                return {};
            return fail(QStringLiteral("an unknown simple value"));
        }
        case QCborStreamReader::Float16:
        case QCborStreamReader::Float:
        case QCborStreamReader::Double: {
            double d = 0;
            if (m_in.isDouble())
                d = m_in.toDouble();
            else if (m_in.isFloat())
                d = double(m_in.toFloat());
            else
                d = double(m_in.toFloat16());
            m_in.next();
            return d;
        }
        case QCborStreamReader::Invalid:
        default:
            return fail(QStringLiteral("truncated or no value"));
        }
    }

    QByteArray m_bytes;
    QCborStreamReader m_in;
    qint64 m_size = 0;
    bool m_build = false;
    CompactBounds m_bounds;
    const CompactLeftValues* m_left = nullptr;
    qint64 m_values = 0;
    qint64 m_decodedBytes = 0;
    bool m_failed = false;
    QString m_why;
};

} // namespace

std::optional<QByteArray> compactValue(const QVariant& value)
{
    QByteArray bytes;
    QCborStreamWriter out(&bytes);
    out.append(QCborKnownTags::Signature);
    if (!writeCompact(out, value, 0))
        return std::nullopt;
    return bytes;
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
                                const CompactBounds& bounds)
{
    if (!isCompactValue(bytes)) {
        if (error)
            *error = QStringLiteral("not a compact value");
        return {};
    }
    // One pass: what it builds is counted before it is built, and the values
    // left unbuilt are the bulk.
    CompactReader reader(bytes, CompactReader::Pass::Build, bounds, &left);
    QVariant value = reader.read(error);
    return reader.failed() ? QVariant() : value;
}

} // namespace platform::syncengine
