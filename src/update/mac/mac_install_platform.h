#pragma once

#include "install_platform.h"

namespace tuffle::update {

// macOS: the bundle is the Name.app folder. The privileged step runs
// "do shell script ... with administrator privileges" through osascript,
// which shows the system's administrator prompt; on restart the bundle's
// Info.plist names the executable to start.
class MacInstallPlatform final : public InstallPlatform {
public:
    std::filesystem::path runningExecutable() const override;
    bool replaceWithPrivileges(const std::filesystem::path& extracted,
                               const std::filesystem::path& bundle) override;
    bool privilegedStepNeedsMainThread() const override { return false; }
    std::filesystem::path restartProgram(const std::filesystem::path& executable) const override;
};

}  // namespace tuffle::update
