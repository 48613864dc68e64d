#include "update/bundle_installer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "update/archive_extractor.h"
#include "update/bundle_location.h"
#include "update/update_error.h"

namespace tuffle::update {

namespace {

namespace fs = std::filesystem;

std::error_code lastError() {
    return {errno, std::generic_category()};
}

// Closes a descriptor on every way out.
struct FileDescriptor {
    explicit FileDescriptor(int value) : fd(value) {}
    ~FileDescriptor() {
        if (fd >= 0) {
            close(fd);
        }
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int fd;
};

std::error_code syncPath(const fs::path& path, bool folder) {
    FileDescriptor file(open(
        path.c_str(), (folder ? O_DIRECTORY : 0) | O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (file.fd < 0) {
        return lastError();
    }
    return fsync(file.fd) == 0 ? std::error_code{} : lastError();
}

// Hands a tree to its new owner and takes away the write bits of group and
// others, so that only that owner may change it.
void handOver(const fs::path& root, BundleInstaller::FileOwner owner) {
    auto adopt = [owner](const fs::path& path) {
        struct stat info {};
        if (lstat(path.c_str(), &info) != 0 || lchown(path.c_str(), owner.user, owner.group) != 0 ||
            (!S_ISLNK(info.st_mode) && chmod(path.c_str(), info.st_mode & 0755) != 0)) {
            const int error = errno;
            throw UpdateError("failed to give `" + path.string() +
                              "` to the install's owner: " + std::strerror(error));
        }
    };
    adopt(root);
    std::error_code ec;
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        adopt(it->path());
    }
    if (ec) {
        throw UpdateError("failed to read `" + root.string() + "`: " + ec.message());
    }
}

// The checks a new bundle must pass before it may replace the old one.
void proveNewBundle(const InstallPlatform& platform, const fs::path& folder,
                    const fs::path& relativeExecutable, const std::string& expectedVersion) {
    const fs::path program = folder / relativeExecutable;
    struct stat info {};
    if (lstat(program.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
        (info.st_mode & S_IXUSR) == 0) {
        throw UpdateError("the update holds no program at `" + relativeExecutable.string() + "`");
    }
    if (!holdsInstallMarker(folder, program)) {
        throw UpdateError(
            "the update is not an install of this program (its install marker is "
            "missing)");
    }
    const std::optional<std::string> version = platform.reportedVersion(folder, relativeExecutable);
    if (version != expectedVersion) {
        throw UpdateError("the update's program reports version " +
                          (version ? *version : std::string("(none)")) + ", not " +
                          expectedVersion);
    }
    // Every later check and update runs the helper the release brings: one
    // that is missing or of another release would silently end them.
    const fs::path relativeHelper = updateHelperPath(relativeExecutable);
    const fs::path helper = folder / relativeHelper;
    if (lstat(helper.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
        (info.st_mode & S_IXUSR) == 0) {
        throw UpdateError("the update holds no update helper at `" + relativeHelper.string() + "`");
    }
    const std::optional<std::string> helperVersion = platform.helperVersion(helper);
    if (helperVersion != expectedVersion) {
        throw UpdateError("the update's update helper reports version " +
                          (helperVersion ? *helperVersion : std::string("(none)")) + ", not " +
                          expectedVersion);
    }
}

// Swaps `staged` and `bundle`. Where the file system has no exchange, moves
// the bundle to `aside` and the staged one into its place, putting the old
// one back when the second step fails.
void swapIntoPlace(const BundleInstaller::ExchangeFn& exchange, const fs::path& staged,
                   const fs::path& bundle, const fs::path& aside) {
    const std::error_code swapped = exchange(staged, bundle);
    if (!swapped) {
        return;
    }
    if (swapped != std::errc::invalid_argument && swapped != std::errc::function_not_supported &&
        swapped != std::errc::not_supported) {
        throw UpdateError("failed to move the new app into place at `" + bundle.string() +
                          "`: " + swapped.message());
    }
    std::error_code ec;
    fs::rename(bundle, aside, ec);
    if (ec) {
        throw UpdateError("failed to move `" + bundle.string() + "` aside: " + ec.message());
    }
    fs::rename(staged, bundle, ec);
    if (ec) {
        std::string message =
            "failed to move the new app into place at `" + bundle.string() + "`: " + ec.message();
        std::error_code restored;
        fs::rename(aside, bundle, restored);
        if (restored) {
            message += "; the previous app is kept at `" + aside.string() + "`";
        }
        throw UpdateError(message);
    }
    // The old bundle goes where the exchange would have put it.
    fs::rename(aside, staged, ec);
}

}  // namespace

std::error_code syncTree(const fs::path& root) {
    std::error_code ec;
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::file_status status = it->symlink_status(ec);
        if (ec) {
            return ec;
        }
        if (fs::is_regular_file(status) || fs::is_directory(status)) {
            if (std::error_code synced = syncPath(it->path(), fs::is_directory(status))) {
                return synced;
            }
        }
    }
    if (ec) {
        return ec;
    }
    return syncPath(root, true);
}

BundleInstaller::BundleInstaller(const InstallPlatform& platform, Options options)
    : m_platform(platform), m_options(std::move(options)) {}

void BundleInstaller::install(std::span<const std::uint8_t> archive, const fs::path& bundle,
                              const fs::path& relativeExecutable,
                              const std::string& expectedVersion) {
    if (!isUpdatableInstall(bundle, bundle / relativeExecutable)) {
        throw UpdateError("refusing to replace `" + bundle.string() +
                          "`: it is not an install of this program");
    }
    const fs::path parent = bundle.parent_path();
    removeUpdateLeftovers(bundle);

    const StagingFolder stagingFolder(bundle);
    const fs::path& staging = stagingFolder.path();
    const fs::path staged = staging / "new";
    std::error_code ec;
    fs::create_directory(staged, ec);
    if (ec) {
        throw UpdateError("failed to create `" + staged.string() + "`: " + ec.message());
    }
    // The new bundle gets the usual mode unless the archive's top folder
    // entry gives its own.
    chmod(staged.c_str(), 0755);
    extractUpdateArchive(archive, staged, m_options.maxExtractedBytes);
    if (m_options.owner) {
        handOver(staged, *m_options.owner);
    }
    proveNewBundle(m_platform, staged, relativeExecutable, expectedVersion);
    if (std::error_code synced = syncTree(staged)) {
        throw UpdateError("failed to write the new app to disk: " + synced.message());
    }
    if (m_options.goAhead && !m_options.goAhead()) {
        throw UpdateError("the update was called off before the new app was moved into place");
    }

    swapIntoPlace(m_options.exchange, staged, bundle, staging / "old");
    syncPath(parent, true);
    // The bundle's own time says it changed (Finder and Launch Services
    // look at it); set here rather than by running a program.
    utimensat(AT_FDCWD, bundle.c_str(), nullptr, AT_SYMLINK_NOFOLLOW);
}

}  // namespace tuffle::update
