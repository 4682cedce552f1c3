/*
 * Keeps one pane's item table in step with the item list that the phone's archive holds for the
 * pane's property. awakeFromNib restores the stored sort column and registers for notices; setup
 * then hands over the phone, whose archive is asked for the list at each use. Data updates,
 * merges, header clicks and window events change or re-sort that list, after which the rows are
 * counted again and coloured by item state. Undo steps refer to items of the current list, so they
 * are dropped when the list is replaced or updated underneath them. Selections and drags are held
 * as items rather than rows, because rows move with every sort, search or merge.
 */
#include "organizer/tables/OrganizerTableView.h"

#include "organizer/tables/OrganizerViewProtocol.h"

#include "foundation/NamedLog.h"
#include "phone/DZDataManager.h"
#include "phone/MFDevice.h"
#include "phone/OrganizerArchive.h"
#include "platform/Localization.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"
#include "platform/UserDefaults.h"
#include "platform/gui/Animation.h"
#include "platform/gui/PlainText.h"
#include "syncmodel/QVSyncElemList.h"
#include "widgets/FittedMessageBox.h"
#include "widgets/ScaledImageButtonValidation.h"
#include "widgets/SelectToolViewList.h"

#include <QBrush>
#include <QEvent>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QRegularExpression>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// These three marks are listed in onPhoneMarkWidth as well as returned by getOnPhoneTypeStr. A new
// mark has to go into both, or its column may be too narrow for it.
const QString kElemMarkerDelete = QStringLiteral("ElemMarker_Delete");
const QString kElemMarkerChanged = QStringLiteral("ElemMarker_Changed");
const QString kElemMarkerOnDevice = QStringLiteral("ElemMarker_OnDevice");
const QString kMaxIsKey = QStringLiteral("max_is");
const QString kCapacityProblemKey = QStringLiteral("Capacity problem");
const QString kTooManyItemsKey = QStringLiteral("tooManyItems");
const QString kShouldUpdateInfoKey = QStringLiteral("ShouldUpdateInfo");
const QString kActiveKey = QStringLiteral("Active");
const QString kPropertyKey = QStringLiteral("Property");
const QString kHubPullKey = QStringLiteral("HubPull");

// The calendar's tasks and events lists report 6 (and 5); the panes know the
// calendar as 1.
int paneProperty(int property)
{
    // A notice with property 6 therefore counts for a pane whose property is 1; numbers other than
    // 5 and 6 pass unchanged.
    return property == 6 || property == 5 ? 1 : property;
}

QColor markColor(int red, int green, int blue)
{
    return QColor(red, green, blue);
}

// A localized format with its numbers: "%d", "%ld", "%i" and "%@" in turn,
// or Qt's "%1" forms when it has none of those.
QString organizerFormatNumbers(const QString& format, const QList<qint64>& numbers)
{
    static const QRegularExpression placeholder(QStringLiteral("%(?:l?d|i|@)"));
    QString text;
    qsizetype from = 0;
    qsizetype used = 0;
    for (auto match = placeholder.globalMatch(format); match.hasNext();) {
        const QRegularExpressionMatch found = match.next();
        text += format.mid(from, found.capturedStart() - from);
        // Placeholders beyond the given numbers stay in the text: "%d of %d" with 7 and 50 gives
        // "7 of 50", with 7 alone "7 of %d". Surplus numbers are dropped.
        text += used < numbers.size() ? QString::number(numbers.at(used)) : found.captured();
        ++used;
        from = found.capturedEnd();
    }
    if (used == 0) {
        QString arged = format;
        // Each arg() call fills the lowest numbered place, so "%1 / %2" with 7 and 50 becomes "7 /
        // %2" and then "7 / 50". The test for '%' skips the call once no place is left, since Qt
        // prints a warning for an arg() without one.
        for (qint64 number : numbers)
            arged = arged.contains(QLatin1Char('%')) ? arged.arg(number) : arged;
        return arged;
    }
    return text + format.mid(from);
}

} // namespace

OrganizerTableView::OrganizerTableView(QWidget* parent)
    : ToolView(parent)
    , optimizeTimer_([this] {
        // The timer may fire after the table is gone; the guarded pointer is null by then.
        if (itemsView_)
            itemsView_->optimizeHeaders();
    })
{
}

OrganizerTableView::~OrganizerTableView()
{
    // The registered callbacks capture this pane, so they must go before it does.
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    if (awoken_)
        QVLOG(qvlog::kConn, QStringLiteral("[%1 dealloc] removed observers").arg(className_));
    if (watchedWindow_)
        watchedWindow_->removeEventFilter(this);
    if (itemsView_) {
        // A table that is a child of the pane is destroyed only later, in the QWidget destructor,
        // when this class's part no longer exists. Without its controller and data source it
        // cannot call back into that part.
        itemsView_->setController(nullptr);
        itemsView_->setDataSource(nullptr);
    }
}

void OrganizerTableView::setItemsView(QVElemTableView* table)
{
    if (itemsView_) {
        // Setting the same table again must not get as far as the connect below, or each undo step
        // would post its notice twice.
        if (itemsView_ == table)
            return;
        // The old table is only detached, not deleted; it stays with its owner.
        itemsView_->setController(nullptr);
        itemsView_->setDataSource(nullptr);
        disconnect(itemsView_->undoManager(), nullptr, this, nullptr);
    }
    itemsView_ = table;
    if (table) {
        table->setController(this);
        table->setDataSource(this);
        // Every change the user makes (and its undo or redo) is a step on
        // the table's undo stack: once it is applied, the phone's window
        // shows whether changes are left to write to the phone.
        connect(table->undoManager(), &QUndoStack::indexChanged, this, [this] {
            platform::runloop::performOnMainThread(
                [this] {
                    // The phone is looked up when the step arrives, not when the table is
                    // connected, because setup may set or change it later.
                    if (MFDevice* device = getMFDevice())
                        device->postDeviceDirtyChangedNotify();
                },
                this);
        });
    }
}

void OrganizerTableView::setSearchField(QLineEdit* field)
{
    // There is no early return for the same field here, so the old connection is cut first;
    // otherwise a field set twice would run the search twice per keystroke.
    if (searchField_)
        disconnect(searchField_, nullptr, this, nullptr);
    searchField_ = field;
    if (field)
        connect(field, &QLineEdit::textChanged, this, [this] { searchContentChanged(); });
}

QString OrganizerTableView::defaultsName() const
{
    // The meta object yields the class of the actual pane, provided that class declares Q_OBJECT,
    // so each kind of pane stores its own sort column. Renaming a pane class changes its keys and
    // leaves the stored settings behind. Called from a constructor it would give only the class
    // under construction.
    return QString::fromLatin1(metaObject()->className());
}

void OrganizerTableView::awakeFromNib()
{
    if (!itemsView_) {
        auto* table = new QVElemTableView(this);
        // A QVBoxLayout created with the pane as parent installs itself, so layout() is not null
        // when the table is added below.
        if (!layout()) {
            auto* box = new QVBoxLayout(this);
            box->setContentsMargins(0, 0, 0, 0);
        }
        layout()->addWidget(table);
        setItemsView(table);
    }
    className_ = defaultsName();
    // A list set by hand before this call is lost; setSyncElemsList belongs after it.
    syncElemsList_ = nullptr;
    backupSelection_.clear();
    hasBackupSelection_ = false;
    indexSetForDrag_.clear();
    pasteboardChangeCount_ = 0;
    sortDescending_ = true;

    itemsView_->setAutosaveName(className_);
    itemsView_->setAutosaveTableColumns(true);
    optimizeTimer_.start(kOptimizeHeadersDelay);

    auto& defaults = platform::UserDefaults::standard();
    const QString column = defaults.string(className_ + kDefaultColumnSuffix);
    // A stored column counts only if the table has it now, so the columns must exist before this
    // runs. Otherwise lastColumn_ stays empty, and updateContent leaves the list in the order it
    // has.
    lastColumn_ = !column.isEmpty() && itemsView_->columnWithIdentifier(column) >= 0 ? column : QString();
    sortDescending_ = defaults.boolValue(className_ + kDefaultSortDescendingSuffix);

    // Both notices are observed from any sender and sorted out on arrival:
    // a merge's comes from whichever list the archive holds at the time, a
    // data update from the data manager of the phone the pane shows then.
    auto& center = platform::NotificationCenter::defaultCenter();
    // Keeps a second awakeFromNib from registering the same callbacks twice. The call names no
    // particular notice, so a subclass should add its own observers after the base has run.
    center.removeObserver(this);
    center.addObserver(this, kSyncElemListActive, nullptr,
                       [this](const platform::Notification& notification) { selectionManager(notification); });
    center.addObserver(this, kOrganizerDataUpdate, nullptr,
                       [this](const platform::Notification& notification) { organizerSyncDone(notification); });
    watchWindow();
    awoken_ = true;
    QVLOG(qvlog::kConn, QStringLiteral("[%1 awakeFromNib] adding observers").arg(className_));
}

void OrganizerTableView::watchWindow()
{
    // The pane can be moved to another window, so setup and activate check again and carry the
    // event filter along. For a pane without a parent, window() is the pane itself.
    QWidget* current = window();
    if (current == watchedWindow_)
        return;
    if (watchedWindow_)
        watchedWindow_->removeEventFilter(this);
    watchedWindow_ = current;
    if (current)
        current->installEventFilter(this);
}

bool OrganizerTableView::eventFilter(QObject* watched, QEvent* event)
{
    // The filter sees the Close event before the window handles it, so the sort settings are
    // stored even if the window then refuses to close. The event is still passed on.
    if (watched == watchedWindow_ && event->type() == QEvent::Close)
        windowWillClose(watchedWindow_);
    return ToolView::eventFilter(watched, event);
}

bool OrganizerTableView::isOwnDataUpdate(const platform::Notification& notification, int property) const
{
    const QVariant updated = notification.userInfo.value(kOrganizerDataUpdatePropertyKey);
    // A missing key must be caught separately: an invalid QVariant converts to 0 and would pass
    // for property 0.
    if (!updated.isValid() || updated.toInt() != property)
        return false;
    // The sender is a bare address, so the manager is cast to its own class before the comparison;
    // a pointer to one of its bases may hold a different address.
    return notification.sender == static_cast<const void*>(dynamic_cast<DZDataManager*>(dataManager()));
}

void OrganizerTableView::organizerSyncDone(const platform::Notification& notification)
{
    if (isOwnDataUpdate(notification, property_)) {
        // Cleared explicitly because fetchSyncElemsList does so only when the list object is
        // another one, while an update can also change the contents of the same list.
        clearUndoSteps();
        fetchSyncElemsList();
        if (organizerView_)
            organizerView_->reloadData();
        reloadData();
    }
    // Runs for updates of other phones and other properties as well, hence outside the condition.
    ValidateScaledImageButtons(this);
}

void OrganizerTableView::windowWillClose(QWidget* closing)
{
    // Without a sort column nothing is written, so values stored earlier remain.
    if (closing != window() || lastColumn_.isEmpty())
        return;
    auto& defaults = platform::UserDefaults::standard();
    // className_ is filled in awakeFromNib; a pane that closes before that falls back to the same
    // name computed directly.
    const QString name = className_.isEmpty() ? defaultsName() : className_;
    defaults.setObject(name + kDefaultColumnSuffix, lastColumn_);
    defaults.setObject(name + kDefaultSortDescendingSuffix, sortDescending_);
}

void OrganizerTableView::changedSelectionQVElemTableView(DataTableView& table)
{
    if (&table == itemsView_.data())
        selectionQVElemTableChanged();
}

void OrganizerTableView::selectionManager(const platform::Notification& notification)
{
    // Only the lists of this pane's phone count, and of them only the one of
    // the pane's property.
    OrganizerArchive* archive = getMFDevice() ? getMFDevice()->archive() : nullptr;
    bool ours = notification.sender && notification.sender == static_cast<const void*>(syncElemsList());
    // All lists of the archive are tried, not just the one under property_, because calendar
    // notices may carry the numbers 5 or 6 while the pane knows itself as 1. The property test
    // below then narrows them down; a notice without a property passes it.
    for (int type = 0; archive && !ours && type < OrganizerArchive::kTypes; ++type)
        ours = notification.sender == static_cast<const void*>(archive->storage(type));
    if (!ours)
        return;
    const QVariantMap& info = notification.userInfo;
    if (info.contains(kPropertyKey) && paneProperty(info.value(kPropertyKey).toInt()) != property_)
        return;
    // The end of a merge is an Active value of 0, a missing Active or no info at all; any other
    // number announces the start.
    if (info.isEmpty() || info.value(kActiveKey).toInt() == 0) {
        if (pullWatch_.end(syncElemsList()))
            clearUndoSteps();
        restoreSelection();
    } else {
        // The merge adds and removes items: an undo step taken before it
        // would take those changes back behind the phone's and desktop's back.
        // A pull from the hub often brings nothing of the list: the steps
        // stay until it is seen to have changed the list.
        if (!info.value(kHubPullKey).toBool())
            clearUndoSteps();
        else if (itemsView_ && itemsView_->undoManager()->count() > 0)
            pullWatch_.begin(syncElemsList());
        // Taken at the start, before the merge moves or removes items; the end notice gives the
        // selection back through restoreSelection.
        backupSelection();
    }
}

void OrganizerTableView::setup(DeviceWindowController* controller, MFDevice* device,
                               OrganizerViewProtocol* organizer)
{
    ToolView::setup(controller, device);
    // The phone must be set before the list is fetched, since syncElemsList reads it from the
    // phone's archive.
    setMFDevice(device);
    organizerView_ = organizer;
    fetchSyncElemsList();
    watchWindow();
}

QVSyncElemList* OrganizerTableView::syncElemsList() const
{
    // The archive replaces and frees its lists (a new read, a closed
    // session), so a pane on a phone asks it each time.
    if (MFDevice* device = getMFDevice()) {
        OrganizerArchive* archive = device->archive();
        // A pane with a phone but no archive has no list: the one set by hand is used only when
        // there is no phone at all.
        return archive ? archive->storage(property_) : nullptr;
    }
    return syncElemsList_;
}

QVSyncElemList* OrganizerTableView::fetchSyncElemsList()
{
    QVSyncElemList* list = syncElemsList();
    if (list != seenList_) {
        // Undo steps hold the old list's items: none of them fits the new one.
        seenList_ = list;
        clearUndoSteps();
    }
    return list;
}

void OrganizerTableView::clearUndoSteps()
{
    // Clearing discards the steps without undoing them, so the edits themselves stay in the list.
    // A stack that held steps also signals an index change, which makes the phone post its dirty
    // notice through the connection in setItemsView.
    if (itemsView_)
        itemsView_->undoManager()->clear();
}

void OrganizerTableView::updateContent()
{
    fetchSyncElemsList();
    // Sorting comes before reloadData so that the usable items are computed from the list in its
    // new order.
    if (syncElemsList() && !lastColumn_.isEmpty())
        syncElemsList()->sortBy(sortCodeForColumnSelector(lastColumn_), sortDescending_);
    reloadData();
}

void OrganizerTableView::updateHeaderAndContent()
{
    updateContent();
    applySortIndicator();
}

void OrganizerTableView::applySortIndicator()
{
    if (!itemsView_)
        return;
    const int column = itemsView_->columnWithIdentifier(lastColumn_);
    itemsView_->setHighlightedTableColumn(column);
    // A negative index means the table has no such column, which is also the case to expect while
    // lastColumn_ is empty; the indicator is then removed.
    if (column >= 0)
        itemsView_->setIndicatorImage(column, sortDescending_);
    else
        itemsView_->clearIndicatorImage();
}

void OrganizerTableView::updateBottomLineWithTextItem(const QString& key)
{
    // Items marked as deleted remain in the list until the phone is updated, but they count
    // neither here nor against the capacity.
    const int count = syncElemsList() ? syncElemsList()->nonDeletedCount() : 0;
    QString text = organizerFormatNumbers(platform::localizedCountString(key, count), {count});
    const bool limited = maxDeviceItems_ != kUnknownCapacity;
    if (limited)
        text += organizerFormatNumbers(platform::localizedString(kMaxIsKey), {maxDeviceItems_});
    if (organizerView_)
        organizerView_->setFooterText(text);

    // The hold is tested before takeCapacityWarning is called, because that call marks the warning
    // as given. In the other order a warning held back during an import would be used up without
    // being shown.
    if (!limited || holdsCapacityWarning())
        return;
    if (const QString warning = takeCapacityWarning(); !warning.isEmpty())
        displayErrorText(1, kCapacityProblemKey, warning);
}

QString OrganizerTableView::takeCapacityWarning()
{
    if (maxDeviceItems_ == kUnknownCapacity)
        return {};
    const int count = syncElemsList() ? syncElemsList()->nonDeletedCount() : 0;
    // With a capacity of 500, a count of 501 warns, 502 stays quiet, 500 clears the flag and the
    // next 501 warns again. A list that is exactly full is within the capacity.
    if (count <= maxDeviceItems_) {
        hasWarnedTooManyItems_ = false;
        return {};
    }
    if (hasWarnedTooManyItems_)
        return {};
    // The flag is set before anyone has seen the text, so the caller has to show what it receives.
    hasWarnedTooManyItems_ = true;
    return organizerFormatNumbers(platform::localizedString(kTooManyItemsKey), {count, maxDeviceItems_});
}

void OrganizerTableView::displayErrorText(int kind, const QString& title, const QString& text)
{
    // The pane's messages go over the window the pane is in (the main
    // window shows a phone's organizer too), as the program's other message
    // boxes look.
    QWidget* owner = window();
    // window() returns the pane itself when it has no parent, so there is no window to put the box
    // over. The controller shows the message instead, and without a controller it is dropped.
    if (!owner || owner == this) {
        if (DeviceWindowController* controller = windowController())
            controller->displayErrorText(kind, title, text);
        return;
    }
    if (DeviceWindowController* controller = windowController())
        controller->announceMessage();
    else
        platform::gui::beep();
    const QString heading = title.isEmpty() ? QString() : platform::localizedString(title);
    const QString message = platform::localizedString(text);
    // Without a heading the message becomes the main line of the box; with one, the heading is the
    // main line and the message goes below it as informative text.
    auto* box = new FittedMessageBox(kind == 2 ? QMessageBox::Critical : QMessageBox::Information,
                                     QGuiApplication::applicationDisplayName(), heading.isEmpty() ? message : heading,
                                     QMessageBox::Ok, owner);
    box->setObjectName(QStringLiteral("paneMessage"));
    if (!heading.isEmpty())
        box->setInformativeText(message);
    // Both lines may name files or cards: shown as they are.
    platform::gui::showPlainText(box);
    // open() returns at once and the box outlives this method, so it has to delete itself when
    // closed.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

QUndoStack* OrganizerTableView::undoStack() const
{
    return itemsView_ ? itemsView_->undoManager() : nullptr;
}

void OrganizerTableView::activate()
{
    if (itemsView_)
        itemsView_->setFocus(Qt::OtherFocusReason);
    show();
    // The pane may have been put into another window since it was last shown.
    watchWindow();
    fetchSyncElemsList();
    reloadData();
    // Posted last, so that observers find the pane visible and its list recalculated.
    notifyAboutActivation();
}

void OrganizerTableView::notifyAboutActivation()
{
    platform::NotificationCenter::defaultCenter().post(kActivatedOrganizerView, this,
                                                       {{kPropertyKey, property_}});
}

void OrganizerTableView::deactivate()
{
    hide();
}

void OrganizerTableView::reloadData()
{
    // Only the list's usable items are recomputed here; this method does not itself tell the item
    // table to read its rows again.
    if (syncElemsList())
        syncElemsList()->recalcUsableItems();
}

void OrganizerTableView::sortAndUpdate()
{
    // Uses the list's own sort() without a column code, unlike updateContent, which sorts by
    // lastColumn_.
    if (syncElemsList())
        syncElemsList()->sort();
    reloadData();
}

void OrganizerTableView::pasteItems(const QVariantList& items, const QString& type, int level)
{
    (void)items, (void)type, (void)level;
}

QString OrganizerTableView::stateInfo() const
{
    const QString uri = singleSelectedItemURI();
    // A null string is turned into an empty one, so callers get a non-null text when nothing is
    // selected.
    return uri.isNull() ? QStringLiteral("") : uri;
}

void OrganizerTableView::processStateInfo(const QString& rest)
{
    // Only the part before the first tab is the record id: "a\tb" selects "a". An empty part
    // leaves the selection alone.
    const QString uri = rest.section(QLatin1Char('\t'), 0, 0);
    if (!uri.isEmpty())
        selectFromURI(uri);
}

quint32 OrganizerTableView::sortCodeForColumnSelector(const QString& identifier)
{
    (void)identifier;
    // Unless a subclass overrides this, every column sorts by the same default code.
    return kSortCodeDefault;
}

void OrganizerTableView::trickleRequired()
{
    if (syncElemsList())
        syncElemsList()->trickleIfNeeded();
}

int OrganizerTableView::onPhoneMarkWidth(const QWidget& table)
{
    // Measured from the localized texts in the table's own font. If the widest mark takes 50
    // pixels and the margin is 4, the result is 50 + 8 + 1 = 59.
    int widest = 0;
    for (const QString& mark : {kElemMarkerDelete, kElemMarkerChanged, kElemMarkerOnDevice})
        widest = std::max(widest, table.fontMetrics().horizontalAdvance(platform::localizedString(mark)));
    // The cell's text margins on both sides, and a pixel of the grid.
    return widest + 2 * DataTableView::cellTextMargin(table) + 1;
}

QString OrganizerTableView::getOnPhoneTypeStr(const Elem& elem) const
{
    if (!elem)
        return {};
    // The order of the tests decides which mark wins: a deleted item shows as deleted even if it
    // was changed too. An outdated item of a sync engine list stays blank, and so does an item not
    // yet on the phone, changed or not.
    if (elem->isDeleted())
        return platform::localizedString(kElemMarkerDelete);
    if (syncElemsList() && syncElemsList()->isSyncEngineList() && syncElemsList()->isElemOutDated(elem))
        return QStringLiteral("");
    if (elem->isChanged() && elem->isOnDevice())
        return platform::localizedString(kElemMarkerChanged);
    if (!elem->isOnDevice())
        return QStringLiteral("");
    return platform::localizedString(kElemMarkerOnDevice);
}

std::optional<QColor> OrganizerTableView::getOnPhoneTypeBackColor(const Elem& elem) const
{
    if (!elem)
        return std::nullopt;
    // Deleted rows come first and turn light red (255, 222, 222), whatever else is true of the
    // item.
    if (elem->isDeleted())
        return markColor(255, kMarkTone, kMarkTone);
    // When the sync direction refuses deletes, all remaining rows turn light yellow, which hides
    // the blue of changed items and the green of new ones.
    if (deleteRefusedBySyncDirection())
        return markColor(255, 255, kMarkTone);
    // Unlike the text in getOnPhoneTypeStr, this does not ask whether the list is a sync engine
    // list, so a row can be yellow and still carry a mark.
    if (syncElemsList() && syncElemsList()->isElemOutDated(elem))
        return markColor(255, 255, kMarkTone);
    if (elem->isChanged() && elem->isOnDevice())
        return markColor(kMarkTone, kMarkTone, 255);
    if (!elem->isOnDevice())
        return markColor(kMarkTone, 255, kMarkTone);
    return std::nullopt;
}

int OrganizerTableView::numberOfRowsInTableView(DataTableView& table)
{
    // Asking for the row count also takes the search matches anew, so the rows the table reads
    // next come from the same set as the count.
    return &table == itemsView_.data() ? refreshShownElems() : 0;
}

QVariant OrganizerTableView::objectValueForTableColumn(DataTableView& table, const QString& column, int row)
{
    (void)table, (void)column, (void)row;
    return {};
}

QVariant OrganizerTableView::willDisplayCell(DataTableView& table, const QString& column, int row, int role)
{
    (void)column;
    // Selected rows get no colour of their own, so that the selection remains visible.
    if (role != Qt::BackgroundRole || &table != itemsView_.data() || table.isRowSelected(row))
        return {};
    const std::optional<QColor> color = getOnPhoneTypeBackColor(elemAtRow(row));
    return color ? QVariant(QBrush(*color)) : QVariant();
}

void OrganizerTableView::didClickTableColumn(DataTableView& table, const QString& column)
{
    if (&table != itemsView_.data())
        return;
    std::vector<Elem> saved;
    // A new column starts descending, and a further click on it flips the direction: A, A, B gives
    // descending, ascending, descending. A column restored from the user defaults counts as the
    // last one, so the first click on it already flips.
    if (column != lastColumn_) {
        sortDescending_ = true;
        itemsView_->clearIndicatorImage();
        lastColumn_ = column;
        itemsView_->setHighlightedTableColumn(itemsView_->columnWithIdentifier(column));
        // The selection is taken as items before the list is sorted, since row numbers mean
        // something else afterwards.
        saved = getSelectionElemsArray();
        if (syncElemsList())
            syncElemsList()->sortBy(sortCodeForColumnSelector(column), sortDescending_);
    } else {
        sortDescending_ = !sortDescending_;
        saved = getSelectionElemsArray();
        // Reversing is enough only because the list is already sorted by this column; code that
        // reorders it in between must sort it again.
        if (syncElemsList())
            syncElemsList()->reverse();
    }
    finishColumnClick(saved);
}

void OrganizerTableView::finishColumnClick(const std::vector<Elem>& savedSelection)
{
    // The shown items are taken anew before the selection is restored, so that the saved items are
    // matched to rows of the new order.
    searchContentChanged();
    setSelectionElemsArray(savedSelection);
    applySortIndicator();
    if (itemsView_)
        itemsView_->reloadData();
}

QMimeData* OrganizerTableView::writeRowsWithIndexes(DataTableView& table, const QList<int>& rows)
{
    if (&table != itemsView_.data())
        return nullptr;
    QMimeData* data = mimeDataForDraggedRows(rows);
    // Without data there is no drag, and the items remembered from an earlier one are left as they
    // are.
    if (data) {
        // The items, not their rows: the list may be merged, searched or
        // sorted while the drag runs.
        indexSetForDrag_.clear();
        for (int row : rows) {
            if (const Elem elem = elemAtRow(row))
                indexSetForDrag_.push_back(elem);
        }
    }
    return data;
}

QList<int> OrganizerTableView::indexSetForDrag() const
{
    QList<int> rows;
    for (const Elem& elem : indexSetForDrag_) {
        const int row = rowOfElem(elem);
        // Dragged items that have left the list or are hidden by a search have row -1 and are
        // skipped, so the result can be shorter than the drag.
        if (row >= 0)
            rows.append(row);
    }
    // The items are kept in drag order, which need not be row order any more. Rows 2 and 5 of a
    // ten-row list become 7 and 4 after a reverse, and are returned as 4, 7.
    std::sort(rows.begin(), rows.end());
    return rows;
}

int OrganizerTableView::organizerStatus() const
{
    auto* manager = dynamic_cast<DZDataManager*>(dataManager());
    // A missing data manager, or one of another class, gives status 0, for which no mark is drawn.
    return manager ? manager->statusOfOrganizerType(property_) : 0;
}

void OrganizerTableView::drawSlaveWithFrame(QPainter& painter, const QRect& frame, QWidget* view,
                                            const QVariant& context)
{
    (void)view, (void)context;
    // Status 1 draws the out-of-date mark and 2 the preview mark; other values leave the row
    // plain.
    switch (organizerStatus()) {
    case 1:
        drawOutOfDateMarkInList(painter, QRectF(frame), frame.height());
        break;
    case 2:
        drawPreviewMarkInList(painter, QRectF(frame), frame.height());
        break;
    default:
        break;
    }
}

bool OrganizerTableView::doSlaveTrackingslaveContext(const QVariant& context)
{
    (void)context;
    // Only the out-of-date mark reacts to the mouse, because the text shown by enterSlaveTracking
    // is about updating.
    return organizerStatus() == 1;
}

QRect OrganizerTableView::getSlaveWithFrame(const QRect& rowFrame, SelectToolViewList& list, const QVariant& context)
{
    (void)list, (void)context;
    // The square sits at the right edge, 2 pixels above the bottom of the row. A row at (0, 40) of
    // 200 by 24 gives x = 200 - 18 = 182 and y = 40 + 24 - 20 = 44, ending at 62 of 64.
    return QRect(rowFrame.x() + rowFrame.width() - kSlaveSize, rowFrame.y() + rowFrame.height() - kSlaveBottom,
                 kSlaveSize, kSlaveSize);
}

void OrganizerTableView::enterSlaveTracking(const QRect& rowFrame, SelectToolViewList& list, const QVariant& context)
{
    (void)context;
    if (!organizerView_)
        return;
    // The row frame is in viewport coordinates, while the info is placed relative to the window. A
    // row whose corner maps to (10, 100) puts it at (14, 136), a little to the right and below the
    // corner.
    const QPoint origin = list.viewport()->mapTo(list.window(), rowFrame.topLeft());
    organizerView_->displayUpdateInfo(QPoint(origin.x() + 4, origin.y() + 36),
                                      platform::localizedString(kShouldUpdateInfoKey));
}

void OrganizerTableView::leaveSlaveTracking(SelectToolViewList& list, const QVariant& context)
{
    (void)list, (void)context;
    if (organizerView_)
        organizerView_->hideUpdateInfo();
}
