// What the desktop store benchmarks share: the simple vCard of an address
// book (one number and one e-mail) and one step of a store, run to its end.
#pragma once

#include "desktopstore/DesktopStore.h"
#include "platform/RunLoop.h"

#include <QByteArray>
#include <QString>

namespace benchstore {

// Card i, with a TITLE line when title is neither null nor empty.
inline QByteArray card(int i, const char* title = nullptr)
{
    QByteArray text = QStringLiteral("BEGIN:VCARD\r\nVERSION:3.0\r\nUID:card%1\r\nN:Last%1;First%1;;;\r\n"
                                     "FN:First%1 Last%1\r\nTEL;TYPE=CELL:+49170%1\r\n"
                                     "EMAIL;TYPE=INTERNET:first%1@example.org\r\n")
                          .arg(i)
                          .toUtf8();
    if (title && *title)
        text += QByteArray("TITLE:") + title + "\r\n";
    return text + "END:VCARD\r\n";
}

// One session of the store, the event loop run until it ended: whether it finished.
inline bool step(desktopstore::DesktopStore& store)
{
    bool ended = false;
    bool finished = false;
    store.synchronize([&](bool ok) {
        ended = true;
        finished = ok;
    });
    platform::runloop::waitUntil([&] { return ended; }, 0.05, 100000);
    return finished;
}

} // namespace benchstore
