#include "update/run_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace tuffle::update {

namespace {

std::vector<char*> pointersTo(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    pointers.reserve(texts.size() + 1);
    for (std::string& text : texts) {
        pointers.push_back(text.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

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
        if (result.output.size() + static_cast<std::size_t>(got) > maxOutput) {
            killed = true;
            break;
        }
        result.output.append(buffer, static_cast<std::size_t>(got));
    }
    if (killed) {
        kill(pid, SIGKILL);
    }
    result.status = waitForExit(pid);
    if (killed) {
        result.status = -1;
    }
    return result;
}

}  // namespace tuffle::update
