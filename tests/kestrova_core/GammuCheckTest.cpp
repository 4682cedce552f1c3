// Outside checks of the simulated phone: Debian's gammu, speaking AT over the
// pty, lists the message storage the kit reads and sends a text the phone
// records, and reads the SIM phonebook the engine reads.
#include "EngineTestSupport.h"

#include "GammuRunner.h"
#include "PhoneSimulator.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Received from +123, "Hi"; and from +4917123, a UCS2 "Ää".
const QByteArray kHi = "07919471010670F004039121F300006221012143000A02C834";
const QByteArray kUcs2 = "07919471010670F0040791947121F30008622101214300000400C400E4";

} // namespace

TEST(GammuCheck, ListsStoredMessagesAndSendsOne)
{
    // A machine without gammu skips the test instead of failing it.
    if (QStandardPaths::findExecutable(QStringLiteral("gammu")).isEmpty())
        GTEST_SKIP() << "gammu is not installed (scripts/install-deps.sh installs it)";
    phonesim::PhoneSimulator sim(*phonesim::PhoneProfile::named(QStringLiteral("sonyericsson")));
    // The messages are stored before the phone starts, so gammu's first query already finds them,
    // one in each of two storages.
    sim.modifySession([](phonesim::PhoneSession& s) {
        s.sms.store("SM", 1, kHi);
        s.sms.store("ME", 0, kUcs2);
    });
    ASSERT_TRUE(sim.start()) << sim.errorString().toStdString();
    QTemporaryDir dir;
    // The pty path goes into the configuration, which is why the simulator has to be started
    // first.
    const QString config = testing_support::writeGammuConfig(dir.path(), sim.slavePath());
    ASSERT_FALSE(config.isEmpty());

    const QString listing = testing_support::runGammu(config, {QStringLiteral("getallsms")});
    // The quotes belong to the match: they tie it to the whole number as gammu prints it, not to a
    // part of a longer one.
    EXPECT_TRUE(listing.contains(QStringLiteral("\"+123\""))) << listing.toStdString();
    EXPECT_TRUE(listing.contains(QStringLiteral("Hi"))) << listing.toStdString();
    EXPECT_TRUE(listing.contains(QStringLiteral("\"+4917123\""))) << listing.toStdString();
    EXPECT_TRUE(listing.contains(QStringLiteral("Ää"))) << listing.toStdString();

    const QString sending = testing_support::runGammu(config,
                                                      {QStringLiteral("sendsms"), QStringLiteral("TEXT"),
                                                       QStringLiteral("+123"), QStringLiteral("-text"),
                                                       QStringLiteral("Hello")});
    const QList<QByteArray> sent = sim.session().sms.sentPdus;
    // Stops here unless exactly one PDU was recorded, because first() below needs a list that is
    // not empty. The output of gammu is the best hint when nothing was sent.
    ASSERT_EQ(sent.size(), 1) << sending.toStdString();
    // The recorded PDU goes back through the kit's own decoder; decodeSubmit gives an empty pair
    // if it does not yield exactly one message, which fails here as well.
    EXPECT_EQ(coretest::decodeSubmit(sent.first()), qMakePair(QStringLiteral("Hello"), QStringLiteral("+123")));
}

TEST(GammuCheck, ReadsTheSimPhonebook)
{
    if (QStandardPaths::findExecutable(QStringLiteral("gammu")).isEmpty())
        GTEST_SKIP() << "gammu is not installed (scripts/install-deps.sh installs it)";
    phonesim::PhoneSimulator sim(*phonesim::PhoneProfile::named(QStringLiteral("nokia")));
    // Slots 1, 4 and 7 leave gaps, so the reader has to cope with empty slots between entries. The
    // comma in one name and the umlauts in another check quoting and character set.
    sim.modifySession([](phonesim::PhoneSession& s) {
        s.phonebook.storages[0].put(1, {1, QStringLiteral("+49301234"), 145, QStringLiteral("Anna")});
        s.phonebook.storages[0].put(4, {4, QStringLiteral("0171555"), 129, QStringLiteral("Smith, J")});
        s.phonebook.storages[0].put(7, {7, QStringLiteral("112"), 129, QStringLiteral("Bär Öl")});
    });
    ASSERT_TRUE(sim.start()) << sim.errorString().toStdString();
    QTemporaryDir dir;
    const QString config = testing_support::writeGammuConfig(dir.path(), sim.slavePath());
    ASSERT_FALSE(config.isEmpty());

    const QString listing = testing_support::runGammu(
        config, {QStringLiteral("getmemory"), QStringLiteral("SM"), QStringLiteral("1"), QStringLiteral("10")});
    // Taken after gammu has finished, so the commands it sent are all included; the separator
    // keeps neighbouring lines apart.
    const QString lines = QString::fromLatin1(sim.receivedLines().join('|'));
    // Slots 1 to 10 were asked for and three are filled: 10 - 3 = 7 empty.
    EXPECT_TRUE(listing.contains(QStringLiteral("7 entries empty, 3 entries filled"))) << listing.toStdString();
    for (const char* text : {"\"+49301234\"", "\"Anna\"", "\"0171555\"", "\"Smith, J\"", "\"112\"", "\"Bär Öl\""})
        EXPECT_TRUE(listing.contains(QString::fromUtf8(text))) << text << "\n" << listing.toStdString() << lines.toStdString();
    // gammu read in the richest set the phone offers.
    EXPECT_TRUE(lines.contains(QStringLiteral("AT+CSCS=\"UCS2\""))) << lines.toStdString();
}
