/*
 * Passes the application controller's questions and orders on to the document controller.
 * closeAllDocuments, checkUnreadSMS and deviceSettings add work of their own, going by the list of
 * open documents. The object keeps nothing but a reference, so the document controller must
 * outlive it.
 */
#include "app/DocumentServices.h"

#include "app/DZDocumentController.h"
#include "app/MobileDeviceDocument.h"

#include "phone/MFDevice.h"

void DocumentServices::setQuitRequested(bool on)
{
    documents_.setQuitWasRequested(on);
}

void DocumentServices::setOverwriteBackupWait(bool on)
{
    documents_.setOverWriteBackUpWait(on);
}

bool DocumentServices::closeAllDocuments(std::function<void(bool closed)> done)
{
    // With no document open, done is dropped uncalled and the false answer tells the caller to go
    // on by itself.
    if (documents_.documents().empty())
        return false;
    documents_.closeAllDocuments(std::move(done));
    return true;
}

bool DocumentServices::anyBackupPending() const
{
    return documents_.anyBackupPending();
}

AppControllerServices::PhoneWork DocumentServices::pendingPhoneWork() const
{
    return documents_.pendingPhoneWork();
}

void DocumentServices::doCancelDocuments()
{
    documents_.doCancelDocuments();
}

bool DocumentServices::closeSafeFirstDoc()
{
    return documents_.closeSafeFirstDoc();
}

void DocumentServices::holdClosedDocuments()
{
    documents_.holdClosedDocuments();
}

void DocumentServices::removeClosedDocuments()
{
    documents_.removeClosedDocuments();
}

unsigned DocumentServices::checkUnreadSMS() const
{
    unsigned unread = 0;
    // Counts live phones only; documents without a device or an archive add nothing.
    for (MobileDeviceDocument* document : documents_.documents())
        if (document->mfDevice() && !document->mfDevice()->isHistory() && document->archive())
            unread += document->archive()->unreadSMSCount();
    return unread;
}

std::optional<QVariantMap> DocumentServices::deviceSettings(const void* sender) const
{
    for (MobileDeviceDocument* document : documents_.documents()) {
        // sender is only compared as an address and not dereferenced, so a pointer to any object
        // may be passed. A device that matches but has no settings gives nullopt, as an unknown
        // sender does.
        const std::shared_ptr<MFDevice>& device = document->mfDevice();
        if (device && static_cast<const void*>(device.get()) == sender && device->mDeviceDict())
            return *device->mDeviceDict();
    }
    return std::nullopt;
}
