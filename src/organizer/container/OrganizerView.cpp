/*
 * Shows a phone's organizer: a switch list on the left, the current page and a footer line on the
 * right. setup builds the rows from what the device offers and opens one of them. switchToView
 * makes a page when it is first needed, keeps it in pages_ and moves the activation from the old
 * page to the new. The view also answers its pages' questions (footer, active pane, sync state)
 * and runs the sync sheets. install has to fill the makers before setup, which leaves out the SMS
 * and sync rows when their makers are empty.
 */
#include "organizer/container/OrganizerView.h"

#include "organizer/OrganizerLog.h"
#include "organizer/bookmarks/OrganizerBookmarksView.h"
#include "organizer/contacts/ContactStore.h"
#include "organizer/contacts/OrganizerContactsView.h"
#include "organizer/container/TrashImageButton.h"
#include "organizer/events/OrganizerEventsView.h"
#include "organizer/notes/OrganizerNotesView.h"
#include "organizer/sms/AdressToken.h"
#include "organizer/sms/NewSMSNotifyHdlr.h"
#include "organizer/sms/OrganizerFullSMSView.h"
#include "organizer/sms/OrganizerNewSMSController.h"
#include "organizer/sms/SMSWidgetClasses.h"
#include "organizer/syncview/OrganizerSyncView.h"
#include "organizer/tables/OrganizerTableView.h"

#include "device/MFDeviceInfo.h"
#include "devicewindow/DeviceWindowCenters.h"
#include "devicewindow/DeviceWindowController.h"
#include "devicewindow/DeviceWindowKeys.h"
#include "devicewindow/DeviceWindowMakers.h"
#include "devicewindow/TimeController.h"
#include "foundation/FormattingUtil.h"
#include "foundation/QuorvalisDebugging.h"
#include "phone/DZDataManager.h"
#include "phone/MFDevice.h"
#include "phone/SyncEnvironment.h"
#include "platform/Localization.h"
#include "platform/gui/Animation.h"
#include "platform/gui/Images.h"
#include "sync/SyncEngineHandler.h"
#include "widgets/SelectToolViewList.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <utility>

namespace {

const QString kTitleOrganizer = QStringLiteral("TitleOrganizer");
const QString kHistoryTitle = QStringLiteral("%@ - Organizer");
const QString kServiceNotInUSB = QStringLiteral("ServiceNotInUSB");
const QString kServiceNotAvailable = QStringLiteral("ServiceNotAvailable");
const QString kEventsTasksLabel = QStringLiteral("EventsTasks");
const QString kSMSLabel = QStringLiteral("SMSMailbox");
const QString kSyncManagerLabel = QStringLiteral("SyncSettings");
const QString kConflictActiveText = QStringLiteral("SyncConflictActiveEngine");
const QString kConflictInactiveText = QStringLiteral("SyncConflictInactiveEngine");
const QString kAskForSyncText = QStringLiteral("AskForSyncWhileActive");
const QString kDontAskAgain = QStringLiteral("DontAskAgain");
const QString kSwitchSyncOff = QStringLiteral("SwitchSyncOff");
const QString kUseLastState = QStringLiteral("UseLastOrganizerState");
const QString kIgnore = QStringLiteral("Ignore");
const QString kUpdatePhone = QStringLiteral("UpdatePhoneNow");
const QString kCancel = QStringLiteral("Cancel");
const QString kBundle = QStringLiteral("program");
const QString kSheetTagProperty = QStringLiteral("tag");

// The pages resize with the content area.
class OrganizerContentArea : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // Hidden pages are resized too, so a page already has the right size when it is shown again.
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        for (QObject* child : children())
            if (auto* widget = qobject_cast<QWidget*>(child); widget && !widget->isWindow())
                widget->setGeometry(rect());
    }
};

// One row of the switch list: the page's identifier, the name of its image and the key of its
// label, which is localized when the row is built.
struct RowKind {
    QString identifier;
    QString image;
    QString label;
};

} // namespace

OrganizerView::OrganizerView(QWidget* parent) : ToolView(parent)
{
    setObjectName(QStringLiteral("OrganizerView"));
    inProgressTimer_.setCallback([this] { inProgressIdle(); });
    reloadTimer_.setCallback([this] { reloadData(); });
    // Builds at most one of the two pages per turn. If the sync page is due and gets made, the
    // timer starts again for the messages; if it cannot be made, the messages follow at once.
    // exchange clears the flag, so the second turn goes straight to the messages.
    servicePagesTimer_.setCallback([this] {
        // The sync settings first; the messages on the turn after.
        const bool syncPageDue = std::exchange(syncPageDue_, false);
        if (syncPageDue && !isHistory() && !pages_.value(organizerpages::kSyncManager) && loadSynManagerView()) {
            if (!pages_.value(organizerpages::kSMS))
                servicePagesTimer_.start(0);
            return;
        }
        loadFullSMSView();
    });
    buildInterface();
    installShortcuts();
}

OrganizerView::~OrganizerView()
{
    // The callbacks capture this, so the timers stop before anything they use is taken apart.
    inProgressTimer_.stop();
    reloadTimer_.stop();
    servicePagesTimer_.stop();
    if (watchedWindow_)
        watchedWindow_->removeEventFilter(this);
    // The pages go with this view; the list must not reach them meanwhile.
    if (list_) {
        list_->removeAllIdentSlaveDrawInfos();
        list_->removeAllIdentSlaveTracking();
    }
    if (windowController())
        windowController()->setSyncConflictDecision({});
    // The pages go while their container still answers them; the panel may
    // live in the window.
    for (const QPointer<ToolView>& page : std::as_const(pages_))
        delete page.data();
    // A page deleted earlier by someone else has a null QPointer, and deleting null does nothing.
    pages_.clear();
    // displayUpdateInfo moves the panel into the window. From then on it is no longer deleted
    // along with this view's children, so it has to go here.
    if (updateInfo_ && updateInfo_->parentWidget() != this)
        delete updateInfo_;
}

// ---- The interface

QDialog* OrganizerView::makeSheet(const QString& name, const QString& text, const QList<QPair<QString, int>>& buttons)
{
    // Sheets are built once, hidden, and run again whenever they are needed, so state such as a
    // ticked box survives from one run to the next.
    auto* sheet = new QDialog(this, Qt::Sheet);
    sheet->setObjectName(name);
    sheet->setWindowModality(Qt::WindowModal);
    auto* layout = new QVBoxLayout(sheet);
    auto* label = new QLabel(platform::localizedString(text), sheet);
    label->setWordWrap(true);
    layout->addWidget(label);
    // The sheet's name decides: the ask-for-sync sheet alone gets the check box, which
    // canSyncThisProperty reads after the run.
    if (name == QStringLiteral("askSyncSheet")) {
        dontAskAgain_ = new QCheckBox(platform::localizedString(kDontAskAgain), sheet);
        dontAskAgain_->setObjectName(QStringLiteral("dontAskAgain"));
        layout->addWidget(dontAskAgain_);
    }
    auto* box = new QDialogButtonBox(sheet);
    for (const auto& [title, tag] : buttons) {
        // ActionRole buttons neither accept nor reject a dialog by themselves; the sheet ends
        // through the clicked connection below. The object name is the untranslated key, the same
        // in every language.
        QPushButton* button = box->addButton(platform::localizedString(title), QDialogButtonBox::ActionRole);
        button->setObjectName(title);
        button->setProperty(qPrintable(kSheetTagProperty), tag);
        // The sheet ends with the button's tag.
        connect(button, &QPushButton::clicked, sheet, [sheet, tag = tag] { sheet->done(tag); });
    }
    layout->addWidget(box);
    sheet->hide();
    return sheet;
}

void OrganizerView::buildInterface()
{
    list_ = new SelectToolViewList(this);
    list_->setObjectName(QStringLiteral("syncTypeSwitchList"));
    list_->setAccessibleName(QStringLiteral("Organizer pages"));
    list_->setWidthFittingLabels(180);
    // Reports a choice made in the list. Code that changes pages calls switchToView itself.
    connect(list_, &SelectToolViewList::action, this, [this] { switchSyncType(); });

    trashButton_ = new TrashImageButton(this);
    trashButton_->setImageName(QStringLiteral("Trash"));
    trashButton_->setFixedSize(64, 48);
    trashButton_->setTarget(this);
    trashButton_->setActionName(QStringLiteral("openOrganizerTrash"));

    content_ = new OrganizerContentArea(this);
    content_->setObjectName(QStringLiteral("contentArea"));
    // A child of the content area like the pages, so it is resized with them. setup shows it when
    // the device gives no rows.
    notAvailable_ = new QWidget(content_);
    notAvailable_->setObjectName(QStringLiteral("notAvailablePage"));
    notAvailableMessage_ = new QLabel(notAvailable_);
    notAvailableMessage_->setObjectName(QStringLiteral("notAvailableMessage"));
    notAvailableMessage_->setTextFormat(Qt::PlainText);
    notAvailableMessage_->setAlignment(Qt::AlignCenter);
    notAvailableMessage_->setWordWrap(true);
    auto* notAvailableLayout = new QVBoxLayout(notAvailable_);
    notAvailableLayout->addWidget(notAvailableMessage_);
    notAvailable_->hide();

    footer_ = new QLabel(this);
    footer_->setObjectName(QStringLiteral("organizerFooter"));
    // Pages write free text here; as plain text a "<b>" in it stays visible and is not taken for
    // markup.
    footer_->setTextFormat(Qt::PlainText);
    footer_->setAlignment(Qt::AlignCenter);
    debugView_ = new QLabel(this);
    debugView_->setObjectName(QStringLiteral("debugView"));
    debugView_->setTextFormat(Qt::PlainText);
    debugView_->hide();

    // The update-info panel is a layer of the window, placed when shown.
    updateInfo_ = new QFrame(this);
    updateInfo_->setObjectName(QStringLiteral("updateInfoPanel"));
    updateInfo_->setFrameShape(QFrame::StyledPanel);
    updateInfo_->setAutoFillBackground(true);
    updateInfoText_ = new QLabel(updateInfo_);
    updateInfoText_->setObjectName(QStringLiteral("updateInfoText"));
    updateInfoText_->setTextFormat(Qt::PlainText);
    auto* infoLayout = new QVBoxLayout(updateInfo_);
    infoLayout->setContentsMargins(6, 4, 6, 4);
    infoLayout->addWidget(updateInfoText_);
    updateInfo_->hide();

    // The numbers are what doRunSyncConflict returns: 1 switches the sync off, 2 uses the last
    // state, 0 ignores. A dismissed QDialog also ends with 0, so closing the sheet means ignore.
    activeConflict_ = makeSheet(QStringLiteral("syncConflictActiveSheet"), kConflictActiveText,
                                {{kSwitchSyncOff, 1}, {kUseLastState, 2}, {kIgnore, 0}});
    // Leaves out the button for switching the sync off, as here the engine is not running.
    inactiveConflict_ = makeSheet(QStringLiteral("syncConflictInactiveSheet"), kConflictInactiveText,
                                  {{kUseLastState, 2}, {kIgnore, 0}});
    // canSyncThisProperty takes a result above 0 as consent, so closing the sheet counts as
    // Cancel.
    askSyncSheet_ = makeSheet(QStringLiteral("askSyncSheet"), kAskForSyncText, {{kCancel, 0}, {kUpdatePhone, 1}});

    auto* left = new QVBoxLayout;
    left->addWidget(list_, 1);
    left->addWidget(trashButton_, 0, Qt::AlignHCenter);
    auto* right = new QVBoxLayout;
    right->addWidget(content_, 1);
    right->addWidget(footer_);
    right->addWidget(debugView_);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(left);
    layout->addLayout(right, 1);
    trashButton_->awakeFromNib();
}

void OrganizerView::installShortcuts()
{
    // Ctrl+Alt+1 to 6 pick the list's rows.
    for (int row = 0; row < 6; ++row) {
        // The action is tied to a row number, not to a page, because the rows depend on the
        // device. The page is looked up on each press: row 0 is Ctrl+Alt+1, and on a phone with
        // three rows Ctrl+Alt+4 beeps.
        auto* action = new QAction(this);
        action->setShortcut(
            QKeySequence(QKeyCombination(Qt::ControlModifier | Qt::AltModifier, Qt::Key(Qt::Key_1 + row))));
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        connect(action, &QAction::triggered, this, [this, row] {
            if (row >= rowIdentifiers_.size()) {
                platform::gui::beep();
                return;
            }
            // The row is marked first; if the current page refuses to leave, switchToView puts the
            // mark back.
            list_->selectRow(row);
            switchToView(rowIdentifiers_.at(row));
        });
        addAction(action);
    }
}

// ---- Set-up and activation

QString OrganizerView::deviceName() const
{
    MFDevice* device = getMFDevice();
    return device ? device->getDeviceName() : QString();
}

void OrganizerView::setup(DeviceWindowController* controller, MFDevice* device)
{
    ToolView::setup(controller, device);
    setFooterText(QString());
    debugView_->setVisible(QuorvalisDebugging::sharedQuorvalisDebugging().isDebuggingON());
    // Set ahead of the device check, so a conflict can be decided without a device too.
    // doRunSyncConflict then treats the engine as inactive.
    if (controller)
        controller->setSyncConflictDecision([this]() -> std::optional<int> { return doRunSyncConflict(); });
    if (!device)
        return;
    // A history window's date strip: the organizer shows the chosen date.
    TimeController* time = controller && controller->centers() ? controller->centers()->timeController() : nullptr;
    if (time && device->isHistory())
        connect(time, &TimeController::snapshotChosen, this, [this, time](int index) {
            // value() returns a default entry for an index out of range. A negative organizerIndex
            // leaves the organizer at the date it shows.
            const int organizerIndex = time->snapshots().value(index).organizerIndex;
            if (organizerIndex >= 0)
                historyDateChanged(organizerIndex);
        });
    MFDeviceInfo* info = device->devInfo();
    QString last = info ? info->objectForKey(kLastOrganizerViewKey).toString() : QString();
    if (last.isEmpty())
        last = organizerpages::kSyncManager;

    const organizerpages::Makers& makers = organizerpages::makers();
    QVariantList triples;
    rowIdentifiers_.clear();
    if (device->canDoAnyOrganizerServices()) {
        // The table pages the phone keeps, then the mailbox of a model with an
        // SMS protocol and the sync settings of a live phone.
        QList<RowKind> kinds;
        if (device->canProcessDB(0))
            kinds.append({organizerpages::kContacts, QStringLiteral("Contacts"), QStringLiteral("Contacts")});
        if (device->canProcessDB(1))
            kinds.append({organizerpages::kEvents, QStringLiteral("EventType"), kEventsTasksLabel});
        // Rows follow the display order, not the type numbers: bookmarks, type 3, stand above
        // notes, type 2.
        if (device->canProcessDB(3))
            kinds.append({organizerpages::kBookmarks, QStringLiteral("Bookmark-Type"), QStringLiteral("Bookmarks")});
        if (device->canProcessDB(2))
            kinds.append({organizerpages::kNotes, QStringLiteral("Note-Type"), QStringLiteral("Notes")});
        // This row and the next one need a maker to appear. The table rows above do not: without a
        // maker they appear and open an empty page.
        if (info && !info->getSMSProtocol().toString().isEmpty() && makers.sms)
            kinds.append({organizerpages::kSMS, QStringLiteral("SMS"), kSMSLabel});
        if (!device->isHistory() && makers.syncManager)
            kinds.append({organizerpages::kSyncManager, QStringLiteral("SyncManager"), kSyncManagerLabel});
        for (const RowKind& kind : kinds) {
            // The list takes a flat run of image, label and identifier, so four rows make twelve
            // entries. rowIdentifiers_ is filled in the same order, which lets the shortcuts use a
            // row number as index.
            triples << platform::gui::image(kBundle, kind.image) << platform::localizedString(kind.label)
                    << kind.identifier;
            rowIdentifiers_ << kind.identifier;
        }
    } else {
        notAvailableMessage_->setText(
            platform::localizedString(device->hasBluetoothConnection() ? kServiceNotAvailable : kServiceNotInUSB));
    }

    static const QStringList reopened{organizerpages::kContacts, organizerpages::kEvents, organizerpages::kBookmarks,
                                      organizerpages::kNotes};
    // Only the table pages are reopened. With rows Contacts, Events and SMS, a stored Events opens
    // Events, while a stored SMS or the SyncManager default falls back to the first row, Contacts.
    // Without rows this stays empty and nothing is opened.
    QString open = rowIdentifiers_.value(0);
    if (reopened.contains(last) && rowIdentifiers_.contains(last))
        open = last;

    notAvailable_->setVisible(rowIdentifiers_.isEmpty());
    if (notAvailable_->isVisible())
        notAvailable_->raise();
    list_->initSelectToolViewList(triples);
    if (!open.isEmpty()) {
        list_->selectIdentify(open);
        switchToView(open);
    }
    reloadData();
}

void OrganizerView::setWindowTitleText(const QString& title)
{
    // A phone window's title keeps the place of its unsaved-changes mark.
    if (windowController() && windowController()->window()) {
        windowController()->setWindowName(title);
        return;
    }
    if (QWidget* target = window())
        target->setWindowTitle(title);
}

void OrganizerView::activate()
{
    ToolView::activate();
    setWindowTitleText(FormattingUtil::stringWithFormat(platform::localizedString(kTitleOrganizer), {deviceName()}));
    // The filter follows the view: when it now sits in another window, the old one is let go
    // first. The filter is needed to end a running sheet when the window closes.
    if (QWidget* top = window(); top && top != watchedWindow_.data()) {
        if (watchedWindow_)
            watchedWindow_->removeEventFilter(this);
        watchedWindow_ = top;
        top->installEventFilter(this);
    }
    // The sync settings and the messages are not shown yet: each page is
    // built on a turn of the event loop of its own (or at once by whatever
    // asks for it first), so that opening the organizer does not also wait
    // for them.
    syncPageDue_ = !isHistory() && !pages_.value(organizerpages::kSyncManager);
    if (syncPageDue_ || !pages_.value(organizerpages::kSMS))
        servicePagesTimer_.start(0);
    show();
    debugView_->setVisible(QuorvalisDebugging::sharedQuorvalisDebugging().isDebuggingON());
    // The switchToView call in setup has usually activated the page already; the flag prevents a
    // second activation.
    if (curPage_ && !pageActivated_) {
        curPage_->activate();
        pageActivated_ = true;
    }
    isActivated_ = true;
    reloadData();
    // A second refresh follows after the delay; deactivate cancels it if it is still pending.
    reloadTimer_.start(kReloadDelay);
}

void OrganizerView::deactivate()
{
    inProgressTimer_.stop();
    reloadTimer_.stop();
    if (watchedWindow_) {
        watchedWindow_->removeEventFilter(this);
        watchedWindow_ = nullptr;
    }
    // The current page is not deactivated here and pageActivated_ stays as it is, so a later
    // activate does not activate that page again.
    isActivated_ = false;
    hide();
    // The panel may be a child of the window, in which case hiding this view would leave it on
    // screen.
    hideUpdateInfo();
    // The next center shows under the phone's own name again.
    if (windowController())
        windowController()->setPathOrNameOfWindow(QStringLiteral("/"));
}

bool OrganizerView::canDeactivate()
{
    // The current page is asked first and can keep the organizer open, for instance to let an edit
    // be finished.
    if (curPage_ && !curPage_->canDeactivate())
        return false;
    return ToolView::canDeactivate();
}

bool OrganizerView::eventFilter(QObject* watched, QEvent* event)
{
    // A closing window ends a sheet that still runs on it.
    if (watched == watchedWindow_.data() && event->type() == QEvent::Close && runningSheet_)
        runningSheet_->done(0);
    // The close event is passed on, not swallowed. The sheet's code 0 stands for Ignore or Cancel,
    // so closing the window agrees to nothing.
    return ToolView::eventFilter(watched, event);
}

// ---- Pages

OrganizerTableView* OrganizerView::curToolView() const
{
    // Null for the SMS and sync pages, which are no table views, as well as when there is no page.
    return qobject_cast<OrganizerTableView*>(curPage_.data());
}

void OrganizerView::placePage(ToolView* page)
{
    // Nothing here shows the page; switchToView does that. Service pages can thus be built ahead
    // of time while another page is on screen.
    page->setParent(content_);
    page->adaptToSuperView(content_);
    page->setGeometry(content_->rect());
}

OrganizerTableView* OrganizerView::loadTablePage(const QString& identifier)
{
    // pages_ holds QPointers, so a page that was deleted reads as null here and is made anew.
    if (ToolView* made = pages_.value(identifier))
        return qobject_cast<OrganizerTableView*>(made);
    const organizerpages::Makers& makers = organizerpages::makers();
    // Stays null for an identifier that is no table page. Below, both this pointer and the
    // function it points to are tested, since a maker may be left empty.
    const organizerpages::Makers::TablePage* maker = nullptr;
    if (identifier == organizerpages::kContacts)
        maker = &makers.contacts;
    else if (identifier == organizerpages::kEvents)
        maker = &makers.events;
    else if (identifier == organizerpages::kBookmarks)
        maker = &makers.bookmarks;
    else if (identifier == organizerpages::kNotes)
        maker = &makers.notes;
    OrganizerTableView* page = maker && *maker ? (*maker)(content_) : nullptr;
    if (!page) {
        qCInfo(lcOrganizer) << "organizer page" << identifier << "not available";
        return nullptr;
    }
    // The page gets its place first, then wakes, then is set up with this view as its container.
    // It enters pages_ last.
    placePage(page);
    page->awakeFromNib();
    page->setup(windowController(), getMFDevice(), this);
    // Lets the page draw its state into its row of the list. History pages are left out. The
    // destructor removes these entries before it deletes the pages.
    if (!isHistory())
        list_->setIdentSlaveDrawTrackingInfo(page, QVariant(), identifier);
    pages_.insert(identifier, page);
    return page;
}

ToolView* OrganizerView::loadServicePage(const QString& identifier)
{
    if (ToolView* made = pages_.value(identifier))
        return made;
    MFDevice* device = getMFDevice();
    const organizerpages::Makers& makers = organizerpages::makers();
    // Any identifier but SMS means the sync settings here, so callers must pass one of these two.
    const auto& maker = identifier == organizerpages::kSMS ? makers.sms : makers.syncManager;
    // Requiring a row keeps the page from being built for a phone that does not offer it, for
    // example a mailbox on a phone without an SMS protocol.
    if (!device || !maker || !rowIdentifiers_.contains(identifier))
        return nullptr;
    // In contrast to table pages, the page comes back already awake and set up, as the makers in
    // install show. Placing and registering it is what remains.
    ToolView* page = maker(content_, windowController(), *device, *this);
    if (!page)
        return nullptr;
    placePage(page);
    if (auto* slave = dynamic_cast<SlaveDrawInfo*>(page))
        list_->setIdentSlaveDrawInfo(slave, QVariant(), identifier);
    pages_.insert(identifier, page);
    return page;
}

bool OrganizerView::loadFullSMSView()
{
    return loadServicePage(organizerpages::kSMS) != nullptr;
}

bool OrganizerView::smsFullView()
{
    return loadFullSMSView();
}

bool OrganizerView::loadSynManagerView()
{
    return loadServicePage(organizerpages::kSyncManager) != nullptr;
}

void OrganizerView::switchToView(const QString& identifier)
{
    // Also holds when the page could not be made: its maker is not asked again until another row
    // has been opened in between.
    if (identifier == curViewIdentifier_)
        return;
    if (curPage_) {
        // The list may already mark the new row, so a refusal has to set the mark back to the page
        // that stays.
        if (!curPage_->canDeactivate()) {
            list_->selectIdentify(curViewIdentifier_);
            return;
        }
        curPage_->deactivate();
        curPage_->hide();
    }
    // The footer line is the shown page's: the next one writes its own.
    setFooterText(QString());
    // Set before the list is touched, so that a request for the same page coming back from the
    // list ends at the first check above.
    curViewIdentifier_ = identifier;
    // Stored with the device, where setup reads it the next time.
    if (MFDevice* device = getMFDevice(); device && device->devInfo())
        device->devInfo()->setObject(identifier, kLastOrganizerViewKey);
    if (list_->getSelectedIdentify() != identifier)
        list_->selectIdentify(identifier);

    ToolView* page = nullptr;
    if (identifier == organizerpages::kSMS || identifier == organizerpages::kSyncManager)
        page = loadServicePage(identifier);
    else
        page = loadTablePage(identifier);
    // Has to precede activate: isActiveView compares with curPage_, and a page may ask during its
    // activation whether it is the active one.
    curPage_ = page;
    pageActivated_ = false;
    if (page) {
        page->setGeometry(content_->rect());
        page->show();
        page->raise();
        page->activate();
        pageActivated_ = true;
    } else {
        // A page that could not be made shows nothing.
        setFooterText(QString());
    }
    list_->updateTrackingRect();
}

void OrganizerView::switchSyncType()
{
    const QString identifier = list_->getSelectedIdentify();
    if (!identifier.isEmpty())
        switchToView(identifier);
}

void OrganizerView::switchToSynViewForRemote()
{
    switchToView(organizerpages::kSyncManager);
    // If the current page refused to leave, curViewIdentifier_ still names it and the list shows
    // the truth.
    list_->selectIdentify(curViewIdentifier_);
    if (QWidget* top = window()) {
        top->show();
        top->raise();
        top->activateWindow();
    }
}

void OrganizerView::jumpToSMSEntry(const QVariant& message)
{
    switchToView(organizerpages::kSMS);
    // Looked up in pages_ and not taken from curPage_, so a mailbox built earlier receives the
    // message even when the current page refused to leave.
    if (auto* sms = dynamic_cast<OrganizerSMSPage*>(pages_.value(organizerpages::kSMS).data()))
        sms->jumpToSMSEntry(message);
    list_->selectIdentify(curViewIdentifier_);
}

void OrganizerView::smsHandleSMS(const QVariantMap& info)
{
    // Builds the mailbox if needed but does not switch to it; the page on screen stays.
    loadFullSMSView();
    if (auto* sms = dynamic_cast<OrganizerSMSPage*>(pages_.value(organizerpages::kSMS).data()))
        sms->smsHandleSMS(info);
    else
        platform::gui::beep();
}

// ---- What the pages ask

void OrganizerView::setFooterText(const QString& text)
{
    footer_->setText(text);
}

bool OrganizerView::isActiveView(const QWidget* pane)
{
    // The null test matters when no page is open: without it a null pane would equal the null
    // curPage_ and count as active.
    return pane && pane == curPage_.data();
}

void OrganizerView::reloadData()
{
    list_->updateTrackingRect();
    list_->viewport()->update();
    // Status 2 counts as reading, and the loop ends at the first type that has it. Without a
    // manager nothing is reading and the timer stops.
    auto* manager = dynamic_cast<DZDataManager*>(dataManager());
    bool reading = false;
    for (int type = 0; manager && type < kOrganizerTypes && !reading; ++type)
        reading = manager->statusOfOrganizerType(type) == 2;
    // A running timer is left alone, so frequent reloads do not keep pushing the next repaint
    // back. inProgressIdle just repaints the list; it is a later call of this method that stops
    // the timer once nothing is being read.
    if (reading && !inProgressTimer_.isActive())
        inProgressTimer_.start(kProgressInterval, true);
    else if (!reading)
        inProgressTimer_.stop();
}

void OrganizerView::inProgressIdle()
{
    list_->viewport()->update();
}

// Asks in a fixed order: the settings page if it is built, then the maker's own answer, then a
// page built for this question, and last the phone's sync handler. A device without a handler
// answers false.
bool OrganizerView::isSyncEnabledForProperty(int property)
{
    const auto syncPage = [this] {
        return dynamic_cast<OrganizerSyncPage*>(pages_.value(organizerpages::kSyncManager).data());
    };
    if (OrganizerSyncPage* sync = syncPage())
        return sync->isSyncEnabledForProperty(property);
    MFDevice* device = getMFDevice();
    const organizerpages::Makers& makers = organizerpages::makers();
    if (device && makers.syncManager && rowIdentifiers_.contains(organizerpages::kSyncManager)) {
        // The settings page, not built yet, answers as it will once it is.
        if (makers.syncEnabledForProperty)
            return makers.syncEnabledForProperty(*device, property);
        // Reached when no syncEnabledForProperty function was given; then the page has to be built
        // to get an answer.
        loadSynManagerView();
        if (OrganizerSyncPage* sync = syncPage())
            return sync->isSyncEnabledForProperty(property);
    }
    // Without the settings page the phone's own sync client knows.
    auto* handler = device ? dynamic_cast<SyncEngineHandler*>(device->syncEngineHandler()) : nullptr;
    return handler && handler->isEnabled(property);
}

void OrganizerView::hideUpdateInfo()
{
    updateInfo_->hide();
}

void OrganizerView::displayUpdateInfo(const QPoint& point, const QString& text)
{
    QWidget* top = window();
    // As a child of the window the panel can lie over any part of it, and point, which counts from
    // the window's corner, fits move directly. Moving it again is needed only when the window
    // changes.
    if (updateInfo_->parentWidget() != top) {
        updateInfo_->setParent(top);
        updateInfo_->hide();
    }
    updateInfoText_->setText(text);
    updateInfo_->adjustSize();
    // Moves the panel left by a fraction of the text's width, so longer texts reach further left:
    // a width of 120 divided by 3, say, would shift it by 40 pixels.
    const int shift = int(updateInfoText_->sizeHint().width() / kUpdateInfoShift);
    updateInfo_->move(point.x() - shift, point.y());
    updateInfo_->raise();
    updateInfo_->show();
}

bool OrganizerView::validateScaledImageButton(NSScaledImageButton& button)
{
    (void)button;
    return true;
}

// ---- The desktop sync and direct updates

int OrganizerView::runSheet(QDialog& sheet)
{
    // exec runs its own event loop, so the window can be closed meanwhile. eventFilter uses this
    // pointer to end the sheet, and it is cleared as soon as the run is over.
    runningSheet_ = &sheet;
    // A sheetRunner_ that is set runs the sheet in place of exec and supplies the code.
    const int code = sheetRunner_ ? sheetRunner_(sheet) : sheet.exec();
    runningSheet_ = nullptr;
    sheet.hide();
    return code;
}

int OrganizerView::doRunSyncConflict()
{
    MFDevice* device = getMFDevice();
    bool engineActive = false;
    if (device) {
        // Without a device or a sync environment the engine counts as inactive, which selects the
        // sheet without the switch-off button.
        const std::optional<QVariantMap> environment = device->syncEnvironment().mainSyncEnvironment();
        engineActive = environment
            && environment->value(QLatin1String(devicewindowkeys::kSyncEngineEnabledKey)).toBool();
    }
    return runSheet(*conflictSheet(engineActive));
}

bool OrganizerView::canSyncThisProperty(int property)
{
    (void)property;
    MFDevice* device = getMFDevice();
    MFDeviceInfo* info = device ? device->devInfo() : nullptr;
    // didAskForSync_ is -1 before the question, then 1 for yes or 0 for no. The answer is kept and
    // covers every property, so a no also refuses later calls without a new sheet. If the device
    // does not want the warning, the value stays -1, which passes as a yes.
    if (didAskForSync_ == -1 && info && info->objectForKey(kSyncWarnIfActiveKey).toBool()) {
        platform::gui::beep();
        // The sheet is reused, so a tick from an earlier run has to be cleared.
        dontAskAgain_->setChecked(false);
        didAskForSync_ = runSheet(*askSyncSheet_) > 0 ? 1 : 0;
        // Saved whichever button ended the sheet. It affects later questions; the present answer
        // stays in didAskForSync_.
        if (dontAskAgain_->isChecked())
            info->setObject(false, kSyncWarnIfActiveKey);
    }
    return didAskForSync_ != 0;
}

// ---- History and state strings

QString OrganizerView::stateInfo() const
{
    QString pageInfo;
    if (OrganizerTableView* page = curToolView())
        pageInfo = page->stateInfo();
    // Gives for example "Contacts", a tab, the page's own state and a closing tab. Both values go
    // into one arg call, so a "%1" inside the page's state is not replaced.
    return QStringLiteral("%1\t%2\t").arg(curViewIdentifier_, pageInfo);
}

void OrganizerView::processStateInfo(const QString& rest)
{
    MFDevice* device = getMFDevice();
    // A history device returns to its newest state before the page gets its own state back.
    if (device && device->isHistory())
        device->jumpToOrganizerHistoryIndex(kHistoryNewest);
    // Undoes stateInfo: "Contacts\tabc\t" splits into "Contacts" and "abc\t", and the second part
    // goes to the page. An identifier that is empty or has no row causes no switch, and the
    // current page receives the rest.
    const QString identifier = rest.section(QLatin1Char('\t'), 0, 0);
    if (!identifier.isEmpty() && rowIdentifiers_.contains(identifier))
        switchToView(identifier);
    if (curPage_)
        curPage_->processStateInfo(rest.section(QLatin1Char('\t'), 1));
}

void OrganizerView::historyDateChanged(int index)
{
    MFDevice* device = getMFDevice();
    if (!device)
        return;
    OrganizerTableView* page = curToolView();
    // Row numbers can differ from one date to the next, so the selection is noted as URIs before
    // the jump and set again after the content is updated.
    const QStringList selected = page ? page->getSelectionURIsArray() : QStringList();
    device->jumpToOrganizerHistoryIndex(index);
    setWindowTitleText(FormattingUtil::stringWithFormat(kHistoryTitle, {deviceName()}));
    if (page) {
        page->updateContent();
        page->setSelectionURIsArray(selected);
    }
    reloadData();
}

// ---- The program's wiring

namespace {

// One address book for every phone window, kept in step with its folder.
ContactStore* programContactStore()
{
    static QPointer<ContactStore> shared;
    // qApp owns the store. The QPointer reads null after the store is destroyed, so no dead
    // pointer is handed out.
    if (!shared)
        shared = new ContactStore(QString(), qApp);
    return shared;
}

} // namespace

void OrganizerView::installTablePageMakers()
{
    organizerpages::Makers& makers = organizerpages::makers();
    // Sets the store before returning the page, so it is there when loadTablePage calls
    // awakeFromNib and setup.
    makers.contacts = [](QWidget* parent) -> OrganizerTableView* {
        auto* page = new OrganizerContactsView(parent);
        page->setContactStore(programContactStore());
        return page;
    };
    makers.events = [](QWidget* parent) -> OrganizerTableView* { return new OrganizerEventsView(parent); };
    makers.bookmarks = [](QWidget* parent) -> OrganizerTableView* { return new OrganizerBookmarksView(parent); };
    makers.notes = [](QWidget* parent) -> OrganizerTableView* { return new OrganizerNotesView(parent); };
}

// Fills both sets of shared makers: those for the organizer's pages, and those through which the
// device window creates this view and reaches its messages and people. Contacts page, mailbox and
// message composing all get the same ContactStore.
void OrganizerView::install()
{
    installTablePageMakers();
    organizerpages::makers().syncManager = [](QWidget* parent, DeviceWindowController* controller, MFDevice& device,
                                              OrganizerViewProtocol& organizer) -> ToolView* {
        auto* page = new OrganizerSyncView(parent);
        page->awakeFromNib();
        page->setup(controller, &device, &organizer);
        return page;
    };
    organizerpages::makers().syncEnabledForProperty = [](MFDevice& device, int property) {
        return OrganizerSyncView::isSyncEnabledForProperty(device, property);
    };
    registerSMSWidgetClasses();
    organizerpages::makers().sms = [](QWidget* parent, DeviceWindowController* controller, MFDevice& device,
                                      OrganizerViewProtocol& organizer) -> ToolView* {
        auto* page = new OrganizerFullSMSView(parent);
        page->setContactStore(programContactStore());
        page->awakeFromNib();
        page->setup(controller, &device, &organizer);
        return page;
    };
    DorvantiNewSMS::installComposeMakers(programContactStore());
    NewSMSNotifyHdlr::installPanelMaker();
    devicewindowmakers::Makers& window = devicewindowmakers::makers();
    // Copies the display text and the picture into a plain Person, so the device window needs no
    // contact types. An unknown number gives nullopt.
    window.findBestPersonForNumber = [](const QString& number) -> std::optional<devicewindowmakers::Person> {
        const ContactPersonPtr person = AdressToken::findBestPersonForNumber(*programContactStore(), number);
        if (!person)
            return std::nullopt;
        return devicewindowmakers::Person{AdressToken(person).getDisplayString(),
                                          AdressToken::getImageOfPerson(person.get())};
    };
    // The arguments go unused: controller and device reach the view through setup.
    window.organizerCenter = [](DeviceWindowController&, MFDevice&) -> ToolView* { return new OrganizerView; };
    // The center may be of another class, such as the contacts-only one; the cast then gives null
    // and the request is dropped.
    window.jumpToSMSEntry = [](ToolView* organizer, const QVariant& message) {
        if (auto* view = qobject_cast<OrganizerView*>(organizer))
            view->jumpToSMSEntry(message);
    };
}
