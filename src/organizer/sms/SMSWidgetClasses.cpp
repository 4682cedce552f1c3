/*
 * Registers one factory per SMS view under its class name, which has to happen before a form
 * naming that class is loaded.
 */
#include "organizer/sms/SMSWidgetClasses.h"

#include "kestrova/views/SLTMessageInputView.h"
#include "kestrova/views/SLTMessageView.h"
#include "platform/gui/Interface.h"

void registerSMSWidgetClasses()
{
    platform::gui::registerWidgetClass(QStringLiteral("SLTMessageView"),
                                       [](QWidget* parent) { return new SLTMessageView(parent); });
    platform::gui::registerWidgetClass(QStringLiteral("SLTMessageInputView"),
                                       [](QWidget* parent) { return new SLTMessageInputView(parent); });
}
