#include "syncengine/MassChangeGuard.h"
#include "SyncEngineFixture.h"
#include "syncengine/SyncEngineSettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace syncengine_test;
using platform::Exception;
namespace settings = platform::syncengine;

namespace {

// The hub's log lines, while a test looks.
QStringList& loggedLines()
{
    static QStringList lines;
    return lines;
}
void collectLogLines(QtMsgType, const QMessageLogContext&, const QString& message)
{
    loggedLines().append(message);
}

// The hub holds 100 contacts that the phone brought; the desktop has pulled
// them. Each case then has the phone push one more session.
class MassChangeGuardTest : public SyncEngineFixture {
public:
    void SetUp() override
    {
        SyncEngineFixture::SetUp();
        QFile::remove(settings::settingsPath());
        desktop = registerClient(QStringLiteral("desktop"));
        phone = registerClient(QStringLiteral("phone"));
        sync(desktop);
        push(phone, [](ISyncSession& s) {
            for (int i = 0; i < 100; ++i)
                s.pushChangesFromRecord(contact(QStringLiteral("P%1").arg(i)), QStringLiteral("c%1").arg(i));
        });
        ASSERT_EQ(sync(desktop).changes.size(), 100);
    }
    void TearDown() override { QFile::remove(settings::settingsPath()); }

    // The phone's session; answers the exception name it ended with, empty
    // when it was applied.
    QString phoneSession(const std::function<void(ISyncSession&)>& fn)
    {
        auto session = ISyncSession::beginSessionWithClient(phone, kContactEntities, {});
        EXPECT_TRUE(session);
        fn(*session);
        try {
            session->finishSyncing();
        } catch (const Exception& e) {
            EXPECT_TRUE(session->isFinished());
            lastReason = e.reason();
            return e.name();
        }
        return {};
    }
    static std::function<void(ISyncSession&)> deleting(int count)
    {
        return [count](ISyncSession& s) {
            for (int i = 0; i < count; ++i)
                s.pushChange(SyncChange(SyncChange::Delete, QStringLiteral("c%1").arg(i)));
        };
    }
    static std::function<void(ISyncSession&)> renaming(int count, const QString& prefix)
    {
        return [count, prefix](ISyncSession& s) {
            for (int i = 0; i < count; ++i)
                s.pushChange(modifyChange(QStringLiteral("c%1").arg(i), QStringLiteral("first name"),
                                          QString(prefix + QString::number(i))));
        };
    }
    int heldContacts() { return int(sync(desktop).changes.size()); }

protected:
    std::shared_ptr<ISyncClient> desktop;
    std::shared_ptr<ISyncClient> phone;
    QString lastReason;
};

TEST_F(MassChangeGuardTest, ASessionDeletingMostContactsIsHeldUntilAllowedAndThePhoneKeepsItsSide)
{
    ASSERT_EQ(sync(phone).changes.size(), 100); // the phone's first pull
    EXPECT_EQ(phoneSession(deleting(60)), platform::ISyncMassChangeException);
    // The words say what the share is of, and name the first of the items.
    EXPECT_TRUE(lastReason.startsWith(QStringLiteral("this sync would delete or change 60 of the 100 contacts (60% of "
                                                     "them), more than the ")))
        << lastReason.toStdString();
    EXPECT_TRUE(lastReason.contains(QStringLiteral("% a sync may change before it asks: ")))
        << lastReason.toStdString();
    EXPECT_TRUE(lastReason.endsWith(QStringLiteral(" and 55 more"))) << lastReason.toStdString();
    EXPECT_EQ(phone->heldChangesReason(), lastReason);
    EXPECT_EQ(heldContacts(), 0) << "the desktop gets none of the deletes";
    // The held changes are the user's records: theirs alone, as the store.
    EXPECT_EQ(QFile::permissions(storePath() + QStringLiteral("-held.plist")),
              QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
    EXPECT_TRUE(storedRecord(QStringLiteral("c0")).has_value());
    // The hub does not write its records back over the phone's change, and
    // the phone's other edits go through meanwhile.
    {
        auto next = ISyncSession::beginSessionWithClient(phone, kContactEntities, {});
        ASSERT_TRUE(next);
        EXPECT_FALSE(next->shouldReplaceAllRecordsOnClientForEntityName(platform::entity::Contact));
        EXPECT_FALSE(next->shouldPushAllRecordsForEntityName(platform::entity::Contact));
        next->cancelSyncing();
    }
    EXPECT_EQ(sync(phone).changes.size(), 0) << "nothing comes back to the phone";
    EXPECT_EQ(phoneSession([](ISyncSession& s) {
                  s.pushChange(modifyChange(QStringLiteral("c99"), QStringLiteral("first name"), QStringLiteral("One")));
              }),
              QString());
    EXPECT_EQ(heldContacts(), 1);

    // A restart keeps what waits.
    restart();
    desktop = manager().clientWithIdentifier(QStringLiteral("desktop"));
    phone = manager().clientWithIdentifier(QStringLiteral("phone"));
    ASSERT_TRUE(desktop && phone);
    EXPECT_EQ(phone->heldChangesReason(), lastReason);

    // The user allows it: the deletes reach the desktop.
    ASSERT_TRUE(phone->applyHeldChanges());
    EXPECT_TRUE(phone->heldChangesReason().isEmpty());
    EXPECT_FALSE(phone->applyHeldChanges()) << "nothing waits any more";
    const Pulled applied = sync(desktop);
    EXPECT_EQ(applied.changes.size(), 60);

    // Refused: the part is dropped, nothing reaches the desktop.
    const auto renamingLeft = [](const QString& prefix) {
        return [prefix](ISyncSession& s) {
            for (int i = 60; i < 90; ++i)
                s.pushChange(modifyChange(QStringLiteral("c%1").arg(i), QStringLiteral("first name"),
                                          QString(prefix + QString::number(i))));
        };
    };
    EXPECT_EQ(phoneSession(renamingLeft(QStringLiteral("R"))), platform::ISyncMassChangeException);
    phone->dropHeldChanges();
    EXPECT_TRUE(phone->heldChangesReason().isEmpty());
    EXPECT_EQ(heldContacts(), 0);

    // With the guard off the same kind of session goes straight through.
    ASSERT_TRUE(settings::setMassChangeGuard(false));
    EXPECT_EQ(phoneSession(renamingLeft(QStringLiteral("S"))), QString());
    EXPECT_EQ(heldContacts(), 30);
}

// What a held part deletes and what it changes are counted apart, per
// entity and each record once by its last change, as later held parts join
// it: a record changed and then deleted counts as deleted.
TEST_F(MassChangeGuardTest, AHeldPartCountsItsDeletionsAndChangesApart)
{
    EXPECT_TRUE(phone->heldDeletionCounts().isEmpty());
    EXPECT_TRUE(phone->heldChangeCounts().isEmpty());
    EXPECT_EQ(phoneSession(renaming(20, QStringLiteral("R"))), platform::ISyncMassChangeException);
    EXPECT_TRUE(phone->heldDeletionCounts().isEmpty());
    EXPECT_EQ(phone->heldChangeCounts(), (QHash<QString, int>{{platform::entity::Contact, 20}}));
    // Deleting the first ten of them (and five more) joins the held part.
    EXPECT_EQ(phoneSession([](ISyncSession& s) {
                  for (int i = 0; i < 10; ++i)
                      s.pushChange(SyncChange(SyncChange::Delete, QStringLiteral("c%1").arg(i)));
                  for (int i = 50; i < 55; ++i)
                      s.pushChange(SyncChange(SyncChange::Delete, QStringLiteral("c%1").arg(i)));
              }),
              platform::ISyncMassChangeException);
    EXPECT_EQ(phone->heldDeletionCounts(), (QHash<QString, int>{{platform::entity::Contact, 15}}));
    EXPECT_EQ(phone->heldChangeCounts(), (QHash<QString, int>{{platform::entity::Contact, 10}}));
}

// Held the same when the session is written on the store's own thread.
TEST_F(MassChangeGuardTest, ASessionFinishedInTheBackgroundIsHeldAsOneFinishedInline)
{
    ASSERT_EQ(sync(phone).changes.size(), 100);
    auto session = ISyncSession::beginSessionWithClient(phone, kContactEntities, {});
    deleting(60)(*session);
    std::optional<std::optional<Exception>> ended;
    const auto task = session->finishSyncingInBackground([&](const std::optional<Exception>& e) { ended = e; });
    ASSERT_TRUE(testing_support::runUntil([&] { return ended.has_value(); }));
    ASSERT_TRUE(ended->has_value());
    EXPECT_EQ((*ended)->name(), platform::ISyncMassChangeException);
    EXPECT_EQ(phone->heldChangesReason(), (*ended)->reason());
    EXPECT_TRUE(session->isFinished());
    EXPECT_EQ(heldContacts(), 0) << "the desktop gets none of the held deletes";
    EXPECT_TRUE(storedRecord(QStringLiteral("c0")).has_value());
}

// A held part is what still differs between the client's side and the hub,
// not a log of the moment it was held: a field the client changed again
// later, or took from another client since, is no longer held, and applying
// the part never writes its older value over the newer one. A field only the
// held part changed is still applied.
struct LaterEdit {
    const char* name;
    bool byTheHeldClient;   // else another client's edit, pulled by it
    bool takesWhole;        // the held client writes a pulled record whole
};

class HeldPartSettles : public MassChangeGuardTest, public ::testing::WithParamInterface<LaterEdit> { };

TEST_P(HeldPartSettles, ALaterEditThatWentThroughIsNeverWrittenOverByTheHeldPart)
{
    const LaterEdit edit = GetParam();
    phone->setTakesPulledRecordsWhole(edit.takesWhole);
    ASSERT_EQ(sync(phone).changes.size(), 100);
    // Twenty contacts renamed, the first of them given a last name too.
    EXPECT_EQ(phoneSession([](ISyncSession& s) {
                  for (int i = 0; i < 20; ++i)
                      s.pushChange(modifyChange(QStringLiteral("c%1").arg(i), QStringLiteral("first name"),
                                                QStringLiteral("Older%1").arg(i)));
                  s.pushChange(modifyChange(QStringLiteral("c0"), QStringLiteral("last name"), QStringLiteral("Kept")));
              }),
              platform::ISyncMassChangeException);
    ASSERT_TRUE(lastReason.contains(QStringLiteral("20 of the 100 contacts"))) << lastReason.toStdString();
    const QByteArray before = phone->heldChangesDigest();

    // The guard off again (a restart), the first contact is renamed once more
    // and that edit goes through.
    ASSERT_TRUE(settings::setMassChangeGuard(false));
    if (edit.byTheHeldClient) {
        EXPECT_EQ(phoneSession([](ISyncSession& s) {
                      s.pushChange(modifyChange(QStringLiteral("c0"), QStringLiteral("first name"), QStringLiteral("Newest")));
                  }),
                  QString());
    } else {
        push(desktop, [](ISyncSession& s) {
            s.pushChange(modifyChange(QStringLiteral("c0"), QStringLiteral("first name"), QStringLiteral("Newest")));
        });
        ASSERT_EQ(sync(phone).changes.size(), 1) << "the phone takes the desktop's edit";
    }
    EXPECT_NE(phone->heldChangesDigest(), before) << "the held part changed";
    EXPECT_EQ(phone->heldChangeCounts().value(platform::entity::Contact), edit.takesWhole ? 19 : 20);
    EXPECT_TRUE(phone->heldChangesReason().contains(
        QStringLiteral("%1 of the 100 contacts").arg(edit.takesWhole ? 19 : 20)))
        << phone->heldChangesReason().toStdString();
    // An answer to the part as it was is not carried out.
    EXPECT_FALSE(phone->applyHeldChanges(before));
    EXPECT_FALSE(phone->keepHeldRecords(before).has_value());
    EXPECT_EQ(storedRecord(QStringLiteral("c1")).value().value(QStringLiteral("first name")), QStringLiteral("P1"));

    ASSERT_TRUE(phone->applyHeldChanges(phone->heldChangesDigest()));
    const QVariantMap first = storedRecord(QStringLiteral("c0")).value();
    EXPECT_EQ(first.value(QStringLiteral("first name")), QStringLiteral("Newest"));
    // The last name only the held part set: applied where the phone's side
    // still holds it, gone with the record taken whole.
    EXPECT_EQ(first.value(QStringLiteral("last name")).toString(), edit.takesWhole ? QString() : QStringLiteral("Kept"));
    EXPECT_EQ(storedRecord(QStringLiteral("c1")).value().value(QStringLiteral("first name")), QStringLiteral("Older1"));
}

INSTANTIATE_TEST_SUITE_P(MassChangeGuardTest, HeldPartSettles,
                         ::testing::Values(LaterEdit{"ByTheClientItself", true, false},
                                           LaterEdit{"ByAnotherClientFieldByField", false, false},
                                           LaterEdit{"ByAnotherClientTakenWhole", false, true}),
                         [](const ::testing::TestParamInfo<LaterEdit>& info) { return std::string(info.param.name); });

// A held deletion of a record the client holds again (the user put the card
// back) deletes nothing: the record exists on both sides now. Once nothing
// differs, nothing is held and nothing is asked.
TEST_F(MassChangeGuardTest, AHeldDeletionOfARecordPutBackIsNoLongerHeld)
{
    ASSERT_EQ(sync(phone).changes.size(), 100);
    EXPECT_EQ(phoneSession(deleting(12)), platform::ISyncMassChangeException);
    EXPECT_EQ(phone->heldDeletionCounts().value(platform::entity::Contact), 12);
    ASSERT_TRUE(settings::setMassChangeGuard(false));
    EXPECT_EQ(phoneSession([](ISyncSession& s) {
                  s.pushChangesFromRecord(contact(QStringLiteral("P0")), QStringLiteral("c0"));
              }),
              QString());
    EXPECT_EQ(phone->heldDeletionCounts().value(platform::entity::Contact), 11);
    EXPECT_TRUE(phone->heldChangesReason().contains(QStringLiteral("11 of the 100 contacts")))
        << phone->heldChangesReason().toStdString();
    ASSERT_TRUE(phone->applyHeldChanges());
    EXPECT_TRUE(storedRecord(QStringLiteral("c0")).has_value()) << "the card put back is kept";
    EXPECT_FALSE(storedRecord(QStringLiteral("c1")).has_value());

    // Every one of a held part put back: nothing waits any more.
    ASSERT_TRUE(settings::setMassChangeGuard(true));
    EXPECT_EQ(phoneSession([](ISyncSession& s) {
                  for (int i = 20; i < 26; ++i)
                      s.pushChange(SyncChange(SyncChange::Delete, QStringLiteral("c%1").arg(i)));
              }),
              platform::ISyncMassChangeException);
    ASSERT_TRUE(settings::setMassChangeGuard(false));
    EXPECT_EQ(phoneSession([](ISyncSession& s) {
                  for (int i = 20; i < 26; ++i)
                      s.pushChangesFromRecord(contact(QStringLiteral("P%1").arg(i)), QStringLiteral("c%1").arg(i));
              }),
              QString());
    EXPECT_TRUE(phone->heldChangesReason().isEmpty());
    EXPECT_FALSE(phone->applyHeldChanges());
    EXPECT_FALSE(QFileInfo::exists(storePath() + QStringLiteral("-held.plist")));
}

// A held part's file that cannot be read (cut short, or far larger than any
// held part) drops nothing unseen: it is kept aside, and the next sync of
// every client meets the hub's records with the client's side again, so what
// the client holds reaches the hub and what it lacks comes back. A file far
// larger than a held part is not read at all (at the general bound of a
// gigabyte, reading it would cost several).
class UnreadableHeldFile : public MassChangeGuardTest, public ::testing::WithParamInterface<bool> { };

TEST_P(UnreadableHeldFile, TheSidesMeetAgainAtTheNextSync)
{
    const bool oversized = GetParam();
    ASSERT_EQ(sync(phone).changes.size(), 100);
    EXPECT_EQ(phoneSession(deleting(60)), platform::ISyncMassChangeException);
    closeStore();
    const QString heldPath = storePath() + QStringLiteral("-held.plist");
    QFile file(heldPath);
    // Sparse where oversized: no disk is spent on it.
    ASSERT_TRUE(file.resize(oversized ? 256LL * 1024 * 1024 + 1 : QFileInfo(heldPath).size() / 2));

    loggedLines().clear();
    const QtMessageHandler previous = qInstallMessageHandler(collectLogLines);
    openStore();
    phone = manager().clientWithIdentifier(QStringLiteral("phone"));
    desktop = manager().clientWithIdentifier(QStringLiteral("desktop"));
    ASSERT_TRUE(phone && desktop);
    const QString reason = phone->heldChangesReason();
    qInstallMessageHandler(previous);
    EXPECT_TRUE(reason.isEmpty());
    const QStringList lines = loggedLines().filter(QStringLiteral("Held-back changes could not be read"));
    ASSERT_EQ(lines.size(), 1) << loggedLines().join('\n').toStdString();
    if (oversized)
        EXPECT_TRUE(lines[0].contains(QStringLiteral("larger than"))) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].contains(QStringLiteral("meets the hub's records"))) << lines[0].toStdString();
    EXPECT_TRUE(QFileInfo::exists(heldPath + QStringLiteral(".unreadable")));
    EXPECT_FALSE(QFileInfo::exists(heldPath));
    for (const auto& client : {phone, desktop}) {
        auto session = ISyncSession::beginSessionWithClient(client, kContactEntities, {});
        ASSERT_TRUE(session);
        EXPECT_TRUE(session->shouldPushAllRecordsForEntityName(platform::entity::Contact));
        session->cancelSyncing();
    }
    // The phone's next (slow) pull hands it every contact it lacks.
    const Pulled pulled = sync(phone);
    EXPECT_EQ(pulled.changes.size(), 100);
}

INSTANTIATE_TEST_SUITE_P(MassChangeGuardTest, UnreadableHeldFile, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "Oversized" : "CutShort");
                         });

TEST_F(MassChangeGuardTest, AHeldEntityStopsNoOtherEntityOfTheSameSession)
{
    // The phone also syncs notes; one note changes while most contacts go.
    const QStringList both{platform::entity::Contact, platform::entity::PhoneNumber, platform::entity::EmailAddress,
                           platform::entity::Note};
    auto notes = registerClient(QStringLiteral("notes phone"), both);
    auto desk = registerClient(QStringLiteral("notes desk"), both);
    sync(notes, {}, {}, both);
    sync(desk, {}, {}, both);
    const auto note = [](int i, const QString& text) {
        return QVariantMap{{platform::ISyncRecordEntityNameKey, platform::entity::Note},
                           {QStringLiteral("content"), QString(text + QString::number(i))}};
    };
    push(notes, [&](ISyncSession& s) {
        for (int i = 0; i < 20; ++i)
            s.pushChangesFromRecord(note(i, QStringLiteral("n")), QStringLiteral("note%1").arg(i));
    }, both);
    sync(desk, {}, {}, both);

    auto session = ISyncSession::beginSessionWithClient(notes, both, {});
    ASSERT_TRUE(session);
    for (int i = 0; i < 60; ++i)
        session->pushChange(SyncChange(SyncChange::Delete, QStringLiteral("c%1").arg(i)));
    session->pushChange(modifyChange(QStringLiteral("note3"), QStringLiteral("content"), QStringLiteral("moved")));
    EXPECT_THROW(session->finishSyncing(), Exception);
    EXPECT_FALSE(notes->heldChangesReason().isEmpty());

    const Pulled pulled = sync(desk, {}, {}, both);
    ASSERT_EQ(pulled.changes.size(), 1) << pulled.summary().join(u' ').toStdString();
    EXPECT_EQ(pulled.changes.first().recordIdentifier(), QStringLiteral("note3"));
    ASSERT_TRUE(notes->applyHeldChanges());
    EXPECT_EQ(sync(desk, {}, {}, both).changes.size(), 60);
}

struct GuardCase {
    const char* what;
    QVariantMap settingsFile; // empty: no file
    std::function<void(ISyncSession&)> session;
    bool heldBack;
};

std::ostream& operator<<(std::ostream& out, const GuardCase& c)
{
    return out << c.what;
}

class MassChangeGuardCases : public MassChangeGuardTest, public ::testing::WithParamInterface<GuardCase> { };

TEST_P(MassChangeGuardCases, WhatCountsTowardsTheThreshold)
{
    const GuardCase& c = GetParam();
    if (!c.settingsFile.isEmpty()) {
        ASSERT_TRUE(settings::writeSettings(c.settingsFile));
    }
    EXPECT_EQ(phoneSession(c.session).isEmpty(), !c.heldBack) << lastReason.toStdString();
}

const QString kThreshold = QLatin1String(settings::kAirbagThreshold);

INSTANTIATE_TEST_SUITE_P(
    Table, MassChangeGuardCases,
    ::testing::Values(
        GuardCase{"5 % is not more than the default 5 %", {}, MassChangeGuardTest::deleting(5), false},
        GuardCase{"6 deletes are", {}, MassChangeGuardTest::deleting(6), true},
        GuardCase{"changed fields count like deletes", {}, MassChangeGuardTest::renaming(6, "R"), true},
        GuardCase{"a slow push of the same records changes nothing",
                  {},
                  [](ISyncSession& s) {
                      s.clientWantsToPushAllRecordsForEntityNames({platform::entity::Contact});
                      for (int i = 0; i < 100; ++i)
                          s.pushChangesFromRecord(contact(QStringLiteral("P%1").arg(i)), QStringLiteral("c%1").arg(i));
                  },
                  false},
        GuardCase{"adds never count",
                  {},
                  [](ISyncSession& s) {
                      for (int i = 0; i < 300; ++i)
                          s.pushChangesFromRecord(contact(QStringLiteral("N%1").arg(i)), QStringLiteral("n%1").arg(i));
                  },
                  false},
        GuardCase{"a record modified and deleted counts once",
                  {},
                  [](ISyncSession& s) {
                      for (int i = 0; i < 5; ++i) {
                          s.pushChange(modifyChange(QStringLiteral("c%1").arg(i), QStringLiteral("first name"), "X"));
                          s.pushChange(SyncChange(SyncChange::Delete, QStringLiteral("c%1").arg(i)));
                      }
                  },
                  false},
        GuardCase{"the file's threshold", {{kThreshold, 70}}, MassChangeGuardTest::deleting(60), false},
        GuardCase{"a threshold out of range reads as 5", {{kThreshold, 500}}, MassChangeGuardTest::deleting(6), true},
        GuardCase{"a threshold as text reads as 5", {{kThreshold, "70"}}, MassChangeGuardTest::deleting(6), true},
        GuardCase{"AirbagDisabled NO keeps the guard on",
                  {{QLatin1String(settings::kAirbagDisabled), "NO"}},
                  MassChangeGuardTest::deleting(60),
                  true}));

TEST_F(MassChangeGuardTest, SmallEntitiesAreExempt)
{
    // Groups of a handful of records: removing most of them is a normal edit.
    auto groups = registerClient(QStringLiteral("groups"), {platform::entity::Contact, platform::entity::Group});
    sync(groups);
    push(groups,
         [](ISyncSession& s) {
             for (int i = 0; i < settings::kMassChangeMinimumRecords - 1; ++i)
                 s.pushChange(addChange(QStringLiteral("g%1").arg(i),
                                        {{platform::ISyncRecordEntityNameKey, platform::entity::Group}, {"name", i}}));
         },
         {platform::entity::Contact, platform::entity::Group});
    auto session = ISyncSession::beginSessionWithClient(groups, {platform::entity::Group}, {});
    for (int i = 0; i < settings::kMassChangeMinimumRecords - 1; ++i)
        session->pushChange(SyncChange(SyncChange::Delete, QStringLiteral("g%1").arg(i)));
    EXPECT_NO_THROW(session->finishSyncing());
}

// With the guard off, as the program sets it, a session that would delete
// every contact the hub holds (a phone come back empty) is still held until
// the user allows it; the emptying a client has asked its user about goes
// through, and so does one that leaves a contact.
TEST_F(MassChangeGuardTest, ASessionDeletingEveryRecordIsHeldWhateverTheGuardUnlessItsClientAsked)
{
    ASSERT_TRUE(settings::ensureMassChangeGuardDefaults());
    ASSERT_FALSE(settings::isMassChangeGuardOn());
    ASSERT_EQ(sync(phone).changes.size(), 100);
    EXPECT_EQ(phoneSession(deleting(100)), platform::ISyncMassChangeException);
    // In words the user reads, not the hub's entity names.
    EXPECT_TRUE(lastReason.startsWith(QStringLiteral("this sync would delete all 100 contacts")))
        << lastReason.toStdString();
    EXPECT_FALSE(lastReason.contains(QStringLiteral("com."))) << lastReason.toStdString();
    EXPECT_EQ(heldContacts(), 0) << "the desktop keeps every contact";
    phone->dropHeldChanges();

    auto session = ISyncSession::beginSessionWithClient(phone, kContactEntities, {});
    ASSERT_TRUE(session);
    deleting(100)(*session);
    session->clientUserAllowedMassChanges();
    EXPECT_NO_THROW(session->finishSyncing());
    EXPECT_EQ(heldContacts(), 100);
}

// Kept: the hub's records stay, and the client that deleted them gets each
// back at its next pull, whole and as an add, with the records below it
// (also one whose delete it never pushed), once, also after a restart; what
// it added in the same session reaches the desktop, nothing it deleted does.
TEST_F(MassChangeGuardTest, KeptRecordsOfAnEmptyingGoBackToTheirClientOnceWithTheRecordsBelowThem)
{
    ASSERT_TRUE(settings::ensureMassChangeGuardDefaults());
    ASSERT_EQ(sync(phone).changes.size(), 100);
    EXPECT_EQ(phoneSession([](ISyncSession& s) {
                  s.pushChangesFromRecord(phoneNumber(QStringLiteral("c0"), QStringLiteral("+491")), QStringLiteral("n0"));
                  s.pushChangesFromRecord(phoneNumber(QStringLiteral("c1"), QStringLiteral("+492")), QStringLiteral("n1"));
              }),
              QString());
    ASSERT_EQ(heldContacts(), 2);
    EXPECT_FALSE(phone->keepHeldRecords().has_value()) << "nothing waits";

    EXPECT_EQ(phoneSession([](ISyncSession& s) {
                  deleting(100)(s);
                  s.pushChange(SyncChange(SyncChange::Delete, QStringLiteral("n0")));
                  s.pushChangesFromRecord(contact(QStringLiteral("New")), QStringLiteral("fresh"));
              }),
              platform::ISyncMassChangeException);
    const std::optional<QHash<QString, int>> back = phone->keepHeldRecords();
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, (QHash<QString, int>{{entity::Contact, 100}, {entity::PhoneNumber, 2}}));
    EXPECT_TRUE(phone->heldChangesReason().isEmpty());
    EXPECT_FALSE(phone->keepHeldRecords().has_value());

    restart();
    desktop = manager().clientWithIdentifier(QStringLiteral("desktop"));
    phone = manager().clientWithIdentifier(QStringLiteral("phone"));
    ASSERT_TRUE(desktop && phone);
    const Pulled again = sync(phone);
    EXPECT_EQ(again.changes.size(), 102) << again.summary().join(u' ').toStdString();
    for (const SyncChange& change : again.changes)
        EXPECT_EQ(change.type(), SyncChange::Add) << change.recordIdentifier().toStdString();
    ASSERT_TRUE(again.find(QStringLiteral("c7")));
    EXPECT_EQ(again.find(QStringLiteral("c7"))->record().value(QStringLiteral("first name")), QStringLiteral("P7"));
    ASSERT_TRUE(again.find(QStringLiteral("n1")));
    EXPECT_EQ(again.find(QStringLiteral("n1"))->record().value(QStringLiteral("value")), QStringLiteral("+492"));
    EXPECT_TRUE(again.find(QStringLiteral("n0")));
    EXPECT_FALSE(again.find(QStringLiteral("fresh"))) << "the phone's own add is not sent back";
    EXPECT_EQ(sync(phone).changes.size(), 0) << "given back once";

    const Pulled atDesktop = sync(desktop);
    EXPECT_EQ(atDesktop.summary(), QStringList{QStringLiteral("add:fresh")});
}

TEST_F(MassChangeGuardTest, WithTheGuardOffASessionLeavingOneRecordGoesThrough)
{
    ASSERT_TRUE(settings::ensureMassChangeGuardDefaults());
    ASSERT_EQ(sync(phone).changes.size(), 100);
    EXPECT_EQ(phoneSession(deleting(99)), QString());
    EXPECT_EQ(heldContacts(), 99);
}

TEST_F(MassChangeGuardTest, AnUnreadableSettingsFileKeepsTheGuardOnAndIsNotOverwritten)
{
    QDir().mkpath(QFileInfo(settings::settingsPath()).path());
    const QByteArray damaged("<?xml version=\"1.0\"?><plist><dict><key>Airbag");
    QFile file(settings::settingsPath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(damaged);
    file.close();

    EXPECT_TRUE(settings::isMassChangeGuardOn());
    EXPECT_EQ(phoneSession(deleting(60)), platform::ISyncMassChangeException);
    EXPECT_FALSE(settings::setMassChangeGuard(true));
    EXPECT_FALSE(settings::setMassChangeGuard(false));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), damaged);
}

TEST_F(MassChangeGuardTest, SwitchingTheGuardWritesTheFileAsTheSettingsPaneReadsIt)
{
    const QString disabled = QLatin1String(settings::kAirbagDisabled);
    const QString threshold = QLatin1String(settings::kAirbagThreshold);
    ASSERT_TRUE(settings::setMassChangeGuard(true));
    EXPECT_FALSE(QFileInfo::exists(settings::settingsPath())) << "switching on makes no file";

    ASSERT_TRUE(settings::setMassChangeGuard(false));
    EXPECT_EQ(settings::readSettings(), (QVariantMap{{disabled, "YES"}, {threshold, 5}}));
    EXPECT_FALSE(settings::isMassChangeGuardOn());

    ASSERT_TRUE(settings::writeSettings({{disabled, "YES"}, {threshold, 20}, {"Other", 1}}));
    ASSERT_TRUE(settings::setMassChangeGuard(true));
    EXPECT_EQ(settings::readSettings(), (QVariantMap{{threshold, 20}, {"Other", 1}}));
    EXPECT_TRUE(settings::isMassChangeGuardOn());
    EXPECT_EQ(settings::massChangeThreshold(), 20);
}

} // namespace

namespace {

// A phone that comes back with few of its contacts: held is how many the hub
// holds, deleted how many the phone's session deletes.
struct NearlyAllCase {
    const char* what;
    int held;
    int deleted;
    bool asks;                  // the client asks its user about a held part
    std::optional<int> guard;   // the guard on with this threshold; off when none
    const char* reason;         // held with these words; goes through when null
    std::optional<int> phoneHeld = {}; // what the phone says it held, when it says
};

std::ostream& operator<<(std::ostream& out, const NearlyAllCase& c)
{
    return out << c.what;
}

// Starts and ends with the guard's settings unwritten.
class NearlyAllCasesWords : public SyncEngineFixture {
public:
    void SetUp() override
    {
        SyncEngineFixture::SetUp();
        QFile::remove(settings::settingsPath());
    }
    void TearDown() override { QFile::remove(settings::settingsPath()); }
};

class NearlyAllCases : public NearlyAllCasesWords, public ::testing::WithParamInterface<NearlyAllCase> {};

TEST_P(NearlyAllCases, APhoneThatLostNearlyAllOfAKindIsHeldWhateverTheGuard)
{
    const NearlyAllCase& c = GetParam();
    auto desktop = registerClient(QStringLiteral("desktop"));
    auto phone = registerClient(QStringLiteral("phone"));
    phone->setAsksUserAboutHeldChanges(c.asks);
    sync(desktop);
    push(phone, [&](ISyncSession& s) {
        for (int i = 0; i < c.held; ++i)
            s.pushChangesFromRecord(contact(QStringLiteral("P%1").arg(i)), QStringLiteral("c%1").arg(i));
    });
    ASSERT_EQ(sync(desktop).changes.size(), c.held);
    ASSERT_EQ(sync(phone).changes.size(), c.held);
    if (c.guard) {
        ASSERT_TRUE(settings::writeSettings({{QLatin1String(settings::kAirbagThreshold), *c.guard}}));
        ASSERT_TRUE(settings::isMassChangeGuardOn());
    } else {
        ASSERT_TRUE(settings::ensureMassChangeGuardDefaults());
        ASSERT_FALSE(settings::isMassChangeGuardOn());
    }

    auto session = ISyncSession::beginSessionWithClient(phone, kContactEntities, {});
    ASSERT_TRUE(session);
    if (c.phoneHeld)
        session->clientHeldRecordsForEntityName(*c.phoneHeld, entity::Contact);
    for (int i = 0; i < c.deleted; ++i)
        session->pushChange(SyncChange(SyncChange::Delete, QStringLiteral("c%1").arg(i)));
    QString name;
    QString reason;
    try {
        session->finishSyncing();
    } catch (const Exception& e) {
        name = e.name();
        reason = e.reason();
    }
    const int deletedAtDesktop = int(sync(desktop).summary().filter(QStringLiteral("delete:")).size());
    if (c.reason) {
        EXPECT_EQ(name, platform::ISyncMassChangeException);
        // The reasons, then the items by name.
        EXPECT_EQ(reason.section(QStringLiteral(": "), 0, 0), QLatin1String(c.reason));
        EXPECT_TRUE(reason.section(QStringLiteral(": "), 1).startsWith(QStringLiteral("P0, P1, P2, P3, P4 and ")))
            << reason.toStdString();
        EXPECT_EQ(phone->heldChangesReason(), reason);
        EXPECT_EQ(deletedAtDesktop, 0) << "the desktop keeps every contact while the user is asked";
    } else {
        EXPECT_TRUE(name.isEmpty()) << reason.toStdString();
        EXPECT_EQ(deletedAtDesktop, c.deleted);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, NearlyAllCases,
    ::testing::Values(
        NearlyAllCase{"1 of 12 left", 12, 11, true, {}, "this sync would delete 11 of the 12 contacts"},
        NearlyAllCase{"none of 12 left", 12, 12, true, {}, "this sync would delete all 12 contacts"},
        NearlyAllCase{"2 of 12 left: 83 %", 12, 10, true, {}, "this sync would delete 10 of the 12 contacts"},
        NearlyAllCase{"3 of 12 left: 75 %", 12, 9, true, {}, nullptr},
        NearlyAllCase{"9 of 10: 90 %", 10, 9, true, {}, "this sync would delete 9 of the 10 contacts"},
        NearlyAllCase{"8 of 10: 80 % is not more", 10, 8, true, {}, nullptr},
        NearlyAllCase{"8 of 9: fewer than 10 records", 9, 8, true, {}, nullptr},
        NearlyAllCase{"9 of 9: fewer than 10 records", 9, 9, true, {}, nullptr},
        NearlyAllCase{"81 of 100", 100, 81, true, {}, "this sync would delete 81 of the 100 contacts"},
        NearlyAllCase{"80 of 100", 100, 80, true, {}, nullptr},
        NearlyAllCase{"a client that asks nobody: only all of them", 12, 11, false, {}, nullptr},
        NearlyAllCase{
            "a client that asks nobody, all of them", 12, 12, false, {}, "this sync would delete all 12 contacts"},
        NearlyAllCase{"the guard at 95 %", 12, 11, true, 95, "this sync would delete 11 of the 12 contacts"},
        NearlyAllCase{"the guard at 90 %, 83 %", 12, 10, true, 90, "this sync would delete 10 of the 12 contacts"},
        NearlyAllCase{"the guard at 100 %, all of them", 12, 12, false, 100, "this sync would delete all 12 contacts"},
        NearlyAllCase{"the guard at 50 % says it in its own words", 12, 11, true, 50,
                      "this sync would delete or change 11 of the 12 contacts (92% of them), more than the 50% a sync "
                      "may change before it asks"},
        // A phone that takes a part of the hub's contacts: its side is what it held.
        NearlyAllCase{"the 12 of 100 the phone held, all gone",
                      100,
                      12,
                      true,
                      {},
                      "this sync would delete all 12 contacts the phone held",
                      12},
        NearlyAllCase{"11 of the 12 the phone held",
                      100,
                      11,
                      true,
                      {},
                      "this sync would delete 11 of the 12 contacts the phone held",
                      12},
        NearlyAllCase{"9 of the 12 the phone held: 75 %", 100, 9, true, {}, nullptr, 12},
        NearlyAllCase{"the 9 the phone held: fewer than 10", 100, 9, true, {}, nullptr, 9},
        NearlyAllCase{"a client that asks nobody, all it held",
                      100,
                      12,
                      false,
                      {},
                      "this sync would delete all 12 contacts the phone held",
                      12},
        NearlyAllCase{"a phone that says it held more than the hub: the hub's count",
                      12,
                      11,
                      true,
                      {},
                      "this sync would delete 11 of the 12 contacts",
                      50}));

// Items without a name are counted with the rest: two named contacts of
// twelve are named, the ten others are "more"; a long name shows its start.
TEST_F(NearlyAllCasesWords, ItemsWithoutANameAreCountedWithTheOthers)
{
    auto desktop = registerClient(QStringLiteral("desktop"));
    auto phone = registerClient(QStringLiteral("phone"));
    phone->setAsksUserAboutHeldChanges(true);
    sync(desktop);
    push(phone, [&](ISyncSession& s) {
        for (int i = 0; i < 12; ++i)
            s.pushChangesFromRecord(contact(i == 0 ? QStringLiteral("P0")
                                            : i == 1 ? QStringLiteral("P1 ") + QString(5000, u'x')
                                                     : QString()),
                                    QStringLiteral("c%1").arg(i));
    });
    sync(desktop);
    sync(phone);
    ASSERT_TRUE(settings::ensureMassChangeGuardDefaults());
    auto session = ISyncSession::beginSessionWithClient(phone, kContactEntities, {});
    ASSERT_TRUE(session);
    for (int i = 0; i < 12; ++i)
        session->pushChange(SyncChange(SyncChange::Delete, QStringLiteral("c%1").arg(i)));
    QString reason;
    try {
        session->finishSyncing();
    } catch (const Exception& e) {
        reason = e.reason();
    }
    EXPECT_EQ(reason, QStringLiteral("this sync would delete all 12 contacts: P0, P1 ") + QString(36, u'x')
                          + QChar(0x2026) + QStringLiteral(" and 10 more"));
}

// A phone that lost its contacts lost their numbers too: the words name the
// contacts once, not each kind of their parts.
TEST_F(NearlyAllCasesWords, AHeldSideIsNamedByItsItemsNotTheirParts)
{
    auto desktop = registerClient(QStringLiteral("desktop"));
    auto phone = registerClient(QStringLiteral("phone"));
    phone->setAsksUserAboutHeldChanges(true);
    sync(desktop);
    push(phone, [&](ISyncSession& s) {
        for (int i = 0; i < 12; ++i) {
            s.pushChangesFromRecord(contact(QStringLiteral("P%1").arg(i)), QStringLiteral("c%1").arg(i));
            s.pushChangesFromRecord(phoneNumber(QStringLiteral("c%1").arg(i), QStringLiteral("0170%1").arg(i)),
                                    QStringLiteral("n%1").arg(i));
        }
    });
    sync(desktop);
    sync(phone);
    ASSERT_TRUE(settings::ensureMassChangeGuardDefaults());
    auto session = ISyncSession::beginSessionWithClient(phone, kContactEntities, {});
    ASSERT_TRUE(session);
    for (int i = 0; i < 12; ++i) {
        session->pushChange(SyncChange(SyncChange::Delete, QStringLiteral("c%1").arg(i)));
        session->pushChange(SyncChange(SyncChange::Delete, QStringLiteral("n%1").arg(i)));
    }
    QString reason;
    try {
        session->finishSyncing();
    } catch (const Exception& e) {
        reason = e.reason();
    }
    // The numbers go unsaid and name no item of their own: the contacts they
    // belong to are named once.
    EXPECT_EQ(reason.toStdString(), "this sync would delete all 12 contacts: P0, P1, P2, P3, P4 and 7 more");
}

} // namespace
