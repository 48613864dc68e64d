#include "app/command_line.h"

#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "host_api/app_config.h"
#include "update/install_platform.h"
#include "update/privileged_command.h"
#include "update/privileged_install.h"

namespace tuffle {

std::optional<int> runCommandLineMode(int argc, char** argv) {
    if (argc < 2) {
        return std::nullopt;
    }
    const std::string_view option = argv[1];
    if (option == "--version") {
        std::printf("%s %s\n", std::string(config::kPackageName).c_str(),
                    std::string(config::kVersion).c_str());
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    if (option == update::kInstallUpdateOption) {
        const std::vector<std::string> arguments(argv + 2, argv + argc);
        const std::unique_ptr<update::InstallPlatform> platform = update::createInstallPlatform();
        return update::runPrivilegedInstall(arguments, platform->runningExecutable(),
                                            update::configuredSettings(), *platform, std::cerr);
    }
    return std::nullopt;
}

}  // namespace tuffle
