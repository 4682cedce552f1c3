#pragma once

#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

// One entry of a list or dictionary tree: nested containers as their own tree
// at the given indent, byte buffers as their short dump, numbers as
// "<NSNumber> " and the value, anything else as objectDescription().
QString containerEntryDescription(const QVariant& value, int indent);

// The same texts appended to one buffer: a tree of a thousand entries is
// then written once rather than copied into each level above it.
void appendContainerEntryDescription(QString& out, const QVariant& value, int indent);
void appendFormattedDescription(QString& out, const QVariantList& list, int indent);
void appendFormattedDescription(QString& out, const QVariantMap& dict, int indent);
