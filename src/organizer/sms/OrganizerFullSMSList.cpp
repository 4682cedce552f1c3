// The SMS mailbox's message list: its rows with the senders' names, sorting,
// cells and the message shown below it.
#include "organizer/sms/OrganizerFullSMSView.h"

#include "organizer/contacts/ContactStore.h"
#include "organizer/sms/AdressToken.h"
#include "organizer/sms/OrganizerFullSMSShared.h"
#include "organizer/sms/PostfachNodeEntry.h"
#include "organizer/sms/SMSMailboxKeys.h"
#include "organizer/tables/OrganizerViewProtocol.h"

#include "kestrova/views/SLTMessageView.h"
#include "phone/OrganizerArchive.h"
#include "platform/Localization.h"
#include "platform/NotificationCenter.h"
#include "platform/gui/Animation.h"
#include "platform/gui/Images.h"
#include "syncmodel/QVSmsElem.h"
#include "syncmodel/QVSyncElemList.h"
#include "syncmodel/SmsRecordKeys.h"

#include <QBrush>
#include <QFont>

#include <algorithm>

namespace {

const QString kProgram = QStringLiteral("program");

// Text from a phone may hold any character: control characters are shown
// as blanks.
QString shownText(QString text)
{
    // The loop changes the function's own copy, so the caller's string stays as it was. Line
    // breaks and tabs are control characters too, so a text that is to be cut at its first line
    // has to go through firstLine before it comes here.
    for (QChar& c : text)
        if (c.category() == QChar::Other_Control)
            c = QLatin1Char(' ');
    return text;
}

QString firstLine(const QString& text)
{
    // Stops at a line feed or a carriage return, whichever comes first. "Hello\r\nBye" gives
    // "Hello"; a text without a line break comes back whole and an empty one stays empty.
    const auto end = std::find_if(text.begin(), text.end(),
                                  [](QChar c) { return c == QLatin1Char('\n') || c == QLatin1Char('\r'); });
    return text.left(end - text.begin());
}

// One letter is enough: "Bank24" counts as written in letters, "+44 1234" and an empty string do
// not. personForNumber uses this to leave such senders out of the search.
bool hasLetters(const QString& number)
{
    return std::any_of(number.begin(), number.end(), [](QChar c) { return c.isLetter(); });
}

} // namespace

using fullsmsview::format;
using fullsmsview::key;

// ---- The message list

void OrganizerFullSMSView::postfachSelectChanged()
{
    // Serves a newly chosen folder as well as a reload of the one already shown, and tells the two
    // apart by folder name and messages. Without a node, or with a node that has no files, the
    // list is simply empty.
    PostfachNodeEntry* node = selectedNode();
    const PostfachNodeEntry::Files* files = node ? node->fileList() : nullptr;
    std::vector<Sms> rows = files ? *files : std::vector<Sms>();
    // Fills the name buffers before the sort: the sender comparison in sortRows reads only the
    // buffer and the number and looks nobody up.
    for (const Sms& row : rows)
        displayNameForItem(*row);
    const QString name = node ? node->nodeName() : QString();
    // The same folder with the same messages keeps its selection (a message
    // marked read reloads the view under the reader).
    auto sortedByAddress = [](std::vector<Sms> list) {
        std::sort(list.begin(), list.end());
        return list;
    };
    // Both lists are brought into address order first, because the rows on screen are sorted by a
    // column and the folder's files need not be. The pointers are compared, so equal messages held
    // in new objects count as a different list.
    const bool same = hasShownFolder_ && node && name == shownName_
        && sortedByAddress(rows) == sortedByAddress(smsListEntrys_);
    // Keeps the messages themselves, as row numbers lose their meaning with the sort. This has to
    // happen before smsListEntrys_ is replaced, since smsAtRow reads the list still on screen.
    std::vector<Sms> selected;
    if (same)
        for (int row : itemsView()->selectedRowIndexes())
            if (const Sms sms = smsAtRow(row))
                selected.push_back(sms);
    smsListEntrys_ = std::move(rows);
    sortRows();
    hasShownFolder_ = node != nullptr;
    shownName_ = name;
    // Empties the message pane for another folder. The selection changes below are muted and would
    // not do it.
    if (!same)
        showContact(-1);
    {
        // While this is set, selectionQVElemTableChanged returns at once. Otherwise restoring the
        // selection would call showContact again, which can itself mark a message read and reload
        // the view.
        quietSelection_ = true;
        itemsView()->reloadData();
        fitSenderColumnToRows();
        itemsView()->deselectAllRows();
        QList<int> again;
        for (const Sms& sms : selected) {
            const auto at = std::find(smsListEntrys_.begin(), smsListEntrys_.end(), sms);
            if (at != smsListEntrys_.end())
                again.append(int(at - smsListEntrys_.begin()));
        }
        if (!again.isEmpty())
            itemsView()->selectRowIndexes(again, false);
        quietSelection_ = false;
    }
    // The muted selection change has not updated the buttons, so it is done here.
    revalidateButtons();
    showFooter();
}

// Only the active view writes the organizer's footer. An inactive one still counts in onTheirWay_,
// and the number shows with the next call made while it is active.
void OrganizerFullSMSView::showFooter()
{
    OrganizerViewProtocol* organizer = organizerView();
    if (!organizer || !organizer->isActiveView(this))
        return;
    QString text = format(platform::localizedCountString(smsmailbox::kSMSInList, smsListEntrys_.size()),
                          {qlonglong(smsListEntrys_.size())});
    // With 12 rows and 2 messages being sent both counts appear, parted by the dot; with none
    // being sent the second part is left off.
    if (onTheirWay_ > 0)
        text += QStringLiteral(" · ")
            + format(platform::localizedCountString(smsmailbox::kSMSOnTheirWay, onTheirWay_), {qlonglong(onTheirWay_)});
    organizer->setFooterText(text);
}

void OrganizerFullSMSView::smsSendStarted()
{
    ++onTheirWay_;
    showFooter();
}

void OrganizerFullSMSView::smsSendEnded()
{
    // An end without a matching start leaves the count at 0. At -1 the next start would only bring
    // it back to 0 and that message would be missing from the footer.
    onTheirWay_ = std::max(0, onTheirWay_ - 1);
    showFooter();
}

// Gives null for a row outside the list, including the -1 that stands for no selection, so callers
// test the result instead of the row.
OrganizerFullSMSView::Sms OrganizerFullSMSView::smsAtRow(int row) const
{
    return row >= 0 && row < int(smsListEntrys_.size()) ? smsListEntrys_[size_t(row)] : nullptr;
}

// The beep tells the user that nothing is selected; the caller gets null and has to stop there.
OrganizerFullSMSView::Sms OrganizerFullSMSView::firstSelectedSmsOrBeep() const
{
    const QList<int> rows = itemsView()->selectedRowIndexes();
    const Sms sms = rows.isEmpty() ? nullptr : smsAtRow(rows.first());
    if (!sms)
        platform::gui::beep();
    return sms;
}

void OrganizerFullSMSView::setContactStore(const ContactStore* store)
{
    // Drops the old store's connections to this view, so it can no longer trigger a reload.
    // Setting the same store twice also leaves just one connection.
    if (contactStore_)
        disconnect(contactStore_, nullptr, this, nullptr);
    contactStore_ = store;
    if (store)
        connect(store, &ContactStore::contactsChanged, this, [this] {
            // Before a folder has been shown there are no rows to refresh; the first
            // postfachSelectChanged looks the names up anyway.
            if (hasShownFolder_)
                postfachSelectChanged();
        });
}

ContactPersonPtr OrganizerFullSMSView::personForNumber(const QString& number) const
{
    // A sender written in letters is no number of anybody's. The list does
    // not wait for the address book's first read: it shows the numbers and
    // takes the names in when the people come.
    if (!contactStore_ || hasLetters(number) || contactStore_->firstReadPending())
        return nullptr;
    return AdressToken::findBestPersonForNumber(*contactStore_, number);
}

// Tries the buffer, then the address book, then falls back to the number. Only a name that was
// found is buffered: a number shown for want of a name is looked up again at the next call, which
// is how people read in later get their names into the list.
QString OrganizerFullSMSView::displayNameForItem(QVSmsElem& item) const
{
    if (!item.displayNameBuffer().isEmpty())
        return item.displayNameBuffer();
    const QString number = item.smsNumber();
    if (const ContactPersonPtr person = personForNumber(number)) {
        const QString name = AdressToken(person).getDisplayString();
        if (!name.isEmpty()) {
            item.setDisplayNameBuffer(name);
            return name;
        }
    }
    return number;
}

bool OrganizerFullSMSView::isInDeleteList(const QVSmsElem& item) const
{
    if (!deleteToDoList_)
        return false;
    const QString indexes = key(smsrecord::kMemIndexes);
    const QString date = key(smsrecord::kDate);
    return std::any_of(deleteToDoList_->begin(), deleteToDoList_->end(), [&](const QVariant& entry) {
        const QVariantMap message = entry.toMap();
        // Memory indexes and date must both agree; an entry that matches in one of them alone does
        // not count.
        return message.value(indexes).toString() == item.memIndexes()
            && message.value(date).toString() == item.dateString();
    });
}

quint32 OrganizerFullSMSView::sortCodeForColumnSelector(const QString& identifier)
{
    if (identifier == smsmailbox::kColumnText)
        return smsmailbox::kSortText;
    // The unread column has no text to sort by; its code makes sortRows compare the read state.
    if (identifier == smsmailbox::kColumnUnread)
        return smsmailbox::kSortType;
    if (identifier == smsmailbox::kColumnNumber)
        return smsmailbox::kSortNumber;
    if (identifier == smsmailbox::kColumnDate)
        return smsmailbox::kSortDate;
    if (identifier == smsmailbox::kColumnOnPhone)
        return smsmailbox::kSortOnPhone;
    return smsmailbox::kSortDefault;
}

void OrganizerFullSMSView::sortRows()
{
    // Without a chosen column the newest message comes first.
    const QString column = lastColumn();
    // Until a column is chosen the stored direction is ignored as well, so the list starts with
    // the newest date.
    const quint32 code = column.isEmpty() ? smsmailbox::kSortDate : sortCodeForColumnSelector(column);
    const bool descending = column.isEmpty() || sortDescending();
    std::function<int(const Sms&, const Sms&)> compare;
    switch (code) {
    case smsmailbox::kSortNumber:
        // By what the column shows: the person's name, else the number.
        compare = [](const Sms& a, const Sms& b) {
            const QString left = a->displayNameBuffer().isEmpty() ? a->smsNumber() : a->displayNameBuffer();
            const QString right = b->displayNameBuffer().isEmpty() ? b->smsNumber() : b->displayNameBuffer();
            return left.compare(right, Qt::CaseInsensitive);
        };
        break;
    case smsmailbox::kSortType:
        // Read counts 1 and unread 0, so an unread message compared with a read one gives -1 and
        // comes first in ascending order.
        compare = [](const Sms& a, const Sms& b) { return int(a->isMarkedRead()) - int(b->isMarkedRead()); };
        break;
    case smsmailbox::kSortOnPhone:
        // The operands are swapped against the case above: messages on the phone come first in
        // ascending order.
        compare = [](const Sms& a, const Sms& b) { return int(b->isOnPhone()) - int(a->isOnPhone()); };
        break;
    default: {
        // The comparison is a pointer to a member function, called on the first message with the
        // second as its argument. The lambda copies the pointer because it runs after this block
        // has ended.
        const QVSyncElemList::Comparison comparison = QVSyncElemList::comparisonForSortCode(code);
        compare = [comparison](const Sms& a, const Sms& b) { return ((*a).*comparison)(*b); };
        break;
    }
    }
    // Stable, so rows that compare equal keep their previous order. Descending then turns the
    // whole list round, which reverses the order among equal rows too.
    std::stable_sort(smsListEntrys_.begin(), smsListEntrys_.end(),
                     [&compare](const Sms& a, const Sms& b) { return compare(a, b) < 0; });
    if (descending)
        std::reverse(smsListEntrys_.begin(), smsListEntrys_.end());
}

void OrganizerFullSMSView::setSortDescriptor(const QString& column, bool descending)
{
    // Taken as messages before the sort, since the same row number belongs to another message
    // afterwards.
    const std::vector<Sms> selected = [this] {
        std::vector<Sms> kept;
        for (int row : itemsView()->selectedRowIndexes())
            if (const Sms sms = smsAtRow(row))
                kept.push_back(sms);
        return kept;
    }();
    setLastColumn(column);
    setSortDescending(descending);
    sortRows();
    // The same messages stay selected, only in other rows, so the message pane and the buttons
    // need no update and the change is muted.
    quietSelection_ = true;
    itemsView()->reloadData();
    QList<int> rows;
    for (const Sms& sms : selected) {
        const auto at = std::find(smsListEntrys_.begin(), smsListEntrys_.end(), sms);
        if (at != smsListEntrys_.end())
            rows.append(int(at - smsListEntrys_.begin()));
    }
    itemsView()->selectRowIndexes(rows, false);
    quietSelection_ = false;
    const int shown = itemsView()->columnWithIdentifier(column);
    itemsView()->setHighlightedTableColumn(shown);
    // A column the table does not know has a negative position and gets no sort arrow.
    if (shown >= 0)
        itemsView()->setIndicatorImage(shown, descending);
}

void OrganizerFullSMSView::didClickTableColumn(DataTableView& table, const QString& column)
{
    // The mailbox sorts its own rows; the storage's order stays.
    if (&table != itemsView())
        return;
    // A second click on the same column turns the direction round; another column starts
    // ascending.
    setSortDescriptor(column, column == lastColumn() ? !sortDescending() : false);
}

int OrganizerFullSMSView::numberOfRowsInTableView(DataTableView& table)
{
    return &table == itemsView() ? int(smsListEntrys_.size()) : 0;
}

QVariant OrganizerFullSMSView::objectValueForTableColumn(DataTableView& table, const QString& column, int row)
{
    if (&table != itemsView())
        return {};
    const Sms sms = smsAtRow(row);
    if (!sms)
        return QStringLiteral("===");
    if (column == smsmailbox::kColumnText) {
        // The first line is cut before the control characters are replaced: the other way round
        // its line break would already be a blank and the whole message would land in the cell.
        const QString line = shownText(firstLine(sms->smsString()));
        const QString name = sms->typeName();
        // A draft named "Birthday" with the text "Hello" shows as "Birthday: (Hello)". Both values
        // go in with one arg call, so a "%2" inside the name is not replaced.
        if (sms->typeString() == key(smsrecord::kDraft) && !name.isEmpty())
            return QStringLiteral("%1: (%2)").arg(shownText(name), line);
        return line;
    }
    if (column == smsmailbox::kColumnOnPhone)
        return sms->isOnPhone() ? platform::localizedString(smsmailbox::kSMSOnPhoneMark) : QString();
    // The unread mark is a picture, supplied by willDisplayCell for the decoration role.
    if (column == smsmailbox::kColumnUnread)
        return QString();
    if (column == smsmailbox::kColumnNumber)
        return shownText(displayNameForItem(*sms));
    if (column == smsmailbox::kColumnDate)
        return sms->formattedDateString();
    return QStringLiteral("????");
}

QVariant OrganizerFullSMSView::willDisplayCell(DataTableView& table, const QString& column, int row, int role)
{
    const Sms sms = &table == itemsView() ? smsAtRow(row) : nullptr;
    if (!sms)
        return {};
    switch (role) {
    case DataTableView::kShortTextRole:
        // A message of today shows its time, an older one its date.
        if (column == smsmailbox::kColumnDate)
            return shortDateText(sms->localDateTime(), QDate::currentDate());
        if (column == smsmailbox::kColumnOnPhone && sms->isOnPhone())
            return platform::localizedString(smsmailbox::kSMSOnPhoneShortMark);
        return {};
    case Qt::DecorationRole:
        if (column == smsmailbox::kColumnUnread && !sms->isMarkedRead())
            return platform::gui::image(kProgram, smsmailbox::kImageUnread)
                .scaled(10, 10, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        return {};
    case Qt::FontRole:
        // cellWidthFor measures in bold because of these rows; another emphasis here needs a
        // matching change there.
        if (!sms->isMarkedRead()) {
            QFont bold = table.font();
            bold.setBold(true);
            return bold;
        }
        return {};
    case Qt::ForegroundRole:
        // Messages waiting for deletion are greyed, and shouldSelectRow keeps them from being
        // selected.
        if (isInDeleteList(*sms))
            return QBrush(table.palette().color(QPalette::Disabled, QPalette::Text));
        return {};
    default:
        return {};
    }
}

bool OrganizerFullSMSView::shouldSelectRow(DataTableView& table, int row)
{
    const Sms sms = &table == itemsView() ? smsAtRow(row) : nullptr;
    return !sms || !isInDeleteList(*sms);
}

void OrganizerFullSMSView::selectionQVElemTableChanged()
{
    if (quietSelection_)
        return;
    // With several rows selected the pane shows the first of them; with none, -1 clears it.
    const QList<int> rows = itemsView()->selectedRowIndexes();
    showContact(rows.isEmpty() ? -1 : rows.first());
    revalidateButtons();
}

void OrganizerFullSMSView::showContact(int row)
{
    if (!messageView_)
        return;
    // Holds its own pointer to the message, as the reload further down may replace smsListEntrys_.
    const Sms sms = smsAtRow(row);
    if (!sms) {
        messageView_->setAddress(QStringLiteral(""));
        messageView_->setMessage(QStringLiteral(""));
        messageView_->setFoto(QImage());
    } else {
        messageView_->setAddress(displayNameForItem(*sms).toHtmlEscaped());
        messageView_->setMessage(sms->smsString());
        QImage picture;
        if (const ContactPersonPtr person = personForNumber(sms->smsNumber()))
            picture = AdressToken::getImageOfPerson(person.get());
        if (picture.isNull())
            picture = platform::gui::image(kProgram, smsmailbox::kImageEmptyPicture);
        messageView_->setFoto(picture);
        // Showing an unread message marks it read, but only with the phone connected.
        // showingContact_ stops a call that comes back here through the reload from starting the
        // same steps again.
        if (isConnectedPhone() && !sms->isMarkedRead() && !showingContact_) {
            showingContact_ = true;
            // The mark is set before the reloads and the notification, so that whoever reads the
            // message in response finds it already read.
            sms->setMarkedRead(true);
            markArchiveChanged();
            reloadData();
            if (OrganizerViewProtocol* organizer = organizerView())
                organizer->reloadData();
            platform::NotificationCenter::defaultCenter().post(key(OrganizerArchive::kNotifyMarkReadChanged),
                                                               getMFDevice());
            showingContact_ = false;
        }
    }
    if (QWidget* pane = messageView_->parentWidget())
        pane->update();
}
