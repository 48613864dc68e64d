#pragma once

// Helpers of the fault tests: a scratch folder, and running a step in a
// child process so that a limit or lost privileges do not reach the test
// process itself.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tuffle::faults {

// A fresh folder under the system's temporary folder, removed with all its
// content (whatever permissions a test left) when the object goes.
class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

// What a step run in a child reported: "" when all held, else the first
// fault; `skipped` holds a reason when the step could not set up its fault.
struct ChildOutcome {
    std::string failure;
    std::optional<std::string> skipped;
};

// A step's answer: nothing when all held, else the first fault.
using ChildStep = std::function<std::string()>;

// Runs `step` in a forked child and returns what it reported. A child that
// dies or exits without a report counts as a failure.
ChildOutcome runInChild(const ChildStep& step);

// Inside a child step: reports that the fault cannot be made here, with the
// reason; ends the child.
[[noreturn]] void skipChild(const std::string& reason);

// Inside a child step: makes every file written from now on stop at `bytes`
// (as a full disk would): writes past it fail with EFBIG instead of raising
// SIGXFSZ.
void limitFileSize(std::uint64_t bytes);

// Inside a child step: makes `folder` read-only for this process. As root
// (whom permissions do not stop) the child first hands `tree` to an
// unprivileged user and becomes that user. Skips the child when the folder
// can still be written.
void makeFolderReadOnly(const std::filesystem::path& folder, const std::filesystem::path& tree);

// The names in a folder, sorted.
std::vector<std::string> namesIn(const std::filesystem::path& folder);

// Bytes of a file, or nothing when it cannot be read.
std::optional<std::string> readBytes(const std::filesystem::path& file);
void writeBytes(const std::filesystem::path& file, const std::string& bytes);

}  // namespace tuffle::faults
