#pragma once

#include "widgets/CollapsibleBox.h"

class AddrTokenField;

// The compose window's recipient box. While expanded it takes recipients
// dropped on it (people, address records, text) into its token field and
// frames itself in the highlight colour while a drag is over it.
class AddrCollapsibleBox : public CollapsibleBox {
    Q_OBJECT
public:
    explicit AddrCollapsibleBox(QWidget* parent = nullptr);
    AddrCollapsibleBox(const QRect& frame, QWidget* parent);

    void setAddressTokens(AddrTokenField* field) { addressTokens_ = field; }
    AddrTokenField* addressTokens() const { return addressTokens_; }
    bool isDragHighlighted() const { return dragHighlighted_; }

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void setDragHighlighted(bool on);

    AddrTokenField* addressTokens_ = nullptr;
    bool dragHighlighted_ = false;
};
