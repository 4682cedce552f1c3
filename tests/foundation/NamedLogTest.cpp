/*
 * Opens named logs, writes to them through the Qt and the C forms, and reads the files back from
 * the state folder. A name, once opened, remains open for the rest of the process, and only its
 * first opening moves the former file to "-last". The tests therefore either take a fresh random
 * name, remove the file before counting lines, or depend on a name that nothing else opens. The
 * last test reaches the same functions from a library loaded at run time.
 */
#include "BuildPaths.h"
#include "foundation/NamedLog.h"
#include "foundation/QVFileLog.h"

#include "platform/Exception.h"
#include "platform/Paths.h"
#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUuid>

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/stat.h>
#include <thread>
#include <vector>

using testing_support::writeFile;

namespace {

QString logsFolder()
{
    return platform::paths::stateHome() + QStringLiteral("/MarvestoLG/Logs");
}

// The name may hold a slash, in which case the file lies in a folder below the logs folder.
QString logFile(const QString& name)
{
    return logsFolder() + QLatin1Char('/') + name + QStringLiteral(".log");
}

// A file that cannot be opened gives the same empty text as an empty file, so tests that care
// about the difference ask whether the file exists.
QString readText(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

} // namespace

TEST(NamedLog, LogsLiveInTheStateFolder)
{
    EXPECT_EQ(QVPathForLogFile(QStringLiteral("x.log")), logsFolder() + QStringLiteral("/x.log"));
}

TEST(NamedLog, LineIsTimeStampColonMessage)
{
    ASSERT_TRUE(QVLogCreateAndOpen(QStringLiteral("LineFormat")));
    // Removed after opening, so that the file holds only the lines below even if the name was
    // already open. The next write makes the file again.
    QFile::remove(logFile(QStringLiteral("LineFormat")));
    QVLogToNamedLog(QStringLiteral("LineFormat"), QStringLiteral("hello wörld"));
    QVLogNoTime(QStringLiteral("LineFormat"), QStringLiteral("plain"));

    const QStringList lines = readText(logFile(QStringLiteral("LineFormat"))).split(QLatin1Char('\n'));
    // Two lines and the empty piece after the last newline.
    ASSERT_EQ(lines.size(), 3);
    // The stamp goes down to milliseconds, and the letter outside ASCII shows that the text is
    // written as UTF-8.
    static const QRegularExpression stamped(QStringLiteral("^\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}\\.\\d{3}: hello wörld$"));
    EXPECT_TRUE(stamped.match(lines[0]).hasMatch()) << lines[0].toStdString();
    EXPECT_EQ(lines[1], QStringLiteral("plain"));
    EXPECT_EQ(lines[2], QString());
}

TEST(NamedLog, UnopenedLogWritesNothingAndFormatsNothing)
{
    int built = 0;
    auto message = [&built] {
        ++built;
        return QStringLiteral("never");
    };
    // The macro must look at the log's state before it evaluates its argument; the counter inside
    // message() shows whether it did. This needs a name that no test in the process opens.
    QVLOG("standard", message());
    QVLogToNamedLog(QStringLiteral("standard"), QStringLiteral("dropped"));
    QVLogToNamedLog("standard", "dropped %s", "too");
    QVLogNoTime(QStringLiteral("standard"), QStringLiteral("dropped"));
    QVLogNamedSetPrivate(QStringLiteral("standard"), true);

    EXPECT_EQ(built, 0);
    EXPECT_FALSE(QVLogIsNamedLogOpen(QStringLiteral("standard")));
    EXPECT_EQ(QVLogIsNamedLogOpen("standard"), 0);
    EXPECT_FALSE(QFileInfo::exists(logFile(QStringLiteral("standard"))));
    // Marking a log private must not create or move a file for one that is not open.
    EXPECT_FALSE(QFileInfo::exists(logFile(QStringLiteral("standard-last"))));
}

TEST(NamedLog, OpenedTwiceRotatesOnce)
{
    // A log stays open for the rest of the process: a name no other test
    // opened, fresh on every run.
    const QString name = QStringLiteral("Rotation-") + QUuid::createUuid().toString(QUuid::Id128);
    const QString last = name + QStringLiteral("-last");
    // Two files as two earlier runs would leave them. Opening moves the newer onto the older, so
    // the text of the run before that is lost.
    writeFile(logFile(name), "previous run\n");
    writeFile(logFile(last), "run before that\n");

    ASSERT_TRUE(QVLogCreateAndOpen(name));
    EXPECT_FALSE(QFileInfo::exists(logFile(name))) << "the current file is made by the first write";
    QVLogNoTime(name, QStringLiteral("this run"));

    // If this opening rotated too, "-last" would hold this run's first line instead of the
    // previous run.
    ASSERT_TRUE(QVLogCreateAndOpen(name));
    QVLogNoTime(name, QStringLiteral("still this run"));

    EXPECT_EQ(readText(logFile(last)), QStringLiteral("previous run\n"));
    EXPECT_EQ(readText(logFile(name)), QStringLiteral("this run\nstill this run\n"));
    QFile::remove(logFile(name));
    QFile::remove(logFile(last));
}

TEST(NamedLog, AFileRemovedBetweenLinesIsMadeAgain)
{
    const QString name = QStringLiteral("Removed-") + QUuid::createUuid().toString(QUuid::Id128);
    ASSERT_TRUE(QVLogCreateAndOpen(name));
    QVLogNoTime(name, QStringLiteral("first"));
    ASSERT_EQ(readText(logFile(name)), QStringLiteral("first\n"));

    ASSERT_TRUE(QFile::remove(logFile(name)));
    // A writer that simply kept its old descriptor would put this line into the removed file,
    // where nobody can read it.
    QVLogNoTime(name, QStringLiteral("second"));
    // The third line must join the second in the new file, so the file is made again once and not
    // for each line.
    QVLogNoTime(name, QStringLiteral("third"));
    EXPECT_EQ(readText(logFile(name)), QStringLiteral("second\nthird\n"));
    QFile::remove(logFile(name));
}

TEST(NamedLog, InvalidNamesAndRelativeFolders)
{
    EXPECT_FALSE(QVLogCreateAndOpen(QString()));
    // The cast picks the C form, since a bare nullptr would fit the QString form as well.
    EXPECT_EQ(QVLogCreateAndOpen(static_cast<const char*>(nullptr)), 0);
    EXPECT_EQ(QVLogIsNamedLogOpen(static_cast<const char*>(nullptr)), 0);
    EXPECT_THROW(QVFileLog::createDirectoryIfNecessary(QStringLiteral("relative/folder")), platform::Exception);
}

TEST(NamedLog, NameWithSlashGetsASubFolder)
{
    ASSERT_TRUE(QVLogCreateAndOpen(QStringLiteral("Sub/Inner")));
    QFile::remove(logFile(QStringLiteral("Sub/Inner")));
    QVLogNoTime(QStringLiteral("Sub/Inner"), QStringLiteral("x"));
    EXPECT_EQ(readText(logsFolder() + QStringLiteral("/Sub/Inner.log")), QStringLiteral("x\n"));
}

TEST(NamedLog, LogsAndTheirFoldersAreTheUsersAlone)
{
    // A umask of 022 would leave new files at 0644 and folders at 0755, so the stricter modes
    // below must come from the log code and not from the user's settings. The destructor restores
    // the old mask even when a check ends the test early.
    struct Umask {
        mode_t saved = ::umask(022);
        ~Umask() { ::umask(saved); }
    } mask;
    // Gives -1 for a path that cannot be read, which equals none of the expected modes. lstat
    // looks at the path itself and does not follow a link.
    const auto modeOf = [](const QString& path) {
        struct stat status { };
        return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? int(status.st_mode & 07777) : -1;
    };
    // The program's state folder as an earlier version left it.
    const QString program = platform::paths::stateHome() + QStringLiteral("/MarvestoLG");
    ASSERT_TRUE(QDir().mkpath(program));
    // Opened up on purpose: the log code has to tighten a folder that already exists, not just the
    // ones it creates.
    ASSERT_EQ(::chmod(QFile::encodeName(program).constData(), 0755), 0);
    const QString sub = QStringLiteral("Private-") + QUuid::createUuid().toString(QUuid::Id128);
    const QString name = sub + QStringLiteral("/Inner");
    ASSERT_TRUE(QVLogCreateAndOpen(name));
    QVLogNoTime(name, QStringLiteral("the user's phone number"));
    EXPECT_EQ(modeOf(logFile(name)), 0600);
    for (const QString& folder : {QString(logsFolder() + QLatin1Char('/') + sub), logsFolder(), program})
        EXPECT_EQ(modeOf(folder), 0700) << folder.toStdString();

    // The log of a run of an earlier version, left open to others, is
    // closed as it becomes the last run's.
    const QString earlier = sub + QStringLiteral("/Earlier");
    writeFile(logFile(earlier), "an earlier run\n");
    ASSERT_EQ(::chmod(QFile::encodeName(logFile(earlier)).constData(), 0644), 0);
    ASSERT_TRUE(QVLogCreateAndOpen(earlier));
    QVLogNoTime(earlier, QStringLiteral("this run"));
    EXPECT_EQ(modeOf(logFile(earlier)), 0600);
    // Renaming keeps a file's mode, so 0600 here shows that the old 0644 was changed as part of
    // the rotation.
    EXPECT_EQ(modeOf(logsFolder() + QLatin1Char('/') + earlier + QStringLiteral("-last.log")), 0600);
    QDir(logsFolder() + QLatin1Char('/') + sub).removeRecursively();
}

TEST(NamedLog, FolderThatCannotBeMadeLeavesTheLogClosed)
{
    // A plain file takes the place where the folder would go, so the folder cannot be made. The
    // opening reports this by returning false and lets no exception out.
    writeFile(platform::paths::stateHome() + QStringLiteral("/Blocked"), "a file, not a folder");
    EXPECT_FALSE(QVLogCreateAndOpenForApp(QStringLiteral("BlockedLog"), QStringLiteral("Blocked")));
    EXPECT_FALSE(QVLogIsNamedLogOpen(QStringLiteral("BlockedLog")));
}

TEST(NamedLog, CFormatIsFormatted)
{
    ASSERT_EQ(QVLogCreateAndOpen("CFormat"), 1);
    // The doubled percent sign must come out as one, which shows that the text is formatted
    // exactly once.
    QVLogToNamedLog("CFormat", "%d%% of %s", 50, "files");
    const QString text = readText(logFile(QStringLiteral("CFormat")));
    EXPECT_TRUE(text.endsWith(QStringLiteral(": 50% of files\n"))) << text.toStdString();
}

TEST(NamedLog, LinesFromManyThreadsStayWhole)
{
    ASSERT_TRUE(QVLogCreateAndOpen(QStringLiteral("Threads")));
    QFile::remove(logFile(QStringLiteral("Threads")));
    constexpr int kThreads = 4;
    constexpr int kLines = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is copied, because the loop changes it while the threads are already running.
        threads.emplace_back([t] {
            for (int i = 0; i < kLines; ++i) {
                QVLogToNamedLog(QStringLiteral("Threads"), QStringLiteral("thread %1 line %2").arg(t).arg(i));
                // Asks about names that keep changing while other threads write, so lookups and
                // writes overlap; the answer itself does not matter.
                QVLogIsNamedLogOpen(QStringLiteral("Other%1").arg(i));
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    const QStringList lines = readText(logFile(QStringLiteral("Threads"))).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // 4 * 200 = 800 lines; a lost line or two run together would change the count.
    ASSERT_EQ(lines.size(), kThreads * kLines);
    // The stamp is 23 characters long: 10 for the date, a space and 12 for the time. Each line has
    // to match from start to end, while the order between threads is left open.
    static const QRegularExpression whole(QStringLiteral("^[-0-9 :.]{23}: thread \\d line \\d+$"));
    for (const QString& line : lines)
        ASSERT_TRUE(whole.match(line).hasMatch()) << line.toStdString();
}

TEST(NamedLog, LibraryFindsTheExportedFunctionsByName)
{
    void* probe = ::dlopen(qPrintable(marvesto_paths::logProbeLibrary()), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(probe, nullptr) << ::dlerror();
    using ProbeWrite = int (*)(const char*, int, const char*);
    auto write = reinterpret_cast<ProbeWrite>(::dlsym(probe, "qvlog_probe_write"));
    ASSERT_NE(write, nullptr);

    // With the log closed the library's call returns 0 and creates no file; after the opening
    // below the same call returns 1.
    EXPECT_EQ(write("SMSKit", 10, "closed"), 0);
    EXPECT_FALSE(QFileInfo::exists(logFile(QStringLiteral("SMSKit"))));

    ASSERT_TRUE(QVLogCreateAndOpen(QStringLiteral("SMSKit")));
    // The function pointer comes from the loaded library, so it may be called only until dlclose.
    EXPECT_EQ(write("SMSKit", 50, "ok"), 1);
    const QString text = readText(logFile(QStringLiteral("SMSKit")));
    EXPECT_TRUE(text.endsWith(QStringLiteral(": probe 50% done: ok\n"))) << text.toStdString();
    ::dlclose(probe);
}
