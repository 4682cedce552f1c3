/*
 * Checks which changes a stored calendar item reports against the version that comes back from a
 * phone, and how two versions of one event are merged. A stored item is built from fields and
 * rendered for the phone once; the phone's version is parsed from vCalendar text or built the same
 * way. acceptChangesForElem then returns a list of changes, which the tests look up by record id
 * and type and by the names of the properties set or cleared. The merge tests steer the direction
 * of the sync through flags on RecordingLookup and read what the merge did from the lists it
 * collects.
 */
#include "CalendarTestSupport.h"
#include "RecordingLookup.h"

#include <QJsonDocument>
#include <QUrl>

#include <algorithm>

using namespace calendartest;
using platform::SyncChange;

namespace {

class CalendarChangesTest : public CalendarTest {
protected:
    // The stored item as the desktop keeps it (alarms as lead times),
    // written to the phone once so that its sub-records have their phone
    // parameters.
    static std::shared_ptr<QVVCalendarElem> stored(const char* protocol, const QMap<QString, QVariantList>& subs = {},
                                                   const QVariantMap& extra = {})
    {
        // These values match the vCalendar text in kBase, so comparing the two gives no change
        // unless a test adds something to one side.
        QVariantMap main{{QStringLiteral("summary"), QStringLiteral("Dentist")},
                         {QStringLiteral("start date"), local(2024, 5, 6, 9)},
                         {QStringLiteral("end date"), local(2024, 5, 6, 10)}};
        // The extra fields go in after the defaults and overwrite them, so a test can replace the
        // summary as well as add a field.
        for (auto it = extra.cbegin(); it != extra.cend(); ++it)
            main.insert(it.key(), it.value());
        auto item = fromFields(main, subs, protocol);
        item->setSourceURI(QStringLiteral("1"));
        // The call is needed for its effect on the sub-records, and its result is checked only on
        // the way. It has to be an EXPECT, since an ASSERT returns from the function without a
        // value and would not compile here.
        EXPECT_TRUE(item->vxDataForDevice(limits(protocol)).isValid());
        return item;
    }
    // The seconds count from the start of the event, and negative means before it: -900 on a 09:00
    // start is an alarm at 08:45.
    static QVariantMap alarm(int seconds) { return {{QStringLiteral("triggerduration"), seconds}}; }
    // The property changes of the first change of a record.
    static const SyncChange* changeFor(const QList<SyncChange>& changes, const QString& id, SyncChange::Type type)
    {
        for (const SyncChange& change : changes) {
            if (change.recordIdentifier() == id && change.type() == type)
                return &change;
        }
        return nullptr;
    }
    static QStringList names(const SyncChange* change, const QString& action)
    {
        QStringList result;
        // Null is accepted so that the result of changeFor can be passed straight in. An empty
        // list can therefore mean that the record has no change at all, or that it has none with
        // this action.
        if (!change)
            return result;
        for (const QVariant& entry : change->changes()) {
            const QVariantMap map = entry.toMap();
            if (map.value(platform::ISyncChangePropertyActionKey).toString() == action)
                result.append(map.value(platform::ISyncChangePropertyNameKey).toString());
        }
        return result;
    }
    static int countOf(const QList<SyncChange>& changes, SyncChange::Type type)
    {
        return int(std::count_if(changes.cbegin(), changes.cend(),
                                 [type](const SyncChange& change) { return change.type() == type; }));
    }
};

// The text ends with a line break, so tests can append whole property lines directly.
const QString kBase = QStringLiteral("SUMMARY:Dentist\r\nDTSTART:20240506T090000\r\nDTEND:20240506T100000\r\n");

TEST_F(CalendarChangesTest, NothingChangedGivesNothing)
{
    // The stored side has a lead time of 900 seconds and the phone a date of 08:45. With a start
    // at 09:00 these are the same alarm, so the comparison has to bring both to one form before it
    // looks for differences.
    auto item = stored("Protocol LG Cal", {{QStringLiteral("display alarms"), {alarm(-900)}}});
    auto phone = fromText(vcal(kBase + QStringLiteral("DALARM:20240506T084500\r\n")), "Protocol LG Cal");
    const QList<SyncChange> changes = item->acceptChangesForElem(*phone);
    // Prints each unexpected change with its type, record and properties, since the bare count
    // would not show which field differed.
    for (const SyncChange& c : changes)
        ADD_FAILURE() << c.type() << " " << c.recordIdentifier().toStdString() << " "
                      << QJsonDocument::fromVariant(c.changes()).toJson().toStdString();
    EXPECT_TRUE(changes.isEmpty()) << changes.size();

    // An item read from the phone keeps its alarm as a date; read again
    // unchanged it is no change either.
    auto readAgain = fromText(vcal(kBase + QStringLiteral("DALARM:20240506T084500\r\n")), "Protocol LG Cal");
    EXPECT_TRUE(phone->acceptChangesForElem(*readAgain).isEmpty());
}

TEST_F(CalendarChangesTest, FieldsThePhoneCannotHoldAreNotCleared)
{
    const QString withLocation = kBase + QStringLiteral("LOCATION:Room 4\r\n");
    const QVariantMap location{{QStringLiteral("location"), QStringLiteral("Room 4")}};
    // No location on the phone model: its empty location clears nothing.
    auto item = stored("Phone", {}, location);
    // The url is added to both stored items so that each has a field the phone's text does not
    // contain. It must not show up as a clear for either protocol.
    item->mainDict()->insert(QStringLiteral("url"), QUrl(QStringLiteral("http://x.org")));
    auto phone = fromText(vcal(kBase), "Phone");
    QList<SyncChange> changes = item->acceptChangesForElem(*phone);
    EXPECT_TRUE(names(changeFor(changes, item->elemUUID(), SyncChange::Modify), QStringLiteral("clear")).isEmpty());

    // A phone with locations: the location is cleared, the url never.
    auto lg = stored("Protocol LG Cal", {}, location);
    lg->mainDict()->insert(QStringLiteral("url"), QUrl(QStringLiteral("http://x.org")));
    // The phone's text has no location, and for this protocol that counts as a deletion made on
    // the phone.
    changes = lg->acceptChangesForElem(*fromText(vcal(kBase), "Protocol LG Cal"));
    EXPECT_EQ(names(changeFor(changes, lg->elemUUID(), SyncChange::Modify), QStringLiteral("clear")),
              QStringList{QStringLiteral("location")});

    // A changed summary is a set.
    changes = lg->acceptChangesForElem(
        *fromText(vcal(QString(withLocation).replace(QStringLiteral("Dentist"), QStringLiteral("Doctor"))),
                  "Protocol LG Cal"));
    const SyncChange* main = changeFor(changes, lg->elemUUID(), SyncChange::Modify);
    EXPECT_EQ(names(main, QStringLiteral("set")), QStringList{QStringLiteral("summary")});
}

// A yearly rule on the second Tuesday of March: the LG phone's item holds it
// whole (the kit's records carry the week); compared through the phone's
// vCalendar 1.0 rendering, which has no week for a yearly rule, it is still
// the same rule.
TEST_F(CalendarChangesTest, AYearlyRuleKeepsItsWeekThroughTheComparison)
{
    const QVariantMap rule{{QStringLiteral("frequency"), QStringLiteral("yearly")},
                           {QStringLiteral("interval"), 1},
                           {QStringLiteral("bydaydays"), QVariantList{QStringLiteral("tuesday")}},
                           {QStringLiteral("bydayfreq"), QVariantList{2}},
                           {QStringLiteral("bymonth"), QVariantList{3}}};
    // Both sides go through the same helper, and each is rendered once, so neither has an
    // advantage over the other in the comparison.
    auto item = stored("Protocol LG Cal", {{QStringLiteral("recurrences"), {rule}}});
    auto phone = stored("Protocol LG Cal", {{QStringLiteral("recurrences"), {rule}}});
    QList<SyncChange> changes = item->acceptChangesForElem(*phone);
    EXPECT_TRUE(changes.isEmpty()) << changes.size();

    // Another week on the phone is a change of the rule.
    QVariantMap third = rule;
    // Only the week changes, from the second to the third Tuesday. One differing field leaves the
    // rules similar enough for a modify of the existing record, with just that field set.
    third.insert(QStringLiteral("bydayfreq"), QVariantList{3});
    changes = item->acceptChangesForElem(*stored("Protocol LG Cal", {{QStringLiteral("recurrences"), {third}}}));
    const QString ruleId = item->getRecurrences().toList().value(0).toString();
    EXPECT_EQ(names(changeFor(changes, ruleId, SyncChange::Modify), QStringLiteral("set")),
              QStringList{QStringLiteral("bydayfreq")});
}

// The LG phone's record keeps one weekday of a weekly rule: Google's "every
// weekday" series, its summary changed on the phone, keeps its five days,
// and the summary is the phone's only change. Another frequency on the phone
// is a change of the rule.
TEST_F(CalendarChangesTest, AWeeklyRuleKeepsTheDaysThePhoneCannotHold)
{
    const QVariantList weekdays{QStringLiteral("monday"), QStringLiteral("tuesday"), QStringLiteral("wednesday"),
                                QStringLiteral("thursday"), QStringLiteral("friday")};
    const QVariantMap rule{{QStringLiteral("frequency"), QStringLiteral("weekly")},
                           {QStringLiteral("interval"), 1},
                           {QStringLiteral("bydaydays"), weekdays}};
    auto item = stored("Protocol LG Cal", {{QStringLiteral("recurrences"), {rule}}});
    const QString ruleId = item->getRecurrences().toList().value(0).toString();
    // Looks for any change under the rule's id, whatever its type, so a delete of the rule would
    // be noticed as well as a modify.
    const auto touchesRule = [&](const QList<SyncChange>& changes) {
        return std::any_of(changes.cbegin(), changes.cend(),
                           [&](const SyncChange& change) { return change.recordIdentifier() == ruleId; });
    };
    const QVariantMap moved{{QStringLiteral("summary"), QStringLiteral("Dentist, moved")}};
    // Two shapes of a weekly rule as the phone may hold it: one without a weekday, and one below
    // with Monday only. Both are less than the five stored days, and neither may shorten them.
    const QVariantMap noDay{{QStringLiteral("frequency"), QStringLiteral("weekly")},
                            {QStringLiteral("interval"), 1},
                            {QStringLiteral("bydayfreq"), QVariantList()}};
    const QVariantMap oneDay{{QStringLiteral("frequency"), QStringLiteral("weekly")},
                             {QStringLiteral("interval"), 1},
                             {QStringLiteral("bydaydays"), QVariantList{QStringLiteral("monday")}},
                             {QStringLiteral("bydayfreq"), QVariantList{0}}};
    for (const QVariantMap& held : {noDay, oneDay}) {
        const QList<SyncChange> changes =
            item->acceptChangesForElem(*stored("Protocol LG Cal", {{QStringLiteral("recurrences"), {held}}}, moved));
        // The changed summary must be reported. Without this check an empty list would satisfy the
        // next line even if the comparison had found nothing at all.
        EXPECT_FALSE(changes.isEmpty());
        EXPECT_FALSE(touchesRule(changes)) << held.value("bydaydays").toList().size();
    }
    // Differs from the accepted rule without days in its frequency alone, so the missing weekdays
    // cannot be what is reported here.
    QVariantMap daily = noDay;
    daily.insert(QStringLiteral("frequency"), QStringLiteral("daily"));
    EXPECT_TRUE(touchesRule(
        item->acceptChangesForElem(*stored("Protocol LG Cal", {{QStringLiteral("recurrences"), {daily}}}, moved))));
}

// The rule's skipped dates: a phone that keeps none clears nothing; one that
// lists another date changes them.
TEST_F(CalendarChangesTest, ExceptionDates)
{
    // The skipped date is one week after the start and at the same time of day, which is the value
    // written as EXDATE in the second comparison.
    const QVariantMap skipped{{QStringLiteral("exception dates"), QVariantList{local(2024, 5, 13, 9)}}};
    auto item = stored("Protocol LG Cal", {}, skipped);
    EXPECT_TRUE(item->acceptChangesForElem(*fromText(vcal(kBase), "Protocol LG Cal")).isEmpty());
    EXPECT_TRUE(item->acceptChangesForElem(
                        *fromText(vcal(kBase + QStringLiteral("EXDATE:20240513T090000\r\n")), "Protocol LG Cal"))
                    .isEmpty());
    // The phone now lists 13 and 20 May against the stored 13 May. The difference is reported as a
    // set of the field on the main record, not as a change of some sub-record.
    const QList<SyncChange> changes = item->acceptChangesForElem(
        *fromText(vcal(kBase + QStringLiteral("EXDATE:20240513T090000;20240520T090000\r\n")), "Protocol LG Cal"));
    EXPECT_EQ(names(changeFor(changes, item->elemUUID(), SyncChange::Modify), QStringLiteral("set")),
              QStringList{QStringLiteral("exception dates")});
}

TEST_F(CalendarChangesTest, LgAlarmSteps)
{
    // Each stored lead time is compared after stepping. 600 seconds goes up to 900, which is what
    // an alarm at 08:45 means for a 09:00 start, so the phone's rounding is no change. An alarm at
    // 08:30 is 1800 seconds and differs from 900.
    struct Case {
        const char* name;
        int storedAlarm;
        const char* returnedAlarm;
        bool changes;
    } cases[] = {
        {"10 minutes returned as 15", -600, "DALARM:20240506T084500\r\n", false},
        {"15 minutes returned as 15", -900, "DALARM:20240506T084500\r\n", false},
        {"15 minutes returned as 30", -900, "DALARM:20240506T083000\r\n", true},
    };
    for (const Case& c : cases) {
        auto item = stored("Protocol LG Cal", {{QStringLiteral("display alarms"), {alarm(c.storedAlarm)}}});
        auto phone = fromText(vcal(kBase + QLatin1String(c.returnedAlarm)), "Protocol LG Cal");
        const QList<SyncChange> changes = item->acceptChangesForElem(*phone);
        EXPECT_EQ(!changes.isEmpty(), c.changes) << c.name;
    }
    // The steps themselves; below 0 is taken as 15 minutes.
    const std::pair<long, long> steps[] = {{0, 0},         {1, 900},         {900, 900},       {901, 1800},
                                           {3600, 3600},   {3601, 86400},    {259200, 259200}, {259201, 604800},
                                           {-5, 900}};
    // A value goes up to the next step, and one already on a step stays. So 901 gives 1800, one
    // second over an hour gives a whole day, and one second over three days gives seven. The
    // function works on positive lead times; the sign of a stored duration is not carried through
    // it.
    for (const auto& [in, out] : steps)
        EXPECT_EQ(QVVCalendarElem::getValidLgReminderValue(in), out) << in;
}

TEST_F(CalendarChangesTest, SubRecordModifiedAddedOrReplaced)
{
    auto item = stored("Phone", {{QStringLiteral("display alarms"), {alarm(-900)}}});
    const QString alarmId = item->getDisplayAlarms().toList().value(0).toString();
    // An empty id would match no alarm record and make the lookups below fail for the wrong
    // reason, so the test stops here.
    ASSERT_FALSE(alarmId.isEmpty());

    // The same alarm with another trigger: a modify of that alarm record.
    QList<SyncChange> changes =
        item->acceptChangesForElem(*fromText(vcal(kBase + QStringLiteral("DALARM:20240506T083000\r\n")), "Phone"));
    // The phone's 08:30 is a lead time of 1800 against the stored 900. The alarm is recognised as
    // the same record, so its id is kept and only the duration is set, with no delete and add.
    const SyncChange* modify = changeFor(changes, alarmId, SyncChange::Modify);
    ASSERT_TRUE(modify);
    EXPECT_EQ(names(modify, QStringLiteral("set")), QStringList{QStringLiteral("triggerduration")});
    EXPECT_EQ(countOf(changes, SyncChange::Delete), 0);
    EXPECT_EQ(countOf(changes, SyncChange::Add), 0);

    // A new audio alarm: an add of the whole record and a set of the list.
    changes = item->acceptChangesForElem(*fromText(
        vcal(kBase + QStringLiteral("DALARM:20240506T084500\r\nAALARM:20240506T080000\r\n")), "Phone"));
    // Must stop the test if there is no add, because the iterator found below is dereferenced
    // without a further check.
    ASSERT_EQ(countOf(changes, SyncChange::Add), 1);
    const auto added = std::find_if(changes.cbegin(), changes.cend(),
                                    [](const SyncChange& c) { return c.type() == SyncChange::Add; });
    // An added record has no earlier version to build on, so its change has to carry the entity
    // name and the owner along with the alarm's own fields.
    EXPECT_TRUE(names(&*added, QStringLiteral("set")).contains(platform::ISyncRecordEntityNameKey));
    EXPECT_TRUE(names(&*added, QStringLiteral("set")).contains(QStringLiteral("owner")));
    // The new alarm also has to be listed by the event, so the main record gets a set of its
    // "audio alarms" list besides the add.
    EXPECT_TRUE(names(changeFor(changes, item->elemUUID(), SyncChange::Modify), QStringLiteral("set"))
                    .contains(QStringLiteral("audio alarms")));
}

TEST_F(CalendarChangesTest, RuleDifferingInFiveFieldsIsReplaced)
{
    auto item = fromFields({{QStringLiteral("summary"), QStringLiteral("Gym")}});
    const QVariantMap storedRule{{QStringLiteral("frequency"), QStringLiteral("weekly")},
                                 {QStringLiteral("interval"), 1},
                                 {QStringLiteral("count"), 4},
                                 {QStringLiteral("bydaydays"), QVariantList{QStringLiteral("monday")}},
                                 {QStringLiteral("weekstartday"), 1}};
    // This candidate differs from the stored rule in the count alone, while the next one differs
    // in frequency, interval, count and more.
    QVariantMap near = storedRule;
    near.insert(QStringLiteral("count"), 6);
    QVariantMap far{{QStringLiteral("frequency"), QStringLiteral("monthly")},
                    {QStringLiteral("interval"), 3},
                    {QStringLiteral("count"), 9},
                    {QStringLiteral("bymonthday"), QVariantList{15}},
                    {QStringLiteral("bymonth"), QVariantList{2}}};
    QVVCalendarElem::MatchResult result = QVVCalendarElem::NoMatch;
    // The distant rule comes first in the list, so an index of 1 shows that it was passed over and
    // that the search went on to the closer one.
    EXPECT_EQ(item->similarRecurrenceItem({far, near}, storedRule, {}, &result), 1);
    EXPECT_EQ(result, QVVCalendarElem::Similar);
    // With only the distant rule to choose from there is no index to return: the result is -1, and
    // the match result is set back to NoMatch from the earlier Similar.
    EXPECT_EQ(item->similarRecurrenceItem({far}, storedRule, {}, &result), -1);
    EXPECT_EQ(result, QVVCalendarElem::NoMatch);
    // Other parameters disqualify a candidate.
    QVariantMap withParams = storedRule;
    withParams.insert(QStringLiteral("PARAMS"), QVariantList{QVariantMap{{QStringLiteral("Key"), QStringLiteral("X")}}});
    EXPECT_EQ(item->similarRecurrenceItem({withParams}, storedRule, {}, &result), -1);
    // The list is changed in place: the equal rule is taken out, and the one that is merely
    // similar stays for a later similarity search.
    QVariantList candidates{near, storedRule};
    EXPECT_TRUE(item->removeEqualRecurrenceItem(candidates, storedRule, {}));
    EXPECT_EQ(candidates, QVariantList{near});

    // An interval of 1 where none was stored is no change; "owner" is never cleared.
    QVariantMap noInterval = storedRule;
    noInterval.remove(QStringLiteral("interval"));
    noInterval.insert(QStringLiteral("owner"), QVariantList{QStringLiteral("x")});
    EXPECT_TRUE(item->changeListForRecurrenceItem(noInterval, storedRule).isEmpty());

    // Through the change detection: a delete of the old rule and an add.
    auto phoneItem = stored("Phone", {{QStringLiteral("recurrences"), {storedRule}}});
    const QString ruleId = phoneItem->getRecurrences().toList().value(0).toString();
    // In vCalendar 1.0 this rule means every third month on the 15th, nine times. Against the
    // weekly rule, it is too different for a modify, so the old record is deleted under its own id
    // and the new rule is added as another record.
    const QList<SyncChange> changes =
        phoneItem->acceptChangesForElem(*fromText(vcal(kBase + QStringLiteral("RRULE:MD3 15 #9\r\n")), "Phone"));
    EXPECT_TRUE(changeFor(changes, ruleId, SyncChange::Delete)) << changes.size();
    EXPECT_EQ(countOf(changes, SyncChange::Add), 1);
}

// ---- Merges

class CalendarMergeTest : public CalendarChangesTest {};

TEST_F(CalendarMergeTest, Notes)
{
    // A text that contains the other one wins as a whole, and otherwise the two are joined by a
    // carriage return with the item's own notes first. The change is reported only when the item's
    // text becomes different: "Bob" is already part of "Call Bob at 5", so nothing is recorded.
    struct Case {
        const char* mine;
        const char* theirs;
        const char* merged;
        bool reported;
    } cases[] = {
        {"Call Bob", "Call Bob at 5", "Call Bob at 5", true},
        {"A", "B", "A\rB", true},
        {"Call Bob at 5", "Bob", "Call Bob at 5", false},
        {nullptr, "B", "B", true},
        {"A", nullptr, "A", false},
    };
    for (const Case& c : cases) {
        QVariantMap mine{{QStringLiteral("summary"), QStringLiteral("x")}};
        QVariantMap theirs = mine;
        // A null entry leaves the field out altogether, which is a different state from an empty
        // note.
        if (c.mine)
            mine.insert(QStringLiteral("description"), QLatin1String(c.mine));
        if (c.theirs)
            theirs.insert(QStringLiteral("description"), QLatin1String(c.theirs));
        auto item = fromFields(mine);
        auto other = fromFields(theirs);
        RecordingLookup list;
        item->mergeNotes(*other, &list);
        EXPECT_EQ(item->notesString(), QLatin1String(c.merged)) << c.merged;
        // Has to stop the test on a wrong count, because the next check reads the first entry of
        // the list.
        ASSERT_EQ(list.changes.size(), c.reported ? 1 : 0) << c.merged;
        if (c.reported)
            EXPECT_EQ(list.changes.first().changes(),
                      QVariantList{SyncChange::setChange(QStringLiteral("description"), QLatin1String(c.merged))});
    }
}

TEST_F(CalendarMergeTest, FourCases)
{
    const QVariantMap fields{{QStringLiteral("summary"), QStringLiteral("Meeting")},
                             {QStringLiteral("start date"), local(2007, 10, 5, 9)},
                             {QStringLiteral("description"), QStringLiteral("agenda")},
                             {QStringLiteral("calendar"), QVariantList{QStringLiteral("CAL-1")}}};
    // Every block needs a new pair, since a merge changes the items it is given. Only the desktop
    // version has a calendar, and only the phone's version has a source id and a device value, so
    // each can be traced to the side it came from.
    const auto make = [&] {
        auto item = fromFields(fields);
        auto phone = fromFields({{QStringLiteral("summary"), QStringLiteral("Meeting")},
                                 {QStringLiteral("start date"), local(2007, 10, 5, 9)},
                                 {QStringLiteral("description"), QStringLiteral("room 2")}});
        phone->setSourceURI(QStringLiteral("7"));
        phone->vxDict()->deviceDict().insert(QStringLiteral("X-KIT"), QStringLiteral("1"));
        return std::pair{item, phone};
    };

    {   // The phone takes no desktop changes: its version replaces this one.
        auto [item, phone] = make();
        RecordingLookup list;
        list.fromEngine = false;
        item->mergeElement(*phone, &list);
        // The size is asserted before front() is used, which is undefined on an empty vector. The
        // same goes for the other lists read this way below.
        ASSERT_EQ(list.deletedForEngine.size(), 1u);
        EXPECT_EQ(list.deletedForEngine.front(), item);
        EXPECT_EQ(list.added, std::vector<std::shared_ptr<QVSyncElem>>{phone});
        ASSERT_EQ(list.groupJoins.size(), 1u);
        // The phone's version has no calendar of its own, so it joins the one of the item it
        // replaces. Otherwise the event would lose its place when the old version is deleted.
        EXPECT_EQ(list.groupJoins.front().second, QStringLiteral("CAL-1"));
        ASSERT_EQ(list.announced.size(), 1u);
        EXPECT_EQ(list.removed, std::vector<std::shared_ptr<QVSyncElem>>{item});
    }
    {   // The desktop takes no phone changes: this version goes to the phone.
        auto [item, phone] = make();
        RecordingLookup list;
        list.fromDevice = false;
        item->mergeElement(*phone, &list);
        // The item takes over the phone's id and is marked as changed, so it overwrites the entry
        // on the phone instead of being added there a second time.
        EXPECT_EQ(item->sourceURI(), QStringLiteral("7"));
        EXPECT_TRUE(item->isChanged());
        EXPECT_EQ(list.removed, std::vector<std::shared_ptr<QVSyncElem>>{phone});
        // Nothing flows from the phone in this direction, so the phone's "room 2" must not be
        // merged into the notes.
        EXPECT_EQ(item->notesString(), QStringLiteral("agenda"));
    }
    {   // Both ways: notes and phone values merged, the phone id taken.
        auto [item, phone] = make();
        RecordingLookup list;
        // The lookup keeps its default flags here, which stand for a sync in both directions.
        item->mergeElement(*phone, &list);
        EXPECT_EQ(item->notesString(), QStringLiteral("agenda\rroom 2"));
        // The device value exists only in the phone's version and has to move to the surviving
        // item along with the id.
        EXPECT_EQ(item->vxDict()->deviceObjectForKey(QStringLiteral("X-KIT")), QVariant(QStringLiteral("1")));
        EXPECT_EQ(item->sourceURI(), QStringLiteral("7"));
        EXPECT_TRUE(item->isChanged());
        EXPECT_TRUE(list.removed.empty());
        // Already on the phone: the phone's copy is deleted there.
        auto [onPhone, duplicate] = make();
        // With an id of its own the item cannot take over "7" as well. The phone's copy is
        // therefore marked as deleted and put on the list, so that the deletion can reach the
        // phone.
        onPhone->setSourceURI(QStringLiteral("3"));
        RecordingLookup second;
        onPhone->mergeElement(*duplicate, &second);
        EXPECT_TRUE(duplicate->isDeleted());
        EXPECT_EQ(second.added, std::vector<std::shared_ptr<QVSyncElem>>{duplicate});
    }
    {   // The phone is the master: its version stays, with this one's notes and calendar.
        auto [item, phone] = make();
        RecordingLookup list;
        list.mobileMaster = true;
        item->mergeElement(*phone, &list);
        // The surviving item's text comes first. Here that is the phone's version, so the order is
        // the reverse of the two-way merge.
        EXPECT_EQ(phone->notesString(), QStringLiteral("room 2\ragenda"));
        EXPECT_EQ(list.deletedForEngine, std::vector<std::shared_ptr<QVSyncElem>>{item});
        ASSERT_EQ(list.groupJoins.size(), 1u);
        EXPECT_EQ(list.groupJoins.front(), (std::pair<std::shared_ptr<QVSyncElem>, QString>{phone, QStringLiteral("CAL-1")}));
        EXPECT_EQ(list.removed, std::vector<std::shared_ptr<QVSyncElem>>{item});
        EXPECT_EQ(list.added, std::vector<std::shared_ptr<QVSyncElem>>{phone});
    }
    {   // Without a calendar the phone's version joins the default one.
        // Neither item has notes, a start date or a source id, so the missing calendar is what
        // this block depends on.
        auto item = fromFields({{QStringLiteral("summary"), QStringLiteral("Meeting")}});
        auto phone = fromFields({{QStringLiteral("summary"), QStringLiteral("Meeting")}});
        RecordingLookup list;
        list.fromEngine = false;
        item->mergeElement(*phone, &list);
        ASSERT_EQ(list.groupJoins.size(), 1u);
        EXPECT_TRUE(list.groupJoins.front().second.isNull());
    }
}

} // namespace
