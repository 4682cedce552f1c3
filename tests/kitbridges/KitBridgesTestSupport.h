/*
 * Stands in for both ends of a kit bridge, so a bridge can be driven without a real phone. A fake
 * phone supplies the connection type, link and protocol, and fake kits write each request into a
 * FakeKitState that the test shares with them. The fakes never answer by themselves: a test takes
 * the callback kept in that state and calls it as the kit would, and the receivers turn what the
 * bridge passes on into text lines. For runs against the simulator, the same receivers are used
 * with a phone that gammu can reach as well.
 */
#pragma once

#include "device/MFDeviceInfo.h"
#include "foundation/NamedLog.h"
#include "kitbridges/BridgeKits.h"
#include "kitbridges/OrganizerAsyncReceiver.h"
#include "kitbridges/SMSAsyncDeleteMsg.h"
#include "kitbridges/SMSAsyncReceiver.h"
#include "kitbridges/SMSAsyncSenderMsg.h"
#include "links/MFDeviceLinkOwner.h"

#include "GammuRunner.h"
#include "PhoneSimulator.h"

#include <QFile>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

namespace bridgetest {

// A phone as the bridges see it: its connection type, link settings and SMS
// protocol ("family" or "family/organizer family").
class BridgeTestPhone : public MFDeviceLinkOwner {
public:
    // The one link string is stored under both keys, so the same argument takes a Bluetooth
    // address or a tty path. The default serves tests that don't care about the link.
    BridgeTestPhone(const QString& connType, const QString& protocol, const QString& link = QStringLiteral("link"))
        : _type(connType)
        , _dict(std::make_shared<QVariantMap>(
              QVariantMap{{QStringLiteral("BT.BT_Address"), link}, {QStringLiteral("USB.PortName"), link}}))
        , _info(_dict, QVariantMap{{QStringLiteral("Dorvanti.SMSProtocol"), protocol}}, nullptr, false)
    {
    }
    // There is no device object behind this phone, so a bridge has to get by with linkDeviceInfo()
    // and connType().
    MFDevice* linkDevice() override { return nullptr; }
    const MFDeviceInfo* linkDeviceInfo() const override { return &_info; }
    QString connType() const override { return _type; }
    void registerConnection(const QString&, const QVariantMap&) override { }

private:
    QString _type;
    // Must stay declared before _info, which is constructed from it; members are initialised in
    // declaration order, whatever the initialiser list says.
    std::shared_ptr<QVariantMap> _dict;
    MFDeviceInfo _info;
};

// What a fake kit was asked (an emptied callback is not listed), and whether its callback was cleared before it went.
struct FakeKitState {
    QStringList calls;
    // Untyped so that one state serves SMS and organizer kits alike. It has to be cast back to
    // exactly the callback type that was stored, which is why a state must not be shared between
    // the two kinds of kit at once.
    void* callback = nullptr;
    // Makes startReading, removeMessages and sendTextMessage of the SMS kit return false. The
    // refused call is still listed in calls. The organizer kit has no call that returns a result
    // and ignores this.
    bool refuse = false;
    bool gone = false;
    bool callbackClearedWhenGone = false;
    // The argument of the latest removeMessages call; a further call replaces it.
    QVariantList removed;
};

class FakeSmsKit : public SmsBridgeKit {
public:
    // The state is shared and not owned alone, so the test can still read it after the bridge has
    // destroyed the kit.
    explicit FakeSmsKit(std::shared_ptr<FakeKitState> state) : s(std::move(state)) { }
    ~FakeSmsKit() override
    {
        // Records the callback as it is at this moment: a bridge that lets its kit go without
        // first calling setCallback(nullptr) leaves callbackClearedWhenGone false.
        s->gone = true;
        s->callbackClearedWhenGone = s->callback == nullptr;
    }
    smsKitAsync* callback() const { return static_cast<smsKitAsync*>(s->callback); }
    void setCallback(smsKitAsync* c) override
    {
        s->callback = c;
        if (c)
            s->calls << QStringLiteral("setCallback");
    }
    void setAddressString(const QString& a) override { s->calls << QStringLiteral("setAddressString:") + a; }
    void setFilename(const QString& p) override { s->calls << QStringLiteral("setFilename:") + p; }
    void setFamily(const QString& f) override { s->calls << QStringLiteral("setFamily:") + f; }
    // The comma operator lists the call first and then yields the result, so refuse = true gives
    // false with "startReading" recorded.
    bool startReading() override { return s->calls << QStringLiteral("startReading"), !s->refuse; }
    bool removeMessages(const QVariantList& m) override
    {
        s->removed = m;
        return s->calls << QStringLiteral("removeMessages"), !s->refuse;
    }
    // Just the text is recorded; the list and the flag are dropped, so a test can't check them
    // through calls.
    bool sendTextMessage(const QString& t, const QVariantList&, bool) override
    {
        return s->calls << QStringLiteral("sendTextMessage:") + t, !s->refuse;
    }
    void fullStop() override { s->calls << QStringLiteral("fullStop"); }
    void abortActionAsync() override { s->calls << QStringLiteral("abortActionAsync"); }
    std::shared_ptr<FakeKitState> s;
};

// Organizer requests return nothing, so success or failure reaches the bridge through the callback
// alone. The maps handed to the two write calls are not recorded.
class FakeOrganizerKit : public OrganizerBridgeKit {
public:
    explicit FakeOrganizerKit(std::shared_ptr<FakeKitState> state) : s(std::move(state)) { }
    ~FakeOrganizerKit() override
    {
        s->gone = true;
        s->callbackClearedWhenGone = s->callback == nullptr;
    }
    void setCallback(organizerKitAsync* c) override
    {
        s->callback = c;
        if (c)
            s->calls << QStringLiteral("setCallback");
    }
    void setAddressString(const QString& a) override { s->calls << QStringLiteral("setAddressString:") + a; }
    void setFilename(const QString& p) override { s->calls << QStringLiteral("setFilename:") + p; }
    void setFamily(const QString& f) override { s->calls << QStringLiteral("setFamily:") + f; }
    void getPhonebookEntries() override { s->calls << QStringLiteral("getPhonebookEntries"); }
    void writePhonebookEntries(const QVariantMap&) override { s->calls << QStringLiteral("writePhonebookEntries"); }
    void getCalendarEntries() override { s->calls << QStringLiteral("getCalendarEntries"); }
    void writeCalendarEntries(const QVariantMap&) override { s->calls << QStringLiteral("writeCalendarEntries"); }
    void getTasks() override { s->calls << QStringLiteral("getTasks"); }
    void fullStop() override { s->calls << QStringLiteral("fullStop"); }
    void abortActionAsync() override { s->calls << QStringLiteral("abortActionAsync"); }
    std::shared_ptr<FakeKitState> s;
};

// Test receivers: each call as a line, in order.
struct SmsReadReceiver : SMSAsyncReceiver {
    QStringList events;
    // Optional hook, run after the line is added, so it already finds the new line in events.
    std::function<void()> onReceived;
    void smsReceived(SMSAsyncBridge*, int status) override
    {
        events << QStringLiteral("received:%1").arg(status);
        if (onReceived)
            onReceived();
    }
    void displayProgress(int value) override { events << QStringLiteral("progress:%1").arg(value); }
    void displayPercent(int percent) override { events << QStringLiteral("percent:%1").arg(percent); }
};

struct SmsDeleteReceiver : SMSAsyncDeleteMsg {
    QStringList events;
    // The fractions are kept apart from the lines, so events can be compared as exact text and the
    // floats on their own.
    QList<float> fractions;
    std::function<void()> onFinished;
    void smsMessageDeleted(SMSAsyncDeleter*, const QVariantMap&, const QString& box, float prozDone) override
    {
        fractions << prozDone;
        events << QStringLiteral("deleted:") + box;
    }
    void smsMessageDeletingFinished(SMSAsyncDeleter*, int code) override
    {
        events << QStringLiteral("finished:%1").arg(code);
        if (onFinished)
            onFinished();
    }
};

struct SmsSendReceiver : SMSAsyncSenderMsg {
    QStringList events;
    QList<float> fractions;
    std::function<void()> onFinished;
    void smsMessagePartSent(SMSAsyncSender*, float prozDone) override { fractions << prozDone; }
    void smsSendTextMessageFinished(SMSAsyncSender*, int code) override
    {
        events << QStringLiteral("finished:%1").arg(code);
        if (onFinished)
            onFinished();
    }
};

struct OrganizerReceiver : OrganizerAsyncReceiver {
    QStringList events;
    // The mapping from the latest written callback. It is empty before the first one and also
    // after a write that reported no mapping, so look at events to tell the two apart.
    std::optional<QVariantMap> mapping;
    std::function<void()> onFinal;
    // Takes the final callbacks. The line is added before the hook runs, because the hook may drop
    // the last reference to the bridge that is calling.
    void note(const QString& line)
    {
        events << line;
        if (onFinal)
            onFinal();
    }
    void phoneBookReceived(OrganizerAsyncBridge*, int s) override
    {
        note(QStringLiteral("phoneBookReceived:%1").arg(s));
    }
    void phoneBookWritten(OrganizerAsyncBridge*, int s, const std::optional<QVariantMap>& m) override
    {
        mapping = m;
        note(QStringLiteral("phoneBookWritten:%1").arg(s));
    }
    void calendarReceived(OrganizerAsyncBridge*, int s) override { note(QStringLiteral("calendarReceived:%1").arg(s)); }
    void calendarWritten(OrganizerAsyncBridge*, int s, const std::optional<QVariantMap>& m) override
    {
        mapping = m;
        note(QStringLiteral("calendarWritten:%1").arg(s));
    }
    void tasksReceived(OrganizerAsyncBridge*, int s) override { note(QStringLiteral("tasksReceived:%1").arg(s)); }
    void tasksWritten(OrganizerAsyncBridge*, int s, const std::optional<QVariantMap>& m) override
    {
        mapping = m;
        note(QStringLiteral("tasksWritten:%1").arg(s));
    }
    // Progress and percent go straight into events and not through note(), otherwise onFinal would
    // fire before the operation has ended.
    void displayProgress(int value) override { events << QStringLiteral("progress:%1").arg(value); }
    void displayPercent(int percent) override { events << QStringLiteral("percent:%1").arg(percent); }
};

// Opens the logs the bridges write, "Conn" and "XT".
inline void openBridgeLogs()
{
    QVLogCreateAndOpen(QStringLiteral("Conn"));
    QVLogCreateAndOpen(QStringLiteral("XT"));
}

// The text of a named log (opened on first use).
inline QString namedLogText(const char* name)
{
    // A log that can't be read gives an empty string, so a test looking for a line fails at its
    // own check.
    const QString log = QString::fromLatin1(name);
    QVLogCreateAndOpen(log);
    QFile file(QVPathForLogFile(log + QStringLiteral(".log")));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

// An LG phone on phonesim's tty, and gammu set up for the same tty.
struct LgPhoneWithGammu {
    static bool haveGammu() { return !QStandardPaths::findExecutable(QStringLiteral("gammu")).isEmpty(); }
    // The order of the members below matters: config is written into dir and names the tty that
    // sim has once started, so dir, sim and started must be initialised before it. On destruction
    // the order is reversed and the directory goes last. A failed start shows in started, which
    // the test has to check.
    LgPhoneWithGammu()
        : sim(*phonesim::PhoneProfile::named(QStringLiteral("lg")))
        , started(sim.start())
        , config(testing_support::writeGammuConfig(dir.path(), sim.slavePath()))
    {
    }
    QTemporaryDir dir;
    phonesim::PhoneSimulator sim;
    bool started;
    QString config;
};

} // namespace bridgetest
