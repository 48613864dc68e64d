#include "linux_install_platform.h"

#include "privileged_command.h"
#include "run_process.h"

namespace tuffle::update {

LinuxInstallPlatform::LinuxInstallPlatform(std::vector<std::string> elevate)
    : m_elevate(std::move(elevate)) {}

std::filesystem::path LinuxInstallPlatform::runningExecutable() const {
    std::error_code ec;
    std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path{} : path;
}

bool LinuxInstallPlatform::replaceWithPrivileges(const std::filesystem::path& extracted,
                                                 const std::filesystem::path& bundle) {
    std::vector<std::string> argv = m_elevate;
    argv.insert(argv.end(), {"/bin/sh", "-c", privilegedReplaceCommand(extracted, bundle)});
    return runProcess(argv) == 0;
}

std::filesystem::path LinuxInstallPlatform::restartProgram(
    const std::filesystem::path& executable) const {
    // The new install folder keeps the executable's name.
    return executable;
}

std::unique_ptr<InstallPlatform> createInstallPlatform() {
    return std::make_unique<LinuxInstallPlatform>();
}

}  // namespace tuffle::update
