/*
 * Decides what a backup takes from settings kept in the device info and from suffix lists that a
 * callback supplies. The setters write the organizer mask and the exception list both to a member
 * and to the device info. The constructor loads neither, so until the two load methods run the
 * mask is 0 and the list is empty. wantsToBackup() joins the file rules in a fixed order, and the
 * restore methods ask the device for its abilities and storages.
 */
#include "phone/BackupRules.h"

#include "device/MFDeviceInfo.h"
#include "device/QVSyncDeviceDescription.h"
#include "links/FTPFile.h"
#include "phone/DeviceDataManager.h"
#include "phone/MFDevice.h"
#include "phone/OrganizerStorage.h"
#include "phone/PhoneFolders.h"

#include <QFileInfo>
#include <algorithm>
#include <climits>

namespace {

const QString kMaskKey = QStringLiteral("Common.BackupOrganizerMask");
const QString kExceptKey = QStringLiteral("Common.BackupExceptSuffixList");

QStringList suffixesOf(const QString& list)
{
    // Empty parts are dropped, so "mp3//wav/" gives mp3 and wav, and an empty list gives no
    // suffixes.
    return list.split(QLatin1Char('/'), Qt::SkipEmptyParts);
}

} // namespace

BackupRules::BackupRules(MFDevice& device, MediaFormats mediaFormats)
    : _device(device)
    , _mediaFormats(std::move(mediaFormats))
{
}

QString BackupRules::mediaFormat(const char* name) const
{
    // Without a callback each format list is empty, and the default exceptions shrink to "map" and
    // the media-only mark.
    return _mediaFormats ? _mediaFormats(QLatin1String(name)) : QString();
}

bool BackupRules::backupEnabled() const
{
    return _device.devInfo()->nonNilBOOLFromDeviceSpec(QStringLiteral("Common.BackupDevice"));
}

void BackupRules::setBackupOrganizerMask(int mask)
{
    _backupOrganizerMask = mask;
    _device.devInfo()->setObject(mask, kMaskKey);
}

void BackupRules::setBackupExceptSuffixList(const QStringList& list)
{
    _backupExceptSuffixList = list;
    _device.devInfo()->setObject(list, kExceptKey);
}

void BackupRules::loadBackupOrganizerMask()
{
    const QVariant stored = _device.devInfo()->objectForKey(kMaskKey);
    bool ok = false;
    // A missing value and one that is no number both leave ok false and lead to the default. A
    // stored 0 is kept and means no type at all.
    const int mask = stored.isValid() ? stored.toInt(&ok) : 0;
    if (ok)
        _backupOrganizerMask = mask;
    else
        setBackupOrganizerMask(kAllOrganizerTypes);
}

void BackupRules::loadBackupExceptSuffixList()
{
    const QVariant stored = _device.devInfo()->objectForKey(kExceptKey);
    // Either list type is accepted. A stored empty list counts as a choice and is not replaced by
    // the defaults.
    if (stored.typeId() == QMetaType::QStringList || stored.typeId() == QMetaType::QVariantList) {
        _backupExceptSuffixList = stored.toStringList();
        return;
    }
    QStringList list = suffixesOf(mediaFormat("AllowedAudioInputFormats"));
    list += suffixesOf(mediaFormat("AllowedVideoFormats"));
    // The mark sits in the same list as the suffixes, where wantsToBackup() looks it up; it
    // excludes no kind of file by itself.
    list << QStringLiteral("map") << QLatin1String(kMediaOnly);
    setBackupExceptSuffixList(list);
}

bool BackupRules::isSuffixInExceptionLst(const QString& suffix) const
{
    return !suffix.isEmpty() && _backupExceptSuffixList.contains(suffix, Qt::CaseInsensitive);
}

bool BackupRules::dataCheck(const QString& suffix, const QString& list)
{
    return !suffix.isEmpty() && !list.isEmpty() && suffixesOf(list).contains(suffix, Qt::CaseInsensitive);
}

bool BackupRules::dirNameException(const QString& folderName)
{
    return !folderName.isEmpty() && folderName != QLatin1String("diskcache");
}

bool BackupRules::canBackupFTPDirectory(const PhoneFileEntry& entry)
{
    return entry.isFolder && dirNameException(entry.fileName);
}

bool BackupRules::isMusicWeSyncedOurselves(const PhoneFileEntry& file) const
{
    const QString synced = _device.phoneFolders().getITunesFolderSyncPath();
    // The test for an empty path is needed because every string starts with the empty string, and
    // no file would be backed up.
    return !synced.isEmpty() && file.fullPath.startsWith(synced);
}

// Exceptions win over the media-only mark. With the default list an audio file is refused as an
// exception, a picture passes through the picture formats, and a text file in none of the lists is
// refused at the end.
bool BackupRules::wantsToBackup(const PhoneFileEntry* entry) const
{
    if (!entry)
        return false;
    if (entry->isFolder)
        return canBackupFTPDirectory(*entry);
    if (isMusicWeSyncedOurselves(*entry))
        return false;
    // This is the part after the last dot, so "a.tar.gz" gives "gz". A file without a suffix is
    // never an exception, but the media-only mark still leaves it out.
    const QString suffix = QFileInfo(entry->fileName).suffix();
    if (isSuffixInExceptionLst(suffix))
        return false;
    if (!_backupExceptSuffixList.contains(QLatin1String(kMediaOnly)))
        return true;
    for (const char* formats : {"AllowedAudioInputFormats", "AllowedPictureInputFormats", "AllowedVideoFormats"}) {
        if (dataCheck(suffix, mediaFormat(formats)))
            return true;
    }
    // Reached only if "map" was taken out of the exception list while the mark stayed in.
    return suffix.compare(QLatin1String("map"), Qt::CaseInsensitive) == 0;
}

bool BackupRules::maskIncludes(int organizerType) const
{
    if (organizerType == -1)
        return _backupOrganizerMask != 0;
    // The range keeps the shift within the bits of an int. Mask 5 includes types 0 and 2; the
    // default 255 includes types 0 to 7.
    return organizerType >= 0 && organizerType < 32 && (_backupOrganizerMask & (1 << organizerType)) != 0;
}

int BackupRules::maxContacts() const
{
    const MFDeviceInfo& info = *_device.devInfo();
    const QString own = info.nonNilStringFromDeviceSpec(QStringLiteral("Common.SyncMaxContacts"));
    // The second key is read only if the first is empty. " 500 " gives 500, while text that is no
    // number gives 0 and thus the default of 63999.
    const long count = own.isEmpty() ? info.nonNilValueFromDeviceSpec(QStringLiteral("Dorvanti.SyncMaxContacts"))
                                     : own.trimmed().toLong();
    // The count is capped before the cast, since a long can be wider than an int.
    return count <= 0 ? kDefaultMaxContacts : int(std::min<long>(count, INT_MAX));
}

QStringList BackupRules::getRestoreActions() const
{
    QStringList actions;
    // Twelve is the most that can come together: eight file steps and four organizer steps.
    actions.reserve(12);
    if (_device.canDoFileSystemServices()) {
        actions << QStringLiteral("RestCopyMusic") << QStringLiteral("RestCopyPictures")
                << QStringLiteral("RestCopyRingtones") << QStringLiteral("RestCopyVideos");
        if (!_device.phoneFolders().getCameraPhotosFolderPath(false).isEmpty())
            actions << QStringLiteral("RestCopyCameraPhotos") << QStringLiteral("RestCopyCameraVideos");
        actions << QStringLiteral("RestCopyThemes") << QStringLiteral("RestCopyUserFiles");
    }
    const auto& description = _device.syncDescription();
    if (_device.canDoSerialSyncServices() && description) {
        if (description->nonNilBOOLFromDescription(QStringLiteral("SyncML.syncContacts")))
            actions << QStringLiteral("RestSyncContacts");
        if (description->hasCalendar())
            actions << QStringLiteral("RestSyncCalendar");
        if (description->nonNilBOOLFromDescription(QStringLiteral("SyncML.syncBookmarks")))
            actions << QStringLiteral("RestSyncBookmarks");
        if (description->nonNilBOOLFromDescription(QStringLiteral("SyncML.syncNotes")))
            actions << QStringLiteral("RestSyncNotes");
    }
    return actions;
}

QList<TrashedItem*> BackupRules::restoreTrashElems(const QList<TrashedItem*>& items) const
{
    QList<TrashedItem*> taken;
    DeviceDataManager* manager = _device.dataManager();
    if (!manager)
        return taken;
    bool took[2] = {false, false};
    for (TrashedItem* item : items) {
        // A null item gets -1 and is skipped like any type other than 0 and 1, the only indexes
        // that took has.
        const int type = item ? item->organizerType() : -1;
        if (type != 0 && type != 1)
            continue;
        OrganizerStorage* storage = manager->organizerStorage(type);
        if (!storage)
            continue;
        // Emptied before replaceItem(), so the storage receives an item without a source URI.
        item->setSourceURI(QString());
        if (storage->replaceItem(*item)) {
            took[type] = true;
            taken.append(item);
        }
    }
    // Each storage that took something recalculates once, after its last item, rather than once
    // per item.
    for (int type = 0; type < 2; ++type) {
        if (took[type])
            manager->organizerStorage(type)->recalcUsableItems();
    }
    return taken;
}

void BackupRules::useLastOrganizerState() const
{
    DeviceDataManager* manager = _device.dataManager();
    // Without a data manager the loop ends before its first step.
    for (int type = 0; manager && type < 5; ++type) {
        if (OrganizerStorage* storage = manager->organizerStorage(type))
            storage->useLastState();
    }
}

PhoneFileEntry PhoneFileEntry::of(const FTPFile& file)
{
    // The order follows the fields of PhoneFileEntry: name, full path, folder flag.
    return {file.fileName(), file.fullPath(), file.isDirectory()};
}
