/*
 * Writes an update archive into a private per-user folder under the temporary folder and keeps it
 * there while an ArchiveHandover object lives. The constructor checks or makes the folder, creates
 * a uniquely named file with mkstemps, takes an exclusive flock on it and writes the bytes. The
 * destructor unlinks the file, closes it and tries to remove the folder.
 * removeArchiveHandoverLeftovers relies on that lock: it removes only the copies whose lock it can
 * take without waiting.
 */
#include "update/archive_handover.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "update/update_error.h"

namespace tuffle::update {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kPrefix = "archive-";
constexpr std::string_view kSuffix = ".tar.gz";

std::string errnoText() {
    return std::strerror(errno);
}

// The folder, made if missing; refused unless it is a private folder of
// this user's (someone else could have made it first, or put a link).
fs::path ownFolder(const fs::path& tempRoot) {
    const fs::path folder = archiveHandoverFolder(tempRoot);
    // EEXIST is accepted because an earlier copy may have left the folder; the lstat check below
    // then decides whether it may be used.
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        throw UpdateError("failed to create `" + folder.string() + "`: " + errnoText());
    }
    struct stat info {};
    // lstat rather than stat, so a link placed at the folder's name is refused instead of
    // followed; any group or other permission bit also refuses it.
    if (lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != geteuid() ||
        (info.st_mode & 077) != 0) {
        throw UpdateError("`" + folder.string() + "` is not a private folder of this user's");
    }
    return folder;
}

bool isCopyName(const std::string& name) {
    // At least one character must lie between prefix and suffix: with 8 and 7 characters, only
    // names longer than 15 count, so "archive-.tar.gz" is not taken for a copy.
    return name.size() > kPrefix.size() + kSuffix.size() && name.starts_with(kPrefix) &&
           name.ends_with(kSuffix);
}

}  // namespace

fs::path archiveHandoverFolder(const fs::path& tempRoot) {
    fs::path root = tempRoot;
    if (root.empty()) {
        std::error_code ec;
        root = fs::temp_directory_path(ec);
        if (ec) {
            throw UpdateError("failed to find the temporary folder: " + ec.message());
        }
    }
    // For example, effective user id 501 under "/tmp" gives "/tmp/tuffle-update-501".
    return root / ("tuffle-update-" + std::to_string(geteuid()));
}

ArchiveHandover::ArchiveHandover(const fs::path& tempRoot, std::span<const std::uint8_t> bytes) {
    const fs::path folder = ownFolder(tempRoot);
    std::string pattern =
        (folder / (std::string(kPrefix) + "XXXXXX" + std::string(kSuffix))).string();
    // The suffix length tells mkstemps to fill the six X's in front of ".tar.gz" and keep the
    // suffix intact.
    m_fd = mkstemps(pattern.data(), static_cast<int>(kSuffix.size()));
    if (m_fd < 0) {
        throw UpdateError("failed to create a file in `" + folder.string() + "`: " + errnoText());
    }
    m_path = pattern;
    // Locked for as long as this copy lives; a clean-up leaves it alone.
    fcntl(m_fd, F_SETFD, FD_CLOEXEC);
    std::size_t written = 0;
    // Bytes are written only once the lock is held; a failed flock takes the same error path as a
    // short write.
    bool locked = flock(m_fd, LOCK_EX) == 0;
    while (locked && written < bytes.size()) {
        const ssize_t n = write(m_fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        written += static_cast<std::size_t>(n);
    }
    // On failure the rmdir succeeds only if no other copy remains in the folder.
    if (!locked || written < bytes.size()) {
        const std::string message = "failed to write `" + m_path.string() + "`: " + errnoText();
        unlink(m_path.c_str());
        close(m_fd);
        rmdir(folder.c_str());
        throw UpdateError(message);
    }
}

ArchiveHandover::~ArchiveHandover() {
    unlink(m_path.c_str());
    close(m_fd);
    // The folder goes too once no other copy is in it.
    rmdir(m_path.parent_path().c_str());
}

int removeArchiveHandoverLeftovers(const fs::path& tempRoot) {
    fs::path folder;
    try {
        folder = archiveHandoverFolder(tempRoot);
    } catch (const UpdateError&) {
        return 0;
    }
    struct stat info {};
    if (lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != geteuid()) {
        return 0;
    }
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
        names.push_back(it->path().filename().string());
    }
    int removed = 0;
    for (const std::string& name : names) {
        if (!isCopyName(name)) {
            continue;
        }
        const fs::path file = folder / name;
        // O_NOFOLLOW skips links, and O_NONBLOCK keeps the open from waiting on a FIFO of that
        // name, which the S_ISREG check then skips.
        const int fd = open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        // LOCK_NB leaves a copy still locked by a living helper; the unlink happens while this
        // descriptor holds the lock.
        if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            unlink(file.c_str()) == 0) {
            ++removed;
        }
        close(fd);
    }
    // Fails harmlessly while any file is still in the folder.
    rmdir(folder.c_str());
    return removed;
}

}  // namespace tuffle::update
