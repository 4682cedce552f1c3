// Where the main window sits while its status line holds a long message: on a
// screen with little room below it, the window grows down only as the screen
// lets it, moves up only as far as it must and never sideways, keeps its
// width, and goes back where it was once the message is short again; its
// buttons stay where they are drawn. The sync settings' sheet widening the
// window about its centre meanwhile does not keep it from going back.
#include "MainPanesTestSupport.h"

#include "app/MainWindow.h"
#include "app/TarnexActionView.h"

#include <QLabel>
#include <QAbstractButton>
#include <QScreen>
#include <QScrollArea>

namespace {

using namespace mainpanes_test;
using testing_support::runFor;

class MainWindowPlace : public MainPanesFixture {};

TEST_F(MainWindowPlace, ALongStatusMessageMovesTheWindowOnlyUpAndBack)
{
    openPhone(environment(true, 1, 1));
    f->window->show();
    f->tarnex->switchToNamedPane(key(tarnexkeys::kContacts), 1);
    runFor(1.0);
    const QRect screen = f->window->screen()->availableGeometry();
    // Centred across the screen, near its top: the window's foot is all but
    // at the screen's.
    const int top = screen.bottom() + 1 - f->window->frameGeometry().height() - 20;
    ASSERT_GT(top, screen.top()) << "a screen of " << screen.height() << " px";
    f->window->move(screen.left() + (screen.width() - mainwindow::kWidth) / 2, top);
    runFor(0.1);
    const QPoint placed = f->window->pos();
    const QSize size = f->window->size();
    ASSERT_EQ(size, QSize(mainwindow::kWidth, mainwindow::kHeight));
    // What the user clicks: the pane's buttons, on the screen.
    QList<QAbstractButton*> buttons;
    for (QAbstractButton* button : f->window->findChildren<QAbstractButton*>())
        if (button->isVisibleTo(f->window.get()))
            buttons << button;
    ASSERT_FALSE(buttons.isEmpty());
    QList<QRect> inWindow;
    for (QAbstractButton* button : buttons)
        inWindow << QRect(button->mapTo(f->window.get(), QPoint(0, 0)), button->size());

    QStringList folders;
    for (int i = 0; i < 12; ++i)
        folders << QStringLiteral("/home/alexandra-marie/Documents/phone-folders/pictures-of-%1").arg(i);
    const struct {
        const char* what;
        QString text;
    } cases[] = {
        {"many words", QStringLiteral("The phone's folders could not be read: ") + folders.join(QStringLiteral(", "))},
        {"one word longer than the line", folders.join(QString())},
        {"many lines", folders.join(QLatin1Char('\n'))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        f->tarnex->setMessageText(c.text);
        runFor(0.2);
        // Taller at most by what the screen has below it: up only as far as
        // it must, never sideways nor wider.
        EXPECT_GT(f->window->height(), size.height()) << "the line takes room";
        EXPECT_EQ(f->window->width(), size.width());
        EXPECT_EQ(f->window->x(), placed.x());
        EXPECT_TRUE(screen.contains(f->window->frameGeometry()));
        const QRect frameNow = f->window->frameGeometry();
        EXPECT_EQ(frameNow.top(), std::max(screen.top(), std::min(placed.y(), screen.bottom() + 1 - frameNow.height())))
            << "the window at " << frameNow.top() << ", " << frameNow.height() << " px high";
        auto* line = f->tarnex->messageTextField();
        auto* frame = f->window->findChild<QScrollArea*>(QStringLiteral("messageScroll"));
        ASSERT_TRUE(line && frame);
        // The words within their frame, the frame within the window.
        EXPECT_LE(line->width(), frame->viewport()->width());
        EXPECT_TRUE(f->window->rect().contains(QRect(frame->mapTo(f->window.get(), QPoint(0, 0)), frame->size())));
        for (int i = 0; i < buttons.size(); ++i)
            EXPECT_EQ(QRect(buttons[i]->mapTo(f->window.get(), QPoint(0, 0)), buttons[i]->size()), inWindow[i])
                << buttons[i]->text().toStdString();
        // Once the message goes, the window is as it was, where it was.
        f->tarnex->setMessageText(QString());
        runFor(0.2);
        EXPECT_EQ(f->window->size(), size);
        EXPECT_EQ(f->window->pos(), placed);
        for (int i = 0; i < buttons.size(); ++i) {
            EXPECT_EQ(QRect(buttons[i]->mapToGlobal(QPoint(0, 0)), buttons[i]->size()),
                      inWindow[i].translated(f->window->geometry().topLeft()))
                << buttons[i]->text().toStdString();
        }
    }
}

// A long message moves the window up while the sync settings' sheet has
// widened it: the window still goes back where it was once the sheet has gone
// (narrower again about its centre) and the message is short again.
TEST_F(MainWindowPlace, BackWhereItWasAfterTheSyncSettingsSheet)
{
    openPhone(environment(true, 1, 1));
    f->window->show();
    f->tarnex->switchToNamedPane(key(tarnexkeys::kContacts), 1);
    runFor(1.0);
    const QRect screen = f->window->screen()->availableGeometry();
    const int top = screen.bottom() + 1 - f->window->frameGeometry().height() - 20;
    ASSERT_GT(top, screen.top());
    f->window->move(screen.left() + (screen.width() - mainwindow::kWidth) / 2, top);
    runFor(0.1);
    const QPoint placed = f->window->pos();
    QStringList folders;
    for (int i = 0; i < 12; ++i)
        folders << QStringLiteral("/home/alexandra-marie/Documents/phone-folders/pictures-of-%1").arg(i);
    f->tarnex->switchToNamedPane(key(tarnexkeys::kSyncSettings), 1);
    runFor(2.0);
    ASSERT_GT(f->window->width(), mainwindow::kWidth) << "the sheet widens the window";
    EXPECT_EQ(f->window->geometry().center().x(), QRect(placed, QSize(mainwindow::kWidth, 1)).center().x())
        << "wider about its centre";
    f->tarnex->setMessageText(folders.join(QStringLiteral(", ")));
    runFor(0.5);
    ASSERT_LT(f->window->y(), placed.y()) << "moved up for the message";
    f->tarnex->switchToNamedPane(key(tarnexkeys::kContacts), 1);
    runFor(2.0);
    f->tarnex->setMessageText(QString());
    runFor(0.5);
    EXPECT_EQ(f->window->size(), QSize(mainwindow::kWidth, mainwindow::kHeight));
    EXPECT_EQ(f->window->pos(), placed);
}

} // namespace
