#pragma once

#include <string>
#include <vector>

namespace tuffle::update {

// Starts `argv[0]` (looked up on PATH when it has no slash) with the given
// arguments and waits for it. Returns its exit status, or -1 when it could
// not be started or ended by a signal. No shell is involved.
int runProcess(const std::vector<std::string>& argv);

}  // namespace tuffle::update
