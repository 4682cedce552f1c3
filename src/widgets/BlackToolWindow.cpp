/*
 * Draws the window's whole look into one cached picture and routes each way of closing through
 * closeWindow, which hides the window if the delegate agrees. rebuildBackground only drops the
 * picture and asks for a repaint; paintEvent makes a new one when it is missing or has the wrong
 * size. So a change that affects the look, such as size, title or background opacity, must call
 * rebuildBackground. The paths are built from the bottom-left corner and flipped into Qt's
 * top-left coordinates at the end.
 */
#include "widgets/BlackToolWindow.h"

#include "platform/gui/Coordinates.h"
#include "platform/gui/Images.h"
#include "platform/gui/Paths.h"

#include <QKeyEvent>
#include <QPainter>
#include <QToolButton>
#include <QWindow>
#include <cmath>

using platform::gui::arcFromCorner;

namespace {
constexpr const char* kCloseImage = "BlackToolCose";
constexpr qreal kTitleBarWhite = 0.25;
constexpr qreal kBodyWhite = 0.1;
} // namespace

BlackToolWindow::BlackToolWindow(QWidget* parent, bool closable)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint)
    , closeBox_(closable)
{
    // Without this the area outside the rounded corners could not show what lies behind the
    // window.
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setWindowOpacity(1.0);
    rebuildBackground();
    addCloseButton();
}

void BlackToolWindow::setClosable(bool closable)
{
    closeBox_ = closable;
    if (closable) {
        addCloseButton();
    } else if (closeButton_) {
        // The QPointer turns null by itself on deletion, so a later setClosable(true) can add a
        // new button.
        delete closeButton_.data();
    }
}

void BlackToolWindow::addCloseButton()
{
    // The constructor, awakeFromNib and setClosable all come here; this test keeps them from
    // adding a second button.
    if (!closeBox_ || closeButton_)
        return;
    auto* button = new QToolButton(this);
    button->setObjectName(QStringLiteral("closeButton"));
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::TabFocus);
    button->setIcon(QIcon(QPixmap::fromImage(platform::gui::image(platform::gui::kProgramBundle, QLatin1String(kCloseImage)))));
    button->setIconSize(QSize(kCloseButtonSize, kCloseButtonSize));
    button->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 0; background: transparent; }"
                                         "QToolButton:focus { border: 1px solid #7fa7e0; border-radius: 6px; }"));
    button->setGeometry(kCloseButtonInset, kCloseButtonInset, kCloseButtonSize, kCloseButtonSize);
    button->setToolTip(tr("Close"));
    button->setAccessibleName(tr("Close"));
    connect(button, &QToolButton::clicked, this, [this] { closeWindow(); });
    // A child added to a window that is already visible stays hidden until it is shown explicitly.
    button->show();
    closeButton_ = button;
}

void BlackToolWindow::closeWindow()
{
    if (delegate_ && !delegate_->windowShouldClose(*this))
        return;
    hide();
}

void BlackToolWindow::setBackAlphaValue(qreal alpha)
{
    // Kept within 0 to 1, the range QColor::fromRgbF accepts for alpha.
    backAlpha_ = std::clamp(alpha, 0.0, 1.0);
    rebuildBackground();
}

void BlackToolWindow::setAlphaValue(qreal alpha)
{
    setWindowOpacity(alpha);
    rebuildBackground();
}

QColor BlackToolWindow::getBackGroundColor(qreal alpha) const
{
    return QColor::fromRgbF(kBodyWhite, kBodyWhite, kBodyWhite, alpha);
}

QPainterPath BlackToolWindow::bodyPath() const
{
    // Built with the origin at the bottom-left corner, on whole points.
    const qreal w = width();
    // In a window of 200 by 119 points h is 100: the body fills 0 to 100 from the bottom, which is
    // y 19 to 119 after the flip, directly below the title bar.
    const qreal h = std::trunc(height() - kTitleBarHeight);
    QPainterPath path;
    path.moveTo(std::trunc(w / 2), 0);
    // Only the corners at y 0, the bottom ones on screen, are rounded; the upper edge stays square
    // to meet the title bar.
    arcFromCorner(path, {w, 0}, {w, std::trunc(h / 2)}, kCornerRadius);
    path.lineTo(w, h);
    path.lineTo(0, h);
    path.lineTo(0, std::trunc(h / 2));
    arcFromCorner(path, {0, 0}, {std::trunc(w / 2), 0}, kCornerRadius);
    path.closeSubpath();
    return platform::gui::flipPath(path, height());
}

QPainterPath BlackToolWindow::titleBarPath() const
{
    const qreal w = width();
    const qreal fullHeight = height();
    // Must be the same truncated value as in bodyPath, or a gap or an overlap would show between
    // the two translucent areas.
    const qreal h = std::trunc(fullHeight - kTitleBarHeight);
    QPainterPath path;
    path.moveTo(0, h);
    path.lineTo(w, h);
    arcFromCorner(path, {w, fullHeight}, {std::trunc(w / 2), fullHeight}, kCornerRadius);
    arcFromCorner(path, {0, fullHeight}, {0, h}, kCornerRadius);
    path.closeSubpath();
    return platform::gui::flipPath(path, height());
}

QFont BlackToolWindow::titleFont() const
{
    QFont small = font();
    // One point smaller than the widget's font but at least 7: 13 gives 12. A font set in pixels
    // reports -1 and so gets 7 as well.
    small.setPointSizeF(std::max<qreal>(7, small.pointSizeF() - 1));
    return small;
}

QRectF BlackToolWindow::titleRect() const
{
    const qreal textHeight = QFontMetricsF(titleFont()).height();
    const qreal vertical = (kTitleBarHeight - textHeight) / 2;
    // The side margin of 19 clears the close button, which ends at 3 + 13 = 16. Using it on both
    // sides keeps the title centred: a 200-point window leaves 162 for text.
    return QRectF(0, 0, width(), kTitleBarHeight).adjusted(kTitleBarHeight, vertical, -kTitleBarHeight, -vertical);
}

QString BlackToolWindow::displayedTitle() const
{
    // A window narrower than 38 points would give a negative width, hence the lower bound of 0.
    return QFontMetricsF(titleFont()).elidedText(windowTitle(), Qt::ElideRight, std::max<qreal>(0, titleRect().width()));
}

QImage BlackToolWindow::sizedBlackToolWindowBackGround() const
{
    QImage picture(size(), QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    // A widget without area yields a null image, on which a painter cannot begin.
    if (picture.isNull())
        return picture;
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(bodyPath(), getBackGroundColor(backAlpha_));
    painter.fillPath(titleBarPath(), QColor::fromRgbF(kTitleBarWhite, kTitleBarWhite, kTitleBarWhite, backAlpha_));
    painter.setFont(titleFont());
    painter.setPen(Qt::white);
    painter.drawText(titleRect(), Qt::AlignCenter, displayedTitle());
    return picture;
}

void BlackToolWindow::rebuildBackground()
{
    // Drawn at the next paint: a window set up (sized, titled) before it
    // shows draws its picture once, not once per change.
    background_ = QImage();
    update();
}

void BlackToolWindow::paintEvent(QPaintEvent*)
{
    if (background_.isNull() || background_.size() != size())
        background_ = sizedBlackToolWindowBackGround();
    QPainter painter(this);
    // Source replaces the pixels instead of blending over them, so the picture's own transparency
    // reaches the window unchanged.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(0, 0, background_);
}

void BlackToolWindow::resizeEvent(QResizeEvent* event)
{
    rebuildBackground();
    QWidget::resizeEvent(event);
}

void BlackToolWindow::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::WindowTitleChange) {
        setAccessibleName(windowTitle());
        // The title is part of the cached picture, so a new title needs a new picture.
        rebuildBackground();
    }
    QWidget::changeEvent(event);
}

void BlackToolWindow::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        // Escape is consumed here and leaves the window open.
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void BlackToolWindow::closeEvent(QCloseEvent* event)
{
    // Ignored so that Qt does not hide the window on its own; closeWindow decides. As a result
    // QWidget::close() returns false even when the window was hidden.
    event->ignore();
    closeWindow();
}

void BlackToolWindow::mousePressEvent(QMouseEvent* event)
{
    // The drag helper is asked first; a press it does not take goes on to the base class.
    if (!drag_.press(this, event))
        QWidget::mousePressEvent(event);
}

void BlackToolWindow::mouseMoveEvent(QMouseEvent* event)
{
    if (!drag_.move(this, event))
        QWidget::mouseMoveEvent(event);
}

void BlackToolWindow::mouseReleaseEvent(QMouseEvent* event)
{
    drag_.release();
    QWidget::mouseReleaseEvent(event);
}
