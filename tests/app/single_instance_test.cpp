#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/single_instance.h"
#include "platform/platform.h"

namespace tuffle {
namespace {

using platform::FileLock;
using namespace std::chrono_literals;

// A fresh data folder and runtime folder, removed afterwards.
class SingleInstanceTest : public ::testing::Test {
protected:
    SingleInstanceTest() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "tuffle-si-XXXXXX").string();
        root = ::mkdtemp(pattern.data());
        dataDir = root / "data";
        std::filesystem::create_directories(dataDir);
        std::filesystem::create_directories(root / "run");
        ::setenv("XDG_RUNTIME_DIR", (root / "run").c_str(), 1);
    }
    ~SingleInstanceTest() override {
        for (pid_t pid : children) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        std::error_code error;
        std::filesystem::remove_all(root, error);
    }

    // A child process that runs `hold` (which takes something and keeps it
    // while the child lives), reports that it holds it and waits to be
    // killed.
    template <typename Hold>
    pid_t holder(Hold hold) {
        int ready[2];
        EXPECT_EQ(::pipe(ready), 0);
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(ready[0]);
            auto held = hold();
            const char byte = 1;
            [[maybe_unused]] const auto written = ::write(ready[1], &byte, 1);
            for (;;) {
                ::pause();
            }
        }
        children.push_back(pid);
        ::close(ready[1]);
        char byte = 0;
        EXPECT_EQ(::read(ready[0], &byte, 1), 1) << "the holder started";
        ::close(ready[0]);
        return pid;
    }

    static void killAndWait(pid_t pid) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }

    // Runs claim() in a child process: its exit status is 0 when it found
    // another holder, 1 when it took the claim itself.
    pid_t claimInChild(std::chrono::milliseconds patience,
                       StartRequest request = StartRequest::Show) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::_exit(SingleInstance::claim(dataDir, patience, request) ? 1 : 0);
        }
        children.push_back(pid);
        return pid;
    }

    int waitForExit(pid_t pid) {
        int status = -1;
        ::waitpid(pid, &status, 0);
        std::erase(children, pid);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::filesystem::path root;
    std::filesystem::path dataDir;
    std::vector<pid_t> children;
};

TEST_F(SingleInstanceTest, TheLockIsHeldUntilItsHolderDiesOrReleasesIt) {
    const auto file = dataDir / "instance.lock";
    const pid_t other = holder([&] { return FileLock(file); });
    EXPECT_EQ(FileLock(file).state(), FileLock::State::HeldElsewhere);
    // SIGKILL gives no chance to clean up: the system drops the lock.
    killAndWait(other);
    FileLock mine(file);
    ASSERT_EQ(mine.state(), FileLock::State::Held);
    // A second open file is a second holder, even in the same process.
    EXPECT_EQ(FileLock(file).state(), FileLock::State::HeldElsewhere);

    // A program started while the lock is held does not inherit it.
    int started[2];
    ASSERT_EQ(::pipe(started), 0);
    ASSERT_EQ(::fcntl(started[0], F_SETFD, FD_CLOEXEC), 0);
    ASSERT_EQ(::fcntl(started[1], F_SETFD, FD_CLOEXEC), 0);
    const pid_t program = ::fork();
    if (program == 0) {
        ::execl("/bin/sleep", "sleep", "30", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    children.push_back(program);
    // The pipe reads its end once the program has replaced the child (the
    // exec closed the child's copy).
    ::close(started[1]);
    char byte = 0;
    EXPECT_EQ(::read(started[0], &byte, 1), 0);
    ::close(started[0]);
    mine.release();
    EXPECT_EQ(mine.state(), FileLock::State::Unavailable);
    EXPECT_EQ(FileLock(file).state(), FileLock::State::Held);

    EXPECT_EQ(FileLock(root / "missing" / "instance.lock").state(), FileLock::State::Unavailable);
}

// An event loop for the holder's side.
class SingleInstanceLoopTest : public SingleInstanceTest {
protected:
    int argc = 1;
    char name[24] = "single_instance_test";
    char* argv[2] = {name, nullptr};
    QCoreApplication app{argc, argv};
};

TEST_F(SingleInstanceLoopTest, ALaterStartPassesItsRequestToTheHolderAndEnds) {
    const auto first = SingleInstance::claim(dataDir, 0ms);
    ASSERT_NE(first, nullptr);
    std::vector<StartRequest> heard;
    first->listen([&](StartRequest request) {
        heard.push_back(request);
        QCoreApplication::quit();
    });
    const auto awaitOne = [&] {
        QTimer timeout;
        timeout.setSingleShot(true);
        QObject::connect(&timeout, &QTimer::timeout, [] { QCoreApplication::exit(1); });
        timeout.start(5000);
        return QCoreApplication::exec();
    };

    for (const StartRequest request : {StartRequest::Show, StartRequest::Settings}) {
        SCOPED_TRACE(std::string(startRequestWord(request)));
        heard.clear();
        const pid_t second = claimInChild(5s, request);
        EXPECT_EQ(awaitOne(), 0) << "no request within 5 s";
        EXPECT_EQ(heard, std::vector{request});
        EXPECT_EQ(waitForExit(second), 0) << "the later start found the holder";
    }

    // A quitting start never becomes the pet.
    heard.clear();
    const pid_t quitter = ::fork();
    if (quitter == 0) {
        ::_exit(SingleInstance::tell(dataDir, StartRequest::Quit, 5s) ? 0 : 1);
    }
    children.push_back(quitter);
    EXPECT_EQ(awaitOne(), 0);
    EXPECT_EQ(heard, std::vector{StartRequest::Quit});
    EXPECT_EQ(waitForExit(quitter), 0);

    // Once released (before a restart), the next start becomes the holder,
    // and a quitting start finds nobody to tell.
    first->release();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(SingleInstance::tell(dataDir, StartRequest::Quit, 5s));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    EXPECT_EQ(waitForExit(claimInChild(5s)), 1);
}

TEST_F(SingleInstanceLoopTest, TheHolderDropsWhatIsNotOneKnownRequest) {
    const auto holder = SingleInstance::claim(dataDir, 0ms);
    ASSERT_NE(holder, nullptr);
    int heard = 0;
    holder->listen([&](StartRequest) { ++heard; });

    const std::vector<std::string> messages{
        "Show\n", "show", "quit now\n", "show\nshow\n", std::string(200, 's'), ""};
    for (const std::string& message : messages) {
        SCOPED_TRACE(message);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string path = instanceSocketPath(dataDir).string();
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        ASSERT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(::write(fd, message.data(), message.size()),
                  static_cast<ssize_t>(message.size()));
        ::shutdown(fd, SHUT_WR);
        // The holder closes the connection once it has judged the message.
        QElapsedTimer waited;
        waited.start();
        char byte = 0;
        while (::recv(fd, &byte, 1, MSG_DONTWAIT) != 0 && waited.elapsed() < 5000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        ::close(fd);
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(heard, 0);
}

TEST_F(SingleInstanceTest, ALaterClaimWaitsForASilentHolderThenGivesUp) {
    // The holder has the lock but does not listen yet (it is still starting).
    const pid_t other = holder([&] { return SingleInstance::claim(dataDir, 0ms); });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(SingleInstance::claim(dataDir, 300ms), nullptr);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, 300ms);
    EXPECT_LT(waited, 2s);

    // A holder that dies while a later start waits hands the claim over.
    const pid_t waiting = claimInChild(5s);
    ::usleep(200 * 1000);
    killAndWait(other);
    EXPECT_EQ(waitForExit(waiting), 1);
}

TEST(InstanceSocketPathTest, PerDataFolderAndShortEnoughForASocketAddress) {
    const std::string longRuntime = "/tmp/" + std::string(120, 'r');
    for (const char* runtime : {"/tmp", longRuntime.c_str(), "relative", ""}) {
        SCOPED_TRACE(runtime);
        ::setenv("XDG_RUNTIME_DIR", runtime, 1);
        const auto a = instanceSocketPath("/home/a/.local/share/com.tuffle.desktoppet");
        const auto b = instanceSocketPath("/home/b/.local/share/com.tuffle.desktoppet");
        EXPECT_NE(a, b);
        EXPECT_TRUE(a.is_absolute());
        EXPECT_LT(a.native().size(), 100u);
    }
}

}  // namespace
}  // namespace tuffle
