/*
 * Linux side of installing and restarting. The running executable is read from /proc/self/exe. The
 * privileged step runs the elevate words followed by the install arguments, and is classed by its
 * exit status and the text it printed on error. Versions come from what the program prints for
 * `--version`, a restart runs the same path, and folders are swapped with renameat2's
 * RENAME_EXCHANGE.
 */
#include "update/linux/linux_install_platform.h"

#include <fcntl.h>
#include <stdio.h>

#include <cerrno>

#include "update/privileged_command.h"
#include "update/run_process.h"

namespace tuffle::update {

namespace {

// What pkexec prints when no authentication agent runs for the session and
// it has no terminal to ask on.
constexpr std::string_view kNoAgent = "Error creating textual authentication agent";
// The bound passed to runAnsweringGoAhead for the error text kept from the elevator, which is
// searched for kNoAgent.
constexpr std::size_t kMaxElevatorErrors = 16384;

}  // namespace

LinuxInstallPlatform::LinuxInstallPlatform(std::vector<std::string> elevate)
    : m_elevate(std::move(elevate)) {}

std::filesystem::path LinuxInstallPlatform::runningExecutable() const {
    std::error_code ec;
    // On failure the result is an empty path rather than an error.
    std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path{} : path;
}

PrivilegedOutcome LinuxInstallPlatform::installWithPrivileges(
    const PrivilegedInstallRequest& request) {
    // The elevate words come first, so the install arguments become the command that the elevator
    // runs.
    std::vector<std::string> argv = m_elevate;
    for (std::string& argument : privilegedInstallArguments(request)) {
        argv.push_back(std::move(argument));
    }
    const ConversationOutcome run = runAnsweringGoAhead(argv, kMaxElevatorErrors);
    // Only exit status 0 counts as installed; a refusal, a wrong password or a failed step all
    // give another status.
    if (run.status == 0) {
        return PrivilegedOutcome::Installed;
    }
    // The agent message is checked only after a failure, so that case can be answered with its own
    // reason.
    if (run.errors.find(kNoAgent) != std::string::npos) {
        return PrivilegedOutcome::NoAuthenticationAgent;
    }
    return PrivilegedOutcome::NotInstalled;
}

std::optional<std::string> LinuxInstallPlatform::reportedVersion(
    const std::filesystem::path& bundle, const std::filesystem::path& relativeExecutable) const {
    // No display, no session: --version must answer without either.
    return printedVersion(bundle / relativeExecutable);
}

std::optional<std::string> LinuxInstallPlatform::helperVersion(
    const std::filesystem::path& helper) const {
    return printedVersion(helper);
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
    // errno is read straight after the call, before anything else can change it.
    if (renameat2(AT_FDCWD, first.c_str(), AT_FDCWD, second.c_str(), RENAME_EXCHANGE) != 0) {
        return {errno, std::generic_category()};
    }
    return {};
}

}  // namespace tuffle::update
