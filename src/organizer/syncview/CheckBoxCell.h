#pragma once

#include <QStyledItemDelegate>

// The check cell of the groups tables: a check box titled with the group's
// name, drawn without any highlight colour; the title takes the cell's font
// and alignment, is cut off at the end when it does not wrap, and is black
// (the disabled text colour for a disabled cell).
class CheckBoxCell : public QStyledItemDelegate {
    Q_OBJECT

public:
    explicit CheckBoxCell(QObject* parent = nullptr);

    bool wraps() const { return wraps_; }
    void setWraps(bool wraps) { wraps_ = wraps; }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // The title as the cell draws it into width.
    QString titleForWidth(const QString& title, const QFont& font, int width) const;
    // The colour the title is drawn in.
    static QColor titleColour(bool enabled, const QPalette& palette);

protected:
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

private:
    bool wraps_ = false;
};
