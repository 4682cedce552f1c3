// The organizer's trash button: the badge counts what reached the trash
// since the user last looked, opening the trash clears it and asks the shell
// to open the window, and organizer drags over it draw the veil.
#include "TrashTestSupport.h"

#include "organizer/OrganizerHost.h"
#include "organizer/contacts/OrganizerContactsViewTransfer.h"
#include "organizer/container/OrganizerView.h"
#include "organizer/container/TrashImageButton.h"
#include "platform/gui/TestArtifacts.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QMimeData>

namespace {

class TrashButtonHost : public OrganizerHost {
public:
    int emptyTrashPeriod() override { return 61; }
    std::optional<QVariantMap> currentPhoneEntry() override { return std::nullopt; }
    std::optional<QList<TrashedItem*>> restoreToCurrentPhone(const QList<TrashedItem*>&) override
    {
        return std::nullopt;
    }
    void openOrganizerTrash() override { ++opened; }
    int opened = 0;
};

class TrashImageButtonTest : public trashtest::TrashTest {
protected:
    void SetUp() override
    {
        TrashTest::SetUp();
        OrganizerHost::setShared(&host);
        TrashImageButton::setSeenCount(-1);
        store = std::make_unique<TrashManager>(fileName);
        // The button as the organizer center holds it (which enables it).
        organizer = std::make_unique<OrganizerView>();
        button = organizer->trashButton();
        button->setStore(store.get());
        ASSERT_TRUE(button->isEnabled());
        // The first word of the store: what it holds now counts as seen.
        store->notifyEverybody();
    }
    void TearDown() override
    {
        organizer.reset();
        store.reset();
        OrganizerHost::setShared(nullptr);
        TrashImageButton::setSeenCount(-1);
        TrashTest::TearDown();
    }
    void trashContacts(int count)
    {
        // Each a person of its own: the trash keeps one version once.
        for (int i = 0; i < count; ++i)
            store->putItemToTrash(trashtest::contact(QStringLiteral("Gone%1").arg(trashed++), QStringLiteral("Ann")),
                                  trashtest::testPhone(), false);
    }
    int trashed = 0;

    TrashButtonHost host;
    std::unique_ptr<TrashManager> store;
    std::unique_ptr<OrganizerView> organizer;
    TrashImageButton* button = nullptr;
};

TEST_F(TrashImageButtonTest, NewEntriesShowABadgeThatOpeningTheTrashClears)
{
    trashContacts(2);
    TrashImageButton::setSeenCount(-1);
    store->notifyEverybody();
    EXPECT_EQ(TrashImageButton::seenCount(), 2) << "what was there at the first look counts as seen";
    EXPECT_TRUE(button->badgeText().isEmpty());

    trashContacts(5);
    EXPECT_EQ(button->badgeText(), QStringLiteral("5"));
    const QRectF badge = button->badgeRect();
    EXPECT_DOUBLE_EQ(badge.width(), 26.0);
    EXPECT_DOUBLE_EQ(badge.height(), 18.0);
    EXPECT_DOUBLE_EQ(badge.right(), 64.0 - 12.0);
    EXPECT_DOUBLE_EQ(badge.bottom(), 48.0 - 6.0);
    const QImage picture = button->grab().toImage();
    const QColor centre = picture.pixelColor(badge.center().toPoint() + QPoint(-8, 0));
    EXPECT_GT(centre.red(), 200) << "the badge is red";
    EXPECT_LT(centre.green(), 120);
    platform::gui::saveGrab(button, QStringLiteral("organizer-trash-badge"));

    // A click opens the trash: seen at once, the window on a later pass.
    button->click();
    EXPECT_TRUE(button->badgeText().isEmpty());
    EXPECT_EQ(TrashImageButton::seenCount(), 7);
    EXPECT_EQ(host.opened, 0);
    QApplication::processEvents();
    EXPECT_EQ(host.opened, 1);

    // An emptied trash starts the count again from nothing.
    store->emptyTrash();
    EXPECT_EQ(TrashImageButton::seenCount(), 0);
    trashContacts(1);
    EXPECT_EQ(button->badgeText(), QStringLiteral("1"));
}

TEST_F(TrashImageButtonTest, AButtonMadeAfterTheStoreWasReadCountsEveryLaterEntry)
{
    // The store was read, and said so, before this window's button listened.
    trashContacts(1);
    TrashImageButton::setSeenCount(-1);
    store->readFromDisk();
    OrganizerView later;
    later.trashButton()->setStore(store.get());
    later.trashButton()->awakeFromNib();
    EXPECT_EQ(TrashImageButton::seenCount(), store->count());

    trashContacts(3);
    EXPECT_EQ(later.trashButton()->badgeText(), QStringLiteral("3")) << "each of the three deleted since";
}

TEST_F(TrashImageButtonTest, BadgeWidthGrowsWithTheDigitsUpToTheWidest)
{
    const struct {
        int number;
        qreal width;
    } cases[] = {{1, 26.0},    {9, 26.0},     {10, 29.12},   {99, 29.12},    {100, 31.98},
                 {999, 31.98}, {1000, 34.84}, {9999, 34.84}, {10000, 34.84}, {2000000, 34.84}};
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(TrashImageButton::badgeWidth(c.number), c.width) << c.number;
}

TEST_F(TrashImageButtonTest, OrganizerDragsAreTakenAsDeleteAndDrawTheVeil)
{
    const QImage plain = button->grab().toImage();
    auto* organizer = new QMimeData;
    organizer->setData(contactsviewtransfer::kOrganizerMime, "Events");
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction | Qt::MoveAction, organizer, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(button, &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_EQ(enter.dropAction(), Qt::MoveAction);
    EXPECT_TRUE(button->inDropAction());
    EXPECT_NE(button->grab().toImage(), plain) << "the veil is drawn";

    QDropEvent drop(QPointF(10, 10), Qt::CopyAction | Qt::MoveAction, organizer, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(button, &drop);
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_EQ(drop.dropAction(), Qt::MoveAction);
    EXPECT_FALSE(button->inDropAction());

    // Files from elsewhere, or a source that only copies, are not taken.
    auto* files = new QMimeData;
    files->setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/x.ics"))});
    QDragEnterEvent foreign(QPoint(10, 10), Qt::CopyAction | Qt::MoveAction, files, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(button, &foreign);
    EXPECT_FALSE(foreign.isAccepted());
    QDragEnterEvent copyOnly(QPoint(10, 10), Qt::CopyAction, organizer, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(button, &copyOnly);
    EXPECT_FALSE(copyOnly.isAccepted());
    EXPECT_FALSE(button->inDropAction());
    delete files;
    delete organizer;
}

} // namespace
