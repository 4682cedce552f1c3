#pragma once

#include "platform/Clock.h"

#include <QListWidget>
#include <QObject>

class ContactStore;

// The people of the address book with picture, name and numbers, to drag
// into a compose window's recipients. One shared panel; it fades in when
// opened and fades out when closed.
class OrganizerAddressBookPanel : public QObject {
    Q_OBJECT
public:
    static constexpr double kFadeInterval = 0.04;
    static constexpr double kFadeInStep = 0.1;
    static constexpr double kFadeOutStep = 0.2;

    ~OrganizerAddressBookPanel() override;

    static bool openOrganizerAddressBookPanel(const ContactStore* store);
    static bool isOrganizerAddressBookPanelOpen();
    static OrganizerAddressBookPanel* shared();
    static void releaseShared();

    void doOpen();
    void startClosing();
    QWidget* panel() const { return panel_; }
    QListWidget* peopleList() const { return list_; }
    bool isFadingIn() const { return fadeInTimer_.isActive(); }
    // The drag data of the list's rows: the people's unique ids.
    static QMimeData* mimeDataForPeople(const QStringList& uids);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit OrganizerAddressBookPanel(const ContactStore* store);
    void reload();
    void fadeIn();
    void fadeOut();

    const ContactStore* store_ = nullptr;
    QWidget* panel_ = nullptr;
    QListWidget* list_ = nullptr;
    platform::Timer fadeInTimer_;
    platform::Timer fadeOutTimer_;
};
