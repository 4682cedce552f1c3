/*
 * Checks the media preview grid against a fake picture loader, a recording owner and a clock that
 * the tests move by hand. The geometry tests call the cell's own functions directly; the others
 * place files in a grid and then drive its refresh queue, mouse, keys, drags and drops. Pictures
 * come from the pump after files are placed, so tests that click on pictures run pump() first. A
 * drag ends in a replaceable runner, and its copies are finished after the mouse event has
 * returned, so the drag tests wait for isPreparingDrag() to turn false before they look at the
 * result.
 */
#include "MediaTestSupport.h"

#include "devicewindow/media/PreviewMatrix.h"
#include "widgets/ProgressCycle.h"

#include "PrivateDragFolders.h"
#include "TestFiles.h"
#include "VirtualTime.h"

#include <QDir>
#include <QDrag>
#include <QFile>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QMimeData>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <gtest/gtest.h>

using media_test::FakeLoader;
using media_test::RecordingOwner;

namespace {

// A grid of 300 × 600 points with files whose local copies exist (names
// with "broken" hold no picture).
struct GridFixture {
    // The fake loader goes in before any file is added, so no test file reaches the real decoder.
    // The width of 302 gives three columns: 3 × 100 for the cells plus 2 gaps of 1.
    GridFixture()
    {
        loader.install();
        matrix.setBassisBrowserView(&owner);
        matrix.resize(302, 600);
        matrix.adjustMatrix();
    }
    ~GridFixture() { FakeLoader::restore(); }
    // Writes a one-byte local file and hands the grid an entry that points to it. The byte is no
    // picture, so what a cell shows comes from the fake loader, which goes by the name. The file
    // is closed before its path is set, so the content is on disk when the grid first sees it.
    std::shared_ptr<ImageFile> add(const QString& name, bool video = false)
    {
        auto file = std::make_shared<ImageFile>(QStringLiteral("/PHONE/Pictures/") + name, 1000, video);
        const QString local = dir.filePath(name);
        QFile out(local);
        out.open(QIODevice::WriteOnly);
        out.write("x");
        out.close();
        file->setPreviewPath(local);
        matrix.addMediaData(file);
        return file;
    }
    // Runs the pump until its queue is empty.
    void pump() { testing_support::runUntil([&] { return !matrix.isRefreshRunning(); }, 30.0, 0.01); }
    // Middle of the picture, not of the cell: the title band counts as outside the picture, so a
    // click there would deselect. The index must belong to a file, as getMediaCell() returns null
    // beyond the files.
    QPoint centreOf(int index) const
    {
        return matrix.getMediaCell(index)->imageFrameForCellFrame(matrix.cellFrame(index)).center().toPoint();
    }

    // The order matters on teardown: members go in reverse, so the grid is destroyed before the
    // owner it points to.
    FakeLoader loader;
    RecordingOwner owner;
    PreviewMatrix matrix;
    QTemporaryDir dir;
};

} // namespace

// A landscape picture takes the full width and is centred in height: 400 × 300 in a 92 × 75 area
// becomes 92 × 69 at y = (75 − 69) / 2 = 3. Portrait and square pictures take the full height and
// are centred in width: 300 × 400 becomes 56.25 × 75 at x = 4 + 17.875. In a high cell the area is
// wider than the cell, hence the x of (100 − 124) / 2 = −12.
TEST(MediaPreviewGeometry, ThumbnailAreaFollowsTheLandscapeAndPortraitRules)
{
    struct Case {
        const char* what;
        QRectF cell;
        // A size of 0 × 0 stands for a cell without a picture; its frame must come out as the null
        // rectangle, not as a division by zero.
        QSizeF picture;
        bool highCell;
        QRectF expected;
    };
    // Cell 100 × 107: ah = 75 (band 32), aw = 92; with band 8: ah = 99, aw = 124.
    const Case cases[] = {
        {"no picture", {0, 0, 100, 107}, {0, 0}, false, QRectF()},
        {"landscape 4:3", {0, 0, 100, 107}, {400, 300}, false, {4, 3, 92, 69}},
        {"landscape 2:1, offset cell", {10, 20, 100, 107}, {200, 100}, false, {14, 20 + 14.5, 92, 46}},
        {"portrait 3:4", {0, 0, 100, 107}, {300, 400}, false, {4 + (92 - 56.25) / 2, 0, 56.25, 75}},
        {"square counts as portrait", {0, 0, 100, 107}, {50, 50}, false, {4 + (92 - 75) / 2.0, 0, 75, 75}},
        {"high cell: narrow band", {0, 0, 100, 107}, {400, 300}, true, {-12, (99 - 93) / 2.0, 124, 93}},
    };
    for (const Case& c : cases) {
        const QRectF got = MediaPreviewCell::imageFrameForCellFrame(c.cell, c.picture, c.highCell);
        // The frames come from divisions, so they are compared within a tolerance instead of
        // exactly.
        EXPECT_NEAR(got.x(), c.expected.x(), 1e-9) << c.what;
        EXPECT_NEAR(got.y(), c.expected.y(), 1e-9) << c.what;
        EXPECT_NEAR(got.width(), c.expected.width(), 1e-9) << c.what;
        EXPECT_NEAR(got.height(), c.expected.height(), 1e-9) << c.what;
    }
    // The ring does not grow in proportion to the cell: 30 of 100 would be 69 of 230, but 50 is
    // expected.
    EXPECT_EQ(MediaPreviewCell::ringSide(100), 30.0);
    EXPECT_NEAR(MediaPreviewCell::ringSide(230), 50.0, 1e-9);
}

// A title is drawn inside its cell at 1x and 2x, in at most two lines in
// the band under the picture: a camera's file name without spaces breaks
// inside itself instead of running out on both sides into its neighbours.
TEST(MediaPreviewGeometry, TitlesAreDrawnInsideTheirCell)
{
    // The cell sits in the middle of a 300 × 140 canvas, with 100 points free on both sides and 33
    // below, so text that runs out of it lands on pixels the test can count.
    const QRectF frame(100, 0, 100, 107);
    for (const qreal scale : {1.0, 2.0}) {
        for (const char* title : {"IMG_20261214_183012_HDR_0001_burst_sequence_final",
                                  "Holiday at the lake shore with the whole family", "a.jpg"}) {
            MediaPreviewCell cell;
            cell.setHighCell(false);
            cell.setTitle(QString::fromLatin1(title));
            // The canvas has 600 × 280 pixels at 2x. With the device pixel ratio set, the painter
            // still works in points, so the same frame serves both scales.
            QImage canvas((QSizeF(300, 140) * scale).toSize(), QImage::Format_ARGB32);
            canvas.setDevicePixelRatio(scale);
            canvas.fill(Qt::red);
            QPainter painter(&canvas);
            cell.drawWithFrame(painter, frame, {});
            painter.end();
            // A text cut where it is clipped leaves ink at the clip's edge:
            // the title keeps clear of the cell's sides and bottom.
            const auto device = [scale](const QRectF& r) {
                // Turns points into pixels, since the loop below walks raw pixels: at 2x the cell
                // becomes 200 × 214 pixels starting at x = 200.
                return QRectF(r.topLeft() * scale, r.size() * scale).toRect();
            };
            const QRect inside = device(frame);
            // Leaves a margin of 3 points left and right and 1 at the bottom, none at the top
            // where the picture area begins. At 2x that is 6 and 2 pixels.
            const QRect clear = device(frame.adjusted(3, 0, -3, -1));
            int ink = 0;
            int atEdge = 0;
            int outside = 0;
            for (int y = 0; y < canvas.height(); ++y)
                for (int x = 0; x < canvas.width(); ++x) {
                    // Outside the cell a pixel that is no longer pure red was painted. Inside,
                    // anything with a grey value below 200 counts as ink; red itself has 87, so a
                    // part of the margin that the cell leaves unpainted fails the edge check too.
                    const QRgb pixel = canvas.pixel(x, y);
                    if (!inside.contains(x, y))
                        outside += pixel != QColor(Qt::red).rgb();
                    else if (qGray(pixel) < 200)
                        ++(clear.contains(x, y) ? ink : atEdge);
                }
            EXPECT_GT(ink, 0) << title << " at " << scale << "x: the title is drawn";
            EXPECT_EQ(atEdge, 0) << title << " at " << scale << "x: ink at the cell's edge";
            EXPECT_EQ(outside, 0) << title << " at " << scale << "x: pixels drawn outside the cell";
            // 92 is the picture area's width in a cell 100 wide, so the lines are broken for the
            // same width as in the geometry cases.
            const QStringList lines =
                MediaPreviewCell::captionLines(QString::fromLatin1(title), MediaPreviewCell::captionFont(QFont()), 92);
            EXPECT_LE(lines.size(), 2) << title;
            // The text starts 2 points into the band of 32, which leaves two lines a spacing of at
            // most 15 each.
            EXPECT_LE(2 + lines.size() * QFontMetricsF(MediaPreviewCell::captionFont(QFont())).lineSpacing(), 32.0)
                << title << ": the lines fit the band under the picture";
        }
    }
}

// Covers how an index maps to a place: cells fill rows from left to right, so index 3 is row 1,
// column 0, and its top is one cell height of 107 plus the gap of 1, which makes 108.
TEST(MediaPreviewGrid, TheFourthFileStartsASecondRowAndCellsAreFourByThreePlusTheTitle)
{
    GridFixture f;
    EXPECT_EQ(f.matrix.maxCol(), 3);
    EXPECT_DOUBLE_EQ(f.matrix.cellSize().width(), 100.0);
    EXPECT_DOUBLE_EQ(f.matrix.cellSize().height(), 100.0 * 3 / 4 + 32);
    std::vector<std::shared_ptr<ImageFile>> files;
    // Three files fill the row that an empty grid already has, so the row count stays at 1 until
    // the fourth.
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg"})
        files.push_back(f.add(QLatin1String(name)));
    EXPECT_EQ(f.matrix.numberOfRows(), 1);
    files.push_back(f.add(QStringLiteral("d.jpg")));
    EXPECT_EQ(f.matrix.numberOfRows(), 2) << "a row is added for the fourth file";
    EXPECT_EQ(f.matrix.getMediaCell(3)->mediaFile(), files[3]);
    EXPECT_EQ(f.matrix.cellFrame(3).topLeft(), QPointF(0, 108)) << "row 1, column 0";
    EXPECT_EQ(f.matrix.tagOfCell(3), files[3]->hash());
    EXPECT_EQ(f.matrix.getMediaCell(4), nullptr) << "beyond the files";

    // Emptying also ends the refresh queue, which the files added above had started; one empty row
    // remains.
    f.matrix.removeAll();
    EXPECT_EQ(f.matrix.count(), 0);
    EXPECT_EQ(f.matrix.numberOfRows(), 1);
    EXPECT_FALSE(f.matrix.isRefreshRunning());
}

// Empty rows fill the visible area but give nothing to scroll to: an empty
// grid has no scroll range even where one row is taller than the area, a
// grid of more rows than fit scrolls to its last file's row.
TEST(MediaPreviewGrid, OnlyRowsOfFilesCanBeScrolledTo)
{
    // The fixture is here for its fake loader; the grid under test is a second one, which the
    // scroll area owns once setWidget() has taken it.
    GridFixture f;
    QScrollArea scroll;
    scroll.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll.resize(600, 150);
    auto* matrix = new PreviewMatrix;
    scroll.setWidget(matrix);
    scroll.show();
    // The width comes first because the cell height follows from it, and areaCheck() works with
    // the resulting rows. The events are then run so that the scroll area has taken over the new
    // size before its range is read.
    const auto layOut = [&] {
        matrix->setFrameWidth(scroll.viewport()->width());
        matrix->areaCheck();
        QCoreApplication::processEvents();
    };
    layOut();
    EXPECT_GT(matrix->cellSize().height(), scroll.viewport()->height()) << "a row is taller than the area";
    EXPECT_EQ(scroll.verticalScrollBar()->maximum(), 0) << "an empty grid";
    std::vector<std::shared_ptr<ImageFile>> files;
    for (int i = 0; i < 12; ++i) {
        // These files get no local copy: the scroll range depends on how many there are, not on
        // their pictures.
        files.push_back(std::make_shared<ImageFile>(QStringLiteral("/PHONE/Pictures/%1.jpg").arg(i), 1000, false));
        matrix->addMediaData(files.back());
    }
    layOut();
    const int rows = 4;
    // Twelve files in three columns make four rows with three gaps between them; no gap follows
    // the last row, so it adds nothing to the range.
    const double bottom = rows * matrix->cellSize().height() + (rows - 1) * PreviewMatrix::kSpacing;
    EXPECT_EQ(scroll.verticalScrollBar()->maximum(), qRound(bottom) - scroll.viewport()->height());
    matrix->removeAll();
    layOut();
    EXPECT_EQ(scroll.verticalScrollBar()->maximum(), 0) << "emptied again";
}

TEST(MediaPreviewGrid, TheAreaShowsAScrollBarOnlyWhileRowsOfFilesAreOutOfSight)
{
    GridFixture f;
    QScrollArea scroll;
    // As the media tab sets it up.
    scroll.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The vertical policy asks for a permanent bar, yet the checks below expect it hidden, so they
    // hold only if the grid itself switches the bar.
    scroll.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll.resize(600, 400);
    auto* matrix = new PreviewMatrix;
    scroll.setWidget(matrix);
    scroll.show();
    const auto layOut = [&] {
        // Showing or hiding the bar changes the viewport's width, and with it the cell size and
        // the height of the rows, so one pass can leave the grid with the previous width.
        for (int i = 0; i < 3; ++i) { // the bar's change resizes the area once more
            matrix->setFrameWidth(scroll.viewport()->width());
            matrix->areaCheck();
            QCoreApplication::processEvents();
        }
    };
    layOut();
    EXPECT_FALSE(scroll.verticalScrollBar()->isVisible()) << "an empty grid";
    EXPECT_EQ(matrix->width(), scroll.viewport()->width());

    std::vector<std::shared_ptr<ImageFile>> files;
    const auto addFiles = [&](int n) {
        for (int i = 0; i < n; ++i) {
            // The name is built from the count before the file is appended, so names go on from 0
            // to 11 over both calls and do not repeat.
            files.push_back(std::make_shared<ImageFile>(
                QStringLiteral("/PHONE/Pictures/%1.jpg").arg(files.size()), 1000, false));
            matrix->addMediaData(files.back());
        }
        layOut();
    };
    addFiles(3);
    EXPECT_FALSE(scroll.verticalScrollBar()->isVisible()) << "one row fits";
    addFiles(9);
    EXPECT_TRUE(scroll.verticalScrollBar()->isVisible()) << "four rows do not";
    EXPECT_GT(scroll.verticalScrollBar()->maximum(), 0);
    // Taken while the bar is visible, as the measure for the wider viewport after the grid is
    // emptied.
    const int narrow = scroll.viewport()->width();
    matrix->removeAll();
    layOut();
    EXPECT_FALSE(scroll.verticalScrollBar()->isVisible()) << "emptied again";
    EXPECT_GT(scroll.viewport()->width(), narrow) << "the grid takes the bar's room";
}

// Follows the refresh queue step by step: adding files and painting cells must not decode, one
// interval of the clock decodes one file, and a failed file leaves the queue instead of being
// tried without end.
TEST(MediaPreviewGrid, ThePumpMakesOnePictureAtATimeAndABrokenFileIsTriedAgain)
{
    GridFixture f;
    auto good = f.add(QStringLiteral("a.jpg"));
    auto broken = f.add(QStringLiteral("broken.jpg"));
    auto video = f.add(QStringLiteral("broken.mp4"), true);
    EXPECT_EQ(f.loader.calls, 0) << "nothing is decoded while files are placed";
    // Rendering into a pixmap paints the cells at once, without a window on screen.
    f.matrix.grab();
    EXPECT_EQ(f.loader.calls, 0) << "nor while the cells are painted: the pump does it";
    platform::Clock::instance().advance(PreviewMatrix::kRefreshInterval);
    EXPECT_EQ(f.loader.calls, 1) << "one file per tick";
    f.pump();
    // Three loads for three files: the two that fail are counted as well, and each was tried once
    // in this run.
    EXPECT_EQ(f.loader.calls, 3);
    EXPECT_EQ(f.loader.maxInFlight, 1) << "never two pictures in the making";

    EXPECT_TRUE(good->getCachedImage());
    EXPECT_FALSE(broken->getCachedImage()) << "a file that cannot be read keeps no picture";
    EXPECT_FALSE(video->getCachedImage());
    EXPECT_FALSE(f.matrix.getMediaCell(1)->image().isNull()) << "it shows the missing picture";
    EXPECT_EQ(f.matrix.getMediaCell(2)->timeString(), QString()) << "an unreadable video has no time strip";

    // The next refresh of the broken one tries again; the good one is cached.
    f.matrix.getMediaCell(0)->refreshCell();
    f.matrix.getMediaCell(1)->refreshCell();
    f.pump();
    // Skips the three loads of the first run; a single path left means that the broken file was
    // retried once and the good one not at all.
    EXPECT_EQ(f.loader.paths.mid(3), QStringList{f.dir.filePath(QStringLiteral("broken.jpg"))});
}

// setProgress() returns true when a ring is made or removed and false when an existing ring is
// just updated or there was none to remove. 0 shows a turning ring, a positive value a measured
// one, and the two negative values differ in whether the preview is loaded again.
TEST(MediaPreviewGrid, RingMinusTwoRemovesWithoutReloadMinusOneReloadsZeroTurns)
{
    GridFixture f;
    auto file = f.add(QStringLiteral("a.jpg"));
    f.pump();
    auto cell = f.matrix.getMediaCell(0);
    // The baseline for both removals: −2 must leave this count as it is, −1 must raise it.
    const int loads = f.loader.calls;

    EXPECT_TRUE(cell->setProgress(0)) << "made now";
    ASSERT_TRUE(cell->progress());
    EXPECT_TRUE(cell->progress()->isIndeterminate());
    EXPECT_FALSE(cell->setProgress(40)) << "already there";
    EXPECT_FALSE(cell->progress()->isIndeterminate());
    EXPECT_EQ(cell->progress()->doubleValue(), 40.0);

    // The copy holds the same ring object, so progress set on the cell shows in the copy as well.
    auto shared = cell->copy();
    EXPECT_EQ(shared->progress(), cell->progress()) << "a copy shares the ring";
    EXPECT_EQ(shared->mediaFile(), file);

    EXPECT_TRUE(cell->setProgress(-2));
    EXPECT_EQ(cell->progress(), nullptr);
    f.pump();
    EXPECT_EQ(f.loader.calls, loads) << "-2 does not reload";

    // The kept picture has to go first, because a refresh of a file that still has one would load
    // nothing. The ring is then made anew so that −1 has something to remove.
    file->setCachedImage(std::nullopt);
    cell->setProgress(0);
    EXPECT_TRUE(cell->setProgress(-1));
    EXPECT_FALSE(cell->setProgress(-1)) << "no ring left";
    f.pump();
    EXPECT_GT(f.loader.calls, loads) << "-1 reloads the preview";
}

// Five files lie as 0, 1, 2 in the first row and 3, 4 in the second. The steps build on each
// other, as each click starts from the selection and the anchor the previous one left.
TEST(MediaPreviewGrid, ClicksSelectAsTheModifiersSayAndMissesDeselect)
{
    GridFixture f;
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg", "d.jpg", "e.jpg"})
        f.add(QLatin1String(name));
    f.pump();
    using Set = std::set<int>;
    QTest::mouseClick(&f.matrix, Qt::LeftButton, {}, f.centreOf(1));
    EXPECT_EQ(f.matrix.selectedIndexes(), Set{1});
    QTest::mouseClick(&f.matrix, Qt::LeftButton, Qt::ControlModifier, f.centreOf(3));
    EXPECT_EQ(f.matrix.selectedIndexes(), (Set{1, 3}));
    QTest::mouseClick(&f.matrix, Qt::LeftButton, {}, f.centreOf(1));
    EXPECT_EQ(f.matrix.selectedIndexes(), (Set{1, 3})) << "a selected cell keeps the selection for a drag";
    // The anchor is still 3, from the Ctrl+click. Had the plain click on the selected cell 1 moved
    // it, the range would be 1 to 4.
    QTest::mouseClick(&f.matrix, Qt::LeftButton, Qt::ShiftModifier, f.centreOf(4));
    EXPECT_EQ(f.matrix.selectedIndexes(), (Set{3, 4})) << "from the anchor to the clicked cell";

    // Inside the cell but in its title band: outside the picture.
    const QRectF frame = f.matrix.cellFrame(0);
    // 4 points above the cell's lower edge lies within the title band of 32, so the cell is hit
    // but its picture is not.
    QTest::mouseClick(&f.matrix, Qt::LeftButton, {}, QPoint(int(frame.center().x()), int(frame.bottom() - 4)));
    EXPECT_TRUE(f.matrix.selectedIndexes().empty());
    // Selects something again, so that the next miss has a selection to clear. Index 5 is the last
    // place in the second row and has a frame but no file.
    f.matrix.selectCells({0, 2});
    QTest::mouseClick(&f.matrix, Qt::LeftButton, {}, f.matrix.cellFrame(5).center().toPoint());
    EXPECT_TRUE(f.matrix.selectedIndexes().empty()) << "an empty cell";
    // Without this check the next one would also pass on an empty list.
    EXPECT_FALSE(f.owner.previews.empty());
    EXPECT_TRUE(std::all_of(f.owner.previews.begin(), f.owner.previews.end(), [](bool on) { return !on; }))
        << "the owner is told NO before every mouse-down";

    // Keyboard: arrows, Shift+arrows, Ctrl+A, Delete.
    QTest::mouseClick(&f.matrix, Qt::LeftButton, {}, f.centreOf(0));
    QTest::keyClick(&f.matrix, Qt::Key_Right);
    EXPECT_EQ(f.matrix.selectedIndexes(), Set{1});
    // Down moves by a whole row, from 1 to 4, and Shift takes in all indexes between, including 2
    // and 3. This is a run in reading order, unlike the rubber band's rectangle.
    QTest::keyClick(&f.matrix, Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(f.matrix.selectedIndexes(), (Set{1, 2, 3, 4}));
    QTest::keyClick(&f.matrix, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(f.matrix.selectedIndexes(), (Set{0, 1, 2, 3, 4}));
    // The grid passes the removal on to its owner and asks for it once for the whole selection,
    // not once per file.
    QTest::keyClick(&f.matrix, Qt::Key_Delete);
    EXPECT_EQ(f.owner.removeCalls, 1);
    f.matrix.deselectAllCells();
    QTest::keyClick(&f.matrix, Qt::Key_Delete);
    EXPECT_EQ(f.owner.removeCalls, 1) << "nothing selected, nothing removed";
}

// The band selects by rectangle: from cell 0 to cell 4 it spans two rows and two columns, so 0, 1,
// 3 and 4 are taken and 2, in the third column, is not.
TEST(MediaPreviewGrid, RubberBandSelectsTheCellsItSpans)
{
    GridFixture f;
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg", "d.jpg", "e.jpg"})
        f.add(QLatin1String(name));
    f.pump();
    // From the title band of cell 0 (no picture there) to the middle of cell 4.
    const QPoint start(int(f.matrix.cellFrame(0).center().x()), int(f.matrix.cellFrame(0).bottom() - 4));
    // The press must miss the pictures, since a press on one would select that cell and could
    // begin a drag of files.
    QTest::mousePress(&f.matrix, Qt::LeftButton, {}, start);
    // In a move event no button has changed, but the left one is reported as held, which tells
    // dragging from mere hovering. Sending it directly handles it before the next line runs.
    QMouseEvent move(QEvent::MouseMove, f.centreOf(4), f.matrix.mapToGlobal(f.centreOf(4)), Qt::NoButton,
                     Qt::LeftButton, {});
    QApplication::sendEvent(&f.matrix, &move);
    EXPECT_TRUE(f.matrix.isInTrack());
    EXPECT_EQ(f.matrix.selectedIndexes(), (std::set<int>{0, 1, 3, 4}));
    QTest::mouseRelease(&f.matrix, Qt::LeftButton, {}, f.centreOf(4));
    EXPECT_FALSE(f.matrix.isInTrack());
}

TEST(MediaPreviewGrid, ADragCarriesTheWholeSelectionAsSafeCopiesThatGoAfterwards)
{
    // Others made the folders of the names drags used to take first.
    const testing_support::TakenTemporaryFolder taken;
    GridFixture f;
    auto second = f.add(QStringLiteral("b.jpg"));
    f.add(QStringLiteral("c.jpg"));
    // A name from the phone that would leave its folder.
    auto sneaky = std::make_shared<ImageFile>(QStringLiteral("/PHONE/Pictures/.."), 1, false);
    // Borrows the local copy of b.jpg, so there is content to copy and just the name is out of the
    // ordinary.
    sneaky->setPreviewPath(second->previewPath());
    f.matrix.addMediaData(sneaky);
    f.pump();
    f.matrix.selectCells({0, 1, 2});

    QList<QUrl> urls;
    QStringList phonePaths;
    QImage pixmap;
    // Stands in for the system's drag loop. The drag is on hand just for the length of the call,
    // so what the checks need is taken out of it here.
    setPreviewMatrixDragRunner([&](QDrag& drag) {
        urls = drag.mimeData()->urls();
        phonePaths = FileDragAndDrop::phonePathsOf(drag.mimeData());
        pixmap = drag.pixmap().toImage();
        return Qt::CopyAction;
    });
    QTest::mousePress(&f.matrix, Qt::LeftButton, {}, f.centreOf(1));
    // 30 pixels from the press is past Qt's usual start distance of 10, so the move counts as a
    // drag and not as a shaky click.
    QMouseEvent move(QEvent::MouseMove, f.centreOf(1) + QPoint(30, 0), QPointF(), Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(&f.matrix, &move);
    {
        testing_support::OutsideInputScope worker;
        testing_support::runUntil([&] { return !f.matrix.isPreparingDrag(); }, 10.0, 0.01);
    }
    // Taken out before the first ASSERT, which would leave the test and let the runner keep
    // references to locals that are gone.
    setPreviewMatrixDragRunner({});

    ASSERT_EQ(urls.size(), 3) << "a drag from a selected cell drags all of them";
    EXPECT_EQ(phonePaths.size(), 3);
    EXPECT_FALSE(pixmap.isNull());
    const QString root = FileDragAndDrop::dragRoot();
    for (const QUrl& url : urls) {
        const QString path = url.toLocalFile();
        // A copy really named ".." would be a folder and fail here, so the phone's odd name must
        // have been replaced.
        EXPECT_TRUE(QFileInfo(path).isFile()) << path.toStdString();
        EXPECT_TRUE(QFileInfo(path).absolutePath().startsWith(root)) << "inside the drag folder";
        EXPECT_EQ(QFileInfo(path).dir().dirName().left(5), QStringLiteral("drag-"));
        EXPECT_EQ(testing_support::privateDragProblem(path), "");
    }
    EXPECT_EQ(taken.used(), QString());
    // The badge carries the count: the picture differs from a drag of one.
    EXPECT_NE(f.matrix.getDragImage(1, 3), f.matrix.getDragImage(1, 1));

    // The copies outlive the drag by a grace period; the clock is moved just past it to have them
    // removed.
    platform::Clock::instance().advance(FileDragAndDrop::kDragFolderGrace + 1);
    for (const QUrl& url : urls)
        EXPECT_FALSE(QFileInfo::exists(url.toLocalFile())) << "the copies go after the drag";
    EXPECT_EQ(f.matrix.getDragDropFlags(), 33);
    f.owner.history = true;
    EXPECT_EQ(f.matrix.getDragDropFlags(), 1);
    EXPECT_EQ(f.matrix.draggingSourceOperationMaskForLocal(true), 0);

    // At quit whatever is left goes too.
    f.owner.history = false;
    QStringList left;
    // The callback writes into a local, so the test waits until no copy is in progress before it
    // reads the list or ends.
    f.owner.dnd->makeDragCopies({{second->previewPath(), QStringLiteral("left.jpg")}}, &f.matrix,
                                [&](const QStringList& made) { left = made; });
    {
        testing_support::OutsideInputScope worker;
        testing_support::runUntil([&] { return f.owner.dnd->copiesInProgress() == 0; }, 10.0, 0.01);
    }
    ASSERT_EQ(left.size(), 1);
    // The clock has not been moved since this copy was made, so it is this call that removes it
    // and not the end of the grace period.
    FileDragAndDrop::removeAllDragCopies();
    EXPECT_FALSE(QFileInfo::exists(left.first()));
}

// A drag of a large video: the copy is made while the window keeps working,
// and the drag starts with the whole file; a button let go meanwhile starts
// no drag; a helper that goes stops its copy and leaves no folder.
TEST(MediaPreviewGrid, ALargeDragIsCopiedWhileTheWindowWorksAndDraggedWhole)
{
    GridFixture f;
    auto video = f.add(QStringLiteral("big.mp4"), true);
    {
        // Grows the one-byte file to 48 << 20 = 50,331,648 bytes and marks its last four, so a
        // copy cut short shows in both size and tail. The inner block closes the file, which
        // writes the mark out before the size is taken.
        QFile big(video->previewPath());
        ASSERT_TRUE(big.open(QIODevice::ReadWrite));
        ASSERT_TRUE(big.resize(48 << 20));
        big.seek(big.size() - 4);
        big.write("tail");
    }
    f.pump();
    const qint64 size = QFileInfo(video->previewPath()).size();
    const auto drag = [&] {
        f.matrix.selectCells({0});
        QTest::mousePress(&f.matrix, Qt::LeftButton, {}, f.centreOf(0));
        QMouseEvent move(QEvent::MouseMove, f.centreOf(0) + QPoint(30, 0), QPointF(), Qt::NoButton, Qt::LeftButton,
                         {});
        QApplication::sendEvent(&f.matrix, &move);
    };
    // Waits for the preparation to end in whichever way, with a drag or without; the result is
    // false if that takes too long.
    const auto settle = [&] {
        testing_support::OutsideInputScope worker;
        return testing_support::runUntil([&] { return !f.matrix.isPreparingDrag(); }, 30.0, 0.01);
    };
    const auto dragFolders = [] {
        return QDir(FileDragAndDrop::dragRoot()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    };

    int drags = 0;
    qint64 draggedSize = -1;
    QByteArray draggedTail;
    // Measures the copy inside the runner, at the moment a drop target could first read it,
    // because a file completed later would still be a failure.
    setPreviewMatrixDragRunner([&](QDrag& running) {
        ++drags;
        QFile copy(running.mimeData()->urls().value(0).toLocalFile());
        draggedSize = copy.size();
        if (copy.open(QIODevice::ReadOnly) && copy.seek(copy.size() - 4))
            draggedTail = copy.read(4);
        return Qt::CopyAction;
    });
    drag();
    EXPECT_EQ(drags, 0) << "the mouse event returns before the copy is made";
    EXPECT_TRUE(f.matrix.isPreparingDrag());
    ASSERT_TRUE(settle());
    EXPECT_EQ(drags, 1);
    EXPECT_EQ(draggedSize, size) << "the drag carries the whole file";
    EXPECT_EQ(draggedTail, QByteArray("tail"));
    // Lets the button go, so the next drag begins with a fresh press.
    QTest::mouseRelease(&f.matrix, Qt::LeftButton, {}, f.centreOf(0));

    // Let go before the copy is whole: no drag, and the copy goes later.
    drag();
    // The button comes up while the copy is still being made. The preparation must end all the
    // same, and the finished copy is then left to the grace period.
    QTest::mouseRelease(&f.matrix, Qt::LeftButton, {}, f.centreOf(0) + QPoint(30, 0));
    ASSERT_TRUE(settle());
    EXPECT_EQ(drags, 1) << "no drag once the button is up";
    const QStringList unused = f.matrix.lastDragCopies();
    ASSERT_EQ(unused.size(), 1);
    platform::Clock::instance().advance(FileDragAndDrop::kDragFolderGrace + 1);
    EXPECT_FALSE(QFileInfo::exists(unused.first()));

    // The helper goes while it copies: the grid hears of it, nothing stays.
    const QStringList before = dragFolders();
    drag();
    // The new helper is built first, then the assignment destroys the old one in the middle of its
    // copy. The grid must hear of that, or isPreparingDrag() would stay true and settle() would
    // time out.
    f.owner.dnd = std::make_unique<FileDragAndDrop>(nullptr);
    ASSERT_TRUE(settle());
    EXPECT_EQ(drags, 1);
    {
        testing_support::OutsideInputScope worker;
        // The folder may go a little later than the preparation ends, so its removal is waited for
        // instead of checked once.
        EXPECT_TRUE(testing_support::runUntil([&] { return dragFolders() == before; }, 5.0, 0.01))
            << "the stopped copy leaves no folder";
    }
    QTest::mouseRelease(&f.matrix, Qt::LeftButton, {}, f.centreOf(0));
    setPreviewMatrixDragRunner({});
}

// Entry and drop are checked apart: a snapshot refuses both, while a drop on a live grid filters
// the files and hands the fitting ones to the owner.
TEST(MediaPreviewGrid, DropsTakeOnlyPicturesAndVideosAndNeverOnASnapshot)
{
    GridFixture f;
    QTemporaryDir desk;
    // Creates a real file and returns its address; the stream closes on return, so the content is
    // written by the time the drop reads it.
    const auto make = [&](const char* name) {
        const QString path = desk.filePath(QLatin1String(name));
        QFile out(path);
        out.open(QIODevice::WriteOnly);
        out.write("x");
        return QUrl::fromLocalFile(path);
    };
    QMimeData foreign;
    foreign.setUrls({make("a.txt"), make("b.doc")});
    QMimeData mixed;
    mixed.setUrls({make("c.txt"), make("d.JPG"), make("e.mp4")});

    EXPECT_EQ(f.matrix.draggingEntered(&foreign, nullptr, Qt::CopyAction), Qt::IgnoreAction) << "refused on entry";
    EXPECT_FALSE(f.matrix.isDragHighlighted());
    EXPECT_EQ(f.matrix.draggingEntered(&mixed, &f.matrix, Qt::CopyAction), Qt::IgnoreAction) << "from itself";
    EXPECT_EQ(f.matrix.draggingEntered(&mixed, nullptr, Qt::MoveAction), Qt::IgnoreAction) << "no copy or link";
    f.owner.history = true;
    EXPECT_EQ(f.matrix.draggingEntered(&mixed, nullptr, Qt::CopyAction), Qt::IgnoreAction) << "onto a snapshot";
    // The drop is refused on its own account as well, without relying on the earlier answer to the
    // entry.
    EXPECT_FALSE(f.matrix.performDragOperation(&mixed, nullptr, Qt::CopyAction));
    EXPECT_TRUE(f.owner.imported.isEmpty());
    f.owner.history = false;

    // When copy and link are both offered, the grid answers with link.
    EXPECT_EQ(f.matrix.draggingEntered(&mixed, nullptr, Qt::CopyAction | Qt::LinkAction), Qt::LinkAction);
    EXPECT_TRUE(f.matrix.isDragHighlighted());
    EXPECT_TRUE(f.matrix.performDragOperation(&mixed, nullptr, Qt::CopyAction));
    EXPECT_FALSE(f.matrix.isDragHighlighted());
    // The text file is left out, the order of the others is kept, and "JPG" passes although it is
    // in capitals.
    EXPECT_EQ(f.owner.imported, (QStringList{desk.filePath("d.JPG"), desk.filePath("e.mp4")}));
    f.owner.imported.clear();
    // A drop without one fitting file still reports success; it simply imports nothing.
    EXPECT_TRUE(f.matrix.performDragOperation(&foreign, nullptr, Qt::CopyAction));
    EXPECT_TRUE(f.owner.imported.isEmpty());

    // A tab of sounds takes sounds, not pictures.
    f.owner.dropFilter = QStringList{QStringLiteral("mp3")};
    QMimeData sounds;
    sounds.setUrls({make("f.MP3"), make("g.jpg")});
    // The owner's list replaces the one for pictures and videos instead of adding to it, so the
    // mix accepted above is now refused.
    EXPECT_EQ(f.matrix.draggingEntered(&mixed, nullptr, Qt::CopyAction), Qt::IgnoreAction);
    EXPECT_TRUE(f.matrix.performDragOperation(&sounds, nullptr, Qt::CopyAction));
    EXPECT_EQ(f.owner.imported, QStringList{desk.filePath("f.MP3")});
}
