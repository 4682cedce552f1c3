#include "organizer/sms/SMSToolBar.h"

#include "organizer/sms/SMSToolBarCustomizeSheet.h"
#include "platform/Localization.h"
#include "platform/UserDefaults.h"

#include <QAction>
#include <QMenu>
#include <QToolBar>
#include <QWidget>
#include <QWidgetAction>

SMSToolBar::SMSToolBar(QToolBar* toolBar, const QHash<QString, QWidget*>& buttons)
    : QObject(toolBar)
    , toolBar_(toolBar)
    , layout_(SMSToolBarLayout::fromStored(platform::UserDefaults::standard().object(defaultsKey())))
{
    toolBar_->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    toolBar_->setContextMenuPolicy(Qt::CustomContextMenu);
    for (auto button = buttons.cbegin(); button != buttons.cend(); ++button) {
        QWidget* widget = button.value();
        // The buttons live in the toolbar, shown or not.
        widget->setParent(toolBar_);
        widget->setMinimumSize(widget->sizeHint());
        widget->setMaximumSize(widget->sizeHint());
        // Owned by the toolbar, the action keeps its button while the user
        // has it out of the toolbar.
        auto* action = new QWidgetAction(toolBar_);
        action->setObjectName(button.key());
        action->setText(SMSToolBarLayout::label(button.key()));
        action->setDefaultWidget(widget);
        buttons_.insert(button.key(), action);
    }
    connect(toolBar_, &QToolBar::customContextMenuRequested, this, &SMSToolBar::showContextMenu);
    apply();
}

void SMSToolBar::setLayout(const SMSToolBarLayout& layout)
{
    layout_ = layout;
    apply();
    auto& defaults = platform::UserDefaults::standard();
    defaults.setObject(defaultsKey(), layout_.toStored());
    defaults.synchronize();
}

void SMSToolBar::setItemShown(const QString& identifier, bool shown)
{
    if (!buttons_.contains(identifier))
        return;
    SMSToolBarLayout changed = layout_;
    if (shown ? changed.show(identifier) : changed.remove(identifier))
        setLayout(changed);
}

QAction* SMSToolBar::makeSpacing(const QString& identifier)
{
    QAction* action = nullptr;
    if (identifier == SMSToolBarLayout::separatorItem()) {
        action = new QAction(toolBar_);
        action->setSeparator(true);
    } else {
        auto* space = new QWidget;
        space->setAttribute(Qt::WA_TransparentForMouseEvents);
        if (identifier == SMSToolBarLayout::flexibleSpaceItem())
            space->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        else
            space->setFixedWidth(kSpaceWidth);
        auto* widgetAction = new QWidgetAction(toolBar_);
        widgetAction->setDefaultWidget(space);
        action = widgetAction;
    }
    action->setObjectName(identifier);
    return action;
}

void SMSToolBar::apply()
{
    const QList<QAction*> shown = toolBar_->actions();
    for (QAction* action : shown)
        toolBar_->removeAction(action);
    // A button taken out of the toolbar is let go of by its action; it
    // stays the toolbar's (hidden) until it is shown again.
    for (QWidgetAction* action : std::as_const(buttons_))
        if (QWidget* widget = action->defaultWidget(); widget && widget->parent() != toolBar_)
            widget->setParent(toolBar_);
    qDeleteAll(spacing_);
    spacing_.clear();
    for (const QString& identifier : layout_.items()) {
        QAction* action = buttons_.value(identifier);
        if (!action && SMSToolBarLayout::isSpacing(identifier)) {
            action = makeSpacing(identifier);
            spacing_.append(action);
        }
        if (!action)
            continue;
        // The items answer at all times; the buttons themselves follow the
        // window's state.
        action->setEnabled(true);
        toolBar_->addAction(action);
    }
}

QMenu* SMSToolBar::makeContextMenu(QWidget* parent)
{
    auto* menu = new QMenu(parent);
    for (const QString& identifier : SMSToolBarLayout::buttonItems()) {
        if (!buttons_.contains(identifier))
            continue;
        QAction* choice = menu->addAction(SMSToolBarLayout::label(identifier));
        choice->setObjectName(identifier);
        choice->setCheckable(true);
        choice->setChecked(layout_.contains(identifier));
        connect(choice, &QAction::toggled, this, [this, identifier](bool on) { setItemShown(identifier, on); });
    }
    menu->addSeparator();
    QAction* customizeItem = menu->addAction(platform::localizedString(QStringLiteral("SMSToolBar_Customize")));
    customizeItem->setObjectName(QStringLiteral("SMSToolBar_Customize"));
    connect(customizeItem, &QAction::triggered, this, &SMSToolBar::customize);
    return menu;
}

void SMSToolBar::showContextMenu(const QPoint& at)
{
    QMenu* menu = makeContextMenu(toolBar_);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(toolBar_->mapToGlobal(at));
}

SMSToolBarCustomizeSheet* SMSToolBar::customizeSheet() const
{
    return sheet_;
}

void SMSToolBar::customize()
{
    if (sheet_) {
        sheet_->raise();
        sheet_->activateWindow();
        return;
    }
    auto* sheet = new SMSToolBarCustomizeSheet(layout_, toolBar_->window());
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    connect(sheet, &SMSToolBarCustomizeSheet::layoutChanged, this, &SMSToolBar::setLayout);
    sheet_ = sheet;
    sheet->open();
}
