// A message box over the main window (440 px) is no wider than it, however
// long its lines, once it is shown and after its layout settles again.
#include "widgets/FittedMessageBox.h"

#include "WidgetTestSupport.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <gtest/gtest.h>

namespace {

TEST(FittedMessageBox, StaysWithinItsWindowsWidthAndShowsItsLinesWhole)
{
    QStringList names;
    // The joined names come to 1828 characters: ten of 43, thirty of 44 and 39 separators of two.
    // On one line that is far wider than the 440 px window.
    for (int i = 0; i < 40; ++i)
        names << QStringLiteral("broken-card-%1-from-the-old-address-book.vcf").arg(i);
    const struct {
        const char* what;
        QString text;
        QString informative;
    } cases[] = {
        {"a heading and a long list", QStringLiteral("3000 contacts were imported."),
         QStringLiteral("These files held no contacts: ") + names.join(QStringLiteral(", "))},
        {"one long line", names.join(QStringLiteral(", ")), QString()},
        {"a short line", QStringLiteral("Done."), QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QWidget window;
        window.resize(440, 560);
        widget_tests::showAndSettle(&window);
        // Made on the heap because WA_DeleteOnClose deletes the box when it closes; a box on the
        // stack would be destroyed twice.
        auto* box = new FittedMessageBox(QMessageBox::Information, QStringLiteral("Marvesto LG"), c.text,
                                         QMessageBox::Ok, &window);
        box->setAttribute(Qt::WA_DeleteOnClose);
        if (!c.informative.isEmpty())
            box->setInformativeText(c.informative);
        // open() returns at once, unlike exec(), so the checks below run while the box is showing.
        box->open();
        widget_tests::showAndSettle(box);
        EXPECT_LE(box->width(), window.width());
        for (QLabel* label : box->findChildren<QLabel*>()) {
            if (label->text().isEmpty() || !label->isVisible())
                continue;
            // A wrapped label needs the height its text takes at the label's actual width; an
            // unwrapped one needs only its size hint. Less height would cut off lines.
            const int needed = label->wordWrap() ? label->heightForWidth(label->width()) : label->sizeHint().height();
            EXPECT_GE(label->height(), needed) << label->text().left(40).toStdString();
            // The label's right edge, taken in the box's coordinates, must not pass the box's own
            // edge.
            EXPECT_LE(label->mapTo(box, QPoint(label->width(), 0)).x(), box->width());
        }
        box->close();
    }
}

} // namespace
