#pragma once

#include "StoreEntities.h"
#include "SyncEngineFixture.h"
#include "HangGuard.h"
#include "VirtualTime.h"
#include "desktopstore/DesktopStore.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QThread>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>

#include <sys/stat.h>

namespace desktopstore_test {

// A hub with a phone client that syncs every entity of the store and has
// synced once, and a desktop store on a folder of its own.
class DesktopStoreFixture : public syncengine_test::SyncEngineFixture {
protected:
    void SetUp() override
    {
        SyncEngineFixture::SetUp();
        phone = registerClient(QStringLiteral("phone"), kStoreEntities);
        sync(phone, {}, {}, kStoreEntities);
        store = std::make_unique<desktopstore::DesktopStore>(manager(), root());
    }

    QString root() const { return folder() + QStringLiteral("/vdir"); }
    QString contactFile(const QString& name) const { return root() + QStringLiteral("/contacts/") + name; }
    // Writes text elsewhere and renames it over the file at path, as editors do.
    void editorWrite(const QString& path, const QByteArray& text)
    {
        const QString elsewhere = folder() + QStringLiteral("/edit.tmp");
        QFile file(elsewhere);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        file.close();
        ASSERT_EQ(std::rename(QFile::encodeName(elsewhere).constData(), QFile::encodeName(path).constData()), 0);
    }
    // A file's bytes; none for a file that cannot be read.
    static QByteArray contents(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Writes text to the file at path, making its folder.
    static void writeFile(const QString& path, const QByteArray& text)
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    }
    // The records the hub holds, per entity, as a client that replaces all
    // of them pulls them.
    QMap<QString, int> hubRecords()
    {
        auto reader = manager().clientWithIdentifier(QStringLiteral("reader"));
        if (!reader)
            reader = registerClient(QStringLiteral("reader"), kStoreEntities);
        reader->setShouldReplaceClientRecords(true, kStoreEntities);
        QMap<QString, int> perEntity;
        for (const platform::SyncChange& c : sync(reader, {}, {}, kStoreEntities).changes)
            ++perEntity[c.record().value(platform::ISyncRecordEntityNameKey).toString()];
        return perEntity;
    }
    // The hub's clock, which stands still in virtual time, catches up with
    // the files' times, as it runs along with them in the program, and a few
    // seconds more: the files the next session writes are older than its end.
    static void catchUpWithTheFiles()
    {
        const qint64 behind =
            QDateTime::currentMSecsSinceEpoch() - platform::Clock::instance().currentDateTime().toMSecsSinceEpoch();
        platform::Clock::instance().advance(std::max<qint64>(behind, 0) / 1000.0 + 5.0);
    }
    // The files below the root that are not hidden (those nameFilters match,
    // when given), by path relative to the root, with their contents.
    QMap<QString, QByteArray> itemFiles(const QStringList& nameFilters = {}) const
    {
        QMap<QString, QByteArray> found;
        QDirIterator it(root(), nameFilters, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QFile file(path);
            if (!it.fileName().startsWith(QLatin1Char('.')) && file.open(QIODevice::ReadOnly))
                found.insert(QDir(root()).relativeFilePath(path), file.readAll());
        }
        return found;
    }
    // One sync of the desktop store; whether it ended well.
    bool syncDesktop()
    {
        bool finished = false;
        bool ended = false;
        store->synchronize([&](bool ok) {
            finished = ok;
            ended = true;
        });
        return testing_support::runUntil([&] { return ended; }) && finished;
    }
    // One sync of the phone client over every entity of the store.
    syncengine_test::Pulled syncPhone(const std::function<void(platform::ISyncSession&)>& fn = {})
    {
        return sync(phone, fn, {}, kStoreEntities);
    }

    std::shared_ptr<platform::ISyncClient> phone;
    std::unique_ptr<desktopstore::DesktopStore> store;
};

// Turns the event loop for ms of real time while Clock time stands still, so
// only the folder watch can start a session.
inline void turnRealEventsFor(int ms)
{
    QElapsedTimer elapsed;
    elapsed.start();
    while (elapsed.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
}

// Turns the event loop in real time, Clock time standing still, until done
// holds; false when it still does not by the hang guard.
inline bool turnRealEventsUntil(const std::function<bool()>& done)
{
    const QDeadlineTimer hung(testing_support::kHangGuardMs);
    while (!done()) {
        if (hung.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return true;
}

// The inode of the file at path, 0 when there is none.
inline ino_t inodeOf(const QString& path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
}

} // namespace desktopstore_test
