#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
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

// The version a program of this project prints for --version
// ("tuffle-desktop 1.2.3" gives "1.2.3"), asked with no display and no
// session, a time limit of 10 s and at most 4 KiB of output. Nothing when
// it prints anything else or fails.
std::optional<std::string> printedVersion(const std::filesystem::path& program);

// How a program run by runAnsweringGoAhead ended, and the start of what it
// wrote to its standard error (which is also passed on to this process's).
struct ConversationOutcome {
    int status = -1;  // the exit status, -1 when killed or not started
    std::string errors;
};

// Runs `argv` (looked up on PATH when it has no slash) with pipes on its
// standard input, output and error, and answers each line "ready" that it
// prints with the line "go" on its standard input; its standard input
// closes when it ends or this process does. Keeps at most `maxErrors`
// bytes of its standard error.
ConversationOutcome runAnsweringGoAhead(const std::vector<std::string>& argv,
                                        std::size_t maxErrors);

// The lines of the go-ahead conversation.
inline constexpr std::string_view kGoAheadQuestion = "ready";
inline constexpr std::string_view kGoAheadAnswer = "go";

}  // namespace tuffle::update
