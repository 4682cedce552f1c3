/*
 * Keeps the window's palette brush in step with its size, style and active state. Show and resize
 * events go through rebuildIfStale(), which compares the recorded built_ with wantedBuild(), while
 * the setters and activation changes call rebuild() directly. rebuild() records the wanted state,
 * gets the brush and puts it into the palette.
 */
#include "widgets/PolishedMetallWindow.h"

#include "widgets/PolishedMetall.h"

#include <QApplication>
#include <QBoxLayout>
#include <QEvent>
#include <QPainter>
#include <QToolBar>

PolishedMetallWindow::PolishedMetallWindow(QWidget* parent, bool flat) : QWidget(parent, Qt::Window), flat_(flat)
{
    setAutoFillBackground(true);
    // The background is composed as the window first shows, at the size it
    // shows at: a window is mostly resized a few times while it is built.
}

void PolishedMetallWindow::setFlatStyle(bool flat)
{
    flat_ = flat;
    rebuild(true);
}

void PolishedMetallWindow::setPolishedOnlyOnKey(bool on)
{
    polishedOnlyOnKey_ = on;
    rebuild(true);
}

void PolishedMetallWindow::setMinSize(const QSize& size)
{
    // Each side is raised on its own: 100 by 400 becomes 150 by 400.
    setMinimumSize(std::max(size.width(), kMinimumSide), std::max(size.height(), kMinimumSide));
}

void PolishedMetallWindow::setFrame(const QRect& frame)
{
    // The flag is up during setGeometry(), so a resize event delivered inside it repaints at once.
    // The rebuild afterwards covers a hidden window and an unchanged size, where no such event
    // comes.
    forceDisplay_ = true;
    setGeometry(frame);
    rebuild(true);
    forceDisplay_ = false;
}

void PolishedMetallWindow::setToolbar(QToolBar* toolbar)
{
    // The replaced toolbar is only hidden; it is neither deleted nor given another parent.
    if (toolbar_ && toolbar_ != toolbar)
        toolbar_->hide();
    toolbar_ = toolbar;
    if (!toolbar)
        return;
    // No line under the items and no panel: the window's own background
    // shows through.
    toolbar->setMovable(false);
    toolbar->setFloatable(false);
    toolbar->setAutoFillBackground(false);
    toolbar->setStyleSheet(QStringLiteral("QToolBar { border: none; background: transparent; }"));
    if (auto* box = qobject_cast<QBoxLayout*>(layout())) {
        box->insertWidget(0, toolbar, 0, Qt::AlignTop);
    } else {
        toolbar->setParent(this);
        toolbar->setGeometry(0, 0, width(), toolbar->sizeHint().height());
    }
    // setParent() hides a widget, so showing it has to come last.
    toolbar->show();
}

std::optional<QBrush> PolishedMetallWindow::sizedPolishedBackColor(bool flat) const
{
    return polished_metall::sizedPolishedBackColor(size(), flat);
}

void PolishedMetallWindow::windowDidResize()
{
    rebuild(forceDisplay_);
}

PolishedMetallWindow::BuiltFor PolishedMetallWindow::wantedBuild() const
{
    return {size(), flat_, !(polishedOnlyOnKey_ && !isActiveWindow())};
}

void PolishedMetallWindow::rebuildIfStale()
{
    // The test of background_ lets a failed composition be tried again at the next show or resize,
    // although built_ already matches.
    if (built_ && *built_ == wantedBuild() && background_) {
        if (forceDisplay_ && isVisible())
            repaint();
        return;
    }
    rebuild(forceDisplay_);
}

void PolishedMetallWindow::rebuild(bool forceDisplay)
{
    built_ = wantedBuild();
    if (!built_->polished)
        background_.reset();
    else
        background_ = sizedPolishedBackColor(flat_);
    QPalette palette = this->palette();
    // The fallback comes from the application's palette, because the window's own may still hold
    // the last polished brush.
    palette.setBrush(QPalette::Window,
                     background_ ? *background_ : QApplication::palette(this).brush(QPalette::Window));
    setPalette(palette);
    if (forceDisplay && isVisible())
        repaint();
}

void PolishedMetallWindow::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    // Normally Qt has already filled the background from the palette; only with this attribute set
    // does the window have to do it.
    if (!background_ || !testAttribute(Qt::WA_NoSystemBackground))
        return;
    QPainter painter(this);
    // Source mode replaces the pixels, alpha included, instead of blending with what is there.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(rect(), *background_);
}

void PolishedMetallWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // A box layout sizes the toolbar itself; without one its width must follow the window here.
    if (toolbar_ && !qobject_cast<QBoxLayout*>(layout()))
        toolbar_->resize(width(), toolbar_->height());
    if (isVisible())
        rebuildIfStale();
}

void PolishedMetallWindow::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && polishedOnlyOnKey_)
        rebuild(true);
}

void PolishedMetallWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    rebuildIfStale();
}
