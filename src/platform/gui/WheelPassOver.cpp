/*
 * Redirects wheel events from combo boxes and spin boxes without focus to the scroll bar of the
 * form around them. One filter object serves the fields found in the content at the time of the
 * call.
 */
#include "platform/gui/WheelPassOver.h"

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>

namespace platform::gui {

namespace {

class WheelPassOver : public QObject {
public:
    WheelPassOver(QScrollArea* area, QObject* parent) : QObject(parent), area_(area) { }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The filter belongs to the content, not to the area, so the area may be gone first.
        if (event->type() != QEvent::Wheel || !area_)
            return false;
        const auto* field = qobject_cast<QWidget*>(watched);
        if (!field || field->hasFocus())
            return false;
        QCoreApplication::sendEvent(area_->verticalScrollBar(), event);
        // Consumes the event, so the field does not change its value as well.
        return true;
    }

private:
    QPointer<QScrollArea> area_;
};

} // namespace

void letWheelScrollPastFields(QWidget* content, QScrollArea* area)
{
    if (!content || !area)
        return;
    auto* pass = new WheelPassOver(area, content);
    QList<QWidget*> fields;
    for (QComboBox* box : content->findChildren<QComboBox*>())
        fields.append(box);
    for (QAbstractSpinBox* box : content->findChildren<QAbstractSpinBox*>())
        fields.append(box);
    for (QWidget* field : fields) {
        // Strong focus leaves out focus by wheel, which would otherwise give the field the focus
        // and let it take the wheel.
        field->setFocusPolicy(Qt::StrongFocus);
        field->installEventFilter(pass);
    }
}

} // namespace platform::gui
