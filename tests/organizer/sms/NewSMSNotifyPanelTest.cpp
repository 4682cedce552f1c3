// The panel that announces received messages: one panel for a run of
// messages, its deadline, fading, the phone window closing it, the picture.
#include "VirtualTime.h"
#include "ShownText.h"

#include "organizer/sms/NewSMSNotifyHdlr.h"
#include "platform/gui/TestArtifacts.h"
#include "widgets/PulsingCenterButton.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <gtest/gtest.h>

namespace {

// Drives the new-message panel through its handler's static functions, so a test hands in a
// message map, lets time run and looks at the shared handler. That handler and the placement
// setting are static state that outlives one test, which is why TearDown puts both back. Waits and
// bounds add up from a 0.5 s check and 0.04 s fade steps.
class NewSMSNotifyPanelTest : public ::testing::Test {
protected:
    // Without this the next test would start with a panel already open, and its first message
    // would count as a second one: no fade from 0, and an old deadline in play.
    void TearDown() override
    {
        NewSMSNotifyHdlr::releaseShared();
        NewSMSNotifyHdlr::setPlacesWindowsFreely(std::nullopt);
    }

    // The image and window keys are left out when there is none, so the handler sees a missing key
    // and not a null value. An empty text is still entered under its key.
    QVariantMap message(const QString& sender, const QString& text, QObject* window = nullptr,
                        const QImage& image = QImage()) const
    {
        QVariantMap info{{"SMSAddrLabelKey", sender}, {"SMSMsgTextKey", text}, {"SMSMsgDragKey", QVariantMap{}}};
        if (!image.isNull())
            info.insert(QStringLiteral("SMSImageKey"), image);
        if (window)
            info.insert(QStringLiteral("SMSMsgWindowKey"), QVariant::fromValue(window));
        return info;
    }
    static double now() { return platform::Clock::instance().now(); }
};

} // namespace

TEST_F(NewSMSNotifyPanelTest, TwoMessagesShowOnePanelThatClosesAfterTheSecond)
{
    ASSERT_TRUE(NewSMSNotifyHdlr::openNewSMSNotifyHdlr(message(QStringLiteral("Ann"), QStringLiteral("first"))));
    NewSMSNotifyHdlr* hdlr = NewSMSNotifyHdlr::shared();
    QWidget* panel = hdlr->panel();
    EXPECT_DOUBLE_EQ(panel->windowOpacity(), 0.0);
    testing_support::runFor(0.2);
    // 0.2 s holds five steps of 0.04 s, so the opacity is 5 * 0.1 = 0.5. The tolerance lets the
    // timer be one step early or late.
    EXPECT_NEAR(panel->windowOpacity(), 0.5, 0.051) << "+0.1 every 0.04 s";
    testing_support::runFor(0.5);
    EXPECT_DOUBLE_EQ(panel->windowOpacity(), 1.0);
    EXPECT_TRUE(hdlr->pulsAnimate()->isVisible());
    EXPECT_DOUBLE_EQ(hdlr->pulsAnimate()->animateOffset(), NewSMSNotifyHdlr::kPulseOffset);
    EXPECT_FALSE(hdlr->pulsAnimate()->allowTracking());

    // 0.7 s have run already (0.2 + 0.5), so the second message comes 10 s after the first.
    testing_support::runFor(10.0 - 0.7);
    const double second = now();
    ASSERT_TRUE(NewSMSNotifyHdlr::openNewSMSNotifyHdlr(message(QStringLiteral("Bob"), QStringLiteral("second"))));
    EXPECT_EQ(NewSMSNotifyHdlr::shared(), hdlr);
    EXPECT_EQ(hdlr->addrText()->text(), QStringLiteral("Bob"));
    EXPECT_EQ(hdlr->smsMessage()->text(), QStringLiteral("second"));
    EXPECT_DOUBLE_EQ(panel->windowOpacity(), 1.0) << "an open panel does not fade in again";
    platform::gui::saveGrab(panel, QStringLiteral("NewSMSNotifyPanel"));

    testing_support::runUntil([&] { return !NewSMSNotifyHdlr::isNewSMSNotifyPanelOpen(); }, 40.0, 0.04);
    // Measured from the second message. Had the deadline stayed with the first, this would come
    // out about 10 s shorter and fail the lower bound.
    const double closed = now() - second;
    // Past the deadline at the next 0.5 s check, then five 0.04 s fade steps.
    EXPECT_GT(closed, NewSMSNotifyHdlr::kShowSeconds);
    EXPECT_LT(closed, NewSMSNotifyHdlr::kShowSeconds + 0.5 + 5 * 0.04 + 0.05);
}

TEST_F(NewSMSNotifyPanelTest, ClosingThePhoneWindowClosesThePanel)
{
    auto* phoneWindow = new QWidget;
    phoneWindow->show();
    NewSMSNotifyHdlr::openNewSMSNotifyHdlr(message(QStringLiteral("Ann"), QStringLiteral("hi"), phoneWindow));
    testing_support::runFor(1.0);
    ASSERT_TRUE(NewSMSNotifyHdlr::isNewSMSNotifyPanelOpen());
    const double start = now();
    // A plain QWidget is hidden by close(), not deleted, so the same pointer can serve for the
    // second half below.
    phoneWindow->close();
    testing_support::runUntil([&] { return !NewSMSNotifyHdlr::isNewSMSNotifyPanelOpen(); }, 5.0, 0.04);
    // The bound is 0.5 s until the next check, 5 * 0.04 = 0.2 s of fading and 0.05 s of slack:
    // 0.75 s, far from the panel's own deadline.
    EXPECT_LT(now() - start, 0.5 + 5 * 0.04 + 0.05);

    // A window that goes away altogether does the same.
    NewSMSNotifyHdlr::openNewSMSNotifyHdlr(message(QStringLiteral("Ann"), QStringLiteral("again"), phoneWindow));
    testing_support::runFor(1.0);
    ASSERT_TRUE(NewSMSNotifyHdlr::isNewSMSNotifyPanelOpen());
    // The message carried a plain pointer to this window, so the handler has to learn of the
    // deletion without reading through that pointer.
    delete phoneWindow;
    testing_support::runFor(0.5 + 5 * 0.04 + 0.05);
    EXPECT_FALSE(NewSMSNotifyHdlr::isNewSMSNotifyPanelOpen());
}

TEST_F(NewSMSNotifyPanelTest, APictureOrTheProgramsIcon)
{
    QImage red(8, 8, QImage::Format_ARGB32);
    // One colour throughout, so pixel (0, 0) stays red however the label scales the picture.
    red.fill(Qt::red);
    NewSMSNotifyHdlr::openNewSMSNotifyHdlr(message(QStringLiteral("Ann"), QStringLiteral("x"), nullptr, red));
    NewSMSNotifyHdlr* hdlr = NewSMSNotifyHdlr::shared();
    EXPECT_EQ(hdlr->addrImage()->pixmap().toImage().pixelColor(0, 0), QColor(Qt::red));

    QImage icon(16, 16, QImage::Format_ARGB32);
    icon.fill(Qt::green);
    QApplication::setWindowIcon(QIcon(QPixmap::fromImage(icon)));
    // The same handler is used again: the icon must replace the red picture, and the empty text
    // must clear the "x" of the message before.
    NewSMSNotifyHdlr::openNewSMSNotifyHdlr(message(QStringLiteral("Ann"), QString()));
    EXPECT_EQ(hdlr->addrImage()->pixmap().toImage().pixelColor(0, 0), QColor(Qt::green));
    EXPECT_EQ(hdlr->smsMessage()->text(), QString());
    // The window icon belongs to the whole application and would otherwise stay set for later
    // tests.
    QApplication::setWindowIcon(QIcon());
}

TEST_F(NewSMSNotifyPanelTest, AClickEndsThePanelAtTheNextCheck)
{
    NewSMSNotifyHdlr::openNewSMSNotifyHdlr(message(QStringLiteral("Ann"), QStringLiteral("hi")));
    testing_support::runFor(1.0);
    // Activating does not close the panel at once. It takes effect at the next check, so the wait
    // covers that check and the fade.
    NewSMSNotifyHdlr::shared()->statusActivate();
    testing_support::runFor(0.5 + 5 * 0.04 + 0.05);
    EXPECT_FALSE(NewSMSNotifyHdlr::isNewSMSNotifyPanelOpen());
}

TEST_F(NewSMSNotifyPanelTest, WhereWindowsCannotBePlacedItShowsInsideThePhonesWindow)
{
    NewSMSNotifyHdlr::setPlacesWindowsFreely(false);
    auto* phoneWindow = new QWidget;
    phoneWindow->resize(800, 600);
    phoneWindow->show();
    NewSMSNotifyHdlr::openNewSMSNotifyHdlr(message(QStringLiteral("Ann"), QStringLiteral("hi"), phoneWindow));
    QWidget* panel = NewSMSNotifyHdlr::shared()->panel();
    EXPECT_EQ(panel->parentWidget(), phoneWindow);
    EXPECT_FALSE(panel->isWindow());
    // QRect::right() is x + width - 1, so 791 means a gap of 8 pixels to the right edge of the 800
    // wide window.
    EXPECT_EQ(panel->geometry().right(), 800 - 8 - 1);
    EXPECT_TRUE(NewSMSNotifyHdlr::isNewSMSNotifyPanelOpen());

    // The window goes, and the panel inside with it; the next message brings
    // a new panel.
    delete phoneWindow;
    // Qt deleted the panel as a child of the window, so the handler must have dropped its pointer.
    // The local panel pointer is dead from here on too.
    testing_support::runFor(1.0);
    EXPECT_FALSE(NewSMSNotifyHdlr::isNewSMSNotifyPanelOpen());
    // The next message names no window, so the panel has to be one of its own.
    NewSMSNotifyHdlr::setPlacesWindowsFreely(true);
    EXPECT_TRUE(NewSMSNotifyHdlr::openNewSMSNotifyHdlr(message(QStringLiteral("Bob"), QStringLiteral("again"))));
    EXPECT_TRUE(NewSMSNotifyHdlr::shared()->panel()->isWindow());
}

TEST_F(NewSMSNotifyPanelTest, SenderAndTextAreShownAsTheyAre)
{
    // Read as markup, a short message of ten nested tables held the panel
    // for seconds.
    QString tables = QStringLiteral("x");
    for (int level = 0; level < 10; ++level)
        tables = QStringLiteral("<table><tr><td>%1</td></tr></table>").arg(tables);
    QStringList texts = testing_support::markupTexts();
    texts << tables;
    for (const QString& text : texts) {
        // One text serves as sender and as message, so both labels are checked. The panel stays
        // open over the loop, and each round after the first replaces the texts of an open panel.
        ASSERT_TRUE(NewSMSNotifyHdlr::openNewSMSNotifyHdlr(message(text, text)));
        NewSMSNotifyHdlr* hdlr = NewSMSNotifyHdlr::shared();
        EXPECT_EQ(testing_support::shownText(hdlr->addrText()), text);
        EXPECT_EQ(testing_support::shownText(hdlr->smsMessage()), text);
    }
}
