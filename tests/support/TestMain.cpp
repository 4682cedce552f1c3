#include "TestEnvironment.h"

#include "platform/Clock.h"
#include "platform/Paths.h"

#include <QApplication>
#include <QDir>
#include <gtest/gtest.h>

#include <cstdlib>

namespace {
// Every test starts in virtual time, even when the one before switched to real
// time and failed before switching back.
class VirtualTimeListener : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override
    {
        platform::Clock::instance().setVirtual(true);
        platform::Clock::instance().setVirtualIdleWait(0);
    }
};

// The program keeps each phone's file mirror and working files (its organizer
// archive among them) in its data folder under the phone's model and serial,
// and the simulated phones of many tests share those: every test starts
// without what an earlier test of the same process left there.
class PhoneDataListener : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override
    {
        const QDir data(platform::paths::applicationSupportDirectory());
        for (const char* folder : {"Mirrors", "TempData"})
            QDir(data.filePath(QLatin1String(folder))).removeRecursively();
    }
};
} // namespace

int main(int argc, char** argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    testing_support::setUpTestHome();
    QApplication app(argc, argv);
    // What the program asks to tell a test run from a real one.
    app.setProperty("marvestoUnitTests", true);
    ::testing::InitGoogleTest(&argc, argv);
    platform::Clock::instance().setVirtual(true);
    ::testing::UnitTest::GetInstance()->listeners().Append(new VirtualTimeListener);
    ::testing::UnitTest::GetInstance()->listeners().Append(new PhoneDataListener);
    return RUN_ALL_TESTS();
}
