#pragma once

#include <QString>

class MFDevice;

// What every organizer-kit job does with a phone's item list at its end.
namespace kitjobstate {

// The list of the property is clean and written, with its sync state; false
// (with *why) when the sync state could not be written.
bool saveNewState(MFDevice* device, int property, QString* why = nullptr);
// The data manager hears that the property's items changed.
void notifyArchiveChanged(MFDevice* device, int property);
// The data manager hears that the job failed: a list emptied for a reload
// gets its items back.
void notifyUpdateFailed(MFDevice* device, int property, int code);

} // namespace kitjobstate
