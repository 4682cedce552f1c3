#pragma once

#include "widgets/ToolBarLayout.h"

#include <QDialog>

class QListWidget;
class QPushButton;

// The sheet that arranges a customisable toolbar: the items in order
// (dragged within the list, or moved with Move Up and Move Down, taken out
// with Remove or dragged back to the palette), a palette of the items that
// may be added (dragged into the list, double-clicked or added with Add), Use
// Default Set and Done. Every
// change is reported at once through layoutChanged.
class ToolBarCustomizeSheet : public QDialog {
    Q_OBJECT
public:
    // The drag format of both lists: "move:<row>" from the item list,
    // "add:<identifier>" from the palette.
    static QString mimeType() { return QStringLiteral("application/x-marvesto-toolbar-item"); }

    explicit ToolBarCustomizeSheet(const ToolBarLayout& layout, QWidget* parent = nullptr);

    const ToolBarLayout& layout() const { return layout_; }
    QListWidget* itemList() const { return itemList_; }
    QListWidget* palette() const { return palette_; }

    // What the buttons do; each acts on the current row of the item list and
    // keeps the moved or added item current.
    void moveUp();
    void moveDown();
    void removeItem();
    // Adds the palette's current item after the current row (at the end when
    // no row is current).
    void addItem();
    void useDefaultSet();
    // A drop of data (in mimeType()) before row of the item list: a move of
    // a row or an added item. Answers whether the layout changed.
    bool dropAt(const QByteArray& data, int row);
    // A row of the item list dropped on the palette: it is removed.
    bool dropOnPalette(const QByteArray& data);

Q_SIGNALS:
    void layoutChanged(const ToolBarLayout& layout);

private:
    void change(const ToolBarLayout& layout, int currentRow);
    void refresh(int currentRow);
    void updateButtons();

    ToolBarLayout layout_;
    QListWidget* itemList_ = nullptr;
    QListWidget* palette_ = nullptr;
    QPushButton* moveUpButton_ = nullptr;
    QPushButton* moveDownButton_ = nullptr;
    QPushButton* removeButton_ = nullptr;
    QPushButton* addButton_ = nullptr;
};
