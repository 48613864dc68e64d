/*
 * Starts child programs with posix_spawn and reaps them through waitForExit, in three ways.
 * runProcess only waits. runProcessForOutput collects standard output under a deadline and a size
 * cap. runAnsweringGoAhead holds a line conversation over pipes while forwarding standard error.
 * Each spawn works on copies of the argument strings because the spawn calls take non-const char
 * pointers. Pipe closes the descriptors that remain on return; code that closes an end itself sets
 * it to -1 so it is not closed twice.
 */
#include "update/run_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>

extern char** environ;

namespace tuffle::update {

namespace {

// The pointers point into `texts`, so that vector must outlive the spawn and must not grow; the
// trailing nullptr ends the array as the spawn calls require.
std::vector<char*> pointersTo(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    pointers.reserve(texts.size() + 1);
    for (std::string& text : texts) {
        pointers.push_back(text.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

// Retries on EINTR; any other waitpid failure, or an end by signal, gives -1, which never collides
// with an exit status (0 to 255).
int waitForExit(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return -1;
        }
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Closes both ends of a pipe on every way out.
struct Pipe {
    int fds[2] = {-1, -1};
    ~Pipe() {
        for (int fd : fds) {
            if (fd >= 0) {
                close(fd);
            }
        }
    }
};

}  // namespace

int runProcess(const std::vector<std::string>& argv) {
    if (argv.empty()) {
        return -1;
    }
    std::vector<std::string> copies = argv;
    std::vector<char*> pointers = pointersTo(copies);
    pid_t pid = 0;
    if (posix_spawnp(&pid, pointers[0], nullptr, nullptr, pointers.data(), environ) != 0) {
        return -1;
    }
    return waitForExit(pid);
}

std::optional<ProcessOutput> runProcessForOutput(const std::vector<std::string>& argv,
                                                 const std::vector<std::string>& environment,
                                                 std::chrono::milliseconds limit,
                                                 std::size_t maxOutput) {
    if (argv.empty()) {
        return std::nullopt;
    }
    // Close-on-exec keeps the child from inheriting the read end or a stray copy of the write end;
    // the dup2 onto standard output creates a descriptor that stays open across exec.
    Pipe out;
    // pipe2 is Linux's; both ends close on exec either way.
    if (pipe(out.fds) != 0 || fcntl(out.fds[0], F_SETFD, FD_CLOEXEC) != 0 ||
        fcntl(out.fds[1], F_SETFD, FD_CLOEXEC) != 0) {
        return std::nullopt;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out.fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

    std::vector<std::string> args = argv;
    std::vector<std::string> env = environment;
    std::vector<char*> argPointers = pointersTo(args);
    std::vector<char*> envPointers = pointersTo(env);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argPointers[0], &actions, nullptr, argPointers.data(),
                                    envPointers.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write end must close at once; otherwise read never sees end of file after the
    // child exits, and the loop runs on until the deadline.
    close(out.fds[1]);
    out.fds[1] = -1;
    if (spawned != 0) {
        return std::nullopt;
    }

    ProcessOutput result;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    bool killed = false;
    char buffer[4096];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            killed = true;
            break;
        }
        pollfd ready{out.fds[0], POLLIN, 0};
        const int polled = poll(&ready, 1, static_cast<int>(left.count()));
        if (polled < 0 && errno == EINTR) {
            continue;
        }
        if (polled <= 0) {
            killed = polled == 0;
            break;
        }
        const ssize_t got = read(out.fds[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        // The chunk that would pass the cap is dropped whole, so output never exceeds maxOutput:
        // with 4000 bytes kept and a cap of 4096, 100 more bytes kill the child and 4000 remain.
        if (result.output.size() + static_cast<std::size_t>(got) > maxOutput) {
            killed = true;
            break;
        }
        result.output.append(buffer, static_cast<std::size_t>(got));
    }
    if (killed) {
        kill(pid, SIGKILL);
    }
    // A killed child is still reaped here; its status is then forced to -1 even if it had already
    // exited on its own.
    result.status = waitForExit(pid);
    if (killed) {
        result.status = -1;
    }
    return result;
}

std::optional<std::string> printedVersion(const std::filesystem::path& program) {
    static constexpr std::chrono::seconds kLimit{10};
    static constexpr std::size_t kMaxOutput = 4096;
    static constexpr std::string_view kPrefix = "tuffle-desktop ";
    const std::optional<ProcessOutput> run =
        runProcessForOutput({program.string(), "--version"},
                            {"PATH=/usr/bin:/bin", "LC_ALL=C.UTF-8"}, kLimit, kMaxOutput);
    if (!run || run->status != 0) {
        return std::nullopt;
    }
    std::string_view text = run->output;
    // One trailing newline is dropped and any other newline rejects the output: "<prefix>1.2.3\n"
    // gives "1.2.3", but a trailing blank line gives nothing. The prefix alone gives an empty
    // string, not nothing.
    if (!text.empty() && text.back() == '\n') {
        text.remove_suffix(1);
    }
    if (text.substr(0, kPrefix.size()) != kPrefix || text.find('\n') != std::string_view::npos) {
        return std::nullopt;
    }
    return std::string(text.substr(kPrefix.size()));
}

ConversationOutcome runAnsweringGoAhead(const std::vector<std::string>& argv,
                                        std::size_t maxErrors) {
    ConversationOutcome outcome;
    if (argv.empty()) {
        return outcome;
    }
    Pipe in;
    Pipe out;
    Pipe err;
    for (Pipe* pipeEnds : {&in, &out, &err}) {
        if (pipe(pipeEnds->fds) != 0 || fcntl(pipeEnds->fds[0], F_SETFD, FD_CLOEXEC) != 0 ||
            fcntl(pipeEnds->fds[1], F_SETFD, FD_CLOEXEC) != 0) {
            return outcome;
        }
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in.fds[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out.fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err.fds[1], STDERR_FILENO);
    std::vector<std::string> args = argv;
    std::vector<char*> pointers = pointersTo(args);
    pid_t pid = 0;
    const int spawned =
        posix_spawnp(&pid, pointers[0], &actions, nullptr, pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // After this the child holds the only copies of its ends, so each output pipe reports end of
    // file once the child closes it.
    for (int* end : {&in.fds[0], &out.fds[1], &err.fds[1]}) {
        close(*end);
        *end = -1;
    }
    if (spawned != 0) {
        return outcome;
    }

    std::string lines;
    // poll ignores entries with a negative fd, so setting fd to -1 at end of file drops that
    // stream; the loop runs until both streams have ended, with no time limit.
    pollfd streams[2] = {{out.fds[0], POLLIN, 0}, {err.fds[0], POLLIN, 0}};
    int streamsOpen = 2;
    char buffer[4096];
    while (streamsOpen > 0) {
        if (poll(streams, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        for (pollfd& stream : streams) {
            if (stream.fd < 0 || stream.revents == 0) {
                continue;
            }
            const ssize_t got = read(stream.fd, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got <= 0) {
                stream.fd = -1;
                --streamsOpen;
                continue;
            }
            const std::string_view part(buffer, static_cast<std::size_t>(got));
            if (stream.fd == err.fds[0]) {
                ssize_t ignored = write(STDERR_FILENO, part.data(), part.size());
                (void)ignored;
                // Keeps at most maxErrors bytes: with a cap of 100, 90 bytes kept and 30 new, only
                // 10 are added; once the cap is reached, substr takes 0 bytes. Every byte is still
                // forwarded.
                outcome.errors.append(
                    part.substr(0, maxErrors - std::min(maxErrors, outcome.errors.size())));
                continue;
            }
            lines.append(part);
            std::size_t end = 0;
            // Only complete lines are matched, and exactly, so "ready" followed by "\r" or a space
            // gets no answer. After a failed or short write the input end is closed and no further
            // answers are sent.
            while ((end = lines.find('\n')) != std::string::npos) {
                if (std::string_view(lines).substr(0, end) == kGoAheadQuestion && in.fds[1] >= 0) {
                    const std::string answer = std::string(kGoAheadAnswer) + "\n";
                    if (write(in.fds[1], answer.data(), answer.size()) !=
                        static_cast<ssize_t>(answer.size())) {
                        close(in.fds[1]);
                        in.fds[1] = -1;
                    }
                }
                lines.erase(0, end + 1);
            }
            // Nothing but the conversation is expected; a flood is not kept.
            if (lines.size() > 4096) {
                lines.clear();
            }
        }
    }
    // Input stays open through the conversation so several answers can be sent; it closes only
    // after both outputs have ended, just before reaping.
    close(in.fds[1]);
    in.fds[1] = -1;
    outcome.status = waitForExit(pid);
    return outcome;
}

}  // namespace tuffle::update
