/*
 * Works out where a phone or its archive keeps music, pictures and other special folders, and
 * translates paths between the phone's volume names and the neutral forms "/[0]" (internal) and
 * "/[1]" (card). preProcessDevice has to run first: it reads the formats and volume mode from the
 * device's settings, opens the file-transfer connection if needed, arranges the volumes and
 * records their names. The folder getters and path conversions then work from that volume mode,
 * the stored settings and the disk names. A live phone takes the names from its connection, an
 * archive from the names recorded earlier. The root listing is fetched once, while the caller
 * waits, and kept.
 */
#include "phone/PhoneFolders.h"

#include "device/MFDeviceInfo.h"
#include "foundation/NamedLog.h"
#include "foundation/QuorNSStringPathExtensions.h"
#include "jobs/QVAction.h"
#include "links/FileTransferConnection.h"
#include "links/PhoneCapabilitySource.h"
#include "links/QVDeviceCallback.h"
#include "phone/BackupRules.h"
#include "phone/MFDevice.h"
#include "phone/MirrorPaths.h"
#include "phone/PhoneFoldersKeys.h"
#include "platform/Paths.h"
#include "platform/RunLoop.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>

namespace {

// The sound formats of the model's row and the suffix each stands for.
const QMap<QString, QString>& soundFormatSuffixes()
{
    // The keys are upper case because preProcessDevice converts each format to upper case before
    // the lookup.
    static const QMap<QString, QString> map{
        {"MP3", "MP3"}, {"AAC", "M4A"},     {"WAV", "WAV"},       {"WMA", "WMA"}, {"DCF", "DCF"},
        {"MP4", "MP4"}, {"OGG", "OGG"},     {"3G2", "3g2"},       {"3GP", "3GP"}, {"AAC-DRM", "M4P"},
        {"MP4-VIDEO", "M4V"}, {"M4V", "M4V"}, {"PODCAST", "M4B"}, {"AMR-NB", "AMR"},
    };
    return map;
}

// A folder that resolved to nothing (null or empty) is left out.
void addIfAvailable(QStringList& list, const QString& path)
{
    if (!path.isEmpty())
        list.append(path);
}

} // namespace

using namespace phonefolders;

// The device is held by reference and must outlive this object. The listing maker may be empty;
// getRootDir then answers an empty list.
PhoneFolders::PhoneFolders(MFDevice& device, DirectoryListingMaker listing, MediaFormats mediaFormats)
    : _device(device)
    , _listing(std::move(listing))
    , _mediaFormats(std::move(mediaFormats))
{
}

PhoneFolders::~PhoneFolders() = default;

MFDeviceInfo& PhoneFolders::info() const
{
    // Needs a device that has its info object: the pointer is dereferenced unchecked, so a caller
    // that may run without one tests devInfo() first, as mayBeDeleted does.
    return *_device.devInfo();
}

QVariant PhoneFolders::value(const QString& key) const
{
    return info().objectForKey(key);
}

QString PhoneFolders::stringValue(const QString& key) const
{
    // A missing value gives a null string and a stored empty one stays non-null;
    // isSpecialFunctionFolder relies on that difference.
    const QVariant stored = value(key);
    return stored.isValid() ? stored.toString() : QString();
}

QString PhoneFolders::toDrive(const QString& path, int drive, bool relative) const
{
    // Callers that want the path exactly as stored, such as the M3U playlist folder, pass relative
    // as false.
    if (!relative)
        return path;
    if (FileTransferConnection* ftp = _device.ftpConnection())
        return ftp->pathToFileOnDisk(path, drive);
    // An archive has no connection: the folder lies on the volume as its
    // phone named it, the form its snapshots' paths take in its tree.
    if (_device.isHistory() && _topLevelVolumes) {
        // Names are known, but this volume has none: the archived phone had no such volume, so the
        // folder resolves to nothing and the folder lists leave it out.
        if (knowsDiskNames() && diskName(drive).isEmpty())
            return QString();
        // The leading slash goes so that the join has just one: "/Music" on drive 1 becomes
        // "/[1]/Music", and then the card's recorded name replaces "/[1]". While no names are
        // known, the "/[1]/Music" form itself is returned.
        const QString rest = path.startsWith(QLatin1Char('/')) ? path.mid(1) : path;
        const QString volume = QStringLiteral("/[%1]").arg(drive);
        return externalRepresentation(rest.isEmpty() ? volume : volume + QLatin1Char('/') + rest);
    }
    return path;
}

// Tries the sources from the most specific to the most general: the user's choice, what the phone
// reported (Capab.), the name in the phone's language (Lang.), then the model's own value under
// the key. Which of them count depends on the connection and on whether the folder is wanted in
// internal memory or on the card.
QString PhoneFolders::getSpecialFolderPath(const QString& key, bool forceInternal, bool allowUserSetting,
                                           bool relative) const
{
    // The bare name is what the User., Capab. and Lang. entries share; the full key is kept for
    // reading the model's own value.
    const QString name = key.startsWith(kDorvanti) ? key.mid(kDorvanti.size()) : key;
    FileTransferConnection* ftp = _device.ftpConnection();
    const bool bluetooth = ftp && ftp->isBluetooth();
    const bool memoryCard = _device.hasMemoryCard();
    const bool card = info().translateMMC() && memoryCard && !forceInternal && !_device.isHistory();
    // Cannot be true together with card: card needs a memory card and no forced internal memory,
    // while this needs one of the two to be otherwise. The order of their branches therefore does
    // not matter.
    const bool internalOnly = bluetooth && (forceInternal || !memoryCard);

    if (allowUserSetting) {
        const QVariant user = value(QStringLiteral("User.") + name);
        // User folders are stored in the neutral form, so the current volume name has to be put
        // back.
        if (user.isValid())
            return externalRepresentation(user.toString());
    }
    if (internalOnly) {
        const QVariant capab = value(QStringLiteral("Capab.") + name);
        // The phone's own answer is returned as it stands, with no drive conversion.
        if (capab.isValid())
            return capab.toString();
    }
    if (card) {
        const QVariant capab = value(QStringLiteral("Capab.%1_MC").arg(name));
        if (capab.isValid())
            return capab.toString();
    }
    if (internalOnly) {
        const QString lang = stringValue(QStringLiteral("Lang.") + name);
        if (!lang.isEmpty())
            return lang;
        const QString row = stringValue(key);
        return row.isEmpty() ? QString() : toDrive(row, 0, relative);
    }
    if (card) {
        const QVariant langMC = value(QStringLiteral("Lang.%1_MC").arg(name));
        // A stored but empty card name means the model's own path moved to drive 1. With no card
        // entry at all, the internal folder's reported or translated name is used on drive 1
        // instead, and without that there is no folder.
        if (langMC.isValid()) {
            const QString lang = langMC.toString();
            return lang.isEmpty() ? toDrive(stringValue(key), 1, relative) : lang;
        }
        QVariant fallback = value(QStringLiteral("Capab.") + name);
        if (!fallback.isValid())
            fallback = value(QStringLiteral("Lang.") + name);
        return fallback.isValid() ? toDrive(fallback.toString(), 1, relative) : QString();
    }
    bool onCard;
    // A phone without internal memory gets its card folder even when internal memory is asked for,
    // so the "_MC" value and drive 1 are used.
    if (forceInternal)
        onCard = !_device.hasInternalMemory();
    else
        onCard = memoryCard;
    // Nothing stored: the empty string, which callers take as no folder
    // (converted it would name the volume itself).
    const QString stored = stringValue(onCard ? key + QStringLiteral("_MC") : key);
    return stored.isEmpty() ? QStringLiteral("") : toDrive(stored, onCard ? 1 : 0, relative);
}

QString PhoneFolders::getSoundFolderPath(bool forceInternal, bool allowUserSetting) const
{
    return getSpecialFolderPath(QLatin1String(kSoundsFolder), forceInternal, allowUserSetting);
}

QString PhoneFolders::getThemesFolderPath(bool forceInternal, bool allowUserSetting) const
{
    return getSpecialFolderPath(QLatin1String(kThemesFolder), forceInternal, allowUserSetting);
}

QString PhoneFolders::getM3UPlayListFolderPath(bool forceInternal, bool allowUserSetting) const
{
    // The last argument keeps a model or translated path free of drive conversion; a user's folder
    // is still converted.
    return getSpecialFolderPath(QLatin1String(kM3UMusicFolder), forceInternal, allowUserSetting, false);
}

QString PhoneFolders::getPlayListFolderPath(bool forceInternal, bool allowUserSetting) const
{
    return getSpecialFolderPath(QLatin1String(kPlaylistsFolder), forceInternal, allowUserSetting);
}

QString PhoneFolders::getGraphicsFolderPath(bool forceInternal, bool allowUserSetting) const
{
    return getSpecialFolderPath(QLatin1String(kPicturesFolder), forceInternal, allowUserSetting);
}

QString PhoneFolders::getVideosFolderPath(bool forceInternal, bool allowUserSetting) const
{
    return getSpecialFolderPath(QLatin1String(kVideosFolder), forceInternal, allowUserSetting);
}

QString PhoneFolders::getRingtonesFolderPath(bool forceInternal, bool allowUserSetting) const
{
    return getSpecialFolderPath(QLatin1String(kRingtonesFolder), forceInternal, allowUserSetting);
}

QString PhoneFolders::getCameraPhotosFolderPath(bool forceInternal, bool allowUserSetting) const
{
    return getSpecialFolderPath(QLatin1String(kCameraPhotos), forceInternal, allowUserSetting);
}

QString PhoneFolders::getCameraVideosFolderPath(bool forceInternal, bool allowUserSetting) const
{
    return getSpecialFolderPath(QLatin1String(kCameraVideos), forceInternal, allowUserSetting);
}

QString PhoneFolders::getUserFolderPath(const QString& key) const
{
    const QVariant stored = value(key);
    return stored.isValid() ? externalRepresentation(stored.toString()) : QString();
}

void PhoneFolders::setUserFolderPath(const QString& key, const QString& path)
{
    // An empty path clears the user's choice, so the getters fall back to the other sources.
    // Otherwise the neutral form is stored: "/[1]/Music" still fits after the card's volume gets
    // another name, which the volume's own name would not.
    if (path.isEmpty())
        info().removeObjectForKey(key);
    else
        info().setObject(internalRepresentation(path), key);
}

QString PhoneFolders::getITunesFolderSyncPath()
{
    // Null means not looked up yet. When no sound folder is found, a non-null empty string is
    // kept, so the lookup is not repeated.
    if (_iTunesPath.isNull()) {
        // Prefers the card: internal memory is forced only when there is no card. User folders are
        // not considered.
        const QString sounds = getSoundFolderPath(!_device.hasMemoryCard(), false);
        _iTunesPath = sounds.isEmpty() ? QStringLiteral("")
                                       : stringByConcatenatingPathComponents(sounds, QStringLiteral("iTunes Sync"));
    }
    return _iTunesPath;
}

QStringList PhoneFolders::allMusicFolders() const
{
    // Card folders come before internal ones. Duplicates are not removed, so a phone without
    // internal memory can list its card folder twice.
    QStringList folders;
    if (_device.hasMemoryCard()) {
        addIfAvailable(folders, getSoundFolderPath(false, false));
        addIfAvailable(folders, getRingtonesFolderPath(false, false));
    }
    addIfAvailable(folders, getSoundFolderPath(true, false));
    addIfAvailable(folders, getRingtonesFolderPath(true, false));
    return folders;
}

QStringList PhoneFolders::allSpecialFolders() const
{
    QStringList folders = allMusicFolders();
    if (_device.hasMemoryCard()) {
        addIfAvailable(folders, getGraphicsFolderPath(false, false));
        addIfAvailable(folders, getVideosFolderPath(false, false));
    }
    addIfAvailable(folders, getGraphicsFolderPath(true, false));
    addIfAvailable(folders, getVideosFolderPath(true, false));
    return folders;
}

QString PhoneFolders::internalRepresentation(const QString& path) const
{
    // Without top-level volumes or known names there is nothing to translate, and the path goes
    // back unchanged. externalRepresentation keeps to the same rule, so both directions agree.
    if (!_topLevelVolumes || !knowsDiskNames() || path.isNull())
        return path;
    const QString disk0 = diskName(0);
    const QString disk1 = diskName(1);
    if (!disk0.isEmpty() && equalNoCase(path, disk0))
        return QStringLiteral("/[0]");
    if (!disk1.isEmpty() && equalNoCase(path, disk1))
        return QStringLiteral("/[1]");
    // The card is tested before an internal volume named "/", because every absolute path would
    // match that one. With "/" and "/Card", "/Card/a.mp3" becomes "/[1]/a.mp3" and "/Music"
    // becomes "/[0]/Music".
    if (!disk1.isEmpty()) {
        if (path.startsWith(disk1 + QLatin1Char('/')))
            return stringByConcatenatingPathComponents(QStringLiteral("/[1]/"), path.mid(disk1.size() + 1));
        if (disk0 == QLatin1String("/"))
            return stringByConcatenatingPathComponents(QStringLiteral("/[0]/"), path);
    }
    if (disk0 == QLatin1String("/"))
        return stringByConcatenatingPathComponents(QStringLiteral("/[0]"), path);
    // The added slash makes the match end at a whole path component: with a volume "/Phone",
    // "/Phone2/a" is left as it is.
    if (!disk0.isEmpty() && path.startsWith(disk0 + QLatin1Char('/')))
        return stringByConcatenatingPathComponents(QStringLiteral("/[0]/"), path.mid(disk0.size() + 1));
    return path;
}

QString PhoneFolders::externalRepresentation(const QString& path) const
{
    if (!_topLevelVolumes || !knowsDiskNames() || path.isNull())
        return path;
    for (int disk = 0; disk < 2; ++disk) {
        const QString volume = QStringLiteral("/[%1]").arg(disk);
        // The neutral prefix is four characters long, so "/[1]/Music" leaves "/Music" to join to
        // the name of disk 1. A path with neither prefix is returned unchanged.
        if (path.startsWith(volume + QLatin1Char('/')))
            return stringByConcatenatingPathComponents(diskName(disk), path.mid(volume.size()));
        if (path == volume)
            return diskName(disk);
    }
    return path;
}

QString PhoneFolders::unlocalPathForInPath(const QString& path) const
{
    FileTransferConnection* ftp = _device.ftpConnection();
    // Translated folder names matter only over Bluetooth; on other connections the path is
    // returned as given.
    if (_translatedPaths.isEmpty() || !ftp || !ftp->isBluetooth())
        return path;
    // Card paths are translated back only for models whose card folders are translated as well.
    if (!path.startsWith(QLatin1String("/[0]/")) && !(info().translateMMC() && path.startsWith(QLatin1String("/[1]/"))))
        return path;
    const QString head = path.left(4);
    const QString rest = path.mid(4);
    for (auto it = _translatedPaths.cbegin(); it != _translatedPaths.cend(); ++it) {
        const QString& translated = it.key();
        if (translated.isEmpty())
            continue;
        // A match has to end at a slash or at the end of the path. With "/Klang" standing for
        // "/Sounds", "/[0]/Klang/a.mp3" becomes "/[0]/Sounds/a.mp3", while "/[0]/Klangbild" stays.
        // A failed hit moves the search on by one character, since the name may occur again
        // further along.
        for (qsizetype at = rest.indexOf(translated); at >= 0; at = rest.indexOf(translated, at + 1)) {
            const qsizetype end = at + translated.size();
            // The stored value follows the volume directly; text between the volume and the match
            // is not carried over. The first entry that matches ends the search.
            if (end == rest.size() || rest.at(end) == QLatin1Char('/'))
                return head + it.value() + rest.mid(end);
        }
    }
    return path;
}

QString PhoneFolders::internalUnlocalRepresentation(const QString& path) const
{
    return unlocalPathForInPath(internalRepresentation(path));
}

bool PhoneFolders::isValidPath(const QString& path) const
{
    if (!_topLevelVolumes)
        return true;
    // With top-level volumes "/" only lists the volumes and is no place for files, so it is
    // refused along with a null path.
    return !path.isNull() && path != QLatin1String("/");
}

void PhoneFolders::registerPath(const QString& databaseKey, const QString& langKey, const QString& phoneName)
{
    const QString databaseValue = stringValue(databaseKey);
    // A folder the model has no value for is not registered, as there would be nothing to
    // translate its phone name back to.
    if (databaseValue.isEmpty())
        return;
    info().setObject(phoneName, langKey);
    // Keyed by the phone's name, because unlocalPathForInPath searches for that and puts the
    // model's value in its place. Once an entry is here, loadTranslatedPaths no longer reads the
    // stored table.
    _translatedPaths.insert(phoneName, databaseValue);
}

bool PhoneFolders::isSpecialFunctionFolder(const QString& path) const
{
    for (const char* key : {kThemesFolder, kRingtonesFolder, kCameraVideos, kCameraPhotos, kVideosFolder,
                            kPicturesFolder, kSoundsFolder}) {
        // Compares with the model's value as stored, without drive conversion, so the caller has
        // to pass a path in that same form.
        const QString folder = stringValue(QLatin1String(key));
        if (!folder.isNull() && equalNoCase(folder, path))
            return true;
    }
    return false;
}

bool PhoneFolders::isSpecialFunctionFolderWithTranslation(const QString& name) const
{
    const QVariant stored = value(kPathArray);
    // Without a translation table the model's own names decide; with one, only the table's names
    // do.
    if (!stored.isValid())
        return isSpecialFunctionFolder(name);
    const QVariantMap translations = stored.toMap();
    for (auto it = translations.cbegin(); it != translations.cend(); ++it) {
        if (equalNoCase(it.key(), name))
            return !equalNoCase(it.key(), _prefixBT_MC);
    }
    return false;
}

bool PhoneFolders::mayBeDeleted(const QString& path) const
{
    // Tested first because the folder getters need the info object. An unknown device or an empty
    // path counts as not deletable.
    if (!_device.devInfo() || path.isEmpty())
        return false;
    // User folders are left out, so the built-in locations stay protected even when the user has
    // chosen others.
    const auto special = [this](bool forceInternal) {
        return QStringList{getSoundFolderPath(forceInternal, false),      getThemesFolderPath(forceInternal, false),
                           getPlayListFolderPath(forceInternal, false),   getGraphicsFolderPath(forceInternal, false),
                           getVideosFolderPath(forceInternal, false),     getRingtonesFolderPath(forceInternal, false),
                           getCameraPhotosFolderPath(forceInternal, false),
                           getCameraVideosFolderPath(forceInternal, false)};
    };
    QStringList folders = special(true);
    if (_device.hasMemoryCard())
        folders += special(false);
    // Whole paths are compared without regard to case, so a subfolder of the sounds folder may
    // still be deleted.
    return std::none_of(folders.cbegin(), folders.cend(),
                        [&](const QString& folder) { return !folder.isEmpty() && equalNoCase(folder, path); });
}

bool PhoneFolders::canDisplay(const QString& suffix)
{
    static const QStringList shown{"JPG", "TIF", "PNG", "GIF", "BMP", "3GP"};
    return shown.contains(suffix, Qt::CaseInsensitive);
}

bool PhoneFolders::canPlay(const QString& suffix) const
{
    // The list is filled by preProcessDevice; before that every suffix gives false. The suffix is
    // expected without its dot.
    return _extensions.contains(suffix, Qt::CaseInsensitive);
}

FTPFileList PhoneFolders::getRootDir()
{
    // A successful listing is kept even if it is empty, so the phone is asked again only after a
    // failure.
    if (_initialRootDir)
        return *_initialRootDir;
    // A wait inside this wait would post a second listing; it answers empty.
    if (_readingRootDir || !_listing)
        return {};
    _readingRootDir = true;
    const auto callback = QVDeviceCallback::pollingObject();
    const std::shared_ptr<QVAction> action = _listing(_device, QStringLiteral("/"), callback);
    if (action && _device.addAction(action)) {
        // Blocks the caller for at most kWaitSlice times kRootDirWaitPasses seconds. After a
        // timeout or an error status nothing is kept, and a later call posts a new listing.
        if (!platform::runloop::waitUntil([&] { return !callback->isBusy(); }, kWaitSlice, kRootDirWaitPasses))
            logXT(QStringLiteral("[MFDevice getRootDir] no listing of the root after %1 s")
                      .arg(kWaitSlice * kRootDirWaitPasses));
        else if (callback->returnStatus() == 0)
            _initialRootDir = callback->resultObject().value<FTPFileList>();
    }
    // Has to be cleared on failure too, or every later call would be taken for a nested one and
    // answer empty.
    _readingRootDir = false;
    return _initialRootDir.value_or(FTPFileList());
}

bool PhoneFolders::doesExistInRoot(const QString& name)
{
    const FTPFileList root = getRootDir();
    return std::any_of(root.cbegin(), root.cend(), [&](const std::shared_ptr<FTPFile>& entry) {
        return entry && equalNoCase(entry->fileName(), name);
    });
}

// The order matters: the volume mode decides how arrangeVolumes works, and recordVolumes needs the
// result of that. The early returns leave formats, prefixes and backup defaults loaded but the
// volumes untouched.
void PhoneFolders::preProcessDevice()
{
    MFDeviceInfo& settings = info();
    // Cleared first so that a second run does not add the suffixes again.
    _extensions.clear();
    _supportsM3U = false;
    for (const QString& entry : settings.nonNilStringFromDeviceSpec(QStringLiteral("Dorvanti.SoundFormats"))
                                    .split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        // "mp3, AAC, M3U, XYZ" gives the suffixes MP3 and M4A and sets the M3U flag; the unknown
        // XYZ is dropped.
        const QString format = entry.trimmed().toUpper();
        if (format == QLatin1String("M3U"))
            _supportsM3U = true;
        else if (soundFormatSuffixes().contains(format))
            _extensions.append(soundFormatSuffixes().value(format));
    }
    _prefixBT = settings.nonNilStringFromDeviceSpec(QStringLiteral("Dorvanti.BT_PathPrefix"));
    _prefixBT_MC = settings.nonNilStringFromDeviceSpec(QStringLiteral("Dorvanti.BT_PathPrefix_MC"));

    const QString volumes = settings.nonNilStringFromDeviceSpec(QStringLiteral("Dorvanti.TopLevelVolumes"));
    // Empty and "0" both mean no top-level volumes. "3" and "1" get names, and other values are
    // kept as they are, so one that starts with "Samsung" still takes the Samsung way in
    // arrangeVolumes.
    _topLevelVolumes = !volumes.isEmpty() && volumes != QLatin1String("0");
    if (!_topLevelVolumes)
        _topLevelVolumesType.clear();
    else if (volumes == QLatin1String("3"))
        _topLevelVolumesType = QStringLiteral("SamsungMixedMode");
    else if (volumes == QLatin1String("1"))
        _topLevelVolumesType = QStringLiteral("MMC_Rootfolder");
    else
        _topLevelVolumesType = volumes;

    BackupRules& backup = _device.backupRules();
    backup.loadBackupOrganizerMask();
    if (!_device.isHistory())
        backup.loadBackupExceptSuffixList();

    if (!_device.hasFTPServices())
        return;
    // If the capabilities were not processed, the file-transfer service is requested here and
    // waited for.
    if (!_didProcessCapabilities) {
        const auto callback = QVDeviceCallback::pollingObject();
        if (_device.requestService(QLatin1String(MFDevice::kServiceFTP), callback) != MFDevice::kServiceUnavailable)
            platform::runloop::waitUntil([&] { return !callback->isBusy(); }, kWaitSlice, kCapabilityWaitPasses);
        // The wait may end without an open connection, so the state is checked again before the
        // volumes are touched.
        if (!_device.isConnectionOpen(QLatin1String(MFDevice::kServiceFTP)))
            return;
    }
    FileTransferConnection* ftp = _device.ftpConnection();
    if (!ftp)
        return;
    // Volumes that are already valid are left alone, but their names are still recorded below.
    if (!ftp->areVolumesValid())
        arrangeVolumes();
    recordVolumes();
}

// Stores the live volume names for the archive, which has no connection to ask. An archive must
// not get here with its own names, as they are the ones recorded.
void PhoneFolders::recordVolumes()
{
    FileTransferConnection* ftp = _device.ftpConnection();
    if (_device.isHistory() || !_topLevelVolumes || !ftp || !ftp->areVolumesValid())
        return;
    const char* keys[] = {kArchivedDisk0, kArchivedDisk1};
    // Writes only when the name changed. Null and empty strings compare equal, so a missing volume
    // with nothing stored causes no write; a volume that has gone is set to an invalid value.
    for (int disk = 0; disk < 2; ++disk)
        if (stringValue(QLatin1String(keys[disk])) != ftp->diskName(disk))
            info().setObject(ftp->diskName(disk).isEmpty() ? QVariant() : QVariant(ftp->diskName(disk)),
                             QLatin1String(keys[disk]));
}

QString PhoneFolders::diskName(int disk) const
{
    if (_device.isHistory())
        return stringValue(QLatin1String(disk == 0 ? kArchivedDisk0 : kArchivedDisk1));
    FileTransferConnection* ftp = _device.ftpConnection();
    return ftp ? ftp->diskName(disk) : QString();
}

bool PhoneFolders::knowsDiskNames() const
{
    // For an archive the name of disk 0 decides, so a recorded card name alone does not count. For
    // a live phone the connection is enough, even if a name is still empty.
    return _device.isHistory() ? !diskName(0).isEmpty() : _device.ftpConnection() != nullptr;
}

void PhoneFolders::loadTranslatedPaths()
{
    // Names already registered from the phone take precedence; the stored table is read only when
    // there are none.
    if (!_translatedPaths.isEmpty())
        return;
    const QVariantMap stored = value(kPathArray).toMap();
    for (auto it = stored.cbegin(); it != stored.cend(); ++it)
        _translatedPaths.insert(it.key(), it.value().toString());
}

// Finds the paths of internal memory and card and hands them to the connection together with the
// root listing. Called with an open connection and after the volume mode is set, since ftp is used
// without a check.
void PhoneFolders::arrangeVolumes()
{
    FileTransferConnection* ftp = _device.ftpConnection();
    MFDeviceInfo& settings = info();
    const auto firstOf = [this](std::initializer_list<QString> keys) {
        for (const QString& key : keys) {
            const QVariant stored = value(key);
            // A stored empty value ends the search too, so an empty Lang. entry hides the model's
            // value behind it.
            if (stored.isValid())
                return stored.toString();
        }
        return QString();
    };
    const bool bluetooth = ftp->isBluetooth();
    if (!bluetooth && !_device.isHistory() && ftp->isUSB()) {
        // Models without a translated card use only their own required paths; the others prefer
        // the name in the phone's language.
        const bool translate = settings.translateMMC();
        if (translate)
            loadTranslatedPaths();
        const QString internal = translate ? firstOf({QStringLiteral("Lang.USB_RequiredPath_Int"),
                                                      QStringLiteral("Dorvanti.USB_RequiredPath_Int")})
                                           : stringValue(QStringLiteral("Dorvanti.USB_RequiredPath_Int"));
        const QString external = translate ? firstOf({QStringLiteral("Lang.USB_RequiredPath_Ext"),
                                                      QStringLiteral("Dorvanti.USB_RequiredPath_Ext")})
                                           : stringValue(QStringLiteral("Dorvanti.USB_RequiredPath_Ext"));
        ftp->arrangeVolumes(internal, external, getRootDir());
        return;
    }
    // A live phone on neither USB nor Bluetooth keeps its volumes as they are.
    if (!bluetooth && !_device.isHistory())
        return;
    loadTranslatedPaths();
    QString internal;
    QString card;
    // Without top-level volumes both paths stay null, and the connection arranges the volumes from
    // the root listing without them.
    if (_topLevelVolumes)
        internal = firstOf({kCapabPrefix, QStringLiteral("Lang.BT_PathPrefix"), QStringLiteral("Dorvanti.BT_PathPrefix")});
    if (!_topLevelVolumes) {
    } else if (_topLevelVolumesType == QLatin1String("SamsungMixedMode")) {
        const FTPFileList root = getRootDir();
        const QString userCard = stringValue(QStringLiteral("User.BT_PathPrefix_MC"));
        if (!userCard.isEmpty()) {
            // The remembered card counts only while its folder is in the root. If it is missing,
            // the card path stays empty and no other folder is guessed.
            if (!root.isEmpty() && doesExistInRoot(lastPathComponent(userCard)))
                card = userCard;
        } else if (!root.isEmpty()) {
            const QString first = stringByConcatenatingPathComponents(
                QStringLiteral("/"), root.first() ? root.first()->fileName() : QString());
            // With nothing remembered, the first root entry is taken as the card unless it is one
            // of the model's special folders. A first entry "Card" gives "/Card", which is saved
            // so that the next start takes the branch above.
            if (!isSpecialFunctionFolder(first)) {
                card = first;
                setUserFolderPath(QStringLiteral("User.BT_PathPrefix_MC"), first);
            }
        }
    } else {
        card = firstOf({kCapabPrefixMC, QStringLiteral("Lang.BT_PathPrefix_MC"),
                        QStringLiteral("Dorvanti.BT_PathPrefix_MC")});
    }
    if (_topLevelVolumesType.startsWith(QLatin1String("Samsung")))
        ftp->findAndArrangeSamsungVolumes(internal, card, getRootDir());
    else
        ftp->arrangeVolumes(internal, card, getRootDir());
}
void PhoneFolders::checkIfMirrorMustBeRenamed()
{
    FileTransferConnection* ftp = _device.ftpConnection();
    // Only a Bluetooth phone whose serial number still has to be written can have a mirror under
    // its old number.
    if (!ftp || !ftp->isBluetooth() || !ftp->mustWriteSerialNumber())
        return;
    const QString target = mirrorArchivePath();
    // The serial numbers come from the phone: each name stays one name in
    // the mirrors' folder.
    const QString old = mirrorpaths::localPathBelow(
        QFileInfo(target).path(),
        MFDeviceInfo::removeBadChars(QStringLiteral("%1-%2.dzmir").arg(info().deviceModel(), ftp->oldSerialNumber())),
        mirrorpaths::Names::AsGiven);
    // Renames only when the old mirror exists and the new name is free, so a mirror already kept
    // under the new number is not replaced. Model "X1" with the old number "A7" looks for
    // "X1-A7.dzmir".
    if (!target.isEmpty() && !old.isEmpty() && old != target && QFileInfo::exists(old) && !QFileInfo::exists(target))
        QDir().rename(old, target);
}

QString PhoneFolders::mirrorArchivePath() const
{
    const QString base = QDir(platform::paths::applicationSupportDirectory()).filePath(QStringLiteral("Mirrors"));
    // Gives an empty string while the folder does not exist, in which case the unresolved path is
    // used; otherwise symbolic links are resolved first.
    const QString resolved = QFileInfo(base).canonicalFilePath();
    return mirrorpaths::localPathBelow(resolved.isEmpty() ? base : resolved, info().getUniqueMirrorName(),
                                       mirrorpaths::Names::AsGiven);
}
