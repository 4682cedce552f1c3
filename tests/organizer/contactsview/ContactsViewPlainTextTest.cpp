// A contact's name, company, title and department from a phone are shown as
// they are on the card and in the list's tool tip, never read as markup.
#include "ContactsViewTestSupport.h"

#include "ShownText.h"

#include <QApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QToolTip>

using namespace contactsviewtest;
using testing_support::shownText;

TEST_F(ContactsViewFixture, CardShowsMarkupInNamesAndFieldsAsItIs)
{
    for (const QString& text : testing_support::markupTexts()) {
        // A vCard value cannot hold a bare ';': the fields split there.
        if (text.contains(QLatin1Char(';')))
            continue;
        SCOPED_TRACE(text.toStdString());
        add(personCard(QStringLiteral("Lee"), text, QStringLiteral("ORG:Co %1;%1\r\nTITLE:%1\r\n").arg(text)));
        const int row = rowOf(text + QStringLiteral(" Lee"));
        ASSERT_GE(row, 0);
        select({row});
        EXPECT_EQ(shownText(pane->contactNameView()), text + QStringLiteral(" Lee\nCo ") + text);
        EXPECT_EQ(shownText(pane->contactTitleView()), text);
        EXPECT_EQ(shownText(pane->contactDepartmentView()), text);
    }
}

TEST_F(ContactsViewFixture, ALongNameWithMarkupIsShownAsItIsInItsToolTip)
{
    const QString first = QStringLiteral("<b>Maximiliana</b>");
    const QString last = QStringLiteral("<table><tr><td>Featherstonehaugh-Wolfeschlegel</td></tr></table>");
    add(personCard(last, first));
    pane->show();
    QVElemTableView* table = pane->itemsView();
    table->resize(165, 200);
    table->optimizeHeaders();
    QToolTip::hideText();
    ASSERT_TRUE(testing_support::runUntil([] { return !QToolTip::isVisible(); }, 2.0));
    const QPoint at = table->visualRect(table->model()->index(0, 0)).center();
    QHelpEvent help(QEvent::ToolTip, at, table->viewport()->mapToGlobal(at));
    QApplication::sendEvent(table->viewport(), &help);
    ASSERT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(testing_support::shownAutoText(QToolTip::text()), first + QLatin1Char(' ') + last);
    QToolTip::hideText();
}
