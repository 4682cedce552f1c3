#pragma once

#include "organizer/tables/OrganizerRecordTableView.h"

// The notes pane of the organizer: the notes (organizer property 2) as the
// desktop store keeps them, a list of subject and text, with the table's
// search, sorting and delete with undo; a copy puts the notes on the
// clipboard as text.
class OrganizerNotesView : public OrganizerRecordTableView {
    Q_OBJECT

public:
    static constexpr int kNotesProperty = 2;
    static inline const QString kSubjectColumn = QStringLiteral("subject");
    static inline const QString kTextColumn = QStringLiteral("text");

    explicit OrganizerNotesView(QWidget* parent = nullptr);

    // The note's fields; empty when the row has none.
    QString subjectAtRow(int row) const;
    QString textAtRow(int row) const;

protected:
    QMimeData* mimeDataForCopy(const QList<int>& rows) const override;
};
