#pragma once

#include <optional>

#include "app/start_request.h"

namespace tuffle {

// The program's command line, read before anything else and without a
// display:
//   --version          prints "tuffle-desktop <version>" and exits 0.
//   -h, --help         prints the usage and where the data lives; exits 0.
//   --settings         opens the pet's settings window: the running pet's,
//                      or a pet started for it.
//   --quit             ends the running pet; with none running, nothing.
//   -psn_…             skipped: macOS's process serial number, which the
//                      system may still pass to an application it launches.
//   anything else      an unknown option or an argument the program does not
//                      take: one line and a hint on stderr, status 2; the pet
//                      does not start.
// --version and --help decide at once, whatever follows; --settings and
// --quit exclude each other. No arguments start the pet (or show the running
// one). The restart after an update passes the arguments again, less
// --settings, so whatever starts the pet starts it after an update too.
// (The administrator's install step of an update is the update helper's.)
struct CommandLine {
    // Set when the command line ends the program: the exit status.
    std::optional<int> exitStatus;
    StartRequest request = StartRequest::Show;
};

CommandLine readCommandLine(int argc, char** argv);

}  // namespace tuffle
