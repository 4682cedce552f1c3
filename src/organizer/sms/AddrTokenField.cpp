/*
 * Keeps the recipients of a message as a list of shared tokens and draws them as chips in front of
 * a line edit. Typed, pasted and dropped input is turned into tokens and meets in addTokens, which
 * appends to tokens_, rebuilds the chips and emits tokensChanged. Completion takes two steps:
 * completionsFor fills the popup list and keeps its candidates in tokenValues_, and
 * tokenForEditingString later looks the picked text up among them. The event filter on the line
 * edit decides which keys act on tokens and which stay ordinary editing.
 */
#include "organizer/sms/AddrTokenField.h"

#include "organizer/contacts/ContactStore.h"

#include <QAbstractItemView>
#include <QClipboard>
#include <QCompleter>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QStringListModel>
#include <QToolButton>

#include <algorithm>

AddrTokenField::AddrTokenField(QWidget* parent) : QWidget(parent)
{
    layout_ = new QHBoxLayout(this);
    layout_->setContentsMargins(2, 2, 2, 2);
    layout_->setSpacing(3);
    edit_ = new QLineEdit(this);
    edit_->setObjectName(QStringLiteral("tokenText"));
    edit_->setFrame(false);
    // The filter sees keys and focus changes before the line edit does, so eventFilter can take
    // Return, Backspace, Copy and Paste away from it.
    edit_->installEventFilter(this);
    layout_->addWidget(edit_, 1);
    auto* completer = new QCompleter(new QStringListModel(this), this);
    completer->setCaseSensitivity(Qt::CaseInsensitive);
    // completionsFor has already chosen the entries, so the completer must show the list as it is
    // instead of filtering it a second time.
    completer->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
    edit_->setCompleter(completer);
    // textEdited comes from user edits and not from setText or clear, so tokenizeTypedText can
    // empty the line edit without entering this slot again.
    connect(edit_, &QLineEdit::textEdited, this, [this, completer](const QString& text) {
        if (text.contains(QLatin1Char(','))) {
            tokenizeTypedText();
            return;
        }
        static_cast<QStringListModel*>(completer->model())->setStringList(completionsFor(text.trimmed()));
    });
    // The line edit puts the chosen completion into itself after this slot
    // (it connects to the completer again at each focus-in): the token is
    // made once that has happened, and the text it leaves is cleared.
    connect(completer, qOverload<const QString&>(&QCompleter::activated), this, [this](const QString& text) {
        QMetaObject::invokeMethod(
            this,
            [this, text] {
                // The text is captured by value and set again here, so the token is made from the
                // picked entry whatever the line edit holds by the time the queued call runs.
                edit_->setText(text);
                tokenizeTypedText();
            },
            Qt::QueuedConnection);
    });
    setAcceptDrops(true);
    setFocusProxy(edit_);
}

void AddrTokenField::setContactStore(const ContactStore* store)
{
    // The old store is disconnected first, otherwise its changes would go on refreshing
    // completions that now come from another one. The store is not owned and has to stay alive
    // while it is set here.
    if (store_)
        disconnect(store_, nullptr, this, nullptr);
    store_ = store;
    if (store_)
        connect(store_, &ContactStore::contactsChanged, this, &AddrTokenField::offerCompletionsAgain);
}

void AddrTokenField::offerCompletionsAgain()
{
    const QString typed = edit_->text().trimmed();
    // Text with a comma is about to be split into tokens and is no longer one name to look up.
    if (readOnly_ || typed.isEmpty() || typed.contains(QLatin1Char(',')))
        return;
    QCompleter* completer = edit_->completer();
    static_cast<QStringListModel*>(completer->model())->setStringList(completionsFor(typed));
    // The popup opens only for a focused field with something to offer; an address book change
    // must not raise it while the user works elsewhere.
    if (edit_->hasFocus() && completer->model()->rowCount() > 0)
        completer->complete();
}

void AddrTokenField::setTokens(const QList<AdressTokenPtr>& tokens)
{
    // The list holds shared pointers, so the caller's tokens and the field's are the same objects:
    // a number chosen in a chip's menu shows in both.
    tokens_ = tokens;
    rebuildChips();
    Q_EMIT tokensChanged();
}

void AddrTokenField::addTokens(const QList<AdressTokenPtr>& tokens)
{
    // Nothing to add means no rebuild and no signal, so callers may pass the result of an empty
    // text or an unknown drop straight on.
    if (tokens.isEmpty())
        return;
    tokens_.append(tokens);
    rebuildChips();
    Q_EMIT tokensChanged();
}

void AddrTokenField::removeLastToken()
{
    if (tokens_.isEmpty())
        return;
    tokens_.removeLast();
    rebuildChips();
    Q_EMIT tokensChanged();
}

void AddrTokenField::setReadOnly(bool readOnly)
{
    readOnly_ = readOnly;
    edit_->setReadOnly(readOnly);
    edit_->setVisible(!readOnly);
    setAcceptDrops(!readOnly);
    // The chips are made anew because number menus are attached only while the field can be
    // edited.
    rebuildChips();
}

void AddrTokenField::tokenizeTypedText()
{
    if (readOnly_)
        return;
    // Empty pieces are skipped: "12, 34," splits into "12", " 34" and "", which gives the two
    // tokens "12" and "34".
    const QStringList pieces = edit_->text().split(QLatin1Char(','));
    QList<AdressTokenPtr> added;
    for (const QString& piece : pieces) {
        const QString text = piece.trimmed();
        if (!text.isEmpty())
            added.append(tokenForEditingString(text));
    }
    // The text is cleared before the tokens are added, so a slot on tokensChanged does not find
    // the same recipient both as a token and as typed text.
    edit_->clear();
    addTokens(added);
}

QStringList AddrTokenField::completionsFor(const QString& typed)
{
    // Clearing comes before the early return, so that candidates of an earlier text cannot be
    // matched once there is nothing to offer.
    tokenValues_.clear();
    // Asking for the people before the first read is in would wait for it.
    if (!store_ || typed.isEmpty() || store_->firstReadPending())
        return {};
    QStringList completions;
    for (const ContactPersonPtr& person : store_->people()) {
        const auto starts = [&typed](const QString& name) { return name.startsWith(typed, Qt::CaseInsensitive); };
        if (!starts(person->firstName) && !starts(person->lastName) && !starts(person->organization))
            continue;
        // A new token has no chosen number, which the loop below relies on: getNumber then walks
        // the numbers and ends with null, while a chosen number would come back on each call and
        // the loop would not end.
        auto token = std::make_shared<AdressToken>(person);
        tokenValues_.append(token);
        // Each call hands out the next number; null once they ran out.
        for (QString editing = token->getEditingString(typed); !editing.isNull();
             editing = token->getEditingString(typed))
            completions.append(editing);
    }
    // The order follows the character codes, so capitals come before small letters: "Zoe" is
    // listed ahead of "adam".
    std::sort(completions.begin(), completions.end());
    return completions;
}

AdressTokenPtr AddrTokenField::tokenForEditingString(const QString& text)
{
    // The first candidate that matches wins and gets the matching number chosen. A copy is
    // returned, so two recipients made from one candidate can later have different numbers chosen,
    // and the candidate is not touched by their menus.
    for (const AdressTokenPtr& token : tokenValues_)
        if (token->matchesDisplayString(text, true))
            return std::make_shared<AdressToken>(*token);
    return std::make_shared<AdressToken>(text);
}

QList<AdressTokenPtr> AddrTokenField::tokensFromString(const QString& text)
{
    QList<AdressTokenPtr> tokens;
    // The separator is a comma with a space, unlike the bare comma for typed text: "12, 34" gives
    // two tokens and "12,34" stays one. It is the separator mimeDataForTokens writes.
    for (const QString& piece : text.split(QStringLiteral(", ")))
        if (!piece.isEmpty())
            tokens.append(std::make_shared<AdressToken>(piece));
    return tokens;
}

namespace {

// A person dragged in stands for the first of the person's numbers.
AdressTokenPtr personToken(const ContactPersonPtr& person)
{
    auto token = std::make_shared<AdressToken>(person);
    for (int index = 0; index < person->phones.size(); ++index) {
        // Empty entries are passed over: for the numbers "" and "0171" index 1 is chosen. If all
        // are empty, nothing is chosen and the index stays -1.
        if (!person->phones[index].value.isEmpty()) {
            token->setSelectedNumber(index);
            break;
        }
    }
    return token;
}

} // namespace

QList<AdressTokenPtr> AddrTokenField::tokensFromMimeData(const QMimeData& data) const
{
    QList<AdressTokenPtr> tokens;
    // The formats are tried from the most exact to the least. The first one present decides, even
    // when none of its people is found, so ids do not fall through to the text.
    if (data.hasFormat(kPeopleUIDsMimeType)) {
        const QJsonArray uids = QJsonDocument::fromJson(data.data(kPeopleUIDsMimeType)).array();
        // Ids that name nobody in the store are skipped, and without a store no person can be
        // found at all.
        for (const QJsonValue& uid : uids)
            if (ContactPersonPtr person = store_ ? AdressToken::findByUID(*store_, uid.toString()) : nullptr)
                tokens.append(personToken(person));
        return tokens;
    }
    if (data.hasFormat(kAddressesMimeType)) {
        const QJsonArray records = QJsonDocument::fromJson(data.data(kAddressesMimeType)).array();
        for (const QJsonValue& record : records) {
            const QString uid = record.toObject().value(QStringLiteral("addressBookRecordUID")).toString();
            if (ContactPersonPtr person = store_ ? AdressToken::findByUID(*store_, uid) : nullptr)
                tokens.append(personToken(person));
        }
        return tokens;
    }
    if (data.hasText())
        return tokensFromString(data.text());
    return tokens;
}

QMimeData* AddrTokenField::mimeDataForTokens(const QList<AdressTokenPtr>& tokens)
{
    // The caller owns the new object until it passes it on; the clipboard takes it over in
    // eventFilter.
    auto* data = new QMimeData;
    QJsonArray uids;
    QJsonArray records;
    QStringList numbers;
    for (const AdressTokenPtr& token : tokens) {
        // Both lists are filled in the same step, so entry n of the ids and entry n of the records
        // mean the same person.
        if (token->person()) {
            uids.append(token->peopleUID());
            records.append(QJsonObject{{QStringLiteral("addressBookRecordUID"), token->peopleUID()},
                                       {QStringLiteral("address"), token->getEmailAddr()},
                                       {QStringLiteral("hasNoAddressBookRecord"), false}});
        } else {
            numbers.append(token->getDisplayString());
        }
    }
    if (!uids.isEmpty()) {
        data->setData(kPeopleUIDsMimeType, QJsonDocument(uids).toJson(QJsonDocument::Compact));
        data->setData(kAddressesMimeType, QJsonDocument(records).toJson(QJsonDocument::Compact));
    }
    if (!numbers.isEmpty())
        data->setText(numbers.join(QStringLiteral(", ")));
    return data;
}

bool AddrTokenField::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == edit_ && !readOnly_) {
        if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            const bool plain = !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
            // Return with blank text is left to pass through, so it can still serve the window
            // around the field. Shift is not among the excluded modifiers, so Shift+Return makes
            // tokens too.
            if (plain && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
                && !edit_->text().trimmed().isEmpty()) {
                tokenizeTypedText();
                return true;
            }
            // With text selected, Copy stays the line edit's own; without a selection it copies
            // the whole row of recipients.
            if (key->matches(QKeySequence::Copy) && !edit_->hasSelectedText() && !tokens_.isEmpty()) {
                QGuiApplication::clipboard()->setMimeData(mimeDataForTokens(tokens_));
                return true;
            }
            if (key->matches(QKeySequence::Paste)) {
                // People and address records become tokens; text splits at ", ".
                const QMimeData* data = QGuiApplication::clipboard()->mimeData();
                if (data
                    && (data->hasFormat(kPeopleUIDsMimeType) || data->hasFormat(kAddressesMimeType)
                        || data->hasText())) {
                    // What was typed before the paste becomes tokens first, which keeps the
                    // recipients in the order they were entered.
                    tokenizeTypedText();
                    addTokens(tokensFromMimeData(*data));
                    return true;
                }
            }
            // The text is not trimmed here: a single space is still text, and Backspace deletes it
            // before any token goes.
            if (key->key() == Qt::Key_Backspace && edit_->text().isEmpty() && !tokens_.isEmpty()) {
                removeLastToken();
                return true;
            }
        } else if (event->type() == QEvent::FocusOut) {
            // While the completion popup is showing, the typed beginning must stay, or it would
            // become a token before the user has picked an entry.
            if (!edit_->completer()->popup()->isVisible())
                tokenizeTypedText();
        }
    }
    return QWidget::eventFilter(watched, event);
}

void AddrTokenField::dragEnterEvent(QDragEnterEvent* event)
{
    const QMimeData* data = event->mimeData();
    // Plain text alone is not accepted here, although tokensFromMimeData could read it; only
    // people and address records are.
    if (!readOnly_ && (data->hasFormat(kPeopleUIDsMimeType) || data->hasFormat(kAddressesMimeType)))
        event->acceptProposedAction();
}

void AddrTokenField::dropEvent(QDropEvent* event)
{
    if (readOnly_)
        return;
    addTokens(tokensFromMimeData(*event->mimeData()));
    event->acceptProposedAction();
}

void AddrTokenField::rebuildChips()
{
    // Each menu is a child of its chip, so deleting the chips also removes the menus and their
    // connections.
    qDeleteAll(chips_);
    chips_.clear();
    int at = 0;
    for (const AdressTokenPtr& token : tokens_) {
        auto* chip = new QToolButton(this);
        chip->setObjectName(QStringLiteral("token"));
        chip->setAutoRaise(false);
        chip->setText(token->getDisplayString());
        chip->setStyleSheet(QStringLiteral("QToolButton { border: 1px solid palette(mid); border-radius: 8px;"
                                           " padding: 1px 6px; background: palette(alternate-base); }"
                                           "QToolButton:focus { border: 2px solid palette(highlight); }"));
        if (!readOnly_ && token->hasMenu()) {
            chip->setPopupMode(QToolButton::InstantPopup);
            QMenu* menu = token->menuFor(chip);
            chip->setMenu(menu);
            // The captured shared pointer keeps the token alive as long as the menu, which the
            // connections made in menuFor need because they hold a plain pointer. Only the chip's
            // text is changed: a rebuild would delete the menu that is sending this signal.
            connect(menu, &QMenu::triggered, this, [this, token, chip](QAction* item) {
                token->selectNumber(item);
                chip->setText(token->getDisplayString());
                Q_EMIT tokensChanged();
            });
        }
        // Chips go in at positions 0, 1, 2 and so on, which pushes the line edit along and leaves
        // it last in the row.
        layout_->insertWidget(at++, chip);
        chips_.append(chip);
    }
    // Tab meets the tokens in the field, right after its text (a widget made
    // later would otherwise come last in the window's order).
    QWidget* before = edit_;
    // Each chip is placed after the one before it, so the Tab order matches the order of tokens_.
    for (QWidget* chip : std::as_const(chips_)) {
        QWidget::setTabOrder(before, chip);
        before = chip;
    }
}
