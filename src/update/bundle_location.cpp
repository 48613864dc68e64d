#include "update/bundle_location.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <fstream>
#include <string_view>

namespace tuffle::update {

namespace fs = std::filesystem;

namespace {

// The marker is a few bytes; anything much larger is not ours.
constexpr std::uintmax_t kMaxMarkerBytes = 4096;

fs::path withoutTrailingSeparator(fs::path path) {
    path = path.lexically_normal();
    if (!path.has_filename() && path.has_parent_path() && path != path.root_path()) {
        path = path.parent_path();
    }
    return path;
}

bool startsWith(const fs::path& path, const fs::path& prefix) {
    auto [end, unused] = std::mismatch(path.begin(), path.end(), prefix.begin(), prefix.end());
    return end != path.begin() && unused == prefix.end();
}

bool isAppBundleExecutable(const fs::path& relativeExecutable) {
    auto part = relativeExecutable.begin();
    return part != relativeExecutable.end() && *part == "Contents" &&
           ++part != relativeExecutable.end() && *part == "MacOS";
}

}  // namespace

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

fs::path installMarkerPath(const fs::path& bundle, const fs::path& relativeExecutable) {
    if (isAppBundleExecutable(relativeExecutable)) {
        return bundle / "Contents" / "Resources" / "tuffle-install";
    }
    return bundle / ".tuffle-install";
}

std::string installMarkerText(const std::string& executableName) {
    return executableName + "\n";
}

bool isSharedSystemFolder(const fs::path& folder) {
    const fs::path normal = withoutTrailingSeparator(folder);
    if (!normal.is_absolute()) {
        return true;
    }
    std::size_t depth = 0;
    for (const fs::path& part : normal.relative_path()) {
        if (!part.empty()) {
            ++depth;
        }
    }
    if (depth < 2) {
        return true;
    }
    // What lives under /usr and /opt belongs to the system or its package
    // manager, whatever the folder's own name.
    if (startsWith(normal, "/usr") || startsWith(normal, "/opt")) {
        return true;
    }
    static constexpr std::array<std::string_view, 3> kShared{"bin", "sbin", "lib"};
    const std::string name = normal.filename().string();
    if (std::find(kShared.begin(), kShared.end(), name) != kShared.end()) {
        return true;
    }
    // Nor the user's home folder or anything that holds it.
    if (const char* home = std::getenv("HOME"); home != nullptr && *home == '/') {
        if (startsWith(withoutTrailingSeparator(home), normal)) {
            return true;
        }
    }
    return false;
}

bool isUpdatableInstall(const fs::path& bundle, const fs::path& executable) {
    const fs::path root = withoutTrailingSeparator(bundle);
    const fs::path program = executable.lexically_normal();
    if (isSharedSystemFolder(root) || !startsWith(program, root) || program == root) {
        return false;
    }
    const fs::path relative = program.lexically_relative(root);
    const fs::path marker = installMarkerPath(root, relative);
    // The marker must be a file of its own, not a link to one elsewhere.
    struct stat info {};
    if (lstat(marker.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
        static_cast<std::uintmax_t>(info.st_size) > kMaxMarkerBytes) {
        return false;
    }
    std::ifstream file(marker, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(file)),
                           std::istreambuf_iterator<char>());
    if (!file.good() && !file.eof()) {
        return false;
    }
    struct stat programInfo {};
    return text == installMarkerText(program.filename().string()) &&
           stat(program.c_str(), &programInfo) == 0 && S_ISREG(programInfo.st_mode);
}

std::string stagingPrefix(const fs::path& bundle) {
    return "." + withoutTrailingSeparator(bundle).filename().string() + ".update-";
}

int removeUpdateLeftovers(const fs::path& bundle) {
    const fs::path root = withoutTrailingSeparator(bundle);
    const std::string prefix = stagingPrefix(root);
    std::error_code ec;
    fs::directory_iterator it(root.parent_path(), ec);
    int removed = 0;
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0 &&
            it->is_directory(ec) && !it->is_symlink(ec)) {
            std::error_code removeError;
            fs::remove_all(it->path(), removeError);
            removed += removeError ? 0 : 1;
        }
    }
    return removed;
}

}  // namespace tuffle::update
