/*
 * Answers the short-message commands of an AT session from the storages in session.sms. Listing,
 * reading and deleting use the store that readStore points to; writing, sending from storage and
 * the copies of sent messages use writeStore. Sending or writing a PDU takes two steps: promptFor
 * notes the command, length and status in SmsState and asks for the prompt, then finishSmsInput
 * checks the typed PDU against them and stores it or records it as sent. A message is found by its
 * own index, not by its position in the list, so deleting one does not renumber the others.
 */
#include "SmsStorage.h"

#include "AtCommand.h"
#include "PhoneProfile.h"
#include "PhoneSession.h"

#include <algorithm>
#include <utility>

namespace phonesim {
namespace {

// 27.005 error numbers, which cmsError puts into the result in place of a plain ERROR.
constexpr int kCmsInvalidIndex = 321;
constexpr int kCmsMemoryFull = 322;
constexpr int kCmsUnknownCentre = 330;
constexpr int kCmsInvalidPdu = 304;
constexpr int kCmsNotAllowed = 302;

AtResult cmsError(int number)
{
    AtResult result = AtResult::error();
    result.cmsError = number;
    return result;
}

// "=a,b" -> {"a", "b"}, quotes removed.
QList<QByteArray> setArguments(const AtCommand& cmd)
{
    QList<QByteArray> fields;
    if (!cmd.args.startsWith('='))
        return fields;
    for (QByteArray field : cmd.args.mid(1).split(','))
        fields.append(field.replace('"', "").trimmed());
    return fields;
}

// A missing, an empty and an unreadable argument all come back as 0 with ok false, so callers must
// look at ok before they use the value.
int intArgument(const AtCommand& cmd, int position, bool* ok)
{
    const QList<QByteArray> fields = setArguments(cmd);
    if (position >= fields.size()) {
        *ok = false;
        return 0;
    }
    return fields.at(position).toInt(ok);
}

// The TPDU's length in octets: the PDU without its service-centre part.
int tpduLength(const QByteArray& hex)
{
    bool ok = false;
    // The first octet counts the centre part without itself, hence the further 1: 60 hex digits
    // starting with "07" are 30 - 7 - 1 = 22 octets. An unreadable or too short PDU gives 0, which
    // promptFor never accepts as a length.
    const int centre = hex.left(2).toInt(&ok, 16);
    return ok ? qMax(0, int(hex.size() / 2) - centre - 1) : 0;
}

QByteArray usage(const SmsStore& store)
{
    return QByteArray::number(store.messages.size()) + ',' + QByteArray::number(store.capacity);
}

AtResult messageFormat(PhoneSession& session, const AtCommand& cmd)
{
    if (cmd.isTest())
        return AtResult::okay({"+CMGF: (0,1)"});
    if (cmd.isQuery())
        return AtResult::okay({"+CMGF: " + QByteArray::number(session.sms.messageFormat)});
    bool ok = false;
    const int mode = intArgument(cmd, 0, &ok);
    if (!ok || (mode != 0 && mode != 1))
        return AtResult::error();
    // Mode 1 is remembered and reported, but +CMGL, +CMGS and +CMGW answer ERROR until the mode is
    // 0 again.
    session.sms.messageFormat = mode;
    return AtResult::okay();
}

AtResult preferredStorage(PhoneSession& session, const AtCommand& cmd)
{
    SmsState& sms = session.sms;
    if (cmd.isTest())
        return AtResult::okay({sms.storageLists});
    if (cmd.isQuery()) {
        const SmsStore& r = sms.stores.at(sms.readStore);
        const SmsStore& w = sms.stores.at(sms.writeStore);
        const SmsStore& m = sms.stores.at(sms.receiveStore);
        return AtResult::okay({"+CPMS: \"" + r.name + "\"," + usage(r) + ",\"" + w.name + "\"," + usage(w) + ",\""
                               + m.name + "\"," + usage(m)});
    }
    const QList<QByteArray> names = setArguments(cmd);
    if (names.isEmpty() || names.size() > 3)
        return AtResult::error();
    // In the order of the command's arguments, so the first name sets the first slot and so on.
    int* slots[] = {&sms.readStore, &sms.writeStore, &sms.receiveStore};
    // The names are all looked up before a slot changes, so an unknown second name leaves the
    // three storages as they were.
    QList<int> chosen;
    for (const QByteArray& name : names) {
        const qsizetype found = std::find_if(sms.stores.cbegin(), sms.stores.cend(),
                                             [&](const SmsStore& s) { return s.name == name; })
                                - sms.stores.cbegin();
        if (found >= sms.stores.size())
            return cmsError(kCmsNotAllowed);
        chosen.append(int(found));
    }
    QByteArray answer = "+CPMS: ";
    // Slots without a name keep their storage: a single name changes only the one for reading and
    // deleting.
    for (qsizetype i = 0; i < chosen.size(); ++i)
        *slots[i] = chosen.at(i);
    // The answer covers all three slots, also those not named. Choosing "ME" on fresh stores gives
    // "+CPMS: 0,100,0,20,0,20"; the last comma is cut off.
    for (int* slot : slots)
        answer += usage(sms.stores.at(*slot)) + ',';
    answer.chop(1);
    return AtResult::okay({answer});
}

AtResult listMessages(PhoneSession& session, const AtCommand& cmd)
{
    if (cmd.isTest())
        return AtResult::okay({"+CMGL: (0-4)"});
    bool ok = false;
    // The bare command lists the unread messages (0). ok stays false in that case, which is why
    // the check below looks at the arguments first.
    const int status = cmd.args.isEmpty() ? 0 : intArgument(cmd, 0, &ok);
    if ((!cmd.args.isEmpty() && !ok) || status < 0 || status > 4 || session.sms.messageFormat != 0)
        return AtResult::error();
    QList<QByteArray> lines;
    for (StoredSms& message : session.sms.stores[session.sms.readStore].messages) {
        if (status != 4 && message.status != status)
            continue;
        lines.append("+CMGL: " + QByteArray::number(message.index) + ',' + QByteArray::number(message.status) + ",,"
                     + QByteArray::number(tpduLength(message.pdu)));
        lines.append(message.pdu);
        // Listing a message marks it read, but only after its line was built: this answer still
        // shows 0, and a second listing of unread messages leaves it out.
        if (message.status == 0)
            message.status = 1;
    }
    return AtResult::okay(lines);
}

// Returns a pointer into the store's list, valid until messages are added or removed, or null.
// SmsState::store also uses it to look for a free index.
StoredSms* findMessage(SmsStore& store, int index)
{
    for (StoredSms& message : store.messages)
        if (message.index == index)
            return &message;
    return nullptr;
}

AtResult readMessage(PhoneSession& session, const AtCommand& cmd)
{
    if (cmd.isTest())
        return AtResult::okay();
    // With 2 the phone answers two reads and is silent from the third on. The count goes down
    // before the index is looked at, so a read of a missing message uses one up too; -1 passes
    // both checks unchanged.
    if (session.sms.answeredReads == 0)
        return AtResult::silence();
    if (session.sms.answeredReads > 0)
        --session.sms.answeredReads;
    bool ok = false;
    const int index = intArgument(cmd, 0, &ok);
    StoredSms* message = ok ? findMessage(session.sms.stores[session.sms.readStore], index) : nullptr;
    if (!message)
        return cmsError(kCmsInvalidIndex);
    // Built before the status changes, so the first read of a message still reports it as unread.
    const QByteArray header =
        "+CMGR: " + QByteArray::number(message->status) + ",," + QByteArray::number(tpduLength(message->pdu));
    if (message->status == 0)
        message->status = 1;
    return AtResult::okay({header, message->pdu});
}

AtResult promptFor(PhoneSession& session, const AtCommand& cmd, SmsState::Input input)
{
    if (cmd.isTest())
        return AtResult::okay();
    bool ok = false;
    const int length = intArgument(cmd, 0, &ok);
    // The length is in octets and the limit in hex digits, two to an octet, so at most 200 is
    // accepted.
    if (!ok || length <= 0 || length > SmsState::kMaxPduHexLength / 2 || session.sms.messageFormat != 0)
        return AtResult::error();
    // Without a readable second argument the message counts as stored unsent (2). Only finishing a
    // +CMGW uses this status.
    bool statusGiven = false;
    const int status = intArgument(cmd, 1, &statusGiven);
    session.sms.input = input;
    session.sms.inputLength = length;
    session.sms.inputStatus = statusGiven ? status : 2;
    AtResult result = AtResult::okay();
    // The result is marked to bring up the prompt; the command's outcome follows from
    // finishSmsInput.
    result.prompt = true;
    return result;
}

AtResult sendFromStorage(PhoneSession& session, const AtCommand& cmd)
{
    bool ok = false;
    const int index = intArgument(cmd, 0, &ok);
    // Looks in the write storage, so an index seen in a listing fits only while both slots point
    // to the same store.
    StoredSms* message = ok ? findMessage(session.sms.stores[session.sms.writeStore], index) : nullptr;
    if (!message)
        return cmsError(kCmsInvalidIndex);
    // Refused before anything changes: the message keeps its status and no reference number is
    // used up.
    if (session.sms.rejectSend)
        return cmsError(kCmsUnknownCentre);
    session.sms.sentPdus.append(message->pdu);
    message->status = 3;
    const int reference = session.sms.nextReference;
    // The message reference is one octet, so 0 follows 255.
    session.sms.nextReference = (reference + 1) % 256;
    return AtResult::okay({"+CMSS: " + QByteArray::number(reference)});
}

AtResult deleteMessage(PhoneSession& session, const AtCommand& cmd)
{
    if (cmd.isTest())
        return AtResult::okay({"+CMGD: (1-255),(0-4)"});
    bool ok = false;
    const int index = intArgument(cmd, 0, &ok);
    QList<StoredSms>& messages = session.sms.stores[session.sms.readStore].messages;
    // The remaining messages keep their indexes. After 2 is deleted from 1, 2, 3, the next message
    // stored there gets 2.
    const qsizetype removed =
        ok ? messages.removeIf([index](const StoredSms& message) { return message.index == index; }) : 0;
    return removed ? AtResult::okay() : cmsError(kCmsInvalidIndex);
}

AtResult serviceCentre(PhoneSession& session, const AtCommand& cmd)
{
    if (cmd.isQuery())
        return AtResult::okay({"+CSCA: " + session.sms.serviceCentre});
    if (cmd.isTest())
        return AtResult::okay();
    if (!cmd.args.startsWith('=') || cmd.args.size() < 2)
        return AtResult::error();
    // Kept as typed, with quotes and number type, so the query gives back the same text.
    session.sms.serviceCentre = cmd.args.mid(1);
    return AtResult::okay();
}

AtResult subscriberIdentity(PhoneSession& session, const AtCommand& cmd)
{
    if (!cmd.args.isEmpty())
        return cmd.isTest() ? AtResult::okay() : AtResult::error();
    return AtResult::okay({session.sms.imsi});
}

} // namespace

SmsStore* SmsState::find(const QByteArray& name)
{
    for (SmsStore& s : stores)
        if (s.name == name)
            return &s;
    return nullptr;
}

int SmsState::store(const QByteArray& storeName, int status, const QByteArray& pdu)
{
    SmsStore* target = find(storeName);
    if (!target || target->messages.size() >= target->capacity)
        return -1;
    // The search cannot pass the capacity: n messages leave a gap at n + 1 or below, and n is less
    // than the capacity here.
    int index = 1;
    while (findMessage(*target, index))
        ++index;
    target->messages.append({index, status, pdu});
    // A message that fills a gap was appended at the end; sorting brings it to its place, so
    // listings run by index.
    std::sort(target->messages.begin(), target->messages.end(),
              [](const StoredSms& a, const StoredSms& b) { return a.index < b.index; });
    return index;
}

int SmsState::fillInbox(const QByteArray& storeName, int count)
{
    SmsStore* target = find(storeName);
    if (!target || count <= 0)
        return 0;
    // Room is made first, as store refuses when full: 5 messages in a store of 20 and 30 more
    // raise it to 35. A capacity that is already enough stays.
    target->capacity = std::max(target->capacity, int(target->messages.size()) + count);
    // A fixed start time makes the PDUs the same on every run. Message 1 is sent at 08:00 and
    // message 61 at 09:00.
    const QDateTime first(QDate(2026, 11, 2), QTime(8, 0), Qt::UTC);
    int stored = 0;
    for (int n = 1; n <= count; ++n) {
        const QByteArray sender = "4917" + QByteArray::number(20000000 + n);
        const QByteArray text = "Message " + QByteArray::number(n) + " of " + QByteArray::number(count);
        stored += store(storeName, 1, deliverPdu(sender, first.addSecs(60 * (n - 1)), text)) > 0 ? 1 : 0;
    }
    return stored;
}

QByteArray SmsState::deliverPdu(const QByteArray& senderDigits, const QDateTime& sentUtc, const QByteArray& text)
{
    // Digits in swapped semi-octets, an odd count padded with F.
    const auto semiOctets = [](QByteArray digits) {
        // "123" becomes "123F" and then "21F3".
        if (digits.size() % 2)
            digits.append('F');
        for (qsizetype i = 0; i + 1 < digits.size(); i += 2)
            std::swap(digits[i], digits[i + 1]);
        return digits;
    };
    QByteArray pdu = "07919471010670F0"; // the service centre +491710760000
    pdu += "04";                         // SMS-DELIVER, no more messages
    // The length counts digits, not octets, and leaves out the padding: 12 digits give "0C",
    // followed by 6 octets. "91" marks an international number.
    pdu += QByteArray::number(senderDigits.size(), 16).rightJustified(2, '0').toUpper() + "91"
        + semiOctets(senderDigits);
    pdu += "0000"; // protocol identifier, GSM 7-bit
    const QByteArray stamp = sentUtc.toUTC().toString(QStringLiteral("yyMMddHHmmss")).toLatin1();
    // The closing "00" is the time zone octet for UTC, which is why the time is converted first. 2
    // November 2026, 08:00:00 becomes "621120800000".
    pdu += semiOctets(stamp) + "00";
    QByteArray packed;
    // Each 7-bit character is placed above the bits still held, and full octets leave from the low
    // end. "AB" (41 and 42 hex) makes 2141 hex, which goes out as 41 and then 21. At most 14 bits
    // are held, so 32 are plenty.
    quint32 bits = 0;
    int held = 0;
    for (const char c : text) {
        bits |= quint32(c & 0x7F) << held;
        held += 7;
        for (; held >= 8; held -= 8, bits >>= 8)
            packed.append(char(bits & 0xFF));
    }
    if (held > 0)
        packed.append(char(bits & 0xFF));
    // The length octet counts characters, not packed octets; the two differ from eight characters
    // on, which fit into seven octets.
    pdu += QByteArray::number(text.size(), 16).rightJustified(2, '0').toUpper() + packed.toHex().toUpper();
    return pdu;
}

AtResult finishSmsInput(PhoneSession& session, const QByteArray& hex)
{
    SmsState& sms = session.sms;
    // The pending input is cleared before the checks, so a refused PDU ends it as well and needs a
    // new command.
    const SmsState::Input input = std::exchange(sms.input, SmsState::Input::None);
    // Hex digits are accepted in either case and kept in upper case.
    const QByteArray pdu = hex.trimmed().toUpper();
    bool hexOk = !pdu.isEmpty() && pdu.size() % 2 == 0;
    for (const char c : pdu)
        hexOk = hexOk && ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'));
    // The length announced with the command leaves out the service-centre part, so it is compared
    // with tpduLength and not with the whole PDU.
    if (!hexOk || tpduLength(pdu) != sms.inputLength)
        return cmsError(kCmsInvalidPdu);
    if (input == SmsState::Input::Write) {
        const int index = sms.store(sms.stores.at(sms.writeStore).name, sms.inputStatus, pdu);
        return index < 0 ? cmsError(kCmsMemoryFull) : AtResult::okay({"+CMGW: " + QByteArray::number(index)});
    }
    if (sms.rejectSend)
        return cmsError(kCmsUnknownCentre);
    sms.sentPdus.append(pdu);
    // The result is ignored on purpose of the rule in SmsState: a full storage loses the copy but
    // does not fail the sending.
    if (sms.keepSentCopies)
        sms.store(sms.stores.at(sms.writeStore).name, 3, pdu);
    const int reference = sms.nextReference;
    sms.nextReference = (reference + 1) % 256;
    return AtResult::okay({"+CMGS: " + QByteArray::number(reference)});
}

void installSmsHandlers(PhoneProfile& profile)
{
    // Keeping sent copies is off by default in SmsState, so a session gets it only through this
    // setup.
    profile.addSessionSetup([](PhoneSession& s) { s.sms.keepSentCopies = true; });
    profile.setHandler("+CMGF", messageFormat);
    profile.setHandler("+CPMS", preferredStorage);
    profile.setHandler("+CMGL", listMessages);
    profile.setHandler("+CMGR", readMessage);
    // Sending and writing share promptFor; the Input value given here decides what finishSmsInput
    // later does with the PDU.
    profile.setHandler("+CMGS", [](PhoneSession& s, const AtCommand& c) { return promptFor(s, c, SmsState::Input::Send); });
    profile.setHandler("+CMGW", [](PhoneSession& s, const AtCommand& c) { return promptFor(s, c, SmsState::Input::Write); });
    profile.setHandler("+CMSS", sendFromStorage);
    profile.setHandler("+CMGD", deleteMessage);
    profile.setHandler("+CSCA", serviceCentre);
    profile.setHandler("+CIMI", subscriberIdentity);
}

} // namespace phonesim
