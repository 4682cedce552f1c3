// Spell checking of SMS texts with the system's hunspell dictionaries.
#include "organizer/sms/SMSSpellChecker.h"
#include "GuiGapLimit.h"
#include "GuiGapProbe.h"
#include "VirtualTime.h"

#include "kestrova/views/SLTMessageInputView.h"

#include <QCheckBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <gtest/gtest.h>

#include <cstdio>

namespace {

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
    EXPECT_EQ(fallback, SMSSpellChecker::forLocale(QStringLiteral("en_US"))) << "one load per dictionary";

    QTemporaryDir empty;
    EXPECT_FALSE(SMSSpellChecker::forLocale(QStringLiteral("en_US"), {empty.path()}));
    SLTMessageInputView view;
    view.awakeFromNib();
    EXPECT_FALSE(installSMSSpellChecker(view, QStringLiteral("en_US"), {empty.path()}));
    auto* box = view.findChild<QCheckBox*>();
    ASSERT_TRUE(box);
    EXPECT_FALSE(box->isEnabled());
    EXPECT_FALSE(box->toolTip().isEmpty());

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
    text.truncate(1530);
    const auto ranges = checker->misspelledRanges(text);
    ASSERT_EQ(ranges.size(), text.count(QStringLiteral("teh")));
    EXPECT_EQ(text.mid(ranges.last().first, ranges.last().second), QStringLiteral("teh"));
}

TEST(SMSSpellChecker, TypingIntoALongMarkedTextKeepsTheWindowResponsive)
{
    // Marks are refreshed on every keystroke; a 10 ms probe timer records the
    // longest stretch the GUI thread went without turning its loop.
    testing_support::RealTimeScope realTime;
    SLTMessageInputView view;
    view.awakeFromNib();
    view.resize(420, 300);
    view.show();
    ASSERT_TRUE(installSMSSpellChecker(view, QStringLiteral("en_US")));
    view.setSpellCheckEnabled(true);
    QString text;
    while (text.size() < 1530)
        text += QStringLiteral("the quick brown fox teh lazy dog ");
    text.truncate(1520);
    view.setMessageText(text);
    QTextEdit* edit = view.getTextView();
    edit->moveCursor(QTextCursor::End);
    testing_support::GuiGapProbe probe;
    for (const QChar c : QStringLiteral(" teh end")) {
        QTest::keyClicks(edit, QString(c));
        QTest::qWait(15);
    }
    probe.stop();
    std::printf("Spell-marked 1,530-character text: longest GUI gap while typing %lld ms\n",
                static_cast<long long>(probe.longest()));
    EXPECT_EQ(view.messageText().size(), 1528);
    EXPECT_LT(probe.longest(), testing_support::kGuiStallLimitMs);
}
