/*
 * Checks the ConstantsViews helpers on real Qt widgets: walking an outline, reading selections and
 * showing message panels. The outline tests share a small expanded mailbox tree whose items are
 * looked up by name, and they compare results as lists of names. The panel tests have to arrange
 * the answer first, because the call that opens a panel returns only once the panel is closed. A
 * zero timer then fires inside the panel's own event loop, records what is shown and closes it,
 * after which the test compares the recorded texts and the returned value.
 */
#include "kestrova/views/ConstantsViews.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QTimer>
#include <QTreeView>
#include <functional>
#include <gtest/gtest.h>

namespace {

using kestrova::ConstantsViews;

// An outline of mailboxes:
//   Inbox
//     Work
//       Archive
//     Home
//   Sent
struct MailboxOutline {
    // The model takes ownership of the items appended to it, directly or through a parent item, so
    // nothing here is deleted by hand.
    MailboxOutline()
    {
        auto* inbox = new QStandardItem(QStringLiteral("Inbox"));
        auto* work = new QStandardItem(QStringLiteral("Work"));
        work->appendRow(new QStandardItem(QStringLiteral("Archive")));
        inbox->appendRow(work);
        inbox->appendRow(new QStandardItem(QStringLiteral("Home")));
        model.appendRow(inbox);
        model.appendRow(new QStandardItem(QStringLiteral("Sent")));
        view.setModel(&model);
        view.setSelectionMode(QAbstractItemView::ExtendedSelection);
        // Expanding comes after the model is set, since it acts on the rows the view has then; the
        // tests start with all five items shown.
        view.expandAll();
    }
    // Finds the first item with exactly this name at any depth. An unknown name gives an invalid
    // index, as value(0) of an empty list is a default one.
    QModelIndex item(const QString& name) const
    {
        const QModelIndexList found = model.match(model.index(0, 0), Qt::DisplayRole, name, 1,
                                                  Qt::MatchExactly | Qt::MatchRecursive);
        return found.value(0);
    }
    QStringList names(const QList<QModelIndex>& items) const
    {
        QStringList shown;
        for (const QModelIndex& index : items)
            shown << index.data().toString();
        return shown;
    }

    // Declared before the view, so the view is destroyed first and never outlives the model it
    // shows.
    QStandardItemModel model;
    QTreeView view;
};

TEST(ConstantsOutline, ParentAndChildrenFollowTheShownRows)
{
    MailboxOutline outline;
    struct Case {
        const char* item;
        const char* parent;
        QStringList children;
    };
    // Two rules to notice: a top-level item is its own parent, and children means every shown row
    // below the item, not just the next level. Inbox therefore lists Archive, which sits under
    // Work, between Work and Home.
    const Case cases[] = {
        {"Inbox", "Inbox", {"Work", "Archive", "Home"}},
        {"Work", "Inbox", {"Archive"}},
        {"Archive", "Work", {}},
        {"Home", "Inbox", {}},
        {"Sent", "Sent", {}},
    };
    for (const Case& c : cases) {
        const QModelIndex item = outline.item(QLatin1String(c.item));
        ASSERT_TRUE(item.isValid()) << c.item;
        EXPECT_EQ(ConstantsViews::parentOfItem(item, outline.view).data().toString(), QLatin1String(c.parent))
            << c.item;
        EXPECT_EQ(outline.names(ConstantsViews::childrenOfItem(item, outline.view)), c.children) << c.item;
    }

    // A collapsed item shows no rows under it.
    outline.view.collapse(outline.item(QStringLiteral("Work")));
    // Collapsing Work hides Archive from Inbox's list too, though the model still holds it.
    EXPECT_EQ(outline.names(ConstantsViews::childrenOfItem(outline.item(QStringLiteral("Inbox")), outline.view)),
              (QStringList{QStringLiteral("Work"), QStringLiteral("Home")}));
    EXPECT_TRUE(ConstantsViews::childrenOfItem(outline.item(QStringLiteral("Work")), outline.view).isEmpty());
}

TEST(ConstantsOutline, SelectedItemsInTheOrderShown)
{
    MailboxOutline outline;
    EXPECT_TRUE(ConstantsViews::getSelectedItemsInOutlineView(outline.view).isEmpty());
    QItemSelectionModel* selection = outline.view.selectionModel();
    // Selected from the bottom up and out of order, so a result in selection order would differ
    // from the expected one.
    for (const char* name : {"Sent", "Archive", "Inbox"})
        selection->select(outline.item(QLatin1String(name)), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    EXPECT_EQ(outline.names(ConstantsViews::getSelectedItemsInOutlineView(outline.view)),
              (QStringList{QStringLiteral("Inbox"), QStringLiteral("Archive"), QStringLiteral("Sent")}));
}

TEST(ConstantsTable, SelectedRowsAscendingOncePerRow)
{
    QStandardItemModel model(5, 3);
    QTableView view;
    view.setModel(&model);
    EXPECT_TRUE(ConstantsViews::getSelectedItemIndexesInTableView(view).isEmpty());
    QItemSelectionModel* selection = view.selectionModel();
    // Row 3 is selected across its three columns and row 1 through two separate cells, the later
    // row first. These five selected cells must come back as two row numbers, 1 before 3.
    selection->select(model.index(3, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    selection->select(model.index(1, 2), QItemSelectionModel::Select);
    selection->select(model.index(1, 0), QItemSelectionModel::Select);
    EXPECT_EQ(ConstantsViews::getSelectedItemIndexesInTableView(view), (QList<int>{1, 3}));
}

// Answers the next modal panel: records what it shows, then clicks the
// button with the given text (or presses Escape for an empty one).
struct PanelAnswer {
    QString title;
    QString text;
    QStringList buttons;
    QString defaultButton;

    // Call this before opening the panel; the timer needs a running event loop and finds the box
    // as the active modal widget. The callback writes into this object, which must stay alive
    // until the panel has closed.
    void answerWith(const QString& button)
    {
        QTimer::singleShot(0, [this, button] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            title = box->windowTitle();
            text = box->text();
            for (QAbstractButton* b : box->buttons())
                buttons << b->text();
            // Stays empty when the panel has no default button.
            if (box->defaultButton())
                defaultButton = box->defaultButton()->text();
            for (QAbstractButton* b : box->buttons())
                if (b->text() == button) {
                    // Clicking closes the box, so everything was recorded beforehand, and the
                    // return keeps it from being rejected as well.
                    b->click();
                    return;
                }
            // Reached for the empty text, which matches no button, and also for a label the panel
            // lacks, so a wrong label does not leave the test hanging.
            box->reject();
        });
    }
};

TEST(ConstantsPanels, WarningMessageAndBusyShowTheirTextsAndAnswers)
{
    {
        PanelAnswer panel;
        panel.answerWith(QStringLiteral("OK"));
        ConstantsViews::warningFromString(QStringLiteral("The list is full."));
        EXPECT_EQ(panel.title, QStringLiteral("Warning"));
        EXPECT_EQ(panel.text, QStringLiteral("The list is full."));
        EXPECT_EQ(panel.buttons, QStringList{QStringLiteral("OK")});
    }
    {
        PanelAnswer panel;
        panel.answerWith(QStringLiteral("OK"));
        ConstantsViews::messageFromString(QStringLiteral("All messages sent."));
        EXPECT_EQ(panel.title, QStringLiteral("Done"));
        EXPECT_EQ(panel.text, QStringLiteral("All messages sent."));
    }
    struct Case {
        const char* click; // "": Escape
        bool repeat;
    };
    // Only Try Again asks for a repeat; closing the panel with Escape counts the same as Cancel.
    for (const Case& c : {Case{"Try Again", true}, Case{"Cancel", false}, Case{"", false}}) {
        PanelAnswer panel;
        panel.answerWith(QLatin1String(c.click));
        EXPECT_EQ(ConstantsViews::busyWarning(), c.repeat) << c.click;
        EXPECT_EQ(panel.title, QStringLiteral("Warning"));
        EXPECT_EQ(panel.text, QStringLiteral("The phone is busy. Try again?"));
        EXPECT_EQ(panel.defaultButton, QStringLiteral("Try Again"));
        EXPECT_EQ(panel.buttons.size(), 2);
    }
}

} // namespace
