/*
 * Draws and measures one row of a list: an icon scaled to the row height, a label cut short with
 * an ellipsis where needed and, if the owner's lookup names a slave for the index, that slave's
 * marks. The static functions hold the layout, and both paint and widthNeeded go through textPart
 * and marksRoom, so the measured width matches what is drawn. Apart from the lookup the delegate
 * keeps no state; label, icon, opacity and colour are read from the model at the time of the call.
 */
#include "widgets/SelectToolViewCell.h"

#include "widgets/SlaveDrawInfo.h"

#include <QImage>
#include <QAbstractItemView>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace {

// A null image gives an invalid size, which counts as empty and which the geometry functions take
// as no icon. Otherwise the size is in points: 32 pixels at a device pixel ratio of 2 count as 16.
QSizeF pointSize(const QImage& image)
{
    return image.isNull() ? QSizeF() : image.deviceIndependentSize();
}

} // namespace

SelectToolViewCell::SelectToolViewCell(QObject* parent) : QStyledItemDelegate(parent)
{
}

QRect SelectToolViewCell::iconRect(const QRect& frame, const QSizeF& image, int rowHeight)
{
    if (image.isEmpty() || rowHeight <= 0)
        return {};
    // The width follows the image's proportions: 32 by 16 in a 20-high row becomes 40 wide. In a
    // frame 25 high the spare 5 is halved and rounded up, so the icon starts 3 below the top.
    const int width = int(std::lround(image.width() * rowHeight / image.height()));
    return {frame.x() + kIconInset, frame.y() + int(std::ceil((frame.height() - rowHeight) / 2.0)), width, rowHeight};
}

QRect SelectToolViewCell::textPart(const QRect& frame, const QSizeF& image, int rowHeight)
{
    const QRect icon = iconRect(frame, image, rowHeight);
    if (icon.isEmpty())
        return frame;
    // The inset counts on both sides of the icon, so one 20 wide moves the text by 28. The cap
    // leaves an empty text part, not a negative one, in a narrow cell.
    return frame.adjusted(std::min(icon.width() + 2 * kIconInset, frame.width()), 0, 0, 0);
}

QRect SelectToolViewCell::imageFrameForCellFrame(const QRect& frame, const QSizeF& image)
{
    if (image.isEmpty())
        return {};
    const QSize size = image.toSize();
    return {frame.x() + kIconInset, frame.y() + int(std::ceil((frame.height() - size.height()) / 2.0)), size.width(),
            size.height()};
}

QRect SelectToolViewCell::editFrameForCellFrame(const QRect& frame, const QSizeF& image)
{
    if (image.isEmpty())
        return frame;
    // Goes by the icon's natural width, not the scaled one, and by a single inset: a 16-point icon
    // moves the editor by 20.
    return frame.adjusted(std::min(int(image.width()) + kIconInset, frame.width()), 0, 0, 0);
}

int SelectToolViewCell::rowHeightFor(const QStyleOptionViewItem& option) const
{
    if (option.widget) {
        // Read as a property so that the delegate need not know the widget's class. Without a
        // positive value the cell's own height serves.
        const QVariant height = option.widget->property("rowHeight");
        if (height.isValid() && height.toInt() > 0)
            return height.toInt();
    }
    return option.rect.height();
}

void SelectToolViewCell::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // A row ends at the list's visible edge, however wide its hint: the
    // marks at its end are drawn where they are seen.
    QRect frame = option.rect;
    if (const auto* view = qobject_cast<const QAbstractItemView*>(option.widget))
        frame.setRight(std::min(frame.right(), view->viewport()->width() - 1));
    const QVariant foreground = index.data(Qt::ForegroundRole);
    const QColor textColour = foreground.canConvert<QColor>() && foreground.value<QColor>().isValid()
        ? foreground.value<QColor>()
        : (option.state & QStyle::State_Selected ? QColor(Qt::white) : QColor(Qt::black));
    Slave slave = slaveLookup_ ? slaveLookup_(index) : Slave{};

    painter->save();
    if (index.data(SeparatorRole).toBool()) {
        painter->fillRect(separatorLine(frame), textColour);
        painter->restore();
        if (slave.slave)
            slave.slave->drawSlaveWithFrame(*painter, frame, const_cast<QWidget*>(option.widget), slave.context);
        return;
    }

    const QImage icon = index.data(Qt::DecorationRole).value<QImage>();
    const int rowHeight = rowHeightFor(option);
    const QRect text = textPart(frame, pointSize(icon), rowHeight);
    if (const QRect iconFrame = iconRect(frame, pointSize(icon), rowHeight); !iconFrame.isEmpty()) {
        const QVariant opacity = index.data(OpacityRole);
        painter->setOpacity(opacity.isValid() ? std::clamp(opacity.toDouble(), 0.0, 1.0) : 1.0);
        painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
        painter->drawImage(iconFrame, icon);
        painter->setOpacity(1.0);
    }
    painter->setFont(option.font);
    painter->setPen(textColour);
    const int marks = slave.slave ? slave.slave->slaveWidthForFrame(text, slave.context) : 0;
    // Marks 30 wide take 34 with their gap, so a text part of 100 leaves 66 for the label. Marks
    // wider than the text part leave 0.
    const int labelWidth = std::max(0, text.width() - marksRoom(marks));
    painter->drawText(
        text.adjusted(0, 0, labelWidth - text.width(), 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
        option.fontMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, labelWidth));
    // Restored before the slave draws, so the label's font, pen and render hint do not reach it.
    painter->restore();
    if (slave.slave)
        slave.slave->drawSlaveWithFrame(*painter, text, const_cast<QWidget*>(option.widget), slave.context);
}

QSize SelectToolViewCell::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The base hint is the model's SizeHintRole when there is one. SelectToolViewList gives its
    // viewport width there, so the icon's share makes the hint wider than the viewport, which is
    // why paint trims the frame.
    const QSize base = QStyledItemDelegate::sizeHint(option, index);
    const QImage icon = index.data(Qt::DecorationRole).value<QImage>();
    return icon.isNull() ? base : QSize(base.width() + int(pointSize(icon).width()) + kIconInset, base.height());
}

int SelectToolViewCell::widthNeeded(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    if (index.data(SeparatorRole).toBool())
        return 0;
    const QImage icon = index.data(Qt::DecorationRole).value<QImage>();
    const QRect text = textPart(option.rect, pointSize(icon), rowHeightFor(option));
    const Slave slave = slaveLookup_ ? slaveLookup_(index) : Slave{};
    const int marks = slave.slave ? slave.slave->slaveWidthForFrame(text, slave.context) : 0;
    // With the text starting at 28, a label 60 wide and marks of 30, this gives 28 + 60 + 34 + 1 =
    // 123.
    return text.x() - option.rect.x() + option.fontMetrics.horizontalAdvance(index.data(Qt::DisplayRole).toString())
        + marksRoom(marks) + 1;
}

void SelectToolViewCell::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                              const QModelIndex& index) const
{
    editor->setGeometry(editFrameForCellFrame(option.rect, pointSize(index.data(Qt::DecorationRole).value<QImage>())));
}
