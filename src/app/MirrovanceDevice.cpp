/*
 * Opens the phone chosen for the main window and keeps hold of the result. The entry and
 * properties have to be set first: without an entry no device is opened and the opening fails. An
 * opening either adopts a document already open for the same serial number or builds window,
 * device and document in that order, each step needing the one before. A failed step cleans up
 * what it made and ends in an exception, and the document and device members are assigned only
 * after the last check has passed.
 */
#include "app/MirrovanceDevice.h"

#include "app/AppController.h"
#include "app/AppLog.h"
#include "app/DZDocumentController.h"
#include "app/MobileDeviceDocument.h"

#include "devicewindow/DeviceWindowController.h"
#include "devicewindow/DorvantiWindow.h"
#include "devicewindow/media/MediaInputFormat.h"
#include "foundation/NamedLog.h"
#include "lumwick/QVWizardCallbacks.h"
#include "phone/MFDevice.h"
#include "phone/OrganizerArchive.h"
#include "phone/SynchronizationFeedbackConsumer.h"
#include "platform/Exception.h"
#include "platform/Localization.h"
#include "platform/RunLoop.h"
#include "platform/UserDefaults.h"
#include "usbdevice/DZDeviceProperties.h"

#include <QMessageBox>
#include <QPushButton>

namespace {

constexpr const char* kSerialNoKey = "Common.SerialNo";
constexpr const char* kDeviceIDKey = "Common.qvDeviceID";

QString localized(const char* key)
{
    return platform::localizedString(QLatin1String(key));
}

} // namespace

MirrovanceDevice::MirrovanceDevice(AKPaneController* controller)
    : DeviceExpert(controller)
{
}

MirrovanceDevice::~MirrovanceDevice() = default;

// The device-list entry and connection type are not taken over, so the new object cannot open a
// phone until setDorvantiDict() has been called.
std::shared_ptr<MirrovanceDevice> MirrovanceDevice::withDeviceExpert(const DeviceExpert& expert)
{
    auto phone = std::make_shared<MirrovanceDevice>(expert.controller());
    phone->setProperties(expert.properties());
    phone->setDevice(expert.device());
    return phone;
}

void MirrovanceDevice::init()
{
    dorvantiDict_.clear();
    connType_.clear();
    if (isStressTestInProgress())
        setStressTestingMobileFromPreferences();
}

// Goes through setDeviceProperties(), so values that differ from the present ones also mark the
// phone for a new opening.
void MirrovanceDevice::setStressTestingMobileFromPreferences()
{
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    setDeviceProperties(QVariantMap{
        {QLatin1String(DZDeviceProperties::kDeviceNumberKey),
         defaults.integer(QLatin1String(kStressTestDeviceID))},
        {QLatin1String(DZDeviceProperties::kBTAddressKey),
         defaults.string(QLatin1String(kStressTestBluetoothAddress))},
        {QLatin1String(DZDeviceProperties::kBTModelNameKey), QLatin1String(kStressTestIgnored)},
        {QLatin1String(DZDeviceProperties::kBTUserNameKey), QLatin1String(kStressTestIgnored)},
    });
}

void MirrovanceDevice::setDorvantiDict(const QVariantMap& entry, const QString& connType)
{
    dorvantiDict_ = entry;
    connType_ = connType;
}

void MirrovanceDevice::setDeviceProperties(const QVariantMap& properties)
{
    // Equal values are skipped only while a properties object exists. After releaseDorvantiStuff()
    // has nulled it, the same values are taken in again.
    if (properties == getPropertiesDictionary() && this->properties())
        return;
    DeviceExpert::setDeviceProperties(properties);
    // Only the mark is cleared here; the phone opened earlier stays referenced until the next
    // opening replaces it.
    didProcessDeviceChange_ = false;
}

bool MirrovanceDevice::isStressTestInProgress()
{
    return platform::UserDefaults::standard().boolValue(QLatin1String(kIsStressTest));
}

void MirrovanceDevice::createDorvantiStuffIfNeccessary()
{
    // Both conditions count: releaseDorvantiStuff() drops the phone but leaves the flag set, and
    // the missing phone alone then causes a new opening.
    if (didProcessDeviceChange_ && mfDevice_)
        return;
    createDorvantiStuff();
    // Reached only when the opening returned. An exception skips it, so the next call tries again.
    didProcessDeviceChange_ = true;
}

void MirrovanceDevice::createDorvantiStuff()
{
    recreateDorvantiStuff();
}

bool MirrovanceDevice::askOpenFailure()
{
    QMessageBox box(QMessageBox::Information, QString(), localized(kOpenFailedText));
    box.setObjectName(QStringLiteral("openFailedAlert"));
    QPushButton* quit = box.addButton(localized(kQuit), QMessageBox::AcceptRole);
    QPushButton* previous = box.addButton(localized(kPrevious), QMessageBox::RejectRole);
    quit->setObjectName(QStringLiteral("openFailedQuit"));
    previous->setObjectName(QStringLiteral("openFailedPrevious"));
    box.setDefaultButton(quit);
    box.setEscapeButton(previous);
    box.exec();
    // Whatever ends the alert other than a click on Quit counts as going back, including Escape,
    // which is tied to Previous.
    return box.clickedButton() != quit;
}

void MirrovanceDevice::openFailed()
{
    if (!askOpenFailure()) {
        if (AppController* app = AppController::sharedAppController())
            app->terminate();
    }
    // Thrown after a Quit answer too, should terminate() return: callers go on to use the device
    // and document and rely on this never coming back.
    throw platform::Exception(QLatin1String(kOpenFailedName), QLatin1String(kOpenFailedReason));
}

void MirrovanceDevice::recreateDorvantiStuff()
{
    document_ = nullptr;
    mfDevice_.reset();
    AppController* app = AppController::sharedAppController();
    DZDocumentController* documents = DZDocumentController::sharedDocumentController();

    // The phone's window is still open (after a return to the phone list):
    // that document is the open phone.
    const QString serial = dorvantiDict_.value(QLatin1String(kSerialNoKey)).toString();
    if (documents && !serial.isEmpty()) {
        // A history folder with the same serial number is passed over, because it is stored data
        // and not the connected phone.
        for (MobileDeviceDocument* open : documents->documents()) {
            if (open->mfDevice() && !open->mfDevice()->isHistory() && open->mfDevice()->isIdenticalTo(serial)) {
                QVLOG(qvlog::kXT, QStringLiteral("phone %1 is open already: its window comes to the front").arg(serial));
                document_ = open;
                mfDevice_ = open->mfDevice();
                open->showWindow(true);
                return;
            }
        }
    }

    // A window of this phone closed a moment ago lets go of its link first.
    if (documents)
        documents->removeDueDocuments();
    // The phone's stored lists are read meanwhile, for its archive.
    if (hasDorvantiDict())
        OrganizerArchive::readAheadForEntry(dorvantiDict_);
    // The opening's steps (tens of milliseconds of work together) are apart
    // by passes of the event loop, which keep the windows answering: the
    // window is made on a pass of its own, the phone opened in it on the
    // next, its document and the window's show on the one after.
    platform::runloop::processPendingEvents();
    auto window = std::make_unique<DeviceWindowController>(app);
    platform::runloop::runFor(kOpenWait);
    std::shared_ptr<MFDevice> device;
    if (hasDorvantiDict())
        device = window->openFromDeviceDictionary(getPropertiesDictionary(), dorvantiDict_, connType_);
    // A missing document controller fails the opening as well, since nobody could own the
    // document.
    if (!device || !documents) {
        // The window goes before the alert, which blocks in its own event loop and would otherwise
        // leave the half-made window alive behind it.
        window.reset();
        openFailed();
    }
    platform::runloop::processPendingEvents();

    auto document = std::make_unique<MobileDeviceDocument>(app, documents);
    // Taken before the move, which empties the unique pointer; the document owns the window from
    // the next line on.
    DeviceWindowController* shown = window.get();
    document->addWindowController(std::move(window));
    document->provideSynchronizationFeedbackTo(dynamic_cast<SynchronizationFeedbackConsumer*>(mainController()));
    if (!document->setMFDevice(device, nullptr)) {
        // The window lets go of the device while it still exists; resetting the document destroys
        // both the document and its window.
        shown->setMFDevice(nullptr);
        document.reset();
        openFailed();
    }
    MobileDeviceDocument* added = documents->addDocument(std::move(document));
    if (!preprocessor_.loadFieldLengths(*device, false)) {
        // The controller owns the document by now, so it is closed through its normal path and not
        // deleted here.
        added->close();
        openFailed();
    }
    document_ = added;
    mfDevice_ = device;
    shown->showWindow();
    shown->showConnected();
    added->startBackgroundActionsSoon();
}

// The entry and connection type are kept, so the same phone can be opened again once properties
// are set.
void MirrovanceDevice::releaseDorvantiStuff()
{
    document_ = nullptr;
    mfDevice_.reset();
    setProperties(nullptr);
    setDevice(nullptr);
}

void MirrovanceDevice::preprocessDevice(MFDevice& device)
{
    preprocessor_.preprocessDevice(device);
}

QString MirrovanceDevice::devFieldLenFilePath(MFDevice& device) const
{
    return DevicePreprocessor::devFieldLenFilePath(device);
}

bool MirrovanceDevice::handlesG722() const
{
    // A missing or non-numeric ID reads as 0 and gives false.
    return dorvantiDict_.value(QLatin1String(kDeviceIDKey)).toInt() == kG722Model;
}

QSet<QString> MirrovanceDevice::allowedFileExtensionsForType(int type)
{
    // Type 5 picks the video list, while 7 picks none and returns an empty set. A list such as
    // "JPG/ png//" would give "jpg" and "png": the empty parts are dropped, the rest trimmed and
    // lowered.
    const char* key = type == kPictures ? mediaformat::kPicture
        : type == kVideos               ? mediaformat::kVideo
        : type == kAudio                ? mediaformat::kAudio
                                        : nullptr;
    QSet<QString> extensions;
    if (!key)
        return extensions;
    const QStringList list = DeviceWindowController::getMediaInputFormat(QLatin1String(key))
                                 .split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString& extension : list)
        extensions.insert(extension.trimmed().toLower());
    return extensions;
}
