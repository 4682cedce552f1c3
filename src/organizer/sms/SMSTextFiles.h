#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <utility>
#include <vector>

class QVSmsElem;

// Messages as text files, as drags and exports write them: a file per
// message named after its kind, date and number, the text in UTF-8 (a
// message in any script reads back whole).
namespace smstextfiles {

// "SMS [date] sent to number.txt", "SMS [date] received from number.txt"
// ("XXX" without number), else "Draft SMS #row.txt"; safe as one word of a
// path (numbers and dates come from the phone).
QString fileName(const QVSmsElem& message, int row);
QString text(const QVSmsElem& message);
// Writes each (message, row) into folder, replacing files of the same name;
// the names written. Nothing into the desktop's trash folder (".Trash").
// A file that cannot be written is left out with a log line; failed tells
// whether that happened.
QStringList writeFiles(const QString& folder, const std::vector<std::pair<std::shared_ptr<QVSmsElem>, int>>& messages,
                       bool* failed = nullptr);

} // namespace smstextfiles
