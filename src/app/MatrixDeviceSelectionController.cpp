/*
 * Shows the known phones as a scrollable matrix and turns a click on one into a filled phone
 * object for the connecting pane. startProcessing builds the view and calls activate, which
 * registers the observers and fills the matrix from the device list; deactivate removes the
 * observers again. The tag of a cell is the phone's index in that list, and connectToDevice takes
 * it through connectDeviceNr, which tries USB serial, USB storage and Bluetooth in turn. A phone
 * that cannot be reached is either looked for on the attached modems or reported as absent, with
 * its archive on offer if there is one. Removing a phone or switching off its sync engine also
 * clears its temporary data or state files, and the matrix is rebuilt a little later.
 */
#include "app/MatrixDeviceSelectionController.h"
#include "app/MatrixDeviceSelectionHelpers.h"
#include "app/AppController.h"

#include "app/HistoryPhoneSheet.h"

#include "app/GuiGapWatch.h"
#include "app/MirrovanceDevice.h"
#include "app/TarnexController.h"
#include "app/TarnexDeviceMatrix.h"
#include "app/TarnexImages.h"
#include "app/TarnexKeys.h"
#include "phone/DeviceEntryMakers.h"
#include "widgets/TarnexAlertSheet.h"

#include "device/DeviceList.h"
#include "device/qvDeviceDB.h"
#include "foundation/FileManagerAdds.h"
#include "foundation/FormattingUtil.h"
#include "foundation/LaunchApplication.h"
#include "foundation/MoreProcesses.h"
#include "foundation/NamedLog.h"
#include "links/CommonAsyncDeviceIdentifier.h"
#include "links/USBSerialATChannel.h"
#include "phone/FilesMirror.h"
#include "phone/MFDevice.h"
#include "platform/Localization.h"
#include "platform/NotificationCenter.h"
#include "platform/Paths.h"
#include "platform/PropertyList.h"
#include "platform/RunLoop.h"
#include "platform/bluetooth/BluetoothStack.h"
#include "platform/gui/Animation.h"
#include "platform/gui/Images.h"
#include "platform/gui/Interface.h"
#include "sync/SyncEngineHandler.h"
#include "usbdevice/DZDeviceProperties.h"
#include "usbdevice/DZUSBDeviceIdentifier.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

using namespace deviceentry;

namespace {

// switchOffSyncEngine joins these names to kStateFilePrefix to get the state files it deletes, so
// a name changed here would leave that file behind.
const char* const kEntityNames[] = {"Contacts", "Calendar", "Notes", "Bookmarks"};

}   // namespace

using namespace devicematrix::helpers;

namespace devicematrix {

namespace {

// Accepts a serial number that can stand as part of a single folder name. An empty one is refused,
// and so is one with a slash, a NUL or two dots in a row: "12.3" passes, "12..3" does not.
bool isSafeSerialNumber(const QString& serial)
{
    return !serial.isEmpty() && !serial.contains(QLatin1Char('/')) && !serial.contains(QLatin1String(".."))
        && !serial.contains(QChar(0));
}

} // namespace

// Gives the phone's folder below TempData, or an empty string when no acceptable name can be made.
// Callers must test for the empty string before they use the path. Without a device database the
// model is left empty and the name rests on the serial number.
QString tempDataPath(const QVariantMap& entry)
{
    // The serial number is the phone's own answer: it names a folder that
    // is removed with all it holds, so it must name one folder in ours.
    const QString serial = entry.value(kSerialNo).toString();
    QString model;
    if (const std::shared_ptr<qvDeviceDB> db = qvDeviceDB::sharedDeviceDB())
        model = db->getSettingsForDeviceByID(entry.value(kDeviceID)).value(kRowModel).toString();
    const QString name = FormattingUtil::makeTempDataFileName(model, serial);
    // The name is checked as well as the serial number because the model goes into it too, and a
    // slash from there would point into a subfolder.
    if (!isSafeSerialNumber(serial) || name.contains(QLatin1Char('/'))) {
        QVLOG(qvlog::kXT, QStringLiteral("No temporary folder for the phone with serial number \"%1\"").arg(serial));
        return QString();
    }
    const QString base = QDir(platform::paths::applicationSupportDirectory()).filePath(QStringLiteral("TempData"));
    // canonicalFilePath follows symbolic links but returns an empty string for a folder that does
    // not exist yet; the plain path is used then.
    const QString resolved = QFileInfo(base).canonicalFilePath();
    return QDir(resolved.isEmpty() ? base : resolved).filePath(name);
}

void removeTempData(const QVariantMap& entry)
{
    // An empty path must not reach QDir, which takes it for the current directory:
    // removeRecursively would then clear the working directory.
    if (const QString path = tempDataPath(entry); !path.isEmpty())
        QDir(path).removeRecursively();
}

// Works out where the phone's mirror archive lies, whether or not it exists. Slashes are dropped
// here rather than refused, so a model "A/B" enters the file name as "AB".
QString mirrorArchivePath(const QVariantMap& entry)
{
    QString model;
    if (const std::shared_ptr<qvDeviceDB> db = qvDeviceDB::sharedDeviceDB())
        model = db->getDictForDeviceByID(entry.value(kDeviceID)).value(kRowModel).toString();
    // A model name may hold a slash; the file name never does.
    QString name = FormattingUtil::makeMirrorFileName(model, entry.value(kSerialNo).toString());
    name.remove(QLatin1Char('/'));
    const QString path = QDir(FilesMirror::mirrorBasePath()).filePath(name);
    // If the path is an alias that leads to a directory, that directory is used; a null result
    // means there is nothing to follow and the path stands as built.
    const QString resolved = resolveAliasToDirectory(path);
    return resolved.isNull() ? path : resolved;
}

// The work environment decides when the entry has one, and the other environment is looked at just
// when it is absent. An index without an entry, a value that is not a map and a missing flag all
// count as switched off.
bool isSyncEngineSwitchedOn(const DeviceList& list, int index)
{
    const DeviceList::Entry entry = list.deviceEntry(index);
    if (!entry)
        return false;
    QVariant environment = entry->value(QLatin1String(kSyncWorkEnvironment));
    if (!environment.isValid())
        environment = entry->value(QLatin1String(kSyncEnvironment));
    if (environment.typeId() != QMetaType::QVariantMap)
        return false;
    return environment.toMap().value(QLatin1String(kSyncEngineEnabled)).toBool();
}

// Clears the enabled flag in the entry, deletes the state files and then tells the observers. The
// entry is written before the notification goes out, so an observer that reads the list finds the
// engine already off. An entry with neither environment is left alone, and no notification is
// posted for it.
void switchOffSyncEngine(DeviceList& list, int index)
{
    const DeviceList::Entry stored = list.deviceEntry(index);
    if (!stored)
        return;
    // The changes are made on a copy and reach the list through writeDeviceAtIndex, not by
    // altering the stored entry in place.
    auto entry = std::make_shared<QVariantMap>(*stored);
    QVariant work = entry->value(QLatin1String(kSyncWorkEnvironment));
    const QVariant kept = entry->value(QLatin1String(kSyncEnvironment));
    // Without a usable work environment, one is made from the other environment, so that the flag
    // has somewhere to be written that isSyncEngineSwitchedOn reads first.
    if (work.typeId() != QMetaType::QVariantMap)
        work = kept;
    if (work.typeId() != QMetaType::QVariantMap)
        return;
    QVariantMap workMap = work.toMap();
    workMap.insert(QLatin1String(kSyncEngineEnabled), false);
    entry->insert(QLatin1String(kSyncWorkEnvironment), workMap);
    // The second environment is updated if it was there, but it is not created for an entry that
    // never had one.
    if (kept.typeId() == QMetaType::QVariantMap) {
        QVariantMap keptMap = kept.toMap();
        keptMap.insert(QLatin1String(kSyncEngineEnabled), false);
        entry->insert(QLatin1String(kSyncEnvironment), keptMap);
    }
    list.writeDeviceAtIndex(entry, index);
    // An entry whose serial number gives no folder has no state files to look for. A file that
    // does not exist makes QFile::remove return false, which does not matter here.
    if (const QString data = tempDataPath(*entry); !data.isEmpty()) {
        const QDir other(QDir(data).filePath(QLatin1String(kOtherDataFolder)));
        for (const char* name : kEntityNames)
            QFile::remove(other.filePath(QLatin1String(kStateFilePrefix) + QLatin1String(name)));
    }
    const QString serial = entry->value(kSerialNo).toString();
    platform::NotificationCenter::defaultCenter().post(QLatin1String(kSyncEngineSwitchedOnOff), nullptr,
                                                       {{QStringLiteral("object"), serial}});
}

// An entry without an address and an address unknown to the Bluetooth stack both count as not
// paired.
bool deviceIsPaired(const QVariantMap& entry)
{
    const QString address = stringOf(entry, kBTAddress);
    if (address.isEmpty())
        return false;
    const std::shared_ptr<platform::BluetoothDevice> device =
        platform::BluetoothStack::shared().deviceWithAddressString(address);
    return device && device->isPaired();
}

// The vendor id is required besides the connection type because connectViaUSBStorage has nothing
// but the ids to recognise the phone by.
bool isStoragePhone(const QVariantMap& entry)
{
    return stringOf(entry, kLastConnectionType) == QLatin1String(MFDevice::kUSBMassStorage)
        && entry.value(kUSBVendorID).isValid();
}

// The three tests mirror the three ways of connecting in connectDeviceNr: a recorded port, a
// Bluetooth pairing or a storage connection. A phone with just a Bluetooth address drops out of
// the matrix as soon as it is unpaired, though its entry stays in the list.
bool isShownInList(const QVariantMap& entry)
{
    return !stringOf(entry, kUSBPortName).isEmpty() || deviceIsPaired(entry) || isStoragePhone(entry);
}

// Takes a phone out of the list together with its temporary data and its sync client. The result
// is false when the serial number is not listed, which tells cancelDeviceAdding that the matrix
// needs no rebuild.
bool dropAddedPhone(DeviceList& list, const QString& serial)
{
    const int index = list.getIndexFor(serial);
    const DeviceList::Entry entry = index >= 0 ? list.deviceEntry(index) : nullptr;
    if (!entry)
        return false;
    const QVariantMap phone = *entry;
    removeTempData(phone);
    ::removeSyncEngineClient(phone);
    list.deleteDevice(index);
    return true;
}

}   // namespace devicematrix

MatrixDeviceSelectionController::MatrixDeviceSelectionController() = default;

MatrixDeviceSelectionController::~MatrixDeviceSelectionController()
{
    // Delayed calls such as activate and updateDeviceList capture this without testing alive_, so
    // they have to be cancelled before the object goes. The same holds for the observers removed
    // below.
    platform::runloop::cancelPreviousPerformRequests(this);
    if (stopObserver_)
        platform::NotificationCenter::defaultCenter().removeObserver(stopObserver_);
    if (connectionObserver_)
        platform::NotificationCenter::defaultCenter().removeObserver(connectionObserver_);
    // The identifier may have gone before this controller, so its own token is tested before the
    // pointer is used. One that still lives is told not to report back here.
    if (curIdentifier_ && !curIdentifierAlive_.expired())
        curIdentifier_->delegateIsNoLongerInterested();
}

QString MatrixDeviceSelectionController::defaultNibName() const
{
    return QLatin1String(tarnexkeys::kMatrixNib);
}

QString MatrixDeviceSelectionController::localizationKey() const
{
    return QLatin1String(tarnexkeys::kSelectKnownDevice);
}

// The list belongs to the host, so there is none without a host; callers have to check for null.
DeviceList* MatrixDeviceSelectionController::deviceList() const
{
    TarnexController* host = tarnex();
    return host ? &host->deviceList() : nullptr;
}

// Runs at each startProcessing but builds just once: matrix_ is set by the first run and makes
// later ones return early.
void MatrixDeviceSelectionController::buildView()
{
    QWidget* view = wizardPaneView();
    if (!view || matrix_)
        return;
    if (auto* placeholder = view->findChild<QLabel*>(QStringLiteral("placeholderLabel")))
        placeholder->hide();
    auto* layout = qobject_cast<QVBoxLayout*>(view->layout());
    if (!layout) {
        layout = new QVBoxLayout(view);
    }
    displayString_ = new QLabel(view);
    displayString_->setObjectName(QStringLiteral("displayString"));
    displayString_->setTextFormat(Qt::PlainText);
    displayString_->setAlignment(Qt::AlignCenter);
    QPalette palette = displayString_->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    displayString_->setPalette(palette);
    // Phones past the rows the pane holds are scrolled to.
    auto* scroll = new QScrollArea(view);
    scroll->setObjectName(QStringLiteral("connectedDevicesScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The matrix is resized with the viewport. With the horizontal bar switched off, a wider
    // matrix could not be scrolled into view.
    scroll->setWidgetResizable(true);
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->verticalScrollBar()->setStyleSheet(
        QStringLiteral("QScrollBar:vertical { background: transparent; width: 8px; }"
                       "QScrollBar::handle:vertical { background: #5a5a5a; border-radius: 4px; min-height: 24px; }"
                       "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
                       "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }"));
    // The matrix is created without a parent because setWidget hands it to the scroll area, which
    // deletes it along with itself.
    matrix_ = new TarnexDeviceMatrix;
    scroll->setWidget(matrix_);
    matrix_->setAutoFillBackground(false);
    layout->addWidget(displayString_);
    layout->addWidget(scroll, 1);
    // The tags that come back in these calls are device list indexes, since updateDeviceList
    // passes the index when it adds a cell. They hold for the list as it was when the matrix was
    // last filled.
    TarnexDeviceMatrix::Actions actions;
    actions.connect = [this](int tag) { connectToDevice(tag); };
    actions.remove = [this](int tag) { deleteDevice(tag); };
    actions.switchOffSync = [this](int tag) { switchOffSync(tag); };
    actions.canSwitchOffSync = [this](int tag) { return canSwitchOffSync(tag); };
    matrix_->setActions(std::move(actions));
}

void MatrixDeviceSelectionController::setStatus(const QString& line)
{
    if (displayString_)
        displayString_->setText(line);
}

// Starts the pane afresh. The flags are cleared before activate runs, because activate chooses the
// tab and asks for a connected phone just while isConnected_ is false.
void MatrixDeviceSelectionController::startProcessing()
{
    buildView();
    useSelectionImmediatly_ = false;
    isConnected_ = false;
    setUseAssistant(false);
    TarnexController* host = tarnex();
    TarnexPaneController::startProcessing();
    // After a change of sync direction the user has already picked a phone, so the last one is
    // connected again without filling the matrix or registering the observers.
    if (host && host->syncDirectionChanged()) {
        setStatus(QString());
        connectToDevice(lastItem_);
        return;
    }
    activate();
    setStatus(text("kSelectOrAddPhone"));
    // This can be judged only after activate has filled the matrix. It is also empty when the list
    // has entries but none of them passes isShownInList.
    if (matrix_ && matrix_->numberOfCells() == 0)
        newHandset(QString());
    if (matrix_) {
        matrix_->setFocus();
        matrix_->update();
    }
}

// The observers go first, so that no notification rebuilds the matrix while the base class is
// stopping the pane.
void MatrixDeviceSelectionController::stopProcessing()
{
    deactivate();
    if (matrix_)
        matrix_->setToolTip(QString());
    TarnexPaneController::stopProcessing();
}

// kConnectTab counts as current whatever centerTab_ holds; any other name must match it. An empty
// name never matches, even while centerTab_ is still empty.
bool MatrixDeviceSelectionController::isCenterTab(const QString& name) const
{
    if (name.isEmpty())
        return false;
    return name == QLatin1String(kConnectTab) || centerTab_ == name;
}

// Switches to kFirstConnectTab or kCentersTab and ignores other names. kConnectTab is not among
// them, as activate sets that one directly.
void MatrixDeviceSelectionController::switchCenterTab(const QString& name)
{
    const bool known = name == QLatin1String(kFirstConnectTab) || name == QLatin1String(kCentersTab);
    if (known && !isCenterTab(name))
        centerTab_ = name;
}

// Brings the pane up to date and may be called again while it is showing, as removeDevice and
// cancelDeviceAdding do after a delay.
void MatrixDeviceSelectionController::activate()
{
    if (matrix_)
        matrix_->setToolTip(text("ToolTipDevices"));
    // With no phone and no history the tab is kFirstConnectTab, and with either of them it is
    // kConnectTab. If a phone is connected as well, the next step replaces that choice by
    // kCentersTab. Once isConnected_ is true, the tab is not chosen anew until startProcessing
    // clears the flag.
    if (!isConnected_) {
        DeviceList* list = deviceList();
        const bool anyPhone = list && list->count() > 0;
        const bool anyHistory = list && list->historyCount() > 0;
        centerTab_ = QLatin1String(!anyPhone && !anyHistory ? kFirstConnectTab : kConnectTab);
        isConnected_ = getMFDevice() != nullptr;
    }
    if (isConnected_ && centerTab_ != QLatin1String(kCentersTab))
        switchCenterTab(QLatin1String(kCentersTab));
    // An id of zero means not registered. The test keeps a repeated activate from adding a second
    // observer, whose id would overwrite the first and leave that one impossible to remove.
    if (!stopObserver_)
        stopObserver_ = platform::NotificationCenter::defaultCenter().addObserver(
            this, QLatin1String(tarnexkeys::kStopScanning), nullptr,
            [this](const platform::Notification&) { stopScanning(); });
    if (!connectionObserver_)
        connectionObserver_ = platform::NotificationCenter::defaultCenter().addObserver(
            this, QLatin1String(AppController::kConnectionChanged), nullptr,
            [this](const platform::Notification&) { mobileDeviceConnectionChanged(); });
    updateDeviceList();
}

// Setting the ids back to zero lets the next activate register again and keeps the destructor from
// removing the same observers twice.
void MatrixDeviceSelectionController::deactivate()
{
    if (stopObserver_)
        platform::NotificationCenter::defaultCenter().removeObserver(stopObserver_);
    stopObserver_ = 0;
    if (connectionObserver_)
        platform::NotificationCenter::defaultCenter().removeObserver(connectionObserver_);
    connectionObserver_ = 0;
}

// Gathers a burst of changes into one rebuild: three notifications in the same turn of the run
// loop cancel each other's request and leave a single call. A rebuild that switchOffSync has put
// off goes by the same name, so it is replaced by this earlier one.
void MatrixDeviceSelectionController::mobileDeviceConnectionChanged()
{
    const QString action = QStringLiteral("updateDeviceList");
    platform::runloop::cancelPreviousPerformRequests(this, action);
    platform::runloop::performAfterDelay(this, action, 0, [this] { updateDeviceList(); });
}

// Empties the matrix and fills it again from the device list. Entries that are not shown are
// skipped without renumbering: if entry 1 of three is hidden, the cells carry the tags 0 and 2.
void MatrixDeviceSelectionController::updateDeviceList()
{
    DeviceList* list = deviceList();
    if (!matrix_ || !list || !checkRunningEnviroment() || !isCenterTab(QLatin1String(kConnectTab)))
        return;
    matrix_->removeAll();
    for (int index = 0; index < list->count(); ++index) {
        const DeviceList::Entry entry = list->deviceEntry(index);
        if (!entry)
            continue;
        if (!devicematrix::isShownInList(*entry))
            continue;
        // The picture is tried under its own name, then under the name put through
        // kBigPictureFormat, and at last the default logo is taken in that same format.
        QString picture = TarnexController::pictureNameForEntry(*entry);
        const QLatin1String bundle(platform::gui::kProgramBundle);
        if (!platform::gui::hasImage(bundle, picture)) {
            picture = TarnexController::fillFormat(QLatin1String(tarnexkeys::kBigPictureFormat), {picture});
            if (!platform::gui::hasImage(bundle, picture))
                picture = TarnexController::fillFormat(QLatin1String(tarnexkeys::kBigPictureFormat),
                                                       {QLatin1String(tarnexkeys::kDefaultHandyLogo)});
        }
        const QImage image = tarnex::image(picture);
        matrix_->addDevice(index, entry->value(kDeviceName).toString(), image,
                           devicematrix::isSyncEngineSwitchedOn(*list, index));
    }
    matrix_->updateTrackingRectCells(true);
}

// Fills the phone object for the entry and moves on to the connecting pane. When that fails, a
// missing phone is searched for or reported, and any other failure ends without a message.
void MatrixDeviceSelectionController::connectToDevice(int index)
{
    DeviceList* list = deviceList();
    TarnexController* host = tarnex();
    if (index < 0 || !list || !host)
        return;
    // One gesture connects once: a click and its double-click, or a click
    // while the phone is being opened, find the list no longer on show.
    if (connecting_ || host->currentPaneIndex() != host->paneIndexForKey(localizationKey()))
        return;
    const DeviceList::Entry entry = list->deviceEntry(index);
    if (!entry)
        return;
    // An entry without a sync mode has not been set up yet, so the host treats the phone as a new
    // one.
    if (!entry->contains(kSyncMode))
        host->setNewPhone(true);
    lastItem_ = index;
    GuiGapWatch::begin(QStringLiteral("the connect"));
    // The flag has to be up during connectDeviceNr because that call may run the run loop while it
    // waits for a search to stop, and a second click can arrive in the meantime.
    connecting_ = true;
    const bool filled = connectDeviceNr(index);
    connecting_ = false;
    // The message appears at once if the search has already been made or makes no sense for a
    // storage phone. Otherwise lookForMovedPhone goes first, and its true result means that a
    // search is under way and nothing should be said yet.
    if (!filled) {
        // A storage phone has no tty to be looked for on another one.
        if (isMissingPhone(*entry)
            && (lookedAround_ || devicematrix::isStoragePhone(*entry) || !lookForMovedPhone(*entry)))
            tellPhoneIsAbsent(*entry);
        return;
    }
    // connectViaBluetooth asks for an address and a known model but not for a pairing, so it can
    // succeed for a phone that is not paired. Such a phone stops here unless it also has a port or
    // a storage record.
    if (!devicematrix::isShownInList(*entry)) {
        logXT(QStringLiteral("This should not happen: An unpaired device appeared in the matrix"));
        return;
    }
    host->switchToNamedPane(QLatin1String(tarnexkeys::kConnectingPane), 1);
}

bool MatrixDeviceSelectionController::isMissingPhone(const QVariantMap& entry) const
{
    // Only a phone of a known model that was reached by USB (a tty or its
    // volume) is missing; any other could not be connected in the first place.
    const std::shared_ptr<qvDeviceDB> db = qvDeviceDB::sharedDeviceDB();
    return tarnex() && (!stringOf(entry, kUSBPortName).isEmpty() || devicematrix::isStoragePhone(entry)) && db
        && !db->getSettingsForDeviceByID(entry.value(kDeviceID)).isEmpty();
}

// Returns true when a search that may find the phone is running, and the caller then keeps quiet.
// The serial number stays in lookingFor_ to mark which phone is wanted.
bool MatrixDeviceSelectionController::lookForMovedPhone(const QVariantMap& entry)
{
    // A phone whose USB device gives no serial number is known only at its
    // port; on another one it is found by asking the modems attached now.
    const QString serial = stringOf(entry, kSerialNo);
    if (serial.isEmpty())
        return false;
    // connectDeviceNr has already called stopScanning and waited for a while, so a flag still set
    // here belongs to a search that has not wound down. A second one is not started beside it.
    if (isScanning_) {
        // The search running now holds the attached modems while it asks
        // them: the phone is connected (or said to be missing) once it ends.
        logXT(QStringLiteral("connectToDevice: phone <%1> is looked for by the search running now").arg(serial));
        lookingFor_ = serial;
        setStatus(text("kLookingForPhones"));
        return true;
    }
    DZUSBDeviceIdentifier scanner(false, true);
    // A failed scan is treated like an empty one: with no modem to ask, the phone can be reported
    // as absent right away.
    if (scanner.getUSBDevices().value_or(QList<QVariantMap>()).isEmpty())
        return false;
    logXT(QStringLiteral("connectToDevice: looking for phone <%1> on the modems attached now").arg(serial));
    lookingFor_ = serial;
    setStatus(text("kLookingForPhones"));
    addNewDevicesNew();
    // If no search came about, the serial number is taken back, so that a later search is not
    // taken for one that looks for this phone.
    if (!isScanning_)
        lookingFor_.clear();
    return isScanning_;
}

// The index is looked up afresh by serial number, as the list may have changed since the click.
// While lookedAround_ is set, another failure leads to the message instead of a new search, which
// keeps the two from calling each other in a circle.
void MatrixDeviceSelectionController::connectMovedPhone(const QString& serial)
{
    DeviceList* list = deviceList();
    const int index = list ? list->getIndexFor(serial) : -1;
    const DeviceList::Entry entry = index >= 0 ? list->deviceEntry(index) : nullptr;
    if (!entry)
        return;
    lookedAround_ = true;
    connectToDevice(index);
    lookedAround_ = false;
}

// Tells the user that the phone is not attached. Without an archive the sheet has a single button
// and needs no callback; with one, the second button opens it.
void MatrixDeviceSelectionController::tellPhoneIsAbsent(const QVariantMap& entry)
{
    TarnexController* host = tarnex();
    if (!host)
        return;
    QString name = stringOf(entry, kDeviceName);
    if (name.isEmpty())
        name = text("phone");
    logXT(QStringLiteral("connectToDevice: phone <%1> is not attached").arg(stringOf(entry, kSerialNo)));
    const QString archive = HistoryPhoneSheet::archiveOf(entry);
    const QString title = TarnexController::fillFormat(text("kPhoneAbsentTitle"), {name});
    if (archive.isEmpty()) {
        host->beginAlertSheet(title, text("Okay"), QString(), QString(), nullptr, text("kPhoneAbsentMsg"));
        return;
    }
    std::weak_ptr<int> alive = alive_;
    // The entry and the archive path are captured by value, because the sheet is answered later
    // and the references will no longer be valid by then.
    host->beginAlertSheet(
        title, text("Okay"), text("kOpenArchive"), QString(),
        [this, alive, entry, archive](int code) {
            if (!alive.expired() && code == TarnexAlertSheet::kAlternateReturn)
                openArchive(entry, archive);
        },
        text("kPhoneAbsentArchiveMsg"));
}

// Connects the phone's archive in place of the phone, unless the application reports that the
// history of this serial number is already connected.
void MatrixDeviceSelectionController::openArchive(const QVariantMap& entry, const QString& archive)
{
    AppController* app = AppController::sharedAppController();
    if (!app || app->checkIfIsHistoryConnected(stringOf(entry, kSerialNo), true))
        return;
    app->connectWithHistoryDevice(entry, nullptr, AppController::liveStateInfo(), archive);
}

// A true result means that one of the three ways has given the phone object its properties and
// entry. The first that succeeds ends the row: a phone with both a port and a Bluetooth address
// goes over USB while it is plugged in and falls through to Bluetooth when it is not.
bool MatrixDeviceSelectionController::connectDeviceNr(int index)
{
    DeviceList* list = deviceList();
    if (index < 0 || !list)
        return false;
    const DeviceList::Entry entry = list->deviceEntry(index);
    if (!entry)
        return false;
    // A running search holds the modems, so it is asked to stop first. The run loop must turn for
    // a moment to let it do so; a plain sleep would hold up the very events it needs.
    if (isScanning_) {
        stopScanning();
        platform::runloop::runFor(kStopScanWait);
    }
    return connectViaUSB(*entry) || connectViaUSBStorage(*entry) || connectViaBluetooth(*entry);
}

// Needs a recorded port, a phone that is attached now and a phone object. All three are checked
// before anything is written, so a false result leaves both the list and the phone object as they
// were.
bool MatrixDeviceSelectionController::connectViaUSB(const QVariantMap& entry)
{
    const QString port = stringOf(entry, kUSBPortName);
    if (port.isEmpty())
        return false;
    const std::optional<QString> attachedAt = attachedUSBPort(entry);
    if (!attachedAt)
        return false;
    const std::shared_ptr<MirrovanceDevice> phone = mirrovanceDevice();
    if (!phone)
        return false;
    // The copy takes the new port if the phone has moved. An entry with port ttyACM0 that is found
    // at ttyACM1 is stored with ttyACM1, and the phone object gets that port in its properties and
    // in its entry.
    QVariantMap known = entry;
    if (*attachedAt != port) {
        // The phone came back on another port: it is known by its serial
        // number, and its entry keeps the port it is on now.
        logXT(QStringLiteral("connectViaUSB: phone <%1> moved from %2 to %3")
                  .arg(stringOf(entry, kSerialNo), port, *attachedAt));
        known.insert(kUSBPortName, *attachedAt);
        if (DeviceList* list = deviceList())
            list->writeDevice(std::make_shared<QVariantMap>(known));
    }
    QVariantMap properties{{QLatin1String(DZDeviceProperties::kPortNameKey), *attachedAt}};
    // Ids that the entry lacks are left out of the properties rather than passed on as empty
    // values.
    if (known.contains(kUSBVendorID))
        properties.insert(QLatin1String(DZDeviceProperties::kVendorIDKey), known.value(kUSBVendorID));
    if (known.contains(kUSBProductID))
        properties.insert(QLatin1String(DZDeviceProperties::kProductIDKey), known.value(kUSBProductID));
    if (known.contains(kSerialNo))
        properties.insert(QLatin1String(DZDeviceProperties::kSerialNumberKey), known.value(kSerialNo));
    phone->setDeviceProperties(properties);
    phone->setDorvantiDict(known, QLatin1String(kConnTypeUSBSerial));
    return true;
}

bool MatrixDeviceSelectionController::isAttachedOverUSB(const QVariantMap& entry)
{
    return attachedUSBPort(entry).has_value();
}

// Gives the port where this very phone is attached, or nothing. With serial numbers on both sides
// that is the port of the match, or the recorded port if the match names none; without them the
// recorded port must be occupied by a device of the same model.
std::optional<QString> MatrixDeviceSelectionController::attachedUSBPort(const QVariantMap& entry)
{
    const std::optional<QVariantMap> found = USBSerialATChannel::availableConnection(entry);
    if (!found)
        return std::nullopt;
    // The ids name a model, not a phone: the serial number was matched when
    // the phone has one on both sides, and the phone is where it was found;
    // else the phone is the one at its own port.
    const QLatin1String serialKey(DZDeviceProperties::kSerialNumberKey);
    const QLatin1String portKey(DZDeviceProperties::kPortNameKey);
    const QString port = stringOf(entry, kUSBPortName);
    if (!stringOf(entry, kSerialNo).isEmpty() && !found->value(serialKey).toString().isEmpty()) {
        const QString foundAt = found->value(portKey).toString();
        return foundAt.isEmpty() ? port : foundAt;
    }
    const QLatin1String vendorKey(DZDeviceProperties::kVendorIDKey);
    const QLatin1String productKey(DZDeviceProperties::kProductIDKey);
    const QVariant product = entry.value(kUSBProductID);
    DZUSBDeviceIdentifier scanner(false, true);
    // Suppose the entry has no serial number and port ttyACM0: a phone of the same model at
    // ttyACM1 is not accepted, as it may be a different one. The product id is compared just when
    // the entry has one.
    for (const QVariantMap& attached : scanner.getUSBDevices().value_or(QList<QVariantMap>())) {
        if (!port.isEmpty() && attached.value(portKey).toString() == port
            && attached.value(vendorKey).toInt() == found->value(vendorKey).toInt()
            && (!product.isValid() || attached.value(productKey).toInt() == product.toInt()))
            return port;
    }
    logXT(QStringLiteral("isAttachedOverUSB: no phone of the model at %1").arg(port));
    return std::nullopt;
}

// Fills the phone object from the entry and the device database without trying to reach the phone.
// It fails if there is no address, the model is not in the database or there is no phone object.
bool MatrixDeviceSelectionController::connectViaBluetooth(const QVariantMap& entry)
{
    const QString address = stringOf(entry, kBTAddress);
    if (address.isEmpty())
        return false;
    const std::shared_ptr<qvDeviceDB> db = qvDeviceDB::sharedDeviceDB();
    const QVariantMap row = db ? db->getSettingsForDeviceByID(entry.value(kDeviceID)) : QVariantMap();
    if (row.isEmpty())
        return false;
    QString model = row.value(kRowModel).toString();
    // The changed name goes into the properties and the log; the phone's entry is passed on
    // unaltered.
    if (model == QLatin1String("S78H"))
        model = QStringLiteral("SL78H");
    logXT(QStringLiteral("\n++++ Device identified as: %1 %2 ++++\n").arg(row.value(kRowManufacturer).toString(), model));
    const QVariantMap properties{
        {QLatin1String(DZDeviceProperties::kBTAddressKey), address},
        {QLatin1String(DZDeviceProperties::kHasPCSuiteKey), false},
        {QLatin1String(DZDeviceProperties::kDeviceNumberKey), entry.value(kDeviceID).toInt()},
        {QLatin1String(DZDeviceProperties::kBTModelNameKey), model},
        {QLatin1String(DZDeviceProperties::kBTUserNameKey), entry.value(kDeviceName)},
    };
    const std::shared_ptr<MirrovanceDevice> phone = mirrovanceDevice();
    if (!phone)
        return false;
    phone->setDeviceProperties(properties);
    phone->setDorvantiDict(entry, QLatin1String(kConnTypeBluetooth));
    return true;
}

// A storage phone has no port to compare, so an attached device with the same vendor id counts as
// a match, and the product id must agree too if the entry has one. The recorded serial number is
// handed on but takes no part in the comparison.
bool MatrixDeviceSelectionController::connectViaUSBStorage(const QVariantMap& entry)
{
    if (!devicematrix::isStoragePhone(entry))
        return false;
    const QLatin1String vendorKey(DZDeviceProperties::kVendorIDKey);
    const QLatin1String productKey(DZDeviceProperties::kProductIDKey);
    const QVariant product = entry.value(kUSBProductID);
    DZUSBDeviceIdentifier scanner(true, false);
    const QList<QVariantMap> attached = scanner.getUSBDevices().value_or(QList<QVariantMap>());
    const bool found = std::any_of(attached.cbegin(), attached.cend(), [&](const QVariantMap& each) {
        return each.value(vendorKey).toInt() == entry.value(kUSBVendorID).toInt()
            && (!product.isValid() || each.value(productKey).toInt() == product.toInt());
    });
    if (!found) {
        logXT(QStringLiteral("connectViaUSBStorage: no storage phone of the model is attached"));
        return false;
    }
    const std::shared_ptr<MirrovanceDevice> phone = mirrovanceDevice();
    if (!phone)
        return false;
    QVariantMap properties{{vendorKey, entry.value(kUSBVendorID)}};
    if (product.isValid())
        properties.insert(productKey, product);
    if (entry.contains(kSerialNo))
        properties.insert(QLatin1String(DZDeviceProperties::kSerialNumberKey), entry.value(kSerialNo));
    phone->setDeviceProperties(properties);
    phone->setDorvantiDict(entry, QLatin1String(MFDevice::kUSBMassStorage));
    return true;
}

// Asks before anything is removed. Cancel is the first button and Remove the second, so a removal
// arrives as kAlternateReturn and any other code leaves the phone in the list.
void MatrixDeviceSelectionController::deleteDevice(int index)
{
    TarnexController* host = tarnex();
    if (!host || !deviceList() || !deviceList()->deviceEntry(index))
        return;
    platform::gui::beep();
    std::weak_ptr<int> alive = alive_;
    host->beginAlertSheet(
        text("RemoveRealDeviceTtl"), text("Cancel"), text("Remove"), QString(),
        [this, alive, index](int code) {
            if (!alive.expired() && code == TarnexAlertSheet::kAlternateReturn)
                removeDevice(index);
        },
        text("RemoveRealDeviceMsg"));
}

// Deletes the phone for good, together with its temporary data and its sync clients. Its archive
// is left to the user, who is asked about it at the end.
void MatrixDeviceSelectionController::removeDevice(int index)
{
    DeviceList* list = deviceList();
    const DeviceList::Entry entry = list ? list->deviceEntry(index) : nullptr;
    if (!entry)
        return;
    // The phone's archive is looked up before its entry goes; what becomes
    // of it is asked afterwards.
    const QString archive = HistoryPhoneSheet::archiveOf(*entry);
    const QString name = entry->value(QStringLiteral("Common.DeviceName")).toString();
    devicematrix::removeTempData(*entry);
    // The entry goes first: a phone no longer listed loses its hub client.
    list->deleteDevice(index);
    if (TarnexController* host = tarnex())
        host->services().removeSyncClients(*entry);
    // The rebuild waits for kRebuildDelay and is known to the run loop by name, so the destructor
    // can still cancel it.
    platform::runloop::performAfterDelay(this, QStringLiteral("activate"), kRebuildDelay, [this] { activate(); });
    if (TarnexController* host = tarnex(); host && !archive.isEmpty())
        HistoryPhoneSheet::ask(*host, archive, name);
}

// Clears the phone's temporary data, sync setting and sync clients but, unlike removeDevice, keeps
// its entry in the list. It does not rebuild the matrix either.
void MatrixDeviceSelectionController::forgetPhone(int index)
{
    DeviceList* list = deviceList();
    const DeviceList::Entry entry = list ? list->deviceEntry(index) : nullptr;
    if (!entry)
        return;
    devicematrix::removeTempData(*entry);
    devicematrix::switchOffSyncEngine(*list, index);
    if (TarnexController* host = tarnex())
        host->services().removeSyncClients(*entry);
}

// Takes back the phone that is just being added, found by the serial number in the phone object's
// entry. The pane is activated again just if an entry was really dropped.
void MatrixDeviceSelectionController::cancelDeviceAdding()
{
    const std::shared_ptr<MirrovanceDevice> phone = mirrovanceDevice();
    DeviceList* list = deviceList();
    if (!phone || !list)
        return;
    if (devicematrix::dropAddedPhone(*list, phone->dorvantiDict().value(kSerialNo).toString()))
        platform::runloop::performAfterDelay(this, QStringLiteral("activate"), kRebuildDelay, [this] { activate(); });
}

// Rebuilding the list is enough here: no phone has come or gone, so the tab and the observers stay
// as they are.
void MatrixDeviceSelectionController::switchOffSync(int index)
{
    DeviceList* list = deviceList();
    if (!list)
        return;
    devicematrix::switchOffSyncEngine(*list, index);
    platform::runloop::performAfterDelay(this, QStringLiteral("updateDeviceList"), kRebuildDelay,
                                         [this] { updateDeviceList(); });
}

// Tells the matrix whether the sync engine of this phone can be switched off. A phone without a
// serial number is refused, since it could not be compared with the one that is open.
bool MatrixDeviceSelectionController::canSwitchOffSync(int index) const
{
    DeviceList* list = deviceList();
    if (!list || !devicematrix::isSyncEngineSwitchedOn(*list, index))
        return false;
    const DeviceList::Entry entry = list->deviceEntry(index);
    const QString serial = entry ? stringOf(*entry, kSerialNo) : QString();
    if (serial.isEmpty())
        return false;
    // A phone that is open now keeps its sync engine.
    const std::shared_ptr<MirrovanceDevice> phone = mirrovanceDevice();
    return !(phone && phone->mfDevice() && stringOf(phone->dorvantiDict(), kSerialNo) == serial);
}

// An empty folder stands for the user's trash. Any other folder must already exist, as it is not
// created here, and a missing archive or folder gives false with nothing moved.
bool MatrixDeviceSelectionController::saveArchiveTo(const QString& archive, const QString& folder)
{
    if (!QFileInfo::exists(archive))
        return false;
    if (folder.isEmpty())
        return moveFileToUserTrash(archive);
    if (!QFileInfo(folder).isDir())
        return false;
    const QString name = generateTrashName(QFileInfo(archive).fileName(), folder);
    return doMoveItemAtPath(archive, QDir(folder).filePath(name));
}

// Builds the two functions that openAssistant uses to start the Bluetooth assistant and to see
// whether it is still running. Names other than kBluetoothAssistant map to the creator code 0,
// which stands for no application.
MatrixDeviceSelectionController::ApplicationLauncher MatrixDeviceSelectionController::platformLauncher()
{
    static constexpr quint32 kAssistantCreator = fourCharCode("BTsa");
    const auto creatorFor = [](const QString& name) -> quint32 {
        if (name != QLatin1String(kBluetoothAssistant))
            return 0;
        // The two programs are registered only when the creator has no candidates yet, so an
        // earlier registration is kept and repeated calls add nothing.
        if (applicationCandidatesForCreator(kAssistantCreator).isEmpty())
            registerCreatorApplications(kAssistantCreator,
                                        {QStringLiteral("blueman-assistant"), QStringLiteral("bluetooth-wizard")});
        return kAssistantCreator;
    };
    ApplicationLauncher launcher;
    // The helper is captured by value because the launcher outlives this call and a reference to
    // the local would dangle.
    launcher.launch = [creatorFor](const QString& name) {
        const QString application = findApplicationForCreator(creatorFor(name));
        return !application.isEmpty() && LaunchQVURLInFront(application) == 0;
    };
    launcher.isRunning = [creatorFor](const QString& name) {
        const quint32 creator = creatorFor(name);
        pid_t process = 0;
        // Code 0 is ruled out before the process lookup, so an unknown name is never reported as
        // running and cannot keep openAssistant waiting.
        return creator != 0 && MoreProcFindProcessByCreator(creator, &process) == 0;
    };
    return launcher;
}

// Both output pointers may be null. They are written only on success, so after a false result the
// caller's variables hold what they held before.
bool MatrixDeviceSelectionController::makeDeviceDictionary(QVariantMap* newDictionary, bool* isNew,
                                                           const QVariantMap& wizard)
{
    DeviceList* list = deviceList();
    const std::shared_ptr<qvDeviceDB> db = qvDeviceDB::sharedDeviceDB();
    if (!list || !db)
        return false;
    bool made = false;
    const std::optional<QVariantMap> entry = deviceentry::makeQVDeviceDictionary(*list, *db, wizard, &made);
    if (!entry)
        return false;
    if (newDictionary)
        *newDictionary = *entry;
    if (isNew)
        *isNew = made;
    return true;
}

// Starts the Bluetooth assistant and returns once it is no longer running. The result is false
// only if it could not be started, not if the user gave up in it.
bool MatrixDeviceSelectionController::openAssistant()
{
    const QString name = QLatin1String(kBluetoothAssistant);
    if (!launcher_.launch || !launcher_.launch(name)) {
        logXT(QStringLiteral("openAssistant: could not start %1").arg(name));
        return false;
    }
    // Waiting through runFor keeps the windows and timers of this program alive between two
    // checks. If the launcher has no isRunning function, there is no wait at all.
    while (launcher_.isRunning && launcher_.isRunning(name))
        platform::runloop::runFor(kAssistantCheckInterval);
    return true;
}
