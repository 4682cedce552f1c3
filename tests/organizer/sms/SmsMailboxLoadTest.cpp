// How the mailbox shows and sorts a folder of 2,000 messages with names from a
// 300-person address book: the address book is asked once per message, never
// by a sort. The times are printed as figures, with
// MARVESTO_SMS_SORT_LIMIT_MS set an optimised build's aim beside them.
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

    // A name is looked up in the address book once per message as the folder
    // shows and kept with the message; a sort compares what the rows show and
    // asks the address book nothing (a look-up per comparison is tens of
    // thousands of them and stalls the window for seconds).
    QElapsedTimer clock;
    clock.start();
    quint64 lookUps = store.numberLookUps();
    selectFolder(QStringLiteral("inbox"));
    const qint64 shown = clock.restart();
    const quint64 showLookUps = store.numberLookUps() - lookUps;
    ASSERT_EQ(view->itemsView()->numberOfRows(), kMessages);
    EXPECT_GE(showLookUps, 1u);
    EXPECT_LE(showLookUps, quint64(kMessages)) << "more than one look-up per message";
    QStringList figures;
    for (const char* column : {"date", "number", "text", "lokaleT", "OnPhone"}) {
        lookUps = store.numberLookUps();
        clock.restart();
        view->didClickTableColumn(*view->itemsView(), QLatin1String(column));
        const qint64 sorted = clock.elapsed();
        EXPECT_EQ(store.numberLookUps() - lookUps, 0u) << "the sort by " << column << " asked the address book";
        figures.append(QStringLiteral("%1 %2 ms").arg(QLatin1String(column)).arg(sorted));
    }
    std::printf("2,000 messages: folder shown in %lld ms with %llu name look-ups; sorted by %s\n",
                static_cast<long long>(shown), static_cast<unsigned long long>(showLookUps),
                qPrintable(figures.join(QStringLiteral(", "))));
    if (const char* aim = std::getenv("MARVESTO_SMS_SORT_LIMIT_MS"))
        std::printf("(aim for each sort in an optimised build: <= %s ms)\n", aim);
    EXPECT_FALSE(cell(QStringLiteral("number"), 0).isEmpty());
}
