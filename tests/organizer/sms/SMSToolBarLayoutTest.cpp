// The compose toolbar's arrangement: stored values read back (old lists,
// spacing, junk, values that are no list) and buttons put back where the
// default set has them.
#include "organizer/sms/SMSToolBarLayout.h"

#include "SMSToolBarTestNames.h"

#include <gtest/gtest.h>

namespace smstoolbarlayouttest {

using namespace smstoolbartest;

TEST(SMSToolBarLayoutTest, StoredValuesAreReadAsAnOrderedArrangement)
{
    const QStringList defaults = SMSToolBarLayout::defaultItems();
    ASSERT_EQ(defaults, (QStringList{kSend, kAdresses, kFontPanel, kSpace, kSaveAsDraft}));
    const struct {
        const char* name;
        QVariant stored;
        QStringList expected;
    } cases[] = {
        {"nothing stored", QVariant(), defaults},
        {"the old list of shown buttons", QStringList{kSend, kAdresses, kSaveAsDraft},
         QStringList{kSend, kAdresses, kSaveAsDraft}},
        {"the old list read back from a file", variantList({kSend, kFontPanel}), QStringList{kSend, kFontPanel}},
        {"buttons in another order", variantList({kSaveAsDraft, kFontPanel, kAdresses, kSend}),
         QStringList{kSaveAsDraft, kFontPanel, kAdresses, kSend}},
        {"spacing, repeated",
         variantList({kSeparator, kSend, kSpace, kSpace, kFlexibleSpace, kSaveAsDraft, kSeparator}),
         QStringList{kSeparator, kSend, kSpace, kSpace, kFlexibleSpace, kSaveAsDraft, kSeparator}},
        {"an empty list is no items", QVariantList(), QStringList()},
        {"unknown names and non-strings dropped",
         QVariantList{kSend, QStringLiteral("SMS_Print"), 42, QByteArray("SMS_Adresses"), QVariantMap{{kSpace, 1}},
                      QVariantList{kFontPanel}, QString(), kFontPanel},
         QStringList{kSend, kFontPanel}},
        {"names are case-sensitive", variantList({QStringLiteral("sms_send"), kAdresses}), QStringList{kAdresses}},
        {"a second copy of a button dropped", variantList({kSend, kSpace, kSend, kAdresses, kSpace, kAdresses}),
         QStringList{kSend, kSpace, kAdresses, kSpace}},
        {"nothing usable in the list", QVariantList{QStringLiteral("Bogus"), 7}, defaults},
        {"a name, not a list", kSend, defaults},
        {"a dictionary", QVariantMap{{kSend, true}}, defaults},
        {"a number", 3, defaults},
    };
    // A list longer than a toolbar can show, as a damaged or hand-made
    // defaults file may hold: read up to the bound.
    QStringList manySpaces;
    for (int i = 0; i < 100000; ++i)
        manySpaces.append(kSpace);
    const SMSToolBarLayout many = SMSToolBarLayout::fromStored(QVariant(QStringList{kSend} + manySpaces));
    EXPECT_EQ(many.items(), QStringList{kSend} + manySpaces.mid(0, SMSToolBarLayout::kMaxItems - 1));
    SMSToolBarLayout full = many;
    EXPECT_FALSE(full.canAdd(kAdresses));
    EXPECT_FALSE(full.show(kAdresses));
    EXPECT_EQ(full.count(), SMSToolBarLayout::kMaxItems);
    for (const auto& c : cases) {
        const SMSToolBarLayout layout = SMSToolBarLayout::fromStored(c.stored);
        EXPECT_EQ(layout.items(), c.expected) << c.name;
        // What is stored again reads back the same.
        EXPECT_EQ(SMSToolBarLayout::fromStored(layout.toStored()).items(), c.expected) << c.name;
    }
}

TEST(SMSToolBarLayoutTest, AButtonShownAgainGoesWhereTheDefaultSetHasIt)
{
    const struct {
        QStringList start;
        QString shown;
        QStringList expected;
    } cases[] = {
        {{kSend, kAdresses, kSpace, kSaveAsDraft}, kFontPanel, {kSend, kAdresses, kFontPanel, kSpace, kSaveAsDraft}},
        {{kSend, kSpace, kSaveAsDraft}, kFontPanel, {kSend, kFontPanel, kSpace, kSaveAsDraft}},
        // The space the default set has before the draft button stays before it.
        {{kSend, kAdresses, kFontPanel, kSpace}, kSaveAsDraft, {kSend, kAdresses, kFontPanel, kSpace, kSaveAsDraft}},
        {{kSpace, kSaveAsDraft}, kFontPanel, {kFontPanel, kSpace, kSaveAsDraft}},
        {{kAdresses, kSaveAsDraft}, kSend, {kSend, kAdresses, kSaveAsDraft}},
        // Rearranged by the user: next to its neighbour of the default set.
        {{kSaveAsDraft, kSend}, kAdresses, {kSaveAsDraft, kSend, kAdresses}},
        {{}, kAdresses, {kAdresses}},
        {{kSeparator, kFlexibleSpace}, kSaveAsDraft, {kSeparator, kFlexibleSpace, kSaveAsDraft}},
        {{kSeparator, kFlexibleSpace}, kSend, {kSend, kSeparator, kFlexibleSpace}},
    };
    for (const auto& c : cases) {
        SMSToolBarLayout layout(c.start);
        EXPECT_TRUE(layout.show(c.shown)) << c.start.join(u',').toStdString() << " + " << c.shown.toStdString();
        EXPECT_EQ(layout.items(), c.expected) << c.start.join(u',').toStdString() << " + " << c.shown.toStdString();
    }

    // A button is there at most once; spacing as often as wanted; nothing
    // unknown, and moves stay within the items.
    SMSToolBarLayout layout;
    EXPECT_FALSE(layout.show(kSend));
    EXPECT_FALSE(layout.insert(kAdresses, 0));
    EXPECT_FALSE(layout.insert(QStringLiteral("SMS_Print"), 0));
    EXPECT_TRUE(layout.insert(kSpace, 99));
    EXPECT_TRUE(layout.insert(kSeparator, -5));
    EXPECT_EQ(layout.items(), (QStringList{kSeparator, kSend, kAdresses, kFontPanel, kSpace, kSaveAsDraft, kSpace}));
    EXPECT_FALSE(layout.move(0, 7));
    EXPECT_FALSE(layout.move(-1, 0));
    EXPECT_FALSE(layout.removeAt(7));
    EXPECT_TRUE(layout.remove(kSpace));
    EXPECT_EQ(layout.items(), (QStringList{kSeparator, kSend, kAdresses, kFontPanel, kSaveAsDraft}));
}

} // namespace smstoolbarlayouttest
