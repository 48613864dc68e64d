#pragma once

#include <string>
#include <vector>

#include "update/install_platform.h"

namespace tuffle::update {

// Linux: the bundle is the install folder that holds the executable. The
// privileged step runs the installed program's own install step through
// `pkexec` (polkit asks the user for an administrator's password) on the
// calling worker.
class LinuxInstallPlatform final : public InstallPlatform {
public:
    // `elevate` is the command that runs a program with administrator
    // rights, given the program and its arguments.
    explicit LinuxInstallPlatform(std::vector<std::string> elevate = {"pkexec"});

    std::filesystem::path runningExecutable() const override;
    PrivilegedOutcome installWithPrivileges(const PrivilegedInstallRequest& request) override;
    bool privilegedStepNeedsMainThread() const override { return false; }
    std::optional<std::string> reportedVersion(
        const std::filesystem::path& bundle,
        const std::filesystem::path& relativeExecutable) const override;
    std::optional<std::string> helperVersion(const std::filesystem::path& helper) const override;
    std::filesystem::path restartProgram(const std::filesystem::path& executable) const override;

private:
    std::vector<std::string> m_elevate;
};

}  // namespace tuffle::update
