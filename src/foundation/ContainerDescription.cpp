/*
 * Writes a tree of lists and dictionaries as indented text into one buffer that the caller owns.
 * The two container writers put each entry on a new line and hand its value to
 * appendContainerEntryDescription, which calls them back for a nested container with the indent
 * one higher, so the recursion is as deep as the data. Everything is appended, so text already in
 * the buffer stays.
 */
#include "foundation/ContainerDescription.h"

#include "foundation/ObjectDescription.h"
#include "foundation/QuorNSDataExtensions.h"
#include "platform/Values.h"

#include <algorithm>
#include <vector>

namespace {

void appendEntryStart(QString& out, int indent)
{
    out.append(QLatin1Char('\n'));
    // Entries sit one step deeper than their container: indent 0 gives 4 blanks, indent 1 gives 8.
    // The lower bound keeps a negative indent from shortening the text already written.
    out.resize(out.size() + std::max(4 * indent + 4, 0), QLatin1Char(' '));
}

} // namespace

void appendFormattedDescription(QString& out, const QVariantList& list, int indent)
{
    out.append(QLatin1String("<NSArray>"));
    for (qsizetype i = 0; i < list.size(); ++i) {
        appendEntryStart(out, indent);
        out.append(QLatin1Char('['));
        out.append(QString::number(i));
        out.append(QLatin1String("] = "));
        appendContainerEntryDescription(out, list.at(i), indent + 1);
    }
}

void appendFormattedDescription(QString& out, const QVariantMap& dict, int indent)
{
    std::vector<QVariantMap::const_iterator> entries;
    entries.reserve(size_t(dict.size()));
    for (auto it = dict.constBegin(); it != dict.constEnd(); ++it)
        entries.push_back(it);
    // The map iterates in case-sensitive key order, so B, a, b becomes a, B, b here. Keys that
    // differ only in case compare equal, and the stable sort keeps them in map order.
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        return a.key().compare(b.key(), Qt::CaseInsensitive) < 0;
    });
    out.append(QLatin1String("<NSDictionary>:"));
    for (const auto& entry : entries) {
        appendEntryStart(out, indent);
        out.append(QLatin1Char('<'));
        out.append(entry.key());
        out.append(QLatin1String("> = "));
        appendContainerEntryDescription(out, entry.value(), indent + 1);
    }
}

void appendContainerEntryDescription(QString& out, const QVariant& value, int indent)
{
    switch (value.metaType().id()) {
    case QMetaType::QVariantList:
        // Reads the list in place without copying it; the cast holds only because the type id
        // matched exactly.
        appendFormattedDescription(out, *static_cast<const QVariantList*>(value.constData()), indent);
        return;
    case QMetaType::QStringList:
        appendFormattedDescription(out, value.toList(), indent);
        return;
    case QMetaType::QVariantMap:
        appendFormattedDescription(out, *static_cast<const QVariantMap*>(value.constData()), indent);
        return;
    case QMetaType::QVariantHash:
        appendFormattedDescription(out, value.toMap(), indent);
        return;
    case QMetaType::QByteArray:
        out.append(shortDescription(value.toByteArray()));
        return;
    default:
        break;
    }
    if (platform::values::isNumber(value))
        out.append(QLatin1String("<NSNumber> "));
    out.append(objectDescription(value));
}

QString containerEntryDescription(const QVariant& value, int indent)
{
    QString text;
    appendContainerEntryDescription(text, value, indent);
    return text;
}
