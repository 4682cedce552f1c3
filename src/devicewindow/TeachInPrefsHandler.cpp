// The teach-in sheet of a phone window: the wizard's selection and pairing
// panes, the adding of the chosen phone, its first backup settings and the
// agent step of phones that need one.
#include "devicewindow/TeachInPrefsHandler.h"

#include "devicewindow/DeviceWindowController.h"
#include "devicewindow/DeviceWindowLog.h"
#include "devicewindow/NSDefaultButton.h"
#include "devicewindow/TeachInPrefsKeys.h"
#include "devicewindow/TeachInTabView.h"

#include "device/DeviceList.h"
#include "device/MFDeviceInfo.h"
#include "device/qvDeviceDB.h"
#include "foundation/NamedLog.h"
#include "lumwick/BluetoothPairingController.h"
#include "lumwick/DeviceExpert.h"
#include "lumwick/DeviceSelectionController.h"
#include "lumwick/QVUIKit.h"
#include "phone/BackupRules.h"
#include "phone/MFDevice.h"
#include "platform/Localization.h"
#include "platform/RunLoop.h"
#include "platform/bluetooth/BluetoothStack.h"
#include "platform/gui/Animation.h"
#include "usbdevice/DZDeviceProperties.h"
#include "widgets/CollapsibleBox.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLayout>

using namespace teachinkeys;

namespace {

// Holds the one shift test shared by all handlers of the process. It is returned by reference so
// that setShiftKeySource can replace it in place; startWizardTeachIn checks it for an empty
// function before calling it, so an empty source counts as shift not held.
std::function<bool()>& teachInShiftSource()
{
    static std::function<bool()> source = [] {
        // queryKeyboardModifiers asks for the keys held at this moment. keyboardModifiers would
        // give the state as of the last events handled, which can lag when the sheet opens.
        return QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ShiftModifier);
    };
    return source;
}

void teachInLogXT(const QString& line)
{
    QVLOG(qvlog::kXT, line);
}

// The page order the sheet walks with Next.
const QStringList& teachInTabOrder()
{
    // The position in this list is what goToNextPane steers by: it looks up the current page and
    // tries the entries after it, so moving an entry changes the walk. The last two pages are also
    // reached directly, through the page that deviceError returns.
    static const QStringList order = {QLatin1String(kTabSelect), QLatin1String(kTabPairing), QLatin1String(kTabAdd),
                                      QLatin1String(kTabBackup), QLatin1String(kTabWM1),     QLatin1String(kTabWM3),
                                      QLatin1String(kTabError),  QLatin1String(kTabNotSupport)};
    return order;
}

// Shared by all handlers and empty until setAgentFolder is called. While it is empty,
// windowsMobileAgentTransfer offers no agent.
QString& teachInAgentFolderPath()
{
    static QString folder;
    return folder;
}

} // namespace

// Loading.

TeachInPrefsHandler* TeachInPrefsHandler::getTeachInPrefsHandler(DeviceWindowController* owner)
{
    // The window is passed twice, as the controller to call back and as the QObject parent. The
    // parent deletes the handler, so callers must not delete it themselves.
    auto* handler = new TeachInPrefsHandler(owner, owner);
    handler->awakeFromNib();
    return handler;
}

TeachInPrefsHandler::TeachInPrefsHandler(DeviceWindowController* owner, QObject* parent)
    : QObject(parent)
    , deviceWindowController_(owner)
{
    // The callback reads addProperties_ when the timer fires, not when it is started, so
    // teachIn_Add has to fill that member before the start. Stopping the timer is enough to call
    // off an adding that has not begun.
    addTimer_.setCallback([this] {
        if (deviceWindowController_)
            deviceWindowController_->addChosenDevice(addProperties_);
    });
    agentTimer_.setCallback([this] { waitForAgentIdle(); });
}

TeachInPrefsHandler::~TeachInPrefsHandler()
{
    // Must come before the sheets are deleted: stopPanes passes over a pane whose view is gone,
    // and a pairing still running would then not be cancelled.
    stopPanes();
    // Either sheet may never have been built; deleting a null pointer does nothing, so no check is
    // needed.
    delete teachInPanelSheet_.data();
    delete devicePrefsPanelSheet_.data();
}

void TeachInPrefsHandler::setShiftKeySource(std::function<bool()> source)
{
    teachInShiftSource() = std::move(source);
}

void TeachInPrefsHandler::setAgentFolder(const QString& folder)
{
    teachInAgentFolderPath() = folder;
}

QString TeachInPrefsHandler::agentFolder()
{
    return teachInAgentFolderPath();
}

void TeachInPrefsHandler::awakeFromNib()
{
    // The two sheets are built when first asked for (ensureTeachInSheet,
    // ensureDevicePrefsSheet): opening the preferences builds no teach-in,
    // and a window opened to add a phone shows before its sheet is built.
    userPathes_.clear();
    userPatheEnabled_.clear();
    waitForAgent_ = false;
    userFolderKeys();
}

const QStringList& TeachInPrefsHandler::userFolderKeys()
{
    static const QStringList keys = {QStringLiteral("User.SoundsFolder"), QStringLiteral("User.SoundPlaylistsFolder"),
                                     QStringLiteral("User.CameraPhotos"), QStringLiteral("User.VideosFolder"),
                                     QStringLiteral("User.RingtonesFolder"), QStringLiteral("User.ThemesFolder")};
    return keys;
}

// Builds the two panes and the expert, makes this handler their main controller and puts the pane
// views into the sheet. The order matters: the expert is constructed with the selection
// controller, and the views are asked for after initWithDefaultNib has run on both controllers.
void TeachInPrefsHandler::loadPaneControllersAndViews()
{
    deviceSelectionController_ = std::make_unique<DeviceSelectionController>();
    deviceSelectionController_->initWithDefaultNib();
    bluetoothPairingController_ = std::make_unique<BluetoothPairingController>();
    bluetoothPairingController_->initWithDefaultNib();
    wizardDevice_ = std::make_shared<DeviceExpert>(deviceSelectionController_.get());
    deviceSelectionController_->setMainController(this);
    bluetoothPairingController_->setMainController(this);
    wizardDevice_->setMainController(this);
    // The switch is read when the panes are loaded; without a window Windows Mobile stays off.
    deviceSelectionController_->setEnableWindowsMobile(deviceWindowController_
                                                           ? deviceWindowController_->hasWinMobSwitchON()
                                                           : false);
    // Moves a pane's view into its place in the sheet. The place must already have a layout.
    // Changing the parent hides a Qt widget, hence the show() at the end.
    auto place = [](QWidget* view, QWidget* into) {
        if (!view || !into)
            return;
        view->setParent(into);
        into->layout()->addWidget(view);
        view->show();
    };
    place(deviceSelectionController_->wizardPaneView(), selectDevicePlace_);
    place(bluetoothPairingController_->wizardPaneView(), pairingDevicePlace_);
}

QString TeachInPrefsHandler::localized(const char* key) const
{
    return platform::localizedString(QLatin1String(key));
}

// The teach-in.

QWidget* TeachInPrefsHandler::page(const QString& identifier) const
{
    // Null while the sheet has no tab view or when no page has this identifier. Callers that need
    // a page to select fall back to the identifier itself.
    if (!teachInTabView_)
        return nullptr;
    const int index = teachInTabView_->indexOfTabViewItemWithIdentifier(identifier);
    return index >= 0 ? teachInTabView_->widget(index) : nullptr;
}

QString TeachInPrefsHandler::selectedTab() const
{
    return currentTab_;
}

void TeachInPrefsHandler::selectTab(const QString& identifier)
{
    // Recorded even when there is no tab view yet. currentTab_, not the page on view, is what
    // goToNextPane, enableChangeToNextPane and isValid decide by, so page changes should go
    // through here.
    currentTab_ = identifier;
    if (teachInTabView_)
        teachInTabView_->selectTabViewItemWithIdentifier(identifier);
}

// Sets what the finish button does and its caption together. The name only picks the caption:
// "teachIn_Finish:" and "teachIn_InstallAgent:" have their own, and another name gives the
// Continue text. Name and action are kept even if the button does not exist yet.
void TeachInPrefsHandler::setFinishAction(const QString& name, std::function<void()> action)
{
    finishActionName_ = name;
    finishAction_ = std::move(action);
    if (!finishButton_)
        return;
    if (name == QLatin1String("teachIn_Finish:"))
        finishButton_->setText(localized(kFinish));
    else if (name == QLatin1String("teachIn_InstallAgent:"))
        finishButton_->setText(localized(kInstall));
    else
        finishButton_->setText(localized(kContinue));
}

void TeachInPrefsHandler::finishPressed()
{
    if (!finishButton_ || !finishButton_->isEnabled())
        return;
    // Runs a copy, because the action may replace finishAction_ while it is running:
    // teachIn_Continue can reach teachIn_BackUp through goToNextPane, and that sets a new action.
    // Calling the member directly would destroy the function in mid-call.
    if (std::function<void()> action = finishAction_)
        action();
}

// Starts the wizard from its first page and returns the sheet for the caller to show. The int
// behind modeTeachIn belongs to the caller and is written through later, so it must stay alive
// until endTeachIn or addFailed lets go of the pointer.
QDialog* TeachInPrefsHandler::startWizardTeachIn(DeviceWindowController* window, int* modeTeachIn)
{
    ensureTeachInSheet();
    deviceWindowController_ = window;
    // Holding shift while the sheet starts clears the Bluetooth cache. The first test guards
    // against an empty source, since calling an empty std::function throws.
    if (teachInShiftSource() && teachInShiftSource()()) {
        QVUIKitTools::clearQuorvalisBluetoothCache();
        teachInLogXT(QLatin1String(kLogClearCache));
    }
    // Stored before setModeTeachIn, which writes through this pointer.
    modeTeachIn_ = modeTeachIn;
    setModeTeachIn(kModeTeachIn);
    // An empty current page makes goToNextPane begin at entry 0 and leave no page behind. Without
    // this, a second run would go on from where the last one stopped.
    currentTab_.clear();
    if (teachInTabView_)
        teachInTabView_->setCurrentIndex(0);
    setFinishAction(QStringLiteral("teachIn_Continue:"), [this] { teachIn_Continue(); });
    finishButton_->setVisible(true);
    // Next stays off until a pane reports through enableChangeToNextPane that the user may go on.
    finishButton_->setEnabled(false);
    cancelButton_->setVisible(true);
    cancelButton_->setEnabled(true);
    goToNextPane();
    return teachInPanelSheet_;
}

// Leaves the current page, then tries the following entries of teachInTabOrder until one takes
// over. A selection or pairing pane that asks to be skipped is passed; the adding page branches to
// an error page when the expert has no usable phone; the remaining pages are simply shown. If a
// pairing has not succeeded and is not skipped, nothing changes.
void TeachInPrefsHandler::goToNextPane()
{
    ensureTeachInSheet();
    // Leaving the current page.
    if (currentTab_ == QLatin1String(kTabSelect)) {
        deviceSelectionController_->stopProcessing();
    } else if (currentTab_ == QLatin1String(kTabPairing)) {
        // Only a phone that has paired goes on; the pane itself moves on
        // when its pairing has ended well.
        if (!bluetoothPairingController_->pairingSuccessful() && !bluetoothPairingController_->doSkipProcessing())
            return;
        bluetoothPairingController_->stopProcessing();
    }
    const QStringList& order = teachInTabOrder();
    // From the pairing page, entry 1, the walk starts at 2, the adding page. A page that is not in
    // the list gives -1 + 1 = 0 and so starts again at the selection.
    int index = currentTab_.isEmpty() ? 0 : int(order.indexOf(currentTab_)) + 1;
    for (; index >= 0 && index < order.size(); ++index) {
        const QString next = order.at(index);
        if (next == QLatin1String(kTabSelect) || next == QLatin1String(kTabPairing)) {
            AKPaneController* pane = next == QLatin1String(kTabSelect)
                ? static_cast<AKPaneController*>(deviceSelectionController_.get())
                : static_cast<AKPaneController*>(bluetoothPairingController_.get());
            if (pane->doSkipProcessing())
                continue;
            // The button is switched off and the page recorded before the pane starts. A pane may
            // call enableChangeToNextPane from startProcessing; disabling the button afterwards
            // would undo that, and the call itself looks at currentTab_.
            finishButton_->setEnabled(false);
            selectTab(next);
            pane->prepareForDisplay();
            pane->startProcessing();
            return;
        }
        if (next == QLatin1String(kTabAdd)) {
            // Set before the expert is asked about the phone: isValid lets a phone with model 0
            // pass on the other pages, but on this one leaves the decision to the window.
            currentTab_ = next;
            // A copy of the shared pointer keeps this expert alive through the branch even if
            // setDeviceExpert puts another in its place meanwhile.
            const std::shared_ptr<DeviceExpert> expert = wizardDevice_;
            if (expert && expert->hadError()) {
                // deviceError prepares the buttons and returns the page without selecting it. The
                // page's object name is then used as its identifier, so the two must be the same
                // for each error page.
                QWidget* shown = deviceError(expert->error());
                selectTab(shown ? shown->objectName() : QLatin1String(kTabError));
            } else if (expert && expert->properties() && expert->isSupportedDevice()) {
                // This fills in the page and starts the delay; addChosenDevice is called when
                // addTimer_ fires, after the page has been selected.
                teachIn_Add(expert->deviceProperties());
                selectTab(next);
            } else {
                QWidget* shown = deviceError(0);
                selectTab(shown ? shown->objectName() : QLatin1String(kTabNotSupport));
            }
            return;
        }
        if (next == QLatin1String(kTabBackup))
            teachIn_BackUp();
        selectTab(next);
        return;
    }
    // Reached when the list is used up. The cleared page makes the next call start from the
    // beginning.
    currentTab_.clear();
}

// The only way back is from pairing to selection, and only while the phone has not paired; on
// other pages the call does nothing. A running pairing is cancelled before its pane is stopped,
// and Next is off until the selection pane enables it again.
void TeachInPrefsHandler::goToPreviousPane()
{
    ensureTeachInSheet();
    if (currentTab_ != QLatin1String(kTabPairing) || bluetoothPairingController_->pairingSuccessful())
        return;
    if (bluetoothPairingController_->pairingInProgress())
        bluetoothPairingController_->cancelPairing();
    bluetoothPairingController_->stopProcessing();
    finishButton_->setEnabled(false);
    selectTab(QLatin1String(kTabSelect));
    deviceSelectionController_->prepareForDisplay();
    deviceSelectionController_->startProcessing();
}

void TeachInPrefsHandler::teachIn_Add(const QVariantMap& properties)
{
    ensureTeachInSheet();
    const QString user = properties.value(QLatin1String(DZDeviceProperties::kBTUserNameKey)).toString();
    const QString model = properties.value(QLatin1String(DZDeviceProperties::kBTModelNameKey)).toString();
    // The name the user gave the phone comes first; without one, the model name stands in.
    deviceName_->setText(user.isEmpty() ? model : user);
    deviceModel_->setText(model);
    deviceManufacturer_->clear();
    if (properties.contains(QLatin1String(DZDeviceProperties::kDeviceNumberKey))) {
        if (const std::shared_ptr<qvDeviceDB> db = qvDeviceDB::sharedDeviceDB()) {
            // Going through int gives the database a plain decimal key: the text "0042" becomes 42
            // and then "42". If there is no database or no row for the key, the manufacturer field
            // stays empty.
            const QString id =
                QString::number(properties.value(QLatin1String(DZDeviceProperties::kDeviceNumberKey)).toInt());
            const QVariantMap row = db->getSettingsForDeviceByID(id);
            if (!row.isEmpty())
                deviceManufacturer_->setText(row.value(QLatin1String(kManufacturer)).toString());
        }
    }
    // A range from 0 to 0 makes a Qt progress bar show that it is busy, without a percentage.
    addDeviceIndicator_->setRange(0, 0);
    addDeviceIndicator_->setVisible(true);
    finishButton_->setEnabled(false);
    // Cancel is taken away while the phone is being added. It returns with deviceError if that
    // fails, or with showTeachIn when the backup page is shown.
    cancelButton_->setVisible(false);
    cancelButton_->setEnabled(false);
    addProperties_ = properties;
    addTimer_.start(kAddDelay);
}

// Puts the sheet's buttons into the error state and returns the page to show; selecting it is left
// to the caller. Error 0 stands for a phone that is not supported, other values for the page with
// an explanation.
QWidget* TeachInPrefsHandler::deviceError(int error)
{
    ensureTeachInSheet();
    // An adding still waiting for its delay must not start behind the error page.
    addTimer_.stop();
    cancelButton_->setVisible(true);
    cancelButton_->setEnabled(true);
    finishButton_->setEnabled(false);
    if (addDeviceIndicator_)
        addDeviceIndicator_->setVisible(false);
    teachInLogXT(QString::fromLatin1(kLogDeviceError).arg(error));
    platform::gui::beep();
    if (error != 0) {
        // The number itself is the key of the explanation. Getting the key back counts as no text
        // found: for error 7, a result of "7" is replaced by the general explanation.
        const QString key = QString::number(error);
        QString text = platform::localizedString(key);
        if (text == key)
            text = localized(kNoExplanation);
        pairErrID_->setText(text);
        return page(QLatin1String(kTabError));
    }
    return page(QLatin1String(kTabNotSupport));
}

// Shows the error and ends the teach-in mode but leaves the sheet open for the user to read. With
// both pointers cleared, a later teachIn_Cancel has no adding to call off and only closes what is
// left.
void TeachInPrefsHandler::addFailed()
{
    ensureTeachInSheet();
    QWidget* shown = deviceError(kAddFailedError);
    selectTab(shown ? shown->objectName() : QLatin1String(kTabError));
    if (modeTeachIn_)
        setModeTeachIn(0);
    // setModeTeachIn reaches the phone only when it is called above, that is with modeTeachIn_
    // set; this covers a phone held without that pointer.
    if (mfDevice_)
        mfDevice_->setModeTeachIn(0);
    modeTeachIn_ = nullptr;
    mfDevice_ = nullptr;
}

// Acts only while the sheet is on screen. The mode pointer and the phone are kept, so a Cancel
// pressed on the error page still goes through the full clean-up.
void TeachInPrefsHandler::deviceWentAway()
{
    if (!teachInPanelSheet_ || !teachInPanelSheet_->isVisible())
        return;
    stopPanes();
    // Cleared together with stopping the timer. If the flag stayed set, the first Cancel would
    // merely clear it and wait for a poll that no longer comes.
    waitForAgent_ = false;
    agentTimer_.stop();
    QWidget* shown = deviceError(DeviceWindowController::kBluetoothError);
    selectTab(shown ? shown->objectName() : QLatin1String(kTabError));
}

// Opens the sheet directly on the backup page for a phone that already has its device object. It
// returns null without a phone or a mode pointer, though the members have been changed by then.
// languageError is optional.
QDialog* TeachInPrefsHandler::showTeachIn(MFDevice* device, int* modeTeachIn, int* languageError)
{
    ensureTeachInSheet();
    if (addDeviceIndicator_)
        addDeviceIndicator_->setVisible(false);
    mfDevice_ = device;
    if (!device)
        return nullptr;
    modeTeachIn_ = modeTeachIn;
    if (!modeTeachIn)
        return nullptr;
    // Needs both pointers in place: it writes the caller's int and tells the phone.
    setModeTeachIn(kModeTeachIn);
    if (languageError)
        *languageError = getDeviceLanguageError();
    finishButton_->setEnabled(true);
    cancelButton_->setVisible(true);
    cancelButton_->setEnabled(true);
    // What the phone cannot back up is neither offered nor ticked.
    for (int type = 0; type < kOrganizerTagCount; ++type) {
        // Each organizer type has the button tag kFirstOrganizerTag + type. The same answer sets
        // both enabled and ticked, so what can be backed up starts out ticked.
        const bool possible = canBackUpOrganizerType(*device, type);
        setTagButton_Enable(settingBox_, kFirstOrganizerTag + type, possible);
        setTagButton_State(settingBox_, kFirstOrganizerTag + type, possible);
    }
    // These are the starting choices for files: pictures on, the rest off. What is still off at
    // Finish becomes an excluded suffix in updateBackUpExceptions.
    setTagButton_State(settingBox_, kAudioTag, false);
    setTagButton_State(settingBox_, kPictureTag, true);
    setTagButton_State(settingBox_, kVideoTag, false);
    setTagButton_State(settingBox_, kMapTag, false);
    setTagButton_State(settingBox_, kOtherFilesTag, false);
    selectTab(QLatin1String(kTabBackup));
    setFinishAction(QStringLiteral("teachIn_Finish:"), [this] { teachIn_Finish(); });
    return teachInPanelSheet_;
}

void TeachInPrefsHandler::teachIn_BackUp()
{
    ensureTeachInSheet();
    finishButton_->setEnabled(true);
    setFinishAction(QStringLiteral("teachIn_Finish:"), [this] { teachIn_Finish(); });
}

void TeachInPrefsHandler::teachIn_Continue()
{
    goToNextPane();
}

// Stores the choices of the backup page and closes the sheet. Without a phone or its device entry
// nothing is stored, but the sheet closes all the same.
void TeachInPrefsHandler::teachIn_Finish()
{
    if (mfDevice_ && mfDevice_->devInfo()) {
        MFDeviceInfo* info = mfDevice_->devInfo();
        // Automatic connection is switched on only when the list counts exactly one phone; with
        // two phones the stored value is false.
        info->setObject(DeviceList::sharedDeviceList().count() == 1, QLatin1String(kAutoConnect));
        info->setObject(noBackupDevice_->isChecked(), QLatin1String(kBackupDevice));
        info->setObject(!backupManually_->isChecked(), QLatin1String(kBackupAutomatic));
        // Every choice is in the entry before it is written, in one write.
        updateBackUpExceptions(settingBox_);
        info->writeDeviceDictNow();
    }
    teachIn_Skip();
}

// Turns the ticks in the box into the phone's backup rules: organizer types become a bit mask of
// what to include, file kinds a list of suffixes to leave out. Both replace the former values as a
// whole.
void TeachInPrefsHandler::updateBackUpExceptions(QWidget* box)
{
    if (!mfDevice_)
        return;
    int mask = 0;
    for (int type = 0; type < kOrganizerTagCount; ++type) {
        // Bit number equals type number: with types 0 and 2 ticked the mask is 1 + 4 = 5. A
        // disabled button counts as not ticked here.
        if (getTagButton_State(box, kFirstOrganizerTag + type))
            mask |= 1 << type;
    }
    mfDevice_->backupRules().setBackupOrganizerMask(mask);
    QStringList except;
    // A button that is missing does not count as off, so a box without it excludes nothing. This
    // differs from getTagButton_State, where a missing button reads as false.
    auto isOff = [box](int tag) {
        QAbstractButton* button = findTagButton(box, tag);
        return button && !button->isChecked();
    };
    if (isOff(kAudioTag))
        except += mediaSuffixes(QLatin1String(kAudioFormats));
    if (isOff(kPictureTag))
        except += mediaSuffixes(QLatin1String(kPictureFormats));
    if (isOff(kVideoTag))
        except += mediaSuffixes(QLatin1String(kVideoFormats));
    if (isOff(kMapTag))
        except << QLatin1String(kMapSuffix);
    if (isOff(kOtherFilesTag))
        except << QLatin1String(kOtherSuffix);
    mfDevice_->backupRules().setBackupExceptSuffixList(except);
}

// Splits a format text at its slashes into suffixes. "a / b//" gives "a" and "b": empty parts are
// dropped by the split, parts of blanks only by the test after trimming.
QStringList TeachInPrefsHandler::mediaSuffixes(const QString& formatKey)
{
    const QString formats = DeviceWindowController::getMediaInputFormat(formatKey);
    QStringList suffixes;
    for (const QString& part : formats.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        const QString suffix = part.trimmed();
        if (!suffix.isEmpty())
            suffixes << suffix;
    }
    return suffixes;
}

void TeachInPrefsHandler::stopPanes()
{
    // The panes' views go with the window: panes without a view have
    // nothing running.
    if (deviceSelectionController_ && deviceSelectionController_->wizardPaneView())
        deviceSelectionController_->stopProcessing();
    if (bluetoothPairingController_ && bluetoothPairingController_->wizardPaneView()) {
        // A running pairing is cancelled first and its pane stopped afterwards, in the same order
        // as in goToPreviousPane.
        if (bluetoothPairingController_->pairingInProgress())
            bluetoothPairingController_->cancelPairing();
        bluetoothPairingController_->stopProcessing();
    }
}

// A visible sheet is ended with done(1), which also emits the dialog's finished signal. A sheet
// that is not visible is only hidden, so no such signal goes out for a dialog that was not open.
void TeachInPrefsHandler::endSheet()
{
    if (teachInPanelSheet_ && teachInPanelSheet_->isVisible())
        teachInPanelSheet_->done(1);
    else if (teachInPanelSheet_)
        teachInPanelSheet_->hide();
}

// The common end of a finished teach-in, also used by teachIn_Finish. The mode is reset while
// mfDevice_ is still set, as the phone would not be told otherwise. Unlike endTeachIn, this keeps
// modeTeachIn_.
void TeachInPrefsHandler::teachIn_Skip()
{
    stopPanes();
    endSheet();
    setModeTeachIn(0);
    // The teach-in is over: the phone belongs to its window alone.
    mfDevice_ = nullptr;
}

void TeachInPrefsHandler::endTeachIn()
{
    // Without a mode pointer the teach-in has already ended, so a repeated call does nothing.
    if (!modeTeachIn_)
        return;
    stopPanes();
    addTimer_.stop();
    if (addDeviceIndicator_)
        addDeviceIndicator_->setVisible(false);
    endSheet();
    // Writes 0 through the pointers before they are dropped in the next two steps; the other way
    // round, the caller's int and the phone would stay in teach-in mode.
    setModeTeachIn(0);
    modeTeachIn_ = nullptr;
    mfDevice_ = nullptr;
}

void TeachInPrefsHandler::teachIn_Cancel()
{
    // During the agent wait, Cancel only clears the flag. The next waitForAgentIdle sees that,
    // stops the polling and calls this method again after kAgentDoneDelay, which then passes this
    // point.
    if (waitForAgent_) {
        waitForAgent_ = false;
        return;
    }
    addTimer_.stop();
    if (mfDevice_) {
        MFDevice* device = mfDevice_;
        QPointer<DeviceWindowController> window = deviceWindowController_;
        // The adding is called off after a delay, when the window may be gone or may hold another
        // phone. The captured device pointer is therefore only compared, and cancelDeviceAdd is
        // called only if the window still has that same phone.
        platform::runloop::performAfterDelay(
            this, QStringLiteral("cancelDeviceAdd:"), kCancelAddDelay,
            [window, device] {
                if (window && window->getMFDevice() == device)
                    window->cancelDeviceAdd(device);
            },
            this);
        // The phone is told here because mfDevice_ is cleared next: setModeTeachIn inside
        // endTeachIn no longer reaches it.
        mfDevice_->setModeTeachIn(0);
        mfDevice_ = nullptr;
    }
    if (modeTeachIn_) {
        endTeachIn();
    } else {
        // Ended already (the adding failed): only the sheet is left.
        stopPanes();
        endSheet();
    }
    // A window opened to add a phone and left without one has nothing to
    // show: it goes with its sheet, back to where the user came from.
    if (QPointer<DeviceWindowController> window = deviceWindowController_; window && !window->getMFDevice() && !window->hasDevice())
        window->closeWithoutWaiting();
}

// Keeps the two copies of the mode equal, the caller's int and the phone's own. Either may be
// absent, and then only the other is set, so call this before clearing the pointers.
void TeachInPrefsHandler::setModeTeachIn(int mode)
{
    if (modeTeachIn_)
        *modeTeachIn_ = mode;
    if (mfDevice_)
        mfDevice_->setModeTeachIn(mode);
}

// The order of the tests decides. No phone or no connection type gives unknown. A type starting
// with "USB" gives generic even if a language is stored, and so does a missing language. Otherwise
// a text such as "German" is known, an empty text generic, and a value that is not a string
// unknown.
int TeachInPrefsHandler::languageErrorFor(bool hasDevice, const QString& fileTransferType,
                                          const QVariant& nativeLanguage)
{
    if (!hasDevice || fileTransferType.isEmpty())
        return kLanguageUnknown;
    if (fileTransferType.startsWith(QLatin1String("USB")) || !nativeLanguage.isValid())
        return kLanguageGeneric;
    if (nativeLanguage.typeId() != QMetaType::QString)
        return kLanguageUnknown;
    return nativeLanguage.toString().isEmpty() ? kLanguageGeneric : kLanguageKnown;
}

int TeachInPrefsHandler::getDeviceLanguageError() const
{
    if (!mfDevice_)
        return kLanguageUnknown;
    // A phone without a device entry yields an invalid variant, which languageErrorFor treats like
    // a language that was never stored.
    const QVariant language =
        mfDevice_->devInfo() ? mfDevice_->devInfo()->objectForKey(QLatin1String(kNativeLanguage)) : QVariant();
    return languageErrorFor(true, mfDevice_->getConnectionType(), language);
}

QString TeachInPrefsHandler::languageText(int languageError, const QVariant& nativeLanguage) const
{
    if (languageError == kLanguageKnown)
        return nativeLanguage.toString();
    if (languageError == kLanguageGeneric)
        return localized(kGenericLanguage);
    return localized(kUnknowLanguage);
}

// The agent step.

bool TeachInPrefsHandler::offersSyncMLIrMC() const
{
    // False also covers the cases where nothing can be told: no phone, no address, or a phone the
    // Bluetooth stack does not know.
    if (!mfDevice_ || !mfDevice_->devInfo())
        return false;
    const QString address = mfDevice_->devInfo()->objectForKey(QLatin1String(kBTAddress)).toString();
    const std::shared_ptr<platform::BluetoothDevice> device =
        address.isEmpty() ? nullptr : platform::BluetoothStack::shared().deviceWithAddressString(address);
    if (!device)
        return false;
    // Only looks through the service records and starts no query. The agent step calls
    // performSdpQuery itself and looks here later, once the phone has had time to answer.
    for (const platform::SdpServiceRecord& record : device->services()) {
        if (record.serviceName() == QLatin1String(kSyncMLIrMC))
            return true;
    }
    return false;
}

// Decides whether the phone still needs its agent and, if so, shows the install page. True is
// returned only then; false means there is nothing to install or nothing to install from. It runs
// the event loop while waiting, so callers must expect their own state to have changed on return.
bool TeachInPrefsHandler::windowsMobileAgentTransfer(MFDevice* device, int* modeTeachIn)
{
    ensureTeachInSheet();
    setFinishAction(QStringLiteral("teachIn_Continue:"), [this] { teachIn_Continue(); });
    if (addDeviceIndicator_)
        addDeviceIndicator_->setVisible(false);
    waitForAgent_ = false;
    mfDevice_ = device;
    modeTeachIn_ = modeTeachIn;
    if (!device || !modeTeachIn)
        return false;
    setModeTeachIn(kModeTeachIn);
    const QString agent =
        device->devInfo() ? device->devInfo()->objectForKey(QLatin1String(kDownloadAgent)).toString() : QString();
    if (agent.isEmpty())
        return false;
    if (device->devInfo()) {
        const QString address = device->devInfo()->objectForKey(QLatin1String(kBTAddress)).toString();
        if (auto phone = address.isEmpty() ? nullptr
                                           : platform::BluetoothStack::shared().deviceWithAddressString(address))
            phone->performSdpQuery();
    }
    // The loop may close the window, and this handler and the phone with it.
    const QPointer<TeachInPrefsHandler> self(this);
    // Lets events run for a while so that the answer to the service query can arrive before the
    // services are looked at.
    platform::runloop::runFor(kAgentQueryWait);
    // self is tested first, since the other two tests read members. A different mfDevice_ means
    // the teach-in was cancelled or restarted during the wait, and a phone that already offers the
    // service needs no agent.
    if (!self || mfDevice_ != device || offersSyncMLIrMC())
        return false;
    // A name from the device database never reaches outside the agent folder.
    const QString folder = agentFolder();
    // Comparing with fileName() rejects names with a folder in them: "sub/x" becomes "x" and
    // differs. ".." comes through that comparison unchanged, so it is tested on its own.
    if (folder.isEmpty() || QFileInfo(agent).fileName() != agent || agent == QLatin1String("..")
        || !QFileInfo::exists(QDir(folder).filePath(agent)))
        return false;
    cancelButton_->setVisible(true);
    cancelButton_->setEnabled(true);
    finishButton_->setVisible(true);
    finishButton_->setEnabled(true);
    setFinishAction(QStringLiteral("teachIn_InstallAgent:"), [this] { teachIn_InstallAgent(); });
    selectTab(QLatin1String(kTabWM1));
    return true;
}

void TeachInPrefsHandler::teachIn_WaitForAgent()
{
    ensureTeachInSheet();
    finishButton_->setEnabled(false);
    cancelButton_->setVisible(true);
    cancelButton_->setEnabled(true);
    if (waitForAgentIndicator_) {
        waitForAgentIndicator_->setRange(0, 0);
        waitForAgentIndicator_->setVisible(true);
    }
    selectTab(QLatin1String(kTabWM3));
    // Set before the timer starts, because waitForAgentIdle takes a cleared flag for a cancel.
    waitForAgent_ = true;
    agentTimer_.start(kAgentPollInterval, true);
}

// Runs at each poll. While the agent's service is missing it asks the phone for its services
// again, and a later poll sees the answer. Polling stops when the service appears, which leads on
// to the real teach-in, or when Cancel has cleared the flag, which leads to teachIn_Cancel.
void TeachInPrefsHandler::waitForAgentIdle()
{
    if (waitForAgent_ && !offersSyncMLIrMC()) {
        if (mfDevice_ && mfDevice_->devInfo()) {
            const QString address = mfDevice_->devInfo()->objectForKey(QLatin1String(kBTAddress)).toString();
            if (auto phone = address.isEmpty() ? nullptr
                                               : platform::BluetoothStack::shared().deviceWithAddressString(address))
                phone->performSdpQuery();
        }
        return;
    }
    agentTimer_.stop();
    if (waitForAgentIndicator_)
        waitForAgentIndicator_->setVisible(false);
    QPointer<DeviceWindowController> window = deviceWindowController_;
    // Still set here means the service was found; cleared means the user cancelled, whatever the
    // phone offers by now.
    if (waitForAgent_) {
        platform::runloop::performAfterDelay(
            this, QStringLiteral("showRealTeachIn"), kAgentDoneDelay,
            [window] {
                if (window)
                    window->showRealTeachIn();
            },
            this);
    } else {
        platform::runloop::performAfterDelay(this, QStringLiteral("teachIn_Cancel:"), kAgentDoneDelay,
                                             [this] { teachIn_Cancel(); }, this);
    }
}

// Wizard callbacks.

void TeachInPrefsHandler::enableChangeToNextPane(bool enable)
{
    if (!finishButton_)
        return;
    // On the pairing page Next waits for the pairing itself.
    if (currentTab_ == QLatin1String(kTabPairing) && !bluetoothPairingController_->pairingSuccessful())
        enable = false;
    finishButton_->setEnabled(enable);
}

bool TeachInPrefsHandler::isValid(const QVariantMap& properties)
{
    if (!deviceWindowController_)
        return false;
    // A phone found by an inquiry is identified only once it has paired
    // (model 0 until then): the pairing pane may take it, and the "Add"
    // step asks the window again with the model the pairing found.
    const QVariant id = properties.value(QLatin1String(DZDeviceProperties::kDeviceNumberKey));
    // isValid() tells a stored 0 from a missing number, since toInt() gives 0 for both. Model 0
    // with an address passes on the pairing page; on the adding page, or with no number at all,
    // the window decides.
    if (id.isValid() && id.toInt() == 0 && currentTab_ != QLatin1String(kTabAdd)
        && !properties.value(QLatin1String(DZDeviceProperties::kBTAddressKey)).toString().isEmpty())
        return true;
    return deviceWindowController_->isValid(properties);
}

void TeachInPrefsHandler::setDeviceExpert(std::shared_ptr<DeviceExpert> expert)
{
    // A null expert is ignored, so the one made with the panes stays in use.
    if (expert)
        wizardDevice_ = std::move(expert);
}

std::shared_ptr<void> TeachInPrefsHandler::device() const
{
    qCInfo(lcDeviceWindow).noquote() << QLatin1String(kLogDevice);
    return nullptr;
}

void TeachInPrefsHandler::setDevice(std::shared_ptr<void>)
{
    qCInfo(lcDeviceWindow).noquote() << QLatin1String(kLogSetDevice);
}

// Helpers.

QAbstractButton* TeachInPrefsHandler::findTagButton(QWidget* view, int tag)
{
    if (!view)
        return nullptr;
    // Depth first through the subviews, in their order.
    for (QObject* child : view->children()) {
        // children() also lists objects that are not widgets, such as layouts; these are passed
        // over.
        auto* widget = qobject_cast<QWidget*>(child);
        if (!widget)
            continue;
        // A button without a tag would read as 0 and match a search for tag 0, hence the isValid
        // test. If a tag occurs twice, the first button found wins.
        if (auto* button = qobject_cast<QAbstractButton*>(widget);
            button && button->property("tag").isValid() && button->property("tag").toInt() == tag)
            return button;
        if (QAbstractButton* found = findTagButton(widget, tag))
            return found;
    }
    return nullptr;
}

void TeachInPrefsHandler::setTagButton_Enable(QWidget* view, int tag, bool enabled)
{
    if (QAbstractButton* button = findTagButton(view, tag))
        button->setEnabled(enabled);
}

void TeachInPrefsHandler::setTagButton_State(QWidget* view, int tag, bool state)
{
    if (QAbstractButton* button = findTagButton(view, tag))
        button->setChecked(state);
}

bool TeachInPrefsHandler::getTagButton_State(QWidget* view, int tag)
{
    QAbstractButton* button = findTagButton(view, tag);
    // Requires enabled as well as checked, so a type the phone cannot back up does not get into
    // the mask. A missing button reads as false.
    return button && button->isChecked() && button->isEnabled();
}

void TeachInPrefsHandler::expandBox(CollapsibleBox* box)
{
    if (box)
        box->setExpanded(true);
}

void TeachInPrefsHandler::teachIn_expandBox(QAbstractButton* button)
{
    if (!button)
        return;
    // The button names its box in a property, and the box follows the button's checked state. The
    // sheet must exist by then; a button without the property, or with a name not found in the
    // sheet, changes nothing.
    const QString name = button->property("collapsibleBoxName").toString();
    auto* box = name.isEmpty() ? nullptr : teachInPanelSheet_->findChild<CollapsibleBox*>(name);
    if (box)
        box->setExpanded(button->isChecked());
}

void TeachInPrefsHandler::animateViewAndSiblings(QWidget* view, const QRect& targetFrame)
{
    CollapsibleBox::stdAnimateViewAndSiblings(view, targetFrame);
}

bool TeachInPrefsHandler::collapsibleBox(CollapsibleBox& box, const QRect& frame, bool)
{
    animateViewAndSiblings(&box, frame);
    return false;
}

bool TeachInPrefsHandler::canBackUpOrganizerType(const MFDevice& device, int type)
{
    // A storage phone is reached as a drive: its files only.
    return device.canProcessDB(type) && device.connType() != QLatin1String(MFDevice::kUSBMassStorage);
}
