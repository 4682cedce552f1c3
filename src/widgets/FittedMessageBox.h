#pragma once

#include <QMessageBox>

// A message box that is never wider than the window it stands over: the
// base box may take up to 500 points, more than the main window's 440. Its
// lines wrap to the window's width and it stands over the window's middle.
// The base box sizes itself again at each layout request (a label that
// starts to wrap asks for one): the fit is made again after each.
class FittedMessageBox : public QMessageBox {
    Q_OBJECT

public:
    using QMessageBox::QMessageBox;

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void fitToWindow();
    bool fitting_ = false;
};
