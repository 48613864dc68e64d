#include "app/command_line.h"

#include <cstdio>
#include <string>
#include <string_view>

#include "host_api/app_config.h"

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
    return std::nullopt;
}

}  // namespace tuffle
