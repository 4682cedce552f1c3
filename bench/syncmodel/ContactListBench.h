// What the item list benchmarks share: a phone that syncs every list
// through the hub (its description and AT family set by the benchmark), and
// contacts in item form with two numbers and an e-mail address each.
#pragma once

#include "device/QVSyncDeviceDescription.h"
#include "formats/VXDictionary.h"
#include "syncmodel/ItemListDevice.h"

#include <QString>
#include <QVariant>

namespace benchcontacts {

inline const QString kSyncTime = QStringLiteral("2026-12-01 10:00:00 +0000");

// Gives the same answer for every list, whatever number it is asked about. The description stays
// null and the AT family off until a benchmark sets them.
class BenchDevice : public ItemListDevice {
public:
    std::shared_ptr<QVSyncDeviceDescription> description;
    bool motorola = false;
    std::shared_ptr<QVSyncDeviceDescription> syncDescription() override { return description; }
    bool usesMotorolaATConnections() override { return motorola; }
    bool wantsSyncChangesFromEngine(int) override { return true; }
    bool wantsSyncChangesFromDevice(int) override { return true; }
    bool isMobileMaster(int) override { return false; }
    int maxContacts() override { return 0; }
    // The counter is raised first, so ids start at "T-1" and don't repeat within the life of the
    // device.
    QString newFreeTID() override { return QStringLiteral("T-%1").arg(++m_tid); }
    const void* notificationSender() override { return this; }
    bool wantsToUseSyncEngineForProperty(int) override { return true; }
    int syncDirectionsModus(int) override { return 3; }
    QVariant lastSyncTime(int) override { return kSyncTime; }

private:
    int m_tid = 0;
};

// One device serves the whole process: a description or flag set on it stays for benchmarks that
// run later. Being static, it also outlives the lists that are given its address.
inline BenchDevice& benchDevice()
{
    static BenchDevice device;
    return device;
}

inline QString contactId(int i)
{
    return QStringLiteral("Tarnex:contact-%1").arg(i);
}

// Numbers and the mail address are stored as separate objects under their own ids, and the
// contact's main part holds only lists of those ids. An id must be the same in both places for the
// link to hold.
inline VXDictionary contactDict(int i)
{
    VXDictionary vx;
    vx.setMainObject(QStringLiteral("First%1").arg(i), QStringLiteral("first name"));
    vx.setMainObject(QStringLiteral("Last%1").arg(i), QStringLiteral("last name"));
    // Company names repeat: contacts 5 and 102 both get "Company 5".
    vx.setMainObject(QStringLiteral("Company %1").arg(i % 97), QStringLiteral("company name"));
    QVariantList phones;
    for (int n = 0; n < 2; ++n) {
        const QString id = QStringLiteral("Tarnex:phone-%1-%2").arg(i).arg(n);
        // The first number is the mobile one, the second the home one. Contact 42's second number
        // is "+491510000421": six digits for the contact, then the index.
        vx.setOtherObject(QVariantMap{{QStringLiteral("type"), n == 0 ? QStringLiteral("mobile") : QStringLiteral("home")},
                                      {QStringLiteral("value"),
                                       QStringLiteral("+49151%1%2").arg(i, 6, 10, QLatin1Char('0')).arg(n)}},
                          id);
        phones.append(id);
    }
    vx.setMainObject(phones, QStringLiteral("phone numbers"));
    const QString mail = QStringLiteral("Tarnex:mail-%1").arg(i);
    vx.setOtherObject(QVariantMap{{QStringLiteral("type"), QStringLiteral("work")},
                                  {QStringLiteral("value"), QStringLiteral("first%1@example.org").arg(i)}},
                      mail);
    vx.setMainObject(QVariantList{mail}, QStringLiteral("email addresses"));
    return vx;
}

} // namespace benchcontacts
