#pragma once

#include "organizer/tables/OrganizerTableView.h"

#include <QList>

class QMimeData;

// A page of desktop-store records (bookmarks, notes) shown as text columns,
// each the value of one record field, with the table's search, sorting and
// delete with undo. Subclasses name the columns and make the copy's data.
class OrganizerRecordTableView : public OrganizerTableView {
    Q_OBJECT

public:
    // A column of the list and the record field it shows.
    struct RecordColumn {
        TableColumn column;
        QString field;
    };

    void awakeFromNib() override;
    using OrganizerTableView::setup;
    void setup(DeviceWindowController* controller, MFDevice* device, OrganizerViewProtocol* organizer) override;
    void reloadData() override;
    void updateBottomLine() override;

    // The selected rows' copy on the clipboard; a beep when none gives any.
    void copyItems(QVElemTableView& table) override;
    int numberOfRowsInTableView(DataTableView& table) override;
    QVariant objectValueForTableColumn(DataTableView& table, const QString& column, int row) override;

protected:
    // property: the organizer property of the records; listTextKey: the
    // footer's count text.
    OrganizerRecordTableView(int property, const QString& listTextKey, QWidget* parent);

    // The search field above the list of columns; the names are the ones
    // accessibility reads.
    void buildInterface(const QString& searchName, const QString& listName, const QList<RecordColumn>& columns);
    // The record's field of the row; empty when the row has none.
    QString recordField(int row, const QString& field) const;
    // The copy of the rows (in list order); none when no row gives anything.
    virtual QMimeData* mimeDataForCopy(const QList<int>& rows) const = 0;

private:
    int property_;
    QString listTextKey_;
    QList<RecordColumn> columns_;
};
