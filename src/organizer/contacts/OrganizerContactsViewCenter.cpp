/*
 * Puts one contacts table above a footer line and passes the device window's calls (setup,
 * activation, state strings, menu commands, undo) on to that table. The constructor hands over the
 * store and wakes the table; setup then gives it the controller, the device and this object as its
 * container. Through that last argument the table can ask for footer text, tooltips, the sync
 * state and whether it is the active pane. install registers a maker whose centers share one
 * ContactStore.
 */
#include "organizer/contacts/OrganizerContactsViewCenter.h"

#include "organizer/contacts/ContactStore.h"
#include "organizer/contacts/OrganizerContactsView.h"

#include "devicewindow/DeviceWindowMakers.h"
#include "phone/MFDevice.h"
#include "platform/gui/PlainText.h"
#include "sync/SyncEngineHandler.h"

#include <QApplication>
#include <QLabel>
#include <QToolTip>
#include <QVBoxLayout>

OrganizerContactsViewCenter::OrganizerContactsViewCenter(ContactStore* store, QWidget* parent) : ToolView(parent)
{
    contactsView_ = new OrganizerContactsView(this);
    contactsView_->setContactStore(store);
    footer_ = new QLabel(this);
    footer_->setObjectName(QStringLiteral("organizerFooter"));
    footer_->setTextFormat(Qt::PlainText);
    footer_->setAlignment(Qt::AlignCenter);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(contactsView_, 1);
    layout->addWidget(footer_);
    // Comes last in the constructor: by now the table has its store and both widgets are in the
    // layout.
    contactsView_->awakeFromNib();
}

OrganizerContactsViewCenter::~OrganizerContactsViewCenter() = default;

void OrganizerContactsViewCenter::setup(DeviceWindowController* controller, MFDevice* device)
{
    ToolView::setup(controller, device);
    contactsView_->setup(controller, device, this);
}

void OrganizerContactsViewCenter::activate()
{
    active_ = true;
    contactsView_->activate();
    contactsView_->updateBottomLine();
}

void OrganizerContactsViewCenter::deactivate()
{
    active_ = false;
    contactsView_->deactivate();
}

bool OrganizerContactsViewCenter::validatePaneCommand(panecommands::Command command) const
{
    return contactsView_ && contactsView_->validatePaneCommand(command);
}

void OrganizerContactsViewCenter::performPaneCommand(panecommands::Command command)
{
    if (contactsView_)
        contactsView_->performPaneCommand(command);
}

QUndoStack* OrganizerContactsViewCenter::undoStack() const
{
    return contactsView_ ? contactsView_->undoStack() : nullptr;
}

QString OrganizerContactsViewCenter::stateInfo() const
{
    return contactsView_->stateInfo();
}

void OrganizerContactsViewCenter::processStateInfo(const QString& rest)
{
    contactsView_->processStateInfo(rest);
}

void OrganizerContactsViewCenter::setFooterText(const QString& text)
{
    footer_->setText(text);
}

bool OrganizerContactsViewCenter::isActiveView(const QWidget* pane)
{
    // contactsView_ is set in the constructor, so a null pane answers false.
    return pane == contactsView_;
}

void OrganizerContactsViewCenter::reloadData()
{
    contactsView_->updateBottomLine();
}

bool OrganizerContactsViewCenter::isSyncEnabledForProperty(int property)
{
    MFDevice* device = getMFDevice();
    // No device, no handler or a handler of another class all end in false.
    auto* handler = device ? dynamic_cast<SyncEngineHandler*>(device->syncEngineHandler()) : nullptr;
    return handler && handler->isEnabled(property);
}

void OrganizerContactsViewCenter::hideUpdateInfo()
{
    QToolTip::hideText();
}

void OrganizerContactsViewCenter::displayUpdateInfo(const QPoint& point, const QString& text)
{
    // QToolTip wants global coordinates while point counts from the window's corner. It also
    // guesses whether a text is rich, hence plainAutoText.
    QToolTip::showText(window() ? window()->mapToGlobal(point) : point, platform::gui::plainAutoText(text), this);
}

// Fills the same organizerCenter entry as OrganizerView::install, so whichever of the two runs
// last decides which center a window gets.
void OrganizerContactsViewCenter::install()
{
    devicewindowmakers::makers().organizerCenter = [](DeviceWindowController&, MFDevice&) -> ToolView* {
        // One address book for every phone window, kept in step with its folder.
        static QPointer<ContactStore> shared;
        // qApp owns the store. The QPointer turns null when the store is destroyed, so a later
        // call makes a new one and does not use a dead pointer.
        if (!shared)
            shared = new ContactStore(QString(), qApp);
        return new OrganizerContactsViewCenter(shared);
    };
}
