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
// A plan is read up to this size (it holds the store's state).
constexpr qint64 kMaxPlanSize = qint64(1) << 30;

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

QString stagedFile(int index)
{
    return kStagingFolder + QLatin1Char('/') + QString::number(index);
}

const QString& planFile()
{
    static const QString path = kStagingFolder + QLatin1Char('/') + kPlanFile;
    return path;
}

// A path as the plan holds it: its bytes, as a name may hold characters the
// plan's XML cannot carry as text (a control character).
QVariant planName(const QString& relative)
{
    return QFile::encodeName(relative);
}

QVariantList planNames(const QStringList& relatives)
{
    QVariantList names;
    for (const QString& relative : relatives)
        names.append(planName(relative));
    return names;
}

// A path of a plan: its bytes, or the text a plan of an earlier version
// holds; empty (no path) for anything else.
QString nameInPlan(const QVariant& name)
{
    if (name.typeId() == QMetaType::QByteArray)
        return QFile::decodeName(name.toByteArray());
    return name.typeId() == QMetaType::QString ? name.toString() : QString();
}

QStringList namesInPlan(const QVariant& names)
{
    QStringList relatives;
    for (const QVariant& name : names.toList())
        relatives.append(nameInPlan(name));
    return relatives;
}

} // namespace

PullJournal::PullJournal(QString rootPath) : m_root(std::move(rootPath)), m_folder(m_root)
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

void PullJournal::dropLinked()
{
    const auto linked = [this](const QString& relative) {
        const QString why = m_folder.refusal(relative);
        if (why.isEmpty())
            return false;
        log(QStringLiteral("Desktop store: %1 left as it is: %2").arg(relative, why));
        return true;
    };
    m_writes.removeIf([&](const Write& write) { return linked(write.relative); });
    m_removals.removeIf(linked);
    m_folders.removeIf(linked);
}

void PullJournal::prepare(const QVariantMap& extra, const StepObserver& step)
{
    QDir().mkpath(m_root);
    clearStaging(m_root);
    dropLinked();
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
        if (!m_folder.writeFile(stagedFile(i), m_writes[i].data, &error))
            fail(m_writes[i].relative, error);
        writes.append(QVariant(QVariantList{planName(m_writes[i].relative), QString::number(i)}));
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
    const QByteArray plan = platform::plist::toXml(
        QVariantMap{{kWritesKey, writes},
                    {kRemovalsKey, planNames(m_removals)},
                    {kFoldersKey, planNames(m_folders)},
                    {kExtraKey, extra}},
        &error);
    if (plan.isEmpty() || !m_folder.writeFile(planFile(), plan, &error)
        || !platform::flushFile(staging + kPlanFile, &error) || !platform::flushFolder(stagingFolder, &error))
        fail(QStringLiteral("the plan of a pull"), error);
    if (step)
        step();
}

void PullJournal::carryOut(const StepObserver& step)
{
    for (int i = 0; i < m_writes.size(); ++i) {
        // Moved before a stop: nothing left to do for it.
        QString error;
        if (m_folder.isRegularFile(stagedFile(i)) && !m_folder.moveFile(stagedFile(i), m_writes[i].relative, &error)) {
            log(QStringLiteral("Desktop store: %1 not written: %2").arg(m_writes[i].relative, error));
            throw platform::Exception(platform::ISyncSessionUnavailableException,
                                      QStringLiteral("%1 not written").arg(m_writes[i].relative));
        }
        if (step)
            step();
    }
    for (const QString& relative : std::as_const(m_removals)) {
        QString error;
        if (!m_folder.removeFile(relative, &error))
            log(QStringLiteral("Desktop store: %1 could not be removed: %2").arg(relative, error));
        if (step)
            step();
    }
    for (const QString& relative : std::as_const(m_folders))
        m_folder.removeEmptyFolder(relative);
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
    if (!hasPlan(rootPath)) {
        clearStaging(rootPath);
        return std::nullopt;
    }
    PullJournal journal(rootPath);
    QString error;
    const std::optional<QByteArray> bytes = journal.m_folder.readFile(planFile(), kMaxPlanSize, &error);
    const QVariantMap map = bytes ? platform::plist::read(*bytes, &error).toMap() : QVariantMap();
    bool valid = map.contains(kExtraKey);
    const QVariantList writes = map.value(kWritesKey).toList();
    for (int i = 0; i < writes.size() && valid; ++i) {
        const QVariantList w = writes[i].toList();
        // Staged files are numbered in the plan's order.
        valid = w.size() == 2 && w[1].toString() == QString::number(i) && isInsideRoot(nameInPlan(w[0]));
        journal.m_writes.append({nameInPlan(w.value(0)), {}});
    }
    journal.m_removals = namesInPlan(map.value(kRemovalsKey));
    journal.m_folders = namesInPlan(map.value(kFoldersKey));
    for (const QStringList* list : {&journal.m_removals, &journal.m_folders})
        valid = valid && std::all_of(list->cbegin(), list->cend(), isInsideRoot);
    // A plan that would write or remove through a symbolic link (or replace
    // one) is not carried out: no step of it could be trusted to stay inside.
    QStringList paths = journal.m_removals + journal.m_folders;
    for (const Write& write : std::as_const(journal.m_writes))
        paths.append(write.relative);
    for (const QString& relative : std::as_const(paths)) {
        if (!valid)
            break;
        error = journal.m_folder.refusal(relative);
        valid = error.isEmpty();
    }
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
    return SafeFolder(rootPath).isRegularFile(planFile());
}

void PullJournal::clearStaging(const QString& rootPath)
{
    // Another program's link under the staging folder's name goes itself;
    // what it points to is never looked into.
    const SafeFolder folder(rootPath);
    if (folder.isLink(kStagingFolder))
        log(QStringLiteral("Desktop store: %1 is a symbolic link; removed, not followed").arg(kStagingFolder));
    QString error;
    if (!folder.removeTree(kStagingFolder, &error))
        log(QStringLiteral("Desktop store: %1 not removed: %2").arg(kStagingFolder, error));
}

} // namespace desktopstore
