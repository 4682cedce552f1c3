/*
 * Puts scripted jobs into an ActionMasterHdlr and checks what their rows show. A test sets an
 * entry's fields first and then calls start, progress or end, which makes the row read those
 * fields again; the row is looked up in the master's table by its entry. The entry's nib name
 * selects the kind of row, so it is set before the entry is added. A job that ends with 0 leaves
 * the queue, while the failing codes used here keep its row in an error state that the status line
 * and the error window repeat.
 */
#include "QueueTestSupport.h"

#include "devicewindow/queue/ActionITunesSyncCell.h"
#include "devicewindow/queue/ActionMasterHdlr.h"
#include "devicewindow/queue/ActionMasterSubText.h"
#include "devicewindow/queue/ActionMasterTable.h"
#include "devicewindow/queue/ActionMediaCell.h"
#include "devicewindow/queue/BlackErrorWindow.h"

#include "ShownText.h"
#include "VirtualTime.h"
#include "platform/gui/TestArtifacts.h"
#include "widgets/ProgressCycle.h"

#include <QApplication>
#include <QEnterEvent>
#include <QLabel>
#include <QProgressBar>
#include <gtest/gtest.h>

namespace {

using queue_tests::ScriptedEntry;
using testing_support::runFor;

// A media job with a fixed file name and a status the test can change between two progress calls.
class ScriptedMedia : public MediaCenterEntry {
public:
    QString mainProgressFileName() const override { return QStringLiteral("holiday.mp4"); }
    int getMediaCenterProgressStatus() const override { return status; }
    int status = 0;
};

struct CellFixture {
    ActionMasterHdlr master;
    CellFixture()
    {
        // The queue has to be on screen, because isVisible is false for a widget whose parent is
        // hidden.
        master.resize(420, 240);
        master.show();
    }
    template <typename Cell>
    Cell* add(const std::shared_ptr<ScriptedEntry>& entry)
    {
        // Has to come before the entry is added, since the row is built from it.
        entry->nib = Cell::nibName();
        master.addActionToMaster(entry);
        runFor(0.5);
        // Gives null when the entry has no row or a row of another kind, so the callers assert on
        // the result before using it.
        return qobject_cast<Cell*>(master.table()->rowViewOf(entry.get()));
    }
};

// One progress value goes to different places: the ring while the file is converted, the bar while
// it is transferred, and neither of them for status 0.
TEST(QueueCells, MediaRowShowsTheFileAndFollowsConversionThenTransfer)
{
    struct Case {
        int mediaStatus;
        bool ringDeterminate; // the ring carries the percentage
        int barValue;         // -1: the bar is left as it was
    };
    const Case cases[] = {
        {MediaCenterEntry::kConverting, true, -1},
        {MediaCenterEntry::kTransferring, false, 40},
        {0, false, -1},
    };
    for (const Case& c : cases) {
        CellFixture f;
        auto media = std::make_shared<ScriptedMedia>();
        auto entry = std::make_shared<ScriptedEntry>(QStringLiteral("Converting"));
        // Stored as a pointer to the base class on purpose: a QVariant keeps the exact type, and a
        // shared_ptr to ScriptedMedia would be a different one.
        entry->userInfo = {
            {ActionMediaCell::kMediaCenterEntryKey, QVariant::fromValue(std::shared_ptr<MediaCenterEntry>(media))}};
        entry->status = 0;
        auto* cell = f.add<ActionMediaCell>(entry);
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(cell->displayText()->text(), QStringLiteral("holiday.mp4"));
        EXPECT_FALSE(cell->convertProgress()->isVisible()) << "waiting: no ring";
        EXPECT_EQ(cell->convertProgress()->backGroundColor(), ActionMediaCell::convertColour());

        // Changed before start, so that the row finds the job running when it updates.
        entry->status = 1;
        entry->start();
        EXPECT_TRUE(cell->convertProgress()->isVisible());
        EXPECT_TRUE(cell->progress()->isVisible());
        // Puts the ring into the opposite state first, so a ring with a percentage afterwards can
        // only come from the progress call.
        cell->convertProgress()->setIndeterminate(true);
        media->status = c.mediaStatus;
        entry->progress(40);
        EXPECT_EQ(!cell->convertProgress()->isIndeterminate(), c.ringDeterminate) << c.mediaStatus;
        if (c.ringDeterminate)
            EXPECT_DOUBLE_EQ(cell->convertProgress()->doubleValue(), 40);
        // When the bar should stay as it was, the test asks only that the 40 did not reach it.
        if (c.barValue >= 0)
            EXPECT_EQ(cell->progress()->value(), c.barValue);
        else
            EXPECT_NE(cell->progress()->value(), 40) << c.mediaStatus;
        EXPECT_EQ(cell->displayText()->text(), QStringLiteral("holiday.mp4"));
        entry->end(0);
        // A finished row does not go at once; one second is enough for it to leave.
        runFor(1.0);
        EXPECT_EQ(f.master.numberOfRows(), 0);
    }
}

// Without a media entry there is no file name to show, so the row falls back on the job's own text
// and keeps it when progress comes in.
TEST(QueueCells, MediaRowWithoutMediaEntryShowsTheJobText)
{
    CellFixture f;
    auto entry = std::make_shared<ScriptedEntry>(QStringLiteral("Copying ringtone"));
    auto* cell = f.add<ActionMediaCell>(entry);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->displayText()->text(), QStringLiteral("Copying ringtone"));
    entry->progress(10);
    EXPECT_EQ(cell->displayText()->text(), QStringLiteral("Copying ringtone"));
}

TEST(QueueCells, MusicSyncRowShowsCountsAndFollowsTheStatus)
{
    CellFixture f;
    auto entry = std::make_shared<ScriptedEntry>(QStringLiteral("Music"));
    // Set before adding, so the row starts out indeterminate without any progress call.
    entry->status = 2;
    auto* cell = f.add<ActionITunesSyncCell>(entry);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->height(), ActionITunesSyncCell::kRowHeight);
    EXPECT_TRUE(cell->convertProgress()->isIndeterminate()) << "status 2";
    EXPECT_TRUE(cell->transferProgress()->usesThreadedAnimation());

    // Counts show only when both of a pair are there.
    entry->userInfo = {{ActionITunesSyncCell::kCurrentConvertKey, 3},
                       {ActionITunesSyncCell::kTotalConvertKey, 7},
                       {ActionITunesSyncCell::kCurrentTransferKey, 2},
                       {ActionITunesSyncCell::kPercentConvertKey, 43.0},
                       {ActionITunesSyncCell::kPercentTransferKey, 12.0}};
    entry->status = 1;
    // The argument drives only the bar. The two rings take 43 and 12 from userInfo.
    entry->progress(55);
    EXPECT_EQ(cell->convertInfo()->text(), QStringLiteral("3/7"));
    EXPECT_TRUE(cell->transferInfo()->text().isEmpty());
    EXPECT_DOUBLE_EQ(cell->convertProgress()->doubleValue(), 43.0);
    EXPECT_DOUBLE_EQ(cell->transferProgress()->doubleValue(), 12.0);
    EXPECT_FALSE(cell->convertProgress()->isIndeterminate());
    EXPECT_EQ(cell->progress()->maximum(), 100);
    EXPECT_EQ(cell->progress()->value(), 55);
    EXPECT_TRUE(cell->transferProgress()->isAnimating());
    EXPECT_FALSE(platform::gui::saveGrab(&f.master, QStringLiteral("queue-music-sync-row")).isEmpty());

    entry->status = 2;
    entry->progress(60);
    // A maximum of 0 is how a QProgressBar shows that it is busy without a known end.
    EXPECT_EQ(cell->progress()->maximum(), 0) << "status 2: all three indeterminate";
    EXPECT_TRUE(cell->transferProgress()->isIndeterminate());

    entry->status = 4;
    entry->progress(60);
    EXPECT_FALSE(cell->convertProgress()->isAnimating());
    EXPECT_FALSE(cell->transferProgress()->isAnimating());
    EXPECT_TRUE(cell->scheduledMark()->isVisible()) << "status 4 waits";
    cell->setDoAnimate(false);
    EXPECT_FALSE(cell->transferProgress()->isAnimating());
}

// The job's own text wins if it says something. An empty or blank text or the bare word "Error"
// gives way to the explanation of the code, and a text that is itself a number is explained in
// place of the code: "-21881" with code -1 shows the text for -21881.
TEST(QueueCells, RedRowExplainsItsErrorAndFallsBackForUnknownCodes)
{
    struct Case {
        QString ownText;
        int code;
        QString shown;
    };
    const Case cases[] = {
        {QStringLiteral("The phone does not answer."), -1, QStringLiteral("The phone does not answer.")},
        {QString(), -21881, QStringLiteral("Folder not available")},
        {QStringLiteral("Error"), -987654, QStringLiteral("Can't find explanation")},
        {QStringLiteral("-21881"), -1, QStringLiteral("Folder not available")},
        {QStringLiteral("  "), -987654, QStringLiteral("Can't find explanation")},
    };
    for (const Case& c : cases) {
        QString statusLine; // outlives the queue, which reports to it
        CellFixture f;
        f.master.table()->setStatusLine([&statusLine](const QString& text) { statusLine = text; });
        auto entry = std::make_shared<ScriptedEntry>(QStringLiteral("Dialling"));
        entry->errorString = c.ownText;
        f.master.addActionToMaster(entry);
        runFor(0.5);
        // A failing code turns the row red and keeps it in the queue, where it can still be looked
        // up.
        entry->end(c.code);
        ActionMasterView* row = f.master.table()->rowViewOf(entry.get());
        ASSERT_TRUE(row->isInErrorMod());
        EXPECT_EQ(row->errorText(), c.shown) << c.ownText.toStdString() << " " << c.code;
        // Focus makes the row report its error to the status line, and the next call lets that
        // event arrive.
        row->setFocus();
        QApplication::processEvents();
        EXPECT_EQ(statusLine, c.shown);
        // Hovering is imitated with a made-up event, so the test does not depend on where the
        // mouse is. It is the hover that fills the error window.
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QApplication::sendEvent(row, &enter);
        EXPECT_EQ(f.master.table()->errorWindow()->displayErrText()->text(), c.shown);
    }
}

// Puts the same markup into the job's text, its second line and its error, each of which has a
// label of its own in the error window.
TEST(QueueCells, AJobsWordsAreShownAsTheyAreInItsRowAndItsErrorWindow)
{
    using testing_support::shownText;
    for (const QString& text : testing_support::markupTexts()) {
        SCOPED_TRACE(text.toStdString());
        CellFixture f;
        auto entry = std::make_shared<ScriptedEntry>(QStringLiteral("Copying ") + text);
        entry->subText = text;
        // The prefixes differ so that a text landing in the wrong label is noticed.
        entry->errorString = QStringLiteral("Not copied: ") + text;
        auto* row = f.add<ActionMasterSubText>(entry);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(shownText(row->displayText()), QStringLiteral("Copying ") + text);
        EXPECT_EQ(shownText(row->displaySubText()), text);
        entry->end(-1);
        ASSERT_TRUE(row->isInErrorMod());
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QApplication::sendEvent(row, &enter);
        const BlackErrorWindow* window = f.master.table()->errorWindow();
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(shownText(window->displayText()), QStringLiteral("Copying ") + text);
        EXPECT_EQ(shownText(window->displaySubText()), text);
        EXPECT_EQ(shownText(window->displayErrText()), QStringLiteral("Not copied: ") + text);
    }
}

// Uses the entry's reference count to see how often the queue holds on to it.
TEST(QueueCells, AnEntryAddedTwiceIsObservedOnce)
{
    CellFixture f;
    auto entry = std::make_shared<ScriptedEntry>();
    f.master.addActionToMaster(entry);
    // Only compared with later counts, so the test does not depend on how many references one
    // observation takes.
    const long once = entry.use_count();
    EXPECT_FALSE(f.master.addActionToMaster(entry));
    EXPECT_EQ(entry.use_count(), once) << "no second observation keeps it";
    f.master.clearMaster();
    runFor(0.5);
    // Clearing the queue must let go of the entry; a count that stayed up would mean something
    // still holds it.
    EXPECT_LT(entry.use_count(), once);
}

} // namespace
