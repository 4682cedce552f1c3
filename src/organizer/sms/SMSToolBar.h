#pragma once

#include "organizer/sms/SMSToolBarLayout.h"
#include "widgets/CustomizableToolBar.h"

// Shows the compose window's buttons in its toolbar in the order the user
// chose, and lets the user change it (see CustomizableToolBar); kept in the
// user defaults under "SMSToolBar_V3", so the next compose window opens with
// it. It lives as long as its toolbar.
class SMSToolBar : public CustomizableToolBar {
    Q_OBJECT
public:
    static QString defaultsKey() { return QStringLiteral("SMSToolBar_V3"); }

    // Takes over buttons (by identifier) into toolBar, shown as the stored
    // layout has them.
    SMSToolBar(QToolBar* toolBar, const QHash<QString, QWidget*>& buttons);
};
