#include "DesktopStoreFixture.h"
#include "desktopstore/ContentLines.h"

#include <QDir>
#include <QFile>

#include <cstdio>

// Files of the folder the store leaves out: it says which and why once per
// version of the file, and says when one is back or gone.

using desktopstore::kMaxItemFileBytes;

namespace {

QByteArray card(const char* uid)
{
    return QByteArray("BEGIN:VCARD\r\nVERSION:3.0\r\nUID:") + uid + "\r\nN:Lee;Ann;;;\r\nFN:Ann Lee\r\nEND:VCARD\r\n";
}

class DesktopStoreSkippedTest : public desktopstore_test::DesktopStoreFixture {
protected:
    void SetUp() override
    {
        DesktopStoreFixture::SetUp();
        ASSERT_TRUE(QDir().mkpath(root() + QStringLiteral("/contacts")));
        store->setSkippedFileObserver([this](const QString& relative, const QString& reason) {
            told << relative + QStringLiteral(": ") + reason;
        });
    }
    // A file of size bytes, all but its first line holes.
    void writeLarge(const QString& name, qint64 size)
    {
        QFile file(contactFile(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(card("big"));
        ASSERT_TRUE(file.resize(size));
    }
    // What the observer was told since the last call, sorted.
    QStringList takeTold()
    {
        QStringList out = told;
        out.sort();
        told.clear();
        return out;
    }

    QStringList told;
};

TEST_F(DesktopStoreSkippedTest, EachVersionOfAFileLeftOutIsToldOnceAndItsReturnToo)
{
    const QString tooLarge = QStringLiteral("it is larger than 16 MB");
    editorWrite(contactFile(QStringLiteral("ann.vcf")), card("ann"));
    writeLarge(QStringLiteral("big.vcf"), kMaxItemFileBytes + 1);
    editorWrite(contactFile(QStringLiteral("two.vcf")), card("a") + card("b"));
    ASSERT_TRUE(syncDesktop());
    EXPECT_EQ(takeTold(), (QStringList{"contacts/big.vcf: " + tooLarge, "contacts/two.vcf: 2 vCards in one file"}));

    // Unchanged: neither the next session nor a look at the changes tells again.
    ASSERT_TRUE(syncDesktop());
    EXPECT_TRUE(store->pendingChanges().isEmpty());
    EXPECT_EQ(takeTold(), QStringList());

    // New versions that are still bad are told again, and so is a file the
    // store had read before that turns bad.
    writeLarge(QStringLiteral("big.vcf"), kMaxItemFileBytes + 2);
    editorWrite(contactFile(QStringLiteral("two.vcf")), card("a") + card("b") + card("c"));
    editorWrite(contactFile(QStringLiteral("ann.vcf")), "Ann Lee, +4930111\r\n");
    ASSERT_TRUE(syncDesktop());
    const QStringList again = takeTold();
    EXPECT_EQ(again,
              (QStringList{"contacts/ann.vcf: no vCard", "contacts/big.vcf: " + tooLarge,
                           "contacts/two.vcf: 3 vCards in one file"}));
    ASSERT_TRUE(syncDesktop());
    EXPECT_EQ(takeTold(), QStringList());

    // Mended, restored to what the store knew, or removed: told with no
    // reason, once.
    editorWrite(contactFile(QStringLiteral("two.vcf")), card("two"));
    editorWrite(contactFile(QStringLiteral("ann.vcf")), card("ann"));
    ASSERT_TRUE(QFile::remove(contactFile(QStringLiteral("big.vcf"))));
    ASSERT_TRUE(syncDesktop());
    EXPECT_EQ(takeTold(), (QStringList{"contacts/ann.vcf: ", "contacts/big.vcf: ", "contacts/two.vcf: "}));
    ASSERT_TRUE(syncDesktop());
    EXPECT_EQ(takeTold(), QStringList());

    // The same bad bytes again are a new version.
    writeLarge(QStringLiteral("big.vcf"), kMaxItemFileBytes + 1);
    ASSERT_TRUE(syncDesktop());
    EXPECT_EQ(takeTold(), QStringList{"contacts/big.vcf: " + tooLarge});
}

// A card holding a character the hub cannot store (a control character) is
// left out and told, and the folder's other cards still sync: without that,
// every session would fail on its push.
TEST_F(DesktopStoreSkippedTest, ACardHoldingAControlCharacterIsLeftOutAndTheRestSyncs)
{
    editorWrite(contactFile(QStringLiteral("ann.vcf")), card("ann"));
    editorWrite(contactFile(QStringLiteral("bell.vcf")),
                "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:bell\r\nFN:Bell\r\nNOTE:ring\x07ring\r\nEND:VCARD\r\n");
    ASSERT_TRUE(syncDesktop());
    EXPECT_EQ(takeTold(), QStringList{"contacts/bell.vcf: it holds a character the sync cannot carry "
                                      "(a control character)"});
    const syncengine_test::Pulled pulled = syncPhone();
    EXPECT_EQ(pulled.changes.size(), 1) << pulled.summary().join(u' ').toStdString();
    EXPECT_TRUE(syncDesktop());
    EXPECT_TRUE(takeTold().isEmpty());
}

} // namespace
