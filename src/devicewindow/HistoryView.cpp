/*
 * Shows one phone or archive and lets the user move between the archive's snapshot dates. setup(),
 * setMFDevice() and the backup notification all run reloadHistory() before showDevice(), because
 * the texts are made from the snapshots and the choice held by the time controller. A date picked
 * in the strip or given as a state string ends in chooseDate(), which updates the controller, the
 * strip, the texts and then the other centers. The widgets are built once in the constructor and
 * only refilled later.
 */
#include "devicewindow/HistoryView.h"

#include "devicewindow/ActionMasterPlace.h"
#include "devicewindow/AnimatedHistoryContainer.h"
#include "devicewindow/DeviceWindowCenters.h"
#include "devicewindow/TimeController.h"
#include "devicewindow/DeviceWindowController.h"
#include "devicewindow/DeviceWindowKeys.h"

#include "device/MFDeviceInfo.h"
#include "phone/MFDevice.h"
#include "platform/Localization.h"
#include "platform/NotificationCenter.h"
#include "platform/gui/Images.h"
#include "widgets/BetterSplitView.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// A phone without an info object gives an empty string, the same as a missing entry without a
// value, so callers need no test of their own.
QString historyViewSetting(const MFDevice& device, const char* key)
{
    return device.devInfo() ? device.devInfo()->objectForKey(QLatin1String(key)).toString() : QString();
}

} // namespace

QString HistoryView::shownName(const MFDevice& device)
{
    const QString name = device.getDeviceName();
    if (!name.isEmpty() && name != QLatin1String("???"))
        return name;
    // A phone that told no name of its own goes by its model.
    const QString model = historyViewSetting(device, "Dorvanti.Model");
    return model.isEmpty() ? name
                           : QStringLiteral("%1 %2").arg(historyViewSetting(device, "Dorvanti.Manufacturer"), model).trimmed();
}

HistoryView::HistoryView(QWidget* parent) : ToolView(parent)
{
    setObjectName(QStringLiteral("HistoryView"));
    // The phone above, the window's job queue below.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    split_ = new BetterSplitView(this);
    split_->setObjectName(QStringLiteral("historySplit"));
    split_->setOrientation(Qt::Vertical);
    // Neither pane can be dragged down to nothing, so the job queue and the phone both stay
    // reachable.
    split_->setChildrenCollapsible(false);
    outer->addWidget(split_);
    // The phone on the left, the strip of its snapshot dates on the right.
    auto* top = new QWidget(split_);
    top->setObjectName(QStringLiteral("historyTop"));
    auto* row = new QHBoxLayout(top);
    auto* summary = new QWidget(top);
    summary->setObjectName(QStringLiteral("historySummary"));
    row->addWidget(summary, 3);
    strip_ = new AnimatedHistoryContainer(top);
    strip_->setMinimumWidth(260);
    strip_->hide();
    row->addWidget(strip_, 2);
    auto* layout = new QVBoxLayout(summary);
    layout->addStretch(1);
    const auto makeLabel = [summary, layout](const char* name, qreal scale) {
        auto* label = new QLabel(summary);
        label->setObjectName(QLatin1String(name));
        // Names come from the phone: as plain text, one that contains markup is shown literally
        // instead of being rendered.
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignCenter);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        QFont font = label->font();
        // The scale is relative to the label's default font, so the sizes follow the user's font
        // setting: at 10 points, 1.4 gives 14.
        font.setPointSizeF(font.pointSizeF() * scale);
        label->setFont(font);
        layout->addWidget(label);
        return label;
    };
    title_ = makeLabel("historyTitle", 1.2);
    title_->hide();
    picture_ = new QLabel(summary);
    picture_->setAlignment(Qt::AlignCenter);
    layout->addWidget(picture_);
    name_ = makeLabel("historyName", 1.4);
    model_ = makeLabel("historyModel", 1.0);
    connection_ = makeLabel("historyConnection", 1.0);
    // A phone that went away is connected again from here once it is back.
    connectAgain_ = new QPushButton(tr("Connect"), summary);
    connectAgain_->setObjectName(QStringLiteral("connectAgain"));
    // Stays disabled until showDevice() finds a phone that is lost.
    connectAgain_->setEnabled(false);
    layout->addWidget(connectAgain_, 0, Qt::AlignHCenter);
    connect(connectAgain_, &QPushButton::clicked, this, [this] {
        if (windowController())
            windowController()->connectAgain();
    });
    battery_ = makeLabel("historyBattery", 1.0);
    lastBackup_ = makeLabel("historyLastBackup", 1.0);
    backUpNow_ = new QPushButton(tr("Back Up Now"), summary);
    backUpNow_->setObjectName(QStringLiteral("backUpNow"));
    layout->addWidget(backUpNow_, 0, Qt::AlignHCenter);
    backUpReason_ = makeLabel("backUpNowReason", 1.0);
    backUpReason_->setWordWrap(true);
    backUpReason_->hide();
    layout->addStretch(2);
    connect(strip_, &AnimatedHistoryContainer::dateChosen, this, [this](int index) { chooseDate(index); });
    split_->addWidget(top);
    auto* place = new ActionMasterPlace(split_);
    split_->addWidget(place);
    split_->setDelegate(place);
    // The indexes follow the order of the addWidget() calls: 0 is the phone, 1 the queue. Extra
    // height goes to the phone, while the queue keeps its size.
    split_->setStretchFactor(0, 1);
    split_->setStretchFactor(1, 0);
    split_->setSizes({kSummaryHeight, kQueueHeight});
    setActionPlace(place);
}

HistoryView::~HistoryView()
{
    // Passing no phone only removes the observer, so the notification center keeps no entry for a
    // view that is gone.
    observeDevice(nullptr);
}

void HistoryView::observeDevice(MFDevice* device)
{
    auto& center = platform::NotificationCenter::defaultCenter();
    // The old observer goes first, whatever comes next, so at most one is registered and a former
    // phone no longer refreshes this view. 0 stands for none; archives get none.
    if (backupObserver_)
        center.removeObserver(backupObserver_);
    backupObserver_ = 0;
    if (!device || device->isHistory())
        return;
    // A completed backup (or listing) may bring a snapshot and a new date.
    QPointer<HistoryView> self(this);
    backupObserver_ = center.addObserver(this, QStringLiteral("DZ-DatabaseSynced"), device,
                                         [self](const platform::Notification&) {
                                             if (!self)
                                                 return;
                                             // The strip and its snapshots are renewed first,
                                             // since showDevice() compares the last backup with
                                             // them.
                                             self->reloadHistory();
                                             self->showDevice();
                                         });
}

QDateTime HistoryView::lastBackupTime(const MFDevice& device)
{
    // Only a backup that completed records when it ran: the snapshots of the
    // archive also come from syncs (organizer data) and from backups that
    // failed part way.
    const QDateTime ran = device.devInfo()
        ? device.devInfo()->objectForKey(QLatin1String(MFDevice::kLastBackupDateKey)).toDateTime()
        : QDateTime();
    return ran.isValid() ? ran.toLocalTime() : QDateTime();
}

void HistoryView::setup(DeviceWindowController* controller, MFDevice* device)
{
    // The base class takes the phone first: the calls below read it back through getMFDevice(),
    // not from the argument.
    ToolView::setup(controller, device);
    observeDevice(device);
    reloadHistory();
    showDevice();
}

void HistoryView::setMFDevice(MFDevice* device)
{
    ToolView::setMFDevice(device);
    observeDevice(device);
    reloadHistory();
    showDevice();
}

void HistoryView::cancelDeviceAdding()
{
    if (windowController())
        windowController()->host().cancelDeviceAdding(windowController());
}

void HistoryView::showDevice()
{
    MFDevice* device = getMFDevice();
    // Without a phone everything that described the last one is cleared, or its name and battery
    // would remain on screen. The connection line is then free to name a lost phone.
    if (!device) {
        for (QLabel* label : {name_.data(), model_.data(), connection_.data(), battery_.data(), lastBackup_.data()})
            label->clear();
        picture_->clear();
        title_->hide();
        backUpNow_->show();
        connectAgain_->hide();
        // A window that follows a lost phone names it.
        if (windowController() && !windowController()->lostPhoneToTell().isEmpty())
            connection_->setText(platform::localizedString(QLatin1String(devicewindowkeys::kConnectionLostFormat))
                                     .replace(QLatin1String("%@"), windowController()->lostPhoneToTell()));
        return;
    }
    const QImage picture = platform::gui::image(QStringLiteral("program"), QStringLiteral("DefaultHandyLogo_big"));
    if (!picture.isNull())
        picture_->setPixmap(
            QPixmap::fromImage(picture.scaled(QSize(120, 120), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    name_->setText(shownName(*device));
    const QString model = QStringLiteral("%1 %2")
                              .arg(historyViewSetting(*device, "Dorvanti.Manufacturer"),
                                   historyViewSetting(*device, "Dorvanti.Model"))
                              .trimmed();
    // A phone that goes by its model needs no second line for it.
    model_->setText(model == name_->text() ? QString() : model);
    const bool history = device->isHistory();
    backUpNow_->setVisible(!history);
    connectAgain_->setVisible(!history);
    // Needs a live window whose phone is lost; while the phone is connected the button is visible
    // but disabled.
    connectAgain_->setEnabled(!history && device->isPhoneLost());
    if (history) {
        connection_->setText(tr("Archive"));
        battery_->clear();
        // The chosen snapshot names the date if there is one (index 0 or higher); otherwise the
        // device's own history time is used, and an empty one leaves the title without a second
        // line.
        const QString when = timeController_ && timeController_->chosenSnapshot() >= 0
            ? timeController_->chosenSnapshotName()
            : device->curHistoryTime();
        title_->setText(platform::localizedString(QStringLiteral("Archive of %1")).arg(shownName(*device)) + (when.isEmpty() ? QString() : QStringLiteral("\n") + when));
        title_->show();
    } else {
        title_->hide();
        const QString type = device->connType();
        connection_->setText(type.isEmpty() ? QString() : DeviceWindowController::connectionStateText(*device));
        // The last value of a lost phone is out of date, so it is treated like an unknown level
        // and the line stays empty. A level of 0 is still shown.
        const int level = device->isPhoneLost() ? -1 : device->lastBatteryValue();
        battery_->setText(level >= 0 ? tr("Battery %1 %").arg(level) + (device->batteryIsPowerPluged() ? tr(", charging") : QString())
                                     : QString());
    }
    // Without a time controller the list is empty, and the text then gives just the time of the
    // last backup.
    lastBackup_->setText(lastBackupText(*device, timeController_ ? timeController_->snapshots()
                                                                 : QList<TimeController::Snapshot>()));
}

QString HistoryView::lastBackupText(const MFDevice& device, const QList<TimeController::Snapshot>& snapshots)
{
    const QDateTime lastBackup = lastBackupTime(device);
    if (!lastBackup.isValid())
        return platform::localizedString(QStringLiteral("NoBackupYet"));
    const QString ran = TimeController::dateText(lastBackup);
    // A backup dates its snapshot as it ends; one that found nothing new
    // wrote none, and the newest in the strip is older.
    QDateTime newest;
    for (const TimeController::Snapshot& snapshot : snapshots) {
        // Snapshots not made by a backup are passed over, as they say nothing about what the
        // backup found. The list need not be sorted.
        if (snapshot.backup && (!newest.isValid() || snapshot.time > newest))
            newest = snapshot.time;
    }
    // A backup recorded at 10:00:00 with a snapshot at 10:00:01 gives -1 second and counts as one;
    // a newest snapshot from the day before gives 86400, above the 60 allowed, so both dates are
    // told. With no backup snapshot at all the plain text is used.
    if (newest.isValid() && newest.secsTo(lastBackup) > kSnapshotSlackSeconds)
        return platform::localizedString(QStringLiteral("LastBackupNothingNew"))
            .arg(ran, TimeController::dateText(newest));
    return platform::localizedString(QStringLiteral("LastBackup")).arg(ran);
}

void HistoryView::setBackUpNowReason(const QString& reason)
{
    backUpReason_->setText(reason);
    // isVisibleTo() asks whether the button would show if this view did, so the reason is set
    // correctly even while another center is in front.
    backUpReason_->setVisible(!reason.isEmpty() && backUpNow_->isVisibleTo(this));
}

bool HistoryView::checkRunningEnviroment(const QVariantMap& entry) const
{
    MFDevice* device = getMFDevice();
    // Only an archive's window asked about a named phone gets past this; without a window
    // controller the answer is then no.
    if (!device || !device->isHistory() || entry.isEmpty())
        return true;
    return windowController() && windowController()->host().isPhoneThere(entry);
}

void HistoryView::switchToControlerCenter(const QString& center)
{
    // The name is kept even when no switch is possible, and an empty one clears it without
    // switching.
    controlerCenter_ = center;
    if (windowController() && windowController()->centers() && !center.isEmpty())
        windowController()->centers()->switchToNamedCenter(center);
}

void HistoryView::reloadHistory()
{
    MFDevice* device = getMFDevice();
    // Emptied before the refill, since the dates below are appended and would otherwise appear
    // twice.
    strip_->clearHistoryView();
    if (!device) {
        strip_->hide();
        return;
    }
    // Created once, on the first phone, and kept for later ones. In an archive's window it is also
    // offered to the centers, but never replaces a controller they already have.
    if (!timeController_) {
        timeController_ = new TimeController(this);
        if (device->isHistory() && windowController() && windowController()->centers()
            && !windowController()->centers()->timeController())
            windowController()->centers()->setTimeController(timeController_);
    }
    // Read before the phone is handed over and passed back afterwards, so a reload keeps the
    // user's date. The strip marks the index that chooseSnapshot() returns, not the one asked for.
    const int chosen = timeController_->chosenSnapshot();
    timeController_->setMFDevice(device);
    const QStringList dates = timeController_->snapshotDates();
    for (const QString& date : dates)
        strip_->addHistory(date);
    strip_->setVisible(!dates.isEmpty());
    if (dates.isEmpty())
        return;
    if (device->isHistory()) {
        const int index = timeController_->chooseSnapshot(chosen);
        strip_->setSelectedDate(index);
    } else {
        // A live phone has no chosen snapshot, so the last date is marked: of three, index 2.
        strip_->setSelectedDate(int(dates.size()) - 1);
    }
}

void HistoryView::chooseDate(int index)
{
    MFDevice* device = getMFDevice();
    if (!device || !timeController_ || timeController_->snapshots().isEmpty())
        return;
    if (!device->isHistory()) {
        // A live phone's strip only shows its backups.
        strip_->setSelectedDate(index);
        return;
    }
    // The controller has the last word on the index. The strip is corrected only when it shows
    // something else, for example when the choice came from a state string.
    const int chosen = timeController_->chooseSnapshot(index);
    if (strip_->selectedDate() != chosen)
        strip_->setSelectedDate(chosen);
    showDevice();
    // Comes last, when this view's controller already holds the new choice.
    if (windowController() && windowController()->centers())
        windowController()->centers()->syncBothTimeControllers();
}

QString HistoryView::stateInfo() const
{
    // Gives what processStateInfo() takes back: snapshot 3 is saved as "3" and leads to
    // chooseDate(3). No choice is an empty string, which restores nothing.
    return timeController_ && timeController_->chosenSnapshot() >= 0 ? QString::number(timeController_->chosenSnapshot())
                                                                      : QString();
}

void HistoryView::processStateInfo(const QString& rest)
{
    // Only the first tab-separated field selects the action; the wizard gets the whole string,
    // with the fields that follow.
    const QString first = rest.section(QLatin1Char('\t'), 0, 0);
    if (first == QLatin1String("Wizard")) {
        if (windowController())
            windowController()->processWizardState(rest);
        return;
    }
    if (first == QLatin1String("Restore")) {
        // The restore runs no work of its own here: it has ended, and the
        // phone's background work (held back for it) starts again.
        if (windowController())
            windowController()->restoreEnded();
        return;
    }
    bool number = false;
    const int index = first.toInt(&number);
    // toInt() returns 0 on failure too, so the flag is what keeps unknown text from choosing the
    // first snapshot.
    if (number)
        chooseDate(index);
}
