/*
 * Drives a SelectToolViewList through clicks, keys, mouse moves and direct calls, then reads back
 * its rows, selection, tracking areas and icon alpha. Its rows come from one flat list of icon,
 * label and identifier triples, so the row numbers the tests expect follow from the order of that
 * list. Cell geometry is checked apart, through static functions that need no window. Tracking
 * areas and the pulse depend on whether the list is shown, so those tests hide, show or close it
 * between checks.
 */
#include "widgets/SelectToolViewList.h"
#include "widgets/SelectToolViewCell.h"
#include "widgets/SlaveDrawTrackingInfo.h"

#include "platform/gui/Images.h"
#include "platform/gui/TestArtifacts.h"

#include "VirtualTime.h"
#include "WidgetTestSupport.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

using testing_support::runFor;

QImage icon(const QString& name)
{
    return platform::gui::image(QStringLiteral("program"), name);
}

// One triple of icon, label and identifier makes a row: Contacts is row 0, Events 1, the "-"
// separator 2, Bookmarks 3 and SMS 4. The 17 values give five full triples and two left over,
// which must not become a sixth row. Reordering them shifts the row numbers used in the tests.
QVariantList tools()
{
    return {icon(QStringLiteral("Add")),
            QStringLiteral("Contacts"),
            QStringLiteral("Contacts"),
            icon(QStringLiteral("Sync")),
            QStringLiteral("Events"),
            QStringLiteral("Events"),
            QVariant(),
            QString(),
            QStringLiteral("-"),
            QVariant(),
            QStringLiteral("Bookmarks"),
            QStringLiteral("Bookmarks"),
            icon(QStringLiteral("Trash")),
            QStringLiteral("SMS"),
            QStringLiteral("SMS"),
            icon(QStringLiteral("Trash")),
            QStringLiteral("Incomplete")};
}

// Counts a row, tracks an area at the right end of it.
struct Slave : QObject, SlaveDrawTrackingInfo {
    // The answer when the list asks whether to track this row. A test that changes it calls
    // updateTrackingRect() afterwards, so that the list asks again.
    bool wanted = true;
    int drawn = 0;
    // Enter and leave calls in the order they arrive, each with its context, so that one
    // comparison checks order, number and context together.
    QStringList calls;
    void drawSlaveWithFrame(QPainter& painter, const QRect& frame, QWidget*, const QVariant&) override
    {
        ++drawn;
        painter.setPen(Qt::red);
        painter.drawText(frame.adjusted(0, 0, -6, 0), Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("3"));
    }
    void leaveSlaveTracking(SelectToolViewList&, const QVariant& context) override
    {
        calls << QStringLiteral("leave ") + context.toString();
    }
    void enterSlaveTracking(const QRect& row, SelectToolViewList&, const QVariant& context) override
    {
        // The row's y goes into the record so a test can tell that the list passed the right row
        // along with the context.
        calls << QStringLiteral("enter %1 at %2").arg(context.toString()).arg(row.y());
    }
    QRect getSlaveWithFrame(const QRect& row, SelectToolViewList&, const QVariant&) override
    {
        // QRect::right() is the last pixel inside the row, so for a row at x 0 and 150 wide the
        // area starts at 129 and covers 129 to 148.
        return QRect(row.right() - 20, row.y(), 20, row.height());
    }
    bool doSlaveTrackingslaveContext(const QVariant&) override { return wanted; }
};

// The list is filled before the window is shown and settled, so the tests start with rows already
// laid out. The layout makes the list a child of the window, which deletes it; the pointer here
// owns nothing.
struct ListWindow {
    ListWindow()
    {
        auto* layout = new QVBoxLayout(&window);
        list = new SelectToolViewList;
        layout->addWidget(list);
        list->initSelectToolViewList(tools());
        window.resize(180, 160);
        widget_tests::showAndSettle(&window);
    }
    // The point is in viewport coordinates, so events that use it must go to list->viewport() and
    // not to the list itself.
    QPoint centreOf(int row) const { return list->visualRect(list->model()->index(row, 0)).center(); }
    QWidget window;
    SelectToolViewList* list;
};

TEST(SelectToolViewListTest, RowsAndSeparators)
{
    ListWindow w;
    SelectToolViewList& list = *w.list;
    EXPECT_EQ(list.rowCount(), 5) << "the incomplete triple is left out";
    EXPECT_TRUE(list.isSeparator(2));
    EXPECT_FALSE(list.shouldSelectRow(2));
    EXPECT_EQ(list.heightOfRow(2), 7);
    EXPECT_EQ(list.heightOfRow(1), list.rowHeight());
    EXPECT_EQ(list.visualRect(list.model()->index(2, 0)).height(), 7);
    // The line is inset 3 at both ends, 150 - 6 = 144 wide, and sits in the middle of the 7 high
    // row: 40 + 3 = 43.
    EXPECT_EQ(SelectToolViewCell::separatorLine(QRect(0, 40, 150, 7)), QRect(3, 43, 144, 1));
    EXPECT_EQ(list.getSelectedIdentify(), QString());

    QSignalSpy action(&list, &SelectToolViewList::action);
    // A click by the user selects the row and emits action once. The later click on the separator
    // must leave both the selection and that count as they are.
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, w.centreOf(1));
    EXPECT_EQ(list.getSelectedIdentify(), QStringLiteral("Events"));
    EXPECT_EQ(action.size(), 1);
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, w.centreOf(2));
    EXPECT_EQ(list.getSelectedIdentify(), QStringLiteral("Events"));
    // Bad identifiers change nothing.
    list.selectIdentify(QStringLiteral("Notes"));
    EXPECT_EQ(list.getSelectedIdentify(), QStringLiteral("Events"));
    EXPECT_EQ(list.frameForIdentify(QStringLiteral("Notes")), QRect());
    list.selectIdentify(QStringLiteral("SMS"));
    EXPECT_EQ(list.selectedRow(), 4);
    EXPECT_EQ(action.size(), 1) << "a selection from code is no user action";
}

TEST(SelectToolViewListTest, KeysSkipSeparators)
{
    ListWindow w;
    SelectToolViewList& list = *w.list;
    QSignalSpy action(&list, &SelectToolViewList::action);
    list.setFocus();
    struct Step {
        Qt::Key key;
        int row;
    };
    // The first Down starts with nothing selected and lands on row 0. Down from row 1 and Up from
    // row 3 pass over separator 2, and a key pressed at either end stays where it is.
    const Step steps[] = {{Qt::Key_Down, 0}, {Qt::Key_Down, 1}, {Qt::Key_Down, 3}, {Qt::Key_Up, 1},
                          {Qt::Key_End, 4},  {Qt::Key_Down, 4}, {Qt::Key_Home, 0}, {Qt::Key_Up, 0}};
    int moves = 0;
    int previous = -1;
    for (const Step& step : steps) {
        QTest::keyClick(&list, step.key);
        EXPECT_EQ(list.selectedRow(), step.row) << step.key;
        // Counts a step only when the expected row differs from the one before. The eight keys
        // give six changes, since Down on row 4 and Up on row 0 go nowhere, and action must fire
        // that often and no more.
        moves += step.row != previous;
        previous = step.row;
    }
    EXPECT_EQ(action.size(), moves);
}

TEST(SelectToolViewListTest, IconScaledToTheRowHeight)
{
    const QRect frame(0, 40, 150, 20);
    // The image grows to the row height and keeps its proportions: 20 / 16 = 1.25, so 32 becomes
    // 40 wide. It starts 4 in from the left, and the text follows after another 4, at 4 + 40 + 4 =
    // 48.
    EXPECT_EQ(SelectToolViewCell::iconRect(frame, QSizeF(32, 16), 20), QRect(4, 40, 40, 20));
    EXPECT_EQ(SelectToolViewCell::textPart(frame, QSizeF(32, 16), 20).x(), 48);
    // Without an image the label takes the whole row.
    EXPECT_EQ(SelectToolViewCell::iconRect(frame, QSizeF(), 20), QRect());
    EXPECT_EQ(SelectToolViewCell::textPart(frame, QSizeF(), 20), frame);
    // Here the image keeps its own size and is centred in the height: (20 - 16) / 2 = 2 puts it at
    // y 42. The edit frame starts right at its end, 4 + 32 = 36, and takes the remaining 114.
    EXPECT_EQ(SelectToolViewCell::imageFrameForCellFrame(frame, QSizeF(32, 16)), QRect(4, 42, 32, 16));
    EXPECT_EQ(SelectToolViewCell::editFrameForCellFrame(frame, QSizeF(32, 16)), QRect(36, 40, 114, 20));
}

TEST(SelectToolViewListTest, SlavesDrawAndTrackWhileTheListIsShown)
{
    ListWindow w;
    SelectToolViewList& list = *w.list;
    // On the heap and without a parent, because the test deletes it later while the list still
    // refers to it.
    auto* slave = new Slave;
    list.setIdentSlaveDrawTrackingInfo(slave, QStringLiteral("ctx"), QStringLiteral("Events"));
    list.updateTrackingRect();
    const auto area = list.trackingRect(QStringLiteral("Events"));
    ASSERT_TRUE(area.has_value());
    EXPECT_EQ(area->y(), list.frameForIdentify(QStringLiteral("Events")).y());
    list.viewport()->repaint();
    EXPECT_GT(slave->drawn, 0);

    // sendEvent delivers the move before it returns, so the slave's calls are complete when the
    // next line runs. No button is held, as in plain hovering.
    const auto moveTo = [&](const QPoint& point) {
        QMouseEvent move(QEvent::MouseMove, point, list.viewport()->mapToGlobal(point), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(list.viewport(), &move);
    };
    // The second move stays inside the area and must not enter again; the third, onto another row,
    // must leave. That is why two calls are expected from three moves.
    moveTo(area->center());
    moveTo(area->center() + QPoint(1, 0));
    moveTo(w.centreOf(0));
    EXPECT_EQ(slave->calls,
              QStringList({QStringLiteral("enter ctx at %1").arg(area->y()), QStringLiteral("leave ctx")}));

    // Hiding takes the area away, and showing brings it back without a call to
    // updateTrackingRect().
    list.hide();
    EXPECT_FALSE(list.trackingRect(QStringLiteral("Events")).has_value());
    list.show();
    EXPECT_TRUE(list.trackingRect(QStringLiteral("Events")).has_value());
    slave->wanted = false;
    list.updateTrackingRect();
    EXPECT_FALSE(list.trackingRect(QStringLiteral("Events")).has_value());

    // A slave that goes away is dropped.
    slave->wanted = true;
    delete slave;
    list.updateTrackingRect();
    list.viewport()->repaint();
    EXPECT_FALSE(list.trackingRect(QStringLiteral("Events")).has_value());

    // Closing the window drops every slave.
    Slave other;
    list.setIdentSlaveDrawTrackingInfo(&other, {}, QStringLiteral("SMS"));
    list.updateTrackingRect();
    EXPECT_TRUE(list.trackingRect(QStringLiteral("SMS")).has_value());
    w.window.close();
    EXPECT_FALSE(list.trackingRect(QStringLiteral("SMS")).has_value());
}

// Marks at the right end of a row (the sync page's badge) shorten the label
// instead of covering it.
TEST(SelectToolViewListTest, ALabelEndsBeforeTheMarksOfItsRow)
{
    // Claims 70 at the right end but paints nothing, so dark pixels found in that band can come
    // only from the list's own drawing.
    struct Marks : QObject, SlaveDrawTrackingInfo {
        void drawSlaveWithFrame(QPainter&, const QRect&, QWidget*, const QVariant&) override { }
        int slaveWidthForFrame(const QRect&, const QVariant&) const override { return 70; }
        void leaveSlaveTracking(SelectToolViewList&, const QVariant&) override { }
        void enterSlaveTracking(const QRect&, SelectToolViewList&, const QVariant&) override { }
        QRect getSlaveWithFrame(const QRect&, SelectToolViewList&, const QVariant&) override { return {}; }
        bool doSlaveTrackingslaveContext(const QVariant&) override { return false; }
    };
    const QString label = QStringLiteral("Synchronisation settings of this phone");
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* list = new SelectToolViewList;
    layout->addWidget(list);
    list->initSelectToolViewList(
        {QVariant(), QStringLiteral("First"), QStringLiteral("First"), QVariant(), label, QStringLiteral("Long")});
    window.resize(180, 120);
    widget_tests::showAndSettle(&window);
    Marks marks;
    list->setIdentSlaveDrawTrackingInfo(&marks, {}, QStringLiteral("Long"));
    // Puts the selection on the other row, so the row being measured is drawn as an unselected
    // one.
    list->selectRow(0);

    // Counts pixels darker than mid grey in the columns from "from" up to but not including "to",
    // kept within the image. The caller passes row.right() + 1 to take in the row's last column.
    const auto inkIn = [&](const QImage& image, int from, int to, const QRect& row) {
        int ink = 0;
        for (int y = row.top(); y <= row.bottom(); ++y)
            for (int x = std::max(0, from); x < std::min(to, image.width()); ++x)
                ink += qGray(image.pixel(x, y)) < 128 ? 1 : 0;
        return ink;
    };
    const QRect row = list->frameForIdentify(QStringLiteral("Long"));
    const QImage image = list->viewport()->grab().toImage();
    platform::gui::saveGrab(list, QStringLiteral("select-tool-list-marks"));
    EXPECT_GT(inkIn(image, row.left(), row.right() - 70, row), 0) << "the label is drawn";
    EXPECT_EQ(inkIn(image, row.right() - 70, row.right() + 1, row), 0) << "nothing of it under the marks";
}

TEST(SelectToolViewListTest, PulsingIconsFadeBetweenLowAndHigh)
{
    ListWindow w;
    SelectToolViewList& list = *w.list;
    for (int row = 0; row < list.rowCount(); ++row)
        EXPECT_EQ(list.iconAlpha(row), 1.0);
    list.selectIdentify(QStringLiteral("Contacts"));
    list.setAnimationItem(QStringLiteral("Events"), true);
    EXPECT_TRUE(list.hasPulseTimer());
    runFor(1.2); // the first pulse under way
    double lowest = 1, highest = 0;
    // 200 samples 0.02 seconds apart span four seconds, close enough together to catch the fade
    // near both its ends within the 0.01 allowed below. Contacts, which is selected but not
    // animated, must stay fully opaque throughout.
    for (int step = 0; step < 200; ++step) {
        runFor(0.02);
        lowest = std::min(lowest, list.iconAlpha(1));
        highest = std::max(highest, list.iconAlpha(1));
        EXPECT_EQ(list.iconAlpha(0), 1.0);
    }
    EXPECT_NEAR(lowest, 0.23, 0.01);
    EXPECT_NEAR(highest, 0.93, 0.01);
    EXPECT_FALSE(platform::gui::saveGrab(&w.window, QStringLiteral("tool-switch-list")).isEmpty());

    // Hidden: the beat stops at its next tick.
    list.hide();
    runFor(1.2);
    EXPECT_FALSE(list.hasPulseTimer());
    list.show();
    // Switching the item off ends the timer at once, unlike hiding, and brings the icon back to
    // full opacity wherever the fade stood.
    list.setAnimationItem(QStringLiteral("Events"), false);
    EXPECT_FALSE(list.hasPulseTimer());
    EXPECT_EQ(list.iconAlpha(1), 1.0);
}

} // namespace
