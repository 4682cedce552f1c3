#pragma once

#include "widgets/ToolBarLayout.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>

class QAction;
class QMenu;
class QPoint;
class QToolBar;
class QWidget;
class ToolBarCustomizeSheet;

// Shows a toolbar's items in the order the user chose and lets the user
// change it: the toolbar's menu shows and hides the items and opens the
// customize sheet. Every change is kept in the user defaults under the
// toolbar's key, so the next window of its kind opens with it. It lives as
// long as its toolbar.
class CustomizableToolBar : public QObject {
    Q_OBJECT
public:
    // Shows items (actions by identifier, owned by the caller or the
    // toolbar; an action with a default widget shows that widget) in
    // toolBar as the layout stored under defaultsKey has them.
    CustomizableToolBar(QToolBar* toolBar, const ToolBarItemSet& set, const QString& defaultsKey,
                        const QHash<QString, QAction*>& items);

    QToolBar* toolBar() const { return toolBar_; }
    const QString& defaultsKey() const { return defaultsKey_; }
    const ToolBarLayout& layout() const { return layout_; }
    // Shows layout and keeps it in the defaults.
    void setLayout(const ToolBarLayout& layout);
    // Hiding removes the item from the layout, showing puts it back where
    // the default set has it.
    void setItemShown(const QString& identifier, bool shown);
    // Shows the layout again (an item's default widget was replaced).
    void apply();

    // The toolbar's menu: a checkable entry per item, then "Customize
    // Toolbar…". The caller owns it.
    QMenu* makeContextMenu(QWidget* parent = nullptr);
    // Opens the customize sheet on the toolbar's window (or raises the open one).
    void customize();
    // The open customize sheet, or null.
    ToolBarCustomizeSheet* customizeSheet() const;

Q_SIGNALS:
    // The items on show changed (by the user or at setLayout).
    void layoutApplied();

private:
    void showContextMenu(const QPoint& at);
    QAction* makeSpacing(const QString& identifier);

    QToolBar* toolBar_ = nullptr;
    QString defaultsKey_;
    ToolBarLayout layout_;
    QHash<QString, QAction*> items_;
    // The separators and spaces on show; made anew for every layout.
    QList<QAction*> spacing_;
    QPointer<ToolBarCustomizeSheet> sheet_;
};
