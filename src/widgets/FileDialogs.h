#pragma once

#include <QString>
#include <QStringList>

class QFileDialog;
class QWidget;

// The program's file panels: Qt's own, but naming each file's kind by its
// name alone. Qt's panel otherwise reads every listed file (and the MIME
// database) on the GUI thread to tell its kind, which stalls the window on a
// folder not read lately. Each returns what the user chose, or nothing when
// the panel was cancelled.
namespace filedialogs {

QString openFileName(QWidget* parent, const QString& caption, const QString& directory, const QString& filter);
QStringList openFileNames(QWidget* parent, const QString& caption);
QString saveFileName(QWidget* parent, const QString& caption, const QString& suggested, const QString& filter);
QString existingDirectory(QWidget* parent, const QString& caption);

// Makes a panel built elsewhere name kinds the same way.
void nameKindsByFileName(QFileDialog* dialog);

} // namespace filedialogs
