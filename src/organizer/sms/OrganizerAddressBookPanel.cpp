/*
 * Lists the people of a contact store in a shared tool window whose rows can be dragged out as
 * unique ids. The constructor builds the window once and fills it through reload, which runs again
 * whenever the store reports changed contacts. Opening and closing only fade the window in and out
 * and show or hide it, so the list lives on between openings. Close events are caught by the event
 * filter and turned into startClosing, whose timer hides the window at the end of the fade.
 */
#include "organizer/sms/OrganizerAddressBookPanel.h"
#include "organizer/sms/PanelFade.h"

#include "organizer/contacts/ContactStore.h"
#include "organizer/sms/AddrTokenField.h"
#include "organizer/sms/AdressToken.h"
#include "organizer/sms/SMSMailboxKeys.h"
#include "platform/Localization.h"
#include "platform/gui/Images.h"
#include "widgets/WindowCloseKeys.h"

#include <QCloseEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMimeData>
#include <QVBoxLayout>

namespace {

OrganizerAddressBookPanel* gShared = nullptr;
// The item data slot that reload fills with a person's unique id and the drag reads back.
constexpr int kUidRole = Qt::UserRole + 1;

// Replaces the list's own drag format with the ids of the dragged people, so that a receiver can
// look the persons up instead of parsing row texts.
class PeopleList : public QListWidget {
public:
    using QListWidget::QListWidget;

protected:
    QMimeData* mimeData(const QList<QListWidgetItem*>& items) const override
    {
        QStringList uids;
        for (const QListWidgetItem* item : items)
            uids.append(item->data(kUidRole).toString());
        return OrganizerAddressBookPanel::mimeDataForPeople(uids);
    }
    QStringList mimeTypes() const override { return {kPeopleUIDsMimeType}; }
};

} // namespace

OrganizerAddressBookPanel::OrganizerAddressBookPanel(const ContactStore* store)
    : store_(store)
    , fadeInTimer_([this] { fadeIn(); })
    , fadeOutTimer_([this] { fadeOut(); })
{
    // Without a parent nothing else deletes this window; the destructor does.
    panel_ = new QWidget(nullptr, Qt::Tool);
    panel_->setObjectName(QStringLiteral("OrganizerAddressBookPanel"));
    panel_->setWindowTitle(platform::localizedString(QStringLiteral("SMS_Adresses_Lbl")));
    panel_->resize(280, 420);
    panel_->installEventFilter(this);
    // Ctrl+W and Escape close it as its close box does: it fades out.
    windowclosekeys::install(panel_);
    auto* layout = new QVBoxLayout(panel_);
    list_ = new PeopleList(panel_);
    list_->setObjectName(QStringLiteral("peopleList"));
    list_->setIconSize(QSize(32, 32));
    list_->setDragEnabled(true);
    list_->setDragDropMode(QAbstractItemView::DragOnly);
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    layout->addWidget(list_);
    if (store_)
        connect(store_, &ContactStore::contactsChanged, this, &OrganizerAddressBookPanel::reload);
    // Fills the list at once if the store has been read already; otherwise contactsChanged brings
    // the rows later.
    reload();
}

OrganizerAddressBookPanel::~OrganizerAddressBookPanel()
{
    // Cleared here, so that shared() gives null after any deletion and a later open creates a new
    // panel.
    if (gShared == this)
        gShared = nullptr;
    delete panel_;
}

OrganizerAddressBookPanel* OrganizerAddressBookPanel::shared()
{
    return gShared;
}

void OrganizerAddressBookPanel::releaseShared()
{
    delete gShared;
}

// The store counts only for the call that creates the panel; later calls reopen the existing one
// with the store it already has.
bool OrganizerAddressBookPanel::openOrganizerAddressBookPanel(const ContactStore* store)
{
    if (!gShared)
        gShared = new OrganizerAddressBookPanel(store);
    gShared->doOpen();
    return isOrganizerAddressBookPanelOpen();
}

bool OrganizerAddressBookPanel::isOrganizerAddressBookPanelOpen()
{
    return gShared && gShared->panel_->isVisible();
}

// Writes the ids as a compact JSON array, for example ["a1","b2"], or [] for no ids. The new
// object belongs to the caller, here the list's drag.
QMimeData* OrganizerAddressBookPanel::mimeDataForPeople(const QStringList& uids)
{
    auto* data = new QMimeData;
    QJsonArray array;
    for (const QString& uid : uids)
        array.append(uid);
    data->setData(kPeopleUIDsMimeType, QJsonDocument(array).toJson(QJsonDocument::Compact));
    return data;
}

void OrganizerAddressBookPanel::reload()
{
    // Clearing deletes the old items and their selection, and comes before the check below, so the
    // list is empty while there is no store or no finished read.
    list_->clear();
    // The people come with the first read (and its contactsChanged); asking
    // for them before would wait for it.
    if (!store_ || store_->firstReadPending())
        return;
    for (const ContactPersonPtr& person : store_->people()) {
        // The first line is the name, followed by one line for each number that is not empty:
        // "Home: 123" with a label, "123" without.
        QStringList lines{AdressToken::getNameOfPerson(person.get())};
        for (const ContactLabelledValue& phone : person->phones)
            if (!phone.value.isEmpty())
                lines.append(phone.label.isEmpty() ? phone.value : phone.label + QStringLiteral(": ") + phone.value);
        // Given the list as parent, the item adds itself and is owned by the list.
        auto* item = new QListWidgetItem(lines.join(QLatin1Char('\n')), list_);
        item->setData(kUidRole, person->uid);
        QImage image = AdressToken::getImageOfPerson(person.get());
        // A person without a picture gets the empty picture; if that cannot be loaded either, the
        // row has no icon.
        if (image.isNull())
            image = platform::gui::image(QStringLiteral("program"), smsmailbox::kImageEmptyPicture);
        if (!image.isNull())
            item->setIcon(QIcon(QPixmap::fromImage(image)));
    }
}

void OrganizerAddressBookPanel::doOpen()
{
    // Visible and not fading out means open or on its way there, so nothing restarts. A panel
    // caught fading out begins again from transparent.
    if (panel_->isVisible() && !fadeOutTimer_.isActive())
        return;
    fadeOutTimer_.stop();
    panel_->setWindowOpacity(0.0);
    panel_->show();
    panel_->raise();
    fadeInTimer_.start(kFadeInterval, true);
}

void OrganizerAddressBookPanel::fadeIn()
{
    if (smspanels::stepPanelOpacity(*panel_, kFadeInStep))
        fadeInTimer_.stop();
}

void OrganizerAddressBookPanel::startClosing()
{
    // The two fades must not run together, as each steps the same opacity.
    fadeInTimer_.stop();
    // A second close during the fade-out leaves the running timer alone.
    if (!fadeOutTimer_.isActive())
        fadeOutTimer_.start(kFadeInterval, true);
}

void OrganizerAddressBookPanel::fadeOut()
{
    if (smspanels::stepPanelOpacity(*panel_, -kFadeOutStep)) {
        fadeOutTimer_.stop();
        panel_->hide();
    }
}

bool OrganizerAddressBookPanel::eventFilter(QObject* watched, QEvent* event)
{
    // Returning true keeps the event from the window, which would otherwise hide at once; ignoring
    // it tells the sender that the close was not carried out.
    if (watched == panel_ && event->type() == QEvent::Close) {
        // Closing fades the panel out instead.
        event->ignore();
        startClosing();
        return true;
    }
    return QObject::eventFilter(watched, event);
}
