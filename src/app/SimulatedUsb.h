#pragma once

#include <QString>

// A simulated phone for the real program: when MARVESTO_SIMULATED_USB
// describes one, the program's USB registry is a simulated one holding it.
//   "<tty> [vendor product [serial]]"               a modem phone on the tty
//   "storage:<folder> [vendor product [serial]]"    a storage phone whose one
//                                                   volume is mounted there
// Numbers are decimal or 0x hex.
namespace simulatedusb {

constexpr const char* kEnvironment = "MARVESTO_SIMULATED_USB";
constexpr const char* kStoragePrefix = "storage:";
// How often the tty (or the volume's folder) is looked for: once it is gone
// the phone is unplugged, once it is back the phone is plugged in again.
constexpr int kTtyWatchMs = 500;

// Installs the registry described by the text; false (nothing installed)
// for an empty text, an empty folder or unreadable numbers.
bool install(const QString& description);
// The same from the environment variable.
bool installFromEnvironment();

}   // namespace simulatedusb
