// Spell checking of SMS texts with the system's hunspell dictionaries.
#include "organizer/sms/SMSSpellChecker.h"
#include "GuiGapProbe.h"
#include "VirtualTime.h"

#include "kestrova/views/SLTMessageInputView.h"

#include <QCheckBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

namespace {

// Checks SMS texts against the installed hunspell dictionaries, first through the checker alone
// and then through a message input view that marks words as they are typed. Checkers come from a
// shared per-dictionary lookup, and misspellings come back as start and length pairs into the
// text. The tests needing English get it here. A missing dictionary is recorded as a failure and
// null is returned, because a fatal assertion cannot be used in a function that returns a value;
// callers therefore assert the pointer before using it.
std::shared_ptr<SMSSpellChecker> english()
{
    auto checker = SMSSpellChecker::forLocale(QStringLiteral("en_US"));
    if (!checker)
        ADD_FAILURE() << "hunspell-en-us is not installed (scripts/install-deps.sh)";
    return checker;
}

QStringList misspelledWords(const SMSSpellChecker& checker, const QString& text)
{
    QStringList words;
    for (const auto& [start, length] : checker.misspelledRanges(text))
        words.append(text.mid(start, length));
    return words;
}

} // namespace

TEST(SMSSpellChecker, MarksMisspelledWordsOnly)
{
    const auto checker = english();
    ASSERT_TRUE(checker);
    // Digits, punctuation, a smiley and the apostrophe in "don't" must yield no range, and an
    // empty text an empty list.
    const std::pair<const char*, QStringList> cases[] = {
        {"teh cat", {"teh"}},
        {"the cat", {}},
        {"Call 0171 5550112, okay?", {}},
        {"", {}},
        {"wrld and teh end", {"wrld", "teh"}},
        {"don't stop :-)", {}},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(misspelledWords(*checker, QString::fromUtf8(text)), expected) << text;
}

TEST(SMSSpellChecker, FallsBackToEnglishAndToNothing)
{
    // An unknown language gets English; a folder without dictionaries none.
    const auto fallback = SMSSpellChecker::forLocale(QStringLiteral("xx_YY"));
    ASSERT_TRUE(fallback);
    EXPECT_TRUE(fallback->dictionary().startsWith(QStringLiteral("en_")));
    // Comparing shared pointers compares identity, so the fallback and a direct request must
    // return the very same object, not just equal ones.
    EXPECT_EQ(fallback, SMSSpellChecker::forLocale(QStringLiteral("en_US"))) << "one load per dictionary";

    QTemporaryDir empty;
    // The explicit folder list takes the place of the system's folders, so even an installed en_US
    // is not found.
    EXPECT_FALSE(SMSSpellChecker::forLocale(QStringLiteral("en_US"), {empty.path()}));
    SLTMessageInputView view;
    view.awakeFromNib();
    EXPECT_FALSE(installSMSSpellChecker(view, QStringLiteral("en_US"), {empty.path()}));
    auto* box = view.findChild<QCheckBox*>();
    ASSERT_TRUE(box);
    EXPECT_FALSE(box->isEnabled());
    EXPECT_FALSE(box->toolTip().isEmpty());

    // The same view is used again, so a later successful install must undo the disabled state left
    // by the failed one.
    EXPECT_TRUE(installSMSSpellChecker(view, QStringLiteral("en_US")));
    EXPECT_TRUE(box->isEnabled());
}

TEST(SMSSpellChecker, ALongMessageIsCheckedToItsEnd)
{
    // A text of ten full parts (bench_organizer measures how long it takes).
    const auto checker = english();
    ASSERT_TRUE(checker);
    QString text;
    while (text.size() < 1530)
        text += QStringLiteral("the quick brown fox teh lazy dog ");
    // The phrase has 33 characters: 46 whole copies fill 1518, and the last 12 are "the quick br".
    // The count below holds only if that cut-off "br" is not marked.
    text.truncate(1530);
    const auto ranges = checker->misspelledRanges(text);
    ASSERT_EQ(ranges.size(), text.count(QStringLiteral("teh")));
    EXPECT_EQ(text.mid(ranges.last().first, ranges.last().second), QStringLiteral("teh"));
}

TEST(SMSSpellChecker, TypingIntoALongMarkedTextChecksItOncePerKey)
{
    // Marks are refreshed on every keystroke, so what a keystroke costs is
    // one check of the text: the checker the view is given counts its calls
    // (bench_organizer measures the check; the probe prints the GUI gap).
    testing_support::RealTimeScope realTime;
    const auto checker = english();
    ASSERT_TRUE(checker);
    SLTMessageInputView view;
    view.awakeFromNib();
    view.resize(420, 300);
    view.show();
    int checks = 0;
    qsizetype longestChecked = 0;
    view.setSpellChecker([&](const QString& text) {
        ++checks;
        longestChecked = std::max(longestChecked, text.size());
        return checker->misspelledRanges(text);
    });
    view.setSpellCheckEnabled(true);
    QString text;
    while (text.size() < 1530)
        text += QStringLiteral("the quick brown fox teh lazy dog ");
    // Cutting at 1520 leaves 46 phrases and "th", so the text ends inside a word before typing
    // starts.
    text.truncate(1520);
    view.setMessageText(text);
    QTextEdit* edit = view.getTextView();
    edit->moveCursor(QTextCursor::End);
    const QString typed = QStringLiteral(" teh end");
    // Setting up the view and its text may already have run the checker; only checks from here on
    // count against the keystrokes.
    checks = 0;
    testing_support::GuiGapProbe probe;
    for (const QChar c : typed) {
        QTest::keyClicks(edit, QString(c));
        // Running the event loop after each key lets any work it queued finish before the next
        // one.
        QTest::qWait(15);
    }
    probe.stop();
    std::printf("Spell-marked 1,530-character text: longest GUI gap while typing %lld ms\n",
                static_cast<long long>(probe.longest()));
    EXPECT_EQ(view.messageText().size(), 1528);
    // Without this lower bound, a view that never checked would pass the limit below.
    EXPECT_GE(checks, 1);
    EXPECT_LE(checks, typed.size()) << "the text was checked more than once per keystroke";
    EXPECT_LE(longestChecked, 1528);
    // The marks are those of the text as typed, the last "teh" among them.
    const auto ranges = checker->misspelledRanges(view.messageText());
    // Fatal on a mismatch, since the lines below take the last selection.
    ASSERT_EQ(edit->extraSelections().size(), ranges.size());
    EXPECT_EQ(edit->extraSelections().last().cursor.selectedText(), QStringLiteral("teh"));
    // The typed space sits at 1520, so "teh" starts at 1521; "end" after it is spelled correctly
    // and adds no mark.
    EXPECT_EQ(edit->extraSelections().last().cursor.selectionStart(), 1521);
}
