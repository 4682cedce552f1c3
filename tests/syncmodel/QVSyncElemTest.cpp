/*
 * Tests the behaviour that sync items share: on-device state, the changed flag, ids, applying
 * engine changes, comparison, sub-records, groups and filling from a dictionary. Raw items are
 * built from a data value, engine items around a VXDictionary, and TestElem stands in for a
 * concrete engine item wherever a hook must be overridden. Changes go in through
 * processSyncEngineChange, one property at a time, or through processISyncChange as a batch, and
 * are checked in the item's main and other dictionaries. The fixture installs a resolver from
 * protocol strings to device limits before each test and removes it afterwards, so
 * protocol-dependent results rest on that table.
 */
#include "RecordingLookup.h"

#include "syncmodel/QVSyncEngineElem.h"

#include "platform/Exception.h"
#include "platform/SyncChange.h"

#include <QDateTime>
#include <QMap>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

// The protocol string given to an item selects its limits through the fixture's resolver. The
// number in the two combi names is the last-name limit the resolver gives them; the other two get
// 0 and no shared name field.
const QString kLG = QStringLiteral("Protocol LG Test");
const QString kOther = QStringLiteral("Protocol Series 40");
const QString kCombi10 = QStringLiteral("Protocol Combi 10");
const QString kCombi5 = QStringLiteral("Protocol Combi 5");

class FakeLimits : public SyncDeviceLimits {
public:
    FakeLimits(QString protocol, long maxLastName, bool combi)
        : m_protocol(std::move(protocol)), m_maxLastName(maxLastName), m_combi(combi) {}
    QString protocol() const override { return m_protocol; }
    long nonNilValueFromDescription(const QString& key) const override
    {
        // Every limit other than the last-name length reads as 0, whatever the key.
        return key == QStringLiteral("SyncML.MaxLen_LastName") ? m_maxLastName : 0;
    }
    bool firstLastCombi() const override { return m_combi; }

private:
    QString m_protocol;
    long m_maxLastName;
    bool m_combi;
};

// An item class of the kind the contact and calendar items are: sub-records
// by id, field names that show the record's type, and a text rendering.
class TestElem : public QVSyncEngineElem {
public:
    using QVSyncEngineElem::QVSyncEngineElem;

    QString rendering;      // what the item renders for the phone (null: nothing)
    QString identity = QStringLiteral("id");
    int merges = 0;

    // The main record is left to the base class, an id starting with "Tarnex:sub" gets a map
    // created on demand, and any other id gives null. The null is what lets a test send a change
    // to a record the item does not know.
    QVariantMap* getOrCreateDictForUUID(const QString& uuid) override
    {
        if (uuid == elemUUID())
            return QVSyncEngineElem::getOrCreateDictForUUID(uuid);
        if (!uuid.startsWith(QStringLiteral("Tarnex:sub")))
            return nullptr;
        // operator[] inserts an invalid QVariant for a new id, so the type check that follows is
        // what turns a fresh slot into a map before its data pointer is cast.
        QVariant& slot = vxDict()->otherDict()[uuid];
        if (slot.typeId() != QMetaType::QVariantMap)
            slot = QVariantMap();
        // The pointer leads into the variant held by the dictionary, so writes through it land in
        // the item itself. It must not be kept across a change to the other dictionary, which may
        // move or drop the slot.
        return static_cast<QVariantMap*>(slot.data());
    }
    QString getFieldName(const QVariantMap& record, const QString& key) const override
    {
        // Puts the record's current type into the field name: "value" in a record of type "mobile"
        // gives "value:mobile", and "value:" while no type is stored. This makes the order in
        // which properties are applied visible in the result.
        return QString(key + u':' + record.value(QStringLiteral("type")).toString());
    }
    QVariant getFormattedString(const QVariant& value, const QString& fieldName) const override
    {
        // Only value fields get the suffix, so "555" becomes "555@value:mobile" and the stored
        // text shows which field name was in force when it was formatted. Other properties pass
        // through unchanged and keep their variant type.
        if (fieldName.startsWith(QStringLiteral("value:")))
            return QString(value.toString() + u'@' + fieldName);
        return value;
    }
    QString mainDictFieldForCommandType(const QString& listKey) const override { return listKey; }
    QVariant vxDataForDevice(const std::shared_ptr<SyncDeviceLimits>&) override
    {
        // A null rendering gives an invalid variant, while an empty but non-null string would
        // still give a valid one.
        return rendering.isNull() ? QVariant() : QVariant(rendering);
    }
    QString getIdentityString() const override { return identity; }
    // Merging is only counted here, so a test can tell that a merge was asked for without
    // depending on what one does to the fields.
    void mergeElement(QVSyncEngineElem&, SyncElemLookup*) override { ++merges; }
};

using Lookup = RecordingLookup;

QVariantMap setChange(const QString& name, const QVariant& value)
{
    return platform::SyncChange::setChange(name, value);
}

class SyncElemTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The resolver is set through a static function and would outlive the test, which is why
        // TearDown replaces it with an empty one.
        SyncDeviceLimits::setResolver([](const QString& protocol) -> std::shared_ptr<SyncDeviceLimits> {
            // Built on the first call and then shared by all tests in the process, so the limits
            // must stay immutable. A protocol missing from the table gives a null pointer, the
            // default that QMap::value returns.
            static const QMap<QString, std::shared_ptr<SyncDeviceLimits>> known{
                {kLG, std::make_shared<FakeLimits>(kLG, 0, false)},
                {kOther, std::make_shared<FakeLimits>(kOther, 0, false)},
                {kCombi10, std::make_shared<FakeLimits>(kCombi10, 10, true)},
                {kCombi5, std::make_shared<FakeLimits>(kCombi5, 5, true)},
            };
            return known.value(protocol);
        });
    }
    void TearDown() override { SyncDeviceLimits::setResolver({}); }

    // The item starts without a dictionary of its own and with source id "5", which counts as
    // being on the device. Tests that need an item without a record id pass a null uuid.
    std::shared_ptr<TestElem> item(const QString& protocol, const QString& uuid = QStringLiteral("Tarnex:main"))
    {
        return std::make_shared<TestElem>(nullptr, uuid, QStringLiteral("5"), protocol, QStringLiteral("Phone"),
                                          QString());
    }
};

} // namespace

TEST_F(SyncElemTest, OnDeviceStates)
{
    // The source id alone decides the state: a null id or one with the "T-" prefix is not on the
    // device. A bare "T" lacks the dash and is therefore taken as an ordinary phone id.
    const std::pair<QString, bool> cases[] = {
        {QStringLiteral("T-5"), false}, {QStringLiteral("5"), true}, {QString(), false}, {QStringLiteral("T"), true}};
    for (const auto& [id, onDevice] : cases) {
        const auto raw = QVSyncElem::elemWithData(QStringLiteral("x"), id, QString(), QString(), QString());
        EXPECT_EQ(raw->isOnDevice(), onDevice) << id.toStdString();
        EXPECT_EQ(raw->isOnPhone(), onDevice);
        const auto engine = QVSyncEngineElem::elemWithDict(nullptr, QString(), id, QString(), QString(), QString());
        EXPECT_EQ(engine->isOnDevice(), onDevice) << id.toStdString();
    }
    const auto raw = QVSyncElem::elemWithData(QStringLiteral("x"), QStringLiteral("7"), QString(), QString(), QString());
    // The id passed in replaces the old "7", and its "T-" prefix is what makes the item count as
    // not on the device.
    raw->setStateToNew(QStringLiteral("T-9"));
    EXPECT_FALSE(raw->isOnDevice());
    EXPECT_EQ(QVSyncElem::elemForDeletion(QStringLiteral("7"))->sourceURI(), QStringLiteral("7"));
    EXPECT_EQ(raw->description(), QStringLiteral("<QVSyncElem> SourceURI = T-9"));
    // After a reset there is no source id left, and the description shows "--" in its place.
    raw->resetItem();
    EXPECT_EQ(raw->description(), QStringLiteral("<QVSyncElem> SourceURI = --"));
}

TEST_F(SyncElemTest, ChangedFlagFollowsTheItemForm)
{
    auto elem = item(kOther);
    EXPECT_FALSE(elem->isChanged());
    elem->setChanged();
    EXPECT_TRUE(elem->isChanged());
    // The flag lives in the item's dictionary under kModified. Clearing it removes the key instead
    // of storing false, so code that only asks whether the key is present also gets the right
    // answer.
    EXPECT_TRUE(elem->vxDict()->objectForKey(VXDictionary::kModified).toBool());
    elem->clearChanged();
    EXPECT_FALSE(elem->isChanged());
    EXPECT_FALSE(elem->vxDict()->realDictionary().contains(VXDictionary::kModified));

    // An item built around a dictionary that already carries the flag starts out as changed,
    // without any call to setChanged.
    VXDictionary modified;
    modified.setObject(true, VXDictionary::kModified);
    EXPECT_TRUE(QVSyncEngineElem::elemWithDict(&modified, QString(), QString(), QString(), QString(), QString())->isChanged());
}

TEST_F(SyncElemTest, SourceURIAndRecordIds)
{
    auto elem = item(kOther);
    EXPECT_EQ(elem->elemUUID(), QStringLiteral("Tarnex:main"));
    elem->setSourceURI(QStringLiteral("12"));
    EXPECT_EQ(elem->vxDict()->sourceURI(), QStringLiteral("12"));
    // A null id removes the key from the dictionary rather than storing an empty value.
    elem->setSourceURI(QString());
    EXPECT_FALSE(elem->vxDict()->realDictionary().contains(VXDictionary::kSourceURI));
    EXPECT_TRUE(elem->sourceURI().isNull());

    // Sets up the three things that tie an item to a device: the source id, a device value and the
    // memory of a sent sub-record. removeDeviceRelations has to drop all three, or the item would
    // keep traces of a phone it is no longer on.
    elem->setSourceURI(QStringLiteral("12"));
    elem->vxDict()->deviceDict().insert(QStringLiteral("X-A"), 1);
    elem->vxDict()->rememberSent(QStringLiteral("Tarnex:sub1"));
    elem->removeDeviceRelations();
    EXPECT_FALSE(elem->isOnDevice());
    EXPECT_FALSE(elem->vxDict()->deviceObjectForKey(QStringLiteral("X-A")).isValid());
    EXPECT_FALSE(elem->vxDict()->wasUUIDsent(QStringLiteral("Tarnex:sub1")));

    // The zombie carries no data, only the source id "44", and that id is what the item takes
    // over.
    const auto zombie = QVSyncElem::elemWithData(QVariant(), QStringLiteral("44"), QString(), QString(), QString());
    elem->inheritedFromZombie(*zombie);
    EXPECT_EQ(elem->sourceURI(), QStringLiteral("44"));

    // A reset drops the source id and gives the item a new record id. The id must be the same in
    // the item and in its dictionary, since both are read as the item's identity.
    elem->resetItem();
    EXPECT_TRUE(elem->sourceURI().isNull());
    EXPECT_NE(elem->elemUUID(), QStringLiteral("Tarnex:main"));
    EXPECT_EQ(elem->elemUUID().size(), 43);
    EXPECT_EQ(elem->vxDict()->objectForKey(VXDictionary::kUUID).toString(), elem->elemUUID());
    elem->setElemUUID(QString());
    EXPECT_FALSE(elem->vxDict()->realDictionary().contains(VXDictionary::kUUID));
}

TEST_F(SyncElemTest, IdentCopyKeepsIdsAndIsDeep)
{
    auto elem = QVSyncEngineElem::elemWithDict(nullptr, QStringLiteral("Tarnex:A"), QStringLiteral("3"), kOther,
                                               QStringLiteral("Phone"), QStringLiteral("P"));
    elem->mainDict()->insert(QStringLiteral("first name"), QStringLiteral("Ann"));
    // identCopy returns the base type, so the cast also checks that the copy is an engine item
    // again and not a plain one.
    auto copy = std::dynamic_pointer_cast<QVSyncEngineElem>(elem->identCopy());
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->elemUUID(), QStringLiteral("Tarnex:A"));
    EXPECT_EQ(copy->sourceURI(), QStringLiteral("3"));
    EXPECT_EQ(copy->sourceParentURI(), QStringLiteral("P"));
    // Writing through the copy's own map pointer shows that the two items share no storage: the
    // original still reads "Ann".
    copy->mainDict()->insert(QStringLiteral("first name"), QStringLiteral("Bob"));
    EXPECT_EQ(elem->mainDict()->value(QStringLiteral("first name")).toString(), QStringLiteral("Ann"));
    EXPECT_EQ(elem->description(), QStringLiteral("<QVSyncEngineElem> SourceURI = 3"));
}

TEST_F(SyncElemTest, LGAlarmDurationsAreStepped)
{
    // The size of the duration goes up to the next step while its sign is kept: -1000 passes 900
    // and becomes -1800, and 1 becomes 900. A value already on a step stays, and 700000 lies above
    // the highest step and is held at 604800, seven days.
    const std::pair<int, int> cases[] = {{-1000, -1800}, {-900, -900}, {700000, 604800}, {0, 0}, {1, 900}};
    for (const auto& [given, stored] : cases) {
        auto lg = item(kLG);
        EXPECT_TRUE(lg->processSyncEngineChange(QStringLiteral("Tarnex:main"),
                                                setChange(QStringLiteral("triggerduration"), given)));
        EXPECT_EQ(lg->mainDict()->value(QStringLiteral("triggerduration")).toInt(), stored) << given;
    }
    // The same -1000 under another protocol is stored as given, so the stepping depends on the
    // protocol and not on the field.
    auto other = item(kOther);
    other->processSyncEngineChange(QStringLiteral("Tarnex:main"), setChange(QStringLiteral("triggerduration"), -1000));
    EXPECT_EQ(other->mainDict()->value(QStringLiteral("triggerduration")).toInt(), -1000);
}

TEST_F(SyncElemTest, LGTriggerDateKeepsItsSide)
{
    // A UTC start keeps the offsets below independent of the time zone and clock changes of the
    // machine running the test.
    const QDateTime start(QDate(2026, 3, 1), QTime(10, 0), Qt::UTC);
    // Both numbers are seconds from the start. With a start at 10:00, -1000 is 09:43:20 and is
    // moved to 09:30, and 100 is 10:01:40 and is moved to 10:15. The trigger is moved away from
    // the start and never across it; a trigger at the start stays there.
    const std::pair<qint64, qint64> cases[] = {{-1000, -1800}, {-60, -900}, {100, 900}, {-700000, -604800}, {0, 0}};
    for (const auto& [given, stored] : cases) {
        auto lg = item(kLG);
        // The start must be in the item before the trigger arrives, because the offset to be
        // stepped is measured from it.
        lg->mainDict()->insert(QStringLiteral("start date"), start);
        lg->processSyncEngineChange(QStringLiteral("Tarnex:main"),
                                    setChange(QStringLiteral("triggerdate"), start.addSecs(given)));
        EXPECT_EQ(lg->mainDict()->value(QStringLiteral("triggerdate")).toDateTime(), start.addSecs(stored)) << given;
    }
    // Without a start the value stays; a value that is no date becomes the start.
    auto noStart = item(kLG);
    noStart->processSyncEngineChange(QStringLiteral("Tarnex:main"),
                                     setChange(QStringLiteral("triggerdate"), start.addSecs(-1000)));
    EXPECT_EQ(noStart->mainDict()->value(QStringLiteral("triggerdate")).toDateTime(), start.addSecs(-1000));
    auto notDate = item(kLG);
    notDate->mainDict()->insert(QStringLiteral("start date"), start);
    notDate->processSyncEngineChange(QStringLiteral("Tarnex:main"), setChange(QStringLiteral("triggerdate"), 5));
    EXPECT_EQ(notDate->mainDict()->value(QStringLiteral("triggerdate")).toDateTime(), start);
}

TEST_F(SyncElemTest, DateOnlyDueDateReturnsToMidnight)
{
    const QDateTime noon(QDate(2026, 4, 2), QTime(12, 0), Qt::LocalTime);
    const QDateTime halfPast(QDate(2026, 4, 2), QTime(12, 30), Qt::LocalTime);
    struct Case {
        bool dateOnly;
        QDateTime given;
        QDateTime stored;
    };
    // Only the pair of a date-only flag and exactly 12:00 is moved back to midnight, 12 hours
    // earlier.
    const Case cases[] = {
        {true, noon, noon.addSecs(-12 * 3600)},
        {true, halfPast, halfPast},        // a task due at 12:30 keeps its time
        {false, noon, noon},               // a timed task due at noon keeps it
    };
    for (const Case& c : cases) {
        auto task = item(kOther);
        // The flag follows the date in the list, so the date comes out right only if the flag
        // counts for the whole batch, whatever its position.
        platform::SyncChange change(platform::SyncChange::Modify, QStringLiteral("Tarnex:main"),
                                    {setChange(QStringLiteral("due date"), c.given),
                                     setChange(QStringLiteral("due date is date only"), c.dateOnly)});
        EXPECT_EQ(task->processISyncChange(change, true), 0);
        EXPECT_EQ(task->mainDict()->value(QStringLiteral("due date")).toDateTime(), c.stored)
            << c.dateOnly << " " << c.given.toString().toStdString();
    }
    // The flag already stored in the item counts as well.
    auto stored = item(kOther);
    stored->mainDict()->insert(QStringLiteral("due date is date only"), true);
    stored->processSyncEngineChange(QStringLiteral("Tarnex:main"), setChange(QStringLiteral("due date"), noon));
    EXPECT_EQ(stored->mainDict()->value(QStringLiteral("due date")).toDateTime(), noon.addSecs(-12 * 3600));
}

TEST_F(SyncElemTest, SetAndClearChanges)
{
    auto elem = item(kOther);
    elem->mainDict()->insert(QStringLiteral("notes"), QStringLiteral("n"));
    // A set without a value is refused: the call returns false, the stored note stays and the item
    // is not marked as changed.
    const QVariantMap nilValue = platform::SyncChange::propertyChange(platform::ISyncChangePropertySet, QStringLiteral("notes"));
    EXPECT_FALSE(elem->processSyncEngineChange(QStringLiteral("Tarnex:main"), nilValue));
    EXPECT_EQ(elem->mainDict()->value(QStringLiteral("notes")).toString(), QStringLiteral("n"));
    EXPECT_FALSE(elem->isChanged());
    // An action without a property name cannot be applied to any field and is refused as well.
    QVariantMap noName{{platform::ISyncChangePropertyActionKey, platform::ISyncChangePropertyClear}};
    EXPECT_FALSE(elem->processSyncEngineChange(QStringLiteral("Tarnex:main"), noName));

    // Unlike the refused changes above, a clear that is applied returns true, removes the key and
    // marks the item.
    EXPECT_TRUE(elem->processSyncEngineChange(QStringLiteral("Tarnex:main"),
                                              platform::SyncChange::clearChange(QStringLiteral("notes"))));
    EXPECT_FALSE(elem->mainDict()->contains(QStringLiteral("notes")));
    EXPECT_TRUE(elem->isChanged());

    // A change for a sub-record the item does not know changes nothing.
    EXPECT_FALSE(elem->processSyncEngineChange(QStringLiteral("Tarnex:unknown"), setChange(QStringLiteral("x"), 1)));

    // The value keeps its type on the way into the dictionary: a URL can be read back as a URL,
    // and the number below as a number.
    EXPECT_TRUE(elem->processSyncEngineChange(QStringLiteral("Tarnex:main"),
                                              setChange(QStringLiteral("URL"), QUrl(QStringLiteral("http://a.b/c d")))));
    EXPECT_EQ(elem->mainDict()->value(QStringLiteral("URL")).toUrl(), QUrl(QStringLiteral("http://a.b/c d")));
    EXPECT_TRUE(elem->processSyncEngineChange(QStringLiteral("Tarnex:main"), setChange(QStringLiteral("n"), 3)));
    EXPECT_EQ(elem->mainDict()->value(QStringLiteral("n")).toInt(), 3);
}

TEST_F(SyncElemTest, ValueChangesComeAfterTheType)
{
    auto elem = item(kOther);
    // The value is listed before the type on purpose. Applied in list order, it would be formatted
    // while the type is still unknown and stored as "555@value:"; the expected "555@value:mobile"
    // shows that the type was applied first.
    platform::SyncChange change(platform::SyncChange::Modify, QStringLiteral("Tarnex:sub1"),
                                {setChange(QStringLiteral("value"), QStringLiteral("555")),
                                 setChange(QStringLiteral("type"), QStringLiteral("mobile"))});
    EXPECT_EQ(elem->processISyncChange(change, true), 0);
    const QVariantMap sub = elem->otherItem(QStringLiteral("Tarnex:sub1")).toMap();
    EXPECT_EQ(sub.value(QStringLiteral("type")).toString(), QStringLiteral("mobile"));
    EXPECT_EQ(sub.value(QStringLiteral("value")).toString(), QStringLiteral("555@value:mobile"));
    // With true as the second argument the batch is stored without marking the item, whereas false
    // marks it even when the list of changes is empty. A single processSyncEngineChange marks the
    // item by itself.
    EXPECT_FALSE(elem->isChanged());
    elem->processISyncChange(platform::SyncChange(platform::SyncChange::Modify, QStringLiteral("Tarnex:main"), {}), false);
    EXPECT_TRUE(elem->isChanged());
}

TEST_F(SyncElemTest, FirstAndLastNameShareOneField)
{
    struct Case {
        QString protocol;
        QVariant firstAfter;
    };
    // The shared field holds first and last name together, and the last name has priority. With a
    // limit of 10, "Smith" takes 5 and leaves 5 for the first name, so "Alexander" is cut to
    // "Alexa". With a limit of 5 nothing is left and the first name is removed, not stored empty.
    const Case cases[] = {
        {kCombi10, QStringLiteral("Alexa")},
        {kCombi5, QVariant()},
        {kOther, QStringLiteral("Alexander")},
    };
    for (const Case& c : cases) {
        auto elem = item(c.protocol);
        // The first name goes in before the last, so the later last-name change has to shorten a
        // value that is already stored.
        elem->processSyncEngineChange(QStringLiteral("Tarnex:main"), setChange(QStringLiteral("first name"), QStringLiteral("Alexander")));
        elem->processSyncEngineChange(QStringLiteral("Tarnex:main"), setChange(QStringLiteral("last name"), QStringLiteral("Smith")));
        EXPECT_EQ(elem->mainDict()->value(QStringLiteral("first name")), c.firstAfter) << c.protocol.toStdString();
        EXPECT_EQ(elem->mainDict()->value(QStringLiteral("last name")).toString(), QStringLiteral("Smith"));
    }
}

TEST_F(SyncElemTest, RenderingsCompareLineByLineInAnyOrder)
{
    auto a = item(kOther);
    auto b = item(kOther);
    // Both renderings have the same four lines in a different order, which must not count as a
    // difference. The extra "TEL:2" line further down must.
    a->rendering = QStringLiteral("BEGIN:VCARD\r\nN:x\r\nTEL:1\r\nEND:VCARD");
    b->rendering = QStringLiteral("BEGIN:VCARD\r\nTEL:1\r\nN:x\r\nEND:VCARD");
    EXPECT_FALSE(a->isDifferent(*b, nullptr));
    b->rendering = a->rendering;
    EXPECT_FALSE(a->isDifferent(*b, nullptr));
    b->rendering = QStringLiteral("BEGIN:VCARD\r\nTEL:1\r\nN:x\r\nTEL:2\r\nEND:VCARD");
    EXPECT_TRUE(a->isDifferent(*b, nullptr));
    // A null rendering gives no device data, and an item with data differs from one without.
    b->rendering = QString();
    EXPECT_TRUE(a->isDifferent(*b, nullptr));

    const auto raw1 = QVSyncElem::elemWithData(QStringLiteral("x"), QString(), QString(), QString(), QString());
    const auto raw2 = QVSyncElem::elemWithData(QStringLiteral("x"), QString(), QString(), QString(), QString());
    EXPECT_FALSE(raw1->isDifferent(*raw2, nullptr));
}

TEST_F(SyncElemTest, DisplayDataIdentityAndSearch)
{
    auto elem = QVSyncEngineElem::elemWithDict(nullptr, QString(), QString(), QString(), QString(), QString());
    // The list starts with an entry so that the test can tell replacing from appending: "old" must
    // be gone afterwards.
    QStringList labels{QStringLiteral("old")};
    QStringList contents;
    QList<quint32> codes;
    EXPECT_TRUE(elem->getFullDisplayData(labels, contents, codes));
    EXPECT_EQ(labels, QStringList{QStringLiteral("Type")});
    EXPECT_EQ(contents, QStringList{QStringLiteral("QVSyncEngineElem-Item")});
    EXPECT_EQ(codes, QList<quint32>{0x656C656Du});
    // The base class has no identity and throws, so this item is created as a plain engine item
    // and not as a TestElem, which overrides the method. The exception is caught by hand because
    // its name and reason are checked too.
    try {
        (void)elem->getIdentityString();
        ADD_FAILURE() << "no exception";
    } catch (const platform::Exception& e) {
        EXPECT_EQ(e.name(), QStringLiteral("Unimplemented function error"));
        EXPECT_TRUE(e.reason().startsWith(QStringLiteral("### You must implement")));
    }
    EXPECT_FALSE(elem->satisfiesSearchString(QStringLiteral("a")));
}

TEST_F(SyncElemTest, SubItemsAndGroups)
{
    auto elem = item(kOther);
    const QString phones = QStringLiteral("phone numbers");
    // The second record is added twice under the same id. Its id stays in the list once, while the
    // later map replaces the earlier one, so "2b" is what remains.
    elem->addSubItem({{QStringLiteral("value"), QStringLiteral("1")}}, QStringLiteral("Tarnex:sub1"), phones);
    elem->addSubItem({{QStringLiteral("value"), QStringLiteral("2")}}, QStringLiteral("Tarnex:sub2"), phones);
    elem->addSubItem({{QStringLiteral("value"), QStringLiteral("2b")}}, QStringLiteral("Tarnex:sub2"), phones);
    EXPECT_EQ(elem->mainDict()->value(phones).toList().size(), 2);
    EXPECT_EQ(elem->getSubItems(phones).toList().size(), 2);
    EXPECT_FALSE(elem->getSubItems(QStringLiteral("URLs")).isValid());
    EXPECT_EQ(elem->recordForUUID(QStringLiteral("Tarnex:sub2")).toMap().value(QStringLiteral("value")).toString(),
              QStringLiteral("2b"));

    // The list names the ids to keep: the first sub-record is missing from it and its record is
    // removed, not just its entry in the list.
    elem->adjustSubList(phones, QVariantList{QStringLiteral("Tarnex:sub2")});
    EXPECT_FALSE(elem->otherItem(QStringLiteral("Tarnex:sub1")).isValid());
    EXPECT_TRUE(elem->otherItem(QStringLiteral("Tarnex:sub2")).isValid());
    EXPECT_TRUE(elem->isChanged());

    elem->otherDict()->insert(QStringLiteral("Tarnex:sub3"),
                              QVariantMap{{platform::ISyncRecordEntityNameKey, platform::entity::URL}});
    // The result tells whether a record of that entity was removed, so the second call finds
    // nothing and returns false.
    EXPECT_TRUE(elem->removeItemsForEntity(platform::entity::URL));
    EXPECT_FALSE(elem->removeItemsForEntity(platform::entity::URL));

    // The earlier steps have marked the item, so the flag is cleared first; otherwise the group
    // checks below would not show what the group calls do.
    elem->clearChanged();
    elem->deleteGroupRelation(QStringLiteral("G1"));
    EXPECT_FALSE(elem->isChanged());                // no group list: nothing
    elem->addGroupRelation(QStringLiteral("G1"));
    elem->addGroupRelation(QStringLiteral("G1"));
    EXPECT_EQ(elem->vxDict()->objectForKey(VXDictionary::kGroups).toList().size(), 1);
    EXPECT_TRUE(elem->isChanged());
    elem->setProperty(0);
    elem->clearGroupsOrCalendar();
    EXPECT_TRUE(elem->vxDict()->objectForKey(VXDictionary::kGroups).toList().isEmpty());

    QVariantList records;
    // A sub-record is still held at this point, but the base class adds and lists only the main
    // record.
    elem->addRecordToList(records);
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records[0].toMap().value(QStringLiteral("Record-ID")).toString(), QStringLiteral("Tarnex:main"));
    EXPECT_EQ(elem->getAllElementUUIDs(), QStringList{QStringLiteral("Tarnex:main")});
}

TEST_F(SyncElemTest, FillingMergesIntoAnItemOfTheSameIdentity)
{
    VXDictionary form;
    form.setObject(QStringLiteral("Tarnex:F"), VXDictionary::kUUID);
    form.mainDict().insert(QStringLiteral("first name"), QStringLiteral("Ann"));

    Lookup lookup;
    auto fresh = item(kOther, QString());
    std::shared_ptr<QVSyncElem> result;
    // The lookup has no matching item, so the item fills itself: it takes the form's record id,
    // replaces its source id "5" with "9", and reports itself as the result.
    EXPECT_TRUE(fresh->fillFromVXDictionary(form, &lookup, QStringLiteral("9"), QString(), true, &result));
    EXPECT_EQ(result, fresh);
    EXPECT_EQ(fresh->sourceURI(), QStringLiteral("9"));
    EXPECT_EQ(fresh->elemUUID(), QStringLiteral("Tarnex:F"));

    auto existing = item(kOther, QStringLiteral("Tarnex:E"));
    // This identity differs from the second item's "id" in case only, and the two still merge.
    existing->identity = QStringLiteral("ID");
    lookup.found = existing;
    auto second = item(kOther, QString());
    // False means that another item took the data: the result points to the existing item, which
    // was merged into once, and the caller should go on with that one.
    EXPECT_FALSE(second->fillFromVXDictionary(form, &lookup, QString(), QString(), true, &result));
    EXPECT_EQ(result, existing);
    EXPECT_EQ(existing->merges, 1);
    auto third = item(kOther, QString());
    // With false as the merge argument, the lookup still offers the existing item, yet the new
    // item is filled and returned on its own.
    EXPECT_TRUE(third->fillFromVXDictionary(form, &lookup, QString(), QString(), false, &result));
    EXPECT_EQ(result, third);
}
