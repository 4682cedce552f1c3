/*
 * Helpers shared by the desktop store: lists of entity names, logging, file names, file etags,
 * content hashes and the list form of sync changes. A record id becomes a file name through
 * isSafeName and fileUidOf, unchanged where it can be. An etag comes from stat data alone, without
 * reading the file, and its text form and its comparison go through one formatter, so they cannot
 * drift apart.
 */
#include "desktopstore/DesktopStoreParts.h"

#include "desktopstore/DesktopStoreLog.h"
#include "foundation/NamedLog.h"
#include "syncengine/SyncEngineNames.h"

#include <QCryptographicHash>
#include <QFile>
#include <QUuid>
#include <QVariantMap>

#include <algorithm>
#include <cstdio>

#include <sys/stat.h>

namespace desktopstore::parts {

using platform::SyncChange;

const QStringList& contactEntities()
{
    static const QStringList names{platform::entity::Contact, platform::entity::PhoneNumber,
                                   platform::entity::EmailAddress, platform::entity::URL,
                                   platform::entity::StreetAddress, platform::entity::Group};
    return names;
}

const QStringList& allEntities()
{
    // Built on the first call, from the contact list, so a name added there appears here too.
    static const QStringList names =
        contactEntities()
        + QStringList{platform::entity::Calendar,   platform::entity::Event,      platform::entity::Task,
                      platform::entity::Recurrence, platform::entity::AudioAlarm, platform::entity::DisplayAlarm,
                      platform::entity::Note};
    return names;
}

void log(const QString& message)
{
    qCInfo(lcDesktopStore).noquote() << message;
    QVLOG(qvlog::kSE, message);
}

QString freshId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

bool isSafeName(const QString& id)
{
    // Refusing a leading dot also rules out "." and "..", and the slash is not among the
    // characters allowed below.
    if (id.isEmpty() || id.size() > 200 || id.startsWith(QLatin1Char('.')))
        return false;
    for (const QChar ch : id) {
        const bool ok = (ch >= QLatin1Char('a') && ch <= QLatin1Char('z')) || (ch >= QLatin1Char('A') && ch <= QLatin1Char('Z'))
            || (ch >= QLatin1Char('0') && ch <= QLatin1Char('9')) || ch == QLatin1Char('-') || ch == QLatin1Char('_')
            || ch == QLatin1Char('.') || ch == QLatin1Char('@');
        if (!ok)
            return false;
    }
    return true;
}

QString fileUidOf(const QString& recordId)
{
    if (isSafeName(recordId))
        return recordId;
    // A namespace of the store's own for the UUIDs (version 5) of its files.
    static const QUuid kFileUidSpace(QStringLiteral("{6b1f0c52-3d4e-5a8b-9c27-4f0e8d1a7b63}"));
    // The same id gives the same UUID on every run, so a record keeps its file name; another
    // namespace would change them all. An empty id ends up here too.
    return QUuid::createUuidV5(kFileUidSpace, recordId).toString(QUuid::WithoutBraces).toUpper();
}

QString etagOf(const QString& path)
{
    struct stat st {};
    // A file that is missing or can't be read by stat gives an empty etag, not an error.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    return etagOfStat(st);
}

QString etagOfStat(const struct stat& st)
{
    return StatEtag::of(st).text();
}

namespace {

// The etag's text, written in one piece: a scan sees one for every file.
QLatin1StringView writeEtag(const StatEtag& etag, char (&text)[64])
{
    // The longest text is 20 + 1 + 20 + 1 + 20 = 62 characters, which with the closing null fits
    // the 64 bytes.
    const int n = std::snprintf(text, sizeof text, "%lld-%lld-%llu", static_cast<long long>(etag.modifiedNs),
                                static_cast<long long>(etag.size), static_cast<unsigned long long>(etag.inode));
    return QLatin1StringView(text, std::clamp(n, 0, int(sizeof text) - 1));
}

} // namespace

StatEtag StatEtag::of(const struct stat& st)
{
    // Widened before multiplying, so that the product is 64-bit: 2 s and 5 ns give 2000000005.
    return {qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec, qint64(st.st_size), quint64(st.st_ino)};
}

QString StatEtag::text() const
{
    char text[64];
    return writeEtag(*this, text);
}

bool StatEtag::operator==(const QString& etag) const
{
    // Compared from a stack buffer, without building a QString for each file.
    char text[64];
    return writeEtag(*this, text) == etag;
}

QByteArray hashOf(const QByteArray& data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256);
}

QVariantList changesToList(const QList<SyncChange>& changes)
{
    QVariantList list;
    for (const SyncChange& c : changes) {
        // The type goes in as its enum number, which changesFromList reads back, so renumbering
        // the enum would misread older lists.
        list.append(QVariantMap{{QStringLiteral("type"), int(c.type())},
                                {QStringLiteral("id"), c.recordIdentifier()},
                                {kChangesKey, c.changes()}});
    }
    return list;
}

QList<SyncChange> changesFromList(const QVariantList& list)
{
    QList<SyncChange> changes;
    for (const QVariant& v : list) {
        const QVariantMap m = v.toMap();
        const int type = m.value(QStringLiteral("type")).toInt();
        const QString id = m.value(QStringLiteral("id")).toString();
        // An entry with a type out of range or no id is dropped, and the rest keep their order.
        if (type >= SyncChange::Add && type <= SyncChange::Delete && !id.isEmpty())
            changes.append(SyncChange(SyncChange::Type(type), id, m.value(kChangesKey).toList()));
    }
    return changes;
}

} // namespace desktopstore::parts
