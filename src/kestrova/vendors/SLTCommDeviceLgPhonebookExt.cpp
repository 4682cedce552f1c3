/*
 * Reads, writes, updates and deletes phonebook entries over the phone's application port, with
 * each answer routed by stage name to a handler registered in the constructor. Preparing comes
 * before reading, because it stores the entry count in _maxEntry that the reading checks itself
 * against. Reading is a chain in which each whole entry triggers the request for the next, while
 * _tempBuffer joins split entries and _tempMutableDict collects contacts by slot. A listing that
 * may be incomplete or ambiguous is failed as a whole. Closing ends the exchange with two frames,
 * as preparing starts it with three.
 */
#include "kestrova/vendors/SLTCommDeviceLgPhonebookExt.h"

#include "kestrova/core/CoreConstants.h"
#include "kestrova/core/KitLog.h"
#include "kestrova/core/organizerKitAsync.h"
#include "kestrova/vendors/LgFrames.h"
#include "kestrova/vendors/LgNames.h"
#include "kestrova/vendors/LgPhonebookRecord.h"
#include "kestrova/vendors/SLTCommDeviceLgSmsExt.h"

#include <QStringList>

using namespace kestrova::core;
using namespace kestrova::lg;
using kestrova::kitLogWith;

namespace {
// A read answer of this size or less carries no entry and ends the listing.
constexpr qsizetype kEndOfEntries = 12;
constexpr qsizetype kItemCountLength = 12;
// The length of a write answer tells its meaning: 15 bytes bring a new slot number, 11 bytes just
// confirm.
constexpr qsizetype kNewSlotAnswer = 15;
constexpr qsizetype kStoredAnswer = 11;
constexpr qsizetype kUpdateHeader = 16;
constexpr qsizetype kRecordPrefix = 4;
// Bound on the entries, and total for the progress, when the phone stated no count.
constexpr int kUnknownCountMax = 10000;

QString signalOf(const QVariantMap& result)
{
    return result.value(key(kSLTCommDeviceCommandCallbackSignal)).toString();
}

// Four bytes: the slot with its low byte first, a zero and the model byte. Slot 300 starts with 2C
// 01 00.
QByteArray slotBytes(int slot, quint8 model)
{
    QByteArray bytes;
    bytes.append(char(slot & 0xFF)).append(char((slot >> 8) & 0xFF)).append('\0').append(char(model));
    return bytes;
}
} // namespace

SLTCommDeviceLgPhonebookExt::SLTCommDeviceLgPhonebookExt(SLTCommDevice& engine)
    : _engine(engine)
{
    // The callbacks keep a bare pointer to this object, so it has to outlive their use by the
    // engine.
    const auto on = [this](const char* name, void (SLTCommDeviceLgPhonebookExt::*method)(const QVariantMap&)) {
        _engine.registerCommandCallback(QLatin1String(name), [this, method](const QVariantMap& r) { (this->*method)(r); });
    };
    on(kPhonebookPrepareStage, &SLTCommDeviceLgPhonebookExt::prepareStage2);
    on(kPhonebookReadStage, &SLTCommDeviceLgPhonebookExt::readStage2);
    on(kPhonebookWriteStage, &SLTCommDeviceLgPhonebookExt::writeStage2);
    // Update and delete share one handler, since both are confirmed by an answer of the same
    // length; the lambdas supply that length.
    _engine.registerCommandCallback(QLatin1String(kPhonebookUpdateStage),
                                    [this](const QVariantMap& r) { answerLengthStage2(r, kStoredAnswer); });
    _engine.registerCommandCallback(QLatin1String(kPhonebookDeleteStage),
                                    [this](const QVariantMap& r) { answerLengthStage2(r, kStoredAnswer); });
    on(kPhonebookCloseStage, &SLTCommDeviceLgPhonebookExt::closeStage2);
}

SLTCommDeviceLgSmsExt& SLTCommDeviceLgPhonebookExt::port()
{
    return _engine.extension<SLTCommDeviceLgSmsExt>();
}

// Reports a failure by taking the result entry out, which the stage reads as "no result". The copy
// leaves the handler's own dictionary untouched.
void SLTCommDeviceLgPhonebookExt::fail(QVariantMap result)
{
    result.remove(key(kSLTCommDeviceCommandQueueCommandResult));
    _engine.returnResultforCommandRequest(std::move(result));
}

// --- Preparing --------------------------------------------------------------

void SLTCommDeviceLgPhonebookExt::lgViewtyPreparePhonebookReading(const SLTInvocationPtr& stage)
{
    SLTCommDeviceLgSmsExt& lg = port();
    // The package counts are drawn in the order in which the frames are sent. All three are queued
    // at once and share a handler, which tells them apart by signal.
    const QByteArray count = frame(kPhonebookService, kPhonebookItemCount, lg.nextPackageCount());
    const QByteArray prepare = frame(kPhonebookService, kPhonebookPrepare, lg.nextPackageCount());
    const QByteArray prepared = frame(kPhonebookService, kPhonebookPrepared, lg.nextPackageCount());
    _engine.addCommands({lg.makeFrameCommand(stage, kPhonebookPrepareStage, kItemCountSignal, count),
                         lg.makeFrameCommand(stage, kPhonebookPrepareStage, kPrepareSignal, prepare),
                         lg.makeFrameCommand(stage, kPhonebookPrepareStage,
                                             kSLTCommDeviceLgViewtyPhonebookReadingPrepared, prepared)});
}

// Three answers arrive here, but on success the stage hears of the last one alone. A failure of
// any of them is passed on as it comes.
void SLTCommDeviceLgPhonebookExt::prepareStage2(const QVariantMap& result)
{
    if (!SLTCommDeviceLgSmsExt::hasResult(result)) {
        _engine.returnResultforCommandRequest(result);
        return;
    }
    const QString signal = signalOf(result);
    if (signal == QLatin1String(kItemCountSignal)) {
        const QByteArray reply = SLTCommDeviceLgSmsExt::unescapedReply(result);
        // The count is in bytes 10 and 11, low byte first: 2C 01 gives 44 + 256 = 300. An answer
        // too short for it gives 0, which the reading treats as "count unknown", not as an empty
        // phonebook.
        _maxEntry = reply.size() < kItemCountLength ? 0 : quint8(reply[10]) + 256 * quint8(reply[11]);
        return;
    }
    if (signal == QLatin1String(kSLTCommDeviceLgViewtyPhonebookReadingPrepared))
        _engine.returnOkResultforCommandRequest(result);
}

// --- Reading ----------------------------------------------------------------

void SLTCommDeviceLgPhonebookExt::lgViewtyReadPhonebookEntries(const SLTInvocationPtr& stage)
{
    // What an earlier reading left behind is dropped, as a failed or aborted one may end with
    // entries collected. _maxEntry stays, since it comes from the preparation.
    _tempMutableDict.clear();
    _tempBuffer.clear();
    _entriesRead = 0;
    _unreadableSlots.clear();
    // An abort asked for during an earlier reading would otherwise end this one at its first
    // answer.
    port().setDoAbort(false);
    SLTCommDeviceLgSmsExt& lg = port();
    _engine.addCommand(lg.makeFrameCommand(stage, kPhonebookReadStage, kSLTCommDeviceLgViewtyPhonebookEntryRead,
                                           frame(kPhonebookService, kPhonebookReadFirst, lg.nextPackageCount())));
}

// Takes one answer of the read chain. The steps run in a fixed order: abort, failure, end of
// listing, joining of parts, count check, decoding, and then the request for the next entry. Each
// early return leaves without queueing a request, which ends the chain, except where a further
// part is awaited.
void SLTCommDeviceLgPhonebookExt::readStage2(const QVariantMap& result)
{
    if (_maxEntry == 0)
        _engine.returnProgressforCommandRequest(result, 1, kUnknownCountMax);
    else
        _engine.returnProgressforCommandRequest(result, int(_tempMutableDict.size()), _maxEntry);

    // The aborted step is delivered as a successful result with its own signal, so the stage can
    // tell it from a failure. A half-joined entry is discarded with it.
    if (port().doAbort()) {
        QVariantMap aborted = result;
        aborted.remove(key(kSLTCommDeviceCommandQueueCommandRawResult));
        aborted.insert(key(kSLTCommDeviceCommandQueueCommandResult), QLatin1String(kAbortedStep));
        aborted.insert(key(kSLTCommDeviceCommandCallbackSignal), QLatin1String(kAbortedStep));
        _tempBuffer.clear();
        _engine.returnOkResultforCommandRequest(aborted);
        return;
    }
    if (!SLTCommDeviceLgSmsExt::hasResult(result)) {
        _engine.returnResultforCommandRequest(result);
        return;
    }
    if (signalOf(result) != QLatin1String(kSLTCommDeviceLgViewtyPhonebookEntryRead))
        return;

    const QByteArray reply = SLTCommDeviceLgSmsExt::unescapedReply(result);
    // Tested before any joining, so a short answer ends the listing even while an entry is
    // incomplete; that entry is dropped and not counted.
    if (reply.size() <= kEndOfEntries) {
        if (!_tempBuffer.isEmpty()) {
            kitLogWith([&] {
                return QStringLiteral("LG phonebook: entry of %1 bytes left unfinished").arg(_tempBuffer.size());
            });
            _tempBuffer.clear();
        }
        // A listing that ends short of the count the phone stated is a failed
        // read: the entries it never sent would be taken for deleted.
        if (_maxEntry != 0 && _entriesRead < _maxEntry) {
            kitLogWith([&] {
                return QStringLiteral("LG phonebook: the listing ended after %1 of the %2 entries the phone stated; "
                                      "read failed")
                    .arg(_entriesRead)
                    .arg(_maxEntry);
            });
            _tempMutableDict.clear();
            fail(result);
            return;
        }
        // The stage gets the whole map, keyed by slot, under a signal different from the one for
        // single entries.
        QVariantMap done = result;
        done.insert(key(kSLTCommDeviceCommandQueueCommandResult), _tempMutableDict);
        done.insert(key(kSLTCommDeviceCommandCallbackSignal), QLatin1String(kSLTCommDeviceLgViewtyPhonebookEntriesRead));
        _engine.returnOkResultforCommandRequest(done);
        return;
    }

    QByteArray data;
    if (!_tempBuffer.isEmpty()) {
        // The parts of one entry: each part's 7E and the next part's FF go.
        data = _tempBuffer.chopped(1) + reply.mid(1);
    } else {
        data = reply;
        // Taken from the first part alone and kept for the later ones. The two extra bytes lie
        // outside the declared length: a declared 300 means 302 bytes in all. A first part of 200
        // and a second of 104 bytes join as 199 + 103 = 302.
        _expectedLength = replyDeclaredLength(reply) + 2;
    }
    if (data.size() < _expectedLength) {
        _tempBuffer = data;
        // The rest of the entry needs no request of its own: this command has the same stage and
        // signal but empty data, so that the next part arrives at this handler again.
        QVariantMap wait = port().makeFrameCommand(result.value(key(kSLTCommDeviceCommandInfo)).value<SLTInvocationPtr>(),
                                                   kPhonebookReadStage, kSLTCommDeviceLgViewtyPhonebookEntryRead,
                                                   QByteArray());
        wait.insert(key(kSLTStateMachineHexCommandData), QByteArray());
        _engine.addCommand(wait);
        return;
    }
    // Emptied before decoding, or the next entry would be appended to this one.
    _tempBuffer.clear();
    // A phone that keeps sending entries past the count it stated (or past
    // the cap where it stated none) ends the read: a partial phonebook must
    // not look whole.
    const int bound = _maxEntry == 0 ? kUnknownCountMax : _maxEntry;
    // Counts whole entries, not parts. The map's size would not do for this: two readable entries
    // of one slot leave a single item there. With a stated count of 3, the fourth entry fails the
    // read.
    if (++_entriesRead > bound) {
        kitLogWith([&] {
            return QStringLiteral("LG phonebook: the phone sent more than %1 entries; read stopped").arg(bound);
        });
        _tempMutableDict.clear();
        fail(result);
        return;
    }
    QString error;
    // Stays empty when the entry is longer than stated or does not decode; the error text then
    // says why, and the slot alone is looked for.
    std::optional<QVariantMap> contact;
    if (data.size() > _expectedLength)
        error = QStringLiteral("%1 bytes where %2 were stated").arg(data.size()).arg(_expectedLength);
    else
        contact = lgExtractAddressData(data, &error);
    // An entry that did not decode may name a slot that is not its own (its
    // slot field damaged with the rest): met with another entry of the same
    // slot, either would stand for the other, and the one whose slot it took
    // would be taken for deleted. The listing cannot tell what the phone holds.
    const auto sharedSlot = [&](const QString& slot, bool unreadable) {
        // Two readable entries of one slot are no conflict, and the later one replaces the
        // earlier. As soon as either is unreadable the read fails. The caller must return on true,
        // because the failure has been reported by then.
        if (!_tempMutableDict.contains(slot) || (!unreadable && !_unreadableSlots.contains(slot)))
            return false;
        kitLogWith([&] {
            return QStringLiteral("LG phonebook: an entry that could not be read names slot %1, which another entry "
                                  "names too; read failed")
                .arg(slot);
        });
        _tempMutableDict.clear();
        fail(result);
        return true;
    };
    if (contact) {
        // The slot is taken out of the contact because it becomes the key of the map.
        const QString slot = contact->take(QStringLiteral("slot")).toString();
        if (sharedSlot(slot, false))
            return;
        _tempMutableDict.insert(slot, *contact);
        // A second report for the same answer, now with this entry included; the one at the top
        // was sent before it was stored.
        if (_maxEntry != 0)
            _engine.returnProgressforCommandRequest(result, int(_tempMutableDict.size()), _maxEntry);
    } else if (const std::optional<int> slot = lgEntrySlot(data)) {
        // The entry is on the phone, only its fields are unreadable: it is
        // kept in the listing as such, so that nobody takes it for deleted.
        kitLogWith([&] {
            return QStringLiteral("LG phonebook: entry %1 (%2 bytes) could not be read: %3")
                .arg(*slot)
                .arg(data.size())
                .arg(error);
        });
        if (sharedSlot(QString::number(*slot), true))
            return;
        // Remembered apart from the map, so that a later readable entry with the same slot is
        // recognised as a conflict.
        _unreadableSlots.insert(QString::number(*slot));
        _tempMutableDict.insert(QString::number(*slot), QVariantMap{{QLatin1String(kestrova::kit::kUnreadableEntryKey), error}});
    } else {
        // Without its slot the entry stands for no known one: the listing
        // cannot tell what the phone holds.
        kitLogWith([&] {
            return QStringLiteral("LG phonebook: an entry of %1 bytes names no slot; read failed").arg(data.size());
        });
        _tempMutableDict.clear();
        fail(result);
        return;
    }
    // Reached after a readable entry and after an unreadable one with a known slot alike: one
    // damaged entry does not stop the listing.
    readNext(result);
}

// Asks for the entry after the current one. No slot is sent, so the phone keeps the position; the
// stage is carried over from the answer.
void SLTCommDeviceLgPhonebookExt::readNext(const QVariantMap& result)
{
    SLTCommDeviceLgSmsExt& lg = port();
    _engine.addCommand(lg.makeFrameCommand(result.value(key(kSLTCommDeviceCommandInfo)).value<SLTInvocationPtr>(),
                                           kPhonebookReadStage, kSLTCommDeviceLgViewtyPhonebookEntryRead,
                                           frame(kPhonebookService, kPhonebookReadNext, lg.nextPackageCount())));
}

// --- Writing ----------------------------------------------------------------

QByteArray SLTCommDeviceLgPhonebookExt::record(const QVariantMap& contact)
{
    QStringList dropped;
    // Fields the record has no room for come back in the list of dropped names and are logged; the
    // entry is written without them.
    const QByteArray bytes = lgViewtyPhonebookCreateRawDataForDict(contact, port().nextPackageCount2(), &dropped);
    if (!dropped.isEmpty())
        kitLogWith([&] {
            return QStringLiteral("LG phonebook: the phone keeps five numbers and two e-mail addresses; left out: %1")
                .arg(dropped.join(QLatin1String(", ")));
        });
    return bytes;
}

QByteArray SLTCommDeviceLgPhonebookExt::writeFrame(const QVariantMap& contact)
{
    // Drawn in a statement of its own: record() draws a number as well, and C++ leaves the order
    // of evaluating call arguments open.
    const quint8 sequence = port().nextPackageCount();
    return quoteFFValuesInData(frame(kPhonebookService, kPhonebookWrite, sequence, record(contact)));
}

// An update names the slot twice in front of the record, which gives up its own first four bytes
// for that.
QByteArray SLTCommDeviceLgPhonebookExt::updateFrame(const QVariantMap& contact, int slot)
{
    const quint8 sequence = port().nextPackageCount();
    const quint8 model = modelByte(_engine.family(), ModelKind::Phonebook);
    const QByteArray body = record(contact).mid(kRecordPrefix);
    QByteArray bytes = frame(kPhonebookService, kPhonebookUpdate, sequence,
                             slotBytes(slot, model) + slotBytes(slot, model) + body);
    const qsizetype length = bytes.size();
    // Two bytes near the end are set to 0x80, unless the length is a multiple of 256: in a frame
    // of 300 bytes they are 287 and 292, while one of 512 is left alone. The lower limit of 29
    // keeps both at index 16 or above, behind the header.
    if ((length & 0xFF) != 0 && length >= kUpdateHeader + 13) {
        bytes[length - 13] = char(0x80);
        bytes[length - 8] = char(0x80);
    }
    // Quoting comes last, because the positions above are counted in the unquoted frame.
    return quoteFFValuesInData(bytes);
}

void SLTCommDeviceLgPhonebookExt::lgViewtyWritePhonebookEntry(const QVariantMap& contact, const SLTInvocationPtr& stage)
{
    QVariantMap command = port().makeFrameCommand(stage, kPhonebookWriteStage,
                                                  kSLTCommDeviceLgViewtyPhonebookNewEntryWritten, QByteArray(),
                                                  kStateSendEntryFrame);
    // writeFrame() has already quoted the frame, so it is set as command data directly instead of
    // being passed to makeFrameCommand().
    command.insert(key(kSLTStateMachineHexCommandData), writeFrame(contact));
    _engine.addCommand(command);
}

void SLTCommDeviceLgPhonebookExt::lgViewtyUpdatePhonebookEntry(const QVariantMap& contact, int slot,
                                                               const SLTInvocationPtr& stage)
{
    QVariantMap command = port().makeFrameCommand(stage, kPhonebookUpdateStage,
                                                  kSLTCommDeviceLgViewtyPhonebookEntryUpdated, QByteArray());
    // As for a new entry, the finished frame goes in directly; the slot is part of it.
    command.insert(key(kSLTStateMachineHexCommandData), updateFrame(contact, slot));
    _engine.addCommand(command);
}

void SLTCommDeviceLgPhonebookExt::lgViewtyDeletePhonebookEntry(int slot, const SLTInvocationPtr& stage)
{
    SLTCommDeviceLgSmsExt& lg = port();
    const quint8 model = modelByte(_engine.family(), ModelKind::Phonebook);
    // The slot appears once here, unlike in an update, and no record follows.
    _engine.addCommand(lg.makeFrameCommand(stage, kPhonebookDeleteStage, kSLTCommDeviceLgViewtyPhonebookEntryDeleted,
                                           frame(kPhonebookService, kPhonebookDelete, lg.nextPackageCount(),
                                                 slotBytes(slot, model))));
}

// Turns the length of the answer into a result. With 15 bytes it is the new slot as decimal text,
// so 2C 01 at byte 10 gives "300"; with 11 bytes it is the word "updated". Any other length fails.
void SLTCommDeviceLgPhonebookExt::writeStage2(const QVariantMap& result)
{
    if (!SLTCommDeviceLgSmsExt::hasResult(result)) {
        _engine.returnResultforCommandRequest(result);
        return;
    }
    const QByteArray reply = SLTCommDeviceLgSmsExt::unescapedReply(result);
    QVariantMap answer = result;
    if (reply.size() == kNewSlotAnswer)
        answer.insert(key(kSLTCommDeviceCommandQueueCommandResult), QString::asprintf("%i", readLe16(reply, 10)));
    else if (reply.size() == kStoredAnswer)
        answer.insert(key(kSLTCommDeviceCommandQueueCommandResult), QStringLiteral("updated"));
    else {
        kitLogWith([&] { return QStringLiteral("LG phonebook: write answered with %1 bytes").arg(reply.size()); });
        fail(answer);
        return;
    }
    _engine.returnOkResultforCommandRequest(answer);
}

// The length is the sole sign of success here, so it has to match exactly. On success the result
// goes on as it came, raw answer included.
void SLTCommDeviceLgPhonebookExt::answerLengthStage2(const QVariantMap& result, qsizetype successLength)
{
    if (!SLTCommDeviceLgSmsExt::hasResult(result)) {
        _engine.returnResultforCommandRequest(result);
        return;
    }
    const QByteArray reply = SLTCommDeviceLgSmsExt::unescapedReply(result);
    if (reply.size() != successLength) {
        kitLogWith([&] {
            return QStringLiteral("LG phonebook: %1 answered with %2 bytes").arg(signalOf(result)).arg(reply.size());
        });
        fail(result);
        return;
    }
    _engine.returnOkResultforCommandRequest(result);
}

// --- Closing ----------------------------------------------------------------

void SLTCommDeviceLgPhonebookExt::lgViewtyPhonebookClose(const SLTInvocationPtr& stage)
{
    SLTCommDeviceLgSmsExt& lg = port();
    // Both frames are queued together, and their package counts follow the order of sending.
    const QByteArray close = frame(kPhonebookService, kPhonebookClose, lg.nextPackageCount());
    const QByteArray closed = frame(kPhonebookService, kPhonebookClosed, lg.nextPackageCount());
    _engine.addCommands({lg.makeFrameCommand(stage, kPhonebookCloseStage, kPhonebookCloseSignal, close),
                         lg.makeFrameCommand(stage, kPhonebookCloseStage, kSLTCommDeviceLgVietwyPhonebookClosed,
                                             closed)});
}

void SLTCommDeviceLgPhonebookExt::closeStage2(const QVariantMap& result)
{
    if (!SLTCommDeviceLgSmsExt::hasResult(result)) {
        _engine.returnResultforCommandRequest(result);
        return;
    }
    // The answer to the first frame is swallowed, so the stage is told once, after the second. Had
    // the first one failed, that would have been passed on above.
    if (signalOf(result) == QLatin1String(kSLTCommDeviceLgVietwyPhonebookClosed))
        _engine.returnOkResultforCommandRequest(result);
}
