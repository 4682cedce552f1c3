// The XML form of property lists, written with QXmlStreamWriter in the
// layout the desktop platform writes.
#include "platform/PropertyList.h"
#include "platform/PropertyListLimits.h"
#include "platform/Values.h"

#include "platform/FileIO.h"

#include <QDateTime>
#include <QLocale>
#include <QStringEncoder>
#include <QXmlStreamWriter>

#include <cmath>

namespace platform::plist {

namespace {

using internal::kMaxDepth;
using internal::setError;

class XmlWriter {
public:
    // The document is made as text in pieces of about kPiece characters,
    // each converted to UTF-8 at the end of out: the stream writer's own way
    // to bytes converts and buffers every small write apart, and one string
    // of the whole document grows slowly once it is large.
    explicit XmlWriter(QByteArray* out) : m_out(out), m_xml(&m_text) {}

    // The declaration's bytes: a writer on a string leaves out its encoding.
    static constexpr char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

    // Laid out as the desktop platform lays it out: the top value at the
    // left margin inside <plist>, one tab per level below it.
    bool write(const QVariant& value, QString* error)
    {
        m_out->append(kDeclaration);
        m_xml.writeCharacters(QStringLiteral("\n"));
        m_xml.writeDTD(QStringLiteral("<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                                      "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">"));
        m_xml.writeCharacters(QStringLiteral("\n"));
        m_xml.writeStartElement(QStringLiteral("plist"));
        m_xml.writeAttribute(QStringLiteral("version"), QStringLiteral("1.0"));
        if (!writeValue(value, 0)) {
            setError(error, m_error);
            return false;
        }
        m_xml.writeCharacters(QStringLiteral("\n"));
        m_xml.writeEndElement();
        m_xml.writeEndDocument();
        if (m_xml.hasError()) {
            setError(error, QStringLiteral("cannot write the property list"));
            return false;
        }
        flush();
        return true;
    }

private:
    bool fail(const QString& message)
    {
        m_error = message;
        return false;
    }

    static constexpr qsizetype kPiece = 8192;

    // The text so far to bytes; the string keeps its room for the next piece.
    void flush()
    {
        const qsizetype at = m_out->size();
        m_out->resize(at + m_utf8.requiredSpace(m_text.size()));
        char* end = m_utf8.appendToBuffer(m_out->data() + at, m_text);
        m_out->resize(end - m_out->constData());
        m_text.resize(0);
    }

    // A line feed and level tabs, made once per level. Between two values:
    // where a piece may end.
    void indent(int level)
    {
        if (m_text.size() >= kPiece)
            flush();
        if (level >= m_indents.size()) {
            m_indents.reserve(level + 1);
            while (m_indents.size() <= level)
                m_indents.append(QLatin1Char('\n') + QString(m_indents.size(), QLatin1Char('\t')));
        }
        m_xml.writeCharacters(m_indents.at(level));
    }

    // Text with carriage returns written as character references, which an
    // XML reader would otherwise turn into line feeds.
    bool writeText(const QString& element, const QString& text)
    {
        if (!isXmlText(text))
            return fail(QStringLiteral("the text \"%1\" holds characters XML cannot carry").arg(text.left(40)));
        qsizetype cr = text.indexOf(QLatin1Char('\r'));
        if (cr < 0) {
            // Always characters, so an empty string is <string></string>.
            m_xml.writeTextElement(element, text);
            return true;
        }
        m_xml.writeStartElement(element);
        qsizetype start = 0;
        for (; cr >= 0; cr = text.indexOf(QLatin1Char('\r'), start)) {
            if (cr > start)
                m_xml.writeCharacters(QStringView(text).mid(start, cr - start).toString());
            m_xml.writeEntityReference(QStringLiteral("#13"));
            start = cr + 1;
        }
        m_xml.writeCharacters(QStringView(text).mid(start).toString());
        m_xml.writeEndElement();
        return true;
    }

    // A container at level (already indented); its items one level deeper.
    // entries(visit) calls visit(key, value) for each entry in order, and
    // stops when it answers false.
    template <class Entries>
    bool writeDictEntries(bool empty, const Entries& entries, int level)
    {
        if (level >= kMaxDepth)
            return fail(QStringLiteral("the value is nested too deeply"));
        if (empty) {
            m_xml.writeEmptyElement(QStringLiteral("dict"));
            return true;
        }
        m_xml.writeStartElement(QStringLiteral("dict"));
        const bool written = entries([&](const QString& key, const QVariant& value) {
            indent(level + 1);
            return writeText(QStringLiteral("key"), key) && writeValue(value, level + 1);
        });
        if (!written)
            return false;
        indent(level);
        m_xml.writeEndElement();
        return true;
    }

    bool writeArray(const QVariantList& list, int level)
    {
        if (level >= kMaxDepth)
            return fail(QStringLiteral("the value is nested too deeply"));
        if (list.isEmpty()) {
            m_xml.writeEmptyElement(QStringLiteral("array"));
            return true;
        }
        m_xml.writeStartElement(QStringLiteral("array"));
        for (const QVariant& item : list) {
            if (!writeValue(item, level + 1))
                return false;
        }
        indent(level);
        m_xml.writeEndElement();
        return true;
    }

    bool writeValue(const QVariant& value, int level)
    {
        indent(level);
        switch (values::kindOf(value)) {
        case values::Kind::Bool:
            m_xml.writeEmptyElement(value.toBool() ? QStringLiteral("true") : QStringLiteral("false"));
            return true;
        case values::Kind::Signed:
            m_xml.writeTextElement(QStringLiteral("integer"), QString::number(value.toLongLong()));
            return true;
        case values::Kind::Unsigned:
            m_xml.writeTextElement(QStringLiteral("integer"), QString::number(value.toULongLong()));
            return true;
        case values::Kind::Floating:
            m_xml.writeTextElement(QStringLiteral("real"), realText(value.toDouble()));
            return true;
        case values::Kind::String:
        case values::Kind::None:
            break;
        }
        switch (value.metaType().id()) {
        case QMetaType::QString:
            return writeText(QStringLiteral("string"), value.toString());
        case QMetaType::QByteArray:
            m_xml.writeTextElement(QStringLiteral("data"), QString::fromLatin1(value.toByteArray().toBase64()));
            return true;
        case QMetaType::QDateTime: {
            const QDateTime date = value.toDateTime();
            const QDateTime utc = date.toUTC();
            if (!date.isValid() || utc.date().year() < 1 || utc.date().year() > 9999)
                return fail(QStringLiteral("a date outside the years 1 to 9999 cannot be written"));
            m_xml.writeTextElement(QStringLiteral("date"), utc.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'")));
            return true;
        }
        case QMetaType::QVariantMap: {
            // The map's own entries, in its (sorted) order, without a copy.
            const QVariantMap& map = *static_cast<const QVariantMap*>(value.constData());
            return writeDictEntries(map.isEmpty(), [&map](const auto& visit) {
                for (auto it = map.cbegin(); it != map.cend(); ++it) {
                    if (!visit(it.key(), it.value()))
                        return false;
                }
                return true;
            }, level);
        }
        case QMetaType::QVariantHash: {
            const QVariantHash& hash = *static_cast<const QVariantHash*>(value.constData());
            QStringList keys = hash.keys();
            keys.sort();
            return writeDictEntries(keys.isEmpty(), [&hash, &keys](const auto& visit) {
                for (const QString& key : std::as_const(keys)) {
                    if (!visit(key, hash.value(key)))
                        return false;
                }
                return true;
            }, level);
        }
        case QMetaType::QVariantList:
            return writeArray(value.toList(), level);
        case QMetaType::QStringList: {
            QVariantList list;
            for (const QString& item : value.toStringList())
                list.append(item);
            return writeArray(list, level);
        }
        default:
            if (!value.isValid())
                return fail(QStringLiteral("an empty value cannot be written to a property list"));
            return fail(QStringLiteral("a value of type %1 cannot be written to a property list")
                            .arg(QString::fromLatin1(value.typeName())));
        }
    }

    static QString realText(double value)
    {
        if (std::isnan(value))
            return QStringLiteral("nan");
        if (std::isinf(value))
            return value > 0 ? QStringLiteral("+infinity") : QStringLiteral("-infinity");
        if (value == 0.0)
            return std::signbit(value) ? QStringLiteral("-0") : QStringLiteral("0");
        return QString::number(value, 'g', QLocale::FloatingPointShortest);
    }

    QByteArray* m_out;
    QString m_text;
    QStringEncoder m_utf8{QStringEncoder::Utf8};
    QXmlStreamWriter m_xml;
    QString m_error;
    QStringList m_indents;
};

} // namespace

bool isXmlText(const QString& text)
{
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = text.at(i).unicode();
        if (c < 0x20) {
            if (c != '\t' && c != '\n' && c != '\r')
                return false;
        } else if (QChar::isHighSurrogate(c)) {
            if (i + 1 >= size || !QChar::isLowSurrogate(text.at(i + 1).unicode()))
                return false;
            ++i;
        } else if (QChar::isLowSurrogate(c) || c == 0xFFFE || c == 0xFFFF) {
            return false;
        }
    }
    return true;
}

QByteArray toXml(const QVariant& value, QString* error)
{
    QByteArray out;
    XmlWriter writer(&out);
    if (!writer.write(value, error))
        return {};
    if (!out.endsWith('\n'))
        out.append('\n');
    return out;
}

bool writeFile(const QString& path, const QVariant& value, QString* error, FileAccess access)
{
    const QByteArray xml = toXml(value, error);
    if (xml.isEmpty())
        return false;
    return writeFileAtomically(path, xml, error, access);
}

} // namespace platform::plist
