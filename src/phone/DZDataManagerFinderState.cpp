// The data manager's stored tree: "index.plist" in the phone's working folder.
#include "phone/DZDataManager.h"

#include "device/MFDeviceInfo.h"
#include "foundation/NamedLog.h"
#include "phone/DZDirectory.h"
#include "phone/FilesMirror.h"
#include "phone/MFDevice.h"
#include "platform/PrivateFolders.h"
#include "platform/PropertyList.h"

#include <QDir>

// An empty result means there is no place for the stored tree, and saving and loading both take it
// as nothing to do. A model "A1" with serial "77" gives the folder "A1-77" below the base.
QString DZDataManager::finderStatePath() const
{
    const QString base = FilesMirror::tempDataBasePath();
    if (base.isEmpty())
        return QString();
    const QString model = _mfDevice.settingText(QStringLiteral("Dorvanti.Model"));
    const QString serial = _mfDevice.settingText(QStringLiteral("Common.SerialNo"));
    const QString device = QStringLiteral("%1-%2").arg(model, serial);
    // Model and serial are device settings that become a folder name, so the joined text is
    // checked before it enters a path or creates a folder.
    if (!dztree::isSafePhoneName(device))
        return QString();
    const QString folder = QDir(base).filePath(device + QLatin1Char('/') + dztree::kDataManagerFolder);
    // The phone's file names are the user's alone: the folders made are
    // private, as every folder of the program's own.
    if (!platform::makeFolder(folder))
        return QString();
    return QDir(folder).filePath(dztree::kFinderStateFile);
}

void DZDataManager::saveFinderState()
{
    const QString path = finderStatePath();
    if (!path.isEmpty())
        platform::plist::writeFile(path, _directoryTreeRoot->toDictionary());
}

// Builds the tree beside the one in use: the manager's current root is not touched here, so a
// damaged file leaves it as it was. Each null return fills why for the caller's log line.
DZDataManager::DirPtr DZDataManager::treeFromStoredRoot(const QVariant& stored, QString* why)
{
    if (stored.typeId() != QMetaType::QVariantMap) {
        *why = QStringLiteral("the root is no dictionary");
        return nullptr;
    }
    const QVariantMap rootNode = stored.toMap();
    if (!rootNode.value(dztree::kIsDirectory).toBool()) {
        *why = QStringLiteral("the root is no folder");
        return nullptr;
    }
    auto root = std::static_pointer_cast<DZDirectory>(
        DZDirectoryEntry::speculativeEntryWithName(QStringLiteral("/"), this, true));
    const QVariant label = rootNode.value(dztree::kEtikette);
    if (label.isValid())
        root->setEtiketteField(unsigned(label.toULongLong()));
    root->attributes() = rootNode.value(dztree::kCustomAttributes).toMap();
    root->setFTPFile(root->ftpFile());

    // Folders still to read, with their depth: no recursion on stored data.
    struct Pending {
        DirPtr folder;
        QVariantList children;
        int depth;
    };
    // The root counts as depth 1, its subfolders as 2. A folder one level past the limit that
    // carries a child list rejects the whole tree, even if that list is empty.
    std::vector<Pending> pending{{root, rootNode.value(dztree::kChildren).toList(), 1}};
    while (!pending.empty()) {
        Pending next = std::move(pending.back());
        pending.pop_back();
        if (next.depth > dztree::kFinderStateMaxDepth) {
            *why = QStringLiteral("nested deeper than %1 levels").arg(dztree::kFinderStateMaxDepth);
            // Folders hold their children and children their parent, so dropping root alone would
            // not free a half-built tree.
            root->detachTree();
            return nullptr;
        }
        for (const QVariant& child : std::as_const(next.children)) {
            // A malformed child is skipped while its siblings are still read; only a bad root or
            // too much depth rejects the tree.
            if (child.typeId() != QMetaType::QVariantMap)
                continue;
            const QVariantMap node = child.toMap();
            EntryPtr entry = DZDirectoryEntry::entryFromTreeNode(node, next.folder, this);
            if (!entry || !entry->isDirectory())
                continue;
            const QVariant children = node.value(dztree::kChildren);
            if (children.typeId() == QMetaType::QVariantList)
                pending.push_back({std::static_pointer_cast<DZDirectory>(entry), children.toList(), next.depth + 1});
        }
    }
    return root;
}

void DZDataManager::loadFinderState()
{
    const QString path = finderStatePath();
    if (path.isEmpty() || !QFileInfo::exists(path))
        return;
    QString why;
    const QVariant stored = platform::plist::readFile(path, &why);
    DirPtr root = why.isEmpty() ? treeFromStoredRoot(stored, &why) : nullptr;
    if (!root) {
        QVLOG(qvlog::kXT, dztree::kFinderStateDamagedFormat.arg(path, why));
        return;
    }
    // The new root is in place before the old tree is taken apart, so the manager does not point
    // at a detached tree in between.
    DirPtr old = std::exchange(_directoryTreeRoot, root);
    if (old)
        old->detachTree();
    if (_mirror)
        _directoryTreeRoot->registerTreeOnMirror();
}
