#pragma once

#include "platform/SyncChange.h"

#include <QStringList>

namespace desktopstore_test {

// Every entity the desktop store syncs: what the hub's phone client of the
// store's tests registers.
inline const QStringList kStoreEntities{
    platform::entity::Contact,    platform::entity::PhoneNumber,   platform::entity::EmailAddress,
    platform::entity::URL,        platform::entity::StreetAddress, platform::entity::Calendar,
    platform::entity::Event,      platform::entity::Task,          platform::entity::Recurrence,
    platform::entity::AudioAlarm, platform::entity::DisplayAlarm,  platform::entity::Group,
    platform::entity::Note};

} // namespace desktopstore_test
