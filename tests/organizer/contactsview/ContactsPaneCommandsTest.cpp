// The contacts pane's import, export, copy, paste, delete and select all as a
// desktop user reaches them: the window's File and Edit menus (through the
// organizer center on show), the list's context menu and the standard keys,
// each enabled by the pane's own validation.
#include "ContactsViewTestSupport.h"

#include "devicewindow/PaneCommands.h"
#include "organizer/contacts/ContactTableView.h"
#include "organizer/contacts/OrganizerContactsViewCenter.h"
#include "organizer/contacts/OrganizerContactsViewTransfer.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QTest>

#include <map>
#include <memory>

using namespace contactsviewtest;
using panecommands::Command;

namespace {

// The enabled state of each item of a menu, by its object name.
std::map<QString, bool> enabledItems(const QMenu& menu)
{
    std::map<QString, bool> states;
    for (const QAction* action : menu.actions()) {
        if (!action->isSeparator())
            states[action->objectName()] = action->isEnabled();
    }
    return states;
}

QAction* item(const QMenu& menu, const QString& name)
{
    for (QAction* action : menu.actions()) {
        if (action->objectName() == name)
            return action;
    }
    return nullptr;
}

} // namespace

TEST_F(ContactsViewFixture, ContextMenuHoldsTheCommandsAsThePaneValidatesThem)
{
    QApplication::clipboard()->setText(QStringLiteral("just some words"));
    std::unique_ptr<QMenu> menu(pane->makeContextMenu());
    EXPECT_EQ(enabledItems(*menu),
              (std::map<QString, bool>{{"importAction", true},
                                       {"exportAction", false},
                                       {"copyAction", false},
                                       {"pasteAction", false},
                                       {"deleteAction", false},
                                       {"selectAllAction", false}}));
    EXPECT_EQ(item(*menu, QStringLiteral("copyAction"))->shortcut(), QKeySequence(QKeySequence::Copy));

    add(personCard(QStringLiteral("Lee"), QStringLiteral("Ann")));
    add(personCard(QStringLiteral("Moe"), QStringLiteral("Bo")));
    select({rowOf(QStringLiteral("Bo Moe"))});
    // A vCard offered as plain text is a paste the pane takes.
    QApplication::clipboard()->setText(personCard(QStringLiteral("Roe"), QStringLiteral("Cy")));
    menu.reset(pane->makeContextMenu());
    for (const auto& [name, enabled] : enabledItems(*menu))
        EXPECT_TRUE(enabled) << name.toStdString();

    // The menu's Delete deletes the selected contact, undoably.
    item(*menu, QStringLiteral("deleteAction"))->trigger();
    EXPECT_LT(rowOf(QStringLiteral("Bo Moe")), 0);
    EXPECT_EQ(list()->count_cs(), 1);

    // Nothing changes a history phone's contacts.
    menu.reset();
    openPhone(QString::fromLatin1(MFDevice::kHistory));
    list()->addVXDataItem(QString(), personCard(QStringLiteral("Lee"), QStringLiteral("Ann")), QString());
    pane->updateContent();
    select({0});
    menu.reset(pane->makeContextMenu());
    EXPECT_EQ(enabledItems(*menu),
              (std::map<QString, bool>{{"importAction", false},
                                       {"exportAction", true},
                                       {"copyAction", true},
                                       {"pasteAction", false},
                                       {"deleteAction", false},
                                       {"selectAllAction", true}}));
}

TEST_F(ContactsViewFixture, WindowMenusRunTheShownPanesCommands)
{
    OrganizerContactsViewCenter center;
    center.setup(nullptr, device.get());
    center.activate();
    OrganizerContactsView* contacts = center.contactsView();
    QMenuBar bar;
    panecommands::addMenus(bar, [&center]() -> ToolView* { return &center; });
    auto* file = bar.findChild<QMenu*>(QStringLiteral("fileMenu"));
    auto* edit = bar.findChild<QMenu*>(QStringLiteral("editMenu"));
    ASSERT_TRUE(file && edit);

    // File > Import... takes the file the open panel gives.
    const QString cards = dir.path() + QStringLiteral("/two.vcf");
    {
        QFile out(cards);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write((personCard(QStringLiteral("Lee"), QStringLiteral("Ann"))
                   + personCard(QStringLiteral("Moe"), QStringLiteral("Bo")))
                      .toUtf8());
    }
    QString offered;
    contacts->setOpenPanelHook([&](const QString& start) {
        offered = start;
        return cards;
    });
    Q_EMIT file->aboutToShow();
    ASSERT_TRUE(item(*file, QStringLiteral("importAction"))->isEnabled());
    item(*file, QStringLiteral("importAction"))->trigger();
    EXPECT_FALSE(offered.isEmpty());
    EXPECT_EQ(list()->count_cs(), 2);

    // Edit > Undo and Redo name the step they take, the table's Ctrl+Z's.
    QAction* undo = item(*edit, QStringLiteral("undoAction"));
    QAction* redo = item(*edit, QStringLiteral("redoAction"));
    ASSERT_TRUE(undo && redo);
    EXPECT_EQ(edit->actions().indexOf(undo), 0) << "first in the menu";
    EXPECT_EQ(undo->shortcut(), QKeySequence(QKeySequence::Undo));
    Q_EMIT edit->aboutToShow();
    EXPECT_TRUE(undo->isEnabled());
    EXPECT_EQ(undo->text(), QStringLiteral("&Undo Import"));
    EXPECT_FALSE(redo->isEnabled());
    EXPECT_EQ(redo->text(), QStringLiteral("&Redo"));
    undo->trigger();
    EXPECT_EQ(list()->count_cs(), 0) << "the whole import taken back";
    Q_EMIT edit->aboutToShow();
    EXPECT_FALSE(undo->isEnabled());
    ASSERT_TRUE(redo->isEnabled());
    EXPECT_EQ(redo->text(), QStringLiteral("&Redo Import"));
    redo->trigger();
    EXPECT_EQ(list()->count_cs(), 2);

    // File > Export... writes the list through the save panel.
    const QString exported = dir.path() + QStringLiteral("/out.vcf");
    contacts->setSavePanelHook([&](const QString&) { return exported; });
    Q_EMIT file->aboutToShow();
    item(*file, QStringLiteral("exportAction"))->trigger();
    QFile written(exported);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll().count("BEGIN:VCARD"), 2);

    // Edit follows the selection when it is about to show.
    contacts->itemsView()->deselectAllRows();
    Q_EMIT edit->aboutToShow();
    EXPECT_FALSE(item(*edit, QStringLiteral("copyAction"))->isEnabled());
    EXPECT_TRUE(item(*edit, QStringLiteral("selectAllAction"))->isEnabled());
    item(*edit, QStringLiteral("selectAllAction"))->trigger();
    EXPECT_EQ(contacts->itemsView()->selectedRowIndexes().size(), 2);
    Q_EMIT edit->aboutToShow();
    ASSERT_TRUE(item(*edit, QStringLiteral("copyAction"))->isEnabled());
    item(*edit, QStringLiteral("copyAction"))->trigger();
    ASSERT_TRUE(QApplication::clipboard()->mimeData()->hasFormat(contactsviewtransfer::kVCardMime));
    item(*edit, QStringLiteral("deleteAction"))->trigger();
    EXPECT_EQ(list()->count_cs(), 0);
    Q_EMIT edit->aboutToShow();
    ASSERT_TRUE(item(*edit, QStringLiteral("pasteAction"))->isEnabled());
    item(*edit, QStringLiteral("pasteAction"))->trigger();
    EXPECT_EQ(list()->count_cs(), 2);

    // Without a pane on show every item is off and does nothing.
    QMenuBar empty;
    panecommands::addMenus(empty, []() -> ToolView* { return nullptr; });
    for (const QMenu* menu : empty.findChildren<QMenu*>()) {
        for (const auto& [name, enabled] : enabledItems(*menu))
            EXPECT_FALSE(enabled) << name.toStdString();
    }
}

TEST_F(ContactsViewFixture, StandardKeysWorkAnywhereInThePane)
{
    add(personCard(QStringLiteral("Lee"), QStringLiteral("Ann")));
    add(personCard(QStringLiteral("Moe"), QStringLiteral("Bo")));
    select({0});
    pane->show();
    pane->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(pane));
    // The card's table has the focus: the keys still act on the list.
    QWidget* card = pane->contactAddItemsView();
    card->setFocus();
    QTest::keyClick(card, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(pane->itemsView()->selectedRowIndexes().size(), 2);
    QApplication::clipboard()->clear();
    QTest::keyClick(card, Qt::Key_C, Qt::ControlModifier);
    ASSERT_TRUE(QApplication::clipboard()->mimeData());
    EXPECT_TRUE(QApplication::clipboard()->mimeData()->hasFormat(contactsviewtransfer::kVCardMime));
    QTest::keyClick(card, Qt::Key_Delete);
    EXPECT_EQ(list()->count_cs(), 0);
    QTest::keyClick(card, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(list()->count_cs(), 2);
    EXPECT_EQ(beeps, 0);
    // A key the pane's validation refuses beeps: nothing to paste.
    QApplication::clipboard()->setText(QStringLiteral("just some words"));
    QTest::keyClick(card, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(beeps, 1);
    EXPECT_EQ(list()->count_cs(), 2);
}
