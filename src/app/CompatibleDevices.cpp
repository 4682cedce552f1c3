/*
 * Shows the supported phone models in a sortable table and exports them as an HTML page with a
 * folder of JPEG pictures. The window reads the rows once from the device database, sorts them and
 * hands a copy to the model, which works out the mark texts up front and the pictures on demand.
 * The table sees the model through a sorting proxy, while the export and the debugging dump walk
 * the window's own row list, so a column sort changes neither. The page is built from two
 * templates held in hidden text fields of the form and is written last, after its pictures.
 */
#include "app/CompatibleDevices.h"

#include "app/QuorDZDevicesExtensions.h"

#include "device/QVSyncDeviceDescription.h"
#include "device/SyncDescriptionServer.h"
#include "device/qvDeviceDB.h"
#include "platform/Bundle.h"
#include "platform/FileIO.h"
#include "platform/Localization.h"
#include "platform/Paths.h"
#include "platform/PropertyList.h"
#include "platform/gui/Images.h"
#include "platform/gui/Interface.h"
#include "platform/gui/PlainText.h"
#include "widgets/FileDialogs.h"
#include "widgets/ImageAndTextCell.h"
#include "widgets/WindowCloseKeys.h"

#include <QAction>
#include <QBuffer>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QShortcut>
#include <QSortFilterProxyModel>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Becomes null by itself when the closed window is deleted, which is how showCompatibleDevices()
// knows to build a new one.
QPointer<CompatibleDevices> gCompatibleWindow;
// Leaves 6 pixels around the 48-pixel picture; the size hint and the fixed row height both use it,
// so a larger picture needs a larger value here.
constexpr int kRowHeight = 54;
// Counts the base name only: the "-2" of a duplicate and ".jpg" are added after the cut, so the
// finished name can be a little longer.
constexpr int kMaxFileNameLength = 100;

QString compatText(const char* key)
{
    return platform::localizedString(QLatin1String(key));
}

// The marks draw white in a selected row and black otherwise.
class CompatibleMarkCell : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    // The base call fills the option from the model and must come first, or it could overwrite the
    // alignment set here. The colours are set on the option's own palette, so the other cells of
    // the table are not affected.
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        option->displayAlignment = Qt::AlignCenter;
        option->palette.setColor(QPalette::Text, Qt::black);
        option->palette.setColor(QPalette::HighlightedText, Qt::white);
    }
};

// A null picture has the size 0x0, on which nothing can be painted; expandedTo() turns that into a
// 1x1 white picture, so a model without a picture still gets a valid file.
QByteArray jpegData(const QImage& image, int quality)
{
    // JPEG has no transparency: the picture lies on white.
    QImage flat(image.size().expandedTo(QSize(1, 1)), QImage::Format_RGB32);
    // A new QImage holds uninitialised pixels, so the fill has to come before the drawing.
    flat.fill(Qt::white);
    QPainter painter(&flat);
    painter.drawImage(0, 0, image);
    // The painter must let go of the image before it is saved.
    painter.end();
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    flat.save(&buffer, "JPEG", quality);
    return data;
}

// Folder and file are encoded separately so that the slash between them stays a separator: "my
// list-Files" and "a+b.jpg" give "my%20list-Files/a%2Bb.jpg". The result is plain ASCII, which
// makes the Latin-1 conversion lossless.
QString relativeUrl(const QString& folder, const QString& file)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(folder) + '/' + QUrl::toPercentEncoding(file));
}

} // namespace

// ---- CompatibleDevicesModel -----------------------------------------------

CompatibleDevicesModel::CompatibleDevicesModel(QVariantList rows, QObject* parent)
    : QAbstractTableModel(parent), rows_(std::move(rows))
{
    // The marks are looked up once here instead of on each repaint. Both mark lists get exactly
    // one entry per row, empty strings included, because objectValue() reads them with the row's
    // own index. The loop runs over rows_, since the parameter has been moved from by now.
    const QString usb = compatText("CompatibleMark_SUPPORTUSB");
    const QString read = compatText("CompatibleMark_SMS_READ");
    const QString send = compatText("CompatibleMark_SMS_SEND");
    for (const QVariant& value : rows_) {
        const QVariantMap row = value.toMap();
        usbMarks_ << (quordz::supportsUSB(row) ? usb : QString());
        const bool canRead = quordz::supportsSMSRead(row);
        const bool canSend = quordz::supportsSMSSend(row);
        if (canRead && canSend)
            smsMarks_ << QStringLiteral("%1 %2").arg(read, send);
        else if (canSend)
            smsMarks_ << send;
        else if (canRead)
            smsMarks_ << read;
        else
            smsMarks_ << QString();
    }
}

// A table has no children: a valid parent must give 0, or views would take the cells for branches
// of a tree.
int CompatibleDevicesModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(rows_.size());
}

int CompatibleDevicesModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

// These names link a column number to objectValue(), so a new column needs an entry in both; an
// unknown column gives an empty name, and from that an empty text.
QString CompatibleDevicesModel::columnIdentifier(int column)
{
    switch (column) {
    case Manufacturer:
        return QStringLiteral("manufacturer");
    case Model:
        return QStringLiteral("model");
    case USB:
        return QStringLiteral("USB");
    case FullSMS:
        return QStringLiteral("fullSMS");
    default:
        return {};
    }
}

// The row is one of the source model, not of the sorted view. A row out of range gives an empty
// text.
QString CompatibleDevicesModel::objectValue(const QString& column, int row) const
{
    if (row < 0 || row >= rows_.size())
        return {};
    const QVariantMap entry = rows_.at(row).toMap();
    if (column == QLatin1String("manufacturer"))
        return quordz::textValue(entry, QStringLiteral("Dorvanti.Manufacturer"));
    if (column == QLatin1String("model"))
        return quordz::textValue(entry, QStringLiteral("Dorvanti.Model"));
    if (column == QLatin1String("USB"))
        return usbMarks_.at(row);
    if (column == QLatin1String("fullSMS"))
        return smsMarks_.at(row);
    return {};
}

QVariant CompatibleDevicesModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rows_.size())
        return {};
    // The proxy sorts by the display text, so the mark columns sort as strings, with the unmarked
    // rows first in ascending order.
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
        return objectValue(columnIdentifier(index.column()), index.row());
    if (role == Qt::DecorationRole && index.column() == Manufacturer) {
        // Scaled when first shown, then kept: opening the list scales
        // nothing that is not on screen.
        const QVariantMap row = rows_.at(index.row()).toMap();
        // The key is the picture's identification and not the row, so rows that share an
        // identification share one scaled picture. The cache is mutable because data() is const;
        // nothing is ever removed from it while the model lives.
        const QString key = quordz::pictureIdentification(row);
        auto found = pictures_.constFind(key);
        if (found == pictures_.constEnd())
            found = pictures_.insert(key, quordz::modelPicture(row).scaled(kPictureSize, Qt::KeepAspectRatio,
                                                                             Qt::SmoothTransformation));
        return *found;
    }
    if (role == Qt::SizeHintRole && index.column() == Manufacturer)
        return QSize(180, kRowHeight);
    return {};
}

QVariant CompatibleDevicesModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case Manufacturer:
        return compatText("CompatibleColumn_manufacturer");
    case Model:
        return compatText("CompatibleColumn_model");
    case USB:
        return compatText("CompatibleColumn_USB");
    case FullSMS:
        return compatText("CompatibleColumn_fullSMS");
    default:
        return {};
    }
}

// ---- CompatibleDevices ----------------------------------------------------

CompatibleDevices::CompatibleDevices(QWidget* parent) : QWidget(parent, Qt::Window)
{
    // The order matters: the rows are read before the model copies them, the form is loaded before
    // its outlets are looked up, and windowDidLoad() comes last because it writes into the labels
    // and counts the rows. The outlets are checked for null before use, so a form that lacks one
    // of them still opens.
    setObjectName(QStringLiteral("compatibleDevices"));
    allDevices_ = allDevices();
    form_ = platform::gui::loadInterface(QLatin1String(platform::gui::kProgramBundle), QLatin1String(kWindowNibName),
                                         this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(form_);
    // The headline and the list keep off the window's edges.
    if (QLayout* inner = form_->layout())
        inner->setContentsMargins(kEdgeMargin, kEdgeMargin, kEdgeMargin, kEdgeMargin);
    setWindowTitle(form_->windowTitle());
    // Wide enough for every column, tall enough for a few rows.
    resize(kInitialSize);
    using platform::gui::outlet;
    headline_ = outlet<QLabel>(form_, QStringLiteral("headline"));
    footer_ = outlet<QLabel>(form_, QStringLiteral("footer"));
    list_ = outlet<QTableView>(form_, QStringLiteral("list"));
    headerTmpl_ = outlet<QPlainTextEdit>(form_, QStringLiteral("headerTmpl"));
    entryTmpl_ = outlet<QPlainTextEdit>(form_, QStringLiteral("entryTmpl"));
    // The two text fields only carry the HTML templates for the export; the user is not meant to
    // see them.
    if (headerTmpl_)
        headerTmpl_->hide();
    if (entryTmpl_)
        entryTmpl_->hide();

    // The view's indexes belong to the proxy. A row taken from the list must go through
    // mapToSource() before it is used with the model or with allDevices_, or it names another
    // phone once a column is sorted.
    model_ = new CompatibleDevicesModel(allDevices_, this);
    sorted_ = new QSortFilterProxyModel(this);
    sorted_->setSourceModel(model_);
    sorted_->setSortCaseSensitivity(Qt::CaseInsensitive);
    if (list_) {
        list_->setModel(sorted_);
        list_->setItemDelegateForColumn(CompatibleDevicesModel::Manufacturer, new ImageAndTextCell(list_));
        list_->setItemDelegateForColumn(CompatibleDevicesModel::USB, new CompatibleMarkCell(list_));
        list_->setItemDelegateForColumn(CompatibleDevicesModel::FullSMS, new CompatibleMarkCell(list_));
        list_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        list_->verticalHeader()->setDefaultSectionSize(kRowHeight);
        list_->verticalHeader()->hide();
        list_->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
        // The last column takes whatever width is left, which is why only the first three get a
        // width below.
        list_->horizontalHeader()->setStretchLastSection(true);
        list_->setColumnWidth(CompatibleDevicesModel::Manufacturer, 200);
        list_->setColumnWidth(CompatibleDevicesModel::Model, 170);
        list_->setColumnWidth(CompatibleDevicesModel::USB, 70);
        // Turning sorting on sorts at once by the header's current column, so the reset to column
        // -1 has to follow it.
        list_->setSortingEnabled(true);
        list_->sortByColumn(-1, Qt::AscendingOrder); // the database's order until a column is chosen
        list_->setSelectionBehavior(QAbstractItemView::SelectRows);
        list_->setSelectionMode(QAbstractItemView::SingleSelection);
        list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
        // Tab moves on to the next control of the window instead of going from cell to cell.
        list_->setTabKeyNavigation(false);
    }
    auto* save = new QAction(this);
    save->setObjectName(QStringLiteral("saveDocumentAs"));
    save->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
    connect(save, &QAction::triggered, this, &CompatibleDevices::saveDocumentAs);
    // The shortcut works only once the action belongs to a widget; no menu has to show it.
    addAction(save);
    if (auto* button = form_->findChild<QPushButton*>(QStringLiteral("saveButton")))
        connect(button, &QPushButton::clicked, this, &CompatibleDevices::saveDocumentAs);
    windowclosekeys::install(this);
    windowDidLoad();
}

CompatibleDevices* CompatibleDevices::showCompatibleDevices()
{
    // Closing deletes the window, so the next call reads the database again, while a call during
    // its life only brings the existing one forward.
    if (!gCompatibleWindow) {
        gCompatibleWindow = new CompatibleDevices;
        gCompatibleWindow->setAttribute(Qt::WA_DeleteOnClose);
    }
    gCompatibleWindow->show();
    gCompatibleWindow->raise();
    gCompatibleWindow->activateWindow();
    return gCompatibleWindow;
}

// Without a database the list is empty, and the window then shows 0 devices. The sort is stable,
// so rows that compare as equal keep the order the database gave them.
QVariantList CompatibleDevices::allDevices()
{
    QVariantList rows;
    if (const std::shared_ptr<qvDeviceDB> db = qvDeviceDB::sharedDeviceDB())
        rows = db->getAllDevicesMarvestoLG();
    std::stable_sort(rows.begin(), rows.end(), [](const QVariant& a, const QVariant& b) {
        return quordz::devNameComparisation(a.toMap(), b.toMap()) < 0;
    });
    return rows;
}

// The "%d" and "%@" in the localized texts are replaced as plain text, so a translation may put
// them anywhere or leave them out.
void CompatibleDevices::windowDidLoad()
{
    if (headline_)
        headline_->setText(compatText("%d devices").replace(QLatin1String("%d"), QString::number(allDevices_.size())));
    if (footer_)
        footer_->setText(compatText("Marvesto version %@").replace(QLatin1String("%@"),
                                                                   platform::bundle::applicationVersion()));
    if (quordz::debuggingOn())
        dumpData();
}

QString CompatibleDevices::headerTemplate() const
{
    return headerTmpl_ ? headerTmpl_->toPlainText() : QString();
}

QString CompatibleDevices::entryTemplate() const
{
    return entryTmpl_ ? entryTmpl_->toPlainText() : QString();
}

// Returns at once: open() does not wait, and the export runs from the fileSelected signal.
// Cancelling sends no such signal, so nothing is written. The dialog deletes itself on closing.
void CompatibleDevices::saveDocumentAs()
{
    auto* dialog = new QFileDialog(this, compatText("CompatibleSaveTitle"), platform::paths::homeDirectory());
    dialog->setObjectName(QStringLiteral("compatibleSavePanel"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    filedialogs::nameKindsByFileName(dialog);
    dialog->setNameFilter(QStringLiteral("HTML (*.html)"));
    // A name typed without an ending gets one: "phones" becomes "phones.html".
    dialog->setDefaultSuffix(QStringLiteral("html"));
    dialog->selectFile(QLatin1String(kSaveName) + QStringLiteral(".html"));
    dialog->setWindowModality(Qt::WindowModal);
    connect(dialog, &QFileDialog::fileSelected, this, [this](const QString& file) { exportHTML(file); });
    dialog->open();
}

// Replaces one argument at a time. Chained calls would also search the values already put in, so a
// value containing "(ARG1)" would be changed by the next call; fillArguments() avoids that.
QString CompatibleDevices::argumentString(const QString& templ, int argNum, const QString& replaceStr)
{
    QString result = templ;
    return result.replace(QStringLiteral("(ARG%1)").arg(argNum), replaceStr);
}

// The position in the list is the argument's number, counted from 0. Text is copied piece by piece
// from the template, and "last" marks the end of what has been used up. With "(ARG0)-(ARG7)" and
// the one value "a", the first match adds "a" and sets last to 6, the second is skipped, and the
// tail "-(ARG7)" is copied as it stands.
QString CompatibleDevices::fillArguments(const QString& templ, const QStringList& values)
{
    static const QRegularExpression argument(QStringLiteral("\\(ARG(\\d+)\\)"));
    QString result;
    qsizetype last = 0;
    for (QRegularExpressionMatchIterator it = argument.globalMatch(templ); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        bool ok = false;
        const int number = match.captured(1).toInt(&ok);
        // Leaving "last" alone keeps a placeholder without a value, or with a number too large for
        // an int, in the output unchanged.
        if (!ok || number >= values.size())
            continue;
        result += templ.mid(last, match.capturedStart() - last);
        result += values.at(number);
        last = match.capturedEnd();
    }
    result += templ.mid(last);
    return result;
}

// Qt's escaping covers <, >, & and the double quote but not the apostrophe, which would end an
// attribute written in single quotes.
QString CompatibleDevices::htmlEscaped(const QString& text)
{
    return text.toHtmlEscaped().replace(QLatin1Char('\''), QLatin1String("&#39;"));
}

QString CompatibleDevices::sanitizedFileName(const QString& name)
{
    QString result;
    // Works on UTF-16 units, so a character outside the basic plane becomes two underscores. As
    // only ASCII is left, the later cut can't split a character. "a b/c" becomes "a_b_c".
    for (QChar c : name) {
        const bool keep = (c.unicode() < 128 && c.isLetterOrNumber()) || c == QLatin1Char('.') || c == QLatin1Char('_')
            || c == QLatin1Char('+') || c == QLatin1Char('-');
        result += keep ? c : QLatin1Char('_');
    }
    // Only the first character can trigger this: "..a" becomes "_.a" and the loop ends.
    while (result.startsWith(QLatin1Char('.')))
        result[0] = QLatin1Char('_');
    result.truncate(kMaxFileNameLength);
    return result.isEmpty() ? QStringLiteral("_") : result;
}

// Any failure stops the export at that step. Pictures written before it stay in the folder, but
// the page is not replaced, because it is written only when everything it refers to is there. The
// reason goes to the caller through "error", if given, and into a message on the window.
bool CompatibleDevices::exportHTML(const QString& path, QString* error)
{
    const QFileInfo page(path);
    // Only the last ending is dropped, so "list.v2.html" gets the folder "list.v2-Files" beside
    // the page.
    const QString folderName = QString::fromLatin1(kFilesFolder).replace(QLatin1String("%@"), page.completeBaseName());
    const QString folderPath = page.absoluteDir().filePath(folderName);
    QString failure;
    // Returns false so that a step can note its reason and give up in one statement.
    auto fail = [&](const QString& why) {
        failure = why;
        return false;
    };
    auto writeAll = [&]() -> bool {
        if (!QDir().mkpath(folderPath))
            return fail(QStringLiteral("cannot create %1").arg(folderPath));
        const QString iconFile = QLatin1String(kAppIconFile);
        const QImage appIcon = platform::gui::image(QLatin1String(platform::gui::kProgramBundle),
                                                    QStringLiteral("NSApplicationIcon"))
                                   .scaled(QSize(128, 128), Qt::KeepAspectRatio, Qt::SmoothTransformation);
        if (!platform::writeFileAtomically(QDir(folderPath).filePath(iconFile), jpegData(appIcon, kJpegQuality), &failure))
            return false;
        QString entries;
        // Two maps, because different identifications can end in the same file name after
        // sanitizing. "a b" and "a/b" both give "a_b.jpg", so the second becomes "a_b-2.jpg". Rows
        // with the same identification find their name in fileOf and reuse the picture already
        // written.
        QHash<QString, QString> usedNames; // file name -> identification
        QHash<QString, QString> fileOf;    // identification -> file name
        const QString entryTemplate = this->entryTemplate();
        for (const QVariant& value : allDevices_) {
            const QVariantMap row = value.toMap();
            const QString identification = quordz::pictureIdentification(row);
            QString file = fileOf.value(identification);
            // Empty means not seen yet, as every stored name ends in ".jpg".
            if (file.isEmpty()) {
                const QString base = sanitizedFileName(identification);
                file = base + QStringLiteral(".jpg");
                // The icon lies in the same folder, so its name counts as taken from the start.
                for (int n = 2; file == iconFile || usedNames.contains(file); ++n)
                    file = QStringLiteral("%1-%2.jpg").arg(base).arg(n);
                usedNames.insert(file, identification);
                fileOf.insert(identification, file);
                const QImage picture = quordz::modelPicture(row);
                if (!platform::writeFileAtomically(QDir(folderPath).filePath(file), jpegData(picture, kJpegQuality),
                                                   &failure))
                    return false;
            }
            // The order of this list fixes the numbers in the entry template: 0 picture, 1
            // manufacturer, 2 model, 3 USB mark, 4 SMS mark. Texts from the database are escaped
            // here, since fillArguments() inserts its values as they are.
            entries += fillArguments(entryTemplate,
                                     {htmlEscaped(relativeUrl(folderName, file)),
                                      htmlEscaped(quordz::textValue(row, QStringLiteral("Dorvanti.Manufacturer"))),
                                      htmlEscaped(quordz::textValue(row, QStringLiteral("Dorvanti.Model"))),
                                      quordz::supportsUSB(row) ? QStringLiteral("X") : QString(),
                                      htmlEscaped(quordz::smsExportMark(row))});
        }
        // The entries are finished HTML and must not be escaped again. The single pass also
        // matters here, because a model name containing "(ARG1)" is not taken for the page's own
        // version argument.
        const QString html = fillArguments(headerTemplate(), {htmlEscaped(relativeUrl(folderName, iconFile)),
                                                              htmlEscaped(platform::bundle::applicationVersion()),
                                                              entries});
        // Written beside and renamed: a failed write leaves the old page.
        return platform::writeFileAtomically(page.absoluteFilePath(), html.toUtf8(), &failure);
    };
    if (writeAll())
        return true;
    if (error)
        *error = failure;
    // An open message is reused with the new text, so repeated failures do not pile up boxes. Once
    // closed it deletes itself, the pointer becomes null and the next failure makes a new one.
    if (!failureMessage_) {
        failureMessage_ = new QMessageBox(QMessageBox::Warning, windowTitle(), QString(), QMessageBox::Ok, this);
        failureMessage_->setObjectName(QStringLiteral("compatibleSaveFailure"));
        failureMessage_->setAttribute(Qt::WA_DeleteOnClose);
        failureMessage_->setWindowModality(Qt::WindowModal);
    }
    failureMessage_->setText(compatText("The list could not be saved to %@.").replace(QLatin1String("%@"), path));
    failureMessage_->setInformativeText(failure);
    platform::gui::showPlainText(failureMessage_);
    failureMessage_->open();
    return false;
}

QString CompatibleDevices::dumpPath()
{
    return QDir(platform::paths::homeDirectory()).filePath(QLatin1String(kDumpFile));
}

void CompatibleDevices::dumpData()
{
    saveToFile(dumpPath());
}

// Writes one map per phone in the sorted order of allDevices_, whatever column the view is sorted
// by. The texts and the three support flags come from the row itself; the notes and bookmarks come
// from the description of the row's sync protocol.
bool CompatibleDevices::saveToFile(const QString& path) const
{
    QVariantList list;
    for (const QVariant& value : allDevices_) {
        const QVariantMap row = value.toMap();
        QVariantMap entry;
        entry.insert(QStringLiteral("Company"), quordz::textValue(row, QStringLiteral("Dorvanti.Manufacturer")));
        entry.insert(QStringLiteral("Model"), quordz::textValue(row, QStringLiteral("Dorvanti.Model")));
        entry.insert(QStringLiteral("Approved"), quordz::textValue(row, QStringLiteral("Dorvanti.Approved")));
        entry.insert(QStringLiteral("WebNotes"), quordz::textValue(row, QStringLiteral("Dorvanti.WebNotes")));
        entry.insert(QStringLiteral("USB"), quordz::supportsUSB(row));
        entry.insert(QStringLiteral("SMSSend"), quordz::supportsSMSSend(row));
        entry.insert(QStringLiteral("SMSRead"), quordz::supportsSMSRead(row));
        QString notes;
        QString bookmarks;
        const QString protocol = quordz::textValue(row, QStringLiteral("Dorvanti.SyncMLProtocol"));
        // A row without a protocol, or with one that has no description, still gets both keys,
        // with empty texts, so each entry has the same set of keys.
        if (const std::shared_ptr<QVSyncDeviceDescription> description =
                protocol.isEmpty() ? nullptr
                                   : SyncDescriptionServer::sharedSyncDescriptionServer().syncDeviceFromProtocol(protocol)) {
            notes = description->objectForKey(QStringLiteral("SyncML.syncNotes")).toString();
            bookmarks = description->objectForKey(QStringLiteral("SyncML.syncBookmarks")).toString();
        }
        entry.insert(QStringLiteral("Notes"), notes);
        entry.insert(QStringLiteral("Bookmarks"), bookmarks);
        list.append(entry);
    }
    return platform::plist::writeFile(path, list);
}
