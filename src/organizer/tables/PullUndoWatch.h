#pragma once

#include "syncmodel/QVSyncElemList.h"

#include <optional>

// Whether a pull from the hub changed an item list, seen from its start to
// its end. A pane's undo steps are snapshots of its list (an import's step
// takes out what the import brought): they still fit after a pull that
// added, removed and changed nothing of the list, and are dropped after one
// that did, since undoing them would take the hub's changes back.
class PullUndoWatch {
public:
    // At a pull's start; a watch already running is kept.
    void begin(const QVSyncElemList* list);
    // At a pull's end: true when the watch saw list change (or list is not
    // the one watched). No watch: false.
    bool end(const QVSyncElemList* list);

private:
    struct Seen {
        const QVSyncElemList* list;
        QVSyncElemList::State state;
        quint64 hubEdits;
    };
    std::optional<Seen> seen_;
};
