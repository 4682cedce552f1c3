#include "organizer/bookmarks/OrganizerBookmarksView.h"

#include "organizer/tables/OrganizerViewProtocol.h"

#include "platform/Localization.h"
#include "platform/gui/Animation.h"
#include "syncmodel/QVSyncEngineElem.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMimeData>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const QString kBookmarksInList = QStringLiteral("bookmarks_in_list");
const QString kBookmarkTitleField = QStringLiteral("title");
const QString kBookmarkURLField = QStringLiteral("url");

QString bookmarkField(const std::shared_ptr<QVSyncElem>& elem, const QString& field)
{
    const auto* record = dynamic_cast<const QVSyncEngineElem*>(elem.get());
    const VXDictionary* dict = record ? record->vxDict() : nullptr;
    return dict ? dict->mainObjectForKey(field).toString() : QString();
}

} // namespace

OrganizerBookmarksView::OrganizerBookmarksView(QWidget* parent) : OrganizerTableView(parent)
{
    setObjectName(QStringLiteral("OrganizerBookmarksView"));
    auto* search = new QLineEdit(this);
    search->setObjectName(QStringLiteral("searchField"));
    search->setPlaceholderText(platform::localizedString(QStringLiteral("Search")));
    search->setClearButtonEnabled(true);
    search->setAccessibleName(QStringLiteral("Search bookmarks"));
    setSearchField(search);
    connect(search, &QLineEdit::textChanged, this, [this] { searchContentChanged(); });
    auto* items = new QVElemTableView(this);
    items->setObjectName(QStringLiteral("itemsView"));
    items->setAccessibleName(QStringLiteral("Bookmarks"));
    items->setTableColumns({{kTitleColumn, platform::localizedString(QStringLiteral("BookmarkTitleColumn")), 220, 60},
                            {kURLColumn, platform::localizedString(QStringLiteral("BookmarkURLColumn")), 300, 60}});
    setItemsView(items);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(search);
    layout->addWidget(items, 1);
}

void OrganizerBookmarksView::awakeFromNib()
{
    setSyncProperty(kBookmarksProperty);
    OrganizerTableView::awakeFromNib();
}

void OrganizerBookmarksView::setup(DeviceWindowController* controller, MFDevice* device,
                                   OrganizerViewProtocol* organizer)
{
    OrganizerTableView::setup(controller, device, organizer);
    itemsView()->setSelectionMode(QAbstractItemView::ExtendedSelection);
    itemsView()->setDragEnabled(false);
    itemsView()->setAcceptDrops(false);
    updateHeaderAndContent();
}

void OrganizerBookmarksView::reloadData()
{
    OrganizerTableView::reloadData();
    itemsView()->deselectAllRows();
    itemsView()->reloadData();
    updateBottomLine();
}

void OrganizerBookmarksView::updateBottomLine()
{
    OrganizerViewProtocol* organizer = organizerView();
    if (organizer && organizer->isActiveView(this))
        updateBottomLineWithTextItem(kBookmarksInList);
}

QString OrganizerBookmarksView::titleAtRow(int row) const
{
    return bookmarkField(elemAtRow(row), kBookmarkTitleField);
}

QString OrganizerBookmarksView::urlAtRow(int row) const
{
    return bookmarkField(elemAtRow(row), kBookmarkURLField);
}

void OrganizerBookmarksView::copyItems(QVElemTableView& table)
{
    (void)table;
    QList<int> rows = itemsView()->selectedRowIndexes();
    if (rows.isEmpty())
        return;
    std::sort(rows.begin(), rows.end());
    QStringList lines;
    QList<QUrl> urls;
    for (int row : rows) {
        const QString url = urlAtRow(row);
        const QString title = titleAtRow(row);
        if (url.isEmpty() && title.isEmpty())
            continue;
        lines << (title.isEmpty() ? url : url.isEmpty() ? title : title + QLatin1Char('\t') + url);
        const QUrl link(url);
        if (!url.isEmpty() && link.isValid())
            urls << link;
    }
    if (lines.isEmpty()) {
        platform::gui::beep();
        return;
    }
    auto* mime = new QMimeData;
    mime->setText(lines.join(QLatin1Char('\n')));
    if (!urls.isEmpty())
        mime->setUrls(urls);
    QApplication::clipboard()->setMimeData(mime);
    setPasteboardChangeCount(pasteboardChangeCount() + 1);
}

quint32 OrganizerBookmarksView::sortCodeForColumnSelector(const QString& identifier)
{
    if (identifier == kTitleColumn)
        return kSortTitle;
    if (identifier == kURLColumn)
        return kSortURL;
    return kSortCodeDefault;
}

int OrganizerBookmarksView::numberOfRowsInTableView(DataTableView& table)
{
    QVSyncElemList* list = syncElemsList();
    return &table == itemsView() && list ? list->count_cs() : 0;
}

QVariant OrganizerBookmarksView::objectValueForTableColumn(DataTableView& table, const QString& column, int row)
{
    if (&table != itemsView())
        return {};
    if (!elemAtRow(row))
        return QStringLiteral("===");
    if (column == kTitleColumn)
        return titleAtRow(row);
    if (column == kURLColumn)
        return urlAtRow(row);
    return QStringLiteral("????");
}
