// Contacts and calendars of LG and Motorola phones synced both ways across
// two runs, end to end: the data manager's job, the device and its pipe, the
// organizer bridge, the shared kit library and phonesim on a pseudo-terminal.
// Between the runs the phone changes one entry and loses another while the
// desktop changes an item of its own.
#include "PhoneJobsTestSupport.h"
#include "ArchivedPtyPhoneFixture.h"

#include "device/QVSyncDeviceDescription.h"
#include "formats/MotorolaCalendarConverter.h"
#include "formats/VCalendarConversion.h"
#include "formats/VXDictionary.h"
#include "kestrova/vendors/LgCalendarRecord.h"
#include "kestrova/vendors/LgPhonebookRecord.h"
#include "kestrova/vendors/LgTaskRecord.h"
#include "phone/DZDataManager.h"
#include "phone/FilesMirror.h"
#include "phone/OrganizerArchive.h"
#include "phonejobs/FileJobMakers.h"
#include "syncmodel/QVSyncElemList.h"
#include "syncmodel/QVSyncEngineElem.h"

#include "LgCalendar.h"
#include "LgPhonebook.h"
#include "MotorolaCalendar.h"
#include "PhoneSession.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace phonejobs_test;

namespace {

// The temporary QDebug is destroyed at the end of its statement, which flushes its output into the
// string before it is returned.
QString twoRunsDescribe(const QVariant& value)
{
    QString text;
    QDebug(&text) << value;
    return text;
}

// How many listed items hold the text.
int twoRunsCount(const QStringList& listed, const QString& text)
{
    // Matches substrings with regard to case, and an item holding the text twice counts once. A
    // search for Ann would also find Anne, so checks after a rename look for the longer new name.
    return int(listed.filter(text).size());
}

// Edits the item the way a desktop user would: the new value goes into the main dictionary, and
// setChanged marks the item for the next run. A failed ASSERT leaves only this helper, so the
// checks after the next sync are what show a missed edit in the test.
void twoRunsSetFirstName(const QVSyncElemList::Elem& elem, const QString& first)
{
    auto* item = dynamic_cast<QVSyncEngineElem*>(elem.get());
    ASSERT_TRUE(item && item->mainDict());
    item->mainDict()->insert(QVSyncEngineElem::kFirstName, first);
    item->setChanged();
}

void twoRunsSetSummary(const QVSyncElemList::Elem& elem, const QString& summary)
{
    auto* item = dynamic_cast<QVSyncEngineElem*>(elem.get());
    ASSERT_TRUE(item && item->mainDict());
    // The summary must already be there, so that the insert below replaces it. Without this check
    // a differently shaped dictionary would just gain an unrelated key.
    ASSERT_TRUE(item->mainDict()->contains(QStringLiteral("summary"))) << itemText(elem).toStdString();
    item->mainDict()->insert(QStringLiteral("summary"), summary);
    item->setChanged();
}

QVariantMap twoRunsLgContact(const QString& first, const QString& number)
{
    return {{QStringLiteral("firstname"), first},
            {QStringLiteral("lastname"), QStringLiteral("Phone")},
            {QStringLiteral("phone"), QVariantList{QVariantMap{{QStringLiteral("value"), number},
                                                               {QStringLiteral("type"), QStringLiteral("mobile")}}}}};
}

// Builds the record with the kit library's own writer, then drops its first four bytes, because
// the simulated phonebook keeps its entries without them.
QByteArray twoRunsLgContactBody(const QString& first, const QString& number)
{
    return kestrova::lg::lgViewtyPhonebookCreateRawDataForDict(twoRunsLgContact(first, number), 0).mid(4);
}

// Base day of the calendar entries: helpers add whole days to it, so day 2 starts on 11 April 2030
// at 10:00. Entries on different days cannot overlap or be taken for one another by their date.
const QDateTime kTwoRunsDay(QDate(2030, 4, 9), QTime(10, 0));

// Lets the simulator cut the stored body out of a complete write request, made of a command head
// and the kit library's event data. The planted entry thus has the same form as one the sync
// writes itself. The event lasts 3600 seconds, from 10:00 to 11:00.
QByteArray twoRunsLgEventBody(const phonesim::LgCalendar& calendar, const QString& summary, int day)
{
    const QDateTime start = kTwoRunsDay.addDays(day);
    const QVariantMap event{{QStringLiteral("event"),
                             QVariantMap{{QStringLiteral("summary"), summary},
                                         {QStringLiteral("start date"), start},
                                         {QStringLiteral("end date"), start.addSecs(3600)}}}};
    return calendar.bodyFromWrite(phonesim::LgCalendar::kCalendar,
                                  QByteArray::fromHex("FF12830000000000FF03")
                                      + kestrova::lg::lgViewtyCalendarCreateRawDataForDict(event, 1));
}

// Works like the event helper but with the task head and the task table. A task carries no dates
// here, only a summary, a priority and a status.
QByteArray twoRunsLgTaskBody(const phonesim::LgCalendar& calendar, const QString& summary)
{
    const QVariantMap task{{QStringLiteral("task"),
                            QVariantMap{{QStringLiteral("summary"), summary},
                                        {QStringLiteral("priority"), 1},
                                        {QStringLiteral("status"), QStringLiteral("processing")}}}};
    return calendar.bodyFromWrite(phonesim::LgCalendar::kTasks,
                                  QByteArray::fromHex("FF13830000000000FF03")
                                      + kestrova::lg::lgViewtyTaskCreateRawDataForDict(task, 1));
}

// A Motorola date book record in the extended layout: slot, summary, start
// and end on the day's 10:00 and 11:00.
phonesim::MotorolaCalendarEvent twoRunsMotoEvent(int slot, const QString& summary, int day)
{
    // Month first, as the record wants it: day 1 gives 04-10-2030.
    const QString date = kTwoRunsDay.addDays(day).toString(QStringLiteral("MM-dd-yyyy"));
    phonesim::MotorolaCalendarEvent e;
    e.slot = slot;
    // The position gives each of the 21 fields its meaning, so none may be left out, even when
    // empty. The tests rely on index 1 for the summary, index 9 for the repeat code and index 18
    // for the weekday of the month; both of the latter are 0 here, for an event that does not
    // repeat.
    e.fields = QStringList{QString::number(slot),
                           summary,
                           QStringLiteral("1"),
                           QStringLiteral("0"),
                           QStringLiteral("10:00"),
                           date,
                           QString(),
                           QStringLiteral("06:28"),
                           QStringLiteral("02-06-2088"),
                           QStringLiteral("0"),
                           QStringLiteral("11:00"),
                           date,
                           QString(),
                           QStringLiteral("3"),
                           QString(),
                           QString(),
                           QStringLiteral("501"),
                           QStringLiteral("0"),
                           QStringLiteral("0"),
                           QString(),
                           QStringLiteral("00-00-2000")};
    return e;
}

QString twoRunsVCalendar(const QString& summary, int day)
{
    const QDateTime start = kTwoRunsDay.addDays(day);
    // The quotes keep the T as a plain letter. Day 2 gives 20300411T100000, with no zone suffix,
    // so the time is read as local.
    const QString format = QStringLiteral("yyyyMMdd'T'HHmmss");
    // All three values are passed to one arg call, which fills the places in a single pass; a
    // percent sign in the summary is therefore not taken for a place marker.
    return QStringLiteral("BEGIN:VCALENDAR\r\nVERSION:1.0\r\nBEGIN:VEVENT\r\nSUMMARY:%1\r\nDTSTART:%2\r\n"
                          "DTEND:%3\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n")
        .arg(summary, start.toString(format), start.addSecs(3600).toString(format));
}

// The N property puts the family name first, so Desk is the last name and Dora the first name,
// which the contacts test later changes.
const QString kTwoRunsVCard =
    QStringLiteral("BEGIN:VCARD\r\nVERSION:2.1\r\nN:Desk;Dora\r\nTEL;CELL:0309999\r\nEND:VCARD\r\n");

class KitJobsTwoRunsTest : public ArchivedPtyPhoneFixture {
protected:
    // The phone of the profile with the program's data manager, mirror and
    // archive.
    void open(const char* profile, const char* syncProtocol) { openArchived(profile, profile, profile, syncProtocol); }
    // A new desktop item.
    QVSyncElemList::Elem addOnDesktop(int property, const QString& text)
    {
        // The item starts with the made-up identifier T-1. A sync that writes it to the phone
        // replaces this with the phone's own identifier, which is why the tests check that the
        // prefix T- is gone after the first run.
        QVSyncElemList* list = archive->storage(property);
        const auto fresh = list->createNewElem(text, QStringLiteral("T-1"), QString(), {}, {});
        EXPECT_TRUE(fresh) << text.toStdString();
        // EXPECT does not leave the method, so null is returned here and the calling test must
        // assert on it.
        if (!fresh)
            return nullptr;
        fresh->setProperty(property);
        list->addObject(fresh);
        return fresh;
    }

    testing_support::OutsideInputScope fasterInput{0.002};
};

} // namespace

// The first run must join two phone contacts with one from the desktop. The second run must carry
// a change and a deletion from the phone and a change from the desktop at once, without mixing up
// the three.
TEST_F(KitJobsTwoRunsTest, LGContactsSyncBothWaysAcrossTwoRuns)
{
    open("lg", "Protocol LG");
    sim->modifyLgPhonebook([](phonesim::LgPhonebook& pb) {
        // The slots are neither adjacent nor at the start, so an item that was numbered by its
        // position in the list instead of by its slot would fail the checks below.
        pb.entries.insert(3, twoRunsLgContactBody(QStringLiteral("Ann"), QStringLiteral("+4712")));
        pb.entries.insert(9, twoRunsLgContactBody(QStringLiteral("Bo"), QStringLiteral("+4713")));
    });
    const auto desk = addOnDesktop(0, kTwoRunsVCard);
    ASSERT_TRUE(desk);

    ASSERT_EQ(sync(0), 0);
    // A reference into the archive, so it shows the state after the second run too. The listed
    // strings are a snapshot and have to be fetched again after each run.
    QVSyncElemList& list = *archive->storage(0);
    QStringList listed = listedItems(list);
    EXPECT_EQ(listed.size(), 3) << listed.join('\n').toStdString();
    // The first filter narrows the list to entries showing slot 3, the second looks for the name
    // among them, so the name has to sit at the right slot.
    EXPECT_EQ(twoRunsCount(listed.filter(QStringLiteral("3: ")), QStringLiteral("Ann")), 1) << listed.join('\n').toStdString();
    EXPECT_EQ(twoRunsCount(listed.filter(QStringLiteral("9: ")), QStringLiteral("Bo")), 1) << listed.join('\n').toStdString();
    // The slot the phone gave to the desktop's contact; it is kept to prove later that the rename
    // went to the same record.
    const QString deskSlot = desk->sourceURI();
    ASSERT_FALSE(deskSlot.startsWith(QStringLiteral("T-"))) << deskSlot.toStdString();
    QMap<int, QByteArray> phone;
    // Copies the entries out inside the callback, so the checks work on a snapshot and not on the
    // simulator's live data.
    sim->modifyLgPhonebook([&](phonesim::LgPhonebook& pb) { phone = pb.entries; });
    // Two planted records plus the one from the desktop.
    ASSERT_EQ(phone.size(), 3);
    EXPECT_TRUE(lgRecordHolds(phone.value(deskSlot.toInt()), QStringLiteral("Dora")));

    // The phone renames Ann and loses Bo; the desktop renames its Dora.
    sim->modifyLgPhonebook([](phonesim::LgPhonebook& pb) {
        // Writing to slot 3 again keeps the contact's identity and changes only its content, so
        // the sync has to see an update and not a new contact.
        pb.entries.insert(3, twoRunsLgContactBody(QStringLiteral("Anne"), QStringLiteral("+4712")));
        pb.entries.remove(9);
    });
    twoRunsSetFirstName(desk, QStringLiteral("Dorit"));

    ASSERT_EQ(sync(0), 0);
    listed = listedItems(list);
    EXPECT_EQ(listed.size(), 2) << listed.join('\n').toStdString();
    EXPECT_EQ(twoRunsCount(listed, QStringLiteral("Anne")), 1) << listed.join('\n').toStdString();
    EXPECT_EQ(twoRunsCount(listed, QStringLiteral("Bo")), 0) << listed.join('\n').toStdString();
    // The count by name could miss an item left behind with other text, so the lookup by slot
    // confirms that the lost contact is gone.
    EXPECT_FALSE(list.objectForURI(QStringLiteral("9")));
    // An unchanged slot, together with the phone's count of two, shows that the rename updated the
    // record in place rather than adding a second one.
    EXPECT_EQ(desk->sourceURI(), deskSlot);
    EXPECT_EQ(twoRunsCount(listed, QStringLiteral("Dorit")), 1) << listed.join('\n').toStdString();
    sim->modifyLgPhonebook([&](phonesim::LgPhonebook& pb) { phone = pb.entries; });
    EXPECT_EQ(phone.size(), 2);
    EXPECT_TRUE(lgRecordHolds(phone.value(deskSlot.toInt()), QStringLiteral("Dorit")));
    // The contacts service must be closed again once the run is over.
    EXPECT_FALSE(device->isConnectionOpen(QString::fromLatin1(MFDevice::kServiceLGContacts)));
}

// Events and tasks travel in one run and end in one list, although the phone keeps them in
// separate tables. The changes are spread over both: the phone alters a task and loses an event
// while the desktop alters an event.
TEST_F(KitJobsTwoRunsTest, LGCalendarAndTasksSyncBothWaysAcrossTwoRuns)
{
    open("lg3", "Protocol LG");
    // Without task support in the device description the planted task would not be expected in the
    // list, and the counts below would make no sense.
    ASSERT_TRUE(device->syncDescription() && device->syncDescription()->hasTasks());
    sim->modifyLgCalendar([](phonesim::LgCalendar& c) {
        // Event 1 and task 1 share a number on purpose to the extent that each table counts for
        // itself; the sync must keep them apart.
        c.events.insert(1, twoRunsLgEventBody(c, QStringLiteral("Dentist"), 0));
        c.events.insert(2, twoRunsLgEventBody(c, QStringLiteral("Barber"), 1));
        c.tasks.insert(1, twoRunsLgTaskBody(c, QStringLiteral("Call back")));
    });
    const auto desk = addOnDesktop(1, twoRunsVCalendar(QStringLiteral("Planning"), 2));
    ASSERT_TRUE(desk);

    ASSERT_EQ(sync(1), 0);
    QVSyncElemList& list = *archive->storage(1);
    QStringList listed = listedItems(list);
    // Two events and one task from the phone plus the desktop's planning.
    EXPECT_EQ(listed.size(), 4) << listed.join('\n').toStdString();
    EXPECT_EQ(twoRunsCount(listed, QStringLiteral("Dentist")), 1) << listed.join('\n').toStdString();
    EXPECT_EQ(twoRunsCount(listed, QStringLiteral("Barber")), 1) << listed.join('\n').toStdString();
    EXPECT_EQ(twoRunsCount(listed, QStringLiteral("Call back")), 1) << listed.join('\n').toStdString();
    const QString deskId = desk->sourceURI();
    ASSERT_FALSE(deskId.startsWith(QStringLiteral("T-"))) << deskId.toStdString();
    QMap<int, QByteArray> events;
    QMap<int, QByteArray> tasks;
    sim->modifyLgCalendar([&](phonesim::LgCalendar& c) { events = c.events, tasks = c.tasks; });
    // The desktop's event joined the two planted ones, while the task table below stays at one, so
    // the item was not written as a task.
    ASSERT_EQ(events.size(), 3);
    EXPECT_EQ(tasks.size(), 1);
    // The record is found by its text, because a calendar item's identifier need not be a bare
    // slot number. Zero stands for not found, and the assert after the loop stops the test in that
    // case.
    int deskSlot = 0;
    for (auto it = events.cbegin(); it != events.cend(); ++it)
        if (lgRecordHolds(it.value(), QStringLiteral("Planning")))
            deskSlot = it.key();
    ASSERT_NE(deskSlot, 0);

    // The phone renames its task and loses the barber; the desktop renames
    // its planning.
    sim->modifyLgCalendar([](phonesim::LgCalendar& c) {
        // The new text does not contain the old phrase Call back as a whole, so the later search
        // cannot be met by the old task.
        c.tasks.insert(1, twoRunsLgTaskBody(c, QStringLiteral("Call Bo back")));
        c.events.remove(2);
    });
    twoRunsSetSummary(desk, QStringLiteral("Review"));

    ASSERT_EQ(sync(1), 0);
    listed = listedItems(list);
    // Four items less the lost barber; both renamed items must still count once.
    EXPECT_EQ(listed.size(), 3) << listed.join('\n').toStdString();
    EXPECT_EQ(twoRunsCount(listed, QStringLiteral("Dentist")), 1) << listed.join('\n').toStdString();
    EXPECT_EQ(twoRunsCount(listed, QStringLiteral("Barber")), 0) << listed.join('\n').toStdString();
    EXPECT_EQ(twoRunsCount(listed, QStringLiteral("Call Bo back")), 1) << listed.join('\n').toStdString();
    EXPECT_EQ(twoRunsCount(listed, QStringLiteral("Review")), 1) << listed.join('\n').toStdString();
    // The identifier and, further down, the slot found in the first run must both still lead to
    // the renamed event, so it was rewritten and not added anew.
    EXPECT_EQ(desk->sourceURI(), deskId);
    sim->modifyLgCalendar([&](phonesim::LgCalendar& c) { events = c.events, tasks = c.tasks; });
    EXPECT_EQ(events.size(), 2);
    EXPECT_EQ(tasks.size(), 1);
    EXPECT_TRUE(lgRecordHolds(events.value(deskSlot), QStringLiteral("Review")));
    EXPECT_FALSE(device->isConnectionOpen(QString::fromLatin1(MFDevice::kServiceLGEvents)));
}

// The same exchange over the Motorola date book, whose records are lists of text fields, followed
// by a third run that must leave both sides alone.
TEST_F(KitJobsTwoRunsTest, MotorolaCalendarSyncsBothWaysAcrossTwoRuns)
{
    open("motorola", "Protocol Motorola V3 Series");
    sim->modifySession([](phonesim::PhoneSession& s) {
        s.characterSet.offered = {"GSM", "UCS2"};
        // Ten slots leave eight free after the two planted events, so there is room for the
        // desktop's item.
        s.motorolaCalendar.slotCount = 10;
        // Slot 0 is a real slot here. The map key and the slot inside the record have to agree.
        s.motorolaCalendar.events.insert(0, twoRunsMotoEvent(0, QStringLiteral("Dentist"), 0));
        s.motorolaCalendar.events.insert(1, twoRunsMotoEvent(1, QStringLiteral("Barber"), 1));
    });
    const auto desk = addOnDesktop(1, twoRunsVCalendar(QStringLiteral("Planning"), 2));
    ASSERT_TRUE(desk);

    ASSERT_EQ(sync(1), 0);
    QVSyncElemList& list = *archive->storage(1);
    QStringList listed = listedItems(list);
    EXPECT_EQ(listed.size(), 3) << listed.join('\n').toStdString();
    EXPECT_EQ(twoRunsCount(listed, QStringLiteral("Dentist")), 1) << listed.join('\n').toStdString();
    EXPECT_EQ(twoRunsCount(listed, QStringLiteral("Barber")), 1) << listed.join('\n').toStdString();
    const QString deskSlot = desk->sourceURI();
    ASSERT_FALSE(deskSlot.startsWith(QStringLiteral("T-"))) << deskSlot.toStdString();
    // The map is copied, so it does not follow the simulator and has to be read again after the
    // second run.
    QMap<int, phonesim::MotorolaCalendarEvent> phone = sim->session().motorolaCalendar.events;
    ASSERT_EQ(phone.size(), 3);
    // An identifier that is not a number would turn into 0 and lead to the dentist's record, so
    // comparing the summary also catches that case.
    EXPECT_EQ(phone.value(deskSlot.toInt()).fields.value(1), QStringLiteral("Planning"));

    sim->modifySession([](phonesim::PhoneSession& s) {
        // Only the summary field is altered in place; slot, dates and times stay, so the text
        // alone must be enough for the sync to notice the change.
        s.motorolaCalendar.events[0].fields[1] = QStringLiteral("Dentist moved");
        s.motorolaCalendar.events.remove(1);
    });
    twoRunsSetSummary(desk, QStringLiteral("Review"));

    ASSERT_EQ(sync(1), 0);
    listed = listedItems(list);
    EXPECT_EQ(listed.size(), 2) << listed.join('\n').toStdString();
    EXPECT_EQ(twoRunsCount(listed, QStringLiteral("Dentist moved")), 1) << listed.join('\n').toStdString();
    EXPECT_EQ(twoRunsCount(listed, QStringLiteral("Barber")), 0) << listed.join('\n').toStdString();
    EXPECT_EQ(twoRunsCount(listed, QStringLiteral("Review")), 1) << listed.join('\n').toStdString();
    EXPECT_EQ(desk->sourceURI(), deskSlot);
    phone = sim->session().motorolaCalendar.events;
    EXPECT_EQ(phone.size(), 2);
    // The same slot now holds the new summary, which shows that the desktop's change reached the
    // phone in place.
    EXPECT_EQ(phone.value(deskSlot.toInt()).fields.value(1), QStringLiteral("Review"));
    EXPECT_FALSE(device->isConnectionOpen(QString::fromLatin1(MFDevice::kServiceMotoEvents)));

    // A third run with nothing changed on either side changes nothing.
    ASSERT_EQ(sync(1), 0);
    // Compares the whole listing with the one from the second run, so a change in order or in any
    // listed detail fails too, not just a change in number.
    EXPECT_EQ(listedItems(list), listed);
    // A mark still set here would mean the desktop's edit is seen as pending although it was
    // already written.
    EXPECT_FALSE(desk->isChanged());
    EXPECT_EQ(sim->session().motorolaCalendar.events.size(), 2);
}

// A yearly rule on the second Tuesday of March, as the desktop's item form
// holds it, written by the calendar job: both phones' records hold the
// weekday of the month (the Motorola record as repeat code 5 with its
// weekday-of-month value, the LG record as code 105, the start's weekday and
// week), and the kit reads it back whole.
TEST_F(KitJobsTwoRunsTest, AWeekdayOfTheMonthReachesBothPhones)
{
    const struct {
        const char* profile;
        const char* protocol;
    } cases[] = {{"motorola", "Protocol Motorola V3 Series"}, {"lg", "Protocol LG"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.profile);
        const bool motorola = QLatin1String(c.profile) == QLatin1String("motorola");
        // Each pass opens its own phone, so the archive's list has to be fetched after this call
        // and not kept from the pass before.
        open(c.profile, c.protocol);
        if (motorola)
            sim->modifySession([](phonesim::PhoneSession& s) {
                s.characterSet.offered = {"GSM", "UCS2"};
                s.motorolaCalendar.slotCount = 10;
            });
        // 12 March 2030 is a Tuesday, and the one before it is the 5th, so the start is itself the
        // second Tuesday of March and agrees with the rule below.
        const QDateTime start(QDate(2030, 3, 12), QTime(9, 0), Qt::LocalTime);
        const QVariantMap kitEntry{
            {QStringLiteral("event"), QVariantMap{{QStringLiteral("start date"), start},
                                                  {QStringLiteral("end date"), start.addSecs(3600)},
                                                  {QStringLiteral("summary"), QStringLiteral("Fair")}}},
            {QStringLiteral("recurrence"), QVariantMap{{QStringLiteral("frequency"), QStringLiteral("yearly")},
                                                       {QStringLiteral("interval"), 1},
                                                       {QStringLiteral("bydaydays"), QVariantList{QStringLiteral("tuesday")}},
                                                       {QStringLiteral("bydayfreq"), QVariantList{2}},
                                                       {QStringLiteral("byMonth"), QVariantList{3}}}}};
        // The rule takes two steps to reach the desktop's form: from the kit's entry to a
        // vCalendar dictionary, and from that to the form the list stores. A loss in either step
        // would show up in the phone's record.
        const auto parsed = vCalendarDictionaryForMotorolaEventOrTask(kitEntry, true);
        ASSERT_TRUE(parsed);
        const VXDictionary form = vCalendarDictionary2VXDictionary(parsed->map(), QStringLiteral("T-1"));
        QVSyncElemList* list = archive->storage(1);
        // Added under a T- identifier like any new desktop item, so the run has to write it to the
        // phone and give it a real one.
        const auto fresh = list->addVXDictItem(QStringLiteral("T-1"), form, false, QString());
        ASSERT_TRUE(fresh);

        ASSERT_EQ(sync(1), 0);
        const QString slot = fresh->sourceURI();
        ASSERT_FALSE(slot.startsWith(QStringLiteral("T-"))) << slot.toStdString();
        if (motorola) {
            const QStringList fields = sim->session().motorolaCalendar.events.value(slot.toInt()).fields;
            // Must stop the test on a mismatch, because the at calls below require the index to
            // exist.
            ASSERT_EQ(fields.size(), 21) << fields.join(',').toStdString();
            EXPECT_EQ(fields.at(9), QStringLiteral("5")) << fields.join(',').toStdString();
            // Tuesday (2) times eight plus the second week.
            EXPECT_EQ(fields.at(18), QStringLiteral("18")) << fields.join(',').toStdString();
            // The remaining checks read the LG record only.
            continue;
        }
        QByteArray body;
        // The part before the first dash is the slot number; without a dash the whole identifier
        // is used. A slot that is not in the table gives an empty body, which the next line
        // catches.
        sim->modifyLgCalendar([&](phonesim::LgCalendar& calendar) { body = calendar.events.value(slot.section('-', 0, 0).toInt()); });
        ASSERT_FALSE(body.isEmpty()) << slot.toStdString();
        // The phone sends a record body from offset 15 of its reply.
        const auto read = kestrova::lg::lgExtractCalendarData(QByteArray(15, '\0') + body);
        // The parser's result is optional, so it must be checked before the rule is read from it.
        ASSERT_TRUE(read);
        const QVariantMap rule = read->value(QStringLiteral("recurrence")).toMap();
        EXPECT_EQ(rule.value(QStringLiteral("frequency")).toString(), QStringLiteral("yearly"));
        // Whole lists are compared, so an extra weekday, week or month in the rule fails just as a
        // missing one does.
        EXPECT_EQ(rule.value(QStringLiteral("bydaydays")).toList(), QVariantList{QStringLiteral("tuesday")});
        EXPECT_EQ(rule.value(QStringLiteral("bydayfreq")).toList(), QVariantList{2}) << twoRunsDescribe(rule).toStdString();
        EXPECT_EQ(rule.value(QStringLiteral("byMonth")).toList(), QVariantList{3}) << twoRunsDescribe(rule).toStdString();
    }
}
