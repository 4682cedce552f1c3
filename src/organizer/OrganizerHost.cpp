/*
 * Keeps the installed host in one global pointer, which it does not own, so the installer must
 * clear it before the host is destroyed. Requests go to that host, or to the defaults and the
 * trash window directly.
 */
#include "organizer/OrganizerHost.h"

#include "organizer/trash/TrashManagerHdlr.h"
#include "platform/UserDefaults.h"

namespace {

OrganizerHost* gOrganizerHost = nullptr;
constexpr int kDefaultTrashPeriodDays = 61;
constexpr const char* kEmptyTrashAfterKey = "Empty trash after";

} // namespace

OrganizerHost* OrganizerHost::shared()
{
    return gOrganizerHost;
}

void OrganizerHost::setShared(OrganizerHost* host)
{
    gOrganizerHost = host;
}

int OrganizerHost::trashPeriodDays()
{
    if (gOrganizerHost)
        return gOrganizerHost->emptyTrashPeriod();
    const QVariant stored = platform::UserDefaults::standard().object(QLatin1String(kEmptyTrashAfterKey));
    bool ok = false;
    const qlonglong days = stored.toLongLong(&ok);
    // A stored 30 is used as it is; 0, -5, 200000 or text that is no number gives 61.
    return ok && days > 0 && days <= 100000 ? int(days) : kDefaultTrashPeriodDays;
}

void OrganizerHost::openOrganizerTrash()
{
    TrashManagerHdlr::openTrashManagerHdlr();
}

void OrganizerHost::openTrashWindow()
{
    if (gOrganizerHost)
        gOrganizerHost->openOrganizerTrash();
    else
        TrashManagerHdlr::openTrashManagerHdlr();
}
