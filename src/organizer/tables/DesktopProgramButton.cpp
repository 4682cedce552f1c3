/*
 * Makes the button for a desktop program and words the message for when there is none. makeButton
 * asks the shared launcher for the program's name and icon by creator and falls back to the
 * Program's own text when it gets no name. noProgramText and noProgramTitle look for the example's
 * executable at each call, so a program installed meanwhile changes the next message.
 */
#include "organizer/tables/DesktopProgramButton.h"

#include "foundation/FormattingUtil.h"
#include "platform/Localization.h"
#include "widgets/AppLauncher.h"

#include <QDir>
#include <QIcon>
#include <QPushButton>
#include <QStandardPaths>

namespace desktopprogram {

QPushButton* makeButton(QWidget* parent, const Program& program)
{
    auto* button = new QPushButton(parent);
    button->setObjectName(QStringLiteral("appButton"));
    AppLauncher* launcher = AppLauncher::shared();
    const QString name = launcher ? launcher->appNameForCreator(program.creator) : QString();
    const QImage icon = launcher ? launcher->appIconForCreator(program.creator) : QImage();
    button->setText(name.isEmpty() ? platform::localizedString(program.nameKey) : name);
    if (!icon.isNull()) {
        // The icon is a square as high as a text line, so it follows the button's font.
        const int side = button->fontMetrics().height();
        button->setIcon(QIcon(QPixmap::fromImage(icon)));
        button->setIconSize(QSize(side, side));
    }
    button->setAccessibleName(platform::localizedString(program.openKey));
    button->setToolTip(button->accessibleName());
    return button;
}

namespace {

bool exampleInstalled(const Program& program)
{
    // Without a path argument findExecutable searches the PATH; an empty example counts as not
    // installed.
    return !program.example.isEmpty() && !QStandardPaths::findExecutable(program.example).isEmpty();
}

} // namespace

QString noProgramText(const Program& program, const QString& folder)
{
    const bool installed = exampleInstalled(program);
    const QString& key = installed ? program.exampleInstalledTextKey : program.noProgramTextKey;
    return FormattingUtil::stringWithFormat(platform::localizedString(key), {QDir::toNativeSeparators(folder)});
}

QString noProgramTitle(const Program& program)
{
    const bool installed = !program.exampleInstalledTitleKey.isEmpty() && exampleInstalled(program);
    return platform::localizedString(installed ? program.exampleInstalledTitleKey : program.noProgramTitleKey);
}

} // namespace desktopprogram
