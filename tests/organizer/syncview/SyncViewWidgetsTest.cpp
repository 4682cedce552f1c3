/*
 * Checks the small widgets of the sync settings page one at a time: the collapsible box with its
 * check button, the pop-up button that shows a tagged menu item, and the check box cell and table.
 * Each test builds its widgets directly, without a phone or a page. The box reports its resizes
 * through the event queue and animates them, so its test first processes events to see the report
 * and then lets time run to see the final height.
 */
#include "VirtualTime.h"

#include "organizer/syncview/CheckBoxCell.h"
#include "organizer/syncview/CheckBoxTableView.h"
#include "organizer/syncview/FixedCollapsibleBox.h"
#include "organizer/syncview/PopUpCenterButton.h"
#include "organizer/syncview/SynEnableButton.h"
#include "widgets/CollapsibleBoxDelegate.h"
#include "widgets/NSCollapsButton.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QMenu>
#include <QStandardItemModel>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

// Implements both interfaces in one object, because the box takes a CollapsibleBoxDelegate while
// the change of height arrives through ScrollReflecting.
class Reflecting : public CollapsibleBoxDelegate, public ScrollReflecting {
public:
    bool collapsibleBox(CollapsibleBox&, const QRect&, bool) override { return true; }
    void reflectScrolling(int change) override { changes.append(change); }
    QList<int> changes;
};

TEST(FixedCollapsibleBoxTest, FindsItsCheckDepthFirstAndActsOnIt)
{
    FixedCollapsibleBox box;
    // The box has two direct children, inner and later, and nested sits one level down inside
    // inner. A search level by level would find later first.
    auto* inner = new QWidget(&box);
    auto* nested = new SynEnableButton(inner);
    nested->setObjectName(QStringLiteral("nested"));
    auto* later = new SynEnableButton(&box);
    later->setObjectName(QStringLiteral("later"));
    EXPECT_EQ(box.syncCheck(), nested) << "depth first: the first child's subtree comes first";
    box.setStateSyncCheck(true);
    box.enableSyncCheck(false);
    EXPECT_TRUE(nested->isChecked());
    EXPECT_FALSE(nested->isEnabled());
    EXPECT_TRUE(box.getStateSyncCheck());
    EXPECT_FALSE(later->isChecked());

    FixedCollapsibleBox empty;
    empty.setStateSyncCheck(true); // nothing to act on
    EXPECT_FALSE(empty.getStateSyncCheck());
    EXPECT_EQ(FixedCollapsibleBox::searchSyncCheck(nullptr), nullptr);
}

TEST(FixedCollapsibleBoxTest, AResizeIsReflectedQueuedWithItsChangeOfHeight)
{
    QWidget content;
    auto* box = new FixedCollapsibleBox(&content);
    box->setGeometry(0, 0, 300, 200);
    auto* button = new NSCollapsButton(box);
    box->setOtherFrameSize(QSize(300, 38));
    box->awakeFromNib();
    // Declared after content, so it is destroyed before the box; the delegate is set back to null
    // further down, before that happens.
    Reflecting delegate;
    box->setAnimationDelegate(&delegate);

    box->openFixedBox(false);
    EXPECT_TRUE(delegate.changes.isEmpty()) << "never inline";
    EXPECT_FALSE(button->isChecked()) << "the collapse button follows";
    QCoreApplication::processEvents();
    // Closing takes the box from 200 to 38, a change of 38 - 200 = -162. It is reported in full at
    // once, not in steps as the animation runs.
    EXPECT_EQ(delegate.changes, QList<int>{-162});
    // Gives the animation time to end, since the height reaches its final value only then.
    testing_support::runFor(0.5);
    EXPECT_EQ(box->height(), 38);

    // A click on the collapse button goes the same way.
    button->click();
    QCoreApplication::processEvents();
    testing_support::runFor(0.5);
    EXPECT_TRUE(box->isExpanded());
    EXPECT_EQ(delegate.changes, (QList<int>{-162, 162}));
    EXPECT_EQ(box->height(), 200);

    // A delegate that does not reflect gets nothing; nor does one gone.
    box->setAnimationDelegate(nullptr);
    // This shrinks the box by 100, yet the list stays at its two earlier entries.
    box->setFrameSize(QSize(300, 100), false);
    QCoreApplication::processEvents();
    EXPECT_EQ(delegate.changes.size(), 2);
}

TEST(PopUpCenterButtonTest, ShowsTheTaggedItemAndPulsesOnlyWhileEnabled)
{
    QWidget window;
    auto* button = new PopUpCenterButton(&window);
    button->setIntValue(7);
    EXPECT_EQ(button->text(), QStringLiteral("7")) << "no menu: the plain value";

    QMenu menu;
    QPixmap red(8, 8);
    red.fill(Qt::red);
    QAction* both = menu.addAction(QIcon(red), QStringLiteral("Both"));
    both->setData(3);
    both->setToolTip(QStringLiteral("Both ways"));
    QAction* one = menu.addAction(QStringLiteral("To phone"));
    one->setData(1);
    button->setChoiceMenu(&menu);
    // The value is matched with the data of the menu's actions, not with their position: 3 finds
    // "Both", the first item. The button then shows that item's tool tip, "Both ways", and not its
    // title.
    button->setIntValue(3);
    EXPECT_EQ(button->text(), QStringLiteral("Both ways"));
    EXPECT_EQ(button->toolTip(), QStringLiteral("Both ways"));
    EXPECT_FALSE(button->icon().isNull());
    button->setIntValue(9); // no such tag: unchanged look
    EXPECT_EQ(button->text(), QStringLiteral("Both ways"));
    EXPECT_EQ(button->intValue(), 9);

    // With the window shown and the button hidden by an explicit hide(), isHidden() tells whether
    // setEnabled() changed the button's own state.
    window.show();
    button->hide();
    button->setEnabled(false);
    EXPECT_FALSE(button->allowTracking());
    EXPECT_FALSE(button->canPulse());
    EXPECT_TRUE(button->isHidden()) << "disabling does not show it";
    button->setEnabled(true);
    EXPECT_TRUE(button->allowTracking());
    EXPECT_FALSE(button->isHidden()) << "enabling unhides it";
}

TEST(CheckBoxCellTest, TitlesWithoutHighlightAndCutAtTheEnd)
{
    CheckBoxCell cell;
    const QFont font = QApplication::font();
    const QString long_ = QStringLiteral("A very long calendar name that does not fit");
    const QString cut = cell.titleForWidth(long_, font, 80);
    // 0x2026 is the single ellipsis character, which counts towards the 80 pixels as well.
    EXPECT_TRUE(cut.endsWith(QChar(0x2026)));
    EXPECT_LE(QFontMetrics(font).horizontalAdvance(cut), 80);
    // A wrapping cell has more lines to use, so the text comes back uncut even at the same width.
    cell.setWraps(true);
    EXPECT_EQ(cell.titleForWidth(long_, font, 80), long_);
    const QPalette palette;
    EXPECT_EQ(CheckBoxCell::titleColour(true, palette), QColor(Qt::black));
    EXPECT_EQ(CheckBoxCell::titleColour(false, palette), palette.color(QPalette::Disabled, QPalette::Text));

    CheckBoxTableView table;
    // A highlight in the base colour makes a selected row look like the others.
    EXPECT_EQ(table.palette().color(QPalette::Active, QPalette::Highlight),
              table.palette().color(QPalette::Active, QPalette::Base));
    QStandardItemModel model(2, 1);
    for (int row = 0; row < 2; ++row) {
        auto* item = new QStandardItem(QStringLiteral("Group %1").arg(row));
        item->setCheckable(true);
        item->setCheckState(Qt::Checked);
        model.setItem(row, 0, item);
    }
    // The item keeps its checkable flag and its check mark; being disabled is what must stop the
    // space key.
    model.item(1)->setEnabled(false);
    table.setModel(&model);
    table.setCurrentIndex(model.index(0, 0));
    QTest::keyClick(&table, Qt::Key_Space);
    EXPECT_EQ(model.item(0)->checkState(), Qt::Unchecked);
    table.setCurrentIndex(model.index(1, 0));
    QTest::keyClick(&table, Qt::Key_Space);
    EXPECT_EQ(model.item(1)->checkState(), Qt::Checked) << "a disabled row stays";
}

} // namespace
