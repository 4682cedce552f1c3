/*
 * Checks the icon badges first as plain geometry, where counts go in and widths and rectangles
 * come out, and then as the controller draws them. In the controller tests the fixture's state
 * holds the counts, and a posted notification makes the controller look at them again. Drawing
 * waits for the event loop and is limited to once a second, so the order of posts, loop passes and
 * elapsed time matters throughout.
 */
#include "AppTestSupport.h"

#include "app/AppKeys.h"
#include "app/DockBadges.h"

#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"
#include "platform/gui/Images.h"
#include "platform/gui/Interface.h"
#include "platform/gui/TestArtifacts.h"
#include "VirtualTime.h"

#include <QApplication>
#include <QLabel>
#include <gtest/gtest.h>

namespace {

using dockbadges::Counts;

// Both media badges share one width, set by the number of digits in the larger count: {100, 5}
// gives the three-digit 73.8, and swapping the two counts changes nothing.
TEST(DockBadges, MediaBadgeWidthFollowsTheLargerCount)
{
    struct Case {
        int conversions;
        int transfers;
        qreal width;
    };
    const Case cases[] = {
        {1000, 0, 80.4}, {0, 1000, 80.4}, {100, 5, 73.8}, {999, 999, 73.8}, {0, 0, 60},
        {9, 9, 60},      {10, 0, 67.2},   {0, 99, 67.2},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(dockbadges::mediaBadgeWidth(c.conversions, c.transfers), c.width) << c.conversions << "/" << c.transfers;
}

TEST(DockBadges, SMSBadgeWidthGrowsWithTheDigits)
{
    // Growth stops at four digits, so 1000 and 4000000000 both give 58.96. The last value fits a
    // 32-bit unsigned but not a signed int, where it would turn negative and lose its digits.
    const std::pair<unsigned, qreal> cases[] = {{1, 44}, {9, 44}, {10, 49.28}, {12, 49.28}, {99, 49.28},
                                                {100, 54.12}, {999, 54.12}, {1000, 58.96}, {4000000000u, 58.96}};
    for (const auto& [unread, width] : cases)
        EXPECT_DOUBLE_EQ(dockbadges::smsBadgeWidth(unread), width) << unread;
}

TEST(DockBadges, RectanglesOnTheIcon)
{
    const QSizeF icon(128, 128);
    // The larger media count, 120, has three digits, so the badge for 3 is 73.8 wide as well. The
    // 12 unread messages give 49.28.
    const dockbadges::Layout both = dockbadges::layout(icon, Counts{true, 3, 120, 12});
    ASSERT_TRUE(both.convert && both.transfer && both.sms);
    EXPECT_EQ(*both.convert, QRectF(8, 2, 73.8, 38));
    // The second media badge starts 1 unit after the first: 2 + 38 + 1 = 41.
    EXPECT_EQ(*both.transfer, QRectF(8, 41, 73.8, 38));
    // This badge touches the right edge, at x = 128 - 49.28 = 78.72, and spans y from 94 to 126.
    // It overlaps the media badges' columns but not their rows, which end at 79.
    EXPECT_EQ(*both.sms, QRectF(128 - 49.28, 128 - 32 - 2, 49.28, 32));

    // Counts without the media answer draw no media badges.
    const dockbadges::Layout smsOnly = dockbadges::layout(icon, Counts{false, 3, 4, 1});
    EXPECT_FALSE(smsOnly.convert || smsOnly.transfer);
    EXPECT_EQ(smsOnly.sms->width(), 44);
    EXPECT_FALSE(dockbadges::layout(icon, Counts{}).sms);
}

TEST(DockBadges, TheControllerDrawsTheBadgesIntoTheWindowIcon)
{
    app_tests::ControllerFixture f;
    const QImage plain = platform::gui::image(QLatin1String(platform::gui::kProgramBundle), QLatin1String(appkeys::kApplicationIcon));

    f.controller->updateDockIcon();
    EXPECT_EQ(f.controller->dockIcon(), plain) << "nothing pending: the plain icon";
    // Lets the second after this first update run out; otherwise the next change would be held
    // back instead of drawn on the next turn.
    testing_support::runFor(1.0);

    f.controller->awakeFromNib();
    f.state->unread = 12;
    f.state->media = true;
    f.state->conversions = 2;
    f.state->transfers = 15;
    platform::NotificationCenter::defaultCenter().post(QLatin1String(appkeys::kMarkReadChanged));
    EXPECT_EQ(f.controller->dockIcon(), plain) << "drawn on a later pass of the event loop";
    platform::runloop::processPendingEvents();
    const QImage badged = f.controller->dockIcon();
    EXPECT_NE(badged, plain) << "after a quiet second a change is drawn on the next turn";
    EXPECT_EQ(badged.size(), plain.size());
    EXPECT_FALSE(QApplication::windowIcon().isNull());
    // A QIcon's cache key changes when its contents are replaced, so an equal key later shows that
    // the application was not given a new icon.
    const qint64 iconKey = QApplication::windowIcon().cacheKey();
    platform::NotificationCenter::defaultCenter().post(QLatin1String(appkeys::kMediaCenterMainProgress));
    // A full second passes, so even a held update would have happened before the keys are
    // compared.
    testing_support::runFor(1.0);
    EXPECT_EQ(QApplication::windowIcon().cacheKey(), iconKey) << "the same badges: the windows are not told again";

    QLabel shown;
    shown.setPixmap(QPixmap::fromImage(badged));
    // The image's size in pixels is divided by its device pixel ratio, so the label fits the icon
    // on high-density screens too.
    shown.resize(badged.deviceIndependentSize().toSize());
    EXPECT_FALSE(platform::gui::saveGrab(&shown, QStringLiteral("app-icon-with-badges")).isEmpty());

    f.state->unread = 0;
    f.state->media = false;
    for (int i = 0; i < 3; ++i)
        platform::NotificationCenter::defaultCenter().post(QLatin1String(appkeys::kMediaCenterMainProgress));
    platform::runloop::processPendingEvents();
    EXPECT_EQ(f.controller->dockIcon(), plain) << "the plain icon comes back";
    const qint64 plainKey = QApplication::windowIcon().cacheKey();
    EXPECT_NE(plainKey, iconKey);

    // Telling the windows visits every widget: counts that move again within
    // a second of the last telling are drawn once, at that second's end.
    for (const unsigned unread : {1u, 2u, 3u}) {
        f.state->unread = unread;
        platform::NotificationCenter::defaultCenter().post(QLatin1String(appkeys::kMarkReadChanged));
        platform::runloop::processPendingEvents();
    }
    EXPECT_EQ(f.controller->dockIcon(), plain) << "held within the second";
    EXPECT_EQ(QApplication::windowIcon().cacheKey(), plainKey);
    testing_support::runFor(1.0);
    EXPECT_NE(f.controller->dockIcon(), plain) << "drawn at the second's end";
    EXPECT_NE(QApplication::windowIcon().cacheKey(), plainKey);
}

TEST(DockBadges, NewMessageAttentionListensOnlyToPhones)
{
    app_tests::ControllerFixture f;
    f.controller->awakeFromNib();
    // Only the address of this int matters: it stands for the phone as a notification's sender.
    int phone = 0;
    f.state->phone = &phone;
    f.state->phoneSettings = {{QStringLiteral("Common.SMS_Dock_Notify"), true}, {QStringLiteral("Common.SMS_ShowInfoPanel"), QStringLiteral("YES")}};
    platform::NotificationCenter& center = platform::NotificationCenter::defaultCenter();
    center.post(QLatin1String(appkeys::kReceivedNewSMS));
    EXPECT_EQ(f.state->settingsAsked, 0) << "a notification without a sender is ignored";
    int other = 0;
    center.post(QLatin1String(appkeys::kReceivedNewSMS), &other);
    center.post(QLatin1String(appkeys::kReceivedNewSMS), &phone);
    // The total covers both posts that carry a sender; the one without left it at 0.
    EXPECT_EQ(f.state->settingsAsked, 2);
}

} // namespace
