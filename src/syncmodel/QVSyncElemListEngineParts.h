#pragma once

#include "syncmodel/QVSyncElemList.h"
#include "syncmodel/QVSyncEngineElem.h"

// Helpers the item list's engine side shares between its files.
namespace syncelemlist {

// The lists whose items are the hub's events or tasks.
inline bool engineIsCalendarProperty(int property)
{
    return property == 1 || property == 5 || property == 6;
}

inline QVSyncEngineElem* engineElem(const QVSyncElemList::Elem& elem)
{
    return dynamic_cast<QVSyncEngineElem*>(elem.get());
}

} // namespace syncelemlist
