/*
 * Builds the alert's widgets once, then fills, sizes and shows them for a question. begin() stores
 * the handler, sets the parts and has sizeFor() measure them. A click on a button goes through
 * end(), which closes the sheet before it passes the return code to the handler. reject() turns
 * Escape into a button click where it can, so it takes the same path.
 */
#include "widgets/TarnexAlertSheet.h"

#include "platform/Localization.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace {

constexpr const char* kCancelKey = "Cancel";

// A hidden label takes no room in the layout, so an empty part leaves no gap for sizeFor() to
// count.
void setPart(QLabel* label, const QString& text)
{
    label->setText(text);
    label->setVisible(!text.isEmpty());
}

void setButton(QPushButton* button, const QString& title)
{
    button->setText(title);
    button->setAccessibleName(title);
    button->setVisible(!title.isEmpty());
}

} // namespace

TarnexAlertSheet::TarnexAlertSheet(QWidget* window)
    : QDialog(window, Qt::Sheet)
{
    setObjectName(QStringLiteral("alertSheet"));
    setWindowModality(Qt::WindowModal);
    setStyleSheet(QStringLiteral("TarnexAlertSheet { background: #1c1c1e; border: 1px solid #5a5a5a; }"
                                 "QLabel { color: #f0f0f0; }"
                                 "QPushButton { color: #f0f0f0; background: #3a3a3c; border: 1px solid #6a6a6a;"
                                 " border-radius: 5px; padding: 4px 14px; min-width: 64px; }"
                                 "QPushButton:default { background: #2d6fd6; border-color: #4c8ef0; }"
                                 "QPushButton:focus { border-color: #9cc2ff; }"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 18);
    layout->setSpacing(12);
    title_ = new QLabel(this);
    title_->setObjectName(QStringLiteral("alertTitle"));
    title_->setTextFormat(Qt::PlainText);
    QFont bold = title_->font();
    bold.setBold(true);
    bold.setPointSize(14);
    title_->setFont(bold);
    title_->setWordWrap(true);
    message_ = new QLabel(this);
    message_->setObjectName(QStringLiteral("alertMessage"));
    message_->setTextFormat(Qt::PlainText);
    message_->setWordWrap(true);
    message_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    layout->addWidget(title_);
    layout->addWidget(message_, 1);

    auto* buttons = new QHBoxLayout;
    buttonRow_ = buttons;
    other_ = new QPushButton(this);
    other_->setObjectName(QStringLiteral("alertOtherButton"));
    alternate_ = new QPushButton(this);
    alternate_->setObjectName(QStringLiteral("alertAlternateButton"));
    default_ = new QPushButton(this);
    default_->setObjectName(QStringLiteral("alertDefaultButton"));
    // Return always presses the default button, whichever has the focus.
    for (QPushButton* button : {other_.data(), alternate_.data(), default_.data()})
        button->setAutoDefault(false);
    default_->setDefault(true);
    buttons->addWidget(other_);
    buttons->addStretch(1);
    buttons->addWidget(alternate_);
    buttons->addWidget(default_);
    layout->addLayout(buttons);
    // Tab goes from the default button to the alternate and then the other, against their
    // left-to-right order in the row.
    setTabOrder(default_, alternate_);
    setTabOrder(alternate_, other_);

    connect(default_, &QPushButton::clicked, this, [this] { end(kDefaultReturn); });
    connect(alternate_, &QPushButton::clicked, this, [this] { end(kAlternateReturn); });
    connect(other_, &QPushButton::clicked, this, [this] { end(kOtherReturn); });
}

void TarnexAlertSheet::begin(const QString& title, const QString& defaultButton, const QString& alternateButton,
                             const QString& otherButton, const QString& message, int height,
                             std::function<void(int)> didEnd)
{
    didEnd_ = std::move(didEnd);
    setPart(title_, title);
    setPart(message_, message);
    setButton(default_, defaultButton);
    setButton(alternate_, alternateButton);
    setButton(other_, otherButton);
    // At least the given size; wider where the buttons need it, taller where
    // the words do: every question is read whole and every answer's title too.
    const QSize size = sizeFor(height);
    setFixedSize(size);
    // Centres the sheet at the top of the window: 1000 wide with a 400 wide sheet gives x = 300.
    // The sheet is a window of its own, so move() needs global coordinates.
    if (QWidget* window = parentWidget())
        move(window->mapToGlobal(QPoint((window->width() - size.width()) / 2, 0)));
    setAccessibleName(title);
    open();
    // isVisible() is true only once the sheet itself shows, so this has to follow open().
    if (default_->isVisible())
        default_->setFocus(Qt::OtherFocusReason);
}

void TarnexAlertSheet::redraw(const QString& alternateButton, const QString& message)
{
    // Read before setButton(), because hiding a focused button takes its focus away.
    const bool alternateHadFocus = alternate_->hasFocus();
    setPart(message_, message);
    setButton(alternate_, alternateButton);
    // The present height is the lower limit, so a redraw can make the sheet taller but not
    // shorter.
    setFixedSize(sizeFor(height()));
    if (alternateHadFocus && alternate_->isVisible())
        alternate_->setFocus(Qt::OtherFocusReason);
}

QSize TarnexAlertSheet::sizeFor(int height) const
{
    QLayout* box = layout();
    const QMargins margins = box->contentsMargins();
    // Drops the size hint cached for the earlier titles and visible buttons.
    buttonRow_->invalidate();
    int width = std::max(kWidth, buttonRow_->sizeHint().width() + margins.left() + margins.right());
    // A window wider than kWidth caps the width: a row needing 700 in a window of 600 gets 600. A
    // narrower window sets no cap, so the row keeps its 700.
    if (const QWidget* window = parentWidget(); window && window->width() > kWidth)
        width = std::min(width, std::max(kWidth, window->width()));
    box->invalidate();
    box->activate();
    // The word-wrapped labels grow taller as the sheet gets narrower, so the width must be settled
    // before the height is asked for.
    const int needed = box->hasHeightForWidth() ? box->totalHeightForWidth(width) : box->totalSizeHint().height();
    return {width, std::max(height, needed)};
}

void TarnexAlertSheet::reject()
{
    const QString cancel = platform::localizedString(QLatin1String(kCancelKey));
    for (QPushButton* button : {default_.data(), alternate_.data(), other_.data()}) {
        // isHidden() tells the button's own state, while isVisible() would also be false whenever
        // the sheet is not on screen.
        if (!button->isHidden() && button->text() == cancel) {
            button->click();
            return;
        }
    }
    for (QPushButton* button : {other_.data(), alternate_.data(), default_.data()}) {
        if (!button->isHidden()) {
            button->click();
            return;
        }
    }
    // With no button to click the sheet must still end, or its handler would never be called.
    end(kDefaultReturn);
}

void TarnexAlertSheet::end(int code)
{
    // The sheet goes first; the handler may begin the next one.
    done(code);
    hide();
    // didEnd_ is emptied before the call, so a second end() reports nothing, and a handler that
    // calls begin() on this sheet can store a new one without losing it.
    if (std::function<void(int)> didEnd = std::exchange(didEnd_, {}))
        didEnd(code);
}
