#include "organizer/tables/OrganizerSyncTableView.h"

#include "organizer/OrganizerLog.h"
#include "organizer/tables/OrganizerViewProtocol.h"
#include "organizer/tables/QVElemTableView.h"

#include "device/MFDeviceInfo.h"
#include "foundation/FormattingUtil.h"
#include "foundation/QuickLog.h"
#include "foundation/SafeFileName.h"
#include "jobs/QVActionMachine.h"
#include "phone/DZDataManager.h"
#include "phone/FilesMirror.h"
#include "phone/MFDevice.h"
#include "phone/OrganizerArchive.h"
#include "platform/Localization.h"
#include "platform/PrivateFolders.h"
#include "platform/gui/Animation.h"
#include "syncmodel/QVSyncElemList.h"
#include "widgets/NSScaledImageButton.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QKeySequence>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QTimer>
#include <QUrl>

OrganizerSyncTableView::OrganizerSyncTableView(QWidget* parent)
    : OrganizerTableView(parent)
    , updateButton_(new NSScaledImageButton(this))
    , refreshButton_(new NSScaledImageButton(this))
{
    updateButton_->setObjectName(QStringLiteral("updateButton"));
    updateButton_->setActionName(kUpdateAction);
    updateButton_->setTarget(this);
    updateButton_->setImageName(kUpdateImage);
    updateButton_->setAccessibleName(QStringLiteral("Update"));
    refreshButton_->setObjectName(QStringLiteral("refreshButton"));
    refreshButton_->setActionName(kReloadAction);
    refreshButton_->setTarget(this);
    refreshButton_->setAccessibleName(QStringLiteral("Refresh"));
}

struct OrganizerSyncTableView::ImportRun {
    QStringList paths;
    EntryImport import;
    QVariantList texts;
    qsizetype next = 0;
    int begun = 0;
    int before = 0;
};

OrganizerSyncTableView::~OrganizerSyncTableView()
{
    // The phone may be gone by now: an import still running was not taken
    // in by the window's close (finishPendingWork), which it should have been.
    if (importRun_)
        qCWarning(lcOrganizer) << "pane closed during an import:" << importRun_->texts.size() - importRun_->next
                               << "entries of" << importRun_->paths << "and" << queuedImports_.size()
                               << "queued imports not imported";
}

void OrganizerSyncTableView::setup(DeviceWindowController* controller, MFDevice* device,
                                   OrganizerViewProtocol* organizer)
{
    setMaxDeviceItems(kUnknownCapacity);
    OrganizerTableView::setup(controller, device, organizer);
    OrganizerArchive* archive = device ? device->archive() : nullptr;
    if (QVSyncElemList* list = archive ? archive->storage(syncProperty()) : nullptr)
        setMaxDeviceItems(list->maxItemsOnDevice());
    oldSyncState_ = false;
    // A history phone is never read again: neither button is offered.
    const bool history = isHistoryDevice();
    updateButton_->setVisible(!history);
    refreshButton_->setVisible(!history);
    ValidateScaledImageButtons(this);
}

void OrganizerSyncTableView::activate()
{
    OrganizerTableView::activate();
    updateButtons();
}

void OrganizerSyncTableView::updateButtons()
{
    const bool syncEnabled = organizerView() && organizerView()->isSyncEnabledForProperty(syncProperty());
    if (syncEnabled == oldSyncState_)
        return;
    QuickLogToNamedLog(qvlog::kXT, QStringLiteral("[OrganizerTableView updateButtons] does switch #####\n"));
    oldSyncState_ = syncEnabled;
    if (!isHistoryDevice())
        refreshButton_->setVisible(!syncEnabled);
    updateButton_->setImageName(syncEnabled ? kSyncImage : kUpdateImage);
}

bool OrganizerSyncTableView::validateScaledImageButton(NSScaledImageButton& button)
{
    MFDevice* device = getMFDevice();
    if (!device)
        return true;
    const QString action = button.actionName();
    if (action != kReloadAction && action != kUpdateAction)
        return true;
    if (isHistoryDevice())
        return false;
    // Off while the update of the property waits in the phone's queue.
    auto* manager = dynamic_cast<DZDataManager*>(dataManager());
    const QString description = manager ? manager->getUpdateOrganizerDefaultDescription(syncProperty()) : QString();
    QVActionMachine* machine = device->actionMachine();
    return !(machine && !description.isEmpty() && machine->searchActionEqualToDescripton(description));
}

void OrganizerSyncTableView::reloadItemsAndBottomLine()
{
    itemsView()->deselectAllRows();
    itemsView()->reloadData();
    updateBottomLine();
}

void OrganizerSyncTableView::updateBottomLineWhenActive(const QString& key)
{
    OrganizerViewProtocol* organizer = organizerView();
    if (organizer && organizer->isActiveView(this))
        updateBottomLineWithTextItem(key);
}

void OrganizerSyncTableView::notifyItemChanged(const platform::Notification& notification)
{
    QVSyncElemList* list = syncElemsList();
    const QString uuid = notification.userInfo.value(QStringLiteral("UUID")).toString();
    if (uuid == QStringLiteral("ALL")) {
        // The reload clears the selection and with it the card.
        const QString shownUUID = curUUID_;
        updateContent();
        list = syncElemsList();
        const Elem shown = list && !shownUUID.isEmpty() ? list->objectForUUID(shownUUID) : nullptr;
        showContact(shown ? list->indexOfObject_cs(shown) : -1);
    } else if (!curUUID_.isEmpty()) {
        const Elem shown = list ? list->objectForUUID(curUUID_) : nullptr;
        const int row = shown ? list->indexOfObject_cs(shown) : -1;
        if (row >= 0) {
            if (curUUID_ == uuid)
                showContact(row);
        } else {
            itemsView()->deselectAllRows();
            showContact(-1);
            updateContent();
        }
    }
    itemsView()->viewport()->update();
}

void OrganizerSyncTableView::dragFinished()
{
    draggingOut_ = false;
    OrganizerTableView::dragFinished();
}

void OrganizerSyncTableView::deleteItemsFromIndexSet(const QList<int>& rows)
{
    draggingOut_ = false;
    OrganizerTableView::deleteItemsFromIndexSet(rows);
    showContact(-1);
}

QString OrganizerSyncTableView::dropLocation(const QString& folderName) const
{
    FilesMirror* mirror = dataManager() ? dataManager()->mirror() : nullptr;
    return mirror ? mirror->getGlobalSubTempPath(folderName) : QString();
}

QMimeData* OrganizerSyncTableView::mimeDataForDragFile(const QString& folderName,
                                                       const std::function<QString(const QString& folder)>& writeFile,
                                                       const QString& markType, const QString& kind)
{
    QString folder = dropLocation(folderName);
    if (folder.isEmpty())
        folder = platform::privateTemporaryFolder(folderName);
    if (folder.isEmpty()) {
        platform::gui::beep();
        return nullptr;
    }
    const QString path = writeFile(folder);
    if (path.isEmpty()) {
        platform::gui::beep();
        return nullptr;
    }
    draggingOut_ = true;
    auto* mime = new QMimeData;
    mime->setUrls({QUrl::fromLocalFile(path)});
    mime->setData(markType, kind.toUtf8());
    return mime;
}

bool OrganizerSyncTableView::refusesStoreDrop(int property) const
{
    QVSyncElemList* list = syncElemsList();
    MFDevice* device = getMFDevice();
    return list && list->isSyncEngineList() && device && !device->wantsSyncChangesFromDevice(property);
}

void OrganizerSyncTableView::installPaneShortcuts(const std::function<void()>& paste)
{
    auto shortcut = [this](const QKeySequence& keys, auto handler) {
        auto* action = new QAction(this);
        action->setShortcut(keys);
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        connect(action, &QAction::triggered, this, handler);
        addAction(action);
    };
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_F), [this] {
        if (QLineEdit* field = searchField()) {
            field->setFocus(Qt::ShortcutFocusReason);
            field->selectAll();
        }
    });
    shortcut(QKeySequence(Qt::Key_Escape), [this] {
        if (searchField() && !searchField()->text().isEmpty()) {
            removeSearchData();
            reloadData();
        }
        if (itemsView())
            itemsView()->setFocus(Qt::ShortcutFocusReason);
    });
    paste_ = paste;
    panecommands::installKeys(*this, kPaneCommands);
    // The File menu's New Message is greyed in these panes: its key beeps
    // as a greyed item's key does, instead of passing unnoticed.
    panecommands::installKeys(*this, {panecommands::Command::NewSMS});
    if (QVElemTableView* table = itemsView())
        panecommands::installContextMenu(*table, [this] { return makeContextMenu(); });
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_U), [this] {
        if (!isHistoryDevice() && updateButton() && validateScaledImageButton(*updateButton()))
            update(nullptr);
        else
            platform::gui::beep();
    });
}

void OrganizerSyncTableView::importEntryFiles(const QStringList& paths, const EntryImport& import)
{
    QVSyncElemList* list = fetchSyncElemsList();
    if (!list || !hasValidContent(paths)) {
        platform::gui::beep();
        QStringList names;
        for (const QString& path : paths)
            names << QFileInfo(path).fileName();
        displayErrorText(1, platform::localizedString(import.noEntriesKey), names.join(QStringLiteral(", ")));
        return;
    }
    // The files are read now: a caller may remove them on return.
    auto run = std::make_unique<ImportRun>();
    run->paths = paths;
    run->import = import;
    for (const QString& path : paths) {
        const std::optional<QStringList> entries = import.read(path);
        if (!entries)
            continue;
        run->begun += import.begun(path);
        for (const QString& entry : *entries)
            run->texts << entry;
    }
    if (importRun_)
        queuedImports_.push_back(std::move(run));
    else
        startImport(std::move(run));
}

void OrganizerSyncTableView::startImport(std::unique_ptr<ImportRun> run)
{
    QVSyncElemList* list = fetchSyncElemsList();
    if (!list) {
        queuedImports_.clear();
        return;
    }
    removeSearchData();
    itemsView()->registerUndoState(getCurrentState(), platform::localizedString(run->import.undoKey));
    run->before = list->count();
    importRun_ = std::move(run);
    importNextSlice();
}

void OrganizerSyncTableView::importNextSlice()
{
    ImportRun& run = *importRun_;
    QVSyncElemList* list = fetchSyncElemsList();
    if (!list) {
        qCWarning(lcOrganizer) << "import stopped: the list is gone," << run.texts.size() - run.next
                               << "entries of" << run.paths << "not imported";
        importRun_.reset();
        queuedImports_.clear();
        return;
    }
    const qsizetype rest = run.texts.size() - run.next;
    const qsizetype count = importAtOnce_ ? rest : std::min<qsizetype>(kImportSliceEntries, rest);
    const QVariantList slice = run.texts.mid(run.next, count);
    run.next += count;
    if (OrganizerArchive* archive = dataManager() ? dataManager()->archive() : nullptr)
        archive->importVCards(slice, syncProperty());
    else
        list->importVCards(slice);
    if (run.next < run.texts.size()) {
        // The table shows what is in so far, its selection kept.
        reloadData();
        QTimer::singleShot(0, this, [this] {
            if (importRun_)
                importNextSlice();
        });
        return;
    }
    finishImport();
}

void OrganizerSyncTableView::finishPendingWork()
{
    if (!importRun_ || importAtOnce_)
        return;
    importAtOnce_ = true;
    // Each run's last slice starts the next queued one, taken in at once too.
    importNextSlice();
    importAtOnce_ = false;
}

void OrganizerSyncTableView::deactivate()
{
    finishPendingWork();
    OrganizerTableView::deactivate();
}

void OrganizerSyncTableView::finishImport()
{
    const std::unique_ptr<ImportRun> run = std::move(importRun_);
    const EntryImport& import = run->import;
    QVSyncElemList* list = fetchSyncElemsList();
    reloadData();
    const int added = list ? list->count() - run->before : 0;
    // Entries the reader could not take (no name, no fields, broken lines).
    const int skipped = std::max(0, std::max(run->begun, int(run->texts.size())) - std::max(added, 0));
    if (skipped > 0) {
        qCInfo(lcOrganizer) << "import skipped" << skipped << "broken entries of" << run->paths;
        Q_EMIT entriesSkipped(skipped, run->paths);
    }
    if (importAtOnce_)
        qCInfo(lcOrganizer) << "import of" << run->paths << "taken in at once:" << added << "added";
    const QString broken = FormattingUtil::stringWithFormat(platform::localizedCountString(import.brokenKey, skipped),
                                                            {skipped});
    if (added > 0 && list && import.trickle)
        list->trickleIfNeeded();
    if (importAtOnce_) {
        // The pane goes from the screen or its window closes: no message.
    } else if (added > 0 && list) {
        QString text = FormattingUtil::stringWithFormat(platform::localizedCountString(import.addedKey, added),
                                                        {added});
        if (skipped > 0)
            text += QLatin1Char('\n') + broken;
        displayErrorText(1, QString(), text);
    } else if (skipped > 0) {
        platform::gui::beep();
        displayErrorText(1, QString(), broken);
    }
    Q_EMIT importFinished();
    if (!queuedImports_.empty() && !importRun_) {
        std::unique_ptr<ImportRun> next = std::move(queuedImports_.front());
        queuedImports_.erase(queuedImports_.begin());
        startImport(std::move(next));
    }
}

void OrganizerSyncTableView::copySelectedRows(const std::function<QMimeData*(const QList<int>& rows)>& mimeFor)
{
    QList<int> rows = itemsView()->selectedRowIndexes();
    if (rows.isEmpty())
        return;
    std::sort(rows.begin(), rows.end());
    QMimeData* mime = mimeFor(rows);
    if (!mime) {
        platform::gui::beep();
        return;
    }
    QApplication::clipboard()->setMimeData(mime);
    setPasteboardChangeCount(pasteboardChangeCount() + 1);
}

QString OrganizerSyncTableView::exportFileName(const QString& genericKey, const QString& fromPhoneKey,
                                               const QString& extension, const QString& fallback) const
{
    MFDevice* device = getMFDevice();
    const QString phone = device && device->devInfo() ? device->devInfo()->getTheDeviceName() : QString();
    const QString name = phone.isEmpty() ? platform::localizedString(genericKey)
                                         : FormattingUtil::stringWithFormat(platform::localizedString(fromPhoneKey), {phone});
    return safeFileNameFromDescription(name + extension, fallback);
}
