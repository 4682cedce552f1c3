#pragma once

#include <QString>

#include <functional>

class TarnexController;

// What the program road's driver (ProgramRoadDriver.cc) shares with its steps
// kept apart by concern (ProgramRoadFolderSteps.cc: the desktop folder's).
namespace road {

// Virtual seconds of one pass of a wait.
inline constexpr double kPassSeconds = 0.1;

// A line told to the test ("road: ...").
void say(const QString& line);
// Turns the event loop, the program's time moving on, until the condition
// holds; false after the bound in real seconds.
bool waitFor(const std::function<bool()>& condition, int seconds);
// Tells what did not come and ends the program with status 2.
[[noreturn]] void giveUp(const QString& what, TarnexController& tarnex);
// The main window's message.
QString messageOf(const TarnexController& tarnex);

// The desktop folder's steps (see the driver's list of steps).
void answerEmptied(TarnexController& tarnex, bool keep);
void removeFiles(TarnexController& tarnex);
void removeByShellLoop(TarnexController& tarnex);
void renumber(TarnexController& tarnex);
// answer: 0 Keep Them, 1 the button that lets the phone take them, 2 Not Now.
void answerDesktopHeld(TarnexController& tarnex, int answer);

} // namespace road
