#include "bundle_installer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "archive_extractor.h"
#include "bundle_location.h"
#include "run_process.h"
#include "update_error.h"

namespace tuffle::update {

namespace {

namespace fs = std::filesystem;

std::error_code renameFolder(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    fs::rename(from, to, ec);
    return ec;
}

fs::path makeUniqueFolder(const fs::path& root, const char* prefix) {
    std::string pattern = (root / (std::string(prefix) + "XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr) {
        int error = errno;
        throw UpdateError("failed to create a temporary folder in `" + root.string() +
                          "`: " + std::strerror(error));
    }
    return fs::path(pattern);
}

void removeQuietly(const fs::path& path) {
    std::error_code ec;
    fs::remove_all(path, ec);
}

bool isPermissionDenied(const std::error_code& ec) {
    return ec == std::errc::permission_denied || ec == std::errc::operation_not_permitted;
}

bool somethingAt(const fs::path& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

}  // namespace

BundleInstaller::BundleInstaller(PrivilegedReplaceFn privilegedReplace, Options options)
    : m_privilegedReplace(std::move(privilegedReplace)), m_options(std::move(options)) {
    if (!m_options.rename) {
        m_options.rename = renameFolder;
    }
}

void BundleInstaller::install(std::span<const std::uint8_t> archive, const fs::path& bundle) {
    if (!isReplaceableBundle(bundle)) {
        throw UpdateError("refusing to replace `" + bundle.string() +
                          "`: it is not an application bundle folder");
    }
    fs::path tempRoot = m_options.tempRoot;
    if (tempRoot.empty()) {
        std::error_code ec;
        tempRoot = fs::temp_directory_path(ec);
        if (ec) {
            throw UpdateError("failed to find the temporary folder: " + ec.message());
        }
        tempRoot = chooseWorkFolder(bundle, tempRoot);
    }

    const fs::path backup = makeUniqueFolder(tempRoot, ".tuffle-update-backup-");
    fs::path extracted;
    try {
        extracted = makeUniqueFolder(tempRoot, ".tuffle-update-new-");
    } catch (...) {
        removeQuietly(backup);
        throw;
    }
    // Removes both temporary folders on every way out, unless told to keep
    // the backup because it holds the only copy of the old bundle.
    bool keepBackup = false;
    struct Cleanup {
        const fs::path& backup;
        const fs::path& extracted;
        const bool& keepBackup;
        ~Cleanup() {
            if (!keepBackup) {
                removeQuietly(backup);
            }
            removeQuietly(extracted);
        }
    } cleanup{backup, extracted, keepBackup};

    // mkdtemp makes the folder private; the new bundle gets the usual mode
    // unless the archive's top folder entry gives its own.
    chmod(extracted.c_str(), 0755);
    extractUpdateArchive(archive, extracted, m_options.maxExtractedBytes);

    const fs::path oldBundle = backup / "current_app";
    std::error_code moved = m_options.rename(bundle, oldBundle);
    if (moved) {
        bool crossDevice = moved == std::errc::cross_device_link &&
                           access(bundle.parent_path().c_str(), W_OK) != 0;
        if (!isPermissionDenied(moved) && !crossDevice) {
            throw UpdateError("failed to move `" + bundle.string() + "` aside: " + moved.message());
        }
        if (!m_privilegedReplace || !m_privilegedReplace(extracted, bundle)) {
            throw UpdateError("Failed to move the new app into place",
                              UpdateError::Kind::PermissionDenied);
        }
    } else {
        if (somethingAt(bundle)) {
            removeQuietly(bundle);
        }
        if (std::error_code placed = m_options.rename(extracted, bundle)) {
            std::string message = "failed to move the new app into place at `" + bundle.string() +
                                  "`: " + placed.message();
            if (somethingAt(bundle)) {
                removeQuietly(bundle);
            }
            if (std::error_code restored = m_options.rename(oldBundle, bundle)) {
                keepBackup = true;
                message += "; the previous app could not be put back (" + restored.message() +
                           ") and was kept at `" + oldBundle.string() + "`";
            }
            throw UpdateError(message);
        }
    }

    runProcess({"touch", bundle.string()});
}

}  // namespace tuffle::update
