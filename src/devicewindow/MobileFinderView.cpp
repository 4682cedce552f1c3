/*
 * Builds the widgets of the phone's file browser and routes its buttons, keys and menus to folder
 * openings and file actions. setMFDevice() is the hub: it moves the entry listener and the
 * connection observers to the given phone, forgets listing state kept by path, and has the side
 * list and the rows rebuilt. After that, changes on the phone come in from the data manager
 * through the listener to entryChanged(), while clicks and keys go out through openFolder() and
 * the actions. updateButtons() works out what is offered from the phone, the selection and the
 * target folder, so it runs again on row, selection and connection changes.
 */
#include "devicewindow/MobileFinderView.h"

#include "devicewindow/DeviceWindowController.h"
#include "devicewindow/files/FileDragAndDrop.h"
#include "devicewindow/files/MobileFinderTree.h"

#include "foundation/QuorNSStringPathExtensions.h"
#include "phone/DZDataManager.h"
#include "phone/DZDirectory.h"
#include "phone/DZTreeNames.h"
#include "phone/MFDevice.h"
#include "phone/PhoneFolders.h"
#include "platform/NotificationCenter.h"
#include "platform/gui/PlainText.h"
#include "widgets/BetterSplitView.h"
#include "widgets/ButtonPathPopup.h"
#include "widgets/FileDialogs.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSplitter>
#include <QVBoxLayout>

// The view itself: its widgets, the phone and data manager it follows, its
// buttons and keys. The rows are in MobileFinderViewTree.cpp, the file
// actions in MobileFinderViewActions.cpp, drops and the clipboard in
// MobileFinderViewDrops.cpp.

MobileFinderView::MobileFinderView(QWidget* parent)
    : ToolView(parent)
    , refillTimer_([this] { refillDirtyFolders(); })
    , reloadTimer_([this] { reloadData(true); })
{
    setObjectName(QStringLiteral("MobileFinderView"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* split = new BetterSplitView(this);
    split->setObjectName(QStringLiteral("finderSplit"));
    split->setOrientation(Qt::Vertical);
    split->setChildrenCollapsible(false);
    outer->addWidget(split);

    auto* top = new QWidget(split);
    auto* layout = new QVBoxLayout(top);
    auto* bar = new QHBoxLayout;
    pathPopup_ = new ButtonPathPopup(top);
    pathPopup_->setObjectName(QStringLiteral("finderPath"));
    pathPopup_->setAccessibleName(tr("Folder path"));
    pathPopup_->awakeFromNib();
    bar->addWidget(pathPopup_);
    bar->addStretch(1);
    // The name serves as both the object name and the key in buttons_. updateButtons(),
    // actionButton() and the new-folder shortcut look buttons up by the same string, and an
    // unknown key gives them null, so a renamed button must be renamed there too.
    const auto addButton = [this, top, bar](const char* name, const QString& text, std::function<void()> action) {
        auto* button = new QPushButton(text, top);
        button->setObjectName(QLatin1String(name));
        button->setAccessibleName(text);
        connect(button, &QPushButton::clicked, this, std::move(action));
        bar->addWidget(button);
        buttons_.insert(QLatin1String(name), button);
    };
    addButton("copyToComputer", tr("Copy to Computer"), [this] {
        // An asker set through setAskers() takes the place of the dialog. Either way an empty
        // answer means the choice was cancelled, and nothing is copied.
        const QString folder = askers_.chooseComputerFolder ? askers_.chooseComputerFolder()
                                                            : filedialogs::existingDirectory(this, tr("Copy to"));
        if (!folder.isEmpty())
            copySelectionToComputer(folder);
    });
    addButton("addFiles", tr("Add Files"), [this] {
        const QStringList files = askers_.chooseFilesToAdd ? askers_.chooseFilesToAdd()
                                                           : filedialogs::openFileNames(this, tr("Add Files"));
        if (!files.isEmpty())
            addFiles(files);
    });
    addButton("newFolder", tr("New Folder"), [this] {
        const QString name = askers_.chooseFolderName
                                 ? askers_.chooseFolderName()
                                 : QInputDialog::getText(this, tr("New Folder"), tr("Name of the new folder:"),
                                                         QLineEdit::Normal, tr("untitled folder"));
        // The name is trimmed before the test, so a name of blanks alone counts as a cancelled
        // dialog.
        if (!name.trimmed().isEmpty())
            newFolder(name.trimmed());
    });
    addButton("delete", tr("Delete"), [this] { deleteSelection(); });
    addButton("reload", tr("Reload"), [this] { reload(); });
    layout->addLayout(bar);

    auto* sides = new QSplitter(Qt::Horizontal, top);
    smartFolders_ = new QListWidget(sides);
    smartFolders_->setObjectName(QStringLiteral("smartFolders"));
    smartFolders_->setAccessibleName(tr("Special folders"));
    smartFolders_->setMaximumWidth(200);
    tree_ = new MobileFinderTree(this);
    // The tree is constructed with the view as its argument; adding it here makes the splitter its
    // parent and puts it to the right of the special folders.
    sides->addWidget(tree_);
    tree_->setObjectName(QStringLiteral("finderTree"));
    tree_->setAccessibleName(tr("Phone files"));
    tree_->setColumnCount(4);
    tree_->setHeaderLabels({tr("Name"), tr("Size"), tr("Date"), tr("State")});
    tree_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    tree_->setUniformRowHeights(true);
    tree_->header()->setSectionResizeMode(kNameColumn, QHeaderView::Stretch);
    tree_->header()->setStretchLastSection(false);
    for (int column : {kSizeColumn, kDateColumn, kStateColumn})
        tree_->header()->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    // Key presses for the tree go through eventFilter() first, so the browser's shortcuts win over
    // the tree's own key handling.
    tree_->installEventFilter(this);
    sides->setStretchFactor(0, 0);
    sides->setStretchFactor(1, 1);
    sides->setSizes({150, 500});
    layout->addWidget(sides, 1);
    message_ = new QLabel(top);
    message_->setObjectName(QStringLiteral("finderMessage"));
    // Messages quote file names from the phone. As plain text, a name that contains markup is
    // shown literally instead of being formatted.
    message_->setTextFormat(Qt::PlainText);
    message_->setWordWrap(true);
    layout->addWidget(message_);
    split->addWidget(top);
    auto* place = new ActionMasterPlace(split);
    split->addWidget(place);
    split->setDelegate(place);
    // Only the browser pane takes up extra height; the action pane below keeps its size when the
    // window grows.
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 0);
    setActionPlace(place);

    // Rows can also be expanded by code while the tree is being filled. The filling_ check keeps
    // such an expansion from being taken for a user's wish to open the folder.
    connect(tree_, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* item) {
        if (!filling_)
            openFolder(item->data(0, kPathRole).toString());
    });
    connect(tree_, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem* item) {
        if (item->data(0, kIsFolderRole).toBool())
            openFolder(item->data(0, kPathRole).toString());
    });
    // The current row decides the path shown and the folder that new files go into, so both are
    // refreshed. A mere selection change, connected below, affects only the buttons.
    connect(tree_, &QTreeWidget::currentItemChanged, this, [this] {
        updatePath();
        updateButtons();
    });
    connect(tree_, &QTreeWidget::itemSelectionChanged, this, [this] { updateButtons(); });
    // Enter emits itemActivated without itemClicked, so both signals are connected. Where one
    // click also activates, or on a double click, openFolder() runs more than once for the same
    // path and must tolerate that.
    connect(smartFolders_, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) {
        openFolder(item->data(kSmartFolderRole).toString());
    });
    connect(smartFolders_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        openFolder(item->data(kSmartFolderRole).toString());
    });
    if (QMenu* menu = pathPopup_->pathMenu())
        connect(menu, &QMenu::triggered, this, [this](QAction* action) {
            const QString path = pathPopup_->getPathUntil(action);
            if (!path.isEmpty())
                openFolder(path);
        });
    updateButtons();
}

// The stop flag is shared with the copy workers through a shared_ptr, so a worker that is still
// running can read it after the view is gone.
MobileFinderView::~MobileFinderView()
{
    // Copies from an archive still being made give up and leave nothing.
    stopCopies_->store(true);
    stopListening();
    for (const auto token : reachabilityObservers_)
        platform::NotificationCenter::defaultCenter().removeObserver(token);
}

void MobileFinderView::setup(DeviceWindowController* controller)
{
    setup(controller, getMFDevice());
}

void MobileFinderView::setup(DeviceWindowController* controller, MFDevice* device)
{
    ToolView::setup(controller, device);
    setMFDevice(device);
}

void MobileFinderView::setMFDevice(MFDevice* device)
{
    // This must be worked out before the base class stores the new phone, because getMFDevice()
    // and manager() still answer for the previous one here. Comparing managers as well catches the
    // same phone coming back with a different data manager.
    const bool changed = device != getMFDevice() || manager() != listenedManager_;
    ToolView::setMFDevice(device);
    // Without a listened manager the work goes on even for an unchanged phone, so a manager that
    // appeared after the first call is picked up by a later one.
    if (!changed && listenedManager_)
        return;
    stopListening();
    listenToManager();
    // A phone that goes away takes the actions that reach it along.
    auto& center = platform::NotificationCenter::defaultCenter();
    // The old tokens are removed before new ones are added; otherwise each change of phone would
    // leave observers behind that still react to the earlier phone.
    for (const auto token : reachabilityObservers_)
        center.removeObserver(token);
    reachabilityObservers_.clear();
    // An archive has no connection to lose, so a history device gets no observers.
    if (device && !device->isHistory()) {
        QPointer<MobileFinderView> self(this);
        for (const QString& name : {QStringLiteral("kNotifyMobileDeviceDisconnected"),
                                    QStringLiteral("kNotifyMobileDeviceReconnected")})
            reachabilityObservers_.append(center.addObserver(this, name, device, [self](const platform::Notification&) {
                if (self)
                    self->updateButtons();
            }));
    }
    // These are keyed by phone path, and the same path can exist on the next phone. Files still
    // waiting in pendingCopies_ for a listing of /DCIM on the old phone must not be copied to
    // /DCIM on the new one.
    listingsAsked_.clear();
    pendingCopies_.clear();
    failedListings_.clear();
    updateSmartFolders();
    reloadData(false);
}

DZDataManager* MobileFinderView::manager() const
{
    MFDevice* device = getMFDevice();
    // Null both without a phone and when its data manager is of another type, so callers have to
    // check the result.
    return device ? dynamic_cast<DZDataManager*>(device->dataManager()) : nullptr;
}

void MobileFinderView::listenToManager()
{
    DZDataManager* data = manager();
    if (!data)
        return;
    // Remembered so that stopListening() unregisters from this very manager, even when the phone
    // has since been given another one. Overwriting it without stopListening() first would leave
    // the old registration in place.
    listenedManager_ = data;
    QPointer<MobileFinderView> self(this);
    data->listenForDirectoryEntryUpdateNotifications(this, [self](const platform::Notification& note) {
        if (!self)
            return;
        // A notification without an entry under this key yields an empty pointer, which is ignored
        // below.
        const auto entry =
            note.userInfo.value(dztree::kEntryUpdateNotification).value<std::shared_ptr<DZDirectoryEntry>>();
        if (entry)
            self->entryChanged(entry);
    });
}

// The manager is held by a plain pointer, so it must still exist when this runs. Calling it twice
// does no harm, since the pointer is cleared at the end.
void MobileFinderView::stopListening()
{
    if (listenedManager_)
        listenedManager_->stopListenForDirectoryEntryUpdateNotifications(this);
    listenedManager_ = nullptr;
}

// Tells whether the phone can be changed in principle: a live phone with a tree, not an archive.
// It does not ask whether the phone is lost; updateButtons() adds that test itself.
bool MobileFinderView::canChangePhone() const
{
    // Without a window (the view alone) the phone it was given counts.
    return getMFDevice() && !isHistory() && manager() && (!windowController() || hasDevice());
}

void MobileFinderView::updateSmartFolders()
{
    if (!smartFolders_)
        return;
    // clear() deletes the items, so the selected path is copied out first and its row is made
    // current again below if it comes back. Making it current emits neither itemActivated nor
    // itemClicked, so no folder is opened by the refresh.
    const QListWidgetItem* current = smartFolders_->currentItem();
    const QString currentPath = current ? current->data(kSmartFolderRole).toString() : QString();
    smartFolders_->clear();
    MFDevice* device = getMFDevice();
    if (!device)
        return;
    const DZDataManager* data = manager();
    struct Smart {
        const char* key;
        const char* title;
    };
    // QT_TR_NOOP only marks the titles for translation; tr() looks them up when the row is made.
    // The order matters too: when two kinds resolve to the same folder, the earlier one gives the
    // row its title, so Sounds wins over Ringtones.
    static const Smart kinds[] = {
        {PhoneFolders::kPicturesFolder, QT_TR_NOOP("Pictures")},
        {PhoneFolders::kCameraPhotos, QT_TR_NOOP("Camera")},
        {PhoneFolders::kSoundsFolder, QT_TR_NOOP("Sounds")},
        {PhoneFolders::kVideosFolder, QT_TR_NOOP("Videos")},
        {PhoneFolders::kRingtonesFolder, QT_TR_NOOP("Ringtones")},
        {PhoneFolders::kThemesFolder, QT_TR_NOOP("Themes")},
    };
    QSet<QString> shown;
    for (const Smart& kind : kinds) {
        // On the volume it lies on, as the media tabs take it.
        QString path = device->phoneFolders().getSpecialFolderPath(QLatin1String(kind.key), false, true);
        if (path.isEmpty())
            continue;
        // Brings paths into one form, so that duplicates are recognised: "DCIM/Camera//" becomes
        // "/DCIM/Camera". The length test in the loop below keeps the root "/" from being cut to
        // nothing.
        if (!path.startsWith(QLatin1Char('/')))
            path.prepend(QLatin1Char('/'));
        while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
            path.chop(1);
        // A folder of the model's settings that the phone's listing lacks
        // would open nothing.
        if (shown.contains(path) || (data && data->isKnownToBeMissing(path)))
            continue;
        shown.insert(path);
        auto* item = new QListWidgetItem(tr(kind.title), smartFolders_);
        item->setData(kSmartFolderRole, path);
        item->setToolTip(platform::gui::plainAutoText(path));
        if (path == currentPath)
            smartFolders_->setCurrentItem(item);
    }
}

QPushButton* MobileFinderView::actionButton(const QString& name) const
{
    return buttons_.value(name);
}

void MobileFinderView::updateButtons()
{
    // An archive's files are on this computer; a live phone's only while it
    // is there (the actions themselves say so when called while it is gone).
    const MFDevice* device = getMFDevice();
    // With a lost phone this is false, and so is modify: all five buttons stay visible but
    // disabled. In a history window it is true, modify is false, and only the copy to the computer
    // is visible.
    const bool reachable = isHistory() || (device && !device->isPhoneLost());
    const bool modify = canChangePhone() && reachable;
    const bool selection = tree_ && !tree_->selectedItems().isEmpty();
    // Nothing goes into a folder the phone lists as read-only.
    const auto folder = modify ? targetFolderEntry(QString()) : nullptr;
    // A target that cannot be resolved counts as writable here. Add Files then stays enabled, and
    // addFiles() answers the click with a message asking for a folder.
    const bool writable = !folder || folder->isWriteable();
    const auto set = [this](const char* name, bool visible, bool enabled) {
        if (QPushButton* button = buttons_.value(QLatin1String(name))) {
            button->setVisible(visible);
            button->setEnabled(enabled);
        }
    };
    set("copyToComputer", true, selection && reachable);
    set("addFiles", !isHistory(), modify && writable);
    set("newFolder", !isHistory(), modify && writable);
    set("delete", !isHistory(), modify && selection);
    set("reload", !isHistory(), modify);
}

void MobileFinderView::updatePath()
{
    if (!pathPopup_)
        return;
    const QString folder = currentFolder();
    pathPopup_->setPath(folder);
    // The button shows only the last part: "/DCIM/Camera" reads "Camera", while the root and an
    // empty path read "Phone". The full path is in the tooltip.
    const QString last = lastPathComponent(folder);
    pathPopup_->setText(last.isEmpty() || folder == QLatin1String("/") ? tr("Phone") : last);
    pathPopup_->setToolTip(platform::gui::plainAutoText(folder));
}

void MobileFinderView::activate()
{
    // A history window may have moved to another snapshot meanwhile.
    if (isHistory())
        reloadData(false);
    if (tree_)
        tree_->setFocus(Qt::OtherFocusReason);
    // The root is listed when the view is shown and its status is not up to date. A snapshot is
    // left out because there is no phone to read it from.
    if (DZDataManager* data = manager(); data && data->root() && data->root()->status() != dztree::kUpToDate
                                          && !isHistory())
        openFolder(data->root()->fullExternalPath());
    updateButtons();
}

void MobileFinderView::deactivate()
{
    // A rebuild still waiting for its delay after reload() is dropped, and activate() does not
    // start this timer again.
    reloadTimer_.stop();
}

QString MobileFinderView::stateInfo() const
{
    return currentFolder();
}

void MobileFinderView::processStateInfo(const QString& rest)
{
    // Only the text before the first tab is taken as the folder: "/DCIM\tmore" opens "/DCIM". An
    // empty first field leaves the current folder as it is.
    const QString path = rest.section(QLatin1Char('\t'), 0, 0);
    if (!path.isEmpty())
        openFolder(path);
}

void MobileFinderView::keyPressEvent(QKeyEvent* event)
{
    // Keys that arrive at the view itself are handled as if the tree had received them, so the
    // shortcuts work in both cases; what the filter declines goes to the base class.
    if (!eventFilter(tree_, event))
        ToolView::keyPressEvent(event);
}

bool MobileFinderView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != tree_ || event->type() != QEvent::KeyPress)
        return ToolView::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    // Enter on the number pad carries KeypadModifier. Without masking it out, that key would count
    // as modified and be turned away before the switch below.
    const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
    if (key->matches(QKeySequence::Copy)) {
        copyToClipboard();
        return true;
    }
    if (key->matches(QKeySequence::Paste)) {
        copyFromClipboard();
        return true;
    }
    if (key->key() == Qt::Key_N && mods == (Qt::ControlModifier | Qt::ShiftModifier)) {
        // Going through the button keeps its conditions: the shortcut does nothing while New
        // Folder is disabled, yet the key is still consumed.
        if (QPushButton* button = buttons_.value(QStringLiteral("newFolder")); button && button->isEnabled())
            button->click();
        return true;
    }
    // Copy, paste and new folder had to be tested before this point, as they use modifiers. Other
    // combinations, such as Shift with an arrow to extend the selection, are left to the tree.
    if (mods != Qt::NoModifier)
        return false;
    switch (key->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (QTreeWidgetItem* item = tree_->currentItem(); item && item->data(0, kIsFolderRole).toBool()) {
            openFolder(item->data(0, kPathRole).toString());
            return true;
        }
        // Enter on a file is passed on to the tree; on a folder it is consumed above, so the tree
        // does not activate the row as well.
        return false;
    // The key is consumed only if goUp() reports success. Delete is consumed even when
    // deleteSelection() refuses or the user declines.
    case Qt::Key_Backspace: return goUp();
    case Qt::Key_Delete: deleteSelection(); return true;
    case Qt::Key_F5: reload(); return true;
    default: return false;
    }
}
