// The quit while a sheet is open: Ctrl+Q is never held by a sheet.
#include "PhoneDocumentTestSupport.h"

#include "app/MainWindow.h"

#include <QApplication>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace app_tests {
namespace {

using testing_support::runFor;

// A message sheet as the panes show theirs (the capacity warning).
QPointer<QMessageBox> openSheet(QWidget* over)
{
    auto* sheet = new QMessageBox(QMessageBox::Information, QString(), QStringLiteral("Capacity problem"),
                                  QMessageBox::Ok, over);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();
    return sheet;
}

// Ctrl+Q with a sheet open quits the program, the sheet left unanswered:
// over the main window, over a phone's window, over both.
TEST(QuitOverSheet, CtrlQQuitsWithoutTheSheetBeingAnswered)
{
    const struct {
        const char* name;
        bool overMain;
        bool overPhone;
    } cases[] = {
        {"a sheet over the main window", true, false},
        {"a sheet over the phone's window", false, true},
        {"sheets over both windows", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DocQuitFixture f;
        DocProbe* document = f.add(QStringLiteral("Q1"));
        DocQuitProgram program(f);
        QWidget mainWindow;
        auto* layout = new QVBoxLayout(&mainWindow);
        layout->setMenuBar(mainwindow::buildMenuBar(program.controller, &mainWindow));
        QWidget* phoneWindow = document->getDeviceWindowController()->window();
        mainWindow.show();
        phoneWindow->show();
        QList<QPointer<QMessageBox>> sheets;
        if (c.overPhone) {
            phoneWindow->activateWindow();
            runFor(0.05);
            sheets.append(openSheet(phoneWindow));
        }
        if (c.overMain) {
            mainWindow.activateWindow();
            runFor(0.05);
            sheets.append(openSheet(&mainWindow));
        }
        runFor(0.05);
        QWidget* active = QApplication::activeWindow();
        ASSERT_NE(active, nullptr);
        ASSERT_TRUE(sheets.contains(active));
        QTest::keyClick(active, Qt::Key_Q, Qt::ControlModifier);
        runFor(0.5);
        EXPECT_EQ(program.exits, QList<int>{0});
        // A sheet over a phone's window goes with the window.
        for (const QPointer<QMessageBox>& sheet : sheets) {
            if (!sheet)
                continue;
            EXPECT_EQ(sheet->clickedButton(), nullptr) << "the sheet was not answered";
            delete sheet.data();
        }
    }
}

} // namespace
} // namespace app_tests
