// A contact's name, company, title and department from a phone are shown as
// they are on the card and in the list's tool tip, never read as markup.
#include "ContactsViewTestSupport.h"

#include "ShownText.h"
#include "widgets/ElidedLabel.h"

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

// A name far longer than the card ends in "…" there and leaves the list the
// width it had with a short name.
TEST_F(ContactsViewFixture, ALongNameIsCutInTheCardAndLeavesTheListItsWidth)
{
    const QString longFirst = QString(QStringLiteral("Maximiliana-")).repeated(12);
    add(personCard(QStringLiteral("Li"), QStringLiteral("Bo")));
    add(personCard(QStringLiteral("Wolfeschlegel"), longFirst));
    pane->resize(520, 400);
    pane->show();
    select({rowOf(QStringLiteral("Bo Li"))});
    QApplication::processEvents();
    const int listWidth = pane->itemsView()->width();
    ASSERT_GT(listWidth, 150);
    select({rowOf(longFirst)});
    QApplication::processEvents();
    EXPECT_EQ(pane->itemsView()->width(), listWidth) << "the card takes no width from the list";
    EXPECT_LE(pane->contactNameView()->width(), pane->width() / 2);
    auto* name = qobject_cast<ElidedLabel*>(pane->contactNameView());
    ASSERT_NE(name, nullptr);
    EXPECT_TRUE(name->isElided());
    EXPECT_TRUE(name->shownText().section(QLatin1Char('\n'), 0, 0).endsWith(QChar(0x2026)))
        << name->shownText().toStdString();
    EXPECT_EQ(name->text(), longFirst + QStringLiteral(" Wolfeschlegel")) << "the text itself stays whole";
}

// In the phone window's card (the pane at the window's own width) a name of
// a few words shows whole: it goes on at a space on the next line rather
// than ending in "…".
TEST_F(ContactsViewFixture, AShortNameShowsWholeInANarrowCard)
{
    add(personCard(QStringLiteral("Family10"), QStringLiteral("Given10")));
    add(personCard(QStringLiteral("Weber"), QStringLiteral("Anna Maria")));
    for (const int width : {490, 400}) {
        SCOPED_TRACE(width);
        pane->resize(width, 400);
        pane->show();
        for (const char* shown : {"Given10 Family10", "Anna Maria Weber"}) {
            select({rowOf(QLatin1String(shown))});
            QApplication::processEvents();
            auto* name = qobject_cast<ElidedLabel*>(pane->contactNameView());
            ASSERT_NE(name, nullptr);
            EXPECT_FALSE(name->isElided()) << shown << ": " << name->shownText().toStdString();
            const QStringList lines = name->shownText().split(QLatin1Char('\n'));
            EXPECT_EQ(lines.join(QLatin1Char(' ')), QLatin1String(shown));
            EXPECT_GE(name->height(), int(lines.size()) * name->fontMetrics().lineSpacing()) << "every line in sight";
        }
    }
}
