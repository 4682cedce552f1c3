/*
 * Checks how files are written and in what order they reach the disk. Atomic writes must replace
 * the whole content or leave the target as it was, with a message saying why. The later tests mark
 * a file to be flushed before the next flush and record the real order through an observer, first
 * with the flushes made on demand, then with background flushing on. The observer is global to the
 * process, so each test that sets it also removes it.
 */
#include "platform/FileIO.h"

#include "HangGuard.h"
#include "TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {
QByteArray contents(const QString& path)
{
    // An unreadable file gives a marker text, so it cannot be mistaken for an empty one, which the
    // tests also expect.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}
} // namespace

TEST(FileIO, WritesAndReplacesAtomically)
{
    // Neither a nor b is created here: the first write has to make the missing folders.
    const QString folder = testing_support::testHome() + QStringLiteral("/fileio/a/b");
    const QString path = folder + QStringLiteral("/file.txt");
    QString error;
    ASSERT_TRUE(platform::writeFileAtomically(path, "first", &error)) << error.toStdString();
    EXPECT_EQ(contents(path), QByteArray("first"));
    ASSERT_TRUE(platform::writeFileAtomically(path, "second, longer", &error)) << error.toStdString();
    EXPECT_EQ(contents(path), QByteArray("second, longer"));
    ASSERT_TRUE(platform::writeFileAtomically(path, QByteArray(), &error));
    EXPECT_EQ(contents(path), QByteArray());
    // Given in pieces, private or not.
    for (const platform::FileAccess access : {platform::FileAccess::ByPlace, platform::FileAccess::Private}) {
        // The pieces are joined in order with nothing between them, and an empty piece adds
        // nothing: "one ", "" and "two" give "one two".
        ASSERT_TRUE(platform::writeFileAtomically(path, {"one ", "", "two"}, &error, access)) << error.toStdString();
        EXPECT_EQ(contents(path), QByteArray("one two"));
    }
    // No temporary file stays behind.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList{QStringLiteral("file.txt")});
}

TEST(FileIO, FailuresAreReportedAndLeaveTheTargetAlone)
{
    const QString folder = testing_support::testHome() + QStringLiteral("/fileio-fail");
    ASSERT_TRUE(QDir().mkpath(folder));
    QString error;
    // The target is a folder.
    EXPECT_FALSE(platform::writeFileAtomically(folder, "x", &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(QFileInfo(folder).isDir());
    // A parent is a file.
    const QString file = folder + QStringLiteral("/plain");
    ASSERT_TRUE(platform::writeFileAtomically(file, "keep"));
    // Cleared before each further failure, so that the message checked next comes from that call.
    error.clear();
    EXPECT_FALSE(platform::writeFileAtomically(file + QStringLiteral("/child"), "x", &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(contents(file), QByteArray("keep"));
    error.clear();
    EXPECT_FALSE(platform::writeFileAtomically(QString(), "x", &error));
    EXPECT_FALSE(error.isEmpty());
    // The error pointer is optional, also on the failing path.
    EXPECT_FALSE(platform::writeFileAtomically(QString(), "x"));   // without an error pointer
}

// A file marked for a flush reaches the disk before anything flushed after
// it, once; one gone by then is skipped, one that cannot be flushed holds
// back what depends on it.
TEST(FileIO, MarkedFilesAreFlushedBeforeTheNextFlush)
{
    const QString folder = testing_support::testHome() + QStringLiteral("/fileio-marked");
    const QString log = folder + QStringLiteral("/store-wal");
    const QString state = folder + QStringLiteral("/state");
    ASSERT_TRUE(platform::writeFileUnflushed(log, "frames"));
    QStringList flushes;
    platform::setFlushObserver([&flushes](const QString& path) { flushes.append(QFileInfo(path).fileName()); });
    // Removes the observer even when an ASSERT leaves the test early. Declared after the list, it
    // is destroyed first, so the observer never outlives the list it appends to.
    struct EndObserver {
        ~EndObserver() { platform::setFlushObserver({}); }
    } endObserver;

    platform::flushBeforeNextFlush(log);
    ASSERT_TRUE(platform::writeFileAtomically(state, "one"));
    ASSERT_TRUE(platform::flushFolder(folder));
    // The marked log comes before the state file though only the state was written, and the folder
    // comes last, from its own flush.
    EXPECT_EQ(flushes, QStringList({"store-wal", "state", "fileio-marked"}));

    flushes.clear();
    // This path was never created, so its mark is passed over without an error. The log does not
    // appear again either, as its mark was used up by the flush above.
    platform::flushBeforeNextFlush(folder + QStringLiteral("/folded-and-removed-wal"));
    ASSERT_TRUE(platform::flushFile(state));
    EXPECT_EQ(flushes, QStringList({"state"}));

    // The parent of this path is a regular file, so the path cannot be opened for a reason other
    // than being gone.
    const QString unreachable = state + QStringLiteral("/under-a-file-wal");
    platform::flushBeforeNextFlush(unreachable);
    QString error;
    EXPECT_FALSE(platform::writeFileAtomically(state, "two", &error));
    EXPECT_TRUE(error.contains(unreachable)) << error.toStdString();
    EXPECT_EQ(contents(state), QByteArray("one"));
    // The failed write has not dropped the mark: it goes on failing flushes until the path can be
    // dealt with.
    EXPECT_FALSE(platform::flushMarkedFiles());
    // Once it can be (here: it is gone), the marks clear.
    ASSERT_TRUE(QFile::remove(state));
    // With the state file removed, the marked path is merely absent and is skipped like the one
    // above, which lets the next write through.
    EXPECT_TRUE(platform::flushMarkedFiles());
    EXPECT_TRUE(platform::writeFileAtomically(state, "two"));
}

// In the background a marked file is flushed without waiting for the next
// flush, and a flush right after still comes after it.
TEST(FileIO, MarkedFilesFlushedInTheBackgroundKeepTheirOrder)
{
    const QString folder = testing_support::testHome() + QStringLiteral("/fileio-background");
    const QString log = folder + QStringLiteral("/store-wal");
    const QString state = folder + QStringLiteral("/state");
    ASSERT_TRUE(platform::writeFileUnflushed(log, "frames"));
    // Guards the list, which the observer may append to from the background while the test reads
    // it.
    std::mutex mutex;
    std::condition_variable flushedOne;
    QStringList flushes;
    platform::setFlushObserver([&](const QString& path) {
        const std::lock_guard<std::mutex> lock(mutex);
        flushes.append(QFileInfo(path).fileName());
        flushedOne.notify_all();
    });
    platform::flushMarkedFilesInBackground(true);
    // Background flushing ends before the observer is removed. Declared after the mutex, the
    // condition and the list, this runs before they are destroyed, on an early return too.
    struct End {
        ~End()
        {
            platform::flushMarkedFilesInBackground(false);
            platform::setFlushObserver({});
        }
    } end;

    platform::flushBeforeNextFlush(log);
    {
        std::unique_lock<std::mutex> lock(mutex);
        // The predicate also covers a flush that came before the wait began, and the time limit
        // turns a missing flush into a failure instead of a hang.
        ASSERT_TRUE(flushedOne.wait_for(lock, std::chrono::milliseconds(testing_support::kHangGuardMs), [&] { return !flushes.isEmpty(); }))
            << "the marked file was not flushed in the background";
        EXPECT_EQ(flushes, QStringList({"store-wal"}));
        flushes.clear();
    }
    // Repeated because the background flush and the write race for the mark, and either may get to
    // the log first.
    for (int round = 0; round < 20; ++round) {
        platform::flushBeforeNextFlush(log);
        ASSERT_TRUE(platform::writeFileAtomically(state, QByteArray::number(round)));
        const std::lock_guard<std::mutex> lock(mutex);
        // Whichever side flushed the log, it must lead the list and the state must end it.
        ASSERT_EQ(flushes.indexOf(QStringLiteral("store-wal")), 0) << flushes.join(u' ').toStdString();
        ASSERT_EQ(flushes.last(), QStringLiteral("state")) << flushes.join(u' ').toStdString();
        // Emptied under the lock, so the next round judges only its own flushes.
        flushes.clear();
    }
}
