#include "desktopstore/DesktopStore.h"

#include "desktopstore/DesktopStoreParts.h"
#include "desktopstore/SafeFolder.h"
#include "platform/Exception.h"
#include "platform/FileIO.h"
#include "platform/PropertyList.h"
#include "syncengine/CompactValue.h"
#include "syncengine/ISyncClient.h"
#include "syncengine/ISyncManager.h"

#include <QFile>
#include <QFileInfo>

#include <zlib.h>

#include <algorithm>

// The store's state file: what it knows of each item file, calendar folder
// and group, kept in the hub's compact value form and compressed (cards repeat
// their keys and entity names, so a card costs little more than its own
// values and identifiers). The plan of a pull holds the same bytes.
namespace desktopstore {

using namespace parts;

namespace {

// What the state file of an earlier version was called: an XML property list.
const QString kLegacyStateFileName = QStringLiteral(".marvesto-state.plist");
// The first bytes of the state file.
const QByteArray kStateMagic = QByteArrayLiteral("MarvestoState1\n");
// A state file is read only up to this size (about a million cards).
constexpr qint64 kMaxStateFileSize = 512LL * 1024 * 1024;
// The property list of an earlier version is read up to this size (some
// thousand cards); a larger one is refused as a lost state is.
constexpr qint64 kMaxLegacyStateFileSize = 16LL * 1024 * 1024;
// Some 700 bytes a plain card unpacked (its records in the hub's compact
// form), more with a photo: room for some 200,000 plain cards.
constexpr qint64 kMaxUnpackedState = 128LL * 1024 * 1024;
// zlib's level: the state is written at each sync that changed something.
constexpr int kStateCompression = 6;
// What a state may hold once read grows with its packed file too, not only
// with what that unpacks to (deflate packs up to some 1000 bytes into one):
// a small file that unpacks to the bound of a large state is refused as
// cheaply as it is small. A state of distinct cards packs to some 3 bytes a
// value and takes some 35 bytes a packed byte once read; one of copies of a
// single card to 9 values a byte, taking some 900 bytes a packed byte.
constexpr qint64 kStateValuesPerPackedByte = 16;
constexpr qint64 kStateDecodedPerPackedByte = 1024;
// The least any state may hold: some thousand cards.
constexpr qint64 kLeastStateValues = qint64(1) << 16;
constexpr qint64 kLeastStateDecoded = qint64(16) << 20;

// The unpacked state of qCompress'd bytes (the unpacked length first, big-
// endian, then a zlib stream), unpacked with the output bounded: a file that
// claims, or unpacks to, more than a state may hold is refused before the
// memory is spent.
std::optional<QByteArray> unpackState(QByteArrayView packed)
{
    if (packed.size() < 4)
        return std::nullopt;
    const quint32 claimed = (quint32(quint8(packed[0])) << 24) | (quint32(quint8(packed[1])) << 16)
        | (quint32(quint8(packed[2])) << 8) | quint32(quint8(packed[3]));
    // Deflate packs at most about 1032 bytes into one: a claim beyond that is
    // a damaged or crafted file, refused before anything is allocated.
    constexpr qint64 kMostDeflateRatio = 1032;
    if (claimed == 0 || qint64(claimed) > kMaxUnpackedState
        || qint64(claimed) > (qint64(packed.size()) - 4) * kMostDeflateRatio + 64)
        return std::nullopt;
    // The output grows with what really inflates, never ahead of it by more
    // than its own size, so a false claim costs no more than the bytes behind it.
    constexpr qsizetype kFirstPiece = 1 << 20;
    QByteArray out(std::min<qsizetype>(qsizetype(claimed), kFirstPiece), Qt::Uninitialized);
    // Its pages come in one call, not a fault each: the state is megabytes.
    platform::prefaultForWriting(out.data(), out.size());
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK)
        return std::nullopt;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.constData() + 4));
    stream.avail_in = uInt(packed.size() - 4);
    int result = Z_OK;
    while (result == Z_OK) {
        if (stream.total_out == uLong(out.size())) {
            if (out.size() == qsizetype(claimed)) {
                // All that was claimed is there: the stream must end here.
                char spare = 0;
                stream.next_out = reinterpret_cast<Bytef*>(&spare);
                stream.avail_out = 1;
                result = inflate(&stream, Z_NO_FLUSH);
                break;
            }
            const qsizetype filled = out.size();
            out.resize(std::min<qsizetype>(qsizetype(claimed), out.size() * 2));
            platform::prefaultForWriting(out.data() + filled, out.size() - filled);
        }
        stream.next_out = reinterpret_cast<Bytef*>(out.data()) + stream.total_out;
        stream.avail_out = uInt(out.size() - qsizetype(stream.total_out));
        result = inflate(&stream, Z_NO_FLUSH);
    }
    const bool whole = result == Z_STREAM_END && stream.total_out == claimed;
    inflateEnd(&stream);
    if (!whole)
        return std::nullopt;
    return out;
}

} // namespace

std::optional<QByteArray> DesktopStore::stateToBytes(const QVariantMap& state)
{
    const std::optional<QByteArray> compact = platform::syncengine::compactValue(state);
    if (!compact)
        return std::nullopt;
    return kStateMagic + qCompress(*compact, kStateCompression);
}

namespace {

// What the compact state unpacked from a file of packed bytes may hold once
// read: the hub's bounds for its unpacked size, and no more than the packed
// size allows.
platform::syncengine::CompactBounds stateBounds(qint64 packed, qint64 unpacked)
{
    const platform::syncengine::CompactBounds byUnpacked = platform::syncengine::CompactBounds{}.forInput(unpacked);
    platform::syncengine::CompactBounds bounds;
    bounds.values = std::min(byUnpacked.values, std::max(kLeastStateValues, packed * kStateValuesPerPackedByte));
    bounds.decodedBytes =
        std::min(byUnpacked.decodedBytes, std::max(kLeastStateDecoded, packed * kStateDecodedPerPackedByte));
    // Fixed as they are: the reader grows no bound with what it reads.
    bounds.inputBytesPerValue = 0;
    bounds.decodedPerInputByte = 0;
    return bounds;
}

// The state of a state file's bytes; with left, those values left unbuilt,
// *unpacked the bytes that hold them (set before entries takes any).
std::optional<QVariantMap> readState(const QByteArray& bytes, QString* error,
                                     const platform::syncengine::CompactLeftValues* left,
                                     QByteArray* unpacked = nullptr,
                                     const platform::syncengine::CompactEntries* entries = nullptr)
{
    const auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        return std::nullopt;
    };
    if (!bytes.startsWith(kStateMagic))
        return fail(QStringLiteral("not a state file"));
    const std::optional<QByteArray> compact = unpackState(QByteArrayView(bytes).sliced(kStateMagic.size()));
    if (!compact)
        return fail(QStringLiteral("damaged or too large"));
    if (unpacked)
        *unpacked = *compact;
    const platform::syncengine::CompactBounds bounds = stateBounds(bytes.size(), compact->size());
    QString why;
    const QVariant state = left ? platform::syncengine::readStoredValueLeaving(*compact, *left, &why, bounds, entries)
                                : platform::syncengine::readStoredValue(*compact, &why, bounds);
    if (state.typeId() != QMetaType::QVariantMap)
        return fail(why.isEmpty() ? QStringLiteral("no dictionary") : why);
    return state.toMap();
}

// The records of each file (files -> path -> records) stay in their stored
// form until they are looked at.
const platform::syncengine::CompactLeftValues kRecordsLeft{{QStringLiteral("records")}, 2, false, true};

} // namespace

std::optional<QVariantMap> DesktopStore::stateFromBytes(const QByteArray& bytes, QString* error)
{
    return readState(bytes, error, nullptr);
}

namespace {

// Whether there is anything under path, a link to nothing included.
bool isStateFileThere(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

} // namespace

bool DesktopStore::hasStateFile() const
{
    return isStateFileThere(itemPath(kStateFileName)) || isStateFileThere(itemPath(kLegacyStateFileName));
}

DesktopStore::ParsedState DesktopStore::parseState(const QByteArray& bytes)
{
    // The files are made entries as they are read, without a map of them
    // all beside; their records stay in the unpacked state's bytes.
    ParsedState parsed;
    QByteArray unpacked;
    const platform::syncengine::CompactEntries entries{
        kFilesKey, [&](const QString& relative, const QVariant& file) {
            if (std::optional<FileEntry> entry = fileEntryOf(file.toMap(), unpacked))
                parsed.files.insert(parsed.files.cend(), relative, std::move(*entry));
        }};
    parsed.state = readState(bytes, &parsed.error, &kRecordsLeft, &unpacked, &entries);
    if (!parsed.state)
        parsed.files.clear();
    return parsed;
}

namespace {

std::optional<QByteArray> readStateFile(const QString& path, QString* error)
{
    return platform::readRegularFile(path, kMaxStateFileSize, platform::Symlinks::Refuse, error);
}

} // namespace

std::unique_ptr<DesktopStore::StateReadAhead> DesktopStore::readStateAhead(const QString& rootPath)
{
    auto ahead = std::make_unique<StateReadAhead>();
    ahead->root = rootPath;
    const QString path = rootPath + QLatin1Char('/') + kStateFileName;
    if (!isStateFileThere(path))
        return ahead;
    if (std::optional<QByteArray> bytes = readStateFile(path, &ahead->parsed.error)) {
        ahead->bytes = std::move(*bytes);
        ahead->parsed = parseState(ahead->bytes);
    }
    return ahead;
}

void DesktopStore::loadState(std::unique_ptr<StateReadAhead> readAhead)
{
    const QString path = itemPath(kStateFileName);
    if (isStateFileThere(path)) {
        QString error;
        const std::optional<QByteArray> data = readStateFile(path, &error);
        // What was parsed ahead stands while the file holds the same bytes.
        ParsedState parsed;
        if (!data)
            parsed.error = error;
        else if (readAhead && readAhead->parsed.state && readAhead->root == m_root && readAhead->bytes == *data)
            parsed = std::move(readAhead->parsed);
        else
            parsed = parseState(*data);
        if (parsed.state) {
            adoptState(*parsed.state, std::move(parsed.files));
            m_hasState = true;
            return;
        }
        log(QStringLiteral("Desktop store: %1 not read: %2").arg(kStateFileName, parsed.error));
    }
    // What an earlier version kept, taken over at the next save. Neither
    // state file is read through a symbolic link.
    const QString legacy = itemPath(kLegacyStateFileName);
    if (isStateFileThere(legacy)) {
        QString error;
        const std::optional<QByteArray> data =
            platform::readRegularFile(legacy, kMaxLegacyStateFileSize, platform::Symlinks::Refuse, &error);
        const QVariant state = data ? platform::plist::read(*data, &error) : QVariant();
        if (state.typeId() == QMetaType::QVariantMap) {
            adoptState(state.toMap());
            m_hasState = true;
        } else {
            log(QStringLiteral("Desktop store: %1 not read: %2")
                    .arg(kLegacyStateFileName, error.isEmpty() ? QStringLiteral("no dictionary") : error));
        }
    }
}

void DesktopStore::adoptState(const QVariantMap& state, FileMap files)
{
    m_files = std::move(files);
    adoptStateChanges(state);
    const QVariantMap unconfirmed = state.value(kUnconfirmedKey).toMap();
    m_unconfirmed.changes = changesFromList(unconfirmed.value(kChangesKey).toList());
    m_unconfirmed.all = unconfirmed.value(kAllKey).toBool();
    m_lost = lostFromMap(state.value(kLostKey).toMap());
    bool known = false;
    const qint64 session = state.value(kLastSessionKey).toLongLong(&known);
    m_stateSession = known ? std::optional<qint64>(session) : std::nullopt;
}

void DesktopStore::dropStaleState()
{
    if (!m_hasState || !m_stateSession)
        return;
    const qint64 last = lastSyncDate();
    if (last <= *m_stateSession)
        return;
    // Restored from a backup, or left by another copy of the folder: the
    // hub has finished sessions of the store since, which the files here
    // may not have taken. The folder is matched to the hub's records again.
    log(QStringLiteral("Desktop store: %1 was saved before the hub's last session of the store; taken as lost")
            .arg(kStateFileName));
    m_hasState = false;
    // What the folder lost by that state's sessions says nothing of it now.
    m_lost.clear();
}

std::optional<DesktopStore::FileEntry> DesktopStore::fileEntryOf(const QVariantMap& file, const QByteArray& stored)
{
    FileEntry entry;
    entry.recordId = file.value(QStringLiteral("id")).toString();
    if (entry.recordId.isEmpty())
        return std::nullopt;
    entry.etag = file.value(QStringLiteral("etag")).toString();
    entry.hash = file.value(QStringLiteral("hash")).toByteArray();
    entry.uid = file.value(QStringLiteral("uid")).toString();
    const QVariant records = file.value(QStringLiteral("records"));
    if (records.metaType() == QMetaType::fromType<platform::syncengine::CompactSpan>())
        entry.records = StoredRecords::fromStored(stored, records.value<platform::syncengine::CompactSpan>());
    else
        entry.records = records.toMap();
    entry.groups = file.value(QStringLiteral("groups")).toStringList();
    return entry;
}

void DesktopStore::adoptStateChanges(const QVariantMap& state)
{
    const QVariantMap files = state.value(kFilesKey).toMap();
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        // The files come in the order of their paths.
        if (std::optional<FileEntry> entry = fileEntryOf(it.value().toMap(), {}))
            m_files.insert(m_files.cend(), it.key(), std::move(*entry));
    }
    for (const QString& gone : state.value(kRemovedKey).toStringList())
        m_files.remove(gone);
    m_calendars.clear();
    m_groups.clear();
    const QVariantMap groups = state.value(kGroupsKey).toMap();
    for (auto it = groups.cbegin(); it != groups.cend(); ++it) {
        const QVariantMap g = it.value().toMap();
        const GroupEntry entry{g.value(QStringLiteral("id")).toString(), g.value(kMembersKey).toStringList()};
        if (!entry.id.isEmpty())
            m_groups.insert(it.key(), entry);
    }
    const QVariantMap calendars = state.value(kCalendarsKey).toMap();
    for (auto it = calendars.cbegin(); it != calendars.cend(); ++it) {
        const QVariantMap c = it.value().toMap();
        const CalendarEntry entry{c.value(QStringLiteral("id")).toString(), c.value(kTitleKey).toString(),
                                  c.value(kColorKey).toString()};
        if (!entry.id.isEmpty())
            m_calendars.insert(it.key(), entry);
    }
}

QVariantMap DesktopStore::stateOf(const FileMap& fileMap, const CalendarMap& calendarMap, const GroupMap& groupMap,
                                  const FileMap* since, std::optional<qint64> session)
{
    QVariantMap files;
    QStringList removed;
    for (auto it = fileMap.cbegin(); it != fileMap.cend(); ++it) {
        if (since) {
            const auto before = since->constFind(it.key());
            if (before != since->cend() && *before == *it)
                continue;
        }
        files.insert(it.key(), QVariantMap{{QStringLiteral("etag"), it->etag},
                                           {QStringLiteral("hash"), it->hash},
                                           {QStringLiteral("uid"), it->uid},
                                           {QStringLiteral("id"), it->recordId},
                                           {QStringLiteral("records"), it->records.map()},
                                           {QStringLiteral("groups"), it->groups}});
    }
    for (auto it = since ? since->cbegin() : fileMap.cend(); since && it != since->cend(); ++it) {
        if (!fileMap.contains(it.key()))
            removed.append(it.key());
    }
    QVariantMap calendars;
    for (auto it = calendarMap.cbegin(); it != calendarMap.cend(); ++it)
        calendars.insert(it.key(), QVariantMap{{QStringLiteral("id"), it->id}, {kTitleKey, it->title}, {kColorKey, it->color}});
    QVariantMap groups;
    for (auto it = groupMap.cbegin(); it != groupMap.cend(); ++it)
        groups.insert(it.key(), QVariantMap{{QStringLiteral("id"), it->id}, {kMembersKey, it->members}});
    QVariantMap state{{kFilesKey, files}, {kCalendarsKey, calendars}, {kGroupsKey, groups}};
    if (!removed.isEmpty())
        state.insert(kRemovedKey, removed);
    if (session)
        state.insert(kLastSessionKey, *session);
    return state;
}

QVariantMap DesktopStore::lostToMap(const QMap<QString, QStringList>& lost)
{
    QVariantMap folders;
    for (auto it = lost.cbegin(); it != lost.cend(); ++it)
        folders.insert(it.key(), it.value());
    return folders;
}

QMap<QString, QStringList> DesktopStore::lostFromMap(const QVariantMap& folders)
{
    QMap<QString, QStringList> lost;
    for (auto it = folders.cbegin(); it != folders.cend(); ++it) {
        if (const QStringList ids = it.value().toStringList(); !ids.isEmpty())
            lost.insert(it.key(), ids);
    }
    return lost;
}

void DesktopStore::insertLost(QVariantMap& state, const QMap<QString, QStringList>& lost)
{
    if (!lost.isEmpty())
        state.insert(kLostKey, lostToMap(lost));
}

void DesktopStore::takeSessionLosses()
{
    const QMap<QString, QStringList> session = std::exchange(m_lostBySession, {});
    for (auto it = session.cbegin(); it != session.cend(); ++it)
        m_lost[it.key()].append(it.value());
    // The user let the other side lose the files of these folders: the
    // sides agree on them as they are now.
    for (const QString& folder : std::as_const(m_emptyingAllowed))
        m_lost.remove(folder);
    // And a calendar folder gone with its calendar holds nothing any more.
    m_lost.removeIf([&](const auto& folder) {
        return folder.key() != kContactsFolderName && folder.key() != kNotesFolderName
            && !m_calendars.contains(folder.key());
    });
    if (m_lost.isEmpty())
        return;
    // Items the folder holds again (the hub's kept records written back).
    QSet<QString> known;
    known.reserve(m_files.size());
    for (const FileEntry& entry : std::as_const(m_files))
        known.insert(entry.recordId);
    for (auto it = m_lost.begin(); it != m_lost.end();) {
        it->removeIf([&](const QString& id) { return known.contains(id); });
        it->removeDuplicates();
        it = it->isEmpty() ? m_lost.erase(it) : std::next(it);
    }
}

void DesktopStore::saveState() const
{
    if (const std::optional<QByteArray> bytes = currentStateBytes())
        writeState(*bytes);
}

std::optional<QByteArray> DesktopStore::currentStateBytes() const
{
    QVariantMap state = stateOf(m_files, m_calendars, m_groups, nullptr, m_stateSession);
    insertLost(state, m_lost);
    if (!m_unconfirmed.changes.isEmpty() || m_unconfirmed.all) {
        state.insert(kUnconfirmedKey,
                     QVariantMap{{kChangesKey, changesToList(m_unconfirmed.changes)}, {kAllKey, m_unconfirmed.all}});
    }
    std::optional<QByteArray> bytes = stateToBytes(state);
    if (!bytes)
        stateNotStorable();
    return bytes;
}

void DesktopStore::stateNotStorable() const
{
    log(QStringLiteral("Desktop store: %1 not written: a value of no stored type").arg(kStateFileName));
    m_stateSaved = false;
}

void DesktopStore::writeState(const QByteArray& bytes) const
{
    m_stateSaved = writeStateFile(m_root, bytes);
}

bool DesktopStore::writeStateFile(const QString& root, const QByteArray& bytes)
{
    // A link under the state file's name is replaced, never written through.
    if (SafeFolder(root).removeLink(kStateFileName))
        log(QStringLiteral("Desktop store: %1 was a symbolic link; replaced, not followed").arg(kStateFileName));
    QString error;
    // The state names the user's cards: the program's own file, private
    // even where the folder is shared.
    if (!platform::writeFileAtomically(root + QLatin1Char('/') + kStateFileName, bytes, &error,
                                       platform::FileAccess::Private)) {
        log(QStringLiteral("Desktop store: %1 not written: %2").arg(kStateFileName, error));
        return false;
    }
    // The new file is in place: the old one is no longer read.
    const QString legacy = root + QLatin1Char('/') + kLegacyStateFileName;
    if (QFile::exists(legacy))
        QFile::remove(legacy);
    return true;
}

bool DesktopStore::recoverPull()
{
    const std::optional<QVariantMap> extra = PullJournal::recover(m_root);
    if (!extra)
        return !PullJournal::hasPlan(m_root);
    // The plan holds what the pull changed in the state the state file
    // holds, or the whole state (as a dictionary in a plan of an earlier
    // version).
    if (extra->contains(kStateChangesKey)) {
        adoptStateChanges(stateFromBytes(extra->value(kStateChangesKey).toByteArray()).value_or(QVariantMap()));
    } else {
        const QVariant planned = extra->value(kStateKey);
        adoptState(planned.typeId() == QMetaType::QByteArray
                       ? stateFromBytes(planned.toByteArray()).value_or(QVariantMap())
                       : planned.toMap());
        m_hasState = true;
    }
    // What the stopped session found its folders lost joins what they lost
    // before, as at a session's end.
    m_lostBySession = lostFromMap(extra->value(kLostKey).toMap());
    takeSessionLosses();
    // The hub finished a session of this store since the plan was made: it
    // took what the stopped one pushed. Else that is pushed again.
    m_unconfirmed = {};
    // What the state knows now is what the hub knows after its last session.
    m_stateSession = lastSyncDate();
    if (*m_stateSession == extra->value(kSyncDateKey).toLongLong()) {
        const QVariantMap pushed = extra->value(kPushedKey).toMap();
        m_unconfirmed.changes = changesFromList(pushed.value(kChangesKey).toList());
        m_unconfirmed.all = pushed.value(kAllKey).toBool();
    }
    saveState();
    PullJournal::clearStaging(m_root);
    return true;
}

qint64 DesktopStore::lastSyncDate() const
{
    qint64 latest = -1;
    try {
        if (const std::shared_ptr<platform::ISyncClient> client = m_manager.clientWithIdentifier(kClientIdentifier)) {
            for (const QString& entity : allEntities()) {
                const QDateTime date = client->lastSyncDateForEntityName(entity);
                if (date.isValid())
                    latest = std::max(latest, date.toMSecsSinceEpoch());
            }
        }
    } catch (const platform::Exception& e) {
        log(QStringLiteral("Desktop store: the hub's sync date not read: %1").arg(e.reason()));
    }
    return latest;
}


} // namespace desktopstore
