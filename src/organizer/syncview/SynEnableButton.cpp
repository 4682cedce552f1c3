/*
 * A check box that takes keyboard focus by Tab or click.
 */
#include "organizer/syncview/SynEnableButton.h"

SynEnableButton::SynEnableButton(QWidget* parent) : QCheckBox(parent)
{
    setFocusPolicy(Qt::StrongFocus);
}
