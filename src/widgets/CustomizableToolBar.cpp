/*
 * Turns a layout, a list of item identifiers, into the actions of a toolbar. A change from the
 * context menu or the customize sheet ends in setLayout(), which rebuilds the toolbar through
 * apply() and then writes the layout to the user defaults; the constructor reads it from there and
 * calls apply() alone. The caller's actions are taken out and put back at each rebuild, while
 * separators and spaces are deleted and made anew.
 */
#include "widgets/CustomizableToolBar.h"

#include "platform/Localization.h"
#include "platform/UserDefaults.h"
#include "widgets/ToolBarCustomizeSheet.h"

#include <QAction>
#include <QMenu>
#include <QToolBar>
#include <QWidget>
#include <QWidgetAction>

CustomizableToolBar::CustomizableToolBar(QToolBar* toolBar, const ToolBarItemSet& set, const QString& defaultsKey,
                                         const QHash<QString, QAction*>& items)
    : QObject(toolBar)
    , toolBar_(toolBar)
    , defaultsKey_(defaultsKey)
    , layout_(ToolBarLayout::fromStored(set, platform::UserDefaults::standard().object(defaultsKey)))
    , items_(items)
{
    // Without this policy Qt does not emit customContextMenuRequested, and showContextMenu() would
    // not run.
    toolBar_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(toolBar_, &QToolBar::customContextMenuRequested, this, &CustomizableToolBar::showContextMenu);
    apply();
}

void CustomizableToolBar::setLayout(const ToolBarLayout& layout)
{
    layout_ = layout;
    apply();
    auto& defaults = platform::UserDefaults::standard();
    defaults.setObject(defaultsKey_, layout_.toStored());
    defaults.synchronize();
}

void CustomizableToolBar::setItemShown(const QString& identifier, bool shown)
{
    if (!items_.contains(identifier))
        return;
    // The change is tried on a copy; a show or remove that answers false neither rebuilds the
    // toolbar nor writes the defaults.
    ToolBarLayout changed = layout_;
    if (shown ? changed.show(identifier) : changed.remove(identifier))
        setLayout(changed);
}

QAction* CustomizableToolBar::makeSpacing(const QString& identifier)
{
    QAction* action = nullptr;
    if (identifier == layout_.itemSet().separatorItem) {
        action = new QAction(toolBar_);
        action->setSeparator(true);
    } else {
        auto* space = new QWidget;
        // A right click on the empty space reaches the toolbar beneath and opens its menu.
        space->setAttribute(Qt::WA_TransparentForMouseEvents);
        if (identifier == layout_.itemSet().flexibleSpaceItem)
            space->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        else
            space->setFixedWidth(layout_.itemSet().spaceWidth);
        auto* widgetAction = new QWidgetAction(toolBar_);
        // The action owns the widget from here on, so deleting the action in apply() deletes the
        // widget too.
        widgetAction->setDefaultWidget(space);
        action = widgetAction;
    }
    action->setObjectName(identifier);
    return action;
}

void CustomizableToolBar::apply()
{
    const QList<QAction*> shown = toolBar_->actions();
    for (QAction* action : shown)
        toolBar_->removeAction(action);
    // An item's widget taken out of the toolbar is let go of by its action;
    // it stays the toolbar's (hidden) until it is shown again.
    for (QAction* action : std::as_const(items_))
        if (auto* widgetAction = qobject_cast<QWidgetAction*>(action))
            if (QWidget* widget = widgetAction->defaultWidget(); widget && widget->parent() != toolBar_)
                widget->setParent(toolBar_);
    // Only actions from makeSpacing() are in this list; those in items_ live on for the next
    // layout.
    qDeleteAll(spacing_);
    spacing_.clear();
    for (const QString& identifier : layout_.items()) {
        QAction* action = items_.value(identifier);
        // An action in items_ comes before a spacing of the same identifier; an identifier that is
        // neither is skipped but stays in the layout.
        if (!action && layout_.itemSet().isSpacing(identifier)) {
            action = makeSpacing(identifier);
            spacing_.append(action);
        }
        if (!action)
            continue;
        if (layout_.itemSet().itemsAlwaysEnabled)
            action->setEnabled(true);
        toolBar_->addAction(action);
    }
    Q_EMIT layoutApplied();
}

QMenu* CustomizableToolBar::makeContextMenu(QWidget* parent)
{
    auto* menu = new QMenu(parent);
    for (const QString& identifier : layout_.itemSet().buttonItems()) {
        if (!items_.contains(identifier))
            continue;
        QAction* choice = menu->addAction(layout_.itemSet().label(identifier));
        choice->setObjectName(identifier);
        choice->setCheckable(true);
        choice->setChecked(layout_.contains(identifier));
        // Connected after setChecked(), so that ticking the entry for its present state does not
        // call setItemShown().
        connect(choice, &QAction::toggled, this, [this, identifier](bool on) { setItemShown(identifier, on); });
    }
    menu->addSeparator();
    QAction* customizeItem = menu->addAction(platform::localizedString(QStringLiteral("ToolBar_Customize")));
    customizeItem->setObjectName(QStringLiteral("ToolBar_Customize"));
    connect(customizeItem, &QAction::triggered, this, &CustomizableToolBar::customize);
    return menu;
}

void CustomizableToolBar::showContextMenu(const QPoint& at)
{
    QMenu* menu = makeContextMenu(toolBar_);
    // popup() returns at once, so the menu has to delete itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(toolBar_->mapToGlobal(at));
}

ToolBarCustomizeSheet* CustomizableToolBar::customizeSheet() const
{
    return sheet_;
}

void CustomizableToolBar::customize()
{
    // The sheet deletes itself on closing, which makes the QPointer null, and the next call opens
    // a new one.
    if (sheet_) {
        sheet_->raise();
        sheet_->activateWindow();
        return;
    }
    auto* sheet = new ToolBarCustomizeSheet(layout_, toolBar_->window());
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    connect(sheet, &ToolBarCustomizeSheet::layoutChanged, this, &CustomizableToolBar::setLayout);
    sheet_ = sheet;
    sheet->open();
}
