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

// How many values (map keys included) the compact form is read with at most:
// about a million cards of the desktop store's state, whose largest file is
// 128 MB. A value of one or two bytes costs tens of bytes once read, so a
// damaged file of such values would otherwise cost gigabytes.
constexpr qint64 kMaxCompactValues = qint64(1) << 24;

// Reads the compact form, and the XML and binary property lists that files of
// earlier versions hold. Malformed, truncated or too deeply nested input, a
// container that says it holds more than the bytes left and compact input of
// more than maxValues values are an error: an invalid QVariant, *error saying
// why.
QVariant readStoredValue(const QByteArray& bytes, QString* error = nullptr, qint64 maxValues = kMaxCompactValues);

// Whether bytes are in the compact form (else a property list, or damaged).
bool isCompactValue(const QByteArray& bytes);

} // namespace platform::syncengine
