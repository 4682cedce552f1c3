// The sync settings page end to end: a phonesim LG phone on a
// pseudo-terminal, the real hub with the shared groups and calendars client,
// and the desktop store (a vdir folder) on the other side. The page lists the
// store's groups and calendars; contacts switched on and a target calendar
// picked in the page are applied through the phone's job queue, which reads
// the phonebook; the next sync writes the phone's contacts as .vcf files.
#include "DesktopStoreSync.h"
#include "HeldPhoneRead.h"
#include "SyncEngineHandlerSupport.h"
#include "SyncViewTestSupport.h"

#include "desktopstore/DesktopStore.h"
#include "kestrova/vendors/LgPhonebookRecord.h"
#include "organizer/syncview/CheckBoxTableView.h"
#include "organizer/syncview/FixedCollapsibleBox.h"
#include "organizer/syncview/OrganizerSyncView.h"
#include "organizer/syncview/SynEnableButton.h"
#include "organizer/tables/OrganizerViewProtocol.h"
#include "phone/DZDataManager.h"
#include "phone/DeviceDocument.h"
#include "phone/FilesMirror.h"
#include "phone/OrganizerArchive.h"
#include "phone/SyncEnvironment.h"
#include "phonejobs/FileJobMakers.h"
#include "platform/UsbRegistrySimulated.h"
#include "sync/GeneralSyncInfo.h"
#include "syncengine/SyncEngineSettings.h"

#include "LgPhonebook.h"
#include "PhoneSimulator.h"

#include <QComboBox>
#include <QDirIterator>
#include <QScopeGuard>

using namespace handler_test;
using testing_support::runUntil;

namespace {

// The phone's document as the program keeps it: applying a changed sync
// environment lets the organizer archive go and makes a new one.
class SyncViewPtyDocument : public DeviceDocument {
public:
    void releaseArchive() override
    {
        if (archive)
            archive->checkForArchiveChanges();
        archive.reset();
    }
    OrganizerArchive* recreateArchive() override
    {
        archive.reset();
        archive = device ? OrganizerArchive::archiveWithDevice(*device) : nullptr;
        return archive.get();
    }
    MFDevice* device = nullptr;
    std::unique_ptr<OrganizerArchive> archive;
};

QByteArray syncViewPtyLgBody(const QString& first, const QString& last, const QString& number)
{
    const QVariantMap contact{{QStringLiteral("firstname"), first},
                              {QStringLiteral("lastname"), last},
                              {QStringLiteral("phone"),
                               QVariantList{QVariantMap{{QStringLiteral("value"), number},
                                                        {QStringLiteral("type"), QStringLiteral("mobile")}}}}};
    return kestrova::lg::lgViewtyPhonebookCreateRawDataForDict(contact, 0).mid(4);
}

class SyncViewPtyTest : public HandlerFixture {
protected:
    static constexpr int kVendor = 0x1004;
    static constexpr int kProduct = 0x6000;
    static constexpr const char* kSerial = "35201234";

    void SetUp() override
    {
        HandlerFixture::SetUp();
        organizer.syncEnabled = true;
        QFile::remove(platform::syncengine::settingsPath());
        registry = std::make_shared<platform::UsbRegistrySimulated>();
        platform::UsbRegistry::setShared(registry);
        std::optional<phonesim::PhoneProfile> profile = phonesim::PhoneProfile::named(QStringLiteral("lg"));
        ASSERT_TRUE(profile);
        sim = std::make_unique<phonesim::PhoneSimulator>(std::move(*profile));
        ASSERT_TRUE(sim->start()) << sim->errorString().toStdString();
        platform::UsbDevice modem;
        modem.location = QStringLiteral("1-1");
        modem.vendorId = kVendor;
        modem.productId = kProduct;
        modem.vendorName = QStringLiteral("Phone Maker");
        modem.productName = QStringLiteral("Phone USB Modem");
        modem.serialNumber = QString::fromLatin1(kSerial);
        modem.ttyPaths = {sim->slavePath()};
        registry->addInterface(registry->addDevice(modem), 1, platform::UsbRegistry::kClassCdcData);
        store = std::make_unique<desktopstore::DesktopStore>(manager(), root());
    }
    void TearDown() override
    {
        delete parent;
        parent = nullptr;
        document.releaseArchive();
        mirror.reset();
        device.reset();
        shared.reset();
        store.reset();
        sim.reset();
        platform::UsbRegistry::setShared(nullptr);
        QFile::remove(platform::syncengine::settingsPath());
        HandlerFixture::TearDown();
    }

    QString root() const { return folder() + QStringLiteral("/vdir"); }
    void writeText(const QString& path, const QByteArray& text)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
        file.write(text);
    }
    void syncDesktop()
    {
        ASSERT_TRUE(testing_support::syncDesktopStore(*store));
    }
    QString cardOf(const QString& text) const
    {
        QDirIterator it(root() + QStringLiteral("/contacts"), {QStringLiteral("*.vcf")}, QDir::Files);
        while (it.hasNext()) {
            const QString path = it.next();
            QFile file(path);
            if (file.open(QIODevice::ReadOnly) && file.readAll().contains(text.toUtf8()))
                return path;
        }
        return {};
    }

    // The LG phone as the program opens it, sync on with no kind switched on.
    void openPhone()
    {
        auto description = std::make_shared<QVSyncDeviceDescription>(db);
        ASSERT_EQ(description->setupFromProtocol(QStringLiteral("Protocol LG")), 0);
        MFDevice::Makers makers;
        makers.generalSyncInfo = [this] { return shared.get(); };
        makers.syncEngineHandler = [this](MFDevice& d) -> std::unique_ptr<DeviceSyncEngineHandler> {
            return SyncEngineHandler::initWithMFDevice(d, manager());
        };
        makers.dataManager = [](MFDevice& d) { return std::make_unique<DZDataManager>(d, filejobs::makers()); };
        const QVariantMap row{{"Dorvanti.Model", "KU990"},       {"Dorvanti.Manufacturer", "LG"},
                              {"Dorvanti.DeviceProtocol", "lg"}, {"Dorvanti.Identification", "lg"},
                              {"Dorvanti.SMSProtocol", "lg"},    {"Dorvanti.SyncMLProtocol", description->protocol()}};
        auto dict = std::make_shared<QVariantMap>(QVariantMap{{"USB.VendorID", kVendor},
                                                              {"USB.ProductID", kProduct},
                                                              {"Common.SerialNo", kSerial},
                                                              {"Common.DeviceName", "Ann's phone"},
                                                              {"USB.PortName", sim->slavePath()},
                                                              {"Common.SyncEnvironment", environment(0, 0)}});
        device = std::make_unique<MFDevice>(QLatin1String(MFDevice::kUSBSerial), dict, row, description,
                                            std::move(makers));
        document.device = device.get();
        device->setDocument(&document);
        mirror = FilesMirror::mirrorWithDevice(*device, folder() + QStringLiteral("/phone.dzmir"));
        ASSERT_TRUE(mirror);
        ASSERT_TRUE(document.recreateArchive());
        device->dataManager()->setArchive(document.archive.get());
    }

    testing_support::OutsideInputScope outside{0.02};
    std::shared_ptr<platform::UsbRegistrySimulated> registry;
    std::unique_ptr<phonesim::PhoneSimulator> sim;
    std::unique_ptr<desktopstore::DesktopStore> store;
    std::unique_ptr<GeneralSyncInfo> shared;
    SyncViewPtyDocument document;
    std::unique_ptr<FilesMirror> mirror;
    syncviewtest::Organizer organizer;
    QWidget* parent = nullptr;
};

QStringList syncViewPtyItems(const QComboBox* popUp)
{
    QStringList items;
    for (int i = 0; i < popUp->count(); ++i)
        if (!popUp->itemText(i).isEmpty())
            items << popUp->itemText(i);
    return items;
}

QStringList syncViewPtyRows(const CheckBoxTableView* table)
{
    QStringList rows;
    for (int row = 0; row < table->model()->rowCount(); ++row)
        rows << table->model()->index(row, 0).data().toString();
    rows.sort();
    return rows;
}

} // namespace

TEST_F(SyncViewPtyTest, StoreCalendarsShowAndAppliedContactsReachTheStore)
{
    // The desktop store: two calendars and a card in the group "Friends";
    // the shared client brings them from the hub as the program does at start.
    writeText(root() + QStringLiteral("/personal/displayname"), "Personal\n");
    writeText(root() + QStringLiteral("/work/displayname"), "Work\n");
    writeText(root() + QStringLiteral("/contacts/cy.vcf"),
              "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:cy\r\nN:Nu;Cy;;;\r\nFN:Cy Nu\r\nCATEGORIES:Friends\r\n"
              "TEL;TYPE=CELL:+4930777003\r\nEND:VCARD\r\n");
    ASSERT_FALSE(HasFatalFailure());
    syncDesktop();
    shared = std::make_unique<GeneralSyncInfo>(manager(), folder() + QStringLiteral("/support"));
    shared->functionalityRequired();
    ASSERT_TRUE(runUntil([&] { return !shared->isBusy() && shared->calendars().size() == 2; }));
    ASSERT_TRUE(runUntil([&] { return !shared->groups().isEmpty(); }));

    // The phone's phonebook.
    sim->modifyLgPhonebook([](phonesim::LgPhonebook& pb) {
        pb.entries.insert(
            2, syncViewPtyLgBody(QStringLiteral("Ann"), QStringLiteral("Lee"), QStringLiteral("+4917055501")));
        pb.entries.insert(
            3, syncViewPtyLgBody(QStringLiteral("Bo"), QStringLiteral("Moe"), QStringLiteral("+4917055502")));
    });
    openPhone();
    ASSERT_FALSE(HasFatalFailure());

    // The organizer's page on it.
    parent = new QWidget;
    parent->resize(700, 600);
    auto* page = new OrganizerSyncView(parent);
    page->awakeFromNib();
    page->setup(nullptr, device.get(), &organizer);
    page->activate();
    ASSERT_TRUE(runUntil([&] { return !page->isWaiting(); }));

    // The store's groups and calendars are listed.
    EXPECT_EQ(syncViewPtyRows(page->groupsTable(OrganizerSyncView::Contacts)), QStringList{"Friends"});
    EXPECT_EQ(syncViewPtyRows(page->groupsTable(OrganizerSyncView::Calendars)), (QStringList{"Personal", "Work"}));

    // Contacts and calendars switched on with their boxes' checks; "Work"
    // picked as the calendar target.
    SynEnableButton* contactsCheck = page->box(OrganizerSyncView::Contacts)->syncCheck();
    ASSERT_TRUE(contactsCheck);
    ASSERT_TRUE(contactsCheck->isEnabled());
    contactsCheck->click();
    SynEnableButton* calendarCheck = page->box(OrganizerSyncView::Calendars)->syncCheck();
    ASSERT_TRUE(calendarCheck);
    calendarCheck->click();
    QComboBox* calendars = page->targetPopUp(OrganizerSyncView::Calendars);
    ASSERT_TRUE(calendars->isEnabled());
    QStringList targets = syncViewPtyItems(calendars);
    targets.sort();
    EXPECT_EQ(targets, (QStringList{"Personal", "Work"}));
    const int work = calendars->findText(QStringLiteral("Work"));
    ASSERT_GE(work, 0);
    calendars->setCurrentIndex(work);
    Q_EMIT calendars->activated(work);
    EXPECT_EQ(page->kindData(OrganizerSyncView::Calendars)->value(OrganizerSyncView::kTargetGroupNameKey),
              QVariant("Work"));

    // Applied: through the job queue, which reads what the phone holds.
    // The phone reads nothing until the window's thread has turned five
    // times with the apply's request waiting on the line: an apply that held
    // the thread for the phone's answer would wait for one that cannot come.
    ASSERT_TRUE(page->applyButton()->isEnabled());
    testing_support::HeldPhoneRead held(*sim);
    page->applyButton()->click();
    ASSERT_TRUE(page->isApplyRunning()) << "the apply goes through the phone's job queue";
    ASSERT_TRUE(runUntil([&] { return !page->isApplyRunning(); }, 120.0));
    held.stop();
    std::printf("[ figures ] sync settings applied in %lld ms, largest GUI-thread gap %lld ms\n",
                static_cast<long long>(held.probe().elapsed()), static_cast<long long>(held.probe().longest()));
    EXPECT_TRUE(held.released()) << "the window's thread never turned while the phone was asked";
    EXPECT_FALSE(page->workDiffersFromMain());
    const std::optional<QVariantMap> main = device->syncEnvironment().mainSyncEnvironment();
    ASSERT_TRUE(main);
    EXPECT_GT(main->value(device->dbName(0)).toMap().value(OrganizerSyncView::kSyncModeKey).toInt(), 0);
    EXPECT_EQ(main->value(device->dbName(1)).toMap().value(OrganizerSyncView::kTargetGroupNameKey), QVariant("Work"));

    // The contacts the apply read join the new sync list; the next sync
    // writes them into the store.
    ASSERT_TRUE(handler());
    ASSERT_TRUE(runEnds());
    EXPECT_EQ(document.archive->storage(0)->allCount(), 3) << "the phone's two and the store's one";
    handler()->trickleSyncEngine(0);
    ASSERT_TRUE(runEnds());
    syncDesktop();
    EXPECT_FALSE(cardOf(QStringLiteral("+4917055501")).isEmpty());
    EXPECT_FALSE(cardOf(QStringLiteral("+4917055502")).isEmpty());
    EXPECT_FALSE(cardOf(QStringLiteral("+4930777003")).isEmpty()) << "the store's own card stays";
}
