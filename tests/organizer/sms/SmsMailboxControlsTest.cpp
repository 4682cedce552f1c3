// The mailbox's controls driven as a user drives them: the "-" button, the
// message list's context menu and the Delete key, in a local folder, a phone
// folder and the trash; Tab and the arrows in the message list.
#include "SmsMailboxTestSupport.h"
#include "TabStops.h"

#include "platform/gui/Animation.h"
#include "widgets/ScrollBarStyle.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTreeWidgetItemIterator>
#include <gtest/gtest.h>

using namespace smsmailboxtest;

namespace {

const QString kInboxBox = QStringLiteral("inbox");
const QString kTrashBox = QStringLiteral("trash");

using SmsMailboxControlsTest = SmsMailboxFixture;

} // namespace

// The "-" button, the message list's context menu and the Delete key, each
// driven as a user drives it, do what Edit > Delete does: a local message
// goes to the trash at once, a phone message after the question; in the
// trash a click selects a message.
TEST_F(SmsMailboxControlsTest, TheMinusButtonTheContextMenuAndTheDeleteKeyDeleteLikeTheEditMenu)
{
    makePhone();
    fillMailbox();
    enter(smsMessage(QStringLiteral("Work"), QStringLiteral("Also here"), QStringLiteral("556"),
                     QStringLiteral("20261112T080000Z-2"), false));
    openView();
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    auto* minus = view->findChild<NSScaledImageButton*>(QStringLiteral("removeSelected"));
    ASSERT_TRUE(minus);
    PostfachOutlineView* tree = view->postfachList();
    QVElemTableView* list = view->itemsView();
    auto clickFolder = [&](const QString& name) {
        for (QTreeWidgetItemIterator it(tree); *it; ++it)
            if (PostfachNodeEntry* node = tree->nodeForItem(*it); node && node->nodeName() == name) {
                QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(*it).center());
                return;
            }
        ADD_FAILURE() << "no folder " << name.toStdString();
    };
    auto rowCenter = [&](const QString& text) {
        return list->visualRect(list->model()->index(rowOf(text), 0)).center();
    };
    auto clickRow = [&](const QString& text, Qt::MouseButton button = Qt::LeftButton) {
        ASSERT_GE(rowOf(text), 0) << text.toStdString();
        QTest::mouseClick(list->viewport(), button, {}, rowCenter(text));
    };

    // A local folder chosen, nothing in it chosen: "-" would bin the folder.
    clickFolder(QStringLiteral("Work"));
    EXPECT_EQ(view->selectedNode()->nodeName(), QStringLiteral("Work"));
    EXPECT_TRUE(minus->isEnabled());
    // A message chosen: "-" deletes it, as Edit > Delete does.
    clickRow(QStringLiteral("Kept here"));
    ASSERT_EQ(list->numberOfSelectedRows(), 1);
    EXPECT_TRUE(minus->isEnabled());
    QTest::mouseClick(minus, Qt::LeftButton);
    EXPECT_TRUE(testing_support::runUntil([&] { return folderTexts(kTrashBox).size() == 1; }, 5.0));
    EXPECT_EQ(folderTexts(kTrashBox), QStringList{QStringLiteral("Kept here")});
    EXPECT_EQ(folderTexts(QStringLiteral("Work")), QStringList{QStringLiteral("Also here")});
    EXPECT_FALSE(view->removeSMSDialog()->isVisible());

    // The context menu of a row: the right click chooses the row, Delete
    // deletes it.
    clickRow(QStringLiteral("Also here"), Qt::RightButton);
    {
        QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, rowCenter(QStringLiteral("Also here")),
                                    list->viewport()->mapToGlobal(rowCenter(QStringLiteral("Also here"))));
        QApplication::sendEvent(list->viewport(), &menuEvent);
    }
    QMenu* menu = nullptr;
    ASSERT_TRUE(testing_support::runUntil([&] {
        menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        return menu != nullptr;
    }, 5.0));
    QAction* remove = menu->findChild<QAction*>(QStringLiteral("deleteAction"));
    ASSERT_TRUE(remove);
    EXPECT_TRUE(remove->isEnabled());
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(remove).center());
    EXPECT_TRUE(testing_support::runUntil([&] { return folderTexts(kTrashBox).size() == 2; }, 5.0));
    EXPECT_TRUE(folderTexts(QStringLiteral("Work")).isEmpty());

    // With the folder empty and chosen, "-" bins the folder.
    EXPECT_TRUE(minus->isEnabled());

    // A phone message: the Delete key and "-" each ask first.
    clickFolder(kInboxBox);
    EXPECT_FALSE(minus->isEnabled()) << "a phone folder is not binned";
    clickRow(QStringLiteral("Old news"));
    ASSERT_EQ(list->numberOfSelectedRows(), 1);
    EXPECT_TRUE(minus->isEnabled());
    QTest::keyClick(list, Qt::Key_Delete);
    ASSERT_TRUE(testing_support::runUntil([&] { return view->removeSMSDialog()->isVisible(); }, 5.0));
    view->removeSMSDialog()->done(0);
    EXPECT_TRUE(folderTexts(kInboxBox).contains(QStringLiteral("Old news")));
    clickRow(QStringLiteral("Old news"));
    QTest::mouseClick(minus, Qt::LeftButton);
    ASSERT_TRUE(testing_support::runUntil([&] { return view->removeSMSDialog()->isVisible(); }, 5.0));
    view->removeSMSDialog()->done(0);
    EXPECT_TRUE(folderTexts(kInboxBox).contains(QStringLiteral("Old news")));

    // In the trash a click chooses a message.
    clickFolder(kTrashBox);
    EXPECT_EQ(view->selectedNode()->nodeName(), kTrashBox);
    clickRow(QStringLiteral("Kept here"));
    EXPECT_EQ(list->numberOfSelectedRows(), 1);
    EXPECT_TRUE(minus->isEnabled());
    // There Delete removes it for good, after a question.
    const int beepsBefore = beeps;
    QTest::keyClick(list, Qt::Key_Delete);
    ASSERT_TRUE(testing_support::runUntil([&] { return view->emptyTrashSheet() != nullptr; }, 5.0));
    EXPECT_EQ(view->emptyTrashSheet()->text(), QStringLiteral("Delete the selected messages for good?"));
    view->emptyTrashSheet()->findChild<QPushButton*>(QStringLiteral("Cancel"))->click();
    ASSERT_TRUE(testing_support::runUntil([&] { return view->emptyTrashSheet() == nullptr; }, 5.0));
    EXPECT_EQ(folderTexts(kTrashBox).size(), 2);
    clickRow(QStringLiteral("Kept here"));
    QTest::mouseClick(minus, Qt::LeftButton);
    ASSERT_TRUE(testing_support::runUntil([&] { return view->emptyTrashSheet() != nullptr; }, 5.0));
    view->emptyTrashSheet()->findChild<QPushButton*>(QStringLiteral("OK"))->click();
    EXPECT_TRUE(testing_support::runUntil([&] { return folderTexts(kTrashBox).size() == 1; }, 5.0));
    EXPECT_EQ(folderTexts(kTrashBox), QStringList{QStringLiteral("Also here")});
    EXPECT_EQ(beeps, beepsBefore + 2) << "each question beeps";
}

// Tab leaves the message list for the next view and marks nothing read on
// its way; the arrows move from message to message within the list.
TEST_F(SmsMailboxControlsTest, TabLeavesTheListAndOnlyAShownMessageIsMarkedRead)
{
    makePhone();
    fillMailbox();
    enter(smsMessage(kInboxBox, QStringLiteral("Third"), QStringLiteral("1"), QStringLiteral("20261211T090000Z"), true,
                     "7"));
    openView();
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    selectFolder(kInboxBox);
    // Every unread message (a message read rebuilds the folders' nodes).
    const auto unreadCount = [&] { return view->unreadCount(nullptr); };
    const int unread = unreadCount();
    ASSERT_GE(unread, 2);
    QWidget* list = view->itemsView();
    list->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), list);
    QTest::keyClick(view->windowHandle(), Qt::Key_Tab);
    EXPECT_NE(QApplication::focusWidget(), list) << "Tab went on to the next view";
    for (int tab = 0; tab < 11; ++tab)
        QTest::keyClick(view->windowHandle(), Qt::Key_Tab);
    EXPECT_EQ(unreadCount(), unread) << "no message was shown, none is read";

    // The arrows show the next message: it is read.
    int next = -1;
    for (int row = 1; row < int(view->smsListEntrys().size()) && next < 0; ++row)
        if (!view->smsListEntrys()[size_t(row)]->isMarkedRead())
            next = row;
    ASSERT_GT(next, 0);
    view->itemsView()->selectRowIndexes({next - 1}, false);
    list->setFocus(Qt::TabFocusReason);
    const int before = unreadCount();
    QTest::keyClick(view->windowHandle(), Qt::Key_Down);
    EXPECT_EQ(view->itemsView()->selectedRowIndexes(), QList<int>{next});
    EXPECT_EQ(view->messageView()->message(), view->smsListEntrys()[size_t(next)]->smsString());
    EXPECT_EQ(unreadCount(), before - 1) << "the message shown is read";
}

// Every stop Tab makes in the mailbox is a control that shows it holds the
// focus, with the program's style.
TEST_F(SmsMailboxControlsTest, EveryTabStopOfTheMailboxShowsItsFocus)
{
    makePhone();
    fillMailbox();
    openView();
    selectFolder(kInboxBox);
    view->itemsView()->selectRowIndexes({0}, false);
    testing_support::runFor(0.5);
    EXPECT_GE(testing_support::tabStops(view.get()).size(), 3);
    QApplication::setStyle(new ScrollBarStyle);
    const QStringList unseen = testing_support::invisibleTabStops(view.get());
    QApplication::setStyle(QStringLiteral("Fusion"));
    EXPECT_EQ(unseen.join(QLatin1Char('\n')).toStdString(), "");
}
