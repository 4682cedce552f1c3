/*
 * Saves files on a thread of its own, so the caller of post() goes on without waiting for the
 * disk. One mutex guards the queue, the path being written and the failed paths; run() lets go of
 * it for the write itself. The destructor sets the stop flag and joins, and run() returns only
 * once the queue is empty.
 */
#include "platform/FileWriteQueue.h"

#include "platform/FileIO.h"
#include "platform/PlatformLog.h"

#include <algorithm>
#include <memory>

namespace platform {

namespace {

std::unique_ptr<FileWriteQueue>& sharedQueue()
{
    static std::unique_ptr<FileWriteQueue> queue;
    return queue;
}

} // namespace

FileWriteQueue::FileWriteQueue() : m_thread([this] { run(); }) { }

FileWriteQueue::~FileWriteQueue()
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

FileWriteQueue* FileWriteQueue::shared()
{
    return sharedQueue().get();
}

void FileWriteQueue::setShared(bool on)
{
    std::unique_ptr<FileWriteQueue>& queue = sharedQueue();
    if (on && !queue)
        queue = std::make_unique<FileWriteQueue>();
    else if (!on)
        queue.reset();
}

void FileWriteQueue::post(const QString& path, QByteArray bytes)
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_failed.erase(path);
        // A path whose write is under way has already left the queue, so handing it over again
        // then adds a new entry and a second write follows.
        auto queued = std::find_if(m_queue.begin(), m_queue.end(), [&](const auto& e) { return e.first == path; });
        if (queued != m_queue.end())
            queued->second = std::move(bytes);
        else
            m_queue.emplace_back(path, std::move(bytes));
    }
    m_wake.notify_one();
}

void FileWriteQueue::wait(const QString& path)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_idle.wait(lock, [&] {
        // clear() leaves m_writing null, which stands for no write under way; the queue alone is
        // already empty while its last file is still being written.
        if (path.isEmpty())
            return m_queue.empty() && m_writing.isNull();
        return m_writing != path
            && std::none_of(m_queue.begin(), m_queue.end(), [&](const auto& e) { return e.first == path; });
    });
}

bool FileWriteQueue::failed(const QString& path)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_failed.count(path) > 0;
}

void FileWriteQueue::run()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return !m_queue.empty() || m_stop; });
        if (m_queue.empty())
            return; // stopping with nothing left
        auto [path, bytes] = std::move(m_queue.front());
        m_queue.pop_front();
        // Set before the lock is released, so wait() cannot find the file neither queued nor being
        // written.
        m_writing = path;
        lock.unlock();
        QString error;
        const bool written = writeFileAtomically(path, bytes, &error);
        if (!written)
            qCWarning(lcPlatform, "Cannot save %s: %s", qPrintable(path), qPrintable(error));
        lock.lock();
        if (!written)
            m_failed.insert(path);
        m_writing.clear();
        m_idle.notify_all();
    }
}

} // namespace platform
