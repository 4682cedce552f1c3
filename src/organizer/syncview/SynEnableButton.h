#pragma once

#include <QCheckBox>

// The on/off check box of a sync settings box: a plain check box that the
// box finds among its children (FixedCollapsibleBox::searchSyncCheck).
class SynEnableButton : public QCheckBox {
    Q_OBJECT

public:
    explicit SynEnableButton(QWidget* parent = nullptr);
};
