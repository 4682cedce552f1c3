// A phone's own name is shown as it is in its window's summary and on the
// backup pane, never read as markup.
#include "DeviceWindowTestSupport.h"

#include "devicewindow/DeviceWindowCenters.h"
#include "devicewindow/DorvantiWindow.h"
#include "devicewindow/HistoryView.h"

#include "ShownText.h"
#include "VirtualTime.h"

#include <QLabel>
#include <gtest/gtest.h>

using namespace devicewindow_tests;
using testing_support::shownText;

TEST(PhoneNameShown, InTheSummaryAndOnTheBackupPane)
{
    for (const QString& name : testing_support::markupTexts()) {
        SCOPED_TRACE(name.toStdString());
        RecordingHost host;
        DeviceWindowController controller(&host);
        const auto phone = makeDevice("USB", {{QStringLiteral("Common.DeviceName"), name}});
        controller.setMFDevice(phone.get());
        testing_support::runFor(0.05);
        EXPECT_EQ(shownText(controller.window()->findChild<QLabel*>(QStringLiteral("summaryName"))), name);
        ASSERT_NE(controller.centers()->historyView(), nullptr);
        EXPECT_EQ(shownText(controller.centers()->historyView()->nameLabel()), name);
        controller.setMFDevice(nullptr);
    }
}
