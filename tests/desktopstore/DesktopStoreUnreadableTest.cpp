#include "DesktopStoreFixture.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTimeZone>

#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

// A folder of the store that cannot be read (no permission, a disk error, a
// share not mounted, a folder renamed away or emptied) says nothing of its
// files: the sync fails, says which folder and why, and nothing is deleted on
// either side. Once the folder is back, syncs go on as before.

using namespace syncengine_test;

namespace unreadable_test {

// While it lives, file permissions hold on this thread for root as well: the
// capabilities that let root read any folder are out of its effective set.
// (The store scans on the thread that syncs it.)
class PermissionsHold {
public:
    PermissionsHold()
    {
        if (::syscall(SYS_capget, &m_header, m_saved) != 0)
            return;
        __user_cap_data_struct lowered[2] = {m_saved[0], m_saved[1]};
        lowered[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        m_lowered = ::syscall(SYS_capset, &m_header, lowered) == 0;
    }
    ~PermissionsHold()
    {
        if (m_lowered)
            ::syscall(SYS_capset, &m_header, m_saved);
    }
    PermissionsHold(const PermissionsHold&) = delete;
    PermissionsHold& operator=(const PermissionsHold&) = delete;

private:
    __user_cap_header_struct m_header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct m_saved[2]{};
    bool m_lowered = false;
};

bool rename(const QString& from, const QString& to)
{
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

bool setMode(const QString& path, mode_t mode)
{
    return ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

class DesktopStoreUnreadableTest : public desktopstore_test::DesktopStoreFixture {
protected:
    void SetUp() override
    {
        DesktopStoreFixture::SetUp();
        store->setSyncFailureObserver([this](const QString& folder, const QString& reason) {
            told << (reason.isEmpty() ? QStringLiteral("back") : QDir(root()).relativeFilePath(folder) + ": " + reason);
        });
    }
    QStringList told;
};

TEST_F(DesktopStoreUnreadableTest, AFolderThatCannotBeReadFailsTheSyncAndDeletesNothing)
{
    syncPhone([](ISyncSession& s) {
        s.pushChangesFromRecord(contact(QStringLiteral("Ann"), QStringLiteral("Lee")), QStringLiteral("c1"));
        s.pushChangesFromRecord(contact(QStringLiteral("Bob"), QStringLiteral("Ray")), QStringLiteral("c2"));
        s.pushChangesFromRecord({{platform::ISyncRecordEntityNameKey, entity::Calendar}, {"title", "Work"}},
                                QStringLiteral("cal1"));
        s.pushChangesFromRecord({{platform::ISyncRecordEntityNameKey, entity::Event},
                                 {"summary", "Stand-up"},
                                 {"start date", QDateTime(QDate(2030, 3, 2), QTime(8, 0), QTimeZone::utc())},
                                 {"calendar", QVariantList{"cal1"}}},
                                QStringLiteral("e1"));
    });
    ASSERT_TRUE(syncDesktop());
    const QMap<QString, QByteArray> files = itemFiles();
    ASSERT_EQ(files.keys(), (QStringList{"cal1/displayname", "cal1/e1.ics", "contacts/c1.vcf", "contacts/c2.vcf"}));
    const QString contacts = root() + QStringLiteral("/contacts");
    const QString calendar = root() + QStringLiteral("/cal1");
    const QString away = folder() + QStringLiteral("/away");

    struct Case {
        const char* name;
        std::function<bool()> breakIt;
        std::function<bool()> mend;
        QString told;
    };
    const QString unreadable = QStringLiteral("it cannot be read (Permission denied)");
    const Case cases[] = {
        {"contacts unreadable", [&] { return setMode(contacts, 0); }, [&] { return setMode(contacts, 0755); },
         "contacts: " + unreadable},
        {"contacts not a folder",
         [&] { return rename(contacts, away) && QFile(contacts).open(QIODevice::WriteOnly); },
         [&] { return QFile::remove(contacts) && rename(away, contacts); },
         QStringLiteral("contacts: it cannot be read (Not a directory)")},
        {"contacts gone", [&] { return rename(contacts, away); }, [&] { return rename(away, contacts); },
         QStringLiteral("contacts: it is missing")},
        {"calendar unreadable", [&] { return setMode(calendar, 0); }, [&] { return setMode(calendar, 0755); },
         "cal1: " + unreadable},
        {"root unreadable", [&] { return setMode(root(), 0); }, [&] { return setMode(root(), 0755); },
         ".: " + unreadable},
        {"root gone", [&] { return rename(root(), away); }, [&] { return rename(away, root()); },
         QStringLiteral(".: it is missing")},
        {"root replaced by an empty folder",
         [&] { return rename(root(), away) && QDir().mkdir(root()); },
         [&] { return QDir().rmdir(root()) && rename(away, root()); },
         QStringLiteral(".: it no longer holds the sync's state file (it was emptied, replaced or is not mounted)")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        told.clear();
        const bool broken = c.breakIt();
        {
            const PermissionsHold hold;
            EXPECT_TRUE(broken);
            EXPECT_FALSE(syncDesktop());
            // Told once, however often it is tried.
            EXPECT_FALSE(syncDesktop());
            EXPECT_TRUE(store->pendingChanges().isEmpty());
        }
        EXPECT_EQ(told, QStringList{c.told});
        // Nothing reached the hub: the phone is told of no deletion.
        EXPECT_EQ(syncPhone().summary(), QStringList());
        // A root that is gone is not made again.
        if (c.told == QStringLiteral(".: it is missing"))
            EXPECT_FALSE(QFileInfo::exists(root()));

        ASSERT_TRUE(c.mend());
        told.clear();
        EXPECT_TRUE(syncDesktop());
        EXPECT_EQ(told, QStringList{QStringLiteral("back")});
        EXPECT_EQ(itemFiles(), files);
        EXPECT_EQ(syncPhone().summary(), QStringList());
    }
}

} // namespace unreadable_test
