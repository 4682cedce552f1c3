#pragma once

#include <QLabel>

// A label of plain text whose lines end in "…" where they do not fit, so a
// long text never widens its layout: its minimum width is that of a few
// characters. The text itself stays whole (text(), copying, accessibility).
class ElidedLabel : public QLabel {
    Q_OBJECT

public:
    explicit ElidedLabel(QWidget* parent = nullptr);

    QSize minimumSizeHint() const override;
    // With breakLines, a line too long for the width goes on at its spaces
    // on the lines below (a heading of a few words shows whole); only a word
    // too long for a line of its own ends in "…".
    void setBreakLines(bool breakLines);
    bool breaksLines() const { return breakLines_; }
    bool hasHeightForWidth() const override { return breakLines_ || QLabel::hasHeightForWidth(); }
    int heightForWidth(int width) const override;
    // Whether a line is cut at the label's present width.
    bool isElided() const;
    // The lines as drawn at the present width.
    QString shownText() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QRect textRect() const;
    // The lines as drawn in a text width.
    QStringList shownLines(int width) const;

    bool breakLines_ = false;
};
