#pragma once

#include "organizer/tables/OrganizerRecordTableView.h"

// The bookmarks pane of the organizer: the phone's bookmarks (organizer
// property 3) as a list of title and address, with the table's search,
// sorting and delete with undo; a copy puts the addresses on the clipboard
// (as text and as links).
class OrganizerBookmarksView : public OrganizerRecordTableView {
    Q_OBJECT

public:
    static constexpr int kBookmarksProperty = 3;
    static constexpr quint32 kSortTitle = 0x62746974; // 'btit'
    static constexpr quint32 kSortURL = 0x6275726C;   // 'burl'
    static inline const QString kTitleColumn = QStringLiteral("title");
    static inline const QString kURLColumn = QStringLiteral("url");

    explicit OrganizerBookmarksView(QWidget* parent = nullptr);

    // The bookmark's fields; empty when the row has none.
    QString titleAtRow(int row) const;
    QString urlAtRow(int row) const;

    quint32 sortCodeForColumnSelector(const QString& identifier) override;

protected:
    QMimeData* mimeDataForCopy(const QList<int>& rows) const override;
};
