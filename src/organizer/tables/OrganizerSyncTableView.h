#pragma once

#include "organizer/tables/OrganizerTableView.h"
#include "platform/NotificationCenter.h"
#include "widgets/NSScaledImageButton.h"
#include "widgets/ScaledImageButtonValidation.h"

#include <QPointer>

class QMenu;
class QMimeData;

#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

// The pane of items that an update job reads from the phone (contacts,
// events): the update and refresh buttons, their images while the desktop
// sync is on, their validation, and the phone's capacity for the property.
// Subclasses implement update and reloadFromDevice and place the buttons.
class OrganizerSyncTableView : public OrganizerTableView, public NSValidatedScaledImageButton {
    Q_OBJECT

public:
    static inline const QString kUpdateAction = QStringLiteral("update");
    static inline const QString kReloadAction = QStringLiteral("reloadFromDevice");
    static inline const QString kSyncImage = QStringLiteral("SyncManager");
    static inline const QString kUpdateImage = QStringLiteral("UpdateWithPhone");

    explicit OrganizerSyncTableView(QWidget* parent = nullptr);
    ~OrganizerSyncTableView() override;

    // The buttons are made here (action "update" and "reloadFromDevice",
    // aimed at the pane); the subclass lays them out.
    NSScaledImageButton* updateButton() const { return updateButton_; }
    NSScaledImageButton* refreshButton() const { return refreshButton_; }

    using OrganizerTableView::setup;
    void setup(DeviceWindowController* controller, MFDevice* device, OrganizerViewProtocol* organizer) override;
    void activate() override;
    // Refresh hidden and the update button's image switched while the
    // container's desktop sync is on for the property.
    void updateButtons();
    bool oldSyncState() const { return oldSyncState_; }
    bool validateScaledImageButton(NSScaledImageButton& button) override;

    using QWidget::update;
    // The buttons' actions; nothing here.
    Q_INVOKABLE virtual void reloadFromDevice(NSScaledImageButton* sender) { (void)sender; }
    Q_INVOKABLE virtual void update(NSScaledImageButton* sender) { (void)sender; }

    // The entry shown on the card.
    QString curUUID() const { return curUUID_; }
    void setCurUUID(const QString& uuid) { curUUID_ = uuid; }
    // An item of the list changed ("UUID" in the user info; "ALL" for the
    // whole list): the list is read again with the shown entry kept on the
    // card, or the card follows the changed entry, or it is emptied when its
    // entry has gone.
    void notifyItemChanged(const platform::Notification& notification);

    // The File and Edit menus' commands, which the item table's context menu
    // and the pane's keys (the platform's standard keys) run too: import and
    // export are the pane's (importItems and exportItems, each with its file
    // panel), copy, delete and select all the item table's, paste the one
    // installPaneShortcuts was given. Nothing changes a history phone's list.
    bool validatePaneCommand(panecommands::Command command) const override;
    void performPaneCommand(panecommands::Command command) override;
    // The item table's context menu with the commands, validated now; the
    // caller owns it.
    QMenu* makeContextMenu();
    static inline const QList<panecommands::Command> kPaneCommands = {
        panecommands::Command::Import, panecommands::Command::Export, panecommands::Command::Copy,
        panecommands::Command::Paste,  panecommands::Command::Delete, panecommands::Command::SelectAll};
    virtual void importItems() { }
    virtual void exportItems() { }
    // Whether data holds what the pane's paste takes: by default one of the
    // item table's paste types.
    virtual bool canPaste(const QMimeData& data) const;

    // The end of a drag out, and a delete: the pane's own drag is over (a
    // delete also empties the card).
    void dragFinished() override;
    void deleteItemsFromIndexSet(const QList<int>& rows) override;

protected:
    // The pane's own reload: selection cleared, table and footer read again.
    void reloadItemsAndBottomLine();
    // The footer count with the text of key, while the pane is the shown one.
    void updateBottomLineWhenActive(const QString& key);
    // The mirror's temporary sub-folder folderName; empty without a mirror.
    QString dropLocation(const QString& folderName) const;
    // A drag of rows as one file: writeFile writes it into the folder it is
    // given (the drop location, else folderName in the system's temporary
    // folder) and answers its path. The drag carries the file's URL and
    // kind under markType; a beep and none when no file was written.
    QMimeData* mimeDataForDragFile(const QString& folderName,
                                   const std::function<QString(const QString& folder)>& writeFile,
                                   const QString& markType, const QString& kind);
    // A drop into a list of the desktop sync engine that the device takes
    // no changes of property from.
    bool refusesStoreDrop(int property) const;
    // The pane's keys: Ctrl+F to the search field, Escape clears the search
    // and goes to the list, Ctrl+U updates the phone, and the keys of the
    // Edit commands (paste runs paste); the item table gets the context menu.
    void installPaneShortcuts(const std::function<void()>& paste);

    // How a pane imports files: how it splits a file's bytes into entries
    // and counts the entries they begin (both run on a worker thread: plain
    // functions of the bytes), and the string-table keys of its undo name
    // and messages.
    struct EntryImport {
        std::function<std::optional<QStringList>(const QByteArray& bytes)> split;
        std::function<int(const QByteArray& bytes)> begun;
        QString undoKey;
        QString noEntriesKey;
        QString addedKey;
        QString brokenKey;
        // The list trickles to the sync engine after an import that added.
        bool trickle = false;
    };
    // Imports the entries of the files into the phone's list, undoably, and
    // tells what was added, how many broken entries were skipped
    // (entriesSkipped), what was left out of entries (a photo the phone
    // cannot be sent) and which files were too large to read. Files without
    // valid content beep and are named.
    // The files are opened on return (a caller may remove them then). Files
    // of up to kImportReadAtOnceBytes in all are read at once; larger ones
    // are read, and their entries read into item forms, on a worker thread.
    // The entries then go in kImportSliceEntries at a time, one slice per
    // pass of the run loop, so a long import leaves the window responsive.
    // An import asked for while one runs follows it. The import is one undo
    // step: an undo while its slices still go in stops it and takes out what
    // it brought (no redo of a half import). importFinished is emitted when
    // the import ends.
    void importEntryFiles(const QStringList& paths, const EntryImport& import);

public:
    static constexpr int kImportSliceEntries = 40;
    static constexpr qint64 kImportReadAtOnceBytes = 64 * 1024;
    // An import is being read or its slices are still going in.
    bool isImporting() const { return importRun_ != nullptr; }
    // While an import into the same list runs, in this pane or another (the
    // main window and the phone window show one phone's list), the count is
    // not the list's yet: the import's message tells of the capacity.
    bool holdsCapacityWarning() const override;
    // The rest of a running import (its reading waited for), and the
    // imports queued after it, go into the list now, in one go each (the
    // window closes or the archive is saved next); their messages are
    // logged, not shown.
    void finishPendingWork() override;
    // A pane that goes away from the screen takes in its import first.
    void deactivate() override;

protected:
    // Copies the selected rows, in order, as the data mimeFor makes of them;
    // a beep when it makes none.
    void copySelectedRows(const std::function<QMimeData*(const QList<int>& rows)>& mimeFor);
    // An export's file name: the text of fromPhoneKey with the phone's name,
    // else of genericKey, made safe, with its extension (fallback when
    // nothing of the name is left).
    QString exportFileName(const QString& genericKey, const QString& fromPhoneKey, const QString& extension,
                           const QString& fallback) const;

Q_SIGNALS:
    // An import counted entries its files did not give (broken entries
    // skipped), with the number and the file names.
    void entriesSkipped(int count, const QStringList& files);
    // An import's last slice is in and its message shown, or an undo
    // stopped it.
    void importFinished();

protected:

    QString curUUID_;
    // A drag of the pane's own rows is under way.
    bool draggingOut_ = false;

private:
    QPointer<NSScaledImageButton> updateButton_;
    QPointer<NSScaledImageButton> refreshButton_;
    bool oldSyncState_ = false;
    std::function<void()> paste_;

    struct ImportRun;
    std::unique_ptr<ImportRun> importRun_;
    std::vector<std::unique_ptr<ImportRun>> queuedImports_;
    // finishPendingWork runs: each import's rest goes in as one slice.
    bool importAtOnce_ = false;
    quint64 lastImportId_ = 0;
    void beginImport(std::unique_ptr<ImportRun> run);
    void importRead(quint64 id);
    void startImport();
    void importNextSlice();
    void finishImport();
    // An undo of the import id while it runs: it stops; true when it did.
    bool stopImport(quint64 id);
    void startQueuedImport();
};
