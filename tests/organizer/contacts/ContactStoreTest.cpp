/*
 * Checks the address book that ContactStore builds from the .vcf files in a root's contacts
 * folder. The tests cover matching numbers to people, reading names and fields, following changes
 * on disk, and keeping the read off the main thread. The first read runs on the store's own pool
 * and is taken in either when it lands in the event loop or when a question such as count() needs
 * the people. Which of the two happens decides whether contactsChanged is emitted, so where a test
 * first calls count() matters. Tests on watched files let time run until the store shows the
 * expected state, then often a little longer to catch surplus signals or log lines.
 */
#include "ContactsTestSupport.h"

#include "organizer/contacts/ContactStore.h"
#include "organizer/contacts/QuorABStringExtensions.h"
#include "HangGuard.h"
#include "VirtualTime.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QThreadPool>
#include <QTimer>

#include <gtest/gtest.h>

using namespace contactstest;

namespace {

// Keeps the order of the list, so comparing the result also checks how the store sorts.
QStringList contactNames(const QList<ContactPersonPtr>& people)
{
    QStringList names;
    for (const ContactPersonPtr& p : people)
        names.append(p->displayName());
    return names;
}

} // namespace

TEST(ContactStoreNumbers, TheNumberRuleNeedsEqualDigitsOrSevenCommonEndDigits)
{
    struct Case {
        const char* a;
        const char* b;
        bool match;
    };
    // Digits are compared without punctuation or leading zeros: "0171 5550112" becomes 1715550112,
    // which is the whole end of 491715550112. In the matching pairs of unequal length the shorter
    // number ends the longer one completely. 1725550112 and 1715550112 share seven end digits but
    // neither ends the other, so they stay apart.
    const Case cases[] = {
        {"112", "+49 170 555 0112", false},            // a short stored number names no sender
        {"+49 170 555 0112", "112", false},
        {"0171 5550112", "+49 171 5550112", true},     // national and international form
        {"+49 171 5550112", "0171 5550112", true},
        {"5550112", "+49 171 5550112", true},          // exactly seven digits
        {"550112", "+49 171 5550112", false},          // six
        {"0172 5550112", "0171 5550112", false},       // seven common end digits, yet other numbers
        {"112", "112", true},                          // equal short forms
        {"0112", "112", true},                         // leading zeros do not count
        {"+1 (0)2-3", "1023", true},
        {"", "", false},
        {"abc", "abc", false},                         // no digits names nobody
        {"0", "00", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ContactStore::numbersMatch(QString::fromUtf8(c.a), QString::fromUtf8(c.b)), c.match)
            << c.a << " / " << c.b;
    // Only zeros at the front go. The one inside "+1 (0)2-3" stays, giving 1023, while "0012"
    // shrinks to 12. A number made of zeros alone becomes empty and so matches nobody.
    EXPECT_EQ(ContactStore::purePhoneNumber(QStringLiteral("+1 (0)2-3")), "1023");
    EXPECT_EQ(ContactStore::purePhoneNumber(QStringLiteral("0012")), "12");
}

TEST(ContactStoreNumbers, TheFirstMatchingPersonInAddressBookOrderNamesANumber)
{
    const QString root = newStoreRoot();
    writeContactFile(root, "emergency.vcf", card("u-112", "Service", "Emergency", {"112"}));
    writeContactFile(root, "ann.vcf", card("u-ann", "Lee", "Ann", {"work=+49 30 1234567", "mobile=0171 5550112"}));
    writeContactFile(root, "bob.vcf", card("u-bob", "Zed", "Bob", {"+49 171 5550112"}));
    ContactStore store(root);
    // Asking for the count also waits for the first read, so the searches below see the three
    // people.
    ASSERT_EQ(store.count(), 3);

    // 491705550112 shares its last seven digits with Ann's and Bob's numbers, but the digit before
    // them is 0 instead of 1. The stored 112 is too short to match by its ending, although it does
    // end the number.
    EXPECT_FALSE(store.findBestPersonForNumber(QStringLiteral("+49 170 555 0112")));
    EXPECT_EQ(store.findBestPersonForNumber(QStringLiteral("112")).person->uid, "u-112");
    // The leading 00 falls away and leaves 491715550112, equal to Bob's digits. Ann's 1715550112
    // merely ends it, so being first in the book does not help her.
    const ContactNumberMatch ann = store.findBestPersonForNumber(QStringLiteral("0049 171 5550112"));
    ASSERT_TRUE(ann);
    EXPECT_EQ(ann.person->uid, "u-bob") << "Bob's number is the very number";
    // 441715550112 equals no stored number. Ann's 1715550112 ends it completely, while Bob's
    // 491715550112 parts from it after the same ten digits.
    const ContactNumberMatch first = store.findBestPersonForNumber(QStringLiteral("+44 171 5550112"));
    ASSERT_TRUE(first);
    EXPECT_EQ(first.person->uid, "u-ann") << "as close as Bob's, and Ann comes first";
    // Ann's work number is entry 0 and the mobile that matched is entry 1, so the index says which
    // of a person's numbers was meant.
    EXPECT_EQ(first.phoneIndex, 1);
    EXPECT_EQ(store.findBestPersonForNumber(QStringLiteral("0171 5550112")).person->uid, "u-ann");
    // Empty input and input without digits must find nobody rather than the first person.
    EXPECT_FALSE(store.findBestPersonForNumber(QString()));
    EXPECT_FALSE(store.findBestPersonForNumber(QStringLiteral("no digits")));
}

TEST(ContactStoreNumbers, TheClosestNumberWinsOverAddressBookOrder)
{
    // Ann's short form also ends Bob's full number; the full number is Bob's.
    const QString root = newStoreRoot();
    writeContactFile(root, "ann.vcf", card("u-ann", "Lee", "Ann", {"5550112"}));
    writeContactFile(root, "bob.vcf", card("u-bob", "Zed", "Bob", {"030 1111111", "+49 171 5550112"}));
    writeContactFile(root, "cy.vcf", card("u-cy", "Zoo", "Cy", {"171 5550112"}));
    // The compared digits are 5550112 for Ann, 491715550112 for Bob's second number and 1715550112
    // for Cy. Each is longer than the ending it shares with the one before it in closeness, which
    // lets the cases below tell the ranking apart.
    ContactStore store(root);
    struct Case {
        const char* number;
        const char* uid;
        int phone;
    };
    // For "+1 171 5550112" the digits are 11715550112. Cy's ten digits end it whole and beat Ann's
    // seven. Bob's number shares the same ten but neither of the two ends the other, so he is not
    // chosen although he comes before Cy.
    const Case cases[] = {
        {"+49 171 5550112", "u-bob", 1},   // equal digits beat every ending
        {"0171 5550112", "u-cy", 0},       // equal digits (leading zero dropped)
        {"+1 171 5550112", "u-cy", 0},     // ten common end digits beat seven
        {"+1 999 5550112", "u-ann", 0},    // only the seven-digit ending matches
    };
    for (const Case& c : cases) {
        const ContactNumberMatch m = store.findBestPersonForNumber(QString::fromUtf8(c.number));
        ASSERT_TRUE(m) << c.number;
        EXPECT_EQ(m.person->uid, c.uid) << c.number;
        EXPECT_EQ(m.phoneIndex, c.phone) << c.number;
    }
}

TEST(ContactStoreReading, PeopleCarryTheirNamesNumbersMailsPhotoAndText)
{
    const QString root = newStoreRoot();
    const QByteArray ann = card("u-ann", "Lee", "Ann", {"_$!<Mobile>!$_=0171 5550112", "+49 30 1234567"}, "Acme",
                                {"ann@example.org"});
    writeContactFile(root, "ann.vcf", ann);
    QByteArray photo = card("u-pic", "Pic", "", {});
    // The property is put in just before the closing line, so the rest of the card stays as the
    // helper wrote it.
    photo.replace("END:VCARD", "PHOTO;ENCODING=b;TYPE=PNG:iVBORw0KGgo=\r\nEND:VCARD");
    writeContactFile(root, "pic.vcf", photo);
    writeContactFile(root, "org.vcf", card("u-org", "", "", {}, "Zeta Corp"));
    writeContactFile(root, "nameless.vcf", card("u-none", "", "", {"5550000"}));
    writeContactFile(root, ".hidden.vcf", card("u-hidden", "Hidden", "", {}));
    // Holds a valid card, so its absence from the book can only come from the file's name. The
    // hidden file above works the same way.
    writeContactFile(root, "notes.txt", card("u-txt", "Text", "", {}));
    ContactStore store(root);

    EXPECT_EQ(contactNames(store.people()), (QStringList{"Ann Lee", "Pic", "Zeta Corp", ""}))
        << "by name, the nameless last; hidden and other files are no contacts";
    const ContactPersonPtr p = store.personByUid(QStringLiteral("u-ann"));
    ASSERT_TRUE(p);
    EXPECT_EQ(p->firstName, "Ann");
    EXPECT_EQ(p->lastName, "Lee");
    EXPECT_EQ(p->organization, "Acme");
    ASSERT_EQ(p->phones.size(), 2);
    // The label was written in the address book's wrapped form; the person carries the bare word.
    EXPECT_EQ(p->phones[0].label, "Mobile") << "the address-book label is cleaned";
    EXPECT_EQ(p->phones[0].value, "0171 5550112");
    EXPECT_EQ(p->phones[1].label, "mobile") << "without label the type words";
    ASSERT_EQ(p->emails.size(), 1);
    EXPECT_EQ(p->emails[0].value, "ann@example.org");
    // The text is kept byte for byte as it was in the file, not written anew from the parsed
    // fields.
    EXPECT_EQ(p->vCardText, ann);
    EXPECT_EQ(p->fileName, "ann.vcf");
    EXPECT_EQ(store.personByUid(QStringLiteral("u-pic"))->photo, QByteArray::fromBase64("iVBORw0KGgo="));
    EXPECT_FALSE(store.personByUid(QStringLiteral("u-missing")));

    // The three searches hit different things: the last name, the full displayed name across the
    // space, and the organization. None of them depends on upper or lower case.
    EXPECT_EQ(contactNames(store.peopleWithNamePrefix(QStringLiteral("le"))), QStringList{"Ann Lee"});
    EXPECT_EQ(contactNames(store.peopleWithNamePrefix(QStringLiteral("ANN L"))), QStringList{"Ann Lee"});
    EXPECT_EQ(contactNames(store.peopleWithNamePrefix(QStringLiteral("ac"))), QStringList{"Ann Lee"})
        << "the organization counts";
    // A prefix counts from the start of the whole field, so the second word of "Zeta Corp" does
    // not match.
    EXPECT_EQ(contactNames(store.peopleWithNamePrefix(QStringLiteral("corp"))), QStringList{});
    // An empty prefix matches everybody, including the person without a name.
    EXPECT_EQ(store.peopleWithNamePrefix(QString()).size(), 4);
}

TEST(ContactStoreReading, AMissingFolderIsAnEmptyBook)
{
    const QString root = testing_support::testHome() + QStringLiteral("/no-store-here");
    // An earlier run may have left the folder behind, and the test needs it gone before the store
    // is made.
    QDir(root).removeRecursively();
    ContactStore store(root);
    EXPECT_EQ(store.count(), 0);
    // The path is given although nothing exists there, so a caller can create the folder or name
    // it.
    EXPECT_EQ(store.contactsFolder(), root + "/contacts");
}

TEST(ContactStoreWatching, FilesOtherProgramsAddChangeOrRemoveShowAndBrokenOnesAreSkippedOnce)
{
    testing_support::OutsideInputScope outside{0.01};
    const QString root = newStoreRoot();
    writeContactFile(root, "ann.vcf", card("u-ann", "Lee", "Ann", {"0171 5550112"}));
    // Created before the store, so warnings from the very first read are counted too.
    OrganizerWarningCounter warnings;
    ContactStore store(root);
    QSignalSpy changed(&store, &ContactStore::contactsChanged);
    ASSERT_EQ(store.count(), 1);

    writeContactFile(root, "bob.vcf", card("u-bob", "Zed", "Bob", {"+49 30 7654321"}));
    ASSERT_TRUE(testing_support::runUntil([&] { return store.count() == 2; }, 20.0));
    // The count() above took in the first read without a signal, so this single one stands for
    // Bob's arrival.
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(store.findBestPersonForNumber(QStringLiteral("030 7654321")).person->uid, "u-bob");

    // A file that does not parse: skipped with one log line, kept skipped
    // while it stays as it is.
    writeContactFile(root, "broken.vcf", "BEGIN:VEVENT\r\nSUMMARY:no contact\r\nEND:VEVENT\r\n");
    // Two cards in one file are refused as well, although each would be valid alone. Together with
    // the broken file that makes two warnings.
    writeContactFile(root, "two.vcf", card("u-1", "One", "") + card("u-2", "Two", ""));
    EXPECT_TRUE(testing_support::runUntil([&] { return warnings.count() >= 2; }, 20.0))
        << "the watcher saw the new files";
    // Further time gives the store the chance to look at the unchanged files again; a second line
    // for either of them would raise the count past 2.
    testing_support::runFor(1.0);
    EXPECT_EQ(store.count(), 2);
    EXPECT_EQ(warnings.count(), 2) << warnings.lines().join('\n').toStdString();
    EXPECT_TRUE(warnings.lines().join('\n').contains("broken.vcf"));
    EXPECT_EQ(changed.count(), 1) << "broken files change nothing";

    // Edited in place (a new inode through the rename) and removed.
    writeContactFile(root, "ann.vcf", card("u-ann", "Lee", "Anna", {"0171 5550112"}));
    // The lookup is used without a null check, which relies on Ann staying in the book throughout:
    // her entry is replaced and never briefly missing.
    ASSERT_TRUE(testing_support::runUntil(
        [&] { return store.personByUid(QStringLiteral("u-ann"))->firstName == QLatin1String("Anna"); }, 20.0));
    QFile::remove(root + "/contacts/bob.vcf");
    ASSERT_TRUE(testing_support::runUntil([&] { return store.count() == 1; }, 20.0));
    EXPECT_FALSE(store.personByUid(QStringLiteral("u-bob")));

    // The broken file mended shows.
    writeContactFile(root, "broken.vcf", card("u-mended", "Mended", ""));
    // Bob is gone by now, so the count goes from 1 to 2. The changed file must be tried again even
    // though it was being skipped.
    ASSERT_TRUE(testing_support::runUntil([&] { return store.count() == 2; }, 20.0));
    EXPECT_EQ(warnings.count(), 2);
}

TEST(ContactStoreWatching, AContactsFolderMadeLaterIsWatched)
{
    testing_support::OutsideInputScope outside{0.01};
    const QString root = newStoreRoot();
    QDir(root + "/contacts").removeRecursively();
    ContactStore store(root);
    EXPECT_EQ(store.count(), 0);
    QDir().mkpath(root + "/contacts");
    // Lets the store notice the folder while it is still empty, so the card then arrives in a
    // folder that is already part of the book.
    testing_support::runFor(1.0);
    writeContactFile(root, "ann.vcf", card("u-ann", "Lee", "Ann"));
    EXPECT_TRUE(testing_support::runUntil([&] { return store.count() == 1; }, 20.0));
}

TEST(ContactStoreWatching, AFileRewrittenInPlaceAndAFolderMadeAnewAreSeen)
{
    testing_support::OutsideInputScope outside{0.01};
    const QString root = newStoreRoot();
    writeContactFile(root, "ann.vcf", card("u-ann", "Lee", "Ann", {"0171 5550112"}));
    ContactStore store(root);
    ASSERT_EQ(store.count(), 1);

    // Same file, same inode: a folder watch alone hears nothing of it.
    {
        // The block closes the file at its end, which writes the buffered data out before the
        // waiting starts.
        QFile file(root + "/contacts/ann.vcf");
        ASSERT_TRUE(file.open(QIODevice::ReadWrite | QIODevice::Truncate));
        file.write(card("u-ann", "Lee", "Annabel", {"0171 5550112"}));
    }
    EXPECT_TRUE(testing_support::runUntil(
        [&] { return store.personByUid(QStringLiteral("u-ann"))->firstName == QLatin1String("Annabel"); }, 20.0));

    // The folder renamed away and made anew: the new folder is the book and
    // its files show promptly (sooner than the periodic check).
    ASSERT_TRUE(QDir(root).rename("contacts", "contacts.old"));
    ASSERT_TRUE(QDir().mkpath(root + "/contacts"));
    // The count falls to 0 only once the store has turned to the new, empty folder; the old one
    // still holds Ann's card.
    ASSERT_TRUE(testing_support::runUntil([&] { return store.count() == 0; }, 20.0));
    testing_support::runFor(0.5);
    writeContactFile(root, "bob.vcf", card("u-bob", "Zed", "Bob"));
    EXPECT_TRUE(testing_support::runUntil([&] { return store.count() == 1; }, ContactStore::kPollInterval * 0.6));
    // Written as soon as Bob shows. Had the periodic check found Bob by luck, its next turn would
    // be a whole interval away, past the 0.6 allowed here, so passing both waits needs a working
    // watch.
    writeContactFile(root, "cy.vcf", card("u-cy", "Zoo", "Cy"));
    EXPECT_TRUE(testing_support::runUntil([&] { return store.count() == 2; }, ContactStore::kPollInterval * 0.6));
    // A change in the renamed folder must have no effect; a store still following it would lose
    // people here.
    QFile::remove(root + "/contacts.old/ann.vcf");
    testing_support::runFor(1.0);
    EXPECT_EQ(store.count(), 2) << "the old folder is no longer the book";
}

TEST(ContactStoreReading, OversizedFilesAreSkippedWithOneLine)
{
    testing_support::OutsideInputScope outside{0.01};
    const QString root = newStoreRoot();
    QByteArray huge = card("u-huge", "Huge", "");
    // The note alone has as many bytes as the limit allows, so with the rest of the card around it
    // the file is over the limit whatever the constant is.
    const QByteArray note(int(ContactStore::kMaxContactFileBytes), 'x');
    huge.replace("END:VCARD", QByteArray("NOTE:" + note + "\r\nEND:VCARD"));
    writeContactFile(root, "huge.vcf", huge);
    writeContactFile(root, "ann.vcf", card("u-ann", "Lee", "Ann"));
    OrganizerWarningCounter warnings;
    ContactStore store(root);
    EXPECT_EQ(store.count(), 1);
    EXPECT_FALSE(store.personByUid(QStringLiteral("u-huge")));
    // Two intervals give the periodic check time to meet the same file again, and the count below
    // shows that it stays quiet.
    testing_support::runFor(2 * ContactStore::kPollInterval);
    ASSERT_EQ(warnings.count(), 1) << warnings.lines().join('\n').toStdString();
    EXPECT_TRUE(warnings.lines().first().contains("huge.vcf"));
}

TEST(ContactStoreReading, TheFirstReadNeverQueuesBehindTheProgramsSharedPool)
{
    // Thumbnails and file copies fill the shared pool on a loaded machine;
    // the address book comes in all the same, and asking for it then does
    // not wait.
    testing_support::OutsideInputScope outside{0.01};
    const QString root = newStoreRoot();
    writeContactFile(root, "ann.vcf", card("u-ann", "Lee", "Ann", {"0171 5550112"}));
    // Blocks the program-wide pool before the store exists, so a read queued there could not run.
    HeldPool shared(*QThreadPool::globalInstance());
    ContactStore store(root);
    QSignalSpy changed(&store, &ContactStore::contactsChanged);
    // Waits for the signal and does not ask count(), because that question would take the people
    // in itself and hide whether the read landed alone.
    ASSERT_TRUE(testing_support::runUntil([&] { return changed.count() == 1; }, 20.0))
        << "the read waited for the shared pool";
    // Shows that the shared pool was still blocked when the people came, so the read cannot have
    // used it.
    EXPECT_TRUE(shared.held());
    EXPECT_FALSE(store.isReading());
    EXPECT_EQ(store.count(), 1);
}

TEST(ContactStoreReading, ACallerToldTheFirstReadIsPendingHearsOfThePeopleWhoeverTakesThemIn)
{
    testing_support::OutsideInputScope outside{0.01};
    struct Case {
        const char* name;
        bool toldPending;    // a caller asked firstReadPending() and took the people later
        bool takenByCount;   // another caller's question took the people in
        int signals;
    };
    const Case cases[] = {
        {"the read lands by itself", true, false, 1},
        {"another caller's question takes it in", true, true, 1},
        {"nobody waits for news", false, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString root = newStoreRoot();
        writeContactFile(root, "ann.vcf", card("u-ann", "Lee", "Ann", {"0171 5550112"}));
        // Holds the store's own read pool this time, so the read is certain to be pending when the
        // questions are asked.
        HeldPool reads(ContactStore::readPool());
        ContactStore store(root);
        QSignalSpy changed(&store, &ContactStore::contactsChanged);
        // Asking this is what earns the caller a later signal. In the last case nobody asks, and
        // the people are then taken in silently.
        if (c.toldPending)
            EXPECT_TRUE(store.firstReadPending());
        reads.release();
        if (c.takenByCount) {
            EXPECT_EQ(store.count(), 1);
            EXPECT_FALSE(store.firstReadPending());
            // The signal must not be emitted from inside count(), where it would reach listeners
            // in the middle of another caller's question. It follows from the event loop instead.
            EXPECT_EQ(changed.count(), 0) << "news inside the question";
        }
        // The result is ignored on purpose: in the last case no signal comes and the wait simply
        // runs out. The second wait then catches a signal sent twice.
        testing_support::runUntil([&] { return changed.count() > 0; }, 2.0);
        testing_support::runFor(1.0);
        EXPECT_EQ(changed.count(), c.signals);
        EXPECT_EQ(store.count(), 1);
    }
}

TEST(ContactStoreSpeed, ReadingFiveHundredPeopleLeavesTheMainThreadFree)
{
    const QString root = newStoreRoot();
    for (int i = 0; i < 500; ++i) {
        // Padding to three digits gives names such as Last007 and keeps the numbers the same
        // length.
        const QString n = QString::number(i).rightJustified(3, QLatin1Char('0'));
        QFile file(root + "/contacts/p" + n + ".vcf");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        QByteArray text = card("u" + n, "Last" + n, "First" + n, {"+49 171 555" + n, "030 1234" + n}, "Org",
                               {"p" + n + "@example.org"});
        // Two thousand bytes of note make the cards heavier, so reading them is real work rather
        // than a few short lines.
        text.replace("END:VCARD", QByteArray("NOTE:" + QByteArray(2000, 'n') + "\r\nEND:VCARD"));
        file.write(text);
    }
    testing_support::RealTimeScope real;
    // The read pool's one thread is taken by a task that waits until the
    // main thread has turned five times with the store reading: a read that
    // held this thread would wait for a worker that never comes free.
    QThreadPool& pool = ContactStore::readPool();
    const int threads = pool.maxThreadCount();
    pool.setMaxThreadCount(1);
    QSemaphore gate;
    bool gateOpen = false;
    pool.start([&gate] { gate.acquire(); });
    // Also runs when an assertion leaves the test early. The gate must be opened first, or
    // waitForDone() would wait forever for the blocked task; after that the thread count is put
    // back for later tests.
    const auto restore = qScopeGuard([&] {
        if (!gateOpen)
            gate.release();
        pool.waitForDone();
        pool.setMaxThreadCount(threads);
    });
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 worst = 0;
    // Filled in from a timer inside the event loop, so the probe is already ticking when the store
    // starts.
    std::unique_ptr<ContactStore> store;
    bool read = false;
    bool readWhileGateShut = false;
    // Ticks of the main thread between the store's start and the people's
    // arrival.
    int ticksWhileReading = 0;
    QTimer probe;
    probe.setInterval(10);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        // The longest distance between two ticks is the longest time the main thread was busy with
        // something else.
        worst = std::max(worst, now - last);
        last = now;
        // Ticks count only from the store's creation until the people arrive. At a 10 ms interval
        // the fifth comes after about 50 ms, and the equality makes the gate open just once.
        if (store && !read && ++ticksWhileReading == 5) {
            gateOpen = true;
            gate.release();
        }
    });
    QElapsedTimer reading;
    qint64 readMs = 0;
    clock.start();
    probe.start();
    QTimer::singleShot(30, [&] {
        reading.start();
        store = std::make_unique<ContactStore>(root);
        // Connecting after construction misses nothing: the gate is still shut, and the signal
        // comes in a later turn of the loop.
        QObject::connect(store.get(), &ContactStore::contactsChanged, [&] {
            read = true;
            readWhileGateShut = !gateOpen;
            readMs = reading.elapsed();
        });
    });
    QElapsedTimer limit;
    limit.start();
    // The time limit ends the loop if the people never come, and the assertion below then reports
    // it instead of the test hanging.
    while (!read && limit.elapsed() < testing_support::kHangGuardMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    // A few more probe ticks after the people came in.
    const qint64 after = clock.elapsed();
    // The extra ticks make sure that a pause caused by taking the people in is closed by a later
    // tick and so counted in the worst gap.
    while (clock.elapsed() < after + 50)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    probe.stop();
    ASSERT_TRUE(read);
    EXPECT_EQ(store->count(), 500);
    // The read runs on the worker thread while this one keeps turning; the
    // gap itself is a figure (bench_organizer measures the read).
    EXPECT_FALSE(readWhileGateShut) << "the people came without the worker";
    EXPECT_GE(ticksWhileReading, 5) << "the main thread stood still for the whole read";
    std::printf("[ figures ] 500 contacts read in %lld ms, longest main-thread gap %lld ms\n",
                static_cast<long long>(readMs), static_cast<long long>(worst));
}

TEST(ContactStoreSpeed, SearchesOverFiveThousandPeopleUseWhatTheReadTookIn)
{
    const QString root = newStoreRoot();
    for (int i = 0; i < 5000; ++i) {
        const QString n = QString::number(i).rightJustified(4, QLatin1Char('0'));
        QFile file(root + "/contacts/p" + n + ".vcf");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(card("u" + n, "Last" + n, "First" + n, {"+49 171 555" + n, "030 1234" + n}));
    }
    QElapsedTimer reading;
    reading.start();
    ContactStore store(root);
    // Waits for the whole read, so the time taken below covers reading and not only construction.
    ASSERT_EQ(store.count(), 5000);
    const qint64 readMs = reading.elapsed();
    // The searches answer from what the read took in: with the files gone
    // (and no turn of the loop to notice it) a search that read or parsed
    // the cards again would find nobody, or people other than the store's.
    ASSERT_TRUE(QDir(root + "/contacts").removeRecursively());
    QElapsedTimer clock;
    clock.start();
    // The four-digit padding makes the expected result exact: Last4900 to Last4999, found although
    // the search is in lower case.
    const QList<ContactPersonPtr> found = store.peopleWithNamePrefix(QStringLiteral("last49"));
    // The digits 1715554999 end the first number of person 4999, stored as +49 171 5554999, so the
    // match is index 0.
    const ContactNumberMatch match = store.findBestPersonForNumber(QStringLiteral("0171 5554999"));
    const ContactNumberMatch none = store.findBestPersonForNumber(QStringLiteral("+1 999 0000000"));
    const qint64 ms = clock.elapsed();
    ASSERT_EQ(found.size(), 100);   // 4900 .. 4999
    // Compares the pointers, not the names: the search must hand out the very objects the store
    // holds, not people parsed again.
    EXPECT_EQ(found.first(), store.personByUid(QStringLiteral("u4900")));
    EXPECT_EQ(found.last(), store.personByUid(QStringLiteral("u4999")));
    ASSERT_TRUE(match);
    EXPECT_EQ(match.person, store.personByUid(QStringLiteral("u4999")));
    EXPECT_EQ(match.phoneIndex, 0);
    EXPECT_FALSE(none);
    std::printf("[ figures ] 5000 contacts: read in %lld ms, prefix and two number searches %lld ms\n",
                static_cast<long long>(readMs), static_cast<long long>(ms));
}

TEST(ContactLabels, CleanLabelTakesTheBareLabel)
{
    // The wrapping is four characters on either side, so eight is the shortest label that can be
    // unwrapped and it leaves an empty one. "_$!<Mo" has six and comes back as it is, as do labels
    // without wrapping.
    const std::pair<const char*, const char*> cases[] = {
        {"_$!<Mobile>!$_", "Mobile"},
        {"_$!<HomeFAX>!$_", "HomeFAX"},
        {"_$!<>!$_", ""},
        {"Mobile", "Mobile"},
        {"_$!<Mo", "_$!<Mo"},   // too short to be such a label: unchanged
        {"", ""},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(abstrings::cleanLabel(QString::fromUtf8(in)), QString::fromUtf8(out)) << in;
}
