/*
 * Paints a table cell as a check box with a title and toggles the check on a left click or Space.
 * The delegate keeps no check state of its own: paint reads Qt::CheckStateRole from the index, and
 * editorEvent writes the opposite value back through the model. The wrap setting decides both how
 * the title is shortened and how it is drawn.
 */
#include "organizer/syncview/CheckBoxCell.h"

#include <QApplication>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>

CheckBoxCell::CheckBoxCell(QObject* parent) : QStyledItemDelegate(parent)
{
}

QColor CheckBoxCell::titleColour(bool enabled, const QPalette& palette)
{
    return enabled ? QColor(Qt::black) : palette.color(QPalette::Disabled, QPalette::Text);
}

QString CheckBoxCell::titleForWidth(const QString& title, const QFont& font, int width) const
{
    // A wrapping title is returned whole, since paint breaks it into lines instead of cutting it.
    if (wraps_)
        return title;
    return QFontMetrics(font).elidedText(title, Qt::ElideRight, width);
}

void CheckBoxCell::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem item = option;
    initStyleOption(&item, index);
    const bool enabled = item.state & QStyle::State_Enabled;
    QStyle* style = item.widget ? item.widget->style() : QApplication::style();

    // No highlight: the cell's own background only.
    QStyleOptionButton box;
    box.state = enabled ? QStyle::State_Enabled : QStyle::State_None;
    box.state |= index.data(Qt::CheckStateRole).toInt() == Qt::Checked ? QStyle::State_On : QStyle::State_Off;
    if (item.state & QStyle::State_HasFocus)
        box.state |= QStyle::State_HasFocus;
    const int indicator = style->pixelMetric(QStyle::PM_IndicatorWidth, &box, item.widget);
    // Centred in the row's height: an indicator of 14 in a row of 20 starts (20 - 14) / 2 = 3
    // below the top.
    box.rect = QRect(item.rect.x() + 2, item.rect.y() + (item.rect.height() - indicator) / 2, indicator, indicator);
    style->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, painter, item.widget);

    // The title starts 4 past the indicator: with a width of 14 the box covers 2 to 16 and the
    // text begins at 20.
    const QRect textRect = item.rect.adjusted(indicator + 6, 0, -2, 0);
    painter->save();
    painter->setFont(item.font);
    painter->setPen(titleColour(enabled, item.palette));
    const int flags = int(item.displayAlignment) | (wraps_ ? Qt::TextWordWrap : 0);
    painter->drawText(textRect, flags, titleForWidth(item.text, item.font, textRect.width()));
    painter->restore();
}

bool CheckBoxCell::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                               const QModelIndex& index)
{
    // A cell must be both checkable and enabled; otherwise the event is left to the view.
    if (!(index.flags() & Qt::ItemIsUserCheckable) || !(index.flags() & Qt::ItemIsEnabled))
        return false;
    bool toggle = false;
    // The release decides, so pressing in the cell and letting go outside it changes nothing.
    if (event->type() == QEvent::MouseButtonRelease)
        toggle = static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton
            && option.rect.contains(static_cast<QMouseEvent*>(event)->position().toPoint());
    else if (event->type() == QEvent::KeyPress)
        toggle = static_cast<QKeyEvent*>(event)->key() == Qt::Key_Space;
    // A double click is reported as handled without touching the check; other events go back to
    // the view.
    if (!toggle)
        return event->type() == QEvent::MouseButtonDblClick;
    const bool on = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
    return model->setData(index, on ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
}
