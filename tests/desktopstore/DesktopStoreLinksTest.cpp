#include "DesktopStoreFixture.h"
#include "desktopstore/PullJournal.h"
#include "desktopstore/SafeFolder.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <unistd.h>

// Symbolic links another program (or an archive, or a synced folder) left in
// the desktop folder: the store reads a card through one, but writes, renames
// and removes nothing through any, so nothing outside the folder changes.

using namespace syncengine_test;
using desktopstore::DesktopStore;
using desktopstore::PullJournal;

namespace desktop_store_links_test {

const QByteArray kAnn = "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:ann\r\nN:Lee;Ann;;;\r\nFN:Ann Lee\r\nEND:VCARD\r\n";

void writeFile(const QString& path, const QByteArray& text)
{
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
}

void makeLink(const QString& target, const QString& path)
{
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(path).constData()), 0)
        << path.toStdString();
}

// Every name under a folder (links not followed) with its contents, a link's
// target, or "folder".
QMap<QString, QByteArray> snapshot(const QString& path)
{
    QMap<QString, QByteArray> seen;
    QDirIterator it(path, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        const QString name = QDir(path).relativeFilePath(info.filePath());
        if (info.isSymLink()) {
            seen.insert(name, "link to " + QFile::encodeName(info.symLinkTarget()));
        } else if (info.isDir()) {
            seen.insert(name, "folder");
        } else {
            QFile file(info.filePath());
            seen.insert(name, file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>"));
        }
    }
    return seen;
}

class DesktopStoreLinksTest : public desktopstore_test::DesktopStoreFixture {
protected:
    QString outside() const { return folder() + QStringLiteral("/outside"); }

    // The store as a new start makes it, over what the test put in the folder.
    void restartStore()
    {
        store.reset();
        store = std::make_unique<DesktopStore>(manager(), root());
    }
    static QString contactIdOf(const Pulled& pulled)
    {
        for (const SyncChange& c : pulled.changes) {
            if (c.record().value(platform::ISyncRecordEntityNameKey) == entity::Contact)
                return c.recordIdentifier();
        }
        return {};
    }
    static void writePlan(const QString& root, const QVariantList& writes, const QStringList& removals,
                          const QStringList& folders)
    {
        ASSERT_TRUE(platform::plist::writeFile(
            root + QStringLiteral("/.marvesto-pull/plan.plist"),
            QVariantMap{{QStringLiteral("Writes"), writes},
                        {QStringLiteral("Removals"), removals},
                        {QStringLiteral("Folders"), folders},
                        {QStringLiteral("Extra"), QVariantMap{{QStringLiteral("SyncDate"), 42}}}}));
    }
};

// A staging folder that is a link to another folder, holding what looks like
// a plan and its staged file: neither is carried out, nothing there is
// removed, and the next pull stages in a folder of its own.
TEST_F(DesktopStoreLinksTest, AStagingFolderThatIsALinkLeavesWhatItPointsToAlone)
{
    ASSERT_NO_FATAL_FAILURE(writeFile(outside() + QStringLiteral("/notes.txt"), "my notes"));
    ASSERT_NO_FATAL_FAILURE(writeFile(outside() + QStringLiteral("/sub/deep.txt"), "deep"));
    ASSERT_NO_FATAL_FAILURE(writeFile(outside() + QStringLiteral("/0"), kAnn));
    ASSERT_TRUE(platform::plist::writeFile(
        outside() + QStringLiteral("/plan.plist"),
        QVariantMap{{QStringLiteral("Writes"),
                     QVariantList{QStringList{QStringLiteral("contacts/ann.vcf"), QStringLiteral("0")}}},
                    {QStringLiteral("Removals"), QStringList{}},
                    {QStringLiteral("Folders"), QStringList{}},
                    {QStringLiteral("Extra"), QVariantMap{{QStringLiteral("SyncDate"), 42}}}}));
    ASSERT_NO_FATAL_FAILURE(makeLink(outside(), root() + QStringLiteral("/.marvesto-pull")));
    const QMap<QString, QByteArray> before = snapshot(outside());

    restartStore();
    EXPECT_EQ(snapshot(outside()), before);
    EXPECT_FALSE(QFileInfo::exists(root() + QStringLiteral("/contacts/ann.vcf")));
    EXPECT_FALSE(QFileInfo(root() + QStringLiteral("/.marvesto-pull")).isSymLink());

    syncPhone([](ISyncSession& s) { s.pushChangesFromRecord(contact(QStringLiteral("Bob")), QStringLiteral("c1")); });
    ASSERT_TRUE(syncDesktop());
    EXPECT_EQ(snapshot(outside()), before);
    EXPECT_EQ(QDir(root() + QStringLiteral("/contacts")).entryList(QDir::Files).size(), 1);
}

// A plan left by a stopped pull (or put there by someone) whose paths lead
// through a link: dropped whole, with nothing outside written or removed and
// no link replaced.
TEST_F(DesktopStoreLinksTest, APlanLeadingThroughALinkIsDroppedWithNothingOutsideTouched)
{
    struct Case {
        const char* name;
        QVariantList writes;
        QStringList removals;
        QStringList folders;
    };
    const QVariantList noWrites;
    const Case cases[] = {
        {"a write through a linked folder", {QStringList{"up/.bashrc", "0"}}, {}, {}},
        {"a new folder through a linked folder", {QStringList{"up/Documents/new/card.vcf", "0"}}, {}, {}},
        {"a removal through a linked folder", noWrites, {"up/Documents/thesis.txt"}, {}},
        {"a folder removed through a linked folder", noWrites, {}, {"up/Documents/empty"}},
        {"a write over a card that is a link", {QStringList{"contacts/card.vcf", "0"}}, {}, {}},
        {"a card that is a link removed", noWrites, {"contacts/card.vcf"}, {}},
    };
    // The folder holding the desktop folder plays the user's home.
    const QString home = folder();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(QDir(root()).removeRecursively() || !QDir(root()).exists());
        QDir(home + QStringLiteral("/Documents")).removeRecursively();
        ASSERT_NO_FATAL_FAILURE(writeFile(home + QStringLiteral("/.bashrc"), "mine"));
        ASSERT_NO_FATAL_FAILURE(writeFile(home + QStringLiteral("/Documents/thesis.txt"), "thesis"));
        ASSERT_TRUE(QDir().mkpath(home + QStringLiteral("/Documents/empty")));
        ASSERT_NO_FATAL_FAILURE(makeLink(QStringLiteral(".."), root() + QStringLiteral("/up")));
        ASSERT_NO_FATAL_FAILURE(
            makeLink(QStringLiteral("../../Documents/thesis.txt"), root() + QStringLiteral("/contacts/card.vcf")));
        ASSERT_NO_FATAL_FAILURE(writeFile(root() + QStringLiteral("/.marvesto-pull/0"), "evil"));
        writePlan(root(), c.writes, c.removals, c.folders);
        const QMap<QString, QByteArray> before = snapshot(home + QStringLiteral("/Documents"));

        EXPECT_FALSE(PullJournal::recover(root()));
        EXPECT_FALSE(PullJournal::hasPlan(root()));
        EXPECT_EQ(snapshot(home + QStringLiteral("/Documents")), before);
        QFile bashrc(home + QStringLiteral("/.bashrc"));
        EXPECT_TRUE(bashrc.open(QIODevice::ReadOnly) && bashrc.readAll() == "mine");
        EXPECT_TRUE(QFileInfo(root() + QStringLiteral("/contacts/card.vcf")).isSymLink());
    }
}

// A card that is a link to a file elsewhere is read and synced, but a change
// or a removal from the phone leaves the link and its file as they are.
TEST_F(DesktopStoreLinksTest, ACardThatIsALinkIsReadButNeverWrittenOrRemoved)
{
    const QString target = outside() + QStringLiteral("/ann.vcf");
    const QString card = root() + QStringLiteral("/contacts/ann.vcf");
    ASSERT_NO_FATAL_FAILURE(writeFile(target, kAnn));
    ASSERT_NO_FATAL_FAILURE(makeLink(target, card));
    ASSERT_TRUE(syncDesktop());
    const QString annId = contactIdOf(syncPhone());
    ASSERT_FALSE(annId.isEmpty()) << "a card behind a link is read";
    const QMap<QString, QByteArray> before = snapshot(outside());

    syncPhone([&](ISyncSession& s) {
        s.pushChange(modifyChange(annId, QStringLiteral("first name"), QStringLiteral("Anna")));
    });
    ASSERT_TRUE(syncDesktop());
    EXPECT_EQ(snapshot(outside()), before);
    EXPECT_TRUE(QFileInfo(card).isSymLink());

    syncPhone([&](ISyncSession& s) { s.pushChange(SyncChange(SyncChange::Delete, annId)); });
    ASSERT_TRUE(syncDesktop());
    EXPECT_EQ(snapshot(outside()), before);
    EXPECT_TRUE(QFileInfo(card).isSymLink());
}

// A contacts folder that is a link to another program's folder: its cards are
// read, a contact from the phone is written nowhere, and it is not taken for
// one removed on the desktop either.
TEST_F(DesktopStoreLinksTest, AContactsFolderThatIsALinkIsReadButNothingIsWrittenThere)
{
    ASSERT_NO_FATAL_FAILURE(writeFile(outside() + QStringLiteral("/contacts/ann.vcf"), kAnn));
    ASSERT_TRUE(QDir().mkpath(root()));
    ASSERT_NO_FATAL_FAILURE(makeLink(outside() + QStringLiteral("/contacts"), root() + QStringLiteral("/contacts")));
    ASSERT_TRUE(syncDesktop());
    ASSERT_FALSE(contactIdOf(syncPhone()).isEmpty());
    const QMap<QString, QByteArray> before = snapshot(outside());

    syncPhone([](ISyncSession& s) { s.pushChangesFromRecord(contact(QStringLiteral("Bob")), QStringLiteral("bob")); });
    ASSERT_TRUE(syncDesktop());
    EXPECT_EQ(snapshot(outside()), before);
    ASSERT_TRUE(syncDesktop());
    EXPECT_TRUE(syncPhone().changes.isEmpty()) << "the phone's contact stays";
    EXPECT_TRUE(QFileInfo(root() + QStringLiteral("/contacts")).isSymLink());
}

// The store's state files: one that is a link is neither read nor written
// through, one too large is not read; either is a lost state, and the store
// starts and syncs.
TEST_F(DesktopStoreLinksTest, AStateFileThatIsALinkOrTooLargeIsRefusedWithoutHarm)
{
    // A state of an earlier version that knows a card no longer there: when
    // it is read, the store pushes that card's removal.
    const QVariantMap gone{
        {QStringLiteral("id"), QStringLiteral("r1")},
        {QStringLiteral("records"), QVariantMap{{QStringLiteral("r1"), contact(QStringLiteral("Gone"))}}}};
    QVariantMap legacy{{QStringLiteral("Files"), QVariantMap{{QStringLiteral("contacts/gone.vcf"), gone}}}};
    const auto readsLegacy = [&] {
        for (const SyncChange& change : store->pendingChanges()) {
            if (change.type() == SyncChange::Delete && change.recordIdentifier() == QStringLiteral("r1"))
                return true;
        }
        return false;
    };
    const QString legacyPath = root() + QStringLiteral("/.marvesto-state.plist");
    const QString statePath = root() + QStringLiteral("/.marvesto-state");

    {
        SCOPED_TRACE("an earlier version's state, as it is");
        // The card is gone from a contacts folder that is there (a missing
        // one fails the sync, deleting nothing).
        ASSERT_TRUE(QDir().mkpath(root() + QStringLiteral("/contacts")));
        ASSERT_TRUE(platform::plist::writeFile(legacyPath, legacy));
        restartStore();
        EXPECT_TRUE(readsLegacy());
    }
    {
        SCOPED_TRACE("an earlier version's state behind a link");
        ASSERT_TRUE(platform::plist::writeFile(outside() + QStringLiteral("/legacy.plist"), legacy));
        ASSERT_TRUE(QFile::remove(legacyPath));
        ASSERT_NO_FATAL_FAILURE(makeLink(outside() + QStringLiteral("/legacy.plist"), legacyPath));
        const QMap<QString, QByteArray> before = snapshot(outside());
        restartStore();
        EXPECT_FALSE(readsLegacy());
        ASSERT_TRUE(syncDesktop());
        EXPECT_EQ(snapshot(outside()), before);
    }
    {
        SCOPED_TRACE("an earlier version's state of 17 MB");
        ASSERT_TRUE(QDir(root()).removeRecursively());
        legacy.insert(QStringLiteral("Padding"), QString(17 * 1024 * 1024, QLatin1Char('x')));
        ASSERT_NO_FATAL_FAILURE(writeFile(legacyPath, platform::plist::toXml(legacy)));
        restartStore();
        EXPECT_FALSE(readsLegacy());
    }
    {
        SCOPED_TRACE("the state file behind a link");
        ASSERT_TRUE(QDir(root()).removeRecursively());
        ASSERT_NO_FATAL_FAILURE(writeFile(outside() + QStringLiteral("/state"), "not the store's"));
        ASSERT_NO_FATAL_FAILURE(makeLink(outside() + QStringLiteral("/state"), statePath));
        const QMap<QString, QByteArray> before = snapshot(outside());
        restartStore();
        syncPhone(
            [](ISyncSession& s) { s.pushChangesFromRecord(contact(QStringLiteral("Bob")), QStringLiteral("bob")); });
        ASSERT_TRUE(syncDesktop());
        EXPECT_EQ(snapshot(outside()), before);
        EXPECT_FALSE(QFileInfo(statePath).isSymLink());
        EXPECT_TRUE(QFileInfo(statePath).isFile());
    }
    {
        SCOPED_TRACE("the client description behind a link");
        const QString description = root() + QStringLiteral("/.marvesto-client.plist");
        ASSERT_TRUE(QFile::remove(description) || !QFileInfo::exists(description));
        if (const auto client = manager().clientWithIdentifier(DesktopStore::kClientIdentifier))
            manager().unregisterClient(client);
        ASSERT_NO_FATAL_FAILURE(writeFile(outside() + QStringLiteral("/client"), "not the store's"));
        ASSERT_NO_FATAL_FAILURE(makeLink(outside() + QStringLiteral("/client"), description));
        const QMap<QString, QByteArray> before = snapshot(outside());
        restartStore();
        EXPECT_TRUE(syncDesktop());
        EXPECT_EQ(snapshot(outside()), before);
    }
}

} // namespace desktop_store_links_test

namespace desktop_store_links_test {

// A file written back into a place another program filled meanwhile: the
// move that keeps what is there fails and leaves that file as it was; the
// plain move replaces it.
TEST(SafeFolderMove, AMoveThatKeepsWhatIsThereLeavesAnotherProgramsFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const desktopstore::SafeFolder folder(dir.path());
    ASSERT_NO_FATAL_FAILURE(writeFile(dir.filePath(QStringLiteral("contacts/.ann.vcf.new")), kAnn));
    ASSERT_NO_FATAL_FAILURE(writeFile(dir.filePath(QStringLiteral("contacts/ann.vcf")), "theirs"));
    QString error;
    EXPECT_FALSE(folder.moveFile(QStringLiteral("contacts/.ann.vcf.new"), QStringLiteral("contacts/ann.vcf"), &error,
                                 desktopstore::SafeFolder::Existing::Keep));
    EXPECT_FALSE(error.isEmpty());
    QFile theirs(dir.filePath(QStringLiteral("contacts/ann.vcf")));
    ASSERT_TRUE(theirs.open(QIODevice::ReadOnly));
    EXPECT_EQ(theirs.readAll(), "theirs");
    theirs.close();
    EXPECT_TRUE(folder.moveFile(QStringLiteral("contacts/.ann.vcf.new"), QStringLiteral("contacts/ann.vcf"), &error));
    ASSERT_TRUE(theirs.open(QIODevice::ReadOnly));
    EXPECT_EQ(theirs.readAll(), kAnn);
}

} // namespace desktop_store_links_test
