#pragma once

#include <QStringList>

// The one-time costs of the first window's build that need no widget: the
// session bus connection (the accessibility bridge waits for it), the
// interface loader's and the image formats' plugins, the font database, the
// main window's pictures and the sync hub's store. Run on a worker thread
// before that build, so the GUI thread finds them ready instead of paying for
// them between two of its turns.
namespace programwarmup {

struct Inputs {
    // The folders the interface loader and Qt's image reader look for
    // their plugins in.
    QStringList pluginFolders;
};

// On the GUI thread: what run() needs from the application object.
Inputs gather();

// On a worker thread; touches no widget.
void run(const Inputs& inputs);

// On a worker thread, once the first window has shown: the pictures a phone
// window and its teach-in sheet draw as they are first built, so the turns
// that build them find them made. The thread runs at a low priority.
void makePhoneWindowPictures();

} // namespace programwarmup
