#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace tuffle::update {

// Starts `argv[0]` (looked up on PATH when it has no slash) with the given
// arguments and waits for it. Returns its exit status, or -1 when it could
// not be started or ended by a signal. No shell is involved.
int runProcess(const std::vector<std::string>& argv);

// What a program printed on its standard output, and how it ended.
struct ProcessOutput {
    int status = -1;  // the exit status, -1 when killed or not started
    std::string output;
};

// Runs `argv` (an absolute or relative path, no PATH look-up) with
// `environment` ("NAME=value" entries) instead of this process's, its
// standard input and error closed to /dev/null, and collects at most
// `maxOutput` bytes of its standard output. A program still running after
// `limit`, or printing more than `maxOutput` bytes, is killed. Nothing when
// it could not be started.
std::optional<ProcessOutput> runProcessForOutput(const std::vector<std::string>& argv,
                                                 const std::vector<std::string>& environment,
                                                 std::chrono::milliseconds limit,
                                                 std::size_t maxOutput);

}  // namespace tuffle::update
