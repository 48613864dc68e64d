#pragma once

#include "update/install_platform.h"

namespace tuffle::update {

// macOS: the bundle is the Name.app folder. The privileged step runs the
// installed program's own install step through "do shell script ... with
// administrator privileges" in osascript, which shows the system's
// administrator prompt; the unpacked bundle's version is its Info.plist's;
// on restart the bundle's Info.plist names the executable to start.
class MacInstallPlatform final : public InstallPlatform {
public:
    std::filesystem::path runningExecutable() const override;
    PrivilegedOutcome installWithPrivileges(const PrivilegedInstallRequest& request) override;
    bool privilegedStepNeedsMainThread() const override { return false; }
    std::optional<std::string> reportedVersion(
        const std::filesystem::path& bundle,
        const std::filesystem::path& relativeExecutable) const override;
    std::optional<std::string> helperVersion(const std::filesystem::path& helper) const override;
    std::filesystem::path restartProgram(const std::filesystem::path& executable) const override;
};

}  // namespace tuffle::update
