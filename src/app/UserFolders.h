#pragma once

#include <QString>

// The user's own folders as the desktop names them (XDG user directories):
// the variable in the environment, else $XDG_CONFIG_HOME/user-dirs.dirs,
// else the usual name under the home folder.
namespace userfolders {

enum class Folder { Movies, Pictures, Music, Documents, Desktop, Home };

// The folder's path; it need not exist yet.
QString path(Folder folder);

} // namespace userfolders
