/*
 * Runs the compose window for a text message: it builds the window from a form, fills it from a
 * draft or reply record, and sends the message or saves it as a draft. Sending goes from send_SMS
 * through a short timer to the phone subclass, which queues a job; the base class follows that job
 * with the window hidden, then closes it or shows it again with the reason. The notify_ object
 * hears of the start and end of a send and receives the sent copy or the draft. A new controller
 * needs its data first, then windowDidLoad, then showWindow, as openCompose does. The window owns
 * the controller, so closing the window ends both.
 */
#include "organizer/sms/OrganizerNewSMSController.h"

#include "device/MFDeviceInfo.h"
#include "devicewindow/DeviceWindowController.h"
#include "devicewindow/DorvantiWindow.h"
#include "foundation/FormattingUtil.h"
#include "jobs/JobCodes.h"
#include "jobs/JobNames.h"
#include "jobs/QVFeedBack.h"
#include "kestrova/views/SLTMessageInputView.h"
#include "organizer/OrganizerLog.h"
#include "organizer/contacts/ContactStore.h"
#include "organizer/sms/AddrCollapsibleBox.h"
#include "organizer/sms/NewSMSNotify.h"
#include "organizer/sms/OrganizerAddressBookPanel.h"
#include "organizer/sms/SMSComposeMakers.h"
#include "organizer/sms/SMSSpellChecker.h"
#include "organizer/sms/SMSToolBar.h"
#include "phone/MFDevice.h"
#include "phonejobs/ActionSMSKitSend.h"
#include "platform/Localization.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "platform/gui/Animation.h"
#include "platform/gui/Interface.h"
#include "platform/gui/PlainText.h"
#include "syncmodel/SmsRecordKeys.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFontDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QShortcut>
#include <QTextEdit>
#include <QToolBar>
#include <QVBoxLayout>

namespace {

// Counts the compose windows opened in this run. It only goes up, so the first window gets 1 and a
// number is not used again after its window has closed.
int gWindowCounter = 0;

QString text(const char* key)
{
    return platform::localizedString(QLatin1String(key));
}

QString key(const char* name)
{
    return QLatin1String(name);
}

// The classes the compose form promotes, registered once.
void registerComposeWidgetClasses()
{
    static const bool registered = [] {
        platform::gui::registerWidgetClass(QStringLiteral("AddrCollapsibleBox"),
                                           [](QWidget* parent) { return new AddrCollapsibleBox(parent); });
        platform::gui::registerWidgetClass(QStringLiteral("AddrTokenField"),
                                           [](QWidget* parent) { return new AddrTokenField(parent); });
        platform::gui::registerWidgetClass(QStringLiteral("SLTMessageInputView"),
                                           [](QWidget* parent) { return new SLTMessageInputView(parent); });
        return true;
    }();
    (void)registered;
}

} // namespace

// ---- Window

OrganizerNewSMSWindow::OrganizerNewSMSWindow(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("OrganizerNewSMS"));
}

// The signal goes out before the base class handles the event, so the controller can still read
// the spell-check setting from the input and drop its observers while the widgets exist.
void OrganizerNewSMSWindow::closeEvent(QCloseEvent* event)
{
    Q_EMIT windowWillClose();
    QWidget::closeEvent(event);
}

// ---- Controller

OrganizerNewSMSController::OrganizerNewSMSController(NewSMSNotify* notify, const ContactStore* store, QWidget* parent)
    : notify_(notify)
    , store_(store)
    , sendTimer_([this] { doSendSMS(pendingNumbers_); })
    , closeTimer_([this] { window_->close(); })
{
    window_ = new OrganizerNewSMSWindow(parent);
    window_->setAttribute(Qt::WA_DeleteOnClose);
    // Makes the window the owner: with WA_DeleteOnClose, closing it deletes the controller too.
    // Being parented before buildWindow adds widgets, the controller is the window's first child;
    // Qt deletes children in the order they were added, so the destructor can still read the
    // message input.
    setParent(window_);
    connect(window_, &OrganizerNewSMSWindow::windowWillClose, this, &OrganizerNewSMSController::windowWillClose);
    buildWindow();
    if (store_)
        connect(store_, &ContactStore::contactsChanged, this, &OrganizerNewSMSController::nameRecipients);
}

bool OrganizerNewSMSController::peopleReady() const
{
    // The window opens and takes input at once: recipients are looked up in
    // the address book only once its first read is in.
    return !store_ || !store_->firstReadPending();
}

// Looks a recipient up again once the address book is in. A reply carries a number, for which the
// best matching person is sought and that number selected; a draft carries a whole record, which
// the token resolves itself. Null means no person was found, and the caller then keeps the token
// it has.
AdressTokenPtr OrganizerNewSMSController::namedToken(const Unnamed& recipient) const
{
    if (!store_)
        return nullptr;
    if (!recipient.number.isEmpty()) {
        const ContactPersonPtr person = AdressToken::findBestPersonForNumber(*store_, recipient.number);
        if (!person)
            return nullptr;
        auto token = std::make_shared<AdressToken>(person);
        token->selectNamedNumber(recipient.number);
        return token;
    }
    auto token = std::make_shared<AdressToken>(recipient.record, store_);
    return token->person() ? token : nullptr;
}

// Runs on each change of the address book but has work only once: the list is emptied as it is
// taken, so later changes return at the first test. Both fields are walked because a reply shows
// the same token in each. Tokens are matched by pointer, not by number, so a recipient the user
// typed meanwhile is not touched.
void OrganizerNewSMSController::nameRecipients()
{
    if (unnamed_.isEmpty() || !peopleReady())
        return;
    const QList<Unnamed> unnamed = std::exchange(unnamed_, {});
    // Only the tokens still shown as they were made are replaced: one the
    // user removed stays removed.
    for (AddrTokenField* field : {addressTokens_, reciverToken_}) {
        QList<AdressTokenPtr> tokens = field->tokens();
        bool changed = false;
        for (AdressTokenPtr& token : tokens) {
            const auto made = std::find_if(unnamed.cbegin(), unnamed.cend(),
                                           [&token](const Unnamed& recipient) { return recipient.shown == token; });
            if (made == unnamed.cend())
                continue;
            if (AdressTokenPtr named = namedToken(*made)) {
                token = named;
                changed = true;
            }
        }
        if (changed)
            field->setTokens(tokens);
    }
}

// Saves the settings here if no close event did, which windowClosed_ tells. The observer and the
// job callback both capture this controller, so they are removed before it goes; a job still
// running then ends without calling into it.
OrganizerNewSMSController::~OrganizerNewSMSController()
{
    // A window that goes with its phone's window gets no close of its own.
    if (!windowClosed_)
        windowWillClose();
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    if (sendJob_)
        sendJob_->stopFeedBackNotification(this);
}

int OrganizerNewSMSController::nextWindowNumber()
{
    return ++gWindowCounter;
}

// Builds the widgets and their connections but fills in no message; windowDidLoad does that later.
// The constructor calls it, so what depends on the phone, such as multipart and special
// characters, waits until the subclass is complete.
void OrganizerNewSMSController::buildWindow()
{
    auto* layout = new QVBoxLayout(window_);
    toolBar_ = new QToolBar(window_);
    toolBar_->setObjectName(toolBarKey());
    layout->addWidget(toolBar_);

    // The form "OrganizerNewSMS": the recipient box (expanded it shows the
    // recipients, collapsed the 38-point row with the disclosure button; it
    // changes size on the platform clock, the layout giving the text what the
    // box leaves), the reply field, the text and the toolbar's buttons.
    registerComposeWidgetClasses();
    QWidget* form = platform::gui::loadInterface(QLatin1String(platform::gui::kProgramBundle), getSMSNibName(),
                                                 window_);
    layout->addWidget(form, 1);
    // A form that did not load leaves stand-ins, so the window still works.
    const auto outletOr = [form]<class T>(T*, const char* name, auto make) -> T* {
        if (T* found = platform::gui::outlet<T>(form, QLatin1String(name)))
            return found;
        T* made = make();
        made->setObjectName(QLatin1String(name));
        form->layout() ? form->layout()->addWidget(made) : void();
        return made;
    };
    reciverBox_ = outletOr(static_cast<AddrCollapsibleBox*>(nullptr), "reciverBox",
                           [form] { return new AddrCollapsibleBox(QRect(0, 0, 440, kExpandedBoxHeight), form); });
    reciverBoxArrow_ = outletOr(static_cast<QPushButton*>(nullptr), "reciverBoxArrow", [this] {
        auto* arrow = new QPushButton(reciverBox_);
        arrow->setCheckable(true);
        arrow->setChecked(true);
        return arrow;
    });
    addressTokens_ = outletOr(static_cast<AddrTokenField*>(nullptr), "addressTokens",
                              [this] { return new AddrTokenField(reciverBox_); });
    reciverToken_ = outletOr(static_cast<AddrTokenField*>(nullptr), "reciverToken",
                             [form] { return new AddrTokenField(form); });
    messageInput_ = outletOr(static_cast<SLTMessageInputView*>(nullptr), "messageInput", [form] {
        auto* input = new SLTMessageInputView(form);
        input->awakeFromNib();
        return input;
    });
    if (auto* toLabel = platform::gui::outlet<QLabel>(form, QStringLiteral("toLabel")))
        toLabel->setText(text("SMS_To"));
    reciverBox_->setAddressTokens(addressTokens_);
    reciverBox_->setMinimumHeight(kExpandedBoxHeight);
    reciverBox_->setMaximumHeight(kExpandedBoxHeight);
    connect(reciverBoxArrow_, &QPushButton::toggled, this, &OrganizerNewSMSController::expandBox);
    addressTokens_->setContactStore(store_);
    reciverToken_->setContactStore(store_);
    // The reply field only displays who gets the answer. The recipients that count are read from
    // addressTokens_, which setReplyData fills with the same token.
    reciverToken_->setReadOnly(true);

    // One name serves for the widget and its texts: "SMS_Send" finds the button and gives the keys
    // "SMS_Send_Lbl" for its label and "SMS_Send_Tip" for its tool tip. buildToolBar later uses
    // the object name to match buttons with toolbar items, so renaming one means renaming all of
    // these.
    const auto button = [form, &outletOr](const char* name) {
        QPushButton* found = outletOr(static_cast<QPushButton*>(nullptr), name,
                                      [form] { return new QPushButton(form); });
        const QString identifier = QLatin1String(name);
        found->setText(platform::localizedString(identifier + QStringLiteral("_Lbl")));
        found->setToolTip(platform::localizedString(identifier + QStringLiteral("_Tip")));
        found->setFlat(true);
        // Reached with Tab (after the text's options), not taken by a click:
        // a click leaves the focus in the text.
        found->setFocusPolicy(Qt::TabFocus);
        // A flat button draws no focus of its own.
        found->setStyleSheet(
            QStringLiteral("QPushButton:focus { border: 1px solid palette(highlight); border-radius: 3px; }"));
        return found;
    };
    sendSMSBtn_ = button("SMS_Send");
    openAdressSMSBtn_ = button("SMS_Adresses");
    openFontPanelSMSBtn_ = button("SMS_FontPanel");
    saveDraftSMSBtn_ = button("SMS_SaveAsDraft");
    connect(sendSMSBtn_, &QPushButton::clicked, this, &OrganizerNewSMSController::send_SMS);
    connect(openAdressSMSBtn_, &QPushButton::clicked, this, &OrganizerNewSMSController::showAdresses);
    connect(openFontPanelSMSBtn_, &QPushButton::clicked, this, &OrganizerNewSMSController::openFontPanel);
    connect(saveDraftSMSBtn_, &QPushButton::clicked, this, &OrganizerNewSMSController::saveAsDraft_SMS);

    // The draft-name sheet.
    saveDraftWindow_ = new QDialog(window_, Qt::Sheet);
    saveDraftWindow_->setObjectName(QStringLiteral("saveDraftWindow"));
    saveDraftWindow_->setWindowModality(Qt::WindowModal);
    auto* sheetLayout = new QVBoxLayout(saveDraftWindow_);
    sheetLayout->addWidget(new QLabel(text("SMSDraftName"), saveDraftWindow_));
    saveDraftTextField_ = new QLineEdit(saveDraftWindow_);
    saveDraftTextField_->setObjectName(QStringLiteral("saveDraftTextField"));
    sheetLayout->addWidget(saveDraftTextField_);
    auto* buttons = new QDialogButtonBox(saveDraftWindow_);
    QPushButton* ok = buttons->addButton(text("OK"), QDialogButtonBox::AcceptRole);
    QPushButton* cancel = buttons->addButton(text("Cancel"), QDialogButtonBox::RejectRole);
    ok->setDefault(true);
    // OK checks the name first; the sheet ends only through the controller.
    connect(ok, &QPushButton::clicked, this, &OrganizerNewSMSController::saveAsDraft_OK);
    connect(cancel, &QPushButton::clicked, this, &OrganizerNewSMSController::saveAsDraft_Cancel);
    // Whatever ends the sheet arrives here with its code: 1 from saveAsDraft_OK, 0 from Cancel or
    // the Escape key. The saving therefore hangs on the code and not on the button.
    connect(saveDraftWindow_, &QDialog::finished, this, &OrganizerNewSMSController::saveDraftEnded);
    sheetLayout->addWidget(buttons);

    // Qt tells the main Return key from the keypad's Enter key, so sending needs a shortcut for
    // each.
    auto* sendKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return), window_);
    connect(sendKey, &QShortcut::activated, this, &OrganizerNewSMSController::send_SMS);
    auto* sendKey2 = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Enter), window_);
    connect(sendKey2, &QShortcut::activated, this, &OrganizerNewSMSController::send_SMS);
    auto* draftKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_S), window_);
    connect(draftKey, &QShortcut::activated, this, &OrganizerNewSMSController::saveAsDraft_SMS);
    auto* fontKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_T), window_);
    connect(fontKey, &QShortcut::activated, this, &OrganizerNewSMSController::openFontPanel);
}

QStringList OrganizerNewSMSController::defaultToolBarItems()
{
    return SMSToolBarLayout::defaultItems();
}

// Needs the buttons from buildWindow, since it finds them by object name. The tab chain is built
// pair by pair: each widget is placed after the last one, which then moves on.
void OrganizerNewSMSController::buildToolBar()
{
    // The user arranges the items (the toolbar's menu and its customize
    // sheet); the arrangement is kept for every compose window.
    QHash<QString, QWidget*> buttons;
    for (QPushButton* button : {sendSMSBtn_, openAdressSMSBtn_, openFontPanelSMSBtn_, saveDraftSMSBtn_})
        buttons.insert(button->objectName(), button);
    smsToolBar_ = new SMSToolBar(toolBar_, buttons);
    // Tab goes round the window: the recipients, the text, its options,
    // then the toolbar's buttons, and back to the recipients.
    QWidget* last = messageInput_->getTextView();
    for (QWidget* option : messageInput_->findChildren<QAbstractButton*>())
        if (option->focusPolicy() & Qt::TabFocus) {
            QWidget::setTabOrder(last, option);
            last = option;
        }
    // The buttons in the toolbar's order (the user arranges it).
    for (const QString& item : shownToolBarItems())
        if (QWidget* button = buttons.value(item)) {
            QWidget::setTabOrder(last, button);
            last = button;
        }
}

QStringList OrganizerNewSMSController::shownToolBarItems() const
{
    return smsToolBar_ ? smsToolBar_->layout().items() : QStringList();
}

void OrganizerNewSMSController::setToolBarItemShown(const QString& identifier, bool shown)
{
    if (smsToolBar_)
        smsToolBar_->setItemShown(identifier, shown);
}

// Brings the window to its first state, then applies the draft or reply again. The second pass is
// needed: hiding the reply field and emptying the text undo what openCompose set before. For a
// draft, openCompose also calls setReplyData with an empty map, which clears the text, and only
// the call here puts the draft's text back.
void OrganizerNewSMSController::windowDidLoad()
{
    reciverToken_->hide();
    reciverToken_->setEnabled(false);
    messageInput_->setMessageText(QString());
    if (!draftData_.isEmpty())
        setDraftData(draftData_);
    if (!replyData_.isEmpty())
        setReplyData(replyData_);
    // Comes after the text, because it formats the characters already in the document, and before
    // the connection to storeFont below, so that loading the stored font does not write it back.
    applyStoredFont();
    installSMSSpellChecker(*messageInput_);
    messageInput_->setSpellCheckEnabled(platform::UserDefaults::standard().boolValue(spellCheckAttributesKey()));
    auto& center = platform::NotificationCenter::defaultCenter();
    // The observer is registered for this window's own text view, so a full message in another
    // compose window raises no sheet here. windowWillClose removes it.
    center.addObserver(this, kQVSMSKitMessageViewNoMoreCharactersAllowed, messageInput_->getTextView(),
                       [this](const platform::Notification&) { noMoreCharacters(); });
    connect(messageInput_->getTextView(), &QTextEdit::currentCharFormatChanged, this,
            [this](const QTextCharFormat&) { storeFont(); });
    buildToolBar();
    messageInput_->setSinglePart(!canDeviceUseMultipart());
    messageInput_->setSpecialCharsAllowed(canDeviceUseSpecialChars());
    // "[*]" is where the unsaved-changes mark shows; one in the text stays text.
    window_->setWindowTitle(windowTitleText().replace(QStringLiteral("[*]"), QStringLiteral("[*][*]"))
                            + QStringLiteral("[*]"));
}

// With a draft or a reply the focus goes straight to the text; a new message starts in the
// recipient field.
void OrganizerNewSMSController::showWindow()
{
    window_->resize(460, 420);
    window_->show();
    window_->raise();
    window_->activateWindow();
    if (!draftData_.isEmpty() || !replyData_.isEmpty())
        messageInput_->getTextView()->setFocus();
    else
        addressTokens_->setFocus();
}

// Can be called again for the same draft: it replaces the tokens and starts the list of unnamed
// recipients afresh, so nothing is doubled. It also replaces what a reply set before.
void OrganizerNewSMSController::setDraftData(const QVariantMap& draft)
{
    draftData_ = draft;
    unnamed_.clear();
    QList<AdressTokenPtr> tokens;
    for (const QVariant& reciver : draft.value(key(smsrecord::kReciptions)).toList()) {
        const QVariantMap record = reciver.toMap();
        // While the address book is still being read the token is made without it, and is kept
        // with its record and an empty number. The empty number is what sends namedToken down its
        // record branch later.
        tokens.append(std::make_shared<AdressToken>(record, peopleReady() ? store_ : nullptr));
        if (!peopleReady())
            unnamed_.append({tokens.last(), record, QString()});
    }
    addressTokens_->setTokens(tokens);
    // A record that doesn't carry this key leaves the input's own setting alone, rather than
    // switching special characters off.
    if (draft.contains(key(smsrecord::kSpecialChars)))
        messageInput_->setSpecialCharsEnabled(draft.value(key(smsrecord::kSpecialChars)).toBool());
    messageInput_->setMessageText(draft.value(key(smsrecord::kText)).toString());
}

// Without a number it sets only the text, and the recipient box stays in view. With one, the box
// gives way to the read-only reply field, since an answer has a fixed recipient.
void OrganizerNewSMSController::setReplyData(const QVariantMap& reply)
{
    replyData_ = reply;
    const QString number = reply.value(key(smsrecord::kNumber)).toString();
    if (!number.isEmpty()) {
        // Only an argument for the lookup, so it holds no shown token. If the book is ready but
        // knows no such person, a plain number token is used and not remembered, so a contact
        // added later does not rename it.
        const Unnamed recipient{nullptr, {}, number};
        AdressTokenPtr token = peopleReady() ? namedToken(recipient) : nullptr;
        if (!token)
            token = std::make_shared<AdressToken>(number);
        if (!peopleReady())
            unnamed_ = {{token, {}, number}};
        // Must be filled although its box is hidden: getRecivers and getReciversNumber read this
        // field and not the visible reply field, so without it a reply would have no recipient.
        addressTokens_->setTokens({token});
        reciverToken_->setTokens({token});
        reciverToken_->show();
        reciverToken_->setEnabled(true);
        reciverBox_->hide();
        reciverBoxArrow_->hide();
    }
    if (reply.contains(key(smsrecord::kSpecialChars)))
        messageInput_->setSpecialCharsEnabled(reply.value(key(smsrecord::kSpecialChars)).toBool());
    messageInput_->setMessageText(reply.value(key(smsrecord::kText)).toString());
}

QVariantList OrganizerNewSMSController::getRecivers() const
{
    QVariantList recivers;
    for (const AdressTokenPtr& token : addressTokens_->tokens())
        recivers.append(token->getReciver());
    return recivers;
}

// Leaves out tokens without a number, so the list can be shorter than that of getRecivers. The
// numbers go to the phone and into the part count, while getRecivers supplies the records kept
// with a draft or a sent copy.
QStringList OrganizerNewSMSController::getReciversNumber() const
{
    QStringList numbers;
    for (const AdressTokenPtr& token : addressTokens_->tokens()) {
        const QString number = token->getNumber();
        if (!number.isEmpty())
            numbers.append(number);
    }
    return numbers;
}

// Needs at least one digit and no letter; other signs pass. So "+49 (30) 123" is accepted, while
// "Anna", "12a", "+" and an empty string are refused.
bool OrganizerNewSMSController::isDialableNumber(const QString& number)
{
    bool digit = false;
    for (const QChar c : number) {
        if (c.isLetter())
            return false;
        digit = digit || c.isDigit();
    }
    return digit;
}

// An empty message is sent as a single space, and its sent copy is stored the same way. Drafts do
// not pass through here and keep an empty text empty.
QString OrganizerNewSMSController::textToSend() const
{
    const QString text = messageInput_->messageText();
    return text.isEmpty() ? QStringLiteral(" ") : text;
}

// Shows one sheet at a time, closing the one before. open() returns at once, so callers carry on
// while the sheet is up, and whatever must wait for the answer belongs in onDefault. That runs
// only for the default button; the other button or Escape just closes the sheet.
void OrganizerNewSMSController::showSheet(const QString& titleKey, const QString& message, const QString& defaultKey,
                                          const QString& otherKey, std::function<void()> onDefault)
{
    if (sheet_)
        sheet_->close();
    auto* sheet = new QMessageBox(QMessageBox::Warning,
                                  titleKey.isEmpty() ? QString() : platform::localizedString(titleKey), message,
                                  QMessageBox::NoButton, window_);
    platform::gui::showPlainText(sheet);
    sheet->setObjectName(titleKey.isEmpty() ? QStringLiteral("sheet") : titleKey);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    QAbstractButton* accept = sheet->addButton(platform::localizedString(defaultKey), QMessageBox::AcceptRole);
    accept->setObjectName(defaultKey);
    if (!otherKey.isEmpty()) {
        QAbstractButton* other = sheet->addButton(platform::localizedString(otherKey), QMessageBox::RejectRole);
        other->setObjectName(otherKey);
    }
    if (onDefault)
        connect(sheet, &QMessageBox::buttonClicked, this, [accept, onDefault](QAbstractButton* clicked) {
            if (clicked == accept)
                onDefault();
        });
    sheet_ = sheet;
    sheet->open();
}

// Checks the recipients, then asks if the message would cost many parts. The empty list needs its
// own test, because all_of is true for no elements.
void OrganizerNewSMSController::send_SMS()
{
    const QStringList numbers = getReciversNumber();
    const bool dialable = std::all_of(numbers.begin(), numbers.end(), isDialableNumber);
    if (numbers.isEmpty() || !dialable) {
        // A name typed as a recipient would only be refused by the phone
        // once the job ran; it is refused here before anything is queued.
        showSheet(QStringLiteral("EnterNumberTlt"), text("EnterNumberMsg"), QStringLiteral("OK"));
        platform::gui::beep();
        return;
    }
    const int threshold = getMaxPartThreshold();
    // Each recipient gets each part: 3 numbers with a text of 2 parts make 6. A threshold of 5
    // then asks first, a threshold of 6 does not, and 0 or less turns the question off.
    const int total = int(numbers.size()) * messageInput_->numParts();
    // Set before the question, as both ways start the same timer and its callback reads the
    // numbers from here. After Cancel they lie unused until the next send replaces them.
    pendingNumbers_ = numbers;
    if (threshold > 0 && total > threshold) {
        platform::gui::beep();
        showSheet(QStringLiteral("SMSSendWarnTlt"), FormattingUtil::stringWithFormat(text("SMSSendWarnMsg"), {total}),
                  QStringLiteral("SMS_Send_Lbl"), QStringLiteral("Cancel"),
                  [this] { sendTimer_.start(kFollowUpDelay); });
        return;
    }
    sendTimer_.start(kFollowUpDelay);
}

// The window is hidden, not closed, while the job runs: its fields still hold the recipients and
// text that sendEnded needs for the sent copy, or for showing the message again after a failure.
void OrganizerNewSMSController::followSendJob(const std::shared_ptr<QVFeedBack>& job)
{
    if (sendJob_)
        sendJob_->stopFeedBackNotification(this);
    sendJob_ = job;
    job->addFeedBackNotification(this, [this](const platform::Notification& notification) {
        // The job also reports other things than its end; those lack this key and are ignored.
        if (!notification.userInfo.contains(jobnames::kFeedEndActionKey))
            return;
        const int code = notification.userInfo.value(jobnames::kFeedEndActionKey).toInt();
        // Stops listening at the first end, so each smsSendStarted is answered by one smsSendEnded
        // and the count of messages on their way stays right. sendJob_ itself is kept, since
        // sendEnded reads the error text from it.
        sendJob_->stopFeedBackNotification(this);
        if (notify_)
            notify_->smsSendEnded();
        sendEnded(code);
    });
    if (notify_)
        notify_->smsSendStarted();
    window_->hide();
}

// Code 0 is success: the sent copy is handed over and the window closes. With other codes the
// window comes back with its content; a cancelled job adds no sheet, as the user knows why it
// ended.
void OrganizerNewSMSController::sendEnded(int code)
{
    if (code == 0) {
        if (notify_)
            notify_->doSendSMS(getRecivers(), textToSend(), messageInput_->specialCharsEnabled());
        closeLater();
        return;
    }
    platform::gui::beep();
    window_->show();
    window_->raise();
    window_->activateWindow();
    if (code == jobcodes::kCancelled)
        return;
    // Told where the message was written, not only in the phone's job list.
    const QString why = sendJob_ ? sendJob_->feedBackErrorString().trimmed() : QString();
    showSheet(QStringLiteral("SMSSendError"),
              why.isEmpty() || why == jobnames::kDefaultErrorString ? text("SMSSendError") : why,
              QStringLiteral("OK"));
}

// Closes through a timer because the callers run inside callbacks, of the job or of the draft
// sheet. Closing deletes the window with this controller, so those calls get to return first.
void OrganizerNewSMSController::closeLater()
{
    closeTimer_.start(kFollowUpDelay);
}

void OrganizerNewSMSController::saveAsDraft_SMS()
{
    if (!doesDeviceHasSMS()) {
        platform::gui::beep();
        showSheet(QString(), text("ServiceNotAvailable"), QStringLiteral("OK"));
        // A sheet without a title key is named just "sheet"; this gives it a name of its own by
        // which it can be told apart.
        sheet_->setObjectName(QStringLiteral("ServiceNotAvailable"));
        return;
    }
    if (getReciversNumber().isEmpty()) {
        showSheet(QStringLiteral("EnterNumberTlt"), text("EnterNumberMsg"), QStringLiteral("OK"));
        platform::gui::beep();
        return;
    }
    // The field keeps the name from an earlier opening; with it selected, typing replaces it.
    saveDraftTextField_->selectAll();
    saveDraftWindow_->open();
}

// An empty name only beeps and leaves the sheet open, so saveDraftEnded gets code 1 only with a
// name in the field.
void OrganizerNewSMSController::saveAsDraft_OK()
{
    if (saveDraftTextField_->text().isEmpty()) {
        platform::gui::beep();
        return;
    }
    saveDraftWindow_->done(1);
}

void OrganizerNewSMSController::saveAsDraft_Cancel()
{
    saveDraftWindow_->done(0);
}

void OrganizerNewSMSController::saveDraftEnded(int code)
{
    if (code != 1)
        return;
    // When the receiver refuses the draft, the window stays open with its content, so the user can
    // try again under another name. The closing below is for a draft that was taken.
    if (notify_
        && !notify_->doSaveAsDraft(saveDraftTextField_->text(), getRecivers(), messageInput_->messageText(),
                                   messageInput_->specialCharsEnabled())) {
        platform::gui::beep();
        return;
    }
    closeLater();
}

// The notice can come again while its sheet is still up; the object name tells that, and the sheet
// is then left alone instead of being closed and reopened.
void OrganizerNewSMSController::noMoreCharacters()
{
    if (sheet_ && sheet_->objectName() == QLatin1String("SMSSendMaxCharsTlt"))
        return;
    showSheet(QStringLiteral("SMSSendMaxCharsTlt"), text("SMSSendMaxCharsMsg"), QStringLiteral("OK"));
    platform::gui::beep();
}

void OrganizerNewSMSController::showAdresses()
{
    OrganizerAddressBookPanel::openOrganizerAddressBookPanel(store_);
}

// The panel doesn't block the window, and a font takes effect as soon as it is picked, not when
// the panel closes. Only the font of the current format is replaced, so the text colour stays.
void OrganizerNewSMSController::openFontPanel()
{
    auto* dialog = new QFontDialog(messageInput_->getTextView()->currentFont(), window_);
    dialog->setObjectName(QStringLiteral("fontPanel"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QFontDialog::currentFontChanged, this, [this](const QFont& font) {
        QTextEdit* view = messageInput_->getTextView();
        QTextCharFormat format = view->currentCharFormat();
        format.setFont(font);
        view->setCurrentCharFormat(format);
        storeFont();
    });
    dialog->show();
}

void OrganizerNewSMSController::expandBox(bool expanded)
{
    window_->setWindowModified(true);
    reciverBoxArrow_->setText(expanded ? QStringLiteral("▾") : QStringLiteral("▸"));
    // When the arrow was clicked it already agrees and this is skipped. For a call from elsewhere
    // the arrow is brought into line with its signals blocked, as toggled would otherwise call
    // expandBox a second time.
    if (reciverBoxArrow_->isChecked() != expanded) {
        const QSignalBlocker blocker(reciverBoxArrow_);
        reciverBoxArrow_->setChecked(expanded);
    }
    // Animated on the platform clock: the call returns at once and input
    // keeps flowing while the box moves.
    reciverBox_->setExpanded(expanded, true);
}

void OrganizerNewSMSController::enableFunctions(bool enabled)
{
    sendSMSBtn_->setEnabled(enabled);
    saveDraftSMSBtn_->setEnabled(enabled);
}

// Stores font and colour as two strings, the colour with its alpha first: opaque black becomes
// "#ff000000". decodeFontAttributes reads the same two keys, so both have to change together.
QVariantMap OrganizerNewSMSController::encodeFontAttributes(const QFont& font, const QColor& color)
{
    return {{QStringLiteral("font"), font.toString()}, {QStringLiteral("color"), color.name(QColor::HexArgb)}};
}

// Writes to font and color only when both decode; on false the caller's values are untouched. A
// missing or unreadable part therefore rejects the whole entry rather than mixing stored and
// default values.
bool OrganizerNewSMSController::decodeFontAttributes(const QVariant& stored, QFont* font, QColor* color)
{
    if (stored.typeId() != QMetaType::QVariantMap)
        return false;
    const QVariantMap map = stored.toMap();
    QFont decoded;
    if (map.value(QStringLiteral("font")).typeId() != QMetaType::QString
        || !decoded.fromString(map.value(QStringLiteral("font")).toString()))
        return false;
    const QColor decodedColor = QColor::fromString(map.value(QStringLiteral("color")).toString());
    if (!decodedColor.isValid())
        return false;
    *font = decoded;
    *color = decodedColor;
    return true;
}

void OrganizerNewSMSController::applyStoredFont()
{
    const QVariant stored = platform::UserDefaults::standard().object(fontAttributesKey());
    if (!stored.isValid())
        return;
    QFont font;
    QColor color;
    if (!decodeFontAttributes(stored, &font, &color)) {
        qCWarning(lcOrganizer) << "Stored SMS font attributes do not decode; the default font stays";
        return;
    }
    QTextEdit* view = messageInput_->getTextView();
    QTextCharFormat format;
    format.setFont(font);
    format.setForeground(color);
    // Keeps the format change from reaching storeFont through the view's signal. The formatting
    // uses a cursor of its own, so the user's cursor and selection do not move.
    const QSignalBlocker blocker(view);
    QTextCursor all(view->document());
    all.select(QTextCursor::Document);
    all.mergeCharFormat(format);
    // The merge above covers existing text only. The current format covers what is typed next, and
    // the default font covers an empty document.
    view->setCurrentCharFormat(format);
    view->document()->setDefaultFont(font);
}

// Makes the current format that of the whole message, so a message has one font, and keeps it for
// compose windows opened later.
void OrganizerNewSMSController::storeFont()
{
    QTextEdit* view = messageInput_->getTextView();
    const QTextCharFormat format = view->currentCharFormat();
    // A format without a foreground brush has no colour of its own; the palette's text colour,
    // which the user actually sees, is stored in its place.
    const QColor color = format.foreground().style() == Qt::NoBrush ? view->palette().color(QPalette::Text)
                                                                    : format.foreground().color();
    {
        // Formatting the whole document can make the view report a format change again, and that
        // signal leads back here; blocking it prevents the recursion.
        const QSignalBlocker blocker(view);
        QTextCursor all(view->document());
        all.select(QTextCursor::Document);
        all.mergeCharFormat(format);
    }
    auto& defaults = platform::UserDefaults::standard();
    defaults.remove(fontAttributesKey());
    defaults.setObject(fontAttributesKey(), encodeFontAttributes(format.font(), color));
    defaults.synchronize();
}

// Runs once per window, from the close event or else from the destructor; the flag tells the
// destructor which. Stopping the timer drops a send that was confirmed but not yet queued.
void OrganizerNewSMSController::windowWillClose()
{
    windowClosed_ = true;
    auto& defaults = platform::UserDefaults::standard();
    defaults.setObject(spellCheckAttributesKey(), messageInput_->spellCheckEnabled());
    defaults.synchronize();
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    sendTimer_.stop();
}

// ---- The phone's compose window

DorvantiNewSMS::DorvantiNewSMS(MFDevice* device, DeviceWindowController* deviceWindow, NewSMSNotify* notify,
                               const ContactStore* store, QWidget* parent)
    : OrganizerNewSMSController(notify, store, parent)
    , device_(device)
    , deviceWindow_(deviceWindow)
{
    title_ = FormattingUtil::stringWithFormat(text("NewSMS_WinTitle"),
                                              {device ? device->getDeviceName() : QString(), nextWindowNumber()});
}

// Gives the phone's sending mode, or an empty string without a device or its data. An empty mode
// matches none of the names below, so both abilities are then off.
QString DorvantiNewSMS::sendSMSSetting() const
{
    const MFDeviceInfo* info = device_ ? device_->devInfo() : nullptr;
    return info ? info->sendSMS().toString() : QString();
}

bool DorvantiNewSMS::doesDeviceHasSMS() const
{
    const MFDeviceInfo* info = device_ ? device_->devInfo() : nullptr;
    return info && info->canSendSMS();
}

// Of the three modes compared here and below, "Multipart" allows special characters and several
// parts, "Singlepart" only special characters, and "Multipart-NoUnicode" only several parts.
bool DorvantiNewSMS::canDeviceUseSpecialChars() const
{
    const QString mode = sendSMSSetting();
    return doesDeviceHasSMS() && (mode == QLatin1String("Multipart") || mode == QLatin1String("Singlepart"));
}

bool DorvantiNewSMS::canDeviceUseMultipart() const
{
    const QString mode = sendSMSSetting();
    return doesDeviceHasSMS() && (mode == QLatin1String("Multipart-NoUnicode") || mode == QLatin1String("Multipart"));
}

// Falls back to 0 when there is no device or the entry is missing, and send_SMS takes 0 as never
// asking.
int DorvantiNewSMS::getMaxPartThreshold() const
{
    const MFDeviceInfo* info = device_ ? device_->devInfo() : nullptr;
    return info ? info->objectForKey(QStringLiteral("Common.SMS_SEND_WARN")).toInt() : 0;
}

// Called by the send timer. If no job could be queued the window simply stays as it is, since only
// followSendJob hides it.
void DorvantiNewSMS::doSendSMS(const QStringList& numbers)
{
    if (auto job = queueSendJob(textToSend(), numbers, messageInput()->specialCharsEnabled(),
                                messageInput()->numParts()))
        followSendJob(job);
    else
        platform::gui::beep();
}

// Returns null when nothing was queued, for lack of a device or because the device did not take
// the job. A job that is only missing from the job list is still returned.
std::shared_ptr<QVFeedBack> DorvantiNewSMS::queueSendJob(const QString& text, const QStringList& numbers,
                                                         bool specialChars, int partCount)
{
    if (!device_)
        return nullptr;
    QVariantList recipients;
    for (const QString& number : numbers)
        recipients.append(number);
    auto job = ActionSMSKitSend::allocAsyncSMSSend(nullptr, QVariant(), text, recipients, specialChars, partCount);
    job->setPriority(1);
    if (!device_->addAction(job))
        return nullptr;
    // A queued job sends the message: it is followed also where the window's
    // job list cannot show it, or the window would stay to be sent again and
    // the mailbox would never get its sent copy.
    if (deviceWindow_ && !deviceWindow_->addFeedBackToMaster(job))
        qCInfo(lcOrganizer) << "the send job runs without a row in the window's job list";
    return job;
}

namespace {

// Opens a window for all three kinds; a new message passes two empty maps. The order matters:
// windowDidLoad applies the stored data a second time, and showWindow picks the focus by it. The
// returned pointer belongs to its window and is not for the caller to delete.
DorvantiNewSMS* openCompose(MFDevice* device, DeviceWindowController* window, NewSMSNotify* notify,
                            const ContactStore* store, const QVariantMap& draft, const QVariantMap& reply)
{
    // Parented to the phone's window, the compose window closes with it.
    QWidget* parent = window ? window->window() : nullptr;
    auto* controller = new DorvantiNewSMS(device, window, notify, store, parent);
    controller->setDraftData(draft);
    controller->setReplyData(reply);
    controller->windowDidLoad();
    controller->showWindow();
    return controller;
}

} // namespace

DorvantiNewSMS* DorvantiNewSMS::newOrganizerNewSMSController(MFDevice* device, DeviceWindowController* deviceWindow,
                                                             NewSMSNotify* notify, const ContactStore* store)
{
    return openCompose(device, deviceWindow, notify, store, {}, {});
}

DorvantiNewSMS* DorvantiNewSMS::newOrganizerDraftSMSController(MFDevice* device, DeviceWindowController* deviceWindow,
                                                               const QVariantMap& draftData, NewSMSNotify* notify,
                                                               const ContactStore* store)
{
    return openCompose(device, deviceWindow, notify, store, draftData, {});
}

DorvantiNewSMS* DorvantiNewSMS::newOrganizerReplySMSController(MFDevice* device, DeviceWindowController* deviceWindow,
                                                               const QVariantMap& replyData, NewSMSNotify* notify,
                                                               const ContactStore* store)
{
    return openCompose(device, deviceWindow, notify, store, {}, replyData);
}

// Registers how the rest of the program opens compose windows, so callers need only the makers.
// The lambdas keep the store's bare pointer, so the store has to live as long as they can be
// called. Without a device window the compose window still opens, but has no phone: sending beeps
// and saving a draft reports the service as not available.
void DorvantiNewSMS::installComposeMakers(const ContactStore* store)
{
    smscompose::Makers& makers = smscompose::makers();
    makers.newSMS = [store](DeviceWindowController* window, NewSMSNotify& notify) -> QWidget* {
        MFDevice* device = window ? window->getMFDevice() : nullptr;
        return newOrganizerNewSMSController(device, window, &notify, store)->window();
    };
    makers.draft = [store](DeviceWindowController* window, const QVariantMap& data, NewSMSNotify& notify) -> QWidget* {
        MFDevice* device = window ? window->getMFDevice() : nullptr;
        return newOrganizerDraftSMSController(device, window, data, &notify, store)->window();
    };
    makers.reply = [store](DeviceWindowController* window, const QVariantMap& data, NewSMSNotify& notify) -> QWidget* {
        MFDevice* device = window ? window->getMFDevice() : nullptr;
        return newOrganizerReplySMSController(device, window, data, &notify, store)->window();
    };
}
