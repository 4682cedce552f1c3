/*
 * Identifies the attached USB modem phones one at a time and writes those that yield a device
 * entry to the device list. addNewDevicesNew fills the queue checkDevices_, and processNextDevice
 * takes one candidate from it and starts an asynchronous identifier. The identifier's callback
 * reports progress and at the end leads to deviceIdentificationFinished, which schedules the next
 * candidate. An empty queue or a stop leads to allDevicesProcessed, which picks the closing
 * message. One identifier at a time is current, held in curIdentifier_ with a life token beside
 * it. The functions at the end read phone records from disk and take no part in the search.
 */
#include "app/MatrixDeviceSelectionController.h"
#include "app/MatrixDeviceSelectionHelpers.h"
#include "app/TarnexController.h"
#include "phone/DeviceEntryMakers.h"

#include "device/DeviceList.h"
#include "device/qvDeviceDB.h"
#include "links/CommonAsyncDeviceIdentifier.h"
#include "platform/Paths.h"
#include "platform/PropertyList.h"
#include "platform/RunLoop.h"
#include "usbdevice/DZUSBDeviceIdentifier.h"

#include <QDir>

using namespace deviceentry;
using namespace devicematrix::helpers;

// The search for new phones.

QStringList MatrixDeviceSelectionController::identificationCommands()
{
    return {QStringLiteral("AT+CGMM"), QStringLiteral("AT+CGMI"), QStringLiteral("AT+CGSN"), QStringLiteral("AT+CGMR")};
}

// Each candidate has an equal share of the bar. The running one is neither waiting nor finished,
// hence the minus one: with 4 candidates, 1 waiting and the running one at 50 percent, 2 are
// finished, which gives 100 * 2 / 4 + 50 / 4 = 62.5.
double MatrixDeviceSelectionController::searchProgress(int candidates, int waiting, double percent)
{
    // No candidates counts as complete, which also keeps zero out of the divisions below.
    if (candidates <= 0)
        return 100.0;
    return 100.0 * (candidates - waiting - 1) / candidates + percent / candidates;
}

void MatrixDeviceSelectionController::newHandset(const QString& how)
{
    // The flag is cleared before it is tested below, so "add" goes straight to the USB search;
    // another value leaves the flag as it was.
    if (how == QLatin1String("add"))
        setUseAssistant(false);
    setStatus(text("kLookingForPhones"));
    if (useAssistant_) {
        runAssistant();
        return;
    }
    addNewDevicesNew();
}

void MatrixDeviceSelectionController::addNewDevicesNew()
{
    TarnexController* host = tarnex();
    // A request during a running search is ignored, as it would overwrite the queue and counters
    // that search still uses.
    if (!host || isScanning_)
        return;
    isScanning_ = true;
    // deviceIdentificationFinished ends the search when this flag is set, so one left from an
    // earlier stop has to be cleared first.
    host->setStopPhoneScan(false);
    host->setMissingPhoneButtonEnabled(false);
    // Taken before a phone is written; allDevicesProcessed compares the later cell count with it
    // to tell whether phones were added.
    numPhonesBefore_ = matrix_ ? matrix_->numberOfCells() : 0;
    unservedPhones_.clear();
    foundAgain_.clear();
    DZUSBDeviceIdentifier scanner(false, true);
    checkDevices_ = scanner.getUSBDevices().value_or(QList<QVariantMap>());
    // This total stays fixed while checkDevices_ shrinks; processDisplay needs both numbers.
    phonesToCheck_ = int(checkDevices_.size());
    // A scan that gives no result lands here too. allDevicesProcessed is not reached on this path,
    // so isScanning_ is reset here.
    if (checkDevices_.isEmpty()) {
        isScanning_ = false;
        setStatus(text("kChooseOrAssistant"));
        host->warnNoPhoneFound(attachedStoragePhones());
    } else {
        host->startProgress(0, 100);
        processDisplay(0);
        processNextDevice();
    }
    host->setMissingPhoneButtonEnabled(true);
}

QStringList MatrixDeviceSelectionController::attachedStoragePhones() const
{
    // Only a model the database knows by its USB ids is a phone; any other
    // storage device is a stick or a card reader.
    const std::shared_ptr<qvDeviceDB> db = qvDeviceDB::sharedDeviceDB();
    if (!db)
        return {};
    // A storage phone the list holds already is not offered again: it is
    // known, as its connection finds it, by its USB ids.
    const DeviceList* list = deviceList();
    const auto isListed = [list](const QVariantMap& attached) {
        // Without a device list nothing counts as listed, so the attached models known to the
        // database are reported.
        if (!list)
            return false;
        const int vendor = attached.value(QLatin1String(DZDeviceProperties::kVendorIDKey)).toInt();
        const int product = attached.value(QLatin1String(DZDeviceProperties::kProductIDKey)).toInt();
        for (int i = 0; i < list->count(); ++i) {
            const DeviceList::Entry entry = list->deviceEntry(i);
            if (!entry || !devicematrix::isStoragePhone(*entry) || entry->value(kUSBVendorID).toInt() != vendor)
                continue;
            // An entry that stores no product id matches on the vendor alone: one for vendor 10
            // covers attached 10:1 and 10:2, while an entry for 10:1 covers just the first.
            const QVariant listedProduct = entry->value(kUSBProductID);
            if (!listedProduct.isValid() || listedProduct.toInt() == product)
                return true;
        }
        return false;
    };
    QStringList names;
    DZUSBDeviceIdentifier scanner(true, false);
    for (const QVariantMap& attached : scanner.getUSBDevices().value_or(QList<QVariantMap>())) {
        if (isListed(attached))
            continue;
        const QVariantMap row = db->getSettingsForVendorModel(
            attached.value(QLatin1String(DZDeviceProperties::kVendorIDKey)).toInt(),
            attached.value(QLatin1String(DZDeviceProperties::kProductIDKey)).toInt());
        // An empty row means the database does not know these ids, and the device is left out.
        // Trimming removes the stray space when maker or model is missing.
        if (!row.isEmpty())
            names << QStringList{row.value(kRowManufacturer).toString(), row.value(kRowModel).toString()}
                         .join(u' ')
                         .trimmed();
    }
    return names;
}

void MatrixDeviceSelectionController::processNextDevice()
{
    curIdentifier_ = nullptr;
    logXT(QStringLiteral("MatrixDeviceSelectionController: (processNextDevice) says %1 devices left over")
              .arg(checkDevices_.size()));
    if (checkDevices_.isEmpty()) {
        allDevicesProcessed(false);
        return;
    }
    // Once the running candidate is off the queue, checkDevices_.size() is the number still
    // waiting, as searchProgress expects.
    curCandidate_ = checkDevices_.takeFirst();
    logXT(QStringLiteral("++processNextDevice: USB device '%1'")
              .arg(curCandidate_.value(QLatin1String(DZDeviceProperties::kPortNameKey)).toString()));
    auto* identifier = new CommonAsyncDeviceIdentifier(curCandidate_, QLatin1String(deviceentry::kConnTypeUSBSerial));
    curIdentifier_ = identifier;
    // curIdentifier_ is a raw pointer, so stopScanning asks this weak token whether the object
    // still exists before calling it.
    curIdentifierAlive_ = identifier->lifeToken();
    // The answer may come after this controller is gone; the lambda tests the weak copy of alive_
    // before it touches a member.
    std::weak_ptr<int> alive = alive_;
    identifier->requestATCommands(identificationCommands(), this, [this, alive](CommonAsyncDeviceIdentifier& done) {
        if (!alive.expired())
            deviceIdentificationCallback(done);
    });
}

// Runs for progress reports as well as for the end. The end is handed to the main thread's run
// loop, because deviceIdentificationFinished frees the identifier, and that must not happen while
// the identifier is still inside this call.
void MatrixDeviceSelectionController::deviceIdentificationCallback(CommonAsyncDeviceIdentifier& identifier)
{
    if (!identifier.isFinished()) {
        processDisplay(identifier.percentDone());
        return;
    }
    processDisplay(100);
    std::weak_ptr<int> alive = alive_;
    CommonAsyncDeviceIdentifier* done = &identifier;
    std::weak_ptr<const void> doneAlive = identifier.lifeToken();
    platform::runloop::performOnMainThread([this, alive, done, doneAlive] {
        // Either object may be gone by now: alive covers the controller's members, doneAlive the
        // raw pointer done.
        if (alive.expired() || doneAlive.expired())
            return;
        if (done != curIdentifier_) {
            // A search stopped meanwhile: this identifier is nobody's now.
            done->closeAndFree();
            return;
        }
        deviceIdentificationFinished(done);
    });
}

void MatrixDeviceSelectionController::processDisplay(double percent)
{
    const double together = searchProgress(phonesToCheck_, int(checkDevices_.size()), percent);
    logXT(QString::asprintf("-- Percent base = %f new = %f together = %f",
                            searchProgress(phonesToCheck_, int(checkDevices_.size()), 0), percent, together));
    if (TarnexController* host = tarnex()) {
        host->setValuePercent(together);
        // The placeholders are replaced by hand, "%d" before "%%". At 62.5 a text with "%d %%"
        // shows "62 %", since the cast drops the fraction.
        host->setMessageText(text("Looking for phones: %d %%")
                                 .replace(QLatin1String("%d"), QString::number(int(together)))
                                 .replace(QLatin1String("%%"), QLatin1String("%")));
    }
}

// Takes one identifier's result, or null when stopScanning cancels. Each path frees a given
// identifier and then either ends the search or schedules the next candidate, so a phone that
// fails to answer does not hold up the others.
void MatrixDeviceSelectionController::deviceIdentificationFinished(CommonAsyncDeviceIdentifier* identifier)
{
    TarnexController* host = tarnex();
    if (identifier)
        logXT(QStringLiteral("[MatrixDeviceSelectionController deviceIdentificationFinished] finished <%1>\n")
                  .arg(identifier->identifyDevice()));
    else
        logXT(QStringLiteral("[MatrixDeviceSelectionController deviceIdentificationFinished] without device => Canceled"));
    // A stop requested through the host's flag takes effect here, and the result just received is
    // dropped without being written.
    if (!identifier || !host || host->stopPhoneScan()) {
        if (identifier)
            identifier->closeAndFree();
        curIdentifier_ = nullptr;
        allDevicesProcessed(true);
        return;
    }
    DeviceList* list = deviceList();
    const std::shared_ptr<qvDeviceDB> db = qvDeviceDB::sharedDeviceDB();
    bool isNew = false;
    std::optional<QVariantMap> entry;
    // A nonzero status skips this and the check for unserved models, so such a candidate is
    // neither listed nor reported.
    if (identifier->returnStatus() == 0 && list && db)
        entry = deviceentry::createDeviceDictionary(*list, *db, *identifier, curCandidate_, &isNew);
    if (!entry && identifier->returnStatus() == 0 && db) {
        if (const auto unserved = deviceentry::unservedModel(*db, *identifier)) {
            const QString phone = QStringList{unserved->maker, unserved->model}.join(u' ').trimmed();
            logXT(QStringLiteral("found phone <%1>: its model is not supported").arg(phone));
            unservedPhones_.append(phone);
        }
    }
    // An entry exists only if list and db did, so both are used below without another test.
    if (entry) {
        const QVariantMap row = db->getSettingsForIdentification(identifier->identifyDevice());
        // A negative speed in the database row keeps a phone reached over Bluetooth out of the
        // list: the alert appears and writeDevice is not called.
        const QVariant speed = row.value(QStringLiteral("Dorvanti.TransferSpeed"));
        if (speed.isValid() && speed.toInt() < 0 &&
            identifier->connType() == QLatin1String(deviceentry::kConnTypeBluetooth)) {
            QString name = entry->value(kDeviceName).toString();
            if (name.isEmpty())
                name = text("phone");
            host->beginAlertSheet(text("kOnlyUSBAlertTitle"), text("OK"), QString(), QString(), nullptr,
                                  TarnexController::fillFormat(text("kOnlyUSBAlertMsg"), {name}));
        } else {
            // The stored port has to be compared before writeDevice puts the new entry in the
            // list; afterwards the old port could no longer be told from the new one.
            if (!isNew) {
                const DeviceList::Entry known = list->getEntryFor(entry->value(kSerialNo).toString());
                if (known && stringOf(*known, kUSBPortName) != stringOf(*entry, kUSBPortName)) {
                    const QString name = entry->value(kDeviceName).toString();
                    foundAgain_.append(name.isEmpty() ? text("phone") : name);
                }
            }
            // Known phones are written as well as new ones, so a changed port reaches the list.
            list->writeDevice(std::make_shared<QVariantMap>(*entry));
            useSelectionImmediatly_ = false;
            if (isNew)
                logXT(QStringLiteral("just added device <%1> to device matrix")
                          .arg(entry->value(kSerialNo).toString()));
            updateDeviceList();
        }
    }
    logXT(QStringLiteral("MatrixDeviceSelectionController: (deviceIdentificationFinished) says %1 devices left over")
              .arg(checkDevices_.size()));
    // The identifier goes whether its channel opened or not.
    identifier->closeAndFree();
    curIdentifier_ = nullptr;
    // The request's name matters: stopScanning cancels the pending step by it. Until the step
    // runs, curIdentifier_ is null while isScanning_ stays true. The last candidate is followed
    // without delay, so the search ends at once.
    platform::runloop::performAfterDelay(this, QStringLiteral("processNextDevice"),
                                         checkDevices_.isEmpty() ? 0 : kNextCandidateDelay,
                                         [this] { processNextDevice(); });
}

void MatrixDeviceSelectionController::allDevicesProcessed(bool stopped)
{
    isScanning_ = false;
    TarnexController* host = tarnex();
    if (!host)
        return;
    // The search's percentage goes with it, from every pane.
    host->setMessageText(QString());
    if (stopped)
        host->stopProgress();
    else
        host->stopProgressDelayed();
    host->setMissingPhoneButtonEnabled(true);
    // Emptied as it is read, so that the next ordinary search is not taken for one started by a
    // click on a phone.
    const QString lookingFor = std::exchange(lookingFor_, QString());
    // A stopped search and one for a particular phone show none of the summary alerts below. Only
    // the one that ran to its end goes on to connectMovedPhone.
    if (stopped || !lookingFor.isEmpty()) {
        setStatus(text("kChooseOrAssistant"));
        // The phone looked for is connected now, or said to be missing.
        if (!stopped)
            platform::runloop::performAfterDelay(this, QStringLiteral("connectMovedPhone"), 0,
                                                 [this, lookingFor] { connectMovedPhone(lookingFor); });
        return;
    }
    const bool added = matrix_ && matrix_->numberOfCells() > numPhonesBefore_;
    // At most one alert is shown, and unserved models come first. One phone added and one unserved
    // gives the unserved alert; one added and one found on another port gives none, because the
    // remaining alerts need a search that added nothing.
    if (!unservedPhones_.isEmpty())
        host->beginAlertSheet(text("kUnservedPhoneTitle"), text("Okay"), QString(), QString(), nullptr,
                              TarnexController::fillFormat(text(unservedPhones_.size() == 1 ? "kUnservedPhoneMsg"
                                                                                          : "kUnservedPhonesMsg"),
                                                           {unservedPhones_.join(QLatin1String(", "))}));
    else if (!added && !foundAgain_.isEmpty())
        host->beginAlertSheet(
            text("kPhoneFoundAgainTitle"), text("Okay"), QString(), QString(), nullptr,
            TarnexController::fillFormat(text(foundAgain_.size() == 1 ? "kPhoneFoundAgainMsg" : "kPhonesFoundAgainMsg"),
                                         {foundAgain_.join(QLatin1String(", "))}));
    else if (!added)
        host->warnNoNewPhones();
    platform::runloop::performAfterDelay(this, QStringLiteral("chooseText"), kChooseTextDelay,
                                         [this] { setStatus(text("kChooseOrAssistant")); });
}

// Cancels the search at whichever point it stands: candidates still queued, a step waiting for its
// delay, or an identifier at work. Does nothing when no search runs.
void MatrixDeviceSelectionController::stopScanning()
{
    if (!isScanning_)
        return;
    checkDevices_.clear();
    platform::runloop::cancelPreviousPerformRequests(this, QStringLiteral("processNextDevice"));
    // The token is tested first because the raw pointer may outlive its object.
    if (curIdentifier_ && !curIdentifierAlive_.expired())
        curIdentifier_->delegateIsNoLongerInterested();
    // With this pointer cleared, a finished identifier whose result is still queued no longer
    // matches in deviceIdentificationCallback and is freed there.
    curIdentifier_ = nullptr;
    isScanning_ = false;
    // Null stands for a cancelled search and leads to allDevicesProcessed(true), which clears the
    // progress display and lookingFor_.
    deviceIdentificationFinished(nullptr);
}

// Phones earlier searches saw.

QString MatrixDeviceSelectionController::seenPhonesFolder()
{
    return QDir(platform::paths::dataHome()).filePath(QStringLiteral("Phones"));
}

QVariantList MatrixDeviceSelectionController::getSeenPhones(const QString& folder,
                                                            const QStringList& supportedIdentifications)
{
    static const QString kMaker = QStringLiteral("com.apple.gmi");
    static const QString kModel = QStringLiteral("com.apple.gmm");
    QVariantList phones;
    const QStringList names = QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& name : names) {
        const QString path = QDir(folder).filePath(name + QStringLiteral("/Info.plist"));
        // A folder without a record is passed over silently; one whose record can't be used is
        // logged below.
        if (!QFileInfo::exists(path))
            continue;
        QString error;
        const QVariant read = platform::plist::readFile(path, &error);
        // A value that is not a map converts to an empty one, so maker and model come out empty
        // and the test below rejects the record.
        const QVariantMap record = read.toMap();
        const QString maker = record.value(kMaker).toString();
        const QString model = record.value(kModel).toString();
        if (read.typeId() != QMetaType::QVariantMap || maker.isEmpty() || model.isEmpty()) {
            logXT(QStringLiteral("getSeenPhones: skipping %1 (%2)")
                      .arg(path, error.isEmpty() ? QStringLiteral("no maker or model") : error));
            continue;
        }
        // Maker "Abc" and model "X1" give "Abc+X1". The comparison with the supported list is
        // exact, including case.
        const QString identification = QStringLiteral("%1+%2").arg(maker, model);
        QVariantMap phone;
        phone.insert(QLatin1String(kSeenPhoneIdentification), identification);
        phone.insert(QLatin1String(kSeenPhoneRecord), record);
        phone.insert(QLatin1String(kSeenPhoneSupported), supportedIdentifications.contains(identification));
        phones << phone;
    }
    return phones;
}

// Without a database the supported list stays empty: the phones are still returned, each marked as
// not supported.
QVariantList MatrixDeviceSelectionController::getSeenPhones()
{
    QStringList identifications;
    if (const std::shared_ptr<qvDeviceDB> db = qvDeviceDB::sharedDeviceDB()) {
        for (const QVariant& row : db->getAllDevicesMarvestoLG())
            identifications << row.toMap().value(QStringLiteral("Dorvanti.Identification")).toString();
    }
    return getSeenPhones(seenPhonesFolder(), identifications);
}
