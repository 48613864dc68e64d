#include "update/bundle_location.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string_view>
#include <vector>

#include "update/update_error.h"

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

fs::path updateHelperPath(const fs::path& relativeExecutable) {
    return relativeExecutable.parent_path() / kUpdateHelperName;
}

std::string installMarkerText(const std::string& executableName) {
    return executableName + "\n";
}

namespace {

// The lexical rules of isSharedSystemFolder, on a normal absolute path.
bool isSystemPath(const fs::path& normal) {
    std::size_t depth = 0;
    for (const fs::path& part : normal.relative_path()) {
        if (!part.empty()) {
            ++depth;
        }
    }
    if (depth < 2) {
        return true;
    }
    // What lives under /usr belongs to the system or its package manager,
    // whatever the folder's own name; under /opt only an add-on program's
    // own folder, /opt/NAME, is the program's.
    if (startsWith(normal, "/usr") || (startsWith(normal, "/opt") && depth != 2)) {
        return true;
    }
    static constexpr std::array<std::string_view, 3> kShared{"bin", "sbin", "lib"};
    const std::string name = normal.filename().string();
    return std::find(kShared.begin(), kShared.end(), name) != kShared.end();
}

fs::path realOrEmpty(const fs::path& path) {
    std::error_code ec;
    fs::path real = fs::canonical(path, ec);
    return ec ? fs::path{} : real;
}

void addHomeOf(const char* uidText, std::vector<fs::path>& homes) {
    if (uidText == nullptr || *uidText == 0) {
        return;
    }
    char* end = nullptr;
    const unsigned long uid = std::strtoul(uidText, &end, 10);
    if (*end != 0) {
        return;
    }
    if (const passwd* entry = getpwuid(static_cast<uid_t>(uid)); entry && entry->pw_dir) {
        homes.emplace_back(entry->pw_dir);
    }
}

}  // namespace

bool holdsAHomeFolder(const fs::path& folder) {
    std::vector<fs::path> homes;
    if (const char* home = std::getenv("HOME"); home != nullptr && *home == '/') {
        homes.emplace_back(home);
    }
    for (uid_t uid : {getuid(), geteuid()}) {
        addHomeOf(std::to_string(uid).c_str(), homes);
    }
    addHomeOf(std::getenv("PKEXEC_UID"), homes);
    addHomeOf(std::getenv("SUDO_UID"), homes);

    const fs::path normal = withoutTrailingSeparator(folder);
    const fs::path real = realOrEmpty(folder);
    for (const fs::path& home : homes) {
        if (!home.is_absolute()) {
            continue;
        }
        const fs::path homeNormal = withoutTrailingSeparator(home);
        const fs::path homeReal = realOrEmpty(home);
        for (const fs::path& candidate : {homeNormal, homeReal}) {
            if (candidate.empty()) {
                continue;
            }
            if (startsWith(candidate, normal) || (!real.empty() && startsWith(candidate, real))) {
                return true;
            }
        }
    }
    return false;
}

bool isSharedSystemFolder(const fs::path& folder) {
    const fs::path normal = withoutTrailingSeparator(folder);
    if (!normal.is_absolute() || isSystemPath(normal)) {
        return true;
    }
    // A link to a system folder is that folder.
    if (const fs::path real = realOrEmpty(normal); !real.empty() && isSystemPath(real)) {
        return true;
    }
    // Nor a home folder or anything that holds one.
    return holdsAHomeFolder(normal);
}

bool isUpdatableInstall(const fs::path& bundle, const fs::path& executable) {
    return !isSharedSystemFolder(withoutTrailingSeparator(bundle)) &&
           holdsInstallMarker(bundle, executable);
}

bool holdsInstallMarker(const fs::path& bundle, const fs::path& executable) {
    const fs::path root = withoutTrailingSeparator(bundle);
    const fs::path program = executable.lexically_normal();
    if (!startsWith(program, root) || program == root) {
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

namespace {

std::string errnoText(int error) {
    return std::strerror(error);
}

// Closes a descriptor on every way out.
struct Descriptor {
    int fd = -1;
    Descriptor() = default;
    explicit Descriptor(int value) : fd(value) {}
    ~Descriptor() {
        if (fd >= 0) {
            close(fd);
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
};

// Whether `name` has the shape of the staging folders beside a bundle:
// the prefix and six characters of mkdtemp's.
bool hasStagingShape(const std::string& name, const std::string& prefix) {
    return name.size() == prefix.size() + 6 &&
           std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

// Removes a staging folder: its marker last, so that a process killed
// half-way leaves a folder that is still recognisably a staging folder
// (marked, or empty). Whether it is gone.
bool removeStagingFolder(const fs::path& folder) {
    std::error_code ec;
    std::vector<fs::path> entries;
    for (fs::directory_iterator it(folder, ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
        if (it->path().filename() != kStagingMarkerName) {
            entries.push_back(it->path());
        }
    }
    for (const fs::path& entry : entries) {
        fs::remove_all(entry, ec);
    }
    fs::remove(folder / kStagingMarkerName, ec);
    return fs::remove(folder, ec) && !ec;
}

// Whether a folder holds nothing but a staging marker.
bool holdsOnlyItsMarker(const fs::path& folder) {
    std::error_code ec;
    int entries = 0;
    for (fs::directory_iterator it(folder, ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
        if (it->path().filename() != kStagingMarkerName || ++entries > 1) {
            return false;
        }
    }
    return !ec;
}

// Whether the marker open at `fd` is a staging folder's: a small regular
// file with exactly the marker's text.
bool holdsStagingMarker(int fd) {
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
        static_cast<std::size_t>(info.st_size) != kStagingMarkerText.size()) {
        return false;
    }
    std::string text(kStagingMarkerText.size(), '\0');
    return pread(fd, text.data(), text.size(), 0) == static_cast<ssize_t>(text.size()) &&
           text == kStagingMarkerText;
}

}  // namespace

StagingFolder::StagingFolder(const fs::path& bundle) {
    const fs::path root = withoutTrailingSeparator(bundle);
    // A new folder, empty or holding only its empty marker, may be taken for
    // what a killed update left and removed by a clean-up running at the
    // same moment (see removeUpdateLeftovers); then another is made.
    for (int attempt = 0; attempt < 5; ++attempt) {
        std::string pattern = (root.parent_path() / (stagingPrefix(root) + "XXXXXX")).string();
        if (mkdtemp(pattern.data()) == nullptr) {
            const int error = errno;
            throw UpdateError("failed to create a folder in `" + root.parent_path().string() +
                                  "`: " + errnoText(error),
                              error == EACCES || error == EPERM
                                  ? UpdateError::Kind::PermissionDenied
                                  : UpdateError::Kind::General);
        }
        // mkdtemp makes the folder private to its owner; it stays so, so
        // nobody else reaches what is staged in it.
        m_path = pattern;
        const fs::path marker = m_path / kStagingMarkerName;
        m_lock = open(marker.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        // Locked before its text is written: a clean-up that reads the text
        // finds the lock taken.
        struct stat info {};
        const bool marked = m_lock >= 0 && flock(m_lock, LOCK_EX) == 0 &&
                            write(m_lock, kStagingMarkerText.data(), kStagingMarkerText.size()) ==
                                static_cast<ssize_t>(kStagingMarkerText.size()) &&
                            fstat(m_lock, &info) == 0;
        const int error = errno;
        if (marked && info.st_nlink > 0) {
            return;
        }
        std::error_code ec;
        fs::remove_all(m_path, ec);
        if (m_lock >= 0) {
            close(m_lock);
            m_lock = -1;
        }
        // Taken by a clean-up: the marker lost its link, or the folder went.
        if (!(marked || error == ENOENT)) {
            throw UpdateError("failed to write `" + marker.string() + "`: " + errnoText(error));
        }
    }
    throw UpdateError("failed to keep a staging folder in `" + root.parent_path().string() + "`");
}

StagingFolder::~StagingFolder() {
    // Removed while still locked, so that no clean-up races with it.
    removeStagingFolder(m_path);
    close(m_lock);
}

int removeUpdateLeftovers(const fs::path& bundle) {
    const fs::path root = withoutTrailingSeparator(bundle);
    const std::string prefix = stagingPrefix(root);
    const fs::path parent = root.parent_path();
    Descriptor folder(open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.fd < 0) {
        return 0;
    }
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(parent, ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0) {
            names.push_back(name);
        }
    }
    int removed = 0;
    for (const std::string& name : names) {
        // Never through a link: the folder itself and its marker are opened
        // without following one.
        Descriptor staging(
            openat(folder.fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (staging.fd < 0) {
            continue;
        }
        Descriptor marker(openat(staging.fd, std::string(kStagingMarkerName).c_str(),
                                 O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        // An update killed before it marked its folder left it private, of
        // the staging folders' shape, and empty or holding only an empty
        // marker: it goes, and only while it holds nothing else (rmdir), so
        // that nothing in it can be lost.
        struct stat info {};
        const bool unmarkedShape = hasStagingShape(name, prefix) && fstat(staging.fd, &info) == 0 &&
                                   (info.st_mode & 07777) == 0700 && info.st_uid == geteuid();
        if (marker.fd < 0) {
            if (errno == ENOENT && unmarkedShape &&
                unlinkat(folder.fd, name.c_str(), AT_REMOVEDIR) == 0) {
                ++removed;
            }
            continue;
        }
        if (flock(marker.fd, LOCK_EX | LOCK_NB) != 0) {
            continue;
        }
        if (!holdsStagingMarker(marker.fd)) {
            if (unmarkedShape && fstat(marker.fd, &info) == 0 && S_ISREG(info.st_mode) &&
                info.st_size == 0 && holdsOnlyItsMarker(parent / name) &&
                unlinkat(staging.fd, std::string(kStagingMarkerName).c_str(), 0) == 0) {
                if (unlinkat(folder.fd, name.c_str(), AT_REMOVEDIR) == 0) {
                    ++removed;
                }
            }
            continue;
        }
        removed += removeStagingFolder(parent / name) ? 1 : 0;
    }
    return removed;
}

}  // namespace tuffle::update
