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
#include "update/update_error.h"

namespace tuffle::update {

namespace {

namespace fs = std::filesystem;

// Reads a whole regular file of at most `limit` bytes, not through a link.
std::vector<std::uint8_t> readArchiveFile(const fs::path& path, std::uint64_t limit) {
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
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

int runPrivilegedInstall(std::span<const std::string> arguments, const fs::path& executable,
                         const UpdateSettings& settings, const InstallPlatform& platform,
                         std::ostream& errors) {
    if (arguments.size() != 4) {
        errors << "usage: tuffle-update --install-update BUNDLE ARCHIVE VERSION SIGNATURE\n";
        return 2;
    }
    const fs::path bundle = fs::path(arguments[0]).lexically_normal();
    const fs::path archiveFile = arguments[1];
    const std::string& version = arguments[2];
    const std::string& signature = arguments[3];
    try {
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

        struct stat owner {};
        if (stat(ownBundle.c_str(), &owner) != 0) {
            const int error = errno;
            throw UpdateError("failed to read `" + ownBundle.string() +
                              "`: " + std::strerror(error));
        }
        BundleInstaller::Options options;
        options.maxExtractedBytes = settings.maxExtractedBytes;
        options.owner = BundleInstaller::FileOwner{owner.st_uid, owner.st_gid};
        BundleInstaller(platform, options)
            .install(archive, ownBundle, executable.lexically_relative(ownBundle), version);
        return 0;
    } catch (const std::exception& error) {
        errors << "tuffle-desktop: the update was not installed: " << error.what() << "\n";
        return 1;
    }
}

}  // namespace tuffle::update
