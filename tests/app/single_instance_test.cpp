#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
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
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/single_instance.h"
#include "platform/platform.h"

namespace tuffle {
namespace {

// The claim, or null when this start holds none (it passed its request on,
// or it failed: then with the reason in `why`).
std::unique_ptr<SingleInstance> claimOrNull(const std::filesystem::path& dataDir,
                                            std::chrono::milliseconds patience,
                                            StartRequest request = StartRequest::Show,
                                            std::string* why = nullptr) {
    Result<std::unique_ptr<SingleInstance>> claim =
        SingleInstance::claim(dataDir, patience, request);
    if (!claim.ok()) {
        if (why != nullptr) {
            *why = claim.error();
        }
        return nullptr;
    }
    return std::move(claim).value();
}

// The channel, or nothing with the reasons in `why`.
std::optional<InstanceChannel> channelOrNothing(const std::filesystem::path& dataDir,
                                                std::string* why = nullptr) {
    const Result<InstanceChannel> channel = instanceChannel(dataDir);
    if (!channel.ok()) {
        if (why != nullptr) {
            *why = channel.error();
        }
        return std::nullopt;
    }
    return channel.value();
}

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
            ::_exit(claimOrNull(dataDir, patience, request) ? 1 : 0);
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
    const auto first = claimOrNull(dataDir, 0ms);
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
    const auto holder = claimOrNull(dataDir, 0ms);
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
        const std::string path = channelOrNothing(dataDir)->socket.string();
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
    const pid_t other = holder([&] { return claimOrNull(dataDir, 0ms); });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(claimOrNull(dataDir, 300ms), nullptr);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, 300ms);
    EXPECT_LT(waited, 2s);

    // A holder that dies while a later start waits hands the claim over.
    const pid_t waiting = claimInChild(5s);
    ::usleep(200 * 1000);
    killAndWait(other);
    EXPECT_EQ(waitForExit(waiting), 1);
}

// Whatever stands where the lock should be, a start either holds a lock
// that the next start finds, or says why it cannot and does not run a pet.
TEST_F(SingleInstanceTest, AnUnusableLockIsAReasonNotASecondPet) {
    const InstanceChannel channel = channelOrNothing(dataDir).value();
    EXPECT_EQ(channel.lock.parent_path(), root / "run");
    const struct {
        const char* name;
        std::function<void()> make;
    } cases[] = {
        {"a folder", [&] { std::filesystem::create_directory(channel.lock); }},
        {"a dangling link", [&] { std::filesystem::create_symlink(root / "gone", channel.lock); }},
        {"a link to a file",
         [&] {
             std::ofstream(root / "elsewhere") << "";
             std::filesystem::create_symlink(root / "elsewhere", channel.lock);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.make();
        std::string why;
        EXPECT_EQ(claimOrNull(dataDir, 0ms, StartRequest::Show, &why), nullptr);
        EXPECT_NE(why.find(channel.lock.string()), std::string::npos) << why;
        std::filesystem::remove(channel.lock);
    }
    EXPECT_FALSE(std::filesystem::exists(root / "gone")) << "nothing made through the link";

    // The old lock beside the store is not the lock any more: whatever
    // stands there does not matter.
    std::filesystem::create_directory(dataDir / "instance.lock");
    const auto first = claimOrNull(dataDir, 0ms);
    ASSERT_NE(first, nullptr);
    std::string why;
    EXPECT_EQ(claimOrNull(dataDir, 100ms, StartRequest::Show, &why), nullptr);
    EXPECT_NE(why.find("does not answer"), std::string::npos) << why;
}

// Where the channel lives: a folder only this user can change, per data
// folder, short enough for a socket address.
TEST_F(SingleInstanceTest, TheChannelLivesInAFolderOnlyThisUserCanChange) {
    const std::filesystem::path temp = root / "tmp";
    std::filesystem::create_directories(temp);
    ::setenv("TMPDIR", temp.c_str(), 1);
    const std::filesystem::path ownTemp = temp / ("tuffle-" + std::to_string(::geteuid()));
    const auto folderOf = [](const std::filesystem::path& data) {
        const auto channel = channelOrNothing(data);
        EXPECT_TRUE(channel.has_value());
        if (!channel) {
            return std::filesystem::path();
        }
        EXPECT_EQ(channel->lock.parent_path(), channel->socket.parent_path());
        EXPECT_LT(channel->socket.native().size(), 100u);
        return channel->socket.parent_path();
    };
    const auto mode = [](const std::filesystem::path& folder) {
        struct stat info {};
        ::lstat(folder.c_str(), &info);
        return info.st_mode & 07777;
    };

    // The session's runtime folder, one channel per data folder.
    EXPECT_EQ(folderOf(dataDir), root / "run");
    EXPECT_NE(channelOrNothing(dataDir)->socket, channelOrNothing(root / "other")->socket);

    // A runtime folder others may write to, or none: a folder of the
    // program's own in the data folder, mode 0700.
    ::chmod((root / "run").c_str(), 0777);
    EXPECT_EQ(folderOf(dataDir), dataDir / ".run");
    EXPECT_EQ(mode(dataDir / ".run"), 0700u);
    ::unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(folderOf(dataDir), dataDir / ".run");

    // A data folder whose path is too long for a socket: the temp folder.
    const std::filesystem::path deep = root / std::string(90, 'd');
    EXPECT_EQ(folderOf(deep), ownTemp);
    EXPECT_EQ(mode(ownTemp), 0700u);

    // What is not this user's own private folder is not used, and left as
    // it is: a link in its place, a folder open to others, another user's.
    std::filesystem::remove(dataDir / ".run");
    std::filesystem::create_directory_symlink(ownTemp, dataDir / ".run");
    EXPECT_EQ(folderOf(dataDir), ownTemp) << "the link is not followed";
    EXPECT_TRUE(std::filesystem::is_symlink(dataDir / ".run"));

    std::filesystem::remove(ownTemp);
    std::filesystem::create_directory(ownTemp);
    ::chmod(ownTemp.c_str(), 0777);
    std::string why;
    EXPECT_FALSE(channelOrNothing(deep, &why).has_value());
    EXPECT_NE(why.find(ownTemp.string() + " is open to other users"), std::string::npos) << why;
    EXPECT_EQ(mode(ownTemp), 0777u) << "left as it was";

    if (::geteuid() == 0) {  // another user's folder needs the rights to make one
        ::chmod(ownTemp.c_str(), 0700);
        ASSERT_EQ(::chown(ownTemp.c_str(), 65534, 65534), 0);
        EXPECT_FALSE(channelOrNothing(deep, &why).has_value());
        EXPECT_NE(why.find("belongs to another user"), std::string::npos) << why;
        std::string whyNot;
        EXPECT_EQ(claimOrNull(deep, 0ms, StartRequest::Show, &whyNot), nullptr);
        EXPECT_NE(whyNot.find("belongs to another user"), std::string::npos) << whyNot;
    }
    ::unsetenv("TMPDIR");
}

}  // namespace
}  // namespace tuffle
