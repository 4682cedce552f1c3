/*
 * Checks a button that launches a program named by a four-character creator code, and a text field
 * that turns into a link. The button reads the code from its alternate title in awakeFromNib, asks
 * the shared AppLauncher for icon and name, and stays disabled when no program is found.
 * FakeLauncher replaces the shared launcher for the length of each button test and records what it
 * was asked. The link tests set a text and an address, then check which addresses become links and
 * how the link text is formatted.
 */
#include "widgets/AppLaunchButton.h"
#include "widgets/AppLauncher.h"
#include "widgets/HyperLinkButton.h"
#include "widgets/Hyperlink.h"

#include "VirtualTime.h"

#include <QSignalSpy>
#include <QTextDocument>
#include <QTextFragment>
#include <gtest/gtest.h>

namespace {

constexpr quint32 kKnown = 0x51764171; // "QvAq"

// A launcher that knows one program; its launch runs the loop for the
// settle wait, as the program's does, so clicks can arrive meanwhile.
struct FakeLauncher : AppLauncher {
    QImage icon = QImage(128, 128, QImage::Format_ARGB32);
    int launches = 0;
    quint32 asked = 0;
    // Runs inside the launch, before the settle wait, so a test can act while the first click is
    // still being handled.
    std::function<void()> duringLaunch;
    int launchAppAndMakeFront(quint32 creator) override
    {
        ++launches;
        if (duringLaunch)
            duringLaunch();
        testing_support::runFor(0.9);
        return creator == kKnown ? 0 : -10814;
    }
    QImage appIconForCreator(quint32 creator) override
    {
        // The code is kept even when no program matches, since the button itself then reports 0
        // and the number it parsed could not be seen otherwise.
        asked = creator;
        return creator == kKnown ? icon : QImage();
    }
    QString appNameForCreator(quint32 creator) override
    {
        return creator == kKnown ? QStringLiteral("Quiver") : QString();
    }
};

class AppLaunchButtonTest : public ::testing::Test {
protected:
    // The shared launcher is a plain pointer to this fixture's member, so TearDown must reset it
    // before the member is destroyed. Each test gets a new fixture and starts with zero launches.
    void SetUp() override { AppLauncher::setShared(&launcher); }
    void TearDown() override { AppLauncher::setShared(nullptr); }
    FakeLauncher launcher;
};

TEST_F(AppLaunchButtonTest, KnownCreatorFillsIconAndNameAndEnables)
{
    AppLaunchButton button;
    button.resize(32, 32);
    EXPECT_FALSE(button.isEnabled());
    button.setText(QStringLiteral("from the form"));
    // The alternate title carries the code: Q, v, A and q are 0x51, 0x76, 0x41 and 0x71, which
    // together make kKnown. It is emptied once read, so the code never shows as a title.
    button.setAlternateTitle(QStringLiteral("QvAq"));
    button.awakeFromNib();
    EXPECT_EQ(button.launchCreator(), kKnown);
    EXPECT_EQ(button.text(), "Quiver");
    EXPECT_TRUE(button.isEnabled());
    EXPECT_TRUE(button.alternateTitle().isEmpty());
    // A bordered button keeps 2 points free on each side: 32 - 2 * 2 = 28, to which the 128 pixel
    // icon is reduced.
    EXPECT_EQ(button.iconSize(), QSize(28, 28));
}

TEST_F(AppLaunchButtonTest, UnknownOrMalformedCreatorLeavesTheButtonDisabled)
{
    // Four characters that Mac OS Roman has but no program, too short, too
    // long, and a character outside Mac OS Roman.
    for (const char* title : {"zzzz", "QvA", "QvAqq", "Q\xc5\x81" "Aq"}) {
        // The last title decodes to four characters, so it is refused for its second character and
        // not for its length. Its literal is split because the A that follows would otherwise be
        // read as part of the hex escape.
        AppLaunchButton button;
        button.setText(QStringLiteral("kept"));
        button.setAlternateTitle(QString::fromUtf8(title));
        button.awakeFromNib();
        EXPECT_EQ(button.launchCreator(), 0u) << title;
        EXPECT_FALSE(button.isEnabled()) << title;
        EXPECT_EQ(button.text(), "kept") << title;
        EXPECT_TRUE(button.alternateTitle().isEmpty()) << title;
        // Enabling is refused for as long as the button has no program to launch.
        button.setEnabled(true);
        EXPECT_FALSE(button.isEnabled()) << "a caller cannot enable it";
    }
}

TEST_F(AppLaunchButtonTest, CreatorIsReadBigEndianFromMacRoman)
{
    launcher.icon = QImage(16, 16, QImage::Format_ARGB32);
    AppLaunchButton button;
    // In Mac OS Roman "Ä" is 0x80 and "ƒ" 0xC4.
    button.setAlternateTitle(QStringLiteral("\u00c4\u0192ab"));
    button.awakeFromNib();
    // The first character lands in the highest byte: 0x80, 0xC4, then a as 0x61 and b as 0x62.
    EXPECT_EQ(launcher.asked, 0x80C46162u);
    EXPECT_EQ(button.launchCreator(), 0u) << "not the known program";

    AppLaunchButton sized;
    sized.resize(32, 32);
    sized.setAlternateTitle(QStringLiteral("QvAq"));
    sized.awakeFromNib();
    EXPECT_EQ(sized.iconSize(), QSize(16, 16)) << "a small icon is never enlarged";
    sized.setFlat(true);
    // The 64 pixel image is reduced to the full 32 points; with a border it would get 28.
    sized.setImage(QImage(64, 64, QImage::Format_ARGB32));
    EXPECT_EQ(sized.iconSize(), QSize(32, 32)) << "a flat button has no border to leave";
}

TEST_F(AppLaunchButtonTest, ClickLaunchesThenSendsAndIgnoresClicksDuringTheSettleWait)
{
    AppLaunchButton button;
    button.setAlternateTitle(QStringLiteral("QvAq"));
    button.awakeFromNib();
    QSignalSpy sent(&button, &AppLaunchButton::actionSent);
    int launchesWhenSent = -1;
    // Notes how many launches had happened when the signal came. The initial -1 would remain if it
    // never came.
    QObject::connect(&button, &AppLaunchButton::actionSent, [&] { launchesWhenSent = launcher.launches; });
    // Clicks the button again from within its own launch. The button must ignore this; otherwise
    // each nested launch would click once more and the recursion would not end.
    launcher.duringLaunch = [&] { button.click(); };

    button.click();
    EXPECT_EQ(launcher.launches, 1);
    EXPECT_EQ(sent.count(), 1);
    EXPECT_EQ(launchesWhenSent, 1) << "launched before the action";

    // With the hook removed, a further click must launch again, which shows that the block on
    // clicks ends with the launch.
    launcher.duringLaunch = nullptr;
    button.click();
    EXPECT_EQ(launcher.launches, 2);
}

TEST(HyperLinkButtonTest, LinksOnlyToValidAddresses)
{
    // The key is the address, given as placeholder text; an empty link means the field stays plain
    // text. Web and mail addresses link, while other schemes, malformed or empty addresses and an
    // empty text do not.
    struct Case {
        const char* key;
        const char* text;
        const char* link;
    } cases[] = {
        {"https://example.org/help", "Help", "https://example.org/help"},
        {"mailto:team@example.org", "Write", "mailto:team@example.org"},
        {"ftp://example.org/", "Files", ""},
        {"javascript:alert(1)", "Script", ""},
        {"not an address", "Text", ""},
        {"", "Text", ""},
        {"https://example.org/", "", ""},
    };
    for (const Case& c : cases) {
        HyperLinkButton field;
        field.setText(QLatin1String(c.text));
        field.setPlaceholderText(QLatin1String(c.key));
        field.awakeFromNib();
        EXPECT_EQ(field.link().toString(), QLatin1String(c.link)) << c.key;
        EXPECT_EQ(field.textFormat(), *c.link ? Qt::RichText : Qt::PlainText) << c.key;
        EXPECT_EQ(field.text(), *c.link ? field.text() : QLatin1String(c.text)) << c.key;
    }
}

TEST(HyperLinkButtonTest, LinkTextIsBlueAndUnderlinedThroughout)
{
    // The result is parsed back as HTML, so an unescaped <the> would be taken for a tag and be
    // missing from the plain text.
    QTextDocument document;
    document.setHtml(
        hyperlink::hyperlinkFromString(QStringLiteral("Read <the> manual"), QUrl("https://example.org/m")));
    EXPECT_EQ(document.toPlainText(), "Read <the> manual");
    int covered = 0;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            EXPECT_TRUE(format.isAnchor());
            EXPECT_EQ(format.anchorHref(), "https://example.org/m");
            EXPECT_EQ(format.foreground().color(), QColor(Qt::blue));
            EXPECT_TRUE(format.fontUnderline());
            covered += it.fragment().length();
        }
    // All 17 characters of the text lie in fragments that passed the checks above, so no part is
    // left unlinked.
    EXPECT_EQ(covered, 17);
    // An address that may not be linked leaves just the escaped text, with no anchor around it.
    EXPECT_EQ(hyperlink::hyperlinkFromString(QStringLiteral("a<b"), QUrl("file:///etc/passwd")), "a&lt;b");
}

} // namespace
