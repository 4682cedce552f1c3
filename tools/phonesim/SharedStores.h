#pragma once

#include "LgMessages.h"
#include "LgPhonebook.h"
#include "PhoneSession.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>

namespace phonesim {

// One phonebook and one message store behind both faces of an LG phone, as
// a real phone keeps them: the application port's phonebook is the 27.007
// "ME" phonebook, and the port's messages are the 27.005 "ME" and "SM"
// storages (SIM messages on the port from place kSimPlaceBase). After one
// face changed, the other is made to show the same entries; what only the
// other face can hold stays where the entry did not change (an LG entry's
// further numbers, e-mails and addresses; a message's read state; the parts
// of a port message, whose later parts are stored at free indices after the
// others). Not thread-safe: the simulator calls it under its lock.
class SharedStores {
public:
    static constexpr int kSimPlaceBase = 1000;

    // The port's stores may have changed: the AT face follows them.
    void portChanged(const LgPhonebook& phonebook, const LgMessages& messages, PhoneSession& session);
    // The AT face may have changed: the port's stores follow it.
    void atChanged(PhoneSession& session, LgPhonebook& phonebook, LgMessages& messages);

    // The entry an LG record body shows to 27.007 at index (its first and
    // last name, its first number), and a body with that name and number:
    // based on body when given (its other fields kept), else a new record.
    static PhonebookEntry atEntryOf(int index, const QByteArray& body);
    static QByteArray bodyWith(const PhonebookEntry& entry, const QByteArray& body = QByteArray());

private:
    struct Part {
        int place = 0;
        int part = 0;
    };
    void remember(const LgPhonebook& phonebook, const LgMessages& messages, PhoneSession& session);

    QMap<int, QByteArray> _portEntries;
    QMap<int, LgMessages::Message> _portMessages;
    QList<PhonebookEntry> _atEntries;
    QList<StoredSms> _atMessages[2]; // "ME", "SM"
    // The later parts of port messages: by storage (0 "ME", 1 "SM") and index.
    QMap<QPair<int, int>, Part> _laterParts;
};

} // namespace phonesim
