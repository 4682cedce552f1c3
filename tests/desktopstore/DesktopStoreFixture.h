#pragma once

#include "StoreEntities.h"
#include "SyncEngineFixture.h"
#include "desktopstore/DesktopStore.h"

#include <memory>

namespace desktopstore_test {

// A hub with a phone client that syncs every entity of the store and has
// synced once, and a desktop store on a folder of its own.
class DesktopStoreFixture : public syncengine_test::SyncEngineFixture {
protected:
    void SetUp() override
    {
        SyncEngineFixture::SetUp();
        phone = registerClient(QStringLiteral("phone"), kStoreEntities);
        sync(phone, {}, {}, kStoreEntities);
        store = std::make_unique<desktopstore::DesktopStore>(manager(), root());
    }

    QString root() const { return folder() + QStringLiteral("/vdir"); }

    std::shared_ptr<platform::ISyncClient> phone;
    std::unique_ptr<desktopstore::DesktopStore> store;
};

} // namespace desktopstore_test
