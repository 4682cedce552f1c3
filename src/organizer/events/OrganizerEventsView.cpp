/*
 * Shows a phone's calendar entries as a searchable list beside a card for the selected one, and
 * moves entries in and out by clipboard, file, drag and sync. setup and activate fetch the list,
 * the table asks for its cells by row, and a selection change fills the card through showContact.
 * Pastes go through pasteItems and files through importFiles; dropped files are imported on a
 * later pass, promised ones after a timer. Entries that leave the pane are rendered by the
 * eventstransfer functions. On a history phone entries can still be copied out, but pastes, drops
 * and updates are refused.
 */
#include "organizer/events/OrganizerEventsView.h"

#include "organizer/OrganizerLog.h"
#include "organizer/contacts/OrganizerContactsViewTransfer.h"
#include "organizer/tables/OrganizerViewProtocol.h"

#include "device/MFDeviceInfo.h"
#include "formats/VCardFileImport.h"
#include "foundation/FormattingUtil.h"
#include "organizer/tables/DataTableView.h"
#include "organizer/tables/DesktopProgramButton.h"
#include "desktopstore/DesktopStore.h"
#include "foundation/MoreProcesses.h"
#include "foundation/LaunchApplication.h"
#include "foundation/NamedLog.h"
#include "foundation/QuickLog.h"
#include "foundation/SafeFileName.h"
#include "jobs/QVAction.h"
#include "phone/DZDataManager.h"
#include "phone/FilesMirror.h"
#include "phone/MFDevice.h"
#include "phone/OrganizerArchive.h"
#include "platform/Exception.h"
#include "platform/FileIO.h"
#include "platform/Localization.h"
#include "platform/gui/Animation.h"
#include "platform/gui/Images.h"
#include "sync/SyncEngineHandler.h"
#include "syncmodel/QVVCalendarElem.h"
#include "widgets/FileDialogs.h"
#include "widgets/FooterToolBarView.h"
#include "widgets/NSScaledImageButton.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QSet>
#include <QStandardItemModel>
#include <QTableView>
#include <QUrl>
#include <QVBoxLayout>

namespace {

const QString kEventsItemsAdded = QStringLiteral("items_added");
const QString kEventsUndoImport = QStringLiteral("undoImport");
const QString kEventsUndoPaste = QStringLiteral("undoCut");
const QString kEventsInList = QStringLiteral("events_in_list");
const QString kEventsVCalendarFrom = QStringLiteral("VCalendar from %@");
const QString kEventsExported = QStringLiteral("Exported VCalendar");
const QString kEventsCalendarProgram = QStringLiteral("CalendarProgram");
const QString kEventsOpenCalendar = QStringLiteral("OpenCalendar");
const QString kEventsNoCalendarTitle = QStringLiteral("NoCalendarTitle");
const QString kEventsNoCalendarText = QStringLiteral("NoCalendarText");
const QString kEventsNoCalendarWithKhal = QStringLiteral("NoCalendarWithKhal");
const QString kEventsNoCalendarWithKhalTitle = QStringLiteral("NoCalendarWithKhalTitle");

// The desktop's calendar; khal reads the calendar folders' events.
desktopprogram::Program calendarProgram()
{
    // The values are matched by position, so their order must follow that of
    // desktopprogram::Program.
    return {creators::kCalendar,   kEventsCalendarProgram,    kEventsOpenCalendar, kEventsNoCalendarTitle,
            kEventsNoCalendarText, kEventsNoCalendarWithKhal, QStringLiteral("khal"), kEventsNoCalendarWithKhalTitle};
}
const QString kEventsNoEventsInFile = QStringLiteral("The file holds no events.");
const QString kEventsBrokenEntries = QStringLiteral("broken_entries_skipped");
const QString kEventsTypeTitle = QStringLiteral("EventsTypeColumn");
const QString kEventsDescriptionTitle = QStringLiteral("EventsDescriptionColumn");
const QString kEventsDateTitle = QStringLiteral("EventsDateColumn");
const QString kEventsLocationTitle = QStringLiteral("EventsLocationColumn");
const QString kEventsPhoneTitle = QStringLiteral("EventsPhoneColumn");
const QString kEventsSearch = QStringLiteral("Search");
const QString kEventsBundle = QStringLiteral("program");
const QString kEventsNoDate = QStringLiteral("No date");

QVVCalendarElem* eventOf(const std::shared_ptr<QVSyncElem>& elem)
{
    // The cast gives null for an empty pointer as well as for an element of another kind, so
    // callers need one test for both.
    return dynamic_cast<QVVCalendarElem*>(elem.get());
}

// The entries a calendar file's text begins: what a reader should have given.
int eventsBegun(const QByteArray& bytes)
{
    // The bytes are upper-cased first, so that keywords count in whatever case the file writes
    // them. A file with two events and one task gives 3.
    const QByteArray upper = bytes.toUpper();
    return int(upper.count("BEGIN:VEVENT") + upper.count("BEGIN:VTODO"));
}

std::vector<std::shared_ptr<QVSyncElem>> addedSince(QVSyncElemList& list,
                                                    const std::vector<std::shared_ptr<QVSyncElem>>& before)
{
    // Elements are compared by address and not by content, so a new entry that equals an older one
    // still counts as added. The before list must hold its shared pointers until the comparison is
    // done: a freed address could be given to a new element, which would then pass for a known
    // one.
    QSet<const QVSyncElem*> known;
    for (const auto& elem : before)
        known.insert(elem.get());
    std::vector<std::shared_ptr<QVSyncElem>> added;
    for (const auto& elem : list.allElems())
        if (!known.contains(elem.get()))
            added.push_back(elem);
    return added;
}

// The item table: a history phone's entries leave it only as copies.
class EventsItemTable : public QVElemTableView {
public:
    using QVElemTableView::QVElemTableView;
    void setCopyOnly(bool copyOnly) { copyOnly_ = copyOnly; }
    Qt::DropActions draggingSourceOperationMask() const override
    {
        // The copy-only mask leaves out the move, which is the action the trash button asks for
        // before it takes a drag.
        return copyOnly_ ? Qt::CopyAction : QVElemTableView::draggingSourceOperationMask();
    }

private:
    bool copyOnly_ = false;
};

} // namespace

OrganizerEventsView::OrganizerEventsView(QWidget* parent) : OrganizerSyncTableView(parent)
{
    setObjectName(QStringLiteral("OrganizerEventsView"));
    // The names are taken out and the member cleared before the import starts, so names that
    // arrive while it runs are kept for the next run and none is imported twice.
    promisedTimer_.setCallback([this] {
        const QStringList names = promisedNames_;
        promisedNames_.clear();
        importPromisedFiles(names);
    });
    buildInterface();
}

OrganizerEventsView::~OrganizerEventsView()
{
    // The timer's callback and the observer both capture this, so they have to be ended before the
    // object goes.
    promisedTimer_.stop();
    platform::NotificationCenter::defaultCenter().removeObserver(this);
}

// ---- The interface

int OrganizerEventsView::dateColumnWidth(const QWidget& table, bool dayOnly)
{
    // The widest short date: a late day of each month, at a morning and an
    // evening time.
    int widest = 0;
    // Measures 24 texts: the 28th, a day that exists in each month, at 22:58 and twelve hours
    // earlier at 10:58. Month names and the marks for morning and evening differ in width by
    // language and font, so a fixed number would not do.
    for (int month = 1; month <= 12; ++month) {
        const QDateTime late(QDate(2026, month, 28), QTime(22, 58));
        for (const QDateTime& date : {late, late.addSecs(-12 * 3600)})
            widest = std::max(widest, table.fontMetrics().horizontalAdvance(
                                          localizedDateText(date, DateForm::Short, dayOnly)));
    }
    // The cell's margin is added on both sides, plus one spare pixel: a widest text of 100 with a
    // margin of 3 gives 107.
    return widest + 2 * DataTableView::cellTextMargin(table) + 1;
}

void OrganizerEventsView::buildInterface()
{
    auto* items = new EventsItemTable(this);
    items->setObjectName(QStringLiteral("itemsView"));
    // The date keeps the width of a whole one while there is room; in a
    // narrow list it shows the day alone (the card and the tooltip show the
    // time), so that the titles keep their room.
    const int dates = dateColumnWidth(*items);
    const int days = dateColumnWidth(*items, true);
    // The date column asks for the measured width but for no less than 110. The day-only width
    // goes with it as the next number, and willDisplayCell delivers the shortened text that fits
    // it.
    items->setTableColumns({{kTypeColumn, platform::localizedString(kEventsTypeTitle), 30, 24, 40},
                            {kDescriptionColumn, platform::localizedString(kEventsDescriptionTitle), 200, 60},
                            {kDateColumn, platform::localizedString(kEventsDateTitle), std::max(110, dates), days},
                            {kLocationColumn, platform::localizedString(kEventsLocationTitle), 110, 40},
                            {kPhoneColumn, platform::localizedString(kEventsPhoneTitle), 80, 40}});
    items->setColumnMinWidth(items->columnWithIdentifier(kPhoneColumn), onPhoneMarkWidth(*items));
    items->setAccessibleName(QStringLiteral("Events and tasks"));
    setItemsView(items);
    auto* search = new QLineEdit(this);
    search->setObjectName(QStringLiteral("searchField"));
    search->setPlaceholderText(platform::localizedString(kEventsSearch));
    search->setClearButtonEnabled(true);
    search->setAccessibleName(QStringLiteral("Search events"));
    setSearchField(search);
    connect(search, &QLineEdit::textChanged, this, [this] { searchContentChanged(); });

    eventDescriptionView_ = new QLabel(this);
    eventDescriptionView_->setObjectName(QStringLiteral("eventDescriptionView"));
    // Entry texts come from phones and files. Left to itself a QLabel guesses the format and
    // renders what looks like rich text, so the card's labels are fixed to plain text.
    eventDescriptionView_->setTextFormat(Qt::PlainText);
    eventDescriptionView_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    eventDescriptionView_->setWordWrap(true);
    QFont bold = eventDescriptionView_->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.3);
    eventDescriptionView_->setFont(bold);
    eventDateView_ = new QLabel(this);
    eventDateView_->setObjectName(QStringLiteral("eventDateView"));
    eventDateView_->setTextFormat(Qt::PlainText);
    // The card's lines wrap: a long date or place never widens the card
    // (the list beside it would give up its room).
    eventDateView_->setWordWrap(true);
    eventLocationView_ = new QLabel(this);
    eventLocationView_->setObjectName(QStringLiteral("eventLocationView"));
    eventLocationView_->setTextFormat(Qt::PlainText);
    eventLocationView_->setWordWrap(true);
    eventAddItemsView_ = new QTableView(this);
    eventAddItemsView_->setObjectName(QStringLiteral("eventAddItemsView"));
    eventAddItemsView_->setAccessibleName(QStringLiteral("Entry details"));
    // The view is the model's parent and deletes it. The two columns hold label and value;
    // fillDetailTable rebuilds the rows for each entry shown.
    detailModel_ = new QStandardItemModel(0, 2, eventAddItemsView_);
    eventAddItemsView_->setModel(detailModel_);
    eventAddItemsView_->setSelectionMode(QAbstractItemView::NoSelection);
    eventAddItemsView_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    eventAddItemsView_->horizontalHeader()->hide();
    eventAddItemsView_->horizontalHeader()->setStretchLastSection(true);
    eventAddItemsView_->verticalHeader()->hide();
    eventAddItemsView_->setShowGrid(false);

    rightFooterView_ = new FooterToolBarView(this);
    rightFooterView_->setObjectName(QStringLiteral("rightFooterView"));
    // The desktop's calendar program, by its name and icon when one is
    // installed; a click without one says where events are edited.
    appButton_ = desktopprogram::makeButton(rightFooterView_, calendarProgram());
    connect(appButton_, &QPushButton::clicked, this, [this] { openiCal(); });

    auto* left = new QVBoxLayout;
    left->addWidget(search);
    left->addWidget(items, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(updateButton());
    buttons->addWidget(refreshButton());
    buttons->addStretch(1);
    left->addLayout(buttons);
    auto* right = new QVBoxLayout;
    right->addWidget(eventDescriptionView_);
    right->addWidget(eventDateView_);
    right->addWidget(eventLocationView_);
    right->addWidget(eventAddItemsView_, 1);
    auto* footer = new QHBoxLayout(rightFooterView_);
    footer->setContentsMargins(4, 2, 4, 2);
    footer->addStretch(1);
    footer->addWidget(appButton_);
    right->addWidget(rightFooterView_);
    // The list's five columns take two thirds; the card's lines wrap.
    auto* layout = new QHBoxLayout(this);
    layout->addLayout(left, 2);
    layout->addLayout(right, 1);
    installShortcuts();
}

void OrganizerEventsView::installShortcuts()
{
    installPaneShortcuts([this] { pasteFromClipboard(); });
}

// ---- Life

void OrganizerEventsView::awakeFromNib()
{
    // Set before the base class awakens, so that the base finds the calendar property in place.
    setSyncProperty(kCalendarProperty);
    OrganizerSyncTableView::awakeFromNib();
    // The pane starts without a list and with empty card data; setup and activate fetch the list
    // later.
    setSyncElemsList(nullptr);
    fieldArray_.clear();
    contentArray_.clear();
    typesArray_.clear();
    curUUID_.clear();
    itemsView()->setPBTypes(eventstransfer::kPasteTypes, true);
}

void OrganizerEventsView::setup(DeviceWindowController* controller, MFDevice* device, OrganizerViewProtocol* organizer)
{
    OrganizerSyncTableView::setup(controller, device, organizer);
    if (!device)
        QuickLogToNamedLog(qvlog::kXT, QStringLiteral("##### [%1 setup] mfDevice == nil! ###"), defaultsName());
    rightFooterView_->setFillColor(Qt::white);
    rightFooterView_->setDrawFrame(false);
    // This scaled image is only a fallback for the program button: an icon the button already has
    // is kept. The two images loaded below stay unscaled, because willDisplayCell fits them to the
    // cell.
    nodeImage_ = platform::gui::image(kEventsBundle, QStringLiteral("EventType"))
                     .scaled(kIconSize, kIconSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    if (!nodeImage_.isNull() && appButton_->icon().isNull())
        appButton_->setIcon(QPixmap::fromImage(nodeImage_));
    taskImage_ = platform::gui::image(kEventsBundle, QStringLiteral("Task"));
    eventImage_ = platform::gui::image(kEventsBundle, QStringLiteral("EventType"));
    // A missing list is signalled but does not end the setup, so the table's drag and drop modes
    // and the card are still put in a defined state.
    if (!fetchSyncElemsList())
        platform::gui::beep();
    QVElemTableView* items = itemsView();
    // Whether entries may only be copied depends on the device, which buildInterface does not know
    // yet when it makes the table.
    if (auto* table = dynamic_cast<EventsItemTable*>(items))
        table->setCopyOnly(isHistoryDevice());
    items->setDragEnabled(true);
    if (isHistoryDevice()) {
        // Switching off the drops and hiding the buttons is not the only barrier: validateDrop,
        // acceptDrop, update and reloadFromDevice test for a history phone again, since they can
        // be reached without these controls.
        items->setAcceptDrops(false);
        updateButton()->hide();
        refreshButton()->hide();
    } else {
        items->setAcceptDrops(true);
        items->setDropIndicatorShown(false);
    }
    showContact(-1);
    updateHeaderAndContent();
}

void OrganizerEventsView::activate()
{
    fetchSyncElemsList();
    itemsView()->setSelectionMode(QAbstractItemView::ExtendedSelection);
    OrganizerSyncTableView::activate();
    // activate can run many times, and without the flag each run would add another observer. While
    // there is no device the flag stays false, so that a later activation can still register.
    if (!observing_ && getMFDevice()) {
        platform::NotificationCenter::defaultCenter().addObserver(
            this, kCalendarInvalidated, getMFDevice(),
            [this](const platform::Notification& notification) { notifyItemChanged(notification); });
        observing_ = true;
    }
}

void OrganizerEventsView::reloadData()
{
    // Not the base's recount: it announces the list as changed, which comes
    // back here as "DZ-CalendarInvalidated".
    reloadItemsAndBottomLine();
}

void OrganizerEventsView::updateBottomLine()
{
    updateBottomLineWhenActive(kEventsInList);
}

// ---- Entries in

bool OrganizerEventsView::hasValidContent(const QStringList& fileNames)
{
    // Stops at the first file that yields an entry, so the files after it are not read. A file
    // that gives no value and one that gives an empty list are treated alike.
    for (const QString& file : fileNames) {
        const std::optional<QStringList> items = importVCalendarFromFile(file);
        if (items && !items->isEmpty())
            return true;
    }
    return false;
}

void OrganizerEventsView::importFiles(const QStringList& paths)
{
    // The reader goes along with eventsBegun, so that the entries read can be held against the
    // entries the file begins. The remaining arguments are the undo name and the message texts of
    // a calendar import.
    importEntryFiles(paths, {[](const QByteArray& bytes) { return vCalendarTextsOfFileBytes(bytes); }, &eventsBegun,
                             kEventsUndoImport, kEventsNoEventsInFile, kEventsItemsAdded, kEventsBrokenEntries,
                             false});
}

// Adds the texts one at a time, finds the new elements by comparing the list before and after,
// drops those without content and puts the rest into the default group. Blank texts are passed
// over. When nothing is left to add, the user gets a beep and an error, and the selection stays as
// it was.
void OrganizerEventsView::pasteItems(const QVariantList& items, const QString& type, int level)
{
    (void)type;
    (void)level;
    QVSyncElemList* list = fetchSyncElemsList();
    if (!list || isHistoryDevice()) {
        platform::gui::beep();
        return;
    }
    std::vector<Elem> added;
    for (const QVariant& item : items) {
        // Whatever the pasteboard type: the element is calendar text.
        const QString text = item.typeId() == QMetaType::QByteArray ? QString::fromUtf8(item.toByteArray())
                                                                    : item.toString();
        if (text.trimmed().isEmpty())
            continue;
        removeSearchData();
        // Copied anew for each item, because one text may add several elements and those of the
        // items before it must already count as known.
        const std::vector<Elem> before = list->allElems();
        list->addVXDataItem(QString(), text, QString());
        for (const Elem& elem : addedSince(*list, before)) {
            // Text that gave no entry (no date, no summary) is left out.
            QVVCalendarElem* event = eventOf(elem);
            // An element is dropped only when description, date, due date and calendar text are
            // all empty; one with nothing but a due date is kept.
            if (!event
                || (event->descriptionString().isEmpty() && event->dateString().isEmpty()
                    && event->dueString().isEmpty() && event->foreignVCalendarItem().isEmpty())) {
                // addVXDataItem has already put the element into the list, so a rejected one must
                // be taken out again. The loop walks the vector returned by addedSince, which this
                // removal does not disturb.
                list->removeObject(elem);
                continue;
            }
            list->makeElemMemberOfDefaultGroup(elem);
            added.push_back(elem);
        }
    }
    if (added.empty()) {
        platform::gui::beep();
        displayErrorText(1, platform::localizedString(kEventsNoEventsInFile), QString());
        return;
    }
    // Sorting comes first because it settles the rows. The selection is then set by element, and
    // the card takes the first selected row, or is cleared through -1 when no row is selected.
    sortAndUpdate();
    setSelectionElemsArray(added);
    const QList<int> rows = itemsView()->selectedRowIndexes();
    showContact(rows.isEmpty() ? -1 : rows.first());
}

void OrganizerEventsView::pasteFromClipboard()
{
    if (isHistoryDevice() || !itemsView()) {
        platform::gui::beep();
        return;
    }
    const QMimeData* mime = QApplication::clipboard()->mimeData();
    // The first type of kPasteTypes that the clipboard offers decides. If it holds no usable text,
    // the loop ends with a beep and the later types are not tried.
    for (const QString& type : eventstransfer::kPasteTypes) {
        if (!mime || !mime->hasFormat(type))
            continue;
        const QStringList texts = eventstransfer::calendarTextsFromMime(*mime, type);
        if (texts.isEmpty())
            break;
        // The state must be registered before pasteItems changes the list, because undo has to
        // lead back to what was there before the paste.
        itemsView()->registerUndoState(getCurrentState(), platform::localizedString(kEventsUndoPaste));
        pasteItems(QVariantList(texts.cbegin(), texts.cend()), type, 0);
        return;
    }
    platform::gui::beep();
}

void OrganizerEventsView::import()
{
    const QString home = QDir::homePath();
    QString path;
    // A function set as openPanel_ replaces the file dialog and gets the same start folder. An
    // empty path means that no file was chosen, and nothing is imported.
    if (openPanel_)
        path = openPanel_(home);
    else
        path = filedialogs::openFileName(this, QString(), home, QStringLiteral("Calendar (*.ics *.vcs)"));
    if (!path.isEmpty())
        importFiles({path});
}

void OrganizerEventsView::importPromisedFiles(const QStringList& names)
{
    const QString folder = getDropLocation();
    if (folder.isEmpty())
        return;
    QStringList paths;
    // fileName() keeps what follows the last slash, so "../a/b.ics" becomes "b.ics" in the drop
    // folder. A name without a regular file there is passed over.
    for (const QString& name : names) {
        // Only a plain name of the drop location: nothing outside it.
        const QString plain = QFileInfo(name).fileName();
        if (plain.isEmpty() || plain == QStringLiteral(".") || plain == QStringLiteral(".."))
            continue;
        const QString path = folder + QLatin1Char('/') + plain;
        if (QFileInfo(path).isFile())
            paths << path;
    }
    if (paths.isEmpty())
        return;
    importFiles(paths);
    // The copies go whether the import took them or not.
    for (const QString& path : paths)
        QFile::remove(path);
}

void OrganizerEventsView::openiCal()
{
    // The message is meant for a desktop without a calendar program, so only kApplicationNotFound
    // leads to it.
    if (LaunchiCalAndMakeFront() != launchstatus::kApplicationNotFound)
        return;
    // The phone's events are kept in a calendar folder of the desktop folder.
    displayErrorText(1, desktopprogram::noProgramTitle(calendarProgram()),
                     desktopprogram::noProgramText(calendarProgram(), desktopstore::DesktopStore::defaultRootPath()));
}

// ---- Entries out

QVVCalendarElem* OrganizerEventsView::eventAtRow(int row) const
{
    return eventOf(elemAtRow(row));
}

eventstransfer::Events OrganizerEventsView::eventsAtRows(const QList<int>& rows) const
{
    eventstransfer::Events events;
    // Rows that hold no calendar entry are left out, so the result can be shorter than rows. Its
    // shared pointers keep the entries alive while they are rendered, even if the list lets go of
    // them.
    for (int row : rows)
        if (auto event = std::dynamic_pointer_cast<QVVCalendarElem>(elemAtRow(row)))
            events.push_back(event);
    return events;
}

void OrganizerEventsView::copyItems(QVElemTableView& table)
{
    (void)table;
    copySelectedRows([this](const QList<int>& rows) { return eventstransfer::copyMimeData(eventsAtRows(rows)); });
}

QString OrganizerEventsView::defaultExportFileName() const
{
    return exportFileName(kEventsExported, kEventsVCalendarFrom, QStringLiteral(".ics"), QStringLiteral("Calendar.ics"));
}

bool OrganizerEventsView::writeExport(const QString& path)
{
    QVSyncElemList* list = syncElemsList();
    if (!list) {
        platform::gui::beep();
        return false;
    }
    // Each entry is rendered by a call of its own, so the export is a sequence of complete
    // calendars. A drag of several entries differs: there one calendar encloses their blocks.
    QByteArray data;
    for (int index = 0; index < list->count(); ++index)
        if (auto event = std::dynamic_pointer_cast<QVVCalendarElem>(list->objectAtIndex(index)))
            data += eventstransfer::calendarData({event});
    QString error;
    if (!platform::writeFileAtomically(path, data, &error)) {
        qCWarning(lcOrganizer) << "calendar export not written:" << error;
        platform::gui::beep();
        return false;
    }
    return true;
}

void OrganizerEventsView::exportEvents()
{
    if (!syncElemsList()) {
        platform::gui::beep();
        return;
    }
    const QString suggested = QDir::homePath() + QLatin1Char('/') + defaultExportFileName();
    QString path;
    if (savePanel_)
        path = savePanel_(suggested);
    else
        path = filedialogs::saveFileName(this, QString(), suggested, QStringLiteral("iCalendar (*.ics)"));
    if (path.isEmpty())
        return;
    // The ending is compared without regard to case: "Plan.ICS" stays as it is, and "Plan" becomes
    // "Plan.ics".
    if (!path.endsWith(QStringLiteral(".ics"), Qt::CaseInsensitive))
        path += QStringLiteral(".ics");
    writeExport(path);
}

QString OrganizerEventsView::fileNameForSelection(const QList<int>& rows) const
{
    return eventstransfer::fileNameForEvents(eventsAtRows(rows));
}

bool OrganizerEventsView::writeSelectionToFile(const QString& path, const QList<int>& rows)
{
    // The older file goes first, even if there turns out to be nothing to write, so that a failed
    // attempt does not leave the content of an earlier drag under this name.
    if (QFile::exists(path))
        QFile::remove(path);
    const QByteArray data = eventstransfer::calendarData(eventsAtRows(rows));
    QString error;
    // Empty data, as from rows without calendar entries, counts as a failure and is not written as
    // an empty file. The error text in the log is then empty.
    if (data.isEmpty() || !platform::writeFileAtomically(path, data, &error)) {
        qCWarning(lcOrganizer) << "calendar file of a drag not written:" << path << error;
        platform::gui::beep();
        return false;
    }
    return true;
}

QString OrganizerEventsView::getDropLocation() const
{
    return dropLocation(eventstransfer::kDropFolderName);
}

QMimeData* OrganizerEventsView::mimeDataForDraggedRows(const QList<int>& rows)
{
    // The lambda refers to rows, which belongs to the caller, so it may only be called before
    // mimeDataForDragFile returns and must not be kept for later.
    return mimeDataForDragFile(
        eventstransfer::kDropFolderName,
        [this, &rows](const QString& folder) { return eventstransfer::writeCalendarFile(eventsAtRows(rows), folder); },
        contactsviewtransfer::kOrganizerMime, eventstransfer::kOrganizerEvents);
}

// ---- The phone and the sync engine

void OrganizerEventsView::revert()
{
    // The archive is reverted before the list is fetched, so that the fetched list shows the
    // reverted entries. Without a manager or an archive that step is left out and the pane is
    // still refreshed.
    if (OrganizerArchive* archive = dataManager() ? dataManager()->archive() : nullptr)
        archive->revertStorage(kCalendarProperty);
    fetchSyncElemsList();
    removeSearchData();
    reloadData();
    if (OrganizerViewProtocol* organizer = organizerView()) {
        // The number selects the wording and is also filled into it; without a list it is 0.
        const int count = syncElemsList() ? syncElemsList()->count() : 0;
        organizer->setFooterText(
            FormattingUtil::stringWithFormat(platform::localizedCountString(kEventsInList, count), {count}));
    }
}

void OrganizerEventsView::requestUpdate(bool forceSlowSync)
{
    // The cast gives null for a missing manager and for one of another kind; in both cases nothing
    // is posted.
    auto* manager = dynamic_cast<DZDataManager*>(dataManager());
    if (!manager)
        return;
    try {
        // Only a job that was really made is handed on for feedback. A platform exception ends
        // here with a log line and a beep, because update and reloadFromDevice, which call this,
        // do not catch it.
        if (const DZDataManager::Job job = manager->updateOrganizerDataOfType(kCalendarProperty, 1, forceSlowSync))
            addFeedBackToMaster(job);
    } catch (const platform::Exception& e) {
        qCWarning(lcOrganizer) << "calendar update not posted:" << e.name() << e.reason();
        platform::gui::beep();
    }
}

void OrganizerEventsView::reloadFromDevice(NSScaledImageButton* sender)
{
    (void)sender;
    showContact(-1);
    if (!getMFDevice() || isHistoryDevice()) {
        platform::gui::beep();
        return;
    }
    // The order matters. The stored entries are deleted before the list is fetched, so the table
    // lets go of the old ones; the undo steps, which belong to those entries, are cleared next;
    // the forced slow sync is requested last, when the storage is ready to be filled again.
    if (OrganizerArchive* archive = dataManager() ? dataManager()->archive() : nullptr)
        archive->deleteAllInStorage(kCalendarProperty);
    fetchSyncElemsList();
    reloadData();
    itemsView()->undoManager()->clear();
    requestUpdate(true);
}

void OrganizerEventsView::update(NSScaledImageButton* sender)
{
    (void)sender;
    if (isHistoryDevice()) {
        platform::gui::beep();
        return;
    }
    // Undo steps hold states from before the update, so they are dropped. Unlike reloadFromDevice,
    // this keeps the stored entries and does not force a slow sync.
    itemsView()->undoManager()->clear();
    showContact(-1);
    requestUpdate(false);
}

void OrganizerEventsView::syncWithEngine()
{
    MFDevice* device = getMFDevice();
    // Without a device, or with a handler of another type, nothing is written and no beep sounds.
    // The beep is kept for a write that returned something other than kOK.
    auto* handler = device ? dynamic_cast<SyncEngineHandler*>(device->syncEngineHandler()) : nullptr;
    if (handler && handler->writeToSyncEngine(kCalendarProperty) != SyncEngineHandler::kOK)
        platform::gui::beep();
}

void OrganizerEventsView::trickleWithSyncEngine()
{
    MFDevice* device = getMFDevice();
    if (device && device->syncEngineHandler())
        device->syncEngineHandler()->trickleSyncEngine(kCalendarProperty);
}

// ---- The card

QString OrganizerEventsView::elemDescription(int row) const
{
    // Two placeholders keep two cases apart: a row that holds no calendar entry, and an entry
    // whose description is empty.
    QVVCalendarElem* event = eventAtRow(row);
    if (!event)
        return kNoCalendarElem;
    const QString description = event->descriptionString();
    return description.isEmpty() ? kNoDescription : description;
}

void OrganizerEventsView::createCardInfo(QVVCalendarElem* event)
{
    // The arrays describe the same detail rows side by side, so they are cleared together, and
    // before the null test: a cleared card must not keep the rows of the entry shown before.
    fieldArray_.clear();
    contentArray_.clear();
    typesArray_.clear();
    if (!event)
        return;
    eventDescriptionView_->setText(event->descriptionString());
    // A task is described by when it is due. An all-day event needs no times, so only the
    // remaining events show the text with start and end.
    if (event->isToDo())
        eventDateView_->setText(event->dueString());
    else if (event->isEventAllday())
        eventDateView_->setText(event->dateString());
    else
        eventDateView_->setText(event->fromToString());
    eventLocationView_->setText(event->locationString());
    // The entry's dictionary is preferred as the source of the detail rows; without one they are
    // taken from its own data. Both ways fill the same arrays.
    if (const VXDictionary* dict = event->vxDict())
        event->getFullDisplayDataFromVXDict(*dict, fieldArray_, contentArray_, false, typesArray_, true);
    else
        event->getFullDisplayDataFromVXData(fieldArray_, contentArray_, false, typesArray_);
}

void OrganizerEventsView::showContact(int row)
{
    // A negative row clears the card. A row without a calendar entry returns early instead, and
    // leaves the card and curUUID_ as they were.
    if (row >= 0) {
        QVVCalendarElem* event = eventAtRow(row);
        if (!event)
            return;
        curUUID_ = event->elemUUID();
        eventDescriptionView_->setText(elemDescription(row));
        createCardInfo(event);
    } else {
        curUUID_.clear();
        eventDateView_->clear();
        eventDescriptionView_->clear();
        eventLocationView_->clear();
        createCardInfo(nullptr);
    }
    fillDetailTable();
}

void OrganizerEventsView::fillDetailTable()
{
    // removeRows deletes the items of the entry shown before, and appendRow hands the new ones to
    // the model, so nothing is freed here. value(row) gives an empty label where fieldArray_ is
    // shorter than contentArray_, while at(row) relies on the loop's bound.
    detailModel_->removeRows(0, detailModel_->rowCount());
    for (int row = 0; row < contentArray_.size(); ++row) {
        auto* label = new QStandardItem(fieldArray_.value(row));
        auto* value = new QStandardItem(contentArray_.at(row));
        label->setEditable(false);
        value->setEditable(false);
        detailModel_->appendRow({label, value});
    }
    eventAddItemsView_->resizeColumnToContents(0);
}

// ---- Columns

quint32 OrganizerEventsView::sortCodeForColumnSelector(const QString& identifier)
{
    if (identifier == kTypeColumn)
        return kSortType;
    if (identifier == kDescriptionColumn)
        return kSortDescription;
    if (identifier == kDateColumn)
        return kSortDate;
    if (identifier == kLocationColumn)
        return kSortLocation;
    if (identifier == kPhoneColumn)
        return kSortPhone;
    // Reached for an identifier that is none of the five columns.
    return kSortCodeDefault;
}

int OrganizerEventsView::numberOfRowsInTableView(DataTableView& table)
{
    // Asking for the row count also refreshes the shown elements. A table other than the item
    // table is told it has no rows.
    return &table == itemsView() ? refreshShownElems() : 0;
}

QVariant OrganizerEventsView::objectValueForTableColumn(DataTableView& table, const QString& column, int row)
{
    if (&table != itemsView())
        return {};
    QVVCalendarElem* event = eventAtRow(row);
    if (!event)
        return kNoItemText;
    // The type column has no text, because willDisplayCell supplies an icon for it.
    if (column == kTypeColumn)
        return QString();
    if (column == kDescriptionColumn) {
        const QString description = event->descriptionString();
        return description.isEmpty() ? kNoDescription : description;
    }
    if (column == kDateColumn) {
        // A task is listed by its due date and an event by its own date. If that date is empty,
        // the cell says so in words instead of staying blank.
        const QString date = event->isToDo() ? event->shortDueString() : event->shortDateString();
        return date.isEmpty() ? platform::localizedString(kEventsNoDate) : date;
    }
    if (column == kLocationColumn)
        return event->isToDo() ? QString() : event->locationString();
    if (column == kPhoneColumn)
        return getOnPhoneTypeStr(elemAtRow(row));
    return kUnknownColumnText;
}

QVariant OrganizerEventsView::willDisplayCell(DataTableView& table, const QString& column, int row, int role)
{
    if (&table == itemsView() && column == kDateColumn && role == DataTableView::kShortTextRole) {
        // The day without its time ("<day>, <time>" is the short form).
        const QString date = objectValueForTableColumn(table, column, row).toString();
        // The last separator is used because the day may contain one itself: in "Jan 28, 2026,
        // 22:58" it stands at index 12, which leaves "Jan 28, 2026". A text without a separator
        // gives an empty value, so no shorter form is offered.
        const qsizetype time = date.lastIndexOf(QStringLiteral(", "));
        return time > 0 ? QVariant(date.left(time)) : QVariant();
    }
    if (&table == itemsView() && column == kTypeColumn && role == Qt::DecorationRole) {
        QVVCalendarElem* event = eventAtRow(row);
        if (!event)
            return {};
        // The type is decided per row, so tasks and events can be mixed in the list. Scaling keeps
        // the proportions, so an image that is not square fills only one side of the 18 by 18
        // area.
        const QImage& image = event->isToDo() ? taskImage_ : eventImage_;
        return image.scaled(18, 18, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    return OrganizerSyncTableView::willDisplayCell(table, column, row, role);
}

void OrganizerEventsView::selectionQVElemTableChanged()
{
    const QList<int> rows = itemsView()->selectedRowIndexes();
    // With several rows selected the card shows the first of them, and with none it is cleared.
    showContact(rows.isEmpty() ? -1 : rows.first());
}

// ---- Drops

Qt::DropAction OrganizerEventsView::validateDrop(DataTableView& table, const QMimeData& data, int row,
                                                 Qt::DropAction proposed)
{
    (void)row;
    (void)proposed;
    if (&table != itemsView() || isHistoryDevice())
        return Qt::IgnoreAction;
    // The pane's own drag is no import.
    if (draggingOut_ && data.hasFormat(contactsviewtransfer::kOrganizerMime))
        return Qt::IgnoreAction;
    // Local files and promised files are the two usable kinds. The answer is a copy whatever the
    // source proposed, so that the source has no reason to remove its originals.
    const bool usable = !contactsviewtransfer::localFilesFromMime(data).isEmpty()
        || qobject_cast<const PromisedFilesMimeData*>(&data) != nullptr;
    return usable ? Qt::CopyAction : Qt::IgnoreAction;
}

bool OrganizerEventsView::acceptDrop(DataTableView& table, const QMimeData& data, int row, Qt::DropAction action)
{
    (void)row;
    (void)action;
    if (&table != itemsView() || isHistoryDevice())
        return false;
    // This is asked only at the drop, so a drag that validateDrop let through can still be turned
    // down here with a beep.
    if (refusesStoreDrop(kCalendarProperty)) {
        platform::gui::beep();
        return false;
    }
    const QStringList files = contactsviewtransfer::localFilesFromMime(data);
    if (!files.isEmpty()) {
        // The import waits for a later pass of the event loop, so that the drop can finish first.
        // The paths are copied into the lambda because the drop's data need not outlive this call,
        // and the QPointer turns null if the pane is deleted before the import runs.
        QPointer<OrganizerEventsView> self(this);
        QMetaObject::invokeMethod(
            this,
            [self, files] {
                if (self)
                    self->importFiles(files);
            },
            Qt::QueuedConnection);
        return true;
    }
    if (const auto* promised = qobject_cast<const PromisedFilesMimeData*>(&data)) {
        const QString folder = getDropLocation();
        if (folder.isEmpty())
            return true;
        // The folder has to exist before the source is asked, since the source writes its files
        // into it during the next call.
        QDir().mkpath(folder);
        const QStringList names = promised->namesOfPromisedFilesDroppedAtDestination(folder);
        if (!names.isEmpty()) {
            // Names are appended, so a second drop before the timer fires is imported together
            // with the first. The delay puts some time between the source's answer and the reading
            // of its files.
            promisedNames_ += names;
            promisedTimer_.start(kPromisedFilesDelay);
        }
    }
    return true;
}
