// Labels that show texts from phones and files read no markup: every label
// of the program's forms (unless its form says Qt::RichText) and the alert
// sheet's title and message.
#include "widgets/HyperLinkButton.h"
#include "widgets/TarnexAlertSheet.h"
#include "widgets/WidgetClasses.h"

#include "platform/gui/Interface.h"

#include "ShownText.h"
#include "WidgetTestSupport.h"

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

#include <memory>

// Loads each form from the resources and compares its labels with the form's own file:
// formRichTextLabels gives the object names that may use rich text, and a label outside that set
// must be plain.
TEST(PlainTextForms, EveryProgramFormLabelShowsPlainTextUnlessItsFormSaysRichText)
{
    registerWidgetClasses();
    const QDir forms(QStringLiteral(":/ui/program"));
    const QStringList names = forms.entryList({QStringLiteral("*.ui")}, QDir::Files, QDir::Name);
    // Without a lower bound, an empty resource directory would let the loop pass with nothing
    // checked. The label count after the loop guards against the same thing.
    ASSERT_GT(names.size(), 10);
    int labels = 0;
    for (const QString& file : names) {
        // Cuts off ".ui", since loadInterface takes the bare form name.
        const QString name = file.chopped(3);
        const QSet<QString> rich = testing_support::formRichTextLabels(forms.filePath(file));
        std::unique_ptr<QWidget> form(platform::gui::loadInterface(QStringLiteral("program"), name));
        for (QLabel* label : form->findChildren<QLabel*>()) {
            // A hyperlink button shows a link of its own making.
            if (qobject_cast<HyperLinkButton*>(label))
                continue;
            ++labels;
            const Qt::TextFormat expected = rich.contains(label->objectName()) ? Qt::RichText : Qt::PlainText;
            EXPECT_EQ(label->textFormat(), expected) << name.toStdString() << " " << label->objectName().toStdString();
        }
    }
    EXPECT_GT(labels, 40);
}

TEST(PlainTextForms, AlertSheetShowsTitleAndMessageAsTheyAre)
{
    QWidget window;
    window.resize(500, 400);
    widget_tests::showAndSettle(&window);
    auto* sheet = new TarnexAlertSheet(&window);
    for (const QString& text : testing_support::markupTexts()) {
        // The message gets a prefix the title lacks, so mixing up the two labels would show.
        sheet->begin(text, QStringLiteral("OK"), QString(), QString(), QStringLiteral("About ") + text,
                     TarnexAlertSheet::kDefaultHeight, {});
        EXPECT_EQ(testing_support::shownText(sheet->titleLabel()), text);
        EXPECT_EQ(testing_support::shownText(sheet->messageLabel()), QStringLiteral("About ") + text);
        // Ends this run of the sheet, because the same sheet begins again with the next text.
        sheet->defaultButton()->click();
    }
}
