#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <optional>

namespace platform::syncengine {

// The compact stored form of a property-list value (the hub's records and
// logged changes, the desktop store's state): CBOR behind its self-describing
// tag, about a fifth of the XML form. Strings, data, booleans, integers
// (qlonglong, qulonglong above its range), doubles, dates (UTC, to the
// millisecond), lists, string lists, maps and hashes; an invalid QVariant is
// kept as null. Nothing for another type or a map key that is no string.
std::optional<QByteArray> compactValue(const QVariant& value);

// Reads the compact form, and the XML and binary property lists that files of
// earlier versions hold. Malformed, truncated or too deeply nested input is an
// error: an invalid QVariant, *error saying why.
QVariant readStoredValue(const QByteArray& bytes, QString* error = nullptr);

// Whether bytes are in the compact form (else a property list, or damaged).
bool isCompactValue(const QByteArray& bytes);

} // namespace platform::syncengine
