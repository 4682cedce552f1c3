/*
 * Checks how a QVSyncElemList keeps its groups or calendars in agreement with the sync
 * environments of the device. The tests feed SyncChange values or a stored dictionary into a list,
 * then inspect the list's own maps, the environment maps held by the fixture's device, and the
 * log. Lists built with 0 work on contacts and groups, those built with 1 on calendars. Within a
 * test the order of calls matters, because later steps rely on the ids, names and memberships left
 * by earlier ones.
 */
#include "SessionTestSupport.h"

#include "formats/VXDictionary.h"

using platform::SyncChange;
using sessiontest::SessionTest;

namespace {

class ItemEnvironmentTest : public SessionTest {
protected:
    void SetUp() override
    {
        // The base set-up runs first, so nothing it does to the device can undo the flag set after
        // it.
        SessionTest::SetUp();
        device.useSyncEngine = true;
    }
    // Builds one entry of an environment's Groups map. The id is not part of the entry: callers
    // use it as the key, as in {"G1": {name: Work, enabled: true}}.
    static QVariantMap group(const QString& name, bool enabled)
    {
        return {{QStringLiteral("name"), name}, {QStringLiteral("enabled"), enabled}};
    }
    // A contact on the phone that is a member of the given groups.
    std::shared_ptr<QVSyncElem> member(QVSyncElemList& target, const QString& uri, const QString& first,
                                       const QStringList& groups)
    {
        auto elem = target.createNewElem(vcard(first), uri, QStringLiteral("Phone"), QString(), QString());
        elem->setProperty(0);
        // The cast result is used without a check, so the helper needs a list whose new elements
        // are QVSyncEngineElem objects.
        auto* engine = dynamic_cast<QVSyncEngineElem*>(elem.get());
        // This writes the membership on the element only. The list's own group records are not
        // touched, so a test that needs them must also send an addGroup change.
        engine->vxDict()->setObject(QVariantList(groups.begin(), groups.end()), VXDictionary::kGroups);
        target.addObject(elem);
        return elem;
    }
    static SyncChange addGroup(const QString& id, const QString& name, const QStringList& members = {})
    {
        QVariantMap record{{QStringLiteral("name"), name}};
        // Without members the key is left out entirely, so the change says nothing about
        // membership instead of announcing an empty list.
        if (!members.isEmpty())
            record.insert(QStringLiteral("members"), QVariantList(members.begin(), members.end()));
        QVariantList changes;
        // Every field of the record is repeated as a set change, so both halves of the SyncChange
        // agree. A group with members yields two changes, members before name, since QVariantMap
        // iterates in key order.
        for (auto it = record.cbegin(); it != record.cend(); ++it)
            changes.append(SyncChange::setChange(it.key(), it.value()));
        return SyncChange(SyncChange::Add, id, changes, record);
    }
};

} // namespace

TEST_F(ItemEnvironmentTest, GroupIdsAreLookedUpByNameAndTemporaryOnesNeverAnswer)
{
    QVSyncElemList contacts(0, &device);
    contacts.processOneSyncEngineGroupChange(addGroup(QStringLiteral("T-4"), QStringLiteral("Friends")), nullptr);
    contacts.processOneSyncEngineGroupChange(addGroup(QStringLiteral("G1"), QStringLiteral("Work")), nullptr);
    // Friends is known to the list, but only under T-4, so the lookup by name gives an empty id.
    // Work has the real id G1 and is found.
    EXPECT_TRUE(contacts.getGroupOrCalendarIDFor(QStringLiteral("Friends")).isEmpty());
    EXPECT_EQ(contacts.getGroupOrCalendarIDFor(QStringLiteral("Work")), QStringLiteral("G1"));
    QVariantMap env{{QStringLiteral("TargetGroupName"), QStringLiteral("Friends")},
                    {QStringLiteral("TargetGroup"), QStringLiteral("T-4")}};
    // False means nothing was repaired: with no real id for Friends, the environment must keep
    // T-4.
    EXPECT_FALSE(contacts.verifyAndRepairTargetGroup(env, {}));
    EXPECT_EQ(env.value(QStringLiteral("TargetGroup")), QStringLiteral("T-4"));

    // A temporary group in the environment takes the real id of its name; a
    // group the user enabled is enabled again.
    QVariantMap repaired{{QStringLiteral("Groups"), QVariantMap{{QStringLiteral("T-9"), group("Work", false)}}},
                         {QStringLiteral("TargetGroupName"), QStringLiteral("Work")}};
    const QVariantMap user{{QStringLiteral("Groups"), QVariantMap{{QStringLiteral("G1"), group("Work", true)}}}};
    // Work is matched by name, so the key T-9 becomes G1. The enabled flag turns from false to
    // true because the user's map has G1 enabled.
    EXPECT_TRUE(contacts.verifyAndRepairEnabledGroups(repaired, user));
    EXPECT_TRUE(contacts.verifyAndRepairTargetGroup(repaired, user));
    EXPECT_EQ(repaired.value(QStringLiteral("Groups")).toMap(),
              (QVariantMap{{QStringLiteral("G1"), group("Work", true)}}));
    EXPECT_EQ(repaired.value(QStringLiteral("TargetGroup")), QStringLiteral("G1"));
    // The old id in the message is empty because the repaired map had a TargetGroupName but no
    // TargetGroup.
    EXPECT_TRUE(newLog().contains(QStringLiteral("set ID G1 for group:Work (old ID was )")));
    EXPECT_EQ(QVSyncElemList::makeArrayOfEnabledGroups(repaired), QStringList{"G1"});
    // With UseAllGroups set the result is no list at all, which callers must tell apart from an
    // empty list of enabled groups.
    repaired.insert(QStringLiteral("UseAllGroups"), true);
    EXPECT_FALSE(QVSyncElemList::makeArrayOfEnabledGroups(repaired).has_value());
}

TEST_F(ItemEnvironmentTest, CalendarListWithoutKnownCalendarsKeepsItsSettingUntilTheyAreKnown)
{
    // No calendar known yet, with and without a target: the setting stays
    // on, the target is kept for when the calendars are there.
    QVSyncElemList calendar(1, &device);
    const QVariantMap withTarget{{QStringLiteral("SyncMode"), 2},
                                 {QStringLiteral("Groups"), QVariantMap()},
                                 {QStringLiteral("TargetGroup"), QStringLiteral("C9")},
                                 {QStringLiteral("TargetGroupName"), QStringLiteral("Gone")}};
    for (const QVariantMap& before : {withTarget, QVariantMap{{QStringLiteral("SyncMode"), 3}}}) {
        QVariantMap env = before;
        EXPECT_FALSE(calendar.verifyAndRepairTargetGroup(env, {}));
        // The whole map is compared, so a key added or dropped on the way would also fail the
        // test.
        EXPECT_EQ(env, before);
    }
    // The list evaluating the phone's environment keeps syncing the calendar.
    const QVariantMap settings{{QStringLiteral("SyncMode"), 3}, {QStringLiteral("Groups"), QVariantMap()}};
    device.environments.main = QVariantMap{{QStringLiteral("Calendar"), settings}};
    EXPECT_FALSE(calendar.evaluateSyncEnvironment(false));
    EXPECT_EQ(device.environments.main->value(QStringLiteral("Calendar")).toMap(), settings);
    EXPECT_TRUE(calendar.usesSyncEngine());

    // With calendars in the environment the first becomes the target, enabled.
    QVariantMap second{{QStringLiteral("SyncMode"), 2},
                       {QStringLiteral("Groups"), QVariantMap{{QStringLiteral("C1"), group("Home", false)}}}};
    // The map has no target id or name, so C1, the only calendar, is chosen. The user map is
    // empty, so its enabled flag goes from false to true through the choice of target alone.
    EXPECT_TRUE(calendar.verifyAndRepairTargetGroup(second, {}));
    EXPECT_EQ(second.value(QStringLiteral("TargetGroup")), QStringLiteral("C1"));
    EXPECT_EQ(second.value(QStringLiteral("Groups")).toMap(),
              (QVariantMap{{QStringLiteral("C1"), group("Home", true)}}));
}

TEST_F(ItemEnvironmentTest, PulledGroupChangesKeepRecordsAndMembersInStep)
{
    QVSyncElemList contacts(0, &device);
    contacts.setTrash(&trash);
    const auto ann = member(contacts, QStringLiteral("1"), QStringLiteral("Ann"), {});
    const QString annId = dynamic_cast<QVSyncEngineElem*>(ann.get())->elemUUID();

    // A modification of an unknown id is logged and dropped; it must not create the group.
    contacts.processOneSyncEngineGroupChange(
        SyncChange(SyncChange::Modify, QStringLiteral("G7"), {SyncChange::setChange("name", "X")}), nullptr);
    EXPECT_TRUE(newLog().contains(QStringLiteral("### GeneralSyncInfo wants to modify nonexisting GROUP: G7")));
    EXPECT_TRUE(contacts.groups()->isEmpty());

    // A temporary group made here is re-keyed when the desktop adds it.
    contacts.assureToHaveGroup(QStringLiteral("T-1"), QStringLiteral("Friends"));
    // Members are recorded by element UUID, not by phone id, and the relation gives the re-keying
    // below something to carry over.
    contacts.addGroupRelation(QStringLiteral("T-1"), annId);
    bool numberChanged = false;
    // The incoming G1 has the same name as T-1, so it takes that group's place instead of standing
    // beside it.
    contacts.processOneSyncEngineGroupChange(addGroup(QStringLiteral("G1"), QStringLiteral("Friends"), {annId}),
                                             &numberChanged);
    EXPECT_TRUE(numberChanged);
    EXPECT_TRUE(newLog().contains(QStringLiteral("###++++#### replaced Group G1 for T-1 (Friends)")));
    EXPECT_EQ(contacts.groups()->keys(), QStringList{"G1"});
    const auto* engine = dynamic_cast<QVSyncEngineElem*>(ann.get());
    // Membership is held twice, in the group's member list and in the element's own dictionary.
    // Re-keying has to rewrite the second too, or Ann would still point to T-1.
    EXPECT_EQ(engine->vxDict()->objectForKey(VXDictionary::kGroups).toList(), QVariantList{"G1"});

    // A modification: renamed, members cleared.
    contacts.processOneSyncEngineGroupChange(
        SyncChange(SyncChange::Modify, QStringLiteral("G1"),
                   {SyncChange::setChange("name", "Pals"), SyncChange::clearChange("members")}),
        nullptr);
    EXPECT_EQ(contacts.groups()->value("G1").toMap().value("name"), QStringLiteral("Pals"));
    EXPECT_TRUE(contacts.groups()->value("G1").toMap().value("members").toList().isEmpty());
    // Clearing the members on the group must also remove G1 from Ann's own list.
    EXPECT_TRUE(engine->vxDict()->objectForKey(VXDictionary::kGroups).toList().isEmpty());

    contacts.processOneSyncEngineGroupChange(SyncChange(SyncChange::Delete, QStringLiteral("G1")), nullptr);
    EXPECT_TRUE(contacts.groups()->isEmpty());
}

TEST_F(ItemEnvironmentTest, StoredListWithGroupsTakesItemsOfDisabledGroupsOffThePhone)
{
    const QString db = QStringLiteral("Contacts");
    device.environments.main = QVariantMap{{db,
                                            QVariantMap{{QStringLiteral("SyncMode"), 2},
                                                        {QStringLiteral("Groups"),
                                                         QVariantMap{{QStringLiteral("G1"), group("Work", true)},
                                                                     {QStringLiteral("G2"), group("Home", false)}}},
                                                        {QStringLiteral("TargetGroup"), QStringLiteral("G1")},
                                                        {QStringLiteral("TargetGroupName"), QStringLiteral("Work")}}}};
    // The stored form of a list: its items and its groups, of the desktop's
    // present state.
    device.syncTime = QStringLiteral("2026-12-01 10:00:00");
    QVSyncElemList source(0, &device);
    member(source, QStringLiteral("1"), QStringLiteral("Ann"), {QStringLiteral("G1")});
    member(source, QStringLiteral("2"), QStringLiteral("Bob"), {QStringLiteral("G2")});
    source.processOneSyncEngineGroupChange(addGroup(QStringLiteral("G1"), QStringLiteral("Work")), nullptr);
    source.processOneSyncEngineGroupChange(addGroup(QStringLiteral("G2"), QStringLiteral("Home")), nullptr);
    const auto stored = source.syncDictionaryForFile();
    ASSERT_TRUE(stored.has_value());

    // Reading the list already applies the environment: the checks below hold without a call to
    // evaluateSyncEnvironment.
    auto list = QVSyncElemList::fromFileDictionary(stored, db, 0, &device);
    list->setTrash(&trash);
    EXPECT_EQ(list->enabledGroups(), QStringList{"G1"});
    EXPECT_EQ(list->targetGroup(), QStringLiteral("G1"));
    EXPECT_TRUE(list->usesSyncEngine());
    // Bob left the chosen groups: a deleted copy carries his phone id, he stays as new.
    const auto copy = list->objectForURI(QStringLiteral("2"));
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->isDeleted());
    EXPECT_EQ(list->itemsOnDeviceCount(), 1);
    QStringList names;
    // Deleted copies are skipped, so Bob shows up once, under the temporary id T-1 instead of his
    // phone id 2. Sorting makes the check independent of the list's order.
    for (const auto& elem : list->allElems())
        if (!elem->isDeleted())
            names.append(firstName(elem) + u'@' + elem->sourceURI());
    names.sort();
    EXPECT_EQ(names, (QStringList{"Ann@1", "Bob@T-1"}));

    // The user disables Work too: Ann leaves the phone on the next evaluation.
    auto& settings = (*device.environments.main)[db];
    // toMap gives a copy, so the edited map has to be assigned back through the reference to reach
    // the device's environment.
    QVariantMap contactsEnv = settings.toMap();
    contactsEnv.insert(
        QStringLiteral("Groups"),
        QVariantMap{{QStringLiteral("G1"), group("Work", false)}, {QStringLiteral("G2"), group("Home", true)}});
    settings = contactsEnv;
    // The result is false although Ann is taken off the phone, so it does not report whether items
    // changed.
    EXPECT_FALSE(list->evaluateSyncEnvironment(true));
    const auto annCopy = list->objectForURI(QStringLiteral("1"));
    ASSERT_NE(annCopy, nullptr);
    EXPECT_TRUE(annCopy->isDeleted());
}

TEST_F(ItemEnvironmentTest, EnvironmentEvaluationWaitsOnlySoLongForThePhone)
{
    QVSyncElemList contacts(0, &device);
    // This test gives the device no environment, so the evaluation gives up with a log entry and
    // the enabled groups stay unset.
    EXPECT_FALSE(contacts.evaluateSyncEnvironment(true));
    EXPECT_TRUE(newLog().contains(QStringLiteral("has no sync environment after 30 s")));
    EXPECT_FALSE(contacts.enabledGroups().has_value());
}

TEST_F(ItemEnvironmentTest, RemovedTargetCalendarBecomesTheRemovedMarkerInAllEnvironments)
{
    const QString db = QStringLiteral("Calendar");
    const QVariantMap settings{{QStringLiteral("SyncMode"), 2},
                               {QStringLiteral("TargetGroup"), QStringLiteral("C1")},
                               {QStringLiteral("TargetGroupName"), QStringLiteral("Home")}};
    device.environments.main = QVariantMap{{db, settings}};
    device.environments.work = QVariantMap{{db, settings}};
    device.environments.user = QVariantMap{{db, settings}};
    QVSyncElemList calendar(1, &device);
    bool numberChanged = false;
    // Calendars carry their name in title, where groups use name.
    calendar.processOneSyncEngineCalendarChange(
        SyncChange(SyncChange::Add, QStringLiteral("C1"), {SyncChange::setChange("title", "Home")}), &numberChanged);
    EXPECT_TRUE(numberChanged);
    calendar.processOneSyncEngineCalendarChange(
        SyncChange(SyncChange::Modify, QStringLiteral("C1"), {SyncChange::setChange("title", "House")}), nullptr);
    // The rename has to reach the stored target name, since the new calendar below is matched by
    // House, not Home.
    EXPECT_EQ(device.environments.user->value(db).toMap().value("TargetGroupName"), QStringLiteral("House"));
    calendar.processOneSyncEngineCalendarChange(SyncChange(SyncChange::Delete, QStringLiteral("C1")), nullptr);
    EXPECT_TRUE(calendar.calendars()->isEmpty());
    for (const auto* env : {&device.environments.main, &device.environments.work, &device.environments.user})
        EXPECT_EQ((*env)->value(db).toMap().value("TargetGroup"), QStringLiteral("T-9999"));

    // A new calendar of the target's name becomes the target again.
    calendar.processOneSyncEngineCalendarChange(
        SyncChange(SyncChange::Add, QStringLiteral("C2"), {SyncChange::setChange("title", "House")}), nullptr);
    // Deletion left the target name House in place, so adding C2 with that title turns T-9999 into
    // C2.
    EXPECT_EQ(device.environments.main->value(db).toMap().value("TargetGroup"), QStringLiteral("C2"));
}

TEST_F(ItemEnvironmentTest, ResyncedGroupsGiveStoredMembersTheirMembershipAndTaskChangesAreRecognised)
{
    device.syncTime = QStringLiteral("2026-12-01 10:00:00");
    QVSyncElemList source(0, &device);
    const auto ann = member(source, QStringLiteral("1"), QStringLiteral("Ann"), {});
    const QString annId = dynamic_cast<QVSyncEngineElem*>(ann.get())->elemUUID();
    QVariantMap stored = *source.syncDictionaryForFile();
    // The membership is put only on the group's side; Ann was stored without groups, so
    // resyncGroups has to supply hers.
    stored.insert(QStringLiteral("Groups"),
                  QVariantMap{{QStringLiteral("G1"),
                               QVariantMap{{QStringLiteral("name"), QStringLiteral("Work")},
                                           {QStringLiteral("members"), QVariantList{annId}}}}});
    auto contacts = QVSyncElemList::fromFileDictionary(stored, QStringLiteral("Contacts"), 0, &device);
    const auto read = contacts->objectForUUID(annId);
    ASSERT_NE(read, nullptr);
    contacts->resyncGroups();
    EXPECT_EQ(dynamic_cast<QVSyncEngineElem*>(read.get())->vxDict()->objectForKey(VXDictionary::kGroups).toList(),
              QVariantList{"G1"});

    QVSyncElemList calendar(1, &device);
    calendar.resyncGroups();
    EXPECT_TRUE(newLog().contains(QStringLiteral("#### Big shit happended! No calendar for my events!")));
    // The list of changes stays empty, so the entity name and any extra fields can only be read
    // from the record.
    const auto change = [](const QString& entity, const QVariantMap& more = {}) {
        QVariantMap record = more;
        record.insert(platform::ISyncRecordEntityNameKey, entity);
        return SyncChange(SyncChange::Add, QStringLiteral("R1"), {}, record);
    };
    EXPECT_TRUE(calendar.affectsTaskList(change(platform::entity::Task)));
    EXPECT_FALSE(calendar.affectsTaskList(change(platform::entity::Event)));
    // An alarm does not count as a task change when its owner is not known to the list.
    EXPECT_FALSE(calendar.affectsTaskList(
        change(platform::entity::DisplayAlarm, {{QStringLiteral("owner"), QVariantList{QStringLiteral("unknown")}}})));
    // The kind of list matters too: the same task record means nothing to a contacts list.
    EXPECT_FALSE(contacts->affectsTaskList(change(platform::entity::Task)));
}
