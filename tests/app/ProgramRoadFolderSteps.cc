// The program road's steps in the desktop folder: files removed or changed
// as another program does while this one runs, and the main window's
// questions about the folder answered.
#include "ProgramRoadSteps.h"

#include "app/TarnexController.h"
#include "app/TarnexKeys.h"
#include "widgets/TarnexAlertSheet.h"

#include "platform/Localization.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>

#include <cstdio>

namespace road {

// The main window's question with the title's text (its key), once shown:
// told as "<told>: title | text", answered with the button that pick chooses,
// and the main window's message told as "<answered>: ..." once the store's
// sync after the answer had a few passes to end.
static void answerMainQuestion(TarnexController& tarnex, const char* titleKey, const QString& what, const QString& told,
                        const QString& answered, const std::function<QPushButton*(TarnexAlertSheet&)>& pick)
{
    const QString title = platform::localizedString(QString::fromLatin1(titleKey));
    TarnexAlertSheet* sheet = nullptr;
    if (!waitFor(
            [&] {
                sheet = tarnex.alertSheet();
                return sheet && sheet->isVisible() && sheet->titleLabel()->text() == title;
            },
            120))
        giveUp(QStringLiteral("no question about ") + what, tarnex);
    say(QStringLiteral("%1: %2 | %3").arg(told, sheet->titleLabel()->text(), sheet->messageLabel()->text()));
    QPushButton* button = pick(*sheet);
    if (!button)
        giveUp(QStringLiteral("no button to answer with"), tarnex);
    button->click();
    waitFor([] { return false; }, 3);
    say(QStringLiteral("%1: %2").arg(answered, messageOf(tarnex)));
}

void answerEmptied(TarnexController& tarnex, bool keep)
{
    answerMainQuestion(tarnex, tarnexkeys::kDesktopFoldersEmptiedTitle, QStringLiteral("the emptied folders"),
                       QStringLiteral("asked"), QStringLiteral("answered"), [keep](TarnexAlertSheet& sheet) {
                           return keep ? sheet.defaultButton() : sheet.alternateButton();
                       });
}

// The desktop folder's card holding text; empty for none.
static QString cardHolding(const QString& text)
{
    const QDir contacts(QDir::homePath() + QStringLiteral("/.local/share/MarvestoLG/desktop/contacts"));
    for (const QString& name : contacts.entryList({QStringLiteral("*.vcf")}, QDir::Files)) {
        QFile file(contacts.filePath(name));
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(text.toUtf8()))
            return file.fileName();
    }
    return {};
}

// The desktop folder's cards holding the texts MARVESTO_ROAD_REMOVE names,
// removed one after the other, a moment apart.
void removeFiles(TarnexController& tarnex)
{
    int removed = 0;
    for (const QString& text : qEnvironmentVariable("MARVESTO_ROAD_REMOVE").split(u' ', Qt::SkipEmptyParts)) {
        const QString holding = cardHolding(text);
        if (holding.isEmpty() || !QFile::remove(holding))
            giveUp(QStringLiteral("no card holding %1 removed").arg(text), tarnex);
        ++removed;
        waitFor([] { return false; }, 1);
    }
    say(QStringLiteral("removed %1").arg(removed));
}

// The same cards removed by a shell loop while the program runs on.
void removeByShellLoop(TarnexController& tarnex)
{
    QStringList cards;
    for (const QString& text : qEnvironmentVariable("MARVESTO_ROAD_REMOVE").split(u' ', Qt::SkipEmptyParts)) {
        const QString holding = cardHolding(text);
        if (holding.isEmpty())
            giveUp(QStringLiteral("no card holding %1").arg(text), tarnex);
        cards << holding;
    }
    QString gap = qEnvironmentVariable("MARVESTO_ROAD_RM_GAP");
    if (gap.isEmpty())
        gap = QStringLiteral("0.02");
    QProcess loop;
    loop.start(QStringLiteral("/bin/sh"),
               QStringList{QStringLiteral("-c"),
                           QStringLiteral("for f in \"$@\"; do rm -- \"$f\" || exit 1; sleep %1; done").arg(gap),
                           QStringLiteral("sh")}
                   + cards);
    if (!waitFor([&] { return loop.state() == QProcess::NotRunning; }, 120) || loop.exitStatus() != QProcess::NormalExit
        || loop.exitCode() != 0)
        giveUp(QStringLiteral("the shell loop did not remove the cards"), tarnex);
    say(QStringLiteral("removed %1 by a shell loop").arg(cards.size()));
}

// The numbers MARVESTO_ROAD_RENUMBER names changed in their cards.
void renumber(TarnexController& tarnex)
{
    const QDir contacts(QDir::homePath() + QStringLiteral("/.local/share/MarvestoLG/desktop/contacts"));
    int changed = 0;
    for (const QString& pair : qEnvironmentVariable("MARVESTO_ROAD_RENUMBER").split(u' ', Qt::SkipEmptyParts)) {
        const QString from = pair.section(u'=', 0, 0);
        const QString to = pair.section(u'=', 1);
        for (const QString& name : contacts.entryList({QStringLiteral("*.vcf")}, QDir::Files)) {
            QFile file(contacts.filePath(name));
            if (!file.open(QIODevice::ReadOnly))
                continue;
            QByteArray text = file.readAll();
            file.close();
            if (!text.contains(from.toUtf8()))
                continue;
            text.replace(from.toUtf8(), to.toUtf8());
            const QString elsewhere = QDir::homePath() + QStringLiteral("/renumbered.vcf");
            QFile edited(elsewhere);
            if (!edited.open(QIODevice::WriteOnly) || edited.write(text) != text.size())
                giveUp(QStringLiteral("%1 not written").arg(elsewhere), tarnex);
            edited.close();
            if (std::rename(QFile::encodeName(elsewhere).constData(), QFile::encodeName(file.fileName()).constData())
                != 0)
                giveUp(QStringLiteral("%1 not renamed over %2").arg(elsewhere, file.fileName()), tarnex);
            ++changed;
        }
    }
    waitFor([] { return false; }, 3);
    say(QStringLiteral("renumbered %1").arg(changed));
}

// The main window's question about the desktop folder's held-back changes,
// answered with the button: 0 Keep Them, 1 the one that lets the phone take
// them, 2 Not Now.
void answerDesktopHeld(TarnexController& tarnex, int answer)
{
    answerMainQuestion(
        tarnex, tarnexkeys::kDesktopHeldTitle, QStringLiteral("the desktop folder's held-back changes"),
        QStringLiteral("desktop held"), QStringLiteral("desktop answered"), [answer](TarnexAlertSheet& sheet) {
            return answer == 0 ? sheet.defaultButton() : answer == 1 ? sheet.alternateButton() : sheet.otherButton();
        });
}

} // namespace road
