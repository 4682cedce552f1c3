// The two sheets of the "TeachInPrefs" interface, built here, and the phone
// preferences sheet's behaviour.
#include "devicewindow/TeachInPrefsHandler.h"

#include "devicewindow/DeviceWindowController.h"
#include "devicewindow/NSDefaultButton.h"
#include "devicewindow/TeachInPrefsKeys.h"
#include "devicewindow/TeachInTabView.h"

#include "device/MFDeviceInfo.h"
#include "phone/BackupRules.h"
#include "phone/MFDevice.h"
#include "phone/PhoneFolders.h"
#include "platform/Localization.h"
#include "platform/RunLoop.h"
#include "platform/UserDefaults.h"
#include "device/QVSyncDeviceDescription.h"
#include "widgets/CollapsibleBox.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIntValidator>
#include <QRadioButton>
#include <QScrollArea>
#include <QShortcut>
#include <QTableWidget>
#include <QVBoxLayout>

#include <utility>

using namespace teachinkeys;

namespace {

// Looks the key up in the localized texts. The sheets' builders take keys, not finished words, so
// a new label or button needs an entry under its key.
QString teachInSheetText(const char* key)
{
    return platform::localizedString(QLatin1String(key));
}

QLabel* teachInSheetLabel(const char* key, QWidget* parent, bool wrap = true)
{
    auto* label = new QLabel(teachInSheetText(key), parent);
    label->setWordWrap(wrap);
    return label;
}

// The tag becomes a dynamic property, set only when it is zero or more; the default of -1 leaves a
// check box without one. The backup boxes use tags 10 to 14 and 20 to 24, the same numbers later
// passed to findTagButton and the setTagButton helpers.
QCheckBox* teachInSheetCheck(const char* key, const QString& name, QWidget* parent, int tag = -1)
{
    auto* box = new QCheckBox(teachInSheetText(key), parent);
    box->setObjectName(name);
    box->setAccessibleName(box->text());
    if (tag >= 0)
        box->setProperty("tag", tag);
    return box;
}

QProgressBar* teachInSheetSpinner(const QString& name, QWidget* parent)
{
    auto* bar = new QProgressBar(parent);
    bar->setObjectName(name);
    // A range of 0 to 0 turns a QProgressBar into a busy indicator without a percentage. It starts
    // hidden, and whoever begins the work has to show it.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setMaximumHeight(12);
    bar->setVisible(false);
    return bar;
}

// Makes an empty page whose object name is the bare identifier and whose accessible name is the
// localized title, which the caller reuses as the tab's title. The page is given a QVBoxLayout
// here, and the callers' casts to that type depend on it.
QWidget* teachInSheetPage(const char* identifier, QWidget* parent)
{
    auto* page = new QWidget(parent);
    page->setObjectName(QLatin1String(identifier));
    // The joined key is a temporary that lives until the end of this statement, long enough for
    // the lookup. Keeping its constData pointer in a variable would leave it dangling.
    page->setAccessibleName(teachInSheetText(QByteArray(QByteArray("Tab.") + identifier).constData()));
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(16, 12, 16, 12);
    return page;
}

// Warning levels of the SMS sending question, by cell tag.
constexpr int kTeachInWarnLevels[] = {0, 1, 2};

} // namespace

// Builds the grid of ten check boxes that both sheets show, with organizer types on the left and
// file kinds on the right. The name prefixes each object name, so the two copies stay distinct:
// "settingBoxTag10" in one, "backupBoxTag10" in the other. The result is a CollapsibleBox behind a
// QWidget pointer, which is why the callers may cast it back.
QWidget* TeachInPrefsHandler::buildBackupChoices(QWidget* parent, const QString& name)
{
    auto* box = new CollapsibleBox(parent);
    box->setObjectName(name);
    box->setAnimationDelegate(this);
    box->setFrameShape(QFrame::StyledPanel);
    auto* grid = new QGridLayout(box);
    // The position in these arrays decides the tag: index 2 gives organizer tag 12 (notes) and
    // file tag 22 (videos). Reordering an array without changing the tag constants would make a
    // tick stand for another kind of data.
    const char* organizer[] = {"Backup.Contacts", "Backup.Calendar", "Backup.Notes", "Backup.Bookmarks", "Backup.SMS"};
    const char* files[] = {"Backup.Audio", "Backup.Pictures", "Backup.Videos", "Backup.Maps", "Backup.OtherFiles"};
    grid->addWidget(teachInSheetLabel("Backup.OrganizerTitle", box, false), 0, 0);
    grid->addWidget(teachInSheetLabel("Backup.FilesTitle", box, false), 0, 1);
    // One count drives both columns, so each array must hold at least kOrganizerTagCount entries.
    // Row 0 is taken by the titles, hence i + 1.
    for (int i = 0; i < kOrganizerTagCount; ++i) {
        grid->addWidget(teachInSheetCheck(organizer[i], QStringLiteral("%1Tag%2").arg(name).arg(kFirstOrganizerTag + i),
                                          box, kFirstOrganizerTag + i),
                        i + 1, 0);
        grid->addWidget(teachInSheetCheck(files[i], QStringLiteral("%1Tag%2").arg(name).arg(kAudioTag + i), box,
                                          kAudioTag + i),
                        i + 1, 1);
    }
    // The box is built in code, so this is called by hand, after its contents are in place;
    // phoneBox_ and smsBox_ follow the same order.
    box->awakeFromNib();
    return box;
}

// Runs the remaining parts in one go: two passes for a sheet not yet begun, one when the page is
// already built, and just the first test when the sheet is whole.
void TeachInPrefsHandler::ensureTeachInSheet()
{
    while (!buildTeachInSheetPart())
        continue;
}

// Two flags make this a small state machine. The first call builds the page and returns false, the
// second loads the panes and returns true, and later calls return true at once. A caller can let
// the event loop run between the calls.
bool TeachInPrefsHandler::buildTeachInSheetPart()
{
    if (teachInSheetBuilt_)
        return true;
    // The exchange sets the flag before the build starts, so a nested call made during it goes on
    // to the panes instead of creating a second dialog.
    if (!std::exchange(teachInPageBuilt_, true)) {
        buildTeachInSheet();
        return false;
    }
    // Set before the panes load, so a call to ensureTeachInSheet from inside that loading returns
    // at once and does not load them twice.
    teachInSheetBuilt_ = true;
    loadPaneControllersAndViews();
    return true;
}

void TeachInPrefsHandler::ensureDevicePrefsSheet()
{
    if (devicePrefsSheetBuilt_)
        return;
    // Set ahead of the build for the same reason as in the teach-in sheet: a nested call must not
    // begin a second dialog.
    devicePrefsSheetBuilt_ = true;
    buildDevicePrefsSheet();
}

void TeachInPrefsHandler::buildTeachInSheet()
{
    // Without a window the dialog gets no parent. With one, Qt deletes the dialog along with the
    // window, and the QPointer members then turn null by themselves.
    QWidget* window = deviceWindowController_ ? deviceWindowController_->window() : nullptr;
    auto* sheet = new QDialog(window, Qt::Sheet);
    teachInPanelSheet_ = sheet;
    sheet->setObjectName(QStringLiteral("teachInPanelSheet"));
    sheet->setWindowTitle(teachInSheetText(kTeachInTitle));
    sheet->setWindowModality(Qt::WindowModal);
    sheet->resize(620, 480);
    auto* layout = new QVBoxLayout(sheet);

    auto* tabs = new TeachInTabView(sheet);
    teachInTabView_ = tabs;
    tabs->setObjectName(QStringLiteral("teachInTabView"));
    tabs->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(tabs, 1);

    // Select and Pairing hold the wizard's panes.
    QWidget* select = teachInSheetPage(kTabSelect, tabs);
    select->layout()->addWidget(teachInSheetLabel("TeachIn.SelectText", select));
    // An empty holder for a wizard pane. Its layout has no margins because the page already has
    // its own; otherwise the pane would be indented twice.
    selectDevicePlace_ = new QWidget(select);
    selectDevicePlace_->setObjectName(QStringLiteral("selectDevicePlace"));
    new QVBoxLayout(selectDevicePlace_);
    selectDevicePlace_->layout()->setContentsMargins(0, 0, 0, 0);
    select->layout()->addWidget(selectDevicePlace_);
    tabs->addTab(select, select->accessibleName());

    QWidget* pairing = teachInSheetPage(kTabPairing, tabs);
    pairingDevicePlace_ = new QWidget(pairing);
    pairingDevicePlace_->setObjectName(QStringLiteral("pairingDevicePlace"));
    new QVBoxLayout(pairingDevicePlace_);
    pairingDevicePlace_->layout()->setContentsMargins(0, 0, 0, 0);
    pairing->layout()->addWidget(pairingDevicePlace_);
    tabs->addTab(pairing, pairing->accessibleName());

    QWidget* add = teachInSheetPage(kTabAdd, tabs);
    add->layout()->addWidget(teachInSheetLabel("TeachIn.AddText", add));
    phoneBox_ = new CollapsibleBox(add);
    phoneBox_->setObjectName(QStringLiteral("phoneBox"));
    phoneBox_->setFrameShape(QFrame::StyledPanel);
    phoneBox_->setAnimationDelegate(this);
    auto* form = new QFormLayout(phoneBox_);
    deviceName_ = new QLabel(phoneBox_);
    deviceName_->setObjectName(QStringLiteral("deviceName"));
    // Plain text is set for name, manufacturer and model because a QLabel otherwise guesses the
    // format: a name such as "<b>Phone</b>" would be shown in bold instead of as written.
    deviceName_->setTextFormat(Qt::PlainText);
    deviceManufacturer_ = new QLabel(phoneBox_);
    deviceManufacturer_->setObjectName(QStringLiteral("deviceManufacturer"));
    deviceManufacturer_->setTextFormat(Qt::PlainText);
    deviceModel_ = new QLabel(phoneBox_);
    deviceModel_->setObjectName(QStringLiteral("deviceModel"));
    deviceModel_->setTextFormat(Qt::PlainText);
    form->addRow(teachInSheetText("TeachIn.Name"), deviceName_);
    form->addRow(teachInSheetText("TeachIn.Manufacturer"), deviceManufacturer_);
    form->addRow(teachInSheetText("TeachIn.Model"), deviceModel_);
    phoneBox_->awakeFromNib();
    add->layout()->addWidget(phoneBox_);
    addDeviceIndicator_ = teachInSheetSpinner(QStringLiteral("addDeviceIndicator"), add);
    add->layout()->addWidget(addDeviceIndicator_);
    // The base QLayout has no addStretch, so the layout is cast to the type that teachInSheetPage
    // installed. The stretch takes the spare height and keeps the contents at the top.
    static_cast<QVBoxLayout*>(add->layout())->addStretch(1);
    tabs->addTab(add, add->accessibleName());

    QWidget* backup = teachInSheetPage(kTabBackup, tabs);
    backup->layout()->addWidget(teachInSheetLabel("TeachIn.BackupText", backup));
    noBackupDevice_ = teachInSheetCheck("TeachIn.BackupDevice", QStringLiteral("noBackupDevice"), backup);
    // Despite the member's name, a tick here means that the phone is backed up, so the page starts
    // with backup on.
    noBackupDevice_->setChecked(true);
    backupManually_ = teachInSheetCheck("TeachIn.BackupManually", QStringLiteral("backupManually"), backup);
    backup->layout()->addWidget(noBackupDevice_);
    backup->layout()->addWidget(backupManually_);
    settingBox_ = static_cast<CollapsibleBox*>(buildBackupChoices(backup, QStringLiteral("settingBox")));
    backup->layout()->addWidget(settingBox_);
    static_cast<QVBoxLayout*>(backup->layout())->addStretch(1);
    tabs->addTab(backup, backup->accessibleName());

    QWidget* wm1 = teachInSheetPage(kTabWM1, tabs);
    wm1->layout()->addWidget(teachInSheetLabel("TeachIn.AgentText", wm1));
    installAgent_ = new QPushButton(teachInSheetText("TeachIn.InstallAgent"), wm1);
    installAgent_->setObjectName(QStringLiteral("installAgent"));
    wm1->layout()->addWidget(installAgent_);
    installAgentIndicator_ = teachInSheetSpinner(QStringLiteral("installAgentIndicator"), wm1);
    wm1->layout()->addWidget(installAgentIndicator_);
    static_cast<QVBoxLayout*>(wm1->layout())->addStretch(1);
    tabs->addTab(wm1, wm1->accessibleName());
    connect(installAgent_, &QPushButton::clicked, this, [this] { teachIn_WaitForAgent(); });

    QWidget* wm3 = teachInSheetPage(kTabWM3, tabs);
    wm3->layout()->addWidget(teachInSheetLabel("TeachIn.WaitAgentText", wm3));
    waitForAgentIndicator_ = teachInSheetSpinner(QStringLiteral("waitForAgentIndicator"), wm3);
    wm3->layout()->addWidget(waitForAgentIndicator_);
    static_cast<QVBoxLayout*>(wm3->layout())->addStretch(1);
    tabs->addTab(wm3, wm3->accessibleName());

    QWidget* error = teachInSheetPage(kTabError, tabs);
    error->layout()->addWidget(teachInSheetLabel("TeachIn.ErrorText", error));
    pairErrID_ = new QLabel(error);
    pairErrID_->setObjectName(QStringLiteral("pairErrID"));
    pairErrID_->setTextFormat(Qt::PlainText);
    pairErrID_->setWordWrap(true);
    // Lets the user select and copy the explanation with mouse or keyboard, for example to pass it
    // on.
    pairErrID_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    error->layout()->addWidget(pairErrID_);
    static_cast<QVBoxLayout*>(error->layout())->addStretch(1);
    tabs->addTab(error, error->accessibleName());

    QWidget* notSupport = teachInSheetPage(kTabNotSupport, tabs);
    notSupport->layout()->addWidget(teachInSheetLabel(kNotSupport, notSupport));
    static_cast<QVBoxLayout*>(notSupport->layout())->addStretch(1);
    tabs->addTab(notSupport, notSupport->accessibleName());

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    cancelButton_ = new QPushButton(teachInSheetText(kCancel), sheet);
    cancelButton_->setObjectName(QStringLiteral("cancelButton"));
    // Without this, Cancel could become the default button on getting the focus, and Return would
    // then cancel the teach-in.
    cancelButton_->setAutoDefault(false);
    finishButton_ = new NSDefaultButton(teachInSheetText(kContinue), sheet);
    finishButton_->setObjectName(QStringLiteral("finishButton"));
    buttons->addWidget(cancelButton_);
    buttons->addWidget(finishButton_);
    layout->addLayout(buttons);
    connect(finishButton_, &QPushButton::clicked, this, [this] { finishPressed(); });
    connect(cancelButton_, &QPushButton::clicked, this, [this] { teachIn_Cancel(); });
    // Escape cancels (only while Cancel can be pressed); Alt+Right is Next,
    // Alt+Left goes back from the pairing to the selection.
    sheet->installEventFilter(this);
    // Next is reachable by the button and by this shortcut, and both end in finishPressed, so a
    // change to the step belongs there and not in either connection.
    auto* next = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Right), sheet);
    connect(next, &QShortcut::activated, this, [this] { finishPressed(); });
    auto* previous = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Left), sheet);
    connect(previous, &QShortcut::activated, this, [this] { goToPreviousPane(); });
    // A shortcut takes the key before QDialog's own key handling sees it. While Cancel is disabled
    // or hidden, Escape therefore does nothing, where the dialog by itself would have closed.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), sheet);
    connect(escape, &QShortcut::activated, this, [this] {
        if (cancelButton_ && cancelButton_->isEnabled() && cancelButton_->isVisible())
            teachIn_Cancel();
    });
    // The dialog's own reject (the window manager's close) is a Cancel.
    connect(sheet, &QDialog::rejected, this, [this] {
        if (modeTeachIn_ || mfDevice_)
            teachIn_Cancel();
    });
}

// Builds the sheet and its connections but fills in no phone's values; showDevicePrefs does that
// on each showing. A control added here therefore also needs a line there to load it and one in
// devicePrefs_OK to store it.
void TeachInPrefsHandler::buildDevicePrefsSheet()
{
    QWidget* window = deviceWindowController_ ? deviceWindowController_->window() : nullptr;
    auto* sheet = new QDialog(window, Qt::Sheet);
    devicePrefsPanelSheet_ = sheet;
    sheet->setObjectName(QStringLiteral("devicePrefsPanelSheet"));
    sheet->setWindowTitle(teachInSheetText(kPrefsTitle));
    sheet->setWindowModality(Qt::WindowModal);
    sheet->resize(620, 640);
    // The settings scroll above OK and Cancel, so the sheet fits a small
    // screen with its buttons on it.
    auto* outer = new QVBoxLayout(sheet);
    auto* scroll = new QScrollArea(sheet);
    scroll->setObjectName(QStringLiteral("devicePrefsScroll"));
    // The content widget follows the width of the scroll area, so rows stretch with the sheet, and
    // scrolling sets in when the content needs more height than there is.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setFocusPolicy(Qt::NoFocus);
    auto* content = new QWidget(scroll);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    scroll->setWidget(content);
    outer->addWidget(scroll, 1);

    devicePrefsAutomaticConnectionButton_ =
        teachInSheetCheck("Prefs.AutoConnect", QStringLiteral("devicePrefsAutomaticConnectionButton"), sheet);
    // The controls are created as children of the sheet, but adding them to this layout moves them
    // under the scrolled content widget. The sheet still finds them, since they remain its
    // descendants.
    layout->addWidget(devicePrefsAutomaticConnectionButton_);
    devicePrefsScanOnConnect_ =
        teachInSheetCheck("Prefs.ScanOnConnect", QStringLiteral("devicePrefsScanOnConnect"), sheet);
    devicePrefsScanOnConnect_->setVisible(false);
    devicePrefsNoBackupDevice_ =
        teachInSheetCheck("TeachIn.BackupDevice", QStringLiteral("devicePrefsNoBackupDevice"), sheet);
    devicePrefsBackupManually_ =
        teachInSheetCheck("TeachIn.BackupManually", QStringLiteral("devicePrefsBackupManually"), sheet);
    layout->addWidget(devicePrefsNoBackupDevice_);
    layout->addWidget(devicePrefsBackupManually_);
    backupBox_ = static_cast<CollapsibleBox*>(buildBackupChoices(sheet, QStringLiteral("backupBox")));
    layout->addWidget(backupBox_);
    // The signal comes only when the tick really changes. Loading a phone whose setting equals the
    // current tick sends none, which is why showDevicePrefs sets the box's state itself as well.
    connect(devicePrefsNoBackupDevice_, &QAbstractButton::toggled, this, [this](bool backups) {
        backupBox_->setExpandedState(backups);
        backupBox_->setVisible(backups);
    });

    auto* languageRow = new QHBoxLayout;
    languageRow->addWidget(teachInSheetLabel("Prefs.Language", sheet, false));
    devicePrefsTeachInLanguage_ = new QLabel(sheet);
    devicePrefsTeachInLanguage_->setObjectName(QStringLiteral("devicePrefsTeachInLanguage"));
    devicePrefsTeachInLanguage_->setTextFormat(Qt::PlainText);
    languageRow->addWidget(devicePrefsTeachInLanguage_, 1);
    devicePrefsBusyIndicator_ = teachInSheetSpinner(QStringLiteral("devicePrefsBusyIndicator"), sheet);
    languageRow->addWidget(devicePrefsBusyIndicator_);
    auto* languageButton = new QPushButton(teachInSheetText("Prefs.ReadLanguage"), sheet);
    languageButton->setObjectName(QStringLiteral("devicePrefsLanguage"));
    languageButton->setAutoDefault(false);
    languageRow->addWidget(languageButton);
    layout->addLayout(languageRow);
    connect(languageButton, &QPushButton::clicked, this, [this] { devicePrefs_Language(); });

    layout->addWidget(teachInSheetLabel("Prefs.UserFolders", sheet, false));
    // Column 0 holds the folder's name, 1 its path and 2 the enabled tick. The change handler
    // below and fillUserPathTable rely on these numbers.
    devicePrefsUserPathList_ = new QTableWidget(0, 3, sheet);
    devicePrefsUserPathList_->setObjectName(QStringLiteral("devicePrefsUserPathList"));
    devicePrefsUserPathList_->setAccessibleName(teachInSheetText("Prefs.UserFolders"));
    devicePrefsUserPathList_->setHorizontalHeaderLabels(
        {teachInSheetText("Column.UserFolder"), teachInSheetText("Column.Path"), teachInSheetText("Column.Enabled")});
    devicePrefsUserPathList_->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    devicePrefsUserPathList_->verticalHeader()->hide();
    // Tab should leave the table for the next control instead of going from cell to cell;
    // otherwise the chain set at the end of this method would get stuck here.
    devicePrefsUserPathList_->setTabKeyNavigation(false);
    layout->addWidget(devicePrefsUserPathList_, 1);
    // This signal also comes when the program itself alters a cell, so updatingTable_ tells such
    // changes from the user's. Without that test, filling the table would write back into the
    // lists it is being filled from.
    connect(devicePrefsUserPathList_, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        if (updatingTable_ || !item)
            return;
        if (item->column() == 1)
            tableSetObjectValue(item->text(), QLatin1String(kColumnPath), item->row());
        else if (item->column() == 2)
            tableSetObjectValue(item->checkState() == Qt::Checked, QLatin1String(kColumnEnabled), item->row());
    });
    devicePrefsChangePath_ = new QPushButton(teachInSheetText("Prefs.ChangePath"), sheet);
    devicePrefsChangePath_->setObjectName(QStringLiteral("devicePrefsChangePath"));
    devicePrefsChangePath_->setVisible(false);

    smsBox_ = new CollapsibleBox(sheet);
    smsBox_->setObjectName(QStringLiteral("smsBox"));
    smsBox_->setFrameShape(QFrame::StyledPanel);
    smsBox_->setAnimationDelegate(this);
    auto* sms = new QGridLayout(smsBox_);
    devicePrefsDoCheckSMS_ = teachInSheetCheck("Prefs.CheckSMS", QStringLiteral("devicePrefsDoCheckSMS"), smsBox_);
    sms->addWidget(devicePrefsDoCheckSMS_, 0, 0);
    devicePrefsDoCheckEveryMinutes_ = new QLineEdit(smsBox_);
    devicePrefsDoCheckEveryMinutes_->setObjectName(QStringLiteral("devicePrefsDoCheckEveryMinutes"));
    devicePrefsDoCheckEveryMinutes_->setAccessibleName(teachInSheetText("Prefs.Minutes"));
    // The validator stops letters, but lets an unfinished entry such as an empty field or "0"
    // stand while the user types. For that reason devicePrefs_OK tests the number again before
    // storing it.
    devicePrefsDoCheckEveryMinutes_->setValidator(
        new QIntValidator(kMinPollMinutes, kMaxPollMinutes, devicePrefsDoCheckEveryMinutes_));
    devicePrefsDoCheckEveryMinutes_->setMaximumWidth(70);
    sms->addWidget(devicePrefsDoCheckEveryMinutes_, 0, 1);
    sms->addWidget(teachInSheetLabel("Prefs.Minutes", smsBox_, false), 0, 2);
    devicePrefsPollRange_ = new QLabel(teachInSheetText("Prefs.MinutesRange"), smsBox_);
    devicePrefsPollRange_->setObjectName(QStringLiteral("devicePrefsPollRange"));
    sms->addWidget(devicePrefsPollRange_, 0, 3);
    devicePrefsDisplaySMSAlert_ =
        teachInSheetCheck("Prefs.ShowInfoPanel", QStringLiteral("devicePrefsDisplaySMSAlert"), smsBox_);
    sms->addWidget(devicePrefsDisplaySMSAlert_, 1, 0, 1, 4);
    devicePrefsAnimateDock_ = teachInSheetCheck("Prefs.DockNotify", QStringLiteral("devicePrefsAnimateDock"), smsBox_);
    sms->addWidget(devicePrefsAnimateDock_, 2, 0, 1, 4);
    deviceSMSSendWarn_ = new QButtonGroup(smsBox_);
    deviceSMSSendWarn_->setObjectName(QStringLiteral("deviceSMSSendWarn"));
    int row = 3;
    // Each level is used three ways: as the end of the text key ("Prefs.SendWarn2"), as the
    // button's id in the group and, through that id, as the stored setting. A new level needs its
    // text, and the ids must stay as they are for stored values to find their button.
    for (int level : kTeachInWarnLevels) {
        auto* cell = new QRadioButton(
            teachInSheetText(QByteArray("Prefs.SendWarn").append(QByteArray::number(level)).constData()), smsBox_);
        cell->setObjectName(QStringLiteral("deviceSMSSendWarn%1").arg(level));
        cell->setAccessibleName(cell->text());
        deviceSMSSendWarn_->addButton(cell, level);
        sms->addWidget(cell, row++, 0, 1, 4);
    }
    smsBox_->awakeFromNib();
    layout->addWidget(smsBox_);
    devicePrefsDoesNotSMS_ = teachInSheetLabel("Prefs.DoesNotSMS", sheet);
    devicePrefsDoesNotSMS_->setObjectName(QStringLiteral("devicePrefsDoesNotSMS"));
    layout->addWidget(devicePrefsDoesNotSMS_);
    connect(devicePrefsDoCheckEveryMinutes_, &QLineEdit::editingFinished, this, [this] {
        bool ok = false;
        // An empty field fails to convert and counts as refused, like a number outside 1 to 1440.
        // An accepted number clears the red hint again.
        const int minutes = devicePrefsDoCheckEveryMinutes_->text().toInt(&ok);
        showPollRange(!ok || minutes < kMinPollMinutes || minutes > kMaxPollMinutes);
    });

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(teachInSheetText(kCancel), sheet);
    cancel->setObjectName(QStringLiteral("devicePrefsCancel"));
    cancel->setAutoDefault(false);
    auto* ok = new QPushButton(teachInSheetText(kOK), sheet);
    ok->setObjectName(QStringLiteral("devicePrefsOK"));
    // Return presses OK unless another control uses the key first.
    ok->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(ok);
    outer->addLayout(buttons);
    connect(ok, &QPushButton::clicked, this, [this] { devicePrefs_OK(); });
    connect(cancel, &QPushButton::clicked, this, [this] { devicePrefs_Cancel(); });
    // Closing the window arrives here without passing through devicePrefs_Cancel, so the edited
    // rows are dropped here too. Once the lists are empty, a late cell change fails the row test
    // in tableSetObjectValue and is ignored. Cancel ends in done(0), which also emits this signal;
    // clearing twice does no harm.
    connect(sheet, &QDialog::rejected, this, [this] {
        userPathes_.clear();
        userPatheEnabled_.clear();
        phoneLanguage_.clear();
    });
    // The Tab chain: top to bottom, then the buttons.
    QWidget* chain[] = {devicePrefsAutomaticConnectionButton_, devicePrefsNoBackupDevice_, devicePrefsBackupManually_};
    // From here on, last is the end of the chain so far; each step links the next widget behind it
    // and then moves last on. A widget put in the middle must do both, or the ones after it attach
    // to the wrong place.
    QWidget* last = chain[0];
    for (QWidget* next : {static_cast<QWidget*>(devicePrefsNoBackupDevice_.data()),
                          static_cast<QWidget*>(devicePrefsBackupManually_.data())}) {
        QWidget::setTabOrder(last, next);
        last = next;
    }
    // Walks the grid row by row: the offset is 0 for the organizer column and 10 for the files
    // column, giving tags 10, 20, 11, 21 and so on to 14, 24. A tag without a button is skipped
    // and the chain closes over the gap.
    for (int tag = kFirstOrganizerTag; tag < kFirstOrganizerTag + kOrganizerTagCount; ++tag) {
        for (int offset : {0, kAudioTag - kFirstOrganizerTag}) {
            if (QAbstractButton* next = findTagButton(backupBox_, tag + offset)) {
                QWidget::setTabOrder(last, next);
                last = next;
            }
        }
    }
    for (QWidget* next : std::initializer_list<QWidget*>{languageButton, devicePrefsUserPathList_,
                                                         devicePrefsDoCheckSMS_, devicePrefsDoCheckEveryMinutes_,
                                                         devicePrefsDisplaySMSAlert_, devicePrefsAnimateDock_}) {
        QWidget::setTabOrder(last, next);
        last = next;
    }
    for (QAbstractButton* cell : deviceSMSSendWarn_->buttons()) {
        // Strong focus accepts both Tab and a click, so the warning levels can be reached by
        // keyboard.
        cell->setFocusPolicy(Qt::StrongFocus);
        QWidget::setTabOrder(last, cell);
        last = cell;
    }
    QWidget::setTabOrder(last, cancel);
    QWidget::setTabOrder(cancel, ok);
}

// Judges the text alone and never asks the phone whether the folder exists. An empty path passes,
// since it stands for no choice. "Photos" fails for lack of a leading slash, and a path holding a
// null character fails too.
bool TeachInPrefsHandler::isAcceptableUserPath(const QString& path)
{
    if (path.isEmpty())
        return true;
    if (!path.startsWith(QLatin1Char('/')) || path.contains(QChar(0)))
        return false;
    // Whole steps are compared, not parts of them: "/a/../b" is refused while "/a/..b" passes.
    // Empty parts are dropped first, so doubled or trailing slashes, as in "/a//b/", do not
    // matter.
    const QStringList steps = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return !steps.contains(QStringLiteral(".")) && !steps.contains(QStringLiteral(".."));
}

// Returns the model's folder in one form, with a leading slash and no trailing one, or an empty
// string if the model names none. devicePrefs_OK compares a row's path with this result to tell
// the user's choice from the model's folder.
QString TeachInPrefsHandler::modelFolderPath(const MFDevice& device, const QString& userKey)
{
    // Takes what follows the first dot of the user key, so a key "X.Photos" becomes
    // "Dorvanti.Photos" in the lookup below.
    const QString name = userKey.section(QLatin1Char('.'), 1);
    // Without the user's choice, on the volume it lies on.
    QString path = device.phoneFolders().getSpecialFolderPath(QStringLiteral("Dorvanti.") + name, false, false);
    if (path.isEmpty())
        return QString();
    if (!path.startsWith(QLatin1Char('/')))
        path.prepend(QLatin1Char('/'));
    // "/Media/Images//" becomes "/Media/Images". The size test keeps a lone "/" from being cut
    // down to an empty string, which would mean no folder.
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

// Rebuilds the table from the lists, which are the real state. With cleared lists it sets zero
// rows, and that is how OK and Cancel empty it. The key, path and enabled lists run in parallel,
// and a shorter one would make at() fail.
void TeachInPrefsHandler::fillUserPathTable()
{
    if (!devicePrefsUserPathList_)
        return;
    updatingTable_ = true;
    const QStringList& keys = userFolderKeys();
    devicePrefsUserPathList_->setRowCount(numberOfRowsInTableView());
    for (int row = 0; row < numberOfRowsInTableView(); ++row) {
        auto* name = new QTableWidgetItem(tableObjectValue(QLatin1String(kColumnUserFolder), row).toString());
        // The flags leave out editing, so the folder's name is fixed, while the path cell keeps
        // the default flags and can be typed in.
        name->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        name->setData(Qt::UserRole, keys.at(row));
        devicePrefsUserPathList_->setItem(row, 0, name);
        const QString path = userPathes_.at(row);
        auto* pathItem = new QTableWidgetItem(path);
        // An unacceptable path is shown in red but stays in the row for the user to correct; the
        // default brush gives back the normal text colour.
        pathItem->setForeground(isAcceptableUserPath(path) ? QBrush() : QBrush(Qt::red));
        devicePrefsUserPathList_->setItem(row, 1, pathItem);
        auto* enabled = new QTableWidgetItem;
        enabled->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
        enabled->setCheckState(userPatheEnabled_.at(row) ? Qt::Checked : Qt::Unchecked);
        devicePrefsUserPathList_->setItem(row, 2, enabled);
    }
    updatingTable_ = false;
}

QVariant TeachInPrefsHandler::tableObjectValue(const QString& column, int row) const
{
    // Negative rows, rows past the end and, after the lists are cleared, any row at all give an
    // invalid QVariant.
    if (row < 0 || row >= numberOfRowsInTableView())
        return {};
    if (column == QLatin1String(kColumnUserFolder))
        return platform::localizedString(userFolderKeys().at(row));
    if (column == QLatin1String(kColumnPath))
        return userPathes_.at(row);
    if (column == QLatin1String(kColumnEnabled))
        return userPatheEnabled_.at(row);
    return {};
}

// Takes one edit into the lists and brings the row's look into line. Nothing reaches the phone's
// settings here; that waits for devicePrefs_OK.
void TeachInPrefsHandler::tableSetObjectValue(const QVariant& value, const QString& column, int row)
{
    if (row < 0 || row >= numberOfRowsInTableView())
        return;
    if (column == QLatin1String(kColumnEnabled)) {
        userPatheEnabled_[row] = value.toBool();
    } else if (column == QLatin1String(kColumnPath)) {
        // Blanks around the path are dropped, so " /Photos " is kept as "/Photos". With "/Media"
        // as the model's folder that counts as chosen and ticks the row. Typing "/Media" or
        // clearing the path leaves the tick as it was.
        userPathes_[row] = value.toString().trimmed();
        // A folder other than the model's is the user's choice: it is on.
        const bool chosen = !userPathes_.at(row).isEmpty() && userPathes_.at(row) != modelPathes_.value(row);
        if (chosen)
            userPatheEnabled_[row] = true;
        if (devicePrefsUserPathList_ && devicePrefsUserPathList_->item(row, 1)) {
            // Colour and tick are cell changes as well and would call this method again through
            // itemChanged, so the flag is raised around them.
            updatingTable_ = true;
            devicePrefsUserPathList_->item(row, 1)->setForeground(
                isAcceptableUserPath(userPathes_.at(row)) ? QBrush() : QBrush(Qt::red));
            if (chosen && devicePrefsUserPathList_->item(row, 2))
                devicePrefsUserPathList_->item(row, 2)->setCheckState(Qt::Checked);
            updatingTable_ = false;
        }
    }
}

void TeachInPrefsHandler::showPollRange(bool refused)
{
    if (!devicePrefsPollRange_)
        return;
    // An empty style sheet takes the red away. On a refusal the field also goes back to the
    // interval read when the sheet was filled, or to blank if none was stored.
    devicePrefsPollRange_->setStyleSheet(refused ? QStringLiteral("color: red;") : QString());
    if (refused && devicePrefsDoCheckEveryMinutes_)
        devicePrefsDoCheckEveryMinutes_->setText(oldPollInterval_.isValid() ? oldPollInterval_.toString() : QString());
}

// Loads a phone's settings into the sheet and returns it for the caller to run, or null if there
// is no device or it has no info. Values left from an earlier showing are overwritten, so edits
// that were cancelled do not come back.
QDialog* TeachInPrefsHandler::showDevicePrefs(MFDevice* device)
{
    ensureDevicePrefsSheet();
    // Assigned before the test below, so a call without a device also lets go of the phone shown
    // before.
    mfDevice_ = device;
    if (!device || !device->devInfo())
        return nullptr;
    userPathes_.clear();
    userPatheEnabled_.clear();
    phoneLanguage_.clear();
    MFDeviceInfo* info = device->devInfo();
    devicePrefsAutomaticConnectionButton_->setChecked(info->objectForKey(QLatin1String(kAutoConnect)).toBool());
    const bool backups = device->backupRules().backupEnabled();
    devicePrefsNoBackupDevice_->setChecked(backups);
    // The setting says automatic and the check box says manual, so the value is turned round here
    // and again when devicePrefs_OK stores it.
    devicePrefsBackupManually_->setChecked(!info->wantsBackupAutomatic());

    const QVariant language = info->objectForKey(QLatin1String(kNativeLanguage));
    devicePrefsTeachInLanguage_->setText(languageText(getDeviceLanguageError(), language));

    modelPathes_.clear();
    // Fills the three lists in step, one entry per key. With no user folder and "/Media" from the
    // model, the row shows "/Media" and is ticked; with neither, it is blank and off. The model's
    // path has to be appended first, because the next line takes it with last().
    for (const QString& key : userFolderKeys()) {
        // The folder in use, the user's or else the model's, to edit.
        const QString path = device->phoneFolders().getUserFolderPath(key);
        modelPathes_ << modelFolderPath(*device, key);
        userPathes_ << (path.isEmpty() ? modelPathes_.last() : path);
        userPatheEnabled_ << !userPathes_.last().isEmpty();
    }
    fillUserPathTable();

    // A box whose choices do not apply is left out, not shown as an empty
    // frame; its height is the layout's.
    backupBox_->setExpandedState(backups);
    backupBox_->setVisible(backups);
    // Enabling and ticking are separate: the phone's abilities decide whether a box can be
    // changed, and the stored wish decides its tick.
    for (int type = 0; type < kOrganizerTagCount; ++type) {
        setTagButton_Enable(backupBox_, kFirstOrganizerTag + type, canBackUpOrganizerType(*device, type));
        setTagButton_State(backupBox_, kFirstOrganizerTag + type, device->wantsToBackupOrganizerType(type));
    }
    // One suffix stands for a whole file kind, in the order of tags 20 to 24. The exceptions list
    // what is left out, so the answer is negated: if "jpg" is among them, the pictures box loses
    // its tick.
    const char* probes[] = {"mp3", "jpg", "mov", kMapSuffix, kOtherSuffix};
    for (int i = 0; i < 5; ++i)
        setTagButton_State(backupBox_, kAudioTag + i,
                           !device->backupRules().isSuffixInExceptionLst(QLatin1String(probes[i])));

    // SMS choices need a phone with organizer services, a sync description, and SMS syncing named
    // in it. The description is tested for null before it is read. If one condition fails, the
    // text devicePrefsDoesNotSMS_ takes the place of the box.
    const bool smsShown = device->canDoAnyOrganizerServices() && device->syncDescription()
        && device->syncDescription()->nonNilBOOLFromDescription(QLatin1String(kSyncSMS));
    smsBox_->setExpandedState(smsShown);
    smsBox_->setVisible(smsShown);
    devicePrefsDoesNotSMS_->setVisible(!smsShown);
    devicePrefsDoCheckSMS_->setChecked(info->objectForKey(QLatin1String(kSMSDoPoll)).toBool());
    // Kept for showPollRange, which puts this value back into the field when an entry is refused.
    oldPollInterval_ = info->objectForKey(QLatin1String(kSMSPollInterval));
    devicePrefsDoCheckEveryMinutes_->setText(oldPollInterval_.isValid() ? oldPollInterval_.toString() : QString());
    showPollRange(false);
    devicePrefsDisplaySMSAlert_->setChecked(info->objectForKey(QLatin1String(kSMSShowInfoPanel)).toBool());
    devicePrefsAnimateDock_->setChecked(info->objectForKey(QLatin1String(kSMSDockNotify)).toBool());
    bool warnKnown = false;
    // A missing or unreadable setting, or a number without a button such as 7, falls back to level
    // 1. The builder creates that button, so cell is not null when it is checked.
    const int warn = info->objectForKey(QLatin1String(kSMSSendWarn)).toInt(&warnKnown);
    QAbstractButton* cell = warnKnown ? deviceSMSSendWarn_->button(warn) : nullptr;
    if (!cell)
        cell = deviceSMSSendWarn_->button(1);
    cell->setChecked(true);
    return devicePrefsPanelSheet_;
}

// Stores the sheet in a fixed order: folders, connection and backup, exceptions, SMS, and then one
// write of the settings. The values go to the phone picked by showDevicePrefs.
void TeachInPrefsHandler::devicePrefs_OK()
{
    ensureDevicePrefsSheet();
    // The window may let its phone go through forgetDevice while the sheet is open. The sheet then
    // closes as cancelled and nothing is stored.
    if (!mfDevice_ || !mfDevice_->devInfo()) {
        devicePrefs_Cancel();
        return;
    }
    MFDeviceInfo* info = mfDevice_->devInfo();
    const QStringList& keys = userFolderKeys();
    // With "/Media" as the model's folder, a ticked "/Music" is stored, "/Media" or an unticked
    // row stores an empty path, and a ticked "Music" leaves the stored one untouched. Both sizes
    // are tested, so lists already cleared end the loop at once.
    for (int row = 0; row < keys.size() && row < userPathes_.size(); ++row) {
        const QString path = userPathes_.at(row);
        const bool enabled = row < userPatheEnabled_.size() && userPatheEnabled_.at(row);
        // The model's own folder is no choice: it follows the model's settings.
        if (path.isEmpty() || !enabled || path == modelPathes_.value(row))
            mfDevice_->phoneFolders().setUserFolderPath(keys.at(row), QString());
        else if (isAcceptableUserPath(path))
            mfDevice_->phoneFolders().setUserFolderPath(keys.at(row), path);
        // A path that is no folder is not stored: the old one stays.
    }
    info->setObject(devicePrefsAutomaticConnectionButton_->isChecked(), QLatin1String(kAutoConnect));
    info->setObject(devicePrefsNoBackupDevice_->isChecked(), QLatin1String(kBackupDevice));
    info->setObject(!devicePrefsBackupManually_->isChecked(), QLatin1String(kBackupAutomatic));
    // The lists may go only now, after the loop above has read them; the done(1) at the end does
    // not emit the rejected signal that clears them otherwise.
    userPathes_.clear();
    userPatheEnabled_.clear();
    phoneLanguage_.clear();
    // The tagged boxes are not read in this method; the whole box is handed on, before the
    // settings are written below.
    updateBackUpExceptions(backupBox_);
    info->setObject(devicePrefsDoCheckSMS_->isChecked(), QLatin1String(kSMSDoPoll));
    bool ok = false;
    // An entry such as "0", "2000" or a blank field keeps the interval already stored. The other
    // settings are stored all the same and the sheet still closes.
    const int minutes = devicePrefsDoCheckEveryMinutes_->text().trimmed().toInt(&ok);
    if (ok && minutes >= kMinPollMinutes && minutes <= kMaxPollMinutes)
        info->setObject(qlonglong(minutes), QLatin1String(kSMSPollInterval));
    else
        showPollRange(true);
    info->setObject(devicePrefsDisplaySMSAlert_->isChecked(), QLatin1String(kSMSShowInfoPanel));
    info->setObject(devicePrefsAnimateDock_->isChecked(), QLatin1String(kSMSDockNotify));
    // checkedId gives -1 when no button is checked; level 1 is then stored, the same fallback as
    // on loading.
    const int warn = deviceSMSSendWarn_->checkedId();
    info->setObject(qlonglong(warn < 0 ? 1 : warn), QLatin1String(kSMSSendWarn));
    // Has to follow the setObject calls above: a value set after it would miss this write.
    info->writeSettingsIfNeeded();
    platform::UserDefaults::standard().synchronize();
    fillUserPathTable();
    devicePrefsPanelSheet_->done(1);
}

// Drops the edited rows and closes the sheet without writing a setting. The check boxes keep what
// the user clicked until showDevicePrefs loads them afresh.
void TeachInPrefsHandler::devicePrefs_Cancel()
{
    userPathes_.clear();
    userPatheEnabled_.clear();
    phoneLanguage_.clear();
    fillUserPathTable();
    // The sheet may not have been built yet or may already be gone with its window, so the pointer
    // is tested first.
    if (devicePrefsPanelSheet_)
        devicePrefsPanelSheet_->done(0);
}

void TeachInPrefsHandler::devicePrefs_Language()
{
    ensureDevicePrefsSheet();
    devicePrefsBusyIndicator_->setVisible(true);
    // Reads the language kept in the device's info. Without a phone or its info an invalid
    // QVariant goes on to languageText, so the label is still refreshed.
    const QVariant language = mfDevice_ && mfDevice_->devInfo()
        ? mfDevice_->devInfo()->objectForKey(QLatin1String(kNativeLanguage))
        : QVariant();
    // Only a real string is kept; a stored number, for instance, gives an empty language instead
    // of its digits.
    phoneLanguage_ = language.typeId() == QMetaType::QString ? language.toString() : QString();
    devicePrefsTeachInLanguage_->setText(languageText(getDeviceLanguageError(), language));
    devicePrefsBusyIndicator_->setVisible(false);
}
