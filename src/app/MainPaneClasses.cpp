/*
 * Maps widget class names to factories that build the matching widget under a given parent, so a
 * form can name a class and get the real one.
 */
#include "app/MainPaneClasses.h"

#include "app/TarnexActionMasterHdlr.h"
#include "app/TarnexRollOverButton.h"

#include "organizer/contacts/OrganizerContactsView.h"
#include "organizer/syncview/OrganizerSyncView.h"
#include "platform/gui/Interface.h"
#include "widgets/WidgetClasses.h"

void registerMainPaneClasses()
{
    // The initializer of the static runs on the first call only, so every pane can call this
    // without registering anything twice.
    static const bool registered = [] {
        registerWidgetClasses();
        platform::gui::registerWidgetClass(QStringLiteral("TarnexRollOverButton"),
                                           [](QWidget* parent) { return new TarnexRollOverButton(parent); });
        platform::gui::registerWidgetClass(QStringLiteral("OrganizerContactsView"),
                                           [](QWidget* parent) { return new OrganizerContactsView(parent); });
        platform::gui::registerWidgetClass(QStringLiteral("OrganizerSyncView"),
                                           [](QWidget* parent) { return new OrganizerSyncView(parent); });
        platform::gui::registerWidgetClass(QStringLiteral("TarnexActionMasterHdlr"),
                                           [](QWidget* parent) { return new TarnexActionMasterHdlr(parent); });
        // The value only gives the static something to hold.
        return true;
    }();
    (void)registered;
}
