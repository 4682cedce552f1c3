#include "syncengine/SyncEngineSettings.h"

#include "platform/PropertyList.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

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
