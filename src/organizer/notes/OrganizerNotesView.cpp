/*
 * Binds two table columns to fields of the desktop store and turns chosen rows into plain text for
 * copying. Column identifiers and store fields are separate names: the text column reads the field
 * "content", so row lookups use the field constants.
 */
#include "organizer/notes/OrganizerNotesView.h"

#include "platform/Localization.h"

#include <QMimeData>

namespace {

const QString kNotesInList = QStringLiteral("notes_in_list");
// The desktop store's note fields.
const QString kNoteSubjectField = QStringLiteral("subject");
const QString kNoteTextField = QStringLiteral("content");

} // namespace

OrganizerNotesView::OrganizerNotesView(QWidget* parent) : OrganizerRecordTableView(kNotesProperty, kNotesInList, parent)
{
    setObjectName(QStringLiteral("OrganizerNotesView"));
    buildInterface(
        QStringLiteral("Search notes"), QStringLiteral("Notes"),
        {{{kSubjectColumn, platform::localizedString(QStringLiteral("NoteSubjectColumn")), 200, 60}, kNoteSubjectField},
         {{kTextColumn, platform::localizedString(QStringLiteral("NoteTextColumn")), 320, 60}, kNoteTextField}});
}

QString OrganizerNotesView::subjectAtRow(int row) const
{
    return recordField(row, kNoteSubjectField);
}

QString OrganizerNotesView::textAtRow(int row) const
{
    return recordField(row, kNoteTextField);
}

QMimeData* OrganizerNotesView::mimeDataForCopy(const QList<int>& rows) const
{
    QStringList notes;
    for (int row : rows) {
        const QString subject = subjectAtRow(row);
        const QString text = textAtRow(row);
        if (subject.isEmpty() && text.isEmpty())
            continue;
        // A note with both parts becomes subject, line break, text; a note with one part is that
        // part alone, with no stray break.
        notes << (text.isEmpty() ? subject : subject.isEmpty() ? text : subject + QLatin1Char('\n') + text);
    }
    // When all rows are blank or none are given, the result is null, not empty mime data.
    if (notes.isEmpty())
        return nullptr;
    auto* mime = new QMimeData;
    mime->setText(notes.join(QStringLiteral("\n\n")));
    return mime;
}
