#include "update/linux/linux_install_platform.h"

#include <fcntl.h>
#include <stdio.h>

#include <cerrno>

#include "update/privileged_command.h"
#include "update/run_process.h"

namespace tuffle::update {

namespace {

// How long a new executable may take to print its version, and how much
// it may print.
constexpr std::chrono::seconds kVersionTimeLimit{10};
constexpr std::size_t kMaxVersionOutput = 4096;
constexpr std::string_view kVersionPrefix = "tuffle-desktop ";

}  // namespace

LinuxInstallPlatform::LinuxInstallPlatform(std::vector<std::string> elevate)
    : m_elevate(std::move(elevate)) {}

std::filesystem::path LinuxInstallPlatform::runningExecutable() const {
    std::error_code ec;
    std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path{} : path;
}

bool LinuxInstallPlatform::installWithPrivileges(const PrivilegedInstallRequest& request) {
    std::vector<std::string> argv = m_elevate;
    for (std::string& argument : privilegedInstallArguments(request)) {
        argv.push_back(std::move(argument));
    }
    return runProcess(argv) == 0;
}

std::optional<std::string> LinuxInstallPlatform::reportedVersion(
    const std::filesystem::path& bundle, const std::filesystem::path& relativeExecutable) const {
    // No display, no session: --version must answer without either.
    const std::optional<ProcessOutput> run = runProcessForOutput(
        {(bundle / relativeExecutable).string(), "--version"},
        {"PATH=/usr/bin:/bin", "LC_ALL=C.UTF-8"}, kVersionTimeLimit, kMaxVersionOutput);
    if (!run || run->status != 0) {
        return std::nullopt;
    }
    std::string_view text = run->output;
    if (!text.empty() && text.back() == '\n') {
        text.remove_suffix(1);
    }
    if (text.substr(0, kVersionPrefix.size()) != kVersionPrefix ||
        text.find('\n') != std::string_view::npos) {
        return std::nullopt;
    }
    return std::string(text.substr(kVersionPrefix.size()));
}

std::filesystem::path LinuxInstallPlatform::restartProgram(
    const std::filesystem::path& executable) const {
    // The new install folder keeps the executable's name.
    return executable;
}

std::unique_ptr<InstallPlatform> createInstallPlatform() {
    return std::make_unique<LinuxInstallPlatform>();
}

std::error_code exchangePaths(const std::filesystem::path& first,
                              const std::filesystem::path& second) {
    if (renameat2(AT_FDCWD, first.c_str(), AT_FDCWD, second.c_str(), RENAME_EXCHANGE) != 0) {
        return {errno, std::generic_category()};
    }
    return {};
}

}  // namespace tuffle::update
