// What the program makes in its own folders, its temporary folder and its
// socket's folder is the user's alone; what it writes elsewhere keeps the
// modes other programs expect.
#include "ScopedEnvironmentVariable.h"
#include "platform/FileIO.h"
#include "platform/Paths.h"
#include "platform/PrivateFolders.h"
#include "platform/PropertyList.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <functional>

#include <sys/stat.h>
#include <unistd.h>

using namespace platform;

namespace privatefolderstest {

using ScopedEnv = testing_support::ScopedEnvironmentVariable;

// The umask most users have, whatever the test runs with.
class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask) : m_old(::umask(mask)) { }
    ~ScopedUmask() { ::umask(m_old); }

private:
    mode_t m_old;
};

// -1 when path is missing; a link's own mode is not followed.
int modeOf(const QString& path)
{
    struct stat status { };
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return -1;
    return int(status.st_mode & 07777);
}

void setMode(const QString& path, mode_t mode)
{
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0) << path.toStdString();
}

// A fresh home with the XDG folders in it.
class PrivateFolders : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(home.isValid()); }
    QString in(const QString& relative) const { return home.path() + QLatin1Char('/') + relative; }

    QTemporaryDir home;
    ScopedEnv homeVariable{"HOME", home.path()};
    ScopedEnv data{"XDG_DATA_HOME", home.path() + QStringLiteral("/.local/share")};
    ScopedEnv state{"XDG_STATE_HOME", home.path() + QStringLiteral("/.local/state")};
    ScopedEnv cache{"XDG_CACHE_HOME", home.path() + QStringLiteral("/.cache")};
    ScopedEnv config{"XDG_CONFIG_HOME", home.path() + QStringLiteral("/.config")};
    ScopedUmask mask{022};
};

using Writer = std::function<bool(const QString& path, const QByteArray& data)>;

const std::vector<std::pair<const char*, Writer>>& writers()
{
    static const std::vector<std::pair<const char*, Writer>> all{
        {"atomically", [](const QString& path, const QByteArray& data) { return writeFileAtomically(path, data); }},
        {"unflushed", [](const QString& path, const QByteArray& data) { return writeFileUnflushed(path, data); }},
        {"property list",
         [](const QString& path, const QByteArray& data) { return plist::writeFile(path, QString::fromUtf8(data)); }},
    };
    return all;
}

TEST_F(PrivateFolders, WhatTheProgramWritesInItsOwnFoldersIsTheUsersAlone)
{
    // One of the program's folders exists already, open to others (an
    // earlier version made it so): it is closed by the first write in it.
    ASSERT_TRUE(QDir().mkpath(in(QStringLiteral(".local/state/MarvestoLG"))));
    setMode(in(QStringLiteral(".local/state/MarvestoLG")), 0755);
    for (const auto& [name, write] : writers()) {
        SCOPED_TRACE(name);
        for (const char* folder :
             {".local/share/MarvestoLG", ".local/state/MarvestoLG", ".cache/MarvestoLG", ".config/MarvestoLG"}) {
            SCOPED_TRACE(folder);
            const QString program = in(QString::fromLatin1(folder));
            const QString file = program + QStringLiteral("/Logs/") + QLatin1String(name) + QStringLiteral("/f");
            ASSERT_TRUE(write(file, "one"));
            EXPECT_EQ(modeOf(file), 0600);
            // Every folder made on the way, and the program's own, is 0700.
            for (QString up = QFileInfo(file).path(); up.size() >= program.size(); up = QFileInfo(up).path())
                EXPECT_EQ(modeOf(up), 0700) << up.toStdString();
            // A file an earlier version left open is replaced by a private one.
            setMode(file, 0644);
            ASSERT_TRUE(write(file, "two"));
            EXPECT_EQ(modeOf(file), 0600);
        }
    }
    EXPECT_EQ(modeOf(in(QStringLiteral(".local/state/MarvestoLG"))), 0700);
    EXPECT_TRUE(paths::isPrivatePath(in(QStringLiteral(".local/share/MarvestoLG"))));
    EXPECT_FALSE(paths::isPrivatePath(in(QStringLiteral(".local/share/MarvestoLGother/f"))));
    EXPECT_FALSE(paths::isPrivatePath(in(QStringLiteral(".local/share/f"))));
}

TEST_F(PrivateFolders, SharedPlacesKeepTheModesOtherProgramsExpect)
{
    // The desktop store's folder (its cards are read by other programs) and
    // any place outside the program's folders: a new file follows the umask,
    // a replaced one keeps its mode.
    for (const auto& [name, write] : writers()) {
        SCOPED_TRACE(name);
        for (const QString& folder : {QString(paths::defaultDesktopStoreDirectory() + QStringLiteral("/Contacts")),
                                      in(QStringLiteral("Documents/out"))}) {
            SCOPED_TRACE(folder.toStdString());
            const QString file = folder + QLatin1Char('/') + QLatin1String(name);
            ASSERT_TRUE(write(file, "one"));
            EXPECT_EQ(modeOf(file), 0644);
            EXPECT_EQ(modeOf(folder), 0755);
            setMode(file, 0640);
            ASSERT_TRUE(write(file, "two"));
            EXPECT_EQ(modeOf(file), 0640);
        }
    }
    // The program's own file in a shared folder is private all the same.
    const QString state = in(QStringLiteral("contacts/new/.state"));
    ASSERT_TRUE(writeFileAtomically(state, "state", nullptr, FileAccess::Private));
    EXPECT_EQ(modeOf(state), 0600);
    EXPECT_EQ(modeOf(QFileInfo(state).path()), 0700);
    // The desktop folder's parent, the program's data folder, is private.
    EXPECT_EQ(modeOf(paths::applicationSupportDirectory()), 0700);
}

TEST_F(PrivateFolders, TheTemporaryFolderHasAnUnpredictableNameAndIsTheUsersAlone)
{
    const QString folder = privateTemporaryFolder(QStringLiteral("drag/OrganizerSMS"));
    ASSERT_FALSE(folder.isEmpty());
    const QString root = privateTemporaryDirectory();
    EXPECT_TRUE(folder.startsWith(root + QLatin1Char('/')));
    for (QString up = folder; up.size() >= root.size(); up = QFileInfo(up).path()) {
        EXPECT_TRUE(isOwnPrivateFolder(up)) << up.toStdString();
        EXPECT_EQ(modeOf(up), 0700) << up.toStdString();
    }
    // Files written there are not opened up by their folders.
    ASSERT_TRUE(writeFileAtomically(folder + QStringLiteral("/sms.txt"), "text"));

    // Gone meanwhile (a cleaner of the temporary folder): a new one under
    // another name; and what then takes the old name is not used.
    ASSERT_TRUE(QDir(root).removeRecursively());
    QTemporaryDir elsewhere;
    ASSERT_TRUE(QFile::link(elsewhere.path(), root));
    const QString again = privateTemporaryDirectory();
    ASSERT_FALSE(again.isEmpty());
    EXPECT_NE(again, root);
    EXPECT_TRUE(isOwnPrivateFolder(again));
    EXPECT_FALSE(privateTemporaryFolder(QStringLiteral("drag")).startsWith(root));
    QFile::remove(root);

    for (const char* bad : {"", "..", "../x", "a/../../x", "/abs", "a//b", "a/./b", "a/"})
        EXPECT_TRUE(privateTemporaryFolder(QString::fromLatin1(bad)).isEmpty()) << bad;
}

TEST_F(PrivateFolders, TheSocketsFolderIsAnOwnPrivateOne)
{
    QTemporaryDir temporary;
    ASSERT_TRUE(temporary.isValid());
    ScopedEnv tmp("TMPDIR", temporary.path());
    const QString fallback = temporary.path() + QStringLiteral("/marvesto-lg-runtime-%1").arg(::geteuid());

    const QString runtime = in(QStringLiteral("run"));
    ASSERT_TRUE(QDir().mkpath(runtime));
    setMode(runtime, 0700);
    {
        ScopedEnv variable("XDG_RUNTIME_DIR", runtime);
        EXPECT_EQ(runtimeDirectory(), runtime);
        // Open to others, or a link: not the user's runtime folder.
        setMode(runtime, 0755);
        EXPECT_EQ(runtimeDirectory(), fallback);
        EXPECT_EQ(modeOf(fallback), 0700);
    }
    {
        ScopedEnv variable("XDG_RUNTIME_DIR", in(QStringLiteral("runlink")));
        setMode(runtime, 0700);
        ASSERT_TRUE(QFile::link(runtime, in(QStringLiteral("runlink"))));
        EXPECT_EQ(runtimeDirectory(), fallback);
    }
    ScopedEnv unset("XDG_RUNTIME_DIR", QString());
    // A fallback of the user's own left open is closed.
    setMode(fallback, 0777);
    EXPECT_EQ(runtimeDirectory(), fallback);
    EXPECT_EQ(modeOf(fallback), 0700);
    // One someone else put there first, as a link or a file, is not used.
    ASSERT_TRUE(QDir(fallback).removeRecursively());
    ASSERT_TRUE(QFile::link(runtime, fallback));
    EXPECT_TRUE(runtimeDirectory().isEmpty());
    ASSERT_TRUE(QFile::remove(fallback));
    if (::geteuid() == 0) {
        // Another user's folder (as root, the test can make one).
        ASSERT_TRUE(QDir().mkdir(fallback));
        setMode(fallback, 0700);
        ASSERT_EQ(::chown(QFile::encodeName(fallback).constData(), 65534, 65534), 0);
        EXPECT_TRUE(runtimeDirectory().isEmpty());
    }
}

} // namespace privatefolderstest
