#pragma once

#include "organizer/tables/DataTableView.h"
#include "organizer/tables/TableDataSource.h"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <vector>

class QVSmsElem;
class QVSyncElemList;

// The simple SMS list: one table of every message of a phone's SMS storage
// (folder entries left out) with an icon for its folder, its number, first
// line and date; the messages can be exported as one text file and dragged
// out as text files. The organizer shows the mailbox instead; this list has
// no place in its pages.
class OrganizerSMSView : public QWidget, public TableDataSource {
    Q_OBJECT

public:
    static inline const QString kTypeColumn = QStringLiteral("type");
    static inline const QString kNumberColumn = QStringLiteral("number");
    static inline const QString kTextColumn = QStringLiteral("text");
    static inline const QString kDateColumn = QStringLiteral("date");

    explicit OrganizerSMSView(QWidget* parent = nullptr);
    ~OrganizerSMSView() override;

    DataTableView* table() const { return table_; }
    // The storage shown (not owned); null shows nothing.
    void setStorage(QVSyncElemList* storage);
    void reloadData();
    const std::vector<std::shared_ptr<QVSmsElem>>& messages() const { return messages_; }

    // Every message's text form (as the dragged files hold it), one after
    // the other, UTF-8, into one file written atomically; false when there
    // is nothing to write or the write failed.
    bool exportText(const QString& path) const;

    int numberOfRowsInTableView(DataTableView& table) override;
    QVariant objectValueForTableColumn(DataTableView& table, const QString& column, int row) override;
    QVariant willDisplayCell(DataTableView& table, const QString& column, int row, int role) override;
    QMimeData* writeRowsWithIndexes(DataTableView& table, const QList<int>& rows) override;
    // Where dragged files are written: a folder in the run's private
    // temporary folder unless set (empty when that cannot be made).
    void setDragFolder(const QString& folder) { dragFolder_ = folder; }
    QString dragFolder() const;

private:
    QPointer<DataTableView> table_;
    QVSyncElemList* storage_ = nullptr;
    std::vector<std::shared_ptr<QVSmsElem>> messages_;
    QString dragFolder_;
};
