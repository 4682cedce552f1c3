#pragma once

#include <QHash>
#include <QIcon>
#include <QMutex>
#include <QProxyStyle>

// The program's style: its base style with scroll bars whose thumb reads as
// the thumb. The base style draws a light thumb in a darker trough, which a
// user reads the other way round (at the top of a list the dark trough below
// the thumb looks like a thumb at the bottom); here the thumb is a dark
// rounded bar in a light trough, darker still under the pointer or while
// dragged. A default push button that Tab reached shows a focus ring inside
// its frame: the base style draws a default button as it draws a focused one.
// Its standard icons are made once: the base style reads and decodes their
// pictures at each call, and every file dialog or message box asks for a
// dozen of them. A busy bar (a progress bar with no range) shows frames of
// its moving stripes drawn once per size, palette and phase: the base style
// strokes the stripes afresh at each frame, fills large enough that
// the raster engine splits them over its threads and the window's thread
// waits for them.
class ScrollBarStyle : public QProxyStyle {
    Q_OBJECT

public:
    explicit ScrollBarStyle(QStyle* base = nullptr);

    // Makes it the application's style (over the style in use).
    static void install();
    // The thumb's colour for a scroll bar of that palette and state.
    static QColor thumbColor(const QPalette& palette, bool active);

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    QIcon standardIcon(StandardPixmap icon, const QStyleOption* option = nullptr,
                       const QWidget* widget = nullptr) const override;

private:
    // Draws a busy bar's contents from a frame drawn by the base style at
    // the same phase of its animation; false where it cannot (no running
    // animation yet, a painter that scales).
    bool drawBusyBarFrame(const QStyleOption* option, QPainter* painter, const QWidget* widget) const;

    // By icon, direction (the arrows turn) and device pixel ratio (a few
    // are made from one picture at the widget's ratio).
    struct IconKey {
        int icon;
        bool rightToLeft;
        qreal ratio;
        friend bool operator==(const IconKey&, const IconKey&) = default;
        friend size_t qHash(const IconKey& key, size_t seed = 0) noexcept
        {
            return qHashMulti(seed, key.icon, key.rightToLeft, key.ratio);
        }
    };
    // A file dialog's model asks for its file and folder icons on its own
    // thread too.
    mutable QMutex iconsLock_;
    mutable QHash<IconKey, QIcon> icons_;
};
