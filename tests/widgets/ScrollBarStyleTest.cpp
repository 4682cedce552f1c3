// The program's scroll bars: the thumb is the dark part of the bar, where
// the list is scrolled to.
#include "widgets/ScrollBarStyle.h"

#include "platform/gui/TestArtifacts.h"

#include <QAbstractAnimation>
#include <QApplication>
#include <QListWidget>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QStyleOptionProgressBar>
#include <QStyleOptionSlider>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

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

// A paint device that notes what a painter was asked to draw: pictures, or
// shapes to fill and stroke.
class NotingDevice : public QPaintDevice {
public:
    explicit NotingDevice(QSize size) : size_(size) {}
    int pixmaps() const { return engine_.pixmaps; }
    int shapes() const { return engine_.shapes; }
    QPaintEngine* paintEngine() const override { return &engine_; }

protected:
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth: return size_.width();
        case PdmHeight: return size_.height();
        case PdmDpiX: case PdmDpiY: case PdmPhysicalDpiX: case PdmPhysicalDpiY: return 96;
        case PdmDepth: return 32;
        case PdmDevicePixelRatio: return 1;
        case PdmDevicePixelRatioScaled: return int(devicePixelRatioFScale());
        default: return QPaintDevice::metric(metric);
        }
    }

private:
    struct Engine : QPaintEngine {
        Engine() : QPaintEngine(AllFeatures) {}
        int pixmaps = 0;
        int shapes = 0;
        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState&) override {}
        Type type() const override { return User; }
        void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override { ++pixmaps; }
        void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override { ++pixmaps; }
        void drawPath(const QPainterPath&) override { ++shapes; }
        void drawLines(const QLineF*, int) override { ++shapes; }
        void drawLines(const QLine*, int) override { ++shapes; }
        void drawRects(const QRectF*, int) override { ++shapes; }
        void drawRects(const QRect*, int) override { ++shapes; }
        void drawPolygon(const QPointF*, int, PolygonDrawMode) override { ++shapes; }
        void drawPolygon(const QPoint*, int, PolygonDrawMode) override { ++shapes; }
        void drawEllipse(const QRectF&) override { ++shapes; }
    };
    QSize size_;
    mutable Engine engine_;
};

class BusyBar : public QProgressBar {
public:
    using QProgressBar::initStyleOption;
};

// The base style's animation of a busy bar's stripes, held still.
QAbstractAnimation* stripesAnimation(QWidget* bar)
{
    for (QObject* child : bar->children())
        if (child->inherits("QProgressStyleAnimation"))
            return static_cast<QAbstractAnimation*>(child);
    return nullptr;
}

// A busy bar moves its stripes many times a second while a phone
// connects; each frame is a picture drawn once for its phase, not stripes
// stroked afresh, and it looks as the base style draws that phase.
TEST(ScrollBarStyle, ABusyBarShowsItsStripesFromFramesDrawnOnce)
{
    ScrollBarStyle style;
    BusyBar bar;
    bar.setStyle(&style);
    bar.setRange(0, 0);
    bar.setTextVisible(false);
    bar.resize(320, 22);
    bar.show();
    bar.grab(); // the base style starts the stripes' animation at the first frame
    QAbstractAnimation* animation = stripesAnimation(&bar);
    ASSERT_NE(animation, nullptr);
    animation->pause();

    QStyleOptionProgressBar option;
    bar.initStyleOption(&option);
    option.rect = style.subElementRect(QStyle::SE_ProgressBarContents, &option, &bar);
    const QRect contents = option.rect;
    const auto drawn = [&](const QStyle* by) {
        QImage image(bar.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(bar.palette().color(QPalette::Window));
        QPainter painter(&image);
        by->drawControl(QStyle::CE_ProgressBarContents, &option, &painter, &bar);
        painter.end();
        return image.copy(contents);
    };
    // Times across two turns of the stripes (22 steps of a sixtieth of a
    // second) and within a step, so a frame kept for the wrong phase shows.
    QImage first;
    for (int ms = 0; ms <= 800; ms += 11) {
        SCOPED_TRACE(ms);
        animation->setCurrentTime(ms);
        const QImage ours = drawn(&style);
        const QImage base = drawn(style.baseStyle());
        ASSERT_EQ(ours.size(), base.size());
        int worst = 0;
        for (int y = 0; y < ours.height(); ++y)
            for (int x = 0; x < ours.width(); ++x) {
                const QRgb a = ours.pixel(x, y);
                const QRgb b = base.pixel(x, y);
                worst = std::max({worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                  std::abs(qBlue(a) - qBlue(b))});
            }
        EXPECT_LE(worst, 2) << "as the base style draws that phase";
        if (ms == 0)
            first = ours;
        else if (ms == 110)
            EXPECT_NE(ours, first) << "the stripes moved";

        NotingDevice device(bar.size());
        QPainter painter(&device);
        style.drawControl(QStyle::CE_ProgressBarContents, &option, &painter, &bar);
        painter.end();
        EXPECT_EQ(device.pixmaps(), 1);
        EXPECT_EQ(device.shapes(), 0) << "no stripes stroked at the frame";
    }

    // A bar with a range is drawn as the base draws it.
    bar.setRange(0, 10);
    bar.setValue(4);
    bar.initStyleOption(&option);
    option.rect = contents;
    NotingDevice device(bar.size());
    QPainter painter(&device);
    style.drawControl(QStyle::CE_ProgressBarContents, &option, &painter, &bar);
    painter.end();
    EXPECT_EQ(device.pixmaps(), 0);
    platform::gui::saveGrab(&bar, QStringLiteral("busy-bar"));
    bar.setStyle(nullptr);
}

} // namespace
