#include "update/privileged_install.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "update/bundle_installer.h"
#include "update/bundle_location.h"
#include "update/minisign.h"
#include "update/run_process.h"
#include "update/semantic_version.h"
#include "update/update_error.h"

namespace tuffle::update {

namespace {

namespace fs = std::filesystem;

// Reads a whole regular file of at most `limit` bytes, not through a link.
// Opened without blocking (a FIFO would wait for a writer for ever) and
// looked at before anything is read: anything but a regular file is
// refused at once.
std::vector<std::uint8_t> readArchiveFile(const fs::path& path, std::uint64_t limit) {
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        throw UpdateError("failed to open `" + path.string() + "`: " + std::strerror(error));
    }
    struct Closer {
        int fd;
        ~Closer() { close(fd); }
    } closer{fd};
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
        static_cast<std::uint64_t>(info.st_size) > limit) {
        throw UpdateError("`" + path.string() + "` is not an update archive");
    }
    std::vector<std::uint8_t> bytes;
    bytes.reserve(static_cast<std::size_t>(info.st_size));
    std::uint8_t buffer[65536];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            const int error = errno;
            throw UpdateError("failed to read `" + path.string() + "`: " + std::strerror(error));
        }
        if (got == 0) {
            break;
        }
        if (bytes.size() + static_cast<std::size_t>(got) > limit) {
            throw UpdateError("`" + path.string() + "` is not an update archive");
        }
        bytes.insert(bytes.end(), buffer, buffer + got);
    }
    return bytes;
}

fs::path canonicalOrEmpty(const fs::path& path) {
    std::error_code ec;
    fs::path real = fs::canonical(path, ec);
    return ec ? fs::path{} : real;
}

}  // namespace

VoidResult checkAdministratorStep(const fs::path& program) {
    if (!program.is_absolute()) {
        return VoidResult::failure("`" + program.string() + "` is not an absolute path");
    }
    const fs::path normal = program.lexically_normal();
    std::error_code ec;
    const fs::path real = fs::canonical(normal, ec);
    if (ec) {
        return VoidResult::failure("cannot find `" + normal.string() + "`: " + ec.message());
    }
    if (real != normal) {
        return VoidResult::failure("`" + normal.string() + "` goes through a link to `" +
                                   real.string() + "`");
    }
    struct stat info {};
    if (lstat(real.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return VoidResult::failure("`" + real.string() + "` is not a file");
    }
    auto notRootsAlone = [](const fs::path& path, const struct stat& status) {
        return "`" + path.string() + "` " +
               (status.st_uid != 0
                    ? "belongs to user id " + std::to_string(status.st_uid) + ", not to root"
                    : std::string("may be written by others than root"));
    };
    if (info.st_uid != 0 || (info.st_mode & 022) != 0) {
        return VoidResult::failure(notRootsAlone(real, info));
    }
    // Every folder above it: root's, and written by nobody else. A folder
    // everybody may write but with the sticky bit (/tmp) is allowed: there
    // only root may rename or remove root's entries, and the entry below it
    // is root's (checked on the way up).
    for (fs::path folder = real.parent_path();; folder = folder.parent_path()) {
        if (lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
            return VoidResult::failure("`" + folder.string() + "` is not a folder");
        }
        if (info.st_uid != 0 || ((info.st_mode & 022) != 0 && (info.st_mode & S_ISVTX) == 0)) {
            return VoidResult::failure(notRootsAlone(folder, info));
        }
        if (folder == folder.root_path()) {
            break;
        }
    }
    return Done{};
}

int runPrivilegedInstall(std::span<const std::string> arguments, const fs::path& executable,
                         const UpdateSettings& settings, const InstallPlatform& platform,
                         std::istream& in, std::ostream& out, std::ostream& errors) {
    if (arguments.size() != 4) {
        errors << "usage: tuffle-update --install-update BUNDLE ARCHIVE VERSION SIGNATURE\n";
        return 2;
    }
    const fs::path bundle = fs::path(arguments[0]).lexically_normal();
    const fs::path archiveFile = arguments[1];
    const std::string& version = arguments[2];
    const std::string& signature = arguments[3];
    try {
        // Root runs only root's files: this step's own program must be
        // root's alone, or anyone who could write it could have changed it.
        if (geteuid() == 0) {
            if (const VoidResult safe = checkAdministratorStep(platform.runningExecutable());
                !safe.ok()) {
                throw UpdateError("refusing to install as root: " + safe.error());
            }
        }
        const fs::path ownBundle = findBundlePath(executable);
        if (ownBundle.empty() || canonicalOrEmpty(bundle) != canonicalOrEmpty(ownBundle) ||
            !isUpdatableInstall(ownBundle, executable)) {
            throw UpdateError("refusing to replace `" + bundle.string() +
                              "`: it is not this program's own install");
        }
        const std::vector<std::uint8_t> archive =
            readArchiveFile(archiveFile, settings.maxDownloadBytes);
        checkSignedVersion(verifyMinisignSignature(settings.publicKey, signature, archive),
                           version);
        // What is installed is this program's own version: only a newer
        // release may replace it.
        const SemanticVersion installed = parseSemanticVersion(settings.currentVersion);
        if (compareVersions(parseSemanticVersion(version), installed) <= 0) {
            throw UpdateError("refusing version " + version +
                              ": the installed program is version " + installed.toString());
        }

        struct stat owner {};
        if (stat(ownBundle.c_str(), &owner) != 0) {
            const int error = errno;
            throw UpdateError("failed to read `" + ownBundle.string() +
                              "`: " + std::strerror(error));
        }
        BundleInstaller::Options options;
        options.maxExtractedBytes = settings.maxExtractedBytes;
        options.owner = BundleInstaller::FileOwner{owner.st_uid, owner.st_gid};
        // The helper that asked still waits: it answers the question on
        // standard input. Its end (it was killed, the program quit) is the
        // end of the install.
        options.goAhead = [&in, &out] {
            out << kGoAheadQuestion << '\n';
            out.flush();
            std::string line;
            return static_cast<bool>(std::getline(in, line)) && line == kGoAheadAnswer;
        };
        BundleInstaller(platform, options)
            .install(archive, ownBundle, executable.lexically_relative(ownBundle), version);
        return 0;
    } catch (const std::exception& error) {
        errors << "tuffle-desktop: the update was not installed: " << error.what() << "\n";
        return 1;
    }
}

}  // namespace tuffle::update
