// The XML property-list writer on the stored forms a phone window's close
// writes: the sync state of 500 contacts (a main dictionary, two numbers and
// an e-mail address each, with their record ids) and of 200 events. Items per
// second are items written per second; the bytes are those of the document.
#include "BenchMain.h"
#include "platform/PropertyList.h"

#include <QDateTime>
#include <QVariantMap>

#include <benchmark/benchmark.h>

namespace {

// Builds nested variant maps in memory and times only their conversion to XML text. contact() and
// event() each make one record from its index, so the input is the same in every run. state()
// gathers the records under a small header, and write() serializes the finished map in the timed
// loop and derives the item and byte rates. No file is written, so disk speed plays no part.
QVariantMap contact(int i)
{
    // The index appears twice, in hexadecimal and in decimal: i = 255 gives
    // 000000ff-C0DE-4A11-9E57-000000000255.
    const QString id = QStringLiteral("%1-C0DE-4A11-9E57-%2").arg(i, 8, 16, QLatin1Char('0')).arg(i, 12, 10, QLatin1Char('0'));
    // The values include umlauts, a line break and the characters & and <, which XML text must
    // escape, so the writer's escaping is part of the cost.
    QVariantMap main{{QStringLiteral("first name"), QStringLiteral("Anna %1").arg(i)},
                     {QStringLiteral("last name"), QStringLiteral("M\u00FCller-Sch\u00E4fer")},
                     {QStringLiteral("company name"), QStringLiteral("Firma & Co. <%1>").arg(i % 17)},
                     {QStringLiteral("notes"), QStringLiteral("line one\r\nline two of %1").arg(i)},
                     {QStringLiteral("display as company"), QStringLiteral("person")}};
    QVariantMap other;
    // Entries 0 and 1 are phone numbers and entry 2 is the e-mail address. Each key is the
    // contact's id with /n added, and each entry names that id again in its contact list.
    for (int n = 0; n < 3; ++n) {
        const QString sub = QStringLiteral("%1/%2").arg(id).arg(n);
        other.insert(sub, QVariantMap{{QStringLiteral("type"), n == 2 ? QStringLiteral("work") : QStringLiteral("cell")},
                                      {QStringLiteral("value"), n == 2 ? QStringLiteral("anna%1@example.org").arg(i)
                                                                       : QStringLiteral("+49 30 %1%2").arg(i).arg(n)},
                                      {QStringLiteral("contact"), QVariantList{id}}});
    }
    return {{QStringLiteral("Main-Dict"), main},
            {QStringLiteral("XXX-OtherItems"), other},
            {QStringLiteral("SourceURI"), QString::number(i + 1)},
            {QStringLiteral("UUID"), id},
            {QStringLiteral("Modified"), i % 5 == 0}};
}

// Mixes dates, a boolean and a list with the strings, so value types other than text are written
// too. For i = 31 the event runs from 09:30 to 10:30 UTC on 1 February 2026.
QVariantMap event(int i)
{
    const QDateTime start(QDate(2026, 1, 1).addDays(i), QTime(9, 30), Qt::UTC);
    return {{QStringLiteral("Main-Dict"),
             QVariantMap{{QStringLiteral("summary"), QStringLiteral("Meeting %1").arg(i)},
                         {QStringLiteral("start date"), start},
                         {QStringLiteral("end date"), start.addSecs(3600)},
                         {QStringLiteral("all day"), false},
                         {QStringLiteral("location"), QStringLiteral("Room %1").arg(i % 9)},
                         {QStringLiteral("calendars"), QVariantList{QStringLiteral("CAL-1")}}}},
            {QStringLiteral("SourceURI"), QString::number(i + 1)},
            {QStringLiteral("UUID"), QStringLiteral("EVT-%1").arg(i)}};
}

// item is called with 0 to count - 1, and the records keep that order in the list. Their SourceURI
// is one higher, so it runs from 1 to count.
QVariantMap state(int count, QVariantMap (*item)(int))
{
    QVariantList items;
    for (int i = 0; i < count; ++i)
        items.append(item(i));
    return {{QStringLiteral("Items"), items},
            {QStringLiteral("Device"), QStringLiteral("KU990 Viewty")},
            {QStringLiteral("Protocol"), QStringLiteral("LG")},
            {QStringLiteral("SyncMode"), 2}};
}

// items only scales the reported rate and is not checked against value, so callers must pass the
// count they gave to state().
void write(benchmark::State& bench, const QVariantMap& value, int items)
{
    qint64 bytes = 0;
    for (auto _ : bench) {
        const QByteArray xml = platform::plist::toXml(value);
        // The map does not change between iterations, so the last size stands for all of them when
        // it is multiplied below.
        bytes = xml.size();
        // Keeps the compiler from dropping a result that nothing else reads except for its size.
        benchmark::DoNotOptimize(xml.constData());
    }
    if (bytes == 0)
        bench.SkipWithError("nothing written");
    bench.SetItemsProcessed(bench.iterations() * items);
    bench.SetBytesProcessed(bench.iterations() * bytes);
}

void BM_WriteSyncStateOf500Contacts(benchmark::State& bench)
{
    // Static because the library may call this function several times while it settles on an
    // iteration count. The map is then built once and reused.
    static const QVariantMap value = state(500, contact);
    write(bench, value, 500);
}
BENCHMARK(BM_WriteSyncStateOf500Contacts)->Unit(benchmark::kMillisecond);

void BM_WriteSyncStateOf200Events(benchmark::State& bench)
{
    static const QVariantMap value = state(200, event);
    write(bench, value, 200);
}
BENCHMARK(BM_WriteSyncStateOf200Events)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return benchsupport::runBenchmarks(argc, argv);
}
