/*
 * Announces received messages in one shared floating panel driven by three timers. doOpen fills
 * the panel, sets the deadline closeTime_ and starts the fade-in and a repeating deadline check.
 * Whatever should end the panel early, a click or the closing of the message window, moves
 * closeTime_ back, and closeCheck then notices it and starts the fade-out. The panel's own close
 * request goes to startClosing directly. The panel can be destroyed together with a phone window
 * it was placed in, so the timer callbacks test panel_ first and doOpen builds a new one when it
 * is gone.
 */
#include "organizer/sms/NewSMSNotifyHdlr.h"
#include "organizer/sms/PanelFade.h"

#include "devicewindow/DeviceWindowController.h"
#include "devicewindow/DeviceWindowKeys.h"
#include "devicewindow/DeviceWindowMakers.h"
#include "organizer/OrganizerLog.h"
#include "platform/gui/Images.h"
#include "widgets/FooterToolBarView.h"
#include "widgets/PulsingCenterButton.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QVBoxLayout>

#include <optional>

namespace {

// The one handler, created by the first openNewSMSNotifyHdlr and deleted by releaseShared; the
// destructor sets it back to null.
NewSMSNotifyHdlr* gShared = nullptr;

// Where windows cannot be placed by the program, the panel goes inside the
// phone's window.
std::optional<bool>& placementOverride()
{
    // Unset, the platform decides; once set, this value wins until it is reset with an empty
    // optional.
    static std::optional<bool> value;
    return value;
}

bool placesWindowsFreely()
{
    if (placementOverride())
        return *placementOverride();
    // A prefix test, so variants such as "wayland-egl" count as Wayland too.
    return !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

QString key(const char* name)
{
    return QLatin1String(name);
}

} // namespace

NewSMSNotifyPanel::NewSMSNotifyPanel(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus)
    , clickTimer_([this] { Q_EMIT statusActivate(); })
{
    setObjectName(QStringLiteral("OrganizerNewSMSNotifyPanel"));
    // Lets the corners outside the rounded rectangle of paintEvent show what lies behind the
    // panel.
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
}

void NewSMSNotifyPanel::mouseReleaseEvent(QMouseEvent* event)
{
    // The release also arrives here when the button was pressed inside and let go outside; the
    // rect test makes that a cancelled click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        clickTimer_.start(0.12);
    QWidget::mouseReleaseEvent(event);
}

void NewSMSNotifyPanel::closeEvent(QCloseEvent* event)
{
    // The panel fades out on its own; it never closes at once.
    event->ignore();
    // startClosing is connected to this and runs the fade that ends in hiding the panel.
    Q_EMIT closeRequested();
}

void NewSMSNotifyPanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // Half a pixel is taken off each side: a 320 by 96 panel is filled from 0.5 to 319.5 and from
    // 0.5 to 95.5, so the antialiased edge stays inside the widget.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    painter.fillPath(path, QColor(30, 30, 30, 220));
}

NewSMSNotifyHdlr::NewSMSNotifyHdlr()
    : fadeInTimer_([this] { fadeIn(); })
    , fadeOutTimer_([this] { fadeOut(); })
    , closeTimer_([this] { closeCheck(); })
{
    buildPanel();
}

// Runs from the constructor and again from doOpen after the panel was destroyed with its parent
// window. The label and button members are plain pointers to children of the panel, so they are
// valid only while panel_ is not null, and this method renews them together.
void NewSMSNotifyHdlr::buildPanel()
{
    panel_ = new NewSMSNotifyPanel;
    panel_->resize(320, 96);
    auto* layout = new QHBoxLayout(panel_);
    layout->setContentsMargins(10, 10, 10, 10);
    addrImage_ = new QLabel(panel_);
    addrImage_->setObjectName(QStringLiteral("addrImage"));
    addrImage_->setFixedSize(64, 64);
    addrImage_->setScaledContents(true);
    layout->addWidget(addrImage_, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    addrText_ = new QLabel(panel_);
    addrText_->setObjectName(QStringLiteral("addrText"));
    // Address and message come from outside, so markup in them is shown as typed and not rendered.
    addrText_->setTextFormat(Qt::PlainText);
    addrText_->setStyleSheet(QStringLiteral("color: white; font-weight: bold;"));
    smsMessage_ = new QLabel(panel_);
    smsMessage_->setObjectName(QStringLiteral("smsMessage"));
    smsMessage_->setTextFormat(Qt::PlainText);
    smsMessage_->setWordWrap(true);
    smsMessage_->setStyleSheet(QStringLiteral("color: white;"));
    texts->addWidget(addrText_);
    texts->addWidget(smsMessage_, 1);
    layout->addLayout(texts, 1);
    // The message sign breathes: its button fades a rounded glow behind it
    // in and out.
    auto* glow = new FooterToolBarView(panel_);
    glow->setObjectName(QStringLiteral("pulsGlow"));
    // 30 pixels less a margin of 3 on both sides leaves exactly the 24 of the button inside.
    glow->setFixedSize(30, 30);
    glow->setDrawType(FooterToolBarView::FillColor);
    glow->setFillColor(QColor(120, 170, 255));
    glow->setDrawFrame(false);
    glow->setDrawOval(8);
    auto* glowLayout = new QVBoxLayout(glow);
    glowLayout->setContentsMargins(3, 3, 3, 3);
    pulsAnimate_ = new PulsingCenterButton(glow);
    pulsAnimate_->setObjectName(QStringLiteral("pulsAnimate"));
    pulsAnimate_->setFixedSize(24, 24);
    pulsAnimate_->setFlat(true);
    pulsAnimate_->setFocusPolicy(Qt::NoFocus);
    // The whole panel is one click.
    pulsAnimate_->setAttribute(Qt::WA_TransparentForMouseEvents);
    pulsAnimate_->setIcon(
        QIcon(QPixmap::fromImage(platform::gui::image(QStringLiteral("program"), QStringLiteral("SMS")))));
    pulsAnimate_->setIconSize(QSize(20, 20));
    pulsAnimate_->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"));
    pulsAnimate_->setHighliteFooter(glow);
    pulsAnimate_->awakeFromNib();
    // Stays hidden until doOpen starts a showing; startClosing hides it again.
    pulsAnimate_->hide();
    glowLayout->addWidget(pulsAnimate_);
    layout->addWidget(glow, 0, Qt::AlignBottom);
    // Connections end with the panel they belong to, so a rebuilt panel needs them made anew here.
    connect(panel_, &NewSMSNotifyPanel::statusActivate, this, &NewSMSNotifyHdlr::statusActivate);
    connect(panel_, &NewSMSNotifyPanel::closeRequested, this, &NewSMSNotifyHdlr::startClosing);
}

NewSMSNotifyHdlr::~NewSMSNotifyHdlr()
{
    if (gShared == this)
        gShared = nullptr;
    // The message window can outlive the handler and must not keep it as its event filter.
    if (messageWindow_)
        messageWindow_->removeEventFilter(this);
    delete panel_;
}

NewSMSNotifyHdlr* NewSMSNotifyHdlr::shared()
{
    return gShared;
}

void NewSMSNotifyHdlr::releaseShared()
{
    // Deleting null does nothing, so this may be called without a handler. The destructor clears
    // gShared, and the next open starts afresh.
    delete gShared;
}

bool NewSMSNotifyHdlr::openNewSMSNotifyHdlr(const QVariantMap& description, DeviceWindowController* window)
{
    if (!gShared)
        gShared = new NewSMSNotifyHdlr;
    gShared->doOpen(description, window);
    return isNewSMSNotifyPanelOpen();
}

bool NewSMSNotifyHdlr::isNewSMSNotifyPanelOpen()
{
    return gShared && gShared->isOpen();
}

void NewSMSNotifyHdlr::installPanelMaker()
{
    devicewindowmakers::makers().openNewSMSPanel = [](const QVariantMap& info, DeviceWindowController& window) {
        openNewSMSNotifyHdlr(info, &window);
    };
}

bool NewSMSNotifyHdlr::isOpen() const
{
    // Also true while the panel is still fading out, as it is hidden only at the end of the fade.
    return panel_ && panel_->isVisible();
}

void NewSMSNotifyHdlr::place(QWidget* phoneWindow)
{
    if (!placesWindowsFreely() && phoneWindow) {
        // Shown as a child at the top right of the phone's window.
        if (panel_->parentWidget() != phoneWindow) {
            // Qt::Widget drops the tool window flags, making the panel a plain child. setParent
            // also hides it, so doOpen finds it not open and goes on to show it again.
            panel_->setParent(phoneWindow, Qt::Widget);
            panel_->setAutoFillBackground(false);
        }
        // In a window 800 wide the 320 wide panel goes to x = 800 - 320 - 8 = 472.
        panel_->move(phoneWindow->width() - panel_->width() - 8, 8);
        return;
    }
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    // QRect::right() is left + width - 1, hence the + 1: on an area from 0 with width 1920 it is
    // 1919, and the panel starts at 1600.
    panel_->move(area.right() + 1 - panel_->width(), area.top());
}

void NewSMSNotifyHdlr::setPlacesWindowsFreely(std::optional<bool> freely)
{
    placementOverride() = freely;
}

void NewSMSNotifyHdlr::doOpen(const QVariantMap& description, DeviceWindowController* window)
{
    // A panel shown inside a phone's window goes with that window.
    if (!panel_)
        buildPanel();
    QObject* messageWindow = description.value(key(devicewindowkeys::kSMSMsgWindowKey)).value<QObject*>();
    place(qobject_cast<QWidget*>(messageWindow));
    // Each message pushes the deadline on, also when the panel is already showing: opened at 100.0
    // it lasts until 123.4, and a message at 110.0 makes that 133.4.
    closeTime_ = platform::Clock::instance().now() + kShowSeconds;

    QImage image = description.value(key(devicewindowkeys::kSMSImageKey)).value<QImage>();
    if (image.isNull())
        image = QApplication::windowIcon().pixmap(64, 64).toImage();
    if (image.isNull()) {
        // A program without icon still shows a picture.
        image = QImage(64, 64, QImage::Format_ARGB32);
        image.fill(QColor(90, 140, 200));
    }
    addrImage_->setPixmap(QPixmap::fromImage(image));
    addrText_->setText(description.value(key(devicewindowkeys::kSMSAddrLabelKey)).toString());
    smsMessage_->setText(description.value(key(devicewindowkeys::kSMSMsgTextKey)).toString());
    // Kept for statusActivate, which hands it to the device window on a click.
    smsDict_ = description;
    deviceWindow_ = window;
    // A further message for the same window keeps the filter and the connection it has, so they
    // are not installed twice.
    if (messageWindow_ != messageWindow) {
        if (messageWindow_)
            messageWindow_->removeEventFilter(this);
        messageWindow_ = messageWindow;
        if (messageWindow_) {
            messageWindow_->installEventFilter(this);
            // A deadline of 0 has passed at any positive clock time, so the next closeCheck starts
            // the fade-out.
            connect(messageWindow_, &QObject::destroyed, this, [this] { closeTime_ = 0; });
        }
    }

    // A panel that is up or still fading in has its new content and deadline by now. One that is
    // fading out goes on below and starts again from transparent.
    if (isOpen() && !fadeOutTimer_.isActive())
        return;
    fadeOutTimer_.stop();
    panel_->setWindowOpacity(0.0);
    panel_->show();
    panel_->raise();
    fadeInTimer_.start(kFadeInterval, true);
    closeTimer_.start(kCloseCheckInterval, true);
    pulsAnimate_->setAllowTracking(false);
    pulsAnimate_->setAnimateOffset(kPulseOffset);
    pulsAnimate_->show();
}

void NewSMSNotifyHdlr::fadeIn()
{
    if (!panel_) {
        fadeInTimer_.stop();
        fadeOutTimer_.stop();
        return;
    }
    // A true answer ends the fade. From 0 to 1 in steps of 0.1, one each 0.04 s, takes about 0.4
    // s.
    if (smspanels::stepPanelOpacity(*panel_, kFadeInStep))
        fadeInTimer_.stop();
}

void NewSMSNotifyHdlr::closeCheck()
{
    // Checked every 0.5 s, so the fade-out can start up to half a second after the deadline.
    if (platform::Clock::instance().now() <= closeTime_)
        return;
    closeTimer_.stop();
    startClosing();
    // With the description gone, a click during the fade-out does nothing in statusActivate.
    smsDict_.clear();
}

void NewSMSNotifyHdlr::startClosing()
{
    if (!panel_) {
        fadeInTimer_.stop();
        fadeOutTimer_.stop();
        return;
    }
    // Both fades change the same opacity; left running, the fade-in would work against the
    // fade-out.
    fadeInTimer_.stop();
    pulsAnimate_->hide();
    if (!fadeOutTimer_.isActive())
        fadeOutTimer_.start(kFadeInterval, true);
}

void NewSMSNotifyHdlr::fadeOut()
{
    if (!panel_) {
        fadeInTimer_.stop();
        fadeOutTimer_.stop();
        return;
    }
    // Steps of 0.2 make fading out about twice as fast as fading in, some 0.2 s from full opacity.
    if (smspanels::stepPanelOpacity(*panel_, -kFadeOutStep)) {
        fadeOutTimer_.stop();
        // After a close request the deadline check is still running; it must not start another
        // fade on the hidden panel.
        closeTimer_.stop();
        panel_->hide();
    }
}

void NewSMSNotifyHdlr::statusActivate()
{
    if (smsDict_.isEmpty())
        return;
    // closeCheck waits until the clock is past this value, so the panel goes at one of its next
    // checks. This holds even when the device window no longer exists.
    closeTime_ = platform::Clock::instance().now();
    if (deviceWindow_)
        deviceWindow_->showNewSMSFromStatus(smsDict_);
}

bool NewSMSNotifyHdlr::eventFilter(QObject* watched, QEvent* event)
{
    // The close is only noted; the event goes on and the window closes as usual.
    if (watched == messageWindow_ && event->type() == QEvent::Close)
        closeTime_ = 0;
    return QObject::eventFilter(watched, event);
}
