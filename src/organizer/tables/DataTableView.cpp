/*
 * Shows rows that an outside data source supplies on demand, keeping the columns and a cached row
 * count on this side. Reads go from the view through DataTableModel to the source; header clicks,
 * selection changes, drags and drops go from the view straight to it. Setting a source reads
 * nothing by itself, so reloadData or setTableColumns must follow before rows appear. While
 * reloading_ is raised, selection notices are held back; reloadData and selectRowIndexes compare
 * the selection before and after instead, so that one call gives at most one notice.
 */
#include "organizer/tables/DataTableView.h"

#include "organizer/tables/TableDataSource.h"
#include "platform/gui/PlainText.h"

#include <QDrag>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMimeData>
#include <QPointer>
#include <QHelpEvent>
#include <QScrollBar>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QToolTip>

#include <algorithm>

namespace {

// Draws a cell's shorter text (DataTableView::kShortTextRole) when its whole
// text does not fit the cell.
class ShortFormDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        // Without a display text or a laid-out width there is nothing to measure, and the option
        // stays as the base class filled it.
        if (!(option->features & QStyleOptionViewItem::HasDisplay) || option->rect.width() <= 0)
            return;
        const QWidget* table = option->widget;
        // What is left for text: a cell 100 wide with a margin of 3 has 94, and a 16 wide
        // decoration leaves 78.
        int room = option->rect.width() - 2 * (table ? DataTableView::cellTextMargin(*table) : 0);
        if (option->features & QStyleOptionViewItem::HasDecoration)
            room -= option->decorationSize.width();
        if (option->fontMetrics.horizontalAdvance(option->text) <= room)
            return;
        // The shorter text is not measured in turn. When the source gives none, or an empty one,
        // the whole text stays and is cut off in drawing.
        const QVariant shorter = index.data(DataTableView::kShortTextRole);
        if (shorter.isValid() && !shorter.toString().isEmpty())
            option->text = shorter.toString();
    }
};

} // namespace

DataTableModel::DataTableModel(DataTableView& table)
    : QAbstractTableModel(&table)
    , table_(table)
{
}

int DataTableModel::rowCount(const QModelIndex& parent) const
{
    // The table is flat, so a valid parent has no children. The cached count is given, not the
    // source's present one, because Qt expects the count to change only between the begin and end
    // calls in reload.
    return parent.isValid() ? 0 : rows_;
}

int DataTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(table_.columns_.size());
}

QVariant DataTableModel::data(const QModelIndex& index, int role) const
{
    TableDataSource* source = table_.dataSource_;
    if (!source || !index.isValid() || index.column() >= table_.columns_.size())
        return {};
    const QString& column = table_.columns_.at(index.column()).identifier;
    if (role == Qt::DisplayRole) {
        const QVariant value = source->objectValueForTableColumn(table_, column, index.row());
        // A valid answer from willDisplayCell replaces the plain value. Other roles have no plain
        // value and rest on willDisplayCell alone.
        const QVariant shown = source->willDisplayCell(table_, column, index.row(), role);
        return shown.isValid() ? shown : value;
    }
    return source->willDisplayCell(table_, column, index.row(), role);
}

QVariant DataTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0
        || section >= table_.columns_.size())
        return {};
    return table_.columns_.at(section).title;
}

Qt::ItemFlags DataTableModel::flags(const QModelIndex& index) const
{
    // The invalid index stands for the empty area around the rows. Rows carry no drop flag, yet a
    // drop on one can be accepted, since the view's drag handlers ask the source and not these
    // flags.
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsDragEnabled;
    if (!table_.dataSource_ || table_.dataSource_->shouldSelectRow(table_, index.row()))
        flags |= Qt::ItemIsSelectable;
    return flags;
}

int DataTableModel::sourceRowCount() const
{
    // No source counts as no rows, and a negative count is raised to 0.
    return table_.dataSource_ ? std::max(0, table_.dataSource_->numberOfRowsInTableView(table_)) : 0;
}

void DataTableModel::reload()
{
    // Rows go or come at the end, so the header keeps its sections and the
    // selection its row numbers; every cell is read again.
    const int count = sourceRowCount();
    // Going from 5 rows to 3 removes rows 3 to 4; going from 3 to 5 inserts rows 3 to 4. rows_
    // must change between the begin and end calls, as Qt's views and selection rely on the old
    // count before and the new one after.
    if (count < rows_) {
        beginRemoveRows({}, count, rows_ - 1);
        rows_ = count;
        endRemoveRows();
    } else if (count > rows_) {
        beginInsertRows({}, rows_, count - 1);
        rows_ = count;
        endInsertRows();
    }
    // The corner indexes exist only when there is at least one row and one column.
    if (rows_ > 0 && !table_.columns_.isEmpty())
        Q_EMIT dataChanged(index(0, 0), index(rows_ - 1, int(table_.columns_.size()) - 1));
}

void DataTableModel::columnsChanged()
{
    beginResetModel();
    rows_ = sourceRowCount();
    endResetModel();
}

DataTableView::DataTableView(QWidget* parent)
    : QTableView(parent)
    , model_(new DataTableModel(*this))
{
    setModel(model_);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Rows are read, not edited cell by cell: Tab goes on to the next view
    // (the arrows move within the table).
    setTabKeyNavigation(false);
    setShowGrid(false);
    setWordWrap(false);
    verticalHeader()->hide();
    // The header emits sectionClicked only for clickable sections, and headerClicked depends on
    // it.
    horizontalHeader()->setSectionsClickable(true);
    horizontalHeader()->setStretchLastSection(false);
    // Keeps the header's own minimum from widening a column beyond what columnMinWidth asks for.
    horizontalHeader()->setMinimumSectionSize(1);
    // A selected row leaves the titles as they are (bold ones would no
    // longer fit their columns).
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setSortIndicatorShown(false);
    setItemDelegate(new ShortFormDelegate(this));
    // The selection model exists only once setModel has run, so this connection has to come after
    // it.
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { tableSelectionChanged(); });
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int section) { headerClicked(section); });
    scrollSidewaysOnlyWithRows(*this);
}

void DataTableView::scrollSidewaysOnlyWithRows(QAbstractItemView& table)
{
    QAbstractItemModel* model = table.model();
    if (!model)
        return;
    QPointer<QAbstractItemView> view(&table);
    const auto follow = [view, model] {
        // A view that is gone, or that has since been given another model, is left alone when the
        // old model still signals.
        if (view && view->model() == model)
            view->setHorizontalScrollBarPolicy(model->rowCount() > 0 ? Qt::ScrollBarAsNeeded
                                                                     : Qt::ScrollBarAlwaysOff);
    };
    for (const auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        QObject::connect(model, signal, &table, follow);
    // These two signals have other parameter lists than the row signals, so they cannot share the
    // loop above.
    QObject::connect(model, &QAbstractItemModel::modelReset, &table, follow);
    QObject::connect(model, &QAbstractItemModel::layoutChanged, &table, follow);
    follow();
}

DataTableView::~DataTableView()
{
    dataSource_ = nullptr;
}

void DataTableView::setTableColumns(const QList<TableColumn>& columns)
{
    reloading_ = true;
    columns_ = columns;
    model_->columnsChanged();
    // Widths come after the reset, because the header has no sections for added columns before it.
    applyColumnWidths();
    reloading_ = false;
}

void DataTableView::addTableColumn(const TableColumn& column)
{
    QList<TableColumn> columns;
    // Takes each column with its present width, so one dragged from 100 to 140 keeps 140 through
    // the reset. That width also becomes its preferred width from then on.
    for (int i = 0; i < columns_.size(); ++i)
        columns.append(tableColumn(i));
    columns.append(column);
    setTableColumns(columns);
}

void DataTableView::applyColumnWidths()
{
    // The upper limit is raised to at least the lower one, as std::clamp requires. With width 50,
    // maximum 60 and a title that needs 80, both limits become 80 and the column gets 80.
    for (int i = 0; i < columns_.size(); ++i)
        setColumnWidth(
            i,
            std::clamp(columns_.at(i).width, columnMinWidth(i), std::max(columnMinWidth(i), columns_.at(i).maxWidth)));
}

int DataTableView::cellTextMargin(const QWidget& table)
{
    // The same margin Qt's common style leaves beside item text, so that measuring here agrees
    // with drawing.
    return table.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &table) + 1;
}

bool DataTableView::viewportEvent(QEvent* event)
{
    if (event->type() != QEvent::ToolTip)
        return QTableView::viewportEvent(event);
    const auto* help = static_cast<QHelpEvent*>(event);
    const QModelIndex index = indexAt(help->pos());
    // A tooltip supplied by the source goes first and is shown by the base class.
    if (!index.isValid() || model_->data(index, Qt::ToolTipRole).isValid())
        return QTableView::viewportEvent(event);
    const QString text = model_->data(index, Qt::DisplayRole).toString();
    const QRect cell = visualRect(index);
    int room = cell.width() - 2 * cellTextMargin(*this);
    if (!model_->data(index, Qt::DecorationRole).isNull())
        room -= iconSize().isValid() ? iconSize().width() : style()->pixelMetric(QStyle::PM_SmallIconSize);
    // Only the first line is measured. In a cell 80 wide with a margin of 3 and a 16 wide icon, 58
    // remain: a line of 60 brings up the tooltip, one of 58 does not.
    if (text.isEmpty() || fontMetrics().horizontalAdvance(text.section(QLatin1Char('\n'), 0, 0)) <= room) {
        QToolTip::hideText();
        event->ignore();
        return true;
    }
    // Passing the cell's rectangle makes the tooltip vanish when the pointer leaves that cell.
    QToolTip::showText(help->globalPos(), platform::gui::plainAutoText(text), viewport(), cell);
    return true;
}

int DataTableView::columnWithIdentifier(const QString& identifier) const
{
    // With duplicate identifiers the first column wins.
    for (int i = 0; i < columns_.size(); ++i) {
        if (columns_.at(i).identifier == identifier)
            return i;
    }
    return -1;
}

QString DataTableView::columnIdentifier(int column) const
{
    return column >= 0 && column < columns_.size() ? columns_.at(column).identifier : QString();
}

TableColumn DataTableView::tableColumn(int column) const
{
    if (column < 0 || column >= columns_.size())
        return {};
    TableColumn answer = columns_.at(column);
    answer.width = columnWidth(column);
    return answer;
}

void DataTableView::setColumnTitle(int column, const QString& title)
{
    if (column < 0 || column >= columns_.size())
        return;
    columns_[column].title = title;
    // Makes the header read the title again. The column's width stays, though columnMinWidth
    // measures the new title from now on.
    Q_EMIT model_->headerDataChanged(Qt::Horizontal, column, column);
}

// The limits set here and in setColumnMaxWidth are only stored; a column already on display keeps
// its width until setTableColumns or addTableColumn applies them.
void DataTableView::setColumnMinWidth(int column, int width)
{
    if (column >= 0 && column < columns_.size())
        columns_[column].minWidth = width;
}

void DataTableView::setColumnMaxWidth(int column, int width)
{
    if (column >= 0 && column < columns_.size())
        columns_[column].maxWidth = width;
}

int DataTableView::columnMinWidth(int column) const
{
    if (column < 0 || column >= columns_.size())
        return 0;
    // Never narrower than its header's title.
    const QHeaderView* header = horizontalHeader();
    int title = header->fontMetrics().horizontalAdvance(columns_.at(column).title)
        + 2 * header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
    // The sort mark needs room only in the column that carries it, so a column's minimum can
    // change with the sorting. A title of 60 with margins of 4 needs 68, and with a mark of 16 it
    // needs 84.
    if (header->isSortIndicatorShown() && header->sortIndicatorSection() == column)
        title += header->style()->pixelMetric(QStyle::PM_HeaderMarkSize, nullptr, header);
    return std::max(columns_.at(column).minWidth, title);
}

int DataTableView::columnMaxWidth(int column) const
{
    return column >= 0 && column < columns_.size() ? columns_.at(column).maxWidth : 0;
}

int DataTableView::columnPreferredWidth(int column) const
{
    return column >= 0 && column < columns_.size() ? columns_.at(column).width : 0;
}

void DataTableView::setHighlightedTableColumn(int column)
{
    // A column out of range is kept as -1. The sort indicator is separate and is set by
    // setIndicatorImage.
    highlighted_ = column >= 0 && column < columns_.size() ? column : -1;
    horizontalHeader()->viewport()->update();
}

void DataTableView::setIndicatorImage(int column, bool descending)
{
    if (column < 0 || column >= columns_.size()) {
        clearIndicatorImage();
        return;
    }
    QHeaderView* header = horizontalHeader();
    header->setSortIndicatorShown(true);
    header->setSortIndicator(column, descending ? Qt::DescendingOrder : Qt::AscendingOrder);
}

void DataTableView::clearIndicatorImage()
{
    horizontalHeader()->setSortIndicatorShown(false);
}

bool DataTableView::hasIndicatorImage() const
{
    return horizontalHeader()->isSortIndicatorShown() && horizontalHeader()->sortIndicatorSection() >= 0;
}

bool DataTableView::indicatorDescending() const
{
    // Clearing the indicator only hides it and the order stays behind, so this answer has meaning
    // only while hasIndicatorImage is true.
    return horizontalHeader()->sortIndicatorOrder() == Qt::DescendingOrder;
}

int DataTableView::numberOfRows() const
{
    return model_->rowCount();
}

void DataTableView::reloadData()
{
    // The rows are asked for anew; selected rows that still exist stay
    // selected, and a selection change is announced only when one was lost.
    const QList<int> before = selectedRowIndexes();
    // Qt drops selected rows from the selection while the removal is still under way. The flag
    // holds that notice back until the model is consistent again.
    reloading_ = true;
    model_->reload();
    reloading_ = false;
    // With rows 1 and 4 selected and 3 rows left, the selection becomes row 1 alone and one notice
    // follows.
    if (selectedRowIndexes() != before)
        tableSelectionChanged();
}

QList<int> DataTableView::selectedRowIndexes() const
{
    QList<int> rows;
    if (!selectionModel())
        return rows;
    for (const QModelIndex& index : selectionModel()->selectedRows())
        rows.append(index.row());
    // The selection model lists rows in the order of its ranges, not by number; callers such as
    // selectedRow and the comparison in reloadData need them ascending.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

int DataTableView::selectedRow() const
{
    const QList<int> rows = selectedRowIndexes();
    return rows.isEmpty() ? -1 : rows.first();
}

bool DataTableView::isRowSelected(int row) const
{
    return selectionModel() && selectionModel()->isRowSelected(row, QModelIndex());
}

void DataTableView::selectRowIndexes(const QList<int>& rows, bool extend)
{
    QItemSelection selection;
    const int count = numberOfRows();
    const int lastColumn = std::max(0, int(columns_.size()) - 1);
    for (int row : rows) {
        if (row < 0 || row >= count)
            continue;
        // Each range spans all columns, because selectedRows counts a row only when it is selected
        // across its whole width.
        selection.select(model_->index(row, 0), model_->index(row, lastColumn));
    }
    // The old state is put back at the end rather than simply cleared, so a call made during a
    // reload stays silent.
    const bool wasReloading = reloading_;
    reloading_ = true;
    const QList<int> before = selectedRowIndexes();
    // An empty list without extend clears the selection.
    selectionModel()->select(selection, extend ? QItemSelectionModel::Select
                                               : QItemSelectionModel::ClearAndSelect);
    if (!rows.isEmpty()) {
        // The current row becomes the first valid one in the caller's order: for 9, 4, 1 in a
        // table of 5 rows it is row 4. NoUpdate leaves the selection just made untouched.
        for (int row : rows) {
            if (row >= 0 && row < count) {
                selectionModel()->setCurrentIndex(model_->index(row, 0), QItemSelectionModel::NoUpdate);
                break;
            }
        }
    }
    reloading_ = wasReloading;
    if (!reloading_ && before != selectedRowIndexes())
        tableSelectionChanged();
}

void DataTableView::deselectAllRows()
{
    if (selectedRowIndexes().isEmpty())
        return;
    // reloading_ is not raised here, so the notice comes through the selectionChanged connection.
    selectionModel()->clearSelection();
}

void DataTableView::selectAllRows()
{
    QList<int> rows;
    for (int row = 0; row < numberOfRows(); ++row)
        rows.append(row);
    selectRowIndexes(rows, false);
}

void DataTableView::scrollTo(const QModelIndex& index, ScrollHint hint)
{
    QScrollBar* sideways = horizontalScrollBar();
    // The base class may move both scroll bars, so the sideways position is remembered and put
    // back.
    const int kept = sideways->value();
    QTableView::scrollTo(index, hint);
    sideways->setValue(kept);
}

int DataTableView::visibleWidth() const
{
    return viewport()->width();
}

int DataTableView::frameWidth() const
{
    int total = 0;
    for (int i = 0; i < columns_.size(); ++i)
        total += columnWidth(i);
    // Columns of 100 and 150 give 400 in a viewport of 400, but 250 in one of 200.
    return std::max(visibleWidth(), total);
}

void DataTableView::tableSelectionChanged()
{
    if (reloading_)
        return;
    // Listeners to the signal hear of the change before the data source does.
    Q_EMIT selectionDidChange();
    if (dataSource_)
        dataSource_->selectionDidChange(*this);
}

void DataTableView::headerClicked(int section)
{
    if (dataSource_ && section >= 0 && section < columns_.size())
        dataSource_->didClickTableColumn(*this, columns_.at(section).identifier);
}

void DataTableView::startDrag(Qt::DropActions supportedActions)
{
    (void)supportedActions;
    const QList<int> rows = selectedRowIndexes();
    if (rows.isEmpty() || !dataSource_)
        return;
    QMimeData* data = dataSource_->writeRowsWithIndexes(*this, rows);
    // By giving no data the source declines the drag.
    if (!data)
        return;
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    // The drag owns the data from here on. exec returns when the drag is over, with IgnoreAction
    // if nothing took it. The allowed actions come from draggingSourceOperationMask, not from the
    // argument.
    const Qt::DropAction action = drag->exec(draggingSourceOperationMask(), Qt::CopyAction);
    draggingEnded(action);
}

int DataTableView::dropRowAt(const QPoint& position) const
{
    // Only the height counts, so a point to the right of the last column still hits its row. Below
    // the last row the source is given -1.
    return rowAt(position.y());
}

void DataTableView::dragEnterEvent(QDragEnterEvent* event)
{
    // Entering asks the data source the same question as every move.
    dragMoveEvent(event);
}

void DataTableView::dragMoveEvent(QDragMoveEvent* event)
{
    if (!dataSource_ || !event->mimeData()) {
        event->ignore();
        return;
    }
    const Qt::DropAction action = dataSource_->validateDrop(*this, *event->mimeData(),
                                                            dropRowAt(event->position().toPoint()),
                                                            event->proposedAction());
    if (action == Qt::IgnoreAction) {
        event->ignore();
        return;
    }
    // The source may choose another action than the proposed one, so its choice is set before the
    // event is accepted.
    event->setDropAction(action);
    event->accept();
}

void DataTableView::dropEvent(QDropEvent* event)
{
    if (!dataSource_ || !event->mimeData()) {
        event->ignore();
        return;
    }
    const Qt::DropAction action = event->dropAction();
    // The source is asked again at the drop and may still refuse, whatever validateDrop answered
    // during the move.
    if (dataSource_->acceptDrop(*this, *event->mimeData(), dropRowAt(event->position().toPoint()), action)) {
        event->setDropAction(action);
        event->accept();
    } else {
        event->ignore();
    }
}

QItemSelectionModel::SelectionFlags DataTableView::selectionCommand(const QModelIndex& index,
                                                                    const QEvent* event) const
{
    // For a row the source refuses, NoUpdate leaves the present selection as it is, where the base
    // class could clear it. The cast is needed because the source takes a non-const table while Qt
    // calls this as const.
    if (index.isValid() && dataSource_
        && !dataSource_->shouldSelectRow(const_cast<DataTableView&>(*this), index.row()))
        return QItemSelectionModel::NoUpdate;
    return QTableView::selectionCommand(index, event);
}
