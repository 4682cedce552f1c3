#pragma once

#include "platform/Clock.h"

#include <QObject>
#include <QPointer>
#include <QVariantMap>
#include <QWidget>

#include <optional>

class DeviceWindowController;
class PulsingCenterButton;
class QLabel;

// The floating panel that announces a received message; a click in it asks
// its handler to show the message (0.12 s later, as the click settles).
class NewSMSNotifyPanel : public QWidget {
    Q_OBJECT
public:
    explicit NewSMSNotifyPanel(QWidget* parent = nullptr);
Q_SIGNALS:
    void statusActivate();
    void closeRequested();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    platform::Timer clickTimer_;
};

// Shows newly received messages in one shared panel at the top right of
// the screen: it fades in, stays 23.4 s after the last message and fades
// out; a new message while it shows only changes its content and deadline.
// A click shows the message in its phone's window; closing that window ends
// the panel. Where windows cannot be placed freely (Wayland) the panel shows
// inside the phone's window instead.
class NewSMSNotifyHdlr : public QObject {
    Q_OBJECT
public:
    static constexpr double kShowSeconds = 23.4;
    static constexpr double kFadeInterval = 0.04;
    static constexpr double kFadeInStep = 0.1;
    static constexpr double kFadeOutStep = 0.2;
    static constexpr double kCloseCheckInterval = 0.5;
    static constexpr double kPulseOffset = 0.45;

    ~NewSMSNotifyHdlr() override;

    // Shows the description ("SMSImageKey", "SMSAddrLabelKey",
    // "SMSMsgTextKey", "SMSMsgWindowKey", "SMSMsgDragKey") for the window's
    // message; answers whether the panel is open.
    static bool openNewSMSNotifyHdlr(const QVariantMap& description, DeviceWindowController* window = nullptr);
    static bool isNewSMSNotifyPanelOpen();
    static NewSMSNotifyHdlr* shared();
    // Ends the shared handler (exit, tests).
    static void releaseShared();
    // Fills the device window's new-SMS panel maker with this panel.
    static void installPanelMaker();

    bool isOpen() const;
    void doOpen(const QVariantMap& description, DeviceWindowController* window);
    void statusActivate();
    void startClosing();

    NewSMSNotifyPanel* panel() const { return panel_; }
    // Tests: whether windows may be placed freely (unset: ask the platform).
    static void setPlacesWindowsFreely(std::optional<bool> freely);
    QLabel* addrImage() const { return addrImage_; }
    QLabel* addrText() const { return addrText_; }
    QLabel* smsMessage() const { return smsMessage_; }
    PulsingCenterButton* pulsAnimate() const { return pulsAnimate_; }
    double closeTime() const { return closeTime_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    NewSMSNotifyHdlr();
    void buildPanel();
    void closeCheck();
    void fadeIn();
    void fadeOut();
    void place(QWidget* phoneWindow);

    QPointer<NewSMSNotifyPanel> panel_;
    QLabel* addrImage_ = nullptr;
    QLabel* addrText_ = nullptr;
    QLabel* smsMessage_ = nullptr;
    PulsingCenterButton* pulsAnimate_ = nullptr;
    QVariantMap smsDict_;
    QPointer<DeviceWindowController> deviceWindow_;
    QPointer<QObject> messageWindow_;
    double closeTime_ = 0;
    platform::Timer fadeInTimer_;
    platform::Timer fadeOutTimer_;
    platform::Timer closeTimer_;
};
