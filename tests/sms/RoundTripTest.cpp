/*
 * Sends a corpus of messages through the encoder and back through the decoder, and compares both
 * directions with JSON fixtures. encode() prepares an sms from a corpus entry with a fixed
 * recipient and reference, so the PDUs are the same on each run. The decoding side collects PDUs
 * in a pduList, lets createSmsListFromPduList() join the parts into a smsList, and reads the
 * messages from there. The list cursor must be put back with resetPos() before nextItem() is used.
 */
#include "BuildPaths.h"
#include "../../bench/sms/SmsCorpus.h"

#include "kestrova/sms/PduCodec.h"
#include "kestrova/sms/sms.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

using namespace kestrova;

namespace {

const QString kRecipient = QStringLiteral("+4915112345678");
// One octet wide, so it comes back unchanged from the 8-bit reference in the concatenation header.
constexpr int kReference = 0x42;

// The caller passes in the sms because encoding leaves results in it, such as the code page used.
// A null return goes with a code in error.
std::unique_ptr<pduList> encode(const corpus::SmsCorpusEntry& entry, sms& m, int& error)
{
    m.setTP_DCS(entry.dcs);
    m.setMR(kReference);
    m.setUtf8String(entry.text.toUtf8());
    if (entry.dcs == 8)
        m.setUcs2Text(entry.text);
    auto recipients = std::make_unique<addressList>();
    recipients->appendItem(kRecipient);
    m.setAddressList(std::move(recipients));
    return createPduListFromSms(m, &error);
}

QString dataPath(const char* name)
{
    return marvesto_paths::testData() + u'/' + QLatin1String(name);
}

} // namespace

TEST(SmsRoundTrip, EveryCorpusMessageComesBack)
{
    for (const auto& entry : corpus::smsCorpus()) {
        sms m;
        int error = -1;
        auto pdus = encode(entry, m, error);
        // A failed encoding ends the test here, as the lines below dereference the list. The
        // EXPECT checks let the remaining entries run.
        ASSERT_TRUE(pdus) << entry.name << " error " << error;
        EXPECT_EQ(pdus->length(), entry.parts) << entry.name;
        // The code page matters only for 7-bit coding; UCS2 text has no shift tables.
        if (entry.dcs == 0) {
            EXPECT_EQ(m.getUsedCodepage(), entry.codePage) << entry.name;
        }

        // Listed back as stored messages.
        for (const auto& p : *pdus)
            p->setStatus(3);
        smsList list;
        EXPECT_EQ(createSmsListFromPduList(list, *pdus), 0) << entry.name;
        // However many PDUs went in, one message must come out, so a part that failed to join
        // shows up as a second entry.
        ASSERT_EQ(list.length(), 1) << entry.name;
        list.resetPos();
        // The list keeps ownership; the pointer is good only while the list lives.
        const sms* back = list.nextItem();
        EXPECT_EQ(back->getUtf8Text(), entry.text) << entry.name;
        EXPECT_EQ(back->getAddress(), kRecipient) << entry.name;
        EXPECT_EQ(back->getTP_DCS(), entry.dcs) << entry.name;
        // A message that fits one PDU is sent without a concatenation header, so there is no
        // reference or part count to compare.
        if (entry.parts > 1) {
            EXPECT_EQ(back->getMultiPartMR(), kReference) << entry.name;
            EXPECT_EQ(back->getPartCount(), entry.parts) << entry.name;
        }
        if (entry.dcs == 0) {
            EXPECT_EQ(back->getUsedCodepage(), entry.codePage) << entry.name;
        }
    }
}

// The SUBMIT PDUs of the corpus as checked against an independent decoder
// (tests/sms/tools/check_fixtures.py). The encoder must keep producing them;
// MARVESTO_SMS_WRITE_FIXTURES=1 rewrites the file after a deliberate change.
TEST(SmsFixtures, SubmitPdusMatchTheCheckedFixtures)
{
    QJsonArray produced;
    for (const auto& entry : corpus::smsCorpus()) {
        sms m;
        int error = 0;
        auto pdus = encode(entry, m, error);
        // This also protects the fixture file: if an entry fails to encode, the test ends before
        // the branch that rewrites it.
        ASSERT_TRUE(pdus);
        QJsonArray texts;
        for (const auto& p : *pdus)
            texts.append(QString::fromLatin1(p->getPduText()));
        // The JSON array is compared in order, so moving an entry in the corpus changes the result
        // just as a changed PDU does. The order of the keys within an object does not matter.
        produced.append(QJsonObject{{QStringLiteral("name"), QString::fromLatin1(entry.name)},
                                    {QStringLiteral("text"), entry.text},
                                    {QStringLiteral("number"), kRecipient},
                                    {QStringLiteral("reference"), kReference},
                                    {QStringLiteral("parts"), entry.parts},
                                    {QStringLiteral("pdus"), texts}});
    }
    QFile file(dataPath("submit_fixtures.json"));
    // An unset or non-numeric variable reads as 0 and leads to the comparison. Opening with
    // WriteOnly empties the old file, and the run then returns without comparing anything.
    if (qEnvironmentVariableIntValue("MARVESTO_SMS_WRITE_FIXTURES") == 1) {
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(produced).toJson());
        return;
    }
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // A file that is not valid JSON parses to an empty array and so fails the comparison with the
    // corpus.
    EXPECT_EQ(QJsonDocument::fromJson(file.readAll()).array(), produced);
}

// SMS-DELIVER PDUs made by independent encoders (tests/sms/tools/).
TEST(SmsFixtures, DeliverPdusFromOtherEncodersDecode)
{
    QFile file(dataPath("deliver_fixtures.json"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonArray cases = QJsonDocument::fromJson(file.readAll()).array();
    // Without this check an unreadable JSON text would give an empty array, and the loop would
    // pass without testing anything.
    ASSERT_FALSE(cases.isEmpty());
    for (const QJsonValue& value : cases) {
        const QJsonObject c = value.toObject();
        const std::string name = c[QStringLiteral("name")].toString().toStdString();
        pduList pdus;
        // The PDUs of a case get the memory indexes 1, 2, 3 and so on, in file order.
        int index = 1;
        for (const QJsonValue& text : c[QStringLiteral("pdus")].toArray())
            pdus.appendItem(std::make_unique<pdu>(text.toString().toLatin1(), index++));
        smsList list;
        EXPECT_EQ(createSmsListFromPduList(list, pdus), 0) << name;
        ASSERT_EQ(list.length(), 1) << name;
        list.resetPos();
        const sms* m = list.nextItem();
        EXPECT_EQ(m->getUtf8Text(), c[QStringLiteral("text")].toString()) << name;
        EXPECT_EQ(m->getAddress(), c[QStringLiteral("sender")].toString()) << name;
        const QJsonArray stamp = c[QStringLiteral("timestamp")].toArray();
        // At most seven fields are compared. A shorter array in the fixture checks just its
        // leading fields, and a missing one checks none.
        for (int i = 0; i < 7 && i < stamp.size(); ++i)
            EXPECT_EQ(m->timestamp()[i], stamp[i].toInt()) << name << " field " << i;
        if (c.contains(QStringLiteral("reference"))) {
            // The model reports the low octet of the reference, while a fixture may hold a 16-bit
            // one: 0x0105 has to come back as 5.
            EXPECT_EQ(m->getMultiPartMR(), c[QStringLiteral("reference")].toInt() & 0xFF) << name;
            EXPECT_EQ(m->getPartCount(), c[QStringLiteral("parts")].toInt()) << name;
        }
    }
}

// The DELIVER listing the benchmark decodes lists exactly its messages.
TEST(SmsRoundTrip, DeliverCorpusListsItsMessages)
{
    QStringList expected;
    pduList pdus;
    unsigned index = 1;
    // The call fills expected and returns the PDUs. It runs once, before the first pass of the
    // loop.
    for (const QByteArray& text : corpus::deliverCorpus(&expected))
        pdus.appendItem(std::make_unique<pdu>(text, index++));
    smsList list;
    int dropped = -1;
    EXPECT_EQ(createSmsListFromPduList(list, pdus, &dropped), 0);
    EXPECT_EQ(dropped, 0);
    QStringList listed;
    for (const auto& m : list)
        listed.append(m->getUtf8Text());
    // Comparing the two lists whole catches a lost, doubled or reordered message as well as a
    // wrong text.
    EXPECT_EQ(listed, expected);
}
