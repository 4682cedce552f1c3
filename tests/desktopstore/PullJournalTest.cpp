#include "StoreEntities.h"
#include "desktopstore/PullJournal.h"
#include "SyncEngineFixture.h"
#include "desktopstore/DesktopStore.h"
#include "platform/FileIO.h"
#include "platform/PropertyList.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <unistd.h>

using namespace syncengine_test;
using desktopstore::DesktopStore;
using desktopstore::PullJournal;

namespace pull_journal_test {

QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<none>");
}

void writeFile(const QString& path, const QByteArray& text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
}

// Counts the flushes to disk made under a folder while it lives (those of a
// pull's worker thread too).
class FlushCount {
public:
    explicit FlushCount(QString under) : m_under(std::move(under))
    {
        platform::setFlushObserver([this](const QString& path) {
            if (path.startsWith(m_under))
                m_paths.append(path.mid(m_under.size()));
        });
    }
    ~FlushCount() { platform::setFlushObserver({}); }
    FlushCount(const FlushCount&) = delete;
    FlushCount& operator=(const FlushCount&) = delete;
    const QStringList& paths() const { return m_paths; }

private:
    QString m_under;
    QStringList m_paths;
};

class PullJournalTest : public SyncEngineFixture {
protected:
    QString root() const { return folder() + QStringLiteral("/vdir"); }
    QString staging() const { return root() + QStringLiteral("/.marvesto-pull/"); }

    static bool syncDesktop(DesktopStore& store)
    {
        bool finished = false;
        bool ended = false;
        store.synchronize([&](bool ok) {
            finished = ok;
            ended = true;
        });
        return testing_support::runUntil([&] { return ended; }, 60.0) && finished;
    }

    // The flushes of the desktop sync that writes count new contacts from the
    // phone into an empty folder.
    QStringList flushesOfAPullOf(int count)
    {
        auto phone = registerClient(QStringLiteral("phone%1").arg(count), desktopstore_test::kStoreEntities);
        sync(
            phone,
            [count](ISyncSession& s) {
                for (int i = 0; i < count; ++i)
                    s.pushChangesFromRecord(contact(QStringLiteral("Name%1").arg(i)), QStringLiteral("c%1").arg(i));
            },
            {}, desktopstore_test::kStoreEntities);
        DesktopStore store(manager(), root());
        FlushCount flushes(root() + QLatin1Char('/'));
        EXPECT_TRUE(syncDesktop(store));
        EXPECT_EQ(QDir(root() + QStringLiteral("/contacts")).entryList(QDir::Files).size(), count);
        return flushes.paths();
    }
};

// A pull costs a few flushes to disk, the same whether it writes thirty files
// or three hundred, and its files are on disk before the plan that moves
// them, the plan before the moves, and the moves before the store's state.
TEST_F(PullJournalTest, APullFlushesAFewTimesWhateverItsSize)
{
    QMap<int, QStringList> flushes;
    for (const int count : {3, 30, 300}) {
        SCOPED_TRACE(count);
        // A hub and a folder of their own, so that an earlier pull does not count.
        closeStore();
        ASSERT_TRUE(QDir(folder() + QStringLiteral("/store")).removeRecursively());
        ASSERT_TRUE(QDir(root()).removeRecursively());
        openStore();
        const QStringList paths = flushesOfAPullOf(count);
        flushes.insert(count, paths);
        const std::string seen = paths.join(QLatin1Char(' ')).toStdString();
        EXPECT_LE(paths.size(), 10) << seen;
        // The staged files, one by one or all with their file system.
        const qsizetype lastFile = paths.lastIndexOf(QRegularExpression(QStringLiteral("^\\.marvesto-pull/\\d+$")));
        const qsizetype filesFlushed = lastFile >= 0 ? lastFile : paths.indexOf(QStringLiteral(".marvesto-pull"));
        const qsizetype planFlushed = paths.indexOf(QStringLiteral(".marvesto-pull/plan.plist"));
        const qsizetype movesFlushed = paths.indexOf(QStringLiteral("contacts"));
        const qsizetype stateFlushed = paths.indexOf(QStringLiteral(".marvesto-state"));
        ASSERT_GE(filesFlushed, 0) << seen;
        EXPECT_GT(planFlushed, filesFlushed) << seen;
        EXPECT_GT(movesFlushed, planFlushed) << seen;
        EXPECT_GT(stateFlushed, movesFlushed) << seen;
    }
    EXPECT_EQ(flushes.value(300), flushes.value(30));
}

// What a pull stopped part-way left in its staging folder, in the form every
// version of the store writes (numbered files and a property-list plan), and
// what the next start makes of it.
TEST_F(PullJournalTest, AJournalLeftPartWayIsFinishedOrDropped)
{
    struct Case {
        const char* name;
        bool plan;        // the plan was saved
        bool planCutOff;  // the plan file ends part-way
        bool firstMoved;  // the first staged file was already moved
        bool removalDone; // the removal was already done
        bool finished;    // the store ends with the pull's files
    };
    const Case cases[] = {
        {"stopped while staging", false, false, false, false, false},
        {"plan saved, nothing moved", true, false, false, false, true},
        {"stopped while moving", true, false, true, false, true},
        {"stopped after the moves", true, false, true, true, true},
        {"plan cut off", true, true, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(QDir(root()).removeRecursively() || !QDir(root()).exists());
        ASSERT_NO_FATAL_FAILURE(writeFile(root() + QStringLiteral("/contacts/a.vcf"), "old a"));
        ASSERT_NO_FATAL_FAILURE(writeFile(root() + QStringLiteral("/contacts/gone.vcf"), "old gone"));
        if (c.firstMoved)
            ASSERT_NO_FATAL_FAILURE(writeFile(root() + QStringLiteral("/contacts/a.vcf"), "new a"));
        else
            ASSERT_NO_FATAL_FAILURE(writeFile(staging() + QStringLiteral("0"), "new a"));
        ASSERT_NO_FATAL_FAILURE(writeFile(staging() + QStringLiteral("1"), "new b"));
        if (c.removalDone)
            ASSERT_TRUE(QFile::remove(root() + QStringLiteral("/contacts/gone.vcf")));
        if (c.plan) {
            const QVariantMap plan{{QStringLiteral("Writes"),
                                    QVariantList{QStringList{QStringLiteral("contacts/a.vcf"), QStringLiteral("0")},
                                                 QStringList{QStringLiteral("cal1/b.ics"), QStringLiteral("1")}}},
                                   {QStringLiteral("Removals"), QStringList{QStringLiteral("contacts/gone.vcf")}},
                                   {QStringLiteral("Folders"), QStringList{}},
                                   {QStringLiteral("Extra"), QVariantMap{{QStringLiteral("SyncDate"), 42}}}};
            ASSERT_TRUE(platform::plist::writeFile(staging() + QStringLiteral("plan.plist"), plan));
            if (c.planCutOff) {
                QFile file(staging() + QStringLiteral("plan.plist"));
                ASSERT_TRUE(file.resize(file.size() / 2));
            }
        }

        const std::optional<QVariantMap> extra = PullJournal::recover(root());
        // A plan carried out stays until the store has saved its state.
        EXPECT_EQ(PullJournal::hasPlan(root()), c.finished);
        if (!c.finished)
            EXPECT_FALSE(QFileInfo::exists(staging()));
        PullJournal::clearStaging(root());
        if (c.finished) {
            ASSERT_TRUE(extra);
            EXPECT_EQ(extra->value(QStringLiteral("SyncDate")).toInt(), 42);
            EXPECT_EQ(contents(root() + QStringLiteral("/contacts/a.vcf")), "new a");
            EXPECT_EQ(contents(root() + QStringLiteral("/cal1/b.ics")), "new b");
            EXPECT_FALSE(QFileInfo::exists(root() + QStringLiteral("/contacts/gone.vcf")));
        } else {
            EXPECT_FALSE(extra);
            EXPECT_EQ(contents(root() + QStringLiteral("/contacts/a.vcf")), "old a");
            EXPECT_EQ(contents(root() + QStringLiteral("/contacts/gone.vcf")), "old gone");
            EXPECT_FALSE(QFileInfo::exists(root() + QStringLiteral("/cal1")));
        }
    }
}

// Another program that plants a hard link (to a file of the user's elsewhere)
// or a file of its own under a staged file's name, or the plan's, while a
// pull stages its files: the staged file is made new, nothing is written
// through the link, and the pull moves its own contents into place.
TEST_F(PullJournalTest, AStagedFileIsMadeNewAndNeverWrittenThroughWhatWasPlanted)
{
    const QString mine = folder() + QStringLiteral("/mine.txt");
    const QString evil = folder() + QStringLiteral("/evil.vcf");
    ASSERT_NO_FATAL_FAILURE(writeFile(mine, "the user's own"));
    ASSERT_NO_FATAL_FAILURE(writeFile(evil, "not from the phone"));
    PullJournal journal(root());
    journal.write(QStringLiteral("contacts/a.vcf"), "new a");
    journal.write(QStringLiteral("contacts/b.vcf"), "new b");
    journal.write(QStringLiteral("contacts/c.vcf"), "new c");
    int steps = 0;
    const auto plant = [&] {
        // After the first staged file: the second name a hard link to the
        // user's file, the third another program's file, the plan's name a
        // hard link too.
        if (steps++ != 0)
            return;
        ASSERT_EQ(::link(QFile::encodeName(mine).constData(), QFile::encodeName(staging() + "1").constData()), 0);
        ASSERT_EQ(::link(QFile::encodeName(evil).constData(), QFile::encodeName(staging() + "2").constData()), 0);
        ASSERT_EQ(
            ::link(QFile::encodeName(mine).constData(), QFile::encodeName(staging() + "plan.plist").constData()),
            0);
    };
    journal.prepare(QVariantMap{{QStringLiteral("SyncDate"), 42}}, plant);
    EXPECT_EQ(contents(mine), "the user's own");
    EXPECT_EQ(contents(evil), "not from the phone");
    journal.carryOut({});
    EXPECT_EQ(contents(root() + QStringLiteral("/contacts/a.vcf")), "new a");
    EXPECT_EQ(contents(root() + QStringLiteral("/contacts/b.vcf")), "new b");
    EXPECT_EQ(contents(root() + QStringLiteral("/contacts/c.vcf")), "new c");
    EXPECT_EQ(contents(mine), "the user's own");
    EXPECT_EQ(contents(evil), "not from the phone");
    // The plan read back is the pull's own.
    const std::optional<QVariantMap> extra = PullJournal::recover(root());
    ASSERT_TRUE(extra);
    EXPECT_EQ(extra->value(QStringLiteral("SyncDate")).toInt(), 42);
}

} // namespace pull_journal_test
