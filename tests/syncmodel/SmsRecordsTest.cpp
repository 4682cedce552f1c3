/*
 * Tests how SMS messages from a phone become key-value records, how a list turns records into
 * items, and how those items are written out and loaded again. Copies for drafts, sent messages
 * and local folders are checked as plain records, without a phone. A message with no usable date
 * gets a substitute key, in some cases from a counter shared by the whole process. The fixture
 * resets that counter before each test, so the expected numbers depend on the order of calls
 * inside one test.
 */
#include "syncmodel/SmsRecords.h"
#include "ListTestDevice.h"
#include "syncmodel/QVSmsElem.h"
#include "syncmodel/QVSyncElemList.h"

#include <QTimeZone>
#include <gtest/gtest.h>

using namespace smsrecord;

namespace {

// Builds a message with all the fields that recordFromKitMessage() insists on, so a test can
// remove or replace one at a time. The text holds quotes, a tab, non-ASCII letters and the format
// marks %@ and %1, which have to come through unchanged.
QVariantMap kitSmsMessage(const QVariant& date, const QString& memory = QStringLiteral("SM"),
                          const QString& indexes = QStringLiteral("3"))
{
    QVariantMap m{{QStringLiteral("name"), QStringLiteral("noch kein Name")},
                  {QStringLiteral("message"), QStringLiteral("Hi \"%@\" %1\t\u00e4\u20ac")},
                  {QStringLiteral("number"), QStringLiteral("+123")},
                  {QStringLiteral("memory"), memory},
                  {QStringLiteral("memIndexes"), indexes},
                  {QStringLiteral("specialChars"), true}};
    // This asks whether the QVariant holds a value, not whether the date is a real one. A QVariant
    // around an invalid QDateTime passes and is inserted, while an empty QVariant leaves the key
    // out.
    if (date.isValid())
        m.insert(QStringLiteral("date"), date);
    return m;
}

// The empty function means that no key counts as taken, so successive calls simply count up:
// NO-DATE-0000, NO-DATE-0001 and so on.
QString smsCounterKey()
{
    return ReadCounter::shared().nextNoDateKey({});
}

class SmsRecordsTest : public ::testing::Test {
protected:
    // The counter outlives the fixture. Without the reset, the numbers expected below would depend
    // on which tests ran earlier.
    void SetUp() override { ReadCounter::shared().resetForTests(); }
    ListTestDevice device;
    QVSyncElemList storage{4, &device};
};

} // namespace

TEST_F(SmsRecordsTest, KitMessagesBecomeRecordsOrAreDropped)
{
    // 12:34:00 at UTC-5 is 17:34:00 GMT.
    const QDateTime stamped(QDate(2026, 12, 10), QTime(12, 34), QTimeZone(-5 * 3600));
    const auto record = recordFromKitMessage(kitSmsMessage(stamped), QStringLiteral("inbox"), smsCounterKey);
    ASSERT_TRUE(record);
    EXPECT_EQ(*record,
              (QVariantMap{{QStringLiteral("SMS-Type"), QStringLiteral("inbox")},
                           {QStringLiteral("name"), QStringLiteral("noch kein Name")},
                           {QStringLiteral("Text"), QStringLiteral("Hi \"%@\" %1\t\u00e4\u20ac")},
                           {QStringLiteral("Number"), QStringLiteral("+123")},
                           {QStringLiteral("memory"), QStringLiteral("SM")},
                           {QStringLiteral("memIndexes"), QStringLiteral("3")},
                           {QStringLiteral("specialChars"), true},
                           {QStringLiteral("Date"), QStringLiteral("20261210T173400Z")},
                           {QStringLiteral("IsOnPhone"), true}}));

    // Each of these fields is required, and it must be a text: leaving it out and storing the
    // number 42 both drop the message. The date and specialChars are not in this list because a
    // record is still made without them, as the cases below show.
    for (const char* missing : {"name", "message", "number", "memory", "memIndexes"}) {
        QVariantMap m = kitSmsMessage(stamped);
        m.remove(QString::fromLatin1(missing));
        EXPECT_FALSE(recordFromKitMessage(m, QStringLiteral("inbox"), smsCounterKey)) << missing;
        m.insert(QString::fromLatin1(missing), 42);
        EXPECT_FALSE(recordFromKitMessage(m, QStringLiteral("inbox"), smsCounterKey)) << missing << " not a text";
    }

    struct Case {
        const char* what;
        QVariant date;
        QString memory, indexes;
        QVariant special;
        QString key;
        bool specialChars;
    };
    // The order of the rows matters. The first two build their keys from memory and indexes and
    // use up no number, so the third row gets 0000 and the fourth 0001. An empty memory or empty
    // indexes is enough to fall back to the counter. For specialChars, the bool true gives true,
    // while the number 1, the text YES and a missing value give false.
    const Case cases[] = {
        {"no date, memory and indexes", {}, "ME", "4,5", true, "NO-DATE-ME(4,5)", true},
        {"a date that is no date", QStringLiteral("yesterday"), "SM", "7", 1, "NO-DATE-SM(7)", false},
        {"invalid date, empty memory", QDateTime(), "", "7", QStringLiteral("YES"), "NO-DATE-0000", false},
        {"no date, empty indexes", {}, "SM", "", {}, "NO-DATE-0001", false},
    };
    for (const Case& c : cases) {
        QVariantMap m = kitSmsMessage(c.date, c.memory, c.indexes);
        m.remove(QStringLiteral("specialChars"));
        // An empty QVariant in the table stands for a message without the key, so nothing is
        // inserted for it.
        if (c.special.isValid())
            m.insert(QStringLiteral("specialChars"), c.special);
        // A fatal check inside the loop: the lines after it dereference the result, which is empty
        // for a dropped message.
        const auto r = recordFromKitMessage(m, QStringLiteral("draft"), smsCounterKey);
        ASSERT_TRUE(r) << c.what;
        EXPECT_EQ(r->value(QStringLiteral("Date")).toString(), c.key) << c.what;
        EXPECT_EQ(r->value(QStringLiteral("specialChars")), QVariant(c.specialChars)) << c.what;
    }
}

TEST_F(SmsRecordsTest, DatelessKeysSkipKeysTheStorageHolds)
{
    // Two records occupy keys in different fields: this one holds 0000 as its Date, the local copy
    // below holds 0002 as its SMSSourceUIDKey.
    QVariantMap stored = draftCopy(QStringLiteral("d"), {numberRecipient("0171", "0171")}, "x", false);
    stored.insert(QStringLiteral("Date"), QStringLiteral("NO-DATE-0000"));
    QVariantMap local = localCopy(stored, QStringLiteral("Work"));
    local.insert(QStringLiteral("SMSSourceUIDKey"), QStringLiteral("NO-DATE-0002"));
    // The copy takes over the Date of its source. Replacing it with a real date leaves
    // SMSSourceUIDKey as the one field through which the copy can hold a key.
    local.insert(QStringLiteral("Date"), QStringLiteral("20261210T173400Z"));
    storage.enterSMS(QVariantList{stored, local});

    const auto taken = [this](const QString& key) { return storageHoldsKey(storage, key); };
    // The counter starts at 0000, finds it taken and gives 0001. The next call passes over 0002
    // and gives 0003. The last call has no check and simply continues with 0004, so skipped
    // numbers are used up as well.
    EXPECT_EQ(ReadCounter::shared().nextNoDateKey(taken), QStringLiteral("NO-DATE-0001"));
    EXPECT_EQ(ReadCounter::shared().nextNoDateKey(taken), QStringLiteral("NO-DATE-0003"));
    EXPECT_EQ(ReadCounter::shared().nextNoDateKey({}), QStringLiteral("NO-DATE-0004"));
}

TEST_F(SmsRecordsTest, BoxEntriesAndFolderNumbers)
{
    EXPECT_EQ(newBoxEntry(QStringLiteral("inbox"), 1),
              (QVariantMap{{QStringLiteral("SMS-Type"), QStringLiteral("_SMSBoxList_")},
                           {QStringLiteral("name"), QStringLiteral("inbox")},
                           {QStringLiteral("_BoxIsLocal_"), QVariant::fromValue<uint>(1)},
                           {QStringLiteral("IsOnPhone"), false},
                           {QStringLiteral("Date"), QStringLiteral("NO-DATE-inbox-0001")}}));
    // The same key from read to read.
    EXPECT_EQ(newBoxEntry(QStringLiteral("inbox"), 1), newBoxEntry(QStringLiteral("inbox"), 1));
    // A box with number 100 gets a key made from its name and the current time instead of a fixed
    // one, so the test can check its form but not its value.
    const QString outbox = newBoxEntry(QStringLiteral("outbox"), 100).value(QStringLiteral("Date")).toString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^outbox-\\d{8}T\\d{6}Z-0$")).match(outbox).hasMatch())
        << outbox.toStdString();

    // Names have to match exactly: "drafts" is not "draft" and gets 100, as do an empty name and
    // "outbox".
    const std::pair<const char*, unsigned> numbers[] = {{"inbox", 1},    {"sent", 2},     {"draft", 3}, {"trash", 4},
                                                        {"outbox", 100}, {"drafts", 100}, {"", 100}};
    for (const auto& [box, number] : numbers)
        EXPECT_EQ(folderNumber(QString::fromLatin1(box)), number) << box;

    const QVariantMap folder = newLocalFolderEntry(QStringLiteral("Work"));
    EXPECT_EQ(folder.value(QStringLiteral("_BoxIsLocal_")).toUInt(), 100u);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{8}T\\d{6}Z-\\d+$"))
                    .match(folder.value(QStringLiteral("Date")).toString())
                    .hasMatch());
    // Both calls may well fall into the same second, so a timestamp to the second would not be
    // enough to keep the keys apart.
    EXPECT_NE(newLocalKey(), newLocalKey());
}

TEST_F(SmsRecordsTest, FoldersCopiesAndRequests)
{
    // The entries are deliberately out of order, and one folder has no name, so that the sorting
    // and the name search below have something to do.
    storage.enterSMS(QVariantList{newLocalFolderEntry(QStringLiteral("Work")), newBoxEntry(QStringLiteral("trash"), 4),
                                  newLocalFolderEntry(QStringLiteral("Work-1")),
                                  newBoxEntry(QStringLiteral("inbox"), 1), newLocalFolderEntry(QString())});
    // Work and Work-1 are both taken, so the first free suffix is 2. A name not yet in use comes
    // back as it is, and an empty name stays empty although an unnamed folder exists.
    EXPECT_EQ(uniqueFolderName(storage, QStringLiteral("Work")), QStringLiteral("Work-2"));
    EXPECT_EQ(uniqueFolderName(storage, QStringLiteral("Home")), QStringLiteral("Home"));
    EXPECT_EQ(uniqueFolderName(storage, QString()), QString());

    QStringList tree;
    for (const auto& box : boxEntries(storage))
        tree.append(box->typeName());
    // The order is by folder number first and by name within the same number: inbox has 1, trash
    // has 4, and the three local folders share 100, with the empty name in front.
    EXPECT_EQ(tree, (QStringList{"inbox", "trash", "", "Work", "Work-1"}));

    // A draft to a typed number: its recipient has only display string and number.
    const QVariantList recipients{numberRecipient(QStringLiteral("0171 555"), QStringLiteral("0171555")),
                                  personRecipient("uid-1", "Anna", "+4930", 1)};
    const QVariantMap draft = draftCopy(QStringLiteral("Plan"), recipients, QStringLiteral("Text"), true);
    EXPECT_EQ(recipients.first().toMap().keys(), (QStringList{"Last", "Phone"}));
    EXPECT_EQ(recipients.last().toMap().value(QStringLiteral("IndexPhoneProperty")), QVariant(1));
    EXPECT_EQ(draft.value(QStringLiteral("SMS-Type")), QVariant(QStringLiteral("draft")));
    EXPECT_EQ(draft.value(QStringLiteral("name")), QVariant(QStringLiteral("Plan")));
    // The draft has two recipients, but Number holds the number of the first one alone. The full
    // list is kept under reciptions.
    EXPECT_EQ(draft.value(QStringLiteral("Number")), QVariant(QStringLiteral("0171555")));
    EXPECT_EQ(draft.value(QStringLiteral("reciptions")), QVariant(recipients));
    EXPECT_EQ(draft.value(QStringLiteral("IsOnPhone")), QVariant(false));
    const QVariantMap sent = sentCopy(recipients, QStringLiteral("Text"), false);
    EXPECT_FALSE(sent.contains(QStringLiteral("name")));
    EXPECT_EQ(sent.value(QStringLiteral("SMS-Type")), QVariant(QStringLiteral("sent")));

    // With no date, memory SM and indexes 3, the record's Date is NO-DATE-SM(3). The copy further
    // down has to keep this key.
    const auto item = QVSmsElem::elemWithRecord(*recordFromKitMessage(kitSmsMessage({}), "inbox", smsCounterKey));
    const QVariantMap drag = item->getDragDictionary();
    EXPECT_EQ(drag.value(QStringLiteral("SMSSelfKey")).typeId(), QMetaType::ULongLong);
    EXPECT_EQ(drag.value(QStringLiteral("SMSSelfKey")).toULongLong(), item->hash());
    // Two items made from the same record have different hashes, so SMSSelfKey identifies one
    // particular item and not its content.
    EXPECT_NE(item->hash(), QVSmsElem::elemWithRecord(item->record())->hash());
    // The copy drops SMSSelfKey, since that belongs to the dragged item, and takes the folder as
    // its type. It keeps the Date, no longer counts as being on the phone and gets a key of its
    // own in SMSSourceUIDKey.
    const QVariantMap copy = localCopy(drag, QStringLiteral("Work"));
    EXPECT_FALSE(copy.contains(QStringLiteral("SMSSelfKey")));
    EXPECT_EQ(copy.value(QStringLiteral("SMS-Type")), QVariant(QStringLiteral("Work")));
    EXPECT_EQ(copy.value(QStringLiteral("IsOnPhone")), QVariant(false));
    EXPECT_EQ(copy.value(QStringLiteral("Date")), item->record().value(QStringLiteral("Date")));
    EXPECT_FALSE(copy.value(QStringLiteral("SMSSourceUIDKey")).toString().isEmpty());
    // Unlike localCopy(), the request passes the dragged records on unchanged, SMSSelfKey
    // included.
    EXPECT_EQ(deleteRequest({drag}, QStringLiteral("trash")),
              (QVariantMap{{QStringLiteral("DelMsgList"), QVariantList{drag}},
                           {QStringLiteral("DelBoxName"), QStringLiteral("trash")}}));
}

TEST_F(SmsRecordsTest, TheStorageKeepsOneItemPerRecordWithItsState)
{
    const QDateTime stamped(QDate(2026, 12, 10), QTime(17, 34), QTimeZone::utc());
    // The text between the records is skipped without an item, so four entries give three items,
    // in the order in which they were entered.
    storage.enterSMS(QVariantList{
        *recordFromKitMessage(kitSmsMessage(stamped), "inbox", smsCounterKey), QStringLiteral("not a record"),
        *recordFromKitMessage(kitSmsMessage({}, ""), "inbox", smsCounterKey), newBoxEntry(QStringLiteral("inbox"), 1)});
    // A value that is no list leaves the storage as it was; the count below would show any change.
    storage.enterSMS(QStringLiteral("no list"));
    ASSERT_EQ(storage.count(), 3);
    auto first = std::dynamic_pointer_cast<QVSmsElem>(storage.objectAtIndex(0));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->typeString(), QStringLiteral("inbox"));
    EXPECT_EQ(first->typeName(), QStringLiteral("noch kein Name"));
    EXPECT_EQ(first->smsNumber(), QStringLiteral("+123"));
    EXPECT_EQ(first->memIndexes(), QStringLiteral("3"));
    EXPECT_EQ(first->dateString(), QStringLiteral("20261210T173400Z"));
    EXPECT_TRUE(first->isOnPhone());
    EXPECT_EQ(first->formattedDateString(), QLocale().toString(stamped.toLocalTime(), QLocale::ShortFormat));
    // The second message has no date, and its substitute key must not be shown as one, so the
    // formatted text is empty.
    EXPECT_EQ(std::dynamic_pointer_cast<QVSmsElem>(storage.objectAtIndex(1))->formattedDateString(), QString());
    EXPECT_EQ(std::dynamic_pointer_cast<QVSmsElem>(storage.objectAtIndex(2))->intBoxIsLocal(), 1);
    // An index one past the end gives null.
    EXPECT_FALSE(storage.objectAtIndex(3));
    // The box entry is named inbox too, but its SMS-Type is _SMSBoxList_, so the two messages are
    // counted and the box is not.
    EXPECT_EQ(folderEntries(storage, QStringLiteral("inbox")).size(), 2u);

    first->setMarkedRead(true);
    first->setOldMessage(true);
    first->setDisplayNameBuffer(QStringLiteral("Anna"));
    first->moveToBox(QStringLiteral("Work"));
    EXPECT_EQ(first->typeString(), QStringLiteral("Work"));
    // The read mark lives in the item, outside record(). It has to reach the stored form through
    // storedRecords().
    EXPECT_FALSE(first->record().contains(QStringLiteral("SMSMarkedRead")));

    // The stored form brings the read mark and the old-message state back,
    // never the display name.
    QVSyncElemList reloaded(4, &device);
    reloaded.enterSMS(storedRecords(storage));
    ASSERT_EQ(reloaded.count(), 3);
    auto again = std::dynamic_pointer_cast<QVSmsElem>(reloaded.objectAtIndex(0));
    EXPECT_TRUE(again->isMarkedRead());
    EXPECT_TRUE(again->isOldMessage());
    EXPECT_EQ(again->displayNameBuffer(), QString());
    // The move to Work changes the record itself, so it survives the reload. The marks that
    // storedRecords() adds must not remain in record() after loading, or the two would differ.
    EXPECT_EQ(again->record(), first->record());
    auto second = std::dynamic_pointer_cast<QVSmsElem>(reloaded.objectAtIndex(1));
    // The second message was never marked, so the state of the first must not spill over to it.
    EXPECT_FALSE(second->isMarkedRead());
    EXPECT_FALSE(second->isOldMessage());
}

TEST_F(SmsRecordsTest, OnlyReceivedMessagesStartUnread)
{
    const QVariantList recipients{numberRecipient(QStringLiteral("0171 555"), QStringLiteral("0171555"))};
    const QDateTime stamped(QDate(2026, 12, 10), QTime(17, 34), QTimeZone::utc());
    struct Case {
        const char* what;
        QVariantMap record;
        bool read;
    };
    // A sent record would start as read. The explicit false contradicts that default, which shows
    // that a stored mark goes first.
    QVariantMap sentByMark = sentCopy(recipients, QStringLiteral("sent, then marked unread"), false);
    sentByMark.insert(QStringLiteral("SMSMarkedRead"), false);
    // Without a stored mark the box decides: inbox starts unread, sent and draft start read. It
    // makes no difference whether a sent record came from the phone or from sentCopy().
    const Case cases[] = {
        {"received", *recordFromKitMessage(kitSmsMessage(stamped), "inbox", smsCounterKey), false},
        {"read from the phone's sent box", *recordFromKitMessage(kitSmsMessage(stamped), "sent", smsCounterKey), true},
        {"sent from here", sentCopy(recipients, QStringLiteral("Text"), false), true},
        {"a draft", draftCopy(QStringLiteral("Plan"), recipients, QStringLiteral("Text"), false), true},
        {"a stored mark wins", sentByMark, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QVSmsElem::elemWithRecord(c.record)->isMarkedRead(), c.read) << c.what;
}
