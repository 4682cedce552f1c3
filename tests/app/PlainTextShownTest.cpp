// A phone's name and the names of its files are shown as they are in the
// main window and in the program's questions, never read as markup.
#include "AppTestSupport.h"
#include "TarnexTestSupport.h"

#include "app/TarnexKeys.h"

#include "ShownText.h"
#include "VirtualTime.h"

#include <QLabel>
#include <QMessageBox>
#include <gtest/gtest.h>

#include <memory>

using testing_support::shownText;

TEST(PlainTextShown, APhonesNameInTheMainWindow)
{
    using namespace tarnexkeys;
    const QString name = QStringLiteral("<b>Anna</b>'s <table><tr><td>KU990");
    app_tests::TarnexFixture f(app_tests::onePhone(), true);
    f.start();
    f.useProbePhone(app_tests::phoneEntry(QStringLiteral("35412345678901"), name));
    f.tarnex->switchToNamedPane(app_tests::key(kContacts), 1);
    testing_support::runFor(0.01);
    EXPECT_EQ(shownText(f.tarnex->deviceNameField()), name);
}

TEST(PlainTextShown, ADocumentsPathInTheQuestionForAPhoneNotFound)
{
    app_tests::ControllerFixture f;
    for (const QString& name : testing_support::markupTexts()) {
        const QString path = QStringLiteral("/phones/") + name;
        std::unique_ptr<QMessageBox> box(f.controller->makeDeadAliasQuestion(path, nullptr));
        EXPECT_TRUE(testing_support::shownInformativeText(box.get()).contains(path)) << path.toStdString();
    }
}
