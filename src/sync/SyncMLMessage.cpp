/*
 * Pairs a command tree with what should happen once its answer arrives, and holds the functions
 * that read SyncML XML. The factories choose the operation; execute later runs the stored action
 * or copies a text from the answer into the caller's variable. In syncmlreader, the two fix
 * functions turn raw bytes into UTF-8 and so belong before parseXML, which builds the node tree
 * that the find and get functions search.
 */
#include "sync/SyncMLMessage.h"

#include "platform/TextEncoding.h"

#include <QStringList>
#include <QXmlStreamReader>

#include <vector>

std::shared_ptr<SyncMLMessage> SyncMLMessage::messageNopCommand(std::unique_ptr<SyncMLCreatorNode> tree)
{
    std::shared_ptr<SyncMLMessage> message(new SyncMLMessage);
    message->_itsSyncMLTree = std::move(tree);
    return message;
}

std::shared_ptr<SyncMLMessage> SyncMLMessage::messagePerformCommand(std::unique_ptr<SyncMLCreatorNode> tree,
                                                                    Action action, const QVariant& param)
{
    std::shared_ptr<SyncMLMessage> message(new SyncMLMessage);
    message->_operation = Perform;
    message->_itsSyncMLTree = std::move(tree);
    message->_actionFunction = std::move(action);
    message->_actionParam = param;
    return message;
}

// Keeps the bare pointer until execute, so the variable must live at least that long.
std::shared_ptr<SyncMLMessage> SyncMLMessage::messageAssignment(std::unique_ptr<SyncMLCreatorNode> tree,
                                                                QString* variable, const QString& pathForVariable)
{
    std::shared_ptr<SyncMLMessage> message(new SyncMLMessage);
    message->_operation = Assignment;
    message->_itsSyncMLTree = std::move(tree);
    message->_variable = variable;
    message->_pathForVariable = pathForVariable;
    return message;
}

// Only an assignment looks at the answer; an action receives this message instead. The result is
// 200 whichever branch ran, and an empty action is skipped.
int SyncMLMessage::execute(const SyncMLCreatorNode& answer)
{
    if (_operation == Perform && _actionFunction)
        _actionFunction(*this);
    else if (_operation == Assignment)
        makeAssignment(answer);
    return 200;
}

bool SyncMLMessage::makeAssignment(const SyncMLCreatorNode& answer)
{
    // The path starts with a child of the answer, not with the answer's own tag. When nothing is
    // found the variable keeps its old value.
    const SyncMLCreatorNode* found = syncmlreader::findElemPath(&answer, _pathForVariable);
    if (!found || !_variable)
        return false;
    *_variable = found->textContent();
    return true;
}

namespace syncmlreader {

// Keeps a stack of the open elements with the document at the bottom; each new node is added to
// the top one. The stack only borrows, the document owns everything. Returns null, with the reason
// in error if given, for malformed XML, too deep nesting or no element.
std::unique_ptr<SyncMLCreatorNode> parseXML(const QByteArray& xml, QString* error)
{
    auto document = SyncMLCreatorNode::document();
    std::vector<SyncMLCreatorNode*> open{document.get()};
    // XML reading turns CR LF into LF, but item texts keep their line ends
    // (vCard 2.1 ends lines with CR LF): carry each CR through the reader as
    // a private character and put it back in the texts.
    static const QByteArray carriedCR("\xEE\x80\x8D");
    constexpr char16_t kCarriedCR = 0xE00D;
    // If the input already contains the private character, CRs are not carried, because the
    // original ones could not be told apart when putting them back.
    const bool carryCR = xml.contains('\r') && !xml.contains(carriedCR);
    QXmlStreamReader reader(carryCR ? QByteArray(xml).replace('\r', carriedCR) : xml);
    const auto fail = [&](const QString& reason) -> std::unique_ptr<SyncMLCreatorNode> {
        if (error)
            *error = reason;
        return nullptr;
    };
    bool hasRoot = false;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement: {
            // The document counts in the size, so exactly kMaxDepth levels of elements are
            // accepted. The limit also bounds clone, write and textContent, which recurse once per
            // level.
            if (int(open.size()) > kMaxDepth)
                return fail(QStringLiteral("elements nest deeper than %1").arg(kMaxDepth));
            // name() leaves out a namespace prefix, so lookups by plain tag work whether or not
            // the sender uses prefixes.
            auto element = SyncMLCreatorNode::element(reader.name().toString());
            for (const QXmlStreamAttribute& attribute : reader.attributes())
                element->setAttribute(attribute.qualifiedName().toString(), attribute.value().toString());
            open.push_back(open.back()->addChild(std::move(element)));
            hasRoot = true;
            break;
        }
        case QXmlStreamReader::EndElement:
            if (open.size() > 1)
                open.pop_back();
            break;
        case QXmlStreamReader::Characters: {
            if (open.size() < 2)
                break;
            QString text = reader.text().toString();
            // Has to come before the blank test below: the private character is not white space,
            // so a CR LF between two elements would otherwise be kept as text.
            if (carryCR)
                text.replace(QChar(kCarriedCR), QLatin1Char('\r'));
            // CDATA is kept even when blank, as it is deliberate content; blank plain text is
            // dropped as indentation.
            if (reader.isCDATA())
                open.back()->addChild(SyncMLCreatorNode::cdata(text));
            else if (!text.trimmed().isEmpty())
                open.back()->addChild(SyncMLCreatorNode::text(text));
            break;
        }
        default:
            break;
        }
    }
    if (reader.hasError())
        return fail(reader.errorString());
    if (!hasRoot)
        return fail(QStringLiteral("no element"));
    return document;
}

// Reads every byte as one Latin-1 character and writes it as UTF-8: 0xE9 becomes C3 A9. Input that
// is UTF-8 already would be encoded twice.
QByteArray fixXMLData(const QByteArray& data)
{
    QByteArray fixed;
    fixed.reserve(data.size() + data.size() / 8);
    for (const char byte : data) {
        const auto value = uchar(byte);
        if (value < 0x80) {
            fixed.append(byte);
        } else {
            fixed.append(char(0xC0 | (value >> 6)));
            fixed.append(char(0x80 | (value & 0x3F)));
        }
    }
    return fixed;
}

namespace {

QString syncMLMessageLatin2(const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return QString();
    if (const auto text = platform::text::decode(bytes, platform::text::Encoding::Latin2))
        return *text;
    return QString::fromLatin1(bytes);
}

} // namespace

// Handles single-byte text whose CDATA sections may hold 16-bit characters. outsideStart marks the
// first byte not yet copied, from the place where the search goes on; they part when a section
// turns out not to be 16-bit.
QByteArray fixMixedEncoding(const QByteArray& data)
{
    static const QByteArray open("![CDATA[");
    static const QByteArray close("]]");
    QString text;
    qsizetype from = 0;
    qsizetype outsideStart = 0;
    while (from < data.size()) {
        const qsizetype marker = data.indexOf(open, from);
        if (marker < 0)
            break;
        const qsizetype content = marker + open.size();
        const qsizetype end = data.indexOf(close, content);
        bool sixteenBit = false;
        bool swap = false;
        if (end >= 0 && end - content >= 2) {
            // The zero byte of the first character shows the byte order: 00 41 is high byte first,
            // 41 00 needs swapping. With neither, the section counts as single-byte.
            if (data.at(content) == 0)
                sixteenBit = true;
            else if (data.at(content + 1) == 0)
                sixteenBit = swap = true;
        }
        if (!sixteenBit) {
            // Not a 16-bit section (or never closed): its bytes stay outside
            // text; the scan goes on behind the marker.
            from = content;
            continue;
        }
        text += syncMLMessageLatin2(data.mid(outsideStart, content - outsideStart));
        // An odd last byte is left out, so a 7-byte section is read as three characters.
        QByteArray section = data.mid(content, (end - content) & ~qsizetype(1));
        if (swap)
            for (qsizetype i = 0; i + 1 < section.size(); i += 2)
                std::swap(section[i], section[i + 1]);
        for (qsizetype i = 0; i + 1 < section.size(); i += 2)
            text += QChar(char16_t((uchar(section.at(i)) << 8) | uchar(section.at(i + 1))));
        // Continues at the closing brackets themselves, so they are copied with the next piece of
        // outside text.
        outsideStart = from = content + (end - content);
    }
    // Without any 16-bit section, outsideStart is still 0 and the whole input is decoded here.
    text += syncMLMessageLatin2(data.mid(outsideStart));
    return text.toUtf8();
}

const SyncMLCreatorNode* findElem(const SyncMLCreatorNode* tree, const QString& tag)
{
    return tree ? tree->child(tag) : nullptr;
}

const SyncMLCreatorNode* findElemPath(const SyncMLCreatorNode* tree, const QString& path)
{
    const SyncMLCreatorNode* node = tree;
    // Empty steps are skipped, unlike in SyncMLCreatorNode::find: "/SyncBody//Sync" equals
    // "SyncBody/Sync", and an empty path gives the tree itself.
    for (const QString& step : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        node = findElem(node, step);
        if (!node)
            return nullptr;
    }
    return node;
}

QString getTag(const SyncMLCreatorNode* tree)
{
    if (!tree || tree->children().empty())
        return QStringLiteral("");
    // A value without the white space an XML writer puts around it, as the
    // same value arrives in WBXML ("<VerDTD>\n 1.1\n</VerDTD>" is "1.1").
    const SyncMLCreatorNode& first = *tree->children().front();
    // The first child decides. If it is text, all text below the tree is joined; if it is an
    // element, only that element's text counts: <Meta><Type>a</Type><Size>5</Size></Meta> gives
    // "a".
    if (first.kind() == SyncMLCreatorNode::Kind::Text || first.kind() == SyncMLCreatorNode::Kind::CData)
        return tree->textContent().trimmed();
    return first.textContent().trimmed();
}

QString findTag(const SyncMLCreatorNode* tree, const QString& tag)
{
    const SyncMLCreatorNode* found = findElem(tree, tag);
    // A null string means the element is absent, an empty one that it has no text. Callers can
    // tell them apart with isNull, which is why a null text is replaced below; findPathText keeps
    // the same rule.
    if (!found)
        return QString();
    const QString text = getTag(found);
    return text.isNull() ? QStringLiteral("") : text;
}

QString findPathText(const SyncMLCreatorNode* tree, const QString& path)
{
    const SyncMLCreatorNode* found = findElemPath(tree, path);
    if (!found)
        return QString();
    const QString text = getTag(found);
    return text.isNull() ? QStringLiteral("") : text;
}

QString getTreeName(const SyncMLCreatorNode* tree)
{
    return tree ? tree->tag() : QStringLiteral("");
}

} // namespace syncmlreader
