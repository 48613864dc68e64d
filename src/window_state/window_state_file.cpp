#include "window_state/window_state_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace tuffle {
namespace {

std::string errnoText(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

bool writeAll(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace

WindowStateFileContent readWindowStateFile(const std::filesystem::path& file) {
    using Status = WindowStateFileContent::Status;
    // Non-blocking, so that a FIFO put in the file's place cannot stall the
    // start-up; only a regular file is read.
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return {errno == ENOENT || errno == ENOTDIR ? Status::Missing : Status::Unreadable, {}};
    }
    struct stat info {};
    std::string text;
    bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
              static_cast<std::uintmax_t>(info.st_size) <= kMaxWindowStateFileSize;
    if (ok) {
        char buffer[16384];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                ok = n == 0;
                break;
            }
            text.append(buffer, static_cast<std::size_t>(n));
            if (text.size() > kMaxWindowStateFileSize) {
                ok = false;  // grew while being read
                break;
            }
        }
    }
    ::close(fd);
    if (!ok) {
        return {Status::Unreadable, {}};
    }
    std::optional<WindowStateMap> states = parseWindowStates(text);
    if (!states) {
        return {Status::Unreadable, {}};
    }
    return {Status::Loaded, std::move(*states)};
}

bool setAsideWindowStateFile(const std::filesystem::path& file) {
    std::error_code ec;
    if (!std::filesystem::exists(std::filesystem::symlink_status(file, ec))) {
        return !ec || ec == std::errc::no_such_file_or_directory;
    }
    for (int i = 0; i < 100; ++i) {
        std::filesystem::path aside = file;
        aside += i == 0 ? ".unreadable" : ".unreadable-" + std::to_string(i);
        // A second name for the same file keeps it in place until the new
        // content is renamed over it.
        if (::link(file.c_str(), aside.c_str()) == 0) {
            return true;
        }
        if (errno == EEXIST) {
            continue;
        }
        if (errno == ENOENT) {
            return true;  // gone meanwhile: nothing to keep
        }
        // No hard links here (or not of this kind of file): move it aside.
        if (std::filesystem::exists(std::filesystem::symlink_status(aside, ec))) {
            continue;
        }
        return ::rename(file.c_str(), aside.c_str()) == 0;
    }
    return false;
}

namespace {

// A process killed between creating its temporary file and the rename
// leaves "<file>.tmp-<pid>-<n>" behind; remove those of processes that are
// gone, so they do not pile up over the years.
void removeAbandonedTemporaries(const std::filesystem::path& file) {
    const std::string prefix = file.filename().string() + ".tmp-";
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(file.parent_path(), ec)) {
        const std::string name = entry.path().filename().string();
        if (!name.starts_with(prefix)) {
            continue;
        }
        const long pid = std::strtol(name.c_str() + prefix.size(), nullptr, 10);
        if (pid > 0 && pid != ::getpid() && ::kill(static_cast<pid_t>(pid), 0) != 0 &&
            errno == ESRCH) {
            std::filesystem::remove(entry.path(), ec);
        }
    }
}

}  // namespace

VoidResult writeWindowStateFile(const std::filesystem::path& file, std::string_view text) {
    const auto fail = [](std::string why) { return VoidResult::failure(std::move(why)); };
    const std::filesystem::path folder = file.parent_path();
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) {
        return fail("cannot create " + folder.string() + ": " + ec.message());
    }

    static std::atomic<unsigned> counter{0};
    std::filesystem::path temporary = file;
    temporary += ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
    // 0666 less the umask, as a newly created file would get.
    const int fd =
        ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) {
        return fail(errnoText("cannot create the temporary file"));
    }
    struct stat old {};
    if (::stat(file.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
        ::fchmod(fd, old.st_mode & 07777);
    }
    const bool written = writeAll(fd, text);
    const std::string writeError = written ? std::string() : errnoText("cannot write");
    const bool synced = written && ::fsync(fd) == 0;
    const std::string syncError = synced || !written ? std::string() : errnoText("cannot flush");
    const bool closed = ::close(fd) == 0;
    if (!written || !synced || !closed) {
        const std::string why = !written  ? writeError
                                : !synced ? syncError
                                          : errnoText("cannot close");
        ::unlink(temporary.c_str());
        return fail(why);
    }
    if (::rename(temporary.c_str(), file.c_str()) != 0) {
        const std::string why = errnoText("cannot replace the file");
        ::unlink(temporary.c_str());
        return fail(why);
    }
    // Make the rename itself durable; a failure here loses nothing already
    // written, so it is not reported.
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    removeAbandonedTemporaries(file);
    return Done{};
}

}  // namespace tuffle
