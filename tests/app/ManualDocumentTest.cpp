/*
 * Tests how the PDF manual is found, opened, moved to a bookmark and closed, and how its window
 * draws itself. There is one shared document at a time, reached through static functions, and the
 * search paths are static too, so the fixture resets both around a test. Opening with a bookmark
 * number shows the first page at once and jumps a moment later, so tests have to let time pass
 * before they read the page. The last two tests need no manual file.
 */
#include "BuildPaths.h"
#include "AppTestSupport.h"

#include "app/ManualDocument.h"

#include "platform/Localization.h"
#include "platform/gui/TestArtifacts.h"

#include "TestEnvironment.h"
#include "VirtualTime.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QSplitter>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using testing_support::runFor;

const QString kBuiltManual = marvesto_paths::manualFile();

// Ends an open manual by deleting its window, then runs the events this leaves behind. With no
// manual open only the events are run.
void closeManual()
{
    if (ManualDocument* manual = ManualDocument::sharedManualDocument())
        delete manual->window();
    QApplication::processEvents();
}

// Hidden windows are top-level widgets too, so one that was left behind without showing is also
// counted.
int manualWindowCount()
{
    int count = 0;
    for (QWidget* widget : QApplication::topLevelWidgets())
        count += qobject_cast<BlackManualWindow*>(widget) ? 1 : 0;
    return count;
}

// The page of the outline entry with the label, -1 when none carries it.
int manualPageOf(const QString& label)
{
    const ManualDocument* manual = ManualDocument::sharedManualDocument();
    // No open document and no matching label both end in a null entry, and so in -1, which cannot
    // be mistaken for a page because those count from 0.
    const PdfOutline::Entry* entry = manual ? ManualDocument::searchBookMark(label, manual->outline().entries()) : nullptr;
    return entry ? entry->pageIndex : -1;
}

class ManualDocumentTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Skipping returns from SetUp at once and the test body does not run; TearDown still does.
        if (!QFileInfo::exists(kBuiltManual))
            GTEST_SKIP() << "the manual was not built (python3-reportlab missing)";
        ManualDocument::setManualSearchPaths({});
    }
    void TearDown() override
    {
        closeManual();
        // The paths outlive the fixture object, so the made-up ones some tests set must not reach
        // the next test.
        ManualDocument::setManualSearchPaths({});
    }
};

TEST_F(ManualDocumentTest, TheBuiltManualIsFoundAndItsOutlineCarriesTheBookmarkLabels)
{
    // Both sides are canonical paths, so a symbolic link on the way to the build folder does not
    // make them differ.
    EXPECT_EQ(ManualDocument::getManualPath(), QFileInfo(kBuiltManual).canonicalFilePath());
    ASSERT_TRUE(ManualDocument::openManualDocument());
    const PdfOutline& outline = ManualDocument::sharedManualDocument()->outline();
    // Covers the eleven numbers 0 to 10. The label is looked up in the string table first, because
    // the outline is searched by text and not by number.
    for (int number = 0; number <= 10; ++number) {
        const QString label = platform::localizedString(QStringLiteral("MBookMark_%1").arg(number));
        EXPECT_NE(ManualDocument::searchBookMark(label, outline.entries()), nullptr) << label.toStdString();
    }
}

TEST_F(ManualDocumentTest, ASecondOpeningBringsTheSameWindowForward)
{
    ASSERT_TRUE(ManualDocument::openManualDocument());
    ManualDocument* first = ManualDocument::sharedManualDocument();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->window()->isVisible());
    EXPECT_EQ(first->window()->title(), platform::localizedString(QStringLiteral("ManualTitle")));
    EXPECT_FALSE(first->isDocumentEdited());
    // The frameless, translucent window draws its strip and body itself:
    // nothing of it is left unpainted.
    const QImage shown = first->window()->grab().toImage();
    // The first point lies in the title strip and the second, at y = 30, just below it in the
    // body; an alpha of 255 means fully painted.
    for (const QPoint at : {QPoint(shown.width() / 2, 6), QPoint(shown.width() / 3, 30)})
        EXPECT_EQ(qAlpha(shown.pixel(at)), 255) << at.x() << "," << at.y();
    EXPECT_NEAR(qRed(shown.pixel(shown.width() / 4, 6)), 64, 1) << "the title strip";
    EXPECT_TRUE(ManualDocument::openManualDocument());
    EXPECT_EQ(ManualDocument::sharedManualDocument(), first);
    EXPECT_EQ(manualWindowCount(), 1);
    EXPECT_EQ(first->dataOfType(QStringLiteral("pdf")).left(5), QByteArray("%PDF-"));
    EXPECT_TRUE(first->dataOfType(QStringLiteral("txt")).isEmpty());

    // Closing the window ends the document.
    first->window()->close();
    QApplication::processEvents();
    // Qt holds back deferred deletions when processEvents() is called outside an event loop, so
    // they are delivered here by name; without this the closed document could still be there.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(ManualDocument::sharedManualDocument(), nullptr);
}

TEST_F(ManualDocumentTest, ButtonTagThreeOpensTheManualAndJumpsATenthOfASecondLater)
{
    app_tests::ControllerFixture f;
    // Done before the click, since the button itself is not given this controller.
    f.controller->awakeFromNib();
    ManualDocumentButton button;
    button.setTag(3);
    int actions = 0;
    QObject::connect(&button, &ManualDocumentButton::action, [&] { ++actions; });
    button.click();
    ManualDocument* manual = ManualDocument::sharedManualDocument();
    ASSERT_NE(manual, nullptr);
    EXPECT_EQ(actions, 1) << "the button's own action follows the manual";
    const int target = manualPageOf(QStringLiteral("Adding a phone over Bluetooth"));
    // The target must not be the first page, or the checks before and after the jump could not be
    // told apart.
    ASSERT_GT(target, 0);
    EXPECT_EQ(manual->pdfView()->currentPageIndex(), 0);
    runFor(0.05);
    EXPECT_EQ(manual->pdfView()->currentPageIndex(), 0) << "not before 0.1 s";
    // 0.05 + 0.06 = 0.11 s in all, just past the 0.1 s delay.
    runFor(0.06);
    EXPECT_EQ(manual->pdfView()->currentPageIndex(), target);
    platform::gui::saveGrab(manual->window(), QStringLiteral("manual-bookmark-3"));

    // A label no entry carries, and anything but a number, leave the page.
    manual->jumpToBookMark(QVariant(99u));
    manual->jumpToBookMark(QVariant(QStringLiteral("1")));
    manual->jumpToBookMark(QVariant());
    EXPECT_EQ(manual->pdfView()->currentPageIndex(), target);
    // A valid number still moves the page, so the three calls above were ignored and did not stop
    // later jumps.
    manual->jumpToBookMark(QVariant(1u));
    EXPECT_EQ(manual->pdfView()->currentPageIndex(), manualPageOf(QStringLiteral("Starting Marvesto LG")));
}

TEST_F(ManualDocumentTest, WithoutAManualTheControllerSaysWhereItLookedAndOpensNoWindow)
{
    const QString nowhere = testing_support::testHome() + QStringLiteral("/no-such-folder/Manual.pdf");
    ManualDocument::setManualSearchPaths({nowhere});
    EXPECT_TRUE(ManualDocument::getManualPath().isEmpty());
    // A bookmark number makes no difference: with no file found the call reports failure and
    // creates no document.
    EXPECT_FALSE(ManualDocument::openManualDocument(3));

    app_tests::ControllerFixture f;
    f.controller->openManual(false, false);
    QMessageBox* message = f.controller->manualMissingMessage();
    ASSERT_NE(message, nullptr);
    EXPECT_TRUE(message->isVisible());
    EXPECT_EQ(message->text(), QStringLiteral("The manual is not installed."));
    EXPECT_TRUE(message->informativeText().contains(nowhere));
    EXPECT_EQ(ManualDocument::sharedManualDocument(), nullptr);
    EXPECT_EQ(manualWindowCount(), 0);
    // The test deletes the message itself, while the controller that showed it is still alive.
    delete message;
}

TEST_F(ManualDocumentTest, ADamagedManualShowsTheViewersMessage)
{
    const QString damaged = testing_support::testHome() + QStringLiteral("/damaged/Manual.pdf");
    QDir().mkpath(QFileInfo(damaged).path());
    QFile file(damaged);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The header is that of a PDF but the rest cannot be read as one, so the file is found and the
    // failure only appears on loading.
    file.write("%PDF-1.4\n1 0 obj << /Type /Catalog >> garbage");
    file.close();
    ManualDocument::setManualSearchPaths({damaged});
    // Opening still reports success, because the window comes up and carries the message in place
    // of pages.
    ASSERT_TRUE(ManualDocument::openManualDocument(2));
    ManualDocument* manual = ManualDocument::sharedManualDocument();
    EXPECT_TRUE(manual->messageLabel()->isVisibleTo(manual));
    EXPECT_TRUE(manual->messageLabel()->text().contains(QStringLiteral("could not be opened")));
    runFor(0.2); // the jump finds no outline and does nothing
}

TEST_F(ManualDocumentTest, TheSplitStaysBetweenSixtyFourPointsAndEightTenthsOfTheHeight)
{
    EXPECT_EQ(ManualDocument::constrainMinCoordinate(10, 0), 64);
    // For divider 0 the limit is 0.8 * 500 = 400, whatever was proposed; for divider 1 the
    // proposed 123 comes back unchanged.
    EXPECT_DOUBLE_EQ(ManualDocument::constrainMaxCoordinate(700, 0, 500), 400);
    EXPECT_DOUBLE_EQ(ManualDocument::constrainMaxCoordinate(123, 1, 500), 123);

    ASSERT_TRUE(ManualDocument::openManualDocument());
    QSplitter* split = ManualDocument::sharedManualDocument()->splitView();
    ASSERT_NE(split, nullptr);
    ManualDocument::sharedManualDocument()->window()->resize(700, 700);
    QApplication::processEvents();
    const int height = split->height();
    // At this height the limits cannot cross: 0.8 * 200 = 160 is well above 64.
    ASSERT_GT(height, 200);
    split->setSizes({1, height});
    EXPECT_GE(split->sizes().at(0), 64);
    split->setSizes({height, 1});
    // One pixel is allowed for rounding the limit to whole pixels.
    EXPECT_LE(split->sizes().at(0), int(0.8 * height) + 1);
}

TEST(BlackManualWindowTest, DrawsItsOwnTitleStripOverANearBlackBody)
{
    BlackManualWindow window;
    window.setTitle(QStringLiteral("Marvesto LG Manual"));
    EXPECT_EQ(window.title(), QStringLiteral("Marvesto LG Manual"));
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Marvesto LG Manual")) << "no run of blanks";
    EXPECT_TRUE(window.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(window.isMovableByWindowBackground());
    const QImage image = window.backgroundImage(QSize(300, 200));
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << "rounded corner";
    EXPECT_EQ(qAlpha(image.pixel(299, 199)), 0) << "rounded corner";
    // White 0.03 is 0.03 * 255 = 7.65, so about 8; the strip's 0.25 gives 63.75, so about 64.
    EXPECT_NEAR(qRed(image.pixel(150, 150)), 8, 1) << "body white 0.03";
    EXPECT_NEAR(qRed(image.pixel(10, 12)), 64, 1) << "strip white 0.25";
    EXPECT_NEAR(qRed(image.pixel(150, 30)), 8, 1) << "below the 24-point strip";
}

// The node itself is compared first, then each child with all that lies below it before the next
// child. Searching for x goes root, a, then the x inside a on page 2, and does not reach the x on
// page 3 although that one is nearer the root.
TEST(ManualSearchTest, SearchIsDepthFirstFromTheNode)
{
    using Entry = PdfOutline::Entry;
    const Entry tree{QStringLiteral("root"), 0,
                     {Entry{QStringLiteral("a"), 1, {Entry{QStringLiteral("x"), 2, {}}}}, Entry{QStringLiteral("x"), 3, {}}}};
    EXPECT_EQ(ManualDocument::searchBookMark(QStringLiteral("root"), tree)->pageIndex, 0);
    EXPECT_EQ(ManualDocument::searchBookMark(QStringLiteral("x"), tree)->pageIndex, 2) << "first match in depth";
    EXPECT_EQ(ManualDocument::searchBookMark(QStringLiteral("y"), tree), nullptr);
}

} // namespace
