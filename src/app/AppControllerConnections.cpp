// The application controller's phone connections: from a device-list entry
// to a live or archived phone document with its window, and the look-ups of
// the open phones.
#include "app/AppController.h"

#include "app/AppLog.h"
#include "app/BluetoothSetup.h"
#include "app/DZDocumentController.h"
#include "app/MatrixDeviceSelectionController.h"
#include "app/MobileDeviceDocument.h"

#include "device/DeviceList.h"
#include "device/MFDeviceInfo.h"
#include "device/PhoneIconFromiSyncSearcher.h"
#include "device/qvDeviceDB.h"
#include "devicewindow/DeviceWindowController.h"
#include "devicewindow/DorvantiWindow.h"
#include "devicewindow/media/FileConverter.h"
#include "foundation/FormattingUtil.h"
#include "foundation/NamedLog.h"
#include "foundation/QuickLog.h"
#include "links/USBSerialATChannel.h"
#include "phone/FilesMirror.h"
#include "phone/DeviceEntryMakers.h"
#include "phone/MFDevice.h"
#include "phone/MirrorPaths.h"
#include "platform/Values.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"
#include "platform/gui/Animation.h"
#include "platform/gui/Images.h"
#include "platform/gui/Interface.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QPainter>
#include <QWidget>

#include <optional>

namespace {

// Keys starting with "Common." are read from device-list entries, those starting with "USB." from
// a scan result and those starting with "Dorvanti." from a row of the device database.
// scanReturnedUSBDevice copies between the three sets.
constexpr const char* kSerialNo = "Common.SerialNo";
constexpr const char* kDeviceName = "Common.DeviceName";
constexpr const char* kIdentifier = "Common.Identifier";
constexpr const char* kDeviceID = "Common.qvDeviceID";
constexpr const char* kDeviceProtocol = "Common.DeviceProtocol";
constexpr const char* kAutoConnect = "Common.AutoConnect";
constexpr const char* kBackupDevice = "Common.BackupDevice";
constexpr const char* kLastConnectionType = "Common.LastConnectionType";
// Holds the mirror folder in an archive's entry; connectWithHistoryDevice sets it before the
// connection is made.
constexpr const char* kAnchor = "Anchor";
constexpr int kNewWindowOffset = 28;
constexpr const char* kIconPath = "DEVICELIST_IconPath";
constexpr const char* kScanVendor = "USB.Vendor";
constexpr const char* kScanModel = "USB.Model";
constexpr const char* kScanDeviceNumber = "USB.QVDeviceNumber";
constexpr const char* kScanSerial = "USB.SerialNo";
constexpr const char* kRowModel = "Dorvanti.Model";
constexpr const char* kRowManufacturer = "Dorvanti.Manufacturer";
constexpr const char* kRowIdentification = "Dorvanti.Identification";
constexpr const char* kRowProtocol = "Dorvanti.DeviceProtocol";
// Stands in for the identifier when a device-list entry has none, so that getDeviceImage still has
// a model to look up.
constexpr const char* kDefaultIdentifier = "SIEMENS+C81";
constexpr const char* kDefaultPicture = "DefaultHandyLogo";
constexpr const char* kUsbMark = "UsbLogo";
constexpr const char* kBluetoothMark = "BluetoothLogo";
constexpr const char* kHistoryMark = "TimeTunnel";
constexpr int kPictureSize = 32;
constexpr int kMarkSize = 20;

// Accepts a value only when it is stored as a string. A missing value or a stored number gives an
// empty string, so one isEmpty test in the callers covers absent, empty and wrongly typed values.
QString textOf(const QVariant& value)
{
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

// A whole number written as text or stored as a number; nothing otherwise.
std::optional<int> numberOf(const QVariant& value)
{
    bool ok = false;
    // Base 0 lets the text choose its own base: "0x11F5" gives 4597, while a leading zero as in
    // "010" is read as octal and gives 8.
    const int number = value.typeId() == QMetaType::QString ? value.toString().trimmed().toInt(&ok, 0)
                                                            : value.toInt(&ok);
    if (!value.isValid() || !ok)
        return std::nullopt;
    return number;
}

QImage programImage(const char* name)
{
    return platform::gui::image(QLatin1String(platform::gui::kProgramBundle), QLatin1String(name));
}

// "%d. %b %y, %H:%M" of the calendar format.
QString historyDate(const QDateTime& when)
{
    // The C locale keeps the month names in English whatever language the system uses.
    return QLocale::c().toString(when, QStringLiteral("d. MMM yy, HH:mm"));
}

} // namespace

// The state info handed over by the connect paths for live phones; connectWithHistoryDevice passes
// on the text its caller gives instead.
QString AppController::liveStateInfo()
{
    return QString::fromLatin1(kLiveStateFormat).arg(QLatin1String(kBackupCenter));
}

void AppController::busy(DeviceWindowController* window, int percent)
{
    if (window)
        window->doProgressBusyOverlayAndDisplay(percent);
    // The optional callback hears every step, even when there is no window to show it.
    if (busySteps_)
        busySteps_(percent);
}

// Searches by comparing pointers and never looks inside the given window. Null comes back for a
// null window, for one that belongs to no open document and when there is no document controller.
MobileDeviceDocument* AppController::documentForWindow(const DeviceWindowController* window) const
{
    DZDocumentController* documents = DZDocumentController::sharedDocumentController();
    if (!documents || !window)
        return nullptr;
    for (MobileDeviceDocument* document : documents->documents())
        for (const auto& each : document->windowControllers())
            if (each.get() == window)
                return document;
    return nullptr;
}

namespace {

// A live phone is open: the phone list and the other windows show it (an
// archive tells once its connection is made).
void tellConnectionChanged(MFDevice& device)
{
    if (!device.isHistory())
        platform::NotificationCenter::defaultCenter().post(QLatin1String(AppController::kConnectionChanged), &device);
}

} // namespace

// Connects in one of two ways: the given window's document takes the phone if it has none yet,
// otherwise a new document and window are made. The entry is copied into a map of the device's
// own, so later changes there do not reach the caller's map. There is no return value, so callers
// cannot learn from here whether the connection was made.
void AppController::createConnection(const QVariantMap& entry, const QString& connType,
                                     DeviceWindowController* window, bool isNew, const QString& stateInfo)
{
    DZDocumentController* documents = DZDocumentController::sharedDocumentController();
    if (!documents)
        return;
    // A window of the same phone or archive closed a moment ago ends first.
    documents->removeDueDocuments();
    // Looked up after the due documents are removed, since a pointer fetched earlier could belong
    // to a document that has just gone.
    MobileDeviceDocument* given = documentForWindow(window);
    bool newDevice = isNew;
    // A window whose document already holds a phone is not reused; like a null window it leads to
    // the second way below.
    if (window && given && !given->hasDevice()) {
        // A: the given window's document takes the phone.
        busy(window, 30);
        // The flag goes in by address, so the constructor can correct it. Read newDevice from here
        // on, not isNew, when choosing between the teach-in and the connected view.
        auto device = std::make_shared<MFDevice>(connType, std::make_shared<QVariantMap>(entry), &newDevice);
        if (!given->setMFDevice(device, window))
            return;
        window->setMFDevice(device.get(), stateInfo);
        tellConnectionChanged(*device);
        // An empty path means there are no field lengths to load, and the step is passed over. If
        // loading fails, the error text is shown and the rest is left out: no state info, no
        // teach-in and no background actions.
        if (!DevicePreprocessor::devFieldLenFilePath(*device).isEmpty()
            && !preprocessor_.loadFieldLengths(*device, newDevice)) {
            window->displayErrorText(0, QStringLiteral("60"), QStringLiteral("56"));
            return;
        }
        // The pointer turns null when the window is destroyed, so the deferred calls below can
        // test it before use. A plain pointer could dangle by the time they run.
        QPointer<DeviceWindowController> later = window;
        platform::runloop::performOnMainThread([later] {
            if (later)
                later->executeStateInfo();
        }, this);
        busy(window, 75);
        window->updateBTDevice();
        busy(window, 80);
        // In a reused window an archive gets neither the teach-in nor the connected view, and no
        // background actions are started for it.
        if (!device->isHistory()) {
            if (newDevice) {
                // The backup choices open on a turn of their own, once the
                // window has taken the phone, as in a new window below.
                platform::runloop::performAfterDelay(
                    window, QStringLiteral("showTeachIn"), 0,
                    [later] {
                        // A window can still exist while it is closing, so the null test alone
                        // would not keep the teach-in from opening on it.
                        if (later && !later->isClosing())
                            later->showTeachIn();
                    },
                    this);
            } else {
                window->showConnected();
                given->startBackgroundActionsSoon();
            }
        }
        window->showWindow();
        busy(window, 90);
        return;
    }
    // B: a new document and window.
    MobileDeviceDocument* document = documents->newDocument();
    DeviceWindowController* made = document->getDeviceWindowController();
    busy(made, 30);
    auto device = std::make_shared<MFDevice>(connType, std::make_shared<QVariantMap>(entry), &newDevice);
    // The document was made just for this phone, so it is closed again when it cannot take it. In
    // the first way the document was there before and stays open.
    if (!document->setMFDevice(device, made)) {
        document->close();
        return;
    }
    made->setMFDevice(device.get(), stateInfo);
    tellConnectionChanged(*device);
    busy(made, 75);
    busy(made, 80);
    // Refreshes the windows of all documents, whereas a reused window above refreshes just itself.
    doToAllDeviceWindowControllers();
    busy(made, 85);
    QPointer<DeviceWindowController> later = made;
    platform::runloop::performOnMainThread([later] {
        if (later)
            later->executeStateInfo();
    }, this);
    if (newDevice) {
        platform::runloop::performOnMainThread([later] {
            if (later)
                later->showTeachIn();
        }, this);
    } else {
        made->showConnected();
    }
    // A window opened from another one (the Time Tunnel from the phone's
    // window) comes down and to the right of it, not exactly over it.
    QWidget* from = window && window != made ? window->window() : nullptr;
    // Has to come before showWindow, because a window that is already visible is left where it is.
    // With the other window at (100, 100) the new one opens at (128, 128).
    if (from && from->isVisible() && made->window() && !made->window()->isVisible())
        made->window()->move(from->pos() + QPoint(kNewWindowOffset, kNewWindowOffset));
    made->showWindow();
    busy(made, 90);
    document->startBackgroundActionsSoon();
}

// Returns -1 when Bluetooth cannot reach the phone, so that the caller can try another way. 0
// means the phone was handed to createConnection, not that the connection succeeded. The phone
// comes from an entry that already exists, hence isNew is false.
int AppController::tryToFindBluetoothDevice(const QVariantMap& entry, DeviceWindowController* window)
{
    if (!MFDevice::isBTConnectionAvailable(entry))
        return -1;
    createConnection(entry, QLatin1String(MFDevice::kBluetooth), window, false, liveStateInfo());
    return 0;
}

// Same contract as tryToFindBluetoothDevice, for a phone reached over a USB serial line.
int AppController::tryToFindUSBSerialDevice(const QVariantMap& entry, DeviceWindowController* window)
{
    if (!USBSerialATChannel::isConnectionAvailable(entry))
        return -1;
    createConnection(entry, QLatin1String(MFDevice::kUSBSerial), window, false, liveStateInfo());
    return 0;
}

int AppController::tryToFindUSBStoragDevice(const QVariantMap&, DeviceWindowController*)
{
    // A mass-storage phone enters through its USB scan result.
    return -1;
}

// Turns a scan result into a device-list entry and connects it as mass storage. The database must
// know the phone and the scan must carry a serial number, because the serial is what finds the
// entry in the list.
void AppController::scanReturnedUSBDevice(const QVariantMap& scan, DeviceWindowController* window)
{
    const std::shared_ptr<qvDeviceDB> db = qvDeviceDB::sharedDeviceDB();
    const QString serial = textOf(scan.value(QLatin1String(kScanSerial)));
    const QVariant number = scan.value(QLatin1String(kScanDeviceNumber));
    const std::optional<int> vendor = numberOf(scan.value(QLatin1String(kScanVendor)));
    const std::optional<int> model = numberOf(scan.value(QLatin1String(kScanModel)));
    QVariantMap row;
    // A device number given as text decides alone: if the database has no row for it, vendor and
    // model are not tried as well. They serve when the scan has no such text, and then both are
    // needed.
    if (db && number.isValid() && !textOf(number).isEmpty())
        row = db->getSettingsForDeviceByID(number);
    else if (db && vendor && model)
        row = db->getSettingsForVendorModel(*vendor, *model);
    if (row.isEmpty() || serial.isEmpty()) {
        QVLOG(qvlog::kXT, QStringLiteral("USB scan result of no known phone"));
        platform::gui::beep();
        return;
    }
    const QString name = QStringLiteral("%1-%2 (USB)")
                             .arg(textOf(row.value(QLatin1String(kRowManufacturer))),
                                  textOf(row.value(QLatin1String(kRowModel))));
    DeviceList& list = DeviceList::sharedDeviceList();
    // A phone already in the list keeps its entry with the name and settings stored there. The
    // defaults below are for a serial number the list does not hold.
    DeviceList::Entry stored = list.getEntryFor(serial);
    bool isNew = false;
    if (!stored) {
        auto made = std::make_shared<QVariantMap>();
        made->insert(QLatin1String(kDeviceName), name);
        made->insert(QLatin1String(kSerialNo), serial);
        made->insert(QLatin1String(kIdentifier), row.value(QLatin1String(kRowIdentification)));
        // The number from the scan comes first; the one in the database row fills in when the scan
        // has none, as after a look-up by vendor and model.
        made->insert(QLatin1String(kDeviceID), number.isValid() ? number : row.value(QStringLiteral("Dorvanti.DEVICE_ID")));
        made->insert(QLatin1String(kDeviceProtocol), row.value(QLatin1String(kRowProtocol)));
        made->insert(QLatin1String(kAutoConnect), false);
        made->insert(QLatin1String(kBackupDevice), true);
        stored = made;
        isNew = true;
    }
    // The storage connection finds the phone's mounted volumes by its USB ids.
    if (vendor && model) {
        stored->insert(deviceentry::kUSBVendorID, *vendor);
        stored->insert(deviceentry::kUSBProductID, *model);
    }
    stored->insert(QLatin1String(kLastConnectionType), QLatin1String(MFDevice::kUSBMassStorage));
    // Written before connecting, so the list already holds the phone, with its USB ids and
    // connection type, when the document and window are set up.
    list.writeDevice(stored);
    createConnection(*stored, QLatin1String(MFDevice::kUSBMassStorage), window, isNew, liveStateInfo());
}

// Opens the archive of a phone from its mirror folder. A non-empty mirrorPath is used as it is;
// otherwise the folder is worked out from the phone's model and serial number below the mirrors'
// base path.
void AppController::connectWithHistoryDevice(const QVariantMap& entry, DeviceWindowController* window,
                                             const QString& stateInfo, const QString& mirrorPath)
{
    const std::shared_ptr<qvDeviceDB> db = qvDeviceDB::sharedDeviceDB();
    // Without a database the row is empty, and the file name is then made from an empty model and
    // the serial number.
    const QVariantMap row = db ? db->getSettingsForDeviceByID(entry.value(QLatin1String(kDeviceID))) : QVariantMap();
    // The serial number came from the phone: the name stays one name in the
    // mirrors' folder, as the live phone's mirror name does.
    const QString fileName = MFDeviceInfo::removeBadChars(FormattingUtil::makeMirrorFileName(
        textOf(row.value(QLatin1String(kRowModel))), textOf(entry.value(QLatin1String(kSerialNo)))));
    const QString folder = mirrorPath.isEmpty() ? mirrorpaths::localPathBelow(FilesMirror::mirrorBasePath(), fileName,
                                                                              mirrorpaths::Names::AsGiven)
                                                : mirrorPath;
    // With no folder there is nothing to open: no window is made and no notification goes out.
    if (folder.isEmpty())
        return;
    const QString resolved = FileConverter::sharedFileConverter().resolveAliasToDirectory(folder);
    QVLOG(qvlog::kXT, QString(80, QLatin1Char('+')) + QLatin1Char('\n'));
    QVLOG(qvlog::kXT,
          QStringLiteral("Connection to history device: %1\n").arg(textOf(entry.value(QLatin1String(kDeviceID)))));
    QVLOG(qvlog::kXT, QStringLiteral("Date: %1\n").arg(historyDate(QDateTime::currentDateTime())));
    QVariantMap history = entry;
    // A null result from the alias look-up means the folder itself is used. The insert goes into a
    // copy, so the caller's entry gets no anchor.
    history.insert(QLatin1String(kAnchor), resolved.isNull() ? folder : resolved);
    createConnection(history, QLatin1String(MFDevice::kHistory), window, false, stateInfo);
    // Archives are passed over by tellConnectionChanged, so the change is told here, with no
    // device as sender. It goes out even if createConnection returned early.
    platform::NotificationCenter::defaultCenter().post(QLatin1String(kConnectionChanged), nullptr);
}

// Takes a newly added phone out of the device list again when its adding is cancelled. Archives
// and windows without a phone are left alone.
void AppController::cancelDeviceAdding(DeviceWindowController* window)
{
    MFDevice* device = window ? window->getMFDevice() : nullptr;
    if (!device || device->isHistory() || !device->devInfo())
        return;
    const QString serial = textOf(device->devInfo()->objectForKey(QLatin1String(kSerialNo)));
    // When nothing was dropped from the list, the device stays unmarked and no change is posted.
    if (!devicematrix::dropAddedPhone(DeviceList::sharedDeviceList(), serial))
        return;
    // The phone going with its window writes no entry back.
    device->setInRemoveFromDevList();
    platform::NotificationCenter::defaultCenter().post(QLatin1String(kConnectionChanged), nullptr);
}

void AppController::newDocument()
{
    if (DZDocumentController* documents = DZDocumentController::sharedDocumentController())
        documents->newDocument();
}

// Gives back a window that has not been shown here; the caller shows it, as
// openWindowForAutoConnect does. Null when there is no document controller or no document was
// made.
DeviceWindowController* AppController::newDocumentWindow()
{
    DZDocumentController* documents = DZDocumentController::sharedDocumentController();
    MobileDeviceDocument* document = documents ? documents->newDocument() : nullptr;
    return document ? document->getDeviceWindowController() : nullptr;
}

// Opens one empty window if some entry in the list asks for auto-connect, however many do. It
// makes no connection itself. The first such entry ends the search, and the result tells whether a
// window could be made.
bool AppController::openWindowForAutoConnect()
{
    DeviceList& list = DeviceList::sharedDeviceList();
    for (int index = 0; index < list.count(); ++index) {
        const DeviceList::Entry entry = list.deviceEntry(index);
        if (!entry || !platform::values::toBool(entry->value(deviceentry::kAutoConnect)))
            continue;
        DeviceWindowController* window = newDocumentWindow();
        if (window)
            window->showWindow();
        return window != nullptr;
    }
    return false;
}

// False also for a null window and for one that belongs to no open document.
bool AppController::hasDevice(const DeviceWindowController* window)
{
    MobileDeviceDocument* document = documentForWindow(window);
    return document && document->hasDevice();
}

void AppController::cancelClose(DeviceWindowController* window)
{
    if (MobileDeviceDocument* document = documentForWindow(window))
        document->cancelClose();
}

void AppController::setForceQuitAndIgnore(DeviceWindowController* window)
{
    if (MobileDeviceDocument* document = documentForWindow(window))
        document->setForceQuitAndIgnore();
}

bool AppController::hasBluetoothSetup()
{
    return bluetoothsetup::isInstalled();
}

bool AppController::launchBluetoothSetup()
{
    return bluetoothsetup::launch();
}

// Finds the window of an open phone by serial number. The live phone and its archive can be open
// together under one serial, so isHistory picks which of the two is meant. An empty serial never
// matches.
DeviceWindowController* AppController::checkDeviceAlreadyConnected(const QString& serial, bool activate,
                                                                   bool isHistory)
{
    DZDocumentController* documents = DZDocumentController::sharedDocumentController();
    if (serial.isEmpty() || !documents)
        return nullptr;
    for (MobileDeviceDocument* document : documents->documents()) {
        const std::shared_ptr<MFDevice>& device = document->mfDevice();
        if (!device || !device->isIdenticalTo(serial) || device->isHistory() != isHistory)
            continue;
        // With activate the window found is also shown; without it this is a plain look-up.
        if (activate)
            document->showWindow(true);
        return document->getDeviceWindowController();
    }
    return nullptr;
}

bool AppController::checkIfIsAlreadyConnected(const QString& serial, bool activate)
{
    return checkDeviceAlreadyConnected(serial, activate, false) != nullptr;
}

bool AppController::checkIfIsHistoryConnected(const QString& serial, bool activate)
{
    return checkDeviceAlreadyConnected(serial, activate, true) != nullptr;
}

// Unlike checkDeviceAlreadyConnected this does not tell live phones from archives: if both are
// open, the document that comes first in the controller's list is returned.
MobileDeviceDocument* AppController::documentForSerialNumber(const QString& serial) const
{
    DZDocumentController* documents = DZDocumentController::sharedDocumentController();
    if (serial.isEmpty() || !documents)
        return nullptr;
    for (MobileDeviceDocument* document : documents->documents())
        if (document->mfDevice() && document->mfDevice()->isIdenticalTo(serial))
            return document;
    return nullptr;
}

void AppController::doToAllDeviceWindowControllers()
{
    DZDocumentController* documents = DZDocumentController::sharedDocumentController();
    if (!documents)
        return;
    for (MobileDeviceDocument* document : documents->documents())
        for (const auto& window : document->windowControllers())
            window->updateBTDevice();
}

// Prefers the active window and returns it at once. Failing that it gives the last visible one in
// document order, and null when no window is visible.
DeviceWindowController* AppController::getAWindowController() const
{
    DZDocumentController* documents = DZDocumentController::sharedDocumentController();
    if (!documents)
        return nullptr;
    DeviceWindowController* last = nullptr;
    for (MobileDeviceDocument* document : documents->documents()) {
        DeviceWindowController* window = document->getDeviceWindowController();
        if (!window || !window->window() || !window->window()->isVisible())
            continue;
        if (window->window()->isActiveWindow())
            return window;
        last = window;
    }
    return last;
}

// Finds a window whose document has no phone yet, the kind createConnection can fill without
// making a new document. The window may be hidden, since visibility is not tested.
DeviceWindowController* AppController::getUnusedWindowController() const
{
    DZDocumentController* documents = DZDocumentController::sharedDocumentController();
    if (!documents)
        return nullptr;
    for (MobileDeviceDocument* document : documents->documents())
        if (!document->hasDevice())
            if (DeviceWindowController* window = document->getDeviceWindowController())
                return window;
    return nullptr;
}

bool AppController::isAlreadyConnected(const QString& serial)
{
    return checkIfIsAlreadyConnected(serial, false);
}

// Draws the phone's picture at 32 by 32 and, if asked, a connection mark over it. The picture
// comes from the model's icon, then the entry's icon path, then the default picture; the first
// that loads is used.
QImage AppController::getDeviceImage(const QVariantMap& entry, bool withMark) const
{
    QString identifier = textOf(entry.value(QLatin1String(kIdentifier)));
    if (identifier.isEmpty())
        identifier = QLatin1String(kDefaultIdentifier);
    QImage picture;
    const QString icon = getPhoneIconForModel(identifier);
    if (!icon.isEmpty())
        picture.load(icon);
    // Testing the picture and not the path also catches a file that was named but could not be
    // loaded, so the next source gets its turn.
    if (picture.isNull()) {
        const QString path = textOf(entry.value(QLatin1String(kIconPath)));
        if (!path.isEmpty())
            picture.load(path);
    }
    if (picture.isNull())
        picture = programImage(kDefaultPicture);
    // Returns a null image when even the default picture is missing.
    if (picture.isNull())
        return {};
    QImage result(kPictureSize, kPictureSize, QImage::Format_ARGB32_Premultiplied);
    result.fill(Qt::transparent);
    QPainter painter(&result);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The picture is stretched to fill the square, so one that is not square loses its
    // proportions.
    painter.drawImage(QRect(0, 0, kPictureSize, kPictureSize), picture);
    // Without withMark the serial stays empty, and that alone turns off both searches for a mark
    // below.
    const QString serial = withMark ? textOf(entry.value(QLatin1String(kSerialNo))) : QString();
    const char* mark = nullptr;
    MobileDeviceDocument* document = nullptr;
    DZDocumentController* documents = DZDocumentController::sharedDocumentController();
    if (documents && !serial.isEmpty()) {
        // Archives are left out here, so that a phone open both live and as an archive gets its
        // connection mark. The history mark is tried just when no live document was found.
        for (MobileDeviceDocument* each : documents->documents())
            if (each->mfDevice() && !each->mfDevice()->isHistory() && each->mfDevice()->isIdenticalTo(serial))
                document = each;
    }
    if (document)
        mark = document->mfDevice()->connType() == QLatin1String(MFDevice::kBluetooth) ? kBluetoothMark : kUsbMark;
    else if (documents && !serial.isEmpty()
             && const_cast<AppController*>(this)->checkDeviceAlreadyConnected(serial, false, true))
        mark = kHistoryMark;
    if (mark) {
        // Lower right: x = 32 - 20 - 1, y = 0 from the bottom.
        const QImage badge = programImage(mark);
        // Qt counts y from the top, so the mark's upper left corner is at (11, 12) and it ends at
        // the lower edge, one pixel short of the right one.
        painter.drawImage(QRect(kPictureSize - kMarkSize - 1, kPictureSize - kMarkSize, kMarkSize, kMarkSize), badge);
    }
    // Painting has to end before the image is changed and handed out.
    painter.end();
    // Keeps the name of the mark with the image, so that it can be told which one was chosen
    // without comparing pixels. The text is empty when there is none.
    result.setText(QStringLiteral("mark"), mark ? QLatin1String(mark) : QString());
    return result;
}
