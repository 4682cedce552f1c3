// The simulated phone's short-message storages and their AT commands.
#include "PhoneSimulator.h"

#include <QSet>

#include <gtest/gtest.h>

using phonesim::PhoneProfile;
using phonesim::PhoneSession;
using phonesim::PhoneSimulator;

namespace {

// A DELIVER PDU (service centre +491710760000, from +123, "Hi", TPDU 17
// octets).
const QByteArray kDeliver = "07919471010670F004039121F300006221012143000002C834";

// Gives each test a fresh phone with places 1 to 3 of "SM" holding statuses 0, 1 and 2, and place
// 1 of "ME" holding status 3. The PDU is the same in all four, so a listing tells them apart by
// place and status alone.
class SmsStorageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        sim = std::make_unique<PhoneSimulator>(*PhoneProfile::named(QStringLiteral("sonyericsson")));
        // With echo off, the expected answers need not begin with a copy of the command.
        sim->answerLine("ATE0");
        sim->modifySession([](PhoneSession& s) {
            s.sms.store("SM", 0, kDeliver);
            s.sms.store("SM", 1, kDeliver);
            s.sms.store("SM", 2, kDeliver);
            s.sms.store("ME", 3, kDeliver);
        });
    }
    std::unique_ptr<PhoneSimulator> sim;
};

} // namespace

TEST_F(SmsStorageTest, AnswersTheStorageCommands)
{
    struct Case {
        const char* line;
        QByteArray answer;
    };
    // The order matters, because all lines go to one phone and each starts from what the last left
    // behind. Naming only "ME" changes the first storage and leaves the other two on "SM"; the
    // three-storage line puts the first back to "SM", which the listings then read. The refused
    // "BM" changes nothing. After the first AT+CMGL=0, place 1 has status 1, so AT+CMGL=1 shows
    // places 1 and 2. The second AT+CMGD=3 fails because the first emptied that place.
    const Case cases[] = {
        {"AT+CPMS=?", "\r\n+CPMS: (\"SM\",\"ME\",\"MT\"),(\"SM\",\"ME\",\"MT\"),(\"SM\",\"ME\",\"MT\")\r\n\r\nOK\r\n"},
        {"AT+CPMS?", "\r\n+CPMS: \"SM\",3,20,\"SM\",3,20,\"SM\",3,20\r\n\r\nOK\r\n"},
        {"AT+CPMS=\"ME\"", "\r\n+CPMS: 1,100,3,20,3,20\r\n\r\nOK\r\n"},
        {"AT+CPMS=\"SM\",\"ME\",\"MT\"", "\r\n+CPMS: 3,20,1,100,0,120\r\n\r\nOK\r\n"},
        {"AT+CPMS=\"BM\"", "\r\n+CMS ERROR: 302\r\n"},
        {"AT+CMGF=0", "\r\nOK\r\n"},
        {"AT+CMGF=2", "\r\nERROR\r\n"},
        {"AT+CMGL=2", "\r\n+CMGL: 3,2,,17\r\n\r\n" + kDeliver + "\r\n\r\nOK\r\n"},
        {"AT+CMGL=0", "\r\n+CMGL: 1,0,,17\r\n\r\n" + kDeliver + "\r\n\r\nOK\r\n"},
        // Listing unread marked it read.
        {"AT+CMGL=0", "\r\nOK\r\n"},
        {"AT+CMGL=1", "\r\n+CMGL: 1,1,,17\r\n\r\n" + kDeliver + "\r\n\r\n+CMGL: 2,1,,17\r\n\r\n" + kDeliver + "\r\n\r\nOK\r\n"},
        {"AT+CMGL=5", "\r\nERROR\r\n"},
        {"AT+CMGR=3", "\r\n+CMGR: 2,,17\r\n\r\n" + kDeliver + "\r\n\r\nOK\r\n"},
        {"AT+CMGD=3", "\r\nOK\r\n"},
        {"AT+CMGD=3", "\r\n+CMS ERROR: 321\r\n"},
        {"AT+CSCA?", "\r\n+CSCA: \"+491710760000\",145\r\n\r\nOK\r\n"},
        {"AT+CIMI", "\r\n262011234567890\r\n\r\nOK\r\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sim->answerLine(c.line), c.answer) << c.line;
}

// The inbox a walk of the program reads: many received messages, each its
// own text and sender, behind the storage commands and an LG phone's port.
TEST_F(SmsStorageTest, FillsAnInboxOfManyMessages)
{
    // From +491720000001 on 2 November 2026 at 08:00 UTC, "Message 1 of 500".
    const QByteArray first = "07919471010670F0040C9194710200001000006211208000000010CDF27C1E3E974131D0DB0CAAC160";
    int stored = 0;
    sim->modifySession([&stored](PhoneSession& s) { stored = s.sms.fillInbox("ME", 500); });
    EXPECT_EQ(stored, 500);
    EXPECT_EQ(sim->answerLine("AT+CPMS=\"ME\""), "\r\n+CPMS: 501,501,3,20,3,20\r\n\r\nOK\r\n")
        << "the message stored before stays, the storage grew to hold the rest";
    // Place 1 holds the fixture's message, so the filling starts at place 2. The PDU has 41
    // octets, and 33 remain without the 8 of the service centre.
    EXPECT_EQ(sim->answerLine("AT+CMGR=2"), "\r\n+CMGR: 1,,33\r\n\r\n" + first + "\r\n\r\nOK\r\n");
    const QByteArray listing = sim->answerLine("AT+CMGL=1");
    // The fixture's message has status 3 and is not listed, which leaves 500 of the 501.
    EXPECT_EQ(listing.count("+CMGL: "), 500);
    EXPECT_TRUE(listing.contains("+CMGL: 501,1,,"));
    QSet<QByteArray> pdus;
    PhoneSession session = sim->session();
    for (const auto& message : session.sms.find("ME")->messages)
        pdus.insert(message.pdu);
    EXPECT_EQ(pdus.size(), 501) << "no two preloaded messages alike";
    // An unknown storage takes nothing, and the count says so.
    sim->modifySession([&stored](PhoneSession& s) { stored = s.sms.fillInbox("BM", 5); });
    EXPECT_EQ(stored, 0);

    // This phone starts without the fixture's messages, hence 500 and not 501.
    PhoneSimulator lg(*PhoneProfile::named(QStringLiteral("lg")));
    lg.modifySession([](PhoneSession& s) { s.sms.fillInbox("ME", 500); });
    const auto port = lg.lgMessages().messages;
    ASSERT_EQ(port.size(), 500);
    // The port gives 0 for a received message even though the filled ones are already marked read
    // (status 1) in the session.
    EXPECT_EQ(port.first().status, 0) << "received";
    // The port keeps parts as binary, while the session's PDUs are hex text.
    EXPECT_EQ(port.first().parts.value(0), QByteArray::fromHex(first));
}
