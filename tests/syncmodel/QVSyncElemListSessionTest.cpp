/*
 * Drives phone sessions through QVSyncElemList and checks what is left in the list, the trash, the
 * notifications and the log. Entries in the phone's form go to processSyncInfo, whose second
 * argument selects a fast merge of single actions (true) or a slow merge against everything the
 * phone holds (false). A full session runs prepareSynchronization, the merge and then
 * finalizeSynchronization, in that order, because the last step restores or drops the backup made
 * by the first. Within a test the steps build on each other, so the expected ids depend on what
 * earlier steps left behind. The queue of commands, QVCommandArray, is checked on its own without
 * a session.
 */
#include "SessionTestSupport.h"

#include "syncmodel/QVCommandArray.h"

using sessiontest::SessionTest;

namespace {

// Adds nothing to SessionTest. gtest builds a new fixture object for each TEST_F, so no test
// relies on fixture members another one has filled.
class ItemSessionTest : public SessionTest { };

} // namespace

TEST(QVCommandArrayTest, DeletionGoesFirstAndItemsAreMatchedByPhoneId)
{
    QVCommandArray commands;
    EXPECT_EQ(commands.description(), QStringLiteral("empty <QVCommandArray>"));
    const auto a = QVSyncElem::elemWithData(QStringLiteral("a"), QStringLiteral("1"), {}, {}, {});
    const auto b = QVSyncElem::elemWithData(QStringLiteral("b"), QStringLiteral("2"), {}, {}, {});
    commands.addObject(a, QVCommandArray::kAdd);
    commands.addObject(b, QVCommandArray::kReplace);
    // The deletion is put in front of what is already queued, giving Delete 2, Add 1, Replace 2. b
    // keeps its own Replace entry; the deletion is a separate item that shares only its phone id.
    commands.insertDeleteObject(b);
    ASSERT_EQ(commands.count(), 3);
    EXPECT_EQ(commands.commandAtIndex(0), QStringLiteral("Delete"));
    EXPECT_EQ(commands.elemAtIndex(0)->sourceURI(), QStringLiteral("2"));
    EXPECT_NE(commands.elemAtIndex(0), b); // a deletion item, not the item
    EXPECT_EQ(commands.commandAtIndex(1), QStringLiteral("Add"));
    EXPECT_TRUE(commands.description().startsWith(QStringLiteral("<QVCommandArray: 3 entries> = ")));

    // Shares only the phone id "1" with a, not the first id, so a match shows that items are
    // compared by phone id rather than by pointer or record.
    const auto sameId = QVSyncElem::elemWithData(QStringLiteral("other"), QStringLiteral("1"), {}, {}, {});
    EXPECT_TRUE(commands.containsElem(sameId));
    EXPECT_FALSE(commands.containsElem(QVSyncElem::elemForDeletion(QStringLiteral("9"))));

    // Takes out the Add of a together with its item. The Replace of b moves from index 2 to 1, and
    // two entries remain.
    commands.removeElemAndCommandAtIndex(1);
    EXPECT_FALSE(commands.containsElem(a));
    EXPECT_EQ(commands.commandAtIndex(1), QStringLiteral("Replace"));
    commands.removeElemAndCommandAtIndex(7); // out of range: nothing
    EXPECT_EQ(commands.count(), 2);
    EXPECT_EQ(commands.elemAtIndex(5), nullptr);
    commands.removeAllObjects();
    EXPECT_EQ(commands.count(), 0);
}

TEST_F(ItemSessionTest, FastMergeAddsReplacesDeletesAndSkipsEntriesOfTheWrongKind)
{
    onPhone(QStringLiteral("1"), QStringLiteral("Ann"));
    onPhone(QStringLiteral("2"), QStringLiteral("Bob"));
    // Three of the eight entries take effect: 3 is added, 1 is renamed and 2 is deleted, so the
    // ids go from 1, 2 to 1, 3. The others must neither change the list nor make the merge fail.
    // The last two lack a usable id, one having no SourceURI and the other an empty list in its
    // place.
    const QVariantList items{
        entry(QStringLiteral("3"), vcard(QStringLiteral("Cem")), QStringLiteral("Add")),
        entry(QStringLiteral("4"), QString(), QStringLiteral("Add")), // no text: noted, no item
        entry(QStringLiteral("1"), vcard(QStringLiteral("Anna")), QStringLiteral("Replace")),
        entry(QStringLiteral("2"), QVariant(), QStringLiteral("Delete")),
        entry(QStringLiteral("5"), vcard(QStringLiteral("Eve")), QStringLiteral("Move")), // ignored
        QVariant(QStringLiteral("not an entry")),
        QVariantMap{{QStringLiteral("vx-Data"), vcard(QStringLiteral("NoId"))}, {QStringLiteral("Action"), "Add"}},
        QVariantMap{{QStringLiteral("SourceURI"), QVariantList{}}, {QStringLiteral("Action"), "Add"}},
    };
    ASSERT_TRUE(list.processSyncInfo(syncInfo(items), true));
    EXPECT_EQ(uris(), (QStringList{"1", "3"}));
    EXPECT_EQ(firstName(list.objectForURI(QStringLiteral("1"))), QStringLiteral("Anna"));
    ASSERT_EQ(trash.put.size(), 2u); // the deleted item, the version before the replace
    EXPECT_EQ(list.listInfo().value(QStringLiteral("SyncML-Protocol")), QStringLiteral("Phone"));
    // The merge announces its start once, however many entries it carries. Property is the 0 the
    // contact list is created with.
    ASSERT_EQ(active.size(), 1);
    EXPECT_EQ(active[0], (QVariantMap{{"Active", "1"}, {"Property", 0}}));
    EXPECT_TRUE(newLog().contains(QStringLiteral("without \"SourceURI\" skipped")));

    // The list info keeps what it had.
    list.processSyncInfo({{QStringLiteral("SyncML-Protocol"), QStringLiteral("Other")},
                          {QStringLiteral("Items"), QStringLiteral("no list")}},
                         true);
    EXPECT_EQ(list.listInfo().value(QStringLiteral("SyncML-Protocol")), QStringLiteral("Phone"));
}

TEST_F(ItemSessionTest, PhoneWhoseChangesAreRefusedGetsItsAddsDeletedAndItsDeletesBack)
{
    // The desktop is in use but the phone's changes are not taken, so the merge has to undo on the
    // phone what the phone did.
    device.useSyncEngine = true;
    device.fromDevice = false;
    const auto kept = onPhone(QStringLiteral("1"), QStringLiteral("Ann"));
    const QVariantList items{entry(QStringLiteral("7"), vcard(QStringLiteral("New")), QStringLiteral("Add")),
                             entry(QStringLiteral("1"), QVariant(), QStringLiteral("Delete"))};
    // Neither change sticks. 7 stays out of the list and its id is noted so that the phone can be
    // told to delete it; 1 stays in the list but loses its phone id, because the phone no longer
    // has it. The count therefore stays at 1.
    ASSERT_TRUE(list.processSyncInfo(syncInfo(items), true));
    EXPECT_EQ(list.invisibleDeletion(), QStringList{"7"});
    ASSERT_EQ(list.itemsForTrash().size(), 1u);
    EXPECT_EQ(list.allCount(), 1);
    // Sent back as new under a fresh temporary id.
    EXPECT_EQ(kept->sourceURI(), QStringLiteral("T-1"));
    EXPECT_FALSE(kept->isDeleted());

    // Until this call the refused item waits in the list's own store; afterwards that store is
    // empty and the trash has the item.
    list.moveTrashItems();
    ASSERT_EQ(trash.put.size(), 1u);
    EXPECT_TRUE(trash.put[0].second); // as a conflict
    EXPECT_TRUE(list.itemsForTrash().empty());
}

TEST_F(ItemSessionTest, SlowMergeTrashesWhatThePhoneNoLongerHas)
{
    onPhone(QStringLiteral("1"), QStringLiteral("Ann"));
    onPhone(QStringLiteral("2"), QStringLiteral("Bob"));
    const auto fresh = onPhone(QStringLiteral("T-5"), QStringLiteral("Local")); // not on the phone yet
    // The entries carry no action: a slow merge works out the changes by comparison. Against 1, 2
    // and T-5 the phone reports 1 and 3, so 2 is trashed and 3 is added. T-5 is missing too, but
    // its temporary id shows the phone never had it, so it stays.
    ASSERT_TRUE(list.processSyncInfo(syncInfo({entry(QStringLiteral("1"), vcard(QStringLiteral("Ann"))),
                                               entry(QStringLiteral("3"), vcard(QStringLiteral("Cem")))}),
                                     false));
    EXPECT_EQ(uris(), (QStringList{"1", "3", "T-5"}));
    ASSERT_EQ(trash.put.size(), 1u);
    EXPECT_EQ(firstName(trash.put[0].first), QStringLiteral("Bob"));

    // Refused changes: the missing item goes back as new with the list's own ids.
    device.useSyncEngine = true;
    device.fromDevice = false;
    // The list now holds 1, 3 and T-5, and the phone reports only 1. Item 3 is kept and gets the
    // temporary id T-0, while T-5 is left as it was.
    ASSERT_TRUE(list.processSyncInfo(syncInfo({entry(QStringLiteral("1"), vcard(QStringLiteral("Ann")))}), false));
    EXPECT_EQ(uris(), (QStringList{"1", "T-0", "T-5"}));
}

TEST_F(ItemSessionTest, SlowMergeKeepsItemsWhoseEntriesCameWithoutReadableText)
{
    onPhone(QStringLiteral("1"), QStringLiteral("Ann"));
    onPhone(QStringLiteral("2"), QStringLiteral("Bob"));
    // The phone still holds 1 and 2; it sent 2 without text it can give.
    ASSERT_TRUE(list.processSyncInfo(syncInfo({entry(QStringLiteral("1"), vcard(QStringLiteral("Ann"))),
                                               entry(QStringLiteral("2"), QString())}),
                                     false));
    // An entry without text still proves that the phone holds the item. If it were dropped before
    // the comparison, 2 would look missing and be trashed like Bob in the slow merge above.
    EXPECT_EQ(uris(), (QStringList{"1", "2"}));
    EXPECT_TRUE(trash.put.empty());
}

TEST_F(ItemSessionTest, RefusedItemsAreReportedAsFullOrAsErrors)
{
    onPhone(QStringLiteral("1"), QStringLiteral("Ann"));
    const auto status = [](const QVariant& code, const QString& ref) {
        return QVariantMap{{QStringLiteral("Status"), code}, {QStringLiteral("SourceRef"), ref}};
    };
    // A null string means there is nothing to tell the user. The code may come as a number or as
    // text, and both 200 and 201 count as transferred.
    EXPECT_TRUE(list.processStatusMessages({status(200, "1"), status(QStringLiteral("201"), "2")}).isNull());

    const QString full = list.processStatusMessages({status(200, "3"), status(420, "1"), status(420, "2")});
    EXPECT_EQ(full,
              QStringLiteral("The phone's memory for Contacts is full: 1 items were transferred, 2 items "
                             "were not."));
    EXPECT_TRUE(newLog().contains(QStringLiteral("Device out of memory, not transfered item: ")));

    // The 500 beside the 420 selects the general error text instead of the one about full memory.
    // Neither the bare 5 nor the entry without a code is taken for a success, so the transferred
    // count stays at 0.
    const QString error = list.processStatusMessages(
        {status(420, "1"), status(500, "2"), status(500, "2"), QVariant(5), status(QVariant(), "x")});
    EXPECT_TRUE(error.startsWith(QStringLiteral("Errors occurred while transferring Contacts")));
    EXPECT_TRUE(error.endsWith(QStringLiteral("0 items were transferred, 2 items were not.")));
    EXPECT_TRUE(newLog().contains(QStringLiteral("Error: 500, not transfered item: 2\n")));
}

TEST_F(ItemSessionTest, FailedSessionRestoresTheBackupUnlessThePhoneKeepsWhatWasMerged)
{
    // Item 1 is in the list before the session and item 2 is merged during it. An expected result
    // of 1 alone therefore means the backup was restored, and 1 with 2 means the merged state was
    // kept.
    struct Case {
        const char* protocol;
        bool samsung;
        bool prepared;
        QStringList after;
    };
    // Only the first row rolls back. Each of the others differs from it in one value, the
    // protocol, the samsung flag or the missing preparation, so each reason for keeping the merge
    // is tested alone.
    const Case cases[] = {
        {"Phone", false, true, {"1"}},
        {"Giga", false, true, {"1", "2"}},
        {"Phone", true, true, {"1", "2"}},
        {"Phone", false, false, {"1", "2"}}, // no backup: nothing is thrown away
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.protocol);
        ListTestDevice phone;
        phone.description = describe(c.protocol);
        phone.samsung = c.samsung;
        QVSyncElemList session(0, &phone);
        session.setTrash(&trash);
        auto ann = session.createNewElem(vcard(QStringLiteral("Ann")), QStringLiteral("1"), QStringLiteral("Phone"), {},
                                         {});
        // Set before the preparation so that the backup includes the flag.
        ann->setChanged();
        session.addObject(ann);
        session.addMapping(QStringLiteral("9"), QStringLiteral("T-3"));
        if (c.prepared)
            session.prepareSynchronization();
        // The mapping of 9 to T-3 stands for a leftover of an earlier session, which the
        // preparation must clear. Rows that skip the preparation are exempt.
        EXPECT_TRUE(session.uriMappings().isEmpty() || !c.prepared);
        session.processSyncInfo(syncInfo({entry(QStringLiteral("2"), vcard(QStringLiteral("Bob")), "Add")}), true);
        // Forgets the announcements made so far, so that the check below sees only the closing one
        // with Active "0".
        active.clear();
        // Any nonzero code would do for a failure; this one reappears as the second number in
        // phone.finished, after the list's property 0.
        session.finalizeSynchronization(3);
        QStringList after;
        for (const auto& elem : session.allElems())
            after.append(elem->sourceURI());
        after.sort();
        EXPECT_EQ(after, c.after);
        EXPECT_TRUE(session.objectForURI(QStringLiteral("1"))->isChanged()); // flags come back too
        // The backup is gone whether or not it was restored, so a later session cannot fall back
        // to this one's state.
        EXPECT_FALSE(session.hasBackup());
        EXPECT_EQ(active, (QList<QVariantMap>{{{"Active", "0"}, {"Property", 0}}}));
        EXPECT_EQ(phone.finished, (std::vector<std::pair<int, int>>{{0, 3}}));
    }
}

TEST_F(ItemSessionTest, SuccessfulSessionConfirmsAndClearsTheChangedFlags)
{
    const auto ann = onPhone(QStringLiteral("1"), QStringLiteral("Ann"));
    ann->setChanged();
    list.prepareSynchronization();
    // Code 0 means success, and only then is the flag cleared; with the 3 of the failed session
    // above, item 1 stays marked as changed.
    list.finalizeSynchronization(0);
    EXPECT_FALSE(ann->isChanged());
    EXPECT_EQ(device.finished, (std::vector<std::pair<int, int>>{{0, 0}}));
}

TEST_F(ItemSessionTest, FailedReloadLeavesTheListAsItWasBeforeIt)
{
    onPhone(QStringLiteral("1"), QStringLiteral("Ann"));
    onPhone(QStringLiteral("2"), QStringLiteral("Bob"));
    // Has to come before the list is emptied, or there would be nothing to bring back.
    list.backUpBeforeReload();
    // The reload empties the list and reads part of the phone before failing.
    list.removeAllObjects();
    onPhone(QStringLiteral("1"), QStringLiteral("Ann"));
    // With an error the partial reload, which holds only 1, gives way to the saved 1 and 2, and
    // the backup is used up.
    list.syncFinishedWithError(true);
    EXPECT_EQ(uris(), (QStringList{"1", "2"}));
    EXPECT_FALSE(list.hasReloadBackup());
    EXPECT_EQ(firstName(list.objectForURI(QStringLiteral("2"))), QStringLiteral("Bob"));

    list.backUpBeforeReload();
    list.removeAllObjects();
    onPhone(QStringLiteral("3"), QStringLiteral("Cem"));
    // Without an error the reload stands: only 3 remains, and the saved items do not return.
    list.syncFinishedWithError(false);
    EXPECT_EQ(uris(), QStringList{"3"});
}

TEST_F(ItemSessionTest, MergeWaitsForTheDesktopSyncWorkOnlySoLong)
{
    // Stays true for the whole test, so the wait can only run out. The merge then returns false
    // before it touches the list or announces itself, which is why both stay empty.
    device.engineActive = true;
    EXPECT_FALSE(list.processSyncInfo(syncInfo({entry(QStringLiteral("1"), vcard(QStringLiteral("Ann")))}), false));
    EXPECT_EQ(list.allCount(), 0);
    EXPECT_TRUE(active.isEmpty());
    EXPECT_TRUE(newLog().contains(QStringLiteral("desktop sync work is still active")));
}

TEST_F(ItemSessionTest, DeleteEntryForAnItemTakesItsPhoneIdAway)
{
    const auto ann = onPhone(QStringLiteral("4"), QStringLiteral("Ann"));
    // The phone id 4 passes to a new item marked as deleted, and ann stays in the list under a
    // temporary id. A lookup of 4 therefore finds the deletion, and it is this item, not ann, that
    // the trash receives.
    list.createSyncMLDeleteEntryForElem(ann);
    EXPECT_EQ(ann->sourceURI(), QStringLiteral("T-1"));
    const auto deletion = list.objectForURI(QStringLiteral("4"));
    ASSERT_NE(deletion, nullptr);
    EXPECT_TRUE(deletion->isDeleted());
    ASSERT_EQ(trash.put.size(), 1u);
    EXPECT_EQ(trash.put[0].first, deletion);
}

// An entry the phone deleted whose item changed here since it was on the
// phone: when the computer wins the item goes back to the phone as new and
// the overruled deletion is told; when the phone wins the item goes, the
// trash keeping it as a conflict. Alike for a fast session's deletion and a
// slow session's missing entry.
TEST_F(ItemSessionTest, APhoneDeletionOfAnItemChangedHereFollowsTheConflictRule)
{
    device.useSyncEngine = true;
    int told = 0;
    int observer = 0;
    // The address of observer serves only as the key for adding and removing the callback. The
    // callback counts a notice only when its sender is this device's.
    platform::NotificationCenter::defaultCenter().addObserver(
        &observer, QLatin1String(QVSyncElemList::kNotifyPhoneVersionReplaced), nullptr,
        [&](const platform::Notification& n) { told += n.sender == device.notificationSender() ? 1 : 0; });
    for (const bool slow : {false, true}) {
        for (const bool phoneWins : {false, true}) {
            SCOPED_TRACE(std::string(slow ? "slow" : "fast") + (phoneWins ? ", the phone wins" : ", the computer wins"));
            // All four combinations share the list, the trash and the counter, so each starts by
            // clearing what the previous one left.
            list.removeAllObjects();
            trash.put.clear();
            told = 0;
            device.master = phoneWins;
            const auto changed = onPhone(QStringLiteral("1"), QStringLiteral("Ann"));
            changed->setChanged();
            onPhone(QStringLiteral("2"), QStringLiteral("Bob"));
            // Both forms say that 1 is gone from the phone: the slow one by listing only 2, the
            // fast one by an explicit Delete.
            const QVariantList items = slow ? QVariantList{entry(QStringLiteral("2"), vcard(QStringLiteral("Bob")))}
                                            : QVariantList{entry(QStringLiteral("1"), QVariant(), QStringLiteral("Delete"))};
            ASSERT_TRUE(list.processSyncInfo(syncInfo(items), !slow));
            if (phoneWins) {
                EXPECT_EQ(uris(), QStringList{QStringLiteral("2")});
                ASSERT_EQ(trash.put.size(), 1u);
                EXPECT_EQ(firstName(trash.put[0].first), QStringLiteral("Ann"));
                EXPECT_TRUE(trash.put[0].second) << "lost a conflict";
                EXPECT_EQ(told, 0);
            } else {
                // Both items remain, but 1 has given up its phone id, so it is checked through the
                // pointer kept from before the merge.
                EXPECT_EQ(list.allCount(), 2);
                EXPECT_FALSE(changed->isOnDevice()) << "goes back to the phone as new";
                EXPECT_FALSE(changed->isDeleted());
                EXPECT_TRUE(trash.put.empty());
                EXPECT_EQ(told, 1);
            }
        }
    }
    // The default center outlives this function, while the callback holds told by reference and
    // must not run once told is gone.
    platform::NotificationCenter::defaultCenter().removeObserver(&observer);
}
