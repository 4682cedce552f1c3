#include "platform/gui/SheetFit.h"

#include <QApplication>
#include <QDialog>
#include <QWidget>
#include <gtest/gtest.h>

#include <memory>

namespace {

struct SheetCase {
    const char* name;
    bool fixedWindow;
    Qt::WindowModality modality;
    bool grows;
};

} // namespace

TEST(SheetFit, AResizableWindowGrowsToHoldItsSheetAndOthersStayAsTheyAre)
{
    platform::gui::installSheetFit();
    const SheetCase cases[] = {
        {"resizable window, sheet", false, Qt::WindowModal, true},
        {"fixed window, sheet", true, Qt::WindowModal, false},
        {"resizable window, modeless dialog", false, Qt::NonModal, false},
    };
    for (const SheetCase& each : cases) {
        SCOPED_TRACE(each.name);
        auto window = std::make_unique<QWidget>();
        window->setGeometry(50, 50, 300, 200);
        if (each.fixedWindow)
            window->setFixedSize(300, 200);
        window->show();
        QApplication::processEvents();

        auto* sheet = new QDialog(window.get());
        sheet->setWindowModality(each.modality);
        sheet->setFixedSize(400, 320);
        sheet->show();
        QApplication::processEvents();

        if (each.grows) {
            EXPECT_GE(window->width(), 440);
            EXPECT_GE(window->height(), 360);
            EXPECT_TRUE(window->geometry().contains(sheet->geometry())) << "the sheet lies within its window";
        } else {
            EXPECT_EQ(window->size(), QSize(300, 200));
        }
        sheet->close();
        // A window already large enough keeps its size.
        if (each.grows) {
            const QSize grown = window->size();
            auto* small = new QDialog(window.get());
            small->setWindowModality(Qt::WindowModal);
            small->setFixedSize(100, 80);
            small->show();
            QApplication::processEvents();
            EXPECT_EQ(window->size(), grown);
            small->close();
        }
    }
}
