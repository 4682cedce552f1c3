/*
 * Builds the toolbar of a phone or history window from item identifiers and passes its clicks to a
 * delegate. A table gives each button its name and image; the constructor makes the actions, hands
 * them to a CustomizableToolBar that holds the arrangement, and has the items validated again
 * after each applied layout. The delegate is a plain pointer that is tested before each call, so a
 * toolbar without one shows its center items switched off.
 */
#include "devicewindow/DeviceToolbar.h"

#include "phone/MFDevice.h"
#include "platform/Localization.h"
#include "platform/gui/Images.h"
#include "widgets/CustomizableToolBar.h"

#include <QAction>
#include <QHBoxLayout>
#include <QMenu>
#include <QWidgetAction>

namespace {

// The name is the stem of the text keys, so the Home item, named BackupCenter, takes its label
// from BackupCenter_Lbl. A null image leaves the item without an icon.
struct ToolbarItemRow {
    const QString* identifier;
    const char* name;
    const char* image;
};

// Gives null for identifiers outside the table, such as spaces, separators and the print item;
// callers turn that into an empty name or no action.
const ToolbarItemRow* toolbarItemRow(const QString& identifier)
{
    static const ToolbarItemRow rows[] = {
        {&DeviceToolbar::kHome, "BackupCenter", "CenterHome"},
        {&DeviceToolbar::kBackup, "BackupCenterConnect", "BackupCenter"},
        {&DeviceToolbar::kMobileFinder, "MobileFinder", "MobileFinder"},
        {&DeviceToolbar::kOrganizer, "Organizer", "Toolbar-Organizer"},
        {&DeviceToolbar::kMediaCenter, "MediaCenter", "MediaCenterToolbar"},
        {&DeviceToolbar::kTimeTunnel, "TimeTunnel", "TimeTunnel"},
        {&DeviceToolbar::kRestoreDevice, "RestoreDevice", nullptr},
    };
    for (const auto& row : rows)
        if (*row.identifier == identifier)
            return &row;
    return nullptr;
}

} // namespace

DeviceToolbar::DeviceToolbar(bool history, DeviceToolbarDelegate* delegate, QWidget* parent)
    : QToolBar(parent), delegate_(delegate), history_(history)
{
    setObjectName(toolbarIdentifier(history));
    setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    setMovable(false);
    setFloatable(false);
    setIconSize(QSize(32, 32));
    QHash<QString, QAction*> items;
    for (const QString& identifier : itemSet(history).buttonItems()) {
        if (QAction* action = itemForItemIdentifier(identifier)) {
            toolbarWillAddItem(action);
            items.insert(identifier, action);
        }
    }
    // A history toolbar gets no Connect action: connectAgain_ stays null there, which is why
    // showPhoneLost tests it.
    if (QAction* home = history ? nullptr : items.value(kHome)) {
        // Connect is in the Home item's menu, on only while the phone is lost.
        auto* menu = new QMenu(this);
        connectAgain_ = menu->addAction(platform::localizedString(QStringLiteral("ConnectAgain_Lbl")));
        connectAgain_->setObjectName(QStringLiteral("connectAgainToolbarAction"));
        connectAgain_->setEnabled(false);
        connect(connectAgain_, &QAction::triggered, this, [this] { if (delegate_) delegate_->connectAgain(); });
        home->setMenu(menu);
    }
    customization_ = new CustomizableToolBar(this, itemSet(history), toolbarIdentifier(history), items);
    // An item the user puts back answers for the phone at once.
    connect(customization_, &CustomizableToolBar::layoutApplied, this, &DeviceToolbar::validateItems);
}

const ToolBarItemSet& DeviceToolbar::itemSet(bool history)
{
    // Each window kind's set is built once, on the first call, and then shared by reference. The
    // label function looks its text up when it is called, not when the set is built.
    const auto make = [](bool history) {
        ToolBarItemSet set{history ? QStringLiteral("history window toolbar") : QStringLiteral("phone window toolbar"),
                           defaultItemIdentifiers(history),
                           allowedItemIdentifiers(history),
                           kSeparator,
                           kSpace,
                           kFlexibleSpace,
                           [](const QString& identifier) {
                               return platform::localizedString(QStringLiteral("%1_Lbl").arg(itemName(identifier)));
                           }};
        set.spaceWidth = kSpaceWidth;
        return set;
    };
    static const ToolBarItemSet phone = make(false);
    static const ToolBarItemSet historySet = make(true);
    return history ? historySet : phone;
}

QStringList DeviceToolbar::itemIdentifiers() const
{
    // The arrangement exists only from the end of the constructor; before that the list is empty.
    return customization_ ? customization_->layout().items() : QStringList();
}

QStringList DeviceToolbar::defaultItemIdentifiers(bool history)
{
    if (history)
        return {kHome,        kSpace,  kSeparator, kSpace,        kSpace,         kMobileFinder, kSpace, kSpace,
                kOrganizer,   kSpace,  kSpace,     kMediaCenter,  kFlexibleSpace, kSeparator,    kRestoreDevice};
    // Spaces may repeat: the three after Home make 3 x 8 = 24 pixels.
    return {kHome,  kSpace,        kSpace, kSpace,       kMobileFinder, kSpace,         kSpace,     kOrganizer, kSpace,
            kSpace, kMediaCenter,  kSpace, kSpace,       kTimeTunnel,   kFlexibleSpace, kSeparator, kSpace,     kBackup};
}

QStringList DeviceToolbar::allowedItemIdentifiers(bool history)
{
    // Backup is allowed in a history window although the default order there leaves it out, so the
    // user has to add it. The time tunnel is offered to phone windows and restore to history
    // windows, not the other way round.
    QStringList allowed{kSeparator, kSpace, kFlexibleSpace, kMobileFinder, kOrganizer, kMediaCenter, kBackup};
    if (history)
        allowed << kRestoreDevice << kHome;
    else
        allowed << kHome << kTimeTunnel;
    return allowed;
}

QString DeviceToolbar::itemName(const QString& identifier)
{
    const ToolbarItemRow* row = toolbarItemRow(identifier);
    return row ? QLatin1String(row->name) : QString();
}

QString DeviceToolbar::imageName(const QString& identifier)
{
    const ToolbarItemRow* row = toolbarItemRow(identifier);
    return row && row->image ? QLatin1String(row->image) : QString();
}

QAction* DeviceToolbar::item(const QString& identifier) const
{
    // Looks just at what is laid out now: an item the user took off is not found here, while
    // showPhoneLost still reaches it among the toolbar's children.
    for (QAction* action : actions())
        if (action->objectName() == identifier)
            return action;
    return nullptr;
}

// Each call makes a new action owned by the toolbar, so a second call for the same identifier
// gives a second action. For the restore item, restoreAction_ then points to the newest one.
QAction* DeviceToolbar::itemForItemIdentifier(const QString& identifier)
{
    const ToolbarItemRow* row = toolbarItemRow(identifier);
    if (!row)
        return nullptr;
    const QString name = QLatin1String(row->name);
    QAction* action;
    // Restore is a holder for a widget instead of a button. The widget may not exist yet when the
    // item is made; setRestoreView then puts it in later.
    if (identifier == kRestoreDevice) {
        auto* holder = new QWidgetAction(this);
        restoreAction_ = holder;
        if (restoreView_)
            holder->setDefaultWidget(restoreView_);
        action = holder;
    } else {
        action = new QAction(this);
    }
    action->setObjectName(identifier);
    action->setText(platform::localizedString(QStringLiteral("%1_Lbl").arg(name)));
    action->setToolTip(platform::localizedString(QStringLiteral("%1_Tip").arg(name)));
    if (row->image) {
        const QImage picture = platform::gui::image(QStringLiteral("program"), QLatin1String(row->image));
        if (!picture.isNull())
            action->setIcon(QIcon(QPixmap::fromImage(picture)));
    }
    // Backup and the time tunnel have delegate calls of their own; the other buttons pass their
    // identifier on. Restore gets no connection because the pop-up inside it does the work.
    if (identifier == kBackup)
        connect(action, &QAction::triggered, this, [this] { if (delegate_) delegate_->connectionCenter(); });
    else if (identifier == kTimeTunnel)
        connect(action, &QAction::triggered, this, [this] { if (delegate_) delegate_->timeTunnel(); });
    else if (identifier != kRestoreDevice)
        connect(action, &QAction::triggered, this,
                [this, identifier] { if (delegate_) delegate_->switchToCenter(identifier); });
    return action;
}

void DeviceToolbar::toolbarWillAddItem(QAction* item)
{
    if (!item)
        return;
    if (item->objectName() == kPrint) {
        item->setToolTip(kPrintTip);
        // The item may be added more than once; dropping the earlier connection keeps one click
        // from printing several times.
        disconnect(item, &QAction::triggered, this, nullptr);
        connect(item, &QAction::triggered, this, [this] { if (delegate_) delegate_->printDocument(); });
    } else if (item->objectName() == kRestoreDevice) {
        restoreAction_ = item;
        disconnect(item, &QAction::triggered, this, nullptr);
    }
}

void DeviceToolbar::setRestoreView(QWidget* view)
{
    restoreView_ = view;
    if (auto* holder = qobject_cast<QWidgetAction*>(restoreAction_.data())) {
        // A widget action shows its default widget only when set before it
        // is added: it is added again.
        removeAction(holder);
        holder->setDefaultWidget(view);
        // The view is fixed at the size it has now, so the caller must resize it before handing it
        // over.
        view->setMinimumSize(view->size());
        view->setMaximumSize(view->size());
        if (customization_)
            customization_->apply();
    }
}

void DeviceToolbar::validateItems()
{
    for (QAction* action : actions()) {
        // Center items are told by the ending of their object name. Spaces, separators and the
        // print item carry other names and keep their state.
        if (action->objectName().endsWith(QLatin1String(" ToolbarIdentifier")))
            action->setEnabled(delegate_ && delegate_->validateToolbarItem(action->objectName()));
    }
}

bool DeviceToolbar::validateItemFor(const QString& identifier, const MFDevice* device, bool mainThreadCallRunning)
{
    // This test comes first, so a running call switches off even Home and Backup, which are
    // otherwise on without a phone.
    if (mainThreadCallRunning)
        return false;
    if (identifier == kMobileFinder)
        // An archive's files are those its backups saved.
        return device && (device->isHistory() ? device->hasFTPServices() : device->canDoFileSystemServices());
    if (identifier == kOrganizer)
        return device && device->canDoAnyOrganizerServices();
    if (identifier == kBackup || identifier == kHome)
        return true;
    if (identifier == kMediaCenter)
        return device != nullptr;
    if (identifier == kTimeTunnel)
        return device && !device->isHistory();
    if (identifier == kRestoreDevice)
        return device && device->isHistory();
    return false;
}

// Only the texts change, not the icon: lost takes the BackupCenterDisconnected keys, and the way
// back takes the Home item's own name from the table again.
void DeviceToolbar::showPhoneLost(bool lost)
{
    phoneLost_ = lost;
    if (connectAgain_)
        connectAgain_->setEnabled(lost);
    // The item is the toolbar's child also while the user took it off.
    const QString name = lost ? QStringLiteral("BackupCenterDisconnected") : itemName(kHome);
    for (QAction* action : findChildren<QAction*>(kHome, Qt::FindDirectChildrenOnly)) {
        action->setText(platform::localizedString(QStringLiteral("%1_Lbl").arg(name)));
        action->setToolTip(platform::localizedString(QStringLiteral("%1_Tip").arg(name)));
    }
}
