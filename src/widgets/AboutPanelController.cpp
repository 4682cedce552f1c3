/*
 * Builds the About panel, shows it as a sheet and scrolls its credits with a repeating timer. The
 * constructor loads the form, fills the version fields and the text, and subscribes to the
 * notification that the program is losing focus. showPanel rewinds the text, starts the timer,
 * attaches the panel to the main window and opens it; the ways of dismissing it meet in hidePanel,
 * which stops the timer and ends the dialog. The panel may be destroyed along with the window it
 * was attached to, so the pointers to it and its fields are guarded and showPanel rebuilds it when
 * needed.
 */
#include "widgets/AboutPanelController.h"

#include "platform/Bundle.h"
#include "platform/NotificationCenter.h"
#include "platform/gui/ApplicationActivity.h"
#include "platform/gui/Interface.h"
#include "widgets/AboutTextView.h"
#include "widgets/NSFancyPanel.h"
#include "widgets/WidgetsLog.h"

#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QScrollBar>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QVBoxLayout>

namespace {

// A static inside a function is built on first use, so the provider can be set at any point of
// start-up. Until then it is an empty function, which showPanel tests for.
AboutPanelController::MainWindowProvider& mainWindowProvider()
{
    static AboutPanelController::MainWindowProvider provider;
    return provider;
}

QString credits(const char* name)
{
    QFile file(QStringLiteral(":/credits/%1.html").arg(QLatin1String(name)));
    if (!file.open(QIODevice::ReadOnly)) {
        // Missing credits are only logged; the rest of the text is still shown.
        qCWarning(lcWidgets) << "AboutPanelController: no credits" << name;
        return {};
    }
    return QString::fromUtf8(file.readAll());
}

} // namespace

void AboutPanelController::setMainWindowProvider(MainWindowProvider provider)
{
    mainWindowProvider() = std::move(provider);
}

AboutPanelController& AboutPanelController::sharedInstance()
{
    // Never deleted, so the destructor does not run for the shared controller when the program
    // ends.
    static AboutPanelController* controller = new AboutPanelController();
    return *controller;
}

AboutPanelController::AboutPanelController()
    : scrollingTimer_([this] { scrollOneUnit(); })
    , buildVersion_(QCoreApplication::applicationVersion())
{
    // The panel comes first: the next two calls fill fields that exist only once the form is
    // loaded.
    createPanelToDisplay();
    displayVersionInfo();
    loadTextToScroll();
    watchForNotificationsWhichShouldHidePanel();
}

AboutPanelController::~AboutPanelController()
{
    // The observer's callback holds this pointer, so it must be gone before the controller is.
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    // The pointer is null if a parent window has already destroyed the panel, and deleting null
    // does nothing.
    delete panelToDisplay_;
}

void AboutPanelController::createPanelToDisplay()
{
    panelToDisplay_ = new NSFancyPanel();
    panelToDisplay_->setObjectName(QStringLiteral("aboutPanel"));
    panelToDisplay_->setAccessibleName(QObject::tr("About"));
    panelToDisplay_->setDelegate(this);
    QWidget* content = platform::gui::loadInterface(QLatin1String(platform::gui::kProgramBundle),
                                                    QStringLiteral("AboutPanel"), panelToDisplay_);
    auto* layout = new QVBoxLayout(panelToDisplay_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
    // Each dimension takes the larger value: a 300 by 200 form with a 320 by 180 minimum hint
    // gives 320 by 200.
    panelToDisplay_->setFixedSize(content->size().expandedTo(content->minimumSizeHint()));
    textView_ = platform::gui::outlet<AboutTextView>(content, QStringLiteral("textView"));
    versionField_ = platform::gui::outlet<QLabel>(content, QStringLiteral("versionField"));
    shortInfoField_ = platform::gui::outlet<QLabel>(content, QStringLiteral("shortInfoField"));
}

void AboutPanelController::displayVersionInfo()
{
    const QString shortVersion = platform::bundle::applicationVersion();
    if (shortInfoField_ && !shortVersion.isEmpty())
        shortInfoField_->setText(shortVersion);
    // The build version shows only where it differs from the short one, so
    // that the panel names one version once.
    if (versionField_ && !buildVersion_.isEmpty() && buildVersion_ != shortVersion)
        versionField_->setText(QStringLiteral("Version ") + buildVersion_);
}

QString AboutPanelController::versionLine(const QString& buildVersion)
{
    return QStringLiteral("Version %1").arg(buildVersion.isEmpty() ? QStringLiteral("???") : buildVersion);
}

void AboutPanelController::loadTextToScroll()
{
    if (!textView_)
        return;
    // Clearing first lets the text be loaded again without doubling it.
    textView_->clear();
    QTextCursor cursor(textView_->document());
    cursor.insertHtml(credits("Credits1"));
    QTextBlockFormat centred;
    centred.setAlignment(Qt::AlignHCenter);
    centred.setTopMargin(6);
    centred.setBottomMargin(6);
    cursor.insertBlock(centred);
    if (buildVersion_.isEmpty() || buildVersion_ != platform::bundle::applicationVersion()) {
        QTextCharFormat version;
        version.setFontWeight(QFont::Bold);
        version.setFontPointSize(kVersionFontSize);
        version.setForeground(QColor(230, 230, 230));
        cursor.insertText(versionLine(buildVersion_), version);
        // The plain character format keeps the bold version style from running on into the second
        // credits.
        cursor.insertBlock(centred, QTextCharFormat());
    }
    cursor.insertHtml(credits("Credits2"));
    // The text scrolls fully out before it starts again.
    cursor.insertText(QString(kTrailingNewlines, QLatin1Char('\n')));
    textView_->moveCursor(QTextCursor::Start);
}

void AboutPanelController::watchForNotificationsWhichShouldHidePanel()
{
    platform::NotificationCenter::defaultCenter().addObserver(
        this, QLatin1String(platform::gui::kApplicationWillResignActive), nullptr,
        [this](const platform::Notification&) { hidePanel(); });
}

void AboutPanelController::orderFrontStandardAboutPanel()
{
    setShowsScroller(false);
    showPanel();
}

void AboutPanelController::showPanel()
{
    if (!panelToDisplay_) {
        // The window it was a sheet on is gone, and the panel with it.
        createPanelToDisplay();
        displayVersionInfo();
        loadTextToScroll();
    }
    setScrollAmount(0);
    startScrollingAnimation();
    QWidget* window = mainWindowProvider() ? mainWindowProvider()() : nullptr;
    // setParent without flags would turn the panel into a child drawn inside the window; passing
    // its own flags keeps it a dialog. The call also hides it, and open() below shows it again.
    if (window && panelToDisplay_->parentWidget() != window)
        panelToDisplay_->setParent(window, panelToDisplay_->windowFlags());
    // In a window 1000 wide a panel of 400 starts at x = 300, level with the top of the window's
    // contents. The point is mapped because a top-level widget is placed in screen coordinates.
    if (window)
        panelToDisplay_->move(window->mapToGlobal(QPoint((window->width() - panelToDisplay_->width()) / 2, 0)));
    // Showing the panel again would otherwise add a second connection and run the handler twice.
    // This drops every connection to the signal, including any made elsewhere.
    QObject::disconnect(panelToDisplay_, &QDialog::finished, nullptr, nullptr);
    QObject::connect(panelToDisplay_, &QDialog::finished, panelToDisplay_,
                     [this](int code) { didEndAboutSheet(code); });
    // open() returns at once; the end of the dialog arrives through finished.
    panelToDisplay_->open();
    setScrollAmount(0); // also after the show, which lays the text out anew
    panelToDisplay_->activateWindow();
    panelToDisplay_->setFocus(Qt::OtherFocusReason);
}

void AboutPanelController::hidePanel()
{
    stopScrollingAnimation();
    // done() is called only on a visible panel, so a repeated hide just stops the timer again and
    // emits no second finished.
    if (panelToDisplay_ && panelToDisplay_->isVisible())
        panelToDisplay_->done(1);
}

void AboutPanelController::didEndAboutSheet(int)
{
    // After done() the dialog is already hidden, and hiding it again changes nothing.
    if (panelToDisplay_)
        panelToDisplay_->hide();
}

bool AboutPanelController::isPanelVisible() const
{
    return panelToDisplay_ && panelToDisplay_->isVisible();
}

void AboutPanelController::setShowsScroller(bool shows)
{
    // The policy affects only whether the bar is drawn; its value still moves the text while it is
    // hidden.
    if (textView_)
        textView_->setVerticalScrollBarPolicy(shows ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
}

void AboutPanelController::startScrollingAnimation()
{
    // A running timer is left alone, so repeated calls do not delay its next tick.
    if (!scrollingTimer_.isActive())
        scrollingTimer_.start(kScrollInterval, true);
}

void AboutPanelController::stopScrollingAnimation()
{
    scrollingTimer_.stop();
}

int AboutPanelController::scrollAmount() const
{
    return textView_ ? textView_->verticalScrollBar()->value() : 0;
}

void AboutPanelController::scrollOneUnit()
{
    const int y = scrollAmount();
    setScrollAmount(y + 1);
    // The scroll bar limits values to its range, so an unchanged position means the end: with a
    // maximum of 500, asking for 501 leaves 500 and the text returns to 0. Text that fits entirely
    // stays at 0.
    if (scrollAmount() == y)
        setScrollAmount(0); // the end: from the top again
}

void AboutPanelController::setScrollAmount(int y)
{
    if (!textView_)
        return;
    textView_->verticalScrollBar()->setValue(y);
    // The panel is see-through: what lies behind the text is drawn again too.
    if (panelToDisplay_)
        panelToDisplay_->update(QRect(textView_->mapTo(panelToDisplay_, QPoint()), textView_->size()));
}

bool AboutPanelController::handlesKeyDown(QKeyEvent&, NSFancyPanel&)
{
    // The key itself is not examined, so modifier keys that reach this handler close the panel
    // too.
    hidePanel();
    return true;
}

bool AboutPanelController::handlesMouseDown(QMouseEvent&, NSFancyPanel&)
{
    hidePanel();
    return true;
}

void AboutPanelController::panelDidResignMain(NSFancyPanel&)
{
    // This may arrive after another trigger has closed the panel; hidePanel copes with one that is
    // already hidden or gone.
    hidePanel();
}
