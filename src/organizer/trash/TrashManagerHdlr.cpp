/*
 * Connects the trash window's widgets to the store and drives what the user does there. Store
 * changes arrive as notifications that end in notifyTrashListHasChanged, which reloads the model,
 * puts the selection back and refreshes count, detail and buttons; a selection change redraws the
 * detail by itself. Deleting, emptying and restoring each go through a sheet, one at a time, and
 * the work is done in the sheet's callback. The table is not touched by these actions: they change
 * the store, and its notification brings the window up to date. Showing and hiding run through one
 * timer whose direction is _fadingIn.
 */
#include "organizer/trash/TrashManagerHdlr.h"

#include "device/DeviceList.h"
#include "device/PhoneIconFromiSyncSearcher.h"
#include "organizer/OrganizerHost.h"
#include "organizer/tables/DataTableView.h"
#include "organizer/trash/TrashKeys.h"
#include "organizer/trash/TrashManager.h"
#include "organizer/trash/TrashSheet.h"
#include "organizer/trash/TrashTableModel.h"
#include "platform/Localization.h"
#include "platform/NotificationCenter.h"
#include "platform/gui/Animation.h"
#include "platform/gui/Images.h"
#include "platform/gui/Interface.h"
#include "syncmodel/QVVCalendarElem.h"
#include "syncmodel/QVVCardElem.h"
#include "widgets/BetterSplitView.h"
#include "widgets/NSScaledImageButton.h"
#include "widgets/WindowCloseKeys.h"

#include <QComboBox>
#include <QEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QStackedWidget>
#include <QTableView>
#include <QSet>
#include <QTableWidget>

namespace {

// Set by the constructor while it is null and cleared by the destructor of the handler it points
// to, so a handler made later does not replace the first.
TrashManagerHdlr* gSharedTrashHdlr = nullptr;
constexpr const char* kDeviceConnectionChanged = "NotifyMobileDeviceConnectionChanged";
constexpr int kRestoreTag = 1;

QString trashText(const char* key)
{
    return platform::localizedString(QLatin1String(key));
}

// Falls back to the program's own phone icon both when there is no path for the model and when the
// file at that path does not load. The aspect ratio is kept, so a 40 x 80 picture with side 20
// becomes 10 x 20. A null image is returned as it is, since there is nothing to scale.
QImage phonePicture(const QVariantMap& entry, int side)
{
    QImage image;
    const QString path = getPhoneIconForModel(entry.value(QLatin1String(trashkeys::kSettingIdentifier)).toString());
    if (!path.isEmpty())
        image = QImage(path);
    if (image.isNull())
        image = platform::gui::image(QStringLiteral("program"), QStringLiteral("PhoneIcon"));
    return image.isNull() ? image : image.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

} // namespace

// The new object is not stored here because its constructor puts it into gSharedTrashHdlr. The
// answer is already true while the window has only begun to fade in, as isOpen asks for visibility
// and not for opacity.
bool TrashManagerHdlr::openTrashManagerHdlr()
{
    if (!gSharedTrashHdlr)
        new TrashManagerHdlr(TrashManager::sharedTrashManager());
    gSharedTrashHdlr->doOpen();
    return isTrashManagerHdlrOpen();
}

TrashManagerHdlr* TrashManagerHdlr::sharedTrashManagerHdlr()
{
    return gSharedTrashHdlr;
}

bool TrashManagerHdlr::isTrashManagerHdlrOpen()
{
    return gSharedTrashHdlr && gSharedTrashHdlr->isOpen();
}

TrashManagerHdlr::TrashManagerHdlr(TrashManager& store, QObject* parent)
    : QObject(parent)
    , _store(store)
    , _fadeTimer([this] { fadeTick(); })
{
    if (!gSharedTrashHdlr)
        gSharedTrashHdlr = this;
    _window = platform::gui::loadInterface(QLatin1String(platform::gui::kProgramBundle),
                                           QStringLiteral("TrashManagerHdlr"));
    // The window must outlive a close: doOpen shows the same one again, and the widget pointers
    // fetched below stay in use.
    _window->setAttribute(Qt::WA_DeleteOnClose, false);
    _window->installEventFilter(this);
    windowclosekeys::install(_window, [this] { fadeOut(); });
    _table = platform::gui::outlet<QTableView>(_window, QStringLiteral("itemsTable"));
    _countField = platform::gui::outlet<QLabel>(_window, QStringLiteral("countField"));
    _tabs = platform::gui::outlet<QStackedWidget>(_window, QStringLiteral("detailTabs"));
    _contactDetail = platform::gui::outlet<QTableWidget>(_window, QStringLiteral("contactDetailTable"));
    _eventDetail = platform::gui::outlet<QTableWidget>(_window, QStringLiteral("eventDetailTable"));
    _emptyButton = platform::gui::outlet<NSScaledImageButton>(_window, QStringLiteral("emptyTrashButton"));
    _restoreButton = platform::gui::outlet<NSScaledImageButton>(_window, QStringLiteral("restoreButton"));
    // An outlet may be null when the form lacks the widget, so this and the uses below test each
    // pointer first.
    for (NSScaledImageButton* button : {_emptyButton, _restoreButton}) {
        if (button)
            button->setTarget(this);
    }
    // The panes start at 460 and 280, and extra width is shared 3 to 2. As the delegate, this
    // object also limits how far the divider moves (see constrainMinCoordinate).
    if (auto* split = platform::gui::outlet<BetterSplitView>(_window, QStringLiteral("splitView"))) {
        split->setDelegate(this);
        split->setStretchFactor(0, 3);
        split->setStretchFactor(1, 2);
        split->setSizes({460, 280});
    }
    for (QTableWidget* detail : {_contactDetail, _eventDetail}) {
        if (!detail)
            continue;
        detail->setColumnCount(2);
        detail->setHorizontalHeaderLabels({tr("Field"), tr("Content")});
        detail->horizontalHeader()->setStretchLastSection(true);
        detail->verticalHeader()->hide();
        detail->setEditTriggers(QAbstractItemView::NoEditTriggers);
    }
    // Made even when the form has no table, because notifyTrashListHasChanged reloads the model
    // without testing for one. It is a child of this object and goes with it.
    _model = new TrashTableModel(_store, this);
    if (_table) {
        // Has to come before the connections below: setting a model gives the view a new selection
        // model, and signals connected to an earlier one would not arrive.
        _table->setModel(_model);
        DataTableView::scrollSidewaysOnlyWithRows(*_table);
        _table->setSelectionBehavior(QAbstractItemView::SelectRows);
        _table->setSelectionMode(QAbstractItemView::ExtendedSelection);
        // Turning sorting on sorts at once by whatever column the header has marked, so the order
        // by date is set after it.
        _table->setSortingEnabled(true);
        _table->sortByColumn(TrashTableModel::Date, Qt::AscendingOrder);
        // Rows can be dragged out, but the table takes no drops. With copy as the default action a
        // drag does not ask for the rows to be removed from the model.
        _table->setDragEnabled(true);
        _table->setDragDropMode(QAbstractItemView::DragOnly);
        _table->setDefaultDropAction(Qt::CopyAction);
        _table->setIconSize(QSize(TrashTableModel::kIconSide, TrashTableModel::kIconSide));
        _table->verticalHeader()->setDefaultSectionSize(TrashTableModel::kIconSide + 4);
        _table->verticalHeader()->hide();
        _table->horizontalHeader()->setStretchLastSection(true);
        _table->setColumnWidth(TrashTableModel::Title, 200);
        _table->setColumnWidth(TrashTableModel::Type, 48);
        _table->setColumnWidth(TrashTableModel::Date, 130);
        // Lets eventFilter see Delete, Return and Escape before the table handles them itself.
        _table->installEventFilter(this);
        // With several rows selected the detail shows the topmost, since selectedElems sorts by
        // row. The buttons follow because Restore depends on the selection.
        connect(_table->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
            const QList<TrashElemPtr> selected = selectedElems();
            displayItem(selected.isEmpty() ? nullptr : selected.first());
            validateButtons();
        });
        // The row the table marks as current (as focus gives it one) is the
        // one the details show, never "nothing selected" beside it.
        connect(_table->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { selectCurrentRow(); });
    }
    // Both observers capture this object, so the destructor has to remove them. A phone coming or
    // going changes only what Restore may do, hence the lighter reaction to the second one.
    auto& center = platform::NotificationCenter::defaultCenter();
    center.addObserver(this, QLatin1String(trashkeys::kTrashListHasChanged), nullptr,
                       [this](const platform::Notification&) { notifyTrashListHasChanged(); });
    center.addObserver(this, QLatin1String(kDeviceConnectionChanged), nullptr,
                       [this](const platform::Notification&) { validateButtons(); });
    // The store may hold entries already, so the first state is fetched here and not left to the
    // next notification.
    notifyTrashListHasChanged();
}

// The observers go first so that no notification reaches a handler being torn down. The window has
// no owner here and is deleted by hand, while the model, a child of this object, still exists. If
// the window is gone already, the QPointer gives null and the delete does nothing.
TrashManagerHdlr::~TrashManagerHdlr()
{
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    if (gSharedTrashHdlr == this)
        gSharedTrashHdlr = nullptr;
    delete _window.data();
}

QComboBox* TrashManagerHdlr::phonePopup() const
{
    return _restoreSheet ? _restoreSheet->popup() : nullptr;
}

// Stays true during a fade out, until fadeTick hides the window.
bool TrashManagerHdlr::isOpen() const
{
    return _window && _window->isVisible();
}

// A fade in starts when the window is hidden or on its way out; a window that is settled or
// already fading in is only brought to the front.
void TrashManagerHdlr::doOpen()
{
    if (!_window)
        return;
    if (!_window->isVisible() || (_fadeTimer.isActive() && !_fadingIn)) {
        // A hidden window starts fully transparent, or it would flash before the first step. One
        // caught fading out at, say, 0.6 keeps that opacity and climbs from there.
        if (!_window->isVisible())
            _window->setWindowOpacity(0.0);
        _window->show();
        _window->raise();
        _window->activateWindow();
        _fadingIn = true;
        ++_fadeIns;
        _fadeTimer.start(kFadeStep, true);
    } else {
        _window->raise();
        _window->activateWindow();
    }
    notifyTrashListHasChanged();
}

// Only turns the direction and starts the timer; the hiding is done by fadeTick. A fade in still
// running is reversed from the opacity it has reached.
void TrashManagerHdlr::fadeOut()
{
    if (!_window || !_window->isVisible())
        return;
    _fadingIn = false;
    _fadeTimer.start(kFadeStep, true);
}

// One timer step. At 0.04 s a step, fading in by 0.1 takes about 0.4 s and fading out by 0.2 about
// half of that. The timer runs until one of the end branches stops it.
void TrashManagerHdlr::fadeTick()
{
    if (!_window) {
        _fadeTimer.stop();
        return;
    }
    const qreal alpha = _window->windowOpacity();
    if (_fadingIn) {
        // Tests the sum before setting it, so that the last step lands on exactly 1.0: from 0.95
        // the sum would be 1.05.
        if (alpha + kFadeInPerStep >= 1.0) {
            _window->setWindowOpacity(1.0);
            _fadeTimer.stop();
        } else {
            _window->setWindowOpacity(alpha + kFadeInPerStep);
        }
    } else if (alpha > 0.0) {
        // Clamped at zero: from 0.1 the result is 0.0, not -0.1. The window is hidden on the step
        // after that, when the opacity is found to be zero.
        _window->setWindowOpacity(std::max(0.0, alpha - kFadeOutPerStep));
    } else {
        _fadeTimer.stop();
        _window->hide();
    }
}

QList<TrashElemPtr> TrashManagerHdlr::selectedElems() const
{
    QList<TrashElemPtr> elems;
    if (!_table || !_table->selectionModel())
        return elems;
    // Counts only rows selected across all columns, in no promised order. Rows 5 and 2 are
    // therefore sorted to 2 and 5, and a row for which the model has no entry is left out.
    QModelIndexList rows = _table->selectionModel()->selectedRows();
    std::sort(rows.begin(), rows.end(), [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    for (const QModelIndex& row : rows) {
        if (TrashElemPtr elem = _model->elemAt(row.row()))
            elems.append(elem);
    }
    return elems;
}

// Looks for any listed phone with a name and does not compare it with the current one; the match
// by serial number is made in restoreItems.
bool TrashManagerHdlr::doesRestoreDeviceExist() const
{
    OrganizerHost* host = OrganizerHost::shared();
    if (!host || !host->currentPhoneEntry())
        return false;
    DeviceList& list = DeviceList::sharedDeviceList();
    for (int index = 0; index < list.count(); ++index) {
        const DeviceList::Entry entry = list.deviceEntry(index);
        if (entry && !entry->value(QLatin1String(trashkeys::kSettingDeviceName)).toString().isEmpty())
            return true;
    }
    return false;
}

// Leaves an existing selection alone. The Rows flag widens the current cell to its whole row,
// which selectedElems needs to count it, and the selection change then fills the detail.
void TrashManagerHdlr::selectCurrentRow()
{
    QItemSelectionModel* selection = _table ? _table->selectionModel() : nullptr;
    if (!selection || selection->hasSelection() || !selection->currentIndex().isValid())
        return;
    selection->select(selection->currentIndex(), QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

// Remembers the selected entries by address before the reload, because row numbers may shift: with
// row 2 selected and row 0 deleted, the entry is found again at row 1. The addresses are only
// compared, so an entry that has since gone does no harm.
void TrashManagerHdlr::notifyTrashListHasChanged()
{
    // The items selected before stay selected where they still are.
    QSet<const TrashElem*> selected;
    for (const TrashElemPtr& elem : selectedElems())
        selected.insert(elem.get());
    _model->reload();
    if (_table && _table->selectionModel() && !selected.isEmpty()) {
        // Each range spans the first to the last column, as a partly selected row would not be
        // reported by selectedRows. All ranges are applied in one call, so the detail is redrawn
        // once and not for each row.
        QItemSelection again;
        for (int row = 0; row < _store.count(); ++row)
            if (selected.contains(_model->elemAt(row).get()))
                again.select(_model->index(row, 0), _model->index(row, TrashTableModel::ColumnCount - 1));
        _table->selectionModel()->select(again, QItemSelectionModel::Select);
    }
    selectCurrentRow();
    // Only exactly one entry uses the singular text; zero takes the plural one, with "%d" replaced
    // as plain text by "0".
    const int count = _store.count();
    if (_countField) {
        _countField->setText(
            count == 1 ? trashText(trashkeys::kTrashOneObject)
                       : trashText(trashkeys::kTrashManyObjects).replace(QStringLiteral("%d"), QString::number(count)));
    }
    // An empty trash shows the empty page. With entries but no selection, displayItem also clears
    // the field arrays; with a selection, the detail is left to the selectionChanged handler.
    if (count == 0)
        showTab(QStringLiteral("Empty"));
    else if (selectedElems().isEmpty())
        displayItem(nullptr);
    validateButtons();
}

void TrashManagerHdlr::validateButtons()
{
    ValidateScaledImageButtons(this);
}

// Empty Trash needs an entry in the store, Restore needs both a selection and a phone to take it.
// A button that is neither gets false. The Return key relies on this too, as it looks at whether
// Restore is enabled.
bool TrashManagerHdlr::validateScaledImageButton(NSScaledImageButton& button)
{
    if (&button == _emptyButton)
        return _store.count() > 0;
    if (&button == _restoreButton)
        return !selectedElems().isEmpty() && doesRestoreDeviceExist();
    return false;
}

std::optional<qreal> TrashManagerHdlr::constrainMinCoordinate(BetterSplitView&, qreal, int)
{
    return kMinSplit;
}

// The first divider may go to 80 % of the view's width: 592 in a view 740 wide. For an index above
// 1 the proposed position stands.
std::optional<qreal> TrashManagerHdlr::constrainMaxCoordinate(BetterSplitView& view, qreal proposed, int index)
{
    if (index > 1)
        return proposed;
    return view.width() * kMaxSplitFraction;
}

void TrashManagerHdlr::showTab(const QString& name)
{
    if (!_tabs)
        return;
    // Pages are found by object name among the direct children only, so a widget of that name
    // inside a page cannot match. An unknown name leaves the current page showing.
    if (QWidget* page = _tabs->findChild<QWidget*>(name, Qt::FindDirectChildrenOnly))
        _tabs->setCurrentWidget(page);
}

void TrashManagerHdlr::fillDetailTable(QTableWidget* table, const QStringList& fields, const QStringList& contents)
{
    if (!table)
        return;
    table->setRowCount(int(fields.size()));
    for (int row = 0; row < fields.size(); ++row) {
        table->setItem(row, 0, new QTableWidgetItem(fields.at(row)));
        // value() gives an empty string past the end, so with 5 fields and 3 contents the last two
        // rows just have an empty second column. The table owns the items and deletes those it
        // replaces.
        table->setItem(row, 1, new QTableWidgetItem(contents.value(row)));
    }
    table->resizeColumnToContents(0);
}

// Both the entry's type number and the real class of its item have to agree (0 with a contact, 1
// with a calendar item). A null entry, another type or a mismatch ends on the empty page with the
// field arrays cleared.
void TrashManagerHdlr::displayItem(const TrashElemPtr& elem)
{
    _fieldArray.clear();
    _contentArray.clear();
    const int type = elem ? elem->getType() : -1;
    auto* contact = elem && type == 0 ? dynamic_cast<QVVCardElem*>(elem->syncElem().get()) : nullptr;
    auto* event = elem && type == 1 ? dynamic_cast<QVVCalendarElem*>(elem->syncElem().get()) : nullptr;
    if (contact) {
        showTab(QStringLiteral("Contacts"));
        if (const auto details = elem->getFieldsAndContents()) {
            _fieldArray = details->fields;
            _contentArray = details->contents;
        }
        // The company goes on a line of its own unless the name contains it already. The carriage
        // return used as separator is turned into a line feed for the label.
        QString name = contact->fullNameLastFirst().trimmed();
        const QString company = contact->company();
        if (!company.isEmpty() && !name.contains(company))
            name += QLatin1Char('\r') + company;
        if (auto* label = _window->findChild<QLabel*>(QStringLiteral("contactName")))
            label->setText(QString(name).replace(QLatin1Char('\r'), QLatin1Char('\n')));
        if (auto* label = _window->findChild<QLabel*>(QStringLiteral("contactImage"))) {
            QImage picture = contact->imageWithSize(QSize(kDetailImageSide, kDetailImageSide));
            if (picture.isNull())
                picture = platform::gui::image(QStringLiteral("program"), QLatin1String(trashkeys::kImageEmptyPict))
                              .scaled(kDetailImageSide, kDetailImageSide, Qt::KeepAspectRatio,
                                      Qt::SmoothTransformation);
            label->setPixmap(QPixmap::fromImage(picture));
        }
        if (auto* label = _window->findChild<QLabel*>(QStringLiteral("contactTitle")))
            label->setText(contact->getJobTitle());
        if (auto* label = _window->findChild<QLabel*>(QStringLiteral("contactDepartment")))
            label->setText(contact->getDepartment());
        fillDetailTable(_contactDetail, _fieldArray, _contentArray);
    } else if (event) {
        showTab(QStringLiteral("Events"));
        if (const auto details = elem->getFieldsAndContents()) {
            _fieldArray = details->fields;
            _contentArray = details->contents;
        }
        const QString description = event->descriptionString();
        if (auto* label = _window->findChild<QLabel*>(QStringLiteral("eventDescription")))
            label->setText(description.isEmpty() ? QStringLiteral("--") : description);
        // The to-do test comes first, so a to-do shows its due date even if it is also marked
        // all-day. All-day events show only the date, the others their start and end.
        const QString date = event->isToDo() ? event->dueString()
            : event->isEventAllday()         ? event->dateString()
                                             : event->fromToString();
        if (auto* label = _window->findChild<QLabel*>(QStringLiteral("eventDate")))
            label->setText(date);
        if (auto* label = _window->findChild<QLabel*>(QStringLiteral("eventLocation")))
            label->setText(event->locationString());
        fillDetailTable(_eventDetail, _fieldArray, _contentArray);
    } else {
        showTab(QStringLiteral("Empty"));
    }
}

// Beeps even when a sheet is already up and no new one opens. The callback clears _alert before it
// acts, so another sheet can open without waiting for this one to be deleted. Code 1 is the Delete
// button; any other code changes nothing.
void TrashManagerHdlr::emptyTrash()
{
    platform::gui::beep();
    if (_alert || _restoreSheet)
        return;
    _alert = new TrashSheet(_window, trashText(trashkeys::kTrashEmptyTitle),
                            trashText(trashkeys::kTrashOrganizerEmptyMsg), trashText(trashkeys::kDelete),
                            trashText(trashkeys::kCancel), false, [this](int code) {
                                _alert.clear();
                                if (code == 1)
                                    _store.emptyTrash();
                            });
    _alert->setObjectName(QStringLiteral("emptyTrashSheet"));
}

void TrashManagerHdlr::askToDeleteSelected()
{
    // Checked before the beep, so the Delete key stays silent with nothing selected or a sheet
    // showing.
    const QList<TrashElemPtr> selected = selectedElems();
    if (selected.isEmpty() || _alert || _restoreSheet)
        return;
    platform::gui::beep();
    // The callback holds its own copy of the list: what is deleted is what was selected when the
    // question was asked, even if the selection changes meanwhile.
    _alert = new TrashSheet(_window, trashText(trashkeys::kTrashDeleteSelectedTitle),
                            trashText(trashkeys::kTrashDeleteSelectedMsg), trashText(trashkeys::kDelete),
                            trashText(trashkeys::kCancel), false, [this, selected](int code) {
                                _alert.clear();
                                if (code == 1)
                                    _store.deleteElemsFromList(selected);
                            });
    _alert->setObjectName(QStringLiteral("deleteSelectedSheet"));
}

void TrashManagerHdlr::restoreItems()
{
    platform::gui::beep();
    if (_alert || _restoreSheet)
        return;
    // Kept for endAskForRestore, so the answer applies to the entries chosen now. It also keeps
    // them alive while the sheet shows.
    _restoring = selectedElems();
    if (_restoring.isEmpty())
        return;
    _restoreSheet = new TrashSheet(_window, trashText(trashkeys::kTrashRestoreTitle),
                                   trashText(trashkeys::kTrashRestoreMsg), trashText(trashkeys::kRestore),
                                   trashText(trashkeys::kCancel), true, [this](int code) { endAskForRestore(code); });
    _restoreSheet->setObjectName(QStringLiteral("restoreSheet"));
    QComboBox* popup = _restoreSheet->popup();
    popup->setIconSize(QSize(kPopupIconSide, kPopupIconSide));
    OrganizerHost* host = OrganizerHost::shared();
    const auto current = host ? host->currentPhoneEntry() : std::nullopt;
    // Without a host or a current phone the serial number stays empty, and the loop below then
    // adds nothing to the popup.
    const QString serial = current ? current->value(QLatin1String(trashkeys::kSettingSerialNo)).toString() : QString();
    DeviceList& list = DeviceList::sharedDeviceList();
    for (int index = 0; index < list.count(); ++index) {
        const DeviceList::Entry entry = list.deviceEntry(index);
        if (!entry)
            continue;
        const QString name = entry->value(QLatin1String(trashkeys::kSettingDeviceName)).toString();
        const QString entrySerial = entry->value(QLatin1String(trashkeys::kSettingSerialNo)).toString();
        // Offers only the current phone, found in the list by serial number. Two empty serial
        // numbers must not count as a match, hence the separate test.
        if (name.isEmpty() || serial.isEmpty() || entrySerial != serial)
            continue;
        popup->addItem(QPixmap::fromImage(phonePicture(*entry, kPopupIconSide)), name, entrySerial);
        popup->setCurrentIndex(popup->count() - 1);
    }
}

void TrashManagerHdlr::endAskForRestore(int tag)
{
    // Takes the entries out of the member first. Should ending the sheet below lead back into this
    // method, that inner call finds no entries and no sheet and returns without restoring twice.
    const QList<TrashElemPtr> elems = std::move(_restoring);
    _restoring.clear();
    if (TrashSheet* sheet = _restoreSheet) {
        _restoreSheet.clear();
        sheet->end(tag); // ends here when the call did not come from the sheet
    }
    if (tag != kRestoreTag || elems.isEmpty())
        return;
    OrganizerHost* host = OrganizerHost::shared();
    // The host works on plain pointers; elems holds the entries alive until the end of the method.
    QList<TrashedItem*> items;
    for (const TrashElemPtr& elem : elems)
        items.append(elem.get());
    const std::optional<QList<TrashedItem*>> taken = host ? host->restoreToCurrentPhone(items) : std::nullopt;
    // Only what the phone's lists took leaves the trash.
    QList<TrashElemPtr> restored;
    for (const TrashElemPtr& elem : elems) {
        if (taken && taken->contains(elem.get()))
            restored.append(elem);
    }
    // Tells the user that something stayed behind: of 5 entries with 3 taken, 3 leave the trash, 2
    // remain and it beeps. Without a host nothing is taken, so everything remains.
    if (restored.size() != elems.size())
        platform::gui::beep();
    if (!restored.isEmpty())
        _store.deleteElemsFromList(restored);
}

// Watches both the window and its table. Returning true ends the handling, so a key dealt with at
// the table does not travel on to the window and act a second time.
bool TrashManagerHdlr::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == _window) {
        // The close is refused and turned into a fade out, which hides the window at its end.
        if (event->type() == QEvent::Close) {
            event->ignore();
            fadeOut();
            return true;
        }
        // What Restore depends on may have changed while another window was in front. The event
        // itself is passed on.
        if (event->type() == QEvent::WindowActivate)
            validateButtons();
    }
    if (event->type() == QEvent::KeyPress && (watched == _window || watched == _table)) {
        auto* key = static_cast<QKeyEvent*>(event);
        switch (key->key()) {
        case Qt::Key_Delete:
        case Qt::Key_Backspace:
            askToDeleteSelected();
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // The key skips the button, so its enabled state is asked here to hold the key to the
            // same conditions as a click.
            if (_restoreButton && _restoreButton->isEnabled())
                restoreItems();
            else
                platform::gui::beep();
            return true;
        case Qt::Key_Escape:
            fadeOut();
            return true;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}
