#include "bundle_location.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string_view>

namespace tuffle::update {

namespace fs = std::filesystem;

fs::path findBundlePath(const fs::path& executable) {
    fs::path folder = executable.parent_path();
    if (folder.empty()) {
        return {};
    }
    if (folder.generic_string().find("Contents/MacOS") != std::string::npos) {
        return folder.parent_path().parent_path();
    }
    return folder;
}

bool isReplaceableBundle(const fs::path& bundle) {
    fs::path normal = bundle.lexically_normal();
    if (!normal.is_absolute()) {
        return false;
    }
    if (!normal.has_filename()) {
        normal = normal.parent_path();
    }
    std::size_t depth = 0;
    for (const fs::path& part : normal.relative_path()) {
        if (!part.empty()) {
            ++depth;
        }
    }
    if (depth < 2) {
        return false;
    }
    static constexpr std::array<std::string_view, 3> kShared{"bin", "sbin", "lib"};
    const std::string name = normal.filename().string();
    for (std::string_view shared : kShared) {
        if (name == shared) {
            return false;
        }
    }
    // Nor the user's home folder or anything that holds it.
    if (const char* home = std::getenv("HOME"); home != nullptr && *home == '/') {
        fs::path homePath = fs::path(home).lexically_normal();
        if (!homePath.has_filename()) {
            homePath = homePath.parent_path();
        }
        auto [end, unused] =
            std::mismatch(normal.begin(), normal.end(), homePath.begin(), homePath.end());
        if (end == normal.end()) {
            return false;
        }
    }
    return true;
}

fs::path chooseWorkFolder(const fs::path& bundle, const fs::path& systemTemp) {
    const fs::path parent = bundle.parent_path();
    struct stat parentInfo {};
    struct stat tempInfo {};
    if (stat(parent.c_str(), &parentInfo) != 0 || stat(systemTemp.c_str(), &tempInfo) != 0 ||
        parentInfo.st_dev == tempInfo.st_dev) {
        return systemTemp;
    }
    if (access(parent.c_str(), W_OK) == 0) {
        return parent;
    }
    return systemTemp;
}

}  // namespace tuffle::update
