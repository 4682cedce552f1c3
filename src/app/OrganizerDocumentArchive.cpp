/*
 * Answers a phone document's questions about unsent changes, sync anchors and unread messages from
 * the one OrganizerArchive it owns. make builds that archive first and wraps it only when there is
 * one, and the other methods rely on this: they use the pointer without a null test.
 */
#include "app/OrganizerDocumentArchive.h"

#include "phone/MFDevice.h"
#include "phone/OrganizerArchive.h"
#include "syncmodel/QVSyncElemList.h"

OrganizerDocumentArchive::OrganizerDocumentArchive(std::unique_ptr<OrganizerArchive> archive)
    : _archive(std::move(archive))
{
}

OrganizerDocumentArchive::~OrganizerDocumentArchive() = default;

std::unique_ptr<DocumentArchive> OrganizerDocumentArchive::make(MFDevice& device)
{
    std::unique_ptr<OrganizerArchive> archive = OrganizerArchive::archiveWithDevice(device);
    if (!archive)
        return nullptr;
    return std::make_unique<OrganizerDocumentArchive>(std::move(archive));
}

bool OrganizerDocumentArchive::isSomethingDirty(bool* canDiscard) const
{
    return _archive->isSomethingDirty(canDiscard);
}

QString OrganizerDocumentArchive::whatIsDirty() const
{
    return _archive->whatIsDirty();
}

bool OrganizerDocumentArchive::isStorageDirty(int property) const
{
    // The range is tested before the archive is asked, so a property below 0 or from kHeldTypes up
    // answers false, as does one without a list.
    QVSyncElemList* list = property >= 0 && property < OrganizerArchive::kHeldTypes ? _archive->storage(property) : nullptr;
    return list && list->hasChangesToSend();
}

void OrganizerDocumentArchive::checkForArchiveChanges()
{
    _archive->checkForArchiveChanges();
}

QString OrganizerDocumentArchive::pathNameForSyncAnchors() const
{
    return _archive->pathNameForSyncAnchors();
}

unsigned OrganizerDocumentArchive::unreadSMSCount() const
{
    return unsigned(_archive->getUnreadedSMS_Count());
}
