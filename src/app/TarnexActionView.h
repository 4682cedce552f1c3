#pragma once

#include <QImage>
#include <QWidget>

// A panel that paints one background picture (the status area). It is the
// picture's size, or taller by the room its content asks for: then the
// picture's middle stretches and its rounded ends keep their shape.
class TarnexActionView : public QWidget {
    Q_OBJECT

public:
    explicit TarnexActionView(QWidget* parent = nullptr);

    QSize pictureSize() const;
    // The panel's height beyond the picture's (none below zero).
    void setExtraHeight(int extra);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage background_;
};
