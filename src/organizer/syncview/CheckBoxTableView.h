#pragma once

#include <QTableView>

class CheckBoxCell;

// The groups table of a sync settings box: one column of check cells and
// no selection highlight; Space toggles the current row's check.
class CheckBoxTableView : public QTableView {
    Q_OBJECT

public:
    explicit CheckBoxTableView(QWidget* parent = nullptr);
    CheckBoxCell* checkCell() const { return cell_; }
    // Room for a few groups; more scroll.
    static constexpr int kRowsShown = 3;
    QSize sizeHint() const override;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    CheckBoxCell* cell_;
};
