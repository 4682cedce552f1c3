/*
 * Keeps two views of one phone's contacts and messages in step: the port's record bodies and
 * multi-part messages, and the AT session's entries and single PDUs. One method carries port
 * changes to the session and another carries AT changes back. Both compare the side that changed
 * with copies taken at the last sync, convert just the stores that differ, and then take new
 * copies. The side named by the call wins, so each change has to be carried over before the other
 * side is edited. The session must already hold the "ME" phonebook and the "ME" and "SM" message
 * stores.
 */
#include "SharedStores.h"

#include <QHash>

#include <algorithm>

namespace phonesim {

namespace {

constexpr quint8 kMobileNumber = 1;
constexpr quint8 kUnusedNumber = 0xFF;
constexpr int kHeadStrings = 5; // first and last name, two e-mails, the first number
// Number types of 27.007: 145 for a number in international form, 129 otherwise.
constexpr int kInternational = 145;
constexpr int kNational = 129;
// The position here is the store number used throughout: 0 is "ME", 1 is "SM".
const QByteArray kStoreNames[2] = {"ME", "SM"};

// The LG message states and the 27.005 ones: received (unread or read),
// stored unsent, stored sent.
constexpr quint8 kLgReceived = 0;
constexpr quint8 kLgSent = 3;
constexpr quint8 kLgUnsent = 4;

// The port has one received state where 27.005 tells unread (0) from read (1), so the earlier AT
// status, or -1 for a new message, decides: read stays read, anything else becomes unread. States
// outside the three known ones show as read.
int atStatusOf(quint8 lgStatus, int before)
{
    switch (lgStatus) {
    case kLgSent:
        return 3;
    case kLgUnsent:
        return 2;
    case kLgReceived:
        return before == 1 ? 1 : 0;
    default:
        return 1;
    }
}

// Example: a port state of 7 shows as read, so it stays 7 while the AT status is 1, but becomes
// kLgSent once that status is 3. A null before means there is no earlier state to keep.
quint8 lgStatusOf(int atStatus, const LgMessages::Message* before)
{
    const quint8 mapped = atStatus == 3 ? kLgSent : atStatus == 2 ? kLgUnsent : kLgReceived;
    // A port state 27.005 has no name for stays while the message does.
    return before && atStatusOf(before->status, atStatus) == atStatus ? before->status : mapped;
}

// Writes UTF-16 with the low byte first and a zero unit at the end: "A" becomes 41 00 00 00, and
// an empty text just the two zero bytes.
void appendString(QByteArray& out, const QString& text)
{
    for (const QChar c : text)
        out.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
    out.append(2, '\0');
}

// The first strings of a record body (each up to its 0x0000 unit) and where
// the body goes on after them.
qsizetype readHead(const QByteArray& body, QString (&strings)[kHeadStrings])
{
    qsizetype at = 0;
    for (QString& text : strings) {
        text.clear();
        // Needs two whole bytes, so an odd last byte is not read as text. A body that ends early
        // leaves the remaining strings empty.
        while (at + 1 < body.size()) {
            const char16_t unit = char16_t(quint8(body[at]) | (quint8(body[at + 1]) << 8));
            at += 2;
            if (unit == 0)
                break;
            text.append(QChar(unit));
        }
    }
    return std::min(at, body.size());
}

// The joined name does not show where the first name ended, which is why bodyWith() compares
// joined names instead of splitting one.
QString nameOf(const QString& first, const QString& last)
{
    return last.isEmpty() ? first : first.isEmpty() ? last : first + QLatin1Char(' ') + last;
}

// The pointer leads into the list and holds only until the list is changed.
StoredSms* findAt(QList<StoredSms>& messages, int index)
{
    for (StoredSms& message : messages)
        if (message.index == index)
            return &message;
    return nullptr;
}

// The port numbers both stores in one range, with "SM" shifted up by kSimPlaceBase. portChanged()
// undoes this, so an "ME" index has to stay below that base.
int placeOf(int store, int index)
{
    return store == 0 ? index : SharedStores::kSimPlaceBase + index;
}

} // namespace

// An empty body gives an empty name and number, so callers must tell a missing record apart
// themselves.
PhonebookEntry SharedStores::atEntryOf(int index, const QByteArray& body)
{
    QString head[kHeadStrings];
    readHead(body, head);
    const QString& number = head[4];
    return {index, number, number.startsWith(QLatin1Char('+')) ? kInternational : kNational, nameOf(head[0], head[1])};
}

// Replaces only name and number; the e-mails and all that follows the head are copied from the old
// body, since an AT entry cannot express them. Type 145 with "123" is stored as "+123", from which
// atEntryOf() derives 145 again.
QByteArray SharedStores::bodyWith(const PhonebookEntry& entry, const QByteArray& body)
{
    QString number = entry.number;
    if (entry.type == kInternational && !number.startsWith(QLatin1Char('+')))
        number.prepend(QLatin1Char('+'));
    QString head[kHeadStrings];
    const qsizetype rest = readHead(body, head);
    QByteArray out;
    // A changed name is the first name as 27.007 gave it.
    if (nameOf(head[0], head[1]) == entry.name) {
        // An unchanged joined name keeps its stored split, so "Ann" and "Lee" stay in separate
        // fields.
        appendString(out, head[0]);
        appendString(out, head[1]);
    } else {
        appendString(out, entry.name);
        appendString(out, QString());
    }
    appendString(out, head[2]);
    appendString(out, head[3]);
    appendString(out, number);
    if (!body.isEmpty())
        return out + body.mid(rest);
    // A new record: four more numbers, the number kinds, groups, ringtone,
    // URL, home address, company, job title, work address, notes, trailer.
    for (int i = 1; i < 5; ++i)
        appendString(out, QString());
    // One kind byte for each of the five numbers, of which only the first is in use.
    out.append(char(kMobileNumber)).append(4, char(kUnusedNumber));
    out.append(2 + 12, '\0');
    for (int i = 0; i < 15; ++i)
        appendString(out, QString());
    return out.append(42, '\0');
}

// Must run after each sync with both sides already updated; otherwise the next call would take the
// change just carried over for a new one.
void SharedStores::remember(const LgPhonebook& phonebook, const LgMessages& messages, PhoneSession& session)
{
    _portEntries = phonebook.entries;
    _portMessages = messages.messages;
    _atEntries = session.phonebook.find("ME")->entries;
    for (int store = 0; store < 2; ++store)
        _atMessages[store] = session.sms.find(kStoreNames[store])->messages;
}

void SharedStores::portChanged(const LgPhonebook& phonebook, const LgMessages& messages, PhoneSession& session)
{
    if (phonebook.entries != _portEntries) {
        PhonebookStorage& book = *session.phonebook.find("ME");
        // Points into book.entries, which is therefore replaced only after the loop.
        QHash<int, const PhonebookEntry*> shown;
        for (const PhonebookEntry& entry : book.entries)
            shown.insert(entry.index, &entry);
        QList<PhonebookEntry> entries;
        for (auto it = phonebook.entries.cbegin(); it != phonebook.entries.cend(); ++it) {
            if (it.key() < 1)
                continue; // no 27.007 index shows it
            const PhonebookEntry* before = shown.value(it.key());
            // Only a record that changed is read again (a write of one of
            // many entries stays cheap).
            if (before && _portEntries.value(it.key()) == it.value()) {
                entries.append(*before);
                continue;
            }
            PhonebookEntry entry = atEntryOf(it.key(), it.value());
            // When something else in the record changed, such as an e-mail, the earlier entry is
            // kept whole, including its type.
            if (before && before->name == entry.name && before->number == entry.number)
                entry = *before;
            entries.append(entry);
        }
        book.entries = entries;
        book.capacity = std::max(book.capacity, int(entries.size()));
    }
    if (messages.messages != _portMessages) {
        // First parts keep their own index and are all placed before any later part, which could
        // otherwise take the index of a message still to come.
        QList<StoredSms> stored[2];
        // Remembers, by store and AT index, which place and part a later part came from, so that
        // atChanged() can join the message again.
        QMap<QPair<int, int>, Part> later;
        for (auto it = messages.messages.cbegin(); it != messages.messages.cend(); ++it) {
            const int store = it.key() >= kSimPlaceBase ? 1 : 0;
            const int index = it.key() - (store ? kSimPlaceBase : 0);
            if (it->parts.isEmpty())
                continue;
            // Looked up in the last synced list, because the port cannot tell whether a received
            // message was read.
            const StoredSms* before = findAt(_atMessages[store], index);
            stored[store].append(
                {index, atStatusOf(it->status, before ? before->status : -1), it->parts.first().toHex().toUpper()});
        }
        for (auto it = messages.messages.cbegin(); it != messages.messages.cend(); ++it) {
            const int store = it.key() >= kSimPlaceBase ? 1 : 0;
            const int index = it.key() - (store ? kSimPlaceBase : 0);
            // The first pass stored an entry for each message that has parts, so the lookup finds
            // one; a message without parts must not reach it.
            const int status = it->parts.isEmpty() ? 0 : findAt(stored[store], index)->status;
            for (int part = 1; part < it->parts.size(); ++part) {
                // One past the highest index in use: with 1 and 4 taken, the second and third
                // parts of message 1 go to 5 and 6.
                int free = 1;
                for (const StoredSms& message : stored[store])
                    free = std::max(free, message.index + 1);
                stored[store].append({free, status, it->parts.at(part).toHex().toUpper()});
                later.insert({store, free}, {it.key(), part});
            }
        }
        for (int store = 0; store < 2; ++store) {
            std::sort(stored[store].begin(), stored[store].end(),
                      [](const StoredSms& a, const StoredSms& b) { return a.index < b.index; });
            SmsStore& target = *session.sms.find(kStoreNames[store]);
            target.messages = stored[store];
            target.capacity = std::max(target.capacity, int(stored[store].size()));
        }
        _laterParts = later;
    }
    remember(phonebook, messages, session);
}

void SharedStores::atChanged(PhoneSession& session, LgPhonebook& phonebook, LgMessages& messages)
{
    const PhonebookStorage& book = *session.phonebook.find("ME");
    if (book.entries != _atEntries) {
        QMap<int, QByteArray> entries;
        // Records below 1 have no AT index, so they are carried over here; rebuilding from the AT
        // entries alone would delete them.
        for (auto it = phonebook.entries.cbegin(); it != phonebook.entries.cend(); ++it)
            if (it.key() < 1)
                entries.insert(it.key(), it.value());
        for (const PhonebookEntry& entry : book.entries) {
            const QByteArray before = phonebook.entries.value(entry.index);
            const PhonebookEntry shown = atEntryOf(entry.index, before);
            // An untouched record keeps its exact bytes. An empty body means a new entry, for
            // which bodyWith() builds a full record.
            const bool same = !before.isEmpty() && shown.name == entry.name && shown.number == entry.number;
            entries.insert(entry.index, same ? before : bodyWith(entry, before));
        }
        phonebook.entries = entries;
    }
    bool messagesChanged = false;
    for (int store = 0; store < 2; ++store)
        messagesChanged = messagesChanged || session.sms.find(kStoreNames[store])->messages != _atMessages[store];
    if (messagesChanged) {
        QMap<int, LgMessages::Message> out;
        QMap<QPair<int, int>, Part> later;
        struct LaterPart {
            Part part;
            int store;
            int index;
            int status;
        };
        QList<LaterPart> parts;
        for (int store = 0; store < 2; ++store) {
            for (const StoredSms& message : session.sms.find(kStoreNames[store])->messages) {
                const QByteArray pdu = QByteArray::fromHex(message.pdu);
                const auto part = _laterParts.constFind({store, message.index});
                // The index alone is not enough: it may have been deleted and used again for
                // another message. Only an unchanged PDU still counts as the later part.
                if (part != _laterParts.cend() && _portMessages.value(part->place).parts.value(part->part) == pdu) {
                    parts.append({*part, store, message.index, message.status});
                    continue;
                }
                const int place = placeOf(store, message.index);
                const auto before = messages.messages.constFind(place);
                out.insert(
                    place,
                    {lgStatusOf(message.status, before == messages.messages.cend() ? nullptr : &*before), {pdu}});
            }
        }
        // Port order, not AT index order, so that parts are appended in their original sequence.
        std::sort(parts.begin(), parts.end(), [](const LaterPart& a, const LaterPart& b) {
            return std::pair(a.part.place, a.part.part) < std::pair(b.part.place, b.part.part);
        });
        for (const LaterPart& laterPart : parts) {
            const QByteArray pdu = _portMessages.value(laterPart.part.place).parts.value(laterPart.part.part);
            if (out.contains(laterPart.part.place)) {
                out[laterPart.part.place].parts.append(pdu);
                // Parts are renumbered as they are joined: if part 1 was deleted, the former part
                // 2 becomes part 1.
                later.insert({laterPart.store, laterPart.index},
                             {laterPart.part.place, int(out[laterPart.part.place].parts.size()) - 1});
            } else {
                // With no message left at its old place, the part becomes a message of its own at
                // its own AT index, and is no longer tracked as a later part.
                out.insert(placeOf(laterPart.store, laterPart.index), {lgStatusOf(laterPart.status, nullptr), {pdu}});
            }
        }
        messages.messages = out;
        _laterParts = later;
    }
    remember(phonebook, messages, session);
}

} // namespace phonesim
