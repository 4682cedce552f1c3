#pragma once

#include "phonejobs/FolderGroupFailures.h"
#include "phonejobs/GroupActionFTPServices.h"

#include <QHash>

class DZDirectoryEntry;

// Copies a desktop folder onto the phone: every folder first (in walk
// order), then the files. Hidden items are left out; links are not followed.
// Every sub-job runs whatever single ones fail; the group then ends with the
// first failure's code and its error text names what was left out.
class GroupActionCopyFolderToMobile : public GroupActionFTPServices {
public:
    GroupActionCopyFolderToMobile(const QString& macFolder, const QString& phoneFolder,
                                  std::shared_ptr<QVActionNotify> notify, QVariant userInfo);
    static std::shared_ptr<GroupActionCopyFolderToMobile> actionWithSource(const QString& macFolder,
                                                                          const QString& phoneFolder,
                                                                          std::shared_ptr<QVActionNotify> notify,
                                                                          QVariant userInfo = {});
    QString description() const override;
    QString displayString() const override;
    std::shared_ptr<DZDirectoryEntry> getEntry(const QString& phonePath) const;
    std::shared_ptr<QVAction> actionToCreateDirectoryAtPath(const QString& phonePath);
    std::shared_ptr<QVAction> actionToCopyFileFrom(const QString& macFile, const QString& phonePath);
    QString mobileForMacPath(const QString& macPath) const;
    void addCopyActions();
    int startAction() override;
    void endAction(int code) override;
    void endAction(QVAction& action, int err) override;
    QString generateErrorString(int code) const override;

private:
    // The path below the source's parent ("Up/Day/a.jpg") that names a
    // desktop item to the user.
    QString shownName(const QString& macPath) const;
    void addGroupActionFor(const std::shared_ptr<QVAction>& job, const QString& macPath);

    FolderGroupFailures _failures;
    // What each sub-job makes or copies, for naming it when it fails.
    QHash<const QVAction*, QString> _copied;
    QString _sourceMacPath;
    QString _destinationMobilePath;
};
