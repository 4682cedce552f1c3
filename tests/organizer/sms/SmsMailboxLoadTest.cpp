// How long the GUI thread is held while the mailbox shows and sorts a folder
// of 2,000 messages with names from a 300-person address book. The figures
// are printed; the limits only catch a mailbox that stalls for seconds (the
// build may be a sanitized debug one on a busy machine). With
// MARVESTO_SMS_SORT_LIMIT_MS set (an optimised build), each sort must stay
// within that many milliseconds.
#include "../contacts/ContactsTestSupport.h"
#include "SmsMailboxTestSupport.h"

#include "organizer/contacts/ContactStore.h"

#include <QElapsedTimer>

#include <cstdio>
#include <cstdlib>

using namespace smsmailboxtest;

TEST_F(SmsMailboxFixture, AFolderOfTwoThousandMessagesShowsAndSortsInShortSteps)
{
    const QString root = contactstest::newStoreRoot();
    for (int i = 0; i < 300; ++i)
        contactstest::writeContactFile(
            root, QStringLiteral("p%1.vcf").arg(i),
            contactstest::card(QStringLiteral("uid-%1").arg(i),
                               QStringLiteral("Last%1").arg(i, 3, 10, QLatin1Char('0')), QStringLiteral("First"),
                               {QStringLiteral("+49 171 555%1").arg(i, 4, 10, QLatin1Char('0'))}));
    ContactStore store(root);
    ASSERT_EQ(store.count(), 300);
    makePhone();
    enterPhoneBoxes();
    constexpr int kMessages = 2000;
    QVariantList records;
    for (int i = 0; i < kMessages; ++i) {
        const QString date = QStringLiteral("2026%1%2T%3%4%5Z")
                                 .arg(1 + i % 12, 2, 10, QLatin1Char('0'))
                                 .arg(1 + i % 28, 2, 10, QLatin1Char('0'))
                                 .arg(i % 24, 2, 10, QLatin1Char('0'))
                                 .arg(i % 60, 2, 10, QLatin1Char('0'))
                                 .arg((i * 7) % 60, 2, 10, QLatin1Char('0'));
        records.append(smsMessage(QStringLiteral("inbox"), QStringLiteral("Message %1 text").arg((i * 37) % kMessages),
                                  QStringLiteral("+49 171 555%1").arg((i * 13) % 400, 4, 10, QLatin1Char('0')),
                                  date + QString::number(i), true, QString::number(i)));
    }
    sms()->enterSMS(records);
    openView(&store);

    QElapsedTimer clock;
    clock.start();
    selectFolder(QStringLiteral("inbox"));
    const qint64 shown = clock.restart();
    ASSERT_EQ(view->itemsView()->numberOfRows(), kMessages);
    qint64 slowest = 0;
    QStringList figures;
    for (const char* column : {"date", "number", "text", "lokaleT", "OnPhone"}) {
        clock.restart();
        view->didClickTableColumn(*view->itemsView(), QLatin1String(column));
        const qint64 sorted = clock.elapsed();
        slowest = std::max(slowest, sorted);
        figures.append(QStringLiteral("%1 %2 ms").arg(QLatin1String(column)).arg(sorted));
    }
    std::printf("2,000 messages: folder shown in %lld ms; sorted by %s\n", static_cast<long long>(shown),
                qPrintable(figures.join(QStringLiteral(", "))));
    EXPECT_FALSE(cell(QStringLiteral("number"), 0).isEmpty());
    EXPECT_LT(shown, 5000);
    EXPECT_LT(slowest, 5000);
    if (const char* limit = std::getenv("MARVESTO_SMS_SORT_LIMIT_MS")) {
        EXPECT_LE(slowest, std::atoll(limit));
    }
}
