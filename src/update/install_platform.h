#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

namespace tuffle::update {

// What the administrator's install step is given: the installed program
// that runs it, the bundle it replaces, and the verified archive with what
// it must prove (signature and version) before it is installed.
struct PrivilegedInstallRequest {
    std::filesystem::path program;
    std::filesystem::path bundle;
    std::filesystem::path archiveFile;
    std::string version;
    std::string signature;
};

// How the administrator's install step ended.
enum class PrivilegedOutcome {
    Installed,
    // Refused or cancelled by the user, a wrong password, or the step
    // failed: nothing changed.
    NotInstalled,
    // The system had no way to ask for the password here (pkexec found no
    // authentication agent): nothing changed.
    NoAuthenticationAgent,
};

// The parts of installing and restarting that differ between systems. One
// implementation per system (linux/, mac/), chosen by CMake; tests use a
// fake.
class InstallPlatform {
public:
    virtual ~InstallPlatform() = default;

    // The running program's executable, as an absolute path.
    virtual std::filesystem::path runningExecutable() const = 0;

    // Runs the install step of `request.program` with administrator rights,
    // after the system has asked the user for them, and waits for it (see
    // privileged_install.h), giving it the go-ahead it asks for on its
    // standard input while this process still waits. Unless Installed, the
    // bundle is left as it was.
    virtual PrivilegedOutcome installWithPrivileges(const PrivilegedInstallRequest& request) = 0;

    // Whether installWithPrivileges must run on the host's main thread.
    virtual bool privilegedStepNeedsMainThread() const = 0;

    // The version that the unpacked bundle at `bundle` reports, its
    // executable being `relativeExecutable` inside it: on Linux what the
    // executable prints for --version ("tuffle-desktop 1.2.3" gives
    // "1.2.3"); on macOS the bundle's Info.plist version. Nothing when it
    // reports none.
    virtual std::optional<std::string> reportedVersion(
        const std::filesystem::path& bundle,
        const std::filesystem::path& relativeExecutable) const = 0;

    // The version an update helper reports: what it prints for --version
    // ("tuffle-desktop 1.2.3" gives "1.2.3"), run with a time limit and no
    // display. Nothing when it reports none.
    virtual std::optional<std::string> helperVersion(const std::filesystem::path& helper) const = 0;

    // The program to start when restarting after an update, given the
    // executable path the program was started from.
    virtual std::filesystem::path restartProgram(const std::filesystem::path& executable) const = 0;
};

// The implementation for the system this program is built for.
std::unique_ptr<InstallPlatform> createInstallPlatform();

// Swaps two paths on one file system in one step (Linux renameat2 with
// RENAME_EXCHANGE, macOS renamex_np with RENAME_SWAP): at every moment each
// path names a whole folder. Returns the system's error.
std::error_code exchangePaths(const std::filesystem::path& first,
                              const std::filesystem::path& second);

}  // namespace tuffle::update
