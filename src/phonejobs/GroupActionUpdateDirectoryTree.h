#pragma once

#include "phonejobs/FolderGroupFailures.h"
#include "phonejobs/GroupActionFTPServices.h"

// Lists a phone folder and then, breadth first, every folder below it. A
// folder that could not be listed is left out (with what is below it); the
// group lists the rest and ends with the first failed listing's code.
class GroupActionUpdateDirectoryTree : public GroupActionFTPServices {
public:
    GroupActionUpdateDirectoryTree(const QString& path, bool force, std::shared_ptr<QVActionNotify> notify,
                                   QVariant userInfo);
    static std::shared_ptr<GroupActionUpdateDirectoryTree> updateDirectory(const QString& path, bool force,
                                                                           std::shared_ptr<QVActionNotify> notify,
                                                                           QVariant userInfo = {});
    void doForceUpdatesOfUpToDateDirectories() { _forceUpdatesOfUpToDateDirectories = true; }
    void addUpdateSubdirectoryActionsForPath(const QString& path);
    void endAction(QVAction& action, int err) override;
    void endAction(int code) override;
    QString generateErrorString(int code) const override;
    QString description() const override;
    void didPostToActionPipe() override;
    // The failed listings: the folders not listed and the first failure.
    const FolderGroupFailures& failures() const { return _failures; }

private:
    FolderGroupFailures _failures;
    QString _directoryToUpdate;
    bool _forceUpdatesOfUpToDateDirectories = false;
};
