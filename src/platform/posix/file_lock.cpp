// The exclusive file lock, for every POSIX system: flock() on a descriptor
// opened close-on-exec. flock() locks belong to the open file description, so
// a second open of the same file conflicts even within one process, and the
// kernel drops the lock when the last descriptor to it closes.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/platform.h"

namespace tuffle::platform {

FileLock::FileLock(const std::filesystem::path& file) {
    int fd = -1;
    // Never through a symbolic link (it could name someone else's file), and
    // without waiting on a special file.
    do {
        fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        m_error = errno;
        return;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        m_error = EINVAL;
        ::close(fd);
        return;
    }
    int result = -1;
    do {
        result = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result == 0) {
        m_fd = fd;
        m_state = State::Held;
        return;
    }
    m_error = errno;
    m_state = errno == EWOULDBLOCK ? State::HeldElsewhere : State::Unavailable;
    ::close(fd);
}

FileLock::~FileLock() {
    release();
}

FileLock::FileLock(FileLock&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)),
      m_state(std::exchange(other.m_state, State::Unavailable)),
      m_error(std::exchange(other.m_error, 0)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
    if (this != &other) {
        release();
        m_fd = std::exchange(other.m_fd, -1);
        m_state = std::exchange(other.m_state, State::Unavailable);
        m_error = std::exchange(other.m_error, 0);
    }
    return *this;
}

void FileLock::release() {
    if (m_fd >= 0) {
        // Closing the only descriptor ends the lock.
        ::close(m_fd);
        m_fd = -1;
        m_state = State::Unavailable;
    }
}

}  // namespace tuffle::platform
