#pragma once

// Makes the SMS views known to the form loader ("SLTMessageView",
// "SLTMessageInputView"), so forms can place them by class name. Safe to
// call more than once.
void registerSMSWidgetClasses();
