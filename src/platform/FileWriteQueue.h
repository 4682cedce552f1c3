#pragma once

#include <QByteArray>
#include <QString>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

namespace platform {

// A thread that writes the files handed to it (writeFileAtomically), in the
// order they were handed over; a file handed over again before its turn keeps
// its place with the newer bytes. Destroying the queue writes what is left.
class FileWriteQueue {
public:
    FileWriteQueue();
    ~FileWriteQueue();
    FileWriteQueue(const FileWriteQueue&) = delete;
    FileWriteQueue& operator=(const FileWriteQueue&) = delete;

    // The program's queue, from setShared(true) until setShared(false)
    // (which writes what is left first); null otherwise, and then a caller
    // writes its file itself. Main thread only.
    static FileWriteQueue* shared();
    static void setShared(bool on);

    void post(const QString& path, QByteArray bytes);

    // Waits until nothing is queued or being written (path: for that file),
    // so a read that follows sees the last bytes handed over.
    void wait(const QString& path = QString());

    // Whether the last write of path failed (until it is handed over again).
    bool failed(const QString& path);

private:
    void run();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<std::pair<QString, QByteArray>> m_queue;
    std::set<QString> m_failed;
    QString m_writing;
    bool m_stop = false;
    std::thread m_thread; // last: it starts once the rest is there
};

} // namespace platform
