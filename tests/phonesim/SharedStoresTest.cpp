// An LG phone's one phonebook and one message store, seen through its
// application port and through the 27.007 / 27.005 commands.
#include "SharedStores.h"
#include "PhoneSimulator.h"

#include <gtest/gtest.h>

using phonesim::LgMessages;
using phonesim::PhonebookEntry;
using phonesim::PhoneProfile;
using phonesim::PhoneSession;
using phonesim::PhoneSimulator;
using phonesim::SharedStores;

namespace {

// Received from +123 "Hi"; two parts of one text; stored unsent.
const QByteArray kHi = "07919471010670F004039121F300006221012143000A02C834";
const QByteArray kPartOne = "07919471010670F044039121F30000622101214300000B050003AA0201C834";
const QByteArray kPartTwo = "07919471010670F044039121F30000622101214300000B050003AA0202C834";
const QByteArray kDraft = "0001000A810000000000000002C834";

QByteArray utf16(const QString& text)
{
    return QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
}

// The TPDU length +CMGL gives for a PDU.
QByteArray tpdu(const QByteArray& hex)
{
    return QByteArray::number(hex.size() / 2 - hex.left(2).toInt(nullptr, 16) - 1);
}

class SharedStoresTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        sim = std::make_unique<PhoneSimulator>(*PhoneProfile::named(QStringLiteral("lg")));
        sim->answerLine("ATE0");
    }
    QByteArray at(const QByteArray& line) { return sim->answerLine(line); }
    QMap<int, QByteArray> portEntries() const { return sim->lgPhonebook().entries; }
    QMap<int, LgMessages::Message> portMessages() const { return sim->lgMessages().messages; }

    std::unique_ptr<PhoneSimulator> sim;
};

} // namespace

TEST_F(SharedStoresTest, OnePhonebookBehindThePortAndThe27007Commands)
{
    QByteArray rich = SharedStores::bodyWith({0, QStringLiteral("+4930111"), 145, QStringLiteral("Ann Berg")});
    // Give it a last name, an e-mail and a second number the 27.007 face cannot show.
    {
        const QByteArray tail = rich.mid(utf16(QStringLiteral("Ann Berg+4930111")).size() + 6 * 2);
        rich = utf16(QStringLiteral("Ann")) + QByteArray(2, '\0') + utf16(QStringLiteral("Berg")) + QByteArray(2, '\0')
            + utf16(QStringLiteral("ann@example.org")) + QByteArray(2, '\0') + QByteArray(2, '\0')
            + utf16(QStringLiteral("+4930111")) + QByteArray(2, '\0') + utf16(QStringLiteral("0301234")) + tail;
    }
    sim->modifyLgPhonebook([&](phonesim::LgPhonebook& pb) {
        pb.entries.insert(3, rich);
        pb.entries.insert(0, QByteArray("slot zero"));
    });
    at("AT+CPBS=\"ME\"");
    EXPECT_EQ(at("AT+CPBR=1,10"), "\r\n+CPBR: 3,\"+4930111\",145,\"Ann Berg\"\r\n\r\nOK\r\n");

    // The number changed over 27.007: the port's record keeps what only it holds.
    EXPECT_EQ(at("AT+CPBW=3,\"+4930999\",145,\"Ann Berg\""), "\r\nOK\r\n");
    QByteArray changed = portEntries().value(3);
    EXPECT_TRUE(changed.startsWith(
        QByteArray(utf16(QStringLiteral("Ann")) + QByteArray(2, '\0') + utf16(QStringLiteral("Berg")))));
    EXPECT_TRUE(changed.contains(utf16(QStringLiteral("ann@example.org"))));
    EXPECT_TRUE(changed.contains(utf16(QStringLiteral("0301234"))));
    EXPECT_EQ(SharedStores::atEntryOf(3, changed).number, QStringLiteral("+4930999"));
    EXPECT_EQ(changed.size(), rich.size());

    // A new entry, and one written to the SIM, which the port does not show.
    EXPECT_EQ(at("AT+CPBW=,\"0401234\",129,\"Bo\""), "\r\nOK\r\n");
    at("AT+CPBS=\"SM\"");
    at("AT+CPBW=,\"0501234\",129,\"Sim\"");
    ASSERT_EQ(portEntries().keys(), (QList<int>{0, 1, 3}));
    const PhonebookEntry bo = SharedStores::atEntryOf(1, portEntries().value(1));
    EXPECT_EQ(bo.name, QStringLiteral("Bo"));
    EXPECT_EQ(bo.number, QStringLiteral("0401234"));
    EXPECT_EQ(portEntries().value(1),
              SharedStores::bodyWith({1, QStringLiteral("0401234"), 129, QStringLiteral("Bo")}));

    // Cleared over 27.007, gone from the port; deleted on the port, gone from 27.007.
    at("AT+CPBS=\"ME\"");
    at("AT+CPBW=1");
    EXPECT_EQ(portEntries().keys(), (QList<int>{0, 3}));
    EXPECT_EQ(portEntries().value(0), QByteArray("slot zero"));
    sim->modifyLgPhonebook([](phonesim::LgPhonebook& pb) { pb.entries.remove(3); });
    EXPECT_EQ(at("AT+CPBR=1,10"), "\r\nOK\r\n");
    EXPECT_EQ(sim->session().phonebook.storages.value(0).entries.size(), 1) << "the SIM's entry stays";
}

TEST_F(SharedStoresTest, OneMessageStoreBehindThePortAndThe27005Commands)
{
    sim->modifyLgMessages([](LgMessages& m) {
        m.messages = {{2, LgMessages::Message::fromHexPdu(0, kHi)},
                      {5, {3, {QByteArray::fromHex(kPartOne), QByteArray::fromHex(kPartTwo)}}}};
    });
    at("AT+CMGF=0");
    at("AT+CPMS=\"ME\",\"ME\"");
    // Each part is a stored message; the later one after the others.
    EXPECT_EQ(at("AT+CMGL=4"),
              "\r\n+CMGL: 2,0,," + tpdu(kHi) + "\r\n\r\n" + kHi + "\r\n\r\n+CMGL: 5,3,," + tpdu(kPartOne) + "\r\n\r\n"
                  + kPartOne + "\r\n\r\n+CMGL: 6,3,," + tpdu(kPartTwo) + "\r\n\r\n" + kPartTwo + "\r\n\r\nOK\r\n");
    // The listing marked "Hi" read: still a received message on the port.
    EXPECT_EQ(portMessages().value(2).status, 0);
    EXPECT_EQ(sim->session().sms.stores[1].messages.value(0).status, 1);

    // Stored as unsent over 27.005: on the port as a stored unsent message;
    // the two parts stay one message.
    sim->modifySession([](PhoneSession& s) { s.sms.store("ME", 2, kDraft); });
    QMap<int, LgMessages::Message> port = portMessages();
    ASSERT_EQ(port.keys(), (QList<int>{1, 2, 5}));
    EXPECT_EQ(port.value(1), LgMessages::Message::fromHexPdu(4, kDraft));
    EXPECT_EQ(port.value(5).parts.size(), 2);
    EXPECT_EQ(port.value(5).status, 3);

    // A SIM message shows on the port after the phone's own.
    at("AT+CPMS=\"SM\",\"SM\"");
    sim->modifySession([](PhoneSession& s) { s.sms.store("SM", 0, kHi); });
    EXPECT_EQ(portMessages().value(SharedStores::kSimPlaceBase + 1), LgMessages::Message::fromHexPdu(0, kHi));

    // Deleted on either face, gone from the other.
    EXPECT_EQ(at("AT+CMGD=1"), "\r\nOK\r\n");
    EXPECT_FALSE(portMessages().contains(SharedStores::kSimPlaceBase + 1));
    sim->modifyLgMessages([](LgMessages& m) { m.messages.remove(5); });
    at("AT+CPMS=\"ME\",\"ME\"");
    EXPECT_EQ(at("AT+CMGL=3"), "\r\nOK\r\n");
    EXPECT_EQ(sim->session().sms.stores[1].messages.size(), 2);
}
