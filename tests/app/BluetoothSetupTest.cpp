/*
 * Checks that the desktop's Bluetooth settings are found through desktop entry files and started
 * with the right arguments, and that the phone window's error panel follows the same result. The
 * fixture points the XDG data folders at a temporary tree and replaces the starter with a callback
 * that records commands, so no settings program runs. A test writes entries into that tree, calls
 * the functions and compares the recorded commands with the expected ones.
 */
#include "app/BluetoothSetup.h"
#include "app/AppController.h"
#include "devicewindow/DeviceWindowController.h"
#include "devicewindow/DorvantiWindow.h"

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Data folders of the test's own: the user's and two of the system's, each
// with an "applications" folder, and programs that are installed there.
class BluetoothSetupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        savedDataHome = qgetenv("XDG_DATA_HOME");
        savedDataDirs = qgetenv("XDG_DATA_DIRS");
        qputenv("XDG_DATA_HOME", QFile::encodeName(folder("home")));
        // system1 stands before system2, so it takes precedence where both hold an entry of the
        // same id; the user's folder comes before both.
        qputenv("XDG_DATA_DIRS", QFile::encodeName(folder("system1") + QLatin1Char(':') + folder("system2")));
        // startWorks is read when a start is asked for, so a test can make starts fail after the
        // set-up. The callback captures the fixture, which is why TearDown takes it out again.
        bluetoothsetup::setStarter([this](const QString& program, const QStringList& arguments) {
            started.append(QStringList{program} + arguments);
            return startWorks;
        });
    }
    void TearDown() override
    {
        bluetoothsetup::setStarter({});
        qputenv("XDG_DATA_HOME", savedDataHome);
        qputenv("XDG_DATA_DIRS", savedDataDirs);
    }

    QString folder(const char* name) const { return dir.filePath(QLatin1String(name)); }
    // An installed program (an executable file) under the test folder.
    QString program(const QString& name)
    {
        const QString path = dir.filePath(QStringLiteral("bin/") + name);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n");
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }
    void entry(const char* dataFolder, const char* id, const QString& lines)
    {
        const QString applications = folder(dataFolder) + QStringLiteral("/applications");
        QDir().mkpath(applications);
        QFile file(applications + QLatin1Char('/') + QLatin1String(id));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The inserted text may be several lines, such as an Exec line followed by Hidden=true.
        file.write(QStringLiteral("[Desktop Entry]\nType=Application\nName=Bluetooth\n%1\n").arg(lines).toUtf8());
    }

    QTemporaryDir dir;
    QByteArray savedDataHome;
    QByteArray savedDataDirs;
    QList<QStringList> started;
    bool startWorks = true;
};

TEST_F(BluetoothSetupTest, TheFirstInstalledEntryIsStartedWithItsArguments)
{
    const QString settings = program(QStringLiteral("systemsettings"));
    const QString blueman = program(QStringLiteral("blue man/manager"));
    struct Case {
        const char* what;
        // Run by the loop, not while the table is built, because the cases write into the same
        // folders.
        std::function<void()> install;
        QStringList command; // empty: none is installed
    };
    const Case cases[] = {
        {"nothing installed", [] {}, {}},
        {"a program that is not installed",
         [&] { entry("system1", "blueman-manager.desktop", QStringLiteral("Exec=/no/such/blueman-manager")); },
         {}},
        {"quoted program, field codes left out",
         [&] {
             // The quotes keep the program's path whole despite its space, and likewise "a b" as
             // one argument. %% comes out as a single percent sign, so 100%% gives 100%, while %U
             // adds no argument.
             entry("system2", "blueman-manager.desktop",
                   QStringLiteral("Exec=\"%1\" --page \"a b\" 100%% %U").arg(blueman));
         },
         {blueman, QStringLiteral("--page"), QStringLiteral("a b"), QStringLiteral("100%")}},
        {"a hidden entry does not count",
         [&] {
             entry("system2", "blueman-manager.desktop", QStringLiteral("Exec=\"%1\"").arg(blueman));
             entry("system1", "kcm_bluetooth.desktop",
                   QStringLiteral("Exec=%1 kcm_bluetooth\nHidden=true").arg(settings));
         },
         {blueman}},
        {"the KDE module before Blueman",
         [&] {
             // Both entries are in the same folder and Blueman's is written first, so neither
             // folder precedence nor the order of writing explains the choice of the KDE module.
             entry("system2", "blueman-manager.desktop", QStringLiteral("Exec=\"%1\"").arg(blueman));
             entry("system2", "kcm_bluetooth.desktop", QStringLiteral("Exec=%1 kcm_bluetooth").arg(settings));
         },
         {settings, QStringLiteral("kcm_bluetooth")}},
        {"the user's entry hides the system's",
         [&] {
             // The user's file has the same id as the one in system1 and is hidden, so that id
             // drops out altogether and the choice falls to Blueman.
             entry("system1", "gnome-bluetooth-panel.desktop", QStringLiteral("Exec=%1 bluetooth").arg(settings));
             entry("home", "gnome-bluetooth-panel.desktop", QStringLiteral("Exec=%1\nHidden=true").arg(settings));
             entry("system2", "blueman-manager.desktop", QStringLiteral("Exec=\"%1\"").arg(blueman));
         },
         {blueman}},
        {"the GNOME panel first",
         [&] {
             entry("system2", "blueman-manager.desktop", QStringLiteral("Exec=\"%1\"").arg(blueman));
             entry("system2", "gnome-bluetooth-panel.desktop", QStringLiteral("Exec=%1 bluetooth").arg(settings));
         },
         {settings, QStringLiteral("bluetooth")}},
    };
    for (const Case& c : cases) {
        // Entries of the case before would otherwise still be found; the programs under bin stay
        // for the cases that follow.
        for (const char* name : {"home", "system1", "system2"})
            QDir(folder(name)).removeRecursively();
        c.install();
        started.clear();
        EXPECT_EQ(bluetoothsetup::isInstalled(), !c.command.isEmpty()) << c.what;
        EXPECT_EQ(bluetoothsetup::launch(), !c.command.isEmpty()) << c.what;
        const QList<QStringList> expected = c.command.isEmpty() ? QList<QStringList>() : QList<QStringList>{c.command};
        EXPECT_EQ(started, expected) << c.what;
    }
    // The entries of the last case are still in place, so a command is found and the false result
    // comes from the starter.
    startWorks = false;
    EXPECT_FALSE(bluetoothsetup::launch()) << "a start that fails is reported";
}

// The phone window's error panel for Bluetooth errors offers the desktop's
// settings only where they are installed, and its button starts them.
TEST_F(BluetoothSetupTest, TheErrorPanelsBluetoothButtonFollowsTheInstalledSettings)
{
    const QString blueman = program(QStringLiteral("blueman-manager"));
    AppController host;
    // The round without the entry must come first, as nothing removes the entry once it is
    // written.
    for (const bool installed : {false, true}) {
        if (installed)
            entry("system1", "blueman-manager.desktop", QStringLiteral("Exec=\"%1\"").arg(blueman));
        started.clear();
        DeviceWindowController window(&host);
        window.window()->show();
        for (const int error : {54, 55}) {
            window.displayError(error);
            ASSERT_TRUE(window.errorPanel()->isVisible()) << error;
            EXPECT_EQ(window.errorPanelSecondButton()->isVisible(), installed) << error;
            if (installed)
                window.errorPanelSecondButton()->click();
            else
                window.errorBT_OK();
            EXPECT_FALSE(window.errorPanel()->isVisible()) << error;
        }
        // One start for each of the two error numbers; without the settings the panel is closed
        // through errorBT_OK and nothing starts.
        const QList<QStringList> expected = installed ? QList<QStringList>{{blueman}, {blueman}} : QList<QStringList>();
        EXPECT_EQ(started, expected);
    }
}

} // namespace
