#pragma once

#include "phonejobs/GroupActionFTPServices.h"

#include <QStringList>

#include <functional>

class DZDirectoryEntry;

// The file part of a phone's backup: after its folder wait (at least 20 s
// from its posting and 2 s after the listing of "/" settled) it copies every
// phone file the device wants backed up and the mirror does not hold yet into
// the files mirror. Failed copies do not stop it; their descriptions go to a
// list it shares with its backup container, as do the folders its wait could
// not have listed: with such a folder the phone's file system is not taken as
// a whole (no snapshot of it is written). A group with such a folder or a
// failed copy ends as incomplete; one that copied every file, or found
// nothing left to copy, marks the device's backup complete, unless its
// container does that once every part of the backup is done.
class GroupActionBackupPhone : public GroupActionFTPServices {
public:
    using ErrorList = std::shared_ptr<QStringList>;

    GroupActionBackupPhone(std::shared_ptr<QVActionNotify> notify = nullptr, QVariant userInfo = {});
    ~GroupActionBackupPhone() override;

    const ErrorList& errorDescriptions() const { return _errorDescriptions; }
    void setErrorDescriptions(ErrorList list) { _errorDescriptions = std::move(list); }
    void setCompletesBackup(bool completes) { _completesBackup = completes; }

    void fileSystemBecameValid();
    void backupBecameComplete();
    void addCopyActionForFile(const std::shared_ptr<DZDirectoryEntry>& entry);
    bool shouldBackupFile(DZDirectoryEntry& entry) const;
    unsigned countPreviewOfFiles(const std::shared_ptr<DZDirectoryEntry>& entry) const;
    unsigned previewCount() const override;
    void addCopyActionsForEntry(const std::shared_ptr<DZDirectoryEntry>& entry);

    QString displayString() const override;
    QString description() const override;
    void willPostToActionPipe() override;
    // A member ended.
    void endAction(QVAction& action, int err) override;
    bool wasSuspended() const { return bool(groupPipe()); }
    int startAction() override;
    void endAction(int code) override;
    using GroupActionFTPServices::startAction;

    // Copy jobs this group built (a resumed group builds none again).
    int copiesAdded() const { return _copiesAdded; }

private:
    // Calls visit for each file below entry (entry itself when a file),
    // without listing anything again.
    void forEachFileBelow(const std::shared_ptr<DZDirectoryEntry>& entry,
                          const std::function<void(const std::shared_ptr<DZDirectoryEntry>&)>& visit) const;

    ErrorList _errorDescriptions;
    // The folders the wait could not have listed.
    ErrorList _unlistedFolders = std::make_shared<QStringList>();
    int _copiesAdded = 0;
    bool _completesBackup = true;
    bool _listingComplete = true;
    // A member copy failed (the group ends with its last member's code).
    bool _copyFailed = false;
};
