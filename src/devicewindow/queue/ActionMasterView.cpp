/*
 * Draws and runs one row of the job queue, and makes rows by name for the list. setFeedBack binds
 * a row to its entry; from then on each notification goes through feedBackNotify, which rereads
 * the text and status and chooses between the progress bar and the waiting mark. Button clicks and
 * keys meet in doCancel, which cancels a live job or, once setInErrorMod has run, posts the end
 * notification that asks for the row's removal. The row holds its entry weakly, so methods that
 * need it lock it first and cope with null.
 */
#include "devicewindow/queue/ActionMasterView.h"

#include "devicewindow/queue/ActionBusyIndicator.h"
#include "devicewindow/queue/ActionITunesSyncCell.h"
#include "devicewindow/queue/ActionMasterSubText.h"
#include "devicewindow/queue/ActionMediaCell.h"

#include "devicewindow/DeviceWindowController.h"

#include "devicewindow/FeedBackOnGuiThread.h"
#include "jobs/JobNames.h"
#include "platform/gui/Images.h"
#include "widgets/ElidedLabel.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QThread>
#include <QToolButton>
#include <QVBoxLayout>

#include <map>

namespace {

// Loaded and scaled once, on the first call. A null picture is kept as well, so a missing image is
// not looked up again at every repaint.
const QImage& attentionImage()
{
    static const QImage image = [] {
        QImage picture = platform::gui::image(QStringLiteral("program"), QStringLiteral("payAttention"));
        if (picture.isNull())
            return picture;
        return picture.scaled(ActionMasterView::kAttentionSize, ActionMasterView::kAttentionSize,
                              Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }();
    return image;
}

using RowMaker = ActionMasterView* (*)(QWidget*);

// Maps each row name to a function that makes the row. loadNamedActionMasterView finds a row type
// only if it is entered here.
const std::map<QString, RowMaker>& rowMakers()
{
    static const std::map<QString, RowMaker> makers{
        {ActionMasterView::nibName(), [](QWidget* owner) { return new ActionMasterView(owner); }},
        {ActionMasterSubText::nibName(),
         [](QWidget* owner) -> ActionMasterView* { return new ActionMasterSubText(owner); }},
        {ActionMediaCell::nibName(), [](QWidget* owner) -> ActionMasterView* { return new ActionMediaCell(owner); }},
        {ActionITunesSyncCell::nibName(),
         [](QWidget* owner) -> ActionMasterView* { return new ActionITunesSyncCell(owner); }},
    };
    return makers;
}

} // namespace

ActionMasterView::ActionMasterView(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ActionMasterView"));
    setFocusPolicy(Qt::StrongFocus);
    setFixedHeight(kRowHeight);

    auto* row = new QHBoxLayout(this);
    // The left margin is 4 + 24 + 4 = 32 pixels: paintEvent draws the attention picture there,
    // under no child widget.
    row->setContentsMargins(kAttentionX + kAttentionSize + 4, 2, 6, 3);
    row->setSpacing(6);
    textColumn_ = new QWidget(this);
    auto* column = new QVBoxLayout(textColumn_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(1);
    displayText_ = new QLabel(textColumn_);
    displayText_->setObjectName(QStringLiteral("displayText"));
    displayText_->setTextFormat(Qt::PlainText);
    column->addWidget(displayText_);
    progress_ = new QProgressBar(textColumn_);
    progress_->setObjectName(QStringLiteral("progress"));
    progress_->setTextVisible(false);
    progress_->setFixedHeight(8);
    // An equal minimum and maximum make Qt show a busy bar without a percentage, until a progress
    // notification sets 0 to 100.
    progress_->setRange(0, 0);
    progress_->setAccessibleName(tr("Progress"));
    column->addWidget(progress_);
    scheduledMark_ = new ActionBusyIndicator(textColumn_);
    scheduledMark_->setFixedHeight(8);
    column->addWidget(scheduledMark_);
    // In place of the bar and the mark once the job failed.
    reasonLine_ = new ElidedLabel(textColumn_);
    reasonLine_->setObjectName(QStringLiteral("reasonLine"));
    QFont small = reasonLine_->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    reasonLine_->setFont(small);
    reasonLine_->hide();
    column->addWidget(reasonLine_);
    row->addWidget(textColumn_, 1);
    cancelButton_ = new QToolButton(this);
    cancelButton_->setObjectName(QStringLiteral("cancelButton"));
    cancelButton_->setText(QStringLiteral("×"));
    cancelButton_->setAccessibleName(tr("Cancel"));
    // The button takes no focus, so a click leaves the keyboard to the row, whose keyPressEvent
    // handles the keys.
    cancelButton_->setFocusPolicy(Qt::NoFocus);
    row->addWidget(cancelButton_, 0, Qt::AlignVCenter);
    connect(cancelButton_, &QToolButton::clicked, this, [this] { doCancel(); });
    // Runs kErrorRemoveDelay after doCancel on a red row. It posts the end notification with the
    // entry itself in the user info, and does nothing if the entry has gone meanwhile.
    errorRemove_.setCallback([this] {
        if (const auto entry = feedBack())
            entry->postFeedBackNotify({{jobnames::kFeedBackEntryKey, QVariant::fromValue(entry)}, {jobnames::kFeedEndActionKey, 0}});
    });
    // Loaded state: the mark, not the bar.
    progress_->show();
    // doStartProgress returns early when the bar is already in the wanted state, and a new child
    // widget counts as hidden. Without the explicit show above, this call would not start the
    // mark.
    doStartProgress(false);
}

// Unregisters from the entry, which can outlive the row.
ActionMasterView::~ActionMasterView()
{
    stopObserving();
}

ActionMasterView* ActionMasterView::loadNamedActionMasterView(const QString& name, QWidget* owner)
{
    const auto& makers = rowMakers();
    const auto found = makers.find(name);
    return found == makers.end() ? nullptr : found->second(owner);
}

QString ActionMasterView::displayTextOf(const QVFeedBack& entry)
{
    const QString text = entry.displayString();
    if (!text.trimmed().isEmpty())
        return text;
    // A description in the engine's own notation ("<Action…: /path>") is no
    // title for a person.
    const QString description = entry.description();
    // For example, "<Action: /path>" gives just "Job", while "Backup" gives "Job Backup".
    const bool inner = description.contains(QLatin1Char('<')) || description.contains(QLatin1Char(':'));
    return description.isEmpty() || inner ? tr("Job") : tr("Job") + QStringLiteral(" ") + description;
}

void ActionMasterView::observe(const std::shared_ptr<QVFeedBack>& entry)
{
    // Kept only as a mark that an observation is open: it is tested for null and not dereferenced.
    observed_ = entry.get();
    observeFeedBackOnGuiThread(entry, this, &ActionMasterView::feedBackNotify);
}

void ActionMasterView::stopObserving()
{
    if (!observed_)
        return;
    // An entry that is gone needs no unregistering; the lock keeps a live one alive during the
    // call.
    if (const auto entry = feedBack_.lock())
        entry->stopFeedBackNotification(this);
    observed_ = nullptr;
}

void ActionMasterView::setFeedBack(const std::shared_ptr<QVFeedBack>& entry)
{
    // Must come before feedBack_ changes, because stopObserving finds the old entry through it.
    stopObserving();
    feedBack_ = entry;
    if (!entry)
        return;
    observe(entry);
    refreshText();
    // The job may be under way already, so its present status picks the first look without waiting
    // for a notification: 1 or 2 shows the bar, anything else the mark.
    const int status = entry->feedBackStatus();
    doStartProgress(status == 1 || status == 2);
}

void ActionMasterView::refreshText()
{
    const auto entry = feedBack();
    displayText_->setText(entry ? displayTextOf(*entry) : QString());
    setAccessibleName(displayText_->text());
}

void ActionMasterView::addTrailingWidget(QWidget* widget)
{
    // The cast relies on the QHBoxLayout made in the constructor. Inserting at the button's index
    // pushes the button one place on, so several added widgets stand in the order they were added.
    auto* row = static_cast<QHBoxLayout*>(layout());
    row->insertWidget(row->indexOf(cancelButton_), widget, 0, Qt::AlignVCenter);
}

QString ActionMasterView::errorText() const
{
    const auto entry = feedBack();
    const QString own = entry ? entry->feedBackErrorString().trimmed() : QString();
    // For example, "Disk full" is returned as it is, "-43" becomes the explanation of code -43,
    // and an empty text that of endCode_.
    bool numeric = false;
    own.toLongLong(&numeric);
    // No text of its own (or only the generic word or a bare number): the
    // end code's explanation.
    if (!own.isEmpty() && !numeric && own != jobnames::kDefaultErrorString)
        return own;
    return DeviceWindowController::explanation(numeric ? own.toInt() : endCode_);
}

void ActionMasterView::setInErrorMod(int code)
{
    // The first error wins: a later call changes neither the code nor the texts and only repaints.
    if (!isInErrorMod_) {
        isInErrorMod_ = true;
        // Set before errorText is called below, which falls back to this code.
        endCode_ = code;
        scheduledMark_->startBusyAnimation(false);
        progress_->hide();
        // doCancel may have hidden the button; a red row needs it again for its removal.
        cancelButton_->show();
        cancelButton_->setAccessibleName(tr("Remove"));
        if (const auto entry = feedBack())
            setAccessibleDescription(errorText());
        // reasonLine is virtual, so a subclass can supply another label, or null for none.
        if (QLabel* reason = reasonLine()) {
            reason->setText(errorText());
            reason->show();
        }
        // A row that already has the focus gets no new focus event, so the hook is called here.
        if (hasFocus() && onErrorFocus)
            onErrorFocus(this, true);
    }
    update();
}

void ActionMasterView::doCancel()
{
    const auto entry = feedBack();
    if (!entry)
        return;
    if (isInErrorMod_) {
        // Repeated clicks or keys during the delay neither restart it nor post a second end.
        if (!errorRemove_.isActive())
            errorRemove_.start(kErrorRemoveDelay);
        return;
    }
    // Only a cancel that the entry accepts changes the row: the button goes and the bar runs on
    // without a percentage.
    if (entry->cancelAction()) {
        cancelButton_->hide();
        progress_->setRange(0, 0);
    }
}

void ActionMasterView::setDoAnimate(bool animate)
{
    animating_ = animate;
    scheduledMark_->blockAnimation(animate);
}

void ActionMasterView::feedBackNotify(const platform::Notification& notification)
{
    const auto entry = feedBack();
    if (!entry)
        return;
    // Text and status are read anew at each notification, whatever its keys, since either may have
    // changed since the last one.
    refreshText();
    const int status = entry->feedBackStatus();
    doStartProgress(status == 1 || status == 2);
    const QVariantMap& info = notification.userInfo;
    if (info.contains(jobnames::kFeedProcessActionKey)) {
        const double percent = info.value(jobnames::kFeedProcessActionKey).toDouble();
        // The bar repaints itself when its range or value changes: a read
        // tells its progress with every entry, and most entries change
        // neither.
        if (percent < 0) {
            progress_->setRange(0, 0);
        } else {
            progress_->setRange(0, 100);
            // The value is cut to a whole number and capped, so 42.9 shows as 42 and 130 as 100.
            progress_->setValue(int(std::min(100.0, percent)));
        }
    } else if (info.contains(jobnames::kFeedStartActionKey) || info.contains(jobnames::kFeedPreprocessStartKey)) {
        progress_->update();
    } else if (info.contains(jobnames::kFeedEndActionKey)) {
        progress_->hide();
    }
}

void ActionMasterView::doStartProgress(bool show)
{
    // isHidden tells the bar's own state; isVisible would also be false while the list or its
    // window is hidden. Hidden and not wanted, or shown and wanted, leaves nothing to do.
    if (progress_->isHidden() != show)
        return;
    scheduledMark_->startBusyAnimation(!show);
    progress_->setVisible(show);
}

void ActionMasterView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (isInErrorMod_) {
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath badge;
        badge.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), kBadgeRadius, kBadgeRadius);
        painter.fillPath(badge, QColor::fromRgbF(1.0f, 0.388f, 0.388f, 0.4f));
        const QImage& attention = attentionImage();
        if (!attention.isNull())
            painter.drawImage(QPoint(kAttentionX, 0), attention);
    }
    if (hasFocus()) {
        painter.setPen(QPen(palette().color(QPalette::Highlight), 1, Qt::DotLine));
        // At the row height of 34 the frame's lower edge lies at y 32, just above the separator
        // line at 33.
        painter.drawRect(rect().adjusted(0, 0, -1, -2));
    }
    painter.setPen(QColor(160, 160, 160));
    painter.drawLine(0, height() - 1, width(), height() - 1);
}

void ActionMasterView::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Delete || event->key() == Qt::Key_Space || event->key() == Qt::Key_Backspace) {
        doCancel();
        return;
    }
    // Other keys go to the base class, which leaves them to the parent widget.
    QWidget::keyPressEvent(event);
}

void ActionMasterView::enterEvent(QEnterEvent* event)
{
    if (isInErrorMod_ && onHover)
        onHover(this, true);
    QWidget::enterEvent(event);
}

void ActionMasterView::leaveEvent(QEvent* event)
{
    // Sent whatever the mode, unlike the enter, so the receiver must accept a leave with no enter
    // before it.
    if (onHover)
        onHover(this, false);
    QWidget::leaveEvent(event);
}

void ActionMasterView::focusInEvent(QFocusEvent* event)
{
    if (isInErrorMod_ && onErrorFocus)
        onErrorFocus(this, true);
    // The repaint brings in the dotted focus frame, on rows that are not red as well.
    update();
    QWidget::focusInEvent(event);
}

void ActionMasterView::focusOutEvent(QFocusEvent* event)
{
    if (isInErrorMod_ && onErrorFocus)
        onErrorFocus(this, false);
    update();
    QWidget::focusOutEvent(event);
}
