// The single-instance claim. The lock is a file lock, the messages travel
// over a POSIX stream socket (both supported systems have them), both in a
// folder only this user can change: the later start's side runs before any
// Qt object exists, so it never connects to the window system; the holder's
// side is watched by the event loop.
#include "app/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

#include "platform/platform.h"

namespace tuffle {
namespace {

using Clock = std::chrono::steady_clock;

// Longer messages are not ours.
constexpr std::size_t kMaxMessage = 64;
// Under the smallest socket address of the supported systems (104 bytes).
constexpr std::size_t kMaxSocketPath = 100;
// How long the holder waits for a connection's message.
constexpr int kMessageTimeoutMs = 2000;
// How long a later start waits for the holder to take its message.
constexpr auto kAnswerWait = std::chrono::milliseconds(1000);
constexpr auto kRetryPause = std::chrono::milliseconds(50);

std::uint64_t fnv1a(std::string_view text) {
    std::uint64_t hash = 14695981039346656037ULL;
    for (const char c : text) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ULL;
    }
    return hash;
}

bool socketAddress(const std::filesystem::path& path, sockaddr_un& address) {
    const std::string& text = path.native();
    if (text.size() >= sizeof(address.sun_path)) {
        return false;
    }
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return true;
}

void setDescriptorFlags(int fd) {
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

int millisecondsUntil(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::max<decltype(left)>(left, 0));
}

// Waits until `fd` has `events` or `deadline` passes.
bool waitFor(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        pollfd entry{fd, events, 0};
        const int ready = ::poll(&entry, 1, millisecondsUntil(deadline));
        if (ready > 0) {
            return true;
        }
        if (ready == 0 || errno != EINTR) {
            return false;
        }
    }
}

// Sends `request` as one line to the holder listening at `path`. True once
// the line is written; then waits (briefly) for the holder to close the
// connection, which it does after acting on it.
bool sendRequest(const std::filesystem::path& path, StartRequest request,
                 Clock::time_point deadline) {
    sockaddr_un address{};
    if (!socketAddress(path, address)) {
        return false;
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0) {
        return false;
    }
    setDescriptorFlags(fd);
    bool sent = false;
    // Refused, missing or with a full queue: the caller tries again.
    const int result = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    if (result == 0) {
        const std::string line = std::string(startRequestWord(request)) + '\n';
        std::string_view rest = line;
        while (!rest.empty()) {
            const ssize_t written = ::write(fd, rest.data(), rest.size());
            if (written > 0) {
                rest.remove_prefix(static_cast<std::size_t>(written));
            } else if (written < 0 && errno == EINTR) {
                continue;
            } else if (written < 0 && errno == EAGAIN && waitFor(fd, POLLOUT, deadline)) {
                continue;
            } else {
                break;
            }
        }
        sent = rest.empty();
    }
    if (sent) {
        ::shutdown(fd, SHUT_WR);
        waitFor(fd, POLLIN, std::min(deadline, Clock::now() + kAnswerWait));
    }
    ::close(fd);
    return sent;
}

// Why a folder cannot hold the channel; empty when it can. `own` folders
// are the program's: made here with mode 0700 and used only while they are
// a real folder of this user that nobody else may enter. Another folder
// (the runtime folder the session gives) must be this user's and writable
// by nobody else.
std::string folderProblem(const std::filesystem::path& folder, bool own, bool make) {
    if (own && make && ::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        return folder.string() + ": " + std::strerror(errno);
    }
    struct stat info {};
    if ((own ? ::lstat(folder.c_str(), &info) : ::stat(folder.c_str(), &info)) != 0) {
        return folder.string() + ": " + std::strerror(errno);
    }
    if (S_ISLNK(info.st_mode)) {
        return folder.string() + " is a symbolic link";
    }
    if (!S_ISDIR(info.st_mode)) {
        return folder.string() + " is not a folder";
    }
    if (info.st_uid != ::geteuid()) {
        return folder.string() + " belongs to another user";
    }
    if ((info.st_mode & (own ? 077 : 022)) != 0) {
        return folder.string() + " is open to other users";
    }
    return {};
}

// A write to a connection the holder has just dropped (it is being killed)
// would end this process with SIGPIPE; while claiming it is ignored.
class IgnoreBrokenPipes {
public:
    IgnoreBrokenPipes() {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        ::sigaction(SIGPIPE, &ignore, &m_previous);
    }
    ~IgnoreBrokenPipes() { ::sigaction(SIGPIPE, &m_previous, nullptr); }
    IgnoreBrokenPipes(const IgnoreBrokenPipes&) = delete;
    IgnoreBrokenPipes& operator=(const IgnoreBrokenPipes&) = delete;

private:
    struct sigaction m_previous {};
};

// One later start's connection on the holder's side.
struct Connection {
    int fd = -1;
    std::string message;
    bool closed = false;
};

}  // namespace

struct SingleInstance::Parts {
    platform::FileLock lock;
    std::filesystem::path socketPath;
    int listener = -1;
    std::unique_ptr<QSocketNotifier> notifier;
    std::function<void(StartRequest)> onRequest;

    void acceptAll();
    void serve(int fd);
    void stopListening();
};

SingleInstance::SingleInstance(std::unique_ptr<Parts> parts) : m_parts(std::move(parts)) {}

SingleInstance::~SingleInstance() {
    release();
}

Result<std::unique_ptr<SingleInstance>> SingleInstance::claim(const std::filesystem::path& dataDir,
                                                              std::chrono::milliseconds patience,
                                                              StartRequest request) {
    using Claim = Result<std::unique_ptr<SingleInstance>>;
    const Result<InstanceChannel> found = instanceChannel(dataDir);
    if (!found.ok()) {
        return Claim::failure("no private folder for the one-pet lock: " + found.error());
    }
    const InstanceChannel* channel = &found.value();
    IgnoreBrokenPipes ignoreBrokenPipes;
    const Clock::time_point deadline = Clock::now() + patience;
    for (;;) {
        // Tried again on every round: a holder that ends meanwhile hands the
        // pet to this process.
        platform::FileLock lock(channel->lock);
        if (lock.state() == platform::FileLock::State::Held) {
            auto parts = std::make_unique<Parts>();
            parts->lock = std::move(lock);
            parts->socketPath = channel->socket;
            return std::unique_ptr<SingleInstance>(new SingleInstance(std::move(parts)));
        }
        if (lock.state() == platform::FileLock::State::Unavailable) {
            // Without the lock nothing keeps a second pet from writing over
            // this one's records.
            return Claim::failure("cannot use the one-pet lock " + channel->lock.string() + ": " +
                                  std::strerror(lock.errorNumber()));
        }
        if (sendRequest(channel->socket, request, deadline)) {
            return std::unique_ptr<SingleInstance>();
        }
        if (Clock::now() >= deadline) {
            return Claim::failure("another pet holds " + channel->lock.string() +
                                  " but does not answer at " + channel->socket.string());
        }
        std::this_thread::sleep_for(
            std::min<Clock::duration>(kRetryPause, deadline - Clock::now()));
    }
}

bool SingleInstance::tell(const std::filesystem::path& dataDir, StartRequest request,
                          std::chrono::milliseconds patience) {
    // Only looked for: a pet that runs has made its folder.
    const Result<InstanceChannel> found = instanceChannel(dataDir, false);
    if (!found.ok()) {
        return false;
    }
    const InstanceChannel* channel = &found.value();
    IgnoreBrokenPipes ignoreBrokenPipes;
    const Clock::time_point deadline = Clock::now() + patience;
    for (;;) {
        if (sendRequest(channel->socket, request, deadline)) {
            return true;
        }
        // Nobody listens: a pet still starting holds the lock, else none runs
        // (the lock taken here for the look is dropped at once).
        if (platform::FileLock(channel->lock).state() != platform::FileLock::State::HeldElsewhere ||
            Clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(
            std::min<Clock::duration>(kRetryPause, deadline - Clock::now()));
    }
}

void SingleInstance::listen(std::function<void(StartRequest)> onRequest) {
    Parts& parts = *m_parts;
    sockaddr_un address{};
    if (parts.listener >= 0 || parts.lock.state() != platform::FileLock::State::Held ||
        !socketAddress(parts.socketPath, address)) {
        return;
    }
    // Only the lock's holder gets here, in a folder nobody else may change:
    // a socket file already there was left by a holder that died. Anything
    // of another user's (root's runtime folder) is left alone.
    struct stat left {};
    if (::lstat(parts.socketPath.c_str(), &left) == 0) {
        if (left.st_uid != ::geteuid()) {
            std::fprintf(stderr, "cannot listen for later starts: %s belongs to another user\n",
                         parts.socketPath.c_str());
            return;
        }
        ::unlink(parts.socketPath.c_str());
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0) {
        return;
    }
    setDescriptorFlags(fd);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::chmod(parts.socketPath.c_str(), S_IRUSR | S_IWUSR) != 0 || ::listen(fd, 8) != 0) {
        std::fprintf(stderr, "cannot listen for later starts at %s: %s\n", parts.socketPath.c_str(),
                     std::strerror(errno));
        ::close(fd);
        return;
    }
    parts.listener = fd;
    parts.onRequest = std::move(onRequest);
    parts.notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    QObject::connect(parts.notifier.get(), &QSocketNotifier::activated, parts.notifier.get(),
                     [&parts] { parts.acceptAll(); });
}

void SingleInstance::Parts::acceptAll() {
    for (;;) {
        const int fd = ::accept(listener, nullptr, nullptr);
        if (fd >= 0) {
            setDescriptorFlags(fd);
            serve(fd);
        } else if (errno != EINTR && errno != ECONNABORTED) {
            return;  // EAGAIN: none left
        }
    }
}

void SingleInstance::Parts::serve(int fd) {
    auto connection = std::make_shared<Connection>();
    connection->fd = fd;
    auto* reader = new QSocketNotifier(fd, QSocketNotifier::Read);
    auto finish = [connection, reader] {
        if (!connection->closed) {
            connection->closed = true;
            reader->setEnabled(false);
            reader->deleteLater();
            ::close(connection->fd);
        }
    };
    QObject::connect(reader, &QSocketNotifier::activated, reader, [this, connection, finish] {
        char chunk[kMaxMessage];
        for (;;) {
            const ssize_t got = ::read(connection->fd, chunk, sizeof chunk);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                return;  // the rest comes later
            }
            if (got > 0) {
                connection->message.append(chunk, static_cast<std::size_t>(got));
                if (connection->message.find('\n') == std::string::npos &&
                    connection->message.size() < kMaxMessage) {
                    continue;
                }
            }
            // A whole line, too much, the end or an error. Anything but one
            // known word and its line end is dropped.
            std::optional<StartRequest> request;
            if (connection->message.ends_with('\n')) {
                const std::string_view word(connection->message.data(),
                                            connection->message.size() - 1);
                request = startRequestFromWord(word);
            }
            finish();
            if (request && onRequest) {
                onRequest(*request);
            }
            return;
        }
    });
    // A connection that never completes its message is dropped.
    QTimer::singleShot(kMessageTimeoutMs, reader, finish);
}

void SingleInstance::Parts::stopListening() {
    if (listener < 0) {
        return;
    }
    notifier.reset();
    // Removed while the lock is still held: the file cannot be a new
    // holder's.
    ::unlink(socketPath.c_str());
    ::close(listener);
    listener = -1;
}

void SingleInstance::release() {
    if (m_parts) {
        m_parts->stopListening();
        m_parts->lock.release();
    }
}

Result<InstanceChannel> instanceChannel(const std::filesystem::path& dataDir, bool make) {
    char stem[64];
    std::snprintf(stem, sizeof stem, "tuffle-%016llx",
                  static_cast<unsigned long long>(fnv1a(dataDir.lexically_normal().native())));
    const auto in = [&stem](const std::filesystem::path& folder) {
        return InstanceChannel{folder / (std::string(stem) + ".lock"),
                               folder / (std::string(stem) + ".sock")};
    };
    const auto fits = [](const InstanceChannel& c) {
        return c.socket.native().size() < kMaxSocketPath;
    };
    std::string problems;
    const auto tryFolder = [&](const std::filesystem::path& folder,
                               bool own) -> std::optional<InstanceChannel> {
        const InstanceChannel channel = in(folder);
        std::string problem = fits(channel) ? folderProblem(folder, own, make)
                                            : folder.string() + " is too long a path for a socket";
        if (problem.empty()) {
            return channel;
        }
        problems += (problems.empty() ? "" : "; ") + problem;
        return std::nullopt;
    };

    // The session's runtime folder, else a folder of the program's own: in
    // the data folder (nobody else can make things there), else in the temp
    // folder (where another user may have taken the name first: then it is
    // not used, and not touched).
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && *runtime == '/') {
        if (auto channel = tryFolder(runtime, false)) {
            return *channel;
        }
    }
    if (dataDir.is_absolute()) {
        std::error_code error;
        if (make) {
            std::filesystem::create_directories(dataDir, error);
        }
        if (auto channel = tryFolder(dataDir / ".run", true)) {
            return *channel;
        }
    }
    std::error_code error;
    std::filesystem::path temp = std::filesystem::temp_directory_path(error);
    if (error || !temp.is_absolute()) {
        temp = "/tmp";
    }
    if (auto channel = tryFolder(temp / ("tuffle-" + std::to_string(::geteuid())), true)) {
        return *channel;
    }
    return Result<InstanceChannel>::failure(problems);
}

}  // namespace tuffle
