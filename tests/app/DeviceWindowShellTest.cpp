/*
 * Tests the shell that ties device windows to the rest of the program, from three sides: a lost
 * connection reported to the main window, a dialog built for a given parent, and a window title
 * that follows the phone's organizer. install() fills a process-wide table of makers, so the tests
 * that call it empty the table again before they end. In the title test a change travels from a
 * contact to the archive, then through the device's notification to the window, and a write to the
 * phone takes it back.
 */
#include "TarnexTestSupport.h"

#include "app/DeviceWindowShell.h"
#include "app/TarnexKeys.h"

#include "VirtualTime.h"
#include "app/MobileDeviceDocument.h"
#include "app/ProgramDeviceMakers.h"
#include "devicewindow/DeviceWindowController.h"
#include "devicewindow/DeviceWindowMakers.h"
#include "devicewindow/DorvantiWindow.h"
#include "phone/MFDevice.h"
#include "phone/OrganizerArchive.h"
#include "phonejobs/KitJobState.h"
#include "syncmodel/QVSyncElem.h"
#include "syncmodel/QVSyncElemList.h"

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QWindow>
#include <gtest/gtest.h>

namespace {

using namespace app_tests;
using testing_support::runFor;

TEST(DeviceWindowShell, ALostConnectionReturnsTheMainWindowToThePhoneListWithTheReason)
{
    TarnexFixture f(onePhone(), true);
    f.start();
    f.useProbePhone(phoneEntry(QStringLiteral("35412345678901")));
    // The main window is moved off the phone list first; otherwise the index check after the loss
    // would pass without any switch.
    f.tarnex->switchToNamedPane(key(tarnexkeys::kConnectingPane), 1);
    runFor(0.5);
    ASSERT_EQ(f.tarnex->currentPaneIndex(), TarnexController::kConnectingIndex);
    devicewindowshell::install();
    // This copies the callable out of the shared table, so it is called just as a device window
    // would find it after install().
    const auto lost = devicewindowmakers::makers().connectionLost;
    ASSERT_TRUE(lost);
    lost(QStringLiteral("KU990"));
    runFor(1.0);
    EXPECT_EQ(f.tarnex->currentPaneIndex(), TarnexController::kMatrixIndex);
    EXPECT_EQ(f.tarnex->messageTextField()->text(), QStringLiteral("The connection to KU990 was lost."));
    devicewindowmakers::makers() = {};
}

TEST(DeviceWindowShell, TheDebuggingPanelIsOneForBothWindows)
{
    QWidget window;
    // The panel has two owners, this pointer and its parent widget. It is declared after the
    // window, so it is deleted first and Qt takes it off the parent's child list; the other order
    // would delete it twice.
    std::unique_ptr<QDialog> panel(devicewindowshell::makeDebuggingPanel(&window));
    EXPECT_EQ(panel->parentWidget(), &window);
    EXPECT_EQ(panel->windowModality(), Qt::WindowModal);
    for (const char* name : {"sendWithMail", "tellFinderToShow", "sendMailOK"})
        EXPECT_NE(panel->findChild<QPushButton*>(QLatin1String(name)), nullptr) << name;
    // open() returns at once, unlike exec(), so the test can go on to click the button itself.
    panel->open();
    panel->findChild<QPushButton*>(QStringLiteral("sendMailOK"))->click();
    EXPECT_EQ(panel->result(), 1);
}

// The phone window's title carries an unsaved mark while the phone's
// organizer holds changes not yet written to the phone; the write clears it.
TEST(DeviceWindowShell, ThePhoneWindowMarksOrganizerChangesNotYetWrittenToThePhone)
{
    MobileDeviceDocument::setMakers(programmakers::documentMakers());
    devicewindowshell::install();
    // Declared before the device, document and controller, the guard runs after all three are
    // destroyed, so the makers stay in place for as long as those objects live.
    const auto reset = qScopeGuard([] {
        MobileDeviceDocument::setMakers({});
        devicewindowmakers::makers() = {};
    });
    const QVariantMap row{{"Dorvanti.Model", "KU990"}, {"Dorvanti.Manufacturer", "LG"}};
    const auto device = std::make_shared<MFDevice>(
        QLatin1String(MFDevice::kUSBMassStorage),
        std::make_shared<QVariantMap>(QVariantMap{{"Common.SerialNo", "35412301"}, {"Common.DeviceName", "KU990"}}),
        row, nullptr, programmakers::makers());
    MobileDeviceDocument document;
    ASSERT_TRUE(document.setMFDevice(device, nullptr));
    OrganizerArchive* archive = device->archive();
    ASSERT_TRUE(archive);
    ASSERT_TRUE(archive->storage(0));

    DeviceWindowController controller;
    controller.setMFDevice(device.get());
    controller.setPathOrNameOfWindow(QStringLiteral("/"));
    // A widget has no windowHandle() until its native window exists, and showing it creates one.
    controller.window()->show();
    ASSERT_TRUE(controller.window()->windowHandle());
    // The title is read from the native window because QWidget::windowTitle() returns the raw
    // text, with Qt's [*] placeholder still in it.
    const auto shownTitle = [&] { return controller.window()->windowHandle()->title(); };
    EXPECT_EQ(shownTitle(), QStringLiteral("KU990"));

    EXPECT_FALSE(devicewindowshell::archiveHasUnsavedChanges(*device));
    // A contact on the phone, then changed in the organizer.
    QVSyncElemList* contacts = archive->storage(0);
    const auto contact = contacts->createNewElem(
        QStringLiteral("BEGIN:VCARD\r\nVERSION:2.1\r\nN:Doe;Jane\r\nTEL:5550\r\nEND:VCARD\r\n"), QStringLiteral("20"),
        QStringLiteral("Phone"), QStringLiteral("Phone"), QString());
    ASSERT_TRUE(contact);
    contacts->addObject(contact);
    // Adding an element does not count as an unsaved change; marking it with setChanged() does.
    EXPECT_FALSE(devicewindowshell::archiveHasUnsavedChanges(*device));
    contact->setChanged();
    EXPECT_TRUE(devicewindowshell::archiveHasUnsavedChanges(*device));
    device->postDeviceDirtyChangedNotify();
    EXPECT_TRUE(controller.window()->isWindowModified());
    EXPECT_EQ(shownTitle(), QStringLiteral("KU990*"));
    // Qt replaces a single [*] with the modified mark and shows a doubled one as literal text. A
    // name containing [*] must therefore come out as "KU990 [*]" plus the mark's own "*".
    controller.setWindowName(QStringLiteral("KU990 [*]"));
    EXPECT_EQ(shownTitle(), QStringLiteral("KU990 [*]*")) << "a mark in the name stays text";
    controller.setPathOrNameOfWindow(QStringLiteral("/"));

    // Another phone's change leaves this window as it is.
    const auto other = std::make_shared<MFDevice>(QLatin1String(MFDevice::kUSBMassStorage),
                                                  std::make_shared<QVariantMap>(), row, nullptr,
                                                  programmakers::makers());
    // This phone is built from the same model row, so the window has to go by the device object
    // and not by the model.
    other->postDeviceDirtyChangedNotify();
    EXPECT_TRUE(controller.window()->isWindowModified());

    // The contacts written to the phone: the write itself clears the mark.
    kitjobstate::saveNewState(device.get(), 0);
    EXPECT_FALSE(devicewindowshell::archiveHasUnsavedChanges(*device));
    EXPECT_FALSE(controller.window()->isWindowModified());
    EXPECT_EQ(shownTitle(), QStringLiteral("KU990"));
    // The controller was given a bare pointer, so it lets go of the phone while the shared pointer
    // still keeps it alive.
    controller.setMFDevice(nullptr);
}

} // namespace
