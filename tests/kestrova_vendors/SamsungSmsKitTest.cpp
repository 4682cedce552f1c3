// Samsung messages through the SMS kit against the simulated phone: slot by
// slot, the phone memory and then the SIM.
#include "CoreTestSupport.h"
#include "VirtualTime.h"

#include "kestrova/core/KitErrors.h"
#include "kestrova/core/QVSmsKitAsync.h"
#include "kestrova/vendors/SLTCommDeviceSamsungExt.h"
#include "kestrova/vendors/VendorChains.h"

#include "PhoneSimulator.h"

#include <gtest/gtest.h>

using phonesim::PhoneSession;
using testing_support::OutsideInputScope;
using testing_support::runUntil;

namespace {

const QByteArray kSamsungHi = "07919471010670F004039121F300006221012143000A02C834";
const QByteArray kSamsungDraft = "0001000A810000000000000002C834";
const QByteArray kSamsungSent = "000100039121F3000002C834";

// Keeps each delivered box with its name, in order of arrival, so that tests can check the order
// of the boxes and also that none came.
struct SamsungSmsCallback : smsKitAsync {
    QList<QPair<QString, QVariantList>> boxes;
    QList<int> finished;
    void smsKitReadingBoxData(QVSmsKitAsync*, const QVariantList& list, const QString& box) override
    {
        boxes.append({box, list});
    }
    void smsKitReadingFinished(QVSmsKitAsync*, int code) override { finished.append(code); }
};

} // namespace

TEST(SamsungSmsKitTest, ReadsThePhoneMemoryThenTheSim)
{
    kestrova::vendors::registerVendorChains();
    OutsideInputScope outside;
    phonesim::PhoneSimulator sim(*phonesim::PhoneProfile::named(QStringLiteral("samsung")));
    ASSERT_TRUE(sim.start()) << sim.errorString().toStdString();
    sim.modifySession([](PhoneSession& s) {
        // Fills ME slots 1 to 7: slot 2 gets status 2 and the draft, slot 7 status 3 and the sent
        // message, the others status 1 and the received one.
        for (int i = 1; i <= 7; ++i)
            s.sms.store("ME", i == 2 ? 2 : i == 7 ? 3 : 1, i == 2 ? kSamsungDraft : i == 7 ? kSamsungSent : kSamsungHi);
        QList<phonesim::StoredSms>& me = s.sms.find("ME")->messages;
        // Dropping slots 3 to 6 leaves 1, 2 and 7 with their numbers unchanged, so the reader has
        // to get across a gap of empty slots to find the third message.
        me.erase(std::remove_if(me.begin(), me.end(), [](const auto& m) { return m.index >= 3 && m.index <= 6; }),
                 me.end());
        // Status 0 here against status 1 in ME slot 1: both must end up in the inbox.
        s.sms.store("SM", 0, kSamsungHi);
    });
    SamsungSmsCallback cb;
    QVSmsKitAsync kit;
    kit.setCallback(&cb);
    kit.setFilename(sim.slavePath());
    kit.setFamily(QStringLiteral("samsung"));
    kit.startReading();
    ASSERT_TRUE(runUntil([&] { return !cb.finished.isEmpty(); }, 120.0, 0.05));
    EXPECT_EQ(cb.finished, (QList<int>{0}));
    QStringList names;
    for (const auto& b : cb.boxes)
        names.append(b.first);
    // One box per kind, in this order, although the messages come from two memories.
    EXPECT_EQ(names, (QStringList{"inbox", "drafts", "sent"}));
    const QVariantList inbox = cb.boxes.value(0).second;
    ASSERT_EQ(inbox.size(), 2);
    QStringList places;
    for (const QVariant& m : inbox)
        places.append(m.toMap().value("memory").toString() + m.toMap().value("memIndexes").toString());
    // Memory name and slot number are joined, as in "ME" + "1"; sorting leaves the order within
    // the inbox open.
    places.sort();
    EXPECT_EQ(places, (QStringList{"ME1", "SM1"}));

    const QByteArray wire = sim.received();
    // Looks for the lines in order, other traffic between them allowed. Each search starts one
    // byte past the previous match, so the second SM selection and the second at+cmgr=1 must come
    // after at+cmgr=7. A missing line gives -1, which is below the position and fails, while the
    // position stays put for the lines that follow.
    qsizetype at = 0;
    for (const char* line : {"at+info\r", "AT+CPMS=\"SM\"\r", "AT+CPMS=\"ME\"\r", "AT+CMGF=0\r", "at+csdh=1\r",
                             "at+cmgr=1\r", "at+cmgr=2\r", "at+cmgr=7\r", "AT+CPMS=\"SM\"\r", "at+cmgr=1\r"}) {
        const qsizetype found = wire.indexOf(line, at);
        EXPECT_GE(found, at) << line;
        at = found < 0 ? at : found + 1;
    }
    // Slot 7 holds the last of the three ME messages, so the read must stop there instead of
    // trying the memory's remaining slots.
    EXPECT_EQ(wire.indexOf("at+cmgr=8\r"), -1);
}

// A phone that falls silent in the middle of the read (after the SIM's first
// slot): the read ends with the failure, delivers no partial boxes and asks
// for no further slot; a link lost there ends it as a link failure.
TEST(SamsungSmsKitTest, AReadThatTimesOutOrLosesTheLinkEndsWithItsError)
{
    kestrova::vendors::registerVendorChains();
    for (const bool linkLost : {false, true}) {
        SCOPED_TRACE(linkLost);
        OutsideInputScope outside;
        phonesim::PhoneSimulator sim(*phonesim::PhoneProfile::named(QStringLiteral("samsung")));
        ASSERT_TRUE(sim.start()) << sim.errorString().toStdString();
        sim.modifySession([](PhoneSession& s) {
            // Two messages in each memory, taking slots 1 and 2.
            s.sms.store("ME", 1, kSamsungHi);
            s.sms.store("ME", 1, kSamsungHi);
            s.sms.store("SM", 1, kSamsungHi);
            s.sms.store("SM", 1, kSamsungHi);
            // The three answered reads are ME 1, ME 2 and SM 1; the fourth, SM 2, gets no answer.
            s.sms.answeredReads = 3;
        });
        SamsungSmsCallback cb;
        QVSmsKitAsync kit;
        kit.setCallback(&cb);
        kit.setFilename(sim.slavePath());
        kit.setFamily(QStringLiteral("samsung"));
        kit.startReading();
        if (linkLost) {
            // The first at+cmgr=2 belongs to ME and the second to SM. Waiting for the second means
            // the link is cut while the unanswered read is pending, not earlier.
            ASSERT_TRUE(runUntil([&] { return sim.receivedLines().count("at+cmgr=2") == 2; }, 30.0, 0.01));
            sim.stop();
        }
        // With the link intact nothing more arrives from the phone, so this wait lasts until the
        // reader itself gives up.
        ASSERT_TRUE(runUntil([&] { return !cb.finished.isEmpty(); }, 300.0, 0.05));
        EXPECT_EQ(cb.finished, (QList<int>{linkLost ? kestrova::kit::kLinkFailed : kestrova::kit::kFailed}));
        // Three messages had been read by then, yet none of them may be delivered.
        EXPECT_TRUE(cb.boxes.isEmpty());
        // Exactly two: the read of SM slot 2 is not repeated after the failure.
        EXPECT_EQ(sim.receivedLines().count("at+cmgr=2"), 2);
        EXPECT_EQ(sim.receivedLines().count("at+cmgr=3"), 0);
    }
}

TEST(SamsungSmsKitTest, StorageCountsAndReadAnswers)
{
    using Ext = SLTCommDeviceSamsungExt;
    // Each answer carries pairs of used and total counts, with or without memory names. The last
    // row tells the pairs apart: from 3,20,4,100 the second pair is taken, giving 4 messages in
    // 100 slots.
    const struct {
        const char* answer;
        int messages;
        int slots;
    } counts[] = {
        {"\r\n+CPMS: 5,100,5,100,5,100\r\n\r\nOK\r\n", 5, 100},
        {"\r\n+CPMS: \"ME\",5,100,\"ME\",5,100,\"ME\",5,100\r\n\r\nOK\r\n", 5, 100},
        {"+CPMS: 3,20,4,100", 4, 100},
    };
    for (const auto& c : counts) {
        SCOPED_TRACE(c.answer);
        const std::optional<Ext::Counts> parsed = Ext::parseStorageCounts(QLatin1String(c.answer));
        ASSERT_TRUE(parsed);
        EXPECT_EQ(parsed->messages, c.messages);
        EXPECT_EQ(parsed->slots, c.slots);
    }
    // A single pair is refused, since the counts are not taken from the first one.
    EXPECT_FALSE(Ext::parseStorageCounts(QStringLiteral("+CPMS: 5,100")));
    // The result pairs the status, 3, with the PDU line stripped of its line ends; the length 12
    // is not compared with the PDU, which is only 5 bytes here.
    const auto read = Ext::parseReadAnswer(QStringLiteral("\r\n+CMGR: 3,,12\r\n0001000A81\r\n\r\nOK\r\n"));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->first, 3);
    EXPECT_EQ(read->second, QStringLiteral("0001000A81"));
    EXPECT_FALSE(Ext::parseReadAnswer(QStringLiteral("\r\n+CMS ERROR: 321\r\n")));
    // An answer can end in OK and still hold no message: without a PDU line there is no result,
    // just as for an error.
    EXPECT_FALSE(Ext::parseReadAnswer(QStringLiteral("\r\n+CMGR: 1,,0\r\n\r\nOK\r\n")));
}

TEST(SamsungSmsKitTest, AMemoryAnnouncingTooManySlotsEndsTheRead)
{
    kestrova::vendors::registerVendorChains();
    OutsideInputScope outside;
    phonesim::PhoneSimulator sim(*phonesim::PhoneProfile::named(QStringLiteral("samsung")));
    ASSERT_TRUE(sim.start()) << sim.errorString().toStdString();
    sim.modifySession([](PhoneSession& s) {
        // One slot above the limit, the smallest capacity that must be refused.
        s.sms.find("ME")->capacity = SLTCommDeviceSamsungExt::kMaxSlots + 1;
        s.sms.store("ME", 1, kSamsungHi);
    });
    SamsungSmsCallback cb;
    QVSmsKitAsync kit;
    kit.setCallback(&cb);
    kit.setFilename(sim.slavePath());
    kit.setFamily(QStringLiteral("samsung"));
    kit.startReading();
    ASSERT_TRUE(runUntil([&] { return !cb.finished.isEmpty(); }, 120.0, 0.05));
    EXPECT_EQ(cb.finished, (QList<int>{-1}));
    EXPECT_TRUE(cb.boxes.isEmpty());
    // The refusal comes from the announced capacity alone, before any slot is asked for, even
    // though slot 1 holds a message.
    EXPECT_EQ(sim.received().indexOf("at+cmgr="), -1);
    // The next read is not refused as still running.
    sim.modifySession([](PhoneSession& s) { s.sms.find("ME")->capacity = 100; });
    // Without this the wait below would return at once on the -1 of the first read.
    cb.finished.clear();
    kit.startReading();
    ASSERT_TRUE(runUntil([&] { return !cb.finished.isEmpty(); }, 120.0, 0.05));
    EXPECT_EQ(cb.finished, (QList<int>{0}));
}
