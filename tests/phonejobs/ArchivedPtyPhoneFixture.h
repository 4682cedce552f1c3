#pragma once

#include "PhoneJobsTestSupport.h"

#include "device/QVSyncDeviceDescription.h"
#include "kestrova/vendors/LgCalendarRecord.h"
#include "phone/DZDataManager.h"
#include "phone/FilesMirror.h"
#include "phone/OrganizerArchive.h"
#include "phonejobs/FileJobMakers.h"
#include "syncmodel/QVSyncElemList.h"
#include "syncmodel/QVSyncEngineElem.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace phonejobs_test {

// The texts of an item's main record, joined.
inline QString itemText(const QVSyncElemList::Elem& elem)
{
    auto* item = dynamic_cast<QVSyncEngineElem*>(elem.get());
    if (!item || !item->mainDict())
        return {};
    QStringList texts;
    const QVariantMap& main = *item->mainDict();
    for (auto it = main.cbegin(); it != main.cend(); ++it)
        if (it.value().typeId() == QMetaType::QString)
            texts << it.value().toString();
    return texts.join('|');
}
// Every item of the list that is not deleted, as "uri: texts".
inline QStringList listedItems(QVSyncElemList& list)
{
    QStringList listed;
    for (const auto& elem : list.allElems())
        if (!elem->isDeleted())
            listed << elem->sourceURI() + QStringLiteral(": ") + itemText(elem);
    return listed;
}
// Whether a stored LG record holds the text (UTF-16LE, as the records keep it).
inline bool lgRecordHolds(const QByteArray& body, const QString& text)
{
    QByteArray units;
    kestrova::lg::appendUtf16(units, text);
    return body.contains(units);
}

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
        openArchivedDevice(phone);
    }
    // The program's side alone, over the phone already attached: what a new
    // start of the program finds of its stored state.
    void openArchivedDevice(const ArchivedPhone& phone)
    {
        archive.reset();
        mirror.reset();
        device.reset();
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

    // Runs the job to its end; its end code.
    int run(const std::shared_ptr<QVAction>& job, double seconds = 240.0)
    {
        std::optional<int> end;
        follow(job, [&end](const platform::Notification& note) {
            const QVariant code = note.userInfo.value(QStringLiteral("QVFeedEndActionKey"));
            if (code.isValid())
                end = code.toInt();
        });
        EXPECT_TRUE(device->addAction(job));
        EXPECT_TRUE(runUntil([&] { return end.has_value(); }, seconds));
        // The handlers hold this call's locals.
        job->stopFeedBackNotification(this);
        return end.value_or(-999);
    }
    // One sync of the property as the data manager makes it; its end code.
    int sync(int property)
    {
        auto* manager = dynamic_cast<DZDataManager*>(device->dataManager());
        auto job = manager ? manager->actionToUpdateOrganizerDataOfType(property, 0, false) : nullptr;
        EXPECT_TRUE(job);
        return job ? run(job, 120.0) : -999;
    }

    QTemporaryDir dir;
    std::unique_ptr<FilesMirror> mirror;
    std::unique_ptr<OrganizerArchive> archive;
};

} // namespace phonejobs_test
