/*
 * Checks the metal window background from its artwork up to the finished windows. In
 * polished_metall, images() gives the pieces, layout() places them for a size and compose() draws
 * the picture, which PolishedMetallWindow then carries as its background brush. The tests pin down
 * when a window composes, when a kept picture is used again and when the background is dropped.
 * The path of the artwork is state shared by all of them, so a test that changes it sets the
 * default again. The last test is about CanMovedView, which drags its window.
 */
#include "widgets/PolishedMetall.h"
#include "widgets/CanMovedView.h"
#include "widgets/PolishedMetallPanel.h"
#include "widgets/PolishedMetallWindow.h"

#include "platform/gui/TestArtifacts.h"

#include "WidgetTestSupport.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QTemporaryDir>
#include <QToolBar>
#include <memory>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

// Each dimension is raised on its own: 100x400 is stored as 150x400, and the height stays as
// given.
TEST(PolishedMetallTest, MinimumSizeIsAtLeast150EachWay)
{
    struct Case {
        QSize given, stored;
    };
    const Case cases[] = {
        {{100, 400}, {150, 400}}, {{200, 100}, {200, 150}}, {{0, 0}, {150, 150}}, {{300, 200}, {300, 200}}};
    for (const Case& c : cases) {
        PolishedMetallWindow window;
        window.setMinSize(c.given);
        EXPECT_EQ(window.minimumSize(), c.stored) << c.given.width() << "x" << c.given.height();
    }
}

// The bands are built at least 300 wide, but their targets still follow the real width. For a
// window 200 wide, the band is 300 while the bottom target spans 200 - w1 - w3 between the corner
// pieces.
TEST(PolishedMetallTest, NarrowWindowsGetBandsBuilt300Wide)
{
    const auto set = polished_metall::images(false);
    ASSERT_TRUE(set.has_value());
    const int w1 = set->bottomLeft.width(), h1 = set->bottomLeft.height(), w3 = set->bottomRight.width();
    const int w4 = set->topLeft.width(), h4 = set->topLeft.height(), w6 = set->topRight.width();
    // One width below the limit, one exactly on it and one above.
    for (const int width : {200, 300, 640}) {
        const polished_metall::Layout l = polished_metall::layout(QSize(width, 400), *set);
        EXPECT_EQ(l.bandSize[0].width(), std::max(width, 300)) << width;
        EXPECT_EQ(l.bandSize[1].width(), std::max(width, 300)) << width;
        EXPECT_EQ(l.bottomTarget, QRect(w1, 0, width - w1 - w3, h1)) << width;
        // The top band sits at 400 - h4 and the bottom one at 0, so y is counted upwards from the
        // bottom edge of the window, the reverse of Qt's widget coordinates.
        EXPECT_EQ(l.topTarget, QRect(w4, 400 - h4, width - w4 - w6, h4)) << width;
        // The + 1 makes the right edge piece end one unit beyond the width of the window.
        EXPECT_EQ(l.rightEdge.x(), width - set->rightEdge.width() + 1) << width;
        EXPECT_EQ(l.leftEdge.height(), 400) << width;
    }
    // The flat set has no side edges.
    const auto flat = polished_metall::images(true);
    ASSERT_TRUE(flat.has_value());
    EXPECT_TRUE(polished_metall::layout(QSize(200, 400), *flat).leftEdge.isEmpty());
}

TEST(PolishedMetallTest, KeyOnlyModeSwapsBackgroundsOnActivation)
{
    PolishedMetallWindow window;
    window.resize(420, 260);
    widget_tests::showAndSettle(&window);
    QWidget other;
    widget_tests::showAndSettle(&other);
    // The window is activated before the mode is switched on, so turning it on must leave the
    // background in place. It goes only when the other window becomes active.
    QApplication::setActiveWindow(&window);
    window.setPolishedOnlyOnKey(true);
    EXPECT_TRUE(window.background().has_value());
    QApplication::setActiveWindow(&other);
    widget_tests::settle();
    EXPECT_FALSE(window.background().has_value());
    // Losing the background also puts the application's normal window brush back into the palette.
    EXPECT_EQ(window.palette().brush(QPalette::Window), QApplication::palette(&window).brush(QPalette::Window));
    QApplication::setActiveWindow(&window);
    widget_tests::settle();
    ASSERT_TRUE(window.background().has_value());
    EXPECT_EQ(window.background()->textureImage().size(), QSize(420, 260));

    PolishedMetallPanel panel;
    panel.setPolishedOnlyOnKey(true);
    // The panel ignores the request: key-only mode stays off even right after it was set.
    EXPECT_FALSE(panel.isPolishedOnlyOnKey());
    EXPECT_TRUE(panel.windowFlags() & Qt::Tool);
}

// Counts how often the window composes its background.
class CountingPolishedWindow : public PolishedMetallWindow {
public:
    // Mutable because the overridden method that counts is const.
    mutable int composed = 0;
    // Counts and then calls the base class, so the window gets its real background and the other
    // checks still hold.
    std::optional<QBrush> sizedPolishedBackColor(bool flat) const override
    {
        ++composed;
        return PolishedMetallWindow::sizedPolishedBackColor(flat);
    }
};

TEST(PolishedMetallTest, TheBackgroundIsComposedOncePerSizeButAlwaysWhenAskedFor)
{
    CountingPolishedWindow window;
    window.resize(420, 260);
    widget_tests::showAndSettle(&window);
    // Taken as a baseline, so the checks below don't depend on how often showing the window
    // composed.
    const int afterShow = window.composed;
    // A layout pass sends resize and show events at the size it has.
    for (int pass = 0; pass < 5; ++pass) {
        // Qt sends no resize event when the size stays the same, so the event is also sent by
        // hand.
        window.resize(420, 260);
        QResizeEvent same(QSize(420, 260), QSize(420, 260));
        QApplication::sendEvent(&window, &same);
    }
    EXPECT_EQ(window.composed, afterShow);
    window.resize(500, 300);
    widget_tests::settle();
    EXPECT_EQ(window.composed, afterShow + 1);
    ASSERT_TRUE(window.background().has_value());
    EXPECT_EQ(window.background()->textureImage().size(), QSize(500, 300));
    // A subclass whose content changed asks for a new one at the same size.
    window.windowDidResize();
    // A direct call composes even though the size is still 500x300; only resize events at a known
    // size are skipped.
    EXPECT_EQ(window.composed, afterShow + 2);
    window.setFlatStyle(true);
    EXPECT_EQ(window.composed, afterShow + 3);
}

// Resizing a window that isn't shown yet must not draw pictures that nobody sees. Three sizes are
// set, nothing is composed, and showing the window then composes once at the size it ended up
// with.
TEST(PolishedMetallTest, AWindowResizedWhileItIsBuiltComposesOnceAsItShows)
{
    CountingPolishedWindow window;
    for (const QSize size : {QSize(300, 200), QSize(640, 480), QSize(700, 500)})
        window.resize(size);
    EXPECT_EQ(window.composed, 0);
    EXPECT_FALSE(window.background().has_value()) << "nothing is composed before the window shows";
    widget_tests::showAndSettle(&window);
    EXPECT_EQ(window.composed, 1);
    ASSERT_TRUE(window.background().has_value());
    EXPECT_EQ(window.background()->textureImage().size(), window.size());
}

TEST(PolishedMetallTest, MissingArtworkGivesNoBackgroundAndIsTriedAgain)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("PolishedWindowData.pol"));
    // Points at a file that doesn't exist yet; it is copied there further down.
    polished_metall::setResourcePath(path);
    PolishedMetallWindow window;
    window.resize(300, 200);
    EXPECT_FALSE(window.background().has_value());
    QFile::copy(polished_metall::defaultResourcePath(), path);
    // Composes on request although this window was never shown, and now finds the artwork.
    window.windowDidResize();
    EXPECT_TRUE(window.background().has_value());

    // A resource that is not an array of images counts as missing.
    QFile broken(dir.filePath(QStringLiteral("broken.pol")));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("<plist><array><data>AAAA</data></array></plist>");
    broken.close();
    polished_metall::setResourcePath(broken.fileName());
    EXPECT_FALSE(polished_metall::compose(QSize(300, 200), false).has_value());
    // The path is shared, and the temporary directory disappears with this test, so later tests
    // need the default back.
    polished_metall::setResourcePath(polished_metall::defaultResourcePath());
}

TEST(PolishedMetallTest, AKeptBackgroundIsTheOneComposedForItsSizeAndStyle)
{
    const QSize size(420, 260);
    const std::optional<QImage> polished = polished_metall::compose(size, false);
    const std::optional<QImage> flat = polished_metall::compose(size, true);
    ASSERT_TRUE(polished && flat);
    EXPECT_NE(*polished, *flat);
    // Equal cache keys mean that both QImages share the same data, so the second call returned the
    // kept picture. Comparing pixels could not tell that from an identical redraw.
    EXPECT_EQ(polished_metall::compose(size, false)->cacheKey(), polished->cacheKey()) << "asked again: not redrawn";

    // Many other sizes later, and after the artwork is read anew, each size
    // and style still gets its own picture.
    for (int width = 300; width < 700; width += 40) {
        const std::optional<QImage> other = polished_metall::compose(QSize(width, 200), width % 80 == 0);
        ASSERT_TRUE(other);
        EXPECT_EQ(other->size(), QSize(width, 200));
    }
    // Compares pixels and not keys: a picture may have been dropped and drawn again in the
    // meantime, but it has to be the right one.
    EXPECT_EQ(*polished_metall::compose(size, false), *polished);
    EXPECT_EQ(*polished_metall::compose(size, true), *flat);
    // Setting the path discards the kept pictures even when the path is the same. The next one
    // therefore has a new cache key but equal pixels.
    polished_metall::setResourcePath(polished_metall::defaultResourcePath());
    const std::optional<QImage> fresh = polished_metall::compose(size, false);
    ASSERT_TRUE(fresh);
    EXPECT_NE(fresh->cacheKey(), polished->cacheKey());
    EXPECT_EQ(*fresh, *polished);
}

TEST(PolishedMetallTest, WindowsAtTwoSizesForAReviewer)
{
    for (const QSize size : {QSize(260, 180), QSize(640, 420)}) {
        PolishedMetallWindow window;
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(new QLabel(QStringLiteral("Phone: KU990")), 0, Qt::AlignCenter);
        window.resize(size);
        widget_tests::showAndSettle(&window);
        // saveGrab returns an empty string on failure. The width in the name keeps the pictures of
        // the two sizes apart.
        EXPECT_FALSE(
            platform::gui::saveGrab(&window, QStringLiteral("polished-window-%1").arg(size.width())).isEmpty());
        window.setFlatStyle(true);
        EXPECT_FALSE(platform::gui::saveGrab(&window, QStringLiteral("flat-window-%1").arg(size.width())).isEmpty());
    }
}

// Compares two windows of the same class and size that differ only in the toolbar, so any
// difference in the strip comes from the toolbar. It runs for window and panel, each with and
// without a box layout, since setToolbar has to put the bar at the top across the full width in
// every case.
TEST(PolishedMetallTest, TheBackgroundRunsOnUnderTheToolbarWithoutALine)
{
    for (const bool panel : {false, true}) {
        for (const bool boxLayout : {false, true}) {
            std::unique_ptr<PolishedMetallWindow> plain(panel ? new PolishedMetallPanel : new PolishedMetallWindow);
            std::unique_ptr<PolishedMetallWindow> window(panel ? new PolishedMetallPanel : new PolishedMetallWindow);
            for (PolishedMetallWindow* each : {plain.get(), window.get()}) {
                if (boxLayout)
                    (new QVBoxLayout(each))->setContentsMargins(0, 0, 0, 0);
                each->resize(480, 300);
            }
            auto* toolbar = new QToolBar;
            toolbar->addAction(QStringLiteral("Files"));
            window->setToolbar(toolbar);
            EXPECT_EQ(window->toolbar(), toolbar);
            EXPECT_EQ(toolbar->parentWidget(), window.get());
            // A toolbar that filled its own background would hide the picture of the window
            // beneath it.
            EXPECT_FALSE(toolbar->autoFillBackground());
            EXPECT_FALSE(toolbar->isMovable());
            widget_tests::showAndSettle(plain.get());
            widget_tests::showAndSettle(window.get());
            EXPECT_EQ(toolbar->geometry().top(), 0);
            EXPECT_EQ(toolbar->width(), window->width()) << "panel " << panel << " box " << boxLayout;
            // The toolbar's bottom lines, where a separator would be, show
            // the window's own background.
            const QRect strip(0, toolbar->geometry().bottom() - 1, window->width(), 2);
            const QImage withBar = window->grab(strip).toImage();
            const QImage without = plain->grab(strip).toImage();
            EXPECT_EQ(withBar, without) << "panel " << panel << " box " << boxLayout;
        }
    }
}

} // namespace

namespace {

TEST(CanMovedViewTest, DraggingTheViewMovesItsWindow)
{
    PolishedMetallWindow window;
    window.setGeometry(100, 100, 300, 200);
    auto* handle = new CanMovedView(&window);
    handle->setGeometry(0, 0, 300, 24);
    widget_tests::showAndSettle(&window);
    const QPoint start = window.pos();
    // Builds the event with both local and global positions. The global one is mapped at the
    // moment of sending, so it takes into account where the window has been dragged to. A move
    // names no button of its own, as in Qt's real events, and reports the held ones in buttons.
    const auto send = [&](QEvent::Type type, const QPoint& local, Qt::MouseButtons buttons) {
        QMouseEvent event(type, QPointF(local), QPointF(handle->mapToGlobal(local)),
                          type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(handle, &event);
    };
    send(QEvent::MouseButtonPress, {10, 10}, Qt::LeftButton);
    send(QEvent::MouseMove, {50, 30}, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, {50, 30}, Qt::NoButton);
    // The pointer went from (10, 10) to (50, 30), and the window moved by just that difference;
    // the release adds nothing to it.
    EXPECT_EQ(window.pos(), start + QPoint(40, 20));
    // After the release a move does nothing.
    send(QEvent::MouseMove, {90, 30}, Qt::NoButton);
    EXPECT_EQ(window.pos(), start + QPoint(40, 20));
}

} // namespace
