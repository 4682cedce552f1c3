// The main window controller: construction, start-up (outlets, menus, the
// panes and the first one) and the fade-in.
#include "app/TarnexController.h"

#include "app/AppController.h"
#include "app/AppKeys.h"
#include "app/AppLog.h"
#include "app/ConnectingFeedbackController.h"
#include "app/ContactsController.h"
#include "app/MainWindow.h"
#include "app/MatrixDeviceSelectionController.h"
#include "app/MirrovanceDevice.h"
#include "app/SyncSettingsController.h"
#include "app/TarnexActionView.h"
#include "app/TarnexControllerParts.h"
#include "app/TarnexImages.h"
#include "app/TarnexKeys.h"
#include "app/TarnexPanes.h"
#include "app/TarnexRollOverButton.h"
#include "app/TarnexWindow.h"

#include "device/DeviceList.h"
#include "phone/DeviceSyncEngineHandler.h"
#include "phonejobs/ActionOrganizerKitServicesNames.h"
#include "foundation/NamedLog.h"
#include "platform/Localization.h"
#include "platform/RunLoop.h"
#include "platform/gui/Images.h"
#include "platform/gui/Interface.h"
#include "syncengine/SyncEngineSettings.h"
#include "syncmodel/QVSyncElemList.h"

#include <QAction>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QShortcut>
#include <QVBoxLayout>

namespace {

// Acts on an Escape key press that reaches the window itself.
class EscapeFallback : public QObject {
public:
    // The filter is a QObject child of its parent, so it is deleted with it and needs no other
    // owner. The caller still has to install it on the object it watches.
    EscapeFallback(QObject* parent, std::function<void()> act) : QObject(parent), act_(std::move(act)) { }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Events other than key presses go on to the base class. An Escape press without modifiers
        // runs the action and returns true, which ends the event there. Other keys, and Escape
        // together with Shift, Ctrl or Alt, return false and reach the window as usual.
        if (event->type() != QEvent::KeyPress)
            return QObject::eventFilter(watched, event);
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_Escape || key->modifiers() != Qt::NoModifier)
            return false;
        act_();
        return true;
    }

private:
    std::function<void()> act_;
};

// The controller that sTarnexController() hands out: set in awakeFromNib, null before that and
// again after unregisterTarnexController().
TarnexController* g_controller = nullptr;

using namespace tarnexkeys;
using tarnexparts::key;
using tarnexparts::setShown;

// Clicks a button the window offers now (shown and enabled); false when it
// offers none.
bool clickIfOffered(QAbstractButton* button)
{
    // isHidden() looks at the button's own state, not at its parents', so a button that is not
    // hidden itself counts as offered even while the window around it is not on screen.
    if (!button || button->isHidden() || !button->isEnabled())
        return false;
    button->click();
    return true;
}

} // namespace

// Puts the arguments in place of the "%@" marks from left to right. Arguments beyond the last mark
// are dropped, and marks beyond the last argument stay in the text.
QString TarnexController::fillFormat(QString format, const QStringList& arguments)
{
    int from = 0;
    for (const QString& argument : arguments) {
        const int at = format.indexOf(QLatin1String("%@"), from);
        if (at < 0)
            break;
        format.replace(at, 2, argument);
        // The search goes on behind the inserted text, so a "%@" inside an argument is not filled
        // in turn. With "%@ of %@" and the arguments "%@" and "5", the first replacement ends at
        // 2, the next mark is found at 6, and the result is "%@ of 5".
        from = at + int(argument.size());
    }
    return format;
}

// Only looks up the widgets and sets the fade's duration. Texts, connections, panes and observers
// wait for awakeFromNib, which has to be called before the controller is of use.
TarnexController::TarnexController(TarnexWindow* window, DeviceList& list, QObject* parent)
    : QObject(parent)
    , window_(window)
    , list_(list)
    , services_(std::make_unique<TarnexControllerServices>())
{
    pictureFade_.setDuration(kPhonePictureFade);
    findOutlets();
}

TarnexController::~TarnexController()
{
    // The observers and the delayed calls hold this controller in their lambdas, so both are
    // withdrawn before any member goes away.
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    platform::runloop::cancelPreviousPerformRequests(this);
    // A controller that registered later keeps its place: only the one still registered clears the
    // pointer.
    if (g_controller == this)
        g_controller = nullptr;
    // The panes' views live in the window: the panes go first.
    controllers_.clear();
}

TarnexController* TarnexController::sTarnexController()
{
    return g_controller;
}

void TarnexController::unregisterTarnexController()
{
    g_controller = nullptr;
}

// Null brings back the default services, so services_ is never null and its callers need no check.
void TarnexController::setServices(std::unique_ptr<TarnexControllerServices> services)
{
    services_ = services ? std::move(services) : std::make_unique<TarnexControllerServices>();
}

QString TarnexController::localized(const char* text) const
{
    return platform::localizedString(key(text));
}

// The names must match the object names in the window's form. The code that uses these pointers
// checks them for null, so a form without one of the widgets leaves out only that part.
void TarnexController::findOutlets()
{
    using platform::gui::outlet;
    paneView_ = outlet<QWidget>(window_, QStringLiteral("paneView"));
    nextPaneButton_ = outlet<QPushButton>(window_, QStringLiteral("nextPaneButton"));
    previousPaneButton_ = outlet<QPushButton>(window_, QStringLiteral("previousPaneButton"));
    specialPurposeButton_ = outlet<QPushButton>(window_, QStringLiteral("specialPurposeButton"));
    disconnectButton_ = outlet<QPushButton>(window_, QStringLiteral("disconnectButton"));
    addPhoneButton_ = outlet<TarnexRollOverButton>(window_, QStringLiteral("addPhoneButton"));
    missingPhoneButton_ = outlet<TarnexRollOverButton>(window_, QStringLiteral("missingPhoneButton"));
    syncSettingsButton_ = outlet<TarnexRollOverButton>(window_, QStringLiteral("syncSettingsButton"));
    showPhonesButton_ = outlet<TarnexRollOverButton>(window_, QStringLiteral("showPhonesButton"));
    tarnexLabel_ = outlet<QLabel>(window_, QStringLiteral("tarnexLabel"));
    deviceImage_ = outlet<QLabel>(window_, QStringLiteral("deviceImage"));
    deviceName_ = outlet<QLabel>(window_, QStringLiteral("deviceName"));
    logoImageView_ = outlet<QLabel>(window_, QStringLiteral("logoImageView"));
    statusArea_ = outlet<TarnexActionView>(window_, QStringLiteral("statusArea"));
    messageTextField_ = outlet<QLabel>(window_, QStringLiteral("messageTextField"));
    messageScroll_ = window_ ? window_->findChild<QScrollArea*>(QStringLiteral("messageScroll")) : nullptr;
    successImageView_ = outlet<QLabel>(window_, QStringLiteral("successImageView"));
    actionMasterPlace_ = outlet<QWidget>(window_, QStringLiteral("actionMasterPlace"));
    progressIndicator_ = outlet<QProgressBar>(window_, QStringLiteral("progressIndicator"));
    progressStopButton_ = outlet<QPushButton>(window_, QStringLiteral("progressStopButton"));
}

// Resets the state, registers the controller, then builds the window's content, listens for
// notifications and starts the fade. The order matters: the observers and the end of the fade both
// use the pane on show, which prepareGUI has to set first.
void TarnexController::awakeFromNib(bool fadeIn)
{
    syncDirectionChanged_ = false;
    deviceNeedsToBeStoredInDeviceList_ = false;
    draggedFile_.clear();
    hidePreviousNextButtons();
    setShown(specialPurposeButton_, false);
    setActionMasterPlaceHidden(true);
    g_controller = this;

    platform::syncengine::ensureMassChangeGuardDefaults();
    // Under unit tests the start-up ends here: the controller is registered and the guard's
    // defaults are in place, but no pane is loaded, no button connected and no notification
    // observed. The window is just hidden after a short delay.
    if (isRunningUnitTests()) {
        // The window may be destroyed before the delay is over. The guarded pointer is then null
        // and the call does nothing.
        QPointer<QWidget> window = window_;
        platform::runloop::performAfterDelay(this, QStringLiteral("orderOut"), kUnitTestOrderOutDelay, [window] {
            if (window)
                window->hide();
        }, this);
        return;
    }

    prepareGUI();
    QVLOG(qvlog::kXT, QString::asprintf(kLogAwake, static_cast<unsigned long>(reinterpret_cast<quintptr>(window_))));
    if (window_)
        window_->setWindowTitle(key(kWindowTitle));
    observe();
    fixMenuApplicationName();
    if (fadeIn)
        startFadeInOfWindow();
}

// False when there is no application object or the marker property was never set, since an invalid
// QVariant converts to false.
bool TarnexController::isRunningUnitTests()
{
    return qApp && qApp->property(kUnitTestMarker).toBool();
}

void TarnexController::observe()
{
    platform::NotificationCenter& center = platform::NotificationCenter::defaultCenter();
    // The window's close asks the quit protocol; once the program really
    // quits, the pane on show stops.
    center.addObserver(this, key(appkeys::kAppWillQuit), nullptr, [this](const platform::Notification&) {
        // The pane stops before the controller unregisters, so a pane that asks for
        // sTarnexController() while it stops still gets this one.
        if (TarnexPaneController* current = pane(currentPaneIndex_))
            current->stopProcessing();
        unregisterTarnexController();
    });
    // With this controller as the context object, Qt drops the connection when the controller is
    // destroyed.
    if (qApp)
        connect(qApp, &QCoreApplication::aboutToQuit, this, [this] { applicationWillTerminate(); });
    center.addObserver(this, key(kSyncTooManyItems), nullptr,
                       [this](const platform::Notification& note) { syncTooManyItems(note.userInfo); });
    // The jobs tell their outcomes with themselves as sender.
    center.addObserver(this, key(kSyncSuccessful), nullptr,
                       [this](const platform::Notification& note) { syncSuccessful(note.sender); });
    // A key missing from the notification reads as false, so a sender needs to set only the cause
    // that applies.
    center.addObserver(this, key(kSyncFailed), nullptr, [this](const platform::Notification& note) {
        syncFailed(note.sender, note.userInfo.value(kitjobnames::kPhoneLostKey).toBool(),
                   note.userInfo.value(kitjobnames::kPortInUseKey).toBool());
    });
    center.addObserver(this, QLatin1String(DeviceSyncEngineHandler::kNotifyMassChangeHeldBack), nullptr,
                       [this](const platform::Notification& note) {
                           syncHeldBack(note.sender,
                                        note.userInfo.value(QLatin1String(DeviceSyncEngineHandler::kReasonKey)).toString());
                       });
    center.addObserver(this, QLatin1String(DeviceSyncEngineHandler::kNotifyHeldBackAnswered), nullptr,
                       [this](const platform::Notification& note) { heldBackAnswered(note.sender, note.userInfo); });
    center.addObserver(this, kitjobnames::kSyncItemsLeftOut, nullptr, [this](const platform::Notification& note) {
        itemsLeftOutForRoom(note.sender, note.userInfo.value(kitjobnames::kMissingItemsKey).toInt());
    });
    center.addObserver(this, kitjobnames::kSyncEntriesUnreadable, nullptr, [this](const platform::Notification& note) {
        entriesUnreadable(note.sender, note.userInfo.value(kitjobnames::kPropertyKey).toInt(),
                          note.userInfo.value(kitjobnames::kUnreadableItemsKey).toStringList());
    });
    center.addObserver(this, QLatin1String(QVSyncElemList::kNotifyPhoneVersionReplaced), nullptr,
                       [this](const platform::Notification& note) { phoneVersionReplaced(note.sender); });
    center.addObserver(this, QLatin1String(QVSyncElemList::kNotifyItemDeletedByDesktop), nullptr,
                       [this](const platform::Notification& note) { itemDeletedByDesktop(note.sender); });
    center.addObserver(this, key(kDeviceDisconnected), nullptr, [this](const platform::Notification&) { deviceEjected(); });
}

QString TarnexController::fixMenuTitle(const QString& title, const QString& name)
{
    const int at = title.indexOf(QLatin1String("@app@"));
    if (at < 0)
        return title;
    // The 5 is the length of "@app@". "Quit @app@ now" has the mark at 5, so the parts kept are
    // the first 5 characters and those from 10 on. Only the first mark in a title is replaced.
    const QString fixed = title.left(at) + name + title.mid(at + 5);
    // A title that is nothing but the mark would become empty with an empty program name. It keeps
    // its old text instead of leaving a blank menu item.
    return fixed.isEmpty() ? title : fixed;
}

void TarnexController::fixMenuApplicationName()
{
    if (!window_)
        return;
    const QString name = QGuiApplication::applicationDisplayName();
    for (QMenuBar* bar : window_->findChildren<QMenuBar*>()) {
        for (QAction* menu : bar->actions()) {
            // Menu bar entries without a menu have no items to fix. Only the items directly in
            // each menu are renamed, not those inside its submenus.
            if (!menu->menu())
                continue;
            for (QAction* item : menu->menu()->actions())
                item->setText(fixMenuTitle(item->text(), name));
        }
    }
}

// Connects the controls first, then loads the panes, then shows the first one. showFirstView takes
// its pane from the list that loadPaneControllersAndViews fills, so these two cannot change
// places.
void TarnexController::prepareGUI()
{
    if (previousPaneButton_) {
        previousPaneButton_->setText(localized(kPrevious));
        previousPaneButton_->setAccessibleName(previousPaneButton_->text());
        connect(previousPaneButton_, &QPushButton::clicked, this, [this] { goToPreviousPane(); });
    }
    if (nextPaneButton_) {
        nextPaneButton_->setText(localized(kNext));
        nextPaneButton_->setAccessibleName(nextPaneButton_->text());
        connect(nextPaneButton_, &QPushButton::clicked, this, [this] { goToNextPane(); });
    }
    if (addPhoneButton_)
        connect(addPhoneButton_, &QPushButton::clicked, this, [this] { addPhonePressed(); });
    if (showPhonesButton_)
        connect(showPhonesButton_, &QPushButton::clicked, this, [this] { disconnectDevice(); });
    if (disconnectButton_)
        connect(disconnectButton_, &QPushButton::clicked, this, [this] { disconnectDevice(); });
    if (syncSettingsButton_)
        connect(syncSettingsButton_, &QPushButton::clicked, this, [this] { settingsButtonPressed(); });
    if (missingPhoneButton_)
        connect(missingPhoneButton_, &QPushButton::clicked, this, [this] { newHandset(QStringLiteral("add")); });
    if (progressStopButton_)
        connect(progressStopButton_, &QPushButton::clicked, this, [this] { stopPhoneScanPressed(); });
    if (window_) {
        // Return presses the pane's button: Add Phone on the welcome pane, else Next.
        for (Qt::Key enter : {Qt::Key_Return, Qt::Key_Enter}) {
            auto* shortcut = new QShortcut(QKeySequence(enter), window_);
            connect(shortcut, &QShortcut::activated, this, [this] {
                // The false result is what lets Return fall through to Next. When Add Phone was
                // clicked, Next is left alone, so one key press never does both.
                if (!clickIfOffered(addPhoneButton_))
                    clickIfOffered(nextPaneButton_);
            });
        }
        auto* next = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Right), window_);
        connect(next, &QShortcut::activated, this, [this] { clickIfOffered(nextPaneButton_); });
        auto* previous = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Left), window_);
        connect(previous, &QShortcut::activated, this, [this] { clickIfOffered(previousPaneButton_); });
        // Escape that no field or pane took for itself (the contacts pane's
        // Escape ends its search) stops a running phone search (its Stop
        // button is shown only then), else goes back as Previous does. Not a
        // window shortcut: beside the pane's own it would make Escape
        // ambiguous, and neither would act.
        window_->installEventFilter(new EscapeFallback(window_, [this] {
            if (!clickIfOffered(progressStopButton_))
                clickIfOffered(previousPaneButton_);
        }));
    }
    if (logoImageView_) {
        const QImage logo = tarnex::image(kProductLogo);
        logoImageView_->setPixmap(QPixmap::fromImage(logo));
        const QSize size = logo.deviceIndependentSize().toSize();
        // Centres the logo across the window: half of the width left over goes to its left. A logo
        // 300 wide in a window 700 wide would start at 200.
        logoImageView_->setGeometry((mainwindow::kWidth - size.width()) / 2, kLogoTop, size.width(), size.height());
    }
    loadPaneControllersAndViews();
    showFirstView();
    setShown(specialPurposeButton_, false);
    if (tarnexLabel_) {
        tarnexLabel_->setText(platform::localizedString(key(appkeys::kTitleLabel)));
        QFont font = tarnexLabel_->font();
        font.setPointSize(16);
        tarnexLabel_->setFont(font);
        tarnexLabel_->setStyleSheet(QStringLiteral("color: white;"));
        // Measured after the font is set, as a width taken with the old font would not fit the
        // text. The 4 extra pixels leave a little room beyond the measured text.
        tarnexLabel_->setFixedWidth(tarnexLabel_->fontMetrics().horizontalAdvance(tarnexLabel_->text()) + 4);
    }
}

// A pane's place in this list is its index, the one kWelcomeIndex and kMatrixIndex refer to.
// Moving or inserting a pane here means changing those constants too.
std::vector<TarnexController::PaneFactory> TarnexController::standardPanes()
{
    std::vector<PaneFactory> panes{[] { return std::make_unique<WelcomeController>(); },
                                   [] { return std::make_unique<MatrixDeviceSelectionController>(); },
                                   [] { return std::make_unique<ConnectingFeedbackController>(); },
                                   [] { return std::make_unique<ContactsController>(); },
                                   [] { return std::make_unique<SyncSettingsController>(); }};
    return panes;
}

void TarnexController::loadPaneControllersAndViews()
{
    controllers_.clear();
    // Factories that were set beforehand are used as they are. The standard panes only fill an
    // empty list.
    if (paneFactories_.empty())
        paneFactories_ = standardPanes();
    for (const PaneFactory& make : paneFactories_) {
        std::unique_ptr<TarnexPaneController> pane = make();
        // A pane that did not load is logged but still goes into the list. Leaving it out would
        // shift the index of each pane after it.
        if (!pane->initWithDefaultNib())
            qCWarning(lcApp).noquote() << "the pane" << pane->defaultNibName() << "did not load";
        pane->setMainController(this);
        if (QWidget* view = pane->wizardPaneView()) {
            view->hide();
            whitenTextFields(view);
        }
        controllers_.push_back(std::move(pane));
    }
    // Made after the loop because it takes the phone list's pane, which has to be in controllers_
    // by then. All panes share this one device object.
    auto phone = std::make_shared<MirrovanceDevice>(pane(kMatrixIndex));
    for (const std::unique_ptr<TarnexPaneController>& each : controllers_)
        each->setDevice(phone);
}

void TarnexController::whitenTextFields(QWidget* view)
{
    for (QLabel* field : view->findChildren<QLabel*>()) {
        // Labels that paint their own background, or that carry tag 1 in the form, keep their
        // colour.
        if (field->autoFillBackground() || field->property("tag").toInt() == 1)
            continue;
        QPalette palette = field->palette();
        palette.setColor(QPalette::WindowText, Qt::white);
        field->setPalette(palette);
    }
}

void TarnexController::showFirstView()
{
    const int phones = list_.count();
    setShown(previousPaneButton_, false);
    // With no phone known the welcome pane comes first, with Add Phone. With one or more it is the
    // phone list, with the missing phone button and the phone icon.
    const int first = phones > 0 ? kMatrixIndex : kWelcomeIndex;
    TarnexPaneController* firstPane = pane(first);
    // Without that pane nothing more is set: the current index and the remaining buttons stay as
    // they were.
    if (!firstPane)
        return;
    addToPaneView(firstPane->wizardPaneView());
    // The pane is now current but not yet working. Its startProcessing is called by fadeInEnded.
    currentPaneIndex_ = first;
    if (window_)
        setWindowTitle(firstPane->localizedPaneName());
    // The welcome pane and the phone list show the status line.
    setActionMasterPlaceHidden(true);
    setShown(addPhoneButton_, phones == 0);
    setShown(syncSettingsButton_, false);
    setShown(missingPhoneButton_, phones > 0);
    setShown(showPhonesButton_, false);
    setShown(tarnexLabel_, true);
    showPhoneIcon(phones > 0);
}

void TarnexController::addToPaneView(QWidget* view)
{
    if (!view || !paneView_)
        return;
    // A view that already sits in the pane area is not added to the layout a second time.
    if (view->parentWidget() != paneView_ && paneView_->layout())
        paneView_->layout()->addWidget(view);
    // Comes last because Qt hides a widget when its parent changes.
    view->show();
}

void TarnexController::startFadeInOfWindow()
{
    if (window_)
        window_->showAndFadeIn([this] { fadeInEnded(); });
}

// The first pane starts its work only once the window has faded in. When awakeFromNib is called
// with fadeIn false, this does not run, and neither the pane nor the sync check is started from
// here.
void TarnexController::fadeInEnded()
{
    if (TarnexPaneController* current = pane(currentPaneIndex_))
        current->startProcessing();
    services_->syncFunctionalityRequired();
}

void TarnexController::applicationWillTerminate()
{
    // With no phone open the services get an empty map.
    services_->removeSyncClients(device_ ? device_->dorvantiDict() : QVariantMap());
}
