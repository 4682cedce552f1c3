// The organizer center on an LG phone on a pseudo-terminal, end to end: its
// rows follow the model, the events page's update reads phonesim's LG
// calendar and to-do list through the LG events job, the kit bridge and the
// shared kit library; an .ics file dropped on the table reaches the phone
// with the next update, and an entry deleted there leaves the phone, lands in
// the organizer trash and shows on the trash button's badge.
#include "ArchivedPtyPhoneFixture.h"
#include "HeldPhoneRead.h"
#include "PhoneJobsTestSupport.h"

#include "kestrova/vendors/LgCalendarRecord.h"
#include "kestrova/vendors/LgTaskRecord.h"
#include "organizer/container/OrganizerPageMakers.h"
#include "organizer/container/OrganizerView.h"
#include "organizer/container/TrashImageButton.h"
#include "organizer/events/OrganizerEventsView.h"
#include "organizer/trash/TrashManager.h"
#include "phone/DZDataManager.h"
#include "phone/FilesMirror.h"
#include "phone/OrganizerArchive.h"
#include "phonejobs/FileJobMakers.h"
#include "platform/gui/Animation.h"
#include "platform/gui/TestArtifacts.h"
#include "syncmodel/QVSyncElemList.h"
#include "syncmodel/QVVCalendarElem.h"

#include "LgCalendar.h"
#include "PhoneSession.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QMimeData>
#include <QScopeGuard>
#include <QUrl>
#include <gtest/gtest.h>

using namespace phonejobs_test;

namespace {

// Events are placed at whole-day steps from this moment: day 0 is 9 April 2030 at 10:00, day 1 is
// 10 April at 10:00. The .ics file of step 3 lies on 12 April, clear of both.
const QDateTime kEventsPtyDay(QDate(2030, 4, 9), QTime(10, 0));

// Makes an event body as the simulated phone stores it. The application's own encoder turns the
// dictionary into raw data, a fixed prefix goes in front, and bodyFromWrite converts the whole as
// if it had been written to the calendar. The update therefore has to decode what the application
// itself encodes.
QByteArray eventsPtyEventBody(const phonesim::LgCalendar& calendar, const QString& summary, int day)
{
    const QDateTime start = kEventsPtyDay.addDays(day);
    const QVariantMap event{{QStringLiteral("event"),
                             QVariantMap{{QStringLiteral("summary"), summary},
                                         {QStringLiteral("start date"), start},
                                         {QStringLiteral("end date"), start.addSecs(3600)}}}};
    return calendar.bodyFromWrite(phonesim::LgCalendar::kCalendar,
                                  QByteArray::fromHex("FF12830000000000FF03")
                                      + kestrova::lg::lgViewtyCalendarCreateRawDataForDict(event, 1));
}

// The same path as for events, but with the task encoder, the kTasks store and a prefix that
// differs in its second byte. The three have to match, so change them together.
QByteArray eventsPtyTaskBody(const phonesim::LgCalendar& calendar, const QString& summary)
{
    const QVariantMap task{{QStringLiteral("task"),
                            QVariantMap{{QStringLiteral("summary"), summary},
                                        {QStringLiteral("priority"), 1},
                                        {QStringLiteral("status"), QStringLiteral("processing")}}}};
    return calendar.bodyFromWrite(phonesim::LgCalendar::kTasks,
                                  QByteArray::fromHex("FF13830000000000FF03")
                                      + kestrova::lg::lgViewtyTaskCreateRawDataForDict(task, 1));
}

// Encodes the text with the record encoder's own UTF-16 helper and searches the raw bytes. It is a
// substring search, so "Dentist" would also be found in a longer summary such as "Dentist 2";
// summaries in this test must not contain one another.
bool eventsPtyHolds(const QByteArray& body, const QString& text)
{
    QByteArray units;
    kestrova::lg::appendUtf16(units, text);
    return body.contains(units);
}

class EventsPanePtyTest : public ArchivedPtyPhoneFixture {
protected:
    // The base fixture comes first because the trash file is placed in its folder. Page makers,
    // the beep handler and the seen count are shared by the whole process, so they are set to a
    // known state here and again in TearDown.
    void SetUp() override
    {
        ArchivedPtyPhoneFixture::SetUp();
        platform::gui::setBeepHandler([this] { ++beeps; });
        organizerpages::makers() = {};
        OrganizerView::installTablePageMakers();
        trash = std::make_unique<TrashManager>(dir.path() + QStringLiteral("/TrashFile"));
        TrashImageButton::setSeenCount(-1);
    }
    // The view goes first, while the archive, the trash and the device it was set up with still
    // exist. The beep handler captures this fixture and has to be cleared before the fixture is
    // gone.
    void TearDown() override
    {
        delete view;
        view = nullptr;
        organizerpages::makers() = {};
        archive.reset();
        trash.reset();
        TrashImageButton::setSeenCount(-1);
        platform::gui::setBeepHandler({});
        ArchivedPtyPhoneFixture::TearDown();
    }

    // Builds the whole chain from phone to visible page: simulated phone, device, mirror, archive,
    // view. The ASSERT lines leave this method but not the test, so the caller has to check
    // HasFatalFailure() before it uses the view.
    void open()
    {
        attachPhone("lg3");
        // The port name is the simulated phone's end of the pseudo-terminal, which is why the
        // phone is attached first. The last organizer view is preset so that activate() should
        // open the events page; the test checks that it did.
        auto dict = std::make_shared<QVariantMap>(QVariantMap{{"USB.VendorID", kVendor},
                                                              {"USB.ProductID", kProduct},
                                                              {"Common.SerialNo", kSerial},
                                                              {"Common.DeviceName", "Events Phone"},
                                                              {"Organizer.LastOrganizerView", "Events"},
                                                              {"USB.PortName", sim->slavePath()}});
        const QVariantMap row{{"Dorvanti.DeviceProtocol", "lg3"},
                              {"Dorvanti.Identification", "lg3"},
                              {"Dorvanti.Manufacturer", "Phone Maker"},
                              {"Dorvanti.SMSProtocol", "lg3"},
                              {"Dorvanti.SyncMLProtocol", "Protocol LG"}};
        DZFileJobMakers jobs = filejobs::makers();
        // Wraps the real maker so that the test gets hold of each organizer job. The capture
        // copies the old maker before the assignment replaces it, so the wrapper does not call
        // itself. A null job is passed on but not recorded.
        jobs.organizerJob = [this, made = jobs.organizerJob](DZDataManager& manager, int type, int priority, bool slow,
                                                             DZFileJobMakers::Notify notify) {
            DZFileJobMakers::Job job = made ? made(manager, type, priority, slow, std::move(notify)) : nullptr;
            if (job)
                madeJobs.push_back(job);
            return job;
        };
        MFDevice::Makers makers;
        // The makers are captured by value because the local variable ends with this method.
        makers.dataManager = [jobs](MFDevice& d) { return std::make_unique<DZDataManager>(d, jobs); };
        makers.itemTrash = [this]() -> ItemTrash* { return trash.get(); };
        device = std::make_unique<MFDevice>(QString::fromLatin1(MFDevice::kUSBSerial), dict, row, nullptr, makers);
        mirror = FilesMirror::mirrorWithDevice(*device, dir.path() + QStringLiteral("/phone.dzmir"));
        ASSERT_TRUE(mirror);
        archive = OrganizerArchive::archiveWithDevice(*device);
        ASSERT_TRUE(archive);
        // A storage that the archive already holds is kept; a missing one is created empty, so the
        // first rows have to come from the phone.
        for (int type : {0, 1})
            if (!archive->storage(type))
                archive->createEmptyStorage(type);
        // The view has no parent, so TearDown has to delete it.
        view = new OrganizerView;
        view->resize(980, 600);
        view->trashButton()->setStore(trash.get());
        view->trashButton()->awakeFromNib();
        view->setup(nullptr, device.get());
        view->show();
        view->activate();
    }
    // Null when the current page is of another kind. shown() and rowOf() accept that and report no
    // rows; the other callers rely on the test's ASSERT_TRUE(events()).
    OrganizerEventsView* events() const { return qobject_cast<OrganizerEventsView*>(view->currentPage()); }

    // Starts an update through the pane, runs the event loop until its job ends and returns the
    // job's end code, 0 on success. It returns -999 when the update did not make exactly one job
    // or when no end came within the time limit.
    int updateFromPane()
    {
        const size_t before = madeJobs.size();
        events()->update(nullptr);
        if (madeJobs.size() != before + 1) {
            ADD_FAILURE() << "the update made " << madeJobs.size() - before << " jobs";
            return -999;
        }
        // Shared with the handler, so a notification that arrives after this method has returned
        // would still write to live memory.
        auto end = std::make_shared<std::optional<int>>();
        follow(madeJobs.back(), [end](const platform::Notification& note) {
            // Notifications without this key, such as those sent along the way, do not end the
            // wait.
            const QVariant code = note.userInfo.value(QStringLiteral("QVFeedEndActionKey"));
            if (code.isValid())
                *end = code.toInt();
        });
        EXPECT_TRUE(runUntil([&] { return end->has_value(); }, 120.0));
        // The condition is never true, so this just turns the event loop a little longer and lets
        // work queued by the job's end finish before the rows are read.
        runUntil([] { return false; }, 0.2);
        return end->value_or(-999);
    }
    // Sorted, so that comparisons do not depend on the order of the table.
    QStringList shown() const
    {
        QStringList names;
        OrganizerEventsView* pane = events();
        for (int row = 0; pane && row < pane->numberOfRowsInTableView(*pane->itemsView()); ++row)
            names << pane->elemDescription(row);
        names.sort();
        return names;
    }
    // The first row with exactly this summary, or -1. An update can move rows, so look the row up
    // again afterwards.
    int rowOf(const QString& summary) const
    {
        OrganizerEventsView* pane = events();
        for (int row = 0; pane && row < pane->numberOfRowsInTableView(*pane->itemsView()); ++row)
            if (pane->elemDescription(row) == summary)
                return row;
        return -1;
    }
    // Counts matching bodies in the phone's own store, events and tasks together, independent of
    // what the pane shows. A body counts once however often it holds the text, so 1 also rules out
    // a duplicate.
    int onPhone(const QString& summary)
    {
        int found = 0;
        sim->modifyLgCalendar([&](phonesim::LgCalendar& c) {
            for (const QByteArray& body : std::as_const(c.events))
                found += eventsPtyHolds(body, summary) ? 1 : 0;
            for (const QByteArray& body : std::as_const(c.tasks))
                found += eventsPtyHolds(body, summary) ? 1 : 0;
        });
        return found;
    }

    testing_support::OutsideInputScope fasterInput{0.02};
    std::unique_ptr<TrashManager> trash;
    OrganizerView* view = nullptr;
    // In the order they were made: updateFromPane() compares the size before and after and follows
    // the last one.
    std::vector<DZFileJobMakers::Job> madeJobs;
    int beeps = 0;
};

} // namespace

TEST_F(EventsPanePtyTest, CalendarReadDropUpdateAndDeleteToTheTrash)
{
    open();
    ASSERT_FALSE(HasFatalFailure());
    // Filled after the page is open, so these entries can reach the table only through the update.
    // Events and tasks are numbered separately, which is why both may use 1.
    sim->modifyLgCalendar([](phonesim::LgCalendar& c) {
        c.events.insert(1, eventsPtyEventBody(c, QStringLiteral("Dentist"), 0));
        c.events.insert(2, eventsPtyEventBody(c, QStringLiteral("Barber"), 1));
        c.tasks.insert(1, eventsPtyTaskBody(c, QStringLiteral("Call back")));
    });

    // 1. The rows follow the model; the last page was the events.
    EXPECT_TRUE(view->rowIdentifiers().contains(QStringLiteral("Events")));
    EXPECT_EQ(view->rowIdentifiers().first(), QStringLiteral("Contacts"));
    ASSERT_EQ(view->currentIdentifier(), QStringLiteral("Events"));
    ASSERT_TRUE(events());

    // 2. The update lists the phone's events and its task; the window keeps
    // turning while the calendar is read. The phone reads nothing until the
    // window's thread has turned five times with the update's request waiting
    // on the line: a read that held the thread would wait for an answer that
    // cannot come.
    testing_support::HeldPhoneRead held(*sim);
    ASSERT_EQ(updateFromPane(), 0);
    held.stop();
    std::printf("[ figures ] calendar read in %lld ms, largest GUI-thread gap %lld ms\n",
                static_cast<long long>(held.probe().elapsed()), static_cast<long long>(held.probe().longest()));
    EXPECT_TRUE(held.released()) << "the window's thread never turned while the phone was asked";
    EXPECT_EQ(shown(), (QStringList{QStringLiteral("Barber"), QStringLiteral("Call back"), QStringLiteral("Dentist")}));
    const int task = rowOf(QStringLiteral("Call back"));
    ASSERT_GE(task, 0);
    EXPECT_TRUE(events()
                    ->objectValueForTableColumn(*events()->itemsView(), OrganizerEventsView::kLocationColumn, task)
                    .toString()
                    .isEmpty());
    EXPECT_FALSE(view->inProgress());

    // 3. An .ics file dropped on the table is on the phone after the update.
    const QString file = dir.path() + QStringLiteral("/desk/planning.ics");
    // QFile::open does not create missing folders.
    QDir().mkpath(QFileInfo(file).absolutePath());
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Test//EN\r\nBEGIN:VEVENT\r\nUID:plan-1\r\n"
              "DTSTAMP:20300101T000000Z\r\nSUMMARY:Planning\r\nDTSTART:20300412T080000Z\r\n"
              "DTEND:20300412T090000Z\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
    // Closing flushes the buffered text, which the import reads through its own handle.
    out.close();
    QMimeData drop;
    drop.setUrls({QUrl::fromLocalFile(file)});
    ASSERT_TRUE(events()->acceptDrop(*events()->itemsView(), drop, 0, Qt::CopyAction));
    // Accepting the drop does not import yet; this pass of the event loop does. The drop data
    // lives on the stack and stays valid throughout.
    QApplication::processEvents();
    // The import's result is told in a message over the pane's window.
    const QList<QMessageBox*> told = events()->window()->findChildren<QMessageBox*>(QStringLiteral("paneMessage"));
    ASSERT_EQ(told.size(), 1);
    EXPECT_EQ(beeps, 1);
    told.first()->close();
    // Set back so that the check at the end covers the later steps alone.
    beeps = 0;
    // After the import the entry is in the table and not yet on the phone; the update carries it
    // over, exactly once.
    EXPECT_EQ(rowOf(QStringLiteral("Planning")) >= 0, true) << shown().join(',').toStdString();
    EXPECT_EQ(onPhone(QStringLiteral("Planning")), 0);
    ASSERT_EQ(updateFromPane(), 0);
    EXPECT_EQ(onPhone(QStringLiteral("Planning")), 1);

    // 4. Barber deleted and updated: gone from the phone, in the trash, and
    // counted on the trash button.
    trash->notifyEverybody();
    // The starting point for the badge: nothing is counted before the deletion.
    EXPECT_TRUE(view->trashButton()->badgeText().isEmpty());
    // Looked up now, since the import and the update may have moved the rows.
    const int barber = rowOf(QStringLiteral("Barber"));
    ASSERT_GE(barber, 0);
    events()->itemsView()->selectRowIndexes({barber}, false);
    events()->deleteKeyPressed(*events()->itemsView());
    ASSERT_EQ(updateFromPane(), 0);
    EXPECT_EQ(onPhone(QStringLiteral("Barber")), 0);
    EXPECT_EQ(onPhone(QStringLiteral("Dentist")), 1);
    // A row here would mean that the update had read the deleted entry back from the phone.
    EXPECT_EQ(rowOf(QStringLiteral("Barber")), -1) << shown().join(',').toStdString();
    bool trashed = false;
    for (const TrashElemPtr& entry : trash->elems())
        trashed = trashed || (entry && entry->getTitleForList().contains(QStringLiteral("Barber")));
    EXPECT_TRUE(trashed);
    EXPECT_EQ(view->trashButton()->badgeText(), QString::number(trash->count()));
    platform::gui::saveGrab(view, QStringLiteral("organizer-events-phonesim"));
    EXPECT_EQ(beeps, 0);
}
