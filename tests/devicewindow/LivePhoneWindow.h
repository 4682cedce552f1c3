#pragma once
// A KU990 phone object on a real link (the fixture that mixes this in gives the
// link) with its window open on Home, and the jobs the test posts followed to
// their end.
#include "DeviceWindowTestSupport.h"
#include "VirtualTime.h"

#include "devicewindow/DeviceToolbar.h"
#include "devicewindow/DeviceWindowCenters.h"
#include "devicewindow/HistoryView.h"
#include "devicewindow/queue/ActionMasterHdlr.h"
#include "devicewindow/queue/ActionMasterTable.h"
#include "devicewindow/queue/ActionMasterView.h"
#include "jobs/QVActionMachine.h"
#include "phone/DZDataManager.h"
#include "phone/DZDirectory.h"
#include "phone/FilesMirror.h"
#include "phone/MFDevice.h"
#include "phone/OrganizerArchive.h"
#include "phonejobs/ActionLGContactServices.h"
#include "phonejobs/FileJobMakers.h"

#include <QLabel>
#include <QMap>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

namespace devicewindow_tests {

class LivePhoneWindow {
public:
    using Job = std::shared_ptr<QVFeedBack>;

    // Makes the phone object of the given connection over the settings, its
    // mirror and archive, and opens its window on Home.
    void openWindow(const char* connType, const QVariantMap& dict)
    {
        settings = std::make_shared<QVariantMap>(dict);
        const QVariantMap row{{"Dorvanti.Model", "KU990"},
                              {"Dorvanti.DeviceProtocol", "lg"},
                              {"Dorvanti.Identification", "LG Electronics+KU990"},
                              {"Dorvanti.Manufacturer", "LG"},
                              {"Dorvanti.SMSProtocol", "lg/lg"},
                              {"Dorvanti.SyncMLProtocol", "Protocol LG"},
                              {"Dorvanti.OBEXFileSupport", "1"}};
        MFDevice::Makers makers;
        makers.dataManager = [](MFDevice& d) { return std::make_unique<DZDataManager>(d, filejobs::makers()); };
        device = std::make_unique<MFDevice>(QString::fromLatin1(connType), settings, row, nullptr, makers);
        ASSERT_TRUE(device->ftpConnection());
        manager = dynamic_cast<DZDataManager*>(device->dataManager());
        ASSERT_TRUE(manager);
        mirror = FilesMirror::mirrorWithDevice(*device, dir.filePath(QStringLiteral("KU990.dzmir")));
        ASSERT_TRUE(mirror);
        archive = OrganizerArchive::archiveWithDevice(*device);
        ASSERT_TRUE(archive);

        controller = std::make_unique<DeviceWindowController>(&host);
        controller->setMFDevice(device.get());
        controller->window()->show();
        testing_support::runFor(0.1);
        controller->centers()->switchToNamedCenter(DeviceToolbar::kHome);
        home = controller->centers()->historyView();
        queue = controller->actionMasterHdlr();
        ASSERT_TRUE(home && queue);
    }
    // Closes the window and lets the phone object's jobs end.
    void closeWindow()
    {
        for (const auto& entry : followed)
            entry->stopFeedBackNotification(this);
        followed.clear();
        if (controller)
            controller->setMFDevice(nullptr);
        controller.reset();
        if (device)
            device->actionMachine()->announceQuitWithLoops(5);
        archive.reset();
        mirror.reset();
        device.reset();
    }

    // Posts the job with a row in the window's queue and notes its end.
    Job post(const std::shared_ptr<QVAction>& job)
    {
        EXPECT_TRUE(job);
        if (!job)
            return nullptr;
        EXPECT_TRUE(device->addAction(job));
        return show(job);
    }
    // Gives a job already posted its row, and notes its end.
    Job show(const Job& job)
    {
        if (!job)
            return nullptr;
        const QVFeedBack* key = job.get();
        job->addFeedBackNotification(this, [this, key](const platform::Notification& note) {
            const QVariant code = note.userInfo.value(QStringLiteral("QVFeedEndActionKey"));
            if (code.isValid())
                ends.insert(key, code.toInt());
        });
        followed.push_back(job);
        controller->addFeedBackToMaster(job);
        return job;
    }
    std::optional<int> endOf(const Job& job) const
    {
        return ends.contains(job.get()) ? std::optional<int>(ends.value(job.get())) : std::nullopt;
    }
    // Far above any load: a job that waits for an answer that cannot come never ends.
    static constexpr double kJobEndsWithin = 120.0;
    int runToEnd(const Job& job, double seconds = kJobEndsWithin)
    {
        EXPECT_TRUE(testing_support::runUntil([&] { return endOf(job).has_value(); }, seconds, 0.05));
        return endOf(job).value_or(-999);
    }
    // The job's row once it shows as failed (red), or null when it does not.
    ActionMasterView* redRowOf(const Job& job)
    {
        ActionMasterView* red = nullptr;
        testing_support::runUntil(
            [&] {
                red = queue->table()->rowViewOf(job.get());
                return red && red->isInErrorMod();
            },
            10.0, 0.05);
        return red && red->isInErrorMod() ? red : nullptr;
    }
    std::shared_ptr<DZDirectoryEntry> entry(const char* path) const { return manager->getEntry(QLatin1String(path)); }
    // The contacts job: the phone's part of a sync (read, merge with the
    // archive, write what the desktop added).
    static std::shared_ptr<QVAction> contactsJob()
    {
        return ActionLGContactServices::initActionLGContactServices(nullptr, false, {}, false);
    }
    QString connectionText() const { return home->connectionLabel()->text(); }

    QTemporaryDir dir;
    QTemporaryDir mac;
    std::shared_ptr<QVariantMap> settings;
    std::unique_ptr<MFDevice> device;
    DZDataManager* manager = nullptr;
    std::unique_ptr<FilesMirror> mirror;
    std::unique_ptr<OrganizerArchive> archive;
    struct PhoneHost : RecordingHost {
        bool hasDevice(const DeviceWindowController*) override { return true; }
    } host;
    std::unique_ptr<DeviceWindowController> controller;
    HistoryView* home = nullptr;
    ActionMasterHdlr* queue = nullptr;
    std::vector<Job> followed;
    QMap<const QVFeedBack*, int> ends;
};

} // namespace devicewindow_tests
