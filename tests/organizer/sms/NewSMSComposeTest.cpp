// The compose window on a phone: recipients, the send rules and the send
// warning, drafts, replies, the phone's part and character limits and the
// stored font and spell-check state.
#include "../contacts/ContactsTestSupport.h"
#include "../tables/TablesTestSupport.h"

#include "device/MFDeviceInfo.h"
#include "jobs/QVFeedBack.h"
#include "kestrova/views/SLTMessageInputView.h"
#include "organizer/sms/AddrCollapsibleBox.h"
#include "organizer/sms/NewSMSNotify.h"
#include "organizer/sms/OrganizerAddressBookPanel.h"
#include "organizer/sms/OrganizerNewSMSController.h"
#include "platform/gui/TestArtifacts.h"
#include "syncmodel/SmsRecordKeys.h"
#include "syncmodel/SmsRecords.h"
#include "HangGuard.h"
#include "TabStops.h"
#include "VirtualTime.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QToolButton>
#include <QClipboard>
#include <QCompleter>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>
#include <QScopeGuard>
#include <QSemaphore>
#include <QToolBar>

#include <thread>

namespace {

// Stands in for the receiver of drafts and sent messages. The fixture owns one per test and hands
// its address to each window it opens, so both lists go on growing when a test opens several
// windows.
class RecordingNotify : public NewSMSNotify {
public:
    bool doSaveAsDraft(const QString& name, const QVariantList& recivers, const QString& msg, bool) override
    {
        // The call is recorded before the answer is given, so a refused draft counts too: one
        // refused and one accepted save leave two entries.
        drafts.append({name, recivers, msg});
        return acceptDraft;
    }
    bool doSendSMS(const QVariantList& recivers, const QString& msg, bool) override
    {
        // Drafts and sent messages share the Call struct. A sent message has no name, so its first
        // field stays empty.
        sent.append({QString(), recivers, msg});
        return true;
    }
    struct Call {
        QString name;
        QVariantList recivers;
        QString text;
    };
    // A counter and not a flag, so that an end without a start, or a second end, shows as a value
    // other than 0. It is 1 while a job runs and must be back at 0 after a success and after a
    // failure alike.
    void smsSendStarted() override { ++onTheirWay; }
    void smsSendEnded() override { --onTheirWay; }
    QList<Call> drafts;
    QList<Call> sent;
    // The answer doSaveAsDraft() gives. A test sets it to false to play a receiver that refuses
    // the draft.
    bool acceptDraft = true;
    int onTheirWay = 0;
};

// The unfinished job a window gets in place of a real one. A test ends it by hand with
// postEndAction(), passing 0 for a success or -1 for a failure.
class PostingFeedBack : public QVFeedBack {
public:
    bool doPostNotify() const override { return true; }
};

// The phone's compose window with the send job replaced by a record of it.
class RecordingCompose : public DorvantiNewSMS {
public:
    using DorvantiNewSMS::DorvantiNewSMS;
    // What the window asked for in one send: the text, all recipients together and the parts of a
    // single copy. The unnamed bool of queueSendJob() is not kept.
    struct Job {
        QString text;
        QStringList numbers;
        int parts = 0;
    };
    QList<Job> jobs;
    // Made with the window and returned for each send it queues. It is public so that a test can
    // end the job at the moment it wants to look at.
    std::shared_ptr<QVFeedBack> job = std::make_shared<PostingFeedBack>();

protected:
    // Sends nothing and returns at once. The job stays open until the test ends it, which lets a
    // test look at the window while the message is still on its way.
    std::shared_ptr<QVFeedBack> queueSendJob(const QString& text, const QStringList& numbers, bool,
                                             int partCount) override
    {
        jobs.append({text, numbers, partCount});
        return job;
    }
};

// Gives each test a phone, an address book with one person and a recorder for what the window
// hands on. Windows come from open(); a test that needs another phone calls setPhone() before it,
// since that call deletes the open window.
class NewSMSComposeTest : public tablestest::TablesFixture {
protected:
    void SetUp() override
    {
        TablesFixture::SetUp();
        auto& defaults = platform::UserDefaults::standard();
        // The defaults are shared, and tests here store a font, a spell-check state and a toolbar
        // choice. Removing the three keys keeps one test's choice out of the next one's window.
        defaults.remove(OrganizerNewSMSController::fontAttributesKey());
        defaults.remove(OrganizerNewSMSController::spellCheckAttributesKey());
        defaults.remove(OrganizerNewSMSController::toolBarKey());
        root = contactstest::newStoreRoot();
        // The order of the numbers matters: mobile is index 0 and home is index 1. Tests expect
        // the home number to be found as selection 1, and the mobile one to be used where nothing
        // was chosen.
        contactstest::writeContactFile(
            root, QStringLiteral("ann.vcf"),
            contactstest::card(QStringLiteral("ann-uid"), QStringLiteral("Smith"), QStringLiteral("Ann"),
                               {QStringLiteral("mobile=+49 171 5550112"), QStringLiteral("home=030 1234567")}));
        store = std::make_unique<ContactStore>(root);
        ASSERT_EQ(store->count(), 1) << "the address book is in";
        // The default phone takes messages of several parts, and its threshold of 0 keeps the send
        // warning out of tests that are not about it.
        setPhone("Multipart", 0);
    }
    void TearDown() override
    {
        // The window was given a bare pointer to the store, so it has to go before the store does.
        // If the window already closed and deleted itself, the pointer is null and the delete does
        // nothing.
        delete compose.data();
        store.reset();
        TablesFixture::TearDown();
    }
    // A phone whose model sends SMS that way, with the warning threshold.
    void setPhone(const QVariant& sendSMS, const QVariant& warn)
    {
        // The window holds a bare pointer to the device, so it is deleted before the device is
        // replaced. A controller from an earlier open() must not be used after this call.
        delete compose.data();
        archive.reset();
        mirror.reset();
        device.reset();
        makePhone(QLatin1String(MFDevice::kUSBMassStorage), {}, {{QStringLiteral("Dorvanti.sendSMS"), sendSMS}});
        // Written once the phone exists, because it goes into that phone's own device info. An
        // invalid QVariant is passed on as it is and plays a phone without a threshold.
        device->devInfo()->setObject(warn, QStringLiteral("Common.SMS_SEND_WARN"));
    }
    // Opens a window in the order the controller needs: draft and reply first, then the load step,
    // then showing it. A new message is simply a window with two empty maps.
    RecordingCompose* open(const QVariantMap& draft = {}, const QVariantMap& reply = {})
    {
        auto* controller = new RecordingCompose(device.get(), nullptr, &notify, store.get());
        controller->setDraftData(draft);
        controller->setReplyData(reply);
        controller->windowDidLoad();
        controller->showWindow();
        // Remembers the latest window only. A test that opens a second one deletes the first
        // beforehand, or TearDown() would no longer reach it.
        compose = controller->window();
        return controller;
    }
    // Makes tokens of bare text with no person behind them. The text is not checked here, so "Bob"
    // becomes a token as well, and the window has to refuse it when sending.
    static QList<AdressTokenPtr> numbers(std::initializer_list<const char*> typed)
    {
        QList<AdressTokenPtr> tokens;
        for (const char* text : typed)
            tokens.append(std::make_shared<AdressToken>(QString::fromUtf8(text)));
        return tokens;
    }
    // 200 plain letters are more than the 160 that fit one SMS and fewer than two linked parts
    // hold (2 x 153 = 306), so the text counts as two parts.
    static QString twoParts() { return QString(200, QLatin1Char('a')); }
    // Finds the button by object name, not by its label. A failed ASSERT leaves this helper only,
    // so the calling test is marked as failed but runs on.
    void click(QMessageBox* sheet, const QString& button)
    {
        ASSERT_TRUE(sheet);
        auto* target = sheet->findChild<QAbstractButton*>(button);
        ASSERT_TRUE(target) << button.toStdString();
        target->click();
    }

    // Kept beside the store so that a test can add a card and rescan, or build a second store over
    // the same files.
    QString root;
    std::unique_ptr<ContactStore> store;
    RecordingNotify notify;
    // Becomes null when the window is deleted. Tests rely on that to tell a closed window from a
    // hidden one, and it makes deleting twice harmless.
    QPointer<QWidget> compose;
};

} // namespace

// The warning compares parts times recipients with the phone's threshold. Two parts to two people
// are 4, above 3, so it asks; two parts to one person are 2, so it does not. A threshold of 0 or
// none at all turns the question off, even with 4 or 6 messages to go.
TEST_F(NewSMSComposeTest, TheSendWarningCountsEveryPartToEveryRecipient)
{
    struct Case {
        QVariant warn;
        std::initializer_list<const char*> recipients;
        bool asks;
    };
    const Case cases[] = {
        {3, {"0171 1", "0172 2"}, true},
        {3, {"0171 1"}, false},
        {0, {"0171 1", "0172 2"}, false},
        {QVariant(), {"0171 1", "0172 2", "0173 3"}, false},
    };
    for (const Case& c : cases) {
        setPhone("Multipart", c.warn);
        RecordingCompose* window = open();
        window->addressTokens()->setTokens(numbers(c.recipients));
        window->messageInput()->setMessageText(twoParts());
        // The expected totals rest on this. If the text counted as one part, two recipients would
        // make 2 messages and the first case would not ask.
        ASSERT_EQ(window->messageInput()->numParts(), 2);
        window->send_SMS();
        // send_SMS() returns while the question is still open, so the sheet can be examined and
        // answered from here.
        QMessageBox* sheet = window->currentSheet();
        EXPECT_EQ(sheet != nullptr, c.asks) << c.warn.toInt();
        if (sheet) {
            EXPECT_EQ(sheet->objectName(), QStringLiteral("SMSSendWarnTlt"));
            EXPECT_EQ(sheet->text(), QStringLiteral("This message will be sent as 4 SMS. Send it?"));
            testing_support::runFor(0.5);
            EXPECT_TRUE(window->jobs.isEmpty()) << "nothing goes before the answer";
            click(sheet, QStringLiteral("SMS_Send_Lbl"));
        }
        // From here both paths are the same, whether the question was answered or never asked: one
        // job for the whole message, not one for each recipient.
        testing_support::runFor(0.2);
        ASSERT_EQ(window->jobs.size(), 1);
        EXPECT_EQ(window->jobs[0].numbers.size(), qsizetype(c.recipients.size()));
        // The job carries the parts of one copy, so it is 2 here even where the sheet spoke of 4
        // messages.
        EXPECT_EQ(window->jobs[0].parts, 2);
        delete compose.data();
    }
}

// Uses the first case of the previous test, 4 messages against a threshold of 3, but answers no. A
// full second passes before the check, so a job queued with a delay would be noticed, and the
// window must still be there for editing.
TEST_F(NewSMSComposeTest, CancellingTheWarningSendsNothing)
{
    setPhone("Multipart", 3);
    RecordingCompose* window = open();
    window->addressTokens()->setTokens(numbers({"0171 1", "0172 2"}));
    window->messageInput()->setMessageText(twoParts());
    window->send_SMS();
    click(window->currentSheet(), QStringLiteral("Cancel"));
    testing_support::runFor(1.0);
    EXPECT_TRUE(window->jobs.isEmpty());
    EXPECT_TRUE(window->window()->isVisible());
}

// One bad recipient stops the whole message: with "0171 1" and "Bob" not even the good number is
// sent. Refused as well are an empty list, a letter behind the digits and a text with no digit at
// all. The blank in "0171 1" is no obstacle, as other tests send to it.
TEST_F(NewSMSComposeTest, RecipientsWithoutADialableNumberAreRefusedBeforeAnyJob)
{
    const std::initializer_list<const char*> cases[] = {{}, {"Bob"}, {"0171 1", "Bob"}, {"0171 1x"}, {"--"}};
    for (const auto& recipients : cases) {
        RecordingCompose* window = open();
        window->addressTokens()->setTokens(numbers(recipients));
        window->messageInput()->setMessageText(QStringLiteral("hi"));
        // The beep count runs on over the cases, so each case compares with its own starting
        // value.
        const int before = beeps;
        window->send_SMS();
        ASSERT_TRUE(window->currentSheet());
        EXPECT_EQ(window->currentSheet()->objectName(), QStringLiteral("EnterNumberTlt"));
        EXPECT_GT(beeps, before);
        testing_support::runFor(0.5);
        EXPECT_TRUE(window->jobs.isEmpty());
        delete compose.data();
    }
}

// A message without text is sent as a single blank, and the copy handed to the mailbox has the
// same blank. No message text is set here on purpose.
TEST_F(NewSMSComposeTest, AnEmptyTextGoesAsABlankAndASuccessClosesAfterTheSentCopy)
{
    RecordingCompose* window = open();
    window->addressTokens()->setTokens(numbers({"0171 1"}));
    window->send_SMS();
    testing_support::runFor(0.2);
    ASSERT_EQ(window->jobs.size(), 1);
    EXPECT_EQ(window->jobs[0].text, QStringLiteral(" "));
    // The window is hidden and not deleted, because a failure has to bring it back with its
    // contents.
    EXPECT_FALSE(compose->isVisible()) << "hidden while the job runs";
    EXPECT_EQ(notify.onTheirWay, 1) << "the mailbox shows the message on its way";

    // Ends the job with success. The checks up to the next runFor() run without any time passing,
    // so the count and the sent copy must be dealt with inside this call.
    window->job->postEndAction(0);
    EXPECT_EQ(notify.onTheirWay, 0);
    ASSERT_EQ(notify.sent.size(), 1);
    EXPECT_EQ(notify.sent[0].text, QStringLiteral(" "));
    EXPECT_EQ(notify.sent[0].recivers.size(), 1);
    // 0.1 s is still short of the 0.12 s delay. The next 0.05 s bring it to 0.15 s, past the
    // moment of closing.
    testing_support::runFor(0.1);
    EXPECT_TRUE(compose) << "closes 0.12 s after the sent copy";
    testing_support::runFor(0.05);
    // Deleting a closed window is a posted event that running the clock need not deliver. Without
    // this line the pointer could still be set although the window has closed.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(compose);
}

// The counterpart of the test before: the same hidden window and running job, ended with an error.
// The user must get back the text and the recipients in their order, with a beep, and no copy may
// be filed as sent.
TEST_F(NewSMSComposeTest, AFailedSendBringsTheWindowBackIntact)
{
    RecordingCompose* window = open();
    window->addressTokens()->setTokens(numbers({"0171 1", "0172 2"}));
    window->messageInput()->setMessageText(QStringLiteral("hello"));
    window->send_SMS();
    testing_support::runFor(0.2);
    const int before = beeps;
    EXPECT_EQ(notify.onTheirWay, 1);
    window->job->postEndAction(-1);
    EXPECT_EQ(notify.onTheirWay, 0) << "no longer on its way";
    EXPECT_TRUE(notify.sent.isEmpty());
    EXPECT_TRUE(compose->isVisible());
    EXPECT_GT(beeps, before);
    EXPECT_EQ(window->messageInput()->messageText(), QStringLiteral("hello"));
    EXPECT_EQ(window->getReciversNumber(), (QStringList{"0171 1", "0172 2"}));
    // Far longer than the 0.12 s after which a successful send closes the window, so a close
    // wrongly started by the failure would show here.
    testing_support::runFor(1.0);
    EXPECT_TRUE(compose);
}

// The two abilities are independent of each other: "Singlepart" allows special characters without
// several parts, "Multipart-NoUnicode" the reverse, and "NoSMS" neither. The text field has to
// follow the setting too, not just the controller's answers.
TEST_F(NewSMSComposeTest, ThePhonesSendSettingChoosesPartsAndSpecialCharacters)
{
    struct Case {
        const char* setting;
        bool multipart;
        bool special;
    };
    const Case cases[] = {{"Singlepart", false, true},
                          {"Multipart-NoUnicode", true, false},
                          {"Multipart", true, true},
                          {"NoSMS", false, false}};
    for (const Case& c : cases) {
        setPhone(QString::fromUtf8(c.setting), 0);
        RecordingCompose* window = open();
        EXPECT_EQ(window->canDeviceUseMultipart(), c.multipart) << c.setting;
        EXPECT_EQ(window->canDeviceUseSpecialChars(), c.special) << c.setting;
        // 400 letters need three linked parts (400 / 153, rounded up) where the phone allows them.
        // On the other phones the count must not go above 1.
        window->messageInput()->setMessageText(QString(400, QLatin1Char('b')));
        EXPECT_EQ(window->messageInput()->numParts() > 1, c.multipart) << c.setting;
        delete compose.data();
    }
}

// On a single-part phone 160 plain letters fill the message exactly, so each key typed after them
// goes over the limit. Three keys in a row must still lead to one sheet.
TEST_F(NewSMSComposeTest, TheLengthSheetAppearsOnceWhenTheLimitIsHit)
{
    setPhone("Singlepart", 0);
    RecordingCompose* window = open();
    QTextEdit* text = window->messageInput()->getTextView();
    window->messageInput()->setMessageText(QString(160, QLatin1Char('c')));
    text->setFocus();
    // The keys have to go in behind the existing text, as a user at the end of a full message
    // would type them.
    text->moveCursor(QTextCursor::End);
    QTest::keyClicks(text, QStringLiteral("xyz"));
    ASSERT_TRUE(window->currentSheet());
    EXPECT_EQ(window->currentSheet()->objectName(), QStringLiteral("SMSSendMaxCharsTlt"));
    QPointer<QMessageBox> first = window->currentSheet();
    // A fourth key while the sheet is open. The pointer comparison shows that the same sheet
    // stays, and the count that follows also finds a sheet which is not the current one.
    QTest::keyClicks(text, QStringLiteral("q"));
    EXPECT_EQ(window->currentSheet(), first.data()) << "no second sheet";
    EXPECT_EQ(window->parent()->findChildren<QMessageBox*>().size(), 1);
}

// A reply holds its recipient in a token field of its own, apart from the editable box a new
// message uses. The number is looked up in the address book: a hit names the person, a miss leaves
// a token with the bare number.
TEST_F(NewSMSComposeTest, RepliesShowTheirRecipientReadOnly)
{
    RecordingCompose* known = open(
        {}, {{QLatin1String(smsrecord::kNumber), "030 1234567"}, {QLatin1String(smsrecord::kText), "Re"}});
    ASSERT_EQ(known->reciverToken()->tokens().size(), 1);
    const AdressTokenPtr token = known->reciverToken()->tokens().first();
    ASSERT_TRUE(token->person());
    EXPECT_EQ(token->person()->uid, QStringLiteral("ann-uid"));
    // The reply's number is Ann's second one, index 1. The token must answer to that number and
    // not fall back to her first, the mobile one.
    EXPECT_EQ(token->selectedNumber(), 1);
    EXPECT_TRUE(known->reciverToken()->isReadOnly());
    EXPECT_FALSE(known->reciverBox()->isVisible());
    EXPECT_EQ(known->getReciversNumber(), QStringList{"030 1234567"});
    // The recipient cannot be edited, so the focus goes straight to the text.
    EXPECT_EQ(known->window()->focusWidget(), known->messageInput()->getTextView());
    delete compose.data();

    RecordingCompose* unknown = open({}, {{QLatin1String(smsrecord::kNumber), "0999 55"}});
    ASSERT_EQ(unknown->reciverToken()->tokens().size(), 1);
    EXPECT_FALSE(unknown->reciverToken()->tokens().first()->person());
    EXPECT_EQ(unknown->getReciversNumber(), QStringList{"0999 55"});
}

// Pasted text is split at a comma followed by a blank. ", 0171 1, , " falls into four pieces,
// three of them empty and dropped; "0171 1,0172 2" has no such separator and stays a single token.
TEST_F(NewSMSComposeTest, PastedTextSplitsIntoNonEmptyTokens)
{
    const std::pair<const char*, QStringList> cases[] = {
        {"0171 1, 0172 2", {"0171 1", "0172 2"}},
        {", 0171 1, , ", {"0171 1"}},
        {"0171 1,0172 2", {"0171 1,0172 2"}},
        {"", {}},
    };
    for (const auto& [text, expected] : cases) {
        QStringList got;
        for (const AdressTokenPtr& token : AddrTokenField::tokensFromString(QString::fromUtf8(text)))
            got.append(token->getDisplayString());
        EXPECT_EQ(got, expected) << text;
    }
    // Typed text becomes tokens on Return; Backspace takes the last one back.
    RecordingCompose* window = open();
    QLineEdit* edit = window->addressTokens()->lineEdit();
    edit->setFocus();
    QTest::keyClicks(edit, QStringLiteral("0171 1"));
    QTest::keyClick(edit, Qt::Key_Return);
    // A typed comma ends the token at once, unlike a bare comma in pasted text, so no Return is
    // needed after it.
    QTest::keyClicks(edit, QStringLiteral("0172 2,"));
    EXPECT_EQ(window->getReciversNumber(), (QStringList{"0171 1", "0172 2"}));
    // The edit is empty after the comma, so Backspace has no letter to remove and takes the token
    // before it.
    QTest::keyClick(edit, Qt::Key_Backspace);
    EXPECT_EQ(window->getReciversNumber(), QStringList{"0171 1"});

    // Copy and paste through the clipboard.
    QGuiApplication::clipboard()->setText(QStringLiteral("0172 2, 0173 3"));
    // Pasted recipients are added behind the one already there and do not replace it.
    QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(window->getReciversNumber(), (QStringList{"0171 1", "0172 2", "0173 3"}));
    // Nothing is selected in the edit, so the copy covers all tokens. They are joined with comma
    // and blank, the form the paste splits again.
    QTest::keyClick(edit, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("0171 1, 0172 2, 0173 3"));
}

// Goes through the conditions in turn: a phone that takes SMS, a recipient, a name and a receiver
// that accepts the draft. Each refusal must leave the window open for another try.
TEST_F(NewSMSComposeTest, DraftsNeedAPhoneANumberAndAName)
{
    setPhone("NoSMS", 0);
    RecordingCompose* noSMS = open();
    // A good number is set so that the phone's missing SMS support is the one thing left to
    // refuse.
    noSMS->addressTokens()->setTokens(numbers({"0171 1"}));
    noSMS->saveAsDraft_SMS();
    ASSERT_TRUE(noSMS->currentSheet());
    EXPECT_EQ(noSMS->currentSheet()->objectName(), QStringLiteral("ServiceNotAvailable"));
    delete compose.data();

    setPhone("Multipart", 0);
    RecordingCompose* window = open();
    window->saveAsDraft_SMS();
    ASSERT_TRUE(window->currentSheet());
    EXPECT_EQ(window->currentSheet()->objectName(), QStringLiteral("EnterNumberTlt"));
    EXPECT_FALSE(window->saveDraftWindow()->isVisible());

    window->addressTokens()->setTokens(numbers({"0171 1"}));
    window->messageInput()->setMessageText(QStringLiteral("later"));
    window->saveAsDraft_SMS();
    ASSERT_TRUE(window->saveDraftWindow()->isVisible());
    const int before = beeps;
    window->saveAsDraft_OK();
    EXPECT_GT(beeps, before) << "an empty name beeps";
    EXPECT_TRUE(window->saveDraftWindow()->isVisible());

    notify.acceptDraft = false;
    window->saveDraftTextField()->setText(QStringLiteral("mine"));
    window->saveAsDraft_OK();
    // The refused draft was handed over and recorded, which shows that the refusal came from the
    // receiver and not from an earlier check.
    ASSERT_EQ(notify.drafts.size(), 1);
    testing_support::runFor(0.5);
    EXPECT_TRUE(compose) << "a refused draft keeps the window";

    notify.acceptDraft = true;
    // The name is not typed again. The second draft is expected to carry "mine", so the name field
    // must keep its text after a refusal.
    window->saveAsDraft_SMS();
    window->saveAsDraft_OK();
    ASSERT_EQ(notify.drafts.size(), 2);
    EXPECT_EQ(notify.drafts[1].name, QStringLiteral("mine"));
    EXPECT_EQ(notify.drafts[1].text, QStringLiteral("later"));
    testing_support::runFor(0.2);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(compose);
}

// A draft may name a person who is no longer in the address book; its recipient then falls back on
// the number stored in the draft. Text or recipients missing from the map leave the field empty
// and do not stop the window from opening.
TEST_F(NewSMSComposeTest, ADraftOpensWithWhatItHas)
{
    const QVariantMap gone = smsrecord::personRecipient(QStringLiteral("gone-uid"), QStringLiteral("Gone"),
                                                        QStringLiteral("0160 7"), 0);
    RecordingCompose* window = open({{QLatin1String(smsrecord::kReciptions), QVariantList{gone}}});
    EXPECT_EQ(window->getReciversNumber(), QStringList{"0160 7"});
    EXPECT_EQ(window->messageInput()->messageText(), QString());
    delete compose.data();

    // The map is not empty, but it has none of the keys used for drafts, so the window opens like
    // one for a new message.
    RecordingCompose* empty = open({{QStringLiteral("unrelated"), 1}});
    EXPECT_TRUE(empty->getReciversNumber().isEmpty());
}

// The font is written as soon as it changes, while the spell-check state is read back once the
// window is gone. The test ends windows both by closing and by plain deletion, and both ways must
// store the state.
TEST_F(NewSMSComposeTest, TheFontIsStoredAndUsedByTheNextWindowAndBadValuesAreIgnored)
{
    auto& defaults = platform::UserDefaults::standard();
    RecordingCompose* window = open();
    QFont chosen(QStringLiteral("Monospace"), 17);
    QTextEdit* text = window->messageInput()->getTextView();
    QTextCharFormat format;
    format.setFont(chosen);
    text->setCurrentCharFormat(format);
    QFont stored;
    QColor color;
    // Read back while the window is still open, so storing the font cannot be left to the closing
    // of the window.
    ASSERT_TRUE(OrganizerNewSMSController::decodeFontAttributes(
        defaults.object(OrganizerNewSMSController::fontAttributesKey()), &stored, &color));
    EXPECT_EQ(stored.pointSize(), 17);
    window->messageInput()->setSpellCheckEnabled(true);
    compose->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(defaults.boolValue(OrganizerNewSMSController::spellCheckAttributesKey()));

    RecordingCompose* next = open();
    EXPECT_EQ(next->messageInput()->getTextView()->currentFont().pointSize(), 17);
    EXPECT_TRUE(next->messageInput()->spellCheckEnabled());
    // A window that goes with its phone's window keeps the state as well.
    next->messageInput()->setSpellCheckEnabled(false);
    // No close() this time: the window is destroyed directly, and the state must have turned from
    // true to false all the same.
    delete compose.data();
    EXPECT_FALSE(defaults.boolValue(OrganizerNewSMSController::spellCheckAttributesKey()));

    // Three kinds of bad value: no map at all, a map whose font is a number, and a map with a
    // readable font but an impossible color. None of them may keep the window from opening.
    for (const QVariant& bad : {QVariant(QStringLiteral("garbage")), QVariant(QVariantMap{{"font", 3}}),
                                QVariant(QVariantMap{{"font", "Sans,12"}, {"color", "nope"}})}) {
        defaults.setObject(OrganizerNewSMSController::fontAttributesKey(), bad);
        RecordingCompose* other = open();
        EXPECT_NE(other->messageInput()->getTextView()->currentFont().pointSize(), 17);
        delete compose.data();
    }
}

// The counter goes on even though the first window is gone before the second opens. The titles are
// compared with each other and not with fixed numbers, as windows opened by earlier tests may have
// moved the count.
TEST_F(NewSMSComposeTest, TitlesCountWindows)
{
    RecordingCompose* first = open();
    const QString title1 = first->window()->windowTitle();
    delete compose.data();
    RecordingCompose* second = open();
    EXPECT_NE(title1, second->window()->windowTitle());
    EXPECT_TRUE(second->window()->windowTitle().startsWith(QStringLiteral("New SMS")));
    platform::gui::saveGrab(compose, QStringLiteral("NewSMSCompose"));
}

// Opening the panel while it is fading in must let the fade go on. The dragged person then takes
// the same way into the recipients as a real drop: from a uid to mime data, to a token, to a
// number.
TEST_F(NewSMSComposeTest, TheAddressBookPanelFadesInOnceAndItsPeopleBecomeTokens)
{
    RecordingCompose* window = open();
    window->showAdresses();
    OrganizerAddressBookPanel* panel = OrganizerAddressBookPanel::shared();
    ASSERT_TRUE(panel);
    EXPECT_TRUE(panel->isFadingIn());
    testing_support::runFor(0.2);
    // Named for being on the way and not for 0.5: any value strictly between 0 and 1 will do. It
    // is kept to compare with the opacity right after the second call, when no time has passed.
    const double halfway = panel->panel()->windowOpacity();
    EXPECT_GT(halfway, 0.0);
    EXPECT_LT(halfway, 1.0);
    window->showAdresses();
    EXPECT_DOUBLE_EQ(panel->panel()->windowOpacity(), halfway) << "a second open does not start over";
    testing_support::runFor(0.5);
    EXPECT_DOUBLE_EQ(panel->panel()->windowOpacity(), 1.0);
    // One row for the person, although she has two numbers. The next check finds the second number
    // in that same row.
    ASSERT_EQ(panel->peopleList()->count(), 1);
    EXPECT_TRUE(panel->peopleList()->item(0)->text().contains(QStringLiteral("030 1234567")));
    platform::gui::saveGrab(panel->panel(), QStringLiteral("OrganizerAddressBookPanel"));

    // What a drag from the list carries, dropped on the recipients.
    std::unique_ptr<QMimeData> dragged(OrganizerAddressBookPanel::mimeDataForPeople({QStringLiteral("ann-uid")}));
    // The mime data holds a uid and no number, so the field has to look Ann up. With nothing
    // chosen, her first number is used.
    window->addressTokens()->addTokens(window->addressTokens()->tokensFromMimeData(*dragged));
    EXPECT_EQ(window->getReciversNumber(), QStringList{"+49 171 5550112"});
    EXPECT_EQ(window->getReciversNumber(), QStringList{"+49 171 5550112"}) << "the number stays chosen";

    panel->panel()->close();
    testing_support::runFor(0.3);
    EXPECT_FALSE(OrganizerAddressBookPanel::isOrganizerAddressBookPanelOpen());
    // The panel is shared between windows and would outlive this test. Releasing it lets the next
    // user start with a fresh one.
    OrganizerAddressBookPanel::releaseShared();
}

// The address book's first read held back (as behind a busy disk): each way
// of opening the window opens it at once and takes typing; the names come
// when the read does. A window that waited would stand still until the
// watchdog lets the read go.
TEST_F(NewSMSComposeTest, TheWindowOpensBeforeTheAddressBookIsInAndNamesItsRecipientsWhenItComes)
{
    testing_support::OutsideInputScope outside{0.01};
    // The draft's recipient brings its own name, number and number index 1. That is enough to show
    // a number before the address book is read, but the token must not count as a person until
    // then.
    const QVariantMap ann = smsrecord::personRecipient(QStringLiteral("ann-uid"), QStringLiteral("Ann Smith"),
                                                       QStringLiteral("030 1234567"), 1);
    const struct {
        const char* name;
        QVariantMap draft;
        QVariantMap reply;
    } cases[] = {
        {"new", {}, {}},
        {"draft", {{QLatin1String(smsrecord::kReciptions), QVariantList{ann}}}, {}},
        {"reply", {}, {{QLatin1String(smsrecord::kNumber), "030 1234567"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The window of the previous case still points at the old store, which is replaced further
        // down, so it has to go first.
        delete compose.data();
        // Taken before the new store is made. The store's first read has to find the pool held, or
        // it could finish before the window opens and the test would prove nothing.
        contactstest::HeldPool reads(ContactStore::readPool());
        QSemaphore opened;
        // If opening the window waits for the read, nothing on this thread could let it go. After
        // 60 s the watchdog does, so the test fails at the reads.held() check and does not hang.
        std::thread watchdog([&] {
            if (!opened.tryAcquire(1, 60 * 1000))
                reads.release();
        });
        // Runs on every way out of the case, also after a failed ASSERT and at the continue,
        // because destroying a thread that was not joined ends the program. It is declared last of
        // the three, so the thread is finished before the semaphore and the held pool it uses are
        // destroyed.
        const auto joined = qScopeGuard([&] {
            opened.release();
            watchdog.join();
        });
        store = std::make_unique<ContactStore>(root);
        RecordingCompose* window = open(c.draft, c.reply);
        // A reply shows its recipient in another field than a new message or a draft.
        AddrTokenField* field = c.reply.isEmpty() ? window->addressTokens() : window->reciverToken();
        const bool fresh = c.draft.isEmpty() && c.reply.isEmpty();
        if (fresh) {
            // The panel shown and settled first: a focus it takes later
            // would turn what was typed into a token.
            window->showAdresses();
            // Longer than the panel's fade, so it has finished moving before the typing starts.
            testing_support::runFor(0.6);
        }
        QApplication::setActiveWindow(window->window());
        if (c.reply.isEmpty()) {
            field->lineEdit()->setFocus();
            QTest::keyClicks(field->lineEdit(), QStringLiteral("ann"));
        } else {
            QTest::keyClicks(window->messageInput()->getTextView(), QStringLiteral("ok"));
        }
        // Still held means that opening and typing got by without the read. Had the watchdog
        // stepped in, this would be false.
        EXPECT_TRUE(reads.held()) << "the window waited for the address book";
        EXPECT_TRUE(window->window()->isVisible());
        const bool named = !field->tokens().isEmpty() && field->tokens().first()->person();
        EXPECT_FALSE(named) << "a name before the address book was read";
        // The number is known before the name: a draft and a reply bring it along, while a new
        // message has just typed text that is no token yet.
        EXPECT_EQ(window->getReciversNumber(), fresh ? QStringList() : QStringList{"030 1234567"});

        reads.release();
        if (fresh) {
            // The completions for what was typed (the pop-up shows them
            // where the field still has the focus the panel may have taken).
            const QAbstractItemModel* offered = field->lineEdit()->completer()->model();
            // Two rows for one person, one for each of Ann's numbers. The letters were typed
            // before any person was known, so the list has to be filled afterwards without another
            // key.
            EXPECT_TRUE(testing_support::runUntil([offered] { return offered->rowCount() == 2; }, 20.0))
                << "no completions once the people came";
            OrganizerAddressBookPanel* panel = OrganizerAddressBookPanel::shared();
            ASSERT_TRUE(panel);
            EXPECT_TRUE(testing_support::runUntil([panel] { return panel->peopleList()->count() == 1; }, 20.0))
                << "the address book panel stays empty";
            OrganizerAddressBookPanel::releaseShared();
            continue;
        }
        ASSERT_TRUE(testing_support::runUntil(
            [field] { return !field->tokens().isEmpty() && field->tokens().first()->person(); }, 20.0))
            << "the recipient was not named once the people came";
        // Naming must change the token in place and not add a second one. In the draft case it
        // also shows that the typed "ann" did not become a token of its own.
        EXPECT_EQ(field->tokens().size(), 1);
        EXPECT_EQ(field->tokens().first()->person()->uid, QStringLiteral("ann-uid"));
        EXPECT_EQ(window->getReciversNumber(), QStringList{"030 1234567"}) << "its number stays chosen";
    }
}

// Copying writes people by uid and bare addresses as text. When both are present, reading back
// takes the people and leaves the text alone.
TEST_F(NewSMSComposeTest, CopiedTokensPasteBack)
{
    auto ann = std::make_shared<AdressToken>(store->personByUid(QStringLiteral("ann-uid")));
    ann->setSelectedNumber(1);
    const QList<AdressTokenPtr> tokens{ann, std::make_shared<AdressToken>(QStringLiteral("0171 1")),
                                       std::make_shared<AdressToken>(QStringLiteral("0172 2"))};
    std::unique_ptr<QMimeData> both(AddrTokenField::mimeDataForTokens(tokens));
    EXPECT_TRUE(both->hasFormat(kPeopleUIDsMimeType));
    EXPECT_TRUE(both->hasFormat(kAddressesMimeType));
    // Ann is missing from the text because she travels by uid in a format of her own.
    EXPECT_EQ(both->text(), QStringLiteral("0171 1, 0172 2"));
    std::unique_ptr<QMimeData> bare(AddrTokenField::mimeDataForTokens({tokens[1], tokens[2]}));
    EXPECT_FALSE(bare->hasFormat(kPeopleUIDsMimeType));

    AddrTokenField field;
    // The mime data carries a uid, so the field needs the store to turn it back into a person.
    field.setContactStore(store.get());
    const QList<AdressTokenPtr> people = field.tokensFromMimeData(*both);
    // One token and not three: the two bare numbers in the same data are passed over. The data
    // made without a person gives both of them, as the last check shows.
    ASSERT_EQ(people.size(), 1) << "people win over the text";
    EXPECT_EQ(people[0]->peopleUID(), QStringLiteral("ann-uid"));
    EXPECT_EQ(field.tokensFromMimeData(*bare).size(), 2);
}

// Collapsing runs as an animation, so expandBox() returns while the box is still moving. The space
// the box gives up must go to the text exactly, and expanding must bring back the full height.
TEST_F(NewSMSComposeTest, TheRecipientBoxCollapsesOnTheClockWithInputFlowing)
{
    RecordingCompose* window = open();
    // A fixed size, so that the heights before and after differ by the box alone.
    compose->resize(460, 420);
    QCoreApplication::processEvents();
    AddrCollapsibleBox* box = window->reciverBox();
    const int textHeight = window->messageInput()->height();
    ASSERT_EQ(box->height(), OrganizerNewSMSController::kExpandedBoxHeight);

    window->expandBox(false);
    EXPECT_TRUE(CollapsibleBox::isAnimating(box)) << "the call does not wait for the animation";
    // Typing goes on while the box moves.
    QTextEdit* text = window->messageInput()->getTextView();
    QTest::keyClicks(text, QStringLiteral("hi"));
    EXPECT_EQ(window->messageInput()->messageText(), QStringLiteral("hi"));
    testing_support::runFor(0.3);
    QCoreApplication::processEvents();
    EXPECT_FALSE(CollapsibleBox::isAnimating(box));
    EXPECT_EQ(box->height(), CollapsibleBox::kCollapsedHeight);
    // The text grows by the expanded height less the collapsed one, so no strip of the window is
    // left unused.
    EXPECT_EQ(window->messageInput()->height(),
              textHeight + OrganizerNewSMSController::kExpandedBoxHeight - CollapsibleBox::kCollapsedHeight);

    window->expandBox(true);
    testing_support::runFor(0.3);
    EXPECT_EQ(box->height(), OrganizerNewSMSController::kExpandedBoxHeight);
}

// The drag events are sent straight to the box, without a real drag. Entering must accept and
// highlight, and dropping must clear the highlight and split the text into tokens like a paste.
TEST_F(NewSMSComposeTest, RecipientsDroppedOnTheBoxJoinTheField)
{
    RecordingCompose* window = open();
    AddrCollapsibleBox* box = window->reciverBox();
    QMimeData data;
    data.setText(QStringLiteral("0171 1, 0172 2"));
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(box, &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_TRUE(box->isDragHighlighted());
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(box, &drop);
    EXPECT_FALSE(box->isDragHighlighted());
    EXPECT_EQ(window->getReciversNumber(), (QStringList{"0171 1", "0172 2"}));

    // A collapsed box takes nothing.
    window->expandBox(false);
    // Lets the animation end, so that the box is fully collapsed when the second drag arrives.
    testing_support::runFor(0.3);
    QDragEnterEvent again(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    // Cleared beforehand, so that an accepted event could only be the box's doing.
    again.setAccepted(false);
    QCoreApplication::sendEvent(box, &again);
    EXPECT_FALSE(again.isAccepted());
}

// A search gives one entry for each number of a match, sorted. "smi" finds Ann Smith's two numbers
// and the one of Smithers Ltd, 3 in all; "ANN" shows that case does not matter; an empty text
// offers nothing, not everything.
TEST_F(NewSMSComposeTest, CompletionsComeFromTheAddressBookOnePerNumber)
{
    contactstest::writeContactFile(root, QStringLiteral("acme.vcf"),
                                   contactstest::card(QStringLiteral("org-uid"), QString(), QString(),
                                                      {QStringLiteral("work=0800 1")}, QStringLiteral("Smithers Ltd")));
    // The card was written after the store had read the folder, so it has to be read again for the
    // firm to be found.
    store->rescan();
    AddrTokenField field;
    field.setContactStore(store.get());
    const struct {
        const char* typed;
        int count;
    } cases[] = {{"smi", 3}, {"ANN", 2}, {"smithers", 1}, {"zed", 0}, {"", 0}};
    for (const auto& c : cases) {
        const QStringList completions = field.completionsFor(QString::fromUtf8(c.typed));
        EXPECT_EQ(completions.size(), c.count) << c.typed;
        QStringList sorted = completions;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(completions, sorted) << c.typed;
    }
    // A picked completion becomes the person with that number chosen; any
    // other text a token of itself.
    const QStringList offered = field.completionsFor(QStringLiteral("ann"));
    ASSERT_EQ(offered.size(), 2);
    // Picks the entry with the home number, as Ann's mobile number does not contain "030". With no
    // match value(0) gives an empty string, which the next line catches.
    const QString home = offered.filter(QStringLiteral("030")).value(0);
    ASSERT_FALSE(home.isEmpty()) << offered.join(QLatin1Char('|')).toStdString();
    const AdressTokenPtr picked = field.tokenForEditingString(home);
    ASSERT_TRUE(picked->person());
    EXPECT_EQ(picked->getNumber(), QStringLiteral("030 1234567"));
    EXPECT_FALSE(field.tokenForEditingString(QStringLiteral("0171 9"))->person());
}

// Choosing from the pop-up touches the edit as well as the completer, so the danger is a second
// token made of the typed or completed text. The count is checked after the choice and again after
// the focus has left.
TEST_F(NewSMSComposeTest, ACompletionChosenWithReturnBecomesOneToken)
{
    QWidget window;
    auto* field = new AddrTokenField(&window);
    field->setContactStore(store.get());
    window.resize(400, 40);
    window.show();
    QApplication::setActiveWindow(&window);
    field->lineEdit()->setFocus();
    QTest::keyClicks(field->lineEdit(), QStringLiteral("ann"));
    QAbstractItemView* popup = field->lineEdit()->completer()->popup();
    // The pop-up is waited for by condition and not for a fixed time; the keys that follow are
    // sent to it and not to the edit.
    ASSERT_TRUE(QTest::qWaitFor([popup] { return popup->isVisible(); }, testing_support::kHangGuardMs));
    QTest::keyClick(popup, Qt::Key_Down);
    QTest::keyClick(popup, Qt::Key_Return);
    QApplication::processEvents();
    ASSERT_EQ(field->tokens().size(), 1);
    EXPECT_TRUE(field->tokens().first()->person());
    // The edit must be empty by now, or the remaining text could turn into another token when the
    // focus leaves.
    EXPECT_TRUE(field->lineEdit()->text().isEmpty());
    // Leaving the field adds nothing more.
    field->lineEdit()->clearFocus();
    QApplication::processEvents();
    EXPECT_EQ(field->tokens().size(), 1);
}

// Qt passes shortcuts to the active window, hence the waits before the keys. There is no recipient
// at first, so the refusal sheet is the proof that Ctrl+Return reached the send.
TEST_F(NewSMSComposeTest, CtrlReturnSendsAndCtrlSSavesADraft)
{
    RecordingCompose* window = open();
    compose->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(compose));
    QTest::keyClick(window->messageInput()->getTextView(), Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(window->currentSheet()) << "Ctrl+Return sends";
    EXPECT_EQ(window->currentSheet()->objectName(), QStringLiteral("EnterNumberTlt"));
    // The sheet has to be gone and the window active again before the next shortcut can arrive
    // there.
    window->currentSheet()->close();
    QCoreApplication::processEvents();
    compose->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(compose));

    // With a recipient in place, saving goes past the number check and on to the name window.
    window->addressTokens()->setTokens(numbers({"0171 1"}));
    QTest::keyClick(window->messageInput()->getTextView(), Qt::Key_S, Qt::ControlModifier);
    EXPECT_TRUE(window->saveDraftWindow()->isVisible()) << "Ctrl+S saves a draft";
    window->saveAsDraft_Cancel();
}

// The choice must outlive the window: it is made in one, that one is deleted, and the next must
// open without the item.
TEST_F(NewSMSComposeTest, TheToolbarItemsTheUserHidesStayHidden)
{
    RecordingCompose* window = open();
    EXPECT_EQ(window->shownToolBarItems(), OrganizerNewSMSController::defaultToolBarItems());
    window->setToolBarItemShown(QStringLiteral("SMS_FontPanel"), false);
    delete compose.data();

    RecordingCompose* next = open();
    // The default items without the font panel; the others keep their order, the space included.
    EXPECT_EQ(next->shownToolBarItems(), (QStringList{"SMS_Send", "SMS_Adresses", "Space", "SMS_SaveAsDraft"}));
    // enableFunctions() switches the send and draft buttons.
    next->enableFunctions(false);
    EXPECT_FALSE(next->toolBar()->findChild<QPushButton*>(QStringLiteral("SMS_Send"))->isEnabled());
    next->enableFunctions(true);
    EXPECT_TRUE(next->toolBar()->findChild<QPushButton*>(QStringLiteral("SMS_Send"))->isEnabled());
}

// Checks the window as it opens, without tokens: each place Tab can reach has to be visible, or
// the focus would seem to vanish.
TEST_F(NewSMSComposeTest, EveryTabStopIsAControlInSight)
{
    open();
    QCoreApplication::processEvents();
    const QList<QWidget*> stops = testing_support::tabStops(compose);
    EXPECT_GE(stops.size(), 2) << "the recipients and the text at least";
    EXPECT_EQ(testing_support::invisibleTabStops(compose).join(QLatin1Char('\n')).toStdString(), "");
}

// Recipients become tokens: each is a Tab stop in the field, right after its
// text, shows its focus, and Tab still goes round the window.
TEST_F(NewSMSComposeTest, TabMeetsTheTokensWhereTheyStandAndGoesRoundTheWindow)
{
    RecordingCompose* window = open();
    window->addressTokens()->setTokens(numbers({"0171 1", "0171 2"}));
    compose->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(compose));
    QCoreApplication::processEvents();
    const QList<QWidget*> stops = testing_support::tabStops(compose);
    const QList<QToolButton*> tokens = window->addressTokens()->findChildren<QToolButton*>(QStringLiteral("token"));
    ASSERT_EQ(tokens.size(), 2);
    QWidget* text = window->addressTokens()->findChild<QLineEdit*>(QStringLiteral("tokenText"));
    // indexOf() gives -1 for a missing widget, and -1 + 1 = 0 would match a token standing first.
    // Checking that all three are present keeps the order checks honest.
    ASSERT_TRUE(stops.contains(tokens[0]) && stops.contains(tokens[1]) && stops.contains(text));
    EXPECT_EQ(stops.indexOf(text) + 1, stops.indexOf(tokens[0])) << "the tokens come with the field's text";
    EXPECT_EQ(stops.indexOf(tokens[0]) + 1, stops.indexOf(tokens[1]));
    EXPECT_EQ(testing_support::invisibleTabStops(compose).join(QLatin1Char('\n')).toStdString(), "");

    // Tab goes round: as many Tabs as stops bring the focus back.
    QWidget* message = window->messageInput()->getTextView();
    message->setFocus(Qt::TabFocusReason);
    QList<QWidget*> visited;
    // Each Tab goes to the widget that has the focus at that moment, as on a real keyboard. With
    // as many steps as stops, a widget that keeps the focus or a stop left out makes the round end
    // somewhere other than the text.
    for (qsizetype tab = 0; tab < stops.size(); ++tab) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        visited << QApplication::focusWidget();
    }
    EXPECT_EQ(QApplication::focusWidget(), message);
    EXPECT_TRUE(visited.contains(tokens[0]) && visited.contains(text));
}

// With spelling at hand the window's Tab goes round every control: the
// recipients, the text, the options and Send, and back; none holds it.
TEST_F(NewSMSComposeTest, TabGoesRoundTheWholeWindowWithSpellingAtHand)
{
    RecordingCompose* window = open();
    window->addressTokens()->setTokens(numbers({"0171 1"}));
    // A checker that finds no mistakes is enough: the test needs the spelling box enabled, which
    // the check below confirms, and not any marked words.
    window->messageInput()->setSpellChecker([](const QString&) { return QList<std::pair<int, int>>{}; });
    compose->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(compose));
    QCoreApplication::processEvents();
    auto* spelling = window->messageInput()->findChild<QCheckBox*>(QStringLiteral("spellCheck"));
    auto* send = window->toolBar()->findChild<QPushButton*>(QStringLiteral("SMS_Send"));
    ASSERT_TRUE(spelling && spelling->isEnabled() && send);
    QWidget* message = window->messageInput()->getTextView();
    QWidget* text = window->addressTokens()->findChild<QLineEdit*>(QStringLiteral("tokenText"));
    const QList<QWidget*> stops = testing_support::tabStops(compose);
    for (QWidget* each : {message, text, static_cast<QWidget*>(spelling), static_cast<QWidget*>(send)})
        EXPECT_TRUE(stops.contains(each)) << each->objectName().toStdString();

    for (const bool backwards : {false, true}) {
        SCOPED_TRACE(backwards ? "Shift+Tab" : "Tab");
        message->setFocus(Qt::TabFocusReason);
        QList<QWidget*> visited;
        for (qsizetype tab = 0; tab < stops.size(); ++tab) {
            // Qt reports Shift+Tab as a key of its own, Backtab with the Shift modifier, so the
            // backward round has to send it that way.
            QTest::keyClick(QApplication::focusWidget(), backwards ? Qt::Key_Backtab : Qt::Key_Tab,
                            backwards ? Qt::ShiftModifier : Qt::NoModifier);
            visited << QApplication::focusWidget();
        }
        QStringList names;
        // The names of the widgets visited go into the failure messages, which shows where a round
        // got stuck. A step that left no focus is listed as "(none)".
        for (QWidget* each : visited)
            names << (each ? each->objectName() : QStringLiteral("(none)"));
        EXPECT_EQ(QApplication::focusWidget(), message) << names.join(QLatin1Char(' ')).toStdString();
        for (QWidget* each : {text, static_cast<QWidget*>(spelling), static_cast<QWidget*>(send)})
            EXPECT_TRUE(visited.contains(each)) << each->objectName().toStdString() << ": " << names.join(QLatin1Char(' ')).toStdString();
    }
    // The text takes the letters typed after the round.
    QTest::keyClicks(message, QStringLiteral("Hi"));
    // An exact comparison after both rounds: a Tab the text had taken as a character would stand
    // before "Hi" and fail it.
    EXPECT_EQ(window->messageInput()->getTextView()->toPlainText(), QStringLiteral("Hi"));
}
