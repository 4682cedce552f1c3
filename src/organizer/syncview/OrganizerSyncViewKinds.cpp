// The sync settings page's boxes per kind: the general box, the groups and
// calendars tables, the target pop-ups and the calendar's date pop-ups.

#include "organizer/syncview/OrganizerSyncView.h"

#include "desktopstore/DesktopStore.h"

#include "organizer/syncview/CheckBoxTableView.h"
#include "organizer/syncview/OrganizerSyncViewParts.h"

#include "phone/MFDevice.h"
#include "platform/Localization.h"
#include "widgets/NSCollapsButton.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>

#include <algorithm>

using syncviewparts::kKindNames;
using syncviewparts::logWrongType;
using syncviewparts::numberOf;

// The model holds no rows of its own: names, states and order are read from the view's kind data
// on each call, so a full reset is enough after a change. The reset also drops the table's
// selection.
void SyncGroupsModel::reload()
{
    beginResetModel();
    endResetModel();
}

int SyncGroupsModel::rowCount(const QModelIndex& parent) const
{
    // The list is flat: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : int(groupIds().size());
}

int SyncGroupsModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 1;
}

QVariant SyncGroupsModel::data(const QModelIndex& index, int role) const
{
    const QStringList ids = groupIds();
    // A row past the current ids gets an empty map, so it reads as an unchecked group with the
    // placeholder name instead of running off the list.
    const QVariantMap group = index.row() < ids.size() ? groups().value(ids.at(index.row())).toMap() : QVariantMap();
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) {
        const QString name = group.value(OrganizerSyncView::kGroupNameKey).toString();
        return name.isEmpty() ? OrganizerSyncView::kUnnamedGroup : name;
    }
    if (role == Qt::CheckStateRole)
        return group.value(OrganizerSyncView::kGroupEnabledKey).toBool() ? Qt::Checked : Qt::Unchecked;
    return {};
}

Qt::ItemFlags SyncGroupsModel::flags(const QModelIndex& index) const
{
    // The target group's row gets no flags, so its check cannot be changed while it is the target.
    // A disabled table locks its rows the same way, and setData() relies on these flags too.
    CheckBoxTableView* table = view_.groupsTable(kind_);
    if (!index.isValid() || !table || !table->isEnabled() || isTarget(index.row()))
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable;
}

bool SyncGroupsModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != Qt::CheckStateRole || !(flags(index) & Qt::ItemIsUserCheckable))
        return false;
    const QStringList ids = groupIds();
    if (index.row() >= ids.size())
        return false;
    // toMap() returns copies, so the change is written back from the inside out: the group into
    // the groups, the groups into the kind. Only a fully checked value counts as enabled.
    QVariantMap all = groups();
    QVariantMap group = all.value(ids.at(index.row())).toMap();
    group.insert(OrganizerSyncView::kGroupEnabledKey, value.toInt() == Qt::Checked);
    all.insert(ids.at(index.row()), group);
    view_.setKindValue(kind_, OrganizerSyncView::kGroupsKey, all);
    reload();
    view_.scheduleUpdate(kind_);
    return true;
}

bool SyncGroupsModel::isTarget(int row) const
{
    // The target is matched by name, not by id, so groups that share the name are all locked. An
    // empty target name matches nothing, not even unnamed groups.
    const std::optional<QVariantMap> kind = view_.kindData(kind_);
    const QString target = kind ? kind->value(OrganizerSyncView::kTargetGroupNameKey).toString() : QString();
    const QStringList ids = groupIds();
    if (target.isEmpty() || row >= ids.size())
        return false;
    return groups().value(ids.at(row)).toMap().value(OrganizerSyncView::kGroupNameKey).toString() == target;
}

QVariantMap SyncGroupsModel::groups() const
{
    const std::optional<QVariantMap> kind = view_.kindData(kind_);
    return kind ? kind->value(OrganizerSyncView::kGroupsKey).toMap() : QVariantMap();
}

QStringList SyncGroupsModel::groupIds() const
{
    // QVariantMap keeps its keys sorted, so rows follow the ids in ascending order, whatever the
    // names are. A row number is good only until the groups change.
    return groups().keys();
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
    // The master choice is live only with the engine on and direction 3. Otherwise the pop-up
    // still shows the stored choice but is disabled, and its tip turns gray.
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
    // There are three outcomes: engine off asks to switch it on, engine on with no kind chosen
    // asks for a category, and one kind with a mode of at least 1 hides the field.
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
    // Brings one kind's box in line with its data. kind must be 0 to 3, as it indexes the arrays
    // unchecked, while each control may be missing and is tested before use.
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
    // All groups is the default, both for a missing value and for one that is no number, which is
    // logged. In the matrix, button 1 means all groups and 0 the chosen ones.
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
    // Must come before the target is enabled below: it sets kNamedTargetProperty, which keeps a
    // pop-up that merely names a calendar disabled. It may also store a new target, so data can be
    // out of date afterwards.
    if (kind != Notes)
        fillTargetPopUp(kind);
    const bool live = on && kindOn;
    if (target)
        target->setEnabled(live && !target->property(kNamedTargetProperty).toBool());
    enableMatrix(live);
    if (table) {
        // The table is open only when groups are chosen one by one. The reload makes it ask
        // flags() again under the new enabled state.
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
            // Runs from the end because removeItem() shifts the items behind the removed one.
            // Removed entries are not put back here.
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
    // Keeps the rebuild from passing for a choice by the user: signals stay blocked until the
    // method returns, by the early return as well.
    const QSignalBlocker blocker(popUp);
    // Contacts keep their "all" item and the separator; the others rebuild.
    const int kept = kind == Contacts ? std::min(popUp->count(), 2) : 0;
    // Contacts with 7 items keep 2 and lose 5, so their groups start at index 2; for the other
    // kinds they start at 0.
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
        // A calendar must say outright that it can be written: a missing read-only flag counts as
        // read-only.
        if (kind == Calendars) {
            const QVariant readOnly = group.value(kGroupReadOnlyKey);
            if (!readOnly.isValid() || readOnly.toBool())
                continue;
        }
        popUp->addItem(name, it.key());
    }
    const QString targetName = data->value(kTargetGroupNameKey).toString();
    // 0 also stands for no match: the "all" item for contacts, the first group for the others. Of
    // several equal names the first wins.
    int selected = 0;
    for (int i = firstGroupItem; i < popUp->count(); ++i) {
        if (!targetName.isEmpty() && popUp->itemText(i) == targetName) {
            selected = i;
            break;
        }
    }
    // No calendar known yet (before the first sync): the one new events
    // will go to is named, not chosen.
    const bool named = kind == Calendars && popUp->count() == 0;
    popUp->setProperty(kNamedTargetProperty, named);
    if (named)
        popUp->addItem(desktopstore::DesktopStore::calendarTitleForNewEvents(
            desktopstore::DesktopStore::defaultRootPath()));
    popUp->setCurrentIndex(popUp->count() > 0 ? selected : -1);
    if (named)
        return;
    // With chosen groups the target must be one of those offered, so a missing one is replaced by
    // the first and written back. For calendars index 0 may be a real match, and storing its name
    // again changes nothing. Bookmarks show the first item but store nothing.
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

QString OrganizerSyncView::nameForTarget(const QString& groupId, const QVariantMap& propertyDict)
{
    // The result is empty for an unknown id and for a group without a name alike; the callers take
    // both as no valid target and leave the data alone.
    const QVariantMap groups = propertyDict.value(kGroupsKey).toMap();
    const auto it = groups.constFind(groupId);
    if (it == groups.cend())
        return {};
    return it->toMap().value(kGroupNameKey).toString();
}

void OrganizerSyncView::changeContactTargetGroup(const QString& groupId)
{
    // An empty id is the choice of the "all" item and overwrites both values with invalid
    // variants. An id without a name returns before anything is written, so id and name stay a
    // pair.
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
    // An empty id has no meaning of its own here, unlike for contacts: an id that is not among the
    // groups yields no name and changes nothing. The item that merely names a calendar carries no
    // id.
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
    // A collapse button passes on its own checked state, while a fixed box as sender is flipped
    // from the state it is in. Other senders do nothing.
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
    // Missing, non-numeric, zero or negative values, and ranges shorter than a full day, leave the
    // pop-up as it is.
    const std::optional<double> value = numberOf(seconds);
    if (!value || *value <= 0)
        return; // nothing new
    const int days = int(*value / 86400.0);
    if (days <= 0)
        return;
    int best = -1;
    int bestTag = 0;
    // An equal tag wins at once, otherwise the largest tag below the range, whatever the order of
    // the items. 864000 seconds are 10 days: with tags 1, 7 and 14 the 7 is selected, with only 14
    // and 30 nothing changes.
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
    // A tag that no item carries leaves the current choice standing.
    const int index = popUp->findData(tag);
    if (index >= 0)
        popUp->setCurrentIndex(index);
}

int OrganizerSyncView::selectedTag(const QComboBox* popUp, int fallback)
{
    // The fallback covers a missing pop-up, no current item and item data that is no number.
    if (!popUp || popUp->currentIndex() < 0)
        return fallback;
    bool ok = false;
    const int tag = popUp->currentData().toInt(&ok);
    return ok ? tag : fallback;
}

FixedCollapsibleBox* OrganizerSyncView::box(int kind) const
{
    // A kind out of range gives null here, as in the two getters below, so callers need to test
    // only the pointer.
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
