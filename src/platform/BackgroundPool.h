#pragma once

#include <functional>

class QThreadPool;

namespace platform {

// The pool for the program's own background work (file copies, thumbnails,
// freeing large values). Not Qt's global pool: Qt's raster engine splits a
// large fill or scale across that one and waits for the pieces, so a
// window's painting would queue behind a copy of a whole archive. Its
// threads end with the application object.
QThreadPool& backgroundPool();

// Runs work on the background pool, as a background thread (below).
void startInBackground(std::function<void()> work);

// Tells the scheduler that the calling thread does background work, as
// opposed to answering the user: at the same share of the processors, it no
// longer takes the processor from a thread it wakes (the GUI thread handing
// it work) and waits for a free one instead. Called on the thread itself.
void runAsBackgroundThread();

} // namespace platform
