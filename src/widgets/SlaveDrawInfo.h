#pragma once

#include <QRect>
#include <QVariant>

class QPainter;
class QWidget;

// Draws extra marks (counts, out-of-date marks) into a row of a tool list
// or an outline cell.
class SlaveDrawInfo {
public:
    // A badge at a row's end keeps this much room to the list's edge and,
    // besides the list's own gap, to the row's label.
    static constexpr int kBadgeMargin = 4;

    virtual ~SlaveDrawInfo() = default;
    virtual void drawSlaveWithFrame(QPainter& painter, const QRect& frame, QWidget* view, const QVariant& context) = 0;
    // How much of the frame's right end the marks cover: the cell shortens
    // its label by that much, so a mark never lies over the text.
    virtual int slaveWidthForFrame(const QRect& frame, const QVariant& context) const
    {
        (void)frame, (void)context;
        return 0;
    }
};
