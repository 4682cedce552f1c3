/*
 * Builds the organizer's SMS mailbox: a folder tree on the left, a message table above a reading
 * pane on the right, and a button row below. The constructor creates the widgets and dialogs,
 * awakeFromNib hooks up notices, and setup fits the view to one device. Sync and new-message
 * notices lead to scheduleReload and then reloadData, which rebuilds the node tree postfachNode_
 * from the SMS storage and carries the old expansion and selection over. The selected folder then
 * decides what the message table shows. The storage pointer and the device may both be null, and
 * the code checks for that before using them.
 */
#include "organizer/sms/OrganizerFullSMSView.h"

#include "organizer/OrganizerLog.h"
#include "organizer/sms/OrganizerFullSMSShared.h"
#include "organizer/sms/SMSComposeMakers.h"
#include "organizer/sms/SMSMailboxKeys.h"
#include "organizer/sms/SMSTextFiles.h"
#include "organizer/tables/OrganizerViewProtocol.h"

#include "devicewindow/DeviceWindowController.h"
#include "foundation/FormattingUtil.h"
#include "jobs/JobNames.h"
#include "jobs/QVActionMachine.h"
#include "kestrova/views/SLTMessageView.h"
#include "phone/DZDataManager.h"
#include "phone/FilesMirror.h"
#include "phone/MFDevice.h"
#include "phone/OrganizerArchive.h"
#include "phonejobs/ActionSMSKitDelete.h"
#include "platform/Exception.h"
#include "platform/FileIO.h"
#include "platform/Localization.h"
#include "platform/NotificationCenter.h"
#include "platform/PropertyList.h"
#include "platform/UserDefaults.h"
#include "platform/gui/Animation.h"
#include "platform/gui/Images.h"
#include "syncmodel/QVSmsElem.h"
#include "syncmodel/QVSyncElemList.h"
#include "syncmodel/SmsRecordKeys.h"
#include "syncmodel/SmsRecords.h"
#include "widgets/BetterSplitView.h"
#include "widgets/FooterToolBarView.h"
#include "widgets/NSScaledImageButton.h"
#include "widgets/SelectToolViewList.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QTreeWidgetItemIterator>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

using fullsmsview::format;
using fullsmsview::key;
using fullsmsview::kMessageDragFolder;

// The two timers only get their callbacks here and stay idle until something starts them:
// firstCheckTimer_ from reloadData, reloadTimer_ from scheduleReload.
OrganizerFullSMSView::OrganizerFullSMSView(QWidget* parent)
    : OrganizerTableView(parent)
    , deleteToDoList_(std::make_shared<QVariantList>())
{
    setObjectName(QStringLiteral("OrganizerFullSMSView"));
    firstCheckTimer_.setCallback([this] { doFirstCheckSMS(); });
    reloadTimer_.setCallback([this] { reloadData(); });
    buildInterface();
    buildSheets();
    installCommands();
}

OrganizerFullSMSView::~OrganizerFullSMSView()
{
    stopFollowingDeleteJobs();
    // The address of postfachNode_ serves as the observer's identity, the same one awakeFromNib
    // registers with. The registered callback captures this, so it has to be gone before the
    // object is.
    platform::NotificationCenter::defaultCenter().removeObserver(&postfachNode_);
    // The tree is a child widget, which Qt deletes only after this destructor body and the members
    // are finished. Cutting the link keeps it from asking a half-destroyed data source for rows.
    if (postfachList_)
        postfachList_->setDataSource(nullptr);
}

// ---- Interface

void OrganizerFullSMSView::buildInterface()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    verticalSplit_ = new BetterSplitView(this);
    verticalSplit_->setObjectName(QStringLiteral("verticalSplit"));
    verticalSplit_->setOrientation(Qt::Horizontal);

    postfachList_ = new PostfachOutlineView(verticalSplit_);
    postfachList_->setObjectName(QStringLiteral("postfachList"));
    postfachList_->setAccessibleName(platform::localizedString(QStringLiteral("SMSFolders")));
    postfachList_->setDataSource(this);
    verticalSplit_->addWidget(postfachList_);

    horizontalSplit_ = new BetterSplitView(verticalSplit_);
    horizontalSplit_->setObjectName(QStringLiteral("horizontalSplit"));
    horizontalSplit_->setOrientation(Qt::Vertical);
    auto* items = new QVElemTableView(horizontalSplit_);
    items->setObjectName(QStringLiteral("itemsView"));
    items->setAccessibleName(platform::localizedString(QStringLiteral("SMSMessages")));
    setUpMessageColumns(*items);
    setItemsView(items);
    horizontalSplit_->addWidget(items);

    messageScroll_ = new QScrollArea(horizontalSplit_);
    messageScroll_->setObjectName(QStringLiteral("messageScroll"));
    messageScroll_->setWidgetResizable(true);
    // Tab goes to the message's text, not to the area around it (which
    // would show no focus).
    messageScroll_->setFocusPolicy(Qt::NoFocus);
    // Created without a parent because setWidget below hands the ownership to the scroll area.
    messageView_ = new SLTMessageView;
    messageView_->setObjectName(QStringLiteral("messageView"));
    messageView_->setAccessibleName(platform::localizedString(QStringLiteral("SMSReadingPane")));
    messageScroll_->setWidget(messageView_);
    horizontalSplit_->addWidget(messageScroll_);
    verticalSplit_->addWidget(horizontalSplit_);
    // Only the right-hand side, index 1, has a stretch factor, so extra window width goes to the
    // messages and the folder column keeps its 180.
    verticalSplit_->setStretchFactor(1, 1);
    verticalSplit_->setSizes({180, 540});
    horizontalSplit_->setSizes({260, 200});
    verticalSplit_->setDelegate(this);
    horizontalSplit_->setDelegate(this);
    layout->addWidget(verticalSplit_, 1);

    // The button row under the panes.
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(6, 3, 6, 3);
    // The action string does double duty as object name and as the action sent to this view, so
    // renaming one of them means renaming the method or validation case behind it too. The tooltip
    // is also the accessible name, as the buttons show only a picture.
    auto button = [this, bar](const char* action, const char* image, const char* tip) {
        auto* made = new NSScaledImageButton(this);
        made->setObjectName(QLatin1String(action));
        made->setImageName(QLatin1String(image));
        made->setActionName(QLatin1String(action));
        made->setTarget(this);
        made->setToolTip(platform::localizedString(QLatin1String(tip)));
        made->setAccessibleName(made->toolTip());
        made->setFixedSize(28, 24);
        bar->addWidget(made);
        return made;
    };
    refreshButton_ = button("sms_Recieve", "UpdateWithPhone", "SMSUpdateTip");
    button("sms_New", "SMS", "SMSNewTip");
    button("sms_Reply", "SMS-Inbox", "SMSReplyTip");
    button("sms_Forward", "SMS-Outbox", "SMSForwardTip");
    bar->addStretch(1);
    button("addNewFolder", "Add", "SMSNewFolderTip");
    button("removeSelected", "Remove", "SMSRemoveTip");
    layout->addLayout(bar);

    boxContextMenu_ = new QMenu(this);
    QAction* empty = boxContextMenu_->addAction(platform::localizedString(QStringLiteral("SMSEmptyTrashMenu")));
    empty->setObjectName(QStringLiteral("emptyTrash"));
    connect(empty, &QAction::triggered, this, [this] { emptyTrash(); });
    postfachList_->setBoxContextMenu(boxContextMenu_);

    connect(postfachList_, &PostfachOutlineView::folderSelectionChanged, this, [this] { postfachSelectChanged(); });
    // A double click opens a message for editing only in the draft folder of a connected phone.
    // The node is tested first because nothing may be selected.
    connect(items, &QAbstractItemView::doubleClicked, this, [this] {
        if (PostfachNodeEntry* node = selectedNode(); node && node->nodeIdent() == kDraft && isConnectedPhone())
            sms_NewWithDraft();
    });

    // Binds a key to a member function but asks validateAction first, so a key obeys the same rule
    // as a named action and beeps when it is refused. The action name is worked out from the key:
    // Ctrl+Shift+F matches neither test and therefore becomes sms_Forward. A further shortcut
    // would get that name as well unless it has its own case here.
    auto shortcut = [this](const QKeySequence& keys, void (OrganizerFullSMSView::*slot)()) {
        auto* action = new QAction(this);
        action->setShortcut(keys);
        // The keys act only while the focus is in this view or one of its children, which leaves
        // them free for other parts of the window.
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        connect(action, &QAction::triggered, this, [this, slot, keys] {
            const QString name = keys == QKeySequence(Qt::CTRL | Qt::Key_N) ? QStringLiteral("sms_New")
                : keys == QKeySequence(Qt::CTRL | Qt::Key_R)                ? QStringLiteral("sms_Reply")
                                                                            : QStringLiteral("sms_Forward");
            if (validateAction(name))
                (this->*slot)();
            else
                platform::gui::beep();
        });
        addAction(action);
    };
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_N), &OrganizerFullSMSView::sms_New);
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_R), &OrganizerFullSMSView::sms_Reply);
    shortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F), &OrganizerFullSMSView::sms_Forward);
    setTabOrder(postfachList_, items);
}

// Both dialogs are built once and reused. Their buttons call done with 1 or 0, and the result
// arrives through the finished signal, so showing them needs no blocking loop. Escape ends in the
// same place with 0, because QDialog turns it into a rejection.
void OrganizerFullSMSView::buildSheets()
{
    // The new-folder sheet.
    newFolderDialog_ = new QDialog(this, Qt::Sheet);
    newFolderDialog_->setObjectName(QStringLiteral("newFolderDialog"));
    newFolderDialog_->setWindowModality(Qt::WindowModal);
    {
        auto* layout = new QVBoxLayout(newFolderDialog_);
        layout->addWidget(new QLabel(platform::localizedString(QStringLiteral("SMSNewFolderTitle")), newFolderDialog_));
        folderNewName_ = new QLineEdit(newFolderDialog_);
        folderNewName_->setObjectName(QStringLiteral("folderNewName"));
        folderNewName_->setAccessibleName(platform::localizedString(QStringLiteral("SMSNewFolderTitle")));
        layout->addWidget(folderNewName_);
        auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, newFolderDialog_);
        box->button(QDialogButtonBox::Ok)->setText(platform::localizedString(smsmailbox::kOK));
        box->button(QDialogButtonBox::Cancel)->setText(platform::localizedString(smsmailbox::kCancel));
        connect(box, &QDialogButtonBox::accepted, newFolderDialog_, [this] { newFolderDialog_->done(1); });
        connect(box, &QDialogButtonBox::rejected, newFolderDialog_, [this] { newFolderDialog_->done(0); });
        layout->addWidget(box);
        connect(newFolderDialog_, &QDialog::finished, this, [this](int code) { addNewFolderEnded(code); });
    }
    // The delete warning.
    removeSMSDialog_ = new QDialog(this, Qt::Sheet);
    removeSMSDialog_->setObjectName(QStringLiteral("removeSMSDialog"));
    removeSMSDialog_->setWindowModality(Qt::WindowModal);
    {
        auto* layout = new QVBoxLayout(removeSMSDialog_);
        warnMessage_ = new QLabel(removeSMSDialog_);
        warnMessage_->setObjectName(QStringLiteral("warnMessage"));
        // Plain text keeps a folder name or other inserted text that looks like markup from being
        // rendered as such.
        warnMessage_->setTextFormat(Qt::PlainText);
        warnMessage_->setWordWrap(true);
        layout->addWidget(warnMessage_);
        dontShowAgain_ = new QCheckBox(platform::localizedString(QStringLiteral("SMSDontShowAgain")), removeSMSDialog_);
        dontShowAgain_->setObjectName(QStringLiteral("dontShowAgain"));
        layout->addWidget(dontShowAgain_);
        auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, removeSMSDialog_);
        box->button(QDialogButtonBox::Ok)->setText(platform::localizedString(smsmailbox::kOK));
        box->button(QDialogButtonBox::Cancel)->setText(platform::localizedString(smsmailbox::kCancel));
        // Cancel is the default button, so a hasty Return does not delete anything.
        box->button(QDialogButtonBox::Cancel)->setDefault(true);
        connect(box, &QDialogButtonBox::accepted, removeSMSDialog_, [this] { removeSMSDialog_->done(1); });
        connect(box, &QDialogButtonBox::rejected, removeSMSDialog_, [this] { removeSMSDialog_->done(0); });
        layout->addWidget(box);
        connect(removeSMSDialog_, &QDialog::finished, this, [this](int code) {
            // The request is copied and the member emptied before the handler runs. A cancelled
            // request thus leaves nothing behind, and the handler may store a new one without it
            // being wiped afterwards.
            const QVariantMap request = pendingRequest_;
            pendingRequest_.clear();
            removeMsgEnded(code, request);
        });
    }
}

void OrganizerFullSMSView::awakeFromNib()
{
    auto& defaults = platform::UserDefaults::standard();
    // Registers the warning as switched on only when no value exists yet, so a choice the user has
    // already made stays in force.
    if (!defaults.contains(smsmailbox::kPrefShowDeleteMsgWarn))
        defaults.registerDefaults({{smsmailbox::kPrefShowDeleteMsgWarn, true}});
    setSyncProperty(kSMSProperty);
    OrganizerTableView::awakeFromNib();
    postfachList_->awakeFromNib();
    verticalSplit_->awakeFromNib();
    horizontalSplit_->awakeFromNib();
    auto& center = platform::NotificationCenter::defaultCenter();
    // Removing first makes a repeated call harmless: without it a second run would leave two
    // observers and every notice would be handled twice.
    center.removeObserver(&postfachNode_);
    center.addObserver(&postfachNode_, key(OrganizerArchive::kNotifyNewSMS), nullptr,
                       [this](const platform::Notification& notification) {
                           // The sender is tested for null as well, since a notice without a
                           // sender would otherwise equal a view without a device and cause a
                           // reload.
                           if (notification.sender && notification.sender == getMFDevice())
                               scheduleReload();
                       });
    itemsView()->setPBTypes({}, false);
    itemsView()->setSelectionMode(QAbstractItemView::ExtendedSelection);
}

void OrganizerFullSMSView::setup(DeviceWindowController* controller, MFDevice* device, OrganizerViewProtocol* organizer)
{
    OrganizerTableView::setup(controller, device, organizer);
    // A fresh list rather than a cleared one: whoever still shares the old list keeps its
    // contents, and nothing queued for the earlier device carries over to this one.
    deleteToDoList_ = std::make_shared<QVariantList>();
    // A missing storage is reported but does not stop the setup. reloadData then shows just the
    // two root headings.
    if (!smsStorage()) {
        qCInfo(lcOrganizer) << "SMS mailbox without an SMS storage";
        platform::gui::beep();
    }
    QVElemTableView* items = itemsView();
    items->setDragEnabled(true);
    items->setAcceptDrops(false);
    items->setDragDropMode(QAbstractItemView::DragOnly);
    // A history device is a stored state without a phone behind it, so there is nothing to refresh
    // and its folders can be neither dragged nor dropped on. Messages can still be dragged out of
    // the table in both cases.
    if (isHistoryDevice()) {
        refreshButton_->hide();
        postfachList_->setAcceptDrops(false);
        postfachList_->setDragEnabled(false);
    } else {
        refreshButton_->show();
        postfachList_->setDragEnabled(true);
        postfachList_->setAcceptDrops(true);
        postfachList_->setDragDropMode(QAbstractItemView::DragDrop);
        postfachList_->setDropIndicatorShown(true);
    }
    showContact(-1);
}

void OrganizerFullSMSView::activate()
{
    active_ = true;
    OrganizerTableView::activate();
}

// Data is emptied before each widget reloads, so that tree and table redraw from empty lists. With
// postfachNode_ empty, the next reloadData finds no old states and behaves like a first build.
// Stopping the timer keeps the first phone check from starting after the view has been left.
void OrganizerFullSMSView::deactivate()
{
    active_ = false;
    firstCheckTimer_.stop();
    postfachNode_.clear();
    smsListEntrys_.clear();
    hasShownFolder_ = false;
    postfachList_->reloadNodes(postfachNode_);
    itemsView()->reloadData();
    OrganizerTableView::deactivate();
}

void OrganizerFullSMSView::organizerSyncDone(const platform::Notification& notification)
{
    // Only an update of this view's own SMS data fetches the storage again, and it does so before
    // the reload that reads it. The buttons are revalidated after any sync notice.
    if (isOwnDataUpdate(notification, kSMSProperty)) {
        fetchSyncElemsList();
        if (OrganizerViewProtocol* organizer = organizerView())
            organizer->reloadData();
        scheduleReload();
    }
    revalidateButtons();
}

void OrganizerFullSMSView::scheduleReload()
{
    // A read ends with several notices (the data update, the new message);
    // the view is built again once for all of them.
    if (!reloadTimer_.isActive())
        reloadTimer_.start(0);
}

// The fetch has to come first, because reloadData only reads the list that is already there.
void OrganizerFullSMSView::updateContent()
{
    fetchSyncElemsList();
    reloadData();
}

// Can be null, so callers test the result before use.
QVSyncElemList* OrganizerFullSMSView::smsStorage() const
{
    return syncElemsList();
}

// Having a device is not enough: a history device is also an MFDevice, but no phone can be reached
// through it.
bool OrganizerFullSMSView::isConnectedPhone() const
{
    return getMFDevice() && !isHistoryDevice();
}

void OrganizerFullSMSView::markArchiveChanged()
{
    MFDevice* device = getMFDevice();
    if (OrganizerArchive* archive = device ? device->archive() : nullptr)
        archive->setArchiveChanged();
}

void OrganizerFullSMSView::revalidateButtons()
{
    ValidateScaledImageButtons(this);
}

// ---- The tree

OrganizerFullSMSView::Node OrganizerFullSMSView::addToBpxList(const Sms& box, const QVSyncElemList& storage,
                                                              bool trashed)
{
    (void)trashed;
    // The name ties the folder to its messages, as folderEntries looks them up by it, while the
    // number decides the icon and which root the folder belongs under.
    const QString name = box->typeName();
    const int number = box->intBoxIsLocal();
    Node node = PostfachNodeEntry::allocPostfachNodeEntry(name, false, number <= kLastPhoneFolder);
    node->setNodeIdent(number);
    // Two less than the row height leaves a small margin; a row of 18 gives an icon of 16.
    const double height = postfachList_->rowHeight() - 2;
    switch (number) {
    case kInbox:
        node->setNodeIconNamed(smsmailbox::kImageInbox, height);
        break;
    case kSent:
        node->setNodeIconNamed(smsmailbox::kImageOutbox, height);
        break;
    case kDraft:
        node->setNodeIconNamed(smsmailbox::kImageDraft, height);
        break;
    // The trash is the one folder with a second picture, for its full state.
    case kTrash:
        node->setNodeIconNamed(smsmailbox::kImageTrash, height);
        node->setAlternateIconNamed(smsmailbox::kImageTrashFull, height);
        break;
    // Every number without a case of its own, such as that of a user's folder, gets the plain
    // folder icon.
    default:
        node->setNodeIconNamed(smsmailbox::kImageFolder, height);
        break;
    }
    node->setFileList(smsrecord::folderEntries(storage, name));
    return node;
}

OrganizerFullSMSView::Node OrganizerFullSMSView::trashNode() const
{
    // Looks only at the direct children of the first root, the phone. It therefore works during a
    // rebuild only once postfachNode_ holds the new roots and the phone's folders have been added.
    if (postfachNode_.empty())
        return nullptr;
    for (const Node& node : postfachNode_.front()->subNodes())
        if (node->nodeIdent() == kTrash)
            return node;
    return nullptr;
}

OrganizerFullSMSView::Node OrganizerFullSMSView::findNode(const QString& name) const
{
    // Searches depth first, testing a node before its children and the phone root before the local
    // one. When two folders share a name, the first in that order is returned. A std::function is
    // used so that the lambda can call itself.
    std::function<Node(const std::vector<Node>&)> search = [&](const std::vector<Node>& nodes) -> Node {
        for (const Node& node : nodes) {
            // Root headings never match, so a folder that happens to be named like a heading is
            // still found, but their children are searched.
            if (!node->isBasisRoot() && node->nodeName() == name)
                return node;
            if (Node found = search(node->subNodes()))
                return found;
        }
        return nullptr;
    };
    return search(postfachNode_);
}

// Returns a borrowed pointer to the first selected node, or null. The nodes are owned through
// postfachNode_, so don't keep the pointer across a reloadData or deactivate.
PostfachNodeEntry* OrganizerFullSMSView::selectedNode() const
{
    const QList<QTreeWidgetItem*> selected = postfachList_->selectedItems();
    return selected.isEmpty() ? nullptr : postfachList_->nodeForItem(selected.first());
}

void OrganizerFullSMSView::reloadData()
{
    // This run covers whatever a pending reload would have done, so a direct call also cancels the
    // scheduled one.
    reloadTimer_.stop();
    // The states by node name: expanded, selected.
    QHash<QString, std::pair<bool, bool>> states;
    const bool hadTree = !postfachNode_.empty();
    if (hadTree) {
        // The states must be read before the old nodes are released below. They are kept by name
        // because the rebuild creates new node objects; folders with the same name share one
        // entry, and the last one visited wins.
        for (QTreeWidgetItemIterator it(postfachList_); *it; ++it) {
            const PostfachNodeEntry* node = postfachList_->nodeForItem(*it);
            if (node)
                states.insert(node->nodeName(), {(*it)->isExpanded(), (*it)->isSelected()});
        }
    }
    postfachNode_.clear();

    Node phone = PostfachNodeEntry::allocPostfachNodeEntry(smsmailbox::kRootPhone, true, true);
    Node local = PostfachNodeEntry::allocPostfachNodeEntry(smsmailbox::kRootLocal, true, true);
    // Set before the folders are added, because trashNode reads this member. The nodes are shared,
    // so folders added to phone and local later show up here too.
    postfachNode_ = {phone, local};
    if (QVSyncElemList* storage = smsStorage()) {
        // Trashed folders wait in this list because the storage may deliver them before the trash
        // itself. With the order Inbox, a trashed folder, Trash, the second one is attached only
        // after the loop, when its parent exists.
        std::vector<Sms> trashed;
        for (const Sms& box : smsrecord::boxEntries(*storage)) {
            if (box->typeString() == key(smsrecord::kBoxListTrashedType)) {
                trashed.push_back(box);
                continue;
            }
            Node node = addToBpxList(box, *storage, false);
            (node->nodeIdent() <= kLastPhoneFolder ? phone : local)->addSubNode(node);
        }
        // Trashed folders under the trash; without one, back among the local
        // folders, so that nothing disappears from view.
        const Node trash = trashNode();
        for (const Sms& box : trashed)
            (trash ? trash : local)->addSubNode(addToBpxList(box, *storage, true));
    }

    // Stays in force until the function returns. Otherwise each selection change during the
    // rebuild would call postfachSelectChanged with the tree half restored.
    const QSignalBlocker quiet(postfachList_);
    postfachList_->reloadNodes(postfachNode_);
    if (!states.isEmpty()) {
        QTreeWidgetItem* selected = nullptr;
        for (QTreeWidgetItemIterator it(postfachList_); *it; ++it) {
            const PostfachNodeEntry* node = postfachList_->nodeForItem(*it);
            // A folder that was not there before has no entry and starts collapsed and unselected.
            // If the phone root was open with Inbox selected and a folder Work arrives, the root
            // reads true/false, Inbox false/true, and Work falls back to false/false.
            const auto state = node ? states.value(node->nodeName(), {false, false}) : std::pair{false, false};
            (*it)->setExpanded(state.first);
            if (state.second)
                selected = *it;
        }
        // Nothing chosen before (an empty storage has no folders): the first
        // phone folder, as on the first build.
        postfachList_->selectRow(selected ? postfachList_->rowForItem(selected) : 1);
    } else {
        // First build: both root headings are opened, then row 1 is selected, since row 0 is the
        // phone heading itself.
        for (int row = int(postfachNode_.size()) - 1; row >= 0; --row)
            if (QTreeWidgetItem* item = postfachList_->itemForNode(postfachNode_[size_t(row)].get()))
                item->setExpanded(true);
        postfachList_->selectRow(1);
    }

    // Starts the delayed first check only for a visible view of a connected phone. The isActive
    // test matters because reloads can follow each other quickly, and each would otherwise push
    // the check further back.
    if (!didFirstConnect_ && isConnectedPhone() && isVisible() && !firstCheckTimer_.isActive())
        firstCheckTimer_.start(smsmailbox::kFirstCheckDelay);
    itemsView()->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Called by hand because the tree's signals are blocked; without it the message table would go
    // on showing entries of the old nodes.
    postfachSelectChanged();
    revalidateButtons();
    OrganizerTableView::reloadData();
    fitFolderTree();
}

void OrganizerFullSMSView::doFirstCheckSMS()
{
    if (didFirstConnect_)
        return;
    // Set before the conditions are tested, so an attempt that ends early below also counts and
    // reloadData does not start the timer again.
    didFirstConnect_ = true;
    // Reading from the phone makes sense only for a live device that can process the SMS database
    // and has not synced it yet.
    MFDevice* device = getMFDevice();
    if (!device || device->isHistory() || !device->canProcessDB(kSMSProperty)
        || device->wasDatabaseSynced(kSMSProperty))
        return;
    // The cast gives null both for a missing manager and for one of another type, and in either
    // case the check ends quietly.
    auto* manager = dynamic_cast<DZDataManager*>(dataManager());
    if (!manager)
        return;
    // No job means that no update was started, so there is no progress to show.
    if (const DZDataManager::Job job = manager->updateOrganizerDataOfType(kSMSProperty, 1, false))
        addFeedBackToMaster(job);
}
