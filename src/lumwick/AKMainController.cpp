/*
 * Runs the wizard window by keeping one current pane out of an ordered list and moving that choice
 * forwards or backwards. awakeFromNib() has to come first: it loads the window, builds the panes
 * from their factories and shows the first. A move stops the pane being left, selects the next one
 * that does not skip itself, swaps the views, then calls prepareForDisplay() and
 * startProcessing(). Moving past the last pane hands the owner the expert's properties and closes
 * the window. A null current pane means that there is no pane to show or that the wizard has
 * ended.
 */
#include "lumwick/AKMainController.h"

#include "lumwick/AKBox.h"
#include "lumwick/AKListView.h"
#include "lumwick/AKStartPaneController.h"
#include "lumwick/BluetoothPairingController.h"
#include "lumwick/DeviceExpert.h"
#include "lumwick/DeviceSelectionController.h"
#include "lumwick/LumwickLog.h"
#include "platform/gui/Interface.h"

#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QShortcut>

using lumwick::localized;
using lumwick::lumwickLog;

namespace {

// Gives back a factory, not a pane, so nothing is built until awakeFromNib() calls it.
template <class Pane>
AKMainController::PaneFactory paneOf()
{
    return [] { return std::unique_ptr<AKPaneController>(new Pane); };
}

} // namespace

AKMainController::PaneFactory AKMainController::deviceSelectionPane()
{
    return paneOf<DeviceSelectionController>();
}

AKMainController::PaneFactory AKMainController::bluetoothPairingPane()
{
    return paneOf<BluetoothPairingController>();
}

std::vector<AKMainController::PaneFactory> AKMainController::standardPanes(PaneFactory deviceSelection,
                                                                           PaneFactory bluetoothPairing)
{
    std::vector<PaneFactory> panes{paneOf<AKStartPaneController>()};
    // An empty std::function tests false, so passing nullptr for device selection gives three
    // panes: start, pairing, final.
    if (deviceSelection)
        panes.push_back(std::move(deviceSelection));
    if (bluetoothPairing)
        panes.push_back(std::move(bluetoothPairing));
    panes.push_back(paneOf<AKFinalPaneController>());
    return panes;
}

AKMainController::AKMainController(std::shared_ptr<LumwickProtocol> owner, std::vector<PaneFactory> panes)
    : m_paneFactories(std::move(panes)), m_owner(std::move(owner))
{
    // The lambda reads m_wizardWindow when it is called, so it can be set here although the window
    // is loaded later.
    m_confirmCancel = [this] {
        return QMessageBox::question(m_wizardWindow, localized(QStringLiteral("kWindowTitle")),
                                     localized(QStringLiteral("kCancelWizard")))
            == QMessageBox::Yes;
    };
}

AKMainController::~AKMainController()
{
    // The panes' views live in the window: the panes go first.
    m_currentPaneController = nullptr;
    m_paneControllers.clear();
    // The filter goes before the window does, so events sent while the window is destroyed do not
    // reach this half-destroyed controller.
    if (m_wizardWindow)
        m_wizardWindow->removeEventFilter(this);
    delete m_wizardWindow.data();
}

void AKMainController::awakeFromNib()
{
    platform::gui::registerWidgetClass(QStringLiteral("AKBox"), [](QWidget* parent) { return new AKBox(parent); });
    platform::gui::registerWidgetClass(QStringLiteral("AKListView"),
                                       [](QWidget* parent) { return new AKListView(parent); });
    QWidget* loaded = platform::gui::loadInterface(QString::fromLatin1(platform::gui::kLumwickBundle),
                                                   QStringLiteral("WizardMain"));
    m_wizardWindow = qobject_cast<QDialog*>(loaded);
    // The cast is null both when the form did not load and when its root is not a dialog. The
    // delete below frees a root of the wrong type and does nothing for null. No panes exist after
    // this return, so goToNextPane() and goToPreviousPane() do nothing.
    if (!m_wizardWindow) {
        lumwickLog(QStringLiteral("A problem occured while loading the nib %1").arg(QStringLiteral("WizardMain")));
        delete loaded;
        return;
    }
    m_box = platform::gui::outlet<AKBox>(m_wizardWindow, QStringLiteral("IBbox_"));
    m_logo = platform::gui::outlet<QLabel>(m_wizardWindow, QStringLiteral("IBlogo_"));
    m_paneTitle = platform::gui::outlet<QLabel>(m_wizardWindow, QStringLiteral("IBpaneTitle_"));
    m_nextPaneButton = platform::gui::outlet<QPushButton>(m_wizardWindow, QStringLiteral("nextPaneButton"));
    m_previousPaneButton = platform::gui::outlet<QPushButton>(m_wizardWindow, QStringLiteral("previousPaneButton"));
    if (m_nextPaneButton) {
        m_nextPaneButton->setDefault(true);
        connect(m_nextPaneButton, &QPushButton::clicked, this, [this] { goToNextPane(); });
    }
    if (m_previousPaneButton) {
        // The shortcut clicks the button instead of calling goToPreviousPane(), so it has no
        // effect while the button is disabled.
        auto* back = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Left), m_wizardWindow);
        connect(back, &QShortcut::activated, m_previousPaneButton, &QPushButton::click);
        connect(m_previousPaneButton, &QPushButton::clicked, this, [this] { goToPreviousPane(); });
    }
    // Lets eventFilter() see Escape before QDialog does, which would otherwise close the window
    // without asking.
    m_wizardWindow->installEventFilter(this);

    for (const PaneFactory& make : m_paneFactories) {
        std::unique_ptr<AKPaneController> pane = make ? make() : nullptr;
        // A pane that cannot be built is dropped and the wizard goes on without it. Positions
        // therefore count loaded panes, not factories: four factories with one failure give
        // indexes 0 to 2.
        if (!pane || !pane->initWithDefaultNib()) {
            lumwickLog(QStringLiteral("couldn't init paneController"));
            continue;
        }
        // The host is set before any processing call, because a pane reaches the buttons and the
        // expert through it.
        pane->setMainController(this);
        if (m_box)
            pane->wizardPaneView()->setParent(m_box);
        // Every view starts hidden; changeViewToNewCurrentPane() shows the one that is current.
        pane->wizardPaneView()->hide();
        m_paneControllers.push_back(std::move(pane));
    }
    m_wizardWindow->setWindowTitle(localized(QStringLiteral("kWindowTitle")));
    m_currentPaneController = nullptr;
    initInterface();
}

// Shows the first pane without asking doSkipProcessing() or calling prepareForDisplay(); both come
// into play on later moves.
void AKMainController::initInterface()
{
    if (m_paneControllers.empty()) {
        lumwickLog(QStringLiteral("big trouble in little china!"));
        enableChangeToNextPane(false);
        setPreviousButtonEnabled(false);
        return;
    }
    m_currentPaneController = m_paneControllers.front().get();
    changeViewToNewCurrentPane(nullptr);
    // Both buttons are turned off before startProcessing(), in which the pane enables what it
    // needs. Doing this afterwards would undo the start pane's enabled Next button.
    enableChangeToNextPane(false);
    setPreviousButtonEnabled(false);
    if (m_nextPaneButton)
        m_nextPaneButton->setText(localized(QStringLiteral("kNextPane")));
    m_currentPaneController->startProcessing();
}

// Call this after awakeFromNib(): it needs the loaded window, and awakeFromNib() sets the default
// title that the owner's title replaces.
void AKMainController::doCustomize()
{
    if (!m_owner || !m_wizardWindow)
        return;
    const QImage logo = m_owner->getAssistantLogo();
    if (!logo.isNull() && m_logo)
        m_logo->setPixmap(QPixmap::fromImage(logo));
    const QString title = m_owner->getAssistantTitle();
    // Only a null title keeps the default; an empty but non-null one is applied.
    if (!title.isNull())
        m_wizardWindow->setWindowTitle(title);
}

// Gives -1 when no pane is current.
int AKMainController::currentIndex() const
{
    for (size_t i = 0; i < m_paneControllers.size(); ++i)
        if (m_paneControllers[i].get() == m_currentPaneController)
            return int(i);
    return -1;
}

// Moves at least one step, then on past each pane that wants to be skipped. With four panes, going
// forward from index 1 when pane 2 skips ends at 3; from 3 it reaches 4, which is out of range, so
// the current pane becomes null and the result is false. Callers must deal with that null.
bool AKMainController::selectNextPaneControllerInDirection(int direction)
{
    // A direction of 0 would loop forever on a pane that skips itself. The current pane is left
    // unchanged here.
    if (direction != 1 && direction != -1) {
        lumwickLog(QStringLiteral("program bug: direction must be +/-1, it is %1").arg(direction));
        return false;
    }
    int index = currentIndex();
    do {
        index += direction;
        m_currentPaneController = index >= 0 && index < int(m_paneControllers.size())
            ? m_paneControllers[size_t(index)].get()
            : nullptr;
    } while (m_currentPaneController && m_currentPaneController->doSkipProcessing());
    return m_currentPaneController != nullptr;
}

// Needs a current pane. oldView is null for the first display, when there is nothing to hide.
void AKMainController::changeViewToNewCurrentPane(QWidget* oldView)
{
    if (oldView)
        oldView->hide();
    // The view is sized on each switch, to the box as it is then: a box of 400 by 300 gives a view
    // of 398 by 298 at (1, 1).
    if (QWidget* view = m_currentPaneController->wizardPaneView()) {
        if (m_box)
            view->setGeometry(m_box->whiteRect());
        view->show();
    }
    setPaneTitleForCurrentPane();
}

void AKMainController::setPaneTitleForCurrentPane()
{
    if (m_paneTitle && m_currentPaneController)
        m_paneTitle->setText(m_currentPaneController->localizedPaneName());
}

void AKMainController::goToNextPane()
{
    AKPaneController* leaving = m_currentPaneController;
    if (!leaving)
        return;   // no pane, or the wizard already ended
    // The pane is stopped before later panes are asked whether they skip, so they decide after it
    // has finished its work.
    leaving->stopProcessing();
    if (selectNextPaneControllerInDirection(1)) {
        changeViewToNewCurrentPane(leaving->wizardPaneView());
        m_currentPaneController->prepareForDisplay();
        m_currentPaneController->startProcessing();
        return;
    }
    // The current pane is null from here on, so another click on Next returns early and the owner
    // is not told twice.
    const QVariantMap result = m_deviceExpert ? m_deviceExpert->getPropertiesDictionary() : QVariantMap();
    // The owner may stop the wizard from its answer (the kit then frees this
    // controller): nothing of it is touched afterwards.
    const QPointer<AKMainController> alive(this);
    // The local copy keeps the owner alive through the call, even if this controller and its
    // m_owner are destroyed during it.
    if (const std::shared_ptr<LumwickProtocol> owner = m_owner)
        owner->assistantDidEndWithPairing(result);
    if (alive && m_wizardWindow)
        m_wizardWindow->close();
}

void AKMainController::goToPreviousPane()
{
    AKPaneController* leaving = m_currentPaneController;
    if (!leaving)
        return;
    leaving->stopProcessing();
    if (selectNextPaneControllerInDirection(-1)) {
        changeViewToNewCurrentPane(leaving->wizardPaneView());
        m_currentPaneController->prepareForDisplay();
        m_currentPaneController->startProcessing();
        return;
    }
    lumwickLog(QStringLiteral("No previous pane wants control"));
    // The failed search left the current pane null. Without putting the old one back, both buttons
    // would act as if the wizard had ended.
    m_currentPaneController = leaving;
}

void AKMainController::enableChangeToNextPane(bool enable)
{
    if (m_nextPaneButton)
        m_nextPaneButton->setEnabled(enable);
}

// Takes a localization key, not the text itself. The title changes even when the button is being
// disabled.
void AKMainController::setNextButtonEnabled(bool enable, const QString& titleKey)
{
    if (m_nextPaneButton)
        m_nextPaneButton->setText(localized(titleKey));
    enableChangeToNextPane(enable);
}

void AKMainController::setPreviousButtonEnabled(bool enable)
{
    if (m_previousPaneButton)
        m_previousPaneButton->setEnabled(enable);
}

// Without an owner no properties count as valid.
bool AKMainController::isValid(const QVariantMap& properties)
{
    return m_owner && m_owner->isValid(properties);
}

QImage AKMainController::getStatusIcon(int)
{
    return {};
}

void AKMainController::setDevice(std::shared_ptr<void>)
{
    lumwickLog(QStringLiteral("Device not used in AKMainController"));
}

std::shared_ptr<void> AKMainController::device() const
{
    lumwickLog(QStringLiteral("Device not used in AKMainController"));
    return nullptr;
}

QString AKMainController::getUniqueSerialPortNameWithBaseString(const QString& base)
{
    // The cast also gives null for a missing owner, so the base name comes back unchanged in that
    // case too.
    if (auto* names = dynamic_cast<QVWizardSerialPortNames*>(m_owner.get()))
        return names->getUniqueSerialPortNameWithBaseString(base);
    return base;
}

// Handles Escape when the key press reaches the window itself; one that a child widget accepts
// does not get here.
bool AKMainController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_wizardWindow && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        if (m_confirmCancel && m_confirmCancel())
            m_wizardWindow->close();
        // The key is consumed whatever the answer, so a refused cancel does not fall through to
        // QDialog's own closing.
        return true;
    }
    return QObject::eventFilter(watched, event);
}
