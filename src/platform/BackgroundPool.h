#pragma once

class QThreadPool;

namespace platform {

// The pool for the program's own background work (file copies, thumbnails,
// freeing large values). Not Qt's global pool: Qt's raster engine splits a
// large fill or scale across that one and waits for the pieces, so a
// window's painting would queue behind a copy of a whole archive. Its
// threads end with the application object.
QThreadPool& backgroundPool();

} // namespace platform
