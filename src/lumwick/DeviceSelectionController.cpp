/*
 * Keeps the list of device experts in step with a table and turns the selected row into the phone
 * that the wizard goes on with. A table row and its expert share one index into m_rows, so a
 * change to the list is followed by reload(), which rebuilds the table and puts the selection
 * back. Selection changes run through validateButtons() to canUseSelectedDevice(), which also
 * hands the expert to the host. startProcessing() fills the list with USB experts, then paired
 * Bluetooth ones; stopProcessing() hands over the choice before it empties the list.
 */
#include "lumwick/DeviceSelectionController.h"

#include "lumwick/BluetoothDeviceExpert.h"
#include "lumwick/BluetoothExpertScheduler.h"
#include "lumwick/LumwickLog.h"
#include "lumwick/QVUSBExpert.h"
#include "platform/Localization.h"
#include "platform/bluetooth/BluetoothStack.h"

#include <QEvent>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QVBoxLayout>

namespace {

// Refuses to select rows whose expert is not ready.
class ReadyRowsSelection : public QItemSelectionModel {
public:
    // The base constructor makes the table's model the parent of this object, so the model owns
    // it.
    ReadyRowsSelection(QAbstractItemModel* model, const DeviceSelectionController* pane)
        : QItemSelectionModel(model)
        , m_pane(pane)
    {
    }
    // A refused command is dropped whole: with ClearAndSelect the earlier selection stays.
    // Commands without the Select bit, such as a plain clear, pass unchecked.
    void select(const QModelIndex& index, SelectionFlags command) override
    {
        if (index.isValid() && (command & Select) && !m_pane->shouldSelectRow(index.row()))
            return;
        QItemSelectionModel::select(index, command);
    }
    // One row that is not ready refuses the whole range: if only row 1 of rows 0 to 2 is not
    // ready, selecting all three changes nothing.
    void select(const QItemSelection& selection, SelectionFlags command) override
    {
        if (command & Select) {
            for (const QModelIndex& index : selection.indexes()) {
                if (!m_pane->shouldSelectRow(index.row()))
                    return;
            }
        }
        QItemSelectionModel::select(selection, command);
    }

private:
    const DeviceSelectionController* m_pane;
};

// Return and Enter on the table act as a double click.
class ReturnKey : public QObject {
public:
    explicit ReturnKey(DeviceSelectionController* pane) : m_pane(pane) { }
    // Returning true consumes the key, so the table does not handle it as well.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                m_pane->doubleAction();
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    DeviceSelectionController* m_pane;
};

// Gives the expert's own row widget; for other kinds of expert viewForRow() gets null and makes an
// empty holder.
QWidget* rowOf(const DeviceExpert& expert)
{
    if (auto* usb = dynamic_cast<const QVUSBExpert*>(&expert))
        return usb->view();
    if (auto* bluetooth = dynamic_cast<const BluetoothDeviceExpert*>(&expert))
        return bluetooth->view();
    return nullptr;
}

} // namespace

DeviceSelectionController::DeviceSelectionController() = default;

// The scheduler is shared, so it is stopped and emptied only while it still points to this pane;
// another pane may have taken it over.
DeviceSelectionController::~DeviceSelectionController()
{
    BluetoothExpertScheduler& scheduler = BluetoothExpertScheduler::sharedScheduler();
    if (scheduler.deviceSelectionController() == this) {
        scheduler.stopOperation();
        scheduler.setDeviceSelectionController(nullptr);
        scheduler.setMainController(nullptr);
        // The experts know this pane as their controller: they go with it.
        scheduler.releaseExperts();
    }
    for (const auto& expert : std::as_const(m_rows)) {
        if (auto* usb = dynamic_cast<QVUSBExpert*>(expert.get()))
            usb->stopRecognition();
    }
}

// May be called repeatedly: it does nothing before the pane's view exists or once the table is
// found.
void DeviceSelectionController::ensureTable()
{
    if (m_table || !wizardPaneView())
        return;
    m_table = paneOutlet<QTableView>(QStringLiteral("subviewTableView"));
    if (!m_table)
        return;
    m_tableViewController = new DynHeightSubviewTableViewController(m_table);
    m_tableViewController->setDelegate(this);
    // Must follow the table controller, because the selection is built on the model the table has
    // now, and precede the connection below, which asks the table for its selection model. A later
    // setModel() on the table would replace this selection and lose the readiness check.
    m_table->setSelectionModel(new ReadyRowsSelection(m_table->model(), this));
    QObject::connect(m_table->selectionModel(), &QItemSelectionModel::selectionChanged, m_table,
                     [this] { tableViewSelectionDidChange(); });
    QObject::connect(m_table, &QAbstractItemView::doubleClicked, m_table, [this] { doubleAction(); });
    m_events = std::make_unique<ReturnKey>(this);
    m_table->installEventFilter(m_events.get());
}

void DeviceSelectionController::prepareForDisplay()
{
    ensureTable();
    setPreviousButtonEnabled(true);
    // Next stays off until validateButtons() finds a usable phone.
    setNextButtonEnabled(false);
}

// Rows are added before their experts start recognition, so that an expert has its row when
// results arrive.
void DeviceSelectionController::startProcessing()
{
    ensureTable();
    m_selectionStopped = false;
    m_rows.clear();
    reload();
    if (m_doScanUSB || m_doScanSerialUSB) {
        const QList<std::shared_ptr<QVUSBExpert>> usb = QVUSBExpert::getDevices(m_table, this, m_doScanUSB,
                                                                                m_doScanSerialUSB);
        addRows(QList<std::shared_ptr<DeviceExpert>>(usb.begin(), usb.end()));
        // The local list shares ownership, so the experts outlive this loop even if
        // stopProcessing() clears m_rows during it.
        for (const auto& expert : usb) {
            // Asking a phone over its tty turns the event loop: the pane may
            // be left meanwhile, and then nothing more starts.
            if (m_selectionStopped)
                return;
            expert->startRecognition();
        }
        // The check in the loop runs before each expert, so leaving the pane during the last one
        // is noticed only here. With a single phone this is the only check after its recognition
        // began.
        if (m_selectionStopped)
            return;
    }
    showBluetoothState();
    if (m_doScanBluetooth) {
        BluetoothExpertScheduler& scheduler = BluetoothExpertScheduler::sharedScheduler();
        scheduler.reinit();
        // The controllers and the Windows Mobile choice are set before the scheduler creates its
        // experts.
        scheduler.setMainController(mainController());
        scheduler.setDoSupportWindowsMobile(m_doScanWindowsMobile);
        scheduler.setDeviceSelectionController(this);
        const auto paired = scheduler.findPairedDevicesAndCreateDeviceExperts();
        addRows(QList<std::shared_ptr<DeviceExpert>>(paired.begin(), paired.end()));
        scheduler.startRecognition();
    }
    if (m_table)
        m_table->setFocus();
}

namespace {

// One opener serves all panes; it is empty until one is set.
std::function<bool()>& bluetoothSettingsOpener()
{
    static std::function<bool()> opener;
    return opener;
}

} // namespace

void DeviceSelectionController::setBluetoothSettingsOpener(std::function<bool()> opener)
{
    bluetoothSettingsOpener() = std::move(opener);
}

// Makes the label and button once, then only updates them. The text stays empty, and both stay
// hidden, when Bluetooth is not scanned or its power is on. With an adapter that is off and no
// opener set, the label shows alone.
void DeviceSelectionController::showBluetoothState()
{
    QWidget* pane = wizardPaneView();
    if (!pane || !pane->layout())
        return;
    QString text;
    if (m_doScanBluetooth) {
        platform::BluetoothStack& stack = platform::BluetoothStack::shared();
        // Asked before the power state, so a missing adapter is not reported as Bluetooth being
        // off.
        if (!stack.hasAdapter())
            text = lumwick::localized(QStringLiteral("kNoBluetoothAdapter"));
        else if (stack.powerState() != platform::bluetooth::kPowerOn)
            text = lumwick::localized(QStringLiteral("kBluetoothIsOff"));
    }
    if (!m_bluetoothState) {
        m_bluetoothState = new QLabel(pane);
        m_bluetoothState->setObjectName(QStringLiteral("bluetoothState"));
        m_bluetoothState->setTextFormat(Qt::PlainText);
        m_bluetoothState->setWordWrap(true);
        pane->layout()->addWidget(m_bluetoothState);
        m_bluetoothSettings = new QPushButton(lumwick::localized(QStringLiteral("kBluetoothSettings")), pane);
        m_bluetoothSettings->setObjectName(QStringLiteral("bluetoothSettings"));
        // The opener is looked up at the click, so one set or cleared after the button was made
        // takes effect.
        QObject::connect(m_bluetoothSettings, &QPushButton::clicked, m_bluetoothSettings, [] {
            if (const auto& open = bluetoothSettingsOpener())
                open();
        });
        pane->layout()->addWidget(m_bluetoothSettings);
    }
    m_bluetoothState->setText(text);
    m_bluetoothState->setVisible(!text.isEmpty());
    m_bluetoothSettings->setVisible(!text.isEmpty() && bool(bluetoothSettingsOpener()));
}

void DeviceSelectionController::stopProcessing()
{
    // Must come before the flag is set, since a stopped pane no longer passes its expert on.
    // Without a single selected row the host gets null.
    updateDeviceExpertWithSelection();
    m_selectionStopped = true;
    BluetoothExpertScheduler::sharedScheduler().stopOperation();
    for (const auto& expert : std::as_const(m_rows)) {
        if (auto* usb = dynamic_cast<QVUSBExpert*>(expert.get()))
            usb->stopRecognition();
    }
    m_rows.clear();
    // Runs with the flag set, so selection changes caused by emptying the table cannot overwrite
    // the expert just handed over.
    reload();
}

// Answers -1 for no selection and also for several selected rows.
int DeviceSelectionController::selectedRow() const
{
    if (!m_table || !m_table->selectionModel())
        return -1;
    const QModelIndexList rows = m_table->selectionModel()->selectedRows();
    return rows.size() == 1 ? rows.first().row() : -1;
}

// The table's selection can briefly outlast the list: with row 2 still selected after m_rows was
// cleared, 2 < 0 fails and the selection is not good.
bool DeviceSelectionController::isSelectionGood() const
{
    const int row = selectedRow();
    return row >= 0 && row < m_rows.size();
}

std::shared_ptr<DeviceExpert> DeviceSelectionController::selectedDeviceExpert() const
{
    return isSelectionGood() ? m_rows.at(selectedRow()) : nullptr;
}

// Returns the selected expert even when the host is not told, as after a stop.
std::shared_ptr<DeviceExpert> DeviceSelectionController::updateDeviceExpertWithSelection()
{
    std::shared_ptr<DeviceExpert> expert = selectedDeviceExpert();
    if (!m_selectionStopped && mainController())
        mainController()->setDeviceExpert(expert);
    return expert;
}

// Not a pure question: the host receives the selected expert before the checks, even if they then
// fail. Without a single selected row it returns first and the host keeps what it had.
bool DeviceSelectionController::canUseSelectedDevice()
{
    if (!isSelectionGood())
        return false;
    std::shared_ptr<DeviceExpert> expert = updateDeviceExpertWithSelection();
    if (!expert->isSupportedDevice())
        return false;
    if (!expert->expertFinished()) {
        lumwick::lumwickLog(QStringLiteral("expert didn't finish: %1").arg(expert->description()));
        return false;
    }
    return expert->isReachable();
}

// A host that can switch its next pane is told the result; any other host, or none, leaves it to
// this pane's Next button.
void DeviceSelectionController::validateButtons()
{
    const bool usable = canUseSelectedDevice();
    if (auto* host = dynamic_cast<QVWizardNextPaneSwitch*>(mainController()))
        host->enableChangeToNextPane(usable);
    else
        setNextButtonEnabled(usable);
}

void DeviceSelectionController::addInvalidExpert(std::shared_ptr<DeviceExpert> expert)
{
    BluetoothExpertScheduler::sharedScheduler().addInvalidExpert(std::move(expert));
}

void DeviceSelectionController::addRow(const std::shared_ptr<DeviceExpert>& expert)
{
    if (!expert)
        return;
    m_rows.append(expert);
    reload();
}

// Appending keeps the old indices valid, so reload() still finds the selected expert. The table is
// rebuilt once for the whole batch.
void DeviceSelectionController::addRows(const QList<std::shared_ptr<DeviceExpert>>& experts)
{
    for (const auto& expert : experts) {
        if (expert)
            m_rows.append(expert);
    }
    reload();
}

void DeviceSelectionController::removeRow()
{
    if (!m_table || !m_table->selectionModel())
        return;
    QList<int> rows;
    for (const QModelIndex& index : m_table->selectionModel()->selectedRows())
        rows.append(index.row());
    // Highest index first, so that a removal does not shift the rows still to go. For rows 1 and 3
    // of five, removing 1 first would make index 3 name the former row 4.
    std::sort(rows.begin(), rows.end(), std::greater<int>());
    for (int row : std::as_const(rows)) {
        if (row < m_rows.size())
            m_rows.removeAt(row);
    }
    // The table still holds the old selection here. After row 1 of three is removed, index 1 names
    // the former row 2, and reload() selects that expert if it is ready.
    reload();
    // Called outright, so that Next is right even if the reload sends no selection signal.
    validateButtons();
}

// Acts on every selected row, unlike selectedRow(), which wants exactly one.
void DeviceSelectionController::toggleAnimation()
{
    if (!m_table || !m_table->selectionModel())
        return;
    for (const QModelIndex& index : m_table->selectionModel()->selectedRows()) {
        if (index.row() >= m_rows.size())
            continue;
        DeviceExpert* expert = m_rows.at(index.row()).get();
        if (auto* usb = dynamic_cast<QVUSBExpert*>(expert))
            usb->toggleAnimation();
        else if (auto* bluetooth = dynamic_cast<BluetoothDeviceExpert*>(expert))
            bluetooth->toggleAnimation();
    }
}

// The USB choice covers serial USB too; the Windows Mobile choice is left alone.
void DeviceSelectionController::doSetScan(bool bluetooth, bool usb)
{
    m_doScanBluetooth = bluetooth;
    m_doScanUSB = usb;
    m_doScanSerialUSB = usb;
}

void DeviceSelectionController::reload()
{
    if (!m_tableViewController)
        return;
    // The table drops its row holders on a reload; the experts keep their
    // rows, so take them out first.
    const std::shared_ptr<DeviceExpert> selected = selectedDeviceExpert();
    // Qt deletes child widgets with their parent, so a row left in its holder would be lost to its
    // expert. The viewport's direct children are the holders, and theirs are the rows.
    for (QWidget* holder : m_table->viewport()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        for (QWidget* row : holder->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            row->hide();
            row->setParent(nullptr);
        }
    }
    m_tableViewController->reloadTableView();
    // The expert's index is looked up afresh, and selectRow() leaves it unselected if it is no
    // longer ready.
    if (selected && m_rows.contains(selected))
        selectRow(int(m_rows.indexOf(selected)));
}

// Wraps the expert's lasting row widget in a new holder, which has no parent yet. A row outside
// the list gives null.
QWidget* DeviceSelectionController::viewForRow(int row)
{
    if (row < 0 || row >= m_rows.size())
        return nullptr;
    QWidget* view = rowOf(*m_rows.at(row));
    auto* holder = new QWidget;
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    if (view) {
        layout->addWidget(view);
        // Needed because reload() hid the row when it took it out of its old holder.
        view->show();
        // The larger height wins: a minimum of 40 and a hint of 52 give 52.
        holder->resize(holder->width(), std::max(view->minimumHeight(), view->sizeHint().height()));
    }
    // Lets clicks fall through to the table, which can then select the row.
    holder->setAttribute(Qt::WA_TransparentForMouseEvents);
    if (view)
        view->setAttribute(Qt::WA_TransparentForMouseEvents);
    return holder;
}

// The bounds are tested first because at() must not be given an index outside the list.
bool DeviceSelectionController::shouldSelectRow(int row) const
{
    return row >= 0 && row < m_rows.size() && m_rows.at(row)->isReady();
}

void DeviceSelectionController::tableViewSelectionDidChange()
{
    validateButtons();
}

// Checks the phone again instead of relying on the state of the Next button.
void DeviceSelectionController::doubleAction()
{
    if (canUseSelectedDevice() && mainController())
        mainController()->goToNextPane();
}

void DeviceSelectionController::selectRow(int row)
{
    if (m_table && shouldSelectRow(row))
        m_table->selectRow(row);
}
