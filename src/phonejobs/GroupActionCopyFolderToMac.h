#pragma once

#include "phonejobs/FolderGroupFailures.h"
#include "phonejobs/GroupActionFTPServices.h"

#include <QHash>
#include <QSet>

class DZDirectoryEntry;

// Copies a phone folder into a desktop folder: re-lists it, makes every
// desktop folder, then copies the files one by one. A sub-folder that could
// not be listed is left out and the rest copied; a failed copy ends the
// group and stops the rest. The group ends with the first failure's code,
// and its error text names what was left out.
class GroupActionCopyFolderToMac : public GroupActionFTPServices {
public:
    GroupActionCopyFolderToMac(const QString& source, const QString& destination, bool overwritingAllowed,
                               std::shared_ptr<QVActionNotify> notify, QVariant userInfo);
    static std::shared_ptr<GroupActionCopyFolderToMac> copyMobileDirectory(const QString& source,
                                                                          const QString& destination,
                                                                          bool overwritingAllowed,
                                                                          std::shared_ptr<QVActionNotify> notify,
                                                                          QVariant userInfo = {});
    QString targetPathForPhonePath(const QString& phonePath) const;
    QString destinationDirectoryForFile(const DZDirectoryEntry& entry) const;
    QString destinationDirectoryForDirectory(const DZDirectoryEntry& entry) const;
    void copyFile(const std::shared_ptr<DZDirectoryEntry>& entry);
    void copyDirectory(const std::shared_ptr<DZDirectoryEntry>& entry);
    void addCopyActionsForEntry(const std::shared_ptr<DZDirectoryEntry>& entry);
    static bool isFatalError(int code);
    void endAction(QVAction& action, int err) override;
    void endAction(int code) override;
    QString generateErrorString(int code) const override;
    QString description() const override;
    QString displayString() const override;
    QString displaySubString() const override;
    void didPostToActionPipe() override;

private:
    // The path below the source's parent ("Trip/Day/a.jpg") that names an
    // entry to the user.
    QString shownName(const QString& phonePath) const;
    void addGroupActionFor(const std::shared_ptr<QVAction>& job, const QString& phonePath);

    FolderGroupFailures _failures;
    // Folders the re-listing could not list: they and what is below them stay out.
    QSet<QString> _unlisted;
    // What each copy job copies, for naming it when it fails.
    QHash<const QVAction*, QString> _copied;
    QString _sourceDirectory;
    QString _destinationDirectory;
    bool _overwritingAllowed = false;
};
