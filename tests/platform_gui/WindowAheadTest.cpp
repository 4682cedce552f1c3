#include "platform/gui/WindowAhead.h"

#include "PaintCounter.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>
#include <gtest/gtest.h>

#include <memory>

namespace {

// A fixed-size window with a label that lays out its text as it paints (a
// link the user can follow), as the welcome pane has.
struct LinkWindow {
    LinkWindow()
    {
        window->setFixedSize(420, 240);
        auto* layout = new QVBoxLayout(window.get());
        label = new QLabel(QStringLiteral("Choose your phone, or <a href=\"add\">add one over Bluetooth</a>."));
        label->setWordWrap(true);
        label->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
        layout->addWidget(label);
        layout->addWidget(new QPushButton(QStringLiteral("Continue")));
        counter = std::make_unique<testing_support::PaintCounter>(label);
    }

    // Shows the window and lets it settle: its first paint and whatever
    // that asks for.
    void showAndSettle()
    {
        window->show();
        for (int pass = 0; pass < 10; ++pass) {
            QApplication::sendPostedEvents();
            QApplication::processEvents();
        }
    }

    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    QLabel* label = nullptr;
    std::unique_ptr<testing_support::PaintCounter> counter;
};

} // namespace

TEST(WindowAhead, AWindowMadeReadyAndPaintedAheadShowsWithOnePaint)
{
    // (On a display, shown as it is, the label's first paint lays out its
    // text and asks for a second; offscreen, the first paint is the only one
    // either way.)
    LinkWindow ahead;
    platform::gui::makeReadyToShow(*ahead.window);
    EXPECT_TRUE(ahead.window->testAttribute(Qt::WA_WState_Created)) << "its window on the display is made";
    EXPECT_FALSE(ahead.window->isVisible());
    platform::gui::paintAhead(*ahead.window);
    EXPECT_EQ(ahead.counter->count, 1);
    EXPECT_FALSE(ahead.window->isVisible()) << "painted off the screen";
    ahead.counter->count = 0;
    ahead.showAndSettle();
    EXPECT_EQ(ahead.counter->count, 1);
}
