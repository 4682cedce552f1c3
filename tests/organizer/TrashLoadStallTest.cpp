#include "GuiGapProbe.h"
#include "TrashTestSupport.h"
#include "VirtualTime.h"

#include "organizer/trash/TrashManagerHdlr.h"
#include "widgets/WidgetClasses.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <cstdlib>

using namespace trashtest;

namespace {

class TrashLoadStallTest : public TrashTest { };

} // namespace

// Ten thousand entries load off the GUI thread with the trash window open; a
// 10 ms probe timer measures the longest GUI gap, aimed at 50 ms at most. A
// figure of real time, so it runs only when asked
// (MARVESTO_TRASH_STALL_PROBE=1), in an optimised build, and is printed, not
// asserted.
TEST_F(TrashLoadStallTest, TenThousandEntriesLoadWithoutStallingTheWindow)
{
    if (!std::getenv("MARVESTO_TRASH_STALL_PROBE"))
        GTEST_SKIP() << "set MARVESTO_TRASH_STALL_PROBE=1 to measure";
    constexpr int kEntries = 10000;
    QVariantList entries;
    entries.reserve(kEntries);
    const QDateTime now = QDateTime::currentDateTime();
    for (int i = 0; i < kEntries; ++i) {
        entries.append(i % 4 == 3 ? fileEntry(event(QStringLiteral("Meeting %1").arg(i)), 1, now.addSecs(-i))
                                  : fileEntry(contactText(QStringLiteral("Name%1").arg(i), QStringLiteral("Ann")), 0,
                                              now.addSecs(-i)));
    }
    writeFile(entries);

    registerWidgetClasses();
    testing_support::RealTimeScope realTime;
    TrashManager store(fileName);
    TrashManagerHdlr window(store);
    window.doOpen();
    testing_support::GuiGapProbe probe;
    QElapsedTimer loadTime;
    loadTime.start();
    store.readFromDiskThread();
    while (store.count() < kEntries && loadTime.elapsed() < 120000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const qint64 loaded = loadTime.elapsed();
    // A few more ticks after the hand-over, with the table refilled.
    QElapsedTimer after;
    after.start();
    while (after.elapsed() < 200)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    probe.stop();
    std::printf("trash load of %d entries: %lld ms, longest GUI gap %lld ms (aim <= 50 ms)\n", kEntries,
                static_cast<long long>(loaded), static_cast<long long>(probe.longest()));
    ASSERT_EQ(store.count(), kEntries);
}
