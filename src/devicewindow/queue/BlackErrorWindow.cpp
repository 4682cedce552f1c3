/*
 * Fills and places a hover window with the error of a queue row. displayError takes the texts from
 * the row and its entry, and doHide forgets the row. The row is held by a guarded pointer, so one
 * that is deleted while the window is up reads as null.
 */
#include "devicewindow/queue/BlackErrorWindow.h"

#include "devicewindow/queue/ActionMasterView.h"

#include <QLabel>
#include <QVBoxLayout>

BlackErrorWindow::BlackErrorWindow(QWidget* parent) : BlackToolWindow(parent, false)
{
    setObjectName(QStringLiteral("blackErrorWindow"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    setWindowFlag(Qt::WindowDoesNotAcceptFocus);
    auto* layout = new QVBoxLayout(this);
    // The top margin keeps the labels clear of the title bar.
    layout->setContentsMargins(10, kTitleBarHeight + 4, 10, 10);
    const auto makeLabel = [this, layout](const char* name) {
        auto* label = new QLabel(this);
        label->setObjectName(QLatin1String(name));
        // Job and error texts show as they are, even if they look like rich text.
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        label->setStyleSheet(QStringLiteral("color: white"));
        layout->addWidget(label);
        return label;
    };
    displayText_ = makeLabel("displayText");
    displaySubText_ = makeLabel("displaySubText");
    displayErrText_ = makeLabel("displayErrText");
    resize(280, 110);
    hide();
}

std::shared_ptr<QVFeedBack> BlackErrorWindow::currentFeedBack() const
{
    return currentMasterView_ ? currentMasterView_->feedBack() : nullptr;
}

void BlackErrorWindow::doHide()
{
    currentMasterView_ = nullptr;
    hide();
}

void BlackErrorWindow::displayError(ActionMasterView* row)
{
    currentMasterView_ = row;
    // A null row, or one whose entry is gone, has nothing to tell, so the window hides.
    const auto entry = row ? row->feedBack() : nullptr;
    if (!entry) {
        doHide();
        return;
    }
    displayText_->setText(ActionMasterView::displayTextOf(*entry));
    displaySubText_->setText(entry->displaySubString());
    displaySubText_->setVisible(!displaySubText_->text().isEmpty());
    displayErrText_->setText(row->errorText());
    // Placed before it is shown, so it does not appear at its former position first.
    move(row->mapToGlobal(QPoint(row->width(), kBelowRowTop)));
    show();
    raise();
}
