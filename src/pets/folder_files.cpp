/*
 * Reads one named file of a pack from a folder through POSIX descriptors. Each path component is
 * walked with openat and O_NOFOLLOW, so a link anywhere on the way is refused. Descriptor closes
 * each opened folder or file when read returns. openError turns errno into the refusal text that
 * the pack checker prefixes with the file's name.
 */
#include "pets/folder_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace tuffle::pets {
namespace {

class Descriptor {
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

// ENOENT and ENOTDIR read as missing. ELOOP and EMLINK are what opening a link with O_NOFOLLOW can
// return, so they read as not a regular file.
Error openError(int error) {
    switch (error) {
        case ENOENT:
        case ENOTDIR:
            return refusal("不存在");
        case ELOOP:
        case EMLINK:
            return refusal("不是普通文件");
        default:
            return refusal("无法读取（" + std::string(std::strerror(error)) + "）");
    }
}

// Rounds down to whole units: a limit of 5242880 bytes prints as "5 MiB", and 1536 bytes as "1
// KiB".
std::string sizeText(std::uint64_t bytes) {
    return bytes >= 1024 * 1024 ? std::to_string(bytes / (1024 * 1024)) + " MiB"
                                : std::to_string(bytes / 1024) + " KiB";
}

}  // namespace

Result<std::vector<std::uint8_t>> FolderFiles::read(std::string_view name,
                                                    std::uint64_t maxBytes) const {
    // An absolute name would make openat ignore the folder descriptor, so it is refused as
    // missing.
    if (name.empty() || name.front() == '/') {
        return refusal("不存在");
    }
    // The root folder itself is opened with links followed; only the names below it are walked
    // without following them.
    Descriptor root(::open(m_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (root.get() < 0) {
        return openError(errno);
    }
    // Each folder on the way is opened without following a link.
    int at = root.get();
    // These stay open until read returns, because at refers to the last one and the next openat
    // needs it open.
    std::vector<std::unique_ptr<Descriptor>> folders;
    std::size_t start = 0;
    while (true) {
        const std::size_t slash = name.find('/', start);
        if (slash == std::string_view::npos) {
            break;
        }
        const std::string part(name.substr(start, slash - start));
        // Empty, dot and dotdot parts are refused, so names like "a//b" or "../x" cannot step out
        // of the folder or around it.
        if (part.empty() || part == "." || part == "..") {
            return refusal("不存在");
        }
        const int fd = ::openat(at, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            const int error = errno;
            // A link (or a file) where a folder should be.
            struct stat info {};
            // ENOTDIR or ELOOP can mean that a link or a plain file sits where a folder is named.
            // When that entry exists, it is reported as not a regular file rather than as missing.
            if ((error == ENOTDIR || error == ELOOP) &&
                ::fstatat(at, part.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
                return refusal("不是普通文件");
            }
            return openError(error);
        }
        folders.push_back(std::make_unique<Descriptor>(fd));
        at = fd;
        start = slash + 1;
    }
    const std::string leaf(name.substr(start));
    if (leaf.empty() || leaf == "." || leaf == "..") {
        return refusal("不存在");
    }
    // O_NONBLOCK keeps the open of a FIFO or device from blocking; the S_ISREG check below then
    // refuses it.
    Descriptor file(::openat(at, leaf.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (file.get() < 0) {
        return openError(errno);
    }
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) {
        return openError(errno);
    }
    if (!S_ISREG(info.st_mode)) {
        return refusal("不是普通文件");
    }
    // The size from fstat is checked before anything is allocated, so a 10 MiB file against a 1
    // MiB limit is refused without being read.
    if (static_cast<std::uint64_t>(info.st_size) > maxBytes) {
        return refusal("超过 " + sizeText(maxBytes));
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(info.st_size));
    std::size_t done = 0;
    while (done < bytes.size()) {
        // Reads until the size from fstat is filled; a file that grew after the stat is cut at
        // that size.
        const ssize_t got = ::read(file.get(), bytes.data() + done, bytes.size() - done);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return openError(errno);
        }
        if (got == 0) {
            bytes.resize(done);  // the file shrank while read
            break;
        }
        done += static_cast<std::size_t>(got);
    }
    return bytes;
}

}  // namespace tuffle::pets
