#pragma once

#include <QByteArray>
#include <QString>

// Folders and files kept from other local users: the program's own folders
// (paths::isPrivatePath), a private temporary folder for what is handed to
// other programs (drags), and the folder of the program's local socket.
namespace platform {

// Who may read a file or folder the program makes.
enum class FileAccess {
    // Private (files 0600, folders 0700) inside the program's own folders
    // (paths::isPrivatePath); elsewhere a new file follows the umask and a
    // replaced one keeps its mode.
    ByPlace,
    // Private wherever it is: the program's own file in a folder it shares.
    Private,
};

// Creates folder and its missing parents. Where the folder is private (by
// access or place) the folders made are 0700, and so is a program folder
// (paths::programDirectories) on the way that is the user's own but open to
// others. False (with *error) when the folder is not there afterwards.
bool makeFolder(const QString& folder, FileAccess access = FileAccess::ByPlace, QString* error = nullptr);

// Opens path with flags (O_CREAT added), making it 0600 when it is new and
// taking group and other access away from an existing file of the user's
// own. Returns the descriptor (close-on-exec), or -1 with errno set.
int openPrivately(const QByteArray& path, int flags);

// Takes group and other access away from an existing file of the user's own
// (a symbolic link is left alone); nothing when path is missing.
void tightenIfPresent(const QString& path);

// Gives each program folder (paths::programDirectories) that exists and is
// the user's own mode 0700.
void tightenProgramDirectories();

// True when path is a folder (not a symbolic link) owned by the user that
// nobody else may enter, read or write (no group or other bits).
bool isOwnPrivateFolder(const QString& path);

// This run's private temporary folder: made on first use in the system's
// temporary folder under an unpredictable name, mode 0700, and removed when
// the program ends (made anew when it went meanwhile). Empty when it cannot
// be made.
QString privateTemporaryDirectory();

// The folder relative (plain names joined by '/': no "", "." or "..") inside
// privateTemporaryDirectory(), made 0700 where missing. Empty when relative
// is not such a path or the folder cannot be made.
QString privateTemporaryFolder(const QString& relative);

// Where the program's local socket lives: $XDG_RUNTIME_DIR when it is an own
// private folder (isOwnPrivateFolder), else <temporary folder>/marvesto-lg-<uid>,
// made 0700 and used only when it then is an own private folder. Empty when
// neither is.
QString runtimeDirectory();

} // namespace platform
