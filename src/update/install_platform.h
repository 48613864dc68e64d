#pragma once

#include <filesystem>
#include <memory>

namespace tuffle::update {

// The parts of installing and restarting that differ between systems. One
// implementation per system (linux/, mac/), chosen by CMake; tests use a
// fake.
class InstallPlatform {
public:
    virtual ~InstallPlatform() = default;

    // The running program's executable, as an absolute path.
    virtual std::filesystem::path runningExecutable() const = 0;

    // Replaces `bundle` by `extracted` with administrator rights, after the
    // system has asked the user for them. Returns false when the user
    // refused or cancelled, or the replacement failed; `bundle` is then
    // left as it was.
    virtual bool replaceWithPrivileges(const std::filesystem::path& extracted,
                                       const std::filesystem::path& bundle) = 0;

    // Whether replaceWithPrivileges must run on the host's main thread.
    virtual bool privilegedStepNeedsMainThread() const = 0;

    // The program to start when restarting after an update, given the
    // executable path the program was started from.
    virtual std::filesystem::path restartProgram(const std::filesystem::path& executable) const = 0;
};

// The implementation for the system this program is built for.
std::unique_ptr<InstallPlatform> createInstallPlatform();

}  // namespace tuffle::update
