/*
 * Implements a recipient that is either a person with phone numbers or a typed string, and turns
 * it into display names, completion texts, number menus and SMS records. Two indexes steer the
 * numbers: selectedNumber_ is the lasting choice, currentNumber_ the cursor of a walk, and
 * getNumber prefers the first over the second. The getEditing methods fetch a number through
 * getNumber and leave the formatting to the const editing helpers, which matchesDisplayString also
 * uses, so a text that was offered can be recognised again. Null strings mean "no number left" and
 * must stay distinct from empty ones.
 */
#include "organizer/sms/AdressToken.h"

#include "platform/Coder.h"
#include "syncmodel/SmsRecordKeys.h"
#include "syncmodel/SmsRecords.h"

#include <QAction>
#include <QMenu>

namespace {

QString key(const char* name)
{
    return QString::fromLatin1(name);
}

// "a b" with both, else whichever is set; empty when neither.
QString joined(const QString& a, const QString& b)
{
    if (!a.isEmpty() && !b.isEmpty())
        return a + QLatin1Char(' ') + b;
    return a.isEmpty() ? b : a;
}

} // namespace

AdressToken::AdressToken() = default;

AdressToken::AdressToken(ContactPersonPtr person) : person_(std::move(person))
{
}

// The flag, not the content, marks a typed token, so an empty typed string still counts as one.
AdressToken::AdressToken(const QString& typed) : displayString_(typed), hasDisplayString_(true)
{
}

AdressToken::AdressToken(const QVariantMap& reciver, const ContactStore* store)
{
    const QString uid = reciver.value(key(smsrecord::kABUIDProperty)).toString();
    if (store && !uid.isEmpty())
        person_ = findByUID(*store, uid);
    const QString phoneKey = key(smsrecord::kABPhoneProperty);
    // No store, no id or an unknown id all end here, and the recorded number becomes the typed
    // string. A record without a number gives "" rather than null.
    if (!person_) {
        displayString_ = reciver.value(phoneKey).toString();
        if (displayString_.isNull())
            displayString_ = QStringLiteral("");
        hasDisplayString_ = true;
        return;
    }
    const QString indexKey = key(smsrecord::kIndexPhoneProperty);
    // Without both index and number the choice cannot be checked, so the person is kept with no
    // number chosen.
    if (!reciver.contains(indexKey) || !reciver.contains(phoneKey))
        return;
    bool isNumber = false;
    // The texts must be identical: index 1 with "0171" is kept if the person's second number is
    // still "0171", but not if it now reads "01 71".
    const int index = reciver.value(indexKey).toInt(&isNumber);
    // A card edited since the record was written may hold another number at
    // that place: then nothing is chosen.
    if (isNumber && index >= 0 && index < numberCount() && numberAt(index) == reciver.value(phoneKey).toString())
        selectedNumber_ = index;
}

void AdressToken::encodeWithCoder(platform::Coder& coder) const
{
    (void)coder;
}

void AdressToken::initWithCoder(platform::Coder& coder)
{
    (void)coder;
}

QString AdressToken::peopleUID() const
{
    return person_ ? person_->uid : QString();
}

QString AdressToken::getDisplayString() const
{
    // The typed string comes first; a person's name is asked for on each call and not stored in
    // the token.
    if (hasDisplayString_)
        return displayString_;
    if (person_)
        return getNameOfPerson(person_.get());
    return QStringLiteral("");
}

QString AdressToken::getNameOfPerson(const ContactPerson* person)
{
    return person ? person->displayName() : QStringLiteral("");
}

int AdressToken::numberCount() const
{
    return person_ ? int(person_->phones.size()) : 0;
}

QString AdressToken::numberAt(int index) const
{
    // The range check lets callers pass -1 or an outdated index and get a null string back.
    return index >= 0 && index < numberCount() ? person_->phones.at(index).value : QString();
}

// With two numbers and none chosen, the calls return number 0, number 1 and then null, after which
// the walk starts over. The cursor moves with each call, so a caller that needs the number twice
// should keep the result.
QString AdressToken::getNumber()
{
    if (!person_)
        return getDisplayString();
    const int count = numberCount();
    QString number;
    // A chosen number is returned on every call and leaves the cursor alone, so a loop waiting for
    // null must not run on such a token.
    if (selectedNumber_ >= 0 && selectedNumber_ < count) {
        number = numberAt(selectedNumber_);
    } else {
        const int index = currentNumber_ < 0 ? 0 : currentNumber_;
        if (count == 0 || index >= count) {
            // The reset makes the next call begin at the first number again.
            currentNumber_ = -1;
            return QString();
        }
        number = numberAt(index);
        currentNumber_ = index + 1;
    }
    // An empty number is replaced by the display string, so it is not taken for the end of the
    // walk.
    return number.isEmpty() ? getDisplayString() : number;
}

QVariantMap AdressToken::getReciver()
{
    // A person's record carries the chosen index next to the number, which the constructor from a
    // record checks when reading it back. With nothing chosen the index is -1 and getNumber
    // supplies the number, moving the cursor.
    const QString display = getDisplayString();
    if (person_)
        return smsrecord::personRecipient(person_->uid, display, getNumber(), selectedNumber_);
    return smsrecord::numberRecipient(display, getNumber());
}

QString AdressToken::getEmailAddr() const
{
    if (person_)
        for (const ContactLabelledValue& mail : person_->emails)
            if (!mail.value.isEmpty())
                return mail.value;
    return QStringLiteral("");
}

bool AdressToken::hasMenu() const
{
    return numberCount() > 0;
}

QMenu* AdressToken::menuFor(QWidget* parent)
{
    if (!hasMenu())
        return nullptr;
    // The menu belongs to parent and is deleted with it.
    auto* menu = new QMenu(getDisplayString(), parent);
    for (int index = 0; index < numberCount(); ++index) {
        const QString number = numberAt(index);
        if (number.isEmpty())
            continue;
        QAction* item = menu->addAction(number);
        // The number's own index: empty numbers have no item, so the item's
        // place in the menu may differ from it.
        item->setData(index);
        item->setCheckable(true);
        item->setChecked(index == selectedNumber_);
        // The connection ends with the menu, but it holds a plain pointer to this token, so the
        // token has to outlive the menu.
        QObject::connect(item, &QAction::triggered, menu, [this, item] { selectNumber(item); });
    }
    return menu;
}

void AdressToken::selectNumber(const QAction* item)
{
    if (!item)
        return;
    bool isNumber = false;
    // Data that is no number or lies out of range leaves the earlier choice as it was. Choosing
    // the same item twice changes nothing, so more than one slot may call this for one click.
    const int index = item->data().toInt(&isNumber);
    if (isNumber && index >= 0 && index < numberCount())
        selectedNumber_ = index;
}

bool AdressToken::selectNamedNumber(const QString& number)
{
    if (!person_ || purePhoneNumber(number).isEmpty())
        return false;
    // The first matching number wins; if none matches, the earlier choice stays.
    for (int index = 0; index < numberCount(); ++index) {
        if (ContactStore::numbersMatch(numberAt(index), number)) {
            selectedNumber_ = index;
            return true;
        }
    }
    return false;
}

QString AdressToken::editingLastString(const QString& number) const
{
    // The test is for null and not for empty: null means the walk is over, and passing it on is
    // what ends the loop that lists completions.
    if (!person_ || number.isNull())
        return QString();
    QString name = joined(person_->lastName, person_->firstName);
    if (name.isEmpty())
        name = QStringLiteral(" ");
    // Last name first, for example "Doe Ann  <0171>". Both values go in with a single arg call, so
    // a "%2" inside a name is not taken for a placeholder.
    return QStringLiteral("%1  <%2>").arg(name, number);
}

QString AdressToken::editingFirstString(const QString& number, bool useCompanyName) const
{
    if (!person_ || number.isNull())
        return QString();
    const QString name = joined(person_->firstName, person_->lastName);
    // Without a name the number stands alone as "<0171>", and the company dash is left out too.
    if (name.isEmpty())
        return QStringLiteral("<%1>").arg(number);
    if (useCompanyName)
        return QStringLiteral("- %1  <%2>").arg(name, number);
    return QStringLiteral("%1  <%2>").arg(name, number);
}

QString AdressToken::editingCompanyString(const QString& number) const
{
    if (!person_ || person_->organization.isEmpty())
        return QString();
    // The organization is put before the first-name form with its dash: "Bakery - Ann Doe
    // <0171>".
    const QString first = editingFirstString(number, true);
    return first.isNull() ? QString() : QStringLiteral("%1 %2").arg(person_->organization, first);
}

QString AdressToken::getEditingLastString()
{
    if (!person_)
        return QString();
    return editingLastString(getNumber());
}

QString AdressToken::getEditingFirstString()
{
    if (!person_)
        return QString();
    return editingFirstString(getNumber(), useCompanyName_);
}

QString AdressToken::getEditingCompanyString()
{
    // The organization is tested before getNumber is called, so the cursor does not move for a
    // text that cannot be made.
    if (!person_ || person_->organization.isEmpty())
        return QString();
    useCompanyName_ = true;
    const QString company = editingCompanyString(getNumber());
    useCompanyName_ = false;
    return company;
}

QString AdressToken::getEditingString(const QString& typed)
{
    if (!person_)
        return getEditingLastString();
    const ContactPerson& person = *person_;
    // The form is chosen so that the text begins with what was typed: for Ann Doe, "do" gives "Doe
    // Ann" and "an" gives "Ann Doe". The last name is tested first, then the first name, then the
    // organization. The same typed text picks the same form on each call, so a walk stays in one
    // form.
    if (!typed.isEmpty()) {
        if (person.lastName.startsWith(typed, Qt::CaseInsensitive))
            return getEditingLastString();
        if (person.firstName.startsWith(typed, Qt::CaseInsensitive))
            return getEditingFirstString();
        if (person.organization.startsWith(typed, Qt::CaseInsensitive))
            return getEditingCompanyString();
        return getEditingLastString();
    }
    // With nothing typed, the first filled field in the same order decides the form.
    if (!person.lastName.isEmpty())
        return getEditingLastString();
    if (!person.firstName.isEmpty())
        return getEditingFirstString();
    if (!person.organization.isEmpty())
        return getEditingCompanyString();
    return getEditingLastString();
}

bool AdressToken::matchesDisplayString(const QString& text, bool setSelected)
{
    // Each number is tried once with all three forms; a chosen number does
    // not stop the walk (getNumber would hand it out for ever).
    currentNumber_ = -1;
    if (!person_)
        return false;
    for (int index = 0; index < numberCount(); ++index) {
        QString number = numberAt(index);
        // This is the same replacement getNumber makes, so a completion offered for an empty
        // number is found again.
        if (number.isEmpty())
            number = getDisplayString();
        if (text == editingLastString(number) || text == editingFirstString(number, false)
            || text == editingCompanyString(number)) {
            // The cursor is left behind the match: a hit on number 1 sets it to 2 and, with
            // setSelected, chooses number 1.
            currentNumber_ = index + 1;
            if (setSelected)
                selectedNumber_ = currentNumber_ - 1;
            return true;
        }
    }
    currentNumber_ = -1;
    return false;
}

QString AdressToken::purePhoneNumber(const QString& text)
{
    return ContactStore::purePhoneNumber(text);
}

ContactPersonPtr AdressToken::findByUID(const ContactStore& store, const QString& uid)
{
    if (uid.isEmpty())
        return nullptr;
    // The exact id goes first, so a person whose longer id merely contains this one cannot be
    // returned in place of the right one.
    if (ContactPersonPtr exact = store.personByUid(uid))
        return exact;
    // The fallback goes through all people and takes the first whose id contains the given text,
    // so a short id may fit several and the store's order decides.
    for (const ContactPersonPtr& person : store.people())
        if (person && person->uid.contains(uid, Qt::CaseInsensitive))
            return person;
    return nullptr;
}

ContactPersonPtr AdressToken::findBestPersonForNumber(const ContactStore& store, const QString& number)
{
    if (purePhoneNumber(number).isEmpty())
        return nullptr;
    const ContactNumberMatch match = store.findBestPersonForNumber(number);
    if (!match)
        return nullptr;
    // The person is looked up once more by id; if that finds nobody, for instance because the id
    // is empty, the matched person is returned directly.
    if (ContactPersonPtr again = findByUID(store, match.person->uid))
        return again;
    return match.person;
}

QImage AdressToken::getImageOfPerson(const ContactPerson* person)
{
    if (!person || person->photo.isEmpty())
        return QImage();
    // Data that cannot be decoded as a picture also gives a null image, so callers need just one
    // test.
    return QImage::fromData(person->photo);
}

int tokenCompare(const ContactPerson& a, const ContactPerson& b)
{
    // The result is negative, zero or positive, and capitals count as different from small
    // letters. People with equal last names compare as zero, whatever their first names.
    return a.lastName.compare(b.lastName);
}
