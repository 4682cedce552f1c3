#pragma once

#include "organizer/sms/SMSToolBarLayout.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>

class QAction;
class QMenu;
class QPoint;
class QToolBar;
class QWidget;
class QWidgetAction;
class SMSToolBarCustomizeSheet;

// Shows the compose window's buttons in its toolbar in the order the user
// chose, and lets the user change it: the toolbar's menu shows and hides the
// buttons and opens the customize sheet. Every change is kept in the user
// defaults, so the next compose window opens with it. It lives as long as
// its toolbar.
class SMSToolBar : public QObject {
    Q_OBJECT
public:
    static QString defaultsKey() { return QStringLiteral("SMSToolBar_V3"); }
    // Width of a fixed space, in pixels.
    static constexpr int kSpaceWidth = 24;

    // Takes over buttons (by identifier) into toolBar, shown as the stored
    // layout has them.
    SMSToolBar(QToolBar* toolBar, const QHash<QString, QWidget*>& buttons);

    QToolBar* toolBar() const { return toolBar_; }
    const SMSToolBarLayout& layout() const { return layout_; }
    // Shows layout and keeps it in the defaults.
    void setLayout(const SMSToolBarLayout& layout);
    // Hiding removes the button from the layout, showing puts it back where
    // the default set has it.
    void setItemShown(const QString& identifier, bool shown);

    // The toolbar's menu: a checkable entry per button, then "Customize
    // Toolbar…". The caller owns it.
    QMenu* makeContextMenu(QWidget* parent = nullptr);
    // Opens the customize sheet on the toolbar's window (or raises the open one).
    void customize();
    // The open customize sheet, or null.
    SMSToolBarCustomizeSheet* customizeSheet() const;

private:
    void apply();
    void showContextMenu(const QPoint& at);
    QAction* makeSpacing(const QString& identifier);

    QToolBar* toolBar_ = nullptr;
    SMSToolBarLayout layout_;
    QHash<QString, QWidgetAction*> buttons_;
    // The separators and spaces on show; made anew for every layout.
    QList<QAction*> spacing_;
    QPointer<SMSToolBarCustomizeSheet> sheet_;
};
