/*
 * Drives the compose view as a user would, with key presses, pastes and clicks in a shown window,
 * and reads back the text, the counter labels and the spelling marks. The fixture counts two kinds
 * of refusal separately: a notification when the text is too long and a beep when a character
 * needs UCS2 but that is not allowed. Limits are set on the view first, then text is put in, and
 * the tests check what was kept. The rest covers layout, focus order, accessibility texts and the
 * spell checker.
 */
#include "kestrova/views/SLTMessageInputView.h"
#include "HangGuard.h"
#include "platform/NotificationCenter.h"
#include "platform/gui/Animation.h"
#include "platform/gui/TestArtifacts.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QElapsedTimer>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QTest>
#include <QTextEdit>
#include <gtest/gtest.h>

#include <cstdio>

namespace {

// One such letter turns the whole text into UCS2 and so lowers the limits from 160 and 153 to 70
// and 67.
const QString kZhe = QStringLiteral("\u0436");
const QString kGrin = QStringLiteral("\U0001F600");

QString as(int count)
{
    return QString(count, QLatin1Char('a'));
}

// A compose field in a shown window, with the notifications and beeps it
// gives counted.
class ComposeField : public ::testing::Test {
protected:
    void SetUp() override
    {
        view.resize(420, 220);
        view.show();
        // A widget has keyboard focus only while its window is active, so the window is activated
        // before the text field is given the focus.
        QApplication::setActiveWindow(&view);
        view.getTextView()->setFocus();
        // Registered for this text view as the sender. The callback captures the fixture, as does
        // the beep handler, so both have to be gone before the fixture is destroyed.
        token = platform::NotificationCenter::defaultCenter().addObserver(
            this, kQVSMSKitMessageViewNoMoreCharactersAllowed, view.getTextView(),
            [this](const platform::Notification&) { ++noMoreCharacters; });
        platform::gui::setBeepHandler([this] { ++beeps; });
    }
    void TearDown() override
    {
        // Undoes both registrations of SetUp. They are global, and a leftover one would count into
        // a destroyed fixture during the next test.
        platform::gui::setBeepHandler({});
        platform::NotificationCenter::defaultCenter().removeObserver(token);
    }

    // The labels are reached by object name, so these names are part of what the tests depend on.
    QString freeText() const { return view.findChild<QLabel*>(QStringLiteral("charCountField"))->text(); }
    QString partText() const { return view.findChild<QLabel*>(QStringLiteral("partCountField"))->text(); }
    // Key presses carrying the text, one per character (QTest's own key
    // clicks take Latin 1 only).
    void type(const QString& text)
    {
        for (qsizetype i = 0; i < text.size(); ++i) {
            // A surrogate pair goes out as one key press, so the editor is not handed half a
            // character. For an emoji at index 0, n is 2, i is raised by 1 here and by 1 in the
            // loop header, and the next character is read at 2.
            const qsizetype n = text[i].isHighSurrogate() ? 2 : 1;
            // Key code 0 stands for no particular key; what the editor inserts comes from the text
            // of the event.
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, text.mid(i, n));
            QApplication::sendEvent(view.getTextView(), &press);
            QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, text.mid(i, n));
            QApplication::sendEvent(view.getTextView(), &release);
            i += n - 1;
        }
    }
    void typeAtEnd(const QString& text)
    {
        // Makes the typing independent of where setMessageText leaves the cursor.
        view.getTextView()->moveCursor(QTextCursor::End);
        type(text);
    }
    void pasteAt(int position, const QString& text)
    {
        // textCursor() returns a copy, so the moved cursor has to be set back. setPosition also
        // drops any selection, which the paste would otherwise replace.
        QTextCursor cursor = view.getTextView()->textCursor();
        cursor.setPosition(position);
        view.getTextView()->setTextCursor(cursor);
        QApplication::clipboard()->setText(text);
        view.getTextView()->paste();
    }

    // gtest builds a new fixture for every test, so the view starts with its default limits and
    // both counts start at zero.
    SLTMessageInputView view;
    platform::NotificationCenter::Token token = 0;
    int noMoreCharacters = 0;
    int beeps = 0;
};

} // namespace

// Runs all cases through one view, so the counters also have to fall back correctly, for instance
// from two parts to one. The Spanish letter takes two septets and lowers the limit to 155: 155 -
// (2 + 150) = 3. With the euro pair at the boundary, 152 letters fill part one but for a septet,
// the pair and 151 letters fill part two, and the last letter leaves 152 free in part three.
TEST_F(ComposeField, CountersFollowTheText)
{
    struct {
        const char* name;
        QString text;
        bool greek;
        const char* free;
        const char* parts;
        bool ucs2;
    } const cases[] = {
        {"empty", QString(), false, "160", "1", false},
        {"160 GSM", as(160), false, "0", "1", false},
        {"161 GSM", as(161), false, "145", "2", false},
        {"70 with UCS2", kZhe + as(69), false, "0", "1", true},
        {"71 with UCS2", kZhe + as(70), false, "63", "2", true},
        {"Spanish letter", QStringLiteral("\u00E1") + as(150), false, "3", "1", false},
        {"escape pair at the boundary", as(152) + QStringLiteral("\u20AC") + as(152), false, "152", "3", false},
        {"Greek substituted", QStringLiteral("\u03B1\u03B2"), true, "158", "1", false},
        {"Greek kept", QStringLiteral("\u03B1\u03B2"), false, "68", "1", true},
    };
    for (const auto& c : cases) {
        // Set before the text, which is then counted under this setting: two Greek letters leave
        // 160 - 2 = 158 with substitution and 70 - 2 = 68 without.
        view.setUseGreekSubstitution(c.greek);
        view.setMessageText(c.text);
        EXPECT_EQ(view.messageText(), c.text) << c.name;
        EXPECT_EQ(freeText(), QLatin1String(c.free)) << c.name;
        EXPECT_EQ(partText(), QLatin1String(c.parts)) << c.name;
        EXPECT_EQ(view.numParts(), partText().toInt()) << c.name;
        EXPECT_EQ(view.specialCharsEnabled(), c.ucs2) << c.name;
    }
    // All the texts are within the default limits, so setting them gives neither a notification
    // nor a beep.
    EXPECT_EQ(noMoreCharacters, 0);
    EXPECT_EQ(beeps, 0);
}

TEST_F(ComposeField, SinglePartTakesBackTheCharacterTooMany)
{
    view.setSinglePart(true);
    view.setMessageText(as(159));
    typeAtEnd(QStringLiteral("b"));
    EXPECT_EQ(view.messageText(), as(159) + QLatin1Char('b'));
    EXPECT_EQ(noMoreCharacters, 0);

    // The 161st septet: the character is taken back, the one before it stays, and one notification
    // is posted.
    typeAtEnd(QStringLiteral("c"));
    EXPECT_EQ(view.messageText(), as(159) + QLatin1Char('b'));
    EXPECT_EQ(noMoreCharacters, 1);
    EXPECT_EQ(freeText(), QStringLiteral("0"));
    EXPECT_EQ(view.numParts(), 1);

    // Typed in the middle, the new character goes, not the last one.
    QTextCursor cursor = view.getTextView()->textCursor();
    cursor.setPosition(3);
    view.getTextView()->setTextCursor(cursor);
    type(QStringLiteral("x"));
    EXPECT_EQ(view.messageText(), as(159) + QLatin1Char('b'));
    // The cursor returns to where it was before the refused key, not to the end of the text.
    EXPECT_EQ(view.getTextView()->textCursor().position(), 3);
    EXPECT_EQ(noMoreCharacters, 2);

    // An escaped character needs two septets: 159 + 2 does not fit.
    view.setMessageText(as(159));
    typeAtEnd(QStringLiteral("\u20AC"));
    EXPECT_EQ(view.messageText(), as(159));
    // Too long is reported by the notification alone; the beep is kept for characters that are not
    // allowed.
    EXPECT_EQ(beeps, 0);

    // Return is a line feed, one septet: the first fits, the second not.
    QTest::keyClick(view.getTextView(), Qt::Key_Return);
    QTest::keyClick(view.getTextView(), Qt::Key_Return);
    EXPECT_EQ(view.messageText(), as(159) + QLatin1Char('\n'));
    // One for each refused key so far: the "c", the "x", the euro sign and the second Return.
    EXPECT_EQ(noMoreCharacters, 4);
}

TEST_F(ComposeField, TakingBackIsNoUndoStepOfItsOwn)
{
    view.setSinglePart(true);
    view.setMessageText(as(159));
    typeAtEnd(QStringLiteral("b"));
    typeAtEnd(QStringLiteral("c"));
    ASSERT_EQ(view.messageText(), as(159) + QLatin1Char('b'));
    // A single undo has to remove the accepted "b". If taking back "c" were a step of its own,
    // this undo would bring "c" back and leave 161 characters.
    view.getTextView()->undo();
    EXPECT_EQ(view.messageText(), as(159));
    EXPECT_EQ(freeText(), QStringLiteral("1"));
}

TEST_F(ComposeField, UnicodeNotAllowedBeepsAndTakesItBack)
{
    // With this off, a character that would turn the text into UCS2 is refused even though there
    // is plenty of room.
    view.setSpecialCharsAllowed(false);
    view.setMessageText(QStringLiteral("hello"));
    typeAtEnd(kZhe);
    EXPECT_EQ(view.messageText(), QStringLiteral("hello"));
    // The opposite of the too-long case: a beep and no notification.
    EXPECT_EQ(beeps, 1);
    EXPECT_EQ(noMoreCharacters, 0);
    EXPECT_FALSE(view.specialCharsEnabled());

    // A paste keeps what comes before its first UCS2-only character.
    pasteAt(5, QStringLiteral(" world ") + kZhe + QStringLiteral(" more"));
    EXPECT_EQ(view.messageText(), QStringLiteral("hello world "));
    // One beep for the whole paste, however many of its characters are dropped.
    EXPECT_EQ(beeps, 2);

    // The same key press that was refused above now goes in and switches the text to UCS2.
    view.setSpecialCharsAllowed(true);
    typeAtEnd(kZhe);
    EXPECT_EQ(view.messageText(), QStringLiteral("hello world ") + kZhe);
    EXPECT_TRUE(view.specialCharsEnabled());
}

TEST_F(ComposeField, PasteIsCutToTheLastWholeCharacterThatFits)
{
    view.setMessageText(QString());
    // Without setSinglePart the limit is ten parts, so 10 * 153 = 1530 of the 2000 letters stay,
    // and the paste posts a single notification.
    pasteAt(0, QString(2000, QLatin1Char('g')));
    EXPECT_EQ(view.messageText(), QString(1530, QLatin1Char('g')));
    EXPECT_EQ(view.numParts(), 10);
    EXPECT_EQ(freeText(), QStringLiteral("0"));
    EXPECT_EQ(noMoreCharacters, 1);

    // An emoji across the UCS2 limit is dropped whole.
    view.setMessageText(kZhe.repeated(660));
    // 660 letters and the nine pasted ones make 669 of 670 units. The emoji needs two, so one unit
    // stays unused rather than half a pair being kept.
    pasteAt(660, QStringLiteral("abcdefghi") + kGrin);
    EXPECT_EQ(view.messageText(), kZhe.repeated(660) + QStringLiteral("abcdefghi"));
    EXPECT_EQ(noMoreCharacters, 2);

    // An escaped character across the GSM limit is dropped whole too.
    view.setMessageText(as(1520));
    // 1520 + 9 = 1529 septets; the euro sign takes two and would end at 1531, past 1530.
    pasteAt(1520, QStringLiteral("bbbbbbbbb\u20AC"));
    EXPECT_EQ(view.messageText(), as(1520) + QStringLiteral("bbbbbbbbb"));

    // Pasted into the middle, the text after it stays.
    view.setMessageText(QStringLiteral("start end"));
    // The text already there takes 9 septets, so the paste gets 1530 - 9 = 1521 letters, placed
    // after the cursor position 6.
    pasteAt(6, QString(3000, QLatin1Char('p')));
    EXPECT_EQ(view.messageText(), QStringLiteral("start ") + QString(1521, QLatin1Char('p')) + QStringLiteral("end"));
}

TEST_F(ComposeField, AMegabyteIsCutWithoutStalling)
{
    QElapsedTimer timer;
    timer.start();
    pasteAt(0, QString(1 << 20, QLatin1Char('m')));
    EXPECT_EQ(view.messageText(), QString(1530, QLatin1Char('m')));
    // The second cut goes through setMessageText, not the clipboard, and in UCS2, where ten parts
    // hold 10 * 67 = 670 units.
    view.setMessageText(kZhe.repeated(1 << 20));
    EXPECT_EQ(view.messageText(), kZhe.repeated(670));
    // Work that grows with the square of a megabyte, some 10^12 steps, runs
    // far past the hang guard on any machine; the cut itself is linear.
    std::printf("[ figures ] two megabyte cuts in %lld ms\n", static_cast<long long>(timer.elapsed()));
    EXPECT_LT(timer.elapsed(), testing_support::kHangGuardMs);
}

TEST_F(ComposeField, ADraftLongerThanTheLimitsIsCut)
{
    view.setMessageText(as(200));
    view.setSinglePart(true);
    // Setting the text again applies the limit now in force. Switching to a single part does not
    // shorten a text already in the view, as the Backspace case below shows.
    view.setMessageText(view.messageText());
    EXPECT_EQ(view.messageText(), as(160));
    // Deleting from a text the new limits no longer take keeps its beginning.
    view.setSinglePart(false);
    view.setMessageText(as(200));
    view.setSinglePart(true);
    view.getTextView()->moveCursor(QTextCursor::End);
    // Backspace first leaves 199 characters, and the check after the edit then cuts them to 160.
    // Had setSinglePart already cut the text, the result here would be 159.
    QTest::keyClick(view.getTextView(), Qt::Key_Backspace);
    EXPECT_EQ(view.messageText(), as(160));
}

TEST_F(ComposeField, LayoutAndKeyboard)
{
    const auto* box = view.findChild<QCheckBox*>(QStringLiteral("spellCheck"));
    const auto* free = view.findChild<QLabel*>(QStringLiteral("charCountField"));
    const auto* line = view.findChild<QFrame*>(QStringLiteral("line"));
    QTextEdit* text = view.getTextView();
    EXPECT_EQ(box->geometry().left(), 10);
    // QRect::bottom() is the last row inside the box, not the one after it, hence the 1: the
    // margin below is 10 pixels, like the one on the left.
    EXPECT_EQ(view.height() - 1 - box->geometry().bottom(), 10);
    EXPECT_TRUE(free->isVisible());
    EXPECT_EQ(text->geometry().topLeft(), QPoint(10, 10));
    EXPECT_EQ(text->width(), view.width() - 20);
    EXPECT_LT(text->geometry().bottom(), line->geometry().top());
    EXPECT_LT(line->geometry().bottom(), free->geometry().top());
    // The counter row is centred unless the box is in the way.
    const auto* label = view.findChild<QLabel*>(QStringLiteral("charCountLabel"));
    const auto* parts = view.findChild<QLabel*>(QStringLiteral("partCountField"));
    const int rowCentre = (label->geometry().left() + parts->geometry().right()) / 2;
    // Either the row is centred, with 2 pixels allowed for rounding, or it starts 10 pixels after
    // the box. right() is the last column inside, so that gap is written as 11.
    EXPECT_TRUE(qAbs(rowCentre - view.width() / 2) <= 2 || label->geometry().left() == box->geometry().right() + 11);

    // In a small view the counters and the box are hidden and the text takes everything inside the
    // 10 pixel margins: 300 - 20 by 140 - 20.
    view.resize(300, 140);
    EXPECT_FALSE(free->isVisible());
    EXPECT_FALSE(box->isVisible());
    EXPECT_EQ(text->geometry(), QRect(10, 10, 280, 120));
    // The box has to be visible again for the focus checks, because a hidden widget cannot take
    // the focus.
    view.resize(420, 220);

    // Tab leaves the text for the box (with a checker installed) and inserts
    // nothing; Shift+Tab comes back.
    view.setSpellChecker([](const QString&) { return QList<std::pair<int, int>>(); });
    view.setMessageText(QStringLiteral("hi"));
    text->setFocus();
    ASSERT_TRUE(text->hasFocus());
    QTest::keyClick(text, Qt::Key_Tab);
    EXPECT_EQ(view.messageText(), QStringLiteral("hi"));
    EXPECT_TRUE(box->hasFocus());
    // Sent to whichever widget has the focus, which the line above has shown to be the box.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_TRUE(text->hasFocus());
}

TEST_F(ComposeField, AccessibleCounters)
{
    view.setMessageText(as(161));
    EXPECT_EQ(view.findChild<QLabel*>(QStringLiteral("charCountField"))->accessibleName(),
              QStringLiteral("Characters left"));
    EXPECT_EQ(view.findChild<QLabel*>(QStringLiteral("partCountField"))->accessibleName(), QStringLiteral("Parts"));
    // The text field repeats both counters in its description, so they can be read without leaving
    // it: 2 * 153 - 161 = 145 left.
    EXPECT_EQ(view.getTextView()->accessibleDescription(), QStringLiteral("Characters left 145, Parts 2"));
    EXPECT_FALSE(view.getTextView()->accessibleName().isEmpty());
    EXPECT_EQ(view.findChild<QCheckBox*>(QStringLiteral("spellCheck"))->text(), QStringLiteral("Check spelling"));
    // "labelPartCount2" has no text of its own: no second label.
    EXPECT_EQ(view.findChild<QLabel*>(QStringLiteral("partCountLabel2")), nullptr);
    platform::gui::saveGrab(&view, QStringLiteral("SLTMessageInputView-161"));
}

TEST_F(ComposeField, SpellChecking)
{
    auto* box = view.findChild<QCheckBox*>(QStringLiteral("spellCheck"));
    EXPECT_FALSE(box->isEnabled());
    EXPECT_EQ(box->toolTip(), QStringLiteral("Spell checking is not available"));
    // The setting is remembered without a checker, though nothing can be marked yet. It takes
    // effect once a checker is installed, without being set again.
    view.setSpellCheckEnabled(true);
    EXPECT_TRUE(view.spellCheckEnabled());
    EXPECT_TRUE(view.getTextView()->extraSelections().isEmpty());

    // Returns start and length pairs. For "see teh cat" these are {4, 3} and, from the last line,
    // {10, 5}, which would end at 15 in a text of 11 characters. The view has to drop such a
    // range, so one mark is left.
    view.setSpellChecker([](const QString& text) {
        QList<std::pair<int, int>> ranges;
        for (qsizetype at = text.indexOf(QStringLiteral("teh")); at >= 0; at = text.indexOf(QStringLiteral("teh"), at + 1))
            ranges.append({int(at), 3});
        ranges.append({int(text.size()) - 1, 5}); // past the end: ignored
        return ranges;
    });
    EXPECT_TRUE(box->isEnabled());
    EXPECT_TRUE(box->toolTip().isEmpty());
    view.setMessageText(QStringLiteral("see teh cat"));
    // Read straight after setting the text, without running the event loop, so the marks have to
    // be in place when setMessageText returns.
    auto marks = view.getTextView()->extraSelections();
    ASSERT_EQ(marks.size(), 1);
    EXPECT_EQ(marks[0].cursor.selectedText(), QStringLiteral("teh"));
    EXPECT_EQ(marks[0].format.underlineStyle(), QTextCharFormat::SpellCheckUnderline);

    box->click();
    EXPECT_FALSE(view.spellCheckEnabled());
    EXPECT_TRUE(view.getTextView()->extraSelections().isEmpty());
    // Switching back on checks the text already there; no edit is needed to get the mark back.
    box->click();
    EXPECT_EQ(view.getTextView()->extraSelections().size(), 1);
}
