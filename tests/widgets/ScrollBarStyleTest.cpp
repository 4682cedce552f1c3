// The program's scroll bars: the thumb is the dark part of the bar, where
// the list is scrolled to.
#include "widgets/ScrollBarStyle.h"

#include "platform/gui/TestArtifacts.h"

#include <QApplication>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QStyleOptionSlider>
#include <gtest/gtest.h>

namespace {

// The mean lightness of a band of the bar's trough, between the arrows.
double lightness(const QImage& image, const QRect& band)
{
    double sum = 0;
    int count = 0;
    for (int y = band.top(); y <= band.bottom(); ++y)
        for (int x = band.left(); x <= band.right(); ++x, ++count)
            sum += image.pixelColor(x, y).lightnessF();
    return count ? sum / count : 0;
}

TEST(ScrollBarStyle, TheThumbIsTheDarkPartWhereTheListIsScrolledTo)
{
    ScrollBarStyle style;
    QListWidget list;
    for (int row = 0; row < 200; ++row)
        list.addItem(QStringLiteral("Row %1").arg(row));
    list.resize(240, 300);
    QScrollBar* bar = list.verticalScrollBar();
    bar->setStyle(&style);
    list.show();
    ASSERT_GT(bar->maximum(), 0);

    const struct {
        const char* where;
        int value;
        bool darkAtTop;
    } cases[] = {{"top", 0, true}, {"bottom", bar->maximum(), false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        bar->setValue(c.value);
        const QImage picture = bar->grab().toImage();
        QStyleOptionSlider option;
        option.initFrom(bar);
        option.orientation = Qt::Vertical;
        option.minimum = bar->minimum();
        option.maximum = bar->maximum();
        option.sliderPosition = option.sliderValue = bar->value();
        option.pageStep = bar->pageStep();
        option.singleStep = bar->singleStep();
        const QRect groove = style.subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarGroove, bar);
        ASSERT_GT(groove.height(), 40);
        const int band = groove.height() / 5;
        const QRect top(groove.x() + groove.width() / 4, groove.top() + 2, groove.width() / 2, band);
        const QRect bottom(top.x(), groove.bottom() - 2 - band, top.width(), band);
        const double upper = lightness(picture, top);
        const double lower = lightness(picture, bottom);
        if (c.darkAtTop)
            EXPECT_LT(upper + 0.15, lower) << "the thumb (dark) at the top, the trough (light) below it";
        else
            EXPECT_LT(lower + 0.15, upper) << "the thumb (dark) at the bottom";
        platform::gui::saveGrab(bar, QStringLiteral("scroll-bar-%1").arg(QLatin1String(c.where)));
    }
    bar->setStyle(nullptr);
}

TEST(ScrollBarStyle, TheThumbStandsOutOnALightAndOnADarkGround)
{
    for (const bool dark : {false, true}) {
        QPalette palette;
        palette.setColor(QPalette::Window, dark ? QColor(0x10, 0x10, 0x10) : QColor(0xef, 0xef, 0xef));
        palette.setColor(QPalette::WindowText, dark ? QColor(0xe6, 0xe6, 0xe6) : Qt::black);
        for (const bool active : {false, true}) {
            const double thumb = ScrollBarStyle::thumbColor(palette, active).lightnessF();
            const double ground = palette.color(QPalette::Window).lightnessF();
            EXPECT_GT(std::abs(thumb - ground), 0.3) << "dark ground " << dark << ", active " << active;
        }
    }
}

// The base style draws a default button as it draws a focused one: Tab on
// the default button would show nothing. Here focus from a key shows on it,
// and a button that is not the default looks as the base style draws it.
TEST(ScrollBarStyle, ADefaultButtonShowsTheFocusTabGaveIt)
{
    ScrollBarStyle style;
    QWidget window;
    window.setStyle(&style);
    auto* done = new QPushButton(QStringLiteral("Done"), &window);
    done->setStyle(&style);
    done->setDefault(true);
    done->setGeometry(10, 10, 90, 30);
    window.show();
    QApplication::setActiveWindow(&window);
    window.setFocus(Qt::OtherFocusReason);
    QCoreApplication::processEvents();
    const QImage without = done->grab().toImage();
    window.setAttribute(Qt::WA_KeyboardFocusChange);
    done->setFocus(Qt::TabFocusReason);
    QCoreApplication::processEvents();
    ASSERT_TRUE(done->hasFocus());
    EXPECT_NE(done->grab().toImage(), without) << "the default button shows its focus";

    done->setDefault(false);
    QProxyStyle base;
    done->setStyle(&base);
    const QImage plain = done->grab().toImage();
    done->setStyle(&style);
    EXPECT_EQ(done->grab().toImage(), plain) << "other buttons look as before";
}

TEST(ScrollBarStyle, AStandardIconIsMadeOnceAndTurnsWithTheDirection)
{
    ScrollBarStyle style;
    QStyleOption leftToRight;
    leftToRight.direction = Qt::LeftToRight;
    QStyleOption rightToLeft;
    rightToLeft.direction = Qt::RightToLeft;
    for (QStyle::StandardPixmap icon : {QStyle::SP_ArrowBack, QStyle::SP_FileDialogNewFolder, QStyle::SP_DirIcon}) {
        SCOPED_TRACE(int(icon));
        const QIcon first = style.standardIcon(icon, &leftToRight);
        ASSERT_FALSE(first.isNull());
        EXPECT_EQ(style.standardIcon(icon, &leftToRight).cacheKey(), first.cacheKey()) << "made once";
        // Each direction gets what the base style gives for it.
        for (const QStyleOption* option : {&leftToRight, &rightToLeft}) {
            const QImage ours = style.standardIcon(icon, option).pixmap(16).toImage();
            const QImage base = style.baseStyle()->standardIcon(icon, option).pixmap(16).toImage();
            EXPECT_EQ(ours, base) << "direction " << int(option->direction);
        }
    }
    EXPECT_NE(style.standardIcon(QStyle::SP_ArrowBack, &rightToLeft).pixmap(16).toImage(),
              style.standardIcon(QStyle::SP_ArrowBack, &leftToRight).pixmap(16).toImage());
}

} // namespace
