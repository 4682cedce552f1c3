/*
 * Runs a pane over a synced list: its buttons, the item it shows, drags, copies and above all
 * imports. One ImportRun is active at a time: importEntryFiles opens the files, beginImport reads
 * them here or on a worker, importRead reports a failure or calls startImport, importNextSlice
 * feeds the list between events, and finishImport reports and starts the next queued run. Delayed
 * callbacks carry the run's id, since the run may be undone or replaced meanwhile.
 * finishPendingWork must run while the phone is still there, as it completes all of this at once.
 */
#include "organizer/tables/OrganizerSyncTableView.h"

#include "organizer/OrganizerLog.h"
#include "organizer/tables/EntryImportReading.h"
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
#include "formats/VCardFileImport.h"
#include "platform/Localization.h"
#include "platform/WorkerTask.h"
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

#include <algorithm>
#include <atomic>
#include <limits>

namespace {

// Every pane alive, so that one sees another's import into its list.
std::vector<const OrganizerSyncTableView*>& livePanes()
{
    // Built on the first call, so it exists before the first pane registers, whatever the order of
    // static initialization. The pointers are not owned: the constructor adds and the destructor
    // removes them.
    static std::vector<const OrganizerSyncTableView*> panes;
    return panes;
}

} // namespace

OrganizerSyncTableView::OrganizerSyncTableView(QWidget* parent)
    : OrganizerTableView(parent)
    , updateButton_(new NSScaledImageButton(this))
    , refreshButton_(new NSScaledImageButton(this))
{
    livePanes().push_back(this);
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

namespace {

const QString kImportFileTooLargeKey = QStringLiteral("import_file_too_large");
const QString kImportMoreLeftOutKey = QStringLiteral("import_more_photos_left_out");
// The left-out photos a message names; the rest are counted.
constexpr int kNamedLeftOut = 5;

// What the reading of an import gives; the worker alone touches it while it
// reads.
struct ImportReading {
    std::vector<platform::OpenedFile> files;
    // The one field the pane may set while the worker reads, hence atomic; readFiles and itemForms
    // look at it between items.
    std::atomic<bool> stop = false;
    entryimport::FilesRead read;
    // Empty when the entries are read into item forms slice by slice.
    std::vector<std::optional<VXDictionary>> forms;
    entryimport::LeftOut leftOut;
};

void readImport(ImportReading& reading, const entryimport::Splitter& splitter, int property,
                const QVSyncDeviceDescription* description, bool withForms)
{
    reading.read = entryimport::readFiles(reading.files, splitter, &reading.stop);
    // The opened files are let go as soon as they are read; from here on only the texts are
    // needed.
    reading.files.clear();
    // Without forms the vector stays empty, which is how importNextSlice knows that it has to read
    // them itself.
    if (withForms)
        reading.forms = entryimport::itemForms(reading.read.texts, property, description, reading.leftOut, &reading.stop);
}

} // namespace

struct OrganizerSyncTableView::ImportRun {
    // Taken from the pane's running counter, so a callback left over from an earlier run never
    // matches a later one.
    quint64 id = 0;
    QStringList paths;
    EntryImport import;
    int property = 0;
    std::shared_ptr<QVSyncDeviceDescription> description;
    // The total size of the files that could be opened; beginImport chooses between reading at
    // once and a worker by it.
    qint64 bytes = 0;
    QStringList unopened;
    // Shared with the worker's function, so the data outlives the run if the run is dropped first.
    std::shared_ptr<ImportReading> reading = std::make_shared<ImportReading>();
    std::shared_ptr<platform::WorkerTask> task;
    // Its undo step is registered and its slices go in.
    bool started = false;
    // The index of the first text not yet given to the list; the import is through when it equals
    // the number of texts.
    qsizetype next = 0;
    // The list's count before the first slice; finishImport subtracts it to learn how many entries
    // were added.
    int before = 0;
    const QVariantList& texts() const { return reading->read.texts; }
};

OrganizerSyncTableView::~OrganizerSyncTableView()
{
    // Done first, so that another pane's holdsCapacityWarning does not reach a pane that is being
    // destroyed.
    std::erase(livePanes(), this);
    // The phone may be gone by now: an import still running was not taken
    // in by the window's close (finishPendingWork), which it should have been.
    if (importRun_) {
        qCWarning(lcOrganizer) << "pane closed during an import:" << importRun_->texts().size() - importRun_->next
                               << "entries of" << importRun_->paths << "and" << queuedImports_.size()
                               << "queued imports not imported";
        // Its reading ends at the next entry; the task waits for it.
        importRun_->reading->stop = true;
    }
}

void OrganizerSyncTableView::setup(DeviceWindowController* controller, MFDevice* device,
                                   OrganizerViewProtocol* organizer)
{
    // Reset before anything else, so that a phone without an archive or a list does not keep the
    // capacity of the phone shown before.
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
    // Only a change of the sync state goes further, so repeated calls leave the buttons as they
    // are.
    if (syncEnabled == oldSyncState_)
        return;
    QuickLogToNamedLog(qvlog::kXT, QStringLiteral("[OrganizerTableView updateButtons] does switch #####\n"));
    oldSyncState_ = syncEnabled;
    // setup hid the button for a history phone, and a change of sync state must not bring it back.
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
    // Only the refresh and update buttons have conditions here; another button stays enabled.
    if (action != kReloadAction && action != kUpdateAction)
        return true;
    if (isHistoryDevice())
        return false;
    // Off while the update of the property waits in the phone's queue.
    auto* manager = dynamic_cast<DZDataManager*>(dataManager());
    const QString description = manager ? manager->getUpdateOrganizerDefaultDescription(syncProperty()) : QString();
    QVActionMachine* machine = device->actionMachine();
    // Without a queue or a description there is nothing to find, and the button stays enabled.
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

// The UUID "ALL" means that the whole content changed: it is rebuilt and the shown item looked up
// again by its UUID. For a single UUID the card is redrawn only if it shows that item, and emptied
// if the shown item no longer has a row. The viewport is repainted in either case.
void OrganizerSyncTableView::notifyItemChanged(const platform::Notification& notification)
{
    QVSyncElemList* list = syncElemsList();
    const QString uuid = notification.userInfo.value(QStringLiteral("UUID")).toString();
    if (uuid == QStringLiteral("ALL")) {
        // The reload clears the selection and with it the card.
        const QString shownUUID = curUUID_;
        updateContent();
        // Asked for again, since the list fetched before updateContent may no longer be the
        // current one.
        list = syncElemsList();
        const Elem shown = list && !shownUUID.isEmpty() ? list->objectForUUID(shownUUID) : nullptr;
        showContact(rowOfElem(shown));
    } else if (!curUUID_.isEmpty()) {
        const Elem shown = list ? list->objectForUUID(curUUID_) : nullptr;
        const int row = rowOfElem(shown);
        // The shown item still has its row, so a change to some other item leaves the card alone.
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
    // The shown item may be among the deleted ones, so the card is emptied.
    showContact(-1);
}

QString OrganizerSyncTableView::dropLocation(const QString& folderName) const
{
    FilesMirror* mirror = dataManager() ? dataManager()->mirror() : nullptr;
    // Without a data manager or a mirror the result is empty, and mimeDataForDragFile turns to a
    // private temporary folder.
    return mirror ? mirror->getGlobalSubTempPath(folderName) : QString();
}

// The file is written before the drag starts, because the drag offers it by its URL. Null means
// there is nothing to drag, and the user has already heard the beep.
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
    // Set only once the file exists, so a drag that failed to start leaves the flag as it was.
    // dragFinished and deleteItemsFromIndexSet clear it.
    draggingOut_ = true;
    auto* mime = new QMimeData;
    mime->setUrls({QUrl::fromLocalFile(path)});
    // The mark travels beside the URL and carries the kind as UTF-8, so a receiver can tell this
    // drag from a plain file.
    mime->setData(markType, kind.toUtf8());
    return mime;
}

bool OrganizerSyncTableView::refusesStoreDrop(int property) const
{
    QVSyncElemList* list = syncElemsList();
    MFDevice* device = getMFDevice();
    // A drop is refused only when all of this holds: a sync engine list, a phone, and a phone that
    // does not want changes of this property. Without a list or a phone nothing is refused here.
    return list && list->isSyncEngineList() && device && !device->wantsSyncChangesFromDevice(property);
}

void OrganizerSyncTableView::installPaneShortcuts(const std::function<void()>& paste)
{
    // The shortcut works while the focus is in this pane or one of its children, so panes in the
    // same window can use the same keys. The action has to be added to the widget, or its shortcut
    // would not fire.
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
    // Escape clears a search if there is one; with or without it, the focus goes to the table.
    shortcut(QKeySequence(Qt::Key_Escape), [this] {
        if (searchField() && !searchField()->text().isEmpty()) {
            removeSearchData();
            reloadData();
        }
        if (itemsView())
            itemsView()->setFocus(Qt::ShortcutFocusReason);
    });
    // Kept for performPaneCommand, which prefers it to the table's own paste.
    paste_ = paste;
    panecommands::installKeys(*this, kPaneCommands);
    // The File menu's New Message is greyed in these panes: its key beeps
    // as a greyed item's key does, instead of passing unnoticed.
    panecommands::installKeys(*this, {panecommands::Command::NewSMS});
    if (QVElemTableView* table = itemsView())
        panecommands::installContextMenu(*table, [this] { return makeContextMenu(); });
    // The key follows the button's state: it beeps where the button is hidden or off, so it cannot
    // ask for a second update while one waits.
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
    OrganizerArchive* archive = dataManager() ? dataManager()->archive() : nullptr;
    // The entries go into the archive's list for the property; the list the pane fetched stands in
    // when there is no archive.
    QVSyncElemList* target = archive ? archive->storage(syncProperty()) : list;
    if (!list || !target) {
        platform::gui::beep();
        QStringList names;
        for (const QString& path : paths)
            names << QFileInfo(path).fileName();
        displayErrorText(1, platform::localizedString(import.noEntriesKey), names.join(QStringLiteral(", ")));
        return;
    }
    auto run = std::make_unique<ImportRun>();
    run->id = ++lastImportId_;
    run->paths = paths;
    run->import = import;
    run->property = target->property();
    run->description = target->deviceDescription();
    // The files are opened now: a caller may remove them on return. Their
    // size is checked when they are read.
    for (const QString& path : paths) {
        QString error;
        // Opened without a size limit, so that readFiles can tell a file that is too large from
        // one that cannot be read.
        std::optional<platform::OpenedFile> file =
            platform::openRegularFile(path, std::numeric_limits<qint64>::max(), platform::Symlinks::Follow, &error);
        if (!file) {
            qCInfo(lcOrganizer) << "import:" << error;
            run->unopened << QFileInfo(path).fileName();
            continue;
        }
        run->bytes += file->size();
        run->reading->files.push_back(std::move(*file));
    }
    // One import runs at a time; later ones wait in the order they were asked for, with their
    // files already open.
    if (importRun_)
        queuedImports_.push_back(std::move(run));
    else
        beginImport(std::move(run));
}

void OrganizerSyncTableView::beginImport(std::unique_ptr<ImportRun> run)
{
    importRun_ = std::move(run);
    ImportRun& r = *importRun_;
    const entryimport::Splitter splitter{r.import.split, r.import.begun};
    if (importAtOnce_ || r.bytes <= kImportReadAtOnceBytes) {
        // A few cards are read at once; their item forms are read slice by
        // slice as they go in.
        readImport(*r.reading, splitter, r.property, r.description.get(), false);
        // importRead can end the run and start the next one, so r must not be used after this
        // call.
        importRead(r.id);
        return;
    }
    const quint64 id = r.id;
    // The worker's function captures shared pointers and copies, not the pane. Only the second
    // function uses the pane, and it passes the id so that importRead can check which run it
    // belongs to.
    r.task = platform::WorkerTask::start(
        [reading = r.reading, splitter, property = r.property, description = r.description] {
            readImport(*reading, splitter, property, description.get(), true);
        },
        [this, id] { importRead(id); });
}

void OrganizerSyncTableView::importRead(quint64 id)
{
    // A reading that ends after its run was dropped or replaced is ignored.
    if (!importRun_ || importRun_->id != id)
        return;
    ImportRun& run = *importRun_;
    const entryimport::FilesRead& read = run.reading->read;
    if (!read.texts.isEmpty()) {
        startImport();
        return;
    }
    // Nothing to take in: the files that hold no entries are named, the ones
    // too large to read with the limit.
    QStringList names = run.unopened + read.unreadable;
    // Files that were read but held no entries are in neither list of failures, so what is left of
    // the paths is added here, each name once.
    for (const QString& path : std::as_const(run.paths)) {
        const QString name = QFileInfo(path).fileName();
        if (!names.contains(name) && !read.tooLarge.contains(name))
            names << name;
    }
    QStringList lines;
    for (const QString& name : read.tooLarge)
        lines << FormattingUtil::stringWithFormat(platform::localizedString(kImportFileTooLargeKey),
                                                  {name, kMaxImportFileSize / (1024 * 1024)});
    // The names go above the lines for files that are too large, directly under the title that
    // speaks of them. With only too large files there is no title.
    if (!names.isEmpty())
        lines.prepend(names.join(QStringLiteral(", ")));
    const QString title = names.isEmpty() ? QString() : platform::localizedString(run.import.noEntriesKey);
    // The run is freed here: run and read refer into it and must not be used below. It also has to
    // go before startQueuedImport, which does nothing while a run is held.
    importRun_.reset();
    if (importAtOnce_) {
        qCInfo(lcOrganizer) << "import:" << title << lines;
    } else {
        platform::gui::beep();
        displayErrorText(1, title, lines.join(QLatin1Char('\n')));
    }
    Q_EMIT importFinished();
    startQueuedImport();
}

void OrganizerSyncTableView::startImport()
{
    QVSyncElemList* list = fetchSyncElemsList();
    if (!list) {
        importRun_.reset();
        // The queued imports would go into the same list, so they are dropped with this one.
        queuedImports_.clear();
        return;
    }
    ImportRun& run = *importRun_;
    // Cleared before the undo state is taken and the first slice goes in, so that no search hides
    // the new entries.
    removeSearchData();
    QPointer<OrganizerSyncTableView> self(this);
    // One undo step covers the whole import, registered before its first entry. The step may
    // outlive the pane, so it holds a QPointer and answers false once the pane is gone.
    itemsView()->registerUndoState(getCurrentState(), platform::localizedString(run.import.undoKey),
                                   [self, id = run.id] { return self && self->stopImport(id); });
    run.before = list->count();
    run.started = true;
    importNextSlice();
}

void OrganizerSyncTableView::importNextSlice()
{
    ImportRun& run = *importRun_;
    // Fetched for each slice, since events run between slices and the list may have gone or been
    // replaced.
    QVSyncElemList* list = fetchSyncElemsList();
    OrganizerArchive* archive = dataManager() ? dataManager()->archive() : nullptr;
    QVSyncElemList* target = archive ? archive->storage(syncProperty()) : list;
    if (!list || !target) {
        qCWarning(lcOrganizer) << "import stopped: the list is gone," << run.texts().size() - run.next
                               << "entries of" << run.paths << "not imported";
        importRun_.reset();
        queuedImports_.clear();
        return;
    }
    const qsizetype rest = run.texts().size() - run.next;
    // If kImportSliceEntries were 50, 120 texts would go in as 50, 50 and 20. When the pane has to
    // finish at once, the whole rest is one slice.
    const qsizetype count = importAtOnce_ ? rest : std::min<qsizetype>(kImportSliceEntries, rest);
    const QVariantList slice = run.texts().mid(run.next, count);
    ImportReading& reading = *run.reading;
    std::vector<std::optional<VXDictionary>> forms;
    // A small import reads the forms of this slice now. Otherwise the worker made one form per
    // text, so next counts in both; a reading cut short by stop would break that, but only the
    // destructor sets stop.
    if (reading.forms.empty()) {
        forms = entryimport::itemForms(slice, run.property, run.description.get(), reading.leftOut);
    } else {
        const auto first = reading.forms.begin() + run.next;
        // The forms are moved out, which is fine as next only goes forward and no form is used
        // twice.
        forms.assign(std::make_move_iterator(first), std::make_move_iterator(first + count));
    }
    run.next += count;
    target->importItemForms(slice, forms);
    if (run.next < run.texts().size()) {
        // The table shows what is in so far, its selection kept.
        reloadData();
        // Going back to the event loop lets the window repaint and the user undo between slices.
        // By the time the timer fires the run may be gone or another one active, hence the check
        // of the id.
        QTimer::singleShot(0, this, [this, id = run.id] {
            if (importRun_ && importRun_->id == id)
                importNextSlice();
        });
        return;
    }
    finishImport();
}

void OrganizerSyncTableView::finishPendingWork()
{
    // importAtOnce_ is already set when this is reached from within its own work, and the outer
    // call then does the finishing.
    if (!importRun_ || importAtOnce_)
        return;
    importAtOnce_ = true;
    // Each run's last slice starts the next queued one, read and taken in at
    // once too.
    if (importRun_->started) {
        // Takes in all the entries that are left. The timer still waiting from the last slice
        // later finds no run with its id and does nothing.
        importNextSlice();
    } else if (const std::shared_ptr<platform::WorkerTask> task = importRun_->task) {
        // The local task pointer keeps the task alive while its completion may free the run that
        // holds it. The completion has to run before finishNow returns, since importAtOnce_ is
        // cleared right after.
        task->finishNow();
    }
    // Cleared only here, because the queued runs are started from finishImport or importRead,
    // inside the calls above, and must see it set.
    importAtOnce_ = false;
}

void OrganizerSyncTableView::deactivate()
{
    // The import is completed before the base class deactivates the pane, so no slice is left to
    // go in behind it.
    finishPendingWork();
    OrganizerTableView::deactivate();
}

// The undo step calls this. False means that the run has ended, has not started or is another one;
// true means it was stopped here. Entries that are already in are not removed by this method.
bool OrganizerSyncTableView::stopImport(quint64 id)
{
    if (!importRun_ || importRun_->id != id || !importRun_->started)
        return false;
    qCInfo(lcOrganizer) << "import of" << importRun_->paths << "undone while it ran:" << importRun_->next << "of"
                        << importRun_->texts().size() << "entries were in";
    // Drops the texts not yet taken in; the waiting slice timer finds no run and does nothing.
    importRun_.reset();
    Q_EMIT importFinished();
    // Not from inside the undo: the next import registers an undo step.
    QTimer::singleShot(0, this, [this] {
        // A new import may have begun before the timer fired; the queue then goes on when that one
        // ends.
        if (!importRun_)
            startQueuedImport();
    });
    return true;
}

void OrganizerSyncTableView::startQueuedImport()
{
    if (queuedImports_.empty() || importRun_)
        return;
    std::unique_ptr<ImportRun> next = std::move(queuedImports_.front());
    // Taken from the front, so the queue keeps the order of asking. It is removed before
    // beginImport, which can run a whole import and come back here.
    queuedImports_.erase(queuedImports_.begin());
    beginImport(std::move(next));
}

void OrganizerSyncTableView::finishImport()
{
    // Reloaded while the run is still on: the capacity warning goes into
    // this import's one message, with the count it ends with.
    reloadData();
    // From here on the pane counts as free, which startQueuedImport needs, while the local pointer
    // keeps alive the data that import, read and photos refer to.
    const std::unique_ptr<ImportRun> run = std::move(importRun_);
    const EntryImport& import = run->import;
    const entryimport::FilesRead& read = run->reading->read;
    const QStringList& photos = run->reading->leftOut.photos;
    QVSyncElemList* list = fetchSyncElemsList();
    // The list's growth, not a count of accepted entries, so it can be 0 or negative if items were
    // removed while the import ran.
    const int added = list ? list->count() - run->before : 0;
    // Entries the reader could not take (no name, no fields, broken lines).
    const int skipped = std::max(0, std::max(read.begun, int(read.texts.size())) - std::max(added, 0));
    // With 10 entries begun, 9 texts split off and 7 added, skipped is 10 - 7 = 3. The larger of
    // begun and texts is used, and a negative added counts as 0.
    if (skipped > 0) {
        qCInfo(lcOrganizer) << "import skipped" << skipped << "broken entries of" << run->paths;
        Q_EMIT entriesSkipped(skipped, run->paths);
    }
    // What was left out of the entries, and the files too large to read.
    QStringList leftOut = photos.mid(0, kNamedLeftOut);
    // Of 8 left-out photos the first 5 are named and the last line counts the other 3.
    if (photos.size() > kNamedLeftOut) {
        const int more = int(photos.size()) - kNamedLeftOut;
        leftOut << FormattingUtil::stringWithFormat(platform::localizedCountString(kImportMoreLeftOutKey, more), {more});
    }
    for (const QString& name : read.tooLarge)
        leftOut << FormattingUtil::stringWithFormat(platform::localizedString(kImportFileTooLargeKey),
                                                    {name, kMaxImportFileSize / (1024 * 1024)});
    if (importAtOnce_)
        qCInfo(lcOrganizer) << "import of" << run->paths << "taken in at once:" << added << "added" << leftOut;
    const QString broken = FormattingUtil::stringWithFormat(platform::localizedCountString(import.brokenKey, skipped),
                                                            {skipped});
    // Only an import that asks for it, and only one that added something, sets this off.
    if (added > 0 && list && import.trickle)
        list->trickleIfNeeded();
    QStringList lines;
    if (added > 0 && list)
        lines << FormattingUtil::stringWithFormat(platform::localizedCountString(import.addedKey, added), {added});
    if (skipped > 0)
        lines << broken;
    lines += leftOut;
    // The reload above ran while holdsCapacityWarning was true, so the warning is fetched here for
    // the same message. When finishing at once no message is shown, and the warning is not taken.
    if (!importAtOnce_)
        if (const QString full = takeCapacityWarning(); !full.isEmpty())
            lines << full;
    if (importAtOnce_) {
        // The pane goes from the screen or its window closes: no message.
    } else if (!lines.isEmpty()) {
        // The beep marks an import that added nothing; one that added entries only shows its
        // message.
        if (added <= 0 || !list)
            platform::gui::beep();
        displayErrorText(1, QString(), lines.join(QLatin1Char('\n')));
    }
    Q_EMIT importFinished();
    // Comes last, because with importAtOnce_ set, or with small files, the next import is read
    // within this call.
    startQueuedImport();
}

void OrganizerSyncTableView::copySelectedRows(const std::function<QMimeData*(const QList<int>& rows)>& mimeFor)
{
    QList<int> rows = itemsView()->selectedRowIndexes();
    if (rows.isEmpty())
        return;
    // mimeFor gets the rows in list order, whatever order they were selected in.
    std::sort(rows.begin(), rows.end());
    QMimeData* mime = mimeFor(rows);
    // A null result leaves the clipboard and the change count as they were.
    if (!mime) {
        platform::gui::beep();
        return;
    }
    // The clipboard owns mime from here on.
    QApplication::clipboard()->setMimeData(mime);
    setPasteboardChangeCount(pasteboardChangeCount() + 1);
}

QString OrganizerSyncTableView::exportFileName(const QString& genericKey, const QString& fromPhoneKey,
                                               const QString& extension, const QString& fallback) const
{
    MFDevice* device = getMFDevice();
    // No phone, no device info and an empty device name all lead to the generic name.
    const QString phone = device && device->devInfo() ? device->devInfo()->getTheDeviceName() : QString();
    const QString name = phone.isEmpty() ? platform::localizedString(genericKey)
                                         : FormattingUtil::stringWithFormat(platform::localizedString(fromPhoneKey), {phone});
    // The phone's name is free text, so the finished name, extension included, goes through
    // safeFileNameFromDescription.
    return safeFileNameFromDescription(name + extension, fallback);
}

// True while this pane, or another one on the same list, is importing, so that the warning waits
// for the import's own message.
bool OrganizerSyncTableView::holdsCapacityWarning() const
{
    if (isImporting())
        return true;
    const QVSyncElemList* list = syncElemsList();
    // The lists are compared by address. list is not null here, so a pane without a list does not
    // match.
    return list && std::any_of(livePanes().begin(), livePanes().end(), [&](const OrganizerSyncTableView* pane) {
               return pane != this && pane->isImporting() && pane->syncElemsList() == list;
           });
}
