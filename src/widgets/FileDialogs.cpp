#include "widgets/FileDialogs.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>

namespace filedialogs {

namespace {

// Icons as Qt gives them; the kind from the file's name, never its contents.
class KindByNameProvider : public QFileIconProvider {
public:
    QString type(const QFileInfo& info) const override
    {
        if (info.isDir())
            return QCoreApplication::translate("FileDialogs", "Folder");
        const QString suffix = info.suffix();
        if (suffix.isEmpty())
            return QCoreApplication::translate("FileDialogs", "File");
        return QCoreApplication::translate("FileDialogs", "%1 File").arg(suffix.toUpper());
    }
};

// Never destroyed: its cached icons must not outlive the application object
// at the exit.
QFileIconProvider* provider()
{
    static auto* shared = new KindByNameProvider;
    return shared;
}

QStringList run(QFileDialog& dialog)
{
    nameKindsByFileName(&dialog);
    return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles() : QStringList();
}

QString first(const QStringList& files)
{
    return files.isEmpty() ? QString() : files.first();
}

} // namespace

void nameKindsByFileName(QFileDialog* dialog)
{
    if (dialog)
        dialog->setIconProvider(provider());
}

QString openFileName(QWidget* parent, const QString& caption, const QString& directory, const QString& filter)
{
    QFileDialog dialog(parent, caption, directory, filter);
    dialog.setFileMode(QFileDialog::ExistingFile);
    return first(run(dialog));
}

QStringList openFileNames(QWidget* parent, const QString& caption)
{
    QFileDialog dialog(parent, caption);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    return run(dialog);
}

QString saveFileName(QWidget* parent, const QString& caption, const QString& suggested, const QString& filter)
{
    QFileDialog dialog(parent, caption, suggested, filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    return first(run(dialog));
}

QString existingDirectory(QWidget* parent, const QString& caption)
{
    QFileDialog dialog(parent, caption);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    return first(run(dialog));
}

} // namespace filedialogs
