/*
 * Exercises the message model around the codec: numbers, validity, placeholder tags, status, text
 * slots, the joining of parts and the comparison of two listings. The join tests build DELIVER
 * PDUs with deliver() or deliverPart(), put them in a pduList, and read what
 * createSmsListFromPduList() makes of them through entries(). Parts belong together by sender,
 * whole reference and part count, within a limited time; a place that stays empty shows as a tag
 * in the text. The lists own their messages and keep one cursor, so calls such as resetPos(),
 * nextItem() and removeListItem() affect each other.
 */
#include "../../bench/sms/SmsCorpus.h"

#include "kestrova/sms/PduCodec.h"
#include "kestrova/sms/SmsTextUtils.h"
#include "kestrova/sms/sms.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace kestrova;

namespace {

// A DELIVER with a user data header from +4915112345678, received
// 2024-03-05 14:mm:ss.
QByteArray deliver(const QByteArray& udh, int dcs, const QByteArray& data, int minute, int second)
{
    // Writes a two-digit value with its digits swapped, as SMS timestamps store them: 7 becomes
    // 0x70 and 20 becomes 0x02. It holds for 0 to 99.
    const auto bcd = [](int v) { return char((v % 10) << 4 | v / 10); };
    // The fixed octets read 24, 03, 05, 14 after swapping. Minute and second follow, and a zero
    // octet for the time zone completes the seven.
    const QByteArray stamp = QByteArray::fromHex("42305041") + bcd(minute) + bcd(second) + '\0';
    // The sender is 0D for 13 digits, type 91 for international, and the swapped digits with F as
    // filler.
    return corpus::deliverPdu(udh, dcs, data, QByteArray::fromHex("0D91945111325476F8"), stamp);
}

QByteArray deliverPart(int ref, int count, int nr, const QByteArray& text, int minute, int second)
{
    // Coding 0 means 7-bit text, given here with one septet in each byte, so a test can place a
    // bare escape 0x1B at the end of a part.
    return deliver(corpus::concatHeader(ref, count, nr), 0, text, minute, second);
}

// Rewinds the cursor and leaves it at the end, so a test that walks the list afterwards must call
// resetPos() again. The pointers are borrowed and go stale when a message is destroyed.
std::vector<sms*> entries(smsList& list)
{
    std::vector<sms*> out;
    list.resetPos();
    while (sms* m = list.nextItem())
        out.push_back(m);
    return out;
}

} // namespace

TEST(SmsModel, Numbers)
{
    sms m;
    QString out;
    EXPECT_EQ(m.setSmsc(QString()), 0);
    EXPECT_EQ(m.getSmsc(out), 0);
    // An empty service centre number is accepted and reads back as a word, unlike an empty
    // address, which is refused.
    EXPECT_EQ(out, QStringLiteral("default"));
    m.setSmsc(QStringLiteral("0171 076"));
    m.getSmsc(out);
    EXPECT_EQ(out, QStringLiteral("0171076"));

    EXPECT_EQ(m.getAddress(out), kSmsErrorNoAddress);
    EXPECT_EQ(m.setAddress(QString()), kSmsErrorEmptyNumber);
    m.setAddress(QStringLiteral("+1 (2)-3"));
    // 145 is 0x91, the international type, taken from the leading plus. Blanks, brackets and the
    // hyphen are dropped from the number.
    EXPECT_EQ(m.getAddressType(), 145);
    EXPECT_EQ(m.getAddress(), QStringLiteral("+123"));

    addressList list;
    EXPECT_EQ(list.appendItem(QString()), kSmsErrorEmptyNumber);
    list.appendItem(QStringLiteral("+1 (2)-3"));
    list.appendItem(QStringLiteral("0456"));
    list.resetPos();
    EXPECT_EQ(list.nextItem(), QStringLiteral("+123"));
    EXPECT_EQ(list.nextItem(), QStringLiteral("0456"));
    // Both numbers have been read, yet isEnd() is still false. The next read gives an empty
    // string, which cannot be mistaken for an entry because appendItem() refuses empty numbers.
    EXPECT_FALSE(list.isEnd());
    EXPECT_EQ(list.nextItem(), QString());
}

TEST(SmsModel, Validity)
{
    sms m;
    // Values from 0 to 255 are kept; anything outside falls back to 173, which stands for 7 days.
    const std::pair<int, int> octets[] = {{300, 173}, {-1, 173}, {256, 173}, {0, 0}, {255, 255}};
    for (const auto& [in, out] : octets) {
        m.setRelativeValidity(in);
        EXPECT_EQ(m.getRelativeValidity(), out) << in;
    }
    // One octet covers four scales: up to 143 in steps of 5 minutes, to 167 in half hours beyond
    // 12 hours, to 196 in days, then in weeks. So 12h is 720 / 5 - 1 = 143, 13h is 143 + 2 = 145,
    // 2d is 166 + 2 = 168 and 5w is 192 + 5 = 197. Values between steps round up: 6m becomes 10
    // minutes, and 31d becomes 5 weeks. Both ends are clamped, 0m to 0 and 64w to 255.
    const std::pair<const char*, int> texts[] = {
        {"5m", 0},    {"6m", 1},    {"12h", 143}, {"13h", 145}, {"1d", 167}, {"2d", 168},
        {"30d", 196}, {"31d", 197}, {"5w", 197},  {"63w", 255}, {"64w", 255}, {"0m", 0}};
    for (const auto& [text, octet] : texts) {
        EXPECT_EQ(m.setRelativeValidity(QString::fromLatin1(text)), 0) << text;
        EXPECT_EQ(m.getRelativeValidity(), octet) << text;
    }
    // A text needs digits followed by a known unit; a sign or a leading letter is refused too.
    for (const char* bad : {"", "5", "5y", "m", "-5m", "x5h"})
        EXPECT_EQ(m.setRelativeValidity(QString::fromLatin1(bad)), kSmsErrorBadValidityText) << bad;

    EXPECT_EQ(m.setAbsoluteValidity(2024, 3, 5, 14, 7, 9, 3600), 0);
    // The last two digits are the zone in quarter hours: 3600 seconds are 4, written 04. The
    // digits are in reading order here, not swapped as in a PDU.
    EXPECT_EQ(m.getAbsoluteValidity(), QStringLiteral("24030514070904"));
    EXPECT_EQ(m.setAbsoluteValidity(2024, 3, 5, 14, 7, 9, -5 * 3600), 0);
    // Five hours are 20 quarter hours, and a negative offset adds 0x80 to the octet 0x20, which
    // gives A0.
    EXPECT_EQ(m.getAbsoluteValidity(), QStringLiteral("240305140709A0"));
    EXPECT_EQ(m.setAbsoluteValidity(2024, 3, 5, 14, 7, 9, 900), kSmsErrorBadAbsoluteTime);
    EXPECT_EQ(m.setAbsoluteValidity(2024, 0, 5, 14, 7, 9, 0), kSmsErrorBadAbsoluteTime);
}

TEST(SmsModel, PlaceholderTags)
{
    EXPECT_EQ(sms::multiPartTag(212, 3, 2), QStringLiteral("<212-003-002>"));
    sms m;
    // parsePartSetNr() compares a tag with the reference and part count of its own message, so
    // these must be set first.
    m.setConcatenation(212, 3, 1);
    int nr = 0;
    EXPECT_EQ(m.parsePartSetNr(QStringLiteral("<212-003-002>"), nr), 0);
    EXPECT_EQ(nr, 2);
    // Writing pads each number to three digits, but reading also takes fewer.
    EXPECT_EQ(m.parsePartSetNr(QStringLiteral("<212-3-3>"), nr), 0);
    EXPECT_EQ(nr, 3);
    EXPECT_EQ(m.parsePartSetNr(QStringLiteral("<211-003-002>"), nr), kSmsErrorReferenceDiffers);
    EXPECT_EQ(m.parsePartSetNr(QStringLiteral("<212-004-002>"), nr), kSmsErrorPartCountDiffers);
    // In turn: no opening bracket, a missing field, a field of four digits, an empty field, and no
    // closing bracket.
    for (const char* bad : {"212-003-002>", "<212-003>", "<212-0003-002>", "<212--002>", "<212-003-002"})
        EXPECT_EQ(m.parsePartSetNr(QString::fromLatin1(bad), nr), kSmsErrorBadTag) << bad;
}

TEST(SmsJoin, PartsArrivingOutOfOrderJoin)
{
    pduList pdus;
    pdus.appendItem(std::make_unique<pdu>(deliverPart(9, 3, 2, "two ", 7, 20), 12));
    pdus.appendItem(std::make_unique<pdu>(deliverPart(9, 3, 3, "three", 7, 30), 13));
    pdus.appendItem(std::make_unique<pdu>(deliverPart(9, 3, 1, "one ", 7, 10), 11));
    smsList list;
    ASSERT_EQ(createSmsListFromPduList(list, pdus), 0);
    const auto all = entries(list);
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0]->getUtf8Text(), QStringLiteral("one two three"));
    // Text follows the part numbers, but the memory indexes keep the order of arrival, here 2, 3,
    // 1.
    EXPECT_EQ(all[0]->getSmsMemIndex(), QStringLiteral("12,13,11"));
    // Field 5 holds the seconds. The value 10 comes from part 1, although part 2, stamped 20,
    // arrived first.
    EXPECT_EQ(all[0]->timestamp()[5], 10);
    EXPECT_EQ(all[0]->getPartNumber(), 1);
}

TEST(SmsJoin, StrayPartsKeepTags)
{
    pduList pdus;
    pdus.appendItem(std::make_unique<pdu>(deliverPart(5, 3, 1, "one ", 7, 0), 1));
    pdus.appendItem(std::make_unique<pdu>(deliverPart(5, 3, 2, "two ", 7, 10), 2));
    pdus.appendItem(std::make_unique<pdu>(deliverPart(5, 3, 2, "TWO ", 7, 20), 3)); // second copy of part 2
    pdus.appendItem(std::make_unique<pdu>(deliverPart(5, 3, 3, "three", 11, 0), 4)); // 180 s and more later
    pdus.appendItem(std::make_unique<pdu>(deliverPart(6, 3, 3, "x", 7, 5), 5));      // other reference
    smsList list;
    ASSERT_EQ(createSmsListFromPduList(list, pdus), 0);
    const auto all = entries(list);
    ASSERT_EQ(all.size(), 4u);
    // Parts 1 and 2 join, and the second copy of part 2 finds its place taken, so it opens an
    // entry of its own. Part 3 comes at 11:00, which is 220 seconds after that copy and 230 after
    // the first part 2, so it joins neither. A different reference keeps the last one apart.
    // Entries stand in the order in which they were opened.
    EXPECT_EQ(all[0]->getUtf8Text(), QStringLiteral("one two <005-003-003>"));
    EXPECT_EQ(all[0]->getSmsMemIndex(), QStringLiteral("1,2"));
    EXPECT_EQ(all[1]->getUtf8Text(), QStringLiteral("<005-003-001>TWO <005-003-003>"));
    EXPECT_EQ(all[2]->getUtf8Text(), QStringLiteral("<005-003-001><005-003-002>three"));
    EXPECT_EQ(all[3]->getUtf8Text(), QStringLiteral("<006-003-001><006-003-002>x"));
}

TEST(SmsJoin, PartsJoinByWholeReferenceAndNumber)
{
    // Each case lists the PDUs as they arrive and the texts expected from them. Tags show just the
    // low octet of the reference, so 0x0105 and 0x0205 both print as 005 although they must not
    // join. The split pairs require coded text to be joined before it is decoded: 1B ending one
    // part and 28 opening the next make "{", and D83D followed by DE00 makes U+1F600. A text that
    // looks like a tag has to survive the join unchanged.
    struct Case {
        const char* name;
        QList<QByteArray> pdus;
        QStringList texts;
    } cases[] = {
        {"16-bit references that share their low octet",
         {deliver(corpus::concatHeader(0x0105, 2, 1, true), 0, "MSG-A part1 ", 7, 0),
          deliver(corpus::concatHeader(0x0205, 2, 2, true), 0, "MSG-B part2", 7, 1)},
         {QStringLiteral("MSG-A part1 <005-002-002>"), QStringLiteral("<005-002-001>MSG-B part2")}},
        {"one 16-bit reference",
         {deliver(corpus::concatHeader(0x0105, 2, 2, true), 0, "two", 7, 1), deliver(corpus::concatHeader(0x0105, 2, 1, true), 0, "one ", 7, 0)},
         {QStringLiteral("one two")}},
        {"a tag-like text of the message's own",
         {deliverPart(7, 2, 1, "see <007-002-002> ", 7, 0), deliverPart(7, 2, 2, "end", 7, 1)},
         {QStringLiteral("see <007-002-002> end")}},
        {"an escape pair split across two parts",
         {deliverPart(8, 2, 1, "a\x1B", 7, 0), deliverPart(8, 2, 2, "(b", 7, 1)},
         {QStringLiteral("a{b")}},
        {"a surrogate pair split across two UCS2 parts",
         {deliver(corpus::concatHeader(9, 2, 1), 8, QByteArray::fromHex("0041D83D"), 7, 0),
          deliver(corpus::concatHeader(9, 2, 2), 8, QByteArray::fromHex("DE000042"), 7, 1)},
         {QStringLiteral("A\U0001F600B")}},
        {"a UCS2 part missing",
         {deliver(corpus::concatHeader(9, 3, 2), 8, QByteArray::fromHex("0042"), 7, 0)},
         {QStringLiteral("<009-003-001>B<009-003-003>")}},
    };
    for (const auto& c : cases) {
        pduList pdus;
        // Memory indexes start at 1, as the length is read before the new PDU is added.
        for (const QByteArray& text : c.pdus)
            pdus.appendItem(std::make_unique<pdu>(text, unsigned(pdus.length() + 1)));
        smsList list;
        ASSERT_EQ(createSmsListFromPduList(list, pdus), 0) << c.name;
        QStringList texts;
        for (const sms* m : entries(list))
            texts.append(m->getUtf8Text());
        EXPECT_EQ(texts, c.texts) << c.name;
    }
}

TEST(SmsJoin, InterleavedMessagesEachGetTheirOwnParts)
{
    // 250 three-part messages listed part-major (every part 1, then every
    // part 2, ...); the last parts come in a second listing into the same
    // list and still join.
    constexpr int kMessages = 250;
    // Message and part number are in the text, so a part that lands in the wrong message changes
    // that message's text.
    const auto partText = [](int message, int nr) -> QByteArray {
        return QByteArray("m") + QByteArray::number(message) + '-' + QByteArray::number(nr) + ' ';
    };
    pduList first;
    pduList second;
    for (int nr = 1; nr <= 3; ++nr) {
        for (int i = 0; i < kMessages; ++i) {
            // Sender, part count and times are the same for all messages, so the reference alone
            // tells them apart; 0 to 249 fits one octet. The memory index encodes both numbers:
            // 2007 is part 2 of message 7.
            auto part = std::make_unique<pdu>(deliverPart(i, 3, nr, partText(i, nr), 7, nr),
                                              unsigned(nr * 1000 + i));
            (nr < 3 ? first : second).appendItem(std::move(part));
        }
    }
    smsList list;
    ASSERT_EQ(createSmsListFromPduList(list, first), 0);
    // The first call leaves 250 messages with part 3 open. This one has to find and complete them
    // in the list, not start new entries.
    ASSERT_EQ(createSmsListFromPduList(list, second), 0);
    const auto all = entries(list);
    ASSERT_EQ(all.size(), size_t(kMessages));
    for (int i = 0; i < kMessages; ++i) {
        // The messages were opened in the order of their part 1, so position i holds reference i.
        EXPECT_EQ(all[i]->getUtf8Bytes(), QByteArray(partText(i, 1) + partText(i, 2) + partText(i, 3))) << i;
        EXPECT_EQ(all[i]->getSmsMemIndex(),
                  QStringLiteral("%1,%2,%3").arg(1000 + i).arg(2000 + i).arg(3000 + i)) << i;
    }
}

TEST(SmsModel, StatusAndReuse)
{
    sms m;
    m.setSmsStatus(QStringLiteral("REC UNREAD"));
    m.setSmsStatusToRead();
    EXPECT_EQ(m.getSmsStatus(), QStringLiteral("REC READ"));
    m.setSmsStatusToUnread();
    EXPECT_EQ(m.getSmsStatus(), QStringLiteral("REC UNREAD"));
    m.setSmsStatus(QStringLiteral("STO SENT"));
    // A status that contains neither READ nor UNREAD gets UNREAD added at its end, while REC READ
    // has its last word replaced.
    m.setSmsStatusToUnread();
    EXPECT_EQ(m.getSmsStatus(), QStringLiteral("STO SENT UNREAD"));

    m.setUtf8String("x");
    m.setMR(9);
    // init() makes a used object fit for the next message: text and reference are emptied,
    // validity returns to 173 and the code page to 1.
    m.init(false);
    EXPECT_EQ(m.getUtf8Length(), 0);
    EXPECT_EQ(m.getMR(), 0);
    EXPECT_EQ(m.getRelativeValidity(), 173);
    EXPECT_EQ(m.getUsedCodepage(), 1);
}

// The operations of the model that the kit does not call yet.
TEST(SmsModel, TextSlotsValidityTextAndFileName)
{
    sms m;
    struct TextCase {
        QString text;
        int result;
    };
    // The limit of 35700 counts UTF-8 bytes, not characters. That is why 17851 characters of two
    // bytes each are refused, though there are far fewer of them than the limit.
    const TextCase texts[] = {
        {QString(35700, QLatin1Char('a')), 0},
        {QString(35701, QLatin1Char('a')), kSmsErrorTextTooLong},
        {QString(17851, QChar(0x00E4)), kSmsErrorTextTooLong}, // 35702 bytes in UTF-8
        {QStringLiteral("short"), 0},
    };
    for (const TextCase& c : texts)
        EXPECT_EQ(m.setText(c.text), c.result) << c.text.size();
    EXPECT_EQ(m.getText(), QStringLiteral("short")) << "a refused text leaves the slot as it was";

    // The coded buffer moves into the UTF-8 slot.
    m.setGsmCodedText("caf\xC3\xA9");
    m.decodeUCS2String();
    EXPECT_EQ(m.getUtf8Text(), QStringLiteral("caf\u00E9"));
    EXPECT_EQ(m.getGsmCodedLength(), 0);
    m.setUtf8Bytes("raw");
    EXPECT_EQ(m.getUtf8Length(), 3);

    m.setAddress(QStringLiteral("+49 151"));
    // The type is cleared together with the number, and reading the address then fails as on a new
    // message.
    m.unsetAddress();
    EXPECT_EQ(m.getAddressType(), 0);
    QString address;
    EXPECT_EQ(m.getAddress(address), kSmsErrorNoAddress);

    struct StampCase {
        const char* text;
        int result;
        sms::Timestamp fields;
        const char* fileName; // with the address "49151"
    };
    // The text is read as seven hex pairs, and the file name prints each value as two decimal
    // digits: 24 is 0x24, so it appears as 36, and 14 appears as 20. The address follows without
    // its plus. A text of any other length is refused.
    const StampCase stamps[] = {
        {"24030514070904", 0, {0x24, 0x03, 0x05, 0x14, 0x07, 0x09, 0x04}, "3603052007090449151"},
        {"0A0B0C0D0E0F10", 0, {10, 11, 12, 13, 14, 15, 16}, "1011121314151649151"},
        {"FF000000000000", 0, {255, 0, 0, 0, 0, 0, 0}, "00000000000049151"}, // 255 gives no digits
        {"2403051407090", kSmsErrorTimestampLength, {}, nullptr},
        {"", kSmsErrorTimestampLength, {}, nullptr},
    };
    m.setAddress(QStringLiteral("+49151"));
    for (const StampCase& c : stamps) {
        sms stamped;
        stamped.setAddress(QStringLiteral("+49151"));
        // A copy, so that a refused text can be shown to leave the fields untouched.
        const sms::Timestamp before = stamped.timestamp();
        EXPECT_EQ(stamped.decodeValidityString2(QString::fromLatin1(c.text)), c.result) << c.text;
        if (!c.fileName) {
            EXPECT_EQ(stamped.timestamp(), before) << c.text;
            continue;
        }
        EXPECT_EQ(stamped.timestamp(), c.fields) << c.text;
        EXPECT_EQ(stamped.createFilename(), QString::fromLatin1(c.fileName)) << c.text;
    }
}

// Two listings of a phone's messages compared: what the old listing holds
// and the new one lacks is taken out, marked unread and counted; what both
// hold leaves the new listing.
TEST(SmsModel, EqualMessagesAndTheListComparison)
{
    // Type 0: received (decoded from a listing), 1: one to send.
    const auto message = [](int type, const char* index, const char* text, const char* number) {
        std::unique_ptr<sms> m;
        if (type == 0) {
            pduList pdus;
            pdus.appendItem(std::make_unique<pdu>(deliver({}, 0, "x", 7, 10), 1));
            smsList list;
            EXPECT_EQ(createSmsListFromPduList(list, pdus), 0);
            list.resetPos();
            // The cursor stands on the one message after resetPos(). Removing it hands over
            // ownership, so it outlives the local list.
            m = list.removeListItem(list.currentP());
        } else {
            m = std::make_unique<sms>();
        }
        EXPECT_EQ(m->getTP_MTI(), type);
        m->setSmsMemIndex(QString::fromLatin1(index));
        m->setSmsMemory(QStringLiteral("SM"));
        m->setUtf8String(text);
        m->setAddress(QString::fromLatin1(number));
        m->setSmsStatus(QStringLiteral("REC READ"));
        return m;
    };
    struct EqualCase {
        const char* what;
        std::function<void(sms&)> change;
        bool equal;
    };
    // The national number has the same digits as +4930 but another address type, and that is
    // enough to differ. Status is the one change that keeps received messages equal, so reading a
    // message does not turn it into another one.
    const EqualCase cases[] = {
        {"the same", [](sms&) {}, true},
        {"another index", [](sms& m) { m.setSmsMemIndex(QStringLiteral("9")); }, false},
        {"another memory", [](sms& m) { m.setSmsMemory(QStringLiteral("ME")); }, false},
        {"another text", [](sms& m) { m.setUtf8String("other"); }, false},
        {"another number", [](sms& m) { m.setAddress(QStringLiteral("555")); }, false},
        {"a national number", [](sms& m) { m.setAddress(QStringLiteral("4930")); }, false},
        {"another protocol id", [](sms& m) { m.setTP_PID(1); }, false},
        {"another coding", [](sms& m) { m.setTP_DCS(8); }, false},
        {"another status", [](sms& m) { m.setSmsStatus(QStringLiteral("REC UNREAD")); }, true},
        {"another validity", [](sms& m) { m.setRelativeValidity(1); }, false},
        {"another time", [](sms& m) { m.decodeValidityString2(QStringLiteral("24030514070904")); }, false},
    };
    for (const int type : {0, 1}) {
        for (const EqualCase& c : cases) {
            // Both messages are built anew for each case, so no change carries over into the next.
            const auto a = message(type, "1", "hi", "+4930");
            auto b = message(type, "1", "hi", "+4930");
            c.change(*b);
            // Validity and time count for received messages only.
            const bool deliverOnly = std::string(c.what) == "another validity" || std::string(c.what) == "another time";
            // For type 1 the two rows marked unequal for validity and time must come out equal;
            // the other rows hold for both types.
            EXPECT_EQ(a->isEqualToSms(*b), c.equal || (deliverOnly && type != 0)) << c.what << " type " << type;
        }
    }

    smsList old;
    smsList fresh;
    for (const char* index : {"1", "2", "3"})
        old.appendItem(message(0, index, "hi", "+4930"));
    fresh.appendItem(message(0, "3", "hi", "+4930"));
    fresh.appendItem(message(0, "1", "hi", "+4930"));
    fresh.appendItem(message(0, "4", "new", "+4930"));
    int counted = -1;
    // The old listing holds 1, 2, 3 and the new one 3, 1, 4. Message 2 is handed to the caller, 1
    // and 3 stay in the old list and leave the new one, and 4 remains there as new. The different
    // order does not matter.
    const std::vector<std::unique_ptr<sms>> gone = old.syncListTo(fresh, counted);
    EXPECT_EQ(counted, 1);
    ASSERT_EQ(gone.size(), 1u);
    EXPECT_EQ(gone.front()->getSmsMemIndex(), QStringLiteral("2"));
    EXPECT_EQ(gone.front()->getSmsStatus(), QStringLiteral("REC UNREAD"));
    EXPECT_EQ(entries(old).size(), 2u);
    ASSERT_EQ(entries(fresh).size(), 1u);
    EXPECT_EQ(entries(fresh).front()->getSmsMemIndex(), QStringLiteral("4"));

    // Taking a node out under the cursor moves the cursor on; appending puts
    // it back at the end.
    old.resetPos();
    sms* first = old.currentP();
    ASSERT_NE(first, nullptr);
    std::unique_ptr<sms> taken = old.removeListItem(first);
    EXPECT_EQ(taken.get(), first);
    EXPECT_EQ(old.currentP()->getSmsMemIndex(), QStringLiteral("3"));
    // The message is still alive in taken, but the list no longer knows the pointer, so it returns
    // null and changes nothing.
    EXPECT_EQ(old.removeListItem(first), nullptr) << "no longer in the list";
    old.appendListItem(std::move(taken));
    old.resetPos();
    // getNextP() returns the message under the cursor and then moves on, giving null after the
    // last. Message 1 went back in at the end, so the order is now 3, 1.
    EXPECT_EQ(old.getNextP()->getSmsMemIndex(), QStringLiteral("3"));
    EXPECT_EQ(old.getNextP()->getSmsMemIndex(), QStringLiteral("1"));
    EXPECT_EQ(old.getNextP(), nullptr);
}
