// The events pane: its columns and card, the calendar data it copies, drags
// and exports (read back by libical with its check of required properties),
// the three paste types, file imports and promised-file drops.
#include "CalendarTestSupport.h"
#include "ScopedEnvironmentVariable.h"
#include "ShownText.h"
#include "TestEnvironment.h"
#include "VirtualTime.h"

#include "device/QVSyncDeviceDescription.h"
#include "devicewindow/PaneCommands.h"
#include "organizer/events/OrganizerEventsTransfer.h"
#include "organizer/events/OrganizerEventsView.h"
#include "desktopstore/DesktopStore.h"
#include "organizer/tables/OrganizerViewProtocol.h"
#include "phone/DZDataManager.h"
#include "phone/FilesMirror.h"
#include "phone/MFDevice.h"
#include "phone/OrganizerArchive.h"
#include "platform/PropertyList.h"
#include "platform/gui/Animation.h"
#include "platform/gui/TestArtifacts.h"
#include "syncmodel/QVSyncElemList.h"

#include <libical/ical.h>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

class EventsViewTestOrganizer : public OrganizerViewProtocol {
public:
    void setFooterText(const QString& text) override { footer = text; }
    bool isActiveView(const QWidget*) override { return true; }
    void reloadData() override { }
    bool isSyncEnabledForProperty(int) override { return false; }
    void hideUpdateInfo() override { }
    void displayUpdateInfo(const QPoint&, const QString&) override { }
    QString footer;
};

// Records error messages instead of showing them, as "kind|title|text", for example "1|The file
// holds no events.|junk.ics". The two texts go in with one arg() call, so a percent sign followed
// by a digit in the title is not taken for a place marker.
class EventsViewTestPane : public OrganizerEventsView {
public:
    void displayErrorText(int kind, const QString& title, const QString& text) override
    {
        alerts << QStringLiteral("%1|%2|%3").arg(kind).arg(title, text);
    }
    QStringList alerts;
};

// A source that writes its promised files only when asked.
class EventsViewTestPromise : public PromisedFilesMimeData {
public:
    // Each file is closed at the end of its loop pass, so its content is on disk when the names
    // are returned. A name is returned even if its file could not be opened.
    QStringList namesOfPromisedFilesDroppedAtDestination(const QString& folder) const override
    {
        QStringList names;
        for (auto it = files.cbegin(); it != files.cend(); ++it) {
            QFile file(folder + QLatin1Char('/') + it.key());
            if (file.open(QIODevice::WriteOnly))
                file.write(it.value());
            names << it.key();
        }
        return names;
    }
    // File name to content; the names come out in sorted order.
    QMap<QString, QByteArray> files;
};

// The errors libical finds in a text of one or more calendars: parse errors
// and, per calendar, the properties RFC 5545 requires. Empty when all is well.
QStringList icalErrors(const QByteArray& data, int* calendars = nullptr)
{
    // Text without an END:VCALENDAR gives an empty list as well, with a count of 0. Callers that
    // need to tell this from a good file have to check the count too.
    QStringList errors;
    int count = 0;
    const QString text = QString::fromUtf8(data);
    qsizetype at = 0;
    while (true) {
        const qsizetype end = text.indexOf(QStringLiteral("END:VCALENDAR"), at);
        if (end < 0)
            break;
        // 13 is the length of "END:VCALENDAR", so the piece includes its end line. Trimming drops
        // the line break left over from the calendar before, and the closing one is put back.
        // Parsing one calendar at a time matters because libical wraps several in a root
        // component, which would fail the kind check below.
        const QByteArray one = text.mid(at, end + 13 - at).trimmed().toUtf8() + "\r\n";
        at = end + 13;
        icalcomponent* calendar = icalparser_parse_string(one.constData());
        if (!calendar || icalcomponent_isa(calendar) != ICAL_VCALENDAR_COMPONENT) {
            errors << QStringLiteral("no calendar: ") + QString::fromUtf8(one);
            if (calendar)
                icalcomponent_free(calendar);
            continue;
        }
        ++count;
        // The check adds what it finds to the component as error properties, next to those the
        // parser left there, so it has to run before they are counted.
        icalrestriction_check(calendar);
        if (icalcomponent_count_errors(calendar) > 0)
            errors << QString::fromUtf8(icalcomponent_as_ical_string(calendar));
        // The text from icalcomponent_as_ical_string belongs to libical and has been copied into
        // the list, so nothing but the component is freed.
        icalcomponent_free(calendar);
    }
    if (calendars)
        *calendars = count;
    return errors;
}

// Counts the direct children of one kind, or gives -1 when the text cannot be parsed. The text has
// to hold a single calendar: with several, the children would be the calendars and not their
// entries.
int icalItems(const QByteArray& data, icalcomponent_kind kind)
{
    icalcomponent* calendar = icalparser_parse_string(data.constData());
    if (!calendar)
        return -1;
    const int count = icalcomponent_count_components(calendar, kind);
    icalcomponent_free(calendar);
    return count;
}

// A pane on a device without a real phone behind it. Tests put entries straight into the archive's
// list and look at what the pane shows, copies, writes and reports. Beeps and alerts are counted
// rather than heard or shown.
class OrganizerEventsViewTest : public calendartest::CalendarTest {
protected:
    // Builds from the bottom up: device, mirror, archive, pane. If one of the ASSERT lines fails,
    // the test body is skipped but TearDown still runs; the pane is then null, which delete
    // accepts.
    void SetUp() override
    {
        CalendarTest::SetUp();
        platform::gui::setBeepHandler([this] { ++beeps; });
        MFDevice::Makers makers;
        // Empty job makers: these tests work on the stored list and start no phone jobs.
        makers.dataManager = [](MFDevice& d) { return std::make_unique<DZDataManager>(d, DZFileJobMakers()); };
        auto description = QVSyncDeviceDescription::syncDeviceFromProtocol(QStringLiteral("UNKNOWN"));
        description->setDeviceFieldLengths({{"SyncML.syncCalendar", 1}, {"SyncML.syncTasks", 1}});
        const QVariantMap row{{"Dorvanti.Model", "KU990"}, {"Dorvanti.Manufacturer", "LG"}};
        // Each test gets its own serial number and mirror file, so nothing kept under a serial
        // passes from one test to the next. The first test has "35-71" and phone-1.dzmir, the
        // second "35-72" and phone-2.dzmir. The counter is raised here and read again for the
        // mirror's name, so this line has to stay first.
        auto dict = std::make_shared<QVariantMap>(QVariantMap{
            {"Common.SerialNo", QStringLiteral("35-7%1").arg(++s_serial)}, {"Common.DeviceName", "Anna's KU990"}});
        device = std::make_unique<MFDevice>(QString::fromLatin1(MFDevice::kUSBSerial), dict, row, description, makers);
        mirror = FilesMirror::mirrorWithDevice(*device, dir.path() + QStringLiteral("/phone-%1.dzmir").arg(s_serial));
        ASSERT_TRUE(mirror);
        archive = OrganizerArchive::archiveWithDevice(*device);
        ASSERT_TRUE(archive);
        // Events and tasks share storage 1, the one list() returns.
        if (!archive->storage(1))
            archive->createEmptyStorage(1);
        pane = new EventsViewTestPane;
        pane->resize(900, 560);
        pane->awakeFromNib();
        pane->setup(nullptr, device.get(), &organizer);
        pane->activate();
    }
    // The reverse of SetUp: the pane goes before the archive and the device it points to. The
    // clipboard and the beep handler outlive the fixture, so they are emptied here for the next
    // test.
    void TearDown() override
    {
        delete pane;
        pane = nullptr;
        archive.reset();
        mirror.reset();
        device.reset();
        QApplication::clipboard()->clear();
        platform::gui::setBeepHandler({});
        CalendarTest::TearDown();
    }
    // Owned by the archive. Changes made through it bypass the pane, which has to be told with
    // updateContent().
    QVSyncElemList* list() const { return archive->storage(1); }
    // An event from 10:00 to 11:00 UTC on 9 April 2030. Extra lines have to end with a line break
    // of their own, and neither argument is escaped.
    static QString event(const QString& summary, const QString& extra = QString())
    {
        return vcal(QStringLiteral("SUMMARY:%1\r\nDTSTART:20300409T100000Z\r\nDTEND:20300409T110000Z\r\n%2")
                        .arg(summary, extra));
    }
    // A task with a due time and no start, so a date in its row has to come from DUE.
    static QString task(const QString& summary, const QString& extra = QString())
    {
        return vcal(QStringLiteral("SUMMARY:%1\r\nDUE:20300412T090000Z\r\n%2").arg(summary, extra), "VTODO");
    }
    // Goes around the pane's import, so it causes no alert, no beep and no undo step. The pane is
    // refreshed afterwards, because the list is changed behind its back.
    void add(const QString& text, const QString& uri = QString())
    {
        list()->addVXDataItem(uri, text, QString());
        pane->updateContent();
    }
    // The first match, or -1. Pasting makes entries with equal summaries, and this finds just one
    // of them.
    int rowOf(const QString& summary) const
    {
        for (int row = 0; row < pane->shownCount(); ++row)
            if (pane->elemDescription(row) == summary)
                return row;
        return -1;
    }
    QString cell(const QString& column, int row) const
    {
        return pane->objectValueForTableColumn(*pane->itemsView(), column, row).toString();
    }
    // Sorted, and with duplicates kept, so that tests can compare or count whatever the row order
    // is.
    QStringList summaries() const
    {
        QStringList names;
        for (int row = 0; row < pane->shownCount(); ++row)
            names << pane->elemDescription(row);
        names.sort();
        return names;
    }
    // Writes below "in" in the test's own folder and returns the full path. The file is closed on
    // return, so its content can be read at once. The open is checked with EXPECT because ASSERT
    // cannot be used in a method that returns a value.
    QString writeFile(const QString& name, const QByteArray& data)
    {
        const QString path = dir.path() + QStringLiteral("/in/") + name;
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(data);
        return path;
    }

    // Declared first and so destroyed last: the mirror file and the imported files lie in this
    // folder.
    QTemporaryDir dir;
    std::unique_ptr<MFDevice> device;
    std::unique_ptr<FilesMirror> mirror;
    std::unique_ptr<OrganizerArchive> archive;
    // The pane keeps a pointer to it, so it has to outlive the pane; TearDown deletes the pane
    // while this member still exists.
    EventsViewTestOrganizer organizer;
    EventsViewTestPane* pane = nullptr;
    int beeps = 0;
    // Static, because a new fixture object is made for each test.
    static inline int s_serial = 0;
};

TEST_F(OrganizerEventsViewTest, ColumnsAndCardShowEventsAndTasks)
{
    add(event(QStringLiteral("Dentist"), QStringLiteral("LOCATION:Main Street 4\r\n")));
    add(task(QStringLiteral("Call back"), QStringLiteral("LOCATION:Office\r\n")));
    // No SUMMARY at all: the pane shows "--" in its place, and the row is looked up by that text.
    add(vcal(QStringLiteral("LOCATION:Nowhere\r\nDTSTART:20300410T100000Z\r\n")));
    const int dentist = rowOf(QStringLiteral("Dentist"));
    const int callBack = rowOf(QStringLiteral("Call back"));
    const int nameless = rowOf(QStringLiteral("--"));
    ASSERT_GE(dentist, 0);
    ASSERT_GE(callBack, 0);
    ASSERT_GE(nameless, 0);

    // The row number is used as the index into the list, which is right as long as the table shows
    // the list in its own order. The list holds general elements, hence the cast.
    auto* taskItem = dynamic_cast<QVVCalendarElem*>(list()->objectAtIndex_cs(callBack).get());
    ASSERT_TRUE(taskItem && taskItem->isToDo());
    EXPECT_EQ(cell(OrganizerEventsView::kDateColumn, callBack), taskItem->shortDueString());
    EXPECT_FALSE(cell(OrganizerEventsView::kDateColumn, callBack).isEmpty());
    // The task does carry LOCATION:Office, so an empty cell means that the pane leaves it out on
    // purpose.
    EXPECT_EQ(cell(OrganizerEventsView::kLocationColumn, callBack), QString()) << "a task shows no location";
    EXPECT_EQ(cell(OrganizerEventsView::kLocationColumn, dentist), QStringLiteral("Main Street 4"));
    EXPECT_EQ(cell(OrganizerEventsView::kDescriptionColumn, nameless), QStringLiteral("--"));
    // A start that cannot be read as a date gives the words "No date" and not an empty cell.
    add(vcal(QStringLiteral("SUMMARY:Someday\r\nDTSTART:not a date\r\n")));
    EXPECT_EQ(cell(OrganizerEventsView::kDateColumn, rowOf(QStringLiteral("Someday"))), QStringLiteral("No date"));
    EXPECT_EQ(cell(OrganizerEventsView::kTypeColumn, dentist), QString());
    EXPECT_EQ(cell(QStringLiteral("other"), dentist), QStringLiteral("????"));
    for (const QString& column : {OrganizerEventsView::kTypeColumn, OrganizerEventsView::kDescriptionColumn,
                                  OrganizerEventsView::kDateColumn, OrganizerEventsView::kPhoneColumn})
        EXPECT_EQ(cell(column, 99), QStringLiteral("===")) << column.toStdString();
    EXPECT_EQ(pane->elemDescription(99), QStringLiteral("=== no calendar elem ==="));
    // Four entries were added: Dentist, Call back, the nameless one and Someday.
    EXPECT_EQ(organizer.footer, QStringLiteral("4 events and tasks"));

    // The card follows the selection: it is filled from the selected row and emptied again when
    // nothing is selected.
    pane->itemsView()->selectRowIndexes({callBack}, false);
    EXPECT_EQ(pane->eventDescriptionView()->text(), QStringLiteral("Call back"));
    EXPECT_EQ(pane->eventDateView()->text(), taskItem->dueString());
    EXPECT_EQ(pane->curUUID(), taskItem->elemUUID());
    pane->itemsView()->selectRowIndexes({dentist}, false);
    EXPECT_EQ(pane->eventLocationView()->text(), QStringLiteral("Main Street 4"));
    EXPECT_FALSE(pane->contentArray().isEmpty());
    pane->itemsView()->deselectAllRows();
    EXPECT_TRUE(pane->eventDescriptionView()->text().isEmpty());
    EXPECT_TRUE(pane->curUUID().isEmpty());
    platform::gui::saveGrab(pane, QStringLiteral("organizer-events-pane"));
}

// Narrowed, the list never scrolls sideways and never cuts a date: it shows
// whole, or its day alone where the list is too narrow for it (the tooltip
// and the card show the time). A click, which fills the card, takes no room
// from the list.
TEST_F(OrganizerEventsViewTest, ANarrowListShowsTheDatesWholeAndAClickKeepsItsRoom)
{
    add(event(QStringLiteral("Dentist appointment with Dr. Miller"),
              QStringLiteral("LOCATION:Main Street 4 in the old town near the station\r\n")));
    for (const int width : {900, 560, 480, 400}) {
        SCOPED_TRACE(width);
        pane->resize(width, 400);
        pane->show();
        QVElemTableView* table = pane->itemsView();
        // Lets the resize and the layout finish before anything is measured.
        testing_support::runFor(0.3);
        const int date = table->columnWithIdentifier(OrganizerEventsView::kDateColumn);
        const QString whole = cell(OrganizerEventsView::kDateColumn, 0);
        // The short form that the table may paint in place of the whole date.
        const QString day = table->model()->index(0, date).data(DataTableView::kShortTextRole).toString();
        // The width left for text: the column less the margin on both sides. With a column of 100
        // and a margin of 4 that is 92.
        const int room = table->columnWidth(date) - 2 * DataTableView::cellTextMargin(*table);
        const bool wholeFits = table->fontMetrics().horizontalAdvance(whole) <= room;
        // The short form has to be non-empty, because an empty text has no width and would pass as
        // fitting.
        EXPECT_TRUE(wholeFits || (!day.isEmpty() && table->fontMetrics().horizontalAdvance(day) <= room))
            << whole.toStdString() << " / " << day.toStdString() << " in " << room;
        // At the widest size falling back to the day alone is not accepted.
        if (width == 900)
            EXPECT_TRUE(wholeFits);
        EXPECT_LE(table->visibleColumnSize(), table->viewport()->width()) << "nothing to scroll sideways to";

        // Taken before the selection fills the card, to compare with the width afterwards.
        const int listWidth = table->width();
        table->selectRowIndexes({0}, false);
        testing_support::runFor(0.3);
        ASSERT_FALSE(pane->curUUID().isEmpty());
        EXPECT_EQ(table->width(), listWidth) << "the card took no room from the list";
        EXPECT_EQ(table->horizontalScrollBar()->value(), 0);
        EXPECT_LE(table->visibleColumnSize(), table->viewport()->width());
        // Empties the card again, so that the next width also starts without a selection.
        table->deselectAllRows();
    }
}

// The button under the card names the calendar it opens; with no calendar
// program installed a click says so and where the events are kept.
TEST_F(OrganizerEventsViewTest, TheCalendarButtonIsNamedAndSaysWhenNoProgramIsFound)
{
    QPushButton* button = pane->appButton();
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), QStringLiteral("Calendar"));
    EXPECT_TRUE(button->isEnabled());
    EXPECT_EQ(button->accessibleName(), QStringLiteral("Open the calendar"));
    EXPECT_EQ(button->toolTip(), button->accessibleName());

    {
        // The search path now names just the test's own folder, where no program lies. The inner
        // block ends the change right after the click, so the rest of the test runs with the real
        // path.
        const testing_support::ScopedEnvironmentVariable noPrograms("PATH", dir.path());
        button->click();
    }
    ASSERT_EQ(pane->alerts.size(), 1);
    const QString alert = pane->alerts.first();
    EXPECT_TRUE(alert.contains(QStringLiteral("No calendar program was found"))) << alert.toStdString();
    // The space after the path is part of the match: a longer path that merely starts with the
    // default one would fail.
    EXPECT_TRUE(alert.contains(QStringLiteral("calendar folders in %1 ")
                                   .arg(QDir::toNativeSeparators(desktopstore::DesktopStore::defaultRootPath()))))
        << alert.toStdString();
}

TEST_F(OrganizerEventsViewTest, SortCodesFollowTheColumns)
{
    // The last two cases, an unknown column and an empty name, fall back to "dflt".
    const struct {
        const char* column;
        const char* code;
    } cases[] = {{"etyp", "etyp"},  {"desc", "desc"},  {"date", "date"}, {"location", "loca"},
                 {"phone", "phon"}, {"field", "dflt"}, {"", "dflt"}};
    for (const auto& c : cases) {
        const QByteArray code(c.code);
        // The four letters are packed into one number with the first in the highest byte: "desc"
        // gives 0x64657363. The cast to quint8 keeps a signed char from spreading its sign into
        // the upper bytes.
        const quint32 expected = (quint32(quint8(code[0])) << 24) | (quint32(quint8(code[1])) << 16)
            | (quint32(quint8(code[2])) << 8) | quint32(quint8(code[3]));
        EXPECT_EQ(pane->sortCodeForColumnSelector(QLatin1String(c.column)), expected) << c.column;
    }
}

TEST_F(OrganizerEventsViewTest, DraggedEntriesMakeCompleteCalendarFiles)
{
    add(event(QStringLiteral("Dentist"), QStringLiteral("LOCATION:Main Street 4\r\n")), QStringLiteral("11"));
    add(task(QStringLiteral("Call back")), QStringLiteral("12"));
    add(event(QStringLiteral("Planning: Q3/Q4")), QStringLiteral("13"));
    const int dentist = rowOf(QStringLiteral("Dentist"));
    const int callBack = rowOf(QStringLiteral("Call back"));
    const int planning = rowOf(QStringLiteral("Planning: Q3/Q4"));

    // One entry: its own complete iCalendar 2.0 file.
    std::unique_ptr<QMimeData> one(pane->mimeDataForDraggedRows({dentist}));
    ASSERT_TRUE(one);
    ASSERT_EQ(one->urls().size(), 1);
    const QString onePath = one->urls().first().toLocalFile();
    EXPECT_EQ(QFileInfo(onePath).fileName(), QStringLiteral("Dentist.ics"));
    // The private type names the page the rows come from.
    EXPECT_EQ(one->data(QStringLiteral("application/x-marvesto-organizer")), QByteArray("Events"));
    QFile oneFile(onePath);
    ASSERT_TRUE(oneFile.open(QIODevice::ReadOnly));
    const QByteArray oneData = oneFile.readAll();
    int calendars = 0;
    EXPECT_EQ(icalErrors(oneData, &calendars), QStringList());
    EXPECT_EQ(calendars, 1);
    EXPECT_TRUE(oneData.contains("VERSION:2.0"));
    EXPECT_TRUE(oneData.contains("PRODID:"));
    EXPECT_TRUE(oneData.contains("LOCATION:Main Street 4"));

    // Several: one calendar around all of them, with our product id.
    const QString folder = dir.path() + QStringLiteral("/desk");
    QDir().mkpath(folder);
    // Unlike the single drag, this puts three entries into one file. They have to share one
    // calendar and one header, which the count of BEGIN:VCALENDAR shows; two events and one task
    // are then found inside it.
    ASSERT_TRUE(pane->writeSelectionToFile(folder + QStringLiteral("/three.ics"), {dentist, callBack, planning}));
    QFile three(folder + QStringLiteral("/three.ics"));
    ASSERT_TRUE(three.open(QIODevice::ReadOnly));
    const QByteArray threeData = three.readAll();
    EXPECT_EQ(threeData.count("BEGIN:VCALENDAR"), 1);
    EXPECT_TRUE(threeData.startsWith("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Marvesto LG//EN\r\n"));
    EXPECT_EQ(icalErrors(threeData, &calendars), QStringList());
    EXPECT_EQ(calendars, 1);
    EXPECT_EQ(icalItems(threeData, ICAL_VEVENT_COMPONENT), 2);
    EXPECT_EQ(icalItems(threeData, ICAL_VTODO_COMPONENT), 1);

    // File names of drags: the description made safe, the others counted.
    EXPECT_EQ(pane->fileNameForSelection({planning}).contains(QLatin1Char('/')), false);
    EXPECT_TRUE(pane->fileNameForSelection({planning}).endsWith(QStringLiteral(".ics")));
    // One entry gives its name and the rest are counted: three rows make "Dentist and 2
    // others.ics".
    EXPECT_EQ(pane->fileNameForSelection({dentist, callBack, planning}), QStringLiteral("Dentist and 2 others.ics"));
    add(vcal(QStringLiteral("DTSTART:20300410T100000Z\r\n")));
    // An entry without a summary gets a plain "Event.ics" and not the "--" of the table. With no
    // rows the name is null, which is stricter than empty.
    EXPECT_EQ(pane->fileNameForSelection({rowOf(QStringLiteral("--"))}), QStringLiteral("Event.ics"));
    EXPECT_TRUE(pane->fileNameForSelection({}).isNull());
}

TEST_F(OrganizerEventsViewTest, CopyGivesTextAndCalendarDataThatPastesBack)
{
    add(event(QStringLiteral("Dentist"), QStringLiteral("LOCATION:Main Street 4\r\nDESCRIPTION:Bring card\r\n")));
    // Without date, location and notes, to show which parts of the text stay when there is no
    // value for them.
    add(vcal(QStringLiteral("SUMMARY:Someday\r\n")));
    const int dentist = rowOf(QStringLiteral("Dentist"));
    const int someday = rowOf(QStringLiteral("Someday"));
    auto* item = dynamic_cast<QVVCalendarElem*>(list()->objectAtIndex_cs(dentist).get());
    ASSERT_TRUE(item);
    pane->itemsView()->selectRowIndexes({dentist, someday}, false);
    pane->copyItems(*pane->itemsView());
    const QMimeData* copied = QApplication::clipboard()->mimeData();
    ASSERT_TRUE(copied);
    const QString first = QStringLiteral("Dentist on %1\nAt:Main Street 4\nNotes: Bring card").arg(item->dateString());
    const QString second = QStringLiteral("\nSomeday on No date\nAt:\nNotes: ");
    // The entries are copied in row order, so either may come first. The blocks are joined by a
    // single line break; mid(1) takes off the one that the second text starts with.
    EXPECT_EQ(copied->text(),
              dentist < someday ? first + QLatin1Char('\n') + second.mid(1)
                                : second.mid(1) + QLatin1Char('\n') + first);
    // The same clipboard data also carries one calendar text for each entry, and each is complete
    // enough to stand alone.
    const QStringList texts = eventstransfer::calendarTextsFromMime(*copied, eventstransfer::kVCalendarType);
    ASSERT_EQ(texts.size(), 2);
    for (const QString& text : texts)
        EXPECT_TRUE(text.contains(QStringLiteral("VERSION:2.0"))) << text.toStdString();

    // Each of the three paste types is read as calendar text.
    const QString dentistText = texts.filter(QStringLiteral("Dentist")).value(0);
    ASSERT_FALSE(dentistText.isEmpty());
    for (const QString& type : eventstransfer::kPasteTypes) {
        SCOPED_TRACE(type.toStdString());
        const int before = list()->count();
        // The clipboard takes ownership of the data, so each pass needs a new object and none is
        // deleted here.
        auto* mime = new QMimeData;
        // The paste types hold a property list with an array of byte strings, one for each entry;
        // here the array has one.
        mime->setData(type, platform::plist::toXml(QVariantList{dentistText.toUtf8()}));
        QApplication::clipboard()->setMimeData(mime);
        pane->pasteFromClipboard();
        EXPECT_EQ(list()->count(), before + 1);
        EXPECT_EQ(pane->itemsView()->selectedRowIndexes().size(), 1) << "the new entry is selected";
    }
    EXPECT_EQ(beeps, 0);
    // Undo takes the last paste back.
    pane->itemsView()->undoManager()->undo();
    EXPECT_EQ(summaries().count(QStringLiteral("Dentist")), 3) << "the original and two pastes";

    // Text that holds no calendar: a beep and the message, nothing added.
    const int before = list()->count();
    auto* junk = new QMimeData;
    // Plain bytes and not a property list, under a type that the pane does accept, so the paste
    // gets as far as reading the content.
    junk->setData(eventstransfer::kTaskType, "hello, no calendar here");
    QApplication::clipboard()->setMimeData(junk);
    pane->pasteFromClipboard();
    EXPECT_EQ(list()->count(), before);
    EXPECT_EQ(beeps, 1);
    ASSERT_FALSE(pane->alerts.isEmpty());
    EXPECT_TRUE(pane->alerts.last().contains(QStringLiteral("The file holds no events.")));
}

TEST_F(OrganizerEventsViewTest, ImportsFilesAndSaysWhatItSkipped)
{
    // One calendar with an event and a task, which has to become two separate entries.
    const QString good = writeFile(
        QStringLiteral("two.ics"),
        "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Test//EN\r\n"
        "BEGIN:VEVENT\r\nUID:a\r\nDTSTAMP:20300101T000000Z\r\nSUMMARY:Dentist\r\nDTSTART:20300409T100000Z\r\nEND:"
        "VEVENT\r\n"
        "BEGIN:VTODO\r\nUID:b\r\nDTSTAMP:20300101T000000Z\r\nSUMMARY:Call back\r\nDUE:20300412T090000Z\r\nEND:VTODO\r\n"
        "END:VCALENDAR\r\n");
    pane->importFiles({good});
    EXPECT_EQ(summaries(), (QStringList{QStringLiteral("Call back"), QStringLiteral("Dentist")}));
    // A successful import gives a message too; what sets a failure apart is the beep.
    ASSERT_EQ(pane->alerts.size(), 1);
    EXPECT_EQ(beeps, 0);
    // Undo takes the import back.
    pane->itemsView()->undoManager()->undo();
    EXPECT_EQ(list()->count_cs(), 0);

    const QString junk = writeFile(QStringLiteral("junk.ics"), "this is no calendar");
    // Drops the message of the first import, so that the count below belongs to the bad file.
    pane->alerts.clear();
    pane->importFiles({junk});
    EXPECT_EQ(beeps, 1);
    ASSERT_EQ(pane->alerts.size(), 1);
    // Kind, title and text as the test pane joins them: the text names the file that was skipped.
    EXPECT_EQ(pane->alerts.first(), QStringLiteral("1|The file holds no events.|junk.ics"));
    EXPECT_EQ(list()->count_cs(), 0);
}

TEST_F(OrganizerEventsViewTest, PromisedFilesAreImportedLaterAndRemovedEvenWhenBroken)
{
    EventsViewTestPromise promise;
    promise.files.insert(QStringLiteral("meeting.ics"), event(QStringLiteral("Meeting")).toUtf8());
    ASSERT_EQ(pane->validateDrop(*pane->itemsView(), promise, 0, Qt::CopyAction), Qt::CopyAction);
    ASSERT_TRUE(pane->acceptDrop(*pane->itemsView(), promise, 0, Qt::CopyAction));
    // The folder that the pane gave the source to write into. It is used again for the second
    // promise below.
    const QString folder = pane->getDropLocation();
    ASSERT_FALSE(folder.isEmpty());
    // The source is asked during acceptDrop itself; it is the import that waits.
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/meeting.ics")));
    EXPECT_TRUE(pane->promisedFilesPending());
    // The import comes half a second after the drop. At 0.4 the list is still empty, and 0.1 later
    // the entry is there and the written file has been removed. Changing the delay means changing
    // both steps.
    testing_support::runFor(0.4);
    EXPECT_EQ(list()->count_cs(), 0) << "the source writes first";
    testing_support::runFor(0.1);
    EXPECT_EQ(summaries(), QStringList{QStringLiteral("Meeting")});
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/meeting.ics")));

    // A promised file that holds no calendar goes too, with the message.
    EventsViewTestPromise broken;
    broken.files.insert(QStringLiteral("broken.ics"), "not a calendar");
    ASSERT_TRUE(pane->acceptDrop(*pane->itemsView(), broken, 0, Qt::CopyAction));
    // The full delay in one go: the file is removed although nothing could be imported from it.
    testing_support::runFor(0.5);
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/broken.ics")));
    EXPECT_EQ(beeps, 1);
    EXPECT_TRUE(pane->alerts.last().contains(QStringLiteral("broken.ics")));

    // Names never reach outside the drop location.
    const QString outside = writeFile(QStringLiteral("keep.ics"), event(QStringLiteral("Keep")).toUtf8());
    // One name climbs out of the folder with "..", the other is an absolute path. Neither may be
    // imported, and above all the file must not be deleted as promised files are.
    pane->importPromisedFiles({QStringLiteral("../in/keep.ics"), outside});
    EXPECT_TRUE(QFile::exists(outside));
    EXPECT_EQ(summaries(), QStringList{QStringLiteral("Meeting")});

    // A dropped file is imported on a later pass and stays where it was.
    auto* files = new QMimeData;
    files->setUrls({QUrl::fromLocalFile(outside)});
    ASSERT_TRUE(pane->acceptDrop(*pane->itemsView(), *files, 0, Qt::CopyAction));
    // Still just Meeting: accepting the drop queues the import, and the next pass of the event
    // loop runs it. No half second is needed here, because the file already exists.
    EXPECT_EQ(list()->count_cs(), 1);
    QApplication::processEvents();
    EXPECT_EQ(summaries(), (QStringList{QStringLiteral("Keep"), QStringLiteral("Meeting")}));
    EXPECT_TRUE(QFile::exists(outside));
    // Not handed to the clipboard, so the test frees it, after the import has run.
    delete files;
}

TEST_F(OrganizerEventsViewTest, ExportWritesEveryEntryAsACalendarLibicalReads)
{
    add(event(QStringLiteral("Dentist")));
    add(task(QStringLiteral("Call back")));
    // Made from the device name that SetUp puts into the dictionary.
    EXPECT_EQ(pane->defaultExportFileName(), QStringLiteral("Calendar from Anna's KU990.ics"));
    QString suggested;
    // Takes the place of the save dialog: it keeps the suggested path and answers with one that
    // has no extension. The file is then found as export.ics, so the pane adds the ending itself.
    pane->setSavePanelHook([&](const QString& path) -> QString {
        suggested = path;
        return dir.path() + QStringLiteral("/export");
    });
    pane->exportEvents();
    EXPECT_TRUE(suggested.endsWith(QStringLiteral("/Calendar from Anna's KU990.ics")));
    QFile exported(dir.path() + QStringLiteral("/export.ics"));
    ASSERT_TRUE(exported.open(QIODevice::ReadOnly));
    int calendars = 0;
    EXPECT_EQ(icalErrors(exported.readAll(), &calendars), QStringList());
    // The export writes a calendar for each entry, two here, while writeSelectionToFile puts one
    // around all of them. That is why icalErrors splits the text.
    EXPECT_EQ(calendars, 2);

    // A path that cannot be written (a folder): a beep.
    EXPECT_FALSE(pane->writeExport(dir.path()));
    EXPECT_EQ(beeps, 1);
}

} // namespace

TEST_F(OrganizerEventsViewTest, ContextMenuImportsExportsAndPastesAsThePaneValidates)
{
    // Finds an action by its object name, so the test does not depend on the wording of the menu.
    // Null when there is none, so a missing action has to be caught before it is used.
    auto menuItem = [](const QMenu& menu, const QString& name) {
        for (QAction* action : menu.actions())
            if (action->objectName() == name)
                return action;
        return static_cast<QAction*>(nullptr);
    };
    // With an empty list there is nothing to export, and text without a calendar cannot be pasted,
    // so just the import is enabled.
    QApplication::clipboard()->setText(QStringLiteral("no calendar here"));
    std::unique_ptr<QMenu> menu(pane->makeContextMenu());
    ASSERT_TRUE(menuItem(*menu, QStringLiteral("importAction")));
    EXPECT_TRUE(menuItem(*menu, QStringLiteral("importAction"))->isEnabled());
    EXPECT_FALSE(menuItem(*menu, QStringLiteral("exportAction"))->isEnabled());
    EXPECT_FALSE(menuItem(*menu, QStringLiteral("pasteAction"))->isEnabled());

    const QString file = writeFile(QStringLiteral("one.ics"), event(QStringLiteral("Dentist")).toUtf8());
    // Takes the place of the open dialog and answers with the file at once.
    pane->setOpenPanelHook([&](const QString&) { return file; });
    menuItem(*menu, QStringLiteral("importAction"))->trigger();
    EXPECT_EQ(summaries(), QStringList{QStringLiteral("Dentist")});

    // A new menu, because the list has changed since the first one was made and the actions have
    // to be validated again.
    menu.reset(pane->makeContextMenu());
    ASSERT_TRUE(menuItem(*menu, QStringLiteral("exportAction"))->isEnabled());
    const QString exported = dir.path() + QStringLiteral("/out.ics");
    pane->setSavePanelHook([&](const QString&) { return exported; });
    menuItem(*menu, QStringLiteral("exportAction"))->trigger();
    QFile written(exported);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(icalErrors(written.readAll()), QStringList());

    // Select all, copy, and the copy pastes as a second entry.
    menuItem(*menu, QStringLiteral("selectAllAction"))->trigger();
    pane->performPaneCommand(panecommands::Command::Copy);
    // Built again after the copy, since whether pasting is enabled depends on the clipboard.
    menu.reset(pane->makeContextMenu());
    ASSERT_TRUE(menuItem(*menu, QStringLiteral("pasteAction"))->isEnabled());
    menuItem(*menu, QStringLiteral("pasteAction"))->trigger();
    EXPECT_EQ(list()->count_cs(), 2);
    EXPECT_EQ(beeps, 0);
}

// Ctrl+N in the list: the File menu's New Message is greyed in this pane, so
// its key beeps (as any greyed item's key does) and changes nothing.
TEST_F(OrganizerEventsViewTest, CtrlNInTheListBeepsAsTheGreyedNewItem)
{
    EXPECT_FALSE(pane->validatePaneCommand(panecommands::Command::NewSMS));
    // Qt delivers window shortcuts in the active window, so the test shows the pane, waits until
    // it is active and gives the list the focus before it sends the key.
    pane->show();
    pane->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(pane));
    pane->itemsView()->setFocus();
    // Compared afterwards, so that a key that beeps and still adds an entry is caught.
    const int before = list()->count_cs();
    QTest::keyClick(pane->itemsView(), Qt::Key_N, Qt::ControlModifier);
    EXPECT_EQ(beeps, 1);
    EXPECT_EQ(list()->count_cs(), before);
}

TEST_F(OrganizerEventsViewTest, CardShowsMarkupInSummaryAndLocationAsItIs)
{
    // Each text is used as summary and location at once. A label that took it for rich text would
    // show it without its tags, and the comparison with the shown text would fail.
    for (const QString& text : testing_support::markupTexts()) {
        // A calendar value escapes ';' and ','; these texts carry neither.
        if (text.contains(QLatin1Char(';')))
            continue;
        SCOPED_TRACE(text.toStdString());
        add(event(text, QStringLiteral("LOCATION:%1\r\n").arg(text)));
        // Entries of earlier passes stay in the list, so the row is looked up by this pass's own
        // text.
        const int row = rowOf(text);
        ASSERT_GE(row, 0);
        pane->itemsView()->selectRowIndexes({row}, false);
        EXPECT_EQ(testing_support::shownText(pane->eventDescriptionView()), text);
        EXPECT_EQ(testing_support::shownText(pane->eventLocationView()), text);
        // The date label has no markup to show here, so its format is checked directly.
        EXPECT_EQ(pane->eventDateView()->textFormat(), Qt::PlainText);
    }
}
