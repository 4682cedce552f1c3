// Tab in the main window stops only at what a user sees and can act on: the
// welcome pane before any phone and the phone list once one is known.
#include "MainPanesTestSupport.h"

#include "TabStops.h"

namespace {

using namespace mainpanes_test;
using testing_support::runFor;

class MainWindowTabStops : public MainPanesFixture { };

TEST_F(MainWindowTabStops, EveryStopOfTheWelcomePaneAndThePhoneListIsAControlInSight)
{
    f->window->show();
    f->tarnex->switchToNamedPane(key(tarnexkeys::kWelcomePane), 1);
    runFor(1.0);
    QWidget* window = f->window.get();
    EXPECT_FALSE(testing_support::tabStops(window).isEmpty());
    EXPECT_EQ(testing_support::invisibleTabStops(window).join(QLatin1Char('\n')).toStdString(), "")
        << "the welcome pane";

    openPhone(environment(true, 1, 1));
    f->tarnex->switchToNamedPane(key(tarnexkeys::kSelectKnownDevice), 1);
    runFor(1.0);
    EXPECT_FALSE(testing_support::tabStops(window).isEmpty());
    EXPECT_EQ(testing_support::invisibleTabStops(window).join(QLatin1Char('\n')).toStdString(), "") << "the phone list";
}

} // namespace
