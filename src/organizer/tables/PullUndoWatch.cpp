/*
 * Keeps a list's address, state and edit count at begin and compares them at end.
 */
#include "organizer/tables/PullUndoWatch.h"

void PullUndoWatch::begin(const QVSyncElemList* list)
{
    if (!seen_ && list)
        seen_ = Seen{list, list->getCurrentState(), list->hubEdits()};
}

bool PullUndoWatch::end(const QVSyncElemList* list)
{
    if (!seen_)
        return false;
    const Seen seen = std::move(*seen_);
    // A moved-from optional stays engaged and would block the next begin.
    seen_.reset();
    return !list || list != seen.list || list->hubEdits() != seen.hubEdits || !(list->getCurrentState() == seen.state);
}
