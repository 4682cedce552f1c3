#include "desktopstore/PullJournal.h"

#include "desktopstore/DesktopStoreLog.h"
#include "foundation/NamedLog.h"
#include "platform/Exception.h"
#include "platform/FileIO.h"
#include "platform/PropertyList.h"
#include "syncengine/SyncEngineNames.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace desktopstore {

namespace {

const QString kStagingFolder = QStringLiteral(".marvesto-pull");
const QString kPlanFile = QStringLiteral("plan.plist");
const QString kWritesKey = QStringLiteral("Writes");
const QString kRemovalsKey = QStringLiteral("Removals");
const QString kFoldersKey = QStringLiteral("Folders");
const QString kExtraKey = QStringLiteral("Extra");
// Up to this many staged files are flushed each on its own.
constexpr int kFilesFlushedOneByOne = 4;

void log(const QString& message)
{
    qCInfo(lcDesktopStore).noquote() << message;
    QVLOG(qvlog::kSE, message);
}

// A path the plan may name: relative, inside the root, not in the staging folder.
bool isInsideRoot(const QString& relative)
{
    if (relative.isEmpty() || relative.startsWith(QLatin1Char('/')) || relative.contains(QLatin1Char('\0')))
        return false;
    const QStringList parts = relative.split(QLatin1Char('/'));
    return parts.first() != kStagingFolder && std::none_of(parts.cbegin(), parts.cend(), [](const QString& p) {
               return p.isEmpty() || p == QLatin1String(".") || p == QLatin1String("..");
           });
}

// The folder holding a path relative to the root; empty for the root itself.
QString parentOf(const QString& relative)
{
    const qsizetype slash = relative.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : relative.left(slash);
}

bool moveFile(const QString& from, const QString& to)
{
    QDir().mkpath(to.section(QLatin1Char('/'), 0, -2));
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

} // namespace

PullJournal::PullJournal(QString rootPath) : m_root(std::move(rootPath))
{
}

void PullJournal::write(const QString& relative, const QByteArray& data)
{
    m_writes.append({relative, data});
}

void PullJournal::remove(const QString& relative)
{
    m_removals.append(relative);
}

void PullJournal::removeFolder(const QString& relative)
{
    m_folders.append(relative);
}

bool PullJournal::isEmpty() const
{
    return m_writes.isEmpty() && m_removals.isEmpty() && m_folders.isEmpty();
}

void PullJournal::prepare(const QVariantMap& extra, const StepObserver& step)
{
    clearStaging(m_root);
    const QString stagingFolder = m_root + QLatin1Char('/') + kStagingFolder;
    const QString staging = stagingFolder + QLatin1Char('/');
    auto fail = [&](const QString& what, const QString& error) {
        log(QStringLiteral("Desktop store: %1 not written: %2").arg(what, error));
        clearStaging(m_root);
        throw platform::Exception(platform::ISyncSessionUnavailableException, error);
    };
    // The staged files are on disk before the plan that names them exists, so
    // a plan found at start always has its files whole. A few are flushed one
    // by one; more go together, with one flush of their file system (which
    // takes what other programs wrote there too, so a pull of one card does
    // not pay for it).
    QVariantList writes;
    for (int i = 0; i < m_writes.size(); ++i) {
        QString error;
        if (!platform::writeFileUnflushed(staging + QString::number(i), m_writes[i].data, &error))
            fail(m_writes[i].relative, error);
        writes.append(QVariant(QStringList{m_writes[i].relative, QString::number(i)}));
        if (step)
            step();
    }
    QString error;
    if (m_writes.size() > kFilesFlushedOneByOne) {
        if (!platform::flushFileSystem(stagingFolder, &error))
            fail(QStringLiteral("the files of a pull"), error);
    } else {
        for (int i = 0; i < m_writes.size(); ++i) {
            if (!platform::flushFile(staging + QString::number(i), &error))
                fail(m_writes[i].relative, error);
        }
    }
    // The plan is on disk, name and all, before the first file moves.
    if (!platform::plist::writeFile(
            staging + kPlanFile,
            QVariantMap{{kWritesKey, writes}, {kRemovalsKey, m_removals}, {kFoldersKey, m_folders}, {kExtraKey, extra}},
            &error)
        || !platform::flushFolder(stagingFolder, &error))
        fail(QStringLiteral("the plan of a pull"), error);
    if (step)
        step();
}

void PullJournal::carryOut(const StepObserver& step)
{
    const QString staging = m_root + QLatin1Char('/') + kStagingFolder + QLatin1Char('/');
    for (int i = 0; i < m_writes.size(); ++i) {
        const QString staged = staging + QString::number(i);
        // Moved before a stop: nothing left to do for it.
        if (QFile::exists(staged) && !moveFile(staged, m_root + QLatin1Char('/') + m_writes[i].relative)) {
            log(QStringLiteral("Desktop store: %1 not written: %2")
                    .arg(m_writes[i].relative, QString::fromLocal8Bit(std::strerror(errno))));
            throw platform::Exception(platform::ISyncSessionUnavailableException,
                                      QStringLiteral("%1 not written").arg(m_writes[i].relative));
        }
        if (step)
            step();
    }
    for (const QString& relative : std::as_const(m_removals)) {
        const QString path = m_root + QLatin1Char('/') + relative;
        if (!QFile::remove(path) && QFile::exists(path))
            log(QStringLiteral("Desktop store: %1 could not be removed").arg(relative));
        if (step)
            step();
    }
    for (const QString& relative : std::as_const(m_folders))
        QDir(m_root).rmdir(relative);
    // The moves and removals are on disk before the plan may go: one flush
    // per folder they touched, however many files.
    QSet<QString> touched;
    for (const Write& write : std::as_const(m_writes))
        touched.insert(parentOf(write.relative));
    for (const QString& relative : std::as_const(m_removals))
        touched.insert(parentOf(relative));
    for (const QString& relative : std::as_const(m_folders))
        touched.insert(parentOf(relative));
    // A folder a move made holds a new name in its own parent.
    for (QStringList pending = touched.values(); !pending.isEmpty();) {
        const QString relative = pending.takeLast();
        if (!relative.isEmpty() && !touched.contains(parentOf(relative))) {
            touched.insert(parentOf(relative));
            pending.append(parentOf(relative));
        }
    }
    for (const QString& relative : std::as_const(touched)) {
        const QString folder = relative.isEmpty() ? m_root : m_root + QLatin1Char('/') + relative;
        QString error;
        if (QFileInfo(folder).isDir() && !platform::flushFolder(folder, &error)) {
            log(QStringLiteral("Desktop store: the files of a pull not kept: %1").arg(error));
            throw platform::Exception(platform::ISyncSessionUnavailableException, error);
        }
    }
}

void PullJournal::finish()
{
    clearStaging(m_root);
    m_writes.clear();
    m_removals.clear();
    m_folders.clear();
}

std::optional<QVariantMap> PullJournal::recover(const QString& rootPath)
{
    const QString plan = rootPath + QLatin1Char('/') + kStagingFolder + QLatin1Char('/') + kPlanFile;
    if (!QFile::exists(plan)) {
        clearStaging(rootPath);
        return std::nullopt;
    }
    QString error;
    const QVariantMap map = platform::plist::readFile(plan, &error).toMap();
    PullJournal journal(rootPath);
    bool valid = map.contains(kExtraKey);
    const QVariantList writes = map.value(kWritesKey).toList();
    for (int i = 0; i < writes.size() && valid; ++i) {
        const QVariantList w = writes[i].toList();
        // Staged files are numbered in the plan's order.
        valid = w.size() == 2 && w[1].toString() == QString::number(i) && isInsideRoot(w[0].toString());
        journal.m_writes.append({w.value(0).toString(), {}});
    }
    journal.m_removals = map.value(kRemovalsKey).toStringList();
    journal.m_folders = map.value(kFoldersKey).toStringList();
    for (const QStringList* list : {&journal.m_removals, &journal.m_folders})
        valid = valid && std::all_of(list->cbegin(), list->cend(), isInsideRoot);
    if (!valid) {
        log(QStringLiteral("Desktop store: the plan of an unfinished pull dropped: %1")
                .arg(error.isEmpty() ? QStringLiteral("not a plan") : error));
        clearStaging(rootPath);
        return std::nullopt;
    }
    log(QStringLiteral("Desktop store: finishing a pull that stopped part-way"));
    try {
        journal.carryOut({});
    } catch (const platform::Exception&) {
        // Logged; the plan stays for the next start.
        return std::nullopt;
    }
    return map.value(kExtraKey).toMap();
}

bool PullJournal::hasPlan(const QString& rootPath)
{
    return QFile::exists(rootPath + QLatin1Char('/') + kStagingFolder + QLatin1Char('/') + kPlanFile);
}

void PullJournal::clearStaging(const QString& rootPath)
{
    QDir staging(rootPath + QLatin1Char('/') + kStagingFolder);
    if (staging.exists())
        staging.removeRecursively();
}

} // namespace desktopstore
