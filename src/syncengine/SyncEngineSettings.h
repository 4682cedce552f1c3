#pragma once

#include <QString>
#include <QVariantMap>

// The sync hub's settings, a property list beside its store: the guard
// against mass changes ("AirbagDisabled", "AirbagThreshold"), which holds a
// session back when it would change more than the threshold's share of the
// records. Each start switches the guard off; the user switches it on in a
// phone's sync settings for the rest of the run.
namespace platform::syncengine {

inline constexpr const char* kSettingsFileName = "SyncEngineSettings.plist";
inline constexpr const char* kAirbagDisabled = "AirbagDisabled";
inline constexpr const char* kAirbagThreshold = "AirbagThreshold";
inline constexpr int kDefaultAirbagThreshold = 5;

QString settingsPath();
// The settings; an unreadable or missing file answers an empty dictionary.
QVariantMap readSettings();
bool writeSettings(const QVariantMap& settings);

// At start: sets "AirbagDisabled" to "YES" and the threshold when it is
// absent, leaving every other setting as it was; a file that cannot be read is
// left alone. Answers whether the file was written (on the main thread while
// the program's writer runs: handed to it, which logs a failed write).
bool ensureMassChangeGuardDefaults();

// Whether the guard holds sessions back: on unless the file holds
// "AirbagDisabled" with another value than "NO" (a file that cannot be read
// counts as on).
bool isMassChangeGuardOn();
// The share in percent above which the guard holds a session back: the
// file's "AirbagThreshold" when it is a number from 0 to 100, else 5.
int massChangeThreshold();
// Switches the guard. Off writes "AirbagDisabled" "YES" (a missing file is
// made); on removes "AirbagDisabled" from an existing file (a missing one
// stays missing). Both add the threshold when absent. A file that is there
// but cannot be read is left alone: nothing is written and false answered.
bool setMassChangeGuard(bool on);

} // namespace platform::syncengine
