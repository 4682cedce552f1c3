/*
 * Checks VXDictionary, a map holding named sections, together with the free functions for primary
 * keys, record changes and alarm offsets. The accessors mainDict(), otherDict() and deviceDict()
 * lend references into the dictionary, so edits made through them show up in later lookups on the
 * same object. Much of the checking is about isolation: copies, assignments and the map a
 * dictionary was read from must stay unaffected by such edits. The rest fixes when a key is
 * absent, empty or removed, which callers tell apart through isValid(), isNull() and count().
 * Setters take the value first and the key second.
 */
#include "formats/VXDictionary.h"

#include "platform/SyncChange.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QTimeZone>

#include <gtest/gtest.h>

TEST(VXDictionary, QuorvalisPrimaryKeys)
{
    const QRegularExpression form(QStringLiteral("^Tarnex:[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
    const QString a = createQuorvalisPrimaryKey();
    const QString b = createQuorvalisPrimaryKey();
    // The prefix "Tarnex:" has 7 characters and the 8-4-4-4-12 form has 36 with its four hyphens,
    // which gives 43. The expression admits upper-case hex digits only, so a lower-case key would
    // fail.
    EXPECT_EQ(a.size(), 43);
    EXPECT_TRUE(form.match(a).hasMatch()) << a.toStdString();
    EXPECT_TRUE(form.match(b).hasMatch()) << b.toStdString();
    EXPECT_NE(a, b);
    EXPECT_TRUE(createPrefixedPrimaryKey(QStringLiteral("X")).startsWith(QStringLiteral("X:")));
}

TEST(VXDictionary, StoredFormIsReadBackWithoutTemporaryFlagsAndIndependent)
{
    QVariantMap main{{QStringLiteral("phone numbers"), QVariantList{QStringLiteral("Tarnex:1")}}};
    QVariantMap stored{{VXDictionary::kMainDict, main},
                       {VXDictionary::kTempChangedFlag, true},
                       {VXDictionary::kTempDeletedFlag, false},
                       {VXDictionary::kUUID, QStringLiteral("Tarnex:A")}};
    // Four keys go in and two come out: both temporary flags are dropped whatever their value,
    // true or false, which leaves the main section and the UUID for the count of 2.
    VXDictionary vx = VXDictionary::vxDictionaryFromDict(stored);
    EXPECT_FALSE(vx.realDictionary().contains(VXDictionary::kTempChangedFlag));
    EXPECT_FALSE(vx.realDictionary().contains(VXDictionary::kTempDeletedFlag));
    EXPECT_FALSE(vx.hasChangedFlag());
    EXPECT_EQ(vx.count(), 2);

    QVariantMap& mainDict = vx.mainDict();
    // toList() gives a separate list, so the appended entry reaches the dictionary only through
    // the insert below. The lookup on vx then finds 2 entries while the map it was read from still
    // has 1.
    QVariantList list = mainDict.value(QStringLiteral("phone numbers")).toList();
    list.append(QStringLiteral("Tarnex:2"));
    mainDict.insert(QStringLiteral("phone numbers"), list);
    EXPECT_EQ(vx.mainObjectForKey(QStringLiteral("phone numbers")).toList().size(), 2);
    EXPECT_EQ(stored.value(VXDictionary::kMainDict).toMap().value(QStringLiteral("phone numbers")).toList().size(), 1);

    // A copy is just as independent of its source.
    VXDictionary copy(vx);
    copy.mainDict().remove(QStringLiteral("phone numbers"));
    EXPECT_TRUE(vx.mainObjectForKey(QStringLiteral("phone numbers")).isValid());

    vx.createChangedFlag();
    EXPECT_TRUE(vx.hasChangedFlag());
    vx.removeChangedFlag();
    EXPECT_FALSE(vx.hasChangedFlag());
}

TEST(VXDictionary, SectionReferenceNeverReachesACopy)
{
    VXDictionary vx;
    vx.setMainObject(1, QStringLiteral("a"));
    // The reference is taken before the copies and written to after them. Qt's maps share their
    // data on copying, and a write through a reference already held does not separate the outer
    // map again. A plain member-wise copy could therefore see "b" appear, so copying has to detach
    // a section that has been lent out.
    QVariantMap& main = vx.mainDict();
    VXDictionary constructed(vx);
    VXDictionary assigned;
    assigned = vx;
    main.insert(QStringLiteral("b"), 2);
    EXPECT_TRUE(vx.mainObjectForKey(QStringLiteral("b")).isValid());
    for (VXDictionary* copy : {&constructed, &assigned}) {
        EXPECT_FALSE(copy->mainObjectForKey(QStringLiteral("b")).isValid());
        EXPECT_EQ(copy->mainObjectForKey(QStringLiteral("a")), QVariant(1));
    }
    // Nor does one taken from a copy reach its source.
    constructed.mainDict().insert(QStringLiteral("c"), 3);
    // The other direction: a section lent by a copy must belong to that copy alone, even though vx
    // still has its own reference outstanding.
    EXPECT_FALSE(vx.mainObjectForKey(QStringLiteral("c")).isValid());
}

// Copies share the stored values until one side writes: whichever side
// writes, by setter or through a section lent after the copy, the other keeps
// what it had. A string list at any depth comes back as a variant list.
TEST(VXDictionary, CopiesOfAnUnwrittenDictionaryStayApart)
{
    const QVariantMap stored{
        {VXDictionary::kMainDict,
         QVariantMap{{QStringLiteral("phone numbers"), QStringList{QStringLiteral("1"), QStringLiteral("2")}},
                     {QStringLiteral("names"), QVariantMap{{QStringLiteral("given"), QStringLiteral("Ann")}}}}},
        {VXDictionary::kUUID, QStringLiteral("Tarnex:A")}};
    const auto given = [](VXDictionary& vx) {
        return vx.mainObjectForKey(QStringLiteral("names")).toMap().value(QStringLiteral("given")).toString();
    };
    const auto rename = [](VXDictionary& vx, const QString& name) {
        QVariantMap& main = vx.mainDict();
        QVariant& names = main[QStringLiteral("names")];
        // Writes two levels down without putting anything back: the non-const data() detaches the
        // variant and points at the map inside it. The cast is valid only while "names" holds a
        // QVariantMap; any other stored type would make it undefined behaviour.
        static_cast<QVariantMap*>(names.data())->insert(QStringLiteral("given"), name);
    };
    // Each round builds its dictionaries anew from the same stored map, so the second round also
    // shows that the first one left that map alone.
    for (const bool writeTheCopy : {true, false}) {
        const VXDictionary read = VXDictionary::vxDictionaryFromDict(stored);
        VXDictionary source(read);
        VXDictionary constructed(source);
        VXDictionary assigned;
        assigned = source;
        for (VXDictionary* copy : {&constructed, &assigned}) {
            EXPECT_EQ(copy->mainObjectForKey(QStringLiteral("phone numbers")).typeId(), QMetaType::QVariantList);
            EXPECT_EQ(copy->objectForKey(VXDictionary::kUUID).toString(), QStringLiteral("Tarnex:A"));
        }
        // The two copies write in different ways: one changes a nested map through a lent section,
        // the other adds a main key through the setter. The source must miss both, so it is asked
        // for the nested name as well as for the new key.
        if (writeTheCopy) {
            rename(constructed, QStringLiteral("Bea"));
            assigned.setMainObject(QStringLiteral("Cid"), QStringLiteral("given name"));
            EXPECT_EQ(given(constructed), QStringLiteral("Bea"));
            EXPECT_EQ(given(source), QStringLiteral("Ann"));
            EXPECT_FALSE(source.mainObjectForKey(QStringLiteral("given name")).isValid());
        } else {
            rename(source, QStringLiteral("Bea"));
            EXPECT_EQ(given(source), QStringLiteral("Bea"));
            EXPECT_EQ(given(constructed), QStringLiteral("Ann"));
            EXPECT_EQ(given(assigned), QStringLiteral("Ann"));
        }
        EXPECT_EQ(given(const_cast<VXDictionary&>(read)), QStringLiteral("Ann"));
        EXPECT_EQ(stored.value(VXDictionary::kMainDict).toMap().value(QStringLiteral("names")).toMap().value(
                      QStringLiteral("given")),
                  QStringLiteral("Ann"));
    }
}

TEST(VXDictionary, SectionsAreCreatedOnceAndNilRemoves)
{
    VXDictionary vx;
    // count() counts top-level keys, not the entries inside sections. The first mainDict() call
    // makes it 1 and the second reuses that section; otherDict() adds an empty section merely by
    // being called, and deviceDict() brings the total to 3.
    EXPECT_EQ(vx.count(), 0);
    vx.mainDict().insert(QStringLiteral("first name"), QStringLiteral("Ann"));
    EXPECT_EQ(vx.count(), 1);
    EXPECT_EQ(vx.mainDict().value(QStringLiteral("first name")).toString(), QStringLiteral("Ann"));
    vx.otherDict();
    vx.deviceDict().insert(QStringLiteral("X-LG-ID"), 4);
    EXPECT_EQ(vx.count(), 3);
    EXPECT_EQ(vx.deviceObjectForKey(QStringLiteral("X-LG-ID")).toInt(), 4);
    vx.removeDeviceSpecifics();
    EXPECT_FALSE(vx.deviceObjectForKey(QStringLiteral("X-LG-ID")).isValid());

    // A damaged stored section that is no dictionary becomes an empty one.
    vx.setObject(QStringLiteral("junk"), VXDictionary::kOtherItems);
    EXPECT_TRUE(vx.otherDict().isEmpty());

    vx.setObject(QStringLiteral("17"), VXDictionary::kSourceURI);
    EXPECT_EQ(vx.sourceURI(), QStringLiteral("17"));
    EXPECT_TRUE(vx.description().contains(QStringLiteral("<SourceURI> = ")));
    // For a top-level key an invalid variant means removal. sourceURI() then answers a null
    // string, which is how a caller sees that the key is absent.
    vx.setObject(QVariant(), VXDictionary::kSourceURI);
    EXPECT_FALSE(vx.realDictionary().contains(VXDictionary::kSourceURI));
    EXPECT_TRUE(vx.sourceURI().isNull());

    vx.setMainObject(QVariant(), QStringLiteral("first name"));     // never stores nil
    // Unlike setObject(), setMainObject() with an invalid variant leaves the old value standing,
    // so clearing a main entry takes an explicit removeMainObjectForKey().
    EXPECT_EQ(vx.mainObjectForKey(QStringLiteral("first name")).toString(), QStringLiteral("Ann"));
    vx.removeMainObjectForKey(QStringLiteral("first name"));
    EXPECT_FALSE(vx.mainObjectForKey(QStringLiteral("first name")).isValid());
    // The description lists the keys present, and only those.
    EXPECT_TRUE(vx.description().contains(QStringLiteral("<Main-Dict> = ")));
    EXPECT_FALSE(vx.description().contains(QStringLiteral("SourceURI")));
}

// The place on the phone and the changed mark are known from beside the map:
// every way the map comes or changes keeps them in step.
TEST(VXDictionary, ThePlaceOnThePhoneFollowsTheMap)
{
    const QVariantMap stored{{VXDictionary::kSourceURI, QStringLiteral("12")},
                             {VXDictionary::kTempChangedFlag, true}};
    const VXDictionary read = VXDictionary::vxDictionaryFromDict(stored);
    EXPECT_EQ(read.sourceURI(), QStringLiteral("12"));
    VXDictionary copy(read);
    EXPECT_EQ(copy.sourceURI(), QStringLiteral("12"));
    copy.removeObjectForKey(VXDictionary::kSourceURI);
    EXPECT_TRUE(copy.sourceURI().isNull());
    EXPECT_EQ(read.sourceURI(), QStringLiteral("12")) << "a copy changes apart from its original";
    copy = read;
    EXPECT_EQ(copy.sourceURIValue(), QVariant(QStringLiteral("12")));
    // The source URI must travel with the map on a move too. From here on only the moved-to object
    // is used.
    VXDictionary moved(std::move(copy));
    EXPECT_EQ(moved.sourceURI(), QStringLiteral("12"));
    // A null QString wrapped in a variant is still a valid variant, so the key stays, whereas a
    // bare QVariant() given to setObject() removes it.
    moved.setObject(QString(), VXDictionary::kSourceURI);
    EXPECT_TRUE(moved.sourceURIValue().isValid()) << "a stored empty value is a value";
    EXPECT_TRUE(VXDictionary().sourceURI().isNull());

    // So is the changed mark: read, copied, set and removed.
    VXDictionary marked(QVariantMap{{VXDictionary::kModified, true}});
    // The mark is removed from a copy, set again and removed again, because a remembered state
    // that had gone stale would make one of these removals miss the key.
    VXDictionary markedCopy(marked);
    markedCopy.removeObjectForKey(VXDictionary::kModified);
    EXPECT_FALSE(markedCopy.realDictionary().contains(VXDictionary::kModified));
    EXPECT_TRUE(marked.realDictionary().contains(VXDictionary::kModified));
    markedCopy.setObject(true, VXDictionary::kModified);
    markedCopy.removeObjectForKey(VXDictionary::kModified);
    EXPECT_FALSE(markedCopy.realDictionary().contains(VXDictionary::kModified));
    marked = markedCopy;
    // The assignment replaced a marked map with an unmarked one, so this removal finds nothing to
    // remove and must leave the dictionary empty.
    marked.removeObjectForKey(VXDictionary::kModified);
    EXPECT_EQ(marked.count(), 0);
}

TEST(VXDictionary, SentItems)
{
    VXDictionary vx;
    EXPECT_FALSE(vx.wasUUIDsent(QStringLiteral("a")));
    EXPECT_FALSE(vx.sentItems().isValid());
    vx.rememberSent(QStringLiteral("a"));
    // Remembering the same identifier twice keeps one entry, so the list works as a set.
    vx.rememberSent(QStringLiteral("a"));
    EXPECT_EQ(vx.sentItems().toList().size(), 1);
    EXPECT_TRUE(vx.wasUUIDsent(QStringLiteral("a")));
    vx.resetSentItems();
    // After a reset the list is present but empty, unlike the invalid value a new dictionary
    // answers. Code that needs to know whether anything was sent must check for emptiness as well
    // as validity.
    EXPECT_TRUE(vx.sentItems().isValid());
    EXPECT_TRUE(vx.sentItems().toList().isEmpty());
    EXPECT_FALSE(vx.wasUUIDsent(QStringLiteral("a")));
}

TEST(VXDictionary, Relations)
{
    VXDictionary vx;
    const QString phones = QStringLiteral("phone numbers");
    // Five parameters go in and two are kept. The TYPE map is stored as it is, and the bare string
    // "HOME" becomes a map with key "type" and the one-element list HOME. The CHARSET and encoding
    // maps and the bare "UTF-8" are left out.
    const QVariantList params{
        QVariantMap{{VXDictionary::kRelationKey, QStringLiteral("TYPE")}, {VXDictionary::kRelationValues, QVariantList{QStringLiteral("CELL")}}},
        QVariantMap{{VXDictionary::kRelationKey, QStringLiteral("CHARSET")}, {VXDictionary::kRelationValues, QVariantList{QStringLiteral("UTF-8")}}},
        QVariantMap{{VXDictionary::kRelationKey, QStringLiteral("encoding")}, {VXDictionary::kRelationValues, QVariantList{QStringLiteral("8BIT")}}},
        QStringLiteral("UTF-8"),
        QStringLiteral("HOME"),
    };
    vx.setRelation(params, phones, QStringLiteral("Tarnex:1"));
    vx.setRelation({}, QStringLiteral("URLs"), QStringLiteral("Tarnex:2"));
    const QVariantList stored = vx.getTheRelation(phones, QStringLiteral("Tarnex:1")).toList();
    ASSERT_EQ(stored.size(), 2);
    EXPECT_EQ(stored[0].toMap().value(VXDictionary::kRelationKey).toString(), QStringLiteral("TYPE"));
    EXPECT_EQ(stored[1].toMap().value(VXDictionary::kRelationKey).toString(), QStringLiteral("type"));
    EXPECT_EQ(stored[1].toMap().value(VXDictionary::kRelationValues).toList(), QVariantList{QStringLiteral("HOME")});
    // Relations lie in top-level sections of their own, named "XXX-Relations-" followed by the
    // list key. An unknown item in an existing section and a list without a section both answer an
    // invalid variant.
    EXPECT_TRUE(vx.realDictionary().contains(QStringLiteral("XXX-Relations-phone numbers")));
    EXPECT_FALSE(vx.getTheRelation(phones, QStringLiteral("Tarnex:9")).isValid());
    EXPECT_FALSE(vx.getRelations(QStringLiteral("email addresses")).isValid());

    // The list key alone names no section: nothing changes.
    vx.removeRelationForSubItem(QStringLiteral("Tarnex:1"), phones);
    EXPECT_TRUE(vx.getTheRelation(phones, QStringLiteral("Tarnex:1")).isValid());
    vx.removeRelationForSubItem(QStringLiteral("Tarnex:1"), QString());
    // This call needs the full section name, while setRelation() and getTheRelation() take the
    // bare list key and add the prefix themselves. Mixing them up removes nothing and reports
    // nothing.
    vx.removeRelationForSubItem(QStringLiteral("Tarnex:1"), QStringLiteral("XXX-Relations-phone numbers"));
    EXPECT_FALSE(vx.getTheRelation(phones, QStringLiteral("Tarnex:1")).isValid());

    vx.deleteRelation(QStringLiteral("email addresses"), QStringLiteral("x"));    // no section: nothing
    // Deleting from a missing section must not create it as a side effect.
    EXPECT_FALSE(vx.realDictionary().contains(QStringLiteral("XXX-Relations-email addresses")));

    // The entry in the other section has the same identifier as a relation used above, to show
    // that deleteAllRelations() drops the relation sections and leaves the items themselves.
    vx.setOtherObject(QVariantMap{{QStringLiteral("value"), QStringLiteral("1")}}, QStringLiteral("Tarnex:1"));
    vx.deleteAllRelations();
    EXPECT_FALSE(vx.realDictionary().contains(QStringLiteral("XXX-Relations-phone numbers")));
    EXPECT_FALSE(vx.realDictionary().contains(QStringLiteral("XXX-Relations-URLs")));
    EXPECT_TRUE(vx.otherObjectForKey(QStringLiteral("Tarnex:1")).isValid());
}

TEST(VXDictionary, ChangesForRecordSetBirthdayAtNoonGMT)
{
    // The calendar date is what counts, not the instant. Local midnight on 3 May becomes 12:00 UTC
    // on 3 May; converting the instant in a zone one hour ahead of UTC would give 23:00 on 2 May.
    const QDateTime birthday(QDate(1970, 5, 3), QTime(0, 0), Qt::LocalTime);
    const QVariantMap record{{QStringLiteral("first name"), QStringLiteral("Ann")},
                             {QStringLiteral("birthday"), birthday},
                             {QStringLiteral("nothing"), QVariant()}};
    const QVariantList changes = makeChangesForRecord(record);
    // Three fields give two changes, since the field with an invalid value yields none.
    ASSERT_EQ(changes.size(), 2);
    // Collecting the changes by property name keeps the checks independent of the order in which
    // they are returned.
    QVariantMap byName;
    for (const QVariant& change : changes) {
        const QVariantMap map = change.toMap();
        EXPECT_EQ(map.value(platform::ISyncChangePropertyActionKey).toString(), platform::ISyncChangePropertySet);
        byName.insert(map.value(platform::ISyncChangePropertyNameKey).toString(),
                      map.value(platform::ISyncChangePropertyValueKey));
    }
    EXPECT_EQ(byName.value(QStringLiteral("first name")).toString(), QStringLiteral("Ann"));
    EXPECT_EQ(byName.value(QStringLiteral("birthday")).toDateTime(),
              QDateTime(QDate(1970, 5, 3), QTime(12, 0), QTimeZone::utc()));
}

TEST(VXDictionary, LGAlarmOffsetSteps)
{
    // Each pair is the wanted offset and the one offered. A positive value goes up to the next
    // step, so 900 stays and 901 becomes 1800; beyond the last step it is capped, so 9999999
    // becomes 604800. Zero and negative values pass unchanged. The pairs sit on both sides of each
    // step to catch a comparison that is off by one.
    const std::pair<long, long> cases[] = {
        {-5, -5}, {0, 0}, {1, 900}, {900, 900}, {901, 1800}, {1800, 1800}, {1801, 3600}, {3600, 3600},
        {3601, 86400}, {86400, 86400}, {86401, 259200}, {259200, 259200}, {259201, 604800}, {9999999, 604800},
    };
    for (const auto& [wanted, offered] : cases)
        EXPECT_EQ(lgAlarmOffset(wanted), offered) << wanted;
}
