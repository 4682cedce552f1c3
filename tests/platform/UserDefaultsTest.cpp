/*
 * Exercises a settings store that puts a domain's own values over registered defaults and saves
 * only the former, in one property list file per domain. setObject and remove change the values in
 * memory, synchronize saves them, and reload or a new object for the same domain reads them back.
 * The later tests turn on a shared write queue; there synchronize can return true before the file
 * is written, so they wait for the queue before they look at the disk.
 */
#include "platform/UserDefaults.h"

#include "platform/Bundle.h"
#include "platform/FileIO.h"
#include "platform/FileWriteQueue.h"
#include "platform/Paths.h"
#include "platform/PropertyList.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPoint>
#include <QTimeZone>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

using platform::UserDefaults;

namespace {
// Each test its own domain, so tests do not see each other's files.
QString domainFor(const char* test)
{
    // Several tests count on their file being absent at the start, so a name must not be used by
    // two tests, and the config home must not carry files over from an earlier run.
    return QStringLiteral("com.marvesto.test.") + QLatin1String(test);
}
} // namespace

TEST(UserDefaults, FileLivesUnderTheConfigHome)
{
    UserDefaults defaults(domainFor("Place"));
    EXPECT_EQ(defaults.filePath(),
              platform::paths::configHome() + QStringLiteral("/MarvestoLG/com.marvesto.test.Place.plist"));
    EXPECT_EQ(UserDefaults::standard().filePath(),
              platform::paths::configHome() + QStringLiteral("/MarvestoLG/") + platform::bundle::mainBundleIdentifier()
                  + QStringLiteral(".plist"));
    // The standard defaults are one shared object, not a new one for each call.
    EXPECT_EQ(&UserDefaults::standard(), &UserDefaults::standard());
}

// A lookup tries the domain's own value first and then the registered one. Count reads 5, then 9
// once set, and 5 again after the removal, because remove touches only the domain's own value.
TEST(UserDefaults, RegisteredDefaultsUnderThePersistentDomain)
{
    UserDefaults defaults(domainFor("Registered"));
    defaults.registerDefaults({{QStringLiteral("Count"), 5}, {QStringLiteral("Name"), QStringLiteral("KG800")}});
    EXPECT_TRUE(defaults.contains(QStringLiteral("Count")));
    EXPECT_EQ(defaults.integer(QStringLiteral("Count")), 5);
    defaults.setObject(QStringLiteral("Count"), 9);
    EXPECT_EQ(defaults.integer(QStringLiteral("Count")), 9);
    defaults.remove(QStringLiteral("Count"));
    EXPECT_EQ(defaults.integer(QStringLiteral("Count")), 5);   // the registered value again
    defaults.setObject(QStringLiteral("Name"), QStringLiteral("Other"));
    defaults.setObject(QStringLiteral("Name"), QVariant());   // invalid removes
    EXPECT_EQ(defaults.string(QStringLiteral("Name")), QStringLiteral("KG800"));
    EXPECT_FALSE(defaults.contains(QStringLiteral("Missing")));
    EXPECT_FALSE(defaults.object(QStringLiteral("Missing")).isValid());
    // Both values set above have been removed again, and registered values do not count as part of
    // the domain.
    EXPECT_TRUE(defaults.persistentDomain().isEmpty());
    // Registering again adds and replaces registered values only.
    defaults.registerDefaults({{QStringLiteral("Count"), 6}});
    EXPECT_EQ(defaults.integer(QStringLiteral("Count")), 6);
    EXPECT_EQ(defaults.string(QStringLiteral("Name")), QStringLiteral("KG800"));
}

TEST(UserDefaults, TypedGetters)
{
    UserDefaults defaults(domainFor("Typed"));
    // Serves several getters: integer reads the leading digits as 42, string returns the text
    // unchanged, and boolValue takes it as true.
    defaults.setObject(QStringLiteral("Str"), QStringLiteral("42abc"));
    defaults.setObject(QStringLiteral("Yes"), QStringLiteral("YES"));
    defaults.setObject(QStringLiteral("Num"), 3.75);
    defaults.setObject(QStringLiteral("Flag"), true);
    defaults.setObject(QStringLiteral("List"), QVariantList{1, 2});
    defaults.setObject(QStringLiteral("Map"), QVariantMap{{QStringLiteral("k"), QStringLiteral("v")}});
    EXPECT_EQ(defaults.integer(QStringLiteral("Str")), 42);
    EXPECT_EQ(defaults.string(QStringLiteral("Str")), QStringLiteral("42abc"));
    EXPECT_TRUE(defaults.boolValue(QStringLiteral("Yes")));
    EXPECT_TRUE(defaults.boolValue(QStringLiteral("Str")));
    // The fraction is cut off; rounding would give 4.
    EXPECT_EQ(defaults.integer(QStringLiteral("Num")), 3);
    EXPECT_DOUBLE_EQ(defaults.doubleValue(QStringLiteral("Num")), 3.75);
    EXPECT_EQ(defaults.string(QStringLiteral("Num")), QString());   // strings only
    EXPECT_TRUE(defaults.boolValue(QStringLiteral("Flag")));
    EXPECT_EQ(defaults.integer(QStringLiteral("Flag")), 1);
    EXPECT_EQ(defaults.array(QStringLiteral("List")).size(), 2);
    // Asking for the wrong kind of container gives an empty one, not a conversion.
    EXPECT_TRUE(defaults.array(QStringLiteral("Map")).isEmpty());
    EXPECT_EQ(defaults.dictionary(QStringLiteral("Map")).value("k"), QVariant(QStringLiteral("v")));
    EXPECT_TRUE(defaults.dictionary(QStringLiteral("List")).isEmpty());
    EXPECT_FALSE(defaults.boolValue(QStringLiteral("Missing")));
    EXPECT_EQ(defaults.integer(QStringLiteral("Missing")), 0);
    EXPECT_EQ(defaults.doubleValue(QStringLiteral("Missing")), 0.0);
}

TEST(UserDefaults, SynchronizePersistsAndReloadReads)
{
    // A whole second in UTC, so the comparison after reloading does not depend on fractions or on
    // the local time zone.
    const QDateTime when(QDate(2009, 3, 14), QTime(12, 0, 0), Qt::UTC);
    {
        UserDefaults defaults(domainFor("Persist"));
        EXPECT_TRUE(defaults.synchronize());                    // nothing changed: nothing written
        EXPECT_FALSE(QFile::exists(defaults.filePath()));
        defaults.registerDefaults({{QStringLiteral("Registered"), 1}});
        defaults.setObject(QStringLiteral("Name"), QStringLiteral("K\u00E9"));
        defaults.setObject(QStringLiteral("When"), when);
        // The length is given because the data begins with a zero byte, at which a plain literal
        // would end.
        defaults.setObject(QStringLiteral("Blob"), QByteArray("\x00\x01", 2));
        defaults.setObject(QStringLiteral("Devices"), QVariantList{QVariantMap{{QStringLiteral("Id"), 7}}});
        ASSERT_TRUE(defaults.synchronize());
        EXPECT_TRUE(QFile::exists(defaults.filePath()));
    }
    // A second object for the same domain, made after the first is gone, so what it knows must
    // have come from the file.
    UserDefaults again(domainFor("Persist"));
    EXPECT_EQ(again.string(QStringLiteral("Name")), QStringLiteral("K\u00E9"));
    EXPECT_EQ(again.object(QStringLiteral("When")).toDateTime(), when);
    EXPECT_EQ(again.object(QStringLiteral("Blob")).toByteArray(), QByteArray("\x00\x01", 2));
    // Compared as a number, so the test does not depend on which integer type the reader chooses.
    EXPECT_EQ(again.array(QStringLiteral("Devices")).value(0).toMap().value("Id").toLongLong(), 7);
    EXPECT_FALSE(again.contains(QStringLiteral("Registered")));   // registered values are not saved
    // Name, When, Blob and Devices; the registered value is the one left out.
    EXPECT_EQ(again.persistentDomain().size(), 4);

    // Unsaved changes go away on reload.
    again.setObject(QStringLiteral("Name"), QStringLiteral("unsaved"));
    again.reload();
    EXPECT_EQ(again.string(QStringLiteral("Name")), QStringLiteral("K\u00E9"));

    // A removal is saved too.
    again.remove(QStringLiteral("Blob"));
    ASSERT_TRUE(again.synchronize());
    again.reload();
    EXPECT_FALSE(again.contains(QStringLiteral("Blob")));
}

TEST(UserDefaults, ValuesThatAreNotPropertyListValuesAreRefused)
{
    UserDefaults defaults(domainFor("Refused"));
    // A QPoint has no property list form. It is turned away when set, so it cannot make the later
    // synchronize fail.
    defaults.setObject(QStringLiteral("Point"), QPoint(1, 2));
    EXPECT_FALSE(defaults.contains(QStringLiteral("Point")));
    EXPECT_TRUE(defaults.synchronize());
}

TEST(UserDefaults, UnreadableFileIsSetAsideAndReplaced)
{
    // Used only to learn the path. The object under test is made further down, after the broken
    // file is in place.
    UserDefaults probe(domainFor("Broken"));
    const QString path = probe.filePath();
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The document stops inside the dictionary, so it cannot be parsed.
    file.write("<?xml version=\"1.0\"?><plist><dict><key>a</key>");
    file.close();
    UserDefaults defaults(domainFor("Broken"));
    EXPECT_TRUE(defaults.persistentDomain().isEmpty());
    // The old content is kept under another name, since the next synchronize puts a new file at
    // the original path.
    EXPECT_TRUE(QFile::exists(path + QStringLiteral(".unreadable")));
    defaults.setObject(QStringLiteral("a"), 1);
    ASSERT_TRUE(defaults.synchronize());
    EXPECT_EQ(platform::plist::readFile(path).toMap().value("a").toLongLong(), 1);
}

TEST(UserDefaults, SynchronizeFailureIsReported)
{
    UserDefaults defaults(domainFor("Blocked"));
    // A folder where the file should go makes the write fail.
    ASSERT_TRUE(QDir().mkpath(defaults.filePath()));
    defaults.setObject(QStringLiteral("a"), 1);
    EXPECT_FALSE(defaults.synchronize());
    // With the folder gone the same path can be written. No value is set in between, so the second
    // synchronize writes only if the failed one left the change marked as unsaved.
    QDir(defaults.filePath()).removeRecursively();
    EXPECT_TRUE(defaults.synchronize());   // still dirty, so it writes now
    EXPECT_TRUE(QFileInfo(defaults.filePath()).isFile());
}

namespace {
// Writes in background for one test.
struct BackgroundWrites {
    BackgroundWrites() { platform::FileWriteQueue::setShared(true); }
    // Being a destructor, this also runs when an ASSERT leaves the test early, so neither the
    // shared queue nor the observer carries over into the next test.
    ~BackgroundWrites()
    {
        platform::FileWriteQueue::setShared(false);
        platform::setFlushObserver({});
    }
};
} // namespace

TEST(UserDefaults, BackgroundWritesLeaveTheCallingThreadAndKeepTheLatest)
{
    BackgroundWrites background;
    UserDefaults defaults(domainFor("Background"));
    const QString path = defaults.filePath();
    std::mutex mutex;
    std::vector<std::thread::id> flushedOn;
    // The observer is called on the thread that flushes the file, so it records that thread's id,
    // under a lock because the list is read on the test's thread. Flushes of other files are
    // ignored.
    platform::setFlushObserver([&](const QString& flushed) {
        if (flushed != path)
            return;
        const std::lock_guard<std::mutex> lock(mutex);
        flushedOn.push_back(std::this_thread::get_id());
    });
    defaults.setObject(QStringLiteral("Count"), 1);
    EXPECT_TRUE(defaults.synchronize());
    defaults.setObject(QStringLiteral("Count"), 2);
    EXPECT_TRUE(defaults.synchronize());
    // The file is read directly below, without going through UserDefaults, so the queue must be
    // empty first.
    platform::FileWriteQueue::shared()->wait();
    EXPECT_EQ(platform::plist::readFile(path).toMap().value("Count").toLongLong(), 2);
    const std::lock_guard<std::mutex> lock(mutex);
    // At least one flush is required, not two: the test leaves open whether the two saves are
    // written separately, as long as the file ends with the value 2.
    ASSERT_FALSE(flushedOn.empty());
    for (const std::thread::id& thread : flushedOn)
        EXPECT_NE(thread, std::this_thread::get_id());
}

TEST(UserDefaults, ReloadWaitsForTheWriteUnderWay)
{
    BackgroundWrites background;
    UserDefaults defaults(domainFor("Pending"));
    const QString path = defaults.filePath();
    // The writer stops at its flush until a helper lets it go on, so a read
    // that did not wait would find no file yet.
    std::mutex mutex;
    std::condition_variable released;
    bool go = false;
    platform::setFlushObserver([&](const QString& flushed) {
        if (flushed != path)
            return;
        // The condition variable has to release the lock while it waits, or the helper could never
        // set go.
        std::unique_lock<std::mutex> lock(mutex);
        released.wait(lock, [&] { return go; });
    });
    std::thread helper([&] {
        // The pause gives the read below time to begin while the writer is still held at its
        // flush.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const std::lock_guard<std::mutex> lock(mutex);
        go = true;
        released.notify_all();
    });
    defaults.setObject(QStringLiteral("Name"), QStringLiteral("KG800"));
    EXPECT_TRUE(defaults.synchronize());
    UserDefaults again(domainFor("Pending"));
    EXPECT_EQ(again.string(QStringLiteral("Name")), QStringLiteral("KG800"));
    // Joined only after the read. Joined earlier, the writer would already have been let go, and
    // the test would no longer show that reading waits for it.
    helper.join();
}

TEST(UserDefaults, BackgroundWriteThatFailedIsMadeAgain)
{
    BackgroundWrites background;
    UserDefaults defaults(domainFor("BlockedLater"));
    // A folder at the file's path makes the queued write fail, yet the first synchronize returns
    // true because the failure is not known at that point.
    ASSERT_TRUE(QDir().mkpath(defaults.filePath()));
    defaults.setObject(QStringLiteral("a"), 1);
    EXPECT_TRUE(defaults.synchronize());
    platform::FileWriteQueue::shared()->wait();
    // The folder is still there, which confirms that the background write did not succeed.
    EXPECT_TRUE(QFileInfo(defaults.filePath()).isDir());
    QDir(defaults.filePath()).removeRecursively();
    EXPECT_TRUE(defaults.synchronize()); // nothing changed since, but the file was not written
    platform::FileWriteQueue::shared()->wait();
    EXPECT_EQ(platform::plist::readFile(defaults.filePath()).toMap().value("a").toLongLong(), 1);
}
