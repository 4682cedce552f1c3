#include "syncengine/SyncEngineSettings.h"

#include "platform/FileIO.h"
#include "platform/FileWriteQueue.h"
#include "platform/PropertyList.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <mutex>
#include <thread>

namespace {

using namespace platform::syncengine;

class SyncEngineSettingsTest : public ::testing::Test {
protected:
    void SetUp() override { QFile::remove(settingsPath()); }
    void TearDown() override { QFile::remove(settingsPath()); }
};

TEST_F(SyncEngineSettingsTest, EachStartSwitchesTheGuardOffAndWritesAThresholdOnlyWhenAbsent)
{
    const QString disabled = QLatin1String(kAirbagDisabled);
    const QString threshold = QLatin1String(kAirbagThreshold);
    ASSERT_TRUE(ensureMassChangeGuardDefaults());
    EXPECT_EQ(readSettings(), (QVariantMap{{disabled, QStringLiteral("YES")}, {threshold, 5}}));
    EXPECT_FALSE(isMassChangeGuardOn());

    // The user switched it on during the last run: the next start has it off
    // again; the threshold and other settings stay.
    const QVariantMap chosen{{threshold, 20}, {QStringLiteral("Other"), 1}};
    ASSERT_TRUE(writeSettings(chosen));
    EXPECT_TRUE(isMassChangeGuardOn());
    ASSERT_TRUE(ensureMassChangeGuardDefaults());
    EXPECT_EQ(readSettings(), (QVariantMap{{disabled, QStringLiteral("YES")}, {threshold, 20}, {QStringLiteral("Other"), 1}}));
    EXPECT_FALSE(isMassChangeGuardOn());

    ASSERT_TRUE(writeSettings({{disabled, QStringLiteral("NO")}}));
    ASSERT_TRUE(ensureMassChangeGuardDefaults());
    EXPECT_EQ(readSettings(), (QVariantMap{{disabled, QStringLiteral("YES")}, {threshold, 5}}));
}

// In the program, the start's write is handed from the window's thread to
// the program's writer; a read or a write that follows comes after it.
TEST_F(SyncEngineSettingsTest, TheStartsWriteGoesToTheProgramsWriter)
{
    const QString path = settingsPath();
    const std::thread::id windowThread = std::this_thread::get_id();
    std::mutex mutex;
    int onTheWindowsThread = 0;
    int elsewhere = 0;
    platform::setFlushObserver([&](const QString& flushed) {
        if (flushed != path)
            return;
        const std::lock_guard<std::mutex> lock(mutex);
        ++(std::this_thread::get_id() == windowThread ? onTheWindowsThread : elsewhere);
    });
    struct Writer {
        Writer() { platform::FileWriteQueue::setShared(true); }
        ~Writer()
        {
            platform::FileWriteQueue::setShared(false);
            platform::setFlushObserver({});
        }
    } writer;
    ASSERT_TRUE(ensureMassChangeGuardDefaults());
    EXPECT_EQ(readSettings().value(QLatin1String(kAirbagDisabled)), QStringLiteral("YES"));
    {
        const std::lock_guard<std::mutex> lock(mutex);
        EXPECT_EQ(onTheWindowsThread, 0);
        EXPECT_EQ(elsewhere, 1);
    }
    // The user's switch right after a start's write (the first, with no file
    // before it) holds: it is made over the written file, not under it.
    QFile::remove(path);
    ASSERT_TRUE(ensureMassChangeGuardDefaults());
    ASSERT_TRUE(setMassChangeGuard(true));
    EXPECT_TRUE(isMassChangeGuardOn());
    EXPECT_EQ(readSettings().value(QLatin1String(kAirbagThreshold)).toInt(), 5);
}

TEST_F(SyncEngineSettingsTest, ADamagedFileIsLeftAsItIs)
{
    QDir().mkpath(QFileInfo(settingsPath()).path());
    for (const QByteArray& damaged : {QByteArray("<?xml version=\"1.0\"?><plist><dict><key>Airbag"),
                                      platform::plist::toXml(QVariantList{1, 2})}) {
        QFile file(settingsPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(damaged);
        file.close();
        EXPECT_FALSE(ensureMassChangeGuardDefaults());
        EXPECT_TRUE(readSettings().isEmpty());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), damaged);
    }
}

} // namespace
