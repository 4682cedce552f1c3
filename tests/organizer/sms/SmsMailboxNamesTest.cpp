// The mailbox does not wait for the address book's first read: it shows the
// senders' numbers until the people are in and their names when they come.
#include "../contacts/ContactsTestSupport.h"
#include "SmsMailboxTestSupport.h"
#include "VirtualTime.h"

#include "organizer/contacts/ContactStore.h"

#include <QScopeGuard>
#include <QSemaphore>

#include <thread>

using namespace smsmailboxtest;

TEST_F(SmsMailboxFixture, TheListShowsNumbersUntilTheAddressBookIsInAndThenTheNames)
{
    testing_support::OutsideInputScope outside{0.01};
    const QString root = contactstest::newStoreRoot();
    contactstest::writeContactFile(root, QStringLiteral("ann.vcf"),
                                   contactstest::card(QStringLiteral("ann"), QStringLiteral("Smith"),
                                                      QStringLiteral("Ann"), {QStringLiteral("0171 5550112")}));
    makePhone();
    fillMailbox();
    // The address book's read is held back (as behind a busy disk); a list
    // that waited for it would stand still until the watchdog lets it go.
    contactstest::HeldPool reads(ContactStore::readPool());
    QSemaphore listShown;
    std::thread watchdog([&] {
        if (!listShown.tryAcquire(1, 60 * 1000))
            reads.release();
    });
    const auto joined = qScopeGuard([&] {
        listShown.release();
        watchdog.join();
    });
    ContactStore store(root);
    openView(&store);
    selectFolder(QStringLiteral("inbox"));
    view->setSortDescriptor(QStringLiteral("date"), true);
    const bool waited = !reads.held();
    const QStringList before = column(QStringLiteral("number"));
    EXPECT_FALSE(waited) << "the list waited for the address book";
    EXPECT_EQ(before, (QStringList{QStringLiteral("+49 171 5550112"), QStringLiteral("+49 30 9")}));
    view->itemsView()->selectRowIndexes({1}, false);

    reads.release();
    EXPECT_TRUE(testing_support::runUntil(
        [&] { return column(QStringLiteral("number")).first() == QLatin1String("Ann Smith"); }, 20.0))
        << column(QStringLiteral("number")).join(',').toStdString();
    EXPECT_EQ(column(QStringLiteral("number")).last(), QStringLiteral("+49 30 9"));
    EXPECT_EQ(view->itemsView()->selectedRowIndexes(), QList<int>{1}) << "the selection stays";
}
