/*
 * Fixes the order of version strings and the way they are cut into parts. The free functions in
 * appcast are tested on their own, then the shared comparator object is checked to give the same
 * kind of answers and to be the one the main window hands to its updater.
 */
#include "TarnexTestSupport.h"

#include "app/AppcastVersionComparator.h"
#include "app/TarnexController.h"

#include <gtest/gtest.h>

namespace {

TEST(AppcastVersionComparator, ComparesPartByPart)
{
    struct Case {
        const char* a;
        const char* b;
        int expected;
    };
    // Numbers compare by value, so "1.2" is below "1.10" and "010" equals "10". A text tail makes
    // a version older ("1.0b1" before "1.0"), while a further separator and number make it newer
    // ("1.0.1" after "1.0"). Against a number, a text or a separator is lower. Capitals come
    // before small letters, so "1.0B" is below "1.0a".
    const Case cases[] = {
        {"1.0", "1.0", 0},     {"1.2", "1.10", -1},  {"1.0", "1.0.1", -1}, {"1.0.1", "1.0", 1},   {"1.0b1", "1.0", -1},
        {"1.0", "1.0b1", 1},   {"1.0a", "1.0b", -1}, {"1.0B", "1.0a", -1}, {"1.a", "1.1", -1},    {"", "1", -1},
        {"1", "", 1},          {"", "", 0},          {"1..2", "1.2", -1},  {"010", "10", 0},
        // Numbers beyond any integer type still compare by value.
        {"1.99999999999999999999", "1.100000000000000000000", -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(appcast::compareVersion(QLatin1String(c.a), QLatin1String(c.b)), c.expected) << c.a << " vs " << c.b;
        // Swapping the arguments must flip the sign: "1.2" against "1.10" gives -1, the reverse
        // gives 1, and 0 stays 0.
        EXPECT_EQ(appcast::compareVersion(QLatin1String(c.b), QLatin1String(c.a)), -c.expected) << c.b << " vs " << c.a;
    }
}

TEST(AppcastVersionComparator, OneSharedComparatorIsTheMainWindowsAndComparesAsTheFunctions)
{
    AppcastVersionComparator& shared = AppcastVersionComparator::defaultComparator();
    // Addresses are compared, so two equal but separate comparators would fail.
    EXPECT_EQ(&shared, &AppcastVersionComparator::defaultComparator());
    app_tests::TarnexFixture f(app_tests::onePhone());
    f.start();
    EXPECT_EQ(&f.tarnex->versionComparatorForUpdater(), &shared);
    EXPECT_EQ(shared.compareVersion(QStringLiteral("1.0"), QStringLiteral("1.0b1")), 1);
    EXPECT_EQ(shared.compareVersion(QStringLiteral("1.2"), QStringLiteral("1.10")), -1);
    EXPECT_EQ(shared.splitVersionString(QStringLiteral("2.0b")),
              (QStringList{QStringLiteral("2"), QStringLiteral("."), QStringLiteral("0"), QStringLiteral("b")}));
    EXPECT_EQ(shared.typeOfCharacter(QStringLiteral(".")), appcast::PartKind::Separator);
}

TEST(AppcastVersionComparator, SplitsIntoNumbersTextsAndSeparators)
{
    EXPECT_EQ(appcast::splitVersionString(QStringLiteral("1.10b3")),
              (QStringList{QStringLiteral("1"), QStringLiteral("."), QStringLiteral("10"), QStringLiteral("b"), QStringLiteral("3")}));
    // Separators are not joined: two dots give two parts, which is why "1..2" differs from "1.2"
    // in the comparison above.
    EXPECT_EQ(appcast::splitVersionString(QStringLiteral("1..2")),
              (QStringList{QStringLiteral("1"), QStringLiteral("."), QStringLiteral("."), QStringLiteral("2")}));
    EXPECT_TRUE(appcast::splitVersionString(QString()).isEmpty());
}

} // namespace
