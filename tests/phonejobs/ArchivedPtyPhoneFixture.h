#pragma once

#include "PhoneJobsTestSupport.h"

#include "device/QVSyncDeviceDescription.h"
#include "phone/DZDataManager.h"
#include "phone/FilesMirror.h"
#include "phone/OrganizerArchive.h"
#include "phonejobs/FileJobMakers.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace phonejobs_test {

// A phonesim phone on a pseudo-terminal with the program's data manager,
// files mirror and organizer archive: the organizer jobs' whole road.
class ArchivedPtyPhoneFixture : public PtyPhoneFixture {
protected:
    void TearDown() override
    {
        archive.reset();
        mirror.reset();
        PtyPhoneFixture::TearDown();
    }
    // What sets a phone apart: its simulator profile, the protocols of its
    // model row, and further settings, model fields and sync field lengths.
    struct ArchivedPhone {
        const char* profile = "sonyericsson";
        const char* deviceProtocol = "se";
        const char* smsFamily = "se";
        const char* syncProtocol = "UNKNOWN";
        QVariantMap settings;
        QVariantMap model;
        // With lengths the phone has a sync description of its protocol.
        QVariantMap fieldLengths;
    };

    // The phone of the profile, described by its model row's protocols.
    void openArchived(const char* profile, const char* deviceProtocol, const char* smsFamily, const char* syncProtocol)
    {
        openArchived(ArchivedPhone{profile, deviceProtocol, smsFamily, syncProtocol, {}, {}, {}});
    }
    void openArchived(const ArchivedPhone& phone)
    {
        archive.reset();
        mirror.reset();
        device.reset();
        attachPhone(phone.profile);
        QVariantMap settings{{"USB.VendorID", kVendor},
                             {"USB.ProductID", kProduct},
                             {"Common.SerialNo", kSerial},
                             {"USB.PortName", sim->slavePath()}};
        settings.insert(phone.settings);
        QVariantMap row{{"Dorvanti.DeviceProtocol", phone.deviceProtocol},
                        {"Dorvanti.Identification", phone.deviceProtocol},
                        {"Dorvanti.Manufacturer", "Phone Maker"},
                        {"Dorvanti.SMSProtocol", phone.smsFamily},
                        {"Dorvanti.SyncMLProtocol", phone.syncProtocol}};
        row.insert(phone.model);
        std::shared_ptr<QVSyncDeviceDescription> description;
        if (!phone.fieldLengths.isEmpty()) {
            description = QVSyncDeviceDescription::syncDeviceFromProtocol(QLatin1String(phone.syncProtocol));
            description->setDeviceFieldLengths(phone.fieldLengths);
        }
        MFDevice::Makers makers;
        makers.dataManager = [](MFDevice& d) { return std::make_unique<DZDataManager>(d, filejobs::makers()); };
        device = std::make_unique<MFDevice>(QString::fromLatin1(MFDevice::kUSBSerial),
                                            std::make_shared<QVariantMap>(settings), row, description, makers);
        mirror = FilesMirror::mirrorWithDevice(*device, dir.path() + QStringLiteral("/phone.dzmir"));
        ASSERT_TRUE(mirror);
        archive = OrganizerArchive::archiveWithDevice(*device);
        ASSERT_TRUE(archive);
    }

    QTemporaryDir dir;
    std::unique_ptr<FilesMirror> mirror;
    std::unique_ptr<OrganizerArchive> archive;
};

} // namespace phonejobs_test
