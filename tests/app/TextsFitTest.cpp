// Every text a user reads in the main window's panes and the phone window's
// centers and organizer pages fits at the windows' default sizes: no label,
// button or column header is cut off or elided, and each list has room for a
// few rows and no scroll bar while it is empty.
#include "MainPanesTestSupport.h"

#include "app/MainWindow.h"
#include "app/MobileDeviceDocument.h"
#include "app/TarnexActionView.h"
#include "devicewindow/queue/ActionMasterView.h"
#include "app/TarnexMainView.h"
#include "devicewindow/DeviceToolbar.h"
#include "devicewindow/DeviceWindowCenters.h"
#include "devicewindow/DeviceWindowController.h"
#include "devicewindow/DeviceWindowKeys.h"
#include "devicewindow/DeviceWindowMakers.h"
#include "devicewindow/HistoryView.h"
#include "organizer/container/OrganizerPageMakers.h"
#include "organizer/container/OrganizerView.h"
#include "organizer/syncview/OrganizerSyncView.h"
#include "organizer/tables/DataTableView.h"
#include "organizer/sms/OrganizerFullSMSView.h"
#include "organizer/sms/PostfachNodeEntry.h"
#include "organizer/sms/PostfachOutlineView.h"
#include "phone/FilesMirror.h"
#include "phone/OrganizerArchive.h"
#include "platform/Localization.h"
#include "platform/gui/TestArtifacts.h"
#include "syncmodel/QVSyncElemList.h"
#include "syncmodel/SmsRecordKeys.h"
#include "syncmodel/SmsRecords.h"
#include "widgets/SelectToolViewCell.h"
#include "widgets/SelectToolViewList.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QComboBox>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTableView>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QToolButton>

namespace {

using namespace mainpanes_test;
using testing_support::runFor;

// A table of use shows at least this many rows (or all it has) and is at
// least this wide.
constexpr int kUsefulRows = 3;
constexpr int kUsefulTableWidth = 200;

QString where(const QWidget* widget)
{
    QStringList path;
    for (const QWidget* w = widget; w; w = w->parentWidget())
        path.prepend(w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName());
    return path.join(QLatin1Char('/'));
}

// A table is of use when it shows a few rows (all of them when it has fewer)
// and, as a list with column titles, is not narrower than a name needs; its cells are cut only
// where the table leaves no room to spare (a column the table could have
// widened without scrolling is cut for nothing).
// Columns listed in whole show their cells whole whatever the room.
template <typename Report>
void cutCells(QTableView* table, const Report& report, const QList<int>& whole = {})
{
    QAbstractItemModel* model = table->model();
    if (!model || !table->viewport())
        return;
    const int rows = model->rowCount();
    const int rowHeight = table->verticalHeader()->defaultSectionSize();
    // A list with column titles (a card's detail table has none) has room
    // for a few rows even while it is empty: rows come in while it shows.
    const bool list = !table->horizontalHeader()->isHidden();
    const int wanted = (list ? kUsefulRows : std::min(rows, kUsefulRows)) * rowHeight;
    if (table->viewport()->height() < wanted)
        report(table, QStringLiteral("its rows"), wanted, table->viewport()->height());
    if (list && table->viewport()->width() < kUsefulTableWidth)
        report(table, QStringLiteral("its width"), kUsefulTableWidth, table->viewport()->width());
    // An empty list with room has nothing to scroll to.
    if (rows == 0 && table->viewport()->width() >= kUsefulTableWidth) {
        if (table->horizontalScrollBar()->isVisibleTo(table))
            report(table, QStringLiteral("its horizontal scroll range with no rows"), 0,
                   table->horizontalScrollBar()->maximum());
        if (table->verticalScrollBar()->isVisibleTo(table))
            report(table, QStringLiteral("its vertical scroll range with no rows"), 0,
                   table->verticalScrollBar()->maximum());
    }
    const QHeaderView* header = table->horizontalHeader();
    int used = 0;
    for (int column = 0; column < model->columnCount(); ++column)
        used += table->isColumnHidden(column) ? 0 : header->sectionSize(column);
    const int spare = table->viewport()->width() - used;
    const int margins = 2 * (table->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, table) + 1);
    for (int row = 0; row < std::min(rows, kUsefulRows); ++row) {
        for (int column = 0; column < model->columnCount(); ++column) {
            if (table->isColumnHidden(column))
                continue;
            const QModelIndex index = model->index(row, column);
            QString text = index.data(Qt::DisplayRole).toString();
            if (text.isEmpty() || text.contains(QLatin1Char('\n')))
                continue;
            // Its own font where the row has one (unread messages are bold).
            const QVariant font = index.data(Qt::FontRole);
            const QFontMetrics cellMetrics(font.canConvert<QFont>() ? font.value<QFont>() : table->font());
            int needed = cellMetrics.horizontalAdvance(text) + margins;
            if (!index.data(Qt::DecorationRole).isNull())
                needed += table->iconSize().isValid() ? table->iconSize().width() + 4 : 20;
            const int width = header->sectionSize(column);
            // A column that must show whole may show its cell's short form
            // (the message's day, a sign) when the whole one does not fit.
            const QString shorter = index.data(DataTableView::kShortTextRole).toString();
            if (needed > width && whole.contains(column) && !shorter.isEmpty()) {
                text = shorter;
                needed += cellMetrics.horizontalAdvance(shorter) - cellMetrics.horizontalAdvance(index.data().toString());
            }
            if (needed > width && (spare >= needed - width || whole.contains(column)))
                report(table, text, needed, width);
        }
    }
}

// The height of widget that its ancestors up to root leave visible; a
// widget inside a scrolled view counts as whole when the view is high
// enough to show it whole (it is scrolled to).
int visibleHeight(const QWidget* widget, const QWidget* root)
{
    QRect shown = widget->rect();
    for (const QWidget* w = widget; w && w != root; w = w->parentWidget()) {
        const QWidget* parent = w->parentWidget();
        if (!parent)
            break;
        if (const auto* area = qobject_cast<const QAbstractScrollArea*>(parent->parentWidget());
            area && parent == area->viewport()) {
            // w is the scrolled content; the row of it that holds widget must
            // fit the view's height.
            const int room = visibleHeight(parent, root);
            const QWidget* row = widget;
            while (row != w && row->parentWidget() && row->parentWidget() != w)
                row = row->parentWidget();
            if (row == w || room >= row->height())
                return widget->height();
            return std::clamp(room - widget->mapTo(row, QPoint(0, 0)).y(), 0, widget->height());
        }
        shown = shown.translated(w->pos()).intersected(parent->rect());
        if (shown.isEmpty())
            return 0;
    }
    return shown.height();
}

// The scrolled form (a scroll area's widget, not an item view's) that holds
// widget; null when none does.
const QScrollArea* formScrolling(const QWidget* widget)
{
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        const QWidget* parent = w->parentWidget();
        if (!parent)
            break;
        if (const auto* area = qobject_cast<const QScrollArea*>(parent->parentWidget());
            area && parent == area->viewport())
            return area;
    }
    return nullptr;
}

// The texts under root that do not fit their widgets, one line each.
QStringList cutTexts(QWidget* root)
{
    QStringList cut;
    auto report = [&](const QWidget* widget, const QString& text, int needed, int available) {
        cut << QStringLiteral("%1: \"%2\" needs %3 px, has %4").arg(where(widget), text).arg(needed).arg(available);
    };
    for (QWidget* widget : root->findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(root) || widget->width() <= 1)
            continue;
        // A control its surroundings cut (a row's button half under the
        // edge of the place that holds the row).
        if (qobject_cast<QAbstractButton*>(widget) && widget->height() > 1) {
            const int shown = visibleHeight(widget, root);
            if (shown > 0 && shown < widget->height())
                report(widget, QStringLiteral("its height"), widget->height(), shown);
        }
        // A scrolled form scrolls only downwards: it is as wide as its view
        // and its buttons and pop-ups lie inside the view's width.
        if (auto* area = qobject_cast<QScrollArea*>(widget); area && area->widget() && area->widget()->isVisibleTo(root)) {
            if (area->horizontalScrollBar()->maximum() > 0)
                report(area, QStringLiteral("its horizontal scroll range"), 0, area->horizontalScrollBar()->maximum());
        }
        if (qobject_cast<QAbstractButton*>(widget) || qobject_cast<QComboBox*>(widget)) {
            if (const QScrollArea* area = formScrolling(widget)) {
                const QWidget* view = area->viewport();
                const int left = widget->mapTo(view, QPoint(0, 0)).x();
                if (left < 0 || left + widget->width() > view->width())
                    report(widget, QStringLiteral("its place across the view (from x %1)").arg(left),
                           left + widget->width(), view->width());
            }
        }
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            const QString text = label->text();
            if (text.isEmpty() || (label->pixmap().toImage().isNull() == false))
                continue;
            if (label->wordWrap()) {
                const int needed = label->heightForWidth(label->width());
                if (needed > label->height() + 1)
                    report(label, text, needed, label->height());
            } else if (label->sizeHint().width() > label->width()) {
                report(label, text, label->sizeHint().width(), label->width());
            }
        } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            const QString text = button->text();
            if (text.isEmpty())
                continue;
            if (auto* tool = qobject_cast<QToolButton*>(button);
                tool && tool->toolButtonStyle() == Qt::ToolButtonIconOnly)
                continue;
            if (button->sizeHint().width() > button->width())
                report(button, text, button->sizeHint().width(), button->width());
        } else if (auto* list = qobject_cast<SelectToolViewList*>(widget)) {
            if (list->widthNeededForLabels() > list->width())
                report(list, QStringLiteral("its widest label"), list->widthNeededForLabels(), list->width());
        } else if (auto* header = qobject_cast<QHeaderView*>(widget)) {
            if (header->orientation() != Qt::Horizontal || !header->model())
                continue;
            // The header row's own height: its titles are not cut at the top.
            if (header->height() < header->sizeHint().height())
                report(header, QStringLiteral("the header row"), header->sizeHint().height(), header->height());
            const QFontMetrics metrics(header->font());
            const int margins = 2 * header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
            for (int section = 0; section < header->count(); ++section) {
                if (header->isSectionHidden(section) || header->sectionSize(section) <= 0)
                    continue;
                const QString text = header->model()->headerData(section, Qt::Horizontal).toString();
                if (text.isEmpty())
                    continue;
                int needed = metrics.horizontalAdvance(text) + margins;
                if (header->isSortIndicatorShown() && header->sortIndicatorSection() == section)
                    needed += header->style()->pixelMetric(QStyle::PM_HeaderMarkSize, nullptr, header);
                if (needed > header->sectionSize(section))
                    report(header, text, needed, header->sectionSize(section));
            }
        } else if (auto* table = qobject_cast<QTableView*>(widget)) {
            cutCells(table, report);
        }
    }
    return cut;
}

class TextsFit : public MainPanesFixture {
protected:
    void SetUp() override
    {
        MainPanesFixture::SetUp();
        devicewindowmakers::makers() = {};
        organizerpages::makers() = {};
        OrganizerView::install();
    }
    void TearDown() override
    {
        if (phone)
            phone->setDocument(nullptr);
        document.reset();
        archive.reset();
        mirror.reset();
        devicewindowmakers::makers() = {};
        organizerpages::makers() = {};
        MainPanesFixture::TearDown();
    }
    // The phone's SMS as a read of the phone leaves them: its four boxes and
    // a few messages in the inbox.
    void giveThePhoneSMS()
    {
        mirror = FilesMirror::mirrorWithDevice(*device, mirrorDir.path() + QStringLiteral("/phone.dzmir"));
        ASSERT_TRUE(mirror);
        archive = OrganizerArchive::archiveWithDevice(*device);
        ASSERT_TRUE(archive);
        QVSyncElemList* sms = archive->storage(4);
        ASSERT_NE(sms, nullptr);
        unsigned number = 0;
        for (const char* box : {"inbox", "sent", "draft", "trash"})
            sms->enterSMS(QVariantList{smsrecord::newBoxEntry(QLatin1String(box), ++number)});
        int index = 0;
        for (const char* text : {"Are we still meeting at the station tomorrow morning?", "Running late, sorry",
                                 "Call me back when you can"}) {
            ++index;
            sms->enterSMS(QVariantList{
                QVariantMap{{QLatin1String(smsrecord::kType), QStringLiteral("inbox")},
                            {QLatin1String(smsrecord::kText), QLatin1String(text)},
                            {QLatin1String(smsrecord::kNumber), QStringLiteral("+49 171 555011%1").arg(index)},
                            {QLatin1String(smsrecord::kDate), QStringLiteral("202612%1T184500Z").arg(10 + index)},
                            {QLatin1String(smsrecord::kIsOnPhone), true},
                            {QLatin1String(smsrecord::kMemory), QStringLiteral("SM")},
                            {QLatin1String(smsrecord::kMemIndexes), QString::number(index)},
                            {QLatin1String(smsrecord::kName), QString()}}});
        }
    }

    std::unique_ptr<MobileDeviceDocument> document;
    QTemporaryDir mirrorDir;
    std::unique_ptr<FilesMirror> mirror;
    std::unique_ptr<OrganizerArchive> archive;
};

// Chooses the SMS view's inbox.
bool showInbox(OrganizerView& organizer)
{
    auto* view = organizer.findChild<OrganizerFullSMSView*>();
    if (!view)
        return false;
    PostfachOutlineView* tree = view->postfachList();
    for (int row = 0; row < tree->numberOfRows(); ++row) {
        if (const PostfachNodeEntry* node = tree->nodeForItem(tree->itemAtRow(row));
            node && node->nodeName() == QStringLiteral("inbox")) {
            tree->selectRow(row);
            return true;
        }
    }
    return false;
}

// A page's row in the page list (the sync page's state, the SMS page's
// unread count): its badge lies whole inside the list, clear of its edge,
// inside its row, holds its text, and stands apart from the row's label.
void checkRowBadge(OrganizerView& organizer, const QString& page, QStringList& cut)
{
    auto* list = organizer.findChild<SelectToolViewList*>();
    auto* sync = organizer.findChild<OrganizerSyncView*>();
    auto* sms = organizer.findChild<OrganizerFullSMSView*>();
    const QString name = QStringLiteral("[%1 badge] ").arg(page);
    if (!list || !sync || !sms) {
        cut << name + QStringLiteral("no page list, sync page or SMS page");
        return;
    }
    const QRect row = list->frameForIdentify(page);
    const QModelIndex index = list->model()->index(list->selectedRow(), 0);
    const QImage icon = index.data(Qt::DecorationRole).value<QImage>();
    const QRect text = SelectToolViewCell::textPart(row, icon.isNull() ? QSizeF() : icon.deviceIndependentSize(),
                                                    list->rowHeight());
    const bool isSync = page == organizerpages::kSyncManager;
    const QRect badge = isSync ? sync->badgeRectForFrame(text) : sms->pageBadgeRect(text);
    if (badge.isEmpty()) {
        cut << name + QStringLiteral("none drawn");
        return;
    }
    const int labelEnd = text.x() + list->fontMetrics().horizontalAdvance(index.data(Qt::DisplayRole).toString());
    constexpr int kRoom = 3;
    if (badge.right() + kRoom > list->viewport()->rect().right())
        cut << name + QStringLiteral("ends at %1, the list at %2").arg(badge.right()).arg(list->viewport()->rect().right());
    if (badge.left() - labelEnd < 2 * kRoom)
        cut << name + QStringLiteral("starts at %1, %2 px after its label").arg(badge.left()).arg(badge.left() - labelEnd);
    if (badge.top() < row.top() || badge.bottom() > row.bottom())
        cut << name + QStringLiteral("spans rows %1 to %2, its row %3 to %4")
                          .arg(badge.top())
                          .arg(badge.bottom())
                          .arg(row.top())
                          .arg(row.bottom());
    if (!isSync) {
        QFont font = QApplication::font();
        font.setPointSizeF(10);
        const QRect count = QFontMetrics(font).tightBoundingRect(QString::number(sms->unreadCount(nullptr)));
        if (count.width() > badge.width() || count.height() > badge.height())
            cut << name + QStringLiteral("%1x%2 for a count of %3x%4")
                              .arg(badge.width())
                              .arg(badge.height())
                              .arg(count.width())
                              .arg(count.height());
    }
}

TEST_F(TextsFit, EveryMainWindowPaneAtItsDefaultSize)
{
    openPhone(environment(true, 1, 1));
    f->window->show();
    QStringList cut;
    for (const char* pane : {tarnexkeys::kWelcomePane, tarnexkeys::kSelectKnownDevice, tarnexkeys::kConnectingPane,
                             tarnexkeys::kContacts, tarnexkeys::kSyncSettings}) {
        f->tarnex->switchToNamedPane(key(pane), 1);
        runFor(2.0);
        for (const QString& line : cutTexts(f->window.get()))
            cut << QStringLiteral("[%1] %2").arg(QLatin1String(pane), line);
    }
    // The contacts pane with the longest footer of a phone with a capacity,
    // and the status line's messages around a sync.
    f->tarnex->switchToNamedPane(key(tarnexkeys::kContacts), 1);
    runFor(2.0);
    contacts()->setFooterText(
        platform::localizedString(QStringLiteral("contacts_in_list"))
            .replace(QLatin1String("%d"), QStringLiteral("1000"))
        + platform::localizedString(QStringLiteral("max_is")).replace(QLatin1String("%d"), QStringLiteral("1000")));
    const QString name = QStringLiteral("KU990");
    for (const char* message :
         {tarnexkeys::kFirstSyncNewPhone, tarnexkeys::kFirstSettingsFinished, tarnexkeys::kSyncOrSettings,
          tarnexkeys::kSyncFinished, tarnexkeys::kSyncFinishedBoth, tarnexkeys::kChangesWaitToBeSent}) {
        const QString text = platform::localizedString(key(message)).replace(QLatin1String("%@"), name);
        f->tarnex->setMessageText(text);
        runFor(0.1);
        for (const QString& line : cutTexts(f->window.get()))
            cut << QStringLiteral("[%1] %2").arg(QLatin1String(message), line);
    }
    // A phone lost with its session: the main window names it.
    f->tarnex->setMessageText(platform::localizedString(QLatin1String(devicewindowkeys::kConnectionLostFormat))
                                  .replace(QLatin1String("%@"), name));
    runFor(0.1);
    for (const QString& line : cutTexts(f->window.get()))
        cut << QStringLiteral("[%1] %2").arg(QLatin1String(devicewindowkeys::kConnectionLostFormat), line);
    // The longest end of a sync: with the phone's changes the computer's replaced.
    f->tarnex->setMessageText(platform::localizedCountString(key(tarnexkeys::kSyncPhoneVersionsReplaced), 100)
                                  .replace(QLatin1String("%@"), name)
                                  .replace(QLatin1String("%d"), QStringLiteral("100")));
    runFor(0.1);
    for (const QString& line : cutTexts(f->window.get()))
        cut << QStringLiteral("[%1] %2").arg(QLatin1String(tarnexkeys::kSyncPhoneVersionsReplaced), line);
    // A sync whose new items did not all fit on the phone.
    QString notAll = platform::localizedString(key(tarnexkeys::kSyncNotComplete));
    notAll.replace(notAll.indexOf(QLatin1String("%@")), 2, name);
    notAll.replace(notAll.indexOf(QLatin1String("%@")), 2,
                   platform::localizedCountString(key(tarnexkeys::kSyncItemsDidNotFit), 9000)
                       .replace(QLatin1String("%d"), QStringLiteral("9000")));
    f->tarnex->setMessageText(notAll);
    runFor(0.1);
    for (const QString& line : cutTexts(f->window.get()))
        cut << QStringLiteral("[%1] %2").arg(QLatin1String(tarnexkeys::kSyncItemsDidNotFit), line);
    // A job in the job list: its row and its stop button whole.
    if (TarnexActionMasterHdlr* list = f->tarnex->existingActionMaster()) {
        auto job = std::make_shared<ScriptedJob>(QStringLiteral("Reading contacts"));
        list->addActionToMaster(job);
        runFor(0.5);
        for (const QString& line : cutTexts(f->window.get()))
            cut << QStringLiteral("[job list] %1").arg(line);
        job->end(0);
    } else {
        ADD_FAILURE() << "no job list";
    }
    EXPECT_TRUE(cut.isEmpty()) << cut.join(QLatin1Char('\n')).toStdString();
}

// The results the status line shows at their longest: a phone name at the
// length the line still names (a longer one reads "your phone"), a home
// folder's path, the engine's reasons for a held part.
struct StatusResult {
    const char* what;
    QString text;
    bool success;
};

QList<StatusResult> longestStatusResults(const QString& name)
{
    auto localized = [](const char* format) { return platform::localizedString(key(format)); };
    auto count = [](const char* format, int n) { return TarnexController::countText(format, n); };
    const QString deleted = QLatin1Char(' ') + count(tarnexkeys::kSyncItemsDeletedOnPhone, 61);
    const QString folder = QStringLiteral("/home/alexandra-marie/.local/share/MarvestoLG/desktop");
    const QString heldReasons = QStringLiteral("this sync would delete all 55 contacts; this sync would delete 6 of "
                                               "the 8 events; ")
        + count(tarnexkeys::kSyncItemsDidNotFit, 1000);
    return {
        {"in sync with deletions",
         TarnexController::fillFormat(localized(tarnexkeys::kSyncFinishedBoth), {name}) + deleted, true},
        {"phone changes replaced, with deletions",
         TarnexController::fillFormat(count(tarnexkeys::kSyncPhoneVersionsReplaced, 100), {name}) + deleted, true},
        {"decisions of a job outside the sync",
         TarnexController::fillFormat(count(tarnexkeys::kPhoneVersionsReplacedOutsideSync, 100), {name}) + deleted,
         false},
        {"not everything synced",
         TarnexController::fillFormat(localized(tarnexkeys::kSyncNotComplete), {name, heldReasons}), false},
        {"desktop folder failed",
         TarnexController::fillFormat(
             localized(tarnexkeys::kDesktopSyncFailed),
             {folder + QStringLiteral("/contacts"),
              QStringLiteral("it no longer holds the sync's state file (it was emptied, replaced or is not mounted)")}),
         false},
        {"desktop file left out",
         TarnexController::fillFormat(
             localized(tarnexkeys::kDesktopFileLeftOut),
             {QStringLiteral("contacts/3f2c1d9e-8b7a-4c6d-9e0f-1a2b3c4d5e6f.vcf"),
              QStringLiteral("it holds a character the sync cannot carry (a control character)")}),
         false},
        {"folder deletions answered", count(tarnexkeys::kDesktopFoldersDeleted, 1000), false},
        {"held part kept", TarnexController::fillFormat(count(tarnexkeys::kHeldBackKept, 1000), {name}), false},
        {"held part applied", TarnexController::fillFormat(count(tarnexkeys::kHeldBackApplied, 1000), {name}), false},
        {"phone lost", TarnexController::fillFormat(localized(tarnexkeys::kSyncPhoneLost), {name}), false},
        {"entries on the phone unreadable",
         TarnexController::fillFormat(
             localized(tarnexkeys::kSyncNotComplete),
             {name, TarnexController::unreadableText({QStringLiteral("Alexandra-Marie Vandenberghe"), QString(),
                                                      QStringLiteral("Maximilian Oberhollenzer"),
                                                      QStringLiteral("Anna Lee")})}),
         false},
    };
}

// Why the status line does not show its text whole in window, or nothing.
QStringList statusLineCut(QWidget* window, const QString& text)
{
    auto* area = window->findChild<TarnexActionView*>(QStringLiteral("statusArea"));
    auto* line = window->findChild<QLabel*>(QStringLiteral("messageTextField"));
    auto* main = window->findChild<TarnexMainView*>();
    auto* panes = window->findChild<QWidget*>(QStringLiteral("paneArea"));
    if (!area || !line || !main || !panes)
        return {QStringLiteral("no status area, status line, main view or pane area")};
    QStringList cut;
    if (line->text() != text)
        cut << QStringLiteral("shows \"%1\"").arg(line->text());
    if (!line->isVisibleTo(window))
        cut << QStringLiteral("hidden");
    // Every line of the text within the line's width, all of them within its height.
    const QRect needed = line->fontMetrics().boundingRect(QRect(0, 0, line->width(), 10000), Qt::TextWordWrap, text);
    if (needed.width() > line->width() || needed.height() > line->height())
        cut << QStringLiteral("needs %1x%2 px, has %3x%4")
                   .arg(needed.width())
                   .arg(needed.height())
                   .arg(line->width())
                   .arg(line->height());
    // The line's frame inside its area's picture, the area inside the
    // window, below the panes and the colour line; a line taller than its
    // frame (than the screen has room for) scrolls in it.
    auto* frame = window->findChild<QScrollArea*>(QStringLiteral("messageScroll"));
    if (!frame)
        return {QStringLiteral("no frame round the status line")};
    if (!area->rect().contains(frame->geometry()))
        cut << QStringLiteral("lies at %1,%2 %3x%4 in an area of %5x%6")
                   .arg(frame->x())
                   .arg(frame->y())
                   .arg(frame->width())
                   .arg(frame->height())
                   .arg(area->width())
                   .arg(area->height());
    if (line->height() > frame->viewport()->height() && !frame->verticalScrollBar()->isVisibleTo(window))
        cut << QStringLiteral("%1 px of text in a frame of %2 px, without a scroll bar")
                   .arg(line->height())
                   .arg(frame->viewport()->height());
    // The window whole on its screen.
    if (window->screen() && !window->screen()->availableGeometry().contains(window->frameGeometry()))
        cut << QStringLiteral("the window at %1,%2 to %3,%4 on a screen of %5x%6")
                   .arg(window->frameGeometry().left())
                   .arg(window->frameGeometry().top())
                   .arg(window->frameGeometry().right())
                   .arg(window->frameGeometry().bottom())
                   .arg(window->screen()->availableGeometry().width())
                   .arg(window->screen()->availableGeometry().height());
    const QRect shown(area->mapTo(window, QPoint(0, 0)), area->size());
    if (!window->rect().contains(shown))
        cut << QStringLiteral("the area at y %1 to %2 in a window of %3")
                   .arg(shown.top())
                   .arg(shown.bottom())
                   .arg(window->height());
    const int panesEnd = panes->mapTo(window, QPoint(0, panes->height())).y();
    const QRectF colourLine = main->colourLineRect().translated(main->mapTo(window, QPoint(0, 0)));
    if (colourLine.top() < panesEnd || colourLine.bottom() > shown.top())
        cut << QStringLiteral("the colour line from y %1 to %2, the panes to %3, the area from %4")
                   .arg(colourLine.top())
                   .arg(colourLine.bottom())
                   .arg(panesEnd)
                   .arg(shown.top());
    return cut;
}

// Every result the status line shows reads whole at the main window's size
// (its default, and its smallest: the window keeps it), beside the success
// tick where it has one, scrolling where the screen (the test's 600 px) has
// no room for all of it; the window stays on the screen and goes back where
// it was; the panes keep what they need, and the job list's area shows its
// running job's row whole.
TEST_F(TextsFit, EveryStatusLineResultWholeAtTheMainWindowsSize)
{
    const QString name = QStringLiteral("Shine KU990");
    ASSERT_LT(name.size(), int(TarnexController::kShortNameLimit)) << "a name the line still names";
    openPhone(environment(true, 1, 1), name);
    f->window->show();
    EXPECT_EQ(f->window->minimumSize(), f->window->size()) << "the default size is the smallest";
    f->tarnex->switchToNamedPane(key(tarnexkeys::kContacts), 1);
    runFor(2.0);
    auto* area = f->window->findChild<TarnexActionView*>(QStringLiteral("statusArea"));
    auto* panes = f->window->findChild<QWidget*>(QStringLiteral("paneArea"));
    ASSERT_TRUE(area && panes);
    const int panesHeight = panes->height();
    // Low on its screen, as a user may leave it: a taller window moves up.
    const QRect screen = f->window->screen()->availableGeometry();
    f->window->move(screen.left() + 60, screen.bottom() + 1 - f->window->frameGeometry().height());
    runFor(0.1);
    const QPoint placed = f->window->pos();
    QStringList cut;
    auto check = [&](const QString& what, const QString& text) {
        for (const QString& line : statusLineCut(f->window.get(), text))
            cut << QStringLiteral("[%1] %2").arg(what, line);
        // The window grows with the area: the panes keep their height (the
        // sync settings' sheet may widen the window).
        if (panes->height() != panesHeight)
            cut << QStringLiteral("[%1] the panes are %2 px high, were %3")
                       .arg(what)
                       .arg(panes->height())
                       .arg(panesHeight);
        for (const QString& line : cutTexts(f->window.get()))
            cut << QStringLiteral("[%1] %2").arg(what, line);
    };
    int tallest = 0;
    for (const StatusResult& result : longestStatusResults(name)) {
        if (result.success)
            f->tarnex->setSuccessText(result.text);
        else
            f->tarnex->setMessageText(result.text);
        runFor(0.1);
        check(QLatin1String(result.what), result.text);
        QLabel* tick = f->tarnex->successImageView();
        if (result.success && (!tick->isVisibleTo(f->window.get()) || !area->rect().contains(tick->geometry())))
            cut << QStringLiteral("[%1] the success tick is not in the area").arg(QLatin1String(result.what));
        tallest = std::max(tallest, area->height());
    }
    EXPECT_GT(tallest, area->pictureSize().height()) << "a long result grows the area";
    // One longer than the screen has room for: it scrolls in its frame, the
    // window's foot on the screen.
    QStringList files;
    for (int i = 0; i < 60; ++i)
        files << QStringLiteral("contacts/card-%1-of-a-folder-with-a-long-name.vcf").arg(i);
    const QString tooLong = TarnexController::fillFormat(platform::localizedString(key(tarnexkeys::kDesktopFileLeftOut)),
                                                         {files.join(QStringLiteral(", ")), QStringLiteral("why")});
    f->tarnex->setMessageText(tooLong);
    runFor(0.1);
    check(QStringLiteral("longer than the screen"), tooLong);
    auto* frame = f->window->findChild<QScrollArea*>(QStringLiteral("messageScroll"));
    ASSERT_TRUE(frame);
    EXPECT_TRUE(frame->verticalScrollBar()->isVisibleTo(f->window.get())) << "it scrolls";
    EXPECT_EQ(f->window->frameGeometry().bottom(), screen.bottom()) << "as tall as the screen lets it";
    // The longest over the sync settings pane too.
    const StatusResult longest = longestStatusResults(name).at(4);
    f->tarnex->setMessageText(longest.text);
    runFor(0.1);
    EXPECT_FALSE(platform::gui::saveGrab(f->window.get(), QStringLiteral("app-status-line-longest")).isEmpty());
    f->tarnex->switchToNamedPane(key(tarnexkeys::kSyncSettings), 1);
    runFor(2.0);
    check(QStringLiteral("sync settings, ") + QLatin1String(longest.what), longest.text);
    f->tarnex->switchToNamedPane(key(tarnexkeys::kContacts), 1);
    runFor(2.0);
    // The job list's area holds its running job's row whole (its name, what
    // it does, its progress bar), a result told while it shows included;
    // the line shows it whole once the list has gone.
    TarnexActionMasterHdlr* list = f->tarnex->existingActionMaster();
    ASSERT_NE(list, nullptr);
    auto job = std::make_shared<ScriptedJob>(QStringLiteral("Reading contacts"));
    list->addActionToMaster(job);
    runFor(0.5);
    const auto rowWhole = [&](const char* when) {
        const QList<ActionMasterView*> rows = list->findChildren<ActionMasterView*>();
        ASSERT_FALSE(rows.isEmpty()) << when;
        ActionMasterView* row = rows.first();
        ASSERT_TRUE(row->isVisibleTo(f->window.get())) << when;
        // The row within what the list shows, its foot within the area (the
        // list's top edge sits under the area's).
        const QRect inArea(row->mapTo(area, QPoint(0, 0)), row->size());
        EXPECT_LE(inArea.bottom(), area->rect().bottom()) << when << ": the row at y " << inArea.top() << " to "
                                                          << inArea.bottom() << " in an area of " << area->height();
        for (QWidget* parent = row->parentWidget(); parent && parent != area; parent = parent->parentWidget()) {
            const QRect inParent(row->mapTo(parent, QPoint(0, 0)), row->size());
            EXPECT_TRUE(parent->rect().contains(inParent))
                << when << ": the row cut by " << parent->metaObject()->className() << " "
                << parent->objectName().toStdString() << " of " << parent->height() << " px";
        }
    };
    rowWhole("a job");
    f->tarnex->setMessageText(longest.text);
    runFor(0.1);
    rowWhole("a job, a result told");
    EXPECT_TRUE(f->window->screen()->availableGeometry().contains(f->window->frameGeometry()));
    job->end(0);
    runFor(2.0);
    check(QStringLiteral("after a job, ") + QLatin1String(longest.what), longest.text);
    // A short message gives the window its usual height back, where it was.
    f->tarnex->setMessageText(QStringLiteral("Sync now."));
    runFor(0.1);
    EXPECT_EQ(area->size(), area->pictureSize());
    EXPECT_EQ(f->window->size(), QSize(mainwindow::kWidth, mainwindow::kHeight));
    EXPECT_EQ(f->window->pos(), placed) << "back where it was";
    EXPECT_TRUE(cut.isEmpty()) << cut.join(QLatin1Char('\n')).toStdString();
}

TEST_F(TextsFit, EveryPhoneWindowCenterAndOrganizerPageAtItsDefaultSize)
{
    openPhone(environment(true, 1, 1), QStringLiteral("KU990"),
              {{"Dorvanti.SMSProtocol", "lg"}, {"Dorvanti.sendSMS", "Multipart"}});
    giveThePhoneSMS();
    document = std::make_unique<MobileDeviceDocument>();
    {
        auto window = std::make_unique<DeviceWindowController>();
        window->showWindow();
        window->setMFDevice(device.get());
        document->addWindowController(std::move(window));
    }
    phone->setDocument(document.get());
    DeviceWindowController* window = document->getDeviceWindowController();
    ASSERT_NE(window, nullptr);
    DeviceWindowCenters* centers = window->centers();
    ASSERT_NE(centers, nullptr);
    QWidget* top = centers->toolbar() ? centers->toolbar()->window() : nullptr;
    ASSERT_NE(top, nullptr);
    runFor(1.0);
    QStringList cut;
    auto check = [&](const QString& name) {
        runFor(1.0);
        for (const QString& line : cutTexts(top))
            cut << QStringLiteral("[%1] %2").arg(name, line);
    };
    check(QStringLiteral("opened"));
    for (const QString& center :
         {DeviceToolbar::kMobileFinder, DeviceToolbar::kMediaCenter, DeviceToolbar::kHome, DeviceToolbar::kOrganizer}) {
        centers->switchToCenter(center);
        check(center);
    }
    if (auto* organizer = qobject_cast<OrganizerView*>(centers->organizerView())) {
        for (const QString& page :
             {organizerpages::kContacts, organizerpages::kEvents, organizerpages::kSMS, organizerpages::kSyncManager}) {
            organizer->switchToView(page);
            if (page == organizerpages::kSMS)
                EXPECT_TRUE(showInbox(*organizer)) << "the SMS view shows no inbox";
            check(page);
            if (page == organizerpages::kSMS || page == organizerpages::kSyncManager)
                checkRowBadge(*organizer, page, cut);
            if (page != organizerpages::kSMS)
                continue;
            // The messages' dates and marks show whole: the sender and the
            // text give way.
            auto* view = organizer->findChild<OrganizerFullSMSView*>();
            QTableView* list = view ? view->itemsView() : nullptr;
            ASSERT_NE(list, nullptr);
            EXPECT_EQ(list->model()->rowCount(), 3);
            QList<int> whole;
            for (int column = 0; column < list->model()->columnCount(); ++column) {
                const QString title = list->model()->headerData(column, Qt::Horizontal).toString();
                if (title == platform::localizedString(QStringLiteral("SMSColumnDate"))
                    || title == platform::localizedString(QStringLiteral("SMSColumnOnPhone")))
                    whole << column;
            }
            EXPECT_EQ(whole.size(), 2);
            cutCells(
                list,
                [&](const QWidget*, const QString& text, int needed, int available) {
                    cut << QStringLiteral("[SMS list] \"%1\" needs %2 px, has %3").arg(text).arg(needed).arg(available);
                },
                whole);
        }
    }
    // The busy overlay's longest message.
    window->doShowBusyOverlay(true, 0, nullptr);
    window->doProgressBusyMessage(platform::localizedString(QStringLiteral("Retrieving_SyncEngine")));
    check(QStringLiteral("busy"));
    window->doShowBusyOverlay(false, 0, nullptr);
    // The window without a phone that follows a lost one names it.
    {
        DeviceWindowController empty;
        empty.showWindow();
        runFor(1.0);
        empty.showLostPhone(QStringLiteral("KU990"));
        ASSERT_TRUE(empty.centers() && empty.centers()->historyView());
        EXPECT_FALSE(empty.centers()->historyView()->connectionLabel()->text().isEmpty());
        runFor(0.1);
        for (const QString& line : cutTexts(empty.window()))
            cut << QStringLiteral("[lost phone] %1").arg(line);
    }
    EXPECT_TRUE(cut.isEmpty()) << cut.join(QLatin1Char('\n')).toStdString();
    phone->setDocument(nullptr);
    window->setMFDevice(nullptr);
}

} // namespace
