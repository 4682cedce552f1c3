#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>

// For real runs: with MARVESTO_GUI_GAP_PROBE set, a 10 ms timer on the GUI
// thread records the longest gap between its ticks; the program logs it at
// exit, and for each stretch that a caller marks (the connect of a phone);
// each gap of kLoggedGapMs or more is logged as it ends, with the time and,
// where the kernel tells it, how much of the gap the GUI thread ran and how
// long it waited for a processor; so is the moment the first window is shown.
class GuiGapWatch : public QObject {
public:
    static constexpr const char* kEnvironment = "MARVESTO_GUI_GAP_PROBE";
    static constexpr int kTickMs = 10;
    static constexpr qint64 kLoggedGapMs = 20;

    GuiGapWatch();
    ~GuiGapWatch() override;

    // A watch when the environment asks for one; null otherwise.
    static std::unique_ptr<GuiGapWatch> fromEnvironment();
    static GuiGapWatch* shared();

    // A stretch begins; end() logs its longest gap.
    static void begin(const QString& label);
    static void end(const QString& label);
    // The quit has hidden the program's windows: what follows is not seen,
    // and the watch ends (its gaps are told up to here).
    static void windowsHidden();
    qint64 longest() const { return longest_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct ThreadTimes {
        qint64 ranNs = -1;
        qint64 waitedNs = -1;
    };
    void tick();
    ThreadTimes threadTimes() const;

    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = 0;
    ThreadTimes lastTimes_;
    int schedstat_ = -1; // the GUI thread's scheduler figures, kept open
    qint64 longest_ = 0;
    qint64 stretchLongest_ = -1;
    bool windowShown_ = false;
    bool ended_ = false;
};
