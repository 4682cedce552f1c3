#pragma once

#include "organizer/contacts/ContactStore.h"
#include "organizer/container/OrganizerPageMakers.h"
#include "organizer/sms/NewSMSNotify.h"
#include "organizer/sms/PostfachNodeEntry.h"
#include "organizer/sms/PostfachOutlineView.h"
#include "organizer/tables/OrganizerTableView.h"
#include "platform/Clock.h"
#include "widgets/BetterSplitViewDelegate.h"
#include "widgets/ScaledImageButtonValidation.h"

#include "kestrova/views/SLTMessageView.h"
#include "widgets/BetterSplitView.h"
#include "widgets/NSScaledImageButton.h"

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QRectF>
#include <QScrollArea>
#include <QVariantList>
#include <QVariantMap>

#include <memory>
#include <vector>

class QVFeedBack;
class QVSmsElem;

// The SMS mailbox of a phone's organizer: the folder tree (the phone's boxes
// under "POSTFACH", the local folders under "LOKAL", trashed local folders
// under the trash), the message list of the chosen folder and the reading
// pane with the other party's name, picture and text. It reads the boxes
// from the phone through the job queue, marks messages read, deletes them on
// the phone (asking first unless switched off), moves and copies them into
// local folders, keeps the local folders and the trash, and keeps the
// compose window's drafts and sent copies (NewSMSNotify).
class OrganizerFullSMSView : public OrganizerTableView,
                             public NewSMSNotify,
                             public OrganizerSMSPage,
                             public NSValidatedScaledImageButton,
                             public BetterSplitViewDelegate,
                             public PostfachOutlineDataSource {
    Q_OBJECT

public:
    static constexpr int kSMSProperty = 4;
    // Folder numbers.
    static constexpr int kInbox = 1;
    static constexpr int kSent = 2;
    static constexpr int kDraft = 3;
    static constexpr int kTrash = 4;
    static constexpr int kLastPhoneFolder = 99;
    // The first pane of the vertical split: at least this wide, at most this
    // share of the split view.
    static constexpr double kMinTreeWidth = 64.0;
    static constexpr double kMaxTreeShare = 0.8;

    using Node = PostfachNodeEntry::Node;
    using Sms = std::shared_ptr<QVSmsElem>;

    // What a badge drew.
    struct Badge {
        QRectF rect;
        QString text;
    };

    explicit OrganizerFullSMSView(QWidget* parent = nullptr);
    ~OrganizerFullSMSView() override;

    // The address book the names and pictures come from (none: numbers only).
    // Until its first read is in the list shows numbers, and the names when
    // the people come.
    void setContactStore(const ContactStore* store);
    const ContactStore* contactStore() const { return contactStore_; }

    // Its widgets.
    PostfachOutlineView* postfachList() const { return postfachList_; }
    SLTMessageView* messageView() const { return messageView_; }
    BetterSplitView* verticalSplit() const { return verticalSplit_; }
    BetterSplitView* horizontalSplit() const { return horizontalSplit_; }
    NSScaledImageButton* refreshButton() const { return refreshButton_; }
    QDialog* newFolderDialog() const { return newFolderDialog_; }
    QLineEdit* folderNewName() const { return folderNewName_; }
    QDialog* removeSMSDialog() const { return removeSMSDialog_; }
    QCheckBox* dontShowAgain() const { return dontShowAgain_; }
    QLabel* warnMessage() const { return warnMessage_; }
    QMessageBox* emptyTrashSheet() const { return emptyTrashSheet_; }
    QMenu* boxContextMenu() const { return boxContextMenu_; }

    // Life.
    void awakeFromNib() override;
    using OrganizerTableView::setup;
    void setup(DeviceWindowController* controller, MFDevice* device, OrganizerViewProtocol* organizer) override;
    void activate() override;
    void deactivate() override;
    void updateContent() override;
    void organizerSyncDone(const platform::Notification& notification) override;
    // The view built again on a later pass of the loop (notices that come
    // together cause one rebuild).
    void scheduleReload();
    bool reloadPending() const { return reloadTimer_.isActive(); }

    // The tree again from the storage, keeping expansion and selection by
    // name; the rows of the chosen folder again.
    void reloadData() override;
    const std::vector<Node>& postfachNodes() const { return postfachNode_; }
    // The chosen folder; null for none.
    PostfachNodeEntry* selectedNode() const;
    void postfachSelectChanged();
    bool didFirstConnect() const { return didFirstConnect_; }
    bool firstCheckPending() const { return firstCheckTimer_.isActive(); }
    void doFirstCheckSMS();

    // The message list.
    const std::vector<Sms>& smsListEntrys() const { return smsListEntrys_; }
    Sms smsAtRow(int row) const;
    // The first selected message; a beep and null when none is.
    Sms firstSelectedSmsOrBeep() const;
    QString displayNameForItem(QVSmsElem& item) const;
    bool isInDeleteList(const QVSmsElem& item) const;
    const std::shared_ptr<QVariantList>& deleteToDoList() const { return deleteToDoList_; }
    int numberOfRowsInTableView(DataTableView& table) override;
    QVariant objectValueForTableColumn(DataTableView& table, const QString& column, int row) override;
    QVariant willDisplayCell(DataTableView& table, const QString& column, int row, int role) override;
    bool shouldSelectRow(DataTableView& table, int row) override;
    void didClickTableColumn(DataTableView& table, const QString& column) override;
    quint32 sortCodeForColumnSelector(const QString& identifier) override;
    // The rows sorted by the column (its sort code), reloaded.
    void setSortDescriptor(const QString& column, bool descending);
    void selectionQVElemTableChanged() override;
    void showContact(int row) override;

    // Actions.
    Q_INVOKABLE void sms_Recieve();
    Q_INVOKABLE void sms_New();
    Q_INVOKABLE void sms_Reply();
    Q_INVOKABLE void sms_Forward();
    Q_INVOKABLE void sms_NewWithDraft();
    Q_INVOKABLE void addNewFolder();
    Q_INVOKABLE void removeFolder() override;
    // The "-" button: the selected messages go as Edit > Delete sends them
    // (asking first when the preferences say so); with no message selected
    // the selected local folder goes to the trash.
    Q_INVOKABLE void removeSelected();
    Q_INVOKABLE void emptyTrash();
    // Whether the action (by name) may run now.
    bool validateAction(const QString& action) const;
    bool validateScaledImageButton(NSScaledImageButton& button) override;
    bool answersRemoveFolder() const override { return validateAction(QStringLiteral("removeFolder")); }

    // The File and Edit menus' commands: a new message, and copy (the
    // messages' text), delete and select all of the message list; its
    // context menu offers them, and their standard keys run them.
    static inline const QList<panecommands::Command> kPaneCommands = {
        panecommands::Command::NewSMS, panecommands::Command::Copy, panecommands::Command::Delete,
        panecommands::Command::SelectAll};
    bool validatePaneCommand(panecommands::Command command) const override;
    void performPaneCommand(panecommands::Command command) override;
    // The message list's context menu, validated now; the caller owns it.
    QMenu* makeContextMenu();

    // The sheets' ends (1 OK, 0 cancel).
    void addNewFolderEnded(int code);
    void removeMsgEnded(int code, const QVariantMap& request);
    void emptyTrashEnded(int code);

    // Delete, move, copy.
    // In the trash the chosen messages go for good, after a question (the
    // sheet emptyTrashSheet() names); elsewhere they move to the trash.
    void deleteKeyPressed(QVElemTableView& table) override;
    bool pressEnterKey(QVElemTableView& table) override;
    void deleteItemsFromIndexSet(const QList<int>& rows) override;
    QList<int> indexSetForDrag() const override;
    void dragFinished() override { dragged_.clear(); }
    bool moveOrCopyMessages(const QVariantList& dragDictionaries, const QString& boxName, bool doCopy);
    void userRemoveMessageOnPhone(const QVariantMap& request);
    void removeMessagesOnPhone(const QVariantMap& request);
    void rmvSMSNotify(const QVFeedBack& entry, const QVariantMap& info);
    bool followsDeleteJobs() const { return !deleteJobs_.empty(); }
    // Folder entries to and from the trash.
    bool trashFolder(const QString& name);
    bool restoreFolder(const QString& name);

    // Drags.
    QMimeData* writeRowsWithIndexes(DataTableView& table, const QList<int>& rows) override;
    // The messages of rows as a drag carries them, without their files (the
    // clipboard's copy); null when no row holds one.
    QMimeData* messagesMimeData(const QList<int>& rows) const;
    // Whether the clipboard holds messages that the chosen folder takes as a
    // copy, as a drag with the copy key would.
    bool canPasteMessages() const;
    QMimeData* writeFolderDrag(const PostfachNodeEntry& node) override;
    Qt::DropAction validateFolderDrop(const QMimeData& data, const PostfachNodeEntry* node, bool fromThisTree,
                                      Qt::KeyboardModifiers modifiers) override;
    bool acceptFolderDrop(const QMimeData& data, const PostfachNodeEntry* node, bool fromThisTree,
                          Qt::KeyboardModifiers modifiers) override;
    // The dragged rows' files written into folder; their names (none when
    // nothing was written or the folder is the desktop's trash).
    QStringList namesOfPromisedFilesDroppedAtDestination(const QString& folder);
    QString fileNameForRow(int row) const;
    QString textForRow(int row) const;

    // The container and the new-SMS panel.
    void jumpToSMSEntry(const QVariant& message) override;
    void smsHandleSMS(const QVariantMap& info) override;

    // NewSMSNotify.
    bool doSaveAsDraft(const QString& draftName, const QVariantList& recivers, const QString& msg,
                       bool specialChars) override;
    bool doSendSMS(const QVariantList& recivers, const QString& msg, bool specialChars) override;
    void smsSendStarted() override;
    void smsSendEnded() override;
    // Messages whose send jobs are queued or running.
    int messagesOnTheirWay() const { return onTheirWay_; }

    // Badges: the folders' rows (up to the draft folder) and the container's
    // SMS row.
    void drawSlaveWithFrame(QPainter& painter, const QRect& frame, QWidget* view, const QVariant& context) override;
    void drawFolderBadge(QPainter& painter, const QRect& rowFrame, const PostfachNodeEntry& node) override;
    static Badge drawInfo(QPainter& painter, const QRectF& frame, double rowHeight, double yFactor, int count);
    // The unread badge in the page list's row: centred on the row, inside its
    // visible end by the badge margin; empty while nothing is unread.
    QRect pageBadgeRect(const QRect& frame) const;
    int slaveWidthForFrame(const QRect& frame, const QVariant& context) const override;
    int unreadCount(const PostfachNodeEntry* node) const;

    // Split views.
    QString betterSplittAutoSaveName(BetterSplitView& view) override;
    std::optional<qreal> constrainMinCoordinate(BetterSplitView& view, qreal proposed, int index) override;
    std::optional<qreal> constrainMaxCoordinate(BetterSplitView& view, qreal proposed, int index) override;

    // Not used by the mailbox: a person's name, and the name for a number by
    // a person whose number holds it without its country prefix.
    static QString getNameOfPerson(const ContactPerson& person);
    QString getNameToNumber(const QString& number) const;

Q_SIGNALS:
    void composeWindowOpened(QWidget* window);

protected:
    void showEvent(QShowEvent* event) override;

private:
    // The footer: the list's count, and what is on its way to the phone.
    void showFooter();
    // The address book's person with the sender's number; none while the
    // book's first read is still under way.
    ContactPersonPtr personForNumber(const QString& number) const;
    void buildInterface();
    void buildSheets();
    // The folder tree as wide as its folders need, the list the rest; done
    // once, when the view shows with its folders (the user's divider stays).
    void fitFolderTree();
    // The least widths of the number, date and on-phone columns: a phone
    // number, a date and the mark show whole (in bold, as unread rows are).
    static int cellWidthFor(const QWidget& table, const QString& text);
    // A message's time in a date column too narrow for the whole: the time
    // of day for today's, else the day.
    static QString shortDateText(const QDateTime& time, const QDate& today);
    static void setUpMessageColumns(QVElemTableView& items);
    // The sender column needs no more than its widest sender shown (up to
    // the width of a long number): what it does not need goes to the text.
    void fitSenderColumnToRows();
    void installCommands();
    Node addToBpxList(const Sms& box, const QVSyncElemList& storage, bool trashed);
    Node trashNode() const;
    Node findNode(const QString& name) const;
    void reloadMessageList();
    void sortRows();
    QVSyncElemList* smsStorage() const;
    bool isConnectedPhone() const;
    void markArchiveChanged();
    void revalidateButtons();
    Sms findByHash(quint64 hash) const;
    Sms boxEntryNamed(const QString& name) const;
    QVariantList selectedDragDictionaries() const;
    bool openCompose(int kind, const QVariantMap& data);
    bool storeCopy(const QVariantMap& record);
    void deleteFromTrash();
    void followDeleteJob(const std::shared_ptr<QVFeedBack>& job);
    void stopFollowingDeleteJobs();

    QPointer<BetterSplitView> verticalSplit_;
    QPointer<BetterSplitView> horizontalSplit_;
    QPointer<PostfachOutlineView> postfachList_;
    QPointer<NSScaledImageButton> refreshButton_;
    QPointer<SLTMessageView> messageView_;
    QPointer<QScrollArea> messageScroll_;
    QPointer<QDialog> newFolderDialog_;
    QPointer<QLineEdit> folderNewName_;
    QPointer<QDialog> removeSMSDialog_;
    QPointer<QCheckBox> dontShowAgain_;
    QPointer<QLabel> warnMessage_;
    QPointer<QMessageBox> emptyTrashSheet_;
    QPointer<QMenu> boxContextMenu_;
    QVariantMap pendingRequest_;

    std::vector<Node> postfachNode_;
    std::vector<Sms> smsListEntrys_;
    QString shownName_;
    bool hasShownFolder_ = false;
    bool folderTreeFitted_ = false;
    bool quietSelection_ = false;
    int onTheirWay_ = 0;
    bool showingContact_ = false;
    std::shared_ptr<QVariantList> deleteToDoList_;
    std::vector<Sms> dragged_;
    std::vector<std::shared_ptr<QVFeedBack>> deleteJobs_;
    const ContactStore* contactStore_ = nullptr;
    QString sortColumn_;
    bool rowsDescending_ = false;
    bool didFirstConnect_ = false;
    bool active_ = false;
    platform::Timer firstCheckTimer_;
    platform::Timer askDeleteTimer_;
    platform::Timer reloadTimer_;
};
