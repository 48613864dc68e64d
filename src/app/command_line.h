#pragma once

#include <optional>

namespace tuffle {

// The program's command line, read before anything else and without a
// display. The first argument decides:
//   --version          prints "tuffle-desktop <version>" and exits 0.
//   -h, --help         prints the usage and where the data lives; exits 0.
//   -psn_…             skipped: macOS's process serial number, which the
//                      system may still pass to an application it launches.
//   anything else      an unknown option or an argument the program does not
//                      take: one line and a hint on stderr, status 2; the pet
//                      does not start.
// No arguments start the pet. The restart after an update passes the same
// arguments again, so whatever starts the pet starts it after an update too.
// (The administrator's install step of an update is the update helper's.)
// Answers the exit status of such a mode, or nothing for the pet itself.
std::optional<int> runCommandLineMode(int argc, char** argv);

}  // namespace tuffle
