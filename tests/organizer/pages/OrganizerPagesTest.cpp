// The bookmarks and notes pages: they list their items' fields, copy them as
// text and delete them with undo.
#include "TestEnvironment.h"
#include "VirtualTime.h"

#include "device/QVSyncDeviceDescription.h"
#include "formats/VXDictionary.h"
#include "organizer/bookmarks/OrganizerBookmarksView.h"
#include "organizer/notes/OrganizerNotesView.h"
#include "organizer/tables/OrganizerViewProtocol.h"
#include "phone/DZDataManager.h"
#include "phone/FilesMirror.h"
#include "phone/MFDevice.h"
#include "phone/OrganizerArchive.h"
#include "platform/gui/Animation.h"
#include "platform/gui/TestArtifacts.h"
#include "syncmodel/QVSyncElemList.h"
#include "syncmodel/QVSyncEngineElem.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>

namespace {

// Each test runs twice, once on the bookmarks pane and once on the notes pane, with a
// PagesTestKind supplying the property, field names, footer and factory. The fixture builds a
// device, a mirror in a temporary directory and an archive, stores three elements under that
// property, and only then creates and activates the pane. The pane reports to a stub organizer
// that keeps the footer text and ignores the other updates. The test drives the pane through its
// table and the clipboard, then checks the elements left in the archive.
class PagesTestOrganizer : public OrganizerViewProtocol {
public:
    void setFooterText(const QString& text) override { footer = text; }
    bool isActiveView(const QWidget*) override { return true; }
    void reloadData() override { }
    bool isSyncEnabledForProperty(int) override { return false; }
    void hideUpdateInfo() override { }
    void displayUpdateInfo(const QPoint&, const QString&) override { }
    QString footer;
};

// What differs between the two runs. The field names serve both to write the elements and, through
// the columns, to read them back, so first and second must follow the pane's column order.
struct PagesTestKind {
    const char* name;
    int property;
    const char* first;  // field of the first column
    const char* second; // field of the second column
    const char* footer; // footer with three items
    // Returns a new pane through a plain pointer; the fixture takes ownership and deletes it in
    // TearDown.
    std::function<OrganizerTableView*()> make;
};

// GoogleTest finds this by argument lookup when it prints the parameter; without it the struct
// would be printed as raw bytes.
void PrintTo(const PagesTestKind& kind, std::ostream* out)
{
    *out << kind.name;
}

class OrganizerPagesTest : public ::testing::TestWithParam<PagesTestKind> {
protected:
    void SetUp() override
    {
        // The handler captures the fixture, so TearDown has to replace it before the fixture is
        // destroyed.
        platform::gui::setBeepHandler([this] { ++beeps; });
        MFDevice::Makers makers;
        makers.dataManager = [](MFDevice& d) { return std::make_unique<DZDataManager>(d, DZFileJobMakers()); };
        auto description = QVSyncDeviceDescription::syncDeviceFromProtocol(QStringLiteral("UNKNOWN"));
        // The serial grows before it is used: the first test in a process gets 35-51, the next
        // 35-52, and the mirror file below takes the same number.
        auto dict = std::make_shared<QVariantMap>(
            QVariantMap{{"Common.SerialNo", QStringLiteral("35-5%1").arg(++s_serial)}, {"Common.DeviceName", "Pages"}});
        device = std::make_unique<MFDevice>(QString::fromLatin1(MFDevice::kUSBSerial), dict,
                                            QVariantMap{{"Dorvanti.Model", "KU990"}}, description, makers);
        mirror = FilesMirror::mirrorWithDevice(*device, dir.path() + QStringLiteral("/phone-%1.dzmir").arg(s_serial));
        ASSERT_TRUE(mirror);
        archive = OrganizerArchive::archiveWithDevice(*device);
        ASSERT_TRUE(archive);
        // A property may have no storage yet in this archive. The check after it is fatal because
        // add() dereferences list().
        if (!archive->storage(GetParam().property))
            archive->createEmptyStorage(GetParam().property);
        ASSERT_TRUE(list());
        add(QStringLiteral("Alpha"), QStringLiteral("https://alpha.example/"));
        add(QStringLiteral("Beta"), QStringLiteral("https://beta.example/path"));
        // The empty second value leaves the field out of the dictionary altogether, which gives
        // the test a row with a blank second column.
        add(QStringLiteral("Gamma"), QString());
        pane = GetParam().make();
        pane->resize(600, 400);
        pane->awakeFromNib();
        pane->setup(nullptr, device.get(), &organizer);
        pane->activate();
    }
    void TearDown() override
    {
        // The pane goes first because it was set up with raw pointers to the device and the
        // organizer; the rest is released in the reverse order of its creation.
        delete pane;
        pane = nullptr;
        archive.reset();
        mirror.reset();
        device.reset();
        QApplication::clipboard()->clear();
        platform::gui::setBeepHandler({});
    }
    QVSyncElemList* list() const { return archive->storage(GetParam().property); }
    void add(const QString& first, const QString& second)
    {
        VXDictionary vx;
        vx.setMainObject(first, QLatin1String(GetParam().first));
        if (!second.isEmpty())
            vx.setMainObject(second, QLatin1String(GetParam().second));
        // On the phone: a delete marks it until the next update.
        auto elem = QVSyncEngineElem::elemWithDict(&vx, QStringLiteral("uuid-") + first, QString::number(++s_uri),
                                                   QString(), QString(), QString());
        elem->setProperty(GetParam().property);
        list()->addObject(elem);
    }
    // Reads the column the way the table does, by identifier and row through the pane's data
    // source methods, so the values come in display order.
    QStringList column(int index) const
    {
        QStringList values;
        DataTableView& table = *pane->itemsView();
        const QString id = table.columnIdentifier(index);
        for (int row = 0; row < pane->numberOfRowsInTableView(table); ++row)
            values << pane->objectValueForTableColumn(table, id, row).toString();
        return values;
    }
    // Gives -1 for a name that is not listed, which QStringList::at() does not accept; ask only
    // for names that SetUp added.
    int rowOf(const QString& first) const { return int(column(0).indexOf(first)); }

    QTemporaryDir dir;
    std::unique_ptr<MFDevice> device;
    std::unique_ptr<FilesMirror> mirror;
    std::unique_ptr<OrganizerArchive> archive;
    PagesTestOrganizer organizer;
    OrganizerTableView* pane = nullptr;
    int beeps = 0;
    static inline int s_serial = 0;
    static inline int s_uri = 0;
};

TEST_P(OrganizerPagesTest, ListsCopiesAndDeletesWithUndo)
{
    // Sorted before the comparison, so the test does not depend on the order in which the pane
    // shows its rows.
    QStringList firsts = column(0);
    firsts.sort();
    EXPECT_EQ(firsts, (QStringList{QStringLiteral("Alpha"), QStringLiteral("Beta"), QStringLiteral("Gamma")}));
    EXPECT_EQ(column(1).at(rowOf(QStringLiteral("Beta"))), QStringLiteral("https://beta.example/path"));
    EXPECT_EQ(column(1).at(rowOf(QStringLiteral("Gamma"))), QString());
    EXPECT_EQ(organizer.footer, QLatin1String(GetParam().footer));

    pane->itemsView()->selectRowIndexes({rowOf(QStringLiteral("Alpha")), rowOf(QStringLiteral("Beta"))}, false);
    pane->copyItems(*pane->itemsView());
    const QMimeData* copied = QApplication::clipboard()->mimeData();
    ASSERT_TRUE(copied);
    EXPECT_TRUE(copied->text().contains(QStringLiteral("Alpha")));
    EXPECT_TRUE(copied->text().contains(QStringLiteral("https://beta.example/path")));
    // Only the bookmarks pane must also offer links: one for Alpha and one for Beta, hence two.
    if (GetParam().property == OrganizerBookmarksView::kBookmarksProperty) {
        EXPECT_EQ(copied->urls().size(), 2);
    }

    // Delete marks the two deleted; undo brings them back.
    pane->deleteKeyPressed(*pane->itemsView());
    // Deleted elements stay in the list with a mark, so they are counted there: two of the three.
    int deleted = 0;
    for (const auto& elem : list()->allElems())
        deleted += elem->isDeleted() ? 1 : 0;
    EXPECT_EQ(deleted, 2);
    // A single undo has to clear both marks, so the deletion of several rows must form one undo
    // step.
    pane->itemsView()->undoManager()->undo();
    deleted = 0;
    for (const auto& elem : list()->allElems())
        deleted += elem->isDeleted() ? 1 : 0;
    EXPECT_EQ(deleted, 0);
    EXPECT_EQ(beeps, 0);

    // Nothing selected: a copy puts nothing on the clipboard.
    QApplication::clipboard()->clear();
    pane->itemsView()->deselectAllRows();
    pane->copyItems(*pane->itemsView());
    EXPECT_TRUE(QApplication::clipboard()->text().isEmpty());
    platform::gui::saveGrab(pane, QStringLiteral("organizer-page-") + QLatin1String(GetParam().name));
}

// The last argument names the runs "bookmarks" and "notes". GoogleTest requires such names to be
// unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Pages, OrganizerPagesTest,
    ::testing::Values(PagesTestKind{"bookmarks", OrganizerBookmarksView::kBookmarksProperty, "title", "url",
                                    "3 bookmarks", [] { return new OrganizerBookmarksView; }},
                      PagesTestKind{"notes", OrganizerNotesView::kNotesProperty, "subject", "content", "3 notes",
                                    [] { return new OrganizerNotesView; }}),
    [](const ::testing::TestParamInfo<PagesTestKind>& info) { return std::string(info.param.name); });

} // namespace
