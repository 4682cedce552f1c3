/*
 * Reads the phone's capability object, an XML text, over one of its services and turns it into
 * "Capab." settings. A protocol name selects the service; fetchCapability opens it, waits in
 * bounded steps and hands the bytes on to be parsed into a CapabilityElement tree before any
 * setting changes. The tree's General part supplies volume names and its Folder-Browsing part
 * supplies folder paths, with _definedCapabFolders noting which folders this object named.
 * setupTranslationFromCapabilites has to come last, since it reads those settings and that set to
 * register paths and to fill in folders the phone left out.
 */
#include "phone/PhoneFolders.h"

#include "device/MFDeviceInfo.h"
#include "jobs/QVAction.h"
#include "links/FileTransferConnection.h"
#include "links/PhoneCapabilitySource.h"
#include "links/QVDeviceCallback.h"
#include "phone/MFDevice.h"
#include "phone/PhoneFoldersKeys.h"
#include "platform/RunLoop.h"

#include <QXmlStreamReader>
#include <algorithm>

// One element of the capability object: its name, its own text and its
// child elements, read whole before anything of it is used.
struct CapabilityElement {
    QString name;
    QString text;
    QList<CapabilityElement> children;

    // The first match in document order wins. The pointer leads into this element's own list, so
    // it holds only while the element lives unchanged.
    const CapabilityElement* child(const QString& childName) const
    {
        for (const CapabilityElement& element : children) {
            if (element.name == childName)
                return &element;
        }
        return nullptr;
    }
    // A missing child gives a null string, so callers can compare or test the text without looking
    // for the child first.
    QString childText(const QString& childName) const
    {
        const CapabilityElement* element = child(childName);
        return element ? element->text : QString();
    }
    // Document order is kept because folder entries are read by position: the first XVal is the
    // folder, the second the memory type.
    QStringList childTexts(const QString& childName) const
    {
        QStringList texts;
        for (const CapabilityElement& element : children) {
            if (element.name == childName)
                texts.append(element.text);
        }
        return texts;
    }
};
namespace {

// A capability object is a few levels deep; a deeper one would make the
// element tree's search and teardown recurse without bound.
constexpr qsizetype kMaxCapabilityDepth = 32;

// The stack holds the elements still open. For <A><B>x</B></A>, A and B are pushed, B's end tag
// moves B into A's children, and A's end tag leaves the stack empty, so A becomes the root.
std::optional<CapabilityElement> parseCapabilityXML(const QByteArray& xml, QString* error)
{
    QXmlStreamReader reader(xml);
    QList<CapabilityElement> stack;
    std::optional<CapabilityElement> root;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement:
            // Tested before the push, so 32 open levels are accepted and a start tag at level 33
            // rejects the whole object.
            if (stack.size() >= kMaxCapabilityDepth) {
                *error = QStringLiteral("elements nested deeper than %1").arg(kMaxCapabilityDepth);
                return std::nullopt;
            }
            stack.append(CapabilityElement{reader.name().toString(), QString(), {}});
            break;
        // The reader may deliver one element's text in several pieces, so they are appended. Text
        // outside the root has no element to go to and is dropped.
        case QXmlStreamReader::Characters:
            if (!stack.isEmpty())
                stack.last().text += reader.text();
            break;
        case QXmlStreamReader::EndElement: {
            CapabilityElement done = stack.takeLast();
            // Trimming waits for the end tag because only then is the text complete; it removes
            // the line breaks and indentation around child elements.
            done.text = done.text.trimmed();
            if (stack.isEmpty())
                root = std::move(done);
            else
                stack.last().children.append(std::move(done));
            break;
        }
        default:
            break;
        }
    }
    // An error after the root's end tag also counts, so a root that is already complete is still
    // thrown away.
    if (reader.hasError() || !root) {
        *error = reader.hasError() ? reader.errorString() : QStringLiteral("no element");
        return std::nullopt;
    }
    return root;
}

// Depth first, starting with the element itself. The result points into the tree that was passed
// in, which must outlive it.
const CapabilityElement* findElement(const CapabilityElement& element, const QString& name)
{
    if (element.name == name)
        return &element;
    for (const CapabilityElement& child : element.children) {
        if (const CapabilityElement* found = findElement(child, name))
            return found;
    }
    return nullptr;
}

// A phone location: "\" become "/", a leading "/" is supplied and then a
// closing separator goes.
QString phonePath(QString path)
{
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (!path.startsWith(QLatin1Char('/'))) {
        path.prepend(QLatin1Char('/'));
        // Only a path that was given its "/" here loses a closing one: "E:\Sounds\" becomes
        // "/E:/Sounds", while "\Sounds\" becomes "/Sounds/". The size test keeps an empty input as
        // "/".
        if (path.size() > 1 && path.endsWith(QLatin1Char('/')))
            path.chop(1);
    }
    return path;
}

// Expects the output of phonePath, where "\" is already "/", so that "..\" is found as well. Whole
// components are compared: "/a/../b" is refused, "/a..b" passes.
bool isSafePhonePath(const QString& path)
{
    if (path.contains(QChar(0)))
        return false;
    const QStringList parts = path.split(QLatin1Char('/'));
    return std::none_of(parts.begin(), parts.end(), [](const QString& part) { return part == QLatin1String(".."); });
}

} // namespace

using namespace phonefolders;

bool PhoneFolders::updateCapabilities()
{
    FileTransferConnection* ftp = _device.ftpConnection();
    const QString protocol = info().deviceProtocol();
    if (!ftp || !ftp->isBluetooth())
        return false;
    // A prefix test, so "nokiaS40" and "nokiaS80" pass too. "samsungdragonfly" does not, so that
    // branch of getAndProcessCapability is not reached from here.
    if (!protocol.startsWith(QLatin1String("nokia")) && !protocol.startsWith(QLatin1String("sony")))
        return false;
    return getAndProcessCapability(protocol) != 0;
}

int PhoneFolders::getAndProcessCapability(const QString& protocol)
{
    if (protocol == QLatin1String("samsungdragonfly"))
        return getAndProcessCapabilityFromDragonFly();
    // Exact comparison: "nokiaS40" is not matched and goes on to the FTP service below.
    if (protocol == QLatin1String("nokia") || protocol == QLatin1String("nokiaS80"))
        return fetchCapability(QLatin1String(MFDevice::kServicePCSuite));
    return fetchCapability(QLatin1String(MFDevice::kServiceFTP));
}

int PhoneFolders::getAndProcessCapabilityFromDragonFly()
{
    // The same value as kNoService in fetchCapability, so callers see one code for a service that
    // is not there.
    if (!_device.hasPushServices())
        return -301;
    return fetchCapability(QLatin1String(MFDevice::kServicePush));
}

int PhoneFolders::fetchCapability(const QString& service)
{
    // These codes stand beside whatever getCapabilities or the finished read reports, which is
    // returned unchanged.
    constexpr int kNoService = -301;
    constexpr int kNotOpened = -302;
    constexpr int kTimedOut = -303;
    // A call arriving while another is still waiting below fails at once and leaves the flag to
    // the running call. Past this point the method must not return early, or the flag would stay
    // set and block later fetches.
    if (_fetchingCapabilities)
        return kTimedOut;
    _fetchingCapabilities = true;
    // False means the passes ran out: 50 slices of 0.1 s give a service 5 s, 300 slices give the
    // capability read 30 s.
    const auto wait = [](const std::shared_ptr<QVDeviceCallback>& callback, int passes) {
        return platform::runloop::waitUntil([&] { return !callback->isBusy(); }, kWaitSlice, passes);
    };
    const bool pcSuite = service == QLatin1String(MFDevice::kServicePCSuite);
    const bool push = service == QLatin1String(MFDevice::kServicePush);
    DZDeviceConnection* connection = pcSuite ? _device.nokiaPCSuitePushConnection()
                                     : push  ? _device.objectPushConnection()
                                             : static_cast<DZDeviceConnection*>(_device.ftpConnection());
    int status = 0;
    if (!connection) {
        status = kNoService;
    } else {
        // An open FTP service is closed before PC Suite is requested. Only a close request
        // answered with 0 is waited for, and a wait that runs out does not stop the attempt.
        if (pcSuite && _device.isConnectionOpen(QLatin1String(MFDevice::kServiceFTP))) {
            const auto closed = QVDeviceCallback::pollingObject();
            if (_device.requestConnectionClose(QLatin1String(MFDevice::kServiceFTP), closed) == 0)
                wait(closed, kServiceWaitPasses);
        }
        const auto opened = QVDeviceCallback::pollingObject();
        const int request = pcSuite ? _device.requestPushServicesPCSuite(opened)
                                    : _device.requestService(service, opened);
        // The result of this wait is ignored; hasConnection below decides whether the service
        // really opened.
        if (request != MFDevice::kServiceUnavailable)
            wait(opened, kServiceWaitPasses);
        // Null when this kind of connection cannot deliver capabilities. The open state is tested
        // first, so an unopened connection reports -302 rather than -301.
        auto* source = dynamic_cast<PhoneCapabilitySource*>(connection);
        if (!connection->hasConnection()) {
            status = kNotOpened;
        } else if (!source) {
            status = kNoService;
        } else {
            const auto read = QVDeviceCallback::pollingObject();
            // Zero only means that the read has started; its own status and data are valid once
            // the wait has succeeded.
            status = source->getCapabilities(read);
            if (status == 0) {
                if (!wait(read, kCapabilityWaitPasses)) {
                    logXT(QStringLiteral("getCapabilities: no answer after %1 s").arg(kWaitSlice * kCapabilityWaitPasses));
                    status = kTimedOut;
                } else {
                    status = processCapabilityData(read->returnStatus(), read->resultObject().toByteArray());
                }
            }
        }
        // Runs whatever the read's outcome, so a PC Suite connection opened for this fetch is not
        // left open after a failure.
        if (pcSuite && connection->hasConnection()) {
            const auto closed = QVDeviceCallback::pollingObject();
            if (connection->closeConnection(closed) == 0)
                wait(closed, kServiceWaitPasses);
        }
    }
    _fetchingCapabilities = false;
    return status;
}

int PhoneFolders::processCapabilityData(int status, const QByteArray& data)
{
    constexpr int kUnreadable = -304;
    if (status != 0) {
        logXT(QStringLiteral("processCapabilityData returned with status = %1").arg(status));
        return status;
    }
    logXT(QString::fromUtf8(data));
    return processCapability(data) ? 0 : kUnreadable;
}

bool PhoneFolders::processCapability(const QByteArray& xml)
{
    QString error;
    const std::optional<CapabilityElement> root = parseCapabilityXML(xml, &error);
    // Points into root, which therefore has to stay alive until the loop below is done.
    const CapabilityElement* capability = root ? findElement(*root, QStringLiteral("Capability")) : nullptr;
    if (!capability) {
        logXT(QStringLiteral("processCapability: unreadable capability object (%1), nothing taken")
                  .arg(root ? QStringLiteral("no Capability element") : error));
        return false;
    }
    // Cleared only once the object proved readable, so a failed read leaves the previous set as it
    // was.
    _definedCapabFolders.clear();
    const QString protocol = info().deviceProtocol();
    // Children are handled in document order. For "nokiaS80" the folder service is skipped, but
    // General and the final translation step still run.
    for (const CapabilityElement& child : capability->children) {
        if (child.name == QLatin1String("General"))
            processGeneralDictionary(child);
        else if (child.name == QLatin1String("Service") && child.childText(QStringLiteral("Name")) == QLatin1String("Folder-Browsing")
                 && protocol != QLatin1String("nokiaS80"))
            processFolderBrowsing(child);
    }
    _didProcessCapabilities = true;
    setupTranslationFromCapabilites();
    return true;
}

void PhoneFolders::processGeneralDictionary(const CapabilityElement& general)
{
    _generalDeviceDict.clear();
    QVariantList memories;
    QSet<QString> seenTypes;
    for (const CapabilityElement& child : general.children) {
        if (child.name != QLatin1String("Memory")) {
            _generalDeviceDict.insert(child.name, child.text);
            continue;
        }
        QVariantMap memory;
        for (const char* field : {"MemType", "Free", "Location", "Used", "FileNLen"}) {
            if (const CapabilityElement* element = child.child(QLatin1String(field)))
                memory.insert(QLatin1String(field), element->text);
        }
        memories.append(memory);
        const QString type = memory.value(QStringLiteral("MemType")).toString();
        // Every Memory element is kept in the list, but only the first of each type may name a
        // volume. A missing MemType counts as a type of its own, the empty one.
        if (!seenTypes.contains(type)) {
            seenTypes.insert(type);
            enterVolumeInfo(type, memory.value(QStringLiteral("Location")).toString());
        }
    }
    _generalDeviceDict.insert(QStringLiteral("Memory"), memories);
    // An object without a Language element leaves the stored language alone.
    const QVariant language = _generalDeviceDict.value(QStringLiteral("Language"));
    if (language.isValid())
        info().setObject(language, QStringLiteral("Lang.NativeLanguage"));
}

void PhoneFolders::enterVolumeInfo(const QString& memoryType, const QString& location)
{
    if (location.isEmpty())
        return;
    const QString path = phonePath(location);
    if (!isSafePhonePath(path)) {
        logXT(QStringLiteral("enterVolumeInfo: location \"%1\" refused").arg(path));
        return;
    }
    // Any type other than "DEV" is taken as the memory card.
    const bool internal = memoryType == QLatin1String("DEV");
    info().setObject(path, internal ? kCapabPrefix : kCapabPrefixMC);
    FileTransferConnection* ftp = _device.ftpConnection();
    // The new prefix must already be stored, because both prefixes are read back from the settings
    // here. Nothing is rearranged when the connection already uses this name.
    if (ftp && path != ftp->diskName(internal ? 0 : 1))
        ftp->arrangeVolumes(stringValue(kCapabPrefix), stringValue(kCapabPrefixMC), FTPFileList());
}

void PhoneFolders::processFolderBrowsing(const CapabilityElement& service)
{
    const bool nokiaS40 = info().deviceProtocol() == QLatin1String("nokiaS40");
    if (nokiaS40) {
        // This also drops a card prefix that General may have entered just before, so on these
        // phones the MMC entry alone decides. It is looked up in a pass of its own because
        // processSpecialFolderEntry needs the prefix, wherever the entry stands in the service.
        info().removeObjectForKey(kCapabPrefixMC);
        for (const CapabilityElement& ext : service.children) {
            if (ext.name != QLatin1String("Ext") || ext.childText(QStringLiteral("XNam")) != QLatin1String("MMC"))
                continue;
            if (const std::optional<QString> path = processDevicePath(ext.childText(QStringLiteral("XVal"))))
                info().setObject(*path, kCapabPrefixMC);
            else
                logXT(QStringLiteral("processFolderBrowsing: MMC value refused"));
        }
    }
    for (const CapabilityElement& ext : service.children) {
        if (ext.name != QLatin1String("Ext"))
            continue;
        const QString name = ext.childText(QStringLiteral("XNam"));
        const QStringList values = ext.childTexts(QStringLiteral("XVal"));
        // A folder entry needs both folder and memory type; one with a single value, as the MMC
        // entry may be, is passed over, and values after the second are ignored.
        if (name.isEmpty() || values.size() < 2)
            continue;
        processSpecialFolderEntry(name, values.at(0), values.at(1));
    }
}

void PhoneFolders::processSpecialFolderEntry(const QString& phoneFolder, const QString& deviceFolder,
                                             const QString& memoryType)
{
    // Several phone names share a key, such as "Sounds" and "Music"; when an object has both for
    // the same memory, the later one overwrites the earlier. Names not listed are ignored.
    static const QMap<QString, QString> keys{
        {"Themes", "Capab.ThemesFolder"},          {"Pictures", "Capab.PicturesFolder"},
        {"Graphics", "Capab.PicturesFolder"},      {"Ringtones", "Capab.RingtonesFolder"},
        {"Tones", "Capab.RingtonesFolder"},        {"Cam. Video Clips", "Capab.CameraVideos"},
        {"Sounds", "Capab.SoundsFolder"},          {"Music", "Capab.SoundsFolder"},
        {"Camera Album", "Capab.CameraPhotos"},    {"Images", "Capab.CameraPhotos"},
        {"Videos", "Capab.VideosFolder"},
    };
    QString key = keys.value(phoneFolder);
    if (key.isEmpty())
        return;
    const std::optional<QString> path = processDevicePath(deviceFolder);
    if (!path) {
        logXT(QStringLiteral("processSpecialFolderEntry: folder value of \"%1\" refused").arg(phoneFolder));
        return;
    }
    // Here the value carries its "MemType=" label, unlike the bare "DEV" in the General part.
    // "Sounds" on a card is stored as "Capab.SoundsFolder_MC".
    const bool internal = memoryType == QLatin1String("MemType=DEV");
    if (!internal)
        key += QStringLiteral("_MC");
    info().setObject(*path, key);
    _definedCapabFolders.insert(key);
    logXT(QStringLiteral("Set: %1 as database entry: %2").arg(*path, key));
    const QString cardPrefix = stringValue(kCapabPrefixMC);
    // These phones get a card folder derived from the internal one: with card prefix "/E:" and
    // path "/Sounds", "/E:/Sounds" is stored under "Capab.SoundsFolder_MC". Plain joining works
    // because the path begins with "/".
    if (internal && !cardPrefix.isNull() && info().deviceProtocol() == QLatin1String("nokiaS40")) {
        const QString cardPath = cardPrefix + *path;
        info().setObject(cardPath, key + QStringLiteral("_MC"));
        logXT(QStringLiteral("Set: %1 as database entry (MMC): %2").arg(cardPath, key + QStringLiteral("_MC")));
    }
}

// "Folder=C:\Data\Sounds\" gives "/C:/Data/Sounds", and "Folder=" alone gives "/". The path is
// normalised before the check, which relies on "/" separators.
std::optional<QString> PhoneFolders::processDevicePath(const QString& value)
{
    const QLatin1String folder("Folder=");
    if (!value.startsWith(folder))
        return std::nullopt;
    const QString path = phonePath(value.mid(folder.size()));
    if (!isSafePhonePath(path))
        return std::nullopt;
    return path;
}

void PhoneFolders::setupTranslationFromCapabilites()
{
    MFDeviceInfo& settings = info();
    // These are the keys the pairs below may fill by derivation. Removing those this object did
    // not name stops a value derived from an earlier object from passing as the phone's own.
    for (const char* key : {"Capab.CameraPhotos", "Capab.CameraVideos", "Capab.SoundPlaylistsFolder"}) {
        if (!_definedCapabFolders.contains(QLatin1String(key)))
            settings.removeObjectForKey(QLatin1String(key));
    }
    // Emptied before the paths are registered and copied to the settings afterwards, so the stored
    // map does not carry over entries from an earlier object.
    _translatedPaths.clear();
    for (const char* name : {"SoundsFolder", "PicturesFolder", "VideosFolder", "CameraPhotos", "CameraVideos",
                             "RingtonesFolder", "ThemesFolder"}) {
        const QString capab = stringValue(QStringLiteral("Capab.") + QLatin1String(name));
        if (!capab.isNull())
            registerPath(kDorvanti + QLatin1String(name), QStringLiteral("Lang.") + QLatin1String(name), capab);
    }
    QVariantMap pathArray;
    for (auto it = _translatedPaths.cbegin(); it != _translatedPaths.cend(); ++it)
        pathArray.insert(it.key(), it.value());
    settings.setObject(pathArray, kPathArray);

    const QString protocol = settings.deviceProtocol();
    // Each pair is a folder the phone may leave out and the partner whose values stand in for it.
    QList<QPair<QString, QString>> pairs;
    const bool nokiaS40 = protocol == QLatin1String("nokiaS40");
    if (nokiaS40)
        pairs = {{"CameraPhotos", "PicturesFolder"}, {"CameraVideos", "VideosFolder"}, {"SoundPlaylistsFolder", "SoundsFolder"}};
    else if (protocol.startsWith(QLatin1String("sony")))
        pairs = {{"CameraVideos", "CameraPhotos"}, {"SoundPlaylistsFolder", "SoundsFolder"}};
    for (const auto& [key, partner] : std::as_const(pairs)) {
        if (_definedCapabFolders.contains(QStringLiteral("Capab.") + key))
            continue;
        const QString own = stringValue(kDorvanti + key);
        const QString other = stringValue(kDorvanti + partner);
        if (own.isEmpty() || other.isEmpty())
            continue;
        // The card value is borrowed only if the model's row puts both in the same folder. With
        // CameraPhotos and PicturesFolder both "/Images" and "Capab.PicturesFolder_MC" at
        // "/E:/Images", "Capab.CameraPhotos_MC" becomes "/E:/Images" too.
        if (nokiaS40 && equalNoCase(own, other)) {
            const QString partnerCard = stringValue(QStringLiteral("Capab.%1_MC").arg(partner));
            if (!partnerCard.isEmpty())
                settings.setObject(partnerCard, QStringLiteral("Capab.%1_MC").arg(key));
        }
        // Unlike the card value, this needs no equal folders in the model's row. It comes after
        // the registration loop, so a value filled in here is not registered by this call.
        if (stringValue(QStringLiteral("Capab.") + key).isEmpty()) {
            const QString partnerValue = stringValue(QStringLiteral("Capab.") + partner);
            if (!partnerValue.isEmpty())
                settings.setObject(partnerValue, QStringLiteral("Capab.") + key);
        }
    }
}
