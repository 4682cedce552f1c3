/*
 * Sends wheel events to a combo box and a spin box inside a scroll area and checks who takes them.
 * Without the focus, the fields keep their values and the area scrolls. With it, the combo box
 * changes its selection.
 */
#include "platform/gui/WheelPassOver.h"

#include <QApplication>
#include <QComboBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <gtest/gtest.h>

namespace {

// One notch of the wheel, down, over the widget's centre.
void wheelDownOver(QWidget* widget)
{
    const QPointF at = QRectF(widget->rect()).center();
    QWheelEvent wheel(at, widget->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    // sendEvent delivers before it returns, so the event on the stack is still alive and the
    // caller can check the result at once.
    QApplication::sendEvent(widget, &wheel);
}

TEST(WheelPassOver, TheWheelScrollsPastAFieldUntilTheFieldHasTheFocus)
{
    QScrollArea area;
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    auto* menu = new QComboBox;
    menu->addItems({QStringLiteral("The phone wins"), QStringLiteral("The computer wins")});
    auto* number = new QSpinBox;
    layout->addWidget(menu);
    layout->addWidget(number);
    // Makes the content far taller than the 200-pixel area, so the scroll bar has a range to move
    // in.
    layout->addSpacing(2000);
    area.setWidget(content);
    area.resize(300, 200);
    platform::gui::letWheelScrollPastFields(content, &area);
    area.show();

    for (QWidget* field : {static_cast<QWidget*>(menu), static_cast<QWidget*>(number)}) {
        const int before = area.verticalScrollBar()->value();
        wheelDownOver(field);
        EXPECT_GT(area.verticalScrollBar()->value(), before) << field->metaObject()->className();
        area.verticalScrollBar()->setValue(0);
    }
    EXPECT_EQ(menu->currentIndex(), 0) << "the value stays as the user chose it";
    EXPECT_EQ(number->value(), 0);

    // Once the user gave it the focus, the field takes the wheel.
    area.activateWindow();
    // Activation may arrive only through the event loop, and hasFocus needs an active window; the
    // bound ends the wait if none comes.
    for (int turn = 0; turn < 100 && !area.isActiveWindow(); ++turn)
        QApplication::processEvents();
    ASSERT_TRUE(area.isActiveWindow());
    menu->setFocus();
    ASSERT_TRUE(menu->hasFocus());
    wheelDownOver(menu);
    EXPECT_EQ(menu->currentIndex(), 1);
}

} // namespace
