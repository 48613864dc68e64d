#pragma once

#include <string>
#include <vector>

#include "install_platform.h"

namespace tuffle::update {

// Linux: the bundle is the install folder that holds the executable. The
// privileged step runs the replacement command through `pkexec` (polkit
// asks the user for an administrator's password) on the calling worker.
class LinuxInstallPlatform final : public InstallPlatform {
public:
    // `elevate` is the command that runs "/bin/sh -c <command>" with
    // administrator rights.
    explicit LinuxInstallPlatform(std::vector<std::string> elevate = {"pkexec"});

    std::filesystem::path runningExecutable() const override;
    bool replaceWithPrivileges(const std::filesystem::path& extracted,
                               const std::filesystem::path& bundle) override;
    bool privilegedStepNeedsMainThread() const override { return false; }
    std::filesystem::path restartProgram(const std::filesystem::path& executable) const override;

private:
    std::vector<std::string> m_elevate;
};

}  // namespace tuffle::update
