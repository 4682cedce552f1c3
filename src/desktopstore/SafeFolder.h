#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace desktopstore {

// File work inside one folder that never follows a symbolic link below it.
// Each path is relative to the folder; every folder on its way is opened from
// the folder down with O_NOFOLLOW, and files are opened, renamed and removed
// relative to the folder that holds them, so nothing outside the folder is
// written, renamed or removed whatever links it holds (a link named by a path
// is renamed over or removed itself, never what it points to). The folder
// itself may be a link: where it lies is the user's choice.
class SafeFolder {
public:
    explicit SafeFolder(QString root);

    const QString& root() const { return m_root; }

    // Why relative is no path to write or remove here: a name that leaves the
    // folder, or a symbolic link on its way or at its end. Empty when it is
    // one (parts of it may be missing).
    QString refusal(const QString& relative) const;
    // Whether relative names a symbolic link (the folders on its way not
    // followed either).
    bool isLink(const QString& relative) const;
    // Whether relative names a regular file, no link.
    bool isRegularFile(const QString& relative) const;

    // Writes data to relative as a new file (O_EXCL), making the folders on
    // its way. A file under that name (a hard link to a file elsewhere too)
    // is removed first, never written through; a symbolic link there is an
    // error.
    bool writeFile(const QString& relative, const QByteArray& data, QString* error = nullptr) const;
    // At most maxSize bytes of the regular file relative; a link is an error.
    std::optional<QByteArray> readFile(const QString& relative, qint64 maxSize, QString* error = nullptr) const;
    // Renames from to to, making the folders on to's way. With Existing::Keep a
    // file already at to stays and the move fails.
    enum class Existing { Replace, Keep };
    bool moveFile(const QString& from, const QString& to, QString* error = nullptr,
                  Existing existing = Existing::Replace) const;
    // Removes a file (a link itself); true when it is gone or was never there.
    bool removeFile(const QString& relative, QString* error = nullptr) const;
    // Removes an empty folder; false when it holds something or is no folder.
    bool removeEmptyFolder(const QString& relative) const;
    // Removes relative when it is a symbolic link (the link, not what it
    // points to); true when it was one.
    bool removeLink(const QString& relative) const;
    // Removes relative and all it holds, links themselves, none followed;
    // true when it is gone or was never there.
    bool removeTree(const QString& relative, QString* error = nullptr) const;

private:
    QString m_root;
};

} // namespace desktopstore
