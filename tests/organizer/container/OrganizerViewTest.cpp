// The organizer center: its page rows follow what the phone offers, the last
// page is remembered per phone, pages that refuse to be left keep the list,
// the direct-update question is asked once per view, and the SMS and sync
// pages come through their makers.
#include "CalendarTestSupport.h"
#include "TestEnvironment.h"
#include "VirtualTime.h"

#include "device/MFDeviceInfo.h"
#include "device/QVSyncDeviceDescription.h"
#include "devicewindow/DeviceWindowController.h"
#include "devicewindow/DeviceWindowMakers.h"
#include "organizer/container/OrganizerPageMakers.h"
#include "organizer/container/OrganizerView.h"
#include "organizer/container/TrashImageButton.h"
#include "organizer/events/OrganizerEventsView.h"
#include "phone/DZDataManager.h"
#include "phone/FilesMirror.h"
#include "phone/MFDevice.h"
#include "platform/Clock.h"
#include "phone/OrganizerArchive.h"
#include "platform/Localization.h"
#include "platform/gui/Animation.h"
#include "platform/gui/TestArtifacts.h"
#include "syncmodel/QVSyncElemList.h"
#include "widgets/SelectToolViewList.h"
#include "widgets/SlaveDrawInfo.h"

#include <QAction>
#include <QCheckBox>
#include <QDialog>
#include <QFrame>
#include <QLabel>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

namespace {

// The mailbox page as the container sees it: it notes what it is asked.
class OrganizerViewTestSMSPage : public ToolView, public OrganizerSMSPage, public SlaveDrawInfo {
public:
    using ToolView::ToolView;
    // The calls are kept in the order they came, so a test can check both how many there were and
    // what each one carried.
    void jumpToSMSEntry(const QVariant& message) override { jumps << message; }
    void smsHandleSMS(const QVariantMap& info) override { written << info; }
    void activate() override { ++activations; }
    void drawSlaveWithFrame(QPainter&, const QRect&, QWidget*, const QVariant&) override { }
    QVariantList jumps;
    QList<QVariantMap> written;
    int activations = 0;
};

// Says yes to property 1 and no to every other. A test that asks for both 1 and 0 can therefore
// tell a passed-on answer from a fixed one.
class OrganizerViewTestSyncPage : public ToolView, public OrganizerSyncPage {
public:
    using ToolView::ToolView;
    bool isSyncEnabledForProperty(int property) const override { return property == 1; }
};

// An events page that may refuse to be left.
class OrganizerViewTestStickyEvents : public OrganizerEventsView {
public:
    using OrganizerEventsView::OrganizerEventsView;
    // The flag is read at each call, so a test can turn the refusal on and off while the page
    // stays open.
    bool canDeactivate() override { return !sticky; }
    bool sticky = false;
};

// The tests fill this by position, as in {sync, smsProtocol, connType, lastPage}. A new field
// belongs at the end, or the existing braces would set the wrong ones.
struct OrganizerViewTestPhone {
    QVariantMap sync;         // description fields
    bool smsProtocol = false; // the model names an SMS protocol
    const char* connType = MFDevice::kUSBSerial;
    // Null and empty differ here. A null string leaves the setting out altogether, while an empty
    // one is stored as an empty page name, which one of the last-page cases relies on.
    QString lastPage = {}; // stored "Organizer.LastOrganizerView"
};

// The kinds missing from this map get no row, so a phone made with it offers neither Bookmarks nor
// Notes.
const QVariantMap kOrganizerViewContactsCalendar{{"SyncML.syncContacts", 1}, {"SyncML.syncCalendar", 1}};
const QVariantMap kOrganizerViewAll{
    {"SyncML.syncContacts", 1}, {"SyncML.syncCalendar", 1}, {"SyncML.syncNotes", 1}, {"SyncML.syncBookmarks", 1}};

// Builds a phone with its mirror and archive, then a view on top of it. The view and the archive
// depend on the device, so everything is taken down in the opposite order, both in TearDown and
// before a second phone is made.
class OrganizerViewTest : public calendartest::CalendarTest {
protected:
    void SetUp() override
    {
        CalendarTest::SetUp();
        platform::gui::setBeepHandler([this] { ++beeps; });
        // The makers are shared by the whole process. Clearing them first and then installing the
        // table pages gives each test the same start: four table kinds at most, and no SMS or sync
        // page until installServicePages is called.
        organizerpages::makers() = {};
        OrganizerView::installTablePageMakers();
        TrashImageButton::setSeenCount(0);
    }
    void TearDown() override
    {
        // The view goes first because it was set up with a bare pointer to the device. Tests that
        // delete it themselves leave a null or a fresh view here, and deleting null does nothing.
        delete view;
        view = nullptr;
        archive.reset();
        mirror.reset();
        device.reset();
        // The makers and the beep handler may hold lambdas that captured this fixture, so both are
        // emptied before it is gone.
        organizerpages::makers() = {};
        platform::gui::setBeepHandler({});
        CalendarTest::TearDown();
    }
    // Call this before the view is set up, since whether these makers exist decides whether the
    // SMS and SyncManager rows appear.
    void installServicePages()
    {
        organizerpages::makers().sms = [this](QWidget* parent, DeviceWindowController* controller, MFDevice& phone,
                                              OrganizerViewProtocol&) -> ToolView* {
            // Notes the page made last and does not own it. A test that waits for a new page sets
            // the pointer to null first, so an old one can't be taken for it.
            smsPage = new OrganizerViewTestSMSPage(parent);
            smsPage->setup(controller, &phone);
            return smsPage;
        };
        organizerpages::makers().syncManager = [](QWidget* parent, DeviceWindowController* controller, MFDevice& phone,
                                                  OrganizerViewProtocol&) -> ToolView* {
            auto* page = new OrganizerViewTestSyncPage(parent);
            page->setup(controller, &phone);
            return page;
        };
    }
    // An ASSERT in here returns from this function alone, so callers check HasFatalFailure before
    // they use the device.
    void makePhone(const OrganizerViewTestPhone& phone)
    {
        // A test may make several phones in a loop. The old archive and mirror were made from the
        // old device, so they go before it. The caller has to delete its view earlier still.
        archive.reset();
        mirror.reset();
        device.reset();
        MFDevice::Makers makers;
        // Gives the phone a real DZDataManager, which the progress test later casts to and sets by
        // hand, with a default set of file job makers.
        makers.dataManager = [](MFDevice& d) { return std::make_unique<DZDataManager>(d, DZFileJobMakers()); };
        auto description = QVSyncDeviceDescription::syncDeviceFromProtocol(QStringLiteral("UNKNOWN"));
        QVariantMap fields = phone.sync;
        // A serial protocol is the default, so that a phone has organizer services unless the test
        // names another class, as the notice test does with "None".
        if (!fields.contains(QStringLiteral("SyncML.ProtocolClass")))
            fields.insert(QStringLiteral("SyncML.ProtocolClass"), QStringLiteral("ATSerial"));
        description->setDeviceFieldLengths(fields);
        QVariantMap row{{"Dorvanti.Model", "KU990"},
                        {"Dorvanti.Manufacturer", "LG"},
                        {"Dorvanti.DeviceProtocol", "lg"},
                        {"Dorvanti.SyncMLProtocol", description->protocol()}};
        // Left out rather than set to an empty value, so that the model names no SMS protocol at
        // all.
        if (phone.smsProtocol)
            row.insert(QStringLiteral("Dorvanti.SMSProtocol"), QStringLiteral("lg"));
        // The counter goes up once per phone and is used again for the mirror's file name. The
        // first phone gets serial "35-91" and the file phone-1.dzmir, the second "35-92" and
        // phone-2.dzmir, so neither settings nor mirrors are shared between cases.
        QVariantMap settings{{"Common.SerialNo", QStringLiteral("35-9%1").arg(++s_serial)},
                             {"Common.DeviceName", "Anna's KU990"}};
        // Tests for null and not for empty: the case with "" must reach the view as a stored but
        // empty name.
        if (!phone.lastPage.isNull())
            settings.insert(OrganizerView::kLastOrganizerViewKey, phone.lastPage);
        auto dict = std::make_shared<QVariantMap>(settings);
        device = std::make_unique<MFDevice>(QString::fromLatin1(phone.connType), dict, row, description, makers);
        mirror = FilesMirror::mirrorWithDevice(*device, dir.path() + QStringLiteral("/phone-%1.dzmir").arg(s_serial));
        ASSERT_TRUE(mirror);
        archive = OrganizerArchive::archiveWithDevice(*device);
        ASSERT_TRUE(archive);
        // Makes sure that each of the four kinds has a storage, leaving those that are already
        // there alone. addEvent uses the one for type 1 without checking it.
        for (int type : {0, 1, 2, 3})
            if (!archive->storage(type))
                archive->createEmptyStorage(type);
    }
    // Opens the view the way the program would: setup, show, activate, then a short run of virtual
    // time in which the pages left for later turns are built. Tests that need to look at the
    // moment before that run build the view themselves.
    void openView(const OrganizerViewTestPhone& phone)
    {
        makePhone(phone);
        ASSERT_FALSE(HasFatalFailure());
        view = new OrganizerView;
        view->resize(900, 560);
        // Stands in for running a sheet modally, which would wait for a user. It reads sheetAnswer
        // at the time of the call, so a test can still change the answer after the view is open.
        view->setSheetRunner([this](QDialog& sheet) {
            sheets << sheet.objectName();
            // Not every sheet need have a check box, so a missing one is passed over.
            if (checkDontAsk)
                if (auto* box = sheet.findChild<QCheckBox*>())
                    box->setChecked(true);
            return sheetAnswer;
        });
        view->setup(nullptr, device.get());
        view->show();
        view->activate();
        // The messages page follows on a later turn of the event loop.
        testing_support::runFor(0.01);
    }
    // Reads the phone's settings and not the view, which shows that a page switch was really
    // written down.
    QString storedLastPage() const
    {
        return device->devInfo()->objectForKey(OrganizerView::kLastOrganizerViewKey).toString();
    }
    // Puts the event straight into the archive under the given uri, which later serves as its
    // selection key. An open page has to be told to update before it can be relied on to show it.
    void addEvent(const QString& summary, const QString& uri)
    {
        archive->storage(1)->addVXDataItem(
            uri,
            vcal(QStringLiteral("SUMMARY:%1\r\nDTSTART:20300409T100000Z\r\nDTEND:20300409T110000Z\r\n").arg(summary)),
            QString());
    }

    // Members are destroyed in reverse order, so the directory outlasts the mirror whose file lies
    // in it, and the device outlasts the mirror and the archive.
    QTemporaryDir dir;
    std::unique_ptr<MFDevice> device;
    std::unique_ptr<FilesMirror> mirror;
    std::unique_ptr<OrganizerArchive> archive;
    // A bare pointer, because several tests delete the view and make another on the same phone.
    // Set it to null after a delete, or TearDown would delete it twice.
    OrganizerView* view = nullptr;
    OrganizerViewTestSMSPage* smsPage = nullptr;
    QStringList sheets;
    // For the direct-update question 1 means go ahead and 0 means refuse; the conflict sheet hands
    // the number back as it is.
    int sheetAnswer = 1;
    bool checkDontAsk = false;
    int beeps = 0;
    // Static, so the numbers go on rising from one test to the next within a run.
    static inline int s_serial = 0;
};

TEST_F(OrganizerViewTest, RowsFollowWhatThePhoneOffers)
{
    // A row needs both the phone's offer and a maker for its page. The second and fourth phones
    // name an SMS protocol but get no SMS row, because no service pages are installed. The history
    // phone differs from the first in its connection type alone and loses just SyncManager.
    const struct {
        const char* name;
        OrganizerViewTestPhone phone;
        bool servicePages;
        QStringList rows;
    } cases[] = {
        {"contacts, calendar, SMS",
         {kOrganizerViewContactsCalendar, true},
         true,
         {"Contacts", "Events", "SMS", "SyncManager"}},
        {"every kind, no SMS page", {kOrganizerViewAll, true}, false, {"Contacts", "Events", "Bookmarks", "Notes"}},
        {"history phone",
         {kOrganizerViewContactsCalendar, true, MFDevice::kHistory},
         true,
         {"Contacts", "Events", "SMS"}},
        {"pages not built in", {kOrganizerViewContactsCalendar, true}, false, {"Contacts", "Events"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The case before may have installed the service pages, so the registry is set back to the
        // table pages each time.
        organizerpages::makers() = {};
        OrganizerView::installTablePageMakers();
        if (c.servicePages)
            installServicePages();
        openView(c.phone);
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_EQ(view->rowIdentifiers(), c.rows);
        EXPECT_EQ(view->syncTypeSwitchList()->rowCount(), c.rows.size());
        EXPECT_FALSE(view->notAvailablePage()->isVisibleTo(view));
        EXPECT_EQ(view->currentIdentifier(), QStringLiteral("Contacts")) << "no last page: the first row";
        // The service pages are built after activation, on later turns. The page can be checked
        // here because openView has already run those turns.
        EXPECT_EQ(view->page(QStringLiteral("SMS")) != nullptr, c.rows.contains(QStringLiteral("SMS")));
        EXPECT_EQ(view->page(QStringLiteral("SyncManager")) != nullptr, c.rows.contains(QStringLiteral("SyncManager")));
        // Has to happen inside the loop: the next openView replaces the device this view points
        // to.
        delete view;
        view = nullptr;
    }
}

TEST_F(OrganizerViewTest, OpensOnTheLastPageWhenThePhoneOffersIt)
{
    // A stored page is used if its row exists, otherwise the first row is. In the last case no
    // service pages are installed, so SyncManager has no row, and with contacts set to 0 the first
    // row is Events and not Contacts.
    const struct {
        const char* last;
        QVariantMap sync;
        const char* opens;
    } cases[] = {
        {"Bookmarks", kOrganizerViewContactsCalendar, "Contacts"},
        {"Events", kOrganizerViewContactsCalendar, "Events"},
        {"Bookmarks", kOrganizerViewAll, "Bookmarks"},
        {"Notes", kOrganizerViewAll, "Notes"},
        {"Nonsense", kOrganizerViewAll, "Contacts"},
        {"", kOrganizerViewAll, "Contacts"},
        {"SyncManager", QVariantMap{{"SyncML.syncContacts", 0}, {"SyncML.syncCalendar", 1}}, "Events"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.last);
        openView({c.sync, true, MFDevice::kUSBSerial, QString::fromLatin1(c.last)});
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_EQ(view->currentIdentifier(), QLatin1String(c.opens));
        // The list and the shown page are separate states, so both are compared with the expected
        // name.
        EXPECT_EQ(view->syncTypeSwitchList()->getSelectedIdentify(), QLatin1String(c.opens));
        ASSERT_TRUE(view->currentPage());
        EXPECT_TRUE(view->currentPage()->isVisibleTo(view));
        EXPECT_TRUE(view->isActiveView(view->currentPage()));
        delete view;
        view = nullptr;
    }
}

TEST_F(OrganizerViewTest, UsbPhoneWithoutOrganizerServicesShowsTheNotice)
{
    // No SMS protocol and no serial sync: nothing the organizer could show.
    openView({QVariantMap{{"SyncML.ProtocolClass", "None"}}, false});
    ASSERT_FALSE(HasFatalFailure());
    // Checks the premise first: if this phone did have services, the expectations below would fail
    // for a misleading reason.
    ASSERT_FALSE(device->canDoAnyOrganizerServices());
    EXPECT_TRUE(view->rowIdentifiers().isEmpty());
    EXPECT_EQ(view->syncTypeSwitchList()->rowCount(), 0);
    EXPECT_TRUE(view->notAvailablePage()->isVisibleTo(view));
    EXPECT_EQ(view->notAvailableMessage()->text(),
              QStringLiteral("This phone offers its organizer only over Bluetooth."));
    EXPECT_EQ(view->currentPage(), nullptr);
    // The state string starts with the page name and a tab. With no current page the name is
    // empty, so the tab comes first.
    EXPECT_TRUE(view->stateInfo().startsWith(QStringLiteral("\t")));
}

TEST_F(OrganizerViewTest, SwitchingStoresThePageAndARefusingPageKeepsTheList)
{
    // Replaces the events maker that SetUp installed. It has to be in place before openView, which
    // builds the pages.
    organizerpages::makers().events = [](QWidget* parent) -> OrganizerTableView* {
        return new OrganizerViewTestStickyEvents(parent);
    };
    openView({kOrganizerViewAll, true});
    ASSERT_FALSE(HasFatalFailure());
    // Choosing a row in code and acting on it are two steps here: the first moves the list's
    // selection, the second makes the view follow it.
    view->syncTypeSwitchList()->selectIdentify(QStringLiteral("Events"));
    view->switchSyncType();
    EXPECT_EQ(view->currentIdentifier(), QStringLiteral("Events"));
    EXPECT_EQ(storedLastPage(), QStringLiteral("Events"));
    // A dynamic_cast, because the test class has no Q_OBJECT and qobject_cast could not tell it
    // from its base class.
    auto* events = dynamic_cast<OrganizerViewTestStickyEvents*>(view->currentPage());
    ASSERT_TRUE(events);
    EXPECT_FALSE(view->page(QStringLiteral("Contacts"))->isVisibleTo(view));

    // From here on the list is moved to Notes while the Events page refuses. The view must stay on
    // Events, move the list back to it and leave the stored name as it was.
    events->sticky = true;
    view->syncTypeSwitchList()->selectIdentify(QStringLiteral("Notes"));
    view->switchSyncType();
    EXPECT_EQ(view->currentIdentifier(), QStringLiteral("Events"));
    EXPECT_EQ(view->syncTypeSwitchList()->getSelectedIdentify(), QStringLiteral("Events"));
    EXPECT_EQ(storedLastPage(), QStringLiteral("Events"));
    // The page's refusal also holds for the organizer as a whole, so the view can't be left
    // either.
    EXPECT_FALSE(view->canDeactivate());

    events->sticky = false;
    // Ctrl+Alt+4 picks the fourth row.
    QAction* fourth = nullptr;
    // The rows are Contacts, Events, Bookmarks and Notes, so the fourth is Notes. The shortcut
    // needs no selection beforehand, unlike switchSyncType.
    for (QAction* action : view->actions())
        if (action->shortcut() == QKeySequence(QKeyCombination(Qt::ControlModifier | Qt::AltModifier, Qt::Key_4)))
            fourth = action;
    ASSERT_TRUE(fourth);
    fourth->trigger();
    EXPECT_EQ(view->currentIdentifier(), QStringLiteral("Notes"));
    EXPECT_EQ(storedLastPage(), QStringLiteral("Notes"));
    EXPECT_TRUE(view->canDeactivate());
}

TEST_F(OrganizerViewTest, DirectUpdateQuestionIsAskedOncePerViewUntilSwitchedOff)
{
    openView({kOrganizerViewContactsCalendar, true});
    ASSERT_FALSE(HasFatalFailure());
    // Without the warning setting nothing is asked.
    EXPECT_TRUE(view->canSyncThisProperty(0));
    EXPECT_TRUE(sheets.isEmpty());

    // The setting belongs to the phone and outlasts the view, whereas the answer to the question
    // is kept by the view. That is why a new view is made on the same device for each step below.
    device->devInfo()->setObject(true, OrganizerView::kSyncWarnIfActiveKey);
    delete view;
    view = nullptr;
    view = new OrganizerView;
    view->setSheetRunner([this](QDialog& sheet) {
        sheets << sheet.objectName();
        if (checkDontAsk)
            sheet.findChild<QCheckBox*>()->setChecked(true);
        return sheetAnswer;
    });
    view->setup(nullptr, device.get());
    // The first call shows the sheet and gets 1. The second, for another property, takes over that
    // answer without a sheet or a beep, so both counts stay at one.
    EXPECT_TRUE(view->canSyncThisProperty(0));
    EXPECT_TRUE(view->canSyncThisProperty(1));
    EXPECT_EQ(sheets, QStringList{QStringLiteral("askSyncSheet")}) << "once per view";
    EXPECT_EQ(beeps, 1);

    // A new view asks again; refused with "don't ask again" on.
    delete view;
    view = new OrganizerView;
    view->setSheetRunner([this](QDialog& sheet) {
        sheets << sheet.objectName();
        // The box is ticked although the answer is a refusal: the warning is switched off all the
        // same, which the check of the stored setting confirms.
        sheet.findChild<QCheckBox*>()->setChecked(true);
        return 0;
    });
    view->setup(nullptr, device.get());
    EXPECT_FALSE(view->canSyncThisProperty(0));
    EXPECT_FALSE(view->canSyncThisProperty(0)) << "the refusal stays for this view";
    // One sheet from the view before and one from this one; the second refusal came from the kept
    // answer.
    EXPECT_EQ(sheets.size(), 2);
    EXPECT_FALSE(device->devInfo()->objectForKey(OrganizerView::kSyncWarnIfActiveKey).toBool());

    delete view;
    view = new OrganizerView;
    // This runner would refuse if it were called. A yes from canSyncThisProperty together with an
    // unchanged count therefore proves that no sheet was shown.
    view->setSheetRunner([this](QDialog& sheet) { return sheets << sheet.objectName(), 0; });
    view->setup(nullptr, device.get());
    EXPECT_TRUE(view->canSyncThisProperty(0));
    EXPECT_EQ(sheets.size(), 2) << "never asked again";
}

TEST_F(OrganizerViewTest, SyncConflictSheetAnswersWithTheButtonsTag)
{
    openView({kOrganizerViewContactsCalendar, true});
    ASSERT_FALSE(HasFatalFailure());
    // Takes effect although the view is already open, since the runner looks the value up when the
    // sheet is run.
    sheetAnswer = 2;
    EXPECT_EQ(view->doRunSyncConflict(), 2);
    EXPECT_EQ(sheets, QStringList{QStringLiteral("syncConflictInactiveSheet")});

    // The sheet's own buttons end it with their tags.
    view->setSheetRunner({});
    // The sheet is fetched but not run, so the buttons can be clicked one by one and the result
    // read after each.
    QDialog* sheet = view->conflictSheet(true);
    for (const auto& [name, tag] :
         {std::pair{"SwitchSyncOff", 1}, std::pair{"UseLastOrganizerState", 2}, std::pair{"Ignore", 0}}) {
        auto* button = sheet->findChild<QAbstractButton*>(QLatin1String(name));
        ASSERT_TRUE(button) << name;
        // Clears what the last button left. Without it Ignore, whose tag is 0, could pass on a
        // dialog's initial result of 0 without having done anything.
        sheet->setResult(-1);
        button->click();
        EXPECT_EQ(sheet->result(), tag) << name;
    }
}

TEST_F(OrganizerViewTest, UpdateInfoIsALayerOfTheWindowLeftOfThePoint)
{
    openView({kOrganizerViewContactsCalendar, true});
    ASSERT_FALSE(HasFatalFailure());
    view->displayUpdateInfo(QPoint(300, 120), QStringLiteral("Update to see the phone's changes"));
    QFrame* panel = view->updateInfoPanel();
    EXPECT_TRUE(panel->isVisible());
    // The panel must be a child inside the organizer's window, not a window of its own, so its
    // position is compared in the parent's coordinates.
    EXPECT_FALSE(panel->isWindow());
    EXPECT_EQ(panel->window(), view->window());
    EXPECT_EQ(view->updateInfoText()->text(), QStringLiteral("Update to see the phone's changes"));
    // Works out the offset from the text's own width, cut down to a whole number, because that
    // width depends on the font. If it came to 40, the panel would stand at 260, 120.
    const int shift = int(view->updateInfoText()->sizeHint().width() / OrganizerView::kUpdateInfoShift);
    // With an offset of 0 the position check below could not show that the panel moves left at
    // all.
    EXPECT_GT(shift, 0);
    EXPECT_EQ(panel->pos(), QPoint(300 - shift, 120));
    platform::gui::saveGrab(view, QStringLiteral("organizer-update-info"));
    view->hideUpdateInfo();
    EXPECT_FALSE(panel->isVisible());
    // Shown once more so that deactivate has something to hide.
    view->displayUpdateInfo(QPoint(200, 80), QStringLiteral("x"));
    view->deactivate();
    EXPECT_FALSE(panel->isVisible()) << "leaving the organizer hides it";
}

TEST_F(OrganizerViewTest, ProgressMarksRunWhileAKindIsRead)
{
    openView({kOrganizerViewContactsCalendar, true});
    ASSERT_FALSE(HasFatalFailure());
    auto* manager = dynamic_cast<DZDataManager*>(device->dataManager());
    ASSERT_TRUE(manager);
    EXPECT_FALSE(view->inProgress());
    // The first argument is the status and the second the kind. Status 2 for kind 1 starts the
    // marks at the next reload, and 0 further down ends them.
    manager->setStatusForOrganizerType(2, 1);
    view->reloadData();
    EXPECT_TRUE(view->inProgress());
    // A second of virtual time takes the view past its own delayed reload, which must not stop the
    // marks while the kind is still being read.
    testing_support::runFor(1.0);
    EXPECT_TRUE(view->inProgress());
    manager->setStatusForOrganizerType(0, 1);
    // The reload 0.56 s after activation, or any later one, stops it.
    view->reloadData();
    EXPECT_FALSE(view->inProgress());
}

TEST_F(OrganizerViewTest, StateStringsAndHistoryKeepThePageAndItsSelection)
{
    openView({kOrganizerViewContactsCalendar, true, MFDevice::kUSBSerial, QStringLiteral("Events")});
    ASSERT_FALSE(HasFatalFailure());
    addEvent(QStringLiteral("Dentist"), QStringLiteral("11"));
    addEvent(QStringLiteral("Barber"), QStringLiteral("12"));
    auto* events = qobject_cast<OrganizerEventsView*>(view->currentPage());
    ASSERT_TRUE(events);
    // The two events went into the archive behind the page's back, so it reads them in before one
    // is selected.
    events->updateContent();
    events->setSelectionURIsArray({QStringLiteral("12")});
    // The fields are the page name and the selected uri, each followed by a tab; nothing follows
    // the last one here.
    EXPECT_EQ(view->stateInfo(), QStringLiteral("Events\t12\t"));

    view->historyDateChanged(0);
    EXPECT_EQ(view->window()->windowTitle(), QStringLiteral("Anna's KU990 - Organizer"));
    EXPECT_EQ(events->getSelectionURIsArray(), QStringList{QStringLiteral("12")});

    view->processStateInfo(QStringLiteral("Contacts\t\t"));
    EXPECT_EQ(view->currentIdentifier(), QStringLiteral("Contacts"));
    // Going back to Events by a state string replaces the selection: 12 was selected before, now
    // 11 alone is.
    view->processStateInfo(QStringLiteral("Events\t11\t"));
    EXPECT_EQ(view->currentIdentifier(), QStringLiteral("Events"));
    EXPECT_EQ(events->getSelectionURIsArray(), QStringList{QStringLiteral("11")});
    // This phone has no Bookmarks row, so the string is ignored and the current page stays.
    view->processStateInfo(QStringLiteral("Bookmarks\t\t"));
    EXPECT_EQ(view->currentIdentifier(), QStringLiteral("Events")) << "a page the phone does not offer";
    platform::gui::saveGrab(view, QStringLiteral("organizer-events-page"));
}

TEST_F(OrganizerViewTest, MessagesAndSyncSettingsGoToTheirPages)
{
    installServicePages();
    openView({kOrganizerViewContactsCalendar, true});
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(smsPage);
    EXPECT_EQ(view->window()->windowTitle(), QStringLiteral("Anna's KU990 - Organizer"));

    // The count a table page wrote does not stay under the mailbox.
    view->setFooterText(QStringLiteral("3 contacts"));
    // One call has to do it all: choose the row, show the page, empty the footer, activate the
    // page and hand the message over.
    view->jumpToSMSEntry(QStringLiteral("message-7"));
    EXPECT_TRUE(view->footer()->text().isEmpty());
    EXPECT_EQ(view->currentIdentifier(), QStringLiteral("SMS"));
    EXPECT_EQ(view->syncTypeSwitchList()->getSelectedIdentify(), QStringLiteral("SMS"));
    EXPECT_EQ(smsPage->jumps, QVariantList{QStringLiteral("message-7")});
    EXPECT_TRUE(smsPage->isVisibleTo(view));
    // The page was built during openView without being activated, so the single count comes from
    // the jump.
    EXPECT_EQ(smsPage->activations, 1);
    EXPECT_FALSE(view->page(QStringLiteral("Contacts"))->isVisibleTo(view));

    view->smsHandleSMS({{QStringLiteral("Number"), QStringLiteral("+4930111")}});
    ASSERT_EQ(smsPage->written.size(), 1);
    // These answers are the sync page's own, yes for 1 and no for 0, although that page is not the
    // one shown.
    EXPECT_TRUE(view->isSyncEnabledForProperty(1));
    EXPECT_FALSE(view->isSyncEnabledForProperty(0));

    view->switchToSynViewForRemote();
    EXPECT_EQ(view->currentIdentifier(), QStringLiteral("SyncManager"));
    EXPECT_EQ(view->syncTypeSwitchList()->getSelectedIdentify(), QStringLiteral("SyncManager"));
    EXPECT_EQ(view->stateInfo(), QStringLiteral("SyncManager\t\t"));
}

// Activating the organizer leaves the sync settings and the messages page
// (neither shown yet) to later turns of the event loop, one each: the sync
// settings' answer comes without its page meanwhile, a message that needs
// the mailbox builds it at once, and a view gone before then builds nothing.
TEST_F(OrganizerViewTest, TheServicePagesAreBuiltOnTurnsOfTheirOwnAfterActivation)
{
    installServicePages();
    // Shared with the maker, which holds its own reference, so the counter stays valid for as long
    // as the maker does.
    const auto answers = std::make_shared<int>(0);
    int& answersWithoutPage = *answers;
    // Gives the same answers as the test's sync page on purpose. The result alone can't show who
    // answered, so the counter does.
    organizerpages::makers().syncEnabledForProperty = [answers](MFDevice&, int property) {
        ++*answers;
        return property == 1;
    };
    const struct {
        const char* name;
        bool messageFirst;
        bool viewGoes;
    } cases[] = {{"left alone", false, false}, {"a message first", true, false}, {"the view goes", false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Not openView, whose short run would already have built both pages before the first
        // check.
        makePhone({kOrganizerViewContactsCalendar, true});
        ASSERT_FALSE(HasFatalFailure());
        // Drops the page of the case before, so that a null further down really means nothing was
        // built.
        smsPage = nullptr;
        view = new OrganizerView;
        view->resize(900, 560);
        view->setup(nullptr, device.get());
        view->show();
        view->activate();
        EXPECT_EQ(view->currentIdentifier(), QStringLiteral("Contacts"));
        EXPECT_EQ(view->page(QStringLiteral("SyncManager")), nullptr) << "the sync settings wait for a turn";
        // Activation may have asked already, so counting starts here.
        answersWithoutPage = 0;
        EXPECT_TRUE(view->isSyncEnabledForProperty(1));
        EXPECT_EQ(answersWithoutPage, 1) << "answered as the page would, without building it";
        if (c.messageFirst) {
            view->smsHandleSMS({{QStringLiteral("Number"), QStringLiteral("+4930111")}});
            ASSERT_TRUE(smsPage);
            EXPECT_EQ(smsPage->written.size(), 1);
        }
        // Null unless the message came first. It is compared after each turn to show when the
        // mailbox is built and that it is built once.
        OrganizerViewTestSMSPage* built = smsPage;
        if (c.viewGoes) {
            delete view;
            view = nullptr;
        }
        // Gives the loop a single turn. It builds the sync settings but not yet the messages; the
        // short run below brings those.
        platform::Clock::instance().fireDueTimers();
        if (c.viewGoes) {
            EXPECT_EQ(smsPage, nullptr) << "nothing built for a view that is gone";
            // The view is already deleted and null, so the checks and the delete below must be
            // skipped.
            continue;
        }
        EXPECT_NE(view->page(QStringLiteral("SyncManager")), nullptr);
        EXPECT_EQ(smsPage, built) << "the messages on the turn after";
        testing_support::runFor(0.01);
        ASSERT_TRUE(smsPage);
        EXPECT_EQ(view->page(QStringLiteral("SMS")), smsPage);
        if (built)
            EXPECT_EQ(smsPage, built) << "built once";
        EXPECT_FALSE(smsPage->isVisibleTo(view)) << "built, not shown";
        EXPECT_EQ(smsPage->activations, 0);
        answersWithoutPage = 0;
        EXPECT_FALSE(view->isSyncEnabledForProperty(0));
        EXPECT_EQ(answersWithoutPage, 0) << "the built page answers";
        delete view;
        view = nullptr;
    }
    organizerpages::makers().syncEnabledForProperty = nullptr;
}

TEST_F(OrganizerViewTest, ThePhoneWindowMakesThisCenterForItsOrganizer)
{
    installServicePages();
    openView({kOrganizerViewContactsCalendar, true});
    ASSERT_FALSE(HasFatalFailure());
    devicewindowmakers::makers() = {};
    // Fills the device window's makers, which were just emptied, so the two checked below can come
    // from nowhere else.
    OrganizerView::install();
    // The program's pages replace the test's; this test follows its own.
    installServicePages();
    ASSERT_TRUE(devicewindowmakers::makers().organizerCenter);
    DeviceWindowController window;
    // The maker hands back a bare pointer and the test takes it over. It is declared after the
    // window, so it would also be destroyed first if an ASSERT left the test early.
    std::unique_ptr<ToolView> center(devicewindowmakers::makers().organizerCenter(window, *device));
    auto* organizer = qobject_cast<OrganizerView*>(center.get());
    ASSERT_TRUE(organizer);
    // openView has already built a mailbox for the fixture's view; the one looked for now belongs
    // to the new center.
    smsPage = nullptr;
    // The center is set up but never activated, so no later turn is due to build the mailbox; the
    // jump itself has to.
    organizer->setup(nullptr, device.get());
    ASSERT_TRUE(devicewindowmakers::makers().jumpToSMSEntry);
    devicewindowmakers::makers().jumpToSMSEntry(organizer, QStringLiteral("message-3"));
    EXPECT_EQ(organizer->currentIdentifier(), QStringLiteral("SMS"));
    ASSERT_TRUE(smsPage);
    EXPECT_EQ(smsPage->jumps, QVariantList{QStringLiteral("message-3")});
    // Destroyed by hand while the device and the makers are still there; TearDown would release
    // the device only afterwards.
    center.reset();
    devicewindowmakers::makers() = {};
}

} // namespace
