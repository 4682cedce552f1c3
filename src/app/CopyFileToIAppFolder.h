#pragma once

#include "app/UserFolders.h"

#include <QSet>
#include <QString>

#include <list>
#include <memory>

class MFDevice;

// Copies files from a phone mounted as USB storage into one of the user's
// folders (videos, pictures, music, documents, desktop, or the home folder),
// each copy on a thread of the USB copy handler. The file keeps its phone
// name made safe for the folder (one word, never a path); an existing file is
// never replaced: the copy takes the first free name "Photo (1).jpg",
// "Photo (2).jpg", ... Every request ends with one "FileDidCopy_Result_Notify"
// (sender: the copier) carrying the source, the destination and the status,
// 0 for success. Main thread only.
class CopyFileToIAppFolder {
public:
    static constexpr const char* kDidCopyNotification = "FileDidCopy_Result_Notify";
    // User-info keys of the notification.
    static constexpr const char* kSourceKey = "Source";
    static constexpr const char* kDestinationKey = "Destination";
    static constexpr const char* kStatusKey = "Status";
    // Errors besides the copy's own: the phone is no storage phone, the file
    // is not on it (or gone), it is no regular file, the folder cannot be made.
    static constexpr int kNotAStoragePhone = -1702;
    static constexpr int kMissingSource = -43;
    static constexpr int kNotAFile = -50;
    static constexpr int kFolderNotMade = -5000;

    CopyFileToIAppFolder();
    ~CopyFileToIAppFolder();
    CopyFileToIAppFolder(const CopyFileToIAppFolder&) = delete;
    CopyFileToIAppFolder& operator=(const CopyFileToIAppFolder&) = delete;

    static CopyFileToIAppFolder& sharedCopyFileToIAppFolder();

    // Starts copying the phone file (a path of the phone's file system, such
    // as "/PHONE/DCIM/Photo.jpg") into the folder, into its sub-folder when
    // one is named (made when missing). Answers 0 when the copy runs; any
    // other answer is the error, also posted at once.
    int copyFile(MFDevice& phone, const QString& phonePath, userfolders::Folder folder,
                 const QString& subFolder = QString());
    // Copies under way.
    int runningCopies() const { return int(_copies.size()); }
    // Stops every copy; a stopped copy posts nothing and leaves no file.
    void stopAll();

private:
    class Copy;
    friend class Copy;

    void copyEnded(Copy* copy, int status);
    void post(const QString& source, const QString& destination, int status);
    int fail(const QString& source, const QString& destination, int status);
    // The first name in folder that neither exists nor is the target of a
    // running copy.
    QString freeName(const QString& folder, const QString& name) const;

    std::list<std::unique_ptr<Copy>> _copies;
    QSet<QString> _targets;
};
