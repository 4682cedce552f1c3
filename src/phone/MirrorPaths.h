#pragma once

#include <QString>

// Checks of paths that come from a phone or a stored mirror file before
// they become local paths.
namespace mirrorpaths {

// No NUL and no "." or ".." component.
bool isSafePhonePath(const QString& path);
// As isSafePhonePath(); empty or beginning with "/".
bool isSafeRelative(const QString& path);

// A phone's name as the mirror keeps it: without ':'.
QString mirrorName(const QString& name);

// How a phone path's names are written below a local folder.
enum class Names {
    AsGiven,   // unchanged (a folder the user chose)
    Mirror,    // as mirrorName() makes them (the files mirror)
};

// The local path below folder that a phone path (or one name) stands for:
// each name is rewritten as names says and only then checked. Empty (with
// a log line) when a name is or becomes ".", "..", or empty (a name of
// only ':'), holds a NUL, or the result is not below folder. The path's
// own empty names ("//", a leading or trailing "/") stay as they are.
QString localPathBelow(const QString& folder, const QString& phonePath, Names names);

} // namespace mirrorpaths
