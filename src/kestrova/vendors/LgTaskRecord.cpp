/*
 * Converts a to-do entry between a dictionary and the bytes of the LG task record. The two
 * directions use different layouts: a read reply carries a length field and has its text at byte
 * 28, while the written record puts the text after an 11-byte prefix. Reading turns the length
 * into a character count, then finds the due date, priority and status relative to the end of the
 * text. The as-stored conversion runs both directions in turn: it writes the entry, puts the
 * written tail behind a zeroed reply head and decodes that.
 */
#include "kestrova/vendors/LgTaskRecord.h"

#include "kestrova/vendors/LgCalendarRecord.h"
#include "kestrova/vendors/LgFrames.h"

#include <QDateTime>

namespace kestrova::lg {

namespace {
constexpr qsizetype kMinTaskRecord = 32;
constexpr qsizetype kSlot = 13;
constexpr qsizetype kLength = 19;
constexpr qsizetype kSummary = 28;
// The length field is this much more than the text's byte count: 17 for an empty summary, 27 for
// five UTF-16 units.
constexpr int kLengthBase = 17;
// From P, the first byte after the summary.
constexpr qsizetype kDue = 1;
constexpr qsizetype kPriority = 6;
constexpr qsizetype kStatus = 7;

const QString kSummaryKey = QStringLiteral("summary");
const QString kDueKey = QStringLiteral("due date");
const QString kDateOnlyKey = QStringLiteral("due date is date only");
const QString kPriorityKey = QStringLiteral("priority");
const QString kStatusKey = QStringLiteral("status");
const QString kCompleted = QStringLiteral("completed");
} // namespace

std::optional<QVariantMap> lgExtractTaskData(const QByteArray& reply, bool gd900, QString* error)
{
    const auto fail = [error](const QString& why) -> std::optional<QVariantMap> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    if (reply.size() < kMinTaskRecord)
        return fail(QStringLiteral("record of %1 bytes").arg(reply.size()));
    const int v = (quint8(reply[kLength]) << 8) | quint8(reply[kLength + 1]);
    if (v < kLengthBase)
        return fail(QStringLiteral("summary length %1 below 17").arg(v));
    qsizetype units = (v - kLengthBase) / 2;
    qsizetype start = kSummary;
    // With V = 37 there are 10 units from byte 28 and p is 48. On the gd900 layout the same 20
    // bytes hold 10 bytes that are skipped, then 5 units from byte 38, so p is 48 again.
    if (gd900) {
        start += units;
        units /= 2;
    }
    const qsizetype p = start + 2 * units;
    // Status is the furthest byte read, so this one test covers the summary loop and the fields
    // after it.
    if (p + kStatus >= reply.size())
        return fail(QStringLiteral("summary length %1 runs past the record of %2 bytes").arg(v).arg(reply.size()));

    QVariantMap task;
    QString summary;
    for (qsizetype i = 0; i < units; ++i)
        summary.append(QChar(char16_t(quint8(reply[start + 2 * i]) | (quint8(reply[start + 2 * i + 1]) << 8))));
    if (!summary.isEmpty())
        task.insert(kSummaryKey, summary);
    // The year is high byte first, while the summary's units and the slot are low byte first.
    const int year = (quint8(reply[p + kDue]) << 8) | quint8(reply[p + kDue + 1]);
    const QDate due(year, quint8(reply[p + kDue + 2]), quint8(reply[p + kDue + 3]));
    // Four zero bytes, which the writer emits for no date, give no due keys; an impossible day
    // such as 31 February is dropped likewise.
    if (year != 0 && due.isValid()) {
        task.insert(kDueKey, QDateTime(due, QTime(0, 0)));
        task.insert(kDateOnlyKey, true);
    }
    const quint8 priority = quint8(reply[p + kPriority]);
    task.insert(kPriorityKey, priority == 1 ? 1 : priority == 2 ? 5 : priority == 3 ? 9 : 0);
    task.insert(kStatusKey, quint8(reply[p + kStatus]) == 1 ? kCompleted : QStringLiteral("processing"));
    const int slot = readLe16(reply, kSlot);
    if (slot != 0)
        task.insert(QStringLiteral("slot"), QString::asprintf("%i", slot));
    return task;
}

QByteArray lgViewtyTaskCreateRawDataForDict(const QVariantMap& entry, quint8 counter2)
{
    const QVariantMap task = entry.value(QStringLiteral("task")).toMap();
    QByteArray out;
    out.append(char(counter2)).append(char(0x13)).append(4, '\0').append(char(0xFF)).append(4, '\0');
    appendUtf16(out, task.value(kSummaryKey).toString());
    out.append('\0');
    const QDate due = task.value(kDueKey).toDateTime().date();
    if (due.isValid())
        out.append(char((due.year() >> 8) & 0xFF))
            .append(char(due.year() & 0xFF))
            .append(char(due.month()))
            .append(char(due.day()));
    else
        out.append(4, '\0');
    // This byte sits between the date (p + 1 to p + 4) and the priority at p + 6; without it
    // priority and status would be read one byte off.
    out.append('\0');
    const int priority = task.value(kPriorityKey).toInt();
    // Any priority but 1 and 5, a missing one included, is written as 3.
    out.append(char(priority == 1 ? 1 : priority == 5 ? 2 : 3));
    out.append(char(task.value(kStatusKey).toString() == kCompleted ? 1 : 0));
    out.append(4, '\0');
    return out;
}

std::optional<QVariantMap> lgTaskEntryAsStored(const QVariantMap& entry)
{
    // A read reply holds the summary from kSummary on, its length at kLength;
    // the written record has it after its 11-byte prefix, and the rest
    // follows it alike.
    constexpr qsizetype kWrittenSummary = 11;
    const QByteArray record = lgViewtyTaskCreateRawDataForDict(entry, 0);
    const qsizetype units = entry.value(QStringLiteral("task")).toMap().value(kSummaryKey).toString().size();
    const qsizetype length = kLengthBase + 2 * units;
    // The length field has 16 bits, so 32759 units (65535) still fit and 32760 do not.
    if (length > 0xFFFF)
        return std::nullopt;
    QByteArray reply(kSummary, '\0');
    reply[kLength] = char((length >> 8) & 0xFF);
    reply[kLength + 1] = char(length & 0xFF);
    reply.append(record.mid(kWrittenSummary));
    std::optional<QVariantMap> task = lgExtractTaskData(reply, false);
    if (!task)
        return std::nullopt;
    task->remove(QStringLiteral("slot"));
    return QVariantMap{{QStringLiteral("task"), *task}};
}

} // namespace kestrova::lg
