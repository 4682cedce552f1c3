#include "organizer/sms/SMSToolBar.h"

#include <QToolBar>
#include <QWidget>
#include <QWidgetAction>

namespace {

// The buttons as the toolbar's items: each lives in the toolbar, shown or
// not, and its action (owned by the toolbar) keeps it while the user has it
// out of the toolbar.
QHash<QString, QAction*> buttonItems(QToolBar* toolBar, const QHash<QString, QWidget*>& buttons)
{
    toolBar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    QHash<QString, QAction*> items;
    for (auto button = buttons.cbegin(); button != buttons.cend(); ++button) {
        QWidget* widget = button.value();
        widget->setParent(toolBar);
        widget->setMinimumSize(widget->sizeHint());
        widget->setMaximumSize(widget->sizeHint());
        auto* action = new QWidgetAction(toolBar);
        action->setObjectName(button.key());
        action->setText(SMSToolBarLayout::label(button.key()));
        action->setDefaultWidget(widget);
        items.insert(button.key(), action);
    }
    return items;
}

} // namespace

SMSToolBar::SMSToolBar(QToolBar* toolBar, const QHash<QString, QWidget*>& buttons)
    : CustomizableToolBar(toolBar, SMSToolBarLayout::itemSet(), defaultsKey(), buttonItems(toolBar, buttons))
{
}
