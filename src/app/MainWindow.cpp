/*
 * Builds the main window in code: its widget tree, its menu bar and the menus that phone windows
 * share with it. create() stacks the menu bar, the pane area and the status area inside one view,
 * gives the parts object names to be found by, and hands the finished window to the controller.
 * Many controls start hidden and wait for other code to show them. buildMenuBar() has to run
 * before addShellMenus(), which reuses the Window and Help menus stored there. Menu items mostly
 * pass the work on to the controller, and every way of closing the window ends in its quit
 * request.
 */
#include "app/MainWindow.h"

#include "app/AppController.h"
#include "app/AppKeys.h"
#include "app/CompatibleDevices.h"
#include "app/GuiGapWatch.h"
#include "app/OrganizerHostImpl.h"
#include "app/PreferenceHandler.h"
#include "app/QuorDZDevicesExtensions.h"
#include "app/TarnexActionView.h"
#include "app/TarnexController.h"
#include "app/TarnexImages.h"
#include "app/TarnexMainView.h"
#include "app/TarnexRollOverButton.h"
#include "app/TarnexWindow.h"

#include "app/TarnexKeys.h"

#include "devicewindow/PaneCommands.h"
#include "foundation/ModifierKeys.h"
#include "organizer/tables/OrganizerSyncTableView.h"
#include "platform/Localization.h"
#include "widgets/AboutPanelController.h"

#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace mainwindow {

namespace {

using platform::localizedString;

// Gives every sheet (a window-modal dialog or message box) the program's
// Quit as it shows: an application-wide key is taken only by a window no
// modal dialog blocks, and the sheet blocks the window whose menu holds
// Quit, so without it Ctrl+Q would wait for the sheet's answer.
class SheetQuitKey : public QObject {
public:
    // The action is the parent, so this filter goes away with it and the stored pointer stays
    // valid for as long as the filter exists.
    explicit SheetQuitKey(QAction* quit) : QObject(quit), quit_(quit) { qApp->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Installed on the application, the filter sees the events of all objects in the GUI
        // thread, so the cheap tests come first. The widget test is also what makes the cast below
        // valid.
        if (event->type() != QEvent::Show || !watched->isWidgetType())
            return false;
        auto* widget = static_cast<QWidget*>(watched);
        // A sheet can be shown more than once, but the action is added only the first time.
        if (widget->isWindow() && widget->windowModality() == Qt::WindowModal && !widget->actions().contains(quit_))
            widget->addAction(quit_);
        // The event is only watched and goes on to its widget.
        return false;
    }

private:
    QAction* quit_;
};

QAction* addItem(QMenu* menu, const QString& title, const QKeySequence& shortcut = {}, bool enabled = true)
{
    QAction* action = menu->addAction(menuTitle(title));
    action->setShortcut(shortcut);
    // Keys work from any window of the program by default; callers narrow the context to one
    // window for keys that a phone window uses for itself.
    action->setShortcutContext(Qt::ApplicationShortcut);
    action->setEnabled(enabled);
    return action;
}

// A web address item, shown only when the string table gives the address.
void addWebItem(QMenu* menu, const QString& title, const char* key, const std::function<void()>& open)
{
    QAction* action = addItem(menu, title);
    action->setVisible(AppController::hasWebAddress(key));
    QObject::connect(action, &QAction::triggered, menu, open);
}

// The main window's Window and Help menus, whose items the phone windows
// share.
QList<QPointer<QMenu>>& shellMenus()
{
    // The menus belong to a menu bar. When that bar is destroyed the guarded entries turn null
    // instead of dangling.
    static QList<QPointer<QMenu>> menus;
    return menus;
}

// Property that marks the generated window entries, so that refilling and sharing the menu can
// tell them from its fixed items.
const char* const kWindowListItem = "windowListItem";

// The program's windows a user can go to: shown, plain windows with a title
// (no dialogs, sheets, menus or tool tips), the main window first.
QList<QWidget*> openProgramWindows()
{
    QList<QWidget*> windows;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible() && widget->windowType() == Qt::Window && !widget->windowTitle().isEmpty())
            windows.append(widget);
    }
    std::stable_sort(windows.begin(), windows.end(), [](QWidget* a, QWidget* b) {
        const bool aMain = qobject_cast<TarnexWindow*>(a) != nullptr;
        const bool bMain = qobject_cast<TarnexWindow*>(b) != nullptr;
        // The title decides only between windows of the same kind, so a main window stays in front
        // even if another title sorts earlier. Equal titles keep the order in which Qt listed
        // them.
        if (aMain != bMain)
            return aMain;
        return a->windowTitle().localeAwareCompare(b->windowTitle()) < 0;
    });
    return windows;
}

// A window's title as its frame shows it: "[*]" is where the changed mark
// goes, "[*][*]" a "[*]" of the title itself.
QString shownTitle(const QWidget& window)
{
    const QString title = window.windowTitle();
    const QLatin1String mark("[*]");
    QString shown;
    for (qsizetype at = 0; at < title.size();) {
        // The double mark must be tested before the single one, which it also starts with. A
        // modified window titled "a[*][*]b[*]" is shown as "a[*]b*", an unmodified one as "a[*]b".
        if (QStringView(title).mid(at, 6) == QLatin1String("[*][*]")) {
            shown += mark;
            at += 6;
        } else if (QStringView(title).mid(at, 3) == mark) {
            if (window.isWindowModified())
                shown += QLatin1Char('*');
            at += 3;
        } else {
            shown += title.at(at++);
        }
    }
    return shown;
}

// The Window menu ends with the open windows, the active one checked;
// choosing one raises and activates it. Built each time the menu opens.
void fillWindowList(QMenu* menu)
{
    // actions() returns a list of its own, so entries can be taken out of the menu during the
    // loop.
    for (QAction* action : menu->actions()) {
        if (action->property(kWindowListItem).toBool()) {
            // The old entry leaves the menu at once, while its deletion waits for the event loop.
            menu->removeAction(action);
            action->deleteLater();
        }
    }
    const QList<QWidget*> windows = openProgramWindows();
    // Without windows there is no separator either, so the menu does not end in a bare line.
    if (windows.isEmpty())
        return;
    QAction* separator = menu->addSeparator();
    separator->setProperty(kWindowListItem, true);
    QWidget* active = QApplication::activeWindow();
    for (QWidget* window : windows) {
        // A single "&" in a menu text marks the access key. Doubled, it is shown as a character:
        // "R&D" is passed as "R&&D" and reads "R&D".
        QAction* item = menu->addAction(shownTitle(*window).replace(QLatin1Char('&'), QLatin1String("&&")));
        item->setProperty(kWindowListItem, true);
        item->setCheckable(true);
        item->setChecked(window == active);
        // The window may be closed between the filling of the menu and the choice, so the entry
        // holds a guarded pointer and then does nothing.
        QObject::connect(item, &QAction::triggered, menu, [target = QPointer<QWidget>(window)] {
            if (!target)
                return;
            // Raising alone does not bring back a minimized window, so it is restored first.
            if (target->isMinimized())
                target->showNormal();
            target->raise();
            target->activateWindow();
        });
    }
}

void showAbout(QWidget* window)
{
    // The panel asks for the window when it needs it and gets null once the window is gone.
    AboutPanelController::setMainWindowProvider([main = QPointer<QWidget>(window)] { return main.data(); });
    AboutPanelController::sharedInstance().orderFrontStandardAboutPanel();
}

// Creates a widget owned by its parent and gives it the object name under which other code can
// look it up.
template <class T>
T* named(QWidget* parent, const char* name)
{
    auto* widget = new T(parent);
    widget->setObjectName(QLatin1String(name));
    return widget;
}

QLabel* label(QWidget* parent, const char* name, const QString& accessible)
{
    auto* field = named<QLabel>(parent, name);
    // Without this, QLabel guesses the format, and a phone name that holds "<b>" would be read as
    // markup.
    field->setTextFormat(Qt::PlainText);
    field->setAccessibleName(accessible);
    return field;
}

// The phone's picture, its name and the product logo in their place.
QWidget* buildPhoneBox(QWidget* parent)
{
    auto* box = named<QWidget>(parent, "phoneBox");
    box->setFixedHeight(kPhoneBoxHeight);
    label(box, "logoImageView", QObject::tr("Marvesto"));
    label(box, "deviceImage", QObject::tr("Phone picture"))->hide();
    QLabel* name = label(box, "deviceName", QObject::tr("Phone name"));
    // The box has no layout, so the name is placed by hand: 20 pixels free on the left and right,
    // and 6 below it (26 minus its height of 20).
    name->setGeometry(20, kPhoneBoxHeight - 26, kWidth - 40, 20);
    name->setAlignment(Qt::AlignCenter);
    name->hide();
    return box;
}

// The scan progress bar and its stop button.
QWidget* buildProgressRow(QWidget* parent)
{
    auto* row = named<QWidget>(parent, "progressRow");
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(40, 0, 40, 0);
    auto* bar = named<QProgressBar>(row, "progressIndicator");
    bar->setTextVisible(false);
    bar->setFixedHeight(12);
    bar->setAccessibleName(QObject::tr("Progress"));
    bar->hide();
    auto* stop = named<QPushButton>(row, "progressStopButton");
    stop->setText(QObject::tr("Stop"));
    stop->setAccessibleName(QObject::tr("Stop"));
    stop->hide();
    // The bar takes all the width that the stop button leaves.
    layout->addWidget(bar, 1);
    layout->addWidget(stop);
    // The fixed height keeps the row's room while the bar and the button are hidden, so the panes
    // do not move when a scan starts.
    row->setFixedHeight(28);
    return row;
}

// The title serves as text, accessible name and tool tip at once, so the button explains itself to
// a screen reader and to the mouse alike.
TarnexRollOverButton* rollOver(QWidget* parent, const char* name, const char* image, const char* over,
                               const QString& title)
{
    auto* button = named<TarnexRollOverButton>(parent, name);
    button->setImageNamed(QLatin1String(image), QLatin1String(over));
    button->setText(title);
    button->setAccessibleName(title);
    button->setToolTip(title);
    button->hide();
    return button;
}

// The product label, the wizard buttons and the four roll-over buttons.
QWidget* buildButtonRow(QWidget* parent)
{
    auto* row = named<QWidget>(parent, "buttonRow");
    row->setFixedHeight(kButtonRowHeight);
    // The ":!flat" selector leaves flat buttons with the look they have.
    row->setStyleSheet(QStringLiteral(
        "TarnexRollOverButton { color: #f0f0f0; font-weight: bold; }"
        "QPushButton:!flat { color: #f0f0f0; background: #3a3a3c; border: 1px solid #6a6a6a;"
        " border-radius: 5px; padding: 4px 14px; }"
        "QPushButton:!flat:disabled { color: #8a8a8a; }"
        "QPushButton:!flat:focus { border-color: #9cc2ff; }"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(20, 0, 12, 8);
    layout->setSpacing(6);
    layout->addWidget(label(row, "tarnexLabel", QObject::tr("Product")));
    layout->addStretch(1);
    // The order here is the order on screen and in the tab chain, and the index below depends on
    // it: entry 1 is the disconnect button.
    QPushButton* buttons[] = {named<QPushButton>(row, "specialPurposeButton"), named<QPushButton>(row, "disconnectButton"),
                              named<QPushButton>(row, "previousPaneButton"), named<QPushButton>(row, "nextPaneButton")};
    for (QPushButton* button : buttons) {
        button->hide();
        layout->addWidget(button);
    }
    // The only one of the four with a text set here.
    buttons[1]->setText(QObject::tr("Disconnect"));
    TarnexRollOverButton* rollOvers[] = {
        rollOver(row, "missingPhoneButton", tarnexkeys::kMissingPhoneImage, tarnexkeys::kMissingPhoneOverImage,
                 localizedString(QLatin1String(tarnexkeys::kMissingPhone))),
        rollOver(row, "syncSettingsButton", tarnexkeys::kSyncSettingsImage, tarnexkeys::kSyncSettingsOverImage,
                 localizedString(QLatin1String(tarnexkeys::kSyncSettings))),
        rollOver(row, "showPhonesButton", tarnexkeys::kShowPhonesImage, tarnexkeys::kShowPhonesOverImage,
                 localizedString(QLatin1String(tarnexkeys::kShowPhones))),
        rollOver(row, "addPhoneButton", tarnexkeys::kAddPhoneImage, tarnexkeys::kAddPhoneOverImage,
                 localizedString(QLatin1String(tarnexkeys::kAddPhone)))};
    for (TarnexRollOverButton* button : rollOvers)
        layout->addWidget(button);
    // Tab goes from the pane's controls to the wizard buttons, then the
    // roll-over buttons.
    QWidget* previous = buttons[0];
    // setTabOrder() links one pair at a time, so each button becomes the start of the next pair;
    // seven calls chain the eight buttons.
    for (QWidget* next : {static_cast<QWidget*>(buttons[1]), static_cast<QWidget*>(buttons[2]),
                          static_cast<QWidget*>(buttons[3]), static_cast<QWidget*>(rollOvers[0]),
                          static_cast<QWidget*>(rollOvers[1]), static_cast<QWidget*>(rollOvers[2]),
                          static_cast<QWidget*>(rollOvers[3])}) {
        QWidget::setTabOrder(previous, next);
        previous = next;
    }
    return row;
}

// The status line, its success tick and the job list's place share the
// status area.
void buildStatusParts(QWidget* area)
{
    // Two lines fit the status picture; a longer message grows the area as
    // far as the screen has room, and scrolls in its frame beyond that.
    auto* scroll = named<QScrollArea>(area, "messageScroll");
    // The width is read from the area right now, so the area must have its size before this
    // function is called. Starting at 24 and 34 narrower than the area, the frame leaves 10 pixels
    // on the right.
    scroll->setGeometry(24, kHiddenY, area->width() - 34, TarnexController::kMessageHeight);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The scroll area must not resize the label: its height is set by code, and a label higher
    // than the frame is what makes the text scroll.
    scroll->setWidgetResizable(false);
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    // The frame, the viewport and the label all have to be transparent, or one of them would cover
    // the picture of the status area.
    scroll->viewport()->setAutoFillBackground(false);
    QLabel* message = label(scroll, "messageTextField", QObject::tr("Status"));
    message->setStyleSheet(QStringLiteral("color: #e6e6e6; font-size: 11px; background: transparent;"));
    message->setWordWrap(true);
    message->resize(scroll->width(), TarnexController::kMessageHeight);
    // From here on the scroll area owns the label, which moves into its viewport.
    scroll->setWidget(message);
    QLabel* tick = label(area, "successImageView", QObject::tr("Done"));
    tick->setPixmap(QPixmap::fromImage(tarnex::image(tarnexkeys::kSuccessTick)));
    tick->setFixedSize(14, 14);
    tick->hide();
    auto* place = named<QWidget>(area, "actionMasterPlace");
    place->setAccessibleName(QObject::tr("Jobs"));
    place->setGeometry(0, kHiddenY, area->width(), area->height());
}

} // namespace

QString menuTitle(const QString& title)
{
    // replace() changes the string in place, so it works on a copy. With a display name of "Demo",
    // "&Quit @app@" becomes "&Quit Demo".
    QString text = title;
    return text.replace(QLatin1String("@app@"), QGuiApplication::applicationDisplayName());
}

void addShellMenus(QMenuBar& bar)
{
    // The same actions: their application-wide keys stay registered once.
    for (const QPointer<QMenu>& shared : shellMenus()) {
        // The menu bar that owned this menu is gone; there is nothing left to share.
        if (!shared)
            continue;
        // Each bar gets a menu object of its own with the same title and object name; only the
        // actions inside are shared.
        QMenu* menu = bar.addMenu(shared->title());
        menu->setObjectName(shared->objectName());
        for (QAction* action : shared->actions()) {
            // The window entries belong to the menu that built them and are replaced whenever it
            // opens, so the copy leaves them out and builds its own.
            if (!action->property(kWindowListItem).toBool())
                menu->addAction(action);
        }
        if (shared->objectName() == QLatin1String("windowMenu"))
            QObject::connect(menu, &QMenu::aboutToShow, menu, [menu] { fillWindowList(menu); });
    }
}

QMenuBar* buildMenuBar(AppController& controller, QWidget* window)
{
    auto* bar = new QMenuBar(window);
    bar->setObjectName(QStringLiteral("mainMenuBar"));
    // Keeps the bar inside the window, where the layout and the style below apply, even on
    // desktops with a global menu bar.
    bar->setNativeMenuBar(false);
    AppController* c = &controller;

    QMenu* app = bar->addMenu(menuTitle(QObject::tr("&@app@")));
    app->setObjectName(QStringLiteral("applicationMenu"));
    QObject::connect(addItem(app, QObject::tr("&About @app@")), &QAction::triggered, window, [window] { showAbout(window); });
    QAction* preferences = addItem(app, QObject::tr("&Preferences..."), QKeySequence(Qt::CTRL | Qt::Key_Comma));
    preferences->setObjectName(QStringLiteral("preferencesAction"));
    // In a phone window the same keys open that phone's settings.
    preferences->setShortcutContext(Qt::WindowShortcut);
    QObject::connect(preferences, &QAction::triggered, c,
                     [] { PreferenceHandler::sharedPreferenceHandler().openPreferenceWindow(); });
    app->addSeparator();
    addWebItem(app, QObject::tr("@app@ &Home Page"), appkeys::kHomePage, [c] { c->openWebAddress(appkeys::kHomePage); });
    addWebItem(app, QObject::tr("@app@ &Forum"), appkeys::kForum, [c] { c->openWebAddress(appkeys::kForum); });
    addWebItem(app, QObject::tr("@app@ &Support"), appkeys::kSupport, [c] { c->openWebAddress(appkeys::kSupport); });
    addWebItem(app, QObject::tr("Check for &Updates..."), appkeys::kUpdate, [c] { c->check4Updates(); });
    app->addSeparator();
    QAction* quit = addItem(app, QObject::tr("&Quit @app@"), QKeySequence(Qt::CTRL | Qt::Key_Q));
    quit->setObjectName(QStringLiteral("quitAction"));
    QObject::connect(quit, &QAction::triggered, c, &AppController::requestQuit);
    // No pointer is kept, since the quit action owns the filter.
    new SheetQuitKey(quit);

    // Import, export and the Edit menu serve the organizer pane on show (the
    // phone's contacts).
    const panecommands::ActivePane shownPane = [window]() -> ToolView* {
        // The search runs each time the pane is asked for, so a pane added or switched later is
        // found. isVisibleTo() looks only at hiding below the window and so does not depend on the
        // window itself being on screen.
        for (OrganizerSyncTableView* pane : window->findChildren<OrganizerSyncTableView*>()) {
            if (pane->isVisibleTo(window))
                return pane;
        }
        // With no organizer pane on show the commands get null.
        return nullptr;
    };
    QMenu* file = bar->addMenu(QObject::tr("&File"));
    file->setObjectName(QStringLiteral("fileMenu"));
    panecommands::addCommands(*file, panecommands::kFileCommands, shownPane);
    file->addSeparator();
    QAction* close = addItem(file, QObject::tr("&Close Window"), QKeySequence(Qt::CTRL | Qt::Key_W));
    close->setObjectName(QStringLiteral("closeWindowAction"));
    // Closes the window it belongs to: a phone's window has its own Ctrl+W.
    close->setShortcutContext(Qt::WindowShortcut);
    // Closing the main window means leaving the program, so this takes the same path as Quit.
    QObject::connect(close, &QAction::triggered, c, &AppController::requestQuit);

    QMenu* edit = bar->addMenu(QObject::tr("&Edit"));
    edit->setObjectName(QStringLiteral("editMenu"));
    panecommands::addCommands(*edit, panecommands::kEditCommands, shownPane);

    QMenu* windowMenu = bar->addMenu(QObject::tr("&Window"));
    windowMenu->setObjectName(QStringLiteral("windowMenu"));
    QAction* minimize = addItem(windowMenu, QObject::tr("&Minimize"), QKeySequence(Qt::CTRL | Qt::Key_M));
    minimize->setObjectName(QStringLiteral("minimizeAction"));
    // The window the user works in (the items serve the phone windows too).
    QObject::connect(minimize, &QAction::triggered, window, [window] {
        // Null while no window of the program is active; the main window is taken then.
        QWidget* active = QApplication::activeWindow();
        (active ? active : window)->showMinimized();
    });
    windowMenu->addSeparator();
    QAction* trash = addItem(windowMenu, QObject::tr("Organizer &Trash"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_T));
    trash->setObjectName(QStringLiteral("organizerTrashAction"));
    QObject::connect(trash, &QAction::triggered, c, [] { organizerhost::openOrganizerTrash(); });
    QAction* supported = addItem(windowMenu, QObject::tr("Supported &Devices"));
    supported->setObjectName(QStringLiteral("supportedDevicesAction"));
    QObject::connect(supported, &QAction::triggered, c, [c] {
        GuiGapWatch::begin(QStringLiteral("opening the supported devices"));
        CompatibleDevices::showCompatibleDevices();
        // The stretch stays open for a second after the call, so the work that the event loop does
        // for the new window is measured too. The label has to match the one given to begin().
        QTimer::singleShot(1000, c, [] { GuiGapWatch::end(QStringLiteral("opening the supported devices")); });
    });
    // Refilled at each opening, so windows opened, closed or renamed in the meantime are right
    // without any notice from them.
    QObject::connect(windowMenu, &QMenu::aboutToShow, windowMenu, [windowMenu] { fillWindowList(windowMenu); });

    QMenu* help = bar->addMenu(QObject::tr("&Help"));
    help->setObjectName(QStringLiteral("helpMenu"));
    QAction* manual = addItem(help, QObject::tr("@app@ &Manual"), QKeySequence(Qt::Key_F1));
    manual->setObjectName(QStringLiteral("manualAction"));
    // The Shift key is read at the moment the item is chosen.
    QObject::connect(manual, &QAction::triggered, c, [c] { c->openManual(false, isShiftKeyDown()); });
    QAction* debugging = addItem(help, QObject::tr("Send &Debugging Information"));
    debugging->setObjectName(QStringLiteral("sendDebuggingAction"));
    QObject::connect(debugging, &QAction::triggered, c, [] {
        // Does nothing while there is no main controller.
        if (TarnexController* main = TarnexController::sTarnexController())
            main->sendDebuggingInfo();
    });
    // The SyncML protocol switch is a debugging tool: shown only while
    // debugging is on.
    help->addSeparator()->setVisible(quordz::debuggingOn());
    QAction* syncML = addItem(help, QObject::tr("&SyncML Protocol"));
    syncML->setObjectName(QStringLiteral("syncMLAction"));
    // Decided once, as the menu is built; switching debugging later does not change this bar.
    syncML->setVisible(quordz::debuggingOn());
    syncML->setCheckable(true);
    syncML->setChecked(controller.syncProtocolEnabled());
    QObject::connect(syncML, &QAction::triggered, c, [c, syncML] {
        c->enableDebugging();
        // Qt has already flipped the check mark when this runs, so it is set again from the state
        // the controller really has.
        syncML->setChecked(c->syncProtocolEnabled());
    });

    // Replaces the list of an earlier bar; menu bars built for phone windows from now on share
    // these two menus.
    shellMenus() = {windowMenu, help};
    bar->setStyleSheet(QStringLiteral("QMenuBar { background: #101010; color: #e6e6e6; }"
                                      "QMenuBar::item { padding: 3px 9px; background: transparent; }"
                                      "QMenuBar::item:selected { background: #3a3a3a; }"));
    return bar;
}

TarnexWindow* create(AppController& controller)
{
    auto* window = new TarnexWindow;
    window->setObjectName(QStringLiteral("mainWindow"));
    window->setWindowTitle(QGuiApplication::applicationDisplayName());
    window->setFixedSize(kWidth, kHeight);

    auto* view = new TarnexMainView(window);
    auto* frame = new QVBoxLayout(window);
    frame->setContentsMargins(0, 0, 0, 0);
    frame->addWidget(view);

    auto* layout = new QVBoxLayout(view);
    // The top margin keeps the menu bar clear of the view's title bar.
    layout->setContentsMargins(0, int(view->titleBarHeight()), 0, 0);
    layout->setSpacing(0);
    layout->addWidget(buildMenuBar(controller, window));
    auto* panes = new QWidget(view);
    panes->setObjectName(QStringLiteral("paneArea"));
    auto* paneLayout = new QVBoxLayout(panes);
    paneLayout->setContentsMargins(0, 0, 0, 0);
    paneLayout->setSpacing(0);
    paneLayout->addWidget(buildPhoneBox(panes));
    auto* paneView = named<QWidget>(panes, "paneView");
    // The pane on show fills the pane view.
    auto* paneViewLayout = new QVBoxLayout(paneView);
    paneViewLayout->setContentsMargins(0, 0, 0, 0);
    // The only row with a stretch factor: the pane view gets all the height that the phone box,
    // the progress row and the buttons leave.
    paneLayout->addWidget(paneView, 1);
    paneLayout->addWidget(buildProgressRow(panes));
    paneLayout->addWidget(buildButtonRow(panes));
    layout->addWidget(panes, 1);
    // Room for the colour line between the panes and the status area.
    layout->addSpacing(int(view->colourLineRect().height()));
    // The status area is as high as its picture, higher while its line
    // needs more room: the window grows with it (the panes keep theirs) and
    // the colour line stays right above it.
    auto* status = named<QWidget>(view, "statusPart");
    // Vertically fixed, so spare height goes to the panes and not to the status part.
    status->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* statusLayout = new QHBoxLayout(status);
    statusLayout->setContentsMargins(0, 4, 0, 5);
    auto* action = named<TarnexActionView>(status, "statusArea");
    statusLayout->addWidget(action, 0, Qt::AlignCenter);
    // Comes after the status area exists, because its parts take their sizes from it.
    buildStatusParts(action);
    layout->addWidget(status);
    // Ties the line to the status part and not to a fixed height, so it follows when that part
    // grows.
    view->setLineAbove(status);

    // Both the view and the window only report the wish to close; the controller decides what
    // follows.
    QObject::connect(view, &TarnexMainView::closeRequested, &controller, &AppController::requestQuit);
    QObject::connect(window, &TarnexWindow::closeRequested, &controller, &AppController::requestQuit);
    // Done last, so that the controller finds every named part in place when it receives the
    // window.
    controller.setMainWindow(window);
    return window;
}

} // namespace mainwindow
