/*
 * Looks up map values with a fallback or ignoring case, and leaves the tree text to
 * appendFormattedDescription().
 */
#include "foundation/QuorNSDictionaryExtensions.h"

#include "foundation/ContainerDescription.h"
#include "foundation/QuorNSDataExtensions.h"
#include "foundation/QuorNSStringCompareAdds.h"

#include <algorithm>

QVariant nonNilString(const QVariantMap& dict, const QString& key)
{
    const auto it = dict.constFind(key);
    // A key stored with an invalid QVariant counts as absent too.
    if (it == dict.constEnd() || !it->isValid())
        return QString(QLatin1String(""));
    return *it;
}

QVariant noCaseObjectForKey(const QVariantMap& dict, const QString& key)
{
    // The map's own lookup is case-sensitive, hence the scan from the start; a null key matches
    // nothing.
    for (auto it = dict.constBegin(); it != dict.constEnd(); ++it)
        if (isNoCaseEqualToString(it.key(), key))
            return it.value();
    return {};
}

QString formattedDescription(const QVariantMap& dict, int indent)
{
    QString text;
    appendFormattedDescription(text, dict, indent);
    return text;
}
