#include "phone/OrganizerArchive.h"

#include "foundation/NamedLog.h"
#include "phone/MFDevice.h"
#include "phone/PhoneLog.h"
#include "phone/RawRecordStore.h"
#include "platform/FileIO.h"
#include "platform/PropertyList.h"
#include "platform/gui/Animation.h"
#include "syncmodel/QVSyncElemList.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

std::unique_ptr<QVSyncElemList> OrganizerArchive::loadCurrentSyncState(int type) const
{
    const QString path = pathNameForSyncState(type);
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return nullptr;
    QString why;
    const QVariant stored = platform::plist::readFile(path, &why);
    if (stored.typeId() != QMetaType::QVariantMap) {
        qCWarning(lcPhone) << "organizer archive: unreadable sync state" << path << why;
        QVLOG(qvlog::kXT, QStringLiteral("OrganizerArchive: unreadable sync state %1 %2").arg(path, why));
        return nullptr;
    }
    std::unique_ptr<QVSyncElemList> list =
        QVSyncElemList::fromFileDictionary(stored.toMap(), dbName(type), type, &_mfDevice);
    if (list)
        list->dumpRecords();
    return list;
}

namespace {

bool sameAsStored(const QString& path, const QByteArray& xml)
{
    // Larger than what is to be written: a stored file of another size
    // differs, and is not read whole to find that.
    const std::optional<QByteArray> stored =
        platform::readRegularFile(path, qint64(xml.size()) + 1, platform::Symlinks::Follow);
    return stored && *stored == xml;
}

} // namespace

bool OrganizerArchive::saveCurrentSyncState(int type, QString* whyNot)
{
    if (refuseWrite("sync state"))
        return true;
    const QString path = pathNameForSyncState(type);
    if (path.isEmpty())
        return true;
    platform::makeFolder(_subTempPath);
    if (!_mfDevice.wantsToUseSyncEngineForProperty(type)) {
        _storedStates.remove(type);
        QFile::remove(path);
        return true;
    }
    QVSyncElemList* list = storage(type);
    // A list the hub does not sync has no state to keep.
    if (!list || !list->isSyncEngineList())
        return true;
    const std::optional<QVariantMap> state = list->syncDictionaryForFile();
    // A state that is on disk as it stands already (the session's end saved
    // it, the window's close saves it again) is not written and flushed anew;
    // when the file is as this archive last found it, the state itself tells.
    const auto stored = _storedStates.constFind(type);
    if (state && stored != _storedStates.cend()) {
        const QFileInfo file(path);
        if (file.isFile() && file.size() == stored->size && file.lastModified() == stored->modified
            && stored->state == *state)
            return true;
    }
    _storedStates.remove(type);
    QString why;
    const QByteArray xml = state ? platform::plist::toXml(*state, &why) : QByteArray();
    const auto remember = [&] {
        const QFileInfo file(path);
        if (file.isFile())
            _storedStates.insert(type, {*state, file.size(), file.lastModified()});
    };
    if (!xml.isEmpty() && sameAsStored(path, xml)) {
        remember();
        return true;
    }
    if (xml.isEmpty() || !platform::writeFileAtomically(path, xml, &why)) {
        qCWarning(lcPhone) << "organizer archive: sync state not saved" << path << why;
        QVLOG(qvlog::kXT, QStringLiteral("Could not save the archive to %1: %2").arg(path, why));
        platform::gui::beep();
        if (whyNot)
            *whyNot = why;
        return false;
    }
    remember();
    return true;
}

void OrganizerArchive::saveAllSyncStates()
{
    for (int type : kSyncStateTypes)
        (void)saveCurrentSyncState(type);
}

bool OrganizerArchive::saveSessionEnd(int type, const QString& database, const std::optional<QVariantMap>& raw,
                                      QString* why)
{
    if (QVSyncElemList* list = storage(type))
        list->setClean();
    writeOtherDataToFile(type);
    const bool saved = saveCurrentSyncState(type, why);
    // Records stored without the list they were merged into would make the
    // phone's new entries look known to the next start.
    if (!raw || !saved)
        return saved;
    if (_sessionSavesObserver)
        _sessionSavesObserver();
    // The list now knows every slot the write filled: the write journal goes
    // with the same write.
    rawrecords::writeSessionRecords(rawrecords::pathFor(pathNameForDeviceSyncData()), database, *raw);
    return saved;
}
