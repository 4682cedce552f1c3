/*
 * Shows bookmarks in a searchable table with a title and an address column, and turns chosen rows
 * into clipboard data. The constructor ties each column to a record field, and the row accessors
 * read the same fields, so the copied text matches the records behind the columns.
 */
#include "organizer/bookmarks/OrganizerBookmarksView.h"

#include "platform/Localization.h"

#include <QMimeData>
#include <QUrl>

namespace {

const QString kBookmarksInList = QStringLiteral("bookmarks_in_list");
const QString kBookmarkTitleField = QStringLiteral("title");
const QString kBookmarkURLField = QStringLiteral("url");

} // namespace

OrganizerBookmarksView::OrganizerBookmarksView(QWidget* parent)
    : OrganizerRecordTableView(kBookmarksProperty, kBookmarksInList, parent)
{
    setObjectName(QStringLiteral("OrganizerBookmarksView"));
    buildInterface(
        QStringLiteral("Search bookmarks"), QStringLiteral("Bookmarks"),
        {{{kTitleColumn, platform::localizedString(QStringLiteral("BookmarkTitleColumn")), 220, 60},
          kBookmarkTitleField},
         {{kURLColumn, platform::localizedString(QStringLiteral("BookmarkURLColumn")), 300, 60}, kBookmarkURLField}});
}

QString OrganizerBookmarksView::titleAtRow(int row) const
{
    return recordField(row, kBookmarkTitleField);
}

QString OrganizerBookmarksView::urlAtRow(int row) const
{
    return recordField(row, kBookmarkURLField);
}

QMimeData* OrganizerBookmarksView::mimeDataForCopy(const QList<int>& rows) const
{
    QStringList lines;
    QList<QUrl> urls;
    for (int row : rows) {
        const QString url = urlAtRow(row);
        const QString title = titleAtRow(row);
        if (url.isEmpty() && title.isEmpty())
            continue;
        // A title and an address are joined by a tab, while a row with only one of them gives just
        // that one.
        lines << (title.isEmpty() ? url : url.isEmpty() ? title : title + QLatin1Char('\t') + url);
        const QUrl link(url);
        // A row whose address is empty or does not parse still counts as text but adds no link.
        if (!url.isEmpty() && link.isValid())
            urls << link;
    }
    // Null means there was nothing to copy; otherwise the caller takes over the new object.
    if (lines.isEmpty())
        return nullptr;
    auto* mime = new QMimeData;
    mime->setText(lines.join(QLatin1Char('\n')));
    if (!urls.isEmpty())
        mime->setUrls(urls);
    return mime;
}

quint32 OrganizerBookmarksView::sortCodeForColumnSelector(const QString& identifier)
{
    if (identifier == kTitleColumn)
        return kSortTitle;
    if (identifier == kURLColumn)
        return kSortURL;
    // An unknown column falls back to the default order.
    return kSortCodeDefault;
}
