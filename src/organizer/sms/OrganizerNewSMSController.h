#pragma once

#include "organizer/sms/AddrTokenField.h"
#include "organizer/sms/SMSToolBar.h"
#include "platform/Clock.h"

#include <QObject>
#include <QPointer>
#include <QVariantMap>
#include <QWidget>

#include <memory>

class AddrCollapsibleBox;
class ContactStore;
class DeviceWindowController;
class MFDevice;
class NewSMSNotify;
class QDialog;
class QLineEdit;
class QMessageBox;
class QPushButton;
class QToolBar;
class QVFeedBack;
class SLTMessageInputView;

// The compose window's own window: it only tells its controller that it goes.
class OrganizerNewSMSWindow : public QWidget {
    Q_OBJECT
public:
    explicit OrganizerNewSMSWindow(QWidget* parent = nullptr);
Q_SIGNALS:
    void windowWillClose();

protected:
    void closeEvent(QCloseEvent* event) override;
};

// Writes one short message to one or more recipients and sends it or hands
// it to the mailbox as a draft. The generic controller knows no phone: it
// sends nothing and allows neither parts nor special characters; the phone's
// controller (DorvantiNewSMS) fills those in. The controller belongs to its
// window and goes with it.
class OrganizerNewSMSController : public QObject {
    Q_OBJECT
public:
    // Seconds between a result and what follows it (sending, closing).
    static constexpr double kFollowUpDelay = 0.12;
    // Height of the expanded recipient box.
    static constexpr int kExpandedBoxHeight = 84;

    OrganizerNewSMSController(NewSMSNotify* notify, const ContactStore* store, QWidget* parent = nullptr);
    ~OrganizerNewSMSController() override;

    // The next value of the window counter shared by all compose windows.
    static int nextWindowNumber();
    static QString getSMSNibName() { return QStringLiteral("OrganizerNewSMS"); }

    OrganizerNewSMSWindow* window() const { return window_; }
    // Builds the window's content and applies draft or reply data, the stored
    // font and the spell-check state; showWindow() then shows it.
    void windowDidLoad();
    void showWindow();

    void setDraftData(const QVariantMap& draft);
    void setReplyData(const QVariantMap& reply);

    virtual bool doesDeviceHasSMS() const { return false; }
    virtual bool canDeviceUseSpecialChars() const { return false; }
    virtual bool canDeviceUseMultipart() const { return false; }
    virtual int getMaxPartThreshold() const { return 1; }
    virtual QString windowTitleText() const { return QStringLiteral("NewSMS"); }

    QVariantList getRecivers() const;
    QStringList getReciversNumber() const;
    // Whether every number names a line: it has a digit and no letter.
    static bool isDialableNumber(const QString& number);

    // Actions.
    void send_SMS();
    void saveAsDraft_SMS();
    void saveAsDraft_OK();
    void saveAsDraft_Cancel();
    void showAdresses();
    void openFontPanel();
    void expandBox(bool expanded);
    void enableFunctions(bool enabled);

    // The toolbar's items in order: the buttons ("SMS_Send", "SMS_Adresses",
    // "SMS_FontPanel", "SMS_SaveAsDraft") and spacing, as the user arranged
    // them; kept in the defaults under "SMSToolBar_V3" (see SMSToolBar).
    static QString toolBarKey() { return SMSToolBar::defaultsKey(); }
    static QStringList defaultToolBarItems();
    QStringList shownToolBarItems() const;
    // Hiding takes a button out, showing puts it back where the default set
    // has it.
    void setToolBarItemShown(const QString& identifier, bool shown);

    // The text as it goes to the phone: a single blank for no text.
    QString textToSend() const;

    AddrTokenField* addressTokens() const { return addressTokens_; }
    AddrTokenField* reciverToken() const { return reciverToken_; }
    SLTMessageInputView* messageInput() const { return messageInput_; }
    AddrCollapsibleBox* reciverBox() const { return reciverBox_; }
    QToolBar* toolBar() const { return toolBar_; }
    // What arranges the toolbar; null until windowDidLoad().
    SMSToolBar* smsToolBar() const { return smsToolBar_; }
    QDialog* saveDraftWindow() const { return saveDraftWindow_; }
    QLineEdit* saveDraftTextField() const { return saveDraftTextField_; }
    // The sheet on show (named by its title key), or null.
    QMessageBox* currentSheet() const { return sheet_; }

    // The end of the send job: 0 hands the sent copy to the mailbox and
    // closes the window; anything else brings the window back.
    void sendEnded(int code);

    // User-defaults keys.
    static QString fontAttributesKey() { return QStringLiteral("SMSFontAttributes"); }
    static QString spellCheckAttributesKey() { return QStringLiteral("SMSSpellCheckAttributes"); }
    // Encodes a font and colour for the defaults, and decodes them; decoding
    // answers false for anything that is not such a record.
    static QVariantMap encodeFontAttributes(const QFont& font, const QColor& color);
    static bool decodeFontAttributes(const QVariant& stored, QFont* font, QColor* color);

protected:
    // Sends to numbers; the generic controller sends nothing.
    virtual void doSendSMS(const QStringList& numbers) { (void)numbers; }
    // Follows a queued send job until its end.
    void followSendJob(const std::shared_ptr<QVFeedBack>& job);
    void showSheet(const QString& titleKey, const QString& text, const QString& defaultKey,
                   const QString& otherKey = QString(), std::function<void()> onDefault = {});
    NewSMSNotify* notify() const { return notify_; }
    void closeLater();

private:
    // A recipient of a draft or reply shown by its number while the address
    // book's first read is under way: the token shown, and what names it.
    struct Unnamed {
        AdressTokenPtr shown;
        QVariantMap record;   // a draft's recipient record
        QString number;       // a reply's number
    };
    bool peopleReady() const;
    // The recipient as the address book knows it; null for nobody known.
    AdressTokenPtr namedToken(const Unnamed& recipient) const;
    // The first read is in: the recipients shown by number get their names.
    void nameRecipients();
    void buildWindow();
    void buildToolBar();
    void applyStoredFont();
    void storeFont();
    void saveDraftEnded(int code);
    void windowWillClose();
    void noMoreCharacters();

    NewSMSNotify* notify_ = nullptr;
    const ContactStore* store_ = nullptr;
    QVariantMap draftData_;
    QVariantMap replyData_;
    OrganizerNewSMSWindow* window_ = nullptr;
    QToolBar* toolBar_ = nullptr;
    QPointer<SMSToolBar> smsToolBar_;
    QPushButton* sendSMSBtn_ = nullptr;
    QPushButton* saveDraftSMSBtn_ = nullptr;
    QPushButton* openAdressSMSBtn_ = nullptr;
    QPushButton* openFontPanelSMSBtn_ = nullptr;
    QPushButton* reciverBoxArrow_ = nullptr;
    AddrCollapsibleBox* reciverBox_ = nullptr;
    AddrTokenField* addressTokens_ = nullptr;
    AddrTokenField* reciverToken_ = nullptr;
    SLTMessageInputView* messageInput_ = nullptr;
    QDialog* saveDraftWindow_ = nullptr;
    QLineEdit* saveDraftTextField_ = nullptr;
    QPointer<QMessageBox> sheet_;
    std::shared_ptr<QVFeedBack> sendJob_;
    QStringList pendingNumbers_;
    QList<Unnamed> unnamed_;
    platform::Timer sendTimer_;
    platform::Timer closeTimer_;
    bool windowClosed_ = false;
};

// The compose window of a phone: the phone's abilities, the warning
// threshold and the send job.
class DorvantiNewSMS : public OrganizerNewSMSController {
    Q_OBJECT
public:
    DorvantiNewSMS(MFDevice* device, DeviceWindowController* deviceWindow, NewSMSNotify* notify,
                   const ContactStore* store, QWidget* parent = nullptr);

    // The three ways the mailbox opens a compose window; each answers the
    // shown window.
    static DorvantiNewSMS* newOrganizerNewSMSController(MFDevice* device, DeviceWindowController* deviceWindow,
                                                        NewSMSNotify* notify, const ContactStore* store);
    static DorvantiNewSMS* newOrganizerDraftSMSController(MFDevice* device, DeviceWindowController* deviceWindow,
                                                          const QVariantMap& draftData, NewSMSNotify* notify,
                                                          const ContactStore* store);
    static DorvantiNewSMS* newOrganizerReplySMSController(MFDevice* device, DeviceWindowController* deviceWindow,
                                                          const QVariantMap& replyData, NewSMSNotify* notify,
                                                          const ContactStore* store);
    // Fills the mailbox's compose makers with these (people from store).
    static void installComposeMakers(const ContactStore* store);

    bool doesDeviceHasSMS() const override;
    bool canDeviceUseSpecialChars() const override;
    bool canDeviceUseMultipart() const override;
    int getMaxPartThreshold() const override;
    QString windowTitleText() const override { return title_; }

protected:
    void doSendSMS(const QStringList& numbers) override;
    // Queues the send job on the phone and shows it in the window's job
    // list; answers the job, or null when it could not be queued.
    virtual std::shared_ptr<QVFeedBack> queueSendJob(const QString& text, const QStringList& numbers, bool specialChars,
                                                     int partCount);

private:
    void applyDevice();
    QString sendSMSSetting() const;

    MFDevice* device_ = nullptr;
    DeviceWindowController* deviceWindow_ = nullptr;
    QString title_;
};
