// Paths of this build that a test needs: its own data folder, the source
// tree and the helper programs built beside it. Each is defined in a small
// generated unit of the test executable (marvesto_build_paths in CMake), so
// no other unit's compile flags name the folder the tree was cloned into.
#pragma once

#include <QString>

namespace marvesto_paths {

// tests/<folder>/data of the running test executable.
QString testData();
// The top of the source tree.
QString sourceDir();

// Defined only for the test executables that use them.
QString program();
QString programRoad();
QString launchProbe();
QString argvRecorder();
QString manualFile(); // from the application library
QString vobjectCheck();
QString logProbeLibrary();

} // namespace marvesto_paths
