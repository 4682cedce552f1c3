#include "app/GuiGapWatch.h"

#include "app/AppLog.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QEvent>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <memory>

#include <fcntl.h>
#include <unistd.h>

namespace {

GuiGapWatch* g_watch = nullptr;

} // namespace

GuiGapWatch::GuiGapWatch()
{
    g_watch = this;
    connect(&timer_, &QTimer::timeout, this, [this] { tick(); });
    schedstat_ = ::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
    lastTimes_ = threadTimes();
    clock_.start();
    timer_.start(kTickMs);
    if (QCoreApplication* application = QCoreApplication::instance())
        application->installEventFilter(this);
}

bool GuiGapWatch::eventFilter(QObject* watched, QEvent* event)
{
    // The first exposed window is the first the user sees; the wall clock
    // lets a driving script tell how long after the launch that was.
    if (!windowShown_ && event->type() == QEvent::Expose && qobject_cast<QWindow*>(watched)
        && static_cast<QWindow*>(watched)->isExposed()) {
        windowShown_ = true;
        std::fprintf(stderr, "first window shown at %lld\n", static_cast<long long>(QDateTime::currentMSecsSinceEpoch()));
        if (QCoreApplication* application = QCoreApplication::instance())
            application->removeEventFilter(this);
    }
    return QObject::eventFilter(watched, event);
}

GuiGapWatch::~GuiGapWatch()
{
    tick();
    std::fprintf(stderr, "largest GUI-thread gap of the run: %lld ms\n", static_cast<long long>(longest_));
    if (g_watch == this)
        g_watch = nullptr;
    if (schedstat_ >= 0)
        ::close(schedstat_);
}

GuiGapWatch::ThreadTimes GuiGapWatch::threadTimes() const
{
    // "ran waited slices", in nanoseconds since the thread began.
    char text[96];
    const ssize_t read = schedstat_ >= 0 ? ::pread(schedstat_, text, sizeof text - 1, 0) : -1;
    if (read <= 0)
        return {};
    text[read] = '\0';
    long long ran = -1;
    long long waited = -1;
    if (std::sscanf(text, "%lld %lld", &ran, &waited) != 2)
        return {};
    return {ran, waited};
}

std::unique_ptr<GuiGapWatch> GuiGapWatch::fromEnvironment()
{
    if (qEnvironmentVariableIsEmpty(kEnvironment))
        return nullptr;
    return std::make_unique<GuiGapWatch>();
}

GuiGapWatch* GuiGapWatch::shared()
{
    return g_watch;
}

void GuiGapWatch::tick()
{
    if (ended_)
        return;
    const qint64 now = clock_.elapsed();
    const qint64 gap = now - last_;
    const ThreadTimes times = threadTimes();
    longest_ = std::max(longest_, gap);
    // With its wall-clock end, so that a driving script can tell in which
    // of its steps the gap fell; the rest of a gap beside what the thread
    // ran and waited for a processor it slept (a lock, the X server).
    if (gap >= kLoggedGapMs) {
        const long long end = QDateTime::currentMSecsSinceEpoch();
        if (times.ranNs >= 0 && lastTimes_.ranNs >= 0)
            std::fprintf(stderr, "GUI-thread gap: %lld ms ending at %lld (ran %lld ms, waited %lld ms for a processor)\n",
                         static_cast<long long>(gap), end, (times.ranNs - lastTimes_.ranNs) / 1000000,
                         (times.waitedNs - lastTimes_.waitedNs) / 1000000);
        else
            std::fprintf(stderr, "GUI-thread gap: %lld ms ending at %lld\n", static_cast<long long>(gap), end);
    }
    lastTimes_ = times;
    if (stretchLongest_ >= 0)
        stretchLongest_ = std::max(stretchLongest_, gap);
    last_ = now;
}

void GuiGapWatch::windowsHidden()
{
    if (!g_watch || g_watch->ended_)
        return;
    g_watch->tick();
    g_watch->timer_.stop();
    g_watch->ended_ = true;
    std::fprintf(stderr, "GUI-thread gap watch: the windows are hidden\n");
}

void GuiGapWatch::begin(const QString& label)
{
    if (!g_watch)
        return;
    g_watch->tick();
    g_watch->stretchLongest_ = 0;
    std::fprintf(stderr, "GUI-thread gap watch: %s begins\n", qPrintable(label));
}

void GuiGapWatch::end(const QString& label)
{
    if (!g_watch || g_watch->stretchLongest_ < 0)
        return;
    g_watch->tick();
    std::fprintf(stderr, "largest GUI-thread gap during %s: %lld ms\n", qPrintable(label),
                 static_cast<long long>(g_watch->stretchLongest_));
    g_watch->stretchLongest_ = -1;
}
