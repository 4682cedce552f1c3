/*
 * A fixture builds a phone whose sync parts are stubs, then its mirror and archive, and shows a
 * pane over storage 0 of that archive. The order of calls matters: makePhone comes first, then
 * addContact as needed, then openPane, because the later two use the device and archive that
 * makePhone creates. From there a test drives the pane and reads what happened from counters and
 * lists kept by the pane, the container and the fixture: footers, alerts, pastes, selection
 * changes and beeps. Most of the pane's overrides only record or give a fixed answer, but its
 * column click really reorders the list.
 */
#pragma once

// A phone with its data manager, files mirror and organizer archive, and a
// small contacts pane over the organizer pane bases, with a container that
// notes what the pane asks of it.
#include "TestEnvironment.h"
#include "VirtualTime.h"

#include "device/QVSyncDeviceDescription.h"
#include "jobs/QVAction.h"
#include "jobs/QVActionMachine.h"
#include "organizer/tables/OrganizerSyncTableView.h"
#include "organizer/tables/OrganizerViewProtocol.h"
#include "phone/DZDataManager.h"
#include "phone/DeviceSyncEngineHandler.h"
#include "phone/FilesMirror.h"
#include "phone/MFDevice.h"
#include "phone/OrganizerArchive.h"
#include "phone/SyncEnvironmentRules.h"
#include "platform/UserDefaults.h"
#include "platform/gui/Animation.h"
#include "syncmodel/QVSyncElemList.h"
#include "widgets/NSScaledImageButton.h"

#include <QLineEdit>
#include <QMimeData>
#include <QSet>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace tablestest {

// The third value goes straight after 555 in the TEL line, and addContact passes the contact's id
// there, so cards with different ids differ even when the names match. With id T-1 and the names
// Smith and Ann, the card holds N:Smith;Ann and TEL:555T-1.
inline const QString kContactCard =
    QStringLiteral("BEGIN:VCARD\r\nVERSION:2.1\r\nN:%1;%2\r\nTEL:555%3\r\nEND:VCARD\r\n");

// Answers come from two public fields, so a test can change them while the phone is alive. An
// empty engineTypes turns the sync engine off altogether; with {0} it is on, but for type 0 only.
// fromDevice gives the same answer whatever the type.
class TablesRules : public SyncEnvironmentRules {
public:
    bool setupSyncEvironment() override { return false; }
    bool wantsToUseSyncEngineAtAll() const override { return !engineTypes.isEmpty(); }
    bool wantsToUseSyncEngineForProperty(int type) const override { return engineTypes.contains(type); }
    bool wantsSyncChangesFromDevice(int) const override { return fromDevice; }
    bool wasDatabaseSynced(int) const override { return false; }
    bool wantsToBackupOrganizerType(int) const override { return false; }
    void syncEngineDeviceActive(const QVariantMap&) override {}
    QSet<int> engineTypes;
    bool fromDevice = false;
};

// Always idle and without any work of its own; the last sync time is a constant, so text built
// from it does not depend on the clock.
class TablesEngineHandler : public DeviceSyncEngineHandler {
public:
    int trickleSyncEngine(int) override { return 0; }
    bool isBusy() const override { return false; }
    void updateEnabledEntities() override {}
    void announceQuit() override {}
    void enableSyncEngineNotifier() override {}
    QVariant lastSyncTime(int) const override { return QStringLiteral("2024-01-01 10:00:00 +0000"); }
    void setSlowModeForProperty(int, bool) override {}
    int initialReadFromSyncEngine(int, SynchronizationFeedbackConsumer*) override { return 0; }
};

// Keeps what the pane sends in the order it came. Showing and hiding the update info share the one
// calls list, so a test can check their sequence, not just their number. The pane holds a pointer
// to this object from setup on, so the container has to outlive it.
class RecordingContainer : public OrganizerViewProtocol {
public:
    void setFooterText(const QString& text) override { footers.append(text); }
    bool isActiveView(const QWidget*) override { return true; }
    void reloadData() override { ++reloads; }
    bool isSyncEnabledForProperty(int) override { return syncEnabled; }
    void hideUpdateInfo() override { calls.append(QStringLiteral("hide")); }
    void displayUpdateInfo(const QPoint& point, const QString& text) override
    {
        // Hovering text "Busy" at point 10,20 is noted as "show 10,20 Busy". The text is filled in
        // last, so a percent sign followed by a digit in it is left as it is.
        calls.append(QStringLiteral("show %1,%2 %3").arg(point.x()).arg(point.y()).arg(text));
    }
    QStringList footers;
    QStringList calls;
    int reloads = 0;
    bool syncEnabled = false;
};

// A contacts pane: a name column ("title") and the state column ("phone").
// Like the contacts view it reloads its table and footer with the list, and
// its "title" column cycles first-name and last-name order.
class TestPane : public OrganizerSyncTableView {
public:
    TestPane()
    {
        // Property 0 is the same index that the fixture's contacts() asks the archive for, and the
        // one type that has an update job description.
        setSyncProperty(0);
        auto* box = new QVBoxLayout(this);
        search = new QLineEdit;
        box->addWidget(search);
        table = new QVElemTableView;
        table->setTableColumns({{QStringLiteral("title"), QStringLiteral("Name"), 150, 40, 400},
                                {QStringLiteral("phone"), QStringLiteral("State"), 80, 30, 200}});
        // Adding a widget to the pane's layout makes the pane its parent, so the raw table and
        // search pointers are valid only as long as the pane is.
        box->addWidget(table);
        box->addWidget(updateButton());
        box->addWidget(refreshButton());
        setItemsView(table);
        setSearchField(search);
        resize(400, 300);
    }

    void reloadData() override
    {
        // The base reload runs first, so the table and the footer are refreshed after it and not
        // from the state before it.
        OrganizerSyncTableView::reloadData();
        itemsView()->reloadData();
        updateBottomLine();
    }
    void updateBottomLine() override { updateBottomLineWithTextItem(QStringLiteral("%d items")); }
    quint32 sortCodeForColumnSelector(const QString& identifier) override
    {
        if (identifier == QLatin1String("phone"))
            return 0x70686F6E;   // 'phon'
        return lastNames ? 0x6C617374 : 0x66697273;   // 'last', 'firs'
    }
    QVariant objectValueForTableColumn(DataTableView& t, const QString& column, int row) override
    {
        if (&t != itemsView())
            return {};
        const auto elem = elemAtRow(row);
        if (!elem)
            return {};
        // The "title" column shows the source URI and not the contact's name. The fixture's
        // shownURIs relies on this to read the row order back through the pane.
        return column == QLatin1String("phone") ? QVariant(getOnPhoneTypeStr(elem)) : QVariant(elem->sourceURI());
    }
    // The contacts view's cycle on its "title" column: the same column again
    // turns descending into a reversal, ascending into the other name order.
    void didClickTableColumn(DataTableView& t, const QString& column) override
    {
        // Only a repeated click on the current column is handled here. From ascending first names,
        // one such click reverses the list to descending, the next sorts ascending by last name,
        // the third reverses that, and the fourth is back at ascending first names.
        if (&t != itemsView() || column != lastColumn()) {
            OrganizerSyncTableView::didClickTableColumn(t, column);
            return;
        }
        setSortDescending(!sortDescending());
        // Taken before the list is reordered, and as elements instead of row numbers, since the
        // rows change under the selection; finishColumnClick gets it once the new order stands.
        const auto saved = getSelectionElemsArray();
        if (sortDescending()) {
            // Reversing gives descending order only because the list already stands in ascending
            // order of the same column.
            syncElemsList()->reverse();
        } else {
            if (column == QLatin1String("title"))
                lastNames = !lastNames;
            // The direction is always ascending in this branch. For "phone" the sort code does not
            // depend on lastNames, so the list is simply sorted by state again.
            syncElemsList()->sortBy(sortCodeForColumnSelector(column), sortDescending());
        }
        finishColumnClick(saved);
    }
    bool pressEnterKey(QVElemTableView&) override
    {
        ++enterKeys;
        return answersEnter;
    }
    void displayErrorText(int kind, const QString& title, const QString& text) override
    {
        // One string per alert, so a test can compare kind, title and text at once, as in
        // "1|Title|Text".
        alerts.append(QStringLiteral("%1|%2|%3").arg(kind).arg(title, text));
    }
    QMimeData* mimeDataForDraggedRows(const QList<int>&) override
    {
        // The data is the same whichever rows are dragged, so a test can recognise it but cannot
        // tell the rows from it.
        auto* data = new QMimeData;
        data->setData(QStringLiteral("text/vcard"), "BEGIN:VCARD");
        return data;
    }
    void pasteItems(const QVariantList& items, const QString& type, int level) override
    {
        pasted.append({items, type, level});
    }
    void selectionQVElemTableChanged() override { ++selectionChanges; }

    struct Paste {
        QVariantList items;
        QString type;
        int level;
    };
    QVElemTableView* table = nullptr;
    QLineEdit* search = nullptr;
    bool lastNames = false;
    bool answersEnter = false;
    int enterKeys = 0;
    int selectionChanges = 0;
    QStringList alerts;
    QList<Paste> pasted;
};

// A job that stays in its pipe.
class WaitingUpdateJob : public QVAction {
public:
    // Starting does no work and cancelling is refused, so nothing in this class brings the job to
    // an end.
    explicit WaitingUpdateJob(QString text)
        : text_(std::move(text))
    {
    }
    QString actionType() const override { return QStringLiteral("TablesWait"); }
    QString description() const override { return text_; }
    int startAction() override { return 0; }
    bool cancelAction() override { return false; }

private:
    QString text_;
};

// The data manager's maker gives this same constant for type 0, so tests can compare against it
// without repeating the text.
inline const QString kUpdateContactsText = QStringLiteral("Update contacts");

class TablesFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The handler captures this fixture, and GoogleTest makes a new one for each test, so
        // TearDown has to clear it before the fixture is gone.
        platform::gui::setBeepHandler([this] { ++beeps; });
        // Each test starts from the interface's column layout and no sort column.
        auto& defaults = platform::UserDefaults::standard();
        for (const char* key : {"NSTableView Columns OrganizerSyncTableView Vers.1.5.1_1",
                                "OrganizerSyncTableView-DefaultColumn",
                                "OrganizerSyncTableView-DefaultSortDescending"})
            defaults.remove(QLatin1String(key));
    }
    void TearDown() override
    {
        // Users go before what they use: the pane was set up with the device, and the archive and
        // mirror were made from it, so the device is released last.
        pane.reset();
        archive.reset();
        mirror.reset();
        device.reset();
        platform::gui::setBeepHandler({});
    }

    // extraRow adds model-database values to the phone's row.
    void makePhone(const QString& connType = QLatin1String(MFDevice::kUSBMassStorage), QSet<int> engine = {},
                   const QVariantMap& extraRow = {})
    {
        MFDevice::Makers makers;
        makers.dataManager = [](MFDevice& d) {
            DZFileJobMakers jobs;
            // Types other than 0 get an empty description.
            jobs.organizerDescription = [](DZDataManager&, int type) {
                return type == 0 ? kUpdateContactsText : QString();
            };
            return std::make_unique<DZDataManager>(d, jobs);
        };
        // The engine set is captured by value, so the maker does not depend on makePhone's
        // argument still existing when it runs.
        makers.syncEnvironment = [this, engine](MFDevice&) {
            auto made = std::make_unique<TablesRules>();
            made->engineTypes = engine;
            // A borrowed pointer: ownership leaves with the returned object, so rules must not be
            // used once the device is reset.
            rules = made.get();
            return made;
        };
        makers.syncEngineHandler = [](MFDevice&) { return std::make_unique<TablesEngineHandler>(); };
        auto description = QVSyncDeviceDescription::syncDeviceFromProtocol(QStringLiteral("UNKNOWN"));
        QVariantMap row{{"Dorvanti.Model", "V3"},
                        {"Dorvanti.Manufacturer", "Motorola"},
                        {"Dorvanti.SyncMLProtocol", description->protocol()}};
        // Values in extraRow replace the defaults under the same key, so passing another
        // Dorvanti.Model overrides "V3"; new keys are added.
        row.insert(extraRow);
        // The counter is raised here and only read for the mirror's path below, so both carry the
        // same number: the first phone gets serial 35771 and phone1.dzmir.
        auto dict = std::make_shared<QVariantMap>(
            QVariantMap{{"Common.SerialNo", QStringLiteral("3577%1").arg(++serials())}, {"Common.ModelName", "V3"}});
        device = std::make_unique<MFDevice>(connType, dict, row, description, makers);
        mirror = FilesMirror::mirrorWithDevice(*device, dir.path() + QStringLiteral("/phone%1.dzmir").arg(serials()));
        ASSERT_TRUE(mirror);
        archive = OrganizerArchive::archiveWithDevice(*device);
        ASSERT_TRUE(archive);
    }
    QVSyncElemList* contacts() const { return archive->storage(0); }
    // A contact on the phone (uri) or a new one (empty uri: a temporary id).
    QVSyncElemList::Elem addContact(const QString& uri, const QString& last, const QString& first = QStringLiteral("Ann"))
    {
        // Successive contacts with an empty uri get T-1, T-2 and so on, starting again with each
        // fixture.
        const QString id = uri.isEmpty() ? QStringLiteral("T-%1").arg(++temporaries) : uri;
        const auto elem = contacts()->createNewElem(kContactCard.arg(last, first, id), id, QStringLiteral("Phone"),
                                                    QStringLiteral("Phone"), QString());
        contacts()->addObject(elem);
        return elem;
    }
    // The pane woken, set up on the phone and shown.
    void openPane()
    {
        pane = std::make_unique<TestPane>();
        pane->awakeFromNib();
        pane->setup(nullptr, device.get(), &container);
        pane->show();
        pane->activate();
        pane->updateHeaderAndContent();
    }
    QStringList shownURIs() const
    {
        // Reads through the pane row by row, while listOrder asks the list itself; comparing the
        // two shows whether the table follows the list. A row without an element gives an empty
        // string.
        QStringList uris;
        for (int row = 0; row < pane->table->numberOfRows(); ++row)
            uris.append(pane->objectValueForTableColumn(*pane->table, QStringLiteral("title"), row).toString());
        return uris;
    }
    // The list's own order of its shown items, by URI.
    QStringList listOrder() const
    {
        QStringList uris;
        for (int row = 0; row < contacts()->count_cs(); ++row)
            uris.append(contacts()->objectAtIndex_cs(row)->sourceURI());
        return uris;
    }
    void selectURIs(const QStringList& uris) { pane->setSelectionURIsArray(uris); }

    static int& serials()
    {
        // Static, so the count runs on across fixtures and phones made by different tests in one
        // process never share a serial.
        static int count = 0;
        return count;
    }
    // Declared first and so destroyed last: the mirror's path lies inside this directory, which is
    // removed with it.
    QTemporaryDir dir;
    std::unique_ptr<MFDevice> device;
    std::unique_ptr<FilesMirror> mirror;
    std::unique_ptr<OrganizerArchive> archive;
    RecordingContainer container;
    TablesRules* rules = nullptr;   // the phone's
    std::unique_ptr<TestPane> pane;
    int beeps = 0;
    int temporaries = 0;
};

} // namespace tablestest
