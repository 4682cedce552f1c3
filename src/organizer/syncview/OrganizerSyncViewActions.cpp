// The sync settings page's switches and pop-up actions, the hub's guard,
// applying the work environment, the checks on leaving, button validation,
// the row badge and scrolling.

#include "organizer/syncview/OrganizerSyncView.h"

#include "organizer/OrganizerHost.h"
#include "organizer/OrganizerLog.h"
#include "organizer/syncview/SynEnableButton.h"
#include "organizer/tables/OrganizerViewProtocol.h"

#include "device/MFDeviceInfo.h"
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
#include "platform/gui/PlainText.h"
#include "syncengine/SyncEngineSettings.h"
#include "widgets/FooterToolBarView.h"
#include "widgets/NSCollapsButton.h"

#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>

// ---- Switches

void OrganizerSyncView::switchSyncManagerOnOff(bool on)
{
    // The serial number is noted first because switching off ends in applyNowToSync(), whose
    // postSyncEngineSwitchedOnOff() sends this number and stays silent while it is empty.
    MFDevice* device = getMFDevice();
    serialNumSyncOnOff_ = deviceSetting(kSerialNoSetting).toString();
    // The flag goes into the page's work data only; the main environment changes when that data is
    // applied. The second test covers a refresh that yields no data.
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
    // Switching on only prepares the page and applies nothing yet. Switching off is applied at
    // once, with a null sender so that applyNowToSync() skips the queued container, unless work
    // and main environment already agree.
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
    // A negative tag stands for direction 3, the one that leaves the master pop-up usable. This
    // also keeps -1 away from setSyncDirection(), which treats it apart.
    if (tag < 0)
        tag = 3;
    OrganizerHost* main = host();
    // The question is asked only while afterFirstSync() is false. On refusal the pop-up is put
    // back to the stored direction, and nothing else has been touched yet.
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
    // -1 only shows tag 1 in the pop-up; neither the device setting nor the kinds change.
    if (tag == -1) {
        selectTag(directionPopUp_, 1);
        return;
    }
    selectTag(directionPopUp_, tag);
    setDeviceSetting(kSyncModeSetting, tag);
    for (int kind = 0; kind < 4; ++kind) {
        // A kind without a stored mode gets the direction too; only one that holds a mode below 1
        // is passed over. With direction 3, stored modes of 1, 0 and none become 3, 0 and 3.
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
    // A negative tag falls back to 1. The setting and the kinds' values hold true when the
    // computer wins; setupSyncSettingsBox() reads the setting the same way round, so both places
    // must change together.
    if (tag < 0)
        tag = 1;
    // Tag 1 is "The computer wins", 0 "The phone wins".
    const bool computerWins = tag != 0;
    selectTag(masterPopUp_, computerWins ? 1 : 0);
    setDeviceSetting(kMobileIsMasterSetting, computerWins);
    for (int kind = 0; kind < 4; ++kind)
        setKindValue(kind, kMacIsMasterKey, computerWins);
    revalidateButtons();
}

void OrganizerSyncView::switchFirstContactsSyncBehavior(int tag)
{
    // Only tags 1 and 2 carry a decision: 1 raises the device's erase flag for contacts, 2 lowers
    // it. Other tags move the pop-up and leave the flag as it was.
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
    // The boxes below make room for it, or close its gap.
    stackKindBoxes();
    for (QComboBox* popUp : {firstContactsPopUp_.data(), firstCalendarPopUp_.data()}) {
        if (popUp)
            popUp->setEnabled(enable);
    }
    // click() acts as if the user had pressed the button. The scroll waits on a timer because the
    // box may still be moving; scrollToFirstSyncBox() starts the timer again until it rests.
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
    // Switching on takes the page-wide direction as the kind's mode, switching off stores 0.
    // Without data for the kind nothing is stored, and updateKind() then greys its controls.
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
    // The order used by the setters below as well: write the value, redraw the kind from its data,
    // then revalidate, since a changed work environment can turn the apply button on.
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
    // The pop-up counts days, the stored range is in seconds: 14 days become 1209600.
    // setCalEventsPop() divides by the same 86400 to show the value again.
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

// ---- The hub's guard

bool OrganizerSyncView::isISyncAirBag()
{
    // The guard is not part of syncEnvData_, so changing it takes effect without an apply and
    // never makes the work environment differ from the main one.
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
    // Null means that nothing was started, for want of a device, a machine or a container that
    // starts; applyNowToSync() then applies directly.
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
    // There are two ways to apply. With a sender and no run in progress a container is started,
    // and doPerformApply() completes the work after it ends. Otherwise, or if the container fails
    // to start, the work environment is applied right here.
    bool queued = false;
    if (sender && device && !applySyncFeedBack_) {
        if (std::shared_ptr<QVFeedBack> container = startApplyContainer()) {
            queued = true;
            if (DeviceWindowController* controller = windowController()) {
                controller->doShowBusyOverlay(true, -1, this);
                controller->doProgressBusyMessage(platform::localizedString(QStringLiteral("Retrieving_SyncEngine")));
            }
            addFeedBackToMaster(container);
            // Holding the container marks the run as in progress: the apply button stays off and
            // checkApplyNow() answers false until the member is reset.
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
    // Both ways come through here, so on the queued one kSyncSwitchedOnOff goes out before the
    // environment is applied. kSyncEngineSwitchedOnOff is the one posted after an apply.
    redrawToolList();
    platform::NotificationCenter::defaultCenter().post(kSyncSwitchedOnOff, this);
    revalidateButtons();
}

void OrganizerSyncView::applyNowFeedBackNotify(const platform::Notification& notification)
{
    if (!notification.userInfo.contains(jobnames::kFeedEndActionKey))
        return;
    // The local copy keeps the container alive while the member is reset below, as this call comes
    // from the container's own notification.
    std::shared_ptr<QVFeedBack> entry = applySyncFeedBack_;
    if (entry)
        entry->stopFeedBackNotification(this);
    // Any code but 0 ends the run without applying. The member is released before
    // revalidateButtons() so that the apply button can come back; the page keeps its changes.
    const int code = notification.userInfo.value(jobnames::kFeedEndActionKey).toInt();
    if (code != 0) {
        applySyncFeedBack_.reset();
        hideBusyOverlay();
        redrawToolList();
        revalidateButtons();
        return;
    }
    // On success the member stays set and the overlay stays up through the delay; doPerformApply()
    // clears both.
    applyTimer_.start(kApplyDelay);
}

void OrganizerSyncView::doPerformApply()
{
    // Completes the queued apply. The member is cleared first, or revalidateButtons() would keep
    // the apply button off. The overlay is lifted even if there is no device any more.
    applySyncFeedBack_.reset();
    if (MFDevice* device = getMFDevice())
        device->syncEnvironment().applyWorkSyncEnvironmentByUser();
    refreshDicts();
    postSyncEngineSwitchedOnOff();
    redrawToolList();
    hideBusyOverlay();
    revalidateButtons();
}

void OrganizerSyncView::performPendingApply()
{
    if (applyTimer_.isActive())
        applyTimer_.fire();
}

void OrganizerSyncView::postSyncEngineSwitchedOnOff()
{
    // The device is named by the serial number noted in switchSyncManagerOnOff(), not by a
    // pointer. While that number is empty nothing is posted, even after an apply.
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
    // Without a device or work data there is nothing to apply, hence false; without a main
    // environment any work data counts as a change. The maps are compared whole, so setting a
    // value back to what it was makes them equal again.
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
    // One kind is enough: the device can process it, it has not been synced, it is switched on and
    // no equal update job is in the machine. If no kind qualifies the answer is false although the
    // environments differ.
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
    // Sync on with nothing chosen is worth a word whoever set it, the page or
    // an earlier run; the offer to apply needs settings the page changed.
    const bool on = refreshDicts() && engineOn();
    bool any = false;
    for (int kind = 0; kind < 4; ++kind)
        any = any || kindSyncMode(kind) > 0;
    const QString title = platform::localizedString(QStringLiteral("Sync_Warning"));
    // The sheet is answered later, so the page stays for now. Only switching the engine off,
    // button 1, counts as settled; OK leaves the user here to choose a kind.
    if (on && !any) {
        platform::gui::beep();
        askBeforeLeaving(title, platform::localizedString(QStringLiteral("NothingToSyncMsg")),
                         {platform::localizedString(QStringLiteral("OK")),
                          platform::localizedString(QStringLiteral("Deactive_sync"))},
                         [this](int button) {
                             if (button == 1)
                                 switchEngineOffByUser();
                             return button == 1;
                         });
        return false;
    }
    // Apply, button 0, starts a timer instead of applying inside the sheet's handler. It reports
    // false, as Cancel does, so neither lets a waiting close go ahead.
    if (on && checkApplyNow()) {
        platform::gui::beep();
        askBeforeLeaving(title, platform::localizedString(QStringLiteral("ApplyToSyncMsg")),
                         {platform::localizedString(QStringLiteral("Apply_sync")),
                          platform::localizedString(QStringLiteral("Deactive_sync")),
                          platform::localizedString(QStringLiteral("Cancel"))},
                         [this](int button) {
                             if (button == 0)
                                 leaveApplyTimer_.start(kLeaveApplyDelay);
                             else if (button == 1)
                                 switchEngineOffByUser();
                             return button == 1;
                         });
        return false;
    }
    return OrganizerTableView::canDeactivate();
}

void OrganizerSyncView::askBeforeLeaving(const QString& title, const QString& message, const QStringList& buttons,
                                         std::function<bool(int button)> answered)
{
    // Whoever waits for the page (a close or a quit) learns of the question
    // and of whether its answer lets the page go.
    auto& center = platform::NotificationCenter::defaultCenter();
    // Kept as a bare address: it only names the sender and is not dereferenced, as the answer may
    // come much later.
    const void* phone = getMFDevice();
    center.post(QLatin1String(kLeaveQuestionNotification), phone, {{QLatin1String(kLeaveQuestionAskedKey), true}});
    showWarningSheet(title, message, buttons, [phone, answered](int button) {
        const bool settled = answered(button);
        platform::NotificationCenter::defaultCenter().post(QLatin1String(kLeaveQuestionNotification), phone,
                                                           {{QLatin1String(kLeaveQuestionSettledKey), settled}});
    });
}

bool OrganizerSyncView::confirmDirectionChange()
{
    // This one blocks, unlike showWarningSheet(), because switchSyncDirection() needs the answer
    // before it goes on. Cancel is the default and has the reject role, so Return and Escape both
    // refuse.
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
    platform::gui::showPlainText(sheet);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    QList<QAbstractButton*> made;
    // Roles go by position: accept, destructive, reject. The third caption is thus the one Escape
    // presses, and captions past it are dropped.
    const QMessageBox::ButtonRole roles[] = {QMessageBox::AcceptRole, QMessageBox::DestructiveRole,
                                             QMessageBox::RejectRole};
    for (int i = 0; i < buttons.size() && i < 3; ++i)
        made.append(sheet->addButton(buttons.at(i), roles[i]));
    if (!made.isEmpty())
        sheet->setDefaultButton(static_cast<QPushButton*>(made.first()));
    // done receives the caption's position, or -1 if none of these buttons was clicked, so callers
    // must compare with exact positions. With the page as context the connection ends when the
    // page is destroyed.
    connect(sheet, &QMessageBox::finished, this, [sheet, made, done](int) {
        if (done)
            done(int(made.indexOf(sheet->clickedButton())));
    });
    sheet->open();
}

// ---- Buttons

bool OrganizerSyncView::validateScaledImageButton(const QString& action) const
{
    // Actions are known by name, and an unknown one is refused. While waiting_ is set all are
    // refused, closing included. Apply also needs a difference to apply and no run in progress.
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

QPushButton* OrganizerSyncView::windowDefaultButton() const
{
    // Buttons inside this page are passed over, so only a visible, enabled default button of the
    // surrounding window can take the Return key.
    for (QPushButton* button : window()->findChildren<QPushButton*>()) {
        if (button->isDefault() && button->isVisible() && button->isEnabled() && !isAncestorOf(button))
            return button;
    }
    return nullptr;
}

QAbstractButton* OrganizerSyncView::engineCheck() const
{
    return generalBox_ ? generalBox_->syncCheck() : nullptr;
}

void OrganizerSyncView::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // In a sheet with a default button of its own (Done) Return presses
        // that button, as the frame it is drawn with promises.
        if (QPushButton* framed = windowDefaultButton()) {
            framed->click();
        } else if (validateScaledImageButton(QStringLiteral("applyNowToSync:"))) {
            // A sender that is not null chooses the queued way.
            applyNowToSync(this);
        }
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
    // Reads the main environment, not the work data, so the badge keeps its text until a change is
    // applied. No device or no main environment shows as off.
    MFDevice* device = getMFDevice();
    const std::optional<QVariantMap> main = device ? device->syncEnvironment().mainSyncEnvironment() : std::nullopt;
    const bool active = main && main->value(kEngineEnabledKey).toBool();
    return platform::localizedString(active ? QStringLiteral("Sync_Active") : QStringLiteral("Sync_Off"));
}

QRect OrganizerSyncView::badgeRectForFrame(const QRect& frame) const
{
    // right() is the last pixel inside the frame, hence the + 1. With a frame from x 0 of width
    // 200, a badge 60 wide and a margin of, say, 8, x is 199 - 8 - 60 + 1 = 132; the badge ends at
    // 191 and 8 pixels stay free.
    QFont font = this->font();
    font.setPointSize(kBadgeFontSize);
    const int width = QFontMetrics(font).horizontalAdvance(badgeText()) + kBadgePadding;
    const int height = std::min(frame.height(), 2 * kBadgeRadius);
    return QRect(frame.right() - kBadgeMargin - width + 1, frame.y() + (frame.height() - height) / 2, width, height);
}

int OrganizerSyncView::slaveWidthForFrame(const QRect& frame, const QVariant& context) const
{
    (void)context;
    return badgeRectForFrame(frame).width() + 2 * kBadgeMargin;
}

void OrganizerSyncView::drawSlaveWithFrame(QPainter& painter, const QRect& frame, QWidget* view,
                                           const QVariant& context)
{
    (void)view, (void)context;
    // The font set below must match the one badgeRectForFrame() measures with, or the text would
    // not fit. save() and restore() keep pen and font out of the row's other drawing.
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
    // The position is taken before the resize, which can move the bars, and put back after it. Qt
    // clamps it to the new range, so a page that shrank may end up higher. A height of 300 with a
    // change of -400 gives 0.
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

void OrganizerSyncView::scrollToFirstSyncBox()
{
    // From the top, only as far as the box needs to be seen whole: the
    // general settings above it stay in view where they fit. The box is
    // measured at the height its collapse or expansion ends at.
    if (firstSyncBox_ && CollapsibleBox::isAnimating(firstSyncBox_)) {
        firstSyncScrollTimer_.start(kFirstSyncScrollDelay);
        return;
    }
    scrollToTop();
    if (scrollView_ && firstSyncBox_ && firstSyncBox_->isVisible())
        scrollView_->ensureWidgetVisible(firstSyncBox_, 0, 0);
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
    // The content must have its height back before this runs, since a bar clamps values beyond its
    // range.
    scrollView_->horizontalScrollBar()->setValue(scrollCache_.x());
    scrollView_->verticalScrollBar()->setValue(scrollCache_.y());
}
