// A contact changed on both sides while the program was closed, or changed on
// one side and deleted on the other: the rule chosen for conflicts decides
// every kind alike, on the phone (phonesim's LG phone through the kit), in
// the hub and in the desktop folder, and each phone change the computer's
// version overrules is told once.
#include "ProgramStartsFixture.h"

#include "platform/NotificationCenter.h"

using namespace handler_test;
using testing_support::runUntil;

namespace {

const QString kFirstNumber = QStringLiteral("+491705550111");
const QString kPhoneNumber = QStringLiteral("+491705550222");
const QString kDesktopNumber = QStringLiteral("+491705550333");

QByteArray doraCard(const QString& number)
{
    return QStringLiteral("BEGIN:VCARD\r\nVERSION:3.0\r\nUID:dora-1\r\nN:Desk;Dora;;;\r\nFN:Dora Desk\r\n"
                          "TEL;TYPE=CELL:%1\r\nEND:VCARD\r\n")
        .arg(number)
        .toUtf8();
}

// What each side did to Dora while the program was closed.
enum class Edit { None, Number, Delete };

struct ConflictCase {
    const char* name;
    Edit onPhone;
    Edit onDesktop;
    bool phoneWins;
    // Dora's number on both sides afterwards; empty: gone from both.
    QString kept;
    // The number the trash keeps as the version that lost; empty: none asked.
    QString lost;
    // Phone changes the computer's version overruled, as told.
    int overruled;
    // The trash marks the lost version as a conflict (a phone change that
    // lost to a deletion is a removed item).
    bool lostAsConflict = true;
};

void PrintTo(const ConflictCase& c, std::ostream* out)
{
    *out << c.name;
}

class ConflictRuleTest : public ProgramStartsFixture, public ::testing::WithParamInterface<ConflictCase> {
protected:
    // The numbers of the entries of the first name in one read of the
    // phone's phonebook.
    static QStringList phoneNumbersOf(const QVariantMap& phonebook, const QString& first)
    {
        QStringList numbers;
        for (const QVariant& entry : phonebook) {
            const QVariantMap map = entry.toMap();
            if (map.value(QStringLiteral("firstname")).toString() != first)
                continue;
            for (const QVariant& phone : map.value(QStringLiteral("phone")).toList())
                numbers << phone.toMap().value(QStringLiteral("value")).toString();
        }
        return numbers;
    }
    // The folder's cards that hold the text.
    QStringList cardsHolding(const QString& text) const
    {
        QStringList holding;
        for (const QString& path : cards())
            if (contents(path).contains(text.toUtf8()))
                holding << path;
        return holding;
    }
    QString trashed(bool conflicts) const
    {
        QString lost;
        for (size_t i = 0; i < trash.items.size(); ++i)
            if (trash.conflicts[i] == conflicts)
                lost += trash.items[i]->vxData().toString();
        return lost;
    }
};

} // namespace

TEST_P(ConflictRuleTest, TheChosenSideWinsAndEachOverruledPhoneChangeIsTold)
{
    const ConflictCase c = GetParam();
    start();
    writeFile(QStringLiteral("contacts/dora.vcf"), doraCard(kFirstNumber));
    writeFile(QStringLiteral("contacts/ann.vcf"),
              "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:ann-1\r\nN:Lee;Ann;;;\r\nFN:Ann Lee\r\n"
              "TEL;TYPE=CELL:+491705550999\r\nEND:VCARD\r\n");
    syncDesktop();
    ASSERT_TRUE(runUntil([&] { return contacts().nonDeletedAllElems() == 2 && !handler()->isBusy(); }, 30.0));
    update();
    syncDesktop();
    ASSERT_EQ(onPhone(), 2);
    quit();

    // The phone's entry rewritten in place, or deleted.
    const QVariantMap before = kitRead(0).value_or(QVariantMap());
    QString slot;
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        if (it.value().toMap().value(QStringLiteral("firstname")).toString() == QLatin1String("Dora"))
            slot = it.key();
    ASSERT_FALSE(slot.isEmpty()) << QDebug::toString(before).toStdString();
    if (c.onPhone == Edit::Number) {
        QVariantMap entry = before.value(slot).toMap();
        entry.insert(QStringLiteral("phone"),
                     QVariantList{QVariantMap{{QStringLiteral("value"), kPhoneNumber},
                                              {QStringLiteral("type"), QStringLiteral("mobile")}}});
        ASSERT_NO_FATAL_FAILURE(writeOnThePhone(0, {{slot, entry}}));
    } else if (c.onPhone == Edit::Delete) {
        ASSERT_NO_FATAL_FAILURE(writeOnThePhone(0, {{slot, QVariantMap()}}));
        ASSERT_EQ(onPhone(), 1);
    }
    kit.fullStop();
    if (c.onDesktop == Edit::Number)
        writeFile(QStringLiteral("contacts/dora.vcf"), doraCard(kDesktopNumber));
    else if (c.onDesktop == Edit::Delete)
        ASSERT_TRUE(QFile::remove(root() + QStringLiteral("/contacts/dora.vcf")));

    start();
    // The rule as the conflict choice of the phone's sync settings stores it.
    std::optional<QVariantMap>& settings = device->syncEnvironments()->main;
    ASSERT_TRUE(settings.has_value());
    QVariantMap contactSettings = settings->value(QStringLiteral("Contacts")).toMap();
    contactSettings.insert(QStringLiteral("MacIsMaster"), !c.phoneWins);
    settings->insert(QStringLiteral("Contacts"), contactSettings);
    ASSERT_EQ(device->isMobileMaster(0), c.phoneWins);

    int told = 0;
    int observer = 0;
    platform::NotificationCenter::defaultCenter().addObserver(
        &observer, QLatin1String(QVSyncElemList::kNotifyPhoneVersionReplaced), nullptr,
        [&](const platform::Notification& n) { told += n.sender == device->notificationSender() ? 1 : 0; });
    syncAll(2);
    platform::NotificationCenter::defaultCenter().removeObserver(&observer);

    EXPECT_EQ(told, c.overruled);
    const std::optional<QVariantMap> phonebook = kitRead(0);
    kit.fullStop();
    ASSERT_TRUE(phonebook.has_value());
    const QStringList expected = c.kept.isEmpty() ? QStringList() : QStringList{c.kept};
    EXPECT_EQ(phoneNumbersOf(*phonebook, QStringLiteral("Dora")), expected);
    const QStringList doras = cardsHolding(QStringLiteral("Dora"));
    ASSERT_EQ(doras.size(), expected.size()) << doras.join(u' ').toStdString();
    if (!c.kept.isEmpty()) {
        EXPECT_TRUE(contents(doras.first()).contains(c.kept.toUtf8())) << contents(doras.first()).constData();
    }
    if (!c.lost.isEmpty()) {
        EXPECT_TRUE(trashed(c.lostAsConflict).contains(c.lost)) << trashed(c.lostAsConflict).toStdString();
        EXPECT_FALSE(trashed(!c.lostAsConflict).contains(c.lost)) << trashed(!c.lostAsConflict).toStdString();
    }
    // The contact nobody touched stays, once on each side.
    EXPECT_EQ(phoneNumbersOf(*phonebook, QStringLiteral("Ann")), QStringList{QStringLiteral("+491705550999")});
    EXPECT_EQ(cardsHolding(QStringLiteral("Ann")).size(), 1);
    EXPECT_EQ(onPhone(), 1 + expected.size());
}

INSTANTIATE_TEST_SUITE_P(
    Rules, ConflictRuleTest,
    ::testing::Values(
        ConflictCase{"ChangedOnBothComputerWins", Edit::Number, Edit::Number, false, kDesktopNumber, kPhoneNumber, 1},
        ConflictCase{"ChangedOnBothPhoneWins", Edit::Number, Edit::Number, true, kPhoneNumber, kDesktopNumber, 0},
        ConflictCase{"DeletedOnThePhoneComputerWins", Edit::Delete, Edit::Number, false, kDesktopNumber, {}, 1},
        ConflictCase{"DeletedOnThePhonePhoneWins", Edit::Delete, Edit::Number, true, {}, kDesktopNumber, 0},
        ConflictCase{"DeletedOnTheComputerComputerWins", Edit::Number, Edit::Delete, false, {}, kPhoneNumber, 1, false},
        ConflictCase{"DeletedOnTheComputerPhoneWins", Edit::Number, Edit::Delete, true, kPhoneNumber, {}, 0}),
    [](const ::testing::TestParamInfo<ConflictCase>& info) { return std::string(info.param.name); });
