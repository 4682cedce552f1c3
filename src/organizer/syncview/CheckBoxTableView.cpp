/*
 * Sets up a plain list of check cells and handles Space itself for the current row. Clicks reach
 * the check through the CheckBoxCell delegate, while keyPressEvent writes the model directly under
 * the same two flag conditions.
 */
#include "organizer/syncview/CheckBoxTableView.h"

#include "organizer/syncview/CheckBoxCell.h"

#include <QHeaderView>
#include <QKeyEvent>

CheckBoxTableView::CheckBoxTableView(QWidget* parent) : QTableView(parent), cell_(new CheckBoxCell(this))
{
    setItemDelegate(cell_);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setShowGrid(false);
    setFocusPolicy(Qt::StrongFocus);
    horizontalHeader()->setVisible(false);
    horizontalHeader()->setStretchLastSection(true);
    verticalHeader()->setVisible(false);
    // No highlight of the selected row.
    QPalette colours = palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        // Rows can still be selected; painting the highlight in the base colour just makes the
        // selection invisible.
        colours.setColor(group, QPalette::Highlight, colours.color(group, QPalette::Base));
        colours.setColor(group, QPalette::HighlightedText, colours.color(group, QPalette::Text));
    }
    setPalette(colours);
}

QSize CheckBoxTableView::sizeHint() const
{
    const QSize wide = QTableView::sizeHint();
    // Rows plus the frame on both sides: with rows of 24 and a frame of 1 that is 3 * 24 + 2 = 74.
    return QSize(wide.width(), kRowsShown * verticalHeader()->defaultSectionSize() + 2 * frameWidth());
}

void CheckBoxTableView::keyPressEvent(QKeyEvent* event)
{
    const QModelIndex index = currentIndex();
    if (event->key() == Qt::Key_Space && index.isValid()) {
        if ((index.flags() & Qt::ItemIsUserCheckable) && (index.flags() & Qt::ItemIsEnabled)) {
            const bool on = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
            model()->setData(index, on ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
        }
        // Space ends here even on a disabled cell. Passed on to the base, it would reach the
        // delegate's editorEvent and toggle the check back.
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}
