/*
 * Shows the messages of an SMS storage in a table and turns them into text for export or dragging.
 * Setting a storage or calling reloadData() copies shared pointers to its messages into a row
 * list, and the table then asks this object, as its data source, for the contents by row index.
 * Display, export and drag all read that list and not the storage, so a change to the storage's
 * set of elements shows only after another reloadData().
 */
#include "organizer/sms/OrganizerSMSView.h"

#include "organizer/OrganizerLog.h"
#include "organizer/sms/SMSMailboxKeys.h"
#include "organizer/sms/SMSTextFiles.h"

#include "platform/FileIO.h"
#include "platform/Localization.h"
#include "platform/PrivateFolders.h"
#include "platform/gui/Images.h"
#include "syncmodel/QVSmsElem.h"
#include "syncmodel/QVSyncElemList.h"
#include "syncmodel/SmsRecordKeys.h"

#include <QDir>
#include <QMimeData>
#include <QUrl>
#include <QVBoxLayout>

OrganizerSMSView::OrganizerSMSView(QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    table_ = new DataTableView(this);
    table_->setObjectName(QStringLiteral("smsTable"));
    table_->setAccessibleName(platform::localizedString(QStringLiteral("SMSMessages")));
    table_->setTableColumns(
        {{kTypeColumn, QString(), 24, 24, 24},
         {kNumberColumn, platform::localizedString(QStringLiteral("SMSColumnNumber")), 140, 40, 400},
         {kTextColumn, platform::localizedString(QStringLiteral("SMSColumnText")), 300, 60, 2000},
         {kDateColumn, platform::localizedString(QStringLiteral("SMSColumnDate")), 120, 40, 300}});
    table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table_->setDragEnabled(true);
    table_->setDataSource(this);
    layout->addWidget(table_);
}

// The table is a child widget, destroyed by the QWidget base only after this class's own part is
// gone. Detaching here keeps it from holding a data source that no longer exists; the guarded
// pointer is null if the table went first.
OrganizerSMSView::~OrganizerSMSView()
{
    if (table_)
        table_->setDataSource(nullptr);
}

void OrganizerSMSView::setStorage(QVSyncElemList* storage)
{
    storage_ = storage;
    reloadData();
}

void OrganizerSMSView::reloadData()
{
    messages_.clear();
    if (storage_) {
        for (const auto& elem : storage_->elemsList()) {
            // The cast gives null for an element that is not an SMS, and such elements are skipped
            // along with both kinds of folder entry.
            auto sms = std::dynamic_pointer_cast<QVSmsElem>(elem);
            const QString type = sms ? sms->typeString() : QString();
            if (sms && type != QLatin1String(smsrecord::kBoxListType)
                && type != QLatin1String(smsrecord::kBoxListTrashedType))
                messages_.push_back(sms);
        }
    }
    table_->reloadData();
}

int OrganizerSMSView::numberOfRowsInTableView(DataTableView& table)
{
    return &table == table_.data() ? int(messages_.size()) : 0;
}

QVariant OrganizerSMSView::objectValueForTableColumn(DataTableView& table, const QString& column, int row)
{
    if (&table != table_.data() || row < 0 || row >= int(messages_.size()))
        return {};
    const QVSmsElem& sms = *messages_[size_t(row)];
    if (column == kNumberColumn)
        return sms.smsNumber();
    // Only the part before the first line break is shown: "Hi\nthere" gives "Hi", and a text
    // without a break appears whole.
    if (column == kTextColumn)
        return sms.smsString().section(QLatin1Char('\n'), 0, 0);
    if (column == kDateColumn)
        return sms.formattedDateString();
    // The type column ends up here with an empty string, since its icon comes from
    // willDisplayCell().
    return QString();
}

QVariant OrganizerSMSView::willDisplayCell(DataTableView& table, const QString& column, int row, int role)
{
    if (&table != table_.data() || role != Qt::DecorationRole || column != kTypeColumn || row < 0
        || row >= int(messages_.size()))
        return {};
    const QString type = messages_[size_t(row)]->typeString();
    // The folder image stays for any type that matches none of the four below.
    QString image = smsmailbox::kImageFolder;
    if (type == QLatin1String(smsrecord::kInbox))
        image = smsmailbox::kImageInbox;
    else if (type == QLatin1String(smsrecord::kSent))
        image = smsmailbox::kImageOutbox;
    else if (type == QLatin1String(smsrecord::kDraft))
        image = smsmailbox::kImageDraft;
    else if (type == QLatin1String(smsrecord::kTrash))
        image = smsmailbox::kImageTrash;
    return platform::gui::image(QStringLiteral("program"), image)
        .scaled(16, 16, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

bool OrganizerSMSView::exportText(const QString& path) const
{
    // Returning before the write leaves a file already at this path untouched when there are no
    // messages.
    if (messages_.empty() || path.isEmpty())
        return false;
    QStringList texts;
    for (const auto& sms : messages_)
        texts.append(smstextfiles::text(*sms));
    QString error;
    if (!platform::writeFileAtomically(path, texts.join(QLatin1Char('\n')).toUtf8(), &error)) {
        qCWarning(lcOrganizer) << "SMS list not exported:" << path << error;
        return false;
    }
    return true;
}

QString OrganizerSMSView::dragFolder() const
{
    return dragFolder_.isEmpty() ? platform::privateTemporaryFolder(QStringLiteral("OrganizerSMSList")) : dragFolder_;
}

QMimeData* OrganizerSMSView::writeRowsWithIndexes(DataTableView& table, const QList<int>& rows)
{
    if (&table != table_.data())
        return nullptr;
    // Each message travels with its table row, and rows outside the list are dropped.
    std::vector<std::pair<std::shared_ptr<QVSmsElem>, int>> dragged;
    for (int row : rows)
        if (row >= 0 && row < int(messages_.size()))
            dragged.emplace_back(messages_[size_t(row)], row);
    const QString folder = dragFolder();
    QList<QUrl> urls;
    // Only names reported back by writeFiles() become URLs; they are relative to the folder.
    for (const QString& name : smstextfiles::writeFiles(folder, dragged))
        urls.append(QUrl::fromLocalFile(folder + QLatin1Char('/') + name));
    // Without a single file there is nothing to drag, so the answer is null and not empty data.
    if (urls.isEmpty())
        return nullptr;
    auto* mime = new QMimeData;
    mime->setUrls(urls);
    return mime;
}
