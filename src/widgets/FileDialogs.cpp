#include "widgets/FileDialogs.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QCoreApplication>
#include <QDateTime>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLocale>
#include <QStyle>
#include <QTreeView>

#include <algorithm>
#include <QHash>
#include <QLineEdit>
#include <QPointer>

namespace filedialogs {

namespace {

// The column of Qt's file list with the files' dates.
constexpr int kDateModifiedColumn = 3;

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

enum class Kind { OpenFile, OpenFiles, Save, Folder };

// The panel's "Date Modified" column as wide as a late date of any month
// needs (Qt's panel opens it narrower than a date with its time).
void widenDateColumn(QFileDialog& dialog)
{
    auto* list = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    QHeaderView* header = list ? list->header() : nullptr;
    if (!header || header->count() <= kDateModifiedColumn)
        return;
    int widest = 0;
    for (int month = 1; month <= 12; ++month) {
        const QDateTime late(QDate(2026, month, 28), QTime(22, 58, 58));
        for (const QDateTime& date : {late, late.addSecs(-12 * 3600)})
            widest = std::max(widest, list->fontMetrics().horizontalAdvance(
                                          QLocale::system().toString(date, QLocale::ShortFormat)));
    }
    const int margins = 2 * (list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) + 1) + 8;
    if (header->sectionSize(kDateModifiedColumn) < widest + margins)
        header->resizeSection(kDateModifiedColumn, widest + margins);
}

QFileDialog* make(Kind kind, const QString& caption, const QString& filter)
{
    auto* dialog = new QFileDialog(nullptr, caption, QString(), filter);
    switch (kind) {
    case Kind::OpenFile:
        dialog->setFileMode(QFileDialog::ExistingFile);
        break;
    case Kind::OpenFiles:
        dialog->setFileMode(QFileDialog::ExistingFiles);
        break;
    case Kind::Save:
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->setFileMode(QFileDialog::AnyFile);
        break;
    case Kind::Folder:
        dialog->setFileMode(QFileDialog::Directory);
        dialog->setOption(QFileDialog::ShowDirsOnly);
        break;
    }
    nameKindsByFileName(dialog);
    widenDateColumn(*dialog);
    return dialog;
}

// A kept panel does not watch the folders it read: hidden, it would read
// them again on the GUI thread at every change there. It reads a folder
// when it opens it.
void stopWatching(QFileDialog& dialog)
{
    if (auto* files = dialog.findChild<QFileSystemModel*>())
        files->setOption(QFileSystemModel::DontWatchForChanges);
}

// The panels are kept, one for each kind and title, from their first use
// until the program quits, hidden between uses. Qt's panel, when destroyed,
// writes its settings file (synced to disk) and closes its folder watch (a
// close that waits for the kernel): the window would stand still at each
// panel's close. Made anew, it decodes its buttons' icons again. At the quit
// each is destroyed once, which keeps the folder it was last in for the next
// run. A panel that filters takes each use's filter (contacts' and
// calendars' imports share one); one that shows every file stays apart, as
// Qt's panel cannot be told to drop its filter.
QFileDialog* kept(Kind kind, const QString& caption, const QString& filter)
{
    static QHash<QStringList, QPointer<QFileDialog>> panels;
    QPointer<QFileDialog>& panel =
        panels[{QString::number(int(kind)), caption, filter.isEmpty() ? QString() : QStringLiteral("filtered")}];
    if (panel) {
        if (panel->isVisible())
            return nullptr;
        if (!filter.isEmpty() && panel->nameFilters() != QStringList{filter})
            panel->setNameFilter(filter);
        return panel.data();
    }
    if (!QCoreApplication::instance())
        return nullptr;
    panel = make(kind, caption, filter);
    stopWatching(*panel);
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, panel.data(),
                     [dialog = panel.data()] { delete dialog; });
    return panel;
}

// The name box of Qt's panel, which selectFile() cannot empty.
void clearName(QFileDialog& dialog)
{
    if (auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
        name->clear();
}

// Where the panel opens, as Qt's panel takes its directory argument: a
// folder is opened; a file's folder is opened with the file chosen; no path
// opens the folder the panel was last in. A name from the last use is gone.
void place(QFileDialog& dialog, const QString& path)
{
    clearName(dialog);
    if (path.isEmpty())
        return;
    const QFileInfo info(path);
    if (info.isDir()) {
        dialog.setDirectory(info.absoluteFilePath());
        return;
    }
    if (QFileInfo(info.absolutePath()).isDir())
        dialog.setDirectory(info.absolutePath());
    dialog.selectFile(info.fileName());
}

QStringList run(Kind kind, QWidget* parent, const QString& caption, const QString& path, const QString& filter)
{
    QFileDialog* panel = kept(kind, caption, filter);
    // A panel asked for while the kept one is open (from a nested loop) is
    // one of its own.
    const bool own = !panel;
    QPointer<QFileDialog> dialog = own ? make(kind, caption, filter) : panel;
    dialog->setParent(parent, dialog->windowFlags());
    place(*dialog, path);
    const bool accepted = dialog->exec() == QDialog::Accepted;
    // A window closed meanwhile took the panel with it.
    if (!dialog)
        return {};
    // The name box's list of completions is a window of its own: it goes
    // with the panel, not left over the window below.
    if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
        if (QCompleter* completer = name->completer(); completer && completer->popup())
            completer->popup()->hide();
    const QStringList files = accepted ? dialog->selectedFiles() : QStringList();
    if (own)
        delete dialog.data();
    else
        // Not the window's child between uses: a closed window takes its
        // children with it.
        dialog->setParent(nullptr, dialog->windowFlags());
    return files;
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
    return first(run(Kind::OpenFile, parent, caption, directory, filter));
}

QStringList openFileNames(QWidget* parent, const QString& caption)
{
    return run(Kind::OpenFiles, parent, caption, QString(), QString());
}

QString saveFileName(QWidget* parent, const QString& caption, const QString& suggested, const QString& filter)
{
    return first(run(Kind::Save, parent, caption, suggested, filter));
}

QString existingDirectory(QWidget* parent, const QString& caption)
{
    return first(run(Kind::Folder, parent, caption, QString(), QString()));
}

} // namespace filedialogs
