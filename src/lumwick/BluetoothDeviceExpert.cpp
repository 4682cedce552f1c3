/*
 * Checks whether a Bluetooth phone can be used and shows the progress in a table row. checkTTY()
 * opens a link and passes its status to connectionComplete(), which starts a timer; the timer runs
 * the continuation, which looks at the pairing, asks for the model and picks one outcome. Each
 * outcome goes through endCheck(), which closes the link, marks the expert finished and schedules
 * a notification. An expert must be owned by a shared_ptr, or the continuation cannot reach it.
 */
#include "lumwick/BluetoothDeviceExpert.h"

#include "lumwick/AKPaneController.h"
#include "lumwick/DeviceExpertPane.h"
#include "lumwick/LumwickLog.h"
#include "lumwick/ModelQuery.h"
#include "lumwick/OrbitalexWizard.h"
#include "lumwick/PieProgressIndicator.h"
#include "platform/Clock.h"
#include "platform/NotificationCenter.h"
#include "platform/bluetooth/BluetoothStack.h"
#include "platform/gui/Interface.h"

#include <QLabel>

namespace {
constexpr const char* kReady = "kReady";
constexpr const char* kNotReachable = "kNotReachable";
constexpr const char* kUnknown = "kUnknown";
constexpr const char* kHasStalePairing = "kHasStalePairing";
constexpr const char* kIsConnected = "kIsConnected";
constexpr const char* kNotConnected = "kNotConnected";
constexpr const char* kQueryingDevice = "kQueryingDevice";
} // namespace

std::shared_ptr<BluetoothDeviceExpert> BluetoothDeviceExpert::expertForDevice(
    std::shared_ptr<platform::BluetoothDevice> device, AKPaneController* controller)
{
    // Callers must expect null: no expert is made for a controller that has no host yet.
    if (!controller || !controller->mainController())
        return nullptr;
    return std::make_shared<BluetoothDeviceExpert>(std::move(device), controller);
}

// An address that yields no device still gives an expert, just one with no device set.
std::shared_ptr<BluetoothDeviceExpert> BluetoothDeviceExpert::expertForAddress(const QString& address,
                                                                               AKPaneController* controller)
{
    return expertForDevice(platform::BluetoothStack::shared().deviceWithAddressString(address), controller);
}

std::shared_ptr<BluetoothDeviceExpert> BluetoothDeviceExpert::init()
{
    lumwick::lumwickLog(QStringLiteral("init not allowed on BluetoothDeviceExpert, use initWithDevice..."));
    return nullptr;
}

BluetoothDeviceExpert::BluetoothDeviceExpert(AKPaneController* controller)
    : BluetoothDeviceExpert(nullptr, controller)
{
}

BluetoothDeviceExpert::BluetoothDeviceExpert(std::shared_ptr<platform::BluetoothDevice> device,
                                             AKPaneController* controller)
    : DeviceExpert(controller)
    , m_continuationTimer(std::make_unique<platform::Timer>())
    , m_finishedTimer(std::make_unique<platform::Timer>())
{
    // The row comes first because the setters below write straight into its labels; without them
    // the name and status would be dropped.
    if (pane())
        loadRow();
    m_properties = std::make_shared<DZDeviceProperties>();
    if (device) {
        m_device = std::move(device);
        const QString name = m_device->name();
        setBTNameString(lumwick::displayName(name, m_device->addressString()));
        m_properties->setBTAddress(m_device->addressString());
        // Before a check the status reflects the pairing, not an open link.
        setStatusTextString(QString::fromLatin1(m_device->isPaired() ? kIsConnected : kNotConnected));
    }
    haltProgressWithStatus(kIconEmpty);
    m_properties->setDeviceNumber(0);
    m_bluetoothExpert = true;
    m_usbExpert = false;
}

BluetoothDeviceExpert::~BluetoothDeviceExpert()
{
    delete m_row.data();
}

// Null when the controller is another kind of pane. The expert then has no row, and its text and
// progress setters do nothing.
DeviceExpertPane* BluetoothDeviceExpert::pane() const
{
    return dynamic_cast<DeviceExpertPane*>(m_controller);
}

void BluetoothDeviceExpert::loadRow()
{
    m_row = pane()->loadBluetoothTableEntryNib();
    if (!m_row)
        return;
    m_btName = platform::gui::outlet<QLabel>(m_row, QStringLiteral("BTName"));
    m_statusText = platform::gui::outlet<QLabel>(m_row, QStringLiteral("StatusText"));
    m_progress = platform::gui::outlet<QVProgressPie>(m_row, QStringLiteral("BTprogressIndicator"));
}

QString BluetoothDeviceExpert::btNameString() const
{
    return m_btName ? m_btName->text() : QString();
}

// The label is the only store for this text, so the result is the localized status, not its key.
QString BluetoothDeviceExpert::statusTextString() const
{
    return m_statusText ? m_statusText->text() : QString();
}

void BluetoothDeviceExpert::setBTNameString(const QString& name)
{
    if (m_btName)
        m_btName->setText(name);
}

void BluetoothDeviceExpert::setStatusTextString(const QString& key)
{
    if (m_statusText)
        m_statusText->setText(key.isEmpty() ? QString() : lumwick::localized(key));
}

// Also ends the halted state, which is why outcomes set their icon after endCheck() has made its
// last progress step.
void BluetoothDeviceExpert::setProgress(double value)
{
    if (!m_progress)
        return;
    m_progress->setHalted(false);
    m_progress->setDoubleValue(value);
    m_progress->update();
}

void BluetoothDeviceExpert::haltProgressWithStatus(int kind)
{
    setProgressHaltedWithImage(getStatusIcon(kind));
}

void BluetoothDeviceExpert::setProgressHaltedWithImage(const QImage& image)
{
    if (!m_progress)
        return;
    m_progress->setHaltedImage(image);
    m_progress->setHalted(true);
}

void BluetoothDeviceExpert::toggleAnimation()
{
    m_isAnimating = !m_isAnimating;
    if (!m_progress)
        return;
    if (m_isAnimating)
        m_progress->setHalted(true);
    else
        setProgress(10);
}

// Looks the device up again from the stored address. A missing address and one that gives no
// device both end as not reachable.
void BluetoothDeviceExpert::checkTTY()
{
    setProgress(0);
    const QString address = readProps() ? readProps()->btAddress() : QString();
    std::shared_ptr<platform::BluetoothDevice> device =
        address.isEmpty() ? nullptr : platform::BluetoothStack::shared().deviceWithAddressString(address);
    if (!device) {
        notReachable();
        return;
    }
    m_device = device;
    const QString name = device->name();
    // An empty name does not overwrite a user name stored earlier.
    if (!name.isEmpty())
        props().setBTUserName(name);
    setProgress(10);
    setStatusTextString(QString::fromLatin1(kQueryingDevice));

    closeConnection();
    m_holdsLink = true;
    // A weak pointer keeps the stored continuation from holding its own expert alive; if the
    // expert is gone, the continuation does nothing.
    std::weak_ptr<BluetoothDeviceExpert> self = weak_from_this();
    // The continuation must be set before the connection is opened, since connectionComplete()
    // starts no timer without one.
    setContinuation([self] {
        if (auto expert = self.lock())
            expert->continueCeckTTYAfterFirstOpenConnection();
    });
    connectionComplete(device->openConnection(kCheckPageTimeout, false));
}

// Stores the latest status, with 0 for success, and starts the timer at most once per
// continuation. If 0 arrives and then 5 before the timer fires, the continuation sees 5 and ends
// as not reachable.
void BluetoothDeviceExpert::connectionComplete(int status)
{
    m_connectionCompleteStatus = status;
    if (!m_continuation || m_continuationTimer->isActive())
        return;
    m_continuationTimer->setCallback([this] {
        // Taken once: a completion after this only updates the status.
        const std::function<void()> continuation = std::move(m_continuation);
        // A moved-from std::function has no specified content, so it is emptied explicitly. Taking
        // it out before the call also lets the continuation store a new one.
        m_continuation = {};
        if (continuation)
            continuation();
    });
    m_continuationTimer->start(kContinuationDelay);
}

// Goes through the checks in a fixed order and ends in exactly one outcome, so each branch must
// return after calling it.
void BluetoothDeviceExpert::continueCeckTTYAfterFirstOpenConnection()
{
    if (m_connectionCompleteStatus != 0) {
        notReachable();
        return;
    }
    setProgress(30);
    if (m_device && lumwick::hasBrokenPairing(*m_device)) {
        brokenPairing();
        return;
    }
    setProgress(50);
    // The link is closed before the model query. A failure here is logged but does not stop the
    // check.
    if (!closeConnection())
        lumwick::lumwickLog(QStringLiteral("BDE: cCTTYAFOpenConnection: closeConnection didn't succeed"));
    const QString address = readProps() ? readProps()->btAddress() : QString();
    const int model = ModelQuery::shared().qvIDForBTAddress(address, kModelQueryRetries);
    closeConnection();
    setProgress(70);

    DeviceExpertPane* selection = pane();
    // This comes before the status test, so with Windows Mobile enabled a result of -1 wins over a
    // failed connection. With it disabled, -1 and status 0 end as unknown.
    if (model == -1 && selection && selection->enableWindowsMobile()) {
        foundWindowsMobile();
        return;
    }
    // The status was 0 on entry; a completion reported since then may have changed it, and that is
    // treated as a broken pairing.
    if (m_connectionCompleteStatus != 0) {
        brokenPairing();
        return;
    }
    if (model > 0) {
        // Number and name are stored before the host is asked, so that it judges the properties
        // with the model in them. They stay set even if it refuses.
        props().setDeviceNumber(model);
        props().setBTModelName(ModelQuery::shared().modelNameForQVID(model));
        if (m_controller && m_controller->isValid(getPropertiesDictionary())) {
            deviceReady();
            return;
        }
    }
    unknownDevice();
}

// Common end of every outcome. beforeClose runs before the link is closed, for work that has to
// come ahead of that.
void BluetoothDeviceExpert::endCheck(const std::function<void()>& beforeClose)
{
    if (beforeClose)
        beforeClose();
    setProgress(90);
    closeConnection();
    m_holdsLink = false;
    setProgress(100);
    // Set before validateButtons(), so a pane that asks expertFinished() from there already sees
    // the check as done.
    m_expertFinished = true;
    if (DeviceExpertPane* selection = pane())
        selection->validateButtons();
    // The notification waits for a timer, which leaves the outcome method time to set its final
    // status and icon first.
    postExpertFinished();
}

void BluetoothDeviceExpert::deviceReady()
{
    endCheck();
    setStatusTextString(QString::fromLatin1(kReady));
    m_isReachable = true;
    haltProgressWithStatus(kIconOk);
}

void BluetoothDeviceExpert::notReachable()
{
    endCheck();
    setStatusTextString(QString::fromLatin1(kNotReachable));
    m_isReachable = false;
    haltProgressWithStatus(kIconStop);
}

void BluetoothDeviceExpert::unknownDevice()
{
    endCheck();
    setStatusTextString(QString::fromLatin1(kUnknown));
    // The phone did answer, so it counts as reachable although it shows the same stop icon as
    // notReachable().
    m_isReachable = true;
    haltProgressWithStatus(kIconStop);
}

void BluetoothDeviceExpert::brokenPairing()
{
    setStatusTextString(QString::fromLatin1(kHasStalePairing));
    // The stale mark is set before endCheck(), because expertFinished() reads it and the pane's
    // buttons are validated there.
    props().setDeviceHasStalePairing(true);
    m_isReachable = true;
    endCheck([this] {
        setProgress(80);
        removePairing();
        DeviceExpertPane* selection = pane();
        // The pane is given a shared pointer to this expert; without a shared owner the lock fails
        // and the step is left out.
        if (std::shared_ptr<BluetoothDeviceExpert> self = weak_from_this().lock(); selection && self)
            selection->addInvalidExpert(self);
    });
    haltProgressWithStatus(kIconAttention);
}

void BluetoothDeviceExpert::foundWindowsMobile()
{
    // Sets no status text and no new image, so the row keeps the ones it had.
    endCheck();
    m_isReachable = true;
    if (m_progress)
        m_progress->setHalted(true);
}

bool BluetoothDeviceExpert::expertFinished()
{
    const bool stale = readProps() && readProps()->deviceHasStalePairing();
    // Only a paired phone without a stale pairing has to wait for its check; any other counts as
    // finished at once.
    if (isPaired() && !stale)
        return m_expertFinished;
    return true;
}

void BluetoothDeviceExpert::removePairing()
{
    if (m_device)
        lumwick::removePairing(*m_device);
}

QString BluetoothDeviceExpert::description() const
{
    return describedAs("BluetoothDeviceExpert");
}

void BluetoothDeviceExpert::postExpertFinished()
{
    m_finishedTimer->setCallback([this] {
        // The sender is passed as a DeviceExpert pointer, so observers that compare senders should
        // compare that base pointer, not one to the derived class.
        platform::NotificationCenter::defaultCenter().post(QString::fromLatin1(kExpertFinishedNotification), static_cast<const DeviceExpert*>(this));
    });
    m_finishedTimer->start(kFinishedDelay);
}
