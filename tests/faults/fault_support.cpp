/*
 * Helpers for the fault tests. runInChild forks and runs the step in the child, which sends back
 * one tag byte and text over a pipe: 'F' with the failure text, or 'S' with a reason from
 * skipChild. The parent reads to end of file and turns that into a ChildOutcome. limitFileSize and
 * makeFolderReadOnly are called inside the child, so the limit and lost privileges end with it;
 * when they cannot make the fault, they skip the child. ScratchFolder gives each case a fresh
 * folder and restores write permission before deleting it.
 */
#include "faults/fault_support.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace tuffle::faults {
namespace fs = std::filesystem;

namespace {

constexpr uid_t kNobody = 65534;
// The write end of the report pipe, set only in the child; -1 everywhere else.
int g_reportFd = -1;

// Sends the tag byte then the text, looping over partial writes; a failed write stops without
// notice. 'F' with "" is the one-byte report of success.
void writeReport(char kind, const std::string& text) {
    std::string message(1, kind);
    message += text;
    std::string_view rest = message;
    while (!rest.empty()) {
        const ssize_t n = ::write(g_reportFd, rest.data(), rest.size());
        if (n <= 0) {
            break;
        }
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
}

}  // namespace

ScratchFolder::ScratchFolder() {
    // mkdtemp replaces the XXXXXX in place and creates the folder; canonical resolves any symlink
    // in the temporary path so later path comparisons match.
    std::string pattern = (fs::temp_directory_path() / "tuffle-faults-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    m_path = fs::canonical(pattern);
}

ScratchFolder::~ScratchFolder() {
    std::error_code ec;
    // Adds owner permissions to every real directory first, since a folder left read-only would
    // stop remove_all from deleting its entries; errors gather in ec and are ignored.
    for (auto it = fs::recursive_directory_iterator(m_path, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_directory(ec) && !it->is_symlink(ec)) {
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
        }
    }
    fs::permissions(m_path, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(m_path, ec);
}

ChildOutcome runInChild(const ChildStep& step) {
    int fds[2];
    if (::pipe(fds) != 0) {
        return {"pipe failed", std::nullopt};
    }
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return {"fork failed", std::nullopt};
    }
    if (pid == 0) {
        ::close(fds[0]);
        g_reportFd = fds[1];
        std::string failure;
        try {
            // An exception becomes the failure text; _exit then skips atexit handlers and static
            // destructors in the forked copy of the test process.
            failure = step();
        } catch (const std::exception& error) {
            failure = std::string("exception: ") + error.what();
        }
        writeReport('F', failure);
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string report;
    char buffer[4096];
    // Reads until end of file, which comes once the child's write end closes as it exits; EINTR
    // retries, any other error keeps what was read.
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        report.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A death by signal counts as a failure even if a report arrived; the exit code itself is not
    // checked.
    if (WIFSIGNALED(status)) {
        return {"the child died by signal " + std::to_string(WTERMSIG(status)), std::nullopt};
    }
    if (report.empty()) {
        return {"the child ended without a report", std::nullopt};
    }
    // 'S' marks a skip with an empty failure; any other tag is read as 'F'.
    if (report[0] == 'S') {
        return {"", report.substr(1)};
    }
    return {report.substr(1), std::nullopt};
}

void skipChild(const std::string& reason) {
    writeReport('S', reason);
    ::_exit(0);
}

void limitFileSize(std::uint64_t bytes) {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{static_cast<rlim_t>(bytes), static_cast<rlim_t>(bytes)};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
        skipChild("cannot set a file-size limit");
    }
}

void makeFolderReadOnly(const fs::path& folder, const fs::path& tree) {
    // Hands the tree to uid 65534 and becomes that user. Supplementary groups and the gid are
    // dropped before the uid, because once the uid is unprivileged they can no longer be changed.
    if (::geteuid() == 0) {
        // Root passes every permission check: become nobody, owning the tree.
        std::error_code ec;
        ::lchown(tree.c_str(), kNobody, kNobody);
        for (auto it = fs::recursive_directory_iterator(tree, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            ::lchown(it->path().c_str(), kNobody, kNobody);
        }
        if (::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0 ||
            ::setresuid(kNobody, kNobody, kNobody) != 0) {
            skipChild(
                "running as root, and cannot become an unprivileged user to make a "
                "folder read-only");
        }
    }
    if (::chmod(folder.c_str(), 0555) != 0) {
        skipChild("cannot make " + folder.string() + " read-only");
    }
    // If creating a new file still succeeds, the permission is not enforced here, so the child
    // skips rather than report a false failure.
    const fs::path probe = folder / ".probe";
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd >= 0) {
        ::close(fd);
        ::unlink(probe.c_str());
        skipChild(
            "a read-only folder can still be written here (privileges beyond root's "
            "permissions?)");
    }
}

std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    // An unreadable folder gives an empty list; names are sorted so lists compare equal regardless
    // of directory order.
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::optional<std::string> readBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    // Nothing when the file cannot be opened; an empty file gives "".
    if (!in) {
        return std::nullopt;
    }
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeBytes(const fs::path& file, const std::string& bytes) {
    // Creates missing parent folders, then replaces the file's whole content.
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

}  // namespace tuffle::faults
