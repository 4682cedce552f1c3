/*
 * Shows a status text, or the break hint in its place, and goes back to the kept text when the
 * idle timer fires.
 */
#include "devicewindow/BackActioTextField.h"

#include "platform/Localization.h"

namespace {
constexpr const char* kPushToBreak = "PushToBreak";
}

BackActioTextField::BackActioTextField(QWidget* parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    idle_.setCallback([this] { backActioIdle(); });
}

void BackActioTextField::setHidden(bool hidden)
{
    // Just the change from hidden to shown starts the timer, and a running one is left alone, so
    // repeated calls do not put off the check.
    if (!hidden && isHidden() && !idle_.isActive())
        idle_.start(kIdleInterval, true);
    QLabel::setHidden(hidden);
}

void BackActioTextField::setStringValue(const QString& text)
{
    strBuffer_ = text;
    setText(displayBreakInfo_ == kBreakInfoMode ? platform::localizedString(QLatin1String(kPushToBreak)) : text);
}

void BackActioTextField::backActioIdle()
{
    if (isHidden()) {
        idle_.stop();
        return;
    }
    displayBreakInfo_ = 0;
    if (!strBuffer_.isEmpty()) {
        setText(strBuffer_);
        update();
    }
}
