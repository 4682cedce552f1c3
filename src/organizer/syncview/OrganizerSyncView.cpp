// The sync settings page's construction, its outlets and actions, its set-up
// for a phone, the waiting and configure states and the settings it reads.

#include "organizer/syncview/OrganizerSyncView.h"

#include "organizer/OrganizerHost.h"
#include "organizer/OrganizerLog.h"
#include "organizer/syncview/CheckBoxTableView.h"
#include "organizer/syncview/OrganizerSyncViewParts.h"
#include "organizer/syncview/PopUpCenterButton.h"
#include "organizer/syncview/SynEnableButton.h"
#include "organizer/tables/OrganizerViewProtocol.h"

#include "device/MFDeviceInfo.h"
#include "device/MainThreadSchedulerAdditions.h"
#include "device/QVSyncDeviceDescription.h"
#include "foundation/NamedLog.h"
#include "phone/MFDevice.h"
#include "phone/SharedSyncInfo.h"
#include "phone/SyncEnvironment.h"
#include "platform/Localization.h"
#include "platform/gui/Interface.h"
#include "platform/gui/WheelPassOver.h"
#include "sync/GeneralSyncInfo.h"
#include "widgets/NSCollapsButton.h"
#include "widgets/WidgetClasses.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSet>
#include <QVBoxLayout>

#include <algorithm>

namespace syncviewparts {

// Indexed by kind number 0 to 3, in the same order as kBoxNames. The names serve as dictionary
// keys when there is no device to ask for its own, and as the kind shown in the log.
const char* const kKindNames[4] = {"Contacts", "Calendar", "Notes", "Bookmarks"};

// A number from a dictionary; none when absent or of another type.
std::optional<double> numberOf(const QVariant& value)
{
    // Strings are refused even when they hold digits, so a mode stored as "3" gives none. A bool
    // does count: true reads as 1.
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Bool:
        return value.toDouble();
    default:
        return std::nullopt;
    }
}

// A wrong-typed entry is reported once per key and kind.
void logWrongType(const QString& kind, const QString& key, const QVariant& value)
{
    // Lives as long as the program and is shared by all views, so reopening the page does not
    // repeat a report.
    static QSet<QString> logged;
    const QString id = kind + QLatin1Char('/') + key;
    if (logged.contains(id))
        return;
    logged.insert(id);
    QVLOG(qvlog::kXT,
          QStringLiteral("OrganizerSyncView: \"%1\" of %2 is a %3, read as its default")
              .arg(key, kind, QString::fromLatin1(value.typeName())));
}

} // namespace syncviewparts

using syncviewparts::kKindNames;
using syncviewparts::logWrongType;
using syncviewparts::numberOf;

namespace {

// The position in this list is the kind number under which findOutlets stores the box.
const char* const kBoxNames[] = {"contactsBox", "calendarsBox", "notesBox", "bookmarksBox"};

// The classes the form promotes, registered once.
void registerSyncViewClasses()
{
    // The static's initialiser runs for the first view and is skipped for later ones. The
    // constructor calls this before loading the form, since the loader needs the factories to
    // create the promoted widgets.
    static const bool registered = [] {
        registerWidgetClasses();
        platform::gui::registerWidgetClass(QStringLiteral("FixedCollapsibleBox"),
                                           [](QWidget* parent) { return new FixedCollapsibleBox(parent); });
        platform::gui::registerWidgetClass(QStringLiteral("SynEnableButton"),
                                           [](QWidget* parent) { return new SynEnableButton(parent); });
        platform::gui::registerWidgetClass(QStringLiteral("CheckBoxTableView"),
                                           [](QWidget* parent) { return new CheckBoxTableView(parent); });
        platform::gui::registerWidgetClass(QStringLiteral("PopUpCenterButton"),
                                           [](QWidget* parent) { return new PopUpCenterButton(parent); });
        return true;
    }();
    (void)registered;
}

} // namespace

OrganizerSyncView::OrganizerSyncView(QWidget* parent) : OrganizerTableView(parent)
{
    setObjectName(kFormName);
    registerSyncViewClasses();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    QWidget* form = platform::gui::loadInterface(QLatin1String(platform::gui::kProgramBundle), kFormName, this);
    layout->addWidget(form);
    // The base wants an item table; this page lists no items.
    auto* items = new QVElemTableView(this);
    items->hide();
    setItemsView(items);
    // Needs the loaded form, as the outlets are looked up among this view's children.
    findOutlets();
    restoreTimer_.setCallback([this] { restorePos(); });
    applyTimer_.setCallback([this] { doPerformApply(); });
    leaveApplyTimer_.setCallback([this] { applyNowToSync(nullptr); });
    firstSyncScrollTimer_.setCallback([this] { scrollToFirstSyncBox(); });
    fitTimer_.setCallback([this] { fitContentToView(); });
    // The kind is captured by value, so each timer keeps its own number after the loop has moved
    // on.
    for (int kind = 0; kind < 4; ++kind)
        groupUpdateTimers_[kind].setCallback([this, kind] { updateKind(kind); });
}

OrganizerSyncView::~OrganizerSyncView()
{
    // The observer, the feedback and the scheduled calls all refer to this view, so they are
    // withdrawn before its members go.
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    if (applySyncFeedBack_)
        applySyncFeedBack_->stopFeedBackNotification(this);
    removeAllScheduleds(this);
}

OrganizerHost* OrganizerSyncView::host() const
{
    // A host set on this view takes precedence over the shared one.
    return host_ ? host_ : OrganizerHost::shared();
}

void OrganizerSyncView::findOutlets()
{
    using platform::gui::outlet;
    scrollView_ = outlet<QScrollArea>(this, QStringLiteral("scrollView"));
    // Tab goes from control to control, the area scrolling to each; the
    // area itself is no stop (it would show no focus).
    if (scrollView_)
        scrollView_->setFocusPolicy(Qt::NoFocus);
    contentView_ = outlet<QWidget>(this, QStringLiteral("contentView"));
    waitingView_ = outlet<QWidget>(this, QStringLiteral("waitingView"));
    waitingIndicator_ = outlet<QProgressBar>(this, QStringLiteral("waitingIndicator"));
    infoButton_ = outlet<QPushButton>(this, QStringLiteral("infoButton"));
    // Help never takes Return from the sheet's own button, not even after
    // Tab passed it.
    if (infoButton_)
        infoButton_->setAutoDefault(false);
    infoField_ = outlet<QLabel>(this, QStringLiteral("infoField"));
    // The flag keeps the wheel handling from being installed a second time if the outlets are
    // looked up again.
    if (contentView_ && scrollView_ && !wheelPassesFields_) {
        platform::gui::letWheelScrollPastFields(contentView_, scrollView_);
        wheelPassesFields_ = true;
    }
    generalBox_ = outlet<FixedCollapsibleBox>(this, QStringLiteral("generalBox"));
    firstSyncBox_ = outlet<FixedCollapsibleBox>(this, QStringLiteral("firstSyncBox"));
    for (int kind = 0; kind < 4; ++kind)
        kindBoxes_[kind] = outlet<FixedCollapsibleBox>(this, QLatin1String(kBoxNames[kind]));
    firstSyncCollapse_ = outlet<NSCollapsButton>(this, QStringLiteral("firstSyncCollapse"));
    directionPopUp_ = outlet<QComboBox>(this, QStringLiteral("directionPopUp"));
    directionText_ = outlet<QLabel>(this, QStringLiteral("directionText"));
    firstContactsPopUp_ = outlet<QComboBox>(this, QStringLiteral("firstContactsPopUp"));
    firstCalendarPopUp_ = outlet<QComboBox>(this, QStringLiteral("firstCalendarPopUp"));
    masterPopUp_ = outlet<QComboBox>(this, QStringLiteral("masterPopUp"));
    masterTip_ = outlet<QLabel>(this, QStringLiteral("masterTip"));
    warnReplaceCheck_ = outlet<QCheckBox>(this, QStringLiteral("warnReplaceCheck"));
    warnOnStartupCheck_ = outlet<QCheckBox>(this, QStringLiteral("warnOnStartupCheck"));
    targetPopUps_[Contacts] = outlet<QComboBox>(this, QStringLiteral("contactsTargetPopUp"));
    targetPopUps_[Calendars] = outlet<QComboBox>(this, QStringLiteral("calendarsTargetPopUp"));
    targetPopUps_[Bookmarks] = outlet<QComboBox>(this, QStringLiteral("bookmarksTargetPopUp"));
    groupsTables_[Contacts] = outlet<CheckBoxTableView>(this, QStringLiteral("contactsTable"));
    groupsTables_[Calendars] = outlet<CheckBoxTableView>(this, QStringLiteral("calendarsTable"));
    phoneNumbersCheck_ = outlet<QCheckBox>(this, QStringLiteral("phoneNumbersCheck"));
    eventsBeforePopUp_ = outlet<QComboBox>(this, QStringLiteral("eventsBeforePopUp"));
    eventsNextPopUp_ = outlet<QComboBox>(this, QStringLiteral("eventsNextPopUp"));
    applyButton_ = outlet<QPushButton>(this, QStringLiteral("applyButton"));

    // The pop-ups' item tags, from the form's "tags" (comma-separated, in item order).
    for (QComboBox* popUp : findChildren<QComboBox*>()) {
        // With "1, 2,4" the first three items get 1, 2 and 4. Surplus tags are ignored, items
        // beyond the list keep their data, and a tag that is no number becomes 0. Empty parts are
        // dropped, so "1,,2" gives the second item 2.
        const QStringList tags = popUp->property("tags").toString().split(QLatin1Char(','), Qt::SkipEmptyParts);
        for (int i = 0; i < tags.size() && i < popUp->count(); ++i)
            popUp->setItemData(i, tags.at(i).trimmed().toInt());
    }
    // The all / selected matrices: radio buttons tagged 1 (all) and 0.
    for (int kind : {Contacts, Calendars}) {
        const QString prefix = kind == Contacts ? QStringLiteral("contacts") : QStringLiteral("calendars");
        // The ids given to the buttons are what idClicked later hands to selectAllContactsGroups
        // and selectAllCalendarsGroups. A radio button absent from the form is left out of the
        // group.
        matrices_[kind] = new QButtonGroup(this);
        if (auto* all = outlet<QRadioButton>(this, prefix + QStringLiteral("AllRadio")))
            matrices_[kind]->addButton(all, 1);
        if (auto* selected = outlet<QRadioButton>(this, prefix + QStringLiteral("SelectedRadio")))
            matrices_[kind]->addButton(selected, 0);
        groupsModels_[kind] = new SyncGroupsModel(*this, kind);
        if (groupsTables_[kind])
            groupsTables_[kind]->setModel(groupsModels_[kind]);
    }
    for (FixedCollapsibleBox* each : allBoxes()) {
        // As delegate, this view is what a box's queued height change is reported to; as event
        // filter, it sees the layout requests that call for a new fit.
        each->setAnimationDelegate(this);
        each->installEventFilter(this);
    }
    // The viewport is watched rather than the area, because its size is the room left for the
    // content once scroll bars are taken off.
    if (scrollView_)
        scrollView_->viewport()->installEventFilter(this);
    connectActions();
}

void OrganizerSyncView::connectActions()
{
    auto checkOf = [](FixedCollapsibleBox* box) { return box ? box->syncCheck() : nullptr; };
    // The buttons are connected through clicked, which setChecked does not emit, so filling the
    // page from stored settings does not run the user's actions.
    if (SynEnableButton* engine = checkOf(generalBox_))
        connect(engine, &QAbstractButton::clicked, this, [this](bool on) { switchSyncManagerOnOff(on); });
    for (int kind = 0; kind < 4; ++kind) {
        if (SynEnableButton* check = checkOf(kindBoxes_[kind]))
            connect(check, &QAbstractButton::clicked, this, [this, kind](bool on) { switchSyncKindOnOff(kind, on); });
    }
    auto onPick = [this](QComboBox* popUp, auto handler) {
        // activated comes from a user's pick and not from setCurrentIndex, so showing a stored
        // value does not write it back. The handler gets the item's tag, not its index.
        if (popUp)
            connect(popUp, QOverload<int>::of(&QComboBox::activated), this,
                    [popUp, handler](int) { handler(selectedTag(popUp, -1)); });
    };
    onPick(directionPopUp_, [this](int tag) { switchSyncDirection(tag); });
    onPick(masterPopUp_, [this](int tag) { switchSyncMaster(tag); });
    onPick(firstContactsPopUp_, [this](int tag) { switchFirstContactsSyncBehavior(tag); });
    onPick(firstCalendarPopUp_, [this](int tag) { switchFirstCalendarSyncBehavior(tag); });
    onPick(eventsBeforePopUp_, [this](int tag) { selectEventsBefore(tag); });
    onPick(eventsNextPopUp_, [this](int tag) { selectEventsNext(tag); });
    for (int kind : {Contacts, Calendars, Bookmarks}) {
        QComboBox* popUp = targetPopUps_[kind];
        if (!popUp)
            continue;
        // These pop-ups carry a group's id as item data instead of a number. An item without data,
        // such as the contacts' "all", arrives as an empty id.
        connect(popUp, QOverload<int>::of(&QComboBox::activated), this, [this, popUp, kind](int index) {
            const QString id = popUp->itemData(index).toString();
            if (kind == Contacts)
                changeContactTargetGroup(id);
            else if (kind == Calendars)
                changeCalendarTargetGroup(id);
            else
                changeBookmarksTargetGroup(id);
        });
    }
    if (matrices_[Contacts])
        connect(matrices_[Contacts], &QButtonGroup::idClicked, this, [this](int tag) { selectAllContactsGroups(tag); });
    if (matrices_[Calendars])
        connect(matrices_[Calendars], &QButtonGroup::idClicked, this,
                [this](int tag) { selectAllCalendarsGroups(tag); });
    if (phoneNumbersCheck_)
        connect(phoneNumbersCheck_, &QAbstractButton::clicked, this,
                [this](bool on) { switchOnlySyncWithPhoneNumbers(on); });
    if (warnReplaceCheck_)
        connect(warnReplaceCheck_, &QAbstractButton::clicked, this, [this](bool on) { settingsISyncWarnReplace(on); });
    if (warnOnStartupCheck_)
        connect(warnOnStartupCheck_, &QAbstractButton::clicked, this, [this](bool on) { settingsWarnOnStartup(on); });
    if (applyButton_)
        connect(applyButton_, &QAbstractButton::clicked, this, [this] { applyNowToSync(applyButton_); });
    // Without a shared host the manual is skipped, but the view's own help still runs.
    if (infoButton_)
        connect(infoButton_, &QAbstractButton::clicked, this, [this] {
            // The manual first, then the view's own help action.
            if (OrganizerHost* host = OrganizerHost::shared())
                host->openManual(kHelpBookmark);
            checkUserHelp();
        });
}

// ---- Life

void OrganizerSyncView::awakeFromNib()
{
    OrganizerTableView::awakeFromNib();
    // Nothing remembered from before the form woke up applies: no boxes to reopen and no scroll
    // position to return to.
    collapseCache_.clear();
    scrollCache_ = QPoint();
    for (QComboBox* popUp : {eventsBeforePopUp_.data(), eventsNextPopUp_.data()}) {
        if (!popUp)
            continue;
        // Replaces the tags read from the form with those in kDateTags, by position; items past
        // the end of that table get 0.
        for (int i = 0; i < popUp->count(); ++i)
            popUp->setItemData(i, i < int(kDateTags.size()) ? kDateTags[size_t(i)] : 0);
    }
    if (QComboBox* contacts = targetPopUps_[Contacts]) {
        // Item 0 is "all": new contacts join no group.
        if (contacts->count() == 0)
            contacts->addItem(QString());
        contacts->setItemData(0, QVariant());
    }
    if (directionText_)
        directionText_->setText(platform::localizedString(QStringLiteral("kFullSyncDirText")));
    if (directionPopUp_)
        directionPopUp_->setEnabled(true);
}

void OrganizerSyncView::setup(DeviceWindowController* controller, MFDevice* device, OrganizerViewProtocol* organizer)
{
    OrganizerTableView::setup(controller, device, organizer);
    // 1. A new phone: both ways, the computer wins, warn before direct updates.
    if (device && device->devInfo()) {
        // Applied key by key and only where the phone has no value yet, so a choice made earlier
        // survives the next set-up.
        const std::pair<QString, QVariant> defaults[] = {
            {kSyncModeSetting, 3}, {kMobileIsMasterSetting, true}, {kWarnIfActiveSetting, true}};
        for (const auto& [key, value] : defaults) {
            if (!deviceSetting(key).isValid())
                setDeviceSetting(key, value);
        }
    }
    // Boxes remembered for reopening belong to the previous set-up and must not be opened for this
    // one.
    collapseCache_.clear();
    // 2. The kinds the phone syncs, stacked under the general boxes.
    stackKindBoxes();
    // 3. The engine's information and the work environment.
    SharedSyncInfo* info = device ? device->generalSyncInfo() : nullptr;
    // A device without an information object does not hold the page back; only an object that
    // cannot answer yet does.
    const bool haveInfo = !info || info->requestInfo(false);
    syncEnvData_ = device ? device->syncEnvironment().requestWorkSyncEnvironment() : nullptr;
    // Settings are shown when both the information and the work environment are there; if either
    // is lacking the page waits, and syncEngineActive listens for news.
    if (haveInfo && syncEnvData_) {
        if (auto* general = dynamic_cast<GeneralSyncInfo*>(info))
            general->trickleSyncEngine();
        showConfigureState();
    } else {
        showWaitingState();
    }
    // 4. Observers.
    auto& center = platform::NotificationCenter::defaultCenter();
    // Removed first, so that setting up again leaves one observer rather than two and a
    // notification is handled once.
    center.removeObserver(this, kSyncEngineEnvironmentActive);
    center.addObserver(this, kSyncEngineEnvironmentActive, nullptr,
                       [this](const platform::Notification& n) { syncEngineActive(n); });
    revalidateButtons();
}

bool OrganizerSyncView::kindSupported(int kind) const
{
    MFDevice* device = getMFDevice();
    const std::shared_ptr<QVSyncDeviceDescription> description = device ? device->syncDescription() : nullptr;
    // Without a description no kind counts as supported, so stackKindBoxes hides all four kind
    // boxes.
    if (!description)
        return false;
    switch (kind) {
    case Contacts:
        return description->nonNilBOOLFromDescription(QStringLiteral("SyncML.syncContacts"));
    case Calendars:
        return description->hasCalendar();
    case Bookmarks:
        return description->nonNilBOOLFromDescription(QStringLiteral("SyncML.syncBookmarks"));
    case Notes:
        return description->nonNilBOOLFromDescription(QStringLiteral("SyncML.syncNotes"));
    default:
        return false;
    }
}

std::vector<FixedCollapsibleBox*> OrganizerSyncView::allBoxes() const
{
    // Hidden boxes are included; only those the form lacks are left out, so callers need no null
    // check.
    std::vector<FixedCollapsibleBox*> boxes;
    for (FixedCollapsibleBox* each : {generalBox_.data(), firstSyncBox_.data()}) {
        if (each)
            boxes.push_back(each);
    }
    for (const auto& each : kindBoxes_) {
        if (each)
            boxes.push_back(each);
    }
    return boxes;
}

int OrganizerSyncView::stackKindBoxes()
{
    // bottom is the first free row under the boxes placed so far. QRect::bottom() is the last row
    // inside, hence the + 1: a box at 10 with height 100 has bottom() 109, and the free space
    // starts at 110.
    int bottom = 0;
    if (generalBox_ && !generalBox_->isHidden())
        bottom = generalBox_->geometry().bottom() + 1;
    // The first-sync box, while shown, comes right under the general one.
    if (firstSyncBox_ && !firstSyncBox_->isHidden()) {
        firstSyncBox_->move(firstSyncBox_->x(), bottom + kBoxSpacing);
        bottom = firstSyncBox_->geometry().bottom() + 1;
    }
    // This is the order on screen, with bookmarks above notes, and differs from the order of the
    // kind names.
    for (int kind : {Contacts, Calendars, Bookmarks, Notes}) {
        FixedCollapsibleBox* each = kindBoxes_[kind];
        if (!each)
            continue;
        if (!kindSupported(kind)) {
            // An unsupported box takes up no room: bottom stays as it is and the next box moves up
            // into its place.
            each->move(kHiddenPosition, kHiddenPosition);
            each->hide();
            continue;
        }
        each->show();
        each->move(each->x(), bottom + kBoxSpacing);
        bottom = each->geometry().bottom() + 1;
    }
    // Here the content can only grow. The returned height is the exact one, and fitContentToView
    // uses it to shrink the content as well.
    if (contentView_)
        contentView_->resize(contentView_->width(), std::max(contentView_->height(), bottom + kBoxSpacing));
    return bottom + kBoxSpacing;
}

void OrganizerSyncView::fitContentToView()
{
    // While the waiting view is in the scroll area there is nothing to fit; showConfigureState
    // calls this again once the content is back.
    if (!scrollView_ || !contentView_ || scrollView_->widget() != contentView_ || !generalBox_)
        return;
    const std::vector<FixedCollapsibleBox*> boxes = allBoxes();
    // fitToWidth sets sizes at once and would collide with a running animation, so a single moving
    // box puts the whole fit off by one animation's length.
    for (FixedCollapsibleBox* each : boxes) {
        if (CollapsibleBox::isAnimating(each)) {
            fitTimer_.start(CollapsibleBox::kAnimationDuration);
            return;
        }
    }
    fitTimer_.stop();
    // The general box's place in the form gives the margin on either side.
    const int margin = std::max(0, generalBox_->x());
    int needed = 0;
    for (FixedCollapsibleBox* each : boxes)
        needed = std::max(needed, each->minimumContentWidth());
    // The content is at least as wide as the viewport and never narrower than the widest box
    // needs. With a viewport of 500, a need of 480 and a margin of 20, it becomes 480 + 40 = 520,
    // the boxes get 480 and the area scrolls sideways.
    const int width = std::max(scrollView_->viewport()->width(), needed + 2 * margin);
    for (FixedCollapsibleBox* each : boxes) {
        // Hidden boxes are sized too, so they fit when shown, but not moved, since unsupported
        // ones are parked at kHiddenPosition.
        each->fitToWidth(width - 2 * margin);
        if (!each->isHidden())
            each->move(margin, each->y());
    }
    // Stacking comes after the fitting above because it reads the new heights; its result then
    // sets the content's final height.
    contentView_->resize(width, stackKindBoxes());
}

bool OrganizerSyncView::eventFilter(QObject* watched, QEvent* event)
{
    if (scrollView_ && watched == scrollView_->viewport() && event->type() == QEvent::Resize)
        fitContentToView();
    else if (event->type() == QEvent::LayoutRequest && qobject_cast<FixedCollapsibleBox*>(watched))
        fitTimer_.start(0); // once the box's content has settled
    // Both events are only observed here; the base still decides whether they go on to the watched
    // widget.
    return OrganizerTableView::eventFilter(watched, event);
}

void OrganizerSyncView::activate()
{
    // The widget now in the scroll area tells which state the page was left in. Both calls return
    // early if that state is already in force.
    if (scrollView_ && scrollView_->widget() == contentView_)
        showConfigureState();
    else
        showWaitingState();
    show();
    revalidateButtons();
    notifyAboutActivation();
}

void OrganizerSyncView::deactivate()
{
    OrganizerTableView::deactivate();
    if (directionPopUp_)
        directionPopUp_->setEnabled(false);
}

void OrganizerSyncView::windowWillClose(QWidget* closing)
{
    OrganizerTableView::windowWillClose(closing);
    // Other windows closing are ignored, and so is this one if no serial number was recorded for
    // an engine switch.
    if (closing != window() || serialNumSyncOnOff_.isEmpty())
        return;
    // Copied, because the scheduled call may run after this view is gone; the lambda therefore
    // captures the serial and not the view.
    const QString serial = serialNumSyncOnOff_;
    scheduleSelectorOnMainThread(nullptr, [serial] {
        platform::NotificationCenter::defaultCenter().post(kSyncEngineSwitchedOnOff, nullptr,
                                                           {{QStringLiteral("object"), serial}});
    });
}

bool OrganizerSyncView::isSyncEnabledForProperty(int property) const
{
    MFDevice* device = getMFDevice();
    return device && isSyncEnabledForProperty(*device, property);
}

bool OrganizerSyncView::isSyncEnabledForProperty(MFDevice& device, int property)
{
    // Answers from the main environment, not from syncEnvData_, where setKindValue puts the page's
    // changes. With the engine off, no kind counts as enabled.
    const std::optional<QVariantMap> main = device.syncEnvironment().mainSyncEnvironment();
    if (!main || !main->value(kEngineEnabledKey).toBool())
        return false;
    // Properties 5 and 6 both ask about calendars and 0 to 3 are kinds themselves; others, such as
    // 4, are answered with false.
    const int kind = property == 5 || property == 6 ? Calendars : property;
    if (kind < 0 || kind > 3)
        return false;
    // A missing entry gives an empty map and so no number, which ends as false, just as a mode of
    // 0 does.
    const std::optional<double> mode = numberOf(main->value(device.dbName(kind)).toMap().value(kSyncModeKey));
    return mode && *mode > 0;
}

// ---- States

void OrganizerSyncView::showWaitingState()
{
    // A second run would find the boxes already collapsed, empty collapseCache_ and forget which
    // to reopen; it would also overwrite the saved scroll position.
    if (waiting_)
        return;
    waiting_ = true;
    configured_ = false;
    // Must be read while the content is still in the scroll area, before it is exchanged for the
    // waiting view.
    scrollCache_ = scrollPosition();
    if (scrollView_ && waitingView_) {
        // setWidget deletes the widget it replaces, so the content view is taken out first to keep
        // it and its controls alive.
        if (scrollView_->widget() == contentView_)
            scrollView_->takeWidget();
        if (contentView_)
            contentView_->hide();
        scrollView_->setWidgetResizable(true);   // the spinner in the middle
        scrollView_->setWidget(waitingView_);
        waitingView_->show();
    }
    if (waitingIndicator_) {
        waitingIndicator_->setRange(0, 0); // indeterminate: spinning
        waitingIndicator_->show();
    }
    collapseCache_.clear();
    std::vector<FixedCollapsibleBox*> boxes{generalBox_, firstSyncBox_};
    for (const auto& each : kindBoxes_)
        boxes.push_back(each);
    for (FixedCollapsibleBox* each : boxes) {
        // Only boxes that were open are remembered, so the user's collapsed ones stay collapsed
        // when the settings return.
        if (each && each->isExpanded()) {
            each->setExpanded(false, true);
            collapseCache_.append(each);
        }
    }
    if (infoButton_) {
        infoButton_->setIcon(QIcon());
        infoButton_->setText(QStringLiteral("..."));
    }
    revalidateButtons();
}

void OrganizerSyncView::showConfigureState()
{
    // Does nothing when the settings are already on show. configured_ starts the first call off,
    // when the page has not been waiting yet.
    if (!waiting_ && configured_)
        return;
    const bool wasWaiting = waiting_;
    waiting_ = false;
    configured_ = true;
    // A range with an end stops the busy animation that 0 to 0 started.
    if (waitingIndicator_)
        waitingIndicator_->setRange(0, 1);
    if (scrollView_ && contentView_ && scrollView_->widget() != contentView_) {
        if (scrollView_->widget() == waitingView_) {
            // Taken out so that setWidget below does not delete it. takeWidget leaves it without a
            // parent, so it goes back under this view, which then owns it until the next wait.
            scrollView_->takeWidget();
            if (waitingView_) {
                waitingView_->hide();
                waitingView_->setParent(this);
                waitingView_->hide();
            }
        }
        scrollView_->setWidget(contentView_);
        // The content keeps the size fitContentToView gives it; resizable, as for the waiting
        // view, the area would stretch it instead.
        scrollView_->setWidgetResizable(false);
        contentView_->show();
    }
    for (const auto& each : std::as_const(collapseCache_)) {
        if (each)
            each->setExpanded(true, true);
    }
    collapseCache_.clear();
    // Delayed, since the boxes reopened above are still animating and the content has not reached
    // its full height. After a first display without waiting there is no position to restore.
    if (wasWaiting)
        restoreTimer_.start(kRestoreScrollDelay);
    // Without a work environment the page still changes state, but its controls are left as they
    // are.
    if (syncEnvData_) {
        setupSyncSettingsBox();
        updateContacts();
        updateCalendars();
        updateBookmarks();
        updateNotices();
        setUpInfoField();
    }
    // Follows the updates, which may change how much room the boxes need. If boxes are still
    // opening, it puts itself off until they are done.
    fitContentToView();
    if (organizerView())
        organizerView()->setFooterText(QString());
    revalidateButtons();
}

void OrganizerSyncView::syncEngineActive(const platform::Notification& notification)
{
    MFDevice* device = getMFDevice();
    if (!device)
        return;
    // Fetched anew, as the notification may mean that the environment held so far is out of date.
    syncEnvData_ = device->syncEnvironment().requestWorkSyncEnvironment();
    const QVariantMap& info = notification.userInfo;
    if (info.value(QStringLiteral("Active")).toBool()) {
        SharedSyncInfo* general = device->generalSyncInfo();
        // An active engine sends the page to waiting only if the environment or the information
        // cannot be had; otherwise the present state stays.
        if (!(syncEnvData_ && (!general || general->requestInfo(false))))
            showWaitingState();
    } else if (refreshDicts() && info.value(QStringLiteral("SetupChanged")).toBool()) {
        showConfigureState();
    }
    revalidateButtons();
}

bool OrganizerSyncView::refreshDicts()
{
    MFDevice* device = getMFDevice();
    // Replaces the held environment even with null, so a false result also means that kindData and
    // engineOn find nothing.
    syncEnvData_ = device ? device->syncEnvironment().requestWorkSyncEnvironment() : nullptr;
    return syncEnvData_ != nullptr;
}

// ---- Settings access

QVariant OrganizerSyncView::deviceSetting(const QString& key) const
{
    MFDevice* device = getMFDevice();
    // An invalid value means either no device information or no such key; setup relies on this to
    // find settings still to be filled in.
    return device && device->devInfo() ? device->devInfo()->objectForKey(key) : QVariant();
}

void OrganizerSyncView::setDeviceSetting(const QString& key, const QVariant& value)
{
    if (MFDevice* device = getMFDevice(); device && device->devInfo())
        device->devInfo()->setObject(value, key);
}

std::optional<QVariantMap> OrganizerSyncView::kindData(int kind) const
{
    // Guards the index into kKindNames as well as the missing environment.
    if (!syncEnvData_ || kind < 0 || kind > 3)
        return std::nullopt;
    MFDevice* device = getMFDevice();
    const QString name = device ? device->dbName(kind) : QLatin1String(kKindNames[kind]);
    const auto it = syncEnvData_->constFind(name);
    // An entry that is not a dictionary is treated like a missing one. The caller gets a copy, so
    // changes have to go back through setKindValue.
    if (it == syncEnvData_->cend() || it->typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    return it->toMap();
}

void OrganizerSyncView::setKindValue(int kind, const QString& key, const QVariant& value)
{
    // The copy is changed and then put back under the same name. A kind without an entry is left
    // alone rather than given a new one.
    std::optional<QVariantMap> data = kindData(kind);
    if (!data)
        return;
    // An invalid value removes the key, so it reads as absent afterwards instead of being stored
    // empty.
    if (value.isValid())
        data->insert(key, value);
    else
        data->remove(key);
    MFDevice* device = getMFDevice();
    syncEnvData_->insert(device ? device->dbName(kind) : QLatin1String(kKindNames[kind]), *data);
}

bool OrganizerSyncView::engineOn() const
{
    return syncEnvData_ && syncEnvData_->value(kEngineEnabledKey).toBool();
}

qlonglong OrganizerSyncView::kindSyncMode(int kind) const
{
    const std::optional<QVariantMap> data = kindData(kind);
    // A missing mode is an ordinary "off" and is not logged; one of the wrong type also reads as
    // off but leaves a log entry.
    if (!data || !data->contains(kSyncModeKey))
        return 0;
    const QVariant value = data->value(kSyncModeKey);
    const std::optional<double> mode = numberOf(value);
    if (!mode) {
        logWrongType(QLatin1String(kKindNames[kind]), kSyncModeKey, value);
        return 0; // off
    }
    // Fractions are cut off, so 2.9 reads as 2.
    return qlonglong(*mode);
}
