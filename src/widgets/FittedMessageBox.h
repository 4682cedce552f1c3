#pragma once

#include <QMessageBox>

// A message box that is never wider than the window it stands over: the
// base box may take up to 500 points, more than the main window's 440. Its
// lines wrap to the window's width and it stands over the window's middle.
class FittedMessageBox : public QMessageBox {
    Q_OBJECT

public:
    using QMessageBox::QMessageBox;

protected:
    void showEvent(QShowEvent* event) override;
};
