// The alert sheet grows to what it shows: a long question is read whole and
// three long answer titles are never cut, in a window at its smallest and at
// twice the font size.
#include "widgets/TarnexAlertSheet.h"

#include "WidgetTestSupport.h"

#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {

// A hidden button passes unmeasured, since it has no title to cut. For the others, sizeHint is the
// width at which the title shows whole.
bool titleFits(const QPushButton* button)
{
    return button->isHidden() || button->width() >= button->sizeHint().width();
}

TEST(AlertSheetFit, LongQuestionsAndAnswerTitlesShowWhole)
{
    const QString question = QStringLiteral(
        "The sync of this phone would delete or change many records on the computer: this sync would delete all 55 "
        "contacts. Everything else was synced.\n\nKeep Them: the computer keeps its records, and they go back to the "
        "phone. Apply on the Computer: the phone's deletions and changes are made on the computer too; the trash keeps "
        "the items the phone lost. Not Now: nothing changes, and the next sync asks again.");
    // A pointSize of 0 keeps the sheet's own font. The short message checks the other end, where
    // the sheet must not shrink below its standard size.
    const struct {
        int pointSize;
        QString message;
        QString buttons[3];
    } cases[] = {
        {0, question, {QStringLiteral("Keep Them"), QStringLiteral("Apply on the Computer"), QStringLiteral("Not Now")}},
        {20, question, {QStringLiteral("Keep Them"), QStringLiteral("Apply on the Computer"), QStringLiteral("Not Now")}},
        {0, QStringLiteral("Short."), {QStringLiteral("OK"), QString(), QString()}},
    };
    for (const auto& c : cases) {
        QWidget window;
        window.resize(440, 300);
        widget_tests::showAndSettle(&window);
        // The sheet is a child of the window on the stack, so it cannot outlive this pass of the
        // loop.
        auto* sheet = new TarnexAlertSheet(&window);
        // The font is set before begin, so that the question and titles are measured in the font
        // they are shown in.
        if (c.pointSize > 0) {
            QFont font = sheet->font();
            font.setPointSize(c.pointSize);
            sheet->setFont(font);
        }
        sheet->begin(QStringLiteral("Unfinished sync"), c.buttons[0], c.buttons[1], c.buttons[2], c.message,
                     TarnexAlertSheet::kDefaultHeight, {});
        widget_tests::showAndSettle(sheet);
        for (const QPushButton* button : {sheet->defaultButton(), sheet->alternateButton(), sheet->otherButton()})
            EXPECT_TRUE(titleFits(button)) << c.pointSize << " " << button->text().toStdString() << " "
                                           << button->width() << " < " << button->sizeHint().width();
        const QLabel* text = sheet->messageLabel();
        // The label wraps, so the height it needs depends on the width it was given;
        // heightForWidth at the actual width tells whether the last line is visible.
        EXPECT_GE(text->height(), text->heightForWidth(text->width()))
            << c.pointSize << ": the question is cut at the bottom";
        EXPECT_GE(sheet->height(), TarnexAlertSheet::kDefaultHeight);
        EXPECT_GE(sheet->width(), TarnexAlertSheet::kWidth);
        // Answers the sheet while its window still exists; the window is destroyed at the end of
        // this pass.
        sheet->defaultButton()->click();
    }
}

} // namespace
