#pragma once

#include <optional>

namespace tuffle {

// The modes of the program that run without a display and end before the
// pet starts:
//   --version          prints "tuffle-desktop <version>" and exits 0.
// (The administrator's install step of an update is the update helper's.)
// Answers the exit status of such a mode, or nothing for the pet itself.
std::optional<int> runCommandLineMode(int argc, char** argv);

}  // namespace tuffle
