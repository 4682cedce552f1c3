// The contacts pane kept in step with the desktop store: a contact added in
// the pane reaches a .vcf after the pane's engine sync, and a .vcf another
// program writes shows in the pane after the next sync.
#include "DesktopStoreSync.h"
#include "SyncEngineHandlerSupport.h"

#include "desktopstore/DesktopStore.h"
#include "organizer/contacts/OrganizerContactsView.h"
#include "organizer/tables/OrganizerViewProtocol.h"
#include "phone/DZDataManager.h"
#include "phone/FilesMirror.h"
#include "phone/OrganizerArchive.h"
#include "platform/NotificationCenter.h"
#include "syncmodel/QVVCardElem.h"

#include <QDirIterator>
#include <QSet>
#include <QSignalSpy>
#include <QUndoStack>

using namespace handler_test;
using testing_support::runUntil;

namespace {

// Reports syncing as enabled for each property and the pane as the active one, and drops what the
// pane tells it, since these tests read the list and the folder instead.
class DesktopSyncOrganizer : public OrganizerViewProtocol {
public:
    void setFooterText(const QString&) override {}
    bool isActiveView(const QWidget*) override { return true; }
    void reloadData() override {}
    bool isSyncEnabledForProperty(int) override { return true; }
    void hideUpdateInfo() override {}
    void displayUpdateInfo(const QPoint&, const QString&) override {}
    void smsHandleSMS(const QVariantMap&) override {}
};

// The phone's handler and the desktop store both work on the fixture's one manager. A contact from
// the pane takes two steps to become a file: the pane's engine sync, then syncDesktop. An edit in
// the folder goes the other way, first syncDesktop and then a pull by the phone's side.
class ContactsViewDesktopSyncTest : public HandlerFixture {
protected:
    void SetUp() override
    {
        HandlerFixture::SetUp();
        auto description = std::make_shared<QVSyncDeviceDescription>(db);
        ASSERT_EQ(description->setupFromProtocol(QStringLiteral("Protocol LG")), 0);
        MFDevice::Makers makers;
        // Hands out the address of a fixture member, so the device must not outlive the fixture.
        makers.generalSyncInfo = [this] { return &engineInfo; };
        // The return type is spelled out so that the lambda yields the base class pointer the
        // maker expects.
        makers.syncEngineHandler = [this](MFDevice& d) -> std::unique_ptr<DeviceSyncEngineHandler> {
            return SyncEngineHandler::initWithMFDevice(d, manager());
        };
        // The job makers are empty: contacts move through the sync engine here, not through jobs
        // for a phone.
        makers.dataManager = [](MFDevice& d) { return std::make_unique<DZDataManager>(d, DZFileJobMakers{}); };
        const QVariantMap row{{"Dorvanti.Model", "KU990"},
                              {"Dorvanti.Manufacturer", "LG"},
                              {"Dorvanti.SyncMLProtocol", description->protocol()}};
        auto dict = std::make_shared<QVariantMap>(QVariantMap{{"Common.SerialNo", "1234"},
                                                              {"Common.DeviceName", "Ann's phone"},
                                                              {"Common.SyncEnvironment", environment(3, 0)}});
        device = std::make_unique<MFDevice>(QLatin1String(MFDevice::kUSBSerial), dict, row, description,
                                            std::move(makers));
        mirror = FilesMirror::mirrorWithDevice(*device, folder() + QStringLiteral("/phone.dzmir"));
        ASSERT_TRUE(mirror);
        archive = OrganizerArchive::archiveWithDevice(*device);
        ASSERT_TRUE(archive);
        if (!archive->storage(0))
            archive->createEmptyStorage(0);
        ASSERT_TRUE(handler());
        handler()->enableSyncEngineNotifier();
        // The handler's first pull of what the hub holds for it ends first.
        testing_support::runFor(0.2);
        // The pane is created only after the first pull has ended, so that pull cannot be mistaken
        // for one that a test starts.
        ASSERT_TRUE(runEnds());
        pane = std::make_unique<OrganizerContactsView>();
        pane->awakeFromNib();
        pane->setup(nullptr, device.get(), &organizer);
        pane->activate();
        store = std::make_unique<desktopstore::DesktopStore>(manager(), root());
    }
    void TearDown() override
    {
        // The pane shows the archive's list and the store was made on the manager, so both go
        // before the archive, the mirror and the base fixture's parts.
        pane.reset();
        store.reset();
        archive.reset();
        mirror.reset();
        HandlerFixture::TearDown();
    }
    QString root() const { return folder() + QStringLiteral("/vdir"); }
    void syncDesktop()
    {
        // A failed sync is a fatal failure, but it returns from this helper only; the calling test
        // runs on to its next assertion.
        ASSERT_TRUE(testing_support::syncDesktopStore(*store));
    }
    QString cardOf(const QString& text) const
    {
        // Looks for the text in the raw bytes of the files directly in contacts/, since the name
        // the store gives a new card is not known beforehand. Without a hit, or without the
        // folder, the path is empty.
        QDirIterator it(root() + QStringLiteral("/contacts"), {QStringLiteral("*.vcf")}, QDir::Files);
        while (it.hasNext()) {
            const QString path = it.next();
            QFile file(path);
            if (file.open(QIODevice::ReadOnly) && file.readAll().contains(text.toUtf8()))
                return path;
        }
        return {};
    }
    QStringList cardFiles() const
    {
        // Bare file names in QDir's default order, by name; an empty list when the folder does not
        // exist.
        return QDir(root() + QStringLiteral("/contacts")).entryList({QStringLiteral("*.vcf")}, QDir::Files);
    }
    // A card another program writes into the folder.
    void writeOutsideCard(const QString& uid, const QString& last, const QString& tel)
    {
        // The store may not have made the folder yet; mkpath also succeeds when it is already
        // there.
        QDir().mkpath(root() + QStringLiteral("/contacts"));
        QFile card(root() + QStringLiteral("/contacts/%1.vcf").arg(uid));
        ASSERT_TRUE(card.open(QIODevice::WriteOnly));
        // The file is closed when card goes out of scope, so the whole text is on disk before the
        // next syncDesktop reads it.
        card.write(QStringLiteral("BEGIN:VCARD\r\nVERSION:3.0\r\nUID:%1\r\nN:%2;Bo;;;\r\nFN:Bo %2\r\n"
                                  "TEL;TYPE=CELL:%3\r\nEND:VCARD\r\n")
                       .arg(uid, last, tel)
                       .toUtf8());
    }
    // File ▸ Import of count cards ("Ann Imp0000", ...), begun.
    void beginImport(int count)
    {
        const QString path = folder() + QStringLiteral("/import.vcf");
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The same four digits fill name and number: i = 1 gives "Ann Imp0001" with +49170550001.
        // The edit test below finds its cards by these numbers.
        for (int i = 0; i < count; ++i)
            file.write(QStringLiteral("BEGIN:VCARD\r\nVERSION:2.1\r\nN:Imp%1;Ann\r\nTEL;CELL:+4917055%1\r\n"
                                      "END:VCARD\r\n")
                           .arg(i, 4, 10, QLatin1Char('0'))
                           .toUtf8());
        // Closed before the import starts, as the pane opens the file by its path and must find
        // the last cards written out.
        file.close();
        // Returns while a long import may still be going in; callers wait for importFinished.
        pane->importFiles({path});
    }
    QUndoStack* undo() const { return pane->itemsView()->undoManager(); }
    QStringList shownNames() const
    {
        QStringList names;
        QVSyncElemList* list = archive->storage(0);
        // Counts rows by the archive's list, not by the pane's shown rows, and gives no names when
        // there is no list.
        for (int row = 0; list && row < list->count_cs(); ++row)
            names << pane->elemDescription(row).section(QLatin1Char('\r'), 0, 0);
        return names;
    }

    testing_support::OutsideInputScope outside{0.05};
    // Declared before the pane, which keeps a pointer to it, so it is destroyed after the pane.
    DesktopSyncOrganizer organizer;
    std::unique_ptr<FilesMirror> mirror;
    std::unique_ptr<OrganizerArchive> archive;
    std::unique_ptr<OrganizerContactsView> pane;
    std::unique_ptr<desktopstore::DesktopStore> store;
};

} // namespace

TEST_F(ContactsViewDesktopSyncTest, PaneContactReachesItsCardAndAnOutsideCardShowsAfterSync)
{
    // A contact added in the pane goes to the store after the pane's sync.
    archive->storage(0)->addVXDataItem(QString(),
                                       QStringLiteral("BEGIN:VCARD\r\nVERSION:2.1\r\nN:Lee;Ann\r\n"
                                                      "TEL;CELL:+491705550111\r\nEND:VCARD\r\n"),
                                       QString());
    pane->updateContent();
    ASSERT_EQ(shownNames(), QStringList{QStringLiteral("Ann Lee")});
    // The pane's own sync has to end before syncDesktop, or the store would find nothing new at
    // the hub and write no card.
    pane->syncWithEngine();
    ASSERT_TRUE(runEnds());
    syncDesktop();
    // The number identifies the card, as it occurs in this one contact only.
    const QString ann = cardOf(QStringLiteral("+491705550111"));
    ASSERT_FALSE(ann.isEmpty());

    // Another program writes a card; after the store's and the pane's sync
    // the pane lists it.
    QDir().mkpath(root() + QStringLiteral("/contacts"));
    QFile card(root() + QStringLiteral("/contacts/outside-1.vcf"));
    ASSERT_TRUE(card.open(QIODevice::WriteOnly));
    card.write("BEGIN:VCARD\r\nVERSION:3.0\r\nUID:outside-1\r\nN:Roe;Bo;;;\r\nFN:Bo Roe\r\n"
               "TEL;TYPE=CELL:+491715550222\r\nEND:VCARD\r\n");
    // Flushes the card to disk; the sync in the next step reads it.
    card.close();
    syncDesktop();
    // The store's sync can set the phone's handler to work by itself. The pane's sync is started
    // once that has ended, so that it is a session of its own.
    ASSERT_TRUE(runUntil([&] { return !handler()->isBusy(); }, 30.0));
    pane->syncWithEngine();
    ASSERT_TRUE(runEnds());
    pane->updateContent();
    EXPECT_TRUE(runUntil([&] { return shownNames().contains(QStringLiteral("Bo Roe")); }, 30.0))
        << shownNames().join(u',').toStdString();
}

// File ▸ Import is one undo step also over the hub's pulls that change
// nothing of the list: the pull of a session that pushes the contacts
// imported so far while the import still goes in, and one after it. The undo
// takes every imported contact out, and each goes to the hub as deleted.
TEST_F(ContactsViewDesktopSyncTest, ALongImportStaysUndoableOverPullsWhileAndAfterItGoesIn)
{
    // Whether a pull from the hub began while the import went in.
    bool pulledWhileImporting = false;
    // Watches for the start of list activity from the sync side. The flag is only ever set, so one
    // start during the import is enough, whatever follows.
    auto& center = platform::NotificationCenter::defaultCenter();
    center.addObserver(this, OrganizerTableView::kSyncElemListActive, nullptr,
                       [&](const platform::Notification& notification) {
                           if (notification.userInfo.value(QStringLiteral("Active")).toInt() == 1)
                               pulledWhileImporting = pulledWhileImporting || pane->isImporting();
                       });
    // A shared_ptr built from nullptr and a deleter still runs the deleter, which a unique_ptr
    // would not. It removes the observer also when an ASSERT returns early; the observer's lambda
    // refers to locals of this test.
    const std::shared_ptr<void> unobserve(nullptr, [&](void*) { center.removeObserver(this); });
    // Ten slices give the event loop several turns before the import ends, which leaves room for a
    // pull to begin in between.
    const int count = 10 * OrganizerSyncTableView::kImportSliceEntries;
    QSignalSpy finished(pane.get(), &OrganizerSyncTableView::importFinished);
    beginImport(count);
    ASSERT_TRUE(pane->isImporting());
    // Starts the session while most of the cards are still to come; the check on
    // pulledWhileImporting proves the overlap happened, as otherwise the test would show nothing
    // about it.
    pane->trickleWithSyncEngine();
    ASSERT_TRUE(runUntil([&] { return finished.size() == 1; }, 30.0));
    ASSERT_TRUE(runEnds());
    ASSERT_TRUE(pulledWhileImporting);
    ASSERT_EQ(archive->storage(0)->count_cs(), count);
    EXPECT_TRUE(undo()->canUndo()) << "a pull while the import went in";
    pane->trickleWithSyncEngine();
    ASSERT_TRUE(runEnds());
    // Contacts not yet pushed would simply vanish on undo. With no change outstanding, each has to
    // be reported to the hub as deleted.
    ASSERT_TRUE(archive->storage(0)->changesForSyncEngine().isEmpty()) << "all imported contacts were pushed";
    ASSERT_TRUE(undo()->canUndo()) << "a pull after the import";

    QSet<QString> imported;
    // The identifiers are gathered before the undo, while the contacts are still in the list. The
    // cast to a reference throws on an element of another kind instead of skipping it.
    for (const auto& elem : archive->storage(0)->allElems())
        imported.insert(dynamic_cast<const QVSyncEngineElem&>(*elem).elemUUID());
    undo()->undo();
    EXPECT_EQ(archive->storage(0)->count_cs(), 0);
    QSet<QString> deleted;
    // count_cs is already 0 here, yet the list still reports the removed records as changes for
    // the hub.
    for (const platform::SyncChange& change : archive->storage(0)->changesForSyncEngine())
        if (change.type() == platform::SyncChange::Delete)
            deleted.insert(change.recordIdentifier());
    // Asks whether each imported identifier is among the deleted ones. The set may hold more,
    // since a contact's phone number is a record of its own: 10 contacts would give 20 deletions.
    EXPECT_TRUE(deleted.contains(imported));
    EXPECT_EQ(deleted.size(), 2 * count) << "each contact and its number";
}

// Whether a pull from the hub keeps the import's undo step depends on what it
// changed: a pull that brings nothing keeps it, and the undo takes the
// imported contacts out of the desktop folder too, the contact the desktop
// had before staying; a pull that changed the list ends it, since the undo
// would take the desktop's change back (delete the contact it changed, bring
// a deleted one back, drop its new contact).
enum class DesktopEdit { None, ImportedNumberChanged, ImportedCardDeleted, NewCard };

// The parameter is the edit made in the desktop folder between the import and the undo; the rest
// of the run is the same for each value.
class ImportUndoAfterDesktopEditTest : public ContactsViewDesktopSyncTest,
                                       public ::testing::WithParamInterface<DesktopEdit> {
protected:
    bool holdsNumber(const QString& number) const
    {
        for (const auto& elem : archive->storage(0)->allElems()) {
            const auto* contact = dynamic_cast<const QVVCardElem*>(elem.get());
            // An element that is no contact yields an empty phone list and is passed over. Numbers
            // are compared as exact text, so +49170559999 must be stored in just this form.
            for (const QVariant& phone : contact ? contact->getPhones() : QVariantList())
                if (phone.toMap().value(QStringLiteral("value")).toString() == number)
                    return true;
        }
        return false;
    }
    // Edits the card as another program would, in place and under the same file name, so the store
    // sees a changed card and not a new one. The old number must stand in the file with the same
    // digits.
    void replaceInCard(const QString& tel, const QByteArray& to)
    {
        const QString path = cardOf(tel);
        ASSERT_FALSE(path.isEmpty()) << tel.toStdString();
        QFile card(path);
        ASSERT_TRUE(card.open(QIODevice::ReadOnly));
        QByteArray text = card.readAll();
        card.close();
        ASSERT_TRUE(card.open(QIODevice::WriteOnly | QIODevice::Truncate));
        card.write(text.replace(tel.toUtf8(), to));
    }
};

TEST_P(ImportUndoAfterDesktopEditTest, APullKeepsTheImportsUndoUnlessItChangedTheList)
{
    // This contact is there before the import and must outlast its undo.
    writeOutsideCard(QStringLiteral("outside-0"), QStringLiteral("Roe"), QStringLiteral("+491715550222"));
    syncDesktop();
    ASSERT_TRUE(runUntil([&] { return shownNames() == QStringList{QStringLiteral("Bo Roe")}; }, 30.0));
    ASSERT_TRUE(runEnds());
    const int count = 3;
    QSignalSpy finished(pane.get(), &OrganizerSyncTableView::importFinished);
    beginImport(count);
    ASSERT_TRUE(runUntil([&] { return finished.size() == 1; }, 30.0));
    pane->trickleWithSyncEngine();
    ASSERT_TRUE(runEnds());
    syncDesktop();
    ASSERT_TRUE(runEnds());
    // Three imported cards and the outside one make four files.
    ASSERT_EQ(cardFiles().size(), count + 1);
    ASSERT_TRUE(undo()->canUndo());

    // With no edit there is nothing to wait for, so the condition holds at once.
    std::function<bool()> arrived = [] { return true; };
    switch (GetParam()) {
    case DesktopEdit::None:
        break;
    case DesktopEdit::ImportedNumberChanged:
        // The number of the second imported card, i = 1.
        replaceInCard(QStringLiteral("+49170550001"), "+49170559999");
        arrived = [&] { return holdsNumber(QStringLiteral("+49170559999")); };
        break;
    case DesktopEdit::ImportedCardDeleted:
        ASSERT_TRUE(QFile::remove(cardOf(QStringLiteral("+49170550002"))));
        // One outside and three imported contacts less the deleted one leave 3, which equals
        // count.
        arrived = [&] { return archive->storage(0)->count_cs() == count; };
        break;
    case DesktopEdit::NewCard:
        writeOutsideCard(QStringLiteral("outside-1"), QStringLiteral("Poe"), QStringLiteral("+491715550333"));
        arrived = [&] { return shownNames().contains(QStringLiteral("Bo Poe")); };
        break;
    }
    syncDesktop();
    ASSERT_TRUE(runUntil(arrived, 30.0)) << shownNames().join(u',').toStdString();
    ASSERT_TRUE(runEnds());
    // And a session of the phone's own that pulls.
    pane->trickleWithSyncEngine();
    ASSERT_TRUE(runEnds());
    if (GetParam() != DesktopEdit::None) {
        // The pull changed the list, so the import's step must be gone; undoing it would also undo
        // the desktop's edit.
        EXPECT_FALSE(undo()->canUndo());
        return;
    }
    ASSERT_TRUE(undo()->canUndo());
    undo()->undo();
    EXPECT_EQ(shownNames(), QStringList{QStringLiteral("Bo Roe")});
    // The undo is only in the phone's list so far. This session takes the deletions to the hub,
    // and syncDesktop then removes the files.
    pane->trickleWithSyncEngine();
    ASSERT_TRUE(runEnds());
    syncDesktop();
    EXPECT_EQ(cardFiles(), QStringList{QStringLiteral("outside-0.vcf")});
    EXPECT_EQ(shownNames(), QStringList{QStringLiteral("Bo Roe")});
}

// Indexed by the enum's value, so the names must stay in the order of DesktopEdit: None is 0,
// NewCard is 3. A new edit needs its name here and its value in the instantiation; gtest accepts
// only letters, digits and underscores.
static std::string desktopEditName(const ::testing::TestParamInfo<DesktopEdit>& info)
{
    static const char* const names[] = {"None", "ImportedNumberChanged", "ImportedCardDeleted", "NewCard"};
    return names[int(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Edits, ImportUndoAfterDesktopEditTest,
                         ::testing::Values(DesktopEdit::None, DesktopEdit::ImportedNumberChanged,
                                           DesktopEdit::ImportedCardDeleted, DesktopEdit::NewCard),
                         desktopEditName);
