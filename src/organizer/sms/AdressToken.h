#pragma once

#include "organizer/contacts/ContactStore.h"

#include <QImage>
#include <QString>
#include <QVariantMap>

#include <memory>

class QAction;
class QMenu;
class QWidget;

namespace platform {
class Coder;
}

// One recipient of a short message: a person of the address book with one of
// the person's phone numbers chosen, or a typed string (a number). The
// compose window shows tokens in its recipient fields; the mailbox and the
// compose window use the class functions to find the person behind a number.
//
// A person's numbers are walked with a cursor while completions are listed:
// each editing string asks getNumber(), which hands out the chosen number,
// or else the next number of the person, and nothing once they ran out (the
// next call starts over).
class AdressToken {
public:
    AdressToken();
    explicit AdressToken(ContactPersonPtr person);
    explicit AdressToken(const QString& typed);
    // From an SMS recipient record: a person token when its unique id names a
    // person of the store (the recorded number index is kept only while the
    // person's number at that index is still the recorded one), else a typed
    // token of the record's number.
    AdressToken(const QVariantMap& reciver, const ContactStore* store);

    // Tokens are not kept in archives: nothing is written, and reading one
    // leaves the token as it is.
    void encodeWithCoder(platform::Coder& coder) const;
    void initWithCoder(platform::Coder& coder);

    const ContactPersonPtr& person() const { return person_; }
    // The person's unique id; null without person.
    QString peopleUID() const;
    // The typed string; else the person's name; else "".
    QString getDisplayString() const;
    // "First Last", else the first name, the last name, the organization, "".
    static QString getNameOfPerson(const ContactPerson* person);
    // The chosen number, or the next one of the cursor; null when the person
    // has no (more) numbers. An empty number gives the display string.
    // Without person: the display string.
    QString getNumber();
    // The SMS recipient record.
    QVariantMap getReciver();
    // The person's first non-empty e-mail address, else "".
    QString getEmailAddr() const;

    // The numbers to choose from: a menu titled with the display string, one
    // item per non-empty number (its data is the number's index), the chosen
    // one checked. Null without numbers.
    bool hasMenu() const;
    QMenu* menuFor(QWidget* parent);
    void selectNumber(const QAction* item);
    int selectedNumber() const { return selectedNumber_; }
    void setSelectedNumber(int index) { selectedNumber_ = index; }
    int currentNumber() const { return currentNumber_; }
    // Chooses the person's number that names the same line as number (the
    // address book's number rule). false without person, for a number
    // without digits, or when none matches.
    bool selectNamedNumber(const QString& number);

    // The texts shown while editing and offered as completions; each asks
    // getNumber() once. Null without person or without a number.
    QString getEditingLastString();
    QString getEditingFirstString();
    QString getEditingCompanyString();
    // The string that fits what was typed (the last-name, first-name or
    // company form).
    QString getEditingString(const QString& typed);
    // Whether one of the person's numbers gives an editing string equal to
    // text; with setSelected that number is chosen.
    bool matchesDisplayString(const QString& text, bool setSelected);

    // The digits 0-9 in order without the zeros before the first non-zero
    // digit; "" for null.
    static QString purePhoneNumber(const QString& text);
    // The person with that unique id: the exact id, else the first whose id
    // contains it (case-insensitive). Null for an empty id or no match.
    static ContactPersonPtr findByUID(const ContactStore& store, const QString& uid);
    // The person whose number names the same line (the store's rule), looked
    // up again by unique id; null when nobody matches.
    static ContactPersonPtr findBestPersonForNumber(const ContactStore& store, const QString& number);
    // The person's picture; null without image data.
    static QImage getImageOfPerson(const ContactPerson* person);

private:
    QString editingLastString(const QString& number) const;
    QString editingFirstString(const QString& number, bool useCompanyName) const;
    QString editingCompanyString(const QString& number) const;
    QString numberAt(int index) const;
    int numberCount() const;

    ContactPersonPtr person_;
    QString displayString_;
    bool hasDisplayString_ = false;
    int selectedNumber_ = -1;
    int currentNumber_ = -1;
    bool useCompanyName_ = false;
};

// Address-book people ordered by last name (QString::compare).
int tokenCompare(const ContactPerson& a, const ContactPerson& b);
