#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <optional>

namespace platform::syncengine {

// The compact stored form of a property-list value (the hub's records and
// logged changes, the desktop store's state): CBOR behind its self-describing
// tag, about a fifth of the XML form. Strings, data, booleans, integers
// (qlonglong, qulonglong above its range), doubles, dates (UTC, to the
// millisecond), lists, string lists, maps and hashes; an invalid QVariant is
// kept as null. Nothing for another type or a map key that is no string.
std::optional<QByteArray> compactValue(const QVariant& value);

// What the compact form is read with at most: values (map keys included)
// and the memory they take once read (texts and data at their size, every
// value, list slot and map entry at what Qt spends on it). The bounds grow
// with the input beyond the fixed ones: a value for every inputBytesPerValue
// bytes read, and decodedPerInputByte times the input's size once read. A
// card of the desktop store's state is some 80 values in 1.5 KB, 9 KB once
// read: any number of cards stays within, while a damaged or crafted input of
// many small values (a value a byte, some 50 bytes read a byte) is refused
// before any of it is built. 0: the fixed bound alone.
struct CompactBounds {
    qint64 values = qint64(1) << 21;
    qint64 decodedBytes = qint64(384) << 20;
    qint64 inputBytesPerValue = 4;
    qint64 decodedPerInputByte = 16;
    // When set, a read on another thread ends (as an error) soon after it
    // turns true: its owner let go of what it would build.
    const std::atomic<bool>* stop = nullptr;
    // The bounds for an input of size bytes.
    CompactBounds forInput(qint64 size) const;
};

// What reading a compact value would take, counted without building it:
// nothing when the bytes are not a well-formed compact value.
struct CompactCost {
    qint64 values = 0;
    qint64 decodedBytes = 0;
};
std::optional<CompactCost> compactValueCost(const QByteArray& bytes, QString* error = nullptr);

// Reads the compact form, and the XML and binary property lists that files of
// earlier versions hold. Malformed, truncated or too deeply nested input, a
// container or text that says it holds more than the bytes left and compact
// input beyond the bounds are an error: an invalid QVariant, *error saying
// why. The bounds are checked in a first pass that builds nothing.
QVariant readStoredValue(const QByteArray& bytes, QString* error = nullptr, const CompactBounds& bounds = {});

// Where a value lies in the compact bytes it was read from.
struct CompactSpan {
    qsizetype from = 0;
    qsizetype size = 0;
};

// The values a reader leaves unbuilt: the lists and maps under one of keys
// in the maps at depth (the top-level map is at 0, the maps it holds at 1).
// Each comes back as an empty value of its type or, with keepBytes, as a
// compact value of its own (bytes readStoredValue reads it from), or, with
// keepSpans, as its CompactSpan in the bytes read (nothing copied: the caller
// keeps those bytes and reads it with readStoredSpan).
struct CompactLeftValues {
    QStringList keys;
    int depth = 0;
    bool keepBytes = false;
    bool keepSpans = false;
};

// The entries of the map under key in the top-level map, handed to take one
// by one as they are read (each value built, its left values left) instead of
// being built into that map, which reads as empty: a caller builds its own
// objects from them without a map of all of them beside. They come once the
// whole input is checked against the bounds, before the rest is built: a
// caller drops them when the read fails all the same.
struct CompactEntries {
    QString key;
    std::function<void(const QString& key, const QVariant& value)> take;
};

// Reads a compact value as readStoredValue does, all of it checked against
// the bounds in a first pass that builds nothing, but leaves the values named by left unbuilt, so that a caller
// builds the bulk only where it needs it. Invalid (with *error) for bytes in
// no compact form.
QVariant readStoredValueLeaving(const QByteArray& bytes, const CompactLeftValues& left, QString* error = nullptr,
                                const CompactBounds& bounds = {}, const CompactEntries* entries = nullptr);

// Reads the value at span in compact bytes (one a reader left unbuilt with
// keepSpans) as readStoredValue reads a compact value.
QVariant readStoredSpan(const QByteArray& bytes, CompactSpan span, QString* error = nullptr,
                        const CompactBounds& bounds = {});

// The compact value of a map: the entries of values, and those of compact,
// each a compact value already (as a reader that keeps bytes leaves it),
// taken over as they are, unread. Nothing when a value cannot be stored or a
// compact entry is not in the compact form.
std::optional<QByteArray> compactMap(const QVariantMap& values, const QMap<QString, QByteArray>& compact);
// The compact value of a map around one value of it, which is left out:
// before it (the magic tag, the map's head, the entries whose keys sort
// before key, and key) and after it (the entries whose keys sort after). The
// value's own compact bytes (past their magic tag) between them make the
// whole. Nothing when a value cannot be stored.
struct CompactMapAround {
    QByteArray before;
    QByteArray after;
};
std::optional<CompactMapAround> compactMapAround(const QVariantMap& values, const QString& key);

// Puts around in place of what lies around the value at span in the compact
// value of a map (as a reader that keeps spans left it): the value's bytes
// are taken over unread, written anew only when what comes before them takes
// another size; span follows them. False, nothing changed, for a span
// outside compact bytes.
bool replaceAround(QByteArray& bytes, CompactSpan& span, const CompactMapAround& around);

// Whether bytes are in the compact form (else a property list, or damaged).
bool isCompactValue(const QByteArray& bytes);

} // namespace platform::syncengine

Q_DECLARE_METATYPE(platform::syncengine::CompactSpan)
