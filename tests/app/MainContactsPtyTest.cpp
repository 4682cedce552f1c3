// The main window's contacts pane against phonesim's LG phone on a
// pseudo-terminal: Sync Contacts reads the phonebook through the LG contacts
// job into the pane's table, the job shows in the main window's job list,
// which goes when the job has ended; the GUI thread keeps turning meanwhile
// (a 10 ms probe prints the longest gap; in an optimised build the aim is
// 50 ms).
#include "ArchivedPtyPhoneFixture.h"
#include "GuiGapProbe.h"
#include "TarnexTestSupport.h"

#include "app/ContactsController.h"
#include "app/TarnexActionMasterHdlr.h"
#include "app/TarnexJobListServices.h"
#include "app/TarnexKeys.h"
#include "kestrova/vendors/LgPhonebookRecord.h"
#include "organizer/contacts/OrganizerContactsView.h"
#include "phone/DZDataManager.h"
#include "phonejobs/FileJobMakers.h"
#include "platform/gui/TestArtifacts.h"
#include "syncmodel/QVSyncElemList.h"

#include "LgPhonebook.h"

#include <cstdio>
#include <gtest/gtest.h>

namespace {

using namespace phonejobs_test;

// The phonebook's size; MARVESTO_MAIN_CONTACTS sets another for a
// measurement.
int contactCount()
{
    // Values from 1 to 2000 are taken. Unset, not a number, zero, negative or larger gives 100, so
    // 2001 reads 100 contacts and not 2000.
    bool ok = false;
    const int asked = qEnvironmentVariableIntValue("MARVESTO_MAIN_CONTACTS", &ok);
    return ok && asked > 0 && asked <= 2000 ? asked : 100;
}

// Builds one phonebook entry that differs by index: 20 gives Person20, Family3 (20 % 17) and
// +491705550020. The number is padded to four digits and last names repeat after 17 entries. The
// first four bytes of the raw record are cut off, and the rest is what the simulated phone stores
// as an entry's body.
QByteArray lgBody(int index)
{
    const QVariantMap contact{
        {QStringLiteral("firstname"), QStringLiteral("Person%1").arg(index)},
        {QStringLiteral("lastname"), QStringLiteral("Family%1").arg(index % 17)},
        {QStringLiteral("phone"),
         QVariantList{
             QVariantMap{{QStringLiteral("value"), QStringLiteral("+49170555%1").arg(index, 4, 10, QLatin1Char('0'))},
                         {QStringLiteral("type"), QStringLiteral("mobile")}}}}};
    return kestrova::lg::lgViewtyPhonebookCreateRawDataForDict(contact, 0).mid(4);
}

class MainContactsPty : public ArchivedPtyPhoneFixture {
protected:
    void TearDown() override
    {
        // phone stays null when open() failed early. The device is taken from it before the window
        // goes, then the window goes before the archive, mirror and device it was showing, and the
        // base fixture's own teardown comes last.
        if (phone)
            phone->setMFDevice(nullptr);
        main.reset();
        archive.reset();
        mirror.reset();
        shared.reset();
        ArchivedPtyPhoneFixture::TearDown();
    }

    void open()
    {
        // The probe measures the GUI thread in real time.
        platform::Clock::instance().setVirtual(false);
        // The simulated phone has to be attached first, since the port name below is its slave
        // path.
        attachPhone("lg");
        auto dict = std::make_shared<QVariantMap>(QVariantMap{{"USB.VendorID", kVendor},
                                                              {"USB.ProductID", kProduct},
                                                              {"Common.SerialNo", kSerial},
                                                              {"Common.DeviceName", "KU990"},
                                                              {"USB.PortName", sim->slavePath()}});
        const QVariantMap row{{"Dorvanti.DeviceProtocol", "lg"},
                              {"Dorvanti.Identification", "lg"},
                              {"Dorvanti.Manufacturer", "Phone Maker"},
                              {"Dorvanti.SMSProtocol", "lg"},
                              {"Dorvanti.SyncMLProtocol", "Protocol LG"}};
        MFDevice::Makers makers;
        // The data manager is built with the real file job makers, so a sync here runs an actual
        // job over the line and not a scripted one.
        makers.dataManager = [](MFDevice& d) { return std::make_unique<DZDataManager>(d, filejobs::makers()); };
        shared = std::make_shared<MFDevice>(QString::fromLatin1(MFDevice::kUSBSerial), dict, row, nullptr, makers);
        mirror = FilesMirror::mirrorWithDevice(*shared, dir.path() + QStringLiteral("/phone.dzmir"));
        ASSERT_TRUE(mirror);
        archive = OrganizerArchive::archiveWithDevice(*shared);
        ASSERT_TRUE(archive);
        // Storage 0 is where the contacts are counted at the end of the test. It is created empty
        // if the archive does not have one yet.
        if (!archive->storage(0))
            archive->createEmptyStorage(0);
        // The engine is already on and only the contacts have a sync mode other than 0, so the
        // calendar takes no part in the run.
        shared->syncEnvironments()->main = QVariantMap{{"SyncEngineEnabled", true},
                                                       {"Contacts", QVariantMap{{"SyncMode", 3}}},
                                                       {"Calendar", QVariantMap{{"SyncMode", 0}}}};
        // Entry keys start at 2, so 100 contacts take the keys 2 to 101.
        sim->modifyLgPhonebook([](phonesim::LgPhonebook& pb) {
            for (int i = 0; i < contactCount(); ++i)
                pb.entries.insert(i + 2, lgBody(i));
        });

        main = std::make_unique<app_tests::TarnexFixture>(app_tests::onePhone());
        main->tarnex->setServices(std::make_unique<TarnexJobListServices>());
        main->start();
        phone = main->useProbePhone(app_tests::phoneEntry(QStringLiteral("35201234")), QStringLiteral("USB-Serial"));
        // The device is given to the phone before the switch to the contacts pane, so the pane
        // finds it when it is displayed.
        phone->setMFDevice(shared);
        main->tarnex->switchToNamedPane(QLatin1String(tarnexkeys::kContacts), 1);
        // The condition is never true, so this simply lets the event loop run for 0.05 seconds.
        runUntil([] { return false; }, 0.05);
        pane = dynamic_cast<ContactsController*>(main->tarnex->paneForKey(QLatin1String(tarnexkeys::kContacts)));
        ASSERT_NE(pane, nullptr);
        ASSERT_NE(pane->contactsView(), nullptr);
    }

    std::shared_ptr<MFDevice> shared;
    std::unique_ptr<app_tests::TarnexFixture> main;
    std::shared_ptr<app_tests::ProbePhone> phone;
    ContactsController* pane = nullptr;
};

TEST_F(MainContactsPty, SyncContactsReadsThePhonebookWithItsJobInTheMainWindowsList)
{
    open();
    // An ASSERT inside open() returns from open() only. Without this check the test would go on
    // with null pointers.
    ASSERT_FALSE(HasFatalFailure());
    main->window->resize(820, 620);
    main->window->show();
    TarnexActionMasterHdlr* list = main->tarnex->existingActionMaster();
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(main->tarnex->actionMasterPlaceHidden());

    // Once the job's first bytes reach the phone, the phone stops reading its
    // line until the probe has ticked five more times: a read that waits for
    // the phone with the GUI thread held gets no answer.
    bool listShown = false;
    bool stalled = false;
    int ticksWhileStalled = 0;
    const qint64 bytesBefore = sim->lineBytesIn();
    // -1 means the phone has not been released yet. The probe stops its stall logic once this
    // holds a byte count.
    qint64 bytesAtRelease = -1;
    testing_support::GuiGapProbe probe([&] {
        listShown = listShown || list->entriesStaying() > 0;
        if (bytesAtRelease >= 0)
            return;
        // The tick that starts the stall is not counted itself. The five ticks after it are, and
        // the fifth lets the phone read again and records how many bytes had come in by then. If
        // the read blocked the GUI thread, the ticks would stop and the release would never come.
        if (!stalled && sim->lineBytesIn() > bytesBefore) {
            stalled = true;
            sim->setInputStalled(true);
        } else if (stalled && ++ticksWhileStalled == 5) {
            sim->setInputStalled(false);
            bytesAtRelease = sim->lineBytesIn();
        }
    });
    ASSERT_TRUE(pane->syncPropertyNow(ContactsController::kContactsProperty));
    // Checked right after the call and before the loop runs, so the job has to be listed
    // synchronously.
    EXPECT_FALSE(main->tarnex->actionMasterPlaceHidden()) << "the job shows in the main window";
    platform::gui::saveGrab(main->window.get(), QStringLiteral("main-contacts-job-list"));
    // The clock is real here, so the limit of 120 seconds is real time too. It leaves room for a
    // large MARVESTO_MAIN_CONTACTS.
    EXPECT_TRUE(runUntil([&] { return main->tarnex->actionMasterPlaceHidden(); }, 120.0))
        << "the list goes when the job has ended";
    runUntil([] { return false; }, 0.3);
    probe.stop();
    std::printf("GUI thread: longest gap %lld ms while %d contacts were read\n",
                static_cast<long long>(probe.longest()), contactCount());
    EXPECT_TRUE(listShown);
    // Still -1 if the job ended before the stall had lasted its five ticks, and then the
    // comparison below would prove nothing.
    ASSERT_GE(bytesAtRelease, 0) << "the phone read its line again";
    EXPECT_GT(sim->lineBytesIn(), bytesAtRelease) << "the job went on after the phone was held";
    ASSERT_NE(archive->storage(0), nullptr);
    // The archive's store and the pane's table are counted separately: the first shows the
    // contacts were saved, the second that the view took them in.
    EXPECT_EQ(archive->storage(0)->count_cs(), contactCount());
    EXPECT_EQ(pane->contactsView()->itemsView()->tableModel()->rowCount(), contactCount());
    platform::gui::saveGrab(main->window.get(), QStringLiteral("main-contacts-read"));
}

} // namespace
