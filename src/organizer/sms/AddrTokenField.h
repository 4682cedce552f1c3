#pragma once

#include "organizer/sms/AdressToken.h"

#include <QList>
#include <QStringList>
#include <QWidget>

#include <memory>

class ContactStore;
class QHBoxLayout;
class QLineEdit;
class QMimeData;

using AdressTokenPtr = std::shared_ptr<AdressToken>;

// The recipients of a short message as a row of rounded tokens followed by
// the text being typed. Typed text becomes tokens on Return, on a comma and
// when the field loses focus; Backspace in an empty text removes the last
// token. A token with phone numbers opens its number menu when clicked.
// Completions come from the address book: people whose first name, last name
// or organization begins with the typed text, one entry per phone number.
// A read-only field shows its tokens and takes no input.
class AddrTokenField : public QWidget {
    Q_OBJECT
public:
    explicit AddrTokenField(QWidget* parent = nullptr);

    // Completions come from store; until its first read is in the field
    // offers none and waits for nothing, and the read's arrival offers them
    // for what is typed then.
    void setContactStore(const ContactStore* store);
    const ContactStore* contactStore() const { return store_; }

    const QList<AdressTokenPtr>& tokens() const { return tokens_; }
    void setTokens(const QList<AdressTokenPtr>& tokens);
    void addTokens(const QList<AdressTokenPtr>& tokens);
    void removeLastToken();

    void setReadOnly(bool readOnly);
    bool isReadOnly() const { return readOnly_; }
    QLineEdit* lineEdit() const { return edit_; }

    // Turns what is typed into tokens (a completion the user picked becomes
    // its person with that number chosen).
    void tokenizeTypedText();

    // The completions for a typed text, sorted; the tokens behind them are
    // kept until the next call. Empty without store or match, and while the
    // address book's first read is under way.
    QStringList completionsFor(const QString& typed);
    // The token an editing string stands for: a token of the last
    // completions that matches it (its number chosen), else a new token of
    // the string.
    AdressTokenPtr tokenForEditingString(const QString& text);

    // A pasted or dropped text split at ", ": one token per non-empty piece.
    static QList<AdressTokenPtr> tokensFromString(const QString& text);
    // The tokens a drag or paste carries: people by unique id, recipient
    // records, or text.
    QList<AdressTokenPtr> tokensFromMimeData(const QMimeData& data) const;
    // The tokens written for a drag or copy: people as their unique ids and
    // address records, bare numbers joined into one text.
    static QMimeData* mimeDataForTokens(const QList<AdressTokenPtr>& tokens);

Q_SIGNALS:
    void tokensChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void rebuildChips();
    // The address book changed: the completions follow what is typed.
    void offerCompletionsAgain();

    const ContactStore* store_ = nullptr;
    QList<AdressTokenPtr> tokens_;
    QList<AdressTokenPtr> tokenValues_;
    QList<QWidget*> chips_;
    QHBoxLayout* layout_ = nullptr;
    QLineEdit* edit_ = nullptr;
    bool readOnly_ = false;
};

// MIME types of recipients dragged between the program's windows.
inline const QString kPeopleUIDsMimeType = QStringLiteral("application/x-marvesto-people-uids");
inline const QString kAddressesMimeType = QStringLiteral("application/x-marvesto-addresses");
