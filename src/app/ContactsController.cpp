/*
 * Runs the pane for a connected phone: it hosts the contacts table, reads the phone's sync
 * switches and starts contacts and calendar syncs. Preparing the display binds the widgets, sets
 * the table up for the phone, disables the three buttons and has the sync switched on when the
 * work environment shows it off. Processing then opens the settings for a new phone, or starts
 * timers that enable the buttons one after the other. A button press first deals with a first sync
 * still pending and otherwise posts an update job to the phone's data manager. The phone is held
 * weakly, so methods look it up again and cope with its absence.
 */
#include "app/ContactsController.h"

#include "app/AppController.h"
#include "app/AppLog.h"
#include "app/MainPaneClasses.h"
#include "app/MirrovanceDevice.h"
#include "app/SyncSettingsController.h"
#include "app/TarnexController.h"
#include "app/TarnexKeys.h"
#include "app/TarnexRollOverButton.h"

#include "device/MFDeviceInfo.h"
#include "devicewindow/ActionMasterPlace.h"
#include "devicewindow/DeviceWindowCenters.h"
#include "devicewindow/DeviceWindowController.h"
#include "foundation/NamedLog.h"
#include "foundation/QuickLog.h"
#include "foundation/QuorNSDictionaryExtensions.h"
#include "jobs/JobCodes.h"
#include "jobs/QVAction.h"
#include "jobs/QVActionMachine.h"
#include "organizer/contacts/OrganizerContactsView.h"
#include "organizer/container/OrganizerView.h"
#include "phone/DZDataManager.h"
#include "phone/MFDevice.h"
#include "phone/SyncEnvironment.h"
#include "phonejobs/OrganizerApplySyncGroup.h"
#include "platform/Exception.h"
#include "platform/Localization.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"
#include "platform/gui/Animation.h"
#include "platform/gui/Interface.h"

#include <QAction>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QShortcut>
#include <QUndoStack>
#include <QVBoxLayout>

namespace {

using namespace tarnexkeys;

QString key(const char* text)
{
    return QLatin1String(text);
}

QString localized(const char* text)
{
    return platform::localizedString(key(text));
}

// The entry name of an organizer property in a sync environment.
QString entryName(int property)
{
    if (AppController* app = AppController::sharedAppController())
        return app->dbName(property);
    // Stands in while there is no AppController: property 1 gives "Calendar", while -1 or 7 falls
    // outside the seven names and gives "ERROR".
    static const char* const names[] = {"Contacts", "Calendar", "Notes", "Bookmarks", "SMS", "Events", "Tasks"};
    return property >= 0 && property < int(std::size(names)) ? key(names[property]) : QStringLiteral("ERROR");
}

// Only real numbers and booleans pass. A string such as "1" does not, although QVariant could
// convert it, so the environment readers treat text as a value of the wrong type.
bool isNumberType(const QVariant& value)
{
    switch (value.metaType().id()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

} // namespace

ContactsController::ContactsController()
{
    registerMainPaneClasses();
    // The callbacks use this directly, which holds because the timers are members and are stopped
    // in the destructor. Nothing runs until setButtonsEnabled(true) starts them.
    contactsTimer_.setCallback([this] { setEnabledContacts(); });
    calendarTimer_.setCallback([this] { setEnabledCalendar(); });
    allTimer_.setCallback([this] { setEnabledAll(); });
}

ContactsController::~ContactsController()
{
    // The delayed enableGlobalSync step is queued under this object and its lambda uses this, so
    // it has to be withdrawn before the pane goes.
    platform::runloop::cancelPreviousPerformRequests(this);
    stopEnabling();
    platform::NotificationCenter::defaultCenter().removeObserver(this);
}

QString ContactsController::defaultNibName() const
{
    return key(kContactsNib);
}

QString ContactsController::localizationKey() const
{
    return key(kContacts);
}

MFDevice* ContactsController::device() const
{
    // The shared pointer from lock() ends with this statement, so the result is null once the
    // phone is gone and otherwise keeps nothing alive. Code that needs the phone to stay, such as
    // runPendingFirstSync, locks mfDevice_ itself.
    return mfDevice_.lock().get();
}

void ContactsController::findOutlets()
{
    // A bound contentView_ marks the form as done. Both prepareForDisplay and setButtonsEnabled
    // come here, and connecting the buttons a second time would run their action twice for one
    // click.
    if (contentView_ || !wizardPaneView())
        return;
    contentView_ = paneOutlet<QWidget>(QStringLiteral("contentView"));
    statusText_ = paneOutlet<QLabel>(QStringLiteral("statusText"));
    syncAllButton_ = paneOutlet<TarnexRollOverButton>(QStringLiteral("syncAllButton"));
    syncContactsButton_ = paneOutlet<TarnexRollOverButton>(QStringLiteral("syncContactsButton"));
    syncCalendarButton_ = paneOutlet<TarnexRollOverButton>(QStringLiteral("syncCalendarButton"));
    // The three arrays run in parallel: index 0 is the button for both types, 1 contacts, 2 the
    // calendar. A new button needs its entry at the same index in all of them, and the loop bound
    // raised.
    const std::pair<TarnexRollOverButton*, void (ContactsController::*)()> actions[] = {
        {syncAllButton_, &ContactsController::syncAllButtonPressed},
        {syncContactsButton_, &ContactsController::syncContactsButtonPressed},
        {syncCalendarButton_, &ContactsController::syncCalendarButtonPressed}};
    const char* const titles[] = {kSyncAll, kSyncContacts, kSyncCalendar};
    const int shortcuts[] = {Qt::Key_A, Qt::Key_C, Qt::Key_L};
    for (int i = 0; i < 3; ++i) {
        TarnexRollOverButton* button = actions[i].first;
        if (!button)
            continue;
        button->setText(localized(titles[i]));
        button->setAccessibleName(button->text());
        // This follows setText on purpose: QAbstractButton::setText replaces the shortcut with the
        // one in the text, or clears it. The keys are Alt+A, Alt+C and Alt+L.
        button->setShortcut(QKeySequence(Qt::ALT | shortcuts[i]));
        button->setFocusPolicy(Qt::StrongFocus);
        // The button is the connection's context object, so the connection ends with it. The
        // member pointer is captured by value because actions is gone when the click comes.
        QObject::connect(button, &QPushButton::clicked, button,
                         [this, action = actions[i].second] { (this->*action)(); });
    }
    // Ctrl+Shift+S: the sync settings, while the pane is on show.
    auto* settings = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S), wizardPaneView());
    settings->setContext(Qt::WindowShortcut);
    QObject::connect(settings, &QShortcut::activated, wizardPaneView(), [this] {
        // The key works only when the settings button could be clicked as well; a hidden pane or a
        // disabled button leaves it without effect.
        if (wizardPaneView() && wizardPaneView()->isVisible() && tarnex() && tarnex()->syncSettingsButton()
            && tarnex()->syncSettingsButton()->isEnabled())
            handleNextButton();
    });
}

bool ContactsController::loadContactsTable()
{
    // The table is built on first need and kept until unload. contactsView_ is set only at the
    // very end, so after a failed load the next display tries again.
    if (contactsView_)
        return true;
    if (!contentView_)
        return false;
    QWidget* form = platform::gui::loadInterface(bundleName(), key(kContactsTableNib), contentView_);
    auto* table = form ? form->findChild<OrganizerContactsView*>() : nullptr;
    // The form itself may be null here too; deleting a null pointer does nothing, so both failures
    // share this branch.
    if (!table) {
        qCWarning(lcApp) << "the contacts table's form" << kContactsTableNib << "made no contacts table";
        delete form;
        return false;
    }
    // The table goes into the content view; the form's shell is not kept.
    table->setParent(contentView_);
    // The table must have left the form by now: deleting a widget deletes its children, and the
    // table would go with it.
    delete form;
    // unload deletes the table but leaves the content view's layout, so a table built later goes
    // into the existing one.
    if (!contentView_->layout()) {
        auto* layout = new QVBoxLayout(contentView_);
        layout->setContentsMargins(0, 0, 0, 0);
    }
    contentView_->layout()->addWidget(table);
    // The pane's own rows frame the table above and below: its height goes
    // to the list's rows.
    if (QLayout* own = table->layout()) {
        const QMargins margins = own->contentsMargins();
        own->setContentsMargins(margins.left(), 0, margins.right(), 0);
    }
    table->awakeFromNib();
    // The card's names stand on the main window's dark ground: light text.
    for (QLabel* label : {table->contactNameView(), table->contactTitleView(), table->contactDepartmentView()}) {
        if (!label)
            continue;
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, QColor(0xe6, 0xe6, 0xe6));
        label->setPalette(palette);
    }
    table->show();
    // What an import adds waits to be sent: the status line must not say
    // the phone is in sync.
    QObject::connect(table, &OrganizerSyncTableView::importFinished, table, [] {
        // The main window is looked up when the signal arrives instead of being captured, so an
        // import that ends without one is passed over.
        if (TarnexController* host = TarnexController::sTarnexController())
            host->organizerChanged();
    });
    // An undo (of an import, a deletion) or its redo changes what waits for
    // the phone too.
    if (QUndoStack* undo = table->undoStack())
        QObject::connect(undo, &QUndoStack::indexChanged, table, [] {
            if (TarnexController* host = TarnexController::sTarnexController())
                host->organizerChanged();
        });
    contactsView_ = table;
    return true;
}

void ContactsController::prepareForDisplay()
{
    TarnexController* host = tarnex();
    findOutlets();
    const std::shared_ptr<MFDevice> phone = getMFDevice();
    mfDevice_ = phone;
    // Each display starts afresh, so the next call of hasWarnedSelection() answers false and those
    // after it true.
    hasWarnedSelection_ = false;
    supportsFileAccess_ = phone && phone->devInfo() && phone->devInfo()->supportsObexFile();

    // A table made for another phone (its pane was not unloaded) is set up
    // for this one.
    const bool fresh = !contactsView_ || contactsView_->getMFDevice() != phone.get();
    // fresh was worked out before this call because loading fills contactsView_. A table that has
    // just been built is therefore always set up, while a kept one is set up again only when its
    // phone differs.
    if (loadContactsTable() && fresh) {
        contactsView_->setup(host ? host->getDeviceWindowController() : nullptr, phone.get(), this);
        if (host)
            contactsView_->setActionPlace(qobject_cast<ActionMasterPlace*>(host->actionMasterPlace()));
    }
    // The buttons stay off until the timers of setButtonsEnabled(true) have run, whatever state an
    // earlier display left them in.
    for (TarnexRollOverButton* button : {syncAllButton_.data(), syncContactsButton_.data(), syncCalendarButton_.data()})
        if (button)
            button->setEnabled(false);

    // The pane can be prepared again without stopProcessing in between; the flag keeps one
    // observer from becoming two, which would handle each notification twice.
    if (!observing_) {
        platform::NotificationCenter::defaultCenter().addObserver(
            this, key(kSyncSwitchedOnOffDone), nullptr,
            [this](const platform::Notification& notification) { notifySyncStatusChangedNow(notification); });
        observing_ = true;
    }
    if (contactsView_)
        contactsView_->activate();
    TarnexPaneController::prepareForDisplay();

    if (!host)
        return;
    // A missing phone or environment also reads as off here. The switching on is only queued, and
    // the lambda asks the same question again on its turn, since the answer may have changed by
    // then.
    if (!environmentBool(workEnvironment(), key(kSyncEngineEnabledKey))) {
        QuickLogToNamedLog(qvlog::kXT, key(kLogEnablingSync));
        // The sync settings' view is built on a turn of its own, apart from
        // the contacts' table built just now; the sync is switched on once,
        // however often the pane was shown before that turn.
        platform::runloop::performAfterDelay(this, QStringLiteral("enableGlobalSync"), 0.0, [this] {
            TarnexController* later = tarnex();
            if (!later || environmentBool(workEnvironment(), key(kSyncEngineEnabledKey)))
                return;
            if (auto* settings = dynamic_cast<SyncSettingsController*>(later->settingsController()))
                settings->enableGlobalSync();
        });
        // This text is set at once, while the switching on still waits for its turn of the run
        // loop.
        host->setMessageText(localized(kFirstSyncNewPhone));
    } else {
        QuickLogToNamedLog(qvlog::kXT, key(kLogSyncEnabled));
    }

    // Three cases in order of weight. For a new phone the flag is left set, because
    // startProcessing still has to read it to open the settings. The display after the first
    // settings clears both flags, so its message comes once, and later displays get the usual
    // text.
    if (host->newPhone()) {
        host->setPhoneMessageText(localized(kFirstSyncNewPhone));
    } else if (host->afterFirstSync()) {
        host->setPhoneMessageText(
            TarnexController::fillFormat(localized(kFirstSettingsFinished), {firstSettingsName(host->deviceName())}));
        host->setAfterFirstSync(false);
        host->setNewPhone(false);
    } else {
        host->setPhoneMessageText(localized(kSyncOrSettings));
        host->setNewPhone(false);
    }
}

// Keeps the message short: "My phone" has 8 characters and is used as it is, while a name of 12 or
// more gives way to the general wording. Blanks are trimmed only for the emptiness test; the
// length counts them and the name is returned with them.
QString ContactsController::firstSettingsName(const QString& deviceName)
{
    // A name of blanks only counts as none.
    if (deviceName.trimmed().isEmpty() || deviceName.size() >= kShortNameLimit)
        return localized(kYourPhoneInText);
    return deviceName;
}

void ContactsController::startProcessing()
{
    TarnexController* host = tarnex();
    if (!host)
        return;
    if (MirrovanceDevice::isStressTestInProgress()) {
        // A stress test goes round the panes: each step on a later pass, so
        // the round never nests.
        if (host)
            platform::runloop::performOnMainThread([host] { host->goToNextPane(); }, host);
        return;
    }
    TarnexPaneController::startProcessing();
    // keepHiding_ is set before the settings open, so the buttons are held back until
    // setButtonsEnabled(true) releases them. The afterFirstSync flag is meant for a later
    // prepareForDisplay, which then announces the finished settings once the new-phone flag is
    // off.
    if (host->newPhone()) {
        keepHiding_ = true;
        host->openSettings();
        host->setAfterFirstSync(true);
        return;
    }
    if (keepHiding_)
        return;
    // With the job list on show the buttons stay disabled here; they come on when
    // setButtonsEnabled(true) is called later.
    if (host->actionMasterPlaceHidden())
        setButtonsEnabled(true);
}

void ContactsController::stopProcessing()
{
    // Observer and flag change together: with observing_ left true, the next prepareForDisplay
    // would not register again and the table's buttons would miss the sync switch.
    platform::NotificationCenter::defaultCenter().removeObserver(this, key(kSyncSwitchedOnOffDone));
    observing_ = false;
    // A pane no longer on show enables nothing later.
    stopEnabling();
    TarnexPaneController::stopProcessing();
}

void ContactsController::stopEnabling()
{
    contactsTimer_.stop();
    calendarTimer_.stop();
    allTimer_.stop();
}

bool ContactsController::isEnablingPending() const
{
    // True from setButtonsEnabled(true) until the last of the three steps has run or stopEnabling
    // was called.
    return contactsTimer_.isActive() || calendarTimer_.isActive() || allTimer_.isActive();
}

bool ContactsController::handleNextButton()
{
    if (TarnexController* host = tarnex())
        host->switchToNamedPane(key(kSyncSettings), 1);
    return true;
}

// Drops only the table. The form's other widgets stay bound, and the next prepareForDisplay builds
// a new table and sets it up because contactsView_ is null.
void ContactsController::unload()
{
    stopEnabling();
    if (contactsView_) {
        // The table is deactivated while it is still whole and in its window, and leaves the
        // content view before it is deleted.
        contactsView_->deactivate();
        contactsView_->hide();
        contactsView_->setParent(nullptr);
        delete contactsView_.data();
    }
    contactsView_ = nullptr;
}

void ContactsController::setButtonsEnabled(bool enabled)
{
    // The call may come before the pane was first prepared, so the outlets are bound here as well;
    // a button that is not found is skipped.
    findOutlets();
    if (syncAllButton_)
        syncAllButton_->setToolTip(localized(kSyncAllTooltip));
    if (syncContactsButton_)
        syncContactsButton_->setToolTip(localized(kSyncContactsTooltip));
    if (syncCalendarButton_)
        syncCalendarButton_->setToolTip(localized(kSyncCalendarTooltip));
    if (!enabled) {
        // Disabling takes effect at once. Without stopping the timers, a step still waiting would
        // switch its button on again shortly afterwards.
        stopEnabling();
        for (TarnexRollOverButton* button :
             {syncAllButton_.data(), syncContactsButton_.data(), syncCalendarButton_.data()})
            if (button)
                button->setEnabled(false);
        return;
    }
    // Nothing is enabled in this call. Contacts follow after 0.4 s, the calendar after 0.8 s and
    // the button for both after 1.2 s. Each step reads the sync switches when it runs, so a type
    // switched off in the meantime stays disabled.
    contactsTimer_.start(kContactsDelay);
    calendarTimer_.start(kCalendarDelay);
    allTimer_.start(kAllDelay);
    // Ends the hold that startProcessing began for a new phone; from now on a later
    // startProcessing may enable the buttons itself.
    keepHiding_ = false;
}

void ContactsController::setEnabledContacts()
{
    if (syncContactsButton_)
        syncContactsButton_->setEnabled(syncContactsOn());
}

void ContactsController::setEnabledCalendar()
{
    if (syncCalendarButton_)
        syncCalendarButton_->setEnabled(syncCalendarOn());
}

void ContactsController::setEnabledAll()
{
    // Needs both types: with only contacts on, the contacts button is enabled and this one stays
    // off.
    if (syncAllButton_)
        syncAllButton_->setEnabled(syncContactsOn() && syncCalendarOn());
}

// The phone's sync switches.

std::optional<QVariantMap> ContactsController::workEnvironment() const
{
    MFDevice* phone = device();
    if (!phone)
        return std::nullopt;
    // The work environment is made from the main one, which is set up first
    // when the phone has none yet.
    SyncEnvironment& environment = phone->syncEnvironment();
    if (!phone->syncEnvironments()->main)
        environment.mainSyncEnvironment();
    // May give null even with a phone. The result is handed on as a copy, so callers can keep it
    // but do not see later changes, and no environment becomes nullopt, which the readers take as
    // switched off.
    QVariantMap* work = environment.requestWorkSyncEnvironment();
    return work ? std::optional<QVariantMap>(*work) : std::nullopt;
}

// Reads a switch so that doubt means off: no environment, no such name or a value that is not a
// number all give false. Any number other than 0 gives true.
bool ContactsController::environmentBool(const std::optional<QVariantMap>& environment, const QString& name) const
{
    if (!environment)
        return false;
    const QVariant value = environment->value(name);
    if (!value.isValid())
        return false;
    if (!isNumberType(value)) {
        if (!wrongTypeLogged_)
            QuickLogToNamedLog(qvlog::kXT, key(kLogWrongType), name, QStringLiteral("boolean"), QStringLiteral("NO"));
        wrongTypeLogged_ = true;
        return false;
    }
    return value.toBool();
}

// The counterpart of environmentBool for one type's entry, with 0 as the answer for a missing or
// mistyped value. Callers take 0 as sync off.
qlonglong ContactsController::environmentInteger(const QVariantMap& entry, const QString& name) const
{
    const QVariant value = entry.value(name);
    if (!value.isValid())
        return 0;
    if (!isNumberType(value)) {
        if (!wrongTypeLogged_)
            QuickLogToNamedLog(qvlog::kXT, key(kLogWrongType), name, QStringLiteral("number"), QStringLiteral("0"));
        wrongTypeLogged_ = true;
        return 0;
    }
    return value.toLongLong();
}

// Asks the main environment, whereas the buttons' enabling goes by the work environment. The two
// differ while a first sync is pending.
bool ContactsController::mainSyncIsSwitchedOn() const
{
    MFDevice* phone = device();
    return phone && environmentBool(phone->syncEnvironment().mainSyncEnvironment(), key(kSyncEngineEnabledKey));
}

bool ContactsController::workSyncModeOn(int property) const
{
    const std::optional<QVariantMap> work = workEnvironment();
    if (!work)
        return false;
    // For property 1 this takes the "Calendar" entry and reads its mode, so mode 2 means on. A
    // missing entry becomes an empty map, whose mode reads 0, so the type counts as off.
    return environmentInteger(work->value(entryName(property)).toMap(), key(kSyncModeKey)) != 0;
}

bool ContactsController::syncContactsOn() const
{
    return workSyncModeOn(kContactsProperty);
}

bool ContactsController::syncCalendarOn() const
{
    return workSyncModeOn(kCalendarProperty);
}

void ContactsController::notifySyncStatusChangedNow(const platform::Notification&)
{
    // Only the table's own buttons are refreshed; the pane's three sync buttons keep their state
    // until setButtonsEnabled is next called.
    if (contactsView_)
        contactsView_->updateButtons();
}

// OrganizerViewProtocol

void ContactsController::setFooterText(const QString& text)
{
    if (statusText_)
        statusText_->setText(text);
}

bool ContactsController::isActiveView(const QWidget*)
{
    // The pane holds a single table and has no other view to switch to, so the widget asked about
    // does not matter.
    return true;
}

void ContactsController::reloadData()
{
    // The pane has no data of its own to reload, and hideUpdateInfo has an empty body in this
    // class.
    hideUpdateInfo();
}

bool ContactsController::isSyncEnabledForProperty(int property)
{
    MFDevice* phone = device();
    const std::optional<QVariantMap> main = phone ? phone->syncEnvironment().mainSyncEnvironment() : std::nullopt;
    QVLogWith(qvlog::kSE, [&] {
        return QString::fromLatin1(kLogMainEnvIs).arg(main ? formattedDescription(*main) : QStringLiteral("(null)"));
    });
    // Two gates: the engine's switch first, then the type's mode. This one also catches a missing
    // environment, because environmentBool answers false for nullopt; main may be dereferenced
    // only below it.
    if (!environmentBool(main, key(kSyncEngineEnabledKey))) {
        QVLOG(qvlog::kSE, key(kLogMainSyncOff));
        return false;
    }
    QVLOG(qvlog::kSE, key(kLogMainSyncOn));
    return environmentInteger(main->value(entryName(property)).toMap(), key(kSyncModeKey)) >= 1;
}

void ContactsController::smsHandleSMS(const QVariantMap& info)
{
    // The message is written in the phone window's compose window, so that
    // its sent copy lands in that window's mailbox.
    const std::shared_ptr<MirrovanceDevice> phone = mirrovanceDevice();
    MobileDeviceDocument* document = phone ? phone->document() : nullptr;
    DeviceWindowController* window = document ? document->getDeviceWindowController() : nullptr;
    DeviceWindowCenters* centers = window ? window->centers() : nullptr;
    auto* organizer = centers && centers->loadOrganizer() ? qobject_cast<OrganizerView*>(centers->organizerView())
                                                          : nullptr;
    // Reached when any link from the phone to its organizer is missing, or when the view is not an
    // OrganizerView. The user hears a beep and the message is not taken up.
    if (!organizer) {
        qCInfo(lcApp) << "no phone window to write a message to" << info.value(QStringLiteral("Number")).toString();
        platform::gui::beep();
        return;
    }
    organizer->smsHandleSMS(info);
}

bool ContactsController::hasWarnedSelection()
{
    const bool was = hasWarnedSelection_;
    hasWarnedSelection_ = true;
    return was;
}

// The buttons' actions.

void ContactsController::syncAllButtonPressed()
{
    // The callback runs this method again once the settings are applied. The types are then no
    // longer pending, so that second pass goes on to the syncs below.
    if (runPendingFirstSync([this] { syncAllButtonPressed(); }))
        return;
    // The switches are read again because they may have changed since the button was enabled. The
    // two syncs are independent: a contacts job that cannot be made does not keep the calendar
    // from starting.
    if (syncContactsOn())
        syncContactsButtonPressed();
    if (syncCalendarOn())
        syncCalendarButtonPressed();
}

void ContactsController::syncContactsButtonPressed()
{
    // True means the press has been taken over by the first sync, which calls back here when it is
    // through; only false leads to a sync of its own.
    if (!runPendingFirstSync([this] { syncContactsButtonPressed(); }))
        syncPropertyNow(kContactsProperty);
}

void ContactsController::syncCalendarButtonPressed()
{
    if (!runPendingFirstSync([this] { syncCalendarButtonPressed(); }))
        syncPropertyNow(kCalendarProperty);
}

bool ContactsController::firstSyncPending() const
{
    MFDevice* phone = device();
    const std::optional<QVariantMap> work = workEnvironment();
    const std::optional<QVariantMap> main = phone ? phone->syncEnvironment().mainSyncEnvironment() : std::nullopt;
    if (!work || !main)
        return false;
    // With contacts at mode 1 in the work environment and 0 in the main one, the first sync is
    // pending; with 1 in both it is not. One such type is enough. A type for which canProcessDB
    // says no is passed over, so its mode cannot hold up the buttons.
    for (const int property : {kContactsProperty, kCalendarProperty}) {
        if (phone->canProcessDB(property)
            && environmentInteger(work->value(entryName(property)).toMap(), key(kSyncModeKey)) != 0
            && environmentInteger(main->value(entryName(property)).toMap(), key(kSyncModeKey)) == 0)
            return true;
    }
    return false;
}

bool ContactsController::runPendingFirstSync(std::function<void()> then)
{
    TarnexController* host = tarnex();
    const std::shared_ptr<MFDevice> phone = mfDevice_.lock();
    QVActionMachine* machine = phone ? phone->actionMachine() : nullptr;
    // The cheap conditions come first, since firstSyncPending copies whole environments. phone may
    // be used here because machine is null without it.
    if (!host || !machine || phone->holdsNewSyncs() || !firstSyncPending())
        return false;
    QVLOG(qvlog::kXT, key(kLogFirstSyncAgain));
    // The callback may wait for as long as the read runs. A weak pointer keeps it from holding on
    // to a phone that was dropped meanwhile; then nothing is applied.
    std::weak_ptr<MFDevice> weakPhone = phone;
    auto applyThen = [weakPhone, then = std::move(then)] {
        const std::shared_ptr<MFDevice> same = weakPhone.lock();
        if (!same)
            return;
        // Settings that did not apply (the engine stayed busy) leave the
        // first sync pending: the press does nothing more this time.
        if (same->syncEnvironment().applyWorkSyncEnvironmentByUser() && then)
            then();
    };
    auto read = QVActionContainer::allocQVActionContainer<OrganizerApplySyncGroup>(machine->shared_from_this());
    if (!read)
        return false;
    // false from doStartContainer means that there is no read to wait for, so the settings are
    // applied in this very call. The press still counts as handled, hence true.
    if (!read->doStartContainer()) {
        // Nothing left to read: the types were read in this connection.
        applyThen();
        return true;
    }
    // A read that ended while it was posted told its end before it could be
    // counted: the settings stay as they are.
    if (read->feedBackStatus() == feedbackstatus::kContainerDone)
        return false;
    host->firstSyncStarted(read, phone, std::move(applyThen));
    if (contactsView_)
        contactsView_->addFeedBackToMaster(read);
    // The read is registered with the main window before it is shown, so the callback is in place
    // by the time the job appears in the list.
    host->showJobInList(read);
    return true;
}

bool ContactsController::syncPropertyNow(int property)
{
    TarnexController* host = tarnex();
    MFDevice* phone = device();
    // The program waits to quit: no new sync starts.
    if (phone && phone->holdsNewSyncs())
        return false;
    // Stays null without a phone or with a data manager of another kind. Both end in the same
    // alert as a job that could not be made.
    auto* data = phone ? dynamic_cast<DZDataManager*>(phone->dataManager()) : nullptr;
    DZDataManager::Job job;
    if (data) {
        try {
            job = data->actionToUpdateOrganizerDataOfType(property, kUpdatePriority, false);
        } catch (const platform::Exception& error) {
            // The exception stops here: it is logged, job stays empty, and the check below tells
            // the user.
            qCWarning(lcApp) << "no update job for property" << property << error.what();
        }
    }
    if (!job) {
        // The button stays as it is; the user learns why nothing runs.
        if (host)
            host->beginAlertSheet(DeviceWindowController::explanation(kJobNotMadeError), localized(kOK), QString(),
                                  QString(), nullptr, QString());
        return false;
    }
    // Counted before it is queued: a job that ends at once still ends the
    // sync it began.
    if (host)
        host->syncStarted(property, job, phone);
    // data cannot be null at this point, because job is filled only through it and an empty job
    // has returned above. The table and the job list get the job that postAction hands back.
    job = data->postAction(job);
    if (contactsView_)
        contactsView_->addFeedBackToMaster(job);
    if (host)
        host->showJobInList(job);
    return true;
}
