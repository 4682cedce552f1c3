#include "organizer/notes/OrganizerNotesView.h"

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

namespace {

const QString kNotesInList = QStringLiteral("notes_in_list");
// The desktop store's note fields.
const QString kNoteSubjectField = QStringLiteral("subject");
const QString kNoteTextField = QStringLiteral("content");

QString noteField(const std::shared_ptr<QVSyncElem>& elem, const QString& field)
{
    const auto* record = dynamic_cast<const QVSyncEngineElem*>(elem.get());
    const VXDictionary* dict = record ? record->vxDict() : nullptr;
    return dict ? dict->mainObjectForKey(field).toString() : QString();
}

} // namespace

OrganizerNotesView::OrganizerNotesView(QWidget* parent) : OrganizerTableView(parent)
{
    setObjectName(QStringLiteral("OrganizerNotesView"));
    auto* search = new QLineEdit(this);
    search->setObjectName(QStringLiteral("searchField"));
    search->setPlaceholderText(platform::localizedString(QStringLiteral("Search")));
    search->setClearButtonEnabled(true);
    search->setAccessibleName(QStringLiteral("Search notes"));
    setSearchField(search);
    connect(search, &QLineEdit::textChanged, this, [this] { searchContentChanged(); });
    auto* items = new QVElemTableView(this);
    items->setObjectName(QStringLiteral("itemsView"));
    items->setAccessibleName(QStringLiteral("Notes"));
    items->setTableColumns({{kSubjectColumn, platform::localizedString(QStringLiteral("NoteSubjectColumn")), 200, 60},
                            {kTextColumn, platform::localizedString(QStringLiteral("NoteTextColumn")), 320, 60}});
    setItemsView(items);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(search);
    layout->addWidget(items, 1);
}

void OrganizerNotesView::awakeFromNib()
{
    setSyncProperty(kNotesProperty);
    OrganizerTableView::awakeFromNib();
}

void OrganizerNotesView::setup(DeviceWindowController* controller, MFDevice* device, OrganizerViewProtocol* organizer)
{
    OrganizerTableView::setup(controller, device, organizer);
    itemsView()->setSelectionMode(QAbstractItemView::ExtendedSelection);
    itemsView()->setDragEnabled(false);
    itemsView()->setAcceptDrops(false);
    updateHeaderAndContent();
}

void OrganizerNotesView::reloadData()
{
    OrganizerTableView::reloadData();
    itemsView()->deselectAllRows();
    itemsView()->reloadData();
    updateBottomLine();
}

void OrganizerNotesView::updateBottomLine()
{
    OrganizerViewProtocol* organizer = organizerView();
    if (organizer && organizer->isActiveView(this))
        updateBottomLineWithTextItem(kNotesInList);
}

QString OrganizerNotesView::subjectAtRow(int row) const
{
    return noteField(elemAtRow(row), kNoteSubjectField);
}

QString OrganizerNotesView::textAtRow(int row) const
{
    return noteField(elemAtRow(row), kNoteTextField);
}

void OrganizerNotesView::copyItems(QVElemTableView& table)
{
    (void)table;
    QList<int> rows = itemsView()->selectedRowIndexes();
    if (rows.isEmpty())
        return;
    std::sort(rows.begin(), rows.end());
    QStringList notes;
    for (int row : rows) {
        const QString subject = subjectAtRow(row);
        const QString text = textAtRow(row);
        if (subject.isEmpty() && text.isEmpty())
            continue;
        notes << (text.isEmpty() ? subject : subject.isEmpty() ? text : subject + QLatin1Char('\n') + text);
    }
    if (notes.isEmpty()) {
        platform::gui::beep();
        return;
    }
    auto* mime = new QMimeData;
    mime->setText(notes.join(QStringLiteral("\n\n")));
    QApplication::clipboard()->setMimeData(mime);
    setPasteboardChangeCount(pasteboardChangeCount() + 1);
}

quint32 OrganizerNotesView::sortCodeForColumnSelector(const QString& identifier)
{
    (void)identifier;
    return kSortCodeDefault;
}

int OrganizerNotesView::numberOfRowsInTableView(DataTableView& table)
{
    QVSyncElemList* list = syncElemsList();
    return &table == itemsView() && list ? list->count_cs() : 0;
}

QVariant OrganizerNotesView::objectValueForTableColumn(DataTableView& table, const QString& column, int row)
{
    if (&table != itemsView())
        return {};
    if (!elemAtRow(row))
        return QStringLiteral("===");
    if (column == kSubjectColumn)
        return subjectAtRow(row);
    if (column == kTextColumn)
        return textAtRow(row);
    return QStringLiteral("????");
}
