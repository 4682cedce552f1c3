// The compose window's toolbar: a stored arrangement opened as stored, the
// menu's entries, and the customize sheet's moves, drops, additions, removals
// and default set, seen in the toolbar, in the defaults and in the next
// compose window.
#include "organizer/sms/SMSToolBar.h"
#include "organizer/sms/OrganizerNewSMSController.h"
#include "organizer/sms/SMSToolBarLayout.h"
#include "platform/UserDefaults.h"
#include "platform/gui/TestArtifacts.h"
#include "widgets/ToolBarCustomizeSheet.h"

#include <QAction>
#include <QApplication>
#include <QDropEvent>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QToolBar>
#include <QWidgetAction>

#include "SMSToolBarTestNames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace smstoolbartest {

// Compose windows of the generic controller, with the toolbar's defaults
// cleared before and after.
class SMSToolBarWindowTest : public ::testing::Test {
protected:
    void SetUp() override { clearStored(); }
    void TearDown() override
    {
        delete window.data();
        clearStored();
    }
    static void clearStored()
    {
        auto& defaults = platform::UserDefaults::standard();
        defaults.remove(OrganizerNewSMSController::toolBarKey());
        defaults.synchronize();
    }
    static void store(const QVariant& value)
    {
        auto& defaults = platform::UserDefaults::standard();
        defaults.setObject(OrganizerNewSMSController::toolBarKey(), value);
        defaults.synchronize();
    }
    // The stored arrangement as a fresh start reads it from the file.
    static QStringList storedItems()
    {
        auto& defaults = platform::UserDefaults::standard();
        defaults.reload();
        return SMSToolBarLayout::fromStored(defaults.object(OrganizerNewSMSController::toolBarKey())).items();
    }
    OrganizerNewSMSController* open()
    {
        delete window.data();
        auto* controller = new OrganizerNewSMSController(nullptr, nullptr);
        controller->windowDidLoad();
        controller->showWindow();
        window = controller->window();
        return controller;
    }
    // The identifiers of the toolbar's actions, in the order it shows them.
    // A button there shows its own widget; a button taken out is hidden.
    static QStringList shown(OrganizerNewSMSController* controller)
    {
        QToolBar* toolBar = controller->toolBar();
        QStringList identifiers;
        for (QAction* action : toolBar->actions()) {
            identifiers.append(action->objectName());
            EXPECT_TRUE(action->isEnabled()) << action->objectName().toStdString();
        }
        for (const QString& button : SMSToolBarLayout::buttonItems()) {
            auto* widget = toolBar->findChild<QPushButton*>(button);
            EXPECT_TRUE(widget) << button.toStdString();
            if (!widget)
                continue;
            const qsizetype at = identifiers.indexOf(button);
            if (at >= 0) {
                EXPECT_EQ(toolBar->widgetForAction(toolBar->actions().at(at)), widget) << button.toStdString();
            } else {
                EXPECT_FALSE(widget->isVisible()) << button.toStdString();
            }
        }
        return identifiers;
    }
    // The customize sheet, opened from the toolbar's menu.
    static ToolBarCustomizeSheet* openSheet(OrganizerNewSMSController* controller)
    {
        std::unique_ptr<QMenu> menu(controller->smsToolBar()->makeContextMenu());
        auto* customize = menu->findChild<QAction*>(QStringLiteral("ToolBar_Customize"));
        EXPECT_TRUE(customize);
        if (!customize)
            return nullptr;
        EXPECT_EQ(customize->text(), QStringLiteral("Customize Toolbar…"));
        customize->trigger();
        ToolBarCustomizeSheet* sheet = controller->smsToolBar()->customizeSheet();
        EXPECT_TRUE(sheet && sheet->isVisible());
        if (sheet) {
            EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
        }
        return sheet;
    }
    static QStringList listed(QListWidget* list)
    {
        QStringList identifiers;
        for (int row = 0; row < list->count(); ++row)
            identifiers.append(list->item(row)->data(Qt::UserRole).toString());
        return identifiers;
    }
    static void click(QWidget* sheet, const char* button)
    {
        auto* target = sheet->findChild<QPushButton*>(QLatin1String(button));
        ASSERT_TRUE(target) << button;
        ASSERT_TRUE(target->isEnabled()) << button;
        target->click();
    }
    // Drags data onto a list's viewport and drops it at point.
    static void drop(QListWidget* list, const QByteArray& data, const QPoint& at)
    {
        QMimeData mime;
        mime.setData(ToolBarCustomizeSheet::mimeType(), data);
        const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction;
        QDragEnterEvent enter(at, actions, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(list->viewport(), &enter);
        ASSERT_TRUE(enter.isAccepted()) << "the list takes the sheet's drags";
        QDragMoveEvent move(at, actions, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(list->viewport(), &move);
        QDropEvent dropped(QPointF(at), actions, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(list->viewport(), &dropped);
    }
    static QPoint lowerHalf(QListWidget* list, int row)
    {
        const QRect rect = list->visualItemRect(list->item(row));
        return QPoint(rect.center().x(), rect.bottom() - 1);
    }
    static QPoint upperHalf(QListWidget* list, int row)
    {
        const QRect rect = list->visualItemRect(list->item(row));
        return QPoint(rect.center().x(), rect.top() + 1);
    }

    QPointer<QWidget> window;
};

TEST_F(SMSToolBarWindowTest, AStoredArrangementOpensAsStored)
{
    const struct {
        const char* name;
        QVariant stored;
        QStringList expected;
    } cases[] = {
        {"nothing stored", QVariant(), SMSToolBarLayout::defaultItems()},
        {"the old list of shown buttons", QStringList{kSend, kSaveAsDraft}, QStringList{kSend, kSaveAsDraft}},
        {"spacing", variantList({kFlexibleSpace, kSaveAsDraft, kSeparator, kSend}),
         QStringList{kFlexibleSpace, kSaveAsDraft, kSeparator, kSend}},
        {"no items", QVariantList(), QStringList()},
        {"junk", QVariantList{QStringLiteral("Bogus"), kAdresses, kAdresses}, QStringList{kAdresses}},
        {"not a list", QStringLiteral("SMS_Send"), SMSToolBarLayout::defaultItems()},
    };
    for (const auto& c : cases) {
        store(c.stored);
        OrganizerNewSMSController* controller = open();
        EXPECT_EQ(shown(controller), c.expected) << c.name;
        EXPECT_EQ(controller->shownToolBarItems(), c.expected) << c.name;
        EXPECT_EQ(controller->toolBar()->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
    }
}

TEST_F(SMSToolBarWindowTest, MovesInTheSheetReorderTheToolbarAndTheNextWindowOpensWithThem)
{
    OrganizerNewSMSController* controller = open();
    ToolBarCustomizeSheet* sheet = openSheet(controller);
    ASSERT_TRUE(sheet);
    QListWidget* items = sheet->itemList();
    ASSERT_EQ(listed(items), SMSToolBarLayout::defaultItems());

    // Move Up twice takes the draft button before the fonts.
    items->setCurrentRow(4);
    click(sheet, "ToolBar_MoveUp");
    click(sheet, "ToolBar_MoveUp");
    const QStringList movedUp{kSend, kAdresses, kSaveAsDraft, kFontPanel, kSpace};
    EXPECT_EQ(listed(items), movedUp);
    EXPECT_EQ(items->currentRow(), 2) << "the moved item stays current";
    EXPECT_EQ(shown(controller), movedUp);
    EXPECT_EQ(storedItems(), movedUp);

    // Move Down from the top; the first row cannot go up.
    items->setCurrentRow(0);
    EXPECT_FALSE(sheet->findChild<QPushButton*>(QStringLiteral("ToolBar_MoveUp"))->isEnabled());
    click(sheet, "ToolBar_MoveDown");
    const QStringList movedDown{kAdresses, kSend, kSaveAsDraft, kFontPanel, kSpace};
    EXPECT_EQ(shown(controller), movedDown);
    items->setCurrentRow(4);
    EXPECT_FALSE(sheet->findChild<QPushButton*>(QStringLiteral("ToolBar_MoveDown"))->isEnabled());

    // Dragged rows: the first onto the lower half of the last row goes to
    // the end; the last onto the upper half of the first row to the start.
    drop(items, "move:0", lowerHalf(items, 4));
    const QStringList droppedDown{kSend, kSaveAsDraft, kFontPanel, kSpace, kAdresses};
    EXPECT_EQ(listed(items), droppedDown);
    EXPECT_EQ(shown(controller), droppedDown);
    drop(items, "move:3", upperHalf(items, 0));
    const QStringList arranged{kSpace, kSend, kSaveAsDraft, kFontPanel, kAdresses};
    EXPECT_EQ(listed(items), arranged);
    EXPECT_EQ(shown(controller), arranged);
    // A row dropped on itself, and drag data that names no row, change nothing.
    drop(items, "move:2", upperHalf(items, 2));
    drop(items, "move:x", upperHalf(items, 0));
    drop(items, "move:9", upperHalf(items, 0));
    EXPECT_EQ(listed(items), arranged);
    EXPECT_EQ(storedItems(), arranged);

    platform::gui::saveGrab(sheet, QStringLiteral("SMSToolBarCustomizeSheet"));
    click(sheet, "ToolBar_Done");
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(controller->smsToolBar()->customizeSheet()) << "Done closes the sheet";

    OrganizerNewSMSController* next = open();
    EXPECT_EQ(shown(next), arranged);
    ToolBarCustomizeSheet* nextSheet = openSheet(next);
    ASSERT_TRUE(nextSheet);
    EXPECT_EQ(listed(nextSheet->itemList()), arranged);
}

TEST_F(SMSToolBarWindowTest, TheSheetAddsAndRemovesItems)
{
    OrganizerNewSMSController* controller = open();
    QToolBar* toolBar = controller->toolBar();
    // The toolbar's actions besides its spacing: its own and the buttons'.
    const auto ownActions = [toolBar, controller] {
        const QStringList items = controller->shownToolBarItems();
        return toolBar->findChildren<QAction*>(Qt::FindDirectChildrenOnly).size()
            - std::count_if(items.begin(), items.end(), SMSToolBarLayout::isSpacing);
    };
    const qsizetype own = ownActions();
    ToolBarCustomizeSheet* sheet = openSheet(controller);
    ASSERT_TRUE(sheet);
    QListWidget* items = sheet->itemList();
    QListWidget* palette = sheet->palette();
    const auto paletteRow = [palette](const QString& identifier) {
        for (int row = 0; row < palette->count(); ++row)
            if (palette->item(row)->data(Qt::UserRole).toString() == identifier)
                return row;
        return -1;
    };
    ASSERT_EQ(palette->count(), SMSToolBarLayout::allowedItems().size());
    auto* add = sheet->findChild<QPushButton*>(QStringLiteral("ToolBar_Add"));

    // A button on show cannot be added again.
    palette->setCurrentRow(paletteRow(kFontPanel));
    EXPECT_FALSE(add->isEnabled());
    EXPECT_FALSE(palette->item(paletteRow(kFontPanel))->flags() & Qt::ItemIsEnabled);

    // Remove the fonts; the palette offers them again.
    items->setCurrentRow(2);
    click(sheet, "ToolBar_Remove");
    EXPECT_EQ(shown(controller), (QStringList{kSend, kAdresses, kSpace, kSaveAsDraft}));
    EXPECT_TRUE(palette->item(paletteRow(kFontPanel))->flags() & Qt::ItemIsEnabled);

    // Add puts the palette's item after the current row; spacing more than once.
    items->setCurrentRow(0);
    palette->setCurrentRow(paletteRow(kFlexibleSpace));
    click(sheet, "ToolBar_Add");
    click(sheet, "ToolBar_Add");
    EXPECT_EQ(items->currentRow(), 2);
    EXPECT_EQ(shown(controller), (QStringList{kSend, kFlexibleSpace, kFlexibleSpace, kAdresses, kSpace, kSaveAsDraft}));

    // Dragged from the palette: a separator to the top; a second send
    // button is refused.
    drop(items, "add:Separator", upperHalf(items, 0));
    drop(items, "add:SMS_Send", upperHalf(items, 0));
    drop(items, "add:SMS_Print", upperHalf(items, 0));
    const QStringList added{kSeparator, kSend, kFlexibleSpace, kFlexibleSpace, kAdresses, kSpace, kSaveAsDraft};
    EXPECT_EQ(shown(controller), added);
    EXPECT_EQ(storedItems(), added);

    // Dragged back to the palette, a row leaves the toolbar.
    drop(palette, "move:4", QPoint(5, 5));
    const QStringList removed{kSeparator, kSend, kFlexibleSpace, kFlexibleSpace, kSpace, kSaveAsDraft};
    EXPECT_EQ(shown(controller), removed);
    EXPECT_EQ(storedItems(), removed);

    // The flexible space takes the room left; a space keeps its width.
    controller->window()->resize(700, 420);
    QCoreApplication::processEvents();
    QWidget* flexible = toolBar->widgetForAction(toolBar->actions().at(2));
    QWidget* space = toolBar->widgetForAction(toolBar->actions().at(4));
    ASSERT_TRUE(flexible && space);
    EXPECT_EQ(space->width(), SMSToolBarLayout::itemSet().spaceWidth);
    EXPECT_GT(flexible->width(), SMSToolBarLayout::itemSet().spaceWidth);

    // Every row taken out leaves an empty toolbar; the separators and
    // spaces taken out do not stay behind in it.
    while (items->count() > 0) {
        items->setCurrentRow(0);
        click(sheet, "ToolBar_Remove");
    }
    EXPECT_TRUE(shown(controller).isEmpty());
    EXPECT_EQ(ownActions(), own);
    EXPECT_FALSE(sheet->findChild<QPushButton*>(QStringLiteral("ToolBar_Remove"))->isEnabled());
    EXPECT_TRUE(storedItems().isEmpty()) << "no items is a choice that is kept";

    // The buttons come back with their own widgets.
    palette->setCurrentRow(paletteRow(kSend));
    click(sheet, "ToolBar_Add");
    EXPECT_EQ(shown(controller), QStringList{kSend});
    EXPECT_EQ(toolBar->widgetForAction(toolBar->actions().at(0)),
              toolBar->findChild<QPushButton*>(QStringLiteral("SMS_Send")));
}

TEST_F(SMSToolBarWindowTest, UseDefaultSetAndTheMenuEntries)
{
    store(QVariantList{kSaveAsDraft, kSeparator});
    OrganizerNewSMSController* controller = open();
    ASSERT_EQ(shown(controller), (QStringList{kSaveAsDraft, kSeparator}));

    // The menu's entries show which buttons are there; checking one puts it
    // back where the default set has it, unchecking takes it out.
    std::unique_ptr<QMenu> menu(controller->smsToolBar()->makeContextMenu());
    QAction* fonts = menu->findChild<QAction*>(kFontPanel);
    QAction* draft = menu->findChild<QAction*>(kSaveAsDraft);
    ASSERT_TRUE(fonts && draft);
    EXPECT_FALSE(fonts->isChecked());
    EXPECT_TRUE(draft->isChecked());
    fonts->setChecked(true);
    EXPECT_EQ(shown(controller), (QStringList{kFontPanel, kSaveAsDraft, kSeparator}));
    draft->setChecked(false);
    EXPECT_EQ(shown(controller), (QStringList{kFontPanel, kSeparator}));
    EXPECT_EQ(storedItems(), (QStringList{kFontPanel, kSeparator}));

    ToolBarCustomizeSheet* sheet = openSheet(controller);
    ASSERT_TRUE(sheet);
    click(sheet, "ToolBar_UseDefaultSet");
    EXPECT_EQ(listed(sheet->itemList()), SMSToolBarLayout::defaultItems());
    EXPECT_EQ(shown(controller), SMSToolBarLayout::defaultItems());
    EXPECT_EQ(storedItems(), SMSToolBarLayout::defaultItems());
    EXPECT_TRUE(sheet->palette()->item(0)->flags() & Qt::ItemIsEnabled) << "spacing stays in the palette";
}

} // namespace smstoolbartest
