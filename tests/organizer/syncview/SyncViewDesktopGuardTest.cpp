// The warn box of the sync settings page against the real hub and desktop
// store: while it is on, a phone sync that would delete most of the store's
// contacts is held back, the .vcf files stay and the phone keeps its side
// until the user lets it through; with it off the deletion goes through.
#include "SyncEngineHandlerSupport.h"
#include "SyncViewTestSupport.h"

#include "desktopstore/DesktopStore.h"
#include "organizer/syncview/OrganizerSyncView.h"
#include "organizer/tables/OrganizerViewProtocol.h"
#include "phone/DZDataManager.h"
#include "phone/DeviceSyncEngineHandler.h"
#include "phone/FilesMirror.h"
#include "phone/OrganizerArchive.h"
#include "platform/NotificationCenter.h"
#include "platform/PropertyList.h"
#include "syncengine/SyncEngineSettings.h"
#include "syncmodel/QVSyncElemList.h"

#include <QCheckBox>
#include <QDirIterator>

using namespace handler_test;
using testing_support::runUntil;

namespace {

class SyncViewDesktopGuardTest : public HandlerFixture {
protected:
    void SetUp() override
    {
        HandlerFixture::SetUp();
        organizer.syncEnabled = true;
        QFile::remove(platform::syncengine::settingsPath());
        auto description = std::make_shared<QVSyncDeviceDescription>(db);
        ASSERT_EQ(description->setupFromProtocol(QStringLiteral("Protocol LG")), 0);
        MFDevice::Makers makers;
        makers.generalSyncInfo = [this] { return &engineInfo; };
        makers.syncEngineHandler = [this](MFDevice& d) -> std::unique_ptr<DeviceSyncEngineHandler> {
            return SyncEngineHandler::initWithMFDevice(d, manager());
        };
        makers.dataManager = [](MFDevice& d) { return std::make_unique<DZDataManager>(d, DZFileJobMakers{}); };
        const QVariantMap row{{"Dorvanti.Model", "KU990"},
                              {"Dorvanti.Manufacturer", "LG"},
                              {"Dorvanti.SyncMLProtocol", description->protocol()}};
        auto dict = std::make_shared<QVariantMap>(QVariantMap{{"Common.SerialNo", "1234"},
                                                              {"Common.DeviceName", "Ann's phone"},
                                                              {"Common.SyncEnvironment", environment(3, 0)}});
        device = std::make_unique<MFDevice>(QLatin1String(MFDevice::kUSBSerial), dict, row, description,
                                            std::move(makers));
        mirror = FilesMirror::mirrorWithDevice(*device, folder() + QStringLiteral("/phone.dzmir"));
        ASSERT_TRUE(mirror);
        archive = OrganizerArchive::archiveWithDevice(*device);
        ASSERT_TRUE(archive);
        if (!archive->storage(0))
            archive->createEmptyStorage(0);
        ASSERT_TRUE(handler());
        handler()->enableSyncEngineNotifier();
        // The handler's first pull of what the hub holds for it ends first.
        testing_support::runFor(0.2);
        ASSERT_TRUE(runEnds());
        view = std::make_unique<OrganizerSyncView>();
        view->awakeFromNib();
        view->setup(nullptr, device.get(), &organizer);
        view->activate();
        store = std::make_unique<desktopstore::DesktopStore>(manager(), root());
    }
    void TearDown() override
    {
        view.reset();
        store.reset();
        archive.reset();
        mirror.reset();
        QFile::remove(platform::syncengine::settingsPath());
        HandlerFixture::TearDown();
    }
    QString root() const { return folder() + QStringLiteral("/vdir"); }
    void syncDesktop()
    {
        bool ended = false;
        store->synchronize([&](bool) { ended = true; });
        ASSERT_TRUE(runUntil([&] { return ended; }));
    }
    int cards() const
    {
        int count = 0;
        QDirIterator it(root() + QStringLiteral("/contacts"), {QStringLiteral("*.vcf")}, QDir::Files);
        while (it.hasNext()) {
            it.next();
            ++count;
        }
        return count;
    }
    void syncPhone()
    {
        ASSERT_EQ(handler()->writeToSyncEngine(0), SyncEngineHandler::kOK);
        ASSERT_TRUE(runEnds());
    }

    testing_support::OutsideInputScope outside{0.05};
    syncviewtest::Organizer organizer;
    std::unique_ptr<FilesMirror> mirror;
    std::unique_ptr<OrganizerArchive> archive;
    std::unique_ptr<OrganizerSyncView> view;
    std::unique_ptr<desktopstore::DesktopStore> store;
};

} // namespace

TEST_F(SyncViewDesktopGuardTest, MostContactsDeletedOnThePhoneAreHeldBackWhileTheBoxIsOn)
{
    QVSyncElemList* list = archive->storage(0);
    for (int i = 0; i < 12; ++i)
        list->addVXDataItem(QString(),
                            QStringLiteral("BEGIN:VCARD\r\nVERSION:2.1\r\nN:Lee%1;Ann\r\nTEL;CELL:+4917055501%2\r\n"
                                           "END:VCARD\r\n")
                                .arg(i)
                                .arg(i + 10),
                            QString());
    syncPhone();
    syncDesktop();
    ASSERT_EQ(cards(), 12);

    // The phone lost ten of them: the hub holds that part back and asks.
    ASSERT_TRUE(view->warnReplaceCheck()->isChecked());
    for (int i = 0; i < 10; ++i)
        list->deleteItemByUser(0);
    QStringList heldBack;
    int heldBackObserver = 0;
    platform::NotificationCenter::defaultCenter().addObserver(
        &heldBackObserver, QLatin1String(DeviceSyncEngineHandler::kNotifyMassChangeHeldBack), nullptr,
        [&](const platform::Notification& n) {
            heldBack << n.userInfo.value(QLatin1String(DeviceSyncEngineHandler::kReasonKey)).toString();
        });
    syncPhone();
    ASSERT_EQ(heldBack.size(), 1) << "the phone's window is told";
    EXPECT_TRUE(heldBack.first().contains(QStringLiteral("10 of the 12"))) << heldBack.first().toStdString();
    EXPECT_GE(logged(QStringLiteral("ISyncMassChangeException")) + logged(QStringLiteral("held back")), 1)
        << newLog().toStdString();
    syncDesktop();
    EXPECT_EQ(cards(), 12) << "the files stay";

    // The phone's next sync does not write the hub's contacts back over the
    // phone's change: it hands its side again, which is held again.
    handler()->trickleSyncEngine(0);
    ASSERT_TRUE(runEnds());
    list = archive->storage(0);
    EXPECT_EQ(list->count_cs(), 2) << "the phone keeps its side";
    syncDesktop();
    EXPECT_EQ(cards(), 12);

    // The user lets it through in the phone's window.
    ASSERT_TRUE(handler()->answerHeldBackChanges(DeviceSyncEngineHandler::HeldBackAnswer::Apply));
    syncDesktop();
    EXPECT_EQ(cards(), 2) << "the deletes reach the folder once allowed";
    platform::NotificationCenter::defaultCenter().removeObserver(&heldBackObserver);

    // The box off: the settings file says so, read back as a property list,
    // and the next deletion goes straight through.
    view->warnReplaceCheck()->click();
    QString error;
    EXPECT_EQ(platform::plist::readFile(platform::syncengine::settingsPath(), &error).toMap().value("AirbagDisabled"),
              QVariant("YES"));
    list = archive->storage(0);
    ASSERT_EQ(list->count_cs(), 2);
    list->deleteItemByUser(0);
    syncPhone();
    syncDesktop();
    EXPECT_EQ(cards(), 1) << "the sync goes through";
}
