/*
 * Shows one kind of record as a searchable list of text columns. A subclass builds the widgets
 * with buildInterface, which must come before setup and reloadData because both use the items
 * view; awakeFromNib hands the base class the property. The table then asks back for its row count
 * and cell texts, and a cell's text is found by going from column identifier to record field
 * through columns_. Copying passes the sorted selected rows to the subclass, which makes the data.
 */
#include "organizer/tables/OrganizerRecordTableView.h"

#include "organizer/tables/OrganizerViewProtocol.h"

#include "platform/Localization.h"
#include "platform/gui/Animation.h"
#include "syncmodel/QVSyncEngineElem.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMimeData>
#include <QVBoxLayout>

#include <algorithm>

OrganizerRecordTableView::OrganizerRecordTableView(int property, const QString& listTextKey, QWidget* parent)
    : OrganizerTableView(parent)
    , property_(property)
    , listTextKey_(listTextKey)
{
}

void OrganizerRecordTableView::buildInterface(const QString& searchName, const QString& listName,
                                              const QList<RecordColumn>& columns)
{
    // The table gets only the column part; columns_ keeps the field that objectValueForTableColumn
    // looks up.
    columns_ = columns;
    auto* search = new QLineEdit(this);
    search->setObjectName(QStringLiteral("searchField"));
    search->setPlaceholderText(platform::localizedString(QStringLiteral("Search")));
    search->setClearButtonEnabled(true);
    search->setAccessibleName(searchName);
    setSearchField(search);
    connect(search, &QLineEdit::textChanged, this, [this] { searchContentChanged(); });
    auto* items = new QVElemTableView(this);
    items->setObjectName(QStringLiteral("itemsView"));
    items->setAccessibleName(listName);
    QList<TableColumn> tableColumns;
    for (const RecordColumn& column : columns)
        tableColumns << column.column;
    items->setTableColumns(tableColumns);
    setItemsView(items);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(search);
    layout->addWidget(items, 1);
}

void OrganizerRecordTableView::awakeFromNib()
{
    // Set first, so that the base class wakes with the property in place.
    setSyncProperty(property_);
    OrganizerTableView::awakeFromNib();
}

void OrganizerRecordTableView::setup(DeviceWindowController* controller, MFDevice* device,
                                     OrganizerViewProtocol* organizer)
{
    OrganizerTableView::setup(controller, device, organizer);
    // These follow the base setup, so they replace whatever it chose for the same settings.
    itemsView()->setSelectionMode(QAbstractItemView::ExtendedSelection);
    itemsView()->setDragEnabled(false);
    itemsView()->setAcceptDrops(false);
    updateHeaderAndContent();
}

void OrganizerRecordTableView::reloadData()
{
    OrganizerTableView::reloadData();
    // Row numbers may stand for other records after the reload, so the selection is dropped first.
    itemsView()->deselectAllRows();
    itemsView()->reloadData();
    updateBottomLine();
}

void OrganizerRecordTableView::updateBottomLine()
{
    OrganizerViewProtocol* organizer = organizerView();
    if (organizer && organizer->isActiveView(this))
        updateBottomLineWithTextItem(listTextKey_);
}

QString OrganizerRecordTableView::recordField(int row, const QString& field) const
{
    const Elem elem = elemAtRow(row);
    // A missing element, one of another type and a record without a dictionary all end as an empty
    // string.
    const auto* record = dynamic_cast<const QVSyncEngineElem*>(elem.get());
    const VXDictionary* dict = record ? record->vxDict() : nullptr;
    return dict ? dict->mainObjectForKey(field).toString() : QString();
}

void OrganizerRecordTableView::copyItems(QVElemTableView& table)
{
    (void)table;
    QList<int> rows = itemsView()->selectedRowIndexes();
    if (rows.isEmpty())
        return;
    // mimeDataForCopy is to get the rows in list order, whatever order they were selected in.
    std::sort(rows.begin(), rows.end());
    QMimeData* mime = mimeDataForCopy(rows);
    if (!mime) {
        platform::gui::beep();
        return;
    }
    // The clipboard takes ownership of mime, so it is not deleted here. The count moves on only
    // for a copy that got this far.
    QApplication::clipboard()->setMimeData(mime);
    setPasteboardChangeCount(pasteboardChangeCount() + 1);
}

int OrganizerRecordTableView::numberOfRowsInTableView(DataTableView& table)
{
    return &table == itemsView() ? refreshShownElems() : 0;
}

QVariant OrganizerRecordTableView::objectValueForTableColumn(DataTableView& table, const QString& column, int row)
{
    if (&table != itemsView())
        return {};
    if (!elemAtRow(row))
        return QStringLiteral("===");
    for (const RecordColumn& shown : columns_)
        if (shown.column.identifier == column)
            return recordField(row, shown.field);
    return QStringLiteral("????");
}
