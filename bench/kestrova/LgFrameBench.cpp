// The LG application port's codec: escaping and unescaping, the wire form of
// a frame per family, and decoding a read of 500 phonebook entries as the
// read loop does (unescape each reply, decode its record). Bytes per second
// are frame or reply bytes. Also 500 calendar events and 500 tasks decoded
// from their escaped read replies.
#include "kestrova/core/SLTStateMachine.h"
#include "kestrova/vendors/LgCalendarRecord.h"
#include "kestrova/vendors/LgFrames.h"
#include "kestrova/vendors/LgPhonebookRecord.h"
#include "kestrova/vendors/LgTaskRecord.h"

#include "BenchMain.h"
#include "LgPhonebookSample.h"

#include <benchmark/benchmark.h>

#include <QRandomGenerator>

namespace {

using namespace kestrova::lg;
using kestrova::lg::bench::decodePhonebook;
using kestrova::lg::bench::phonebookReplies;
using kestrova::lg::bench::sampleContact;

// The seed is fixed, so a given size yields the same bytes on every run and results stay
// comparable. BM_Escape and BM_Unescape with the same argument therefore start from the same plain
// data. bounded(256) covers 0 to 255, so values that need escaping can turn up among them.
QByteArray randomBytes(qsizetype n)
{
    QRandomGenerator random(42);
    QByteArray bytes(n, '\0');
    for (char& c : bytes)
        c = char(random.bounded(256));
    return bytes;
}

void BM_Escape(benchmark::State& state)
{
    const QByteArray input = randomBytes(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(quoteFFValuesInData(input));
    // Counts plain bytes, while BM_Unescape counts escaped ones, so the two rates do not have
    // quite the same base.
    state.SetBytesProcessed(state.iterations() * input.size());
}
BENCHMARK(BM_Escape)->Arg(64)->Arg(4096);

void BM_Unescape(benchmark::State& state)
{
    // Escaped once before the timed loop, so only the unescaping is measured. The data has no FF
    // in front or 7E behind it, unlike the replies decoded further down.
    const QByteArray input = quoteFFValuesInData(randomBytes(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(removeQuotedFFValuesFromData(input));
    state.SetBytesProcessed(state.iterations() * input.size());
}
BENCHMARK(BM_Unescape)->Arg(64)->Arg(4096);

// A read frame and a write frame with a contact, built, escaped and wrapped.
void BM_FramePerFamily(benchmark::State& state)
{
    // The benchmark argument indexes this array, so the upper bound of DenseRange below must stay
    // at its last index, now 2.
    static const char* const families[] = {"lg", "lg2", "lg3"};
    const QString family = QLatin1String(families[state.range(0)]);
    const QVariantMap contact = sampleContact(7);
    state.SetLabel(family.toStdString());
    qint64 bytes = 0;
    // One byte wide, so it wraps from 255 to 0 in a long run. Each pass uses up two numbers, one
    // per frame.
    quint8 sequence = 0;
    for (auto _ : state) {
        const QByteArray read = SLTStateMachine::wrapLgFrame(
            quoteFFValuesInData(frame(kPhonebookService, kPhonebookReadNext, sequence++)), family, false);
        // Taken in its own statement because C++ does not fix the order in which call arguments
        // are evaluated, and the call below also reads sequence. In the first pass the read frame
        // gets 0, the write frame 1 and the record 2.
        const quint8 writeSequence = sequence++;
        const QByteArray write = SLTStateMachine::wrapLgFrame(
            quoteFFValuesInData(frame(kPhonebookService, kPhonebookWrite, writeSequence,
                                      lgViewtyPhonebookCreateRawDataForDict(contact, sequence))),
            family, true);
        // Summed per pass rather than multiplied at the end, because the escaped length can change
        // with the sequence number.
        bytes += read.size() + write.size();
        benchmark::DoNotOptimize(write);
    }
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_FramePerFamily)->DenseRange(0, 2);

void BM_DecodeRead500(benchmark::State& state)
{
    const QList<QByteArray> replies = phonebookReplies(500);
    // The escaped size of all replies, with their FF and 7E, is the base of the byte rate.
    qint64 size = 0;
    for (const QByteArray& r : replies)
        size += r.size();
    for (auto _ : state) {
        const std::optional<QVariantMap> phonebook = decodePhonebook(replies);
        // One undecodable reply voids the whole result. SkipWithError does not leave the loop by
        // itself, hence the return.
        if (!phonebook) {
            state.SkipWithError("entry not decoded");
            return;
        }
        benchmark::DoNotOptimize(phonebook);
    }
    state.SetBytesProcessed(state.iterations() * size);
    state.SetItemsProcessed(state.iterations() * replies.size());
}
BENCHMARK(BM_DecodeRead500);

// Escaped read replies of count entries of the calendar (0x12) or the
// to-do list (0x13), each built from a record as the phone sends it back.
QList<QByteArray> organizerReplies(quint8 service, int count)
{
    QList<QByteArray> replies;
    for (int i = 1; i <= count; ++i) {
        QByteArray record;
        QByteArray body;
        if (service == kCalendarService) {
            // Month 1 to 12 and day 1 to 28 make a valid date for every i, February included.
            // Entry 500 gives 500 % 12 = 8 and 500 % 28 = 24, so 25 September 2024 at 09:30; its
            // end is 10:30 and its alarm 09:15.
            const QDateTime start(QDate(2024, 1 + i % 12, 1 + i % 28), QTime(9, 30));
            const QVariantMap entry{
                {QStringLiteral("event"),
                 QVariantMap{{QStringLiteral("summary"), QStringLiteral("Project meeting %1").arg(i)},
                             {QStringLiteral("location"), QStringLiteral("Room 4")},
                             {QStringLiteral("start date"), start},
                             {QStringLiteral("end date"), start.addSecs(3600)}}},
                {QStringLiteral("recurrence"), QVariantMap{{QStringLiteral("frequency"), QStringLiteral("weekly")}}},
                {QStringLiteral("DisplayAlarm"), QVariantMap{{QStringLiteral("triggerdate"), start.addSecs(-900)}}}};
            record = lgViewtyCalendarCreateRawDataForDict(entry, 1);
            // The reply form differs from the written record: its first four bytes are dropped,
            // the next four kept, six zero bytes put in and the rest appended. The body is thus
            // two bytes longer than the record.
            body = record.mid(4, 4) + QByteArray(6, '\0') + record.mid(8);
        } else {
            const QVariantMap entry{{QStringLiteral("task"),
                                     QVariantMap{{QStringLiteral("summary"), QStringLiteral("Task number %1").arg(i)},
                                                 {QStringLiteral("priority"), 5}}}};
            record = lgViewtyTaskCreateRawDataForDict(entry, 1);
            // This comes to the record size less 6 and is stored high byte first: a record of 60
            // bytes gives 54, written as 00 36. With the four zero bytes after it, the body is
            // again two bytes longer than the record.
            const int v = 17 + int(record.size() - 23);
            body = record.mid(4, 4) + char(v >> 8) + char(v & 0xFF) + QByteArray(4, '\0') + record.mid(8);
        }
        QByteArray payload;
        payload.append(char(0xFF)).append(char(0x13)).append(char(1)).append(char(service));
        // The entry number goes low byte first, so entry 500 (0x1F4) is written as F4 01.
        payload.append(char(i & 0xFF)).append(char(i >> 8)).append(body);
        // The sequence number keeps only the low byte of i, so entries 244 and 500 share 244; the
        // payload still holds the full number. The outer FF and 7E are added after escaping, so
        // they stay unescaped as the bounds of the reply.
        replies.append(char(0xFF) + quoteFFValuesInData(frame(service, 0x93, quint8(i), payload)) + char(0x7E));
    }
    return replies;
}

// Shared body of the two organizer benchmarks. The replies are built before timing starts; each
// pass then unescapes and decodes all 500 and collects them in a new map.
void decodeOrganizer(benchmark::State& state, quint8 service)
{
    const QList<QByteArray> replies = organizerReplies(service, 500);
    for (auto _ : state) {
        QVariantMap entries;
        for (const QByteArray& reply : replies) {
            const QByteArray data = removeQuotedFFValuesFromData(reply);
            std::optional<QVariantMap> entry = service == kCalendarService ? lgExtractCalendarData(data)
                                                                           : lgExtractTaskData(data, false);
            if (!entry) {
                state.SkipWithError("entry not decoded");
                return;
            }
            // The key is the map's size before the insertion, so keys run "0", "1", "2" and no
            // entry replaces another.
            entries.insert(QString::number(entries.size()), *entry);
        }
        benchmark::DoNotOptimize(entries);
    }
    state.SetItemsProcessed(state.iterations() * replies.size());
}

void BM_DecodeEvents500(benchmark::State& state)
{
    decodeOrganizer(state, kCalendarService);
}
BENCHMARK(BM_DecodeEvents500)->Unit(benchmark::kMillisecond);

void BM_DecodeTasks500(benchmark::State& state)
{
    decodeOrganizer(state, kTasksService);
}
BENCHMARK(BM_DecodeTasks500)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return benchsupport::runBenchmarks(argc, argv);
}
