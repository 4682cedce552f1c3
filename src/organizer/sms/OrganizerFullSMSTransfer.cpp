// The mailbox's drags, jumps to a message, the compose window's copies, the
// unread badges and the split views.
#include "organizer/sms/OrganizerFullSMSView.h"

#include "organizer/OrganizerLog.h"
#include "organizer/contacts/ContactStore.h"
#include "organizer/sms/AdressToken.h"
#include "organizer/sms/OrganizerFullSMSShared.h"
#include "organizer/sms/PostfachOutlineView.h"
#include "organizer/sms/SMSComposeMakers.h"
#include "organizer/sms/SMSMailboxKeys.h"
#include "organizer/sms/SMSTextFiles.h"
#include "organizer/tables/OrganizerViewProtocol.h"
#include "organizer/tables/QVElemTableView.h"

#include "devicewindow/DeviceWindowController.h"
#include "foundation/FormattingUtil.h"
#include "jobs/JobNames.h"
#include "jobs/QVActionMachine.h"
#include "kestrova/views/SLTMessageView.h"
#include "phone/DZDataManager.h"
#include "phone/FilesMirror.h"
#include "phone/MFDevice.h"
#include "phone/OrganizerArchive.h"
#include "phonejobs/ActionSMSKitDelete.h"
#include "platform/Exception.h"
#include "platform/FileIO.h"
#include "platform/Localization.h"
#include "platform/NotificationCenter.h"
#include "platform/PrivateFolders.h"
#include "platform/PropertyList.h"
#include "platform/UserDefaults.h"
#include "platform/gui/Animation.h"
#include "platform/gui/Images.h"
#include "syncmodel/QVSmsElem.h"
#include "syncmodel/QVSyncElemList.h"
#include "syncmodel/SmsRecordKeys.h"
#include "syncmodel/SmsRecords.h"
#include "widgets/BetterSplitView.h"
#include "widgets/FooterToolBarView.h"
#include "widgets/NSScaledImageButton.h"
#include "widgets/SelectToolViewList.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDateTime>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QTreeWidgetItemIterator>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

using fullsmsview::format;
using fullsmsview::key;
using fullsmsview::kMessageDragFolder;

// ---- Drags

QMimeData* OrganizerFullSMSView::messagesMimeData(const QList<int>& rows) const
{
    // Packs the rows in two forms: joined text for other programs, and the drag dictionaries as a
    // property list that acceptFolderDrop reads back. Rows without a message are skipped, and null
    // means that none was left.
    QVariantList dictionaries;
    QStringList texts;
    for (int row : rows) {
        if (const Sms sms = smsAtRow(row)) {
            dictionaries.append(sms->getDragDictionary());
            texts.append(sms->smsString());
        }
    }
    if (dictionaries.isEmpty())
        return nullptr;
    auto* mime = new QMimeData;
    mime->setText(texts.join(QStringLiteral("\n\n")));
    mime->setData(smsmailbox::kOrganizerPboardType, smsmailbox::kOrganizerSMS.toUtf8());
    mime->setData(smsmailbox::kMessageDragType, platform::plist::toXml(dictionaries));
    return mime;
}

// Builds the drag in two stages: the message data first, then files as an addition. If no folder
// is found or no file gets written, the drag still carries its text and dictionaries, so dropping
// on a folder of the mailbox works all the same.
QMimeData* OrganizerFullSMSView::writeRowsWithIndexes(DataTableView& table, const QList<int>& rows)
{
    if (&table != itemsView() || rows.isEmpty())
        return nullptr;
    std::vector<Sms> dragged;
    for (int row : rows) {
        if (const Sms sms = smsAtRow(row))
            dragged.push_back(sms);
    }
    QMimeData* mime = messagesMimeData(rows);
    if (!mime)
        return nullptr;
    // The messages as text files for file managers and other programs.
    FilesMirror* mirror = dataManager() ? dataManager()->mirror() : nullptr;
    // The mirror's temporary folder is preferred; without a mirror, or when it gives no path, a
    // private temporary folder takes its place.
    QString folder = mirror ? mirror->getGlobalSubTempPath(kMessageDragFolder) : QString();
    if (folder.isEmpty())
        folder = platform::privateTemporaryFolder(kMessageDragFolder);
    // Set only once there is something to drag; the early returns above leave the previous value.
    dragged_ = dragged;
    QList<QUrl> urls;
    // The files are written here, when the drag starts, and not at the drop. The names come back
    // without a path, so the folder is put in front of each to make a file address.
    for (const QString& name : folder.isEmpty() ? QStringList() : namesOfPromisedFilesDroppedAtDestination(folder))
        urls.append(QUrl::fromLocalFile(folder + QLatin1Char('/') + name));
    if (!urls.isEmpty())
        mime->setUrls(urls);
    return mime;
}

QString OrganizerFullSMSView::fileNameForRow(int row) const
{
    const Sms sms = smsAtRow(row);
    return sms ? smstextfiles::fileName(*sms, row) : QString();
}

QString OrganizerFullSMSView::textForRow(int row) const
{
    const Sms sms = smsAtRow(row);
    return sms ? smstextfiles::text(*sms) : QString();
}

QStringList OrganizerFullSMSView::namesOfPromisedFilesDroppedAtDestination(const QString& folder)
{
    // Each message travels with its row number, which fileNameForRow also hands on when it asks
    // for a file name.
    std::vector<std::pair<Sms, int>> messages;
    for (int row : indexSetForDrag())
        messages.emplace_back(smsAtRow(row), row);
    bool failed = false;
    const QStringList names = smstextfiles::writeFiles(folder, messages, &failed);
    // A failure is only signalled by the beep; the names returned by writeFiles are passed on in
    // any case.
    if (failed)
        platform::gui::beep();
    return names;
}

QMimeData* OrganizerFullSMSView::writeFolderDrag(const PostfachNodeEntry& node)
{
    // Only folders with an ident above kLastPhoneFolder can be dragged. Roots and the fixed
    // folders stay where they are, and a history device allows no folder drags.
    if (node.isBasisRoot() || node.nodeIdent() <= kLastPhoneFolder || isHistoryDevice())
        return nullptr;
    auto* mime = new QMimeData;
    // The name is wrapped in a list of one entry, the form in which acceptFolderDrop takes it out
    // again.
    mime->setData(smsmailbox::kBoxDragType, platform::plist::toXml(QVariantList{node.nodeName()}));
    return mime;
}

// Decides what a drop would do without changing anything. acceptFolderDrop asks here again, so a
// rule changed in this method holds for the hover and for the drop alike.
Qt::DropAction OrganizerFullSMSView::validateFolderDrop(const QMimeData& data, const PostfachNodeEntry* node,
                                                        bool fromThisTree, Qt::KeyboardModifiers modifiers)
{
    if (!node || isHistoryDevice())
        return Qt::IgnoreAction;
    const bool isLocalRoot = node->isBasisRoot() && node->nodeName() == smsmailbox::kRootLocal;
    // A root gets -1, so its own nodeIdent plays no part in the comparisons below.
    const int ident = node->isBasisRoot() ? -1 : node->nodeIdent();
    if (data.hasFormat(smsmailbox::kBoxDragType)) {
        // A folder goes into the trash or, dropped on the local root, is restored. Both work only
        // within this tree; a folder drag never gets as far as the message rules.
        if (fromThisTree && (ident == kTrash || isLocalRoot))
            return Qt::MoveAction;
        return Qt::IgnoreAction;
    }
    if (data.hasFormat(smsmailbox::kMessageDragType)) {
        // The trash comes before the modifier check, so holding Ctrl or Alt there still moves the
        // messages.
        if (ident == kTrash)
            return Qt::MoveAction;
        // Drafts and the folders above kLastPhoneFolder take messages, moved by default and copied
        // with Ctrl or Alt. The remaining folders fall through and refuse.
        if (ident == kDraft || ident > kLastPhoneFolder) {
            const bool copy = modifiers & (Qt::ControlModifier | Qt::AltModifier);
            return copy ? Qt::CopyAction : Qt::MoveAction;
        }
    }
    return Qt::IgnoreAction;
}

bool OrganizerFullSMSView::acceptFolderDrop(const QMimeData& data, const PostfachNodeEntry* node, bool fromThisTree,
                                            Qt::KeyboardModifiers modifiers)
{
    // From here on node is not null, since validateFolderDrop ignores every drop without one.
    const Qt::DropAction action = validateFolderDrop(data, node, fromThisTree, modifiers);
    if (action == Qt::IgnoreAction)
        return false;
    if (data.hasFormat(smsmailbox::kBoxDragType)) {
        const QString name = platform::plist::read(data.data(smsmailbox::kBoxDragType)).toList().value(0).toString();
        // Validation leaves just two targets for a folder: the trash, or the local root, which
        // restores it.
        return node->nodeIdent() == kTrash && !node->isBasisRoot() ? trashFolder(name) : restoreFolder(name);
    }
    const QVariantList messages = platform::plist::read(data.data(smsmailbox::kMessageDragType)).toList();
    const bool done = moveOrCopyMessages(messages, node->nodeName(), action == Qt::CopyAction);
    // The selection is cleared whether or not the move succeeded; done still reports the outcome
    // to the caller.
    itemsView()->deselectAllRows();
    return done;
}

// ---- The container and the new-SMS panel

void OrganizerFullSMSView::jumpToSMSEntry(const QVariant& message)
{
    // The inbox is chosen first, because the search at the end runs over smsListEntrys_, the rows
    // of the folder on show. A message lying in another folder is therefore not found, and the
    // jump ends at the inbox.
    postfachList_->deselectAll();
    const Node inbox = [this]() -> Node {
        if (postfachNode_.empty())
            return nullptr;
        // Only the first root is searched for its inbox. If there is none, or the tree has no item
        // for it, row 1 is selected instead.
        for (const Node& node : postfachNode_.front()->subNodes())
            if (node->nodeIdent() == kInbox)
                return node;
        return nullptr;
    }();
    QTreeWidgetItem* item = inbox ? postfachList_->itemForNode(inbox.get()) : nullptr;
    postfachList_->selectRow(item ? postfachList_->rowForItem(item) : 1);
    const QVariantMap drag = message.toMap().value(smsmailbox::kMsgDragKey).toMap();
    const QVariant self = drag.value(key(smsrecord::kSelfKey));
    // Without a key for the message the jump stops at the folder.
    if (!self.isValid())
        return;
    const quint64 hash = self.toULongLong();
    for (int row = 0; row < int(smsListEntrys_.size()); ++row) {
        // The first row with this hash wins; if none has it, no row is selected and nothing is
        // reported.
        if (smsListEntrys_[size_t(row)]->hash() == hash) {
            itemsView()->selectRowIndexes({row}, false);

            itemsView()->scrollTo(itemsView()->tableModel()->index(row, 0));
            return;
        }
    }
}

// ---- Copies from the compose window

bool OrganizerFullSMSView::doSaveAsDraft(const QString& draftName, const QVariantList& recivers, const QString& msg,
                                         bool specialChars)
{
    // Only the first receiver is checked: it must have a phone number, or nothing is stored and
    // the caller gets false.
    if (recivers.isEmpty() || recivers.first().toMap().value(key(smsrecord::kABPhoneProperty)).toString().isEmpty())
        return false;
    // A copy that could not be stored ends the call before the archive is marked as changed, so a
    // failure causes neither a change mark nor a reload.
    if (!storeCopy(smsrecord::draftCopy(draftName, recivers, msg, specialChars)))
        return false;
    markArchiveChanged();
    reloadData();
    return true;
}

bool OrganizerFullSMSView::doSendSMS(const QVariantList& recivers, const QString& msg, bool specialChars)
{
    if (recivers.isEmpty() || recivers.first().toMap().value(key(smsrecord::kABPhoneProperty)).toString().isEmpty())
        return false;
    // What happens here is the storing of a copy, built by sentCopy, with the same checks and the
    // same order of steps as in doSaveAsDraft.
    if (!storeCopy(smsrecord::sentCopy(recivers, msg, specialChars)))
        return false;
    markArchiveChanged();
    reloadData();
    return true;
}

// ---- Badges

int OrganizerFullSMSView::unreadCount(const PostfachNodeEntry* node) const
{
    // With a node this counts the unread messages of that folder, and a node without files gives
    // 0. Null means the whole storage, which the page's own badge shows.
    int count = 0;
    auto counts = [](const Sms& sms) {
        // Folder entries are no messages.
        const QString type = sms->typeString();
        return !sms->isMarkedRead() && type != key(smsrecord::kBoxListType)
            && type != key(smsrecord::kBoxListTrashedType);
    };
    if (node) {
        if (const PostfachNodeEntry::Files* files = node->fileList())
            count = int(std::count_if(files->begin(), files->end(), counts));
        return count;
    }
    // The storage may hold elements that are no messages; the cast gives null for those and they
    // are passed over.
    if (QVSyncElemList* storage = smsStorage())
        for (const auto& elem : storage->elemsList())
            if (const auto sms = std::dynamic_pointer_cast<QVSmsElem>(elem); sms && counts(sms))
                ++count;
    return count;
}

namespace {

// Used for measuring and for painting alike. A size changed in only one of the two would let the
// digits outgrow their badge.
QFont badgeFont()
{
    QFont font = QApplication::font();
    font.setPointSizeF(10);
    return font;
}

// The width a badge needs for count: its digits and the rounded ends.
double badgeWidthFor(int count)
{
    return QFontMetricsF(badgeFont()).horizontalAdvance(QString::number(count)) + 12;
}

OrganizerFullSMSView::Badge paintBadge(QPainter& painter, const QRectF& rect, int count)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    FooterToolBarView::drawBadge(&painter, rect, QColor::fromRgbF(0.608f, 0.663f, 0.773f), true,
                                 smsmailbox::kBadgeRadius);
    painter.setFont(badgeFont());
    painter.setPen(Qt::white);
    const QString text = QString::number(count);
    // The text area is 3 pixels shorter at the top and at the bottom; without the no-clip flag
    // digits higher than that would be cut off.
    painter.drawText(rect.adjusted(0, 3, 0, -3), Qt::AlignCenter | Qt::TextDontClip, text);
    painter.restore();
    return {rect, text};
}

} // namespace

OrganizerFullSMSView::Badge OrganizerFullSMSView::drawInfo(QPainter& painter, const QRectF& frame, double rowHeight,
                                                           double yFactor, int count)
{
    // No badge for a count of 0: the caller gets an empty Badge and nothing is painted.
    if (count <= 0)
        return {};
    // Ends where a badge of the least width ends and grows to the left as
    // far as its count needs.
    const double end = frame.x() + frame.width() - 50.4 + 19.6 + smsmailbox::kBadgeWidth;
    // The right end is fixed, so a wider badge moves only its left edge. If the least width were
    // 24 and the count needed 30, the badge would start 6 further left.
    const double width = std::max(smsmailbox::kBadgeWidth, badgeWidthFor(count));
    const double height = rowHeight;
    // yFactor is measured upwards from the bottom of the frame in badge heights. For a row of 20,
    // drawFolderBadge passes a height of 12 and 1.34: the top lies 16.08 above the bottom, which
    // leaves 3.92 above the badge and 4.08 below it.
    const QRectF rect(end - width, frame.y() + frame.height() - yFactor * height, width, height);
    return paintBadge(painter, rect, count);
}

QRect OrganizerFullSMSView::pageBadgeRect(const QRect& frame) const
{
    // Works out the place only. slaveWidthForFrame and drawSlaveWithFrame both use it, so the room
    // reserved and the badge painted agree.
    const int count = unreadCount(nullptr);
    if (count <= 0)
        return {};
    // Wide enough for a long count, as high as the row allows.
    const int width = std::max(int(smsmailbox::kBadgeWidth), int(std::ceil(badgeWidthFor(count))));
    const int height = std::min(frame.height(), int(2 * smsmailbox::kBadgeRadius));
    // QRect's right() is the last column inside the frame, hence the + 1: the badge's own last
    // column lies exactly kBadgeMargin before it. In height it is centred, so a badge of 16 in a
    // row of 30 starts 7 down.
    return QRect(frame.right() - kBadgeMargin - width + 1, frame.y() + (frame.height() - height) / 2, width, height);
}

int OrganizerFullSMSView::slaveWidthForFrame(const QRect& frame, const QVariant& context) const
{
    (void)context;
    const QRect badge = pageBadgeRect(frame);
    // Keeps the margin on both sides of the badge. Without unread messages no room is taken at
    // all.
    return badge.isEmpty() ? 0 : badge.width() + 2 * kBadgeMargin;
}

void OrganizerFullSMSView::drawFolderBadge(QPainter& painter, const QRect& rowFrame, const PostfachNodeEntry& node)
{
    // Only folders from kInbox to kDraft carry a badge; the range check relies on the order of
    // these idents.
    if (node.isBasisRoot() || node.nodeIdent() < kInbox || node.nodeIdent() > kDraft)
        return;
    const double height = 0.6 * postfachList_->rowHeight();
    drawInfo(painter, rowFrame, height, 1.34, unreadCount(&node));
}

void OrganizerFullSMSView::drawSlaveWithFrame(QPainter& painter, const QRect& frame, QWidget* view,
                                              const QVariant& context)
{
    (void)view, (void)context;
    if (const QRect badge = pageBadgeRect(frame); !badge.isEmpty())
        paintBadge(painter, QRectF(badge), unreadCount(nullptr));
}

// ---- Split views

void OrganizerFullSMSView::showEvent(QShowEvent* event)
{
    // The base class goes first. The fit is tried here because fitFolderTree turns back as long as
    // the view is not visible.
    OrganizerTableView::showEvent(event);
    fitFolderTree();
}

void OrganizerFullSMSView::fitFolderTree()
{
    // The tree is fitted once. A call that comes too early, while the view is hidden, has no
    // folders or has no width, leaves the flag unset, so a later call can still do it; after that
    // the user's own divider position is left alone.
    if (folderTreeFitted_ || !isVisible() || postfachNode_.empty() || verticalSplit_->width() <= 0)
        return;
    folderTreeFitted_ = true;
    // The handle takes its own share of the width and must not be handed out: 800 with a handle of
    // 5 leaves 795, so a tree of 200 gives the list 595.
    const int total = verticalSplit_->width() - verticalSplit_->handleWidth();
    const int tree = std::clamp(postfachList_->widthNeeded(), int(kMinTreeWidth), int(kMaxTreeShare * total));
    if (tree == verticalSplit_->sizes().value(0))
        return;
    verticalSplit_->setSizes({tree, total - tree});
    // The list's columns take the room the tree gave up (or give what it took).
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Runs from the event loop, after the split view has its new sizes. The list is
            // fetched at that time and may be null; if this view is gone by then, Qt drops the
            // call.
            if (QVElemTableView* items = itemsView())
                items->optimizeHeaders();
        },
        Qt::QueuedConnection);
}

namespace {
// A number with its country code, in groups as phones write it.
const QString kLongSender = QStringLiteral("+44 1234 567890");
} // namespace

void OrganizerFullSMSView::fitSenderColumnToRows()
{
    // Follows the rows, so it has to run after reloadData, as postfachSelectChanged does it.
    QVElemTableView* items = itemsView();
    const int column = items ? items->columnWithIdentifier(smsmailbox::kColumnNumber) : -1;
    if (column < 0)
        return;
    // An empty folder keeps the room of a long number.
    const int longest = cellWidthFor(*items, kLongSender);
    // With rows present the search starts at 0, so short names can make the column narrower than
    // the sample number.
    int widest = items->numberOfRows() > 0 ? 0 : longest;
    for (int row = 0; row < items->numberOfRows(); ++row)
        widest = std::max(widest, cellWidthFor(*items, objectValueForTableColumn(*items, smsmailbox::kColumnNumber, row)
                                                            .toString()));
    // The sample number is the upper limit for the least width. If it needs 110, names of at most
    // 80 give 80, while one name of 300 gives 110 and may be cut in a narrow list.
    const int least = std::min(widest, longest);
    // Nothing is touched when the limit is already right and the column is wide enough, which
    // spares the columns a new fit at each reload.
    if (items->columnMinWidth(column) == least && items->columnWidth(column) >= least)
        return;
    items->setColumnMinWidth(column, least);
    // Fitted again from the column's new least (the fit leaves columns that
    // fill the list as they are).
    if (items->columnWidth(column) < least)
        items->setColumnWidth(column, least);
    items->optimizeHeaders();
}

void OrganizerFullSMSView::setUpMessageColumns(QVElemTableView& items)
{
    // The sender and the text get the room: in a narrow list the date shows
    // its short form (the day, or today's time) and the mark its sign, each
    // whole; the whole one shows in the tooltip.
    int date = 0;
    int shortDate = 0;
    // The widest date depends on the language, so one is tried for each month. Day 28 exists in
    // all of them and has two digits.
    for (int month = 1; month <= 12; ++month) {
        const QDateTime late(QDate(2000, month, 28), QTime(22, 58, 58));
        // The second time is twelve hours earlier, 10:58:58 instead of 22:58:58, so both halves of
        // the day are measured where the locale writes them out.
        for (const QDateTime& time : {late, late.addSecs(-12 * 3600)}) {
            date = std::max(date, cellWidthFor(items, QLocale().toString(time, QLocale::ShortFormat)));
            // Passing the date itself as today gives the time form; an invalid QDate matches no
            // day and gives the date form. The column needs room for the wider of the two.
            shortDate = std::max({shortDate, cellWidthFor(items, shortDateText(time, time.date())),
                                  cellWidthFor(items, shortDateText(time, QDate()))});
        }
    }
    const int mark = cellWidthFor(items, platform::localizedString(smsmailbox::kSMSOnPhoneMark));
    const int shortMark = cellWidthFor(items, platform::localizedString(smsmailbox::kSMSOnPhoneShortMark));
    // A long number, and a few words of the text.
    const int sender = cellWidthFor(items, kLongSender);
    // This word is only measured and never shown, so it needs no translation.
    const int text = cellWidthFor(items, QStringLiteral("Message"));
    // The text takes the room the other columns leave.
    items.setFlexibleColumn(smsmailbox::kColumnText);
    // The three numbers of a column are its width, its least and its greatest width. For the date
    // and the phone mark the least one is that of the short form, while the other two have room
    // for the full text, whatever the language makes of it.
    items.setTableColumns({
        {smsmailbox::kColumnUnread, QString(), 22, 22, 22},
        {smsmailbox::kColumnNumber, platform::localizedString(QStringLiteral("SMSColumnNumber")), sender,
         sender, 400},
        {smsmailbox::kColumnText, platform::localizedString(QStringLiteral("SMSColumnText")), 260, text, 2000},
        {smsmailbox::kColumnDate, platform::localizedString(QStringLiteral("SMSColumnDate")), std::max(120, date),
         shortDate, std::max(300, date)},
        {smsmailbox::kColumnOnPhone, platform::localizedString(QStringLiteral("SMSColumnOnPhone")), std::max(60, mark),
         shortMark, std::max(200, mark)},
    });
}

// Today is a parameter, so that setUpMessageColumns can ask for either form without depending on
// the current day. An invalid time gives no text.
QString OrganizerFullSMSView::shortDateText(const QDateTime& time, const QDate& today)
{
    if (!time.isValid())
        return QString();
    return time.date() == today ? QLocale().toString(time.time(), QLocale::ShortFormat)
                                : QLocale().toString(time.date(), QLocale::ShortFormat);
}

int OrganizerFullSMSView::cellWidthFor(const QWidget& table, const QString& text)
{
    // Measured in bold, as willDisplayCell shows unread messages that way; a width taken from the
    // plain font would be too small for them.
    QFont bold = table.font();
    bold.setBold(true);
    // The cell's text margins on both sides, and a pixel of the grid.
    return QFontMetrics(bold).horizontalAdvance(text) + 2 * DataTableView::cellTextMargin(table) + 1;
}

QString OrganizerFullSMSView::betterSplittAutoSaveName(BetterSplitView& view)
{
    // Only the horizontal split has a name to save under; the vertical one gets its place from
    // fitFolderTree.
    return &view == horizontalSplit_.data() ? smsmailbox::kSplitAutosaveName : QString();
}

std::optional<qreal> OrganizerFullSMSView::constrainMinCoordinate(BetterSplitView& view, qreal proposed, int index)
{
    (void)proposed, (void)index;
    // The limits hold for the divider beside the folder tree and use the same constants as
    // fitFolderTree, so dragging keeps to about the range of the automatic fit. Other split views
    // get no limit from here.
    if (&view != verticalSplit_.data())
        return std::nullopt;
    return kMinTreeWidth;
}

std::optional<qreal> OrganizerFullSMSView::constrainMaxCoordinate(BetterSplitView& view, qreal proposed, int index)
{
    (void)proposed, (void)index;
    if (&view != verticalSplit_.data())
        return std::nullopt;
    // The share is taken of the full width here, handle included.
    return kMaxTreeShare * view.width();
}

// ---- Names the mailbox does not use

QString OrganizerFullSMSView::getNameOfPerson(const ContactPerson& person)
{
    return QStringLiteral("%1 %2").arg(person.firstName, person.lastName);
}

QString OrganizerFullSMSView::getNameToNumber(const QString& number) const
{
    QString rest = number;
    // Cuts the sign and two digits after it, or "00" and two digits: "+441234567890" and
    // "00441234567890" both become "1234567890". A number that starts otherwise stays whole, with
    // any leading zero.
    if (rest.startsWith(QLatin1Char('+')))
        rest = rest.mid(3);
    else if (rest.startsWith(QStringLiteral("00")))
        rest = rest.mid(4);
    // A number that was nothing but a prefix leaves an empty rest, which every phone number would
    // contain; without this check the first person with a phone would match.
    if (rest.isEmpty() || !contactStore_)
        return QString();
    // The rest may stand anywhere in a stored number, and the first match in the store's order
    // wins. Stored numbers are compared as they are written, so blanks between the digits prevent
    // a match.
    for (const ContactPersonPtr& person : contactStore_->people())
        for (const ContactLabelledValue& phone : person->phones)
            if (phone.value.contains(rest))
                return getNameOfPerson(*person);
    return QString();
}
