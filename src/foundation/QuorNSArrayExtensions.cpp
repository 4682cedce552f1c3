/*
 * Starts with an empty string and lets appendFormattedDescription() add the tree to it.
 */
#include "foundation/QuorNSArrayExtensions.h"

#include "foundation/ContainerDescription.h"
#include "foundation/QuorNSDataExtensions.h"

QString formattedDescription(const QVariantList& list, int indent)
{
    QString text;
    appendFormattedDescription(text, list, indent);
    return text;
}
