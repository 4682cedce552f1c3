#pragma once

#include "organizer/tables/OrganizerTableView.h"

// The notes pane of the organizer: the notes (organizer property 2) as the
// desktop store keeps them, a list of subject and text, with the table's
// search, sorting and delete with undo; a copy puts the notes on the
// clipboard as text.
class OrganizerNotesView : public OrganizerTableView {
    Q_OBJECT

public:
    static constexpr int kNotesProperty = 2;
    static inline const QString kSubjectColumn = QStringLiteral("subject");
    static inline const QString kTextColumn = QStringLiteral("text");

    explicit OrganizerNotesView(QWidget* parent = nullptr);

    void awakeFromNib() override;
    using OrganizerTableView::setup;
    void setup(DeviceWindowController* controller, MFDevice* device, OrganizerViewProtocol* organizer) override;
    void reloadData() override;
    void updateBottomLine() override;

    // The note's fields; empty when the row has none.
    QString subjectAtRow(int row) const;
    QString textAtRow(int row) const;

    void copyItems(QVElemTableView& table) override;
    quint32 sortCodeForColumnSelector(const QString& identifier) override;
    int numberOfRowsInTableView(DataTableView& table) override;
    QVariant objectValueForTableColumn(DataTableView& table, const QString& column, int row) override;
};
