#pragma once

#include "organizer/events/OrganizerEventsTransfer.h"
#include "organizer/tables/OrganizerSyncTableView.h"
#include "platform/Clock.h"
#include "platform/NotificationCenter.h"

#include <QImage>
#include <QList>
#include <QStringList>

#include <functional>

class FooterToolBarView;
class QLabel;
class QPushButton;
class QStandardItemModel;
class QTableView;
class QVVCalendarElem;

// The events pane of the organizer: the phone's calendar entries (organizer
// property 1), events and tasks together, as a list with type icon,
// description, date, location and state on the phone, and the selected entry
// as a card with a table of its further fields. Entries come in by paste
// (calendar text of the three calendar pasteboard types), file import, drops
// of .ics/.vcs files and promised files; they go out as copies (text and
// iCalendar 2.0), dragged .ics files (a drag the target takes as a move,
// such as the organizer trash, deletes them) and an exported file. Every edit
// is a change of the calendar item list; the phone gets it with the next
// update.
class OrganizerEventsView : public OrganizerSyncTableView {
    Q_OBJECT

public:
    static constexpr int kCalendarProperty = 1;
    static constexpr quint32 kSortType = 0x65747970;        // 'etyp'
    static constexpr quint32 kSortDescription = 0x64657363; // 'desc'
    static constexpr quint32 kSortDate = 0x64617465;        // 'date'
    static constexpr quint32 kSortLocation = 0x6C6F6361;    // 'loca'
    static constexpr quint32 kSortPhone = 0x70686F6E;       // 'phon'
    // Promised files are read this long after the drop (their source writes
    // them first).
    static constexpr double kPromisedFilesDelay = 0.45;
    static constexpr int kIconSize = 32;

    static inline const QString kTypeColumn = QStringLiteral("etyp");
    static inline const QString kDescriptionColumn = QStringLiteral("desc");
    static inline const QString kDateColumn = QStringLiteral("date");
    static inline const QString kLocationColumn = QStringLiteral("location");
    static inline const QString kPhoneColumn = QStringLiteral("phone");
    static inline const QString kCalendarInvalidated = QStringLiteral("DZ-CalendarInvalidated");
    static inline const QString kNoCalendarElem = QStringLiteral("=== no calendar elem ===");
    static inline const QString kNoItemText = QStringLiteral("===");
    static inline const QString kUnknownColumnText = QStringLiteral("????");
    static inline const QString kNoDescription = QStringLiteral("--");

    explicit OrganizerEventsView(QWidget* parent = nullptr);
    ~OrganizerEventsView() override;

    // Life.
    void awakeFromNib() override;
    using OrganizerSyncTableView::setup;
    void setup(DeviceWindowController* controller, MFDevice* device, OrganizerViewProtocol* organizer) override;
    void activate() override;
    void reloadData() override;
    void updateBottomLine() override;

    // Entries in.
    bool hasValidContent(const QStringList& fileNames) override;
    void importFiles(const QStringList& paths);
    void pasteItems(const QVariantList& items, const QString& type, int level) override;
    // The clipboard's calendar text (the item table's paste with its undo
    // step); a clipboard without any beeps.
    void pasteFromClipboard();
    void import();
    // The Import and Export commands.
    void importItems() override { import(); }
    void exportItems() override { exportEvents(); }
    // Calendar text of one of the three calendar types.
    bool canPaste(const QMimeData& data) const override
    {
        for (const QString& type : eventstransfer::kPasteTypes) {
            if (data.hasFormat(type) && !eventstransfer::calendarTextsFromMime(data, type).isEmpty())
                return true;
        }
        return false;
    }
    // Each named file of the drop location is imported, then removed (also
    // when the import failed). Names never leave the drop location.
    void importPromisedFiles(const QStringList& names);
    void openiCal();

    // Entries out.
    void copyItems(QVElemTableView& table) override;
    // The save panel (type "ics", in the home folder), then writeExport.
    void exportEvents();
    // Every entry's iCalendar 2.0 text, in list order, into one file (UTF-8,
    // written atomically); false (with a beep) without list or on failure.
    bool writeExport(const QString& path);
    // "VCalendar from <phone>", or "Exported VCalendar", as a file name.
    QString defaultExportFileName() const;
    QString fileNameForSelection(const QList<int>& rows) const;
    // The calendar file of a drag of the rows into path (an existing file is
    // replaced); false (with a beep) when it could not be written.
    bool writeSelectionToFile(const QString& path, const QList<int>& rows);
    // The mirror's temporary "OrganizerEvents" folder; empty without one.
    QString getDropLocation() const;
    QMimeData* mimeDataForDraggedRows(const QList<int>& rows) override;

    // The phone and the desktop sync engine.
    void revert();
    void reloadFromDevice(NSScaledImageButton* sender) override;
    void update(NSScaledImageButton* sender) override;
    void syncWithEngine();
    void trickleWithSyncEngine();
    void syncWithDevice() { update(nullptr); }

    // The card.
    void showContact(int row) override;
    void createCardInfo(QVVCalendarElem* event);
    // The width a short date needs to show whole (dayOnly: its day alone).
    static int dateColumnWidth(const QWidget& table, bool dayOnly = false);
    QString elemDescription(int row) const;
    const QStringList& fieldArray() const { return fieldArray_; }
    const QStringList& contentArray() const { return contentArray_; }
    QLabel* eventDescriptionView() const { return eventDescriptionView_; }
    QLabel* eventDateView() const { return eventDateView_; }
    QLabel* eventLocationView() const { return eventLocationView_; }
    QTableView* eventAddItemsView() const { return eventAddItemsView_; }
    QPushButton* appButton() const { return appButton_; }

    // Columns.
    quint32 sortCodeForColumnSelector(const QString& identifier) override;
    int numberOfRowsInTableView(DataTableView& table) override;
    QVariant objectValueForTableColumn(DataTableView& table, const QString& column, int row) override;
    QVariant willDisplayCell(DataTableView& table, const QString& column, int row, int role) override;
    void selectionQVElemTableChanged() override;
    Qt::DropAction validateDrop(DataTableView& table, const QMimeData& data, int row, Qt::DropAction proposed) override;
    bool acceptDrop(DataTableView& table, const QMimeData& data, int row, Qt::DropAction action) override;

    // Tests replace the file panels: an empty answer is a cancel.
    using PanelHook = std::function<QString(const QString& suggestedPath)>;
    void setOpenPanelHook(PanelHook hook) { openPanel_ = std::move(hook); }
    void setSavePanelHook(PanelHook hook) { savePanel_ = std::move(hook); }
    bool promisedFilesPending() const { return promisedTimer_.isActive(); }

private:
    void buildInterface();
    void installShortcuts();
    QVVCalendarElem* eventAtRow(int row) const;
    eventstransfer::Events eventsAtRows(const QList<int>& rows) const;
    void fillDetailTable();
    void requestUpdate(bool forceSlowSync);

    QLabel* eventDescriptionView_ = nullptr;
    QLabel* eventDateView_ = nullptr;
    QLabel* eventLocationView_ = nullptr;
    QTableView* eventAddItemsView_ = nullptr;
    QStandardItemModel* detailModel_ = nullptr;
    FooterToolBarView* rightFooterView_ = nullptr;
    QPushButton* appButton_ = nullptr;
    QImage nodeImage_;
    QImage taskImage_;
    QImage eventImage_;
    QStringList fieldArray_;
    QStringList contentArray_;
    QList<quint32> typesArray_;
    bool observing_ = false;
    PanelHook openPanel_;
    PanelHook savePanel_;
    platform::Timer promisedTimer_;
    QStringList promisedNames_;
};
