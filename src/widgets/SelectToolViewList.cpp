/*
 * Shows a flat list of triples as selectable rows and reports the user's choice with action(). The
 * nested model reads the triples straight from the list, and the cell delegate paints what the
 * model returns, asking back for the slave that belongs to a row's identifier. Slaves, tracking
 * areas and pulsing are keyed by identifier, not by row, and a new set of triples clears them, so
 * they have to be set after the rows. Tracking areas are stored rectangles, recomputed whenever
 * layout, scrolling or visibility changes. Mouse and keyboard both end in userSelects, while
 * selectRow alone changes the selection silently.
 */
#include "widgets/SelectToolViewList.h"

#include "platform/gui/Images.h"
#include "platform/gui/Interface.h"
#include "widgets/SelectToolViewCell.h"
#include "widgets/SlaveDrawInfo.h"
#include "widgets/SlaveDrawTracking.h"
#include "widgets/SlaveDrawTrackingInfo.h"

#include <QAbstractListModel>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QPainter>

// The list is its own data source: rows straight from its triples.
class SelectToolViewList::Model : public QAbstractListModel {
public:
    explicit Model(SelectToolViewList* list) : QAbstractListModel(list), list_(list) { }
    void reset()
    {
        // The list changes its data first and then calls this. A reset also makes the view drop
        // its selection and current row, so selectedRow gives -1 afterwards.
        beginResetModel();
        endResetModel();
    }
    void rowsChanged() { Q_EMIT dataChanged(index(0), index(std::max(0, rowCount() - 1))); }
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : list_->rowCount(); }
    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        if (!index.isValid())
            return Qt::NoItemFlags;
        // Separators stay enabled but cannot be selected, by the same test that userSelects
        // applies to clicks and keys.
        return list_->shouldSelectRow(index.row()) ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::ItemIsEnabled;
    }
    QVariant data(const QModelIndex& index, int role) const override
    {
        const int row = index.row();
        // This check guards the unchecked at() below: a row under rowCount has all three of its
        // entries.
        if (!index.isValid() || row >= list_->rowCount())
            return {};
        switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole:
            return list_->labelOf(row);
        case Qt::DecorationRole: {
            const QVariant image = list_->rows_.at(row * 3);
            if (image.typeId() == QMetaType::QImage)
                return image;
            // The delegate asks for a QImage, so a pixmap is converted here; an entry of another
            // type gives a row without an icon.
            if (image.typeId() == QMetaType::QPixmap)
                return image.value<QPixmap>().toImage();
            return {};
        }
        case SelectToolViewCell::SeparatorRole:
            return list_->isSeparator(row);
        case SelectToolViewCell::OpacityRole:
            return list_->iconAlpha(row);
        case SelectToolViewCell::IdentifierRole:
            return list_->identifierOf(row);
        case Qt::SizeHintRole:
            return QSize(list_->viewport()->width(), list_->heightOfRow(row));
        default:
            return {};
        }
    }

private:
    SelectToolViewList* list_;
};

SelectToolViewList::SelectToolViewList(QWidget* parent)
    : QListView(parent)
    , model_(new Model(this))
    , cell_(new SelectToolViewCell(this))
    , pulsTimer_([this] { pulseIdleTimer(); })
{
    // The model and the cell are created before rows_ exists, as members are built in declaration
    // order. Their constructors only keep or pass on the pointer; the model is first queried from
    // here on.
    setModel(model_);
    setItemDelegate(cell_);
    // Looked up afresh for each paint or measurement, so a change to the table needs only a
    // repaint. Rows that share an identifier share the slave.
    cell_->setSlaveLookup([this](const QModelIndex& index) {
        const auto it = slaveDrawInfos_.constFind(identifierOf(index.row()));
        return it == slaveDrawInfos_.constEnd() ? SelectToolViewCell::Slave{}
                                                : SelectToolViewCell::Slave{it->slave, it->context};
    });
    setSelectionMode(QAbstractItemView::SingleSelection);
    // Separators are 7 high and other rows rowHeight_, so the view must ask for the height of each
    // row.
    setUniformItemSizes(false);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(tr("Tools"));
    // Without this, moves arrive only while a button is held, and trackPointer would miss plain
    // hovering.
    viewport()->setMouseTracking(true);
}

SelectToolViewList::~SelectToolViewList()
{
    // The pointer is a QPointer, so it is null if the window was destroyed first.
    if (watchedWindow_)
        watchedWindow_->removeEventFilter(this);
    // The timer's callback captures this list and the animation was handed it as its container, so
    // both are stopped before the members go.
    pulsTimer_.stop();
    pulseAnimation_.stopAnimation();
}

bool SelectToolViewList::initSelectToolViewList(const QVariantList& triples)
{
    // The model reads rows_ directly, so the new triples must be in place before the reset. The
    // tracking and width updates come last because they work from the new rows.
    rows_ = triples;
    slaveDrawInfos_.clear();
    removeAllIdentSlaveTracking();
    pulsing_.clear();
    pulsTimer_.stop();
    model_->reset();
    updateTrackingRect();
    refitWidth();
    return true;
}

void SelectToolViewList::setWidthFittingLabels(int minimum)
{
    fittingMinimum_ = minimum;
    refitWidth();
}

int SelectToolViewList::widthNeededForLabels() const
{
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    int widest = 0;
    for (int row = 0; row < rowCount(); ++row) {
        // The cell measures relative to the rectangle's left edge, so an origin of 0 does for
        // every row; only width and height matter.
        option.rect = QRect(0, 0, viewport()->width(), heightOfRow(row));
        widest = std::max(widest, cell_->widthNeeded(option, model_->index(row)));
    }
    const int scrollBar = verticalScrollBar()->isVisible() ? verticalScrollBar()->width() : 0;
    // The row width is turned into a widget width: rows needing 123, a frame of 1 on each side and
    // a visible scroll bar of 14 give 139.
    return widest + 2 * frameWidth() + scrollBar;
}

void SelectToolViewList::refitWidth()
{
    // A minimum of 0 or less leaves the width alone. Otherwise the width is fixed, so this has to
    // run again when labels or marks change.
    if (fittingMinimum_ > 0)
        setFixedWidth(std::max(fittingMinimum_, widthNeededForLabels()));
}

int SelectToolViewList::rowCount() const
{
    // Integer division drops an incomplete triple: 7 entries make 2 rows.
    return int(rows_.size() / 3);
}

QString SelectToolViewList::labelOf(int row) const
{
    return row >= 0 && row < rowCount() ? rows_.at(row * 3 + 1).toString() : QString();
}

QString SelectToolViewList::identifierOf(int row) const
{
    return row >= 0 && row < rowCount() ? rows_.at(row * 3 + 2).toString() : QString();
}

bool SelectToolViewList::isSeparator(int row) const
{
    if (row < 0 || row >= rowCount())
        return false;
    const QVariant label = rows_.at(row * 3 + 1);
    // The type is tested because an invalid variant also converts to an empty string. A label that
    // is not a string is thus neither a separator nor selectable, and its row has the normal
    // height.
    return label.typeId() == QMetaType::QString && label.toString().isEmpty();
}

bool SelectToolViewList::shouldSelectRow(int row) const
{
    if (row < 0 || row >= rowCount())
        return false;
    const QVariant label = rows_.at(row * 3 + 1);
    return label.typeId() == QMetaType::QString && !label.toString().isEmpty();
}

void SelectToolViewList::setRowHeight(int height)
{
    // At least 1, since the cell ignores a rowHeight property that is not positive. The reset
    // makes the view ask for all size hints again, and it clears the selection.
    rowHeight_ = std::max(1, height);
    model_->reset();
    updateTrackingRect();
}

int SelectToolViewList::heightOfRow(int row) const
{
    return isSeparator(row) ? kSeparatorHeight : rowHeight_;
}

int SelectToolViewList::selectedRow() const
{
    const QModelIndexList selected = selectionModel()->selectedIndexes();
    return selected.isEmpty() ? -1 : selected.first().row();
}

QString SelectToolViewList::getSelectedIdentify() const
{
    const int row = selectedRow();
    return row < 0 ? QString() : identifierOf(row);
}

int SelectToolViewList::rowOf(const QString& identifier) const
{
    // Scans from the top, so with duplicate identifiers the first row wins.
    for (int row = 0; row < rowCount(); ++row) {
        if (rows_.at(row * 3 + 2).toString() == identifier)
            return row;
    }
    return -1;
}

void SelectToolViewList::selectIdentify(const QString& identifier)
{
    if (const int row = rowOf(identifier); row >= 0)
        selectRow(row);
}

void SelectToolViewList::selectRow(int row)
{
    // Only the range is checked here; whether a row may be picked is checked in userSelects.
    if (row < 0 || row >= rowCount())
        return;
    const QModelIndex index = model_->index(row);
    selectionModel()->select(index, QItemSelectionModel::ClearAndSelect);
    // The current index moves with NoUpdate because the line above has already set the selection.
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    scrollTo(index);
    viewport()->update();
}

QRect SelectToolViewList::frameForIdentify(const QString& identifier) const
{
    const int row = rowOf(identifier);
    if (row < 0)
        return QRect();
    // As the row is drawn: it ends at the visible edge.
    QRect frame = visualRect(model_->index(row));
    frame.setRight(std::min(frame.right(), viewport()->width() - 1));
    return frame;
}

void SelectToolViewList::userSelects(int row)
{
    // The one place that emits action(). Clicking the row that is already selected emits it again.
    if (!shouldSelectRow(row))
        return;
    selectRow(row);
    Q_EMIT action();
}

// Slaves.

void SelectToolViewList::watchSlave(QObject* object)
{
    // The object is null for a slave that is not a QObject. The set keeps one connection per
    // object, however many identifiers it serves.
    if (!object || watchedSlaves_.contains(object))
        return;
    watchedSlaves_.insert(object);
    // By the time destroyed arrives the derived parts of the object are gone, so the pointer
    // serves only as a key and is not dereferenced.
    connect(object, &QObject::destroyed, this, [this, object] {
        watchedSlaves_.remove(object);
        forgetSlave(object);
    });
}

void SelectToolViewList::forgetSlave(QObject* object)
{
    // Matches on owner, which is null for slaves that are not QObjects; those entries are never
    // removed here.
    slaveDrawInfos_.removeIf([object](const auto& entry) { return entry.value().owner == object; });
    trackingTagInfos_.removeIf([object](const auto& entry) { return entry.value().owner == object; });
    viewport()->update();
}

void SelectToolViewList::setIdentSlaveDrawInfo(SlaveDrawInfo* slave, const QVariant& context, const QString& identifier)
{
    if (!slave)
        return;
    // A slave that is not a QObject gives a null owner. Nothing then reports its end, so the
    // caller must remove it before deleting it.
    QObject* owner = dynamic_cast<QObject*>(slave);
    slaveDrawInfos_.insert(identifier, {slave, context, owner});
    watchSlave(owner);
    refitWidth();
    viewport()->update();
}

void SelectToolViewList::setIdentSlaveTracking(SlaveDrawTracking* slave, const QVariant& context,
                                               const QString& identifier)
{
    if (!slave)
        return;
    removeIdentSlaveTracking(identifier);
    QObject* owner = dynamic_cast<QObject*>(slave);
    // Tag 0 means that no area is installed yet: trackPointer passes over the entry until
    // updateTrackingRect has run.
    trackingTagInfos_.insert(identifier, {slave, context, owner, 0, {}, false});
    watchSlave(owner);
}

void SelectToolViewList::setIdentSlaveDrawTrackingInfo(SlaveDrawTrackingInfo* slave, const QVariant& context,
                                                       const QString& identifier)
{
    setIdentSlaveDrawInfo(slave, context, identifier);
    setIdentSlaveTracking(slave, context, identifier);
}

void SelectToolViewList::removeIdentSlaveDrawInfo(const QString& identifier)
{
    slaveDrawInfos_.remove(identifier);
    refitWidth();
    viewport()->update();
}

void SelectToolViewList::removeAllIdentSlaveDrawInfos()
{
    slaveDrawInfos_.clear();
    viewport()->update();
}

void SelectToolViewList::removeIdentSlaveTracking(const QString& identifier)
{
    const auto it = trackingTagInfos_.find(identifier);
    if (it == trackingTagInfos_.end())
        return;
    clearTrackingRect(*it);
    trackingTagInfos_.erase(it);
}

void SelectToolViewList::removeAllIdentSlaveTracking()
{
    for (Tracking& entry : trackingTagInfos_)
        clearTrackingRect(entry);
    trackingTagInfos_.clear();
}

void SelectToolViewList::clearTrackingRect(Tracking& entry)
{
    // trackPointer and trackingRect test the tag, not the rectangle. Clearing inside sends no
    // leave call, so a pointer still within a newly computed area gets an enter call at its next
    // move.
    entry.tag = 0;
    entry.area = {};
    entry.inside = false;
}

void SelectToolViewList::updateTrackingRect()
{
    for (auto it = trackingTagInfos_.begin(); it != trackingTagInfos_.end(); ++it) {
        Tracking& entry = *it;
        clearTrackingRect(entry);
        // isHidden is true for a list that was itself hidden, not for one whose parent is merely
        // not shown yet, so the latter still gets its areas.
        if (isHidden() || !entry.slave->doSlaveTrackingslaveContext(entry.context))
            continue;
        const QRect row = frameForIdentify(it.key());
        // The slaves are called while the table is being walked, so from these calls they must not
        // add or remove tracking entries.
        entry.area = entry.slave->getSlaveWithFrame(row, *this, entry.context);
        entry.tag = ++lastTag_;
    }
}

std::optional<QRect> SelectToolViewList::trackingRect(const QString& identifier) const
{
    const auto it = trackingTagInfos_.constFind(identifier);
    // An identifier without an installed area gives nullopt, which differs from an installed area
    // that is empty.
    if (it == trackingTagInfos_.constEnd() || it->tag == 0)
        return std::nullopt;
    return it->area;
}

void SelectToolViewList::trackPointer(const QPoint& position)
{
    // Calls may change the table: walk a copy of the keys.
    const QStringList identifiers = trackingTagInfos_.keys();
    for (const QString& identifier : identifiers) {
        // Looked up again on each pass, as an earlier slave's call may have removed this entry or
        // moved the table's contents.
        auto it = trackingTagInfos_.find(identifier);
        if (it == trackingTagInfos_.end() || it->tag == 0)
            continue;
        const bool inside = it->area.contains(position);
        // Slaves hear only of crossings: moves that stay inside or outside an area cause no call.
        if (inside == it->inside)
            continue;
        // The state is stored, and slave and context are copied, before the call, because the
        // slave may remove its own entry and leave the iterator dangling.
        it->inside = inside;
        SlaveDrawTracking* slave = it->slave;
        const QVariant context = it->context;
        if (inside)
            slave->enterSlaveTracking(frameForIdentify(identifier), *this, context);
        else
            slave->leaveSlaveTracking(*this, context);
    }
}

// Pulsing.

void SelectToolViewList::setAnimationItem(const QString& identifier, bool on)
{
    if (on) {
        pulsing_.insert(identifier);
        // A running timer is left alone, so marking a further row does not disturb the rhythm. All
        // pulsing rows share curAlpha_ and fade in step.
        if (!pulsTimer_.isActive())
            pulsTimer_.start(kPulseInterval, true);
    } else {
        pulsing_.remove(identifier);
        if (pulsing_.isEmpty())
            pulsTimer_.stop();
    }
    viewport()->update();
}

bool SelectToolViewList::canPulse() const
{
    return isVisible();
}

void SelectToolViewList::pulseIdleTimer()
{
    // The timer ends at the first tick that finds the list not visible; pulsing_ is kept, and
    // showEvent starts the timer again from it.
    if (!canPulse()) {
        pulsTimer_.stop();
        return;
    }
    // Each tick turns the direction round. The first makes pulsMod_ true, so the first fade rises
    // and the next one falls.
    pulsMod_ = !pulsMod_;
    pulseAnimation_.setAnimatedHistoryContainer(this);
}

void SelectToolViewList::setCurrentProgress(double progress)
{
    // At progress 0.25 a rising fade gives 0.23 + 0.7 * 0.25 = 0.405 and a falling one 0.23 + 0.7
    // * 0.75 = 0.755. At the ends the two meet, so there is no jump between fades.
    curAlpha_ = kLowestAlpha + kAlphaSwing * (pulsMod_ ? progress : 1.0 - progress);
    viewport()->update();
}

double SelectToolViewList::iconAlpha(int row) const
{
    return pulsing_.contains(identifierOf(row)) ? curAlpha_ : 1.0;
}

// Events.

void SelectToolViewList::setVisible(bool visible)
{
    // The base call comes first because updateTrackingRect reads isHidden. Hiding therefore clears
    // the areas and showing computes them again.
    QListView::setVisible(visible);
    updateTrackingRect();
}

void SelectToolViewList::paintEvent(QPaintEvent* event)
{
    const int row = selectedRow();
    if (row >= 0) {
        const QRect selected = visualRect(model_->index(row));
        if (!selected.isEmpty()) {
            // The selection image goes under the rows, so it is painted before the base class
            // draws them. This painter must end with its block, since only one may be active on
            // the viewport at a time.
            QPainter painter(viewport());
            painter.drawImage(selected,
                              platform::gui::image(QLatin1String(platform::gui::kProgramBundle),
                                                   QStringLiteral("SelectToolViewColor")));
        }
    }
    QListView::paintEvent(event);
}

void SelectToolViewList::mousePressEvent(QMouseEvent* event)
{
    setFocus(Qt::MouseFocusReason);
    // The base handler is not called, so the view's own click selection stays out of it. Other
    // buttons only take the focus.
    if (event->button() != Qt::LeftButton)
        return;
    const QModelIndex index = indexAt(event->position().toPoint());
    if (index.isValid())
        userSelects(index.row());
}

void SelectToolViewList::mouseMoveEvent(QMouseEvent* event)
{
    trackPointer(event->position().toPoint());
}

void SelectToolViewList::mouseReleaseEvent(QMouseEvent*)
{
}

// Left empty like the release handler: a double click selects and emits action() once, through its
// first press.
void SelectToolViewList::mouseDoubleClickEvent(QMouseEvent*)
{
}

void SelectToolViewList::keyPressEvent(QKeyEvent* event)
{
    const int count = rowCount();
    const int current = selectedRow();
    int target = -1;
    // Walks from a row in steps of 1 or -1 to the first selectable one, or gives -1 past either
    // end. With a separator at row 2, Down from row 1 starts at 2 and lands on 3.
    const auto scan = [this, count](int from, int step) {
        for (int row = from; row >= 0 && row < count; row += step) {
            if (shouldSelectRow(row))
                return row;
        }
        return -1;
    };
    switch (event->key()) {
    case Qt::Key_Up:
        // With nothing selected Up starts at the last row; for Down, -1 + 1 already gives the
        // first.
        target = scan(current < 0 ? count - 1 : current - 1, -1);
        break;
    case Qt::Key_Down:
        target = scan(current + 1, 1);
        break;
    case Qt::Key_Home:
        target = scan(0, 1);
        break;
    case Qt::Key_End:
        target = scan(count - 1, -1);
        break;
    default:
        event->ignore();
        return;
    }
    // At either end the selection stays and no action() is emitted, unlike a repeated click.
    if (target >= 0 && target != current)
        userSelects(target);
}

void SelectToolViewList::resizeEvent(QResizeEvent* event)
{
    QListView::resizeEvent(event);
    updateTrackingRect();
}

void SelectToolViewList::scrollContentsBy(int dx, int dy)
{
    // The base class shifts the contents first; the row frames behind the tracking areas depend on
    // the new offset.
    QListView::scrollContentsBy(dx, dy);
    updateTrackingRect();
}

void SelectToolViewList::showEvent(QShowEvent* event)
{
    QListView::showEvent(event);
    QWidget* top = window();
    // Checked at each show because the list may have been moved to another window; the filter then
    // moves along. A list that is its own window installs none.
    if (top != this && top != watchedWindow_) {
        if (watchedWindow_)
            watchedWindow_->removeEventFilter(this);
        watchedWindow_ = top;
        top->installEventFilter(this);
    }
    // Rows laid out for the first time.
    updateTrackingRect();
    if (!pulsing_.isEmpty() && !pulsTimer_.isActive())
        pulsTimer_.start(kPulseInterval, true);
}

bool SelectToolViewList::viewportEvent(QEvent* event)
{
    // Once the pointer has left the viewport no more moves arrive, so without this step the slaves
    // would get no leave call.
    if (event->type() == QEvent::Leave)
        trackPointer(QPoint(-(1 << 20), -(1 << 20))); // nowhere: every area is left
    return QListView::viewportEvent(event);
}

bool SelectToolViewList::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == watchedWindow_ && event->type() == QEvent::Close) {
        // From here on neither table holds a slave pointer, so later paints and pointer moves
        // reach none until new slaves are set.
        removeAllIdentSlaveDrawInfos();
        removeAllIdentSlaveTracking();
    }
    return QListView::eventFilter(watched, event);
}
