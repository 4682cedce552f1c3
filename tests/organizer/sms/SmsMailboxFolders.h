#pragma once

// The mailbox's folder tree as a test walks it: folders by name, choosing one
// and the one chosen.
#include "organizer/sms/OrganizerFullSMSView.h"
#include "organizer/sms/PostfachNodeEntry.h"
#include "organizer/sms/PostfachOutlineView.h"

#include <QString>

namespace smsmailboxtest {

// The folder shown under name ("inbox", "sent", a local folder), or null.
inline const PostfachNodeEntry* folderNode(const OrganizerFullSMSView& view, const QString& name)
{
    PostfachOutlineView* tree = view.postfachList();
    for (int row = 0; row < tree->numberOfRows(); ++row)
        if (const PostfachNodeEntry* node = tree->nodeForItem(tree->itemAtRow(row)); node && node->nodeName() == name)
            return node;
    return nullptr;
}

// Chooses the folder; answers false when the tree does not show it.
inline bool selectFolder(OrganizerFullSMSView& view, const QString& name)
{
    PostfachOutlineView* tree = view.postfachList();
    const PostfachNodeEntry* node = folderNode(view, name);
    if (!node)
        return false;
    tree->selectRow(tree->rowForItem(tree->itemForNode(node)));
    return true;
}

// The chosen folder's name; empty when none is chosen.
inline QString selectedFolder(const OrganizerFullSMSView& view)
{
    PostfachOutlineView* tree = view.postfachList();
    const QList<QTreeWidgetItem*> selected = tree->selectedItems();
    const PostfachNodeEntry* node = selected.isEmpty() ? nullptr : tree->nodeForItem(selected.first());
    return node ? node->nodeName() : QString();
}

} // namespace smsmailboxtest
