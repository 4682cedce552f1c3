// The wizard's labels read no markup: a phone's Bluetooth name and model are
// shown as they are.
#include "lumwick/PieProgressIndicator.h"
#include "platform/gui/Interface.h"

#include "ShownText.h"

#include <QDir>
#include <QLabel>
#include <gtest/gtest.h>

#include <memory>

TEST(WizardPlainText, EveryWizardFormLabelShowsPlainTextUnlessItsFormSaysRichText)
{
    registerWizardWidgetClasses();
    const QDir forms(QStringLiteral(":/ui/lumwick"));
    const QStringList names = forms.entryList({QStringLiteral("*.ui")}, QDir::Files, QDir::Name);
    // A missing or emptied resource folder would leave the loop below nothing to check and the
    // test would pass.
    ASSERT_GE(names.size(), 5);
    int labels = 0;
    for (const QString& file : names) {
        // Drops the ".ui" ending, so "Pane.ui" gives "Pane" for loadInterface.
        const QString name = file.chopped(3);
        const QSet<QString> rich = testing_support::formRichTextLabels(forms.filePath(file));
        std::unique_ptr<QWidget> form(platform::gui::loadInterface(QStringLiteral("lumwick"), name));
        for (QLabel* label : form->findChildren<QLabel*>()) {
            ++labels;
            // QLabel starts as Qt::AutoText, which guesses markup from the text, so a label still
            // at that value fails too.
            const Qt::TextFormat expected = rich.contains(label->objectName()) ? Qt::RichText : Qt::PlainText;
            EXPECT_EQ(label->textFormat(), expected) << name.toStdString() << " " << label->objectName().toStdString();
        }
    }
    // Shows that findChildren reached real labels.
    EXPECT_GT(labels, 15);
}
