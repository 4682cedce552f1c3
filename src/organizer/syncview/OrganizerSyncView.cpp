#include "organizer/syncview/OrganizerSyncView.h"

#include "organizer/OrganizerHost.h"
#include "organizer/OrganizerLog.h"
#include "organizer/syncview/CheckBoxCell.h"
#include "organizer/syncview/CheckBoxTableView.h"
#include "organizer/syncview/PopUpCenterButton.h"
#include "organizer/syncview/SynEnableButton.h"
#include "organizer/tables/OrganizerViewProtocol.h"

#include "device/MFDeviceInfo.h"
#include "device/MainThreadSchedulerAdditions.h"
#include "device/QVSyncDeviceDescription.h"
#include "devicewindow/DeviceWindowController.h"
#include "foundation/NamedLog.h"
#include "jobs/JobNames.h"
#include "jobs/QVActionMachine.h"
#include "phone/DZDataManager.h"
#include "phone/MFDevice.h"
#include "phone/SharedSyncInfo.h"
#include "phone/SyncEnvironment.h"
#include "phonejobs/OrganizerApplySyncGroup.h"
#include "phonejobs/SyncContainerSupport.h"
#include "platform/Localization.h"
#include "platform/gui/Animation.h"
#include "platform/gui/Interface.h"
#include "sync/GeneralSyncInfo.h"
#include "syncengine/SyncEngineSettings.h"
#include "widgets/FooterToolBarView.h"
#include "widgets/NSCollapsButton.h"
#include "widgets/WidgetClasses.h"

#include <QAbstractTableModel>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QVBoxLayout>

#include <algorithm>

// The rows of a groups table: the kind's "Groups" in the dictionary's order,
// one check cell each titled with the group's name.
class SyncGroupsModel : public QAbstractTableModel {
public:
    SyncGroupsModel(OrganizerSyncView& view, int kind) : QAbstractTableModel(&view), view_(view), kind_(kind) { }

    void reload()
    {
        beginResetModel();
        endResetModel();
    }

    int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : int(groupIds().size()); }
    int columnCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : 1; }

    QVariant data(const QModelIndex& index, int role) const override
    {
        const QStringList ids = groupIds();
        const QVariantMap group = index.row() < ids.size() ? groups().value(ids.at(index.row())).toMap()
                                                           : QVariantMap();
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) {
            const QString name = group.value(OrganizerSyncView::kGroupNameKey).toString();
            return name.isEmpty() ? OrganizerSyncView::kUnnamedGroup : name;
        }
        if (role == Qt::CheckStateRole)
            return group.value(OrganizerSyncView::kGroupEnabledKey).toBool() ? Qt::Checked : Qt::Unchecked;
        return {};
    }

    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        CheckBoxTableView* table = view_.groupsTable(kind_);
        if (!index.isValid() || !table || !table->isEnabled() || isTarget(index.row()))
            return Qt::NoItemFlags;
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable;
    }

    bool setData(const QModelIndex& index, const QVariant& value, int role) override
    {
        if (role != Qt::CheckStateRole || !(flags(index) & Qt::ItemIsUserCheckable))
            return false;
        const QStringList ids = groupIds();
        if (index.row() >= ids.size())
            return false;
        QVariantMap all = groups();
        QVariantMap group = all.value(ids.at(index.row())).toMap();
        group.insert(OrganizerSyncView::kGroupEnabledKey, value.toInt() == Qt::Checked);
        all.insert(ids.at(index.row()), group);
        view_.setKindValue(kind_, OrganizerSyncView::kGroupsKey, all);
        reload();
        view_.scheduleUpdate(kind_);
        return true;
    }

    // The group that new items join cannot be switched off.
    bool isTarget(int row) const
    {
        const std::optional<QVariantMap> kind = view_.kindData(kind_);
        const QString target = kind ? kind->value(OrganizerSyncView::kTargetGroupNameKey).toString() : QString();
        const QStringList ids = groupIds();
        if (target.isEmpty() || row >= ids.size())
            return false;
        return groups().value(ids.at(row)).toMap().value(OrganizerSyncView::kGroupNameKey).toString() == target;
    }

private:
    QVariantMap groups() const
    {
        const std::optional<QVariantMap> kind = view_.kindData(kind_);
        return kind ? kind->value(OrganizerSyncView::kGroupsKey).toMap() : QVariantMap();
    }
    QStringList groupIds() const { return groups().keys(); }

    OrganizerSyncView& view_;
    int kind_;
};

namespace {

const char* const kBoxNames[] = {"contactsBox", "calendarsBox", "notesBox", "bookmarksBox"};
const char* const kKindNames[] = {"Contacts", "Calendar", "Notes", "Bookmarks"};

// A number from a dictionary; none when absent or of another type.
std::optional<double> numberOf(const QVariant& value)
{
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
    static QSet<QString> logged;
    const QString id = kind + QLatin1Char('/') + key;
    if (logged.contains(id))
        return;
    logged.insert(id);
    QVLOG(qvlog::kXT,
          QStringLiteral("OrganizerSyncView: \"%1\" of %2 is a %3, read as its default")
              .arg(key, kind, QString::fromLatin1(value.typeName())));
}

// The classes the form promotes, registered once.
void registerSyncViewClasses()
{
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
    findOutlets();
    restoreTimer_.setCallback([this] { restorePos(); });
    applyTimer_.setCallback([this] { doPerformApply(); });
    leaveApplyTimer_.setCallback([this] { applyNowToSync(nullptr); });
    firstSyncScrollTimer_.setCallback([this] { scrollToY(kFirstSyncScrollY); });
    for (int kind = 0; kind < 4; ++kind)
        groupUpdateTimers_[kind].setCallback([this, kind] { updateKind(kind); });
}

OrganizerSyncView::~OrganizerSyncView()
{
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    if (applySyncFeedBack_)
        applySyncFeedBack_->stopFeedBackNotification(this);
    removeAllScheduleds(this);
}

OrganizerHost* OrganizerSyncView::host() const
{
    return host_ ? host_ : OrganizerHost::shared();
}

void OrganizerSyncView::findOutlets()
{
    using platform::gui::outlet;
    scrollView_ = outlet<QScrollArea>(this, QStringLiteral("scrollView"));
    contentView_ = outlet<QWidget>(this, QStringLiteral("contentView"));
    waitingView_ = outlet<QWidget>(this, QStringLiteral("waitingView"));
    waitingIndicator_ = outlet<QProgressBar>(this, QStringLiteral("waitingIndicator"));
    infoButton_ = outlet<QPushButton>(this, QStringLiteral("infoButton"));
    infoField_ = outlet<QLabel>(this, QStringLiteral("infoField"));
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
        const QStringList tags = popUp->property("tags").toString().split(QLatin1Char(','), Qt::SkipEmptyParts);
        for (int i = 0; i < tags.size() && i < popUp->count(); ++i)
            popUp->setItemData(i, tags.at(i).trimmed().toInt());
    }
    // The all / selected matrices: radio buttons tagged 1 (all) and 0.
    for (int kind : {Contacts, Calendars}) {
        const QString prefix = kind == Contacts ? QStringLiteral("contacts") : QStringLiteral("calendars");
        matrices_[kind] = new QButtonGroup(this);
        if (auto* all = outlet<QRadioButton>(this, prefix + QStringLiteral("AllRadio")))
            matrices_[kind]->addButton(all, 1);
        if (auto* selected = outlet<QRadioButton>(this, prefix + QStringLiteral("SelectedRadio")))
            matrices_[kind]->addButton(selected, 0);
        groupsModels_[kind] = new SyncGroupsModel(*this, kind);
        if (groupsTables_[kind])
            groupsTables_[kind]->setModel(groupsModels_[kind]);
    }
    for (FixedCollapsibleBox* each : {generalBox_.data(), firstSyncBox_.data()}) {
        if (each)
            each->setAnimationDelegate(this);
    }
    for (const auto& each : kindBoxes_) {
        if (each)
            each->setAnimationDelegate(this);
    }
    connectActions();
}

void OrganizerSyncView::connectActions()
{
    auto checkOf = [](FixedCollapsibleBox* box) { return box ? box->syncCheck() : nullptr; };
    if (SynEnableButton* engine = checkOf(generalBox_))
        connect(engine, &QAbstractButton::clicked, this, [this](bool on) { switchSyncManagerOnOff(on); });
    for (int kind = 0; kind < 4; ++kind) {
        if (SynEnableButton* check = checkOf(kindBoxes_[kind]))
            connect(check, &QAbstractButton::clicked, this, [this, kind](bool on) { switchSyncKindOnOff(kind, on); });
    }
    auto onPick = [this](QComboBox* popUp, auto handler) {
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
    if (infoButton_)
        connect(infoButton_, &QAbstractButton::clicked, this, [this] { checkUserHelp(); });
}

// ---- Life

void OrganizerSyncView::awakeFromNib()
{
    OrganizerTableView::awakeFromNib();
    collapseCache_.clear();
    scrollCache_ = QPoint();
    for (QComboBox* popUp : {eventsBeforePopUp_.data(), eventsNextPopUp_.data()}) {
        if (!popUp)
            continue;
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
    // 1. A new phone: both ways, the phone wins, warn before direct updates.
    if (device && device->devInfo()) {
        const std::pair<QString, QVariant> defaults[] = {
            {kSyncModeSetting, 3}, {kMobileIsMasterSetting, true}, {kWarnIfActiveSetting, true}};
        for (const auto& [key, value] : defaults) {
            if (!deviceSetting(key).isValid())
                setDeviceSetting(key, value);
        }
    }
    collapseCache_.clear();
    // 2. The kinds the phone syncs, stacked under the general boxes.
    stackKindBoxes();
    // 3. The engine's information and the work environment.
    SharedSyncInfo* info = device ? device->generalSyncInfo() : nullptr;
    const bool haveInfo = !info || info->requestInfo(false);
    syncEnvData_ = device ? device->syncEnvironment().requestWorkSyncEnvironment() : nullptr;
    if (haveInfo && syncEnvData_) {
        if (auto* general = dynamic_cast<GeneralSyncInfo*>(info))
            general->trickleSyncEngine();
        showConfigureState();
    } else {
        showWaitingState();
    }
    // 4. Observers.
    auto& center = platform::NotificationCenter::defaultCenter();
    center.removeObserver(this, kSyncEngineEnvironmentActive);
    center.addObserver(this, kSyncEngineEnvironmentActive, nullptr,
                       [this](const platform::Notification& n) { syncEngineActive(n); });
    revalidateButtons();
}

bool OrganizerSyncView::kindSupported(int kind) const
{
    MFDevice* device = getMFDevice();
    const std::shared_ptr<QVSyncDeviceDescription> description = device ? device->syncDescription() : nullptr;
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

void OrganizerSyncView::stackKindBoxes()
{
    int bottom = 0;
    for (FixedCollapsibleBox* each : {generalBox_.data(), firstSyncBox_.data()}) {
        if (each && !each->isHidden())
            bottom = std::max(bottom, each->geometry().bottom() + 1);
    }
    for (int kind : {Contacts, Calendars, Bookmarks, Notes}) {
        FixedCollapsibleBox* each = kindBoxes_[kind];
        if (!each)
            continue;
        if (!kindSupported(kind)) {
            each->move(kHiddenPosition, kHiddenPosition);
            each->hide();
            continue;
        }
        each->show();
        each->move(each->x(), bottom + kBoxSpacing);
        bottom = each->geometry().bottom() + 1;
    }
    if (contentView_)
        contentView_->resize(contentView_->width(), std::max(contentView_->height(), bottom + kBoxSpacing));
}

void OrganizerSyncView::activate()
{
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
    if (closing != window() || serialNumSyncOnOff_.isEmpty())
        return;
    const QString serial = serialNumSyncOnOff_;
    scheduleSelectorOnMainThread(nullptr, [serial] {
        platform::NotificationCenter::defaultCenter().post(kSyncEngineSwitchedOnOff, nullptr,
                                                           {{QStringLiteral("object"), serial}});
    });
}

bool OrganizerSyncView::isSyncEnabledForProperty(int property) const
{
    MFDevice* device = getMFDevice();
    if (!device)
        return false;
    const std::optional<QVariantMap> main = device->syncEnvironment().mainSyncEnvironment();
    if (!main || !main->value(kEngineEnabledKey).toBool())
        return false;
    const int kind = property == 5 || property == 6 ? Calendars : property;
    if (kind < 0 || kind > 3)
        return false;
    const std::optional<double> mode = numberOf(main->value(device->dbName(kind)).toMap().value(kSyncModeKey));
    return mode && *mode > 0;
}

// ---- States

void OrganizerSyncView::showWaitingState()
{
    if (waiting_)
        return;
    waiting_ = true;
    configured_ = false;
    scrollCache_ = scrollPosition();
    if (scrollView_ && waitingView_) {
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
    if (!waiting_ && configured_)
        return;
    const bool wasWaiting = waiting_;
    waiting_ = false;
    configured_ = true;
    if (waitingIndicator_)
        waitingIndicator_->setRange(0, 1);
    if (scrollView_ && contentView_ && scrollView_->widget() != contentView_) {
        if (scrollView_->widget() == waitingView_) {
            scrollView_->takeWidget();
            if (waitingView_) {
                waitingView_->hide();
                waitingView_->setParent(this);
                waitingView_->hide();
            }
        }
        scrollView_->setWidget(contentView_);
        scrollView_->setWidgetResizable(false);
        contentView_->show();
    }
    for (const auto& each : std::as_const(collapseCache_)) {
        if (each)
            each->setExpanded(true, true);
    }
    collapseCache_.clear();
    if (wasWaiting)
        restoreTimer_.start(kRestoreScrollDelay);
    if (syncEnvData_) {
        setupSyncSettingsBox();
        updateContacts();
        updateCalendars();
        updateBookmarks();
        updateNotices();
        setUpInfoField();
    }
    if (organizerView())
        organizerView()->setFooterText(QString());
    revalidateButtons();
}

void OrganizerSyncView::syncEngineActive(const platform::Notification& notification)
{
    MFDevice* device = getMFDevice();
    if (!device)
        return;
    syncEnvData_ = device->syncEnvironment().requestWorkSyncEnvironment();
    const QVariantMap& info = notification.userInfo;
    if (info.value(QStringLiteral("Active")).toBool()) {
        SharedSyncInfo* general = device->generalSyncInfo();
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
    syncEnvData_ = device ? device->syncEnvironment().requestWorkSyncEnvironment() : nullptr;
    return syncEnvData_ != nullptr;
}

// ---- Settings access

QVariant OrganizerSyncView::deviceSetting(const QString& key) const
{
    MFDevice* device = getMFDevice();
    return device && device->devInfo() ? device->devInfo()->objectForKey(key) : QVariant();
}

void OrganizerSyncView::setDeviceSetting(const QString& key, const QVariant& value)
{
    if (MFDevice* device = getMFDevice(); device && device->devInfo())
        device->devInfo()->setObject(value, key);
}

std::optional<QVariantMap> OrganizerSyncView::kindData(int kind) const
{
    if (!syncEnvData_ || kind < 0 || kind > 3)
        return std::nullopt;
    MFDevice* device = getMFDevice();
    const QString name = device ? device->dbName(kind) : QLatin1String(kKindNames[kind]);
    const auto it = syncEnvData_->constFind(name);
    if (it == syncEnvData_->cend() || it->typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    return it->toMap();
}

void OrganizerSyncView::setKindValue(int kind, const QString& key, const QVariant& value)
{
    std::optional<QVariantMap> data = kindData(kind);
    if (!data)
        return;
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
    if (!data || !data->contains(kSyncModeKey))
        return 0;
    const QVariant value = data->value(kSyncModeKey);
    const std::optional<double> mode = numberOf(value);
    if (!mode) {
        logWrongType(QLatin1String(kKindNames[kind]), kSyncModeKey, value);
        return 0; // off
    }
    return qlonglong(*mode);
}

// ---- Boxes

void OrganizerSyncView::setupSyncSettingsBox()
{
    const bool on = engineOn();
    if (generalBox_)
        generalBox_->setStateSyncCheck(on);
    const qlonglong direction = deviceSetting(kSyncModeSetting).toLongLong();
    selectTag(directionPopUp_, int(direction));
    if (warnOnStartupCheck_)
        warnOnStartupCheck_->setChecked(deviceSetting(kWarnIfActiveSetting).toBool());
    if (warnReplaceCheck_)
        warnReplaceCheck_->setChecked(isISyncAirBag());
    selectTag(masterPopUp_, deviceSetting(kMobileIsMasterSetting).toBool() ? 1 : 0);
    const bool masterLive = on && direction == 3;
    if (masterPopUp_)
        masterPopUp_->setEnabled(masterLive);
    if (masterTip_) {
        QPalette colours = masterTip_->palette();
        colours.setColor(QPalette::WindowText, masterLive ? QColor(Qt::black) : QColor(Qt::gray));
        masterTip_->setPalette(colours);
    }
    setUpInfoField();
}

void OrganizerSyncView::setUpInfoField()
{
    if (!infoField_)
        return;
    if (!engineOn()) {
        infoField_->setText(platform::localizedString(QStringLiteral("SwitchOnSyncInfo")));
        infoField_->show();
        return;
    }
    for (int kind = 0; kind < 4; ++kind) {
        if (kindSyncMode(kind) >= 1) {
            infoField_->hide();
            return;
        }
    }
    infoField_->setText(platform::localizedString(QStringLiteral("ChooseCategoryInfo")));
    infoField_->show();
}

void OrganizerSyncView::updateContacts()
{
    updateKind(Contacts);
}
void OrganizerSyncView::updateCalendars()
{
    updateKind(Calendars);
}
void OrganizerSyncView::updateBookmarks()
{
    updateKind(Bookmarks);
}
void OrganizerSyncView::updateNotices()
{
    updateKind(Notes);
}

void OrganizerSyncView::updateKind(int kind)
{
    FixedCollapsibleBox* kindBox = kindBoxes_[kind];
    QComboBox* target = targetPopUps_[kind];
    CheckBoxTableView* table = groupsTables_[kind];
    QButtonGroup* matrix = matrices_[kind];
    auto enableMatrix = [matrix](bool enabled) {
        if (matrix) {
            for (QAbstractButton* button : matrix->buttons())
                button->setEnabled(enabled);
        }
    };
    const std::optional<QVariantMap> data = kindData(kind);
    if (!data) {
        if (kindBox)
            kindBox->enableSyncCheck(false);
        for (QWidget* control : {static_cast<QWidget*>(target), static_cast<QWidget*>(table)}) {
            if (control)
                control->setEnabled(false);
        }
        enableMatrix(false);
        if (kind == Contacts && phoneNumbersCheck_)
            phoneNumbersCheck_->setEnabled(false);
        if (kind == Calendars) {
            for (QComboBox* popUp : {eventsBeforePopUp_.data(), eventsNextPopUp_.data()}) {
                if (popUp)
                    popUp->setEnabled(false);
            }
        }
        return;
    }
    const bool on = engineOn();
    const bool kindOn = kindSyncMode(kind) > 0;
    if (kindBox) {
        kindBox->enableSyncCheck(on);
        kindBox->setStateSyncCheck(kindOn);
    }
    bool useAll = true;
    if (data->contains(kUseAllGroupsKey)) {
        const QVariant value = data->value(kUseAllGroupsKey);
        if (const std::optional<double> all = numberOf(value))
            useAll = *all != 0;
        else
            logWrongType(QLatin1String(kKindNames[kind]), kUseAllGroupsKey, value); // all
    }
    if (matrix && matrix->button(useAll ? 1 : 0))
        matrix->button(useAll ? 1 : 0)->setChecked(true);
    if (kind != Notes)
        fillTargetPopUp(kind);
    const bool live = on && kindOn;
    if (target)
        target->setEnabled(live);
    enableMatrix(live);
    if (table) {
        table->setEnabled(live && !useAll);
        if (groupsModels_[kind])
            groupsModels_[kind]->reload();
    }
    if (kind == Contacts && phoneNumbersCheck_) {
        phoneNumbersCheck_->setEnabled(live);
        phoneNumbersCheck_->setChecked(data->value(kOnlyWithPhoneNumbersKey).toBool());
    }
    if (kind == Calendars) {
        MFDevice* device = getMFDevice();
        if (device && device->calendarDatesRestrictedTo2Weeks() && eventsBeforePopUp_) {
            for (int i = eventsBeforePopUp_->count() - 1; i >= 0; --i) {
                const int tag = eventsBeforePopUp_->itemData(i).toInt();
                if (tag == 0 || tag > kTwoWeeksDays)
                    eventsBeforePopUp_->removeItem(i);
            }
        }
        const std::optional<QVariantMap> fresh = kindData(kind);
        setCalEventsPop(eventsBeforePopUp_, fresh ? fresh->value(kOlderThanKey) : QVariant());
        setCalEventsPop(eventsNextPopUp_, fresh ? fresh->value(kYoungerThanKey) : QVariant());
        for (QComboBox* popUp : {eventsBeforePopUp_.data(), eventsNextPopUp_.data()}) {
            if (popUp)
                popUp->setEnabled(live);
        }
    }
}

void OrganizerSyncView::fillTargetPopUp(int kind)
{
    QComboBox* popUp = targetPopUps_[kind];
    std::optional<QVariantMap> data = kindData(kind);
    if (!popUp || !data)
        return;
    bool useAll = true;
    if (const std::optional<double> all = numberOf(data->value(kUseAllGroupsKey)))
        useAll = *all != 0;
    QVariantMap groups;
    const QVariant groupsValue = data->value(kGroupsKey);
    if (groupsValue.typeId() == QMetaType::QVariantMap)
        groups = groupsValue.toMap();
    else if (groupsValue.isValid())
        logWrongType(QLatin1String(kKindNames[kind]), kGroupsKey, groupsValue); // none
    const QSignalBlocker blocker(popUp);
    // Contacts keep their "all" item and the separator; the others rebuild.
    const int kept = kind == Contacts ? std::min(popUp->count(), 2) : 0;
    while (popUp->count() > kept)
        popUp->removeItem(popUp->count() - 1);
    if (kind == Contacts && popUp->count() < 2)
        popUp->insertSeparator(1);
    const int firstGroupItem = popUp->count();
    for (auto it = groups.cbegin(); it != groups.cend(); ++it) {
        const QVariantMap group = it.value().toMap();
        const QString name = group.value(kGroupNameKey).toString();
        if (name.isEmpty())
            continue; // shown as "???" in the table, never a target
        if (!useAll && !group.value(kGroupEnabledKey).toBool())
            continue;
        if (kind == Calendars) {
            const QVariant readOnly = group.value(kGroupReadOnlyKey);
            if (!readOnly.isValid() || readOnly.toBool())
                continue;
        }
        popUp->addItem(name, it.key());
    }
    const QString targetName = data->value(kTargetGroupNameKey).toString();
    int selected = 0;
    for (int i = firstGroupItem; i < popUp->count(); ++i) {
        if (!targetName.isEmpty() && popUp->itemText(i) == targetName) {
            selected = i;
            break;
        }
    }
    popUp->setCurrentIndex(popUp->count() > 0 ? selected : -1);
    if (!useAll && selected == 0 && popUp->count() > firstGroupItem) {
        if (kind == Contacts) {
            popUp->setCurrentIndex(firstGroupItem);
            setKindValue(kind, kTargetGroupKey, popUp->itemData(firstGroupItem));
            setKindValue(kind, kTargetGroupNameKey, popUp->itemText(firstGroupItem));
        } else if (kind == Calendars) {
            setKindValue(kind, kTargetGroupNameKey, popUp->itemText(firstGroupItem));
        }
    }
}

// ---- Switches

void OrganizerSyncView::switchSyncManagerOnOff(bool on)
{
    MFDevice* device = getMFDevice();
    serialNumSyncOnOff_ = deviceSetting(kSerialNoSetting).toString();
    if (!syncEnvData_)
        refreshDicts();
    if (syncEnvData_)
        syncEnvData_->insert(kEngineEnabledKey, on);
    if (on && device && device->generalSyncInfo())
        device->generalSyncInfo()->functionalityRequired();
    setupSyncSettingsBox();
    updateContacts();
    updateCalendars();
    updateBookmarks();
    updateNotices();
    if (on) {
        scrollToTop();
        if (generalBox_)
            generalBox_->openFixedBox(true);
        if (!deviceSetting(kWarnForBackUpSetting).toBool()) {
            QVLOG(qvlog::kXT, QStringLiteral("SyncWarnBackUpTitle"));
            setDeviceSetting(kWarnForBackUpSetting, true);
        }
    } else if (workDiffersFromMain()) {
        applyNowToSync(nullptr);
        platform::NotificationCenter::defaultCenter().post(kSyncSwitchedOff, this);
    }
    redrawToolList();
    revalidateButtons();
}

void OrganizerSyncView::switchSyncDirection(int tag)
{
    if (tag < 0)
        tag = 3;
    OrganizerHost* main = host();
    if (main && !main->afterFirstSync()) {
        if (!confirmDirectionChange()) {
            selectTag(directionPopUp_, int(deviceSetting(kSyncModeSetting).toLongLong()));
            QVLOG(qvlog::kXT, QStringLiteral("Direction change canceled"));
            return;
        }
    } else if (main) {
        QVLOG(qvlog::kXT, QStringLiteral("allowing direction change for new phone"));
    }
    QVLOG(qvlog::kXT, QStringLiteral("Direction change accepted"));
    if (main)
        main->setSyncDirectionChanged(true);
    if (MFDevice* device = getMFDevice())
        device->clearSyncHistory();
    refreshDicts();
    setSyncDirection(tag);
}

void OrganizerSyncView::setSyncDirection(int tag)
{
    if (tag == -1) {
        selectTag(directionPopUp_, 1);
        return;
    }
    selectTag(directionPopUp_, tag);
    setDeviceSetting(kSyncModeSetting, tag);
    for (int kind = 0; kind < 4; ++kind) {
        const std::optional<QVariantMap> data = kindData(kind);
        if (!data)
            continue;
        // A kind that is off stays off.
        if (data->contains(kSyncModeKey) && kindSyncMode(kind) < 1)
            continue;
        setKindValue(kind, kSyncModeKey, tag);
    }
    setupSyncSettingsBox();
    revalidateButtons();
}

void OrganizerSyncView::switchSyncMaster(int tag)
{
    if (tag < 0)
        tag = 1;
    const bool mobileIsMaster = tag != 0;
    selectTag(masterPopUp_, mobileIsMaster ? 1 : 0);
    setDeviceSetting(kMobileIsMasterSetting, mobileIsMaster);
    for (int kind = 0; kind < 4; ++kind)
        setKindValue(kind, kMacIsMasterKey, mobileIsMaster);
    revalidateButtons();
}

void OrganizerSyncView::switchFirstContactsSyncBehavior(int tag)
{
    selectTag(firstContactsPopUp_, tag);
    MFDevice* device = getMFDevice();
    if (!device || !device->devInfo() || (tag != 1 && tag != 2))
        return;
    device->devInfo()->setEraseDeviceData(tag == 1, Contacts);
}

void OrganizerSyncView::switchFirstCalendarSyncBehavior(int tag)
{
    selectTag(firstCalendarPopUp_, tag);
    MFDevice* device = getMFDevice();
    if (!device || !device->devInfo() || (tag != 1 && tag != 2))
        return;
    device->devInfo()->setEraseDeviceData(tag == 1, Calendars);
}

void OrganizerSyncView::enableFirstSyncButtons(bool enable)
{
    if (firstSyncBox_)
        firstSyncBox_->setVisible(enable);
    for (QComboBox* popUp : {firstContactsPopUp_.data(), firstCalendarPopUp_.data()}) {
        if (popUp)
            popUp->setEnabled(enable);
    }
    if (enable) {
        if (firstSyncCollapse_)
            firstSyncCollapse_->click();
        firstSyncScrollTimer_.start(kFirstSyncScrollDelay);
    } else {
        scrollToTop();
    }
}

void OrganizerSyncView::switchSyncKindOnOff(int kind, bool on)
{
    if (kindData(kind)) {
        if (on) {
            setKindValue(kind, kSyncModeKey, deviceSetting(kSyncModeSetting).toLongLong());
            if (kindBoxes_[kind])
                kindBoxes_[kind]->openFixedBox(true);
        } else {
            setKindValue(kind, kSyncModeKey, 0);
        }
    }
    updateKind(kind);
    setUpInfoField();
    revalidateButtons();
}

void OrganizerSyncView::switchOnlySyncWithPhoneNumbers(bool on)
{
    setKindValue(Contacts, kOnlyWithPhoneNumbersKey, on);
    updateContacts();
    revalidateButtons();
}

void OrganizerSyncView::selectAllContactsGroups(int tag)
{
    setKindValue(Contacts, kUseAllGroupsKey, tag != 0);
    updateContacts();
    revalidateButtons();
}

void OrganizerSyncView::selectAllCalendarsGroups(int tag)
{
    setKindValue(Calendars, kUseAllGroupsKey, tag != 0);
    updateCalendars();
    revalidateButtons();
}

void OrganizerSyncView::selectEventsBefore(int tag)
{
    setKindValue(Calendars, kOlderThanKey, double(tag) * 86400.0);
    updateCalendars();
    revalidateButtons();
}

void OrganizerSyncView::selectEventsNext(int tag)
{
    setKindValue(Calendars, kYoungerThanKey, double(tag) * 86400.0);
    updateCalendars();
    revalidateButtons();
}

void OrganizerSyncView::settingsWarnOnStartup(bool on)
{
    setDeviceSetting(kWarnIfActiveSetting, on);
}

void OrganizerSyncView::settingsISyncWarnReplace(bool on)
{
    setISyncAirBag(on);
}

QString OrganizerSyncView::nameForTarget(const QString& groupId, const QVariantMap& propertyDict)
{
    const QVariantMap groups = propertyDict.value(kGroupsKey).toMap();
    const auto it = groups.constFind(groupId);
    if (it == groups.cend())
        return {};
    return it->toMap().value(kGroupNameKey).toString();
}

void OrganizerSyncView::changeContactTargetGroup(const QString& groupId)
{
    if (groupId.isEmpty()) {
        setKindValue(Contacts, kTargetGroupKey, QVariant());
        setKindValue(Contacts, kTargetGroupNameKey, QVariant());
    } else if (const std::optional<QVariantMap> data = kindData(Contacts)) {
        const QString name = nameForTarget(groupId, *data);
        if (name.isEmpty())
            return;
        setKindValue(Contacts, kTargetGroupKey, groupId);
        setKindValue(Contacts, kTargetGroupNameKey, name);
    }
    updateContacts();
    revalidateButtons();
}

void OrganizerSyncView::changeCalendarTargetGroup(const QString& groupId)
{
    const std::optional<QVariantMap> data = kindData(Calendars);
    const QString name = data ? nameForTarget(groupId, *data) : QString();
    if (name.isEmpty())
        return;
    setKindValue(Calendars, kTargetGroupKey, groupId);
    setKindValue(Calendars, kTargetGroupNameKey, name);
    updateCalendars();
    revalidateButtons();
}

void OrganizerSyncView::changeBookmarksTargetGroup(const QString& groupId)
{
    const std::optional<QVariantMap> data = kindData(Bookmarks);
    const QString name = data ? nameForTarget(groupId, *data) : QString();
    if (name.isEmpty())
        return;
    setKindValue(Bookmarks, kTargetGroupKey, groupId);
    setKindValue(Bookmarks, kTargetGroupNameKey, name);
    updateBookmarks();
    revalidateButtons();
}

void OrganizerSyncView::expandBox(QObject* sender)
{
    if (auto* button = qobject_cast<NSCollapsButton*>(sender)) {
        if (CollapsibleBox* target = button->collapsibleBox())
            target->setExpanded(button->isChecked());
        return;
    }
    if (auto* fixed = qobject_cast<FixedCollapsibleBox*>(sender))
        fixed->openFixedBox(!fixed->isExpanded());
}

void OrganizerSyncView::scheduleUpdate(int kind)
{
    groupUpdateTimers_[kind].start(kGroupUpdateDelay);
}

// ---- Date pop-ups

void OrganizerSyncView::setCalEventsPop(QComboBox* popUp, const QVariant& seconds)
{
    if (!popUp)
        return;
    const std::optional<double> value = numberOf(seconds);
    if (!value || *value <= 0)
        return; // nothing new
    const int days = int(*value / 86400.0);
    if (days <= 0)
        return;
    int best = -1;
    int bestTag = 0;
    for (int i = 0; i < popUp->count(); ++i) {
        const int tag = popUp->itemData(i).toInt();
        if (tag <= 0)
            continue; // items past the table mean no range of their own
        if (tag == days) {
            best = i;
            break;
        }
        if (tag < days && tag > bestTag) {
            best = i;
            bestTag = tag;
        }
    }
    if (best >= 0)
        popUp->setCurrentIndex(best);
}

void OrganizerSyncView::selectTag(QComboBox* popUp, int tag)
{
    if (!popUp)
        return;
    const int index = popUp->findData(tag);
    if (index >= 0)
        popUp->setCurrentIndex(index);
}

int OrganizerSyncView::selectedTag(const QComboBox* popUp, int fallback)
{
    if (!popUp || popUp->currentIndex() < 0)
        return fallback;
    bool ok = false;
    const int tag = popUp->currentData().toInt(&ok);
    return ok ? tag : fallback;
}

// ---- The hub's guard

bool OrganizerSyncView::isISyncAirBag()
{
    return platform::syncengine::isMassChangeGuardOn();
}

void OrganizerSyncView::setISyncAirBag(bool on)
{
    if (!platform::syncengine::setMassChangeGuard(on))
        qCWarning(lcOrganizer) << "the sync hub's guard setting could not be written";
}

void OrganizerSyncView::animateViewAndSiblings(QWidget* view, const QRect& target)
{
    CollapsibleBox::stdAnimateViewAndSiblings(view, target);
}

bool OrganizerSyncView::collapsibleBox(CollapsibleBox& box, const QRect& frame, bool expanding)
{
    (void)expanding;
    animateViewAndSiblings(&box, frame);
    return false;
}

// ---- Apply

std::shared_ptr<QVFeedBack> OrganizerSyncView::startApplyContainer()
{
    MFDevice* device = getMFDevice();
    QVActionMachine* machine = device ? device->actionMachine() : nullptr;
    if (!machine)
        return nullptr;
    auto container = QVActionContainer::allocQVActionContainer<OrganizerApplySyncGroup>(machine->shared_from_this());
    if (!container || !container->doStartContainer())
        return nullptr;
    return container;
}

void OrganizerSyncView::applyNowToSync(const QObject* sender)
{
    MFDevice* device = getMFDevice();
    bool queued = false;
    if (sender && device && !applySyncFeedBack_) {
        if (std::shared_ptr<QVFeedBack> container = startApplyContainer()) {
            queued = true;
            if (DeviceWindowController* controller = windowController()) {
                controller->doShowBusyOverlay(true, -1, this);
                controller->doProgressBusyMessage(platform::localizedString(QStringLiteral("Retrieving_SyncEngine")));
            }
            addFeedBackToMaster(container);
            applySyncFeedBack_ = container;
            container->addFeedBackNotification(this,
                                               [this](const platform::Notification& n) { applyNowFeedBackNotify(n); });
        }
    }
    if (!queued && device) {
        device->syncEnvironment().applyWorkSyncEnvironmentByUser();
        refreshDicts();
        postSyncEngineSwitchedOnOff();
    }
    redrawToolList();
    platform::NotificationCenter::defaultCenter().post(kSyncSwitchedOnOff, this);
    revalidateButtons();
}

void OrganizerSyncView::applyNowFeedBackNotify(const platform::Notification& notification)
{
    if (!notification.userInfo.contains(jobnames::kFeedEndActionKey))
        return;
    std::shared_ptr<QVFeedBack> entry = applySyncFeedBack_;
    if (entry)
        entry->stopFeedBackNotification(this);
    const int code = notification.userInfo.value(jobnames::kFeedEndActionKey).toInt();
    if (code != 0) {
        applySyncFeedBack_.reset();
        hideBusyOverlay();
        redrawToolList();
        revalidateButtons();
        return;
    }
    applyTimer_.start(kApplyDelay);
}

void OrganizerSyncView::doPerformApply()
{
    applySyncFeedBack_.reset();
    if (MFDevice* device = getMFDevice())
        device->syncEnvironment().applyWorkSyncEnvironmentByUser();
    refreshDicts();
    postSyncEngineSwitchedOnOff();
    redrawToolList();
    hideBusyOverlay();
    revalidateButtons();
}

void OrganizerSyncView::postSyncEngineSwitchedOnOff()
{
    if (serialNumSyncOnOff_.isEmpty())
        return;
    platform::NotificationCenter::defaultCenter().post(kSyncEngineSwitchedOnOff, nullptr,
                                                       {{QStringLiteral("object"), serialNumSyncOnOff_}});
}

void OrganizerSyncView::hideBusyOverlay()
{
    if (DeviceWindowController* controller = windowController())
        controller->doShowBusyOverlay(false, -1, this);
}

void OrganizerSyncView::redrawToolList()
{
    if (organizerView())
        organizerView()->reloadData();
}

// ---- Leaving

bool OrganizerSyncView::workDiffersFromMain() const
{
    MFDevice* device = getMFDevice();
    if (!device || !syncEnvData_)
        return false;
    const std::optional<QVariantMap> main = device->syncEnvironment().mainSyncEnvironment();
    return !main || *main != *syncEnvData_;
}

bool OrganizerSyncView::checkApplyNow() const
{
    MFDevice* device = getMFDevice();
    if (!device || applySyncFeedBack_ || !workDiffersFromMain())
        return false;
    auto* manager = dynamic_cast<DZDataManager*>(device->dataManager());
    QVActionMachine* machine = device->actionMachine();
    for (int kind = 0; kind <= 3; ++kind) {
        if (!device->canProcessDB(kind) || device->wasDatabaseSynced(kind) || kindSyncMode(kind) == 0)
            continue;
        if (manager && machine) {
            const std::shared_ptr<QVAction> job = containersupport::organizerUpdateJob(*manager, kind, 4);
            if (job && machine->searchActionEqualToDescripton(job->description()))
                continue; // its update is queued already
        }
        return true;
    }
    return false;
}

void OrganizerSyncView::switchEngineOffByUser()
{
    if (generalBox_)
        generalBox_->setStateSyncCheck(false);
    switchSyncManagerOnOff(false);
}

bool OrganizerSyncView::canDeactivate()
{
    const bool on = refreshDicts() && engineOn();
    bool any = false;
    for (int kind = 0; kind < 4; ++kind)
        any = any || kindSyncMode(kind) > 0;
    const QString title = platform::localizedString(QStringLiteral("Sync_Warning"));
    if (on && !any) {
        platform::gui::beep();
        showWarningSheet(title, platform::localizedString(QStringLiteral("NothingToSyncMsg")),
                         {platform::localizedString(QStringLiteral("OK")),
                          platform::localizedString(QStringLiteral("Deactive_sync"))},
                         [this](int button) {
                             if (button == 1)
                                 switchEngineOffByUser();
                         });
        return false;
    }
    if (on && checkApplyNow()) {
        platform::gui::beep();
        showWarningSheet(title, platform::localizedString(QStringLiteral("ApplyToSyncMsg")),
                         {platform::localizedString(QStringLiteral("Apply_sync")),
                          platform::localizedString(QStringLiteral("Deactive_sync")),
                          platform::localizedString(QStringLiteral("Cancel"))},
                         [this](int button) {
                             if (button == 0)
                                 leaveApplyTimer_.start(kLeaveApplyDelay);
                             else if (button == 1)
                                 switchEngineOffByUser();
                         });
        return false;
    }
    return OrganizerTableView::canDeactivate();
}

bool OrganizerSyncView::confirmDirectionChange()
{
    QMessageBox alert(QMessageBox::Warning, platform::localizedString(QStringLiteral("kSyncDirAlertTitle")),
                      platform::localizedString(QStringLiteral("kSyncDirAlertMsg")), QMessageBox::NoButton, this);
    QPushButton* cancel = alert.addButton(platform::localizedString(QStringLiteral("Cancel")), QMessageBox::RejectRole);
    QPushButton* ok = alert.addButton(platform::localizedString(QStringLiteral("OK")), QMessageBox::AcceptRole);
    alert.setDefaultButton(cancel);
    alert.exec();
    return alert.clickedButton() == ok;
}

void OrganizerSyncView::showWarningSheet(const QString& title, const QString& message, const QStringList& buttons,
                                         std::function<void(int)> done)
{
    auto* sheet = new QMessageBox(QMessageBox::Warning, title, message, QMessageBox::NoButton, this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    QList<QAbstractButton*> made;
    const QMessageBox::ButtonRole roles[] = {QMessageBox::AcceptRole, QMessageBox::DestructiveRole,
                                             QMessageBox::RejectRole};
    for (int i = 0; i < buttons.size() && i < 3; ++i)
        made.append(sheet->addButton(buttons.at(i), roles[i]));
    if (!made.isEmpty())
        sheet->setDefaultButton(static_cast<QPushButton*>(made.first()));
    connect(sheet, &QMessageBox::finished, this, [sheet, made, done](int) {
        if (done)
            done(int(made.indexOf(sheet->clickedButton())));
    });
    sheet->open();
}

// ---- Buttons

bool OrganizerSyncView::validateScaledImageButton(const QString& action) const
{
    if (waiting_)
        return false;
    if (action == QLatin1String("openOrganizerTrash:") || action == QLatin1String("closeSettings:")
        || action == QLatin1String("switchSyncManagerOnOff:"))
        return true;
    if (action == QLatin1String("applyNowToSync:"))
        return !applySyncFeedBack_ && workDiffersFromMain();
    return false;
}

void OrganizerSyncView::revalidateButtons()
{
    if (applyButton_)
        applyButton_->setEnabled(validateScaledImageButton(QStringLiteral("applyNowToSync:")));
    if (QAbstractButton* engine = engineCheck()) {
        engine->setEnabled(validateScaledImageButton(QStringLiteral("switchSyncManagerOnOff:")));
        if (syncEnvData_)
            engine->setChecked(engineOn());
    }
}

QAbstractButton* OrganizerSyncView::engineCheck() const
{
    return generalBox_ ? generalBox_->syncCheck() : nullptr;
}

FixedCollapsibleBox* OrganizerSyncView::box(int kind) const
{
    return kind >= 0 && kind < 4 ? kindBoxes_[kind].data() : nullptr;
}

QComboBox* OrganizerSyncView::targetPopUp(int kind) const
{
    return kind >= 0 && kind < 4 ? targetPopUps_[kind].data() : nullptr;
}

CheckBoxTableView* OrganizerSyncView::groupsTable(int kind) const
{
    return kind >= 0 && kind < 4 ? groupsTables_[kind].data() : nullptr;
}

void OrganizerSyncView::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (validateScaledImageButton(QStringLiteral("applyNowToSync:")))
            applyNowToSync(this);
        event->accept();
        return;
    case Qt::Key_Escape:
        if (canDeactivate())
            Q_EMIT leaveRequested();
        event->accept();
        return;
    default:
        OrganizerTableView::keyPressEvent(event);
    }
}

// ---- Row badge

QString OrganizerSyncView::badgeText() const
{
    MFDevice* device = getMFDevice();
    const std::optional<QVariantMap> main = device ? device->syncEnvironment().mainSyncEnvironment() : std::nullopt;
    const bool active = main && main->value(kEngineEnabledKey).toBool();
    return platform::localizedString(active ? QStringLiteral("Sync_Active") : QStringLiteral("Sync_Off"));
}

QRect OrganizerSyncView::badgeRectForFrame(const QRect& frame) const
{
    QFont font = this->font();
    font.setPointSize(kBadgeFontSize);
    const int width = QFontMetrics(font).horizontalAdvance(badgeText()) + kBadgePadding;
    const int height = std::min(frame.height(), 2 * kBadgeRadius);
    return QRect(frame.right() - width + 1, frame.y() + (frame.height() - height) / 2, width, height);
}

void OrganizerSyncView::drawSlaveWithFrame(QPainter& painter, const QRect& frame, QWidget* view,
                                           const QVariant& context)
{
    (void)view, (void)context;
    const QRect badge = badgeRectForFrame(frame);
    painter.save();
    FooterToolBarView::drawBadge(&painter, QRectF(badge), QColor(0x8a, 0x8a, 0x8a), true, kBadgeRadius);
    QFont font = this->font();
    font.setPointSize(kBadgeFontSize);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(badge, Qt::AlignCenter, badgeText());
    painter.restore();
}

// ---- Scrolling

QPoint OrganizerSyncView::scrollPosition() const
{
    if (!scrollView_)
        return {};
    return QPoint(scrollView_->horizontalScrollBar()->value(), scrollView_->verticalScrollBar()->value());
}

void OrganizerSyncView::reflectScrolling(int heightChange)
{
    if (!contentView_)
        return;
    const QPoint visible = scrollPosition();
    contentView_->resize(contentView_->width(), std::max(0, contentView_->height() + heightChange));
    if (scrollView_) {
        scrollView_->verticalScrollBar()->setSingleStep(kLineScroll);
        scrollView_->horizontalScrollBar()->setValue(visible.x());
        scrollView_->verticalScrollBar()->setValue(visible.y());
    }
}

void OrganizerSyncView::scrollToTop()
{
    scrollToY(0);
}

void OrganizerSyncView::scrollToY(int y)
{
    // Qt's coordinates are flipped already: y grows downwards from the top.
    if (scrollView_)
        scrollView_->verticalScrollBar()->setValue(y);
}

void OrganizerSyncView::restorePos()
{
    if (!scrollView_)
        return;
    scrollView_->horizontalScrollBar()->setValue(scrollCache_.x());
    scrollView_->verticalScrollBar()->setValue(scrollCache_.y());
}
