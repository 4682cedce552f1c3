// The contacts sync job of an IrMC phone as the program runs it: the device
// hands out the IrMC session on its "SyncML/IrMC" connection (phonesim's
// Gigaset, its phonebook over the AT switch), the job merges what the phone
// holds into the organizer archive and writes the desktop's new contacts
// back; the anchor it keeps in the phone's settings makes the next run fast.
#include "SyncMLJobTestSupport.h"

#include "IrmcPhone.h"
#include "sync/QVIRMCSession.h"

using namespace syncmljob_test;

namespace {

class IrmcSyncJobTest : public SyncMLJobFixture {
protected:
    void SetUp() override
    {
        SyncMLJobFixture::SetUp();
        QVIRMCSession::installAsDeviceSessionMaker();
    }
    void TearDown() override
    {
        MFDevice::setIrMCSyncSessionMaker({});
        SyncMLJobFixture::TearDown();
    }

    // The Gigaset with the phonebook behind its IrMC target.
    void openGigaset()
    {
        open(kSyncMLJobIrMC);
        sim->setLineRate(460800);
        for (int n = 1; n <= 3; ++n)
            phone->addEntry(
                phonesim::IrmcPhone::card(QStringLiteral("Name%1").arg(n), QStringLiteral("+49301%1").arg(n)));
        const auto irmc = phone;
        sim->modifyObexServer([irmc](phonesim::ObexServer& obex) { obex.setIrmcPhone(irmc); });
    }
    // What the phone holds, read while phonesim's thread idles.
    QList<phonesim::IrmcPhone::Entry> phoneEntries() const
    {
        QList<phonesim::IrmcPhone::Entry> entries;
        sim->modifyObexServer([&](phonesim::ObexServer&) { entries = phone->entries(); });
        return entries;
    }

    std::shared_ptr<phonesim::IrmcPhone> phone = std::make_shared<phonesim::IrmcPhone>();
};

TEST_F(IrmcSyncJobTest, TheContactsJobSyncsAnIrMCPhoneSlowThenFast)
{
    openGigaset();
    addOnDesktop(0, syncMLJobCard(QStringLiteral("Desk"), 7), QStringLiteral("T-1"));

    ASSERT_EQ(run(job(0)), 0);
    settle();
    EXPECT_FALSE(device->isSyncMLActive());
    EXPECT_EQ(sim->obexServer().lastTarget(), QByteArray("IRMC-SYNC"));
    QStringList texts = archiveTexts(0);
    EXPECT_EQ(texts.size(), 4) << texts.join(QLatin1Char('|')).toStdString();
    for (const char* name : {"Name1", "Name2", "Name3", "Desk"})
        EXPECT_TRUE(texts.join(QString()).contains(QLatin1String(name))) << name;
    // The desktop's contact went to the phone and carries the entry's LUID.
    const QList<phonesim::IrmcPhone::Entry> entries = phoneEntries();
    ASSERT_EQ(entries.size(), 4);
    EXPECT_TRUE(entries.back().card.contains("N:Desk;Entry"));
    EXPECT_NE(archive->storage(0)->objectForURI(entries.back().luid), nullptr);
    // The phone's change counter is the next run's anchor.
    const QString anchor = device->devInfo()->objectForKey(QStringLiteral("Common.LogNumber-Contacts")).toString();
    int counter = -1;
    sim->modifyObexServer([&](phonesim::ObexServer&) { counter = phone->changeCounter(); });
    EXPECT_EQ(anchor, QString::number(counter));

    // The phone's user renames an entry; the next run reads only that one.
    sim->modifyObexServer([this](phonesim::ObexServer&) {
        phone->modifyEntry(QStringLiteral("2"),
                           phonesim::IrmcPhone::card(QStringLiteral("Renamed"), QStringLiteral("+4930222")));
    });
    qsizetype readsBefore = 0;
    sim->modifyObexServer([&](phonesim::ObexServer&) { readsBefore = phone->reads().size(); });
    ASSERT_EQ(run(job(0)), 0);
    settle();
    texts = archiveTexts(0);
    EXPECT_EQ(texts.size(), 4);
    EXPECT_TRUE(texts.join(QString()).contains(QLatin1String("Renamed")));
    EXPECT_FALSE(texts.join(QString()).contains(QLatin1String("Name2")));
    QStringList readNow;
    sim->modifyObexServer([&](phonesim::ObexServer&) { readNow = phone->reads().mid(readsBefore); });
    EXPECT_FALSE(readNow.contains(QStringLiteral("telecom/pb.vcf"))) << readNow.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(window.errors.isEmpty());
}

} // namespace
