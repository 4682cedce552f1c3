// An LG phone that a killed program left in its application port answers no
// AT line, so the kit's port opening ("at$lgapp=1") goes unanswered. The kit
// then closes the port once, waits, and opens it again; a phone that stays
// silent still ends the job with the busy port's error. phonesim starts in
// port mode as such a phone.
#include "CoreTestSupport.h"
#include "VirtualTime.h"

#include "kestrova/core/Kestrova.h"
#include "kestrova/vendors/LgPhonebookRecord.h"
#include "kestrova/vendors/VendorChains.h"

#include "PhoneSimulator.h"

#include <gtest/gtest.h>

using phonesim::LgPort;
using testing_support::OutsideInputScope;
using testing_support::runUntil;

namespace kitportleftopen {

struct Outcome {
    std::optional<QVariantMap> data;
    int code = 1;
};

struct ReadCallback : organizerKitAsync {
    QList<Outcome> reads;
    void organizerKitPhonebookRead(Kestrova*, const std::optional<QVariantMap>& d, int c) override
    {
        reads.append({d, c});
    }
};

QVariantMap contact(const char* first, const char* number)
{
    return {{QStringLiteral("firstname"), QLatin1String(first)},
            {QStringLiteral("phone"), QVariantList{QVariantMap{{QStringLiteral("value"), QLatin1String(number)},
                                                                {QStringLiteral("type"), QStringLiteral("mobile")}}}}};
}

class LgPortLeftOpenKitTest : public ::testing::Test {
protected:
    void SetUp() override { kestrova::vendors::registerVendorChains(); }

    // The phone of profile with one contact, left in its port, and a kit of
    // its family on its line.
    void makePhoneLeftInItsPort(const char* profile)
    {
        kit.reset();
        sim = std::make_unique<phonesim::PhoneSimulator>(*phonesim::PhoneProfile::named(QLatin1String(profile)));
        sim->modifyLgPhonebook([](phonesim::LgPhonebook& pb) {
            pb.entries.insert(4, kestrova::lg::lgViewtyPhonebookCreateRawDataForDict(contact("Ann", "+4712"), 0).mid(4));
        });
        ASSERT_TRUE(sim->start()) << sim->errorString().toStdString();
        sim->openLgPort();
        ASSERT_NE(sim->lgPortMode(), LgPort::Mode::Closed);
        cb = ReadCallback();
        kit = std::make_unique<Kestrova>();
        kit->setCallback(&cb);
        kit->setFamily(QLatin1String(profile));
        kit->setFilename(sim->slavePath());
    }

    Outcome read()
    {
        kit->getPhonebookEntries();
        EXPECT_TRUE(runUntil([&] { return !cb.reads.isEmpty(); }, 120.0, 0.05));
        runUntil([] { return false; }, 0.3, 0.05);
        EXPECT_EQ(cb.reads.size(), 1);
        return cb.reads.value(0);
    }

    // Close frames the phone got before its port was opened again.
    int closesBeforeTheOpening() const
    {
        int closes = 0;
        for (const QByteArray& frame : sim->lgFramesReceived()) {
            if (frame.startsWith(LgPort::kPortCloseStart))
                ++closes;
            else
                break;
        }
        return closes;
    }

    OutsideInputScope outside;
    std::unique_ptr<phonesim::PhoneSimulator> sim;
    std::unique_ptr<Kestrova> kit;
    ReadCallback cb;
};


TEST_F(LgPortLeftOpenKitTest, TheContactsReadClosesThePortOnceAndReadsThePhone)
{
    // The port that answers in frames, and the one that answers in packets.
    for (const char* profile : {"lg", "lg3"}) {
        SCOPED_TRACE(profile);
        ASSERT_NO_FATAL_FAILURE(makePhoneLeftInItsPort(profile));
        const Outcome outcome = read();
        EXPECT_EQ(outcome.code, 0);
        ASSERT_TRUE(outcome.data);
        EXPECT_EQ(*outcome.data, (QVariantMap{{QStringLiteral("4"), contact("Ann", "+4712")}}));
        EXPECT_EQ(closesBeforeTheOpening(), 1);
        EXPECT_EQ(sim->received().count("at$lgapp=1\r"), 2);
        // The read's own close at its end leaves the phone to AT lines.
        EXPECT_EQ(sim->lgPortMode(), LgPort::Mode::Closed);
    }
}

TEST_F(LgPortLeftOpenKitTest, APhoneThatAnswersNothingStillEndsWithTheBusyPortError)
{
    ASSERT_NO_FATAL_FAILURE(makePhoneLeftInItsPort("lg"));
    sim->setSilent(true);
    const Outcome outcome = read();
    EXPECT_FALSE(outcome.data);
    EXPECT_EQ(outcome.code, -7);
    // One close, and the opening asked twice, no more.
    EXPECT_EQ(closesBeforeTheOpening(), 1);
    EXPECT_EQ(sim->received().count("at$lgapp=1\r"), 2);
}

} // namespace kitportleftopen
