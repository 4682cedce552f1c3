// A contact linked to a phone record stays one contact however often the
// program starts: each start makes the hub, the phone object with its sync
// client, data manager, files mirror and organizer archive, and the desktop
// store anew over the same folders. A card put into the desktop folder goes
// to the simulated LG phone with the organizer's update (read, merge, write,
// the answers and the stored state, as the LG contacts job runs them), and
// after every later start the organizer, the phone and the folder hold it once.
#include "ProgramStartsFixture.h"

#include "formats/VCardFileImport.h"
#include "syncengine/CompactValue.h"
#include "syncmodel/QVSyncEngineElem.h"

using namespace handler_test;
using testing_support::runUntil;

namespace {

class ContactAcrossStartsTest : public ProgramStartsFixture {
protected:
    // A card put into the desktop folder and synced to the phone.
    void syncCardToThePhone(const QByteArray& card)
    {
        writeFile(QStringLiteral("contacts/dora.vcf"), card);
        syncDesktop();
        ASSERT_TRUE(runUntil([&] { return contacts().nonDeletedAllElems() == 1 && !handler()->isBusy(); }, 30.0));
        update();
        syncDesktop();
        ASSERT_EQ(onPhone(), 1);
    }
    // The phone's only entry given a value, as typed on the phone.
    void setOnThePhone(const QString& key, const QString& value)
    {
        const QVariantMap before = kitRead(0).value_or(QVariantMap());
        ASSERT_EQ(before.size(), 1);
        QVariantMap entry = before.first().toMap();
        entry.insert(key, value);
        ASSERT_NO_FATAL_FAILURE(writeOnThePhone(0, {{before.firstKey(), entry}}));
    }
};

// A phone list's sync state as stored (the hub's compact form).
QVariant storedSyncState(const QString& path)
{
    QFile file(path);
    return platform::syncengine::readStoredValue(file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray());
}

} // namespace

// How a start finds the stored state of the contacts.
struct StartCase {
    const char* name;
    bool stale;     // the hub's last sync is not the one stored: the first read from the hub runs
    bool readTwice; // and the archive reads again during the start
};

class ContactAcrossStartsCases : public ContactAcrossStartsTest, public ::testing::WithParamInterface<StartCase> { };

TEST_P(ContactAcrossStartsCases, ACardWrittenToThePhoneStaysOneContact)
{
    const StartCase c = GetParam();
    start();
    QDir().mkpath(root() + QStringLiteral("/contacts"));
    QFile card(root() + QStringLiteral("/contacts/dora.vcf"));
    ASSERT_TRUE(card.open(QIODevice::WriteOnly));
    card.write("BEGIN:VCARD\r\nVERSION:3.0\r\nUID:dora-1\r\nN:Desk;Dora;;;\r\nFN:Dora Desk\r\n"
               "TEL;TYPE=CELL:+491705550111\r\nEND:VCARD\r\n");
    card.close();
    syncDesktop();
    ASSERT_TRUE(runUntil([&] { return contacts().nonDeletedAllElems() == 1 && !handler()->isBusy(); }, 30.0));
    update();
    ASSERT_EQ(onPhone(), 1);
    ASSERT_EQ(rows(), QStringList{QStringLiteral("on phone")});

    for (int run = 2; run <= 5; ++run) {
        const QString state = archive->pathNameForSyncState(0);
        quit();
        if (c.stale) {
            QVariantMap stored = storedSyncState(state).toMap();
            ASSERT_TRUE(stored.remove(QStringLiteral("LastSyncTime")));
            ASSERT_TRUE(platform::plist::writeFile(state, stored));
        }
        const int readsBefore = logged(QStringLiteral("__$$$__initialReadFromSyncEngine"));
        start();
        if (c.readTwice)
            archive->reloadData();
        EXPECT_EQ(logged(QStringLiteral("__$$$__initialReadFromSyncEngine")) - readsBefore,
                  c.stale ? (c.readTwice ? 2 : 1) : 0)
            << "start " << run;
        EXPECT_EQ(rows(), QStringList{QStringLiteral("on phone")}) << "start " << run;
        bool canDiscard = false;
        EXPECT_FALSE(archive->isSomethingDirty(&canDiscard)) << "start " << run;
        update();
        syncDesktop();
        EXPECT_EQ(rows(), QStringList{QStringLiteral("on phone")}) << "start " << run;
        EXPECT_EQ(onPhone(), 1) << "start " << run;
        EXPECT_EQ(cards().size(), 1) << "start " << run << ": " << cards().join(u' ').toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Starts, ContactAcrossStartsCases,
                         ::testing::Values(StartCase{"StoredStateKept", false, false},
                                           StartCase{"FirstReadFromTheHub", true, false},
                                           StartCase{"FirstReadFromTheHubTwice", true, true}),
                         [](const ::testing::TestParamInfo<StartCase>& info) { return info.param.name; });

TEST_F(ContactAcrossStartsTest, AContactDeletedAndRestoredFromTheTrashStaysOnBothSides)
{
    start();
    QDir().mkpath(root() + QStringLiteral("/contacts"));
    QFile card(root() + QStringLiteral("/contacts/dora.vcf"));
    ASSERT_TRUE(card.open(QIODevice::WriteOnly));
    card.write("BEGIN:VCARD\r\nVERSION:3.0\r\nUID:dora-1\r\nN:Desk;Dora;;;\r\nFN:Dora Desk\r\n"
               "TEL;TYPE=CELL:+491705550111\r\nEND:VCARD\r\n");
    card.close();
    syncDesktop();
    ASSERT_TRUE(runUntil([&] { return contacts().nonDeletedAllElems() == 1 && !handler()->isBusy(); }, 30.0));
    update();
    ASSERT_EQ(onPhone(), 1);

    // Deleted in the organizer (the desktop hears of it with the trickle),
    // then restored from the trash.
    contacts().deleteItemByUser(contacts().allElems().front());
    ASSERT_EQ(trash.items.size(), 1u);
    device->cleanUpChangesForSyncEngine();
    ASSERT_TRUE(runUntil([&] { return !handler()->isBusy(); }, 30.0));
    TrashEntry entry(trash.items.front());
    EXPECT_EQ(device->backupRules().restoreTrashElems({&entry}), QList<TrashedItem*>{&entry});
    EXPECT_EQ(rows(), QStringList{QStringLiteral("on phone")});

    // The next update and syncs keep it on the phone and in the folder, also
    // after a start.
    update();
    syncDesktop();
    EXPECT_EQ(onPhone(), 1);
    EXPECT_EQ(cards().size(), 1) << cards().join(u' ').toStdString();
    quit();
    start();
    update();
    syncDesktop();
    EXPECT_EQ(rows(), QStringList{QStringLiteral("on phone")});
    EXPECT_EQ(onPhone(), 1);
    EXPECT_EQ(cards().size(), 1) << cards().join(u' ').toStdString();
}

// A Gmail export imported from its file (a labelled URL with its colon
// escaped, a birthday) beside two cards of the desktop folder: each stays one
// contact on the phone and one file in the folder over syncs and starts, and
// the phone's stored state is saved each time.
TEST_F(ContactAcrossStartsTest, AnImportedCardWithALabelledURLStaysOneContact)
{
    start();
    const QString gmail = folder() + QStringLiteral("/contacts.vcf");
    QFile exported(gmail);
    ASSERT_TRUE(exported.open(QIODevice::WriteOnly));
    exported.write("BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Gail Mail\r\nN:Mail;Gail;;;\r\n"
                   "EMAIL;TYPE=INTERNET;TYPE=HOME:gail@example.com\r\nTEL;TYPE=CELL:+1 555 0100\r\n"
                   "item3.URL:http\\://TheProfile.com\r\nitem3.X-ABLabel:PROFILE\r\n"
                   "BDAY:1980-04-01\r\nEND:VCARD\r\n");
    exported.close();
    const std::optional<QStringList> imported = importVCardsFromFile(gmail);
    ASSERT_TRUE(imported && imported->size() == 1);
    contacts().importVCards({imported->first()});
    device->cleanUpChangesForSyncEngine();
    ASSERT_TRUE(runUntil([&] { return !handler()->isBusy(); }, 30.0));
    QDir().mkpath(root() + QStringLiteral("/contacts"));
    const std::pair<const char*, QByteArray> files[] = {
        {"ann.vcf", "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Lee;Ann;;;\r\nFN:Ann Lee\r\nTEL;TYPE=HOME:+1 555 0101\r\n"
                    "END:VCARD\r\n"},
        {"bob.vcf", "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Roe;Bob;;;\r\nFN:Bob Roe\r\nTEL;TYPE=WORK:+1 555 0102\r\n"
                    "END:VCARD\r\n"},
    };
    for (const auto& [name, text] : files) {
        QFile card(root() + QStringLiteral("/contacts/") + QLatin1String(name));
        ASSERT_TRUE(card.open(QIODevice::WriteOnly));
        card.write(text);
    }
    syncDesktop();
    ASSERT_TRUE(runUntil([&] { return contacts().nonDeletedAllElems() == 3 && !handler()->isBusy(); }, 30.0));
    for (int run = 1; run <= 4; ++run) {
        if (run == 3) {
            quit();
            start();
        }
        // What the update stores is read back below, never an older state.
        QFile::remove(archive->pathNameForSyncState(0));
        update();
        syncDesktop();
        EXPECT_EQ(onPhone(), 3) << "sync " << run;
        EXPECT_EQ(rows().size(), 3) << "sync " << run;
        EXPECT_EQ(cards().size(), 3) << "sync " << run << ": " << cards().join(u' ').toStdString();
        const QVariant state = storedSyncState(archive->pathNameForSyncState(0));
        EXPECT_EQ(state.typeId(), QMetaType::QVariantMap) << "sync " << run << ": the stored state was not saved";
    }
    EXPECT_EQ(logged(QStringLiteral("Could not save the archive")), 0);
    // The URL reaches the hub unescaped, as text.
    bool found = false;
    for (const auto& elem : contacts().allElems()) {
        const auto* engine = dynamic_cast<const QVSyncEngineElem*>(elem.get());
        if (!engine || !engine->vxDict())
            continue;
        for (const QVariant& sub : engine->vxDict()->realDictionary().value(VXDictionary::kOtherItems).toMap()) {
            const QVariantMap map = sub.toMap();
            if (map.value(platform::ISyncRecordEntityNameKey).toString() != platform::entity::URL)
                continue;
            found = true;
            EXPECT_EQ(map.value(QStringLiteral("value")).typeId(), QMetaType::QString);
            EXPECT_EQ(map.value(QStringLiteral("value")).toString(), QStringLiteral("http://TheProfile.com"));
        }
    }
    EXPECT_TRUE(found);
}

// A stored state that cannot be written (here a folder stands where its file
// goes) leaves the sync with its error; the next syncs match the phone's
// entries to the contacts they are, and nothing is doubled.
TEST_F(ContactAcrossStartsTest, AStateThatCannotBeSavedDoublesNothing)
{
    start();
    QDir().mkpath(root() + QStringLiteral("/contacts"));
    for (const char* name : {"ann", "bob"}) {
        QFile card(root() + QStringLiteral("/contacts/%1.vcf").arg(QLatin1String(name)));
        ASSERT_TRUE(card.open(QIODevice::WriteOnly));
        card.write(QByteArray("BEGIN:VCARD\r\nVERSION:3.0\r\nUID:") + name + "\r\nN:Desk;" + name
                   + ";;;\r\nFN:" + name + " Desk\r\nTEL;TYPE=CELL:+4917055501" + QByteArray::number(name[0] % 10)
                   + "\r\nEND:VCARD\r\n");
    }
    syncDesktop();
    ASSERT_TRUE(runUntil([&] { return contacts().nonDeletedAllElems() == 2 && !handler()->isBusy(); }, 30.0));
    const QString state = archive->pathNameForSyncState(0);
    QFile::remove(state);
    ASSERT_TRUE(QDir().mkpath(state + QStringLiteral("/blocked")));
    for (int run = 1; run <= 3; ++run) {
        if (run == 3) {
            quit();
            start();
        }
        update();
        EXPECT_FALSE(stateSaved) << "sync " << run;
        syncDesktop();
        EXPECT_EQ(onPhone(), 2) << "sync " << run;
        EXPECT_EQ(rows().size(), 2) << "sync " << run;
        EXPECT_EQ(cards().size(), 2) << "sync " << run;
    }
}

// A card khard writes with its name in FN only (vCard 4.0 has no N to need)
// reaches the phone under that name.
TEST_F(ContactAcrossStartsTest, ANameOnlyInFNReachesThePhone)
{
    start();
    QDir().mkpath(root() + QStringLiteral("/contacts"));
    QFile card(root() + QStringLiteral("/contacts/yusuf.vcf"));
    ASSERT_TRUE(card.open(QIODevice::WriteOnly));
    card.write("BEGIN:VCARD\r\nVERSION:4.0\r\nPRODID:-//khard//EN\r\nUID:khard-yusuf\r\nFN:Yusuf Demir\r\n"
               "TEL;TYPE=\"cell,voice\":+491705550199\r\nEND:VCARD\r\n");
    card.close();
    syncDesktop();
    ASSERT_TRUE(runUntil([&] { return contacts().nonDeletedAllElems() == 1 && !handler()->isBusy(); }, 30.0));
    update();
    ASSERT_EQ(onPhone(), 1);
    const std::optional<QVariantMap> phonebook = kitRead();
    ASSERT_TRUE(phonebook);
    QStringList names;
    for (const QVariant& entry : *phonebook) {
        const QVariantMap map = entry.toMap();
        names << (map.value(QStringLiteral("firstname")).toString() + u'|' + map.value(QStringLiteral("lastname")).toString());
        // The number is the phone's mobile number.
        EXPECT_EQ(map.value(QStringLiteral("phone")).toList().value(0).toMap().value(QStringLiteral("type")),
                  QStringLiteral("mobile"));
    }
    ASSERT_EQ(names.size(), 1);
    EXPECT_TRUE(names.first().contains(QStringLiteral("Yusuf Demir"))) << names.first().toStdString();
}

// A card another program writes and deletes again while a sync runs: its
// entry reaches the phone while the deletion reaches the organizer. The
// deletion wins over the phone's unchanged copy, which never comes back as
// a new contact.
TEST_F(ContactAcrossStartsTest, ACardDeletedWhileItsEntryIsWrittenStaysDeleted)
{
    start();
    const QString path = root() + QStringLiteral("/contacts/dora.vcf");
    writeFile(QStringLiteral("contacts/dora.vcf"),
              "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:dora-1\r\nN:Desk;Dora;;;\r\nFN:Dora Desk\r\n"
              "TEL;TYPE=CELL:+491705550111\r\nEND:VCARD\r\n");
    syncDesktop();
    ASSERT_TRUE(runUntil([&] { return contacts().nonDeletedAllElems() == 1 && !handler()->isBusy(); }, 30.0));
    whileTheWriteIsAnswered = [&] {
        ASSERT_TRUE(QFile::remove(path));
        syncDesktop();
    };
    update();
    whileTheWriteIsAnswered = nullptr;
    syncAll(2);
    EXPECT_EQ(onPhone(), 0);
    EXPECT_EQ(cards().join(u' ').toStdString(), "");
    EXPECT_EQ(rows().join(u',').toStdString(), "");
}

// A contact changed on the phone and in the desktop folder while the program
// was closed: the desktop's version wins on both sides, the phone's goes to
// the trash as a conflict and the phone tells that it was replaced, once.
TEST_F(ContactAcrossStartsTest, AContactChangedOnBothSidesKeepsThePhonesVersionInTheTrashAndSaysSo)
{
    start();
    ASSERT_NO_FATAL_FAILURE(syncCardToThePhone("BEGIN:VCARD\r\nVERSION:3.0\r\nUID:dora-1\r\nN:Desk;Dora;;;\r\n"
                                               "FN:Dora Desk\r\nTEL;TYPE=CELL:+491705550111\r\n"
                                               "NOTE:Met in spring\r\nEND:VCARD\r\n"));
    quit();

    ASSERT_NO_FATAL_FAILURE(setOnThePhone(QStringLiteral("notes"), QStringLiteral("Edited on the phone")));
    ASSERT_TRUE(QDebug::toString(kitRead(0).value_or(QVariantMap())).contains(QStringLiteral("Edited on the phone")));
    kit.fullStop();
    writeFile(QStringLiteral("contacts/dora.vcf"),
              "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:dora-1\r\nN:Desk;Dora;;;\r\n"
              "FN:Dora Desk\r\nTEL;TYPE=CELL:+491705550111\r\n"
              "NOTE:Edited on the desktop\r\nEND:VCARD\r\n");

    start();
    QList<const void*> told;
    int observer = 0;
    platform::NotificationCenter::defaultCenter().addObserver(
        &observer, QLatin1String(QVSyncElemList::kNotifyPhoneVersionReplaced), nullptr,
        [&](const platform::Notification& n) { told.append(n.sender); });
    syncAll(2);
    platform::NotificationCenter::defaultCenter().removeObserver(&observer);

    EXPECT_EQ(told, QList<const void*>{device->notificationSender()});
    const QString phone = QDebug::toString(kitRead(0).value_or(QVariantMap()));
    EXPECT_TRUE(phone.contains(QStringLiteral("Edited on the desktop"))) << phone.toStdString();
    ASSERT_EQ(cards().size(), 1);
    EXPECT_TRUE(contents(cards().front()).contains("Edited on the desktop"));
    QString lost;
    for (size_t i = 0; i < trash.items.size(); ++i)
        if (trash.conflicts[i])
            lost += trash.items[i]->vxData().toString();
    EXPECT_TRUE(lost.contains(QStringLiteral("Edited on the phone"))) << lost.toStdString();
}

namespace {

// A text field the desktop's card lacks, added to the contact's entry on the
// phone, and the line the card takes from it.
struct PhoneText {
    const char* name;
    const char* key;
    const char* value;
    const char* cardLine;
};

class PhoneTextAddedCases : public ContactAcrossStartsTest, public ::testing::WithParamInterface<PhoneText> {
protected:
    testing_support::OutsideInputScope fasterInput{0.005};
};

} // namespace

// A contact synced before, then given a field on the phone that it did not
// hold: the next sync takes it to the card and leaves it on the phone.
TEST_P(PhoneTextAddedCases, ATextAddedOnThePhoneReachesTheCard)
{
    const PhoneText c = GetParam();
    start();
    ASSERT_NO_FATAL_FAILURE(syncCardToThePhone("BEGIN:VCARD\r\nVERSION:3.0\r\nUID:dora-1\r\nN:Desk;Dora;;;\r\n"
                                               "FN:Dora Desk\r\nTEL;TYPE=CELL:+491705550111\r\nEND:VCARD\r\n"));
    ASSERT_NO_FATAL_FAILURE(setOnThePhone(QLatin1String(c.key), QLatin1String(c.value)));

    syncAll(2);
    ASSERT_EQ(cards().size(), 1);
    const QByteArray card = contents(cards().front());
    EXPECT_TRUE(card.contains(c.cardLine)) << card.constData();
    const QString phone = QDebug::toString(kitRead(0).value_or(QVariantMap()));
    EXPECT_TRUE(phone.contains(QLatin1String(c.value))) << phone.toStdString();
    EXPECT_EQ(onPhone(), 1);
    EXPECT_EQ(rows(), QStringList{QStringLiteral("on phone")});
}

INSTANTIATE_TEST_SUITE_P(Fields, PhoneTextAddedCases,
                         ::testing::Values(PhoneText{"Note", "notes", "Met at the fair", "NOTE:Met at the fair"},
                                           PhoneText{"Company", "company", "Phone Works", "ORG:Phone Works"},
                                           PhoneText{"JobTitle", "job title", "Gardener", "TITLE:Gardener"}),
                         [](const ::testing::TestParamInfo<PhoneText>& info) { return std::string(info.param.name); });
