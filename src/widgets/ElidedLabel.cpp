/*
 * Cuts or wraps a label's text to the width it has. shownLines() serves both painting and
 * measuring: shownText() joins its lines for paintEvent() and isElided(), and heightForWidth()
 * counts them, so the height reported to a layout follows from the same line breaks as the
 * drawing.
 */
#include "widgets/ElidedLabel.h"

#include <QPainter>
#include <QStyle>

#include <algorithm>

namespace {
// The width the label keeps at least, in average characters.
constexpr int kMinimumCharacters = 6;
} // namespace

ElidedLabel::ElidedLabel(QWidget* parent) : QLabel(parent)
{
    // With rich text, text() would hold markup, and shownLines() would measure and cut the tags as
    // words.
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
}

QSize ElidedLabel::minimumSizeHint() const
{
    const QSize whole = QLabel::minimumSizeHint();
    // With characters 7 wide and no margin or frame this gives 42: a text 300 wide may shrink to
    // 42, one 30 wide keeps 30.
    const int narrow = fontMetrics().averageCharWidth() * kMinimumCharacters + 2 * (margin() + frameWidth());
    return {std::min(whole.width(), narrow), whole.height()};
}

QRect ElidedLabel::textRect() const
{
    return contentsRect().adjusted(margin(), margin(), -margin(), -margin());
}

void ElidedLabel::setBreakLines(bool breakLines)
{
    if (breakLines_ == breakLines)
        return;
    breakLines_ = breakLines;
    QSizePolicy policy = sizePolicy();
    policy.setHeightForWidth(breakLines);
    setSizePolicy(policy);
    updateGeometry();
    update();
}

QStringList ElidedLabel::shownLines(int width) const
{
    const QFontMetrics metrics = fontMetrics();
    QStringList lines;
    for (const QString& line : text().split(QLatin1Char('\n'))) {
        if (!breakLines_ || metrics.horizontalAdvance(line) <= width) {
            lines << metrics.elidedText(line, Qt::ElideRight, width);
            continue;
        }
        // Word by word: a line takes as many as fit.
        QString current;
        for (const QString& word : line.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            const QString longer = current.isEmpty() ? word : current + QLatin1Char(' ') + word;
            // The first word is taken even when too wide and is elided when its line is added. At
            // width 100, with words of 30, 40 and 50 and spaces of 5, the first two fit as 75; the
            // third would make 130 and starts a new line.
            if (current.isEmpty() || metrics.horizontalAdvance(longer) <= width) {
                current = longer;
                continue;
            }
            lines << metrics.elidedText(current, Qt::ElideRight, width);
            current = word;
        }
        lines << metrics.elidedText(current, Qt::ElideRight, width);
    }
    return lines;
}

QString ElidedLabel::shownText() const
{
    return shownLines(textRect().width()).join(QLatin1Char('\n'));
}

int ElidedLabel::heightForWidth(int width) const
{
    if (!breakLines_)
        return QLabel::heightForWidth(width);
    const int margins = 2 * (margin() + frameWidth());
    // Empty text still counts as one line, since split() then gives one empty string.
    const int lines = int(shownLines(std::max(1, width - margins)).size());
    return lines * fontMetrics().lineSpacing() + margins;
}

bool ElidedLabel::isElided() const
{
    // A line gone on below at a space is not cut.
    return shownText().replace(QLatin1Char('\n'), QLatin1Char(' ')) != QString(text()).replace(QLatin1Char('\n'), QLatin1Char(' '));
}

void ElidedLabel::paintEvent(QPaintEvent* event)
{
    // A text that fits is drawn as any label draws it (with its selection).
    const QString shown = shownText();
    // Wrapped text differs from text() by its line breaks, so it is drawn below even when nothing
    // is cut.
    if (shown == text()) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    drawFrame(&painter);
    style()->drawItemText(&painter, textRect(), int(alignment()), palette(), isEnabled(), shown, foregroundRole());
}
