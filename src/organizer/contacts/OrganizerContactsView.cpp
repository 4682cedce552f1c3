/*
 * Shows a phone's contacts as a searchable, sortable list beside a card of the selected one, and
 * takes contacts in from files and the clipboard. The constructor builds the widgets; awakeFromNib
 * resets the state and reads the saved name order; setup binds a device and fills the list;
 * activate starts listening for changed contacts. A paste or a sort changes the shared element
 * list first, then moves nameless contacts last and restores the selection by element. History
 * devices are copy-only: pasting, updating and reloading from the phone beep instead.
 */
#include "organizer/contacts/OrganizerContactsView.h"

#include "organizer/OrganizerLog.h"
#include "organizer/contacts/ContactStore.h"
#include "organizer/contacts/ContactTableView.h"
#include "organizer/contacts/ContactsButtonCell.h"
#include "organizer/contacts/DialingDialog.h"
#include "organizer/tables/DesktopProgramButton.h"
#include "organizer/tables/OrganizerViewProtocol.h"

#include "device/MFDeviceInfo.h"
#include "devicewindow/DeviceWindowController.h"
#include "formats/VCardFileImport.h"
#include "foundation/FormattingUtil.h"
#include "desktopstore/DesktopStore.h"
#include "foundation/LaunchApplication.h"
#include "foundation/MoreProcesses.h"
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
#include "platform/PropertyList.h"
#include "platform/UserDefaults.h"
#include "platform/gui/Animation.h"
#include "platform/gui/Images.h"
#include "sync/SyncEngineHandler.h"
#include "syncmodel/QVVCardElem.h"
#include "widgets/ElidedLabel.h"
#include "widgets/FileDialogs.h"
#include "widgets/FooterToolBarView.h"
#include "widgets/NSScaledImageButton.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QSet>
#include <QStandardItemModel>
#include <QUrl>
#include <QVBoxLayout>

namespace {

const QString kViewItemsAdded = QStringLiteral("items_added");
const QString kViewUndoImport = QStringLiteral("undoImport");
const QString kViewUndoCut = QStringLiteral("undoCut");
const QString kViewContactsInList = QStringLiteral("contacts_in_list");
const QString kViewLastFirstTitle = QStringLiteral("Last name, first");
const QString kViewFirstLastTitle = QStringLiteral("First last name");
const QString kViewNoContactsInFile = QStringLiteral("The file holds no contacts.");
const QString kViewBrokenEntries = QStringLiteral("broken_entries_skipped");
const QString kViewDialNumber = QStringLiteral("DialNumber");
const QString kViewSendSMS = QStringLiteral("SendSMS");
const QString kViewSendEMail = QStringLiteral("SendEMail");
const QString kViewAddressBook = QStringLiteral("AddressBook");
const QString kViewOpenAddressBook = QStringLiteral("OpenAddressBook");
const QString kViewNoAddressBookTitle = QStringLiteral("NoAddressBookTitle");
const QString kViewNoAddressBookText = QStringLiteral("NoAddressBookText");
const QString kViewNoAddressBookWithKhard = QStringLiteral("NoAddressBookWithKhard");
const QString kViewNoAddressBookWithKhardTitle = QStringLiteral("NoAddressBookWithKhardTitle");
const QString kViewBundle = QStringLiteral("program");

// The desktop's address book; khard reads the folder's vCards.
desktopprogram::Program addressBookProgram()
{
    return {creators::kAddressBook,  kViewAddressBook,           kViewOpenAddressBook,  kViewNoAddressBookTitle,
            kViewNoAddressBookText, kViewNoAddressBookWithKhard, QStringLiteral("khard"), kViewNoAddressBookWithKhardTitle};
}

// Null for an empty pointer as well as for an element of another kind, so callers need one check
// only.
QVVCardElem* viewContactOf(const std::shared_ptr<QVSyncElem>& elem)
{
    return dynamic_cast<QVVCardElem*>(elem.get());
}

// The number of vCards in a file's text by its BEGIN lines: the entries a
// reader should have given.
int viewCardsBegun(const QByteArray& bytes)
{
    // Upper-casing first counts begin:vcard too. Each occurrence counts, so two cards of which one
    // cannot be read still give 2.
    return int(bytes.toUpper().count("BEGIN:VCARD"));
}

// The item table of the pane: a history phone's contacts leave it only as
// copies, so no drag of them can delete.
class ContactsViewItemTable : public QVElemTableView {
public:
    using QVElemTableView::QVElemTableView;
    void setCopyOnly(bool copyOnly) { copyOnly_ = copyOnly; }
    Qt::DropActions draggingSourceOperationMask() const override
    {
        return copyOnly_ ? Qt::CopyAction : QVElemTableView::draggingSourceOperationMask();
    }

private:
    bool copyOnly_ = false;
};

} // namespace

OrganizerContactsView::OrganizerContactsView(QWidget* parent) : OrganizerSyncTableView(parent)
{
    setObjectName(QStringLiteral("OrganizerContactsView"));
    // The organizer is looked up when the timer fires, not now: at construction setup has yet to
    // hand it over.
    smsTimer_.setCallback([this] {
        if (OrganizerViewProtocol* organizer = organizerView())
            organizer->smsHandleSMS(pendingSMS_);
    });
    buildInterface();
}

OrganizerContactsView::~OrganizerContactsView()
{
    // The observer added in activate is registered with this object and its callback captures it,
    // so it has to be gone before the members are.
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    // The base classes hide the window while they go; the detail table then
    // reaches its cells again and must no longer call into this part.
    contactAddItemsView_->setCellConfigurer({});
    contactAddItemsView_->setRowSelectable({});
}

void OrganizerContactsView::setContactStore(ContactStore* store)
{
    contactStore_ = store;
    if (dialingDialog_)
        dialingDialog_->setContactStore(store);
}

// ---- The interface

void OrganizerContactsView::buildInterface()
{
    auto* items = new ContactsViewItemTable(this);
    items->setObjectName(QStringLiteral("itemsView"));
    // The marks' column is as wide as its widest mark: the rest is the names'.
    const int marks = onPhoneMarkWidth(*items);
    items->setTableColumns({{kTitleColumn, QString(), 260, 60}, {kPhoneColumn, QString(), marks, marks, marks}});
    items->setAccessibleName(QStringLiteral("Contacts"));
    setItemsView(items);
    auto* search = new QLineEdit(this);
    search->setObjectName(QStringLiteral("searchField"));
    search->setPlaceholderText(platform::localizedString(QStringLiteral("Search")));
    search->setClearButtonEnabled(true);
    search->setAccessibleName(QStringLiteral("Search contacts"));
    setSearchField(search);
    connect(search, &QLineEdit::textChanged, this, [this] { searchContentChanged(); });

    contactImageView_ = new QLabel(this);
    contactImageView_->setObjectName(QStringLiteral("contactImageView"));
    contactImageView_->setFixedSize(kCardPhotoSize, kCardPhotoSize);
    // A name goes on at its spaces on a second line where the card is narrow;
    // only a word too long for a line ends in "…", and the list keeps its
    // width.
    auto* name = new ElidedLabel(this);
    name->setBreakLines(true);
    contactNameView_ = name;
    contactNameView_->setObjectName(QStringLiteral("contactNameView"));
    contactNameView_->setTextFormat(Qt::PlainText);
    contactNameView_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont nameFont = contactNameView_->font();
    nameFont.setBold(true);
    nameFont.setPointSizeF(nameFont.pointSizeF() * 1.3);
    contactNameView_->setFont(nameFont);
    contactTitleView_ = new ElidedLabel(this);
    contactTitleView_->setObjectName(QStringLiteral("contactTitleView"));
    contactTitleView_->setTextFormat(Qt::PlainText);
    contactDepartmentView_ = new ElidedLabel(this);
    contactDepartmentView_->setObjectName(QStringLiteral("contactDepartmentView"));
    contactDepartmentView_->setTextFormat(Qt::PlainText);
    contactAddItemsView_ = new ContactTableView(this);
    contactAddItemsView_->setObjectName(QStringLiteral("contactAddItemsView"));
    // The model belongs to the table, and its three columns follow ContactTableView's constants:
    // label, value, entry type.
    detailModel_ = new QStandardItemModel(0, 3, contactAddItemsView_);
    contactAddItemsView_->setModel(detailModel_);
    contactAddItemsView_->setColumnHidden(ContactTableView::kEntryTypeColumn, true);
    contactAddItemsView_->setCellConfigurer([this](ContactsButtonCell* cell, int row) { configureValueCell(cell, row); });
    contactAddItemsView_->setRowSelectable([this](int row) { return isDetailRowSelectable(row); });
    rightFooterView_ = new FooterToolBarView(this);
    rightFooterView_->setObjectName(QStringLiteral("rightFooterView"));
    // The desktop's address book program, by its name and icon when one is
    // installed; a click without one says where contacts are edited.
    appButton_ = desktopprogram::makeButton(rightFooterView_, addressBookProgram());
    connect(appButton_, &QPushButton::clicked, this, [this] { openAddressBook(); });

    sendContext_ = new QMenu(this);
    sendContext_->setObjectName(QStringLiteral("sendContext"));
    // The object names are the actions' identity: the handler below compares them because the
    // texts are localized. The cells show copies, but a click on a copy ends in these originals.
    sendContext_->addAction(platform::localizedString(kViewDialNumber))->setObjectName(QStringLiteral("dialNumber"));
    sendContext_->addAction(platform::localizedString(kViewSendSMS))->setObjectName(QStringLiteral("sendSMS"));
    sendContext_->addAction(platform::localizedString(kViewSendEMail))->setObjectName(QStringLiteral("sendEMail"));
    for (QAction* action : sendContext_->actions()) {
        connect(action, &QAction::triggered, this, [this, action] {
            // The cell that was clicked has just written itself into the action's data. The result
            // is null if that cell is gone by now or the action was triggered without one.
            ContactsButtonCell* cell = ContactsButtonCell::representedCell(action);
            // The menu took the pointer, so the cell heard of no leaving:
            // it goes back to rest (its lit title would not show on the card).
            if (cell) {
                cell->updateTrackingRectCell(false);
                cell->updateTrackingRectCell(true);
            }
            // Asked at the moment of the click, once the cell is known; a refusal beeps and
            // neither dials nor writes.
            if (!validateSendAction(action)) {
                platform::gui::beep();
                return;
            }
            const QString name = action->objectName();
            if (name == QStringLiteral("dialNumber"))
                dialNumber(cell);
            else if (name == QStringLiteral("sendSMS"))
                sendSMS(cell);
            else if (name == QStringLiteral("sendEMail"))
                sendEMail(cell);
        });
    }
    // With this pane as parent the dialog's origin is the pane, so the sheet opens over whichever
    // window holds the pane when a number is dialled.
    dialingDialog_ = new DialingDialog(this);
    dialingDialog_->setObjectName(QStringLiteral("dialingDialog"));

    auto* left = new QVBoxLayout;
    left->addWidget(search);
    left->addWidget(items, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(updateButton());
    buttons->addWidget(refreshButton());
    buttons->addStretch(1);
    left->addLayout(buttons);
    auto* head = new QHBoxLayout;
    head->addWidget(contactImageView_, 0, Qt::AlignTop);
    auto* names = new QVBoxLayout;
    names->addWidget(contactNameView_);
    names->addWidget(contactTitleView_);
    names->addWidget(contactDepartmentView_);
    names->addStretch(1);
    head->addLayout(names, 1);
    auto* right = new QVBoxLayout;
    right->addLayout(head);
    right->addWidget(contactAddItemsView_, 1);
    auto* footer = new QHBoxLayout(rightFooterView_);
    footer->setContentsMargins(4, 2, 4, 2);
    footer->addStretch(1);
    footer->addWidget(appButton_);
    right->addWidget(rightFooterView_);
    auto* layout = new QHBoxLayout(this);
    // The list and the card share the width, the list a little more: in the
    // main window's narrow pane it still shows whole names.
    layout->addLayout(left, 4);
    // Stretch 4 to 3: of 700 pixels to share, the list side gets 400 and the card 300, unless a
    // minimum width needs more.
    layout->addLayout(right, 3);
    installShortcuts();
}

void OrganizerContactsView::installShortcuts()
{
    // Undo, redo, copy and cut are the item table's own keys; the paste
    // here also takes vCards offered as plain text and beeps at other text.
    installPaneShortcuts([this] { pasteFromClipboard(); });
}

// ---- Life

void OrganizerContactsView::awakeFromNib()
{
    setSyncProperty(kContactsProperty);
    OrganizerSyncTableView::awakeFromNib();
    cardImage_ = QImage();
    nodeImage_ = QImage();
    emptyImage_ = QImage();
    setSyncElemsList(nullptr);
    fieldArray_.clear();
    contentArray_.clear();
    typesArray_.clear();
    curUUID_.clear();
    displayedPhoneNumbers_.clear();
    // Has to be read before updateColumTitle, which picks the heading from it. windowWillClose
    // writes the same key.
    alternativeNames_ =
        platform::UserDefaults::standard().boolValue(defaultsName() + kAlternativeNamesSuffix);
    updateColumTitle();
    itemsView()->setPBTypes({contactsviewtransfer::kVCardMime, contactsviewtransfer::kPeopleDictMime}, true);
}

// A null device is logged but does not stop the setup, so the pane still loads its images, resets
// the card and updates its header. A list that cannot be fetched beeps and goes on in the same
// way.
void OrganizerContactsView::setup(DeviceWindowController* controller, MFDevice* device, OrganizerViewProtocol* organizer)
{
    OrganizerSyncTableView::setup(controller, device, organizer);
    if (!device)
        QuickLogToNamedLog(qvlog::kXT, QStringLiteral("##### [%1 setup] mfDevice == nil! ###"), defaultsName());
    rightFooterView_->setFillColor(Qt::white);
    rightFooterView_->setDrawFrame(false);
    // Rows without a photo of their own fall back on this image in willDisplayCell; scaling it
    // once here spares doing so for each row drawn.
    nodeImage_ = platform::gui::image(kViewBundle, QStringLiteral("vcf"))
                     .scaled(kRowPhotoSize, kRowPhotoSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    emptyImage_ = platform::gui::image(kViewBundle, kEmptyPictName);
    if (!fetchSyncElemsList())
        platform::gui::beep();
    QVElemTableView* items = itemsView();
    if (auto* table = dynamic_cast<ContactsViewItemTable*>(items))
        table->setCopyOnly(isHistoryDevice());
    // Contacts of a history device can be dragged out but nothing can be dropped in, and both
    // update buttons are hidden, since their handlers would only beep.
    if (isHistoryDevice()) {
        items->setAcceptDrops(false);
        items->setDragEnabled(true);
        updateButton()->hide();
        refreshButton()->hide();
    } else {
        items->setAcceptDrops(true);
        items->setDragEnabled(true);
        items->setDropIndicatorShown(false);
    }
    showContact(-1);
    updateHeaderAndContent();
}

void OrganizerContactsView::activate()
{
    OrganizerSyncTableView::activate();
    fetchSyncElemsList();
    itemsView()->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Activation can happen many times; the flag keeps a second observer from being added. Without
    // a device it stays false, so a later activation tries again.
    if (!observing_ && getMFDevice()) {
        invalidatedToken_ = platform::NotificationCenter::defaultCenter().addObserver(
            this, kContactInvalidated, getMFDevice(),
            [this](const platform::Notification& notification) { notifyItemChanged(notification); });
        observing_ = true;
    }
}

void OrganizerContactsView::windowWillClose(QWidget* closing)
{
    OrganizerSyncTableView::windowWillClose(closing);
    // Windows other than the pane's own may close too; only its own close saves the name order,
    // under the key awakeFromNib reads.
    if (closing && closing == window())
        platform::UserDefaults::standard().setObject(defaultsName() + kAlternativeNamesSuffix, alternativeNames_);
}

void OrganizerContactsView::reloadData()
{
    reloadItemsAndBottomLine();
}

void OrganizerContactsView::updateBottomLine()
{
    updateBottomLineWhenActive(kViewContactsInList);
}

// ---- Contacts in

bool OrganizerContactsView::hasValidContent(const QStringList& fileNames)
{
    for (const QString& file : fileNames)
        if (hasValidVCardFromFile(file))
            return true;
    return false;
}

void OrganizerContactsView::importFiles(const QStringList& paths)
{
    importEntryFiles(paths, {[](const QByteArray& bytes) { return vCardTextsOfFileBytes(bytes); }, &viewCardsBegun,
                             kViewUndoImport, kViewNoContactsInFile, kViewItemsAdded, kViewBrokenEntries, true});
}

// Finds new elements by address, not by content, so a pasted duplicate of a known contact still
// counts as new. The snapshot holds shared pointers, so no address in it can be reused by a later
// element. The result keeps the order of the list; without a list it is empty.
std::vector<OrganizerContactsView::Elem> OrganizerContactsView::addedSince(const std::vector<Elem>& before) const
{
    std::vector<Elem> added;
    QVSyncElemList* list = syncElemsList();
    if (!list)
        return added;
    QSet<const QVSyncElem*> known;
    for (const Elem& elem : before)
        known.insert(elem.get());
    for (const Elem& elem : list->allElems())
        if (!known.contains(elem.get()))
            added.push_back(elem);
    return added;
}

// Adds one address-book person to the phone's list, found by uid; an unknown uid is logged and
// skipped, so the rest of a paste goes on. The new elements are collected in selArray_, which
// finishPaste turns into the selection.
void OrganizerContactsView::addPersonByUID(const QString& uid)
{
    QVSyncElemList* list = syncElemsList();
    const ContactPersonPtr person = contactStore_ ? contactStore_->personByUid(uid) : nullptr;
    if (!list || !person) {
        qCInfo(lcOrganizer) << "address-book person" << uid << "not known; not pasted";
        return;
    }
    // The snapshot has to be taken before the vCard is added, since the new elements are found by
    // comparing the list with it.
    const std::vector<Elem> before = list->allElems();
    list->addVXDataItem(QString(), QString::fromUtf8(person->vCardText), QString());
    for (const Elem& elem : addedSince(before)) {
        // The store keeps the photo apart from the vCard text, so it is set on the new contact
        // separately; an empty one leaves the contact as the vCard made it.
        if (QVVCardElem* contact = viewContactOf(elem); contact && !person->photo.isEmpty())
            contact->setImageData(person->photo);
        list->makeElemMemberOfDefaultGroup(elem);
        selArray_.push_back(elem);
    }
}

// Takes items in one of three forms and recurses into nested lists of people, with level counting
// the depth. Only level 0 clears selArray_ and calls finishPaste: for [[a, b], c] the call at
// level 1 adds a and b, the outer one adds c, and the sort and selection happen once for all
// three. Other types add nothing.
void OrganizerContactsView::pasteItems(const QVariantList& items, const QString& type, int level)
{
    QVSyncElemList* list = fetchSyncElemsList();
    if (!list)
        return;
    if (level == 0) {
        selArray_.clear();
        pasting_ = true;
    }
    if (type == contactsviewtransfer::kVCardMime) {
        for (const QVariant& item : items) {
            const QString text = item.typeId() == QMetaType::QByteArray ? QString::fromUtf8(item.toByteArray())
                                                                        : item.toString();
            // One text may hold several cards; no result is treated as an empty list, and the loop
            // goes on to the next item.
            const std::optional<QStringList> cards = importVCardsFromString(text);
            for (const QString& card : cards ? *cards : QStringList()) {
                removeSearchData();
                const std::vector<Elem> before = list->allElems();
                list->addVXDataItem(QString(), card, QString());
                for (const Elem& elem : addedSince(before)) {
                    list->makeElemMemberOfDefaultGroup(elem);
                    selArray_.push_back(elem);
                }
            }
        }
    } else if (type == contactsviewtransfer::kPeopleDictMime || type == contactsviewtransfer::kPeopleUIDsMime) {
        const bool dictType = type == contactsviewtransfer::kPeopleDictMime;
        for (const QVariant& item : items) {
            if (item.typeId() == QMetaType::QVariantList) {
                pasteItems(item.toList(), type, level + 1);
                continue;
            }
            // Each accepted form becomes a map first. UID bytes holding A1, B2 and a final line
            // feed split into A1, B2 and an empty piece, which is dropped below. Map keys are
            // unique, so a uid repeated in one such block is added once, and the order is that of
            // the keys.
            QVariantMap values;
            if (item.typeId() == QMetaType::QVariantMap)
                values = item.toMap();
            else if (item.typeId() == QMetaType::QByteArray && dictType)
                values = platform::plist::read(item.toByteArray()).toMap();
            else if (item.typeId() == QMetaType::QByteArray)
                for (const QString& uid : QString::fromUtf8(item.toByteArray()).split(QLatin1Char('\n')))
                    values.insert(uid.trimmed(), uid.trimmed());
            else
                values.insert(item.toString(), item);
            for (auto it = values.cbegin(); it != values.cend(); ++it) {
                // A people dictionary carries the uid inside each entry; where an entry has none,
                // its key is taken as the uid.
                QString uid = dictType ? it.value().toMap().value(QStringLiteral("uid")).toString() : it.value().toString();
                if (uid.isEmpty())
                    uid = it.key();
                if (!uid.isEmpty())
                    addPersonByUID(uid);
            }
        }
    }
    if (level == 0)
        finishPaste();
    list->trickleIfNeeded();
}

// Sorting and moving the nameless contacts come before the selection, because the rows read back
// afterwards must be those of the final order. A paste that added nothing leaves the order, the
// selection and the card as they were.
void OrganizerContactsView::finishPaste()
{
    pasting_ = false;
    if (!selArray_.empty()) {
        sortAndUpdate();
        moveNamelessToEnd();
        setSelectionElemsArray(selArray_);
        const QList<int> rows = itemsView()->selectedRowIndexes();
        showContact(rows.isEmpty() ? -1 : rows.first());
    }
    selArray_.clear();
}

void OrganizerContactsView::pasteFromClipboard()
{
    if (isHistoryDevice() || !itemsView()) {
        platform::gui::beep();
        return;
    }
    const QMimeData* mime = QApplication::clipboard()->mimeData();
    if (!mime) {
        platform::gui::beep();
        return;
    }
    // vCards win over uids, as they carry the contact itself; uids only work for people the
    // contact store knows.
    const QStringList cards = contactsviewtransfer::vCardTextsFromMime(*mime);
    const QStringList uids = cards.isEmpty() ? contactsviewtransfer::peopleUIDsFromMime(*mime) : QStringList();
    if (cards.isEmpty() && uids.isEmpty()) {
        // Text that is no vCard, or nothing a contact can be made of.
        platform::gui::beep();
        return;
    }
    // Registered after the clipboard has proved to hold something to paste and before it is added,
    // so a refused paste leaves no undo step and the saved state is the list without the new
    // contacts.
    itemsView()->registerUndoState(getCurrentState(), platform::localizedString(kViewUndoCut));
    if (!cards.isEmpty())
        pasteItems({cards.join(QString())}, contactsviewtransfer::kVCardMime, 0);
    else
        pasteItems(QVariantList(uids.cbegin(), uids.cend()), contactsviewtransfer::kPeopleUIDsMime, 0);
}

void OrganizerContactsView::openAddressBook()
{
    if (LaunchAddressBookAndMakeFront() != launchstatus::kApplicationNotFound)
        return;
    // The phone's contacts are kept in the desktop folder's contacts/.
    const QString folder = QDir(desktopstore::DesktopStore::defaultRootPath()).filePath(desktopstore::kContactsFolderName);
    displayErrorText(1, desktopprogram::noProgramTitle(addressBookProgram()),
                     desktopprogram::noProgramText(addressBookProgram(), folder));
}

void OrganizerContactsView::import()
{
    const QString home = QDir::homePath();
    QString path;
    // When openPanel_ is set it takes the place of the file dialog. An empty path, as from a
    // cancelled dialog, imports nothing.
    if (openPanel_)
        path = openPanel_(home);
    else
        path = filedialogs::openFileName(this, QString(), home, QStringLiteral("vCard (*.vcf)"));
    if (!path.isEmpty())
        importFiles({path});
}

// ---- The phone and the sync engine

void OrganizerContactsView::revert()
{
    // The storage is reverted before the list is fetched, so the fetch can see the reverted
    // contacts. Without a data manager or archive the pane only refreshes.
    if (OrganizerArchive* archive = dataManager() ? dataManager()->archive() : nullptr)
        archive->revertStorage(kContactsProperty);
    fetchSyncElemsList();
    updateContent();
}

// Shared by update, which passes false, and both reloads, which pass true. A data manager of
// another kind or a null job ends it silently; an exception while posting is logged and beeps,
// since it must not pass into Qt's event handling.
void OrganizerContactsView::requestUpdate(bool forceSlowSync)
{
    auto* manager = dynamic_cast<DZDataManager*>(dataManager());
    if (!manager)
        return;
    try {
        if (const DZDataManager::Job job = manager->updateOrganizerDataOfType(kContactsProperty, 1, forceSlowSync))
            addFeedBackToMaster(job);
    } catch (const platform::Exception& e) {
        qCWarning(lcOrganizer) << "contacts update not posted:" << e.name() << e.reason();
        platform::gui::beep();
    }
}

void OrganizerContactsView::reloadFromDevice(NSScaledImageButton* sender)
{
    (void)sender;
    showContact(-1);
    // Both checks come before the storage is emptied: without a phone to sync with, the deleted
    // contacts could not be fetched again.
    if (!getMFDevice()) {
        QuickLogToNamedLog(qvlog::kXT, QStringLiteral("##### [%1 reloadFromDevice] mfDevice == nil! ###"),
                           defaultsName());
        return;
    }
    if (isHistoryDevice()) {
        platform::gui::beep();
        return;
    }
    if (OrganizerArchive* archive = dataManager() ? dataManager()->archive() : nullptr)
        archive->deleteAllInStorage(kContactsProperty);
    fetchSyncElemsList();
    reloadData();
    // Undo states describe the contacts just deleted and must not be applied to the list the sync
    // brings.
    itemsView()->undoManager()->clear();
    requestUpdate(true);
}

// Asks for the same slow sync as reloadFromDevice but leaves the stored contacts, the card and the
// undo states in place.
void OrganizerContactsView::reloadFromDeviceMinimal()
{
    requestUpdate(true);
}

void OrganizerContactsView::update(NSScaledImageButton* sender)
{
    (void)sender;
    if (isHistoryDevice()) {
        platform::gui::beep();
        return;
    }
    // Undo states go as in a reload, but the stored contacts stay and a slow sync is not forced.
    // The history check above comes first, so a refused update changes nothing.
    itemsView()->undoManager()->clear();
    showContact(-1);
    requestUpdate(false);
}

void OrganizerContactsView::syncWithEngine()
{
    MFDevice* device = getMFDevice();
    auto* handler = device ? dynamic_cast<SyncEngineHandler*>(device->syncEngineHandler()) : nullptr;
    if (!handler)
        return;
    if (handler->writeToSyncEngine(kContactsProperty) != SyncEngineHandler::kOK)
        platform::gui::beep();
}

void OrganizerContactsView::trickleWithSyncEngine()
{
    MFDevice* device = getMFDevice();
    if (device && device->syncEngineHandler())
        device->syncEngineHandler()->trickleSyncEngine(kContactsProperty);
}

// ---- Columns and sorting

quint32 OrganizerContactsView::sortCodeForColumnSelector(const QString& identifier)
{
    // Any identifier but the phone column sorts by name, with alternativeNames_ deciding whether
    // last or first names lead.
    if (identifier == kPhoneColumn)
        return kSortPhone;
    return alternativeNames_ ? kSortLast : kSortFirst;
}

void OrganizerContactsView::updateColumTitle()
{
    const int column = itemsView()->columnWithIdentifier(kTitleColumn);
    if (column >= 0)
        itemsView()->setColumnTitle(
            column, platform::localizedString(alternativeNames_ ? kViewLastFirstTitle : kViewFirstLastTitle));
}

int OrganizerContactsView::numberOfRowsInTableView(DataTableView& table)
{
    return &table == itemsView() ? refreshShownElems() : 0;
}

QVariant OrganizerContactsView::objectValueForTableColumn(DataTableView& table, const QString& column, int row)
{
    if (&table != itemsView())
        return {};
    // Carriage returns become line feeds before trimming: Ann, return, Lee, return turns into Ann
    // and Lee on two lines with nothing after them.
    if (column == kTitleColumn)
        return elemDescription(row).replace(QLatin1Char('\r'), QLatin1Char('\n')).trimmed();
    if (column == kPhoneColumn)
        return getOnPhoneTypeStr(elemAtRow(row));
    return kUnknownColumnText;
}

QVariant OrganizerContactsView::willDisplayCell(DataTableView& table, const QString& column, int row, int role)
{
    // Only the name column's decoration is decided here; other roles and columns go to the base
    // class. A row without a contact gets no image at all, a contact without a photo the shared
    // one.
    if (&table == itemsView() && column == kTitleColumn && role == Qt::DecorationRole) {
        QVVCardElem* contact = contactAtRow(row);
        if (!contact)
            return {};
        const QImage photo = contact->imageWithSize(QSize(kRowPhotoSize, kRowPhotoSize));
        return photo.isNull() ? nodeImage_ : photo;
    }
    return OrganizerSyncTableView::willDisplayCell(table, column, row, role);
}

void OrganizerContactsView::updateContent()
{
    OrganizerSyncTableView::updateContent();
    if (moveNamelessToEnd())
        itemsView()->reloadData();
}

bool OrganizerContactsView::moveNamelessToEnd()
{
    // A contact without any name has no sort text of its own: it goes after
    // the named ones whichever way the list is sorted.
    QVSyncElemList* list = syncElemsList();
    // Left alone while a search is active or the list is not sharing all elements; false tells
    // updateContent that no further reload is needed.
    if (!list || !list->elemsShareAllElems() || searchActive())
        return false;
    std::vector<Elem> nameless;
    bool named = false;
    bool misplaced = false;
    // In Ann, nameless, Bob the nameless one is collected first and Bob then sets misplaced, so it
    // is moved; in Ann, Bob, nameless nothing named follows it and the list stays untouched. An
    // element that is no vCard counts as named.
    for (const Elem& elem : list->elemsList()) {
        QVVCardElem* contact = viewContactOf(elem);
        if (contact && contact->isNameless()) {
            nameless.push_back(elem);
        } else {
            misplaced = misplaced || !nameless.empty();
            named = true;
        }
    }
    if (!named || !misplaced)
        return false;
    list->moveObjectsToEnd(nameless);
    return true;
}

void OrganizerContactsView::didClickTableColumn(DataTableView& table, const QString& column)
{
    QVSyncElemList* list = syncElemsList();
    if (&table != itemsView() || !list)
        return;
    // Kept as elements, not rows, because the sort gives them other rows.
    const std::vector<Elem> selection = getSelectionElemsArray();
    if (column != lastColumn()) {
        setSortDescending(true);
        setLastColumn(column);
        itemsView()->clearIndicatorImage();
        itemsView()->setHighlightedTableColumn(itemsView()->columnWithIdentifier(column));
        list->sortBy(sortCodeForColumnSelector(column), true);
    } else {
        // The list sorts a new column's way with the flag set (its own
        // order reads the flag the other way round): every second click
        // reverses, the others sort anew, and on "title" switch between first
        // and last names, so the clicks cycle through first name ascending,
        // descending, last name ascending, descending.
        setSortDescending(!sortDescending());
        // The flag is already flipped here: cleared on the second click, which reverses, and set
        // on the third, which sorts anew.
        if (!sortDescending()) {
            list->reverse();
        } else {
            if (column == kTitleColumn) {
                // The switch has to come before sortBy, whose code is chosen from
                // alternativeNames_.
                alternativeNames_ = !alternativeNames_;
                updateColumTitle();
            }
            list->sortBy(sortCodeForColumnSelector(column), true);
        }
    }
    // Either branch can bring nameless contacts forward, as reversing shows: Ann, Bob, nameless
    // becomes nameless, Bob, Ann.
    moveNamelessToEnd();
    searchContentChanged();
    setSelectionElemsArray(selection);
    itemsView()->setIndicatorImage(itemsView()->columnWithIdentifier(column), sortDescending());
    itemsView()->reloadData();
    // Set a second time, so the same contacts are selected after the reload too.
    setSelectionElemsArray(selection);
}

void OrganizerContactsView::selectionQVElemTableChanged()
{
    const QList<int> rows = itemsView()->selectedRowIndexes();
    showContact(rows.isEmpty() ? -1 : rows.first());
}
