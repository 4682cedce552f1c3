#include "widgets/FileDialogs.h"

#include "WidgetTestSupport.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QDir>
#include <QFile>
#include <QDateTime>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLocale>
#include <QTreeView>
#include <QLineEdit>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace {

// What an open panel showed when it was answered.
struct Seen {
    QPointer<QFileDialog> panel;
    QString folder;
    QString name;
    QStringList filters;
    QWidget* parent = nullptr;
};

// Answers the panel the next call opens: notes what it shows, then chooses
// the file named, or cancels when none is.
void answerNextPanel(Seen* seen, const QString& choose)
{
    QTimer::singleShot(0, [seen, choose] {
        auto* panel = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!panel) {
            ADD_FAILURE() << "no panel open";
            if (QWidget* other = QApplication::activeModalWidget())
                other->close();
            return;
        }
        seen->panel = panel;
        seen->folder = QDir(panel->directory()).absolutePath();
        const auto* edit = panel->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        seen->name = edit ? edit->text() : QString();
        seen->parent = panel->parentWidget();
        seen->filters = panel->nameFilters();
        if (choose.isEmpty()) {
            panel->reject();
        } else {
            panel->selectFile(choose);
            static_cast<QDialog*>(panel)->accept();
        }
    });
}

void touch(const QString& path)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
}

// The panel is kept between uses (its close would otherwise write Qt's
// settings file and close its folder watch on the GUI thread), and outlives
// the window it last opened over; each use still opens where it is asked,
// with nothing left of the use before it.
TEST(FileDialogsTest, APanelIsKeptBetweenUsesAndOpensWhereEachUseAsks)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString first = home.filePath(QStringLiteral("first"));
    const QString second = home.filePath(QStringLiteral("second"));
    ASSERT_TRUE(QDir().mkpath(first));
    ASSERT_TRUE(QDir().mkpath(second));
    touch(first + QStringLiteral("/old.vcf"));
    touch(second + QStringLiteral("/new.vcf"));
    const QString filter = QStringLiteral("vCard (*.vcf)");

    auto window = std::make_unique<QWidget>();
    widget_tests::showAndSettle(window.get());
    Seen opened;
    answerNextPanel(&opened, first + QStringLiteral("/old.vcf"));
    EXPECT_EQ(filedialogs::openFileName(window.get(), QString(), first, filter), first + QStringLiteral("/old.vcf"));
    EXPECT_EQ(opened.folder, first);
    EXPECT_EQ(opened.parent, window.get()) << "the panel opens over the window that asked";
    window.reset();
    widget_tests::settle();
    ASSERT_TRUE(opened.panel) << "the panel outlives its use and the window it opened over";
    EXPECT_FALSE(opened.panel->isVisible());

    QWidget other;
    widget_tests::showAndSettle(&other);
    Seen again;
    answerNextPanel(&again, second + QStringLiteral("/new.vcf"));
    EXPECT_EQ(filedialogs::openFileName(&other, QString(), second, filter), second + QStringLiteral("/new.vcf"));
    EXPECT_EQ(again.panel, opened.panel) << "the same panel served again";
    EXPECT_EQ(again.parent, &other);
    EXPECT_EQ(again.folder, second);
    EXPECT_EQ(again.name, QString()) << "no name left from the last use";

    // Another filter: the same panel, filtering as this use asks, and back.
    touch(second + QStringLiteral("/dates.ics"));
    const QString calendars = QStringLiteral("Calendar (*.ics *.vcs)");
    for (const QString& asked : {calendars, filter}) {
        Seen filtered;
        answerNextPanel(&filtered, QString());
        EXPECT_EQ(filedialogs::openFileName(&other, QString(), second, asked), QString());
        EXPECT_EQ(filtered.panel, opened.panel) << qPrintable(asked);
        EXPECT_EQ(filtered.filters, QStringList{asked});
    }

    // A panel asked with no folder opens where it was last.
    Seen many;
    answerNextPanel(&many, second + QStringLiteral("/new.vcf"));
    EXPECT_EQ(filedialogs::openFileNames(&other, QStringLiteral("Add Files")),
              QStringList{second + QStringLiteral("/new.vcf")});
    Seen manyAgain;
    answerNextPanel(&manyAgain, QString());
    EXPECT_EQ(filedialogs::openFileNames(&other, QStringLiteral("Add Files")), QStringList());
    EXPECT_EQ(manyAgain.panel, many.panel);
    EXPECT_EQ(manyAgain.folder, second);

    // A save panel: a suggested file opens its folder with its name chosen;
    // a folder opens with no name; a cancel answers nothing.
    struct Use {
        QString suggested;
        QString folder;
        QString name;
    } uses[] = {
        {first + QStringLiteral("/Contacts.vcf"), first, QStringLiteral("Contacts.vcf")},
        {second, second, QString()},
        {second + QStringLiteral("/Other.vcf"), second, QStringLiteral("Other.vcf")},
    };
    QPointer<QFileDialog> savePanel;
    for (const Use& use : uses) {
        Seen saved;
        answerNextPanel(&saved, QString());
        EXPECT_EQ(filedialogs::saveFileName(&other, QString(), use.suggested, filter), QString()) << qPrintable(use.suggested);
        EXPECT_EQ(saved.folder, use.folder) << qPrintable(use.suggested);
        EXPECT_EQ(saved.name, use.name) << qPrintable(use.suggested);
        EXPECT_NE(saved.panel, opened.panel) << "a save panel is not the open panel";
        if (savePanel)
            EXPECT_EQ(saved.panel, savePanel) << qPrintable(use.suggested);
        savePanel = saved.panel;
    }
}

} // namespace

// The open panel's "Date Modified" column shows a file's date whole.
TEST(FileDialogsTest, TheOpenPanelShowsAFilesDateWhole)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    touch(home.filePath(QStringLiteral("dated.vcf")));
    QWidget window;
    widget_tests::showAndSettle(&window);
    int column = -1;
    QStringList dates;
    QTimer::singleShot(0, [&] {
        auto* panel = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(panel, nullptr);
        auto* list = panel->findChild<QTreeView*>(QStringLiteral("treeView"));
        auto* files = panel->findChild<QFileSystemModel*>();
        ASSERT_TRUE(list && files);
        column = list->header()->sectionSize(3);
        // Late dates of every month, as the list writes them.
        for (int month = 1; month <= 12; ++month)
            dates << QLocale::system().toString(QDateTime(QDate(2026, month, 28), QTime(22, 58, 58)),
                                                QLocale::ShortFormat);
        dates << files->data(files->index(home.filePath(QStringLiteral("dated.vcf")), 3)).toString();
        for (QString& date : dates)
            date = QString::number(list->fontMetrics().horizontalAdvance(date)) + QLatin1Char(' ') + date;
        panel->reject();
    });
    filedialogs::openFileName(&window, QStringLiteral("Dates"), home.path(), QString());
    ASSERT_GT(column, 0);
    for (const QString& date : dates)
        EXPECT_LT(date.section(QLatin1Char(' '), 0, 0).toInt(), column) << date.toStdString();
}

// The name box's list of completions, open when the panel is answered, goes
// with the panel: nothing of it stays over the window below.
TEST(FileDialogsTest, TheNameCompletionsGoWithThePanel)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QDir(home.path()).mkdir(QStringLiteral("Pictures"));
    QDir(home.path()).mkdir(QStringLiteral("Pieces"));
    QWidget window;
    widget_tests::showAndSettle(&window);
    QPointer<QWidget> popup;
    bool shown = false;
    QTimer::singleShot(0, [&] {
        auto* panel = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(panel, nullptr);
        panel->setDirectory(home.path());
        auto* name = panel->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_TRUE(name && name->completer());
        QCompleter* completer = name->completer();
        popup = completer->popup();
        completer->setCompletionPrefix(QStringLiteral("Pi"));
        completer->complete();
        // (Before the panel's folder is read the list may have nothing yet.)
        if (popup && !popup->isVisible())
            popup->show();
        shown = popup && popup->isVisible();
        panel->reject();
    });
    filedialogs::existingDirectory(&window, QStringLiteral("Copy to"));
    ASSERT_TRUE(shown) << "the completions were open";
    ASSERT_TRUE(popup);
    EXPECT_FALSE(popup->isVisible());
}
