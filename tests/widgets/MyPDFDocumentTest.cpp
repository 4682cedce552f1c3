/*
 * Opens real PDF files in MyPDFDocument and checks page drawing, the outline drawer, searching,
 * keyboard use, display modes and files that cannot be opened. The files are either the manual
 * from the test data or written on the spot by writePdf into a temporary folder. A search started
 * by doFind runs on its own thread and adds rows as hits arrive, so the tests wait for its end,
 * through waitForSearch or an event loop, before they read the final results. Page indexes count
 * from 0, while the page column of the results and pdftotext count from 1.
 */
#include "BuildPaths.h"
#include "widgets/MyPDFDocument.h"
#include "widgets/PdfPageView.h"
#include "widgets/WidgetClasses.h"

#include "platform/gui/TestArtifacts.h"

#include "GuiGapProbe.h"
#include "VirtualTime.h"
#include "WidgetTestSupport.h"
#include "HangGuard.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <iostream>

namespace {

using testing_support::runUntil;

// Three pages and three outline entries, the third pointing past the last page. The expected page
// numbers and hit counts in the tests below depend on its contents, so changing the file means
// changing them.
const QString kManual = marvesto_paths::testData() + QStringLiteral("/manual-with-outline.pdf");

// A PDF of pages whose text is made by text(page), without outline.
QString writePdf(const QString& path, int pages, const std::function<QString(int)>& text)
{
    QPdfWriter writer(path);
    writer.setPageSize(QPageSize(QPageSize::A5));
    // At 72 dots per inch one painter unit is one point, so the font size and text position do not
    // depend on a printer resolution.
    writer.setResolution(72);
    // Declared after the writer and so destroyed before it. That ends the painting and completes
    // the file before the caller opens it.
    QPainter painter(&writer);
    painter.setFont(QFont(QStringLiteral("DejaVu Sans"), 14));
    for (int page = 0; page < pages; ++page) {
        // Beginning to paint already gives the first page. Calling newPage for page 0 as well
        // would put an empty page in front and shift every index by one.
        if (page > 0)
            writer.newPage();
        painter.drawText(QPointF(40, 80), text(page));
    }
    return path;
}

class MyPDFDocumentTest : public ::testing::Test {
protected:
    // Runs before each test, ahead of any document being made.
    void SetUp() override { registerWidgetClasses(); }

    // Waits for the running search to end. Its thread takes real time, the
    // longer the busier the machine, so the wait runs on real time (up to the
    // hang guard), delivering what the thread posts as it goes.
    bool waitForSearch(MyPDFDocument& document)
    {
        testing_support::OutsideInputScope outside(0.002);
        // Two limits work together: runUntil comes back after its 1.0 at the latest, or as soon as
        // the search ends, and the loop then looks at this deadline again.
        const QDeadlineTimer hung(testing_support::kHangGuardMs);
        while (document.isSearching() && !hung.hasExpired())
            runUntil([&] { return !document.isSearching(); }, 1.0, 0.01);
        // False means the deadline passed with the search still running; callers assert on it,
        // since partial results would make their counts meaningless.
        return !document.isSearching();
    }

    // Each test gets its own fixture object and so its own folder, which is removed with it. Tests
    // can therefore reuse file names without meeting each other's files.
    QTemporaryDir folder;
};

// Pages are drawn smoothed (letters with grey edges, not black and white
// pixels), at the screen's pixels.
TEST_F(MyPDFDocumentTest, PagesAreDrawnSmoothedAtTheScreensPixels)
{
    MyPDFDocument document;
    ASSERT_TRUE(document.openFile(writePdf(folder.filePath(QStringLiteral("text.pdf")), 1,
                                           [](int) { return QStringLiteral("Smooth letters, Wg Qa 0123"); })));
    PdfPageView* view = document.pdfView();
    // Converted to a format without transparency, so that the grey level of a pixel is what is
    // seen.
    const QImage page = view->pageImage(0).convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(page.isNull());
    // The ratio must match the viewport's, or the page would be scaled again when painted and lose
    // its sharpness.
    EXPECT_EQ(page.devicePixelRatio(), view->viewport()->devicePixelRatioF());
    int dark = 0;
    int grey = 0;
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x) {
            const int level = qGray(page.pixel(x, y));
            // Each comparison adds 0 or 1. Levels below 40 count as ink and 40 to 215 as edge;
            // lighter ones are paper and go uncounted.
            dark += level < 40;
            grey += level >= 40 && level <= 215;
        }
    ASSERT_GT(dark, 0) << "the text is drawn";
    // Letters drawn without smoothing would have next to no grey. With 400 dark pixels more than
    // 100 grey ones are needed.
    EXPECT_GT(grey, dark / 4) << "edges in grey: " << grey << " grey, " << dark << " dark";
}

TEST_F(MyPDFDocumentTest, OutlineFollowsThePageAndEntriesOutsideSelectNothing)
{
    MyPDFDocument document;
    ASSERT_TRUE(document.openFile(kManual));
    EXPECT_EQ(document.pdfView()->pageCount(), 3);
    ASSERT_NE(document.outlineView(), nullptr);
    EXPECT_EQ(document.noOutlineText(), nullptr) << "with an outline the no-outline text goes";
    EXPECT_TRUE(document.isDrawerOpen());
    const auto rows = document.outline().rows();
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0]->label, "Chapter One");
    EXPECT_EQ(rows[0]->pageIndex, 1);
    // The index -1 stands for a target outside the document. The entry stays in the outline but
    // turns no page.
    EXPECT_EQ(rows[2]->pageIndex, -1) << "an entry pointing after the last page";

    widget_tests::showAndSettle(&document);
    // Page 0 comes before the first chapter, so nothing is selected there. Page 2 comes again
    // after it to show that a cleared selection returns.
    struct Case {
        int page;
        const char* selected;
    } cases[] = {{1, "Chapter One"}, {2, "Chapter Two"}, {0, nullptr}, {2, "Chapter Two"}};
    for (const Case& c : cases) {
        document.pdfView()->goToPage(c.page);
        // No current item and no expected label both become an empty string, so they compare
        // equal.
        const QTreeWidgetItem* current = document.outlineView()->currentItem();
        EXPECT_EQ(current ? current->text(0) : QString(), c.selected ? QLatin1String(c.selected) : QString()) << c.page;
    }

    // Choosing entries: Chapter One turns to its page, the entry outside
    // the document leaves the page as it is.
    QTreeWidgetItem* first = document.outlineView()->topLevelItem(0);
    // The third entry, whose page index is -1.
    QTreeWidgetItem* outside = document.outlineView()->topLevelItem(2);
    document.outlineView()->setCurrentItem(first);
    EXPECT_EQ(document.pdfView()->currentPageIndex(), 1);
    document.outlineView()->setCurrentItem(outside);
    EXPECT_EQ(document.pdfView()->currentPageIndex(), 1);

    // The arrows walk the outline and the pages follow.
    document.outlineView()->setCurrentItem(first);
    // The selection was put back on the first entry, so Down reaches Chapter Two on page index 2
    // and Up returns to page index 1.
    QTest::keyClick(document.outlineView(), Qt::Key_Down);
    EXPECT_EQ(document.pdfView()->currentPageIndex(), 2);
    QTest::keyClick(document.outlineView(), Qt::Key_Up);
    EXPECT_EQ(document.pdfView()->currentPageIndex(), 1);

    // Closed and opened again, which also leaves the drawer open for the saved picture.
    document.toggleDrawer();
    EXPECT_FALSE(document.isDrawerOpen());
    document.toggleDrawer();
    platform::gui::saveGrab(&document, QStringLiteral("MyPDFDocument-outline"));
}

TEST_F(MyPDFDocumentTest, SearchFindsWhatPdftotextReadsAndResultsScrollAndHighlight)
{
    // A separate program reads the same file, so the expected counts do not come from the code
    // under test.
    const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    if (pdftotext.isEmpty())
        GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    MyPDFDocument document;
    ASSERT_TRUE(document.openFile(kManual));
    widget_tests::showAndSettle(&document);
    document.doFind(QStringLiteral("phone"));
    ASSERT_TRUE(waitForSearch(document));

    for (int page = 1; page <= 3; ++page) {
        QProcess text;
        // The same number for first and last page limits the text to that page, and the final dash
        // sends it to standard output.
        text.start(pdftotext,
                   {QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"), QString::number(page), kManual,
                    QStringLiteral("-")});
        ASSERT_TRUE(text.waitForFinished(testing_support::kHangGuardMs));
        // Counted without regard to case, as the search itself does.
        const int expected =
            QString::fromUtf8(text.readAllStandardOutput()).count(QStringLiteral("phone"), Qt::CaseInsensitive);
        int found = 0;
        // Hits carry indexes from 0 and this loop counts from 1, hence page - 1.
        for (const PdfSearch::Hit& hit : document.searchResults())
            found += hit.pageIndex == page - 1 ? 1 : 0;
        EXPECT_EQ(found, expected) << "page " << page;
    }
    ASSERT_EQ(document.numberOfRows(), 5);
    // Page index 0 is shown as 1. Its section is empty because the page comes before Chapter One;
    // the last hit, on page index 2, falls under Chapter Two. An unknown column name gives an
    // empty text.
    EXPECT_EQ(document.objectValue(QStringLiteral("page"), 0), "1");
    EXPECT_EQ(document.objectValue(QStringLiteral("section"), 0), "");
    EXPECT_EQ(document.objectValue(QStringLiteral("section"), 4), "Chapter Two");
    EXPECT_EQ(document.objectValue(QStringLiteral("other"), 0), "");
    EXPECT_EQ(document.searchTable()->rowCount(), 5);
    EXPECT_EQ(document.searchProgress()->value(), 0) << "reset at the end";

    // Choosing a result does three things: it turns to the page, marks the page as selected and
    // marks the hit's own rectangle on it.
    document.selectResult(4);
    EXPECT_EQ(document.pdfView()->selectedPage(), 2);
    EXPECT_EQ(document.pdfView()->currentPageIndex(), 2);
    EXPECT_EQ(document.pdfView()->selectedRect(), document.searchResults().at(4).rect);
    // Noted after the jump to row 4, so that a move caused by row -1 would show.
    const int scrolled = document.pdfView()->verticalScrollBar()->value();
    document.selectResult(-1);
    EXPECT_EQ(document.pdfView()->verticalScrollBar()->value(), scrolled) << "no row: the view stays";
    platform::gui::saveGrab(&document, QStringLiteral("MyPDFDocument-search"));
}

TEST_F(MyPDFDocumentTest, KeyboardSearchStepsAndPages)
{
    MyPDFDocument document;
    ASSERT_TRUE(document.openFile(kManual));
    widget_tests::showAndSettle(&document);
    // A widget reports focus only in the active window, so the focus check below needs this.
    document.activateWindow();
    QTest::keyClick(&document, Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(document.searchField()->hasFocus());
    QTest::keyClicks(document.searchField(), QStringLiteral("chapter"));
    // The first Return starts the search. With the text unchanged, later ones step through the
    // results instead: row 0, row 1, then back to row 0 with Shift.
    QTest::keyClick(document.searchField(), Qt::Key_Return);
    ASSERT_TRUE(waitForSearch(document));
    ASSERT_EQ(document.numberOfRows(), 2);
    QTest::keyClick(document.searchField(), Qt::Key_Return);
    EXPECT_EQ(document.searchTable()->currentRow(), 0);
    QTest::keyClick(document.searchField(), Qt::Key_Return);
    EXPECT_EQ(document.searchTable()->currentRow(), 1);
    QTest::keyClick(document.searchField(), Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(document.searchTable()->currentRow(), 0);

    PdfPageView* view = document.pdfView();
    // The page keys are tried on the view itself, away from the search field that held the focus.
    view->setFocus();
    QTest::keyClick(view, Qt::Key_Home);
    EXPECT_EQ(view->currentPageIndex(), 0);
    // Each page key moves by a whole page: from index 0 to 1 here, and from 2 back to 1 with
    // PageUp.
    QTest::keyClick(view, Qt::Key_PageDown);
    EXPECT_EQ(view->currentPageIndex(), 1);
    QTest::keyClick(view, Qt::Key_End);
    EXPECT_EQ(view->currentPageIndex(), 2);
    QTest::keyClick(view, Qt::Key_PageUp);
    EXPECT_EQ(view->currentPageIndex(), 1);
}

TEST_F(MyPDFDocumentTest, TwoUpKeepsContinuousScrolling)
{
    MyPDFDocument document;
    ASSERT_TRUE(document.openFile(kManual));
    PdfPageView* view = document.pdfView();
    // Only the number of pages side by side changes; scrolling stays continuous or paged as it
    // was. The last two cases ask for the layout already in use and change nothing.
    struct Case {
        PdfPageView::DisplayMode from;
        bool twoUp;
        PdfPageView::DisplayMode to;
    } cases[] = {
        {PdfPageView::SinglePageContinuous, true, PdfPageView::TwoUpContinuous},
        {PdfPageView::TwoUpContinuous, false, PdfPageView::SinglePageContinuous},
        {PdfPageView::SinglePage, true, PdfPageView::TwoUp},
        {PdfPageView::TwoUp, false, PdfPageView::SinglePage},
        {PdfPageView::TwoUp, true, PdfPageView::TwoUp},
        {PdfPageView::SinglePage, false, PdfPageView::SinglePage},
    };
    for (const Case& c : cases) {
        view->setDisplayMode(c.from);
        // From TwoUpContinuous, displaySinglePage leads to SinglePageContinuous and not to
        // SinglePage.
        c.twoUp ? document.displayTwoUp() : document.displaySinglePage();
        EXPECT_EQ(view->displayMode(), c.to) << c.from << c.twoUp;
    }
    view->setDisplayMode(PdfPageView::TwoUp);
    view->goToPage(1);
    // Takes page indexes, so 0 and 1 are the two pages lying side by side, and both report the
    // size of the row they share.
    EXPECT_EQ(view->rowSize(0), view->rowSize(1)) << "pages 1 and 2 share a row";
}

TEST_F(MyPDFDocumentTest, NoOutlineDamagedAndMissingFiles)
{
    MyPDFDocument plain;
    // Two pages written without an outline, so the no-outline text is there and the outline view
    // is not.
    ASSERT_TRUE(plain.openFile(writePdf(folder.filePath(QStringLiteral("plain.pdf")), 2,
                                        [](int page) { return QStringLiteral("Page %1").arg(page + 1); })));
    EXPECT_EQ(plain.outlineView(), nullptr);
    ASSERT_NE(plain.noOutlineText(), nullptr);
    EXPECT_FALSE(plain.noOutlineText()->isHidden());
    plain.pdfView()->goToPage(1); // nothing to follow

    // A damaged file, a file that does not exist and a source file that is no PDF all have to end
    // in the same state.
    for (const QString& path : QStringList{marvesto_paths::testData() + QStringLiteral("/damaged.pdf"),
                                           folder.filePath(QStringLiteral("missing.pdf")),
                                           marvesto_paths::testData() + QStringLiteral("/../AboutPanelTest.cpp")}) {
        // A new document for each path, so nothing left by one failure can help the next.
        MyPDFDocument document;
        EXPECT_FALSE(document.openFile(path)) << path.toStdString();
        EXPECT_FALSE(document.messageLabel()->isHidden());
        // The message has a fixed first line and then the bare file name without its folder, such
        // as missing.pdf.
        EXPECT_EQ(document.messageLabel()->text(),
                  QStringLiteral("The document could not be opened.\n") + QFileInfo(path).fileName());
        EXPECT_TRUE(document.pdfView()->isHidden());
        document.doFind(QStringLiteral("x")); // nothing to search: no crash
        EXPECT_FALSE(document.isSearching());
    }
}

TEST_F(MyPDFDocumentTest, NewSearchCancelsTheRunningOneWithoutLateResults)
{
    MyPDFDocument document;
    // Indexes run from 0 to 119, so the 60 odd ones hold needle and the 60 even ones haystack. The
    // parity of a hit's page therefore tells which search found it.
    ASSERT_TRUE(document.openFile(writePdf(folder.filePath(QStringLiteral("long.pdf")), 120, [](int page) {
        return page % 2 ? QStringLiteral("odd needle %1").arg(page) : QStringLiteral("even haystack %1").arg(page);
    })));
    int matchesOfFirst = 0;
    // Starting a search raises the generation by one, so this is the number the first doFind will
    // get. It has to be read before that call.
    const quint64 first = document.search().generation() + 1;
    QObject::connect(&document.search(), &PdfSearch::matchFound, [&] {
        if (document.search().generation() == first)
            ++matchesOfFirst;
    });
    document.doFind(QStringLiteral("needle"));
    {
        // Waits for a first hit, so that the second search has rows to clear away.
        testing_support::OutsideInputScope outside(0.002);
        runUntil([&] { return matchesOfFirst > 0; }, 10.0, 0.01);
    }
    document.doFind(QStringLiteral("haystack"));
    // Checked straight after doFind, before events run again and hits of the second search can
    // arrive.
    EXPECT_EQ(document.numberOfRows(), 0) << "the first search's results go when the second begins";
    ASSERT_TRUE(waitForSearch(document));
    EXPECT_EQ(document.numberOfRows(), 60);
    for (const PdfSearch::Hit& hit : document.searchResults())
        EXPECT_EQ(hit.pageIndex % 2, 0) << "no late result of the first search";
}

TEST_F(MyPDFDocumentTest, LongDocumentIsSearchedWithoutStallingTheWindow)
{
    const QString path = writePdf(folder.filePath(QStringLiteral("300.pdf")), 300,
                                  [](int page) { return QStringLiteral("Page %1 has a needle.").arg(page + 1); });
    // Made before the document and so outlives it.
    testing_support::RealTimeScope realTime;
    MyPDFDocument document;
    ASSERT_TRUE(document.openFile(path));
    widget_tests::showAndSettle(&document);
    // Ticks that find the search under way with part of its results shown:
    // none when the search holds the window's thread until it ends.
    int ticksWithPartOfTheResults = 0;
    testing_support::GuiGapProbe probe([&] {
        // Rows of 0 or 300 do not count: with 120 rows during the search a tick counts, with all
        // 300 it does not.
        const int rows = document.numberOfRows();
        ticksWithPartOfTheResults += document.isSearching() && rows > 0 && rows < 300 ? 1 : 0;
    });
    // Written in capitals while the pages have small letters, so finding all 300 also shows that
    // case is ignored.
    document.doFind(QStringLiteral("NEEDLE"));
    // Waits in an event loop, so the probe keeps ticking and the results are taken in meanwhile.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !document.isSearching(); }, testing_support::kHangGuardMs));
    // Stopped first, so the counts read below no longer change.
    probe.stop();
    EXPECT_EQ(document.numberOfRows(), 300);
    EXPECT_GE(ticksWithPartOfTheResults, 1) << "results appear while the search runs";
    // The times are printed for information and decide nothing.
    std::cout << "searching 300 pages: " << probe.elapsed() << " ms, largest probe gap " << probe.longest()
              << " ms, " << ticksWithPartOfTheResults << " ticks with part of the results" << std::endl;
}

} // namespace
