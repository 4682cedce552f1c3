/*
 * Builds the preferences window and ties its controls to the shared PreferenceHandler. Values
 * travel two ways: refresh() copies the stored ones into the controls, and a user's change goes
 * straight to the handler's setters, with no separate apply step. Toolbar clicks also go to the
 * handler, while the keyboard shortcuts change the page here. Each page's object name equals its
 * toolbar item's identifier, and selectTab() relies on that match to keep the page and the checked
 * item together.
 */
#include "app/PreferenceWindow.h"

#include "app/PreferenceHandler.h"

#include "platform/Localization.h"
#include "widgets/WindowCloseKeys.h"

#include <QAction>
#include <QActionGroup>
#include <QCheckBox>
#include <QCoreApplication>
#include <QFormLayout>
#include <QLabel>
#include <QShortcut>
#include <QSpinBox>
#include <QStackedWidget>
#include <QToolBar>
#include <QVBoxLayout>

namespace {

// Puts the identifier into the key format and looks the result up: "Pref_%1_Lbl" with "Update"
// asks for the text of "Pref_Update_Lbl".
QString prefText(const char* format, const QString& identifier)
{
    return platform::localizedString(QString::fromLatin1(format).arg(identifier));
}

} // namespace

// The order matters: the pages and the toolbar items must exist before selectTab() can show one
// and check the other, and refresh() dereferences the controls that makeGeneralPage() creates.
// Qt::Window keeps this a top-level window even when it has a parent.
PreferenceWindow::PreferenceWindow(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("preferenceWindow"));
    setWindowTitle(platform::localizedString(QStringLiteral("PrefWindowTitle")));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    toolbar_ = new QToolBar(this);
    layout->addWidget(toolbar_);
    tabView_ = new QStackedWidget(this);
    tabView_->setObjectName(QStringLiteral("prefTabView"));
    layout->addWidget(tabView_, 1);
    tabView_->addWidget(makeGeneralPage());
    tabView_->addWidget(makeUpdatePage());
    setupToolbar();
    selectTab(QLatin1String(PreferenceHandler::kGeneralItem));

    auto* next = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Tab), this);
    connect(next, &QShortcut::activated, this, [this] { selectNextTab(1); });
    // Shift+Tab usually reaches Qt as Key_Backtab, but may also come as Key_Tab with Shift held,
    // so both forms are bound to the same step back.
    auto* previous = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab), this);
    connect(previous, &QShortcut::activated, this, [this] { selectNextTab(-1); });
    auto* previousAlt = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab), this);
    connect(previousAlt, &QShortcut::activated, this, [this] { selectNextTab(-1); });
    windowclosekeys::install(this);
    refresh();
    setMinimumWidth(460);
}

// Makes one action per identifier and records it in items_, from which selectTab() later fetches
// the item to check.
void PreferenceWindow::setupToolbar()
{
    toolbar_->setObjectName(QLatin1String(PreferenceHandler::kToolbarIdentifier));
    toolbar_->setAccessibleName(platform::localizedString(QStringLiteral("PrefWindowTitle")));
    toolbar_->setMovable(false);
    toolbar_->setFloatable(false);
    toolbar_->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    toolbar_->setIconSize(QSize(32, 32));
    // Qt gives a toolbar an action that hides it, normally offered in a context menu. Hiding the
    // action and preventing the menu keeps the user from losing the page buttons.
    toolbar_->toggleViewAction()->setVisible(false);
    toolbar_->setContextMenuPolicy(Qt::PreventContextMenu);
    auto* group = new QActionGroup(this);
    // Checking one item unchecks the other, so selectTab() needs to check only the new one.
    group->setExclusive(true);
    PreferenceHandler& handler = PreferenceHandler::sharedPreferenceHandler();
    for (const QString& identifier : PreferenceHandler::toolbarDefaultItemIdentifiers()) {
        if (identifier == QLatin1String(PreferenceHandler::kSpaceItem)) {
            // The gap is a plain widget that enters neither the group nor items_, so toolbarItem()
            // answers null for its identifier.
            auto* space = new QWidget(toolbar_);
            space->setFixedWidth(16);
            toolbar_->addWidget(space);
            continue;
        }
        auto* item = new QAction(toolbar_);
        item->setObjectName(identifier);
        item->setData(identifier);
        item->setText(prefText(PreferenceHandler::kLabelKey, identifier));
        item->setIconText(item->text());
        item->setToolTip(prefText(PreferenceHandler::kToolTipKey, identifier));
        const QImage image = PreferenceHandler::toolbarItemImage(identifier);
        if (!image.isNull())
            item->setIcon(QIcon(QPixmap::fromImage(image)));
        item->setCheckable(PreferenceHandler::toolbarSelectableItemIdentifiers().contains(identifier));
        item->setEnabled(handler.validateToolbarItem(identifier));
        group->addAction(item);
        // triggered comes from a user's click but not from setChecked(), so selectTab() can check
        // an item without calling the handler again.
        connect(item, &QAction::triggered, this,
                [identifier] { PreferenceHandler::sharedPreferenceHandler().switchToPrefPanel(identifier); });
        toolbar_->addAction(item);
        items_.insert(identifier, item);
    }
}

// Builds the controls without values; the constructor's refresh() fills them in afterwards.
QWidget* PreferenceWindow::makeGeneralPage()
{
    auto* page = new QWidget(tabView_);
    page->setObjectName(QLatin1String(PreferenceHandler::kGeneralItem));
    auto* form = new QFormLayout(page);
    form->setContentsMargins(20, 16, 20, 16);
    form->setRowWrapPolicy(QFormLayout::DontWrapRows);
    PreferenceHandler& handler = PreferenceHandler::sharedPreferenceHandler();

    warnOnQuit_ = new QCheckBox(platform::localizedString(QStringLiteral("PrefWarnOnQuit")), page);
    warnOnQuit_->setObjectName(QStringLiteral("warnOnQuit"));
    // The check boxes on this page listen to clicked rather than toggled: setChecked() in
    // refresh() does not emit clicked, so showing a stored value never writes it back.
    connect(warnOnQuit_, &QCheckBox::clicked, this, [this](bool) {
        PreferenceHandler::sharedPreferenceHandler().changeWarnOnQuit(warnOnQuit_->checkState() == Qt::Checked ? 1 : 0);
    });
    form->addRow(warnOnQuit_);

    syncImmediately_ = new QCheckBox(platform::localizedString(QStringLiteral("PrefSyncImmediatelyLbl")), page);
    syncImmediately_->setObjectName(QStringLiteral("syncImmediately"));
    connect(syncImmediately_, &QCheckBox::clicked, this,
            [](bool on) { PreferenceHandler::sharedPreferenceHandler().setSyncImmediately(on); });
    form->addRow(syncImmediately_);

    showDeleteMsgWarn_ = new QCheckBox(platform::localizedString(QStringLiteral("PrefShowDeleteMsgWarnLbl")), page);
    showDeleteMsgWarn_->setObjectName(QStringLiteral("showDeleteMsgWarn"));
    connect(showDeleteMsgWarn_, &QCheckBox::clicked, this,
            [](bool on) { PreferenceHandler::sharedPreferenceHandler().setShowDeleteMessageWarning(on); });
    form->addRow(showDeleteMsgWarn_);

    emptyTrashAfter_ = new QSpinBox(page);
    emptyTrashAfter_->setObjectName(QStringLiteral("emptyTrashAfter"));
    // This must come before the connect below. A new spin box holds 0, so a range starting at 1
    // moves it to 1 and emits valueChanged; were it already connected, opening the window would
    // store a period of 1 day.
    emptyTrashAfter_->setRange(PreferenceHandler::kMinTrashDays, PreferenceHandler::kMaxTrashDays);
    emptyTrashAfter_->setSuffix(platform::localizedString(QStringLiteral("PrefDaysSuffix")));
    emptyTrashAfter_->setAccessibleName(platform::localizedString(QStringLiteral("PrefEmptyTrashLbl")));
    // Without keyboard tracking, valueChanged waits until the entry is finished. Typing 365 stores
    // 365 once, instead of 3, 36 and 365 in turn, the first of which would be a very short trash
    // period.
    emptyTrashAfter_->setKeyboardTracking(false);
    connect(emptyTrashAfter_, &QSpinBox::valueChanged, this,
            [](int days) { PreferenceHandler::sharedPreferenceHandler().setEmptyTrashPeriod(days); });
    auto* trashLabel = new QLabel(platform::localizedString(QStringLiteral("PrefEmptyTrashLbl")), page);
    trashLabel->setBuddy(emptyTrashAfter_);
    form->addRow(trashLabel, emptyTrashAfter_);
    (void)handler;

    setTabOrder(warnOnQuit_, syncImmediately_);
    setTabOrder(syncImmediately_, showDeleteMsgWarn_);
    setTabOrder(showDeleteMsgWarn_, emptyTrashAfter_);
    return page;
}

QWidget* PreferenceWindow::makeUpdatePage()
{
    auto* page = new QWidget(tabView_);
    page->setObjectName(QLatin1String(PreferenceHandler::kUpdateItem));
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(20, 16, 20, 16);
    // The version is read once, as the page is made; a later change of the application's version
    // does not reach the label.
    versionLabel_ = new QLabel(
        platform::localizedString(QStringLiteral("PrefVersion")).arg(QCoreApplication::applicationVersion()), page);
    versionLabel_->setObjectName(QStringLiteral("versionLabel"));
    // Selectable for copying, but no text cursor of an editable field.
    versionLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(versionLabel_);
    auto* note = new QLabel(platform::localizedString(QStringLiteral("PrefUpdateNote")), page);
    note->setObjectName(QStringLiteral("updateNote"));
    note->setWordWrap(true);
    layout->addWidget(note);
    // The stretch takes the spare height, so both labels stay at the top of the page.
    layout->addStretch(1);
    return page;
}

// The page's object name is its identifier; an empty string means the stack has no page.
QString PreferenceWindow::selectedIdentifier() const
{
    QWidget* page = tabView_->currentWidget();
    return page ? page->objectName() : QString();
}

// Finds the page by object name, shows it and checks its toolbar item. An identifier without a
// page changes nothing, so the current page and the checked item stay as they are.
void PreferenceWindow::selectTab(const QString& identifier)
{
    for (int index = 0; index < tabView_->count(); ++index) {
        if (tabView_->widget(index)->objectName() == identifier) {
            tabView_->setCurrentIndex(index);
            if (QAction* item = items_.value(identifier))
                item->setChecked(true);
            return;
        }
    }
}

void PreferenceWindow::selectNextTab(int step)
{
    const int count = tabView_->count();
    // Guards the remainder below against a division by zero.
    if (count == 0)
        return;
    // Adding count before the second remainder wraps negative steps, since C++ keeps the sign of
    // the dividend. With two pages, -1 from page 0 gives (-1 + 2) % 2 = 1, and +1 from page 1
    // gives (0 + 2) % 2 = 0.
    const int next = ((tabView_->currentIndex() + step) % count + count) % count;
    selectTab(tabView_->widget(next)->objectName());
    // Runs after selectTab(), so currentWidget() is already the new page. The ancestor test keeps
    // the focus from jumping to a widget outside that page when the page has no child next in the
    // chain.
    if (QWidget* first = tabView_->currentWidget()->nextInFocusChain(); first && tabView_->currentWidget()->isAncestorOf(first))
        first->setFocus(Qt::TabFocusReason);
}

void PreferenceWindow::refresh()
{
    const PreferenceHandler& handler = PreferenceHandler::sharedPreferenceHandler();
    warnOnQuit_->setChecked(handler.doWarnOnQuit());
    syncImmediately_->setChecked(handler.doSyncImmediately());
    showDeleteMsgWarn_->setChecked(handler.showDeleteMessageWarning());
    // Unlike clicked, valueChanged is also emitted by setValue(), so it is blocked here. The spin
    // box bounds what it is given to its range, and without the blocker that bounded number would
    // be stored merely by showing it.
    const QSignalBlocker blocker(emptyTrashAfter_);
    emptyTrashAfter_->setValue(handler.emptyTrashPeriod());
}
