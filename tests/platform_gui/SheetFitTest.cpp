/*
 * Checks that a window grows to make room for a sheet, takes its size back afterwards, and keeps
 * the modal dialogs it waits on in front when it is raised. The tests show real widgets, turn the
 * event loop and then compare sizes or the recorded order of raises. Sizes are read after the loop
 * has turned, except after growWindowAhead, which has to act at once. Every test installs the fit
 * itself, so installing it again in one process must do no harm.
 */
#include "platform/gui/SheetFit.h"

#include <QApplication>
#include <QDialog>
#include <QVBoxLayout>
#include <QWidget>
#include <gtest/gtest.h>

#include <memory>

namespace {

// One pairing of window and dialog. Only a window-modal dialog counts as a sheet, and grows says
// whether the window is expected to make room for it.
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

        // The window owns the dialog. Closing only hides it, so it remains a child until the
        // window is deleted at the end of the round.
        auto* sheet = new QDialog(window.get());
        sheet->setWindowModality(each.modality);
        sheet->setFixedSize(400, 320);
        sheet->show();
        QApplication::processEvents();

        if (each.grows) {
            // The sheet needs 400 by 320, and the window must leave at least 40 more each way: 400
            // + 40 = 440 and 320 + 40 = 360.
            EXPECT_GE(window->width(), 440);
            EXPECT_GE(window->height(), 360);
            // Both are top-level widgets, so both geometries are in screen coordinates and can be
            // compared directly.
            EXPECT_TRUE(window->geometry().contains(sheet->geometry())) << "the sheet lies within its window";
        } else {
            EXPECT_EQ(window->size(), QSize(300, 200));
        }
        sheet->close();
        QApplication::processEvents();
        EXPECT_EQ(window->size(), QSize(300, 200)) << "the window gives the sheet's room back";
        // A window already large enough keeps its size.
        if (each.grows) {
            // With the same margin this one needs 140 by 120, which fits into 300 by 200. It also
            // shows that the first sheet left nothing behind that changes the size later.
            auto* small = new QDialog(window.get());
            small->setWindowModality(Qt::WindowModal);
            small->setFixedSize(100, 80);
            small->show();
            QApplication::processEvents();
            EXPECT_EQ(window->size(), QSize(300, 200));
            small->close();
        }
    }
}

TEST(SheetFit, AWindowTheUserSizedWhileTheSheetWasUpKeepsThatSize)
{
    platform::gui::installSheetFit();
    QWidget window;
    window.setGeometry(50, 50, 300, 200);
    window.show();
    auto* sheet = new QDialog(&window);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->setFixedSize(400, 320);
    sheet->show();
    // The window has to grow for the sheet before it is resized below; otherwise there would be no
    // grown size for the new one to replace.
    QApplication::processEvents();
    // The size is no longer the one the fit gave the window, so closing the sheet must not bring
    // 300 by 200 back.
    window.resize(600, 500);
    sheet->close();
    QApplication::processEvents();
    EXPECT_EQ(window.size(), QSize(600, 500));
}

// A sheet shown on a later turn than its window grew for it: the window has
// the room when the sheet comes, and takes its size back when it goes.
TEST(SheetFit, AWindowGrownAheadForItsSheetHoldsItAndTakesItsSizeBack)
{
    platform::gui::installSheetFit();
    for (const bool sizedByContents : {false, true}) {
        SCOPED_TRACE(sizedByContents ? "sheet sized by its contents" : "sheet of its own size");
        QWidget window;
        window.setGeometry(50, 50, 300, 200);
        window.show();
        QApplication::processEvents();
        auto* sheet = new QDialog(&window);
        // A sheet laid out by its contents has not been given its final size before it is shown,
        // so the room needed has to come from its layout. The other one already has the size set
        // by resize.
        if (sizedByContents) {
            auto* content = new QWidget(sheet);
            content->setMinimumSize(400, 320);
            (new QVBoxLayout(sheet))->addWidget(content);
        } else {
            sheet->resize(400, 320);
        }
        platform::gui::SheetFit::growWindowAhead(sheet);
        EXPECT_GE(window.width(), 440);
        EXPECT_GE(window.height(), 360);
        // A turn passes with the window grown and no sheet on show; the room must survive it.
        QApplication::processEvents();

        sheet->setWindowModality(Qt::WindowModal);
        sheet->show();
        QApplication::processEvents();
        EXPECT_GE(window.width(), 440) << "the room made is kept while the sheet shows";
        sheet->close();
        QApplication::processEvents();
        // The size to go back to is the one from before growWindowAhead. Taking it when the sheet
        // is shown would leave the window at its grown size.
        EXPECT_EQ(window.size(), QSize(300, 200));
    }
}

namespace {

// Records the order in which windows are raised.
class RaiseOrder : public QObject {
public:
    QList<QObject*> raised;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Qt sends this event to a widget on each call of raise(), so the order can be read
        // without asking the window system how the windows are stacked. Returning false lets the
        // event go on to its widget.
        if (event->type() == QEvent::ZOrderChange)
            raised.append(watched);
        return false;
    }
};

} // namespace

TEST(SheetFit, AWindowThatRaisesItselfRaisesTheModalDialogItWaitsOnAfterIt)
{
    platform::gui::installSheetFit();
    struct Case {
        const char* name;
        Qt::WindowModality modality;
        bool raisedAfter;
    };
    const Case cases[] = {
        {"window-modal sheet", Qt::WindowModal, true},
        {"application-modal dialog", Qt::ApplicationModal, true},
        {"modeless dialog", Qt::NonModal, false},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        QWidget window;
        window.setGeometry(50, 50, 300, 200);
        window.show();
        auto* pane = new QDialog(&window);
        pane->setWindowModality(each.modality);
        pane->setFixedSize(100, 80);
        pane->show();
        // A sheet on the pane (the pairing question over the wizard).
        auto* question = new QDialog(pane);
        question->setWindowModality(Qt::WindowModal);
        question->setFixedSize(60, 40);
        // A shown question would itself be a modal dialog that blocks the window, since window
        // modality reaches up to the parent's parent. The modeless case therefore leaves it
        // hidden.
        if (each.raisedAfter)
            question->show();
        // Turned twice, so that work queued during the first turn is also done before the
        // recording starts.
        QApplication::processEvents();
        QApplication::processEvents();

        RaiseOrder order;
        window.installEventFilter(&order);
        pane->installEventFilter(&order);
        question->installEventFilter(&order);
        window.raise();
        QApplication::processEvents();
        QApplication::processEvents();
        window.removeEventFilter(&order);
        if (each.raisedAfter) {
            // The last raise of each widget decides who ends in front, so repeated raises do no
            // harm. A dialog that was not raised has index -1 and fails the comparison.
            const qsizetype windowAt = order.raised.lastIndexOf(&window);
            const qsizetype paneAt = order.raised.lastIndexOf(pane);
            const qsizetype questionAt = order.raised.lastIndexOf(question);
            EXPECT_LT(windowAt, paneAt) << "the pane ends in front of the window";
            EXPECT_LT(paneAt, questionAt) << "the question ends in front of the pane";
        } else {
            // Exactly one raise, the window's own: a modeless dialog is not pulled along.
            EXPECT_EQ(order.raised, QList<QObject*>{&window});
        }
        pane->removeEventFilter(&order);
        question->removeEventFilter(&order);
    }
}

TEST(SheetFit, AnotherWindowThatRaisesItselfRaisesAnApplicationModalPaneAfterIt)
{
    platform::gui::installSheetFit();
    QWidget main;
    main.setGeometry(50, 50, 300, 200);
    main.show();
    auto* pane = new QDialog(&main);
    pane->setWindowModality(Qt::ApplicationModal);
    pane->show();
    // This window has no parent and the pane belongs to the other one. Application modality blocks
    // it all the same, so the pane to raise cannot be found by looking at the raised window's own
    // children.
    QWidget phoneWindow; // opened while the pane is up, then brought forward
    phoneWindow.setGeometry(60, 60, 300, 200);
    phoneWindow.show();
    QApplication::processEvents();
    QApplication::processEvents();

    RaiseOrder order;
    phoneWindow.installEventFilter(&order);
    pane->installEventFilter(&order);
    phoneWindow.raise();
    QApplication::processEvents();
    QApplication::processEvents();
    // Both the window and the pane must have been raised, with the pane last; a pane left behind
    // the window it blocks would make the program seem stuck.
    EXPECT_LT(order.raised.lastIndexOf(&phoneWindow), order.raised.lastIndexOf(pane));
    phoneWindow.removeEventFilter(&order);
    pane->removeEventFilter(&order);
}
