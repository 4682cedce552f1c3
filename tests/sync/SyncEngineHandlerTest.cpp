// A phone's sync-hub client: its identity and registration, the properties
// and entities it exchanges, the classification of pulled changes and the
// push of a property's pending changes.
#include "SyncEngineHandlerSupport.h"

#include "device/MFDeviceInfo.h"

using namespace handler_test;

namespace {

// At file level because Qt's message handler is a plain function pointer and cannot carry a
// capture.
QStringList handlerWarnings;

void collectHandlerWarnings(QtMsgType, const QMessageLogContext&, const QString& message)
{
    handlerWarnings.append(message);
}

QVariantMap handlerRecord(const QString& entityName, const QVariantMap& fields)
{
    QVariantMap record = fields;
    // Inserted last, so the given entity name wins over one already in the fields.
    record.insert(platform::ISyncRecordEntityNameKey, entityName);
    return record;
}

} // namespace

// Follows one phone from its name to its registered client: the identifier comes from model and
// serial number, the display name from the device name, and the entities from the description file
// its row names.
TEST_F(HandlerFixture, TheClientIsNamedAfterThePhoneAndItsDescriptionComesFromItsRow)
{
    EXPECT_EQ(createClientName(QStringLiteral("KU990-1234")), "com.marvesto.MarvestoZODA.KU990-1234");
    makeDevice("Protocol LG");
    ASSERT_NE(handler(), nullptr);
    EXPECT_EQ(handler()->clientIdentifier(), "com.marvesto.MarvestoZODA.KU990-1234");
    const auto client = phoneClient();
    ASSERT_TRUE(client);
    EXPECT_EQ(client->displayName(), "Ann's phone (Marvesto)");
    const QString path = handler()->getSyncSchemaFilePath();
    EXPECT_TRUE(path.endsWith(QStringLiteral("/MarvestoPhone-ContactsCalendar.plist"))) << path.toStdString();
    // The shipped descriptions lie in a Qt resource folder, whose paths start with a colon, so the
    // handler has to offer the hub a path on disk instead.
    EXPECT_FALSE(path.startsWith(u':')) << "the hub reads plain files";
    QStringList expected = kContactNames;
    expected << entity::Calendar << entity::Task << entity::Event << entity::AudioAlarm << entity::DisplayAlarm
             << entity::Recurrence;
    QStringList supported = client->supportedEntityNames();
    // Both sides are sorted because only the set of names matters here, not the hub's order.
    supported.sort();
    expected.sort();
    EXPECT_EQ(supported, expected);

    // Every shipped phone protocol names a description that registers.
    for (const char* protocol : {"UNKNOWN", "Protocol Series 40", "Protocol Gigaset", "Protocol SonyEricsson"}) {
        // Model and serial number stay the same, so each round meets the same client identifier
        // with another protocol's description.
        makeDevice(protocol);
        EXPECT_NE(handler(), nullptr) << protocol;
    }
}

// Tells three outcomes apart: no description named, one found only under its variant name, and one
// found but unreadable. The first and last leave the device without a handler.
TEST_F(HandlerFixture, APhoneWithoutAUsableDescriptionGetsNoClient)
{
    struct Case {
        const char* protocol;
        bool client;
        // Null where the case expects no particular log text.
        const char* logLine;
    };
    const Case cases[] = {
        {"Plain Phone", false, "no client description"},
        {"Leo Phone", true, nullptr}, // only its "-Leo" variant exists
        {"Broken Phone", false, "################### >> getClient: Caught ISyncInvalidArgumentsException"},
    };
    for (const Case& c : cases) {
        // The device is dropped before its client is unregistered, so no handler is left holding a
        // client the hub has removed. The client has to go as well, since all cases share one
        // identifier.
        device.reset();
        if (const auto known = phoneClient()) // the same phone's client of the case before
            manager().unregisterClient(known);
        handlerWarnings.clear();
        // Installed around makeDevice() alone, so that only warnings from making the device are
        // collected, and the previous handler is back before the checks run.
        const QtMessageHandler previous = qInstallMessageHandler(collectHandlerWarnings);
        makeDevice(c.protocol);
        qInstallMessageHandler(previous);
        EXPECT_EQ(handler() != nullptr, c.client) << c.protocol;
        EXPECT_EQ(handlerWarnings.filter(QStringLiteral("SERIOUS BUG")).size(), c.client ? 0 : 1) << c.protocol;
        // The log is counted from the start of the test, not of the case, so the check asks for at
        // least one entry.
        if (c.logLine)
            EXPECT_GE(logged(QLatin1String(c.logLine)), 1) << c.protocol;
    }
    // The warnings are cleared at the start of each case, so these are the last one's; "Broken
    // Phone" has to stay at the end of the table.
    EXPECT_TRUE(handlerWarnings.filter(QStringLiteral("schema file:Broken")).size() == 1);
}

// Property -1 stands for all wanted properties, while a single number asks for that property
// alone. Sync times are also read through slots above the four properties.
TEST_F(HandlerFixture, EntityNamesFollowTheWantedPropertiesAndTimesTheirSlots)
{
    // Contacts and bookmarks are on, calendar and notes off, which is why -1 below gives the
    // contact names followed by the two bookmark names.
    makeDevice("Every Phone", environment(3, 0, 0, 3));
    SyncEngineHandler& h = *handler();
    QStringList expected = kContactNames;
    expected << entity::Bookmark << entity::BookmarkFolder;
    EXPECT_EQ(h.getEntityNamesForProperty(-1), expected);
    EXPECT_TRUE(h.getEntityNamesForProperty(4).isEmpty());
    // Notes are switched off in this environment, yet asking for property 2 by number still names
    // its entity.
    EXPECT_EQ(h.getEntityNamesForProperty(2), QStringList{entity::Note});

    makeDevice("Protocol LG");
    // The lists belong to the device just made, so they can only be created after makeDevice().
    lists->make(0);
    lists->make(1);
    ASSERT_EQ(handler()->writeToSyncEngine(-1), 0);
    const QVariant calendar = handler()->lastSyncTime(1);
    EXPECT_TRUE(calendar.isValid());
    // Slots 5 and 6 answer with the calendar's time, while slot 4 has none even after a full
    // write.
    EXPECT_EQ(handler()->lastSyncTime(5), calendar);
    EXPECT_EQ(handler()->lastSyncTime(6), calendar);
    EXPECT_FALSE(handler()->lastSyncTime(4).isValid());
    // The lists' device answers through the handler.
    EXPECT_EQ(static_cast<ItemListDevice&>(*device).lastSyncTime(5), calendar);
}

// Queues an event, a temporary id and a contact in that order, then checks that the contact is
// sent first, the event after it and the temporary id not at all.
TEST_F(HandlerFixture, APushSkipsTemporaryIdsAndSendsUnaskedEntitiesLast)
{
    makeDevice("Protocol LG");
    QVSyncElemList& contacts = lists->make(0);
    // The list is still empty here, so the changes queued below belong to the next session alone.
    ASSERT_EQ(handler()->writeToSyncEngine(0), 0); // the first, slow session
    const QString ann = QStringLiteral("Tarnex:ann");
    contacts.fillChangesForSyncEngineFromDict(
        {SyncChange(SyncChange::Add, QStringLiteral("Tarnex:ev"),
                    addChange(QStringLiteral("x"), handlerRecord(entity::Event, {{"summary", "Fair"}})).changes())
             .storedDictionary(),
         addChange(QStringLiteral("T-3"), contact(QStringLiteral("Temp"))).storedDictionary(),
         addChange(ann, contact(QStringLiteral("Ann"))).storedDictionary()});
    ASSERT_EQ(contacts.changesForSyncEngine().size(), 3);

    // The session names the contact entities only, which makes the queued event the one it did not
    // ask for.
    const auto session = ISyncSession::beginSessionWithClient(phoneClient(), kContactNames, {});
    ASSERT_TRUE(session);
    EXPECT_TRUE(handler()->pushChangesToSyncSession(0, *session, false));
    EXPECT_EQ(contacts.changesForSyncEngine().size(), 3) << "queued until the session is committed";
    // Finishing the session is what empties the queue; a successful push alone leaves all three
    // changes in place.
    handler()->finishSyncingSession(session);
    EXPECT_TRUE(contacts.changesForSyncEngine().isEmpty());
    const QByteArray log = newLog();
    const qsizetype annAt = log.indexOf("sendData]: Change (Tarnex:ann)");
    const qsizetype eventAt = log.indexOf("sendData]: Change (Tarnex:ev)");
    // indexOf() gives -1 for a missing text, so this has to hold before the next check means
    // anything. Together they prove that both changes were logged, and in which order.
    EXPECT_GE(annAt, 0);
    EXPECT_GT(eventAt, annAt) << "the entity the session did not ask for goes last";
    EXPECT_EQ(logged(QStringLiteral("Change (T-3)")), 0);
    EXPECT_EQ(logged(QStringLiteral("recID has Prefix T-")), 1);
    EXPECT_EQ(logged(QStringLiteral("### theStorage changesForSyncEngine is not empty")), 1);
    EXPECT_TRUE(storedRecord(ann).has_value());
    EXPECT_FALSE(storedRecord(QStringLiteral("T-3")).has_value());
}

// A change that carries a record is classified by the record's entity name. A delete carries none,
// so its id has to be found among the items, groups or calendars the lists already hold.
TEST_F(HandlerFixture, APulledChangeIsClassifiedByRecordItemGroupOrCalendar)
{
    makeDevice("Protocol LG");
    QVSyncElemList& contacts = lists->make(0);
    QVSyncElemList& calendar = lists->make(1);
    const QString ann = QStringLiteral("Tarnex:ann");
    // Fills the lists with one item, one group and one calendar, so that the deletes below have
    // something to match.
    contacts.processOneSyncEngineChange(
        SyncChange(SyncChange::Add, ann, addChange(ann, contact("Ann")).changes(), contact("Ann")), nullptr, false);
    const QVariantMap group = handlerRecord(entity::Group, {{"name", "Friends"}, {"members", QVariantList()}});
    contacts.processOneSyncEngineGroupChange(
        SyncChange(SyncChange::Add, QStringLiteral("Tarnex:grp"), addChange("g", group).changes(), group), nullptr);
    const QVariantMap home = handlerRecord(entity::Calendar, {{"title", "Home"}});
    calendar.processOneSyncEngineCalendarChange(
        SyncChange(SyncChange::Add, QStringLiteral("Tarnex:cal"), addChange("c", home).changes(), home), nullptr);

    struct Case {
        const char* what;
        SyncChange change;
        QString entityName;
        int property;
        // Hence -1 for the group and the calendar, although getTypeAndPropertyForChange() finds
        // the property of both.
        int propertyOfChange; // getPropertyForChange knows records and items only
    };
    const Case cases[] = {
        {"record", SyncChange(SyncChange::Add, "Tarnex:n1", {}, phoneNumber(ann, "+49301")), entity::PhoneNumber, 0, 0},
        {"item", SyncChange(SyncChange::Delete, ann), entity::Contact, 0, 0},
        {"group", SyncChange(SyncChange::Delete, "Tarnex:grp"), entity::Group, 0, -1},
        {"calendar", SyncChange(SyncChange::Delete, "Tarnex:cal"), entity::Calendar, 1, -1},
        {"unknown", SyncChange(SyncChange::Delete, "Tarnex:nobody"), QString(), -1, -1},
    };
    for (const Case& c : cases) {
        // A value no case expects, so the check fails if the call leaves the property unwritten;
        // the unknown id has to set it to -1.
        int property = 99;
        EXPECT_EQ(handler()->getTypeAndPropertyForChange(c.change, &property), c.entityName) << c.what;
        EXPECT_EQ(property, c.property) << c.what;
        EXPECT_EQ(handler()->getPropertyForChange(c.change), c.propertyOfChange) << c.what;
    }
}

// With only a stored dictionary and no device object, the client's identifier has to be rebuilt
// from the device id and the serial number.
TEST_F(HandlerFixture, AForgottenPhonesClientIsRemovedByItsDictionary)
{
    // createUniqueName() is given no database, so the shared one is pointed at the test file.
    // Releasing it makes the next use open that path instead of keeping an instance from before.
    qvDeviceDB::setDefaultDatabasePath(s_dbPath);
    qvDeviceDB::releaseSharedDeviceDB();
    const QVariantMap entry{{"Common.qvDeviceID", "15320"}, {"Common.SerialNo", "1234"}};
    // The dictionary holds no model name; "KU990 Viewty" comes from the database entry for the
    // device id, and the serial number is appended.
    ASSERT_EQ(MFDeviceInfo::createUniqueName(entry), "KU990 Viewty-1234");
    const QString id = createClientName(QStringLiteral("KU990 Viewty-1234"));
    registerClient(id, kContactNames);
    // A second client that has to survive, showing that the removal goes by identifier.
    registerClient(QStringLiteral("other"), kContactNames);

    removeSyncEngineClient(QVariantMap{{"Common.qvDeviceID", "15320"}}, manager()); // no serial: nothing
    EXPECT_TRUE(manager().clientWithIdentifier(id));
    removeSyncEngineClient(entry, manager());
    EXPECT_FALSE(manager().clientWithIdentifier(id));
    EXPECT_TRUE(manager().clientWithIdentifier(QStringLiteral("other")));
    removeSyncEngineClient(entry, manager()); // already gone: nothing happens
    // Released again so that later tests do not inherit a shared database opened from this test's
    // file.
    qvDeviceDB::releaseSharedDeviceDB();
    qvDeviceDB::setDefaultDatabasePath({});
}
