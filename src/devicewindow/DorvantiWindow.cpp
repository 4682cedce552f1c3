/*
 * Composes a window background that shows the window's state, and drops input while blocking is
 * on. A change of history mode or gauge cell goes through rebuildBackground();
 * sizedPolishedBackColor() draws from the current members, and history mode takes precedence over
 * the gauge. Input is stopped in two places with one test: event() for the window itself,
 * eventFilter() for the widgets below it, on which childEvent() installs the window as filter.
 */
#include "devicewindow/DorvantiWindow.h"

#include "platform/gui/Images.h"
#include "platform/gui/Interface.h"

#include <QChildEvent>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>

#include <algorithm>

namespace {

QImage programImage(const char* name)
{
    return platform::gui::image(QLatin1String(platform::gui::kProgramBundle), QLatin1String(name));
}

// A Qt event filter sees only the events of the object it is installed on, so the whole subtree
// has to be walked. Installing the same filter twice does not make it run twice.
void installOnTree(QObject* object, QObject* filter)
{
    object->installEventFilter(filter);
    for (QObject* child : object->children())
        installOnTree(child, filter);
}

} // namespace

DorvantiWindow::DorvantiWindow(QWidget* parent) : PolishedMetallWindow(parent)
{
}

int DorvantiWindow::batteryCell(int percent, bool plugged)
{
    // Tested before the plug, so an unknown level shows no gauge even while charging.
    if (percent < 0)
        return -1;
    if (plugged)
        return kPluggedCell;
    return std::min(percent / kPercentPerCell, kLastLevelCell);
}

void DorvantiWindow::setHistoryIdent(QLabel* ident)
{
    historyIdent_ = ident;
    if (historyIdent_)
        historyIdent_->setVisible(inHistory_);
}

void DorvantiWindow::setHistoryMod(bool history)
{
    inHistory_ = history;
    if (historyIdent_)
        historyIdent_->setVisible(history);
    rebuildBackground();
}

void DorvantiWindow::setBatteryLevel(int percent, bool plugged)
{
    const int cell = batteryCell(percent, plugged);
    // Only a change of cell costs a redraw: 48 and 59 percent both fall into cell 4.
    if (cell == batteryLevel_)
        return;
    batteryLevel_ = cell;
    rebuildBackground();
}

void DorvantiWindow::rebuildBackground()
{
    ++rebuilds_;
    windowDidResize();
}

std::optional<QBrush> DorvantiWindow::sizedPolishedBackColor(bool flat) const
{
    // A window without an area would give a null image, which cannot be painted on.
    const QSize frame = size().expandedTo(QSize(1, 1));
    if (inHistory_) {
        QImage image(frame, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::black);
        QPainter painter(&image);
        const QImage back = programImage("HistoryBack");
        if (!back.isNull())
            painter.drawImage(image.rect(), back);
        const QImage tunnel = programImage("TimeTunnelBack");
        if (!tunnel.isNull()) {
            painter.setOpacity(kTunnelOpacity);
            painter.drawImage(image.rect().translated(0, kTunnelOffset), tunnel, tunnel.rect());
        }
        // The painter must let go of the image before the image is moved into the pixmap.
        painter.end();
        // A pixmap brush: one made from the image would copy it into a
        // pixmap as the window paints.
        return QBrush(QPixmap::fromImage(std::move(image)));
    }
    std::optional<QBrush> base = PolishedMetallWindow::sizedPolishedBackColor(flat);
    if (batteryLevel_ < 0)
        return base;
    QImage image(frame, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so it is filled even when the base gives no brush.
    image.fill(palette().color(QPalette::Window));
    QPainter painter(&image);
    if (base)
        painter.fillRect(image.rect(), *base);
    const QImage strip = programImage("Battery");
    if (!strip.isNull()) {
        // The strip's cells in points; the artwork may come at another scale.
        const double scale = strip.width() / double((kPluggedCell + 1) * kCellWidth);
        // A strip 704 pixels wide has scale 2 (16 cells of 22 points are 352), so cell 4 is read
        // from x 176, y 54, 44 by 28 pixels.
        const QRectF source(batteryLevel_ * kCellWidth * scale, kCellRowY * scale, kCellWidth * scale,
                            kCellHeight * scale);
        painter.drawImage(QRectF(kGaugeX, kGaugeY, kCellWidth, kCellHeight), strip, source);
    }
    painter.end();
    return QBrush(QPixmap::fromImage(std::move(image)));
}

bool DorvantiWindow::isBlocked(const QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::ShortcutOverride:
        return true;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        return static_cast<const QMouseEvent*>(event)->button() == Qt::LeftButton;
    default:
        return false;
    }
}

bool DorvantiWindow::event(QEvent* event)
{
    // The window is not a filter on itself, so its own events need the same test here.
    if (blockEvents_ && isBlocked(event))
        return true;
    return PolishedMetallWindow::event(event);
}

bool DorvantiWindow::eventFilter(QObject* watched, QEvent* event)
{
    // Typing and left clicks into any part of the window are dropped while
    // blocking; mouse moves, scrolling and everything else pass.
    if (blockEvents_ && isBlocked(event))
        return true;
    return PolishedMetallWindow::eventFilter(watched, event);
}

void DorvantiWindow::childEvent(QChildEvent* event)
{
    // Children the widget already has are covered by the walk. Qt drops the filter by itself when
    // either side is destroyed.
    if (event->added() && event->child()->isWidgetType())
        installOnTree(event->child(), this);
    PolishedMetallWindow::childEvent(event);
}
