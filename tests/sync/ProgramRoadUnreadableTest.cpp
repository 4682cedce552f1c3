// The program's road (see ProgramRoadTest.cpp) with entries of the phone
// that do not decode: phonesim sends them cut short, and with their slot
// field damaged too.
#include "ProgramRoadFixture.h"

namespace {

// The phone sends the entries of slots cut short (six bytes of their
// fields), each naming the slot wireSlot gives it (its own unless given).
void sendEntriesCutShort(phonesim::PhoneSimulator& sim, const QList<int>& slots,
                         const std::function<int(int)>& wireSlot = {})
{
    sim.modifyLgPhonebook([&](phonesim::LgPhonebook& pb) {
        for (const int slot : slots) {
            const int named = wireSlot ? wireSlot(slot) : slot;
            const QByteArray payload = QByteArray(1, '\0') + char(named & 0xFF) + char(named >> 8) + QByteArray(2, '\0')
                + pb.entries.value(slot).left(6);
            pb.wireOverrides.insert(slot, phonesim::LgPhonebook::reply(0x21, 0x92, 0, payload));
        }
    });
}

// Twelve of the phone's people and their cards, each card with a birthday
// and an address the phone's entry lacks.
void putCardsWithBirthdays(const QList<Person>& shared, const std::function<void(const QString&, const QByteArray&)>& write)
{
    for (qsizetype n = 0; n < shared.size(); ++n) {
        const Person& p = shared[n];
        write(QStringLiteral("contacts/%1-%2.vcf").arg(p.first, p.last).toLower(),
              QStringLiteral("BEGIN:VCARD\r\nVERSION:3.0\r\nUID:%1-%2\r\nN:%2;%1;;;\r\nFN:%1 %2\r\n"
                             "TEL;TYPE=CELL:%3\r\nBDAY:1980-04-%4\r\nADR;TYPE=HOME:;;%4 Lindenweg;Bremen;;28195;\r\n"
                             "END:VCARD\r\n")
                  .arg(p.first, p.last, p.number)
                  .arg(10 + n)
                  .toUtf8());
    }
}

} // namespace

// Three of the phone's twelve entries that do not decode (the listing and its
// count whole) are a failed read of those entries: the sync deletes none of
// their cards, names them in the main window and is not "in sync". Read
// whole again, the entries are no change of the phone's: the birthday and
// the address only the folder's cards held are all there, on each side as
// before.
TEST_F(ProgramRoadTest, UndecodableEntriesOnThePhoneDeleteNothingAndLoseNoField)
{
    const QList<Person> shared = people(QStringLiteral("Phone"), 12, 97000);
    ASSERT_NO_FATAL_FAILURE(putOnPhone(shared, {}));
    putCardsWithBirthdays(shared, [&](const QString& relative, const QByteArray& text) { writeFile(relative, text); });
    const Start first = start({QStringLiteral("open"), QStringLiteral("syncall"), QStringLiteral("quit")});
    ASSERT_EQ(first.status, 0) << first.shown();
    ASSERT_EQ(files(QStringLiteral("*.vcf")).size(), 12) << first.shown();
    ASSERT_EQ(filesHolding(QStringLiteral("*.vcf"), "BDAY"), 12);
    ASSERT_EQ(filesHolding(QStringLiteral("*.vcf"), "Lindenweg"), 12);

    // The phone sends three of its entries in a form that does not decode.
    const QVariantMap entries = kitRead(0).value_or(QVariantMap());
    kit.fullStop();
    ASSERT_EQ(entries.size(), 12);
    QStringList unreadable;
    QList<int> slots;
    for (const int n : {1, 5, 9}) {
        slots << entries.keys().value(n).toInt();
        unreadable << entries.values().value(n).toMap().value(QStringLiteral("firstname")).toString();
    }
    sendEntriesCutShort(*sim, slots);
    const Start cut = start({QStringLiteral("open"), QStringLiteral("syncall"), QStringLiteral("quit")});
    EXPECT_EQ(cut.status, 0) << cut.shown();
    const QStringList synced = cut.said.filter(QStringLiteral("road: synced: "));
    ASSERT_EQ(synced.size(), 1) << cut.shown();
    EXPECT_TRUE(synced.first().contains(QStringLiteral("3 entries on the phone could not be read"))) << cut.shown();
    for (const QString& name : unreadable)
        EXPECT_TRUE(synced.first().contains(name)) << name.toStdString() << "\n" << cut.shown();
    EXPECT_FALSE(synced.first().endsWith(QStringLiteral("are in sync."))) << cut.shown();
    EXPECT_EQ(files(QStringLiteral("*.vcf")).size(), 12) << cut.shown();
    EXPECT_EQ(filesHolding(QStringLiteral("*.vcf"), "BDAY"), 12);
    const QStringList log = syncLogOfTheLastStart(home.path());
    EXPECT_FALSE(log.filter(QStringLiteral("could not be read, their items left as they are")).isEmpty());

    sim->modifyLgPhonebook([](phonesim::LgPhonebook& pb) { pb.wireOverrides.clear(); });
    const Start whole = start({QStringLiteral("open"), QStringLiteral("syncall"), QStringLiteral("quit")});
    EXPECT_EQ(whole.status, 0) << whole.shown();
    const QStringList again = whole.said.filter(QStringLiteral("road: synced: "));
    ASSERT_EQ(again.size(), 1) << whole.shown();
    EXPECT_TRUE(again.first().endsWith(QStringLiteral("are in sync."))) << whole.shown();
    EXPECT_EQ(filesHolding(QStringLiteral("*.vcf"), "BDAY"), 12);
    EXPECT_EQ(filesHolding(QStringLiteral("*.vcf"), "Lindenweg"), 12);
    checkOnceOnEachSide(shared, {});
}

// A card changed on the computer (a number changed, an e-mail added) while
// its phone entry cannot be read waits for that entry through the syncs
// meanwhile, which say the entries could not be read. The first sync that
// reads it whole again writes the change over it, and says "in sync" only
// then truly; the next sync has nothing left to send.
TEST_F(ProgramRoadTest, AChangeWaitingForAnEntryThatCouldNotBeReadReachesThePhoneOnceItReads)
{
    QList<Person> shared = people(QStringLiteral("Phone"), 12, 98000);
    ASSERT_NO_FATAL_FAILURE(putOnPhone(shared, {}));
    putCards(shared);
    const Start first = start({QStringLiteral("open"), QStringLiteral("syncall"), QStringLiteral("quit")});
    ASSERT_EQ(first.status, 0) << first.shown();
    ASSERT_EQ(files(QStringLiteral("*.vcf")).size(), 12) << first.shown();

    const QVariantMap entries = kitRead(0).value_or(QVariantMap());
    kit.fullStop();
    ASSERT_EQ(entries.size(), 12);
    QList<int> slots;
    QString changed;
    for (const int n : {1, 5, 9})
        slots << entries.keys().value(n).toInt();
    changed = entries.values().value(5).toMap().value(QStringLiteral("firstname")).toString();
    const auto person = std::find_if(shared.begin(), shared.end(), [&](const Person& p) { return p.first == changed; });
    ASSERT_NE(person, shared.end());
    sendEntriesCutShort(*sim, slots);

    // The user's edit of the card, made while the entry cannot be read.
    person->number = QStringLiteral("+4917099988877");
    writeFile(QStringLiteral("contacts/%1-%2.vcf").arg(person->first, person->last).toLower(),
              QStringLiteral("BEGIN:VCARD\r\nVERSION:3.0\r\nUID:%1-%2\r\nN:%2;%1;;;\r\nFN:%1 %2\r\n"
                             "TEL;TYPE=CELL:%3\r\nEMAIL:waiting@example.org\r\nEND:VCARD\r\n")
                  .arg(person->first, person->last, person->number)
                  .toUtf8());
    for (int run = 0; run < 2; ++run) {
        const Start cut = start({QStringLiteral("open"), QStringLiteral("syncall"), QStringLiteral("quit")});
        EXPECT_EQ(cut.status, 0) << cut.shown();
        const QStringList synced = cut.said.filter(QStringLiteral("road: synced: "));
        ASSERT_EQ(synced.size(), 1) << cut.shown();
        EXPECT_TRUE(synced.first().contains(QStringLiteral("3 entries on the phone could not be read"))) << cut.shown();
    }

    sim->modifyLgPhonebook([](phonesim::LgPhonebook& pb) { pb.wireOverrides.clear(); });
    const Start whole = start({QStringLiteral("open"), QStringLiteral("syncall"), QStringLiteral("quit")});
    EXPECT_EQ(whole.status, 0) << whole.shown();
    const QStringList synced = whole.said.filter(QStringLiteral("road: synced: "));
    ASSERT_EQ(synced.size(), 1) << whole.shown();
    EXPECT_TRUE(synced.first().endsWith(QStringLiteral("are in sync."))) << whole.shown();
    const QVariantMap read = kitRead(0).value_or(QVariantMap());
    kit.fullStop();
    bool seen = false;
    for (const QVariant& entry : read) {
        const QVariantMap map = entry.toMap();
        if (map.value(QStringLiteral("firstname")).toString() != changed)
            continue;
        seen = true;
        const QVariantList numbers = map.value(QStringLiteral("phone")).toList();
        ASSERT_EQ(numbers.size(), 1) << whole.shown();
        EXPECT_EQ(numbers.first().toMap().value(QStringLiteral("value")).toString(), person->number) << whole.shown();
        const QVariantList mails = map.value(QStringLiteral("email")).toList();
        ASSERT_EQ(mails.size(), 1) << whole.shown();
        EXPECT_EQ(mails.first().toMap().value(QStringLiteral("value")).toString(), QStringLiteral("waiting@example.org"));
    }
    EXPECT_TRUE(seen);

    const Start after = start({QStringLiteral("open"), QStringLiteral("syncall"), QStringLiteral("quit")});
    EXPECT_EQ(after.status, 0) << after.shown();
    EXPECT_FALSE(after.saw(QStringLiteral("a sync job failed"))) << after.shown();
    checkOnceOnEachSide(shared, {});
}

// An entry that does not decode whose slot field is damaged too, naming
// another entry's slot or a slot the phone does not use: the listing cannot
// say which entries the phone holds, so the sync reads nothing from it and
// no card leaves the folder (nor the birthday and address only the folder's
// cards hold). Read whole again, all is in sync as before.
TEST_F(ProgramRoadTest, AnUnreadableEntryWhoseSlotIsDamagedTooDeletesNoCard)
{
    const QList<Person> shared = people(QStringLiteral("Phone"), 12, 99000);
    ASSERT_NO_FATAL_FAILURE(putOnPhone(shared, {}));
    putCardsWithBirthdays(shared, [&](const QString& relative, const QByteArray& text) { writeFile(relative, text); });
    const Start first = start({QStringLiteral("open"), QStringLiteral("syncall"), QStringLiteral("quit")});
    ASSERT_EQ(first.status, 0) << first.shown();
    ASSERT_EQ(filesHolding(QStringLiteral("*.vcf"), "BDAY"), 12) << first.shown();

    const QVariantMap entries = kitRead(0).value_or(QVariantMap());
    kit.fullStop();
    ASSERT_EQ(entries.size(), 12);
    const int damaged = entries.keys().value(3).toInt();
    const struct {
        const char* name;
        int named;
    } cases[] = {{"another entry's slot", entries.keys().value(7).toInt()}, {"a slot the phone does not use", 900}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sendEntriesCutShort(*sim, {damaged}, [&](int) { return c.named; });
        const Start cut = start({QStringLiteral("open"), QStringLiteral("syncall"), QStringLiteral("quit")});
        EXPECT_EQ(cut.status, 0) << cut.shown();
        for (const QString& line : cut.said.filter(QStringLiteral("road: synced: ")))
            EXPECT_FALSE(line.endsWith(QStringLiteral("are in sync."))) << cut.shown();
        EXPECT_EQ(files(QStringLiteral("*.vcf")).size(), 12) << cut.shown();
        EXPECT_EQ(filesHolding(QStringLiteral("*.vcf"), "BDAY"), 12);
        EXPECT_EQ(filesHolding(QStringLiteral("*.vcf"), "Lindenweg"), 12);
        EXPECT_FALSE(syncLogOfTheLastStart(home.path()).filter(QStringLiteral("smsKitPhonebookRead returned withError")).isEmpty());
        sim->modifyLgPhonebook([](phonesim::LgPhonebook& pb) { pb.wireOverrides.clear(); });
    }

    const Start whole = start({QStringLiteral("open"), QStringLiteral("syncall"), QStringLiteral("quit")});
    EXPECT_EQ(whole.status, 0) << whole.shown();
    const QStringList again = whole.said.filter(QStringLiteral("road: synced: "));
    ASSERT_EQ(again.size(), 1) << whole.shown();
    EXPECT_TRUE(again.first().endsWith(QStringLiteral("are in sync."))) << whole.shown();
    EXPECT_EQ(filesHolding(QStringLiteral("*.vcf"), "BDAY"), 12);
    EXPECT_EQ(filesHolding(QStringLiteral("*.vcf"), "Lindenweg"), 12);
    checkOnceOnEachSide(shared, {});
}
