// Texts from phones and files are shown as they are: the loader's labels,
// message boxes and texts for widgets that tell markup by themselves.
#include "platform/gui/Interface.h"
#include "platform/gui/PlainText.h"

#include "ShownText.h"

#include <QLabel>
#include <QMessageBox>
#include <gtest/gtest.h>

#include <memory>

using testing_support::markupTexts;
using testing_support::shownText;

TEST(PlainTextTest, FormLabelsShowPlainTextUnlessTheFormSaysRichText)
{
    std::unique_ptr<QWidget> form(platform::gui::loadInterface(QStringLiteral("probe"), QStringLiteral("Labels")));
    for (const char* name : {"name", "nested", "promoted"}) {
        auto* label = form->findChild<QLabel*>(QLatin1String(name));
        ASSERT_NE(label, nullptr) << name;
        // Qt's default for a label is to guess from the text whether it is markup. The format has
        // to be fixed by the loader, since the texts are set later by code that does not think of
        // it.
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << name;
        for (const QString& text : markupTexts()) {
            label->setText(text);
            EXPECT_EQ(shownText(label), text) << name;
        }
    }
    auto* link = form->findChild<QLabel*>(QStringLiteral("link"));
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->textFormat(), Qt::RichText) << "the form's own markup stays";
    EXPECT_EQ(shownText(link), QStringLiteral("Help"));
}

TEST(PlainTextTest, MessageBoxShowsItsTextAndInformativeTextAsTheyAre)
{
    for (const QString& text : markupTexts()) {
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Title"), text);
        box.setInformativeText(QStringLiteral("About ") + text);
        // Called after both texts are set, because Qt creates the label for the informative text
        // only when there is one.
        platform::gui::showPlainText(&box);
        // Qt gives the main label inside its message box this object name; the lookup depends on
        // it.
        EXPECT_EQ(shownText(box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))), text);
        EXPECT_EQ(testing_support::shownInformativeText(&box), QStringLiteral("About ") + text);
    }
}

TEST(PlainTextTest, AutoTextIsShownAsItIs)
{
    QStringList texts = markupTexts();
    // Qt does not take these for markup: the angle brackets enclose no tag, and the entity must
    // stay as typed instead of turning into a single &.
    const QStringList plain{QStringLiteral("Ann"), QStringLiteral("x < 3, y > 2"), QStringLiteral("x &amp; y"),
                            QString()};
    texts += plain;
    for (const QString& text : texts)
        EXPECT_EQ(testing_support::shownAutoText(platform::gui::plainAutoText(text)), text) << qPrintable(text);
    // Looking right on screen is not enough here: the string itself must come back unchanged,
    // without any wrapping.
    for (const QString& text : plain)
        EXPECT_EQ(platform::gui::plainAutoText(text), text) << "a text read as plain text stays as it is";
}
