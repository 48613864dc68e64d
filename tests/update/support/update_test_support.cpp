/*
 * Builds the fixtures the updater tests run on: temporary folders, a Python loopback server
 * started as a child process that reports its port on its first output line, minisign keys and
 * signatures made by running the minisign tool through a shell, and tar.gz or zip archives written
 * in memory with libarchive. TestHttpsServer pairs a TempDir root with a LoopbackServer in "https"
 * mode. FakeInstallPlatform forks to run the privileged install step in a child process.
 * PostedQueue, checkNow and installNow run the service's posted callbacks on the test's thread
 * until an answer arrives.
 */
#include "update/support/update_test_support.h"

#include <archive.h>
#include <archive_entry.h>
#include <signal.h>
#include <sodium.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include "update/bundle_location.h"
#include "update/helper/helper_protocol.h"
#include "update/privileged_command.h"
#include "update/privileged_install.h"
#include "update/run_process.h"

// Declared so that posix_spawn hands the child server this process's current environment,
// including any proxy variables a test has set.
extern char** environ;

namespace tuffle::update::testing {

namespace fs = std::filesystem;

// mkdtemp replaces the trailing XXXXXX in place, writing into the string's own buffer through
// data(). canonical resolves symbolic links in the temporary path, so paths built from m_path
// compare equal to paths the code under test resolves.
TempDir::TempDir() {
    std::string pattern = (fs::temp_directory_path() / "tuffle-update-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    m_path = fs::canonical(pattern);
}

// The error_code overload keeps the destructor from throwing; a failed removal is ignored.
TempDir::~TempDir() {
    std::error_code ec;
    fs::remove_all(m_path, ec);
}

// Missing parent folders are created first, and an existing file is truncated, so writing the same
// name again replaces its contents.
void writeFile(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << bytes;
}

// A file that cannot be opened gives an empty string, because the stream's buffer yields
// end-of-file at once. requests() relies on this when no log exists yet.
std::string readFile(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// ENCODED_LEN counts the terminating NUL, so the buffer is one byte too long; resizing at the
// first NUL trims it. Example: 3 bytes need 4 characters plus the NUL, so the buffer is 5 long and
// ends up 4.
std::string base64Encode(const std::string& bytes) {
    std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                      bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.find('\0'));
    return out;
}

// Spawns python3 with the fixture script, the mode and the root folder, with the child's stdout on
// a pipe. It then blocks reading one line of the form "PORT <n>" to learn which port the server
// took.
LoopbackServer::LoopbackServer(const std::string& mode, fs::path root) : m_root(std::move(root)) {
    const std::string script =
        std::string(TUFFLE_SOURCE_DIR) + "/tests/update/fixtures/update_test_server.py";
    int pipeFds[2];
    if (pipe(pipeFds) != 0) {
        throw std::runtime_error("pipe failed");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    // The child keeps only the write end, on its stdout; closing the read end there leaves the
    // parent as its only holder.
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    std::vector<std::string> args{"/usr/bin/python3", script, mode, m_root.string()};
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    int rc = posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes its write end so that fgets sees end-of-file if the child exits without
    // printing, instead of waiting forever.
    close(pipeFds[1]);
    if (rc != 0) {
        close(pipeFds[0]);
        throw std::runtime_error("could not start the test server");
    }
    // Only the first line is read; the pipe is closed right after the port is parsed.
    FILE* out = fdopen(pipeFds[0], "r");
    char line[64] = {};
    bool ready =
        fgets(line, sizeof line, out) != nullptr && std::sscanf(line, "PORT %d", &m_port) == 1;
    fclose(out);
    // A constructor that throws gets no destructor call, so the child is stopped and reaped here
    // before the exception leaves.
    if (!ready) {
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
        throw std::runtime_error("the test server did not start");
    }
}

// m_pid starts at -1, so the guard skips kill if no child was ever started. waitpid reaps the
// stopped server so it leaves no zombie.
LoopbackServer::~LoopbackServer() {
    if (m_pid > 0) {
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
    }
}

// m_root is declared before m_server, so it is constructed first and its path exists when the
// server starts.
TestHttpsServer::TestHttpsServer() : m_server("https", m_root.path()) {}

std::string TestHttpsServer::url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(m_server.port()) + path;
}

fs::path TestHttpsServer::caFile() const {
    return m_root.path() / "certs" / "ca.pem";
}

// Writing the same name again replaces the served file, which tests use to change a manifest
// between checks.
void TestHttpsServer::addFile(const std::string& name, const std::string& bytes) const {
    writeFile(m_root.path() / "files" / name, bytes);
}

// Each line of requests.log is parsed as one JSON object. A log that does not exist yet gives an
// empty vector, and a malformed line makes json::parse throw.
std::vector<nlohmann::json> TestHttpsServer::requests() const {
    std::vector<nlohmann::json> records;
    std::istringstream lines(readFile(m_root.path() / "requests.log"));
    for (std::string line; std::getline(lines, line);) {
        records.push_back(nlohmann::json::parse(line));
    }
    return records;
}

// The command runs through sh -c, so both key paths go through shellQuote. stdin comes from
// /dev/null so the tool cannot wait on a prompt, and its output is discarded. Any nonzero exit
// throws.
MinisignKeys::MinisignKeys() {
    const std::string dir = m_dir.path().string();
    if (runProcess({"sh", "-c",
                    "minisign -G -W -p " + shellQuote(dir + "/key.pub") + " -s " +
                        shellQuote(dir + "/key.sec") + " </dev/null >/dev/null 2>&1"}) != 0) {
        throw std::runtime_error("minisign -G failed");
    }
}

// Encodes the whole public-key file as written by minisign, not only the key line.
std::string MinisignKeys::publicKeyBase64() const {
    return base64Encode(readFile(m_dir.path() / "key.pub"));
}

// Writes the bytes to a fresh file in a throwaway folder. minisign writes its signature beside it
// as archive.tar.gz.minisig, which is read back and base64-encoded. "-l" is added only for legacy,
// and "-t" only for a non-empty trusted comment. The work folder is removed when sign returns.
std::string MinisignKeys::sign(const std::string& bytes, bool legacy,
                               const std::string& trustedComment) const {
    TempDir work;
    const fs::path file = work.path() / "archive.tar.gz";
    writeFile(file, bytes);
    std::string command = "minisign -S " + std::string(legacy ? "-l " : "") + "-s " +
                          shellQuote((m_dir.path() / "key.sec").string()) + " -m " +
                          shellQuote(file.string()) +
                          (trustedComment.empty() ? "" : " -t " + shellQuote(trustedComment)) +
                          " </dev/null >/dev/null 2>&1";
    if (runProcess({"sh", "-c", command}) != 0) {
        throw std::runtime_error("minisign -S failed");
    }
    return base64Encode(readFile(work.path() / "archive.tar.gz.minisig"));
}

namespace {
// Declared ahead so makeTarGz and makeZip can sit above the definition.
std::string makeArchive(const std::vector<TarEntry>& entries, bool zip);
}  // namespace

std::string makeTarGz(const std::vector<TarEntry>& entries) {
    return makeArchive(entries, false);
}

std::string makeZip(const std::vector<TarEntry>& entries) {
    return makeArchive(entries, true);
}

namespace {
// Zip output uses the zip format with no filter; otherwise a gzip filter wraps a restricted pax
// tar. The open and close callbacks are null, and the write callback appends into out through the
// user pointer.
std::string makeArchive(const std::vector<TarEntry>& entries, bool zip) {
    std::string out;
    archive* writer = archive_write_new();
    if (zip) {
        archive_write_set_format_zip(writer);
    } else {
        archive_write_add_filter_gzip(writer);
        archive_write_set_format_pax_restricted(writer);
    }
    archive_write_open(
        writer, &out, nullptr,
        [](archive*, void* user, const void* data, std::size_t size) -> la_ssize_t {
            static_cast<std::string*>(user)->append(static_cast<const char*>(data), size);
            return static_cast<la_ssize_t>(size);
        },
        nullptr);
    for (const TarEntry& e : entries) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, e.path.c_str());
        archive_entry_set_mtime(entry, e.mtime, 0);
        archive_entry_set_perm(entry, static_cast<mode_t>(e.mode));
        // Every entry gets the same owner and group number, 4242, whatever user runs the test.
        archive_entry_set_uid(entry, 4242);
        archive_entry_set_gid(entry, 4242);
        switch (e.type) {
            case TarEntry::Type::File:
                archive_entry_set_filetype(entry, AE_IFREG);
                // Only File entries get a size, set before the header is written so the header
                // matches the data that follows.
                archive_entry_set_size(entry, static_cast<la_int64_t>(e.content.size()));
                break;
            case TarEntry::Type::Folder:
                archive_entry_set_filetype(entry, AE_IFDIR);
                break;
            case TarEntry::Type::Symlink:
                archive_entry_set_filetype(entry, AE_IFLNK);
                archive_entry_set_symlink(entry, e.linkTarget.c_str());
                break;
            // A hard link is written as a regular-file entry carrying a link target, with no size
            // and no data.
            case TarEntry::Type::Hardlink:
                archive_entry_set_filetype(entry, AE_IFREG);
                archive_entry_set_hardlink(entry, e.linkTarget.c_str());
                break;
            case TarEntry::Type::Fifo:
                archive_entry_set_filetype(entry, AE_IFIFO);
                break;
        }
        archive_write_header(writer, entry);
        // Empty files and every non-file type get a header only.
        if (e.type == TarEntry::Type::File && !e.content.empty()) {
            archive_write_data(writer, e.content.data(), e.content.size());
        }
        archive_entry_free(entry);
    }
    // Closing flushes the rest of the archive, including the gzip trailer, into out before it is
    // returned; the writer is freed only after that.
    archive_write_close(writer);
    archive_write_free(writer);
    return out;
}
}  // namespace

TarEntry tarFolder(std::string path, unsigned mode, std::int64_t mtime) {
    TarEntry entry;
    entry.path = std::move(path);
    entry.type = TarEntry::Type::Folder;
    entry.mode = mode;
    entry.mtime = mtime;
    return entry;
}

// type keeps its default, File.
TarEntry tarFile(std::string path, std::string content, unsigned mode, std::int64_t mtime) {
    TarEntry entry;
    entry.path = std::move(path);
    entry.content = std::move(content);
    entry.mode = mode;
    entry.mtime = mtime;
    return entry;
}

// Links always get mode 0777 and the default mtime; the caller chooses Symlink or Hardlink.
TarEntry tarLink(std::string path, TarEntry::Type type, std::string target) {
    TarEntry entry;
    entry.path = std::move(path);
    entry.type = type;
    entry.mode = 0777;
    entry.linkTarget = std::move(target);
    return entry;
}

// Both the executable and its update helper hold the text "program <version>", which
// reportedVersion later reads back as the version. The marker is written last, naming the
// executable's file name.
void writeInstall(const fs::path& bundle, const fs::path& relativeExecutable,
                  const std::string& version) {
    for (const fs::path& program :
         {bundle / relativeExecutable, bundle / updateHelperPath(relativeExecutable)}) {
        writeFile(program, "program " + version);
        fs::permissions(program, fs::perms(0755));
    }
    writeFile(installMarkerPath(bundle, relativeExecutable),
              installMarkerText(relativeExecutable.filename().string()));
}

// Same layout as writeInstall, but as archive entries. The top folder comes first, with a trailing
// slash, and the marker keeps the default mode 0644. Example: top "Tuffle.app" with
// "Contents/MacOS/tuffle" gives the entry "Tuffle.app/Contents/MacOS/tuffle".
std::vector<TarEntry> installEntries(const std::string& top, const fs::path& relativeExecutable,
                                     const std::string& version) {
    const fs::path root(top);
    return {
        tarFolder(top + "/", 0755),
        tarFile((root / relativeExecutable).string(), "program " + version, 0755),
        tarFile(installMarkerPath(root, relativeExecutable).string(),
                installMarkerText(relativeExecutable.filename().string())),
        tarFile((root / updateHelperPath(relativeExecutable)).string(), "program " + version, 0755),
    };
}

PrivilegedOutcome FakeInstallPlatform::installWithPrivileges(
    const PrivilegedInstallRequest& request) {
    // The call count, thread and request are recorded before the grant check, so tests can inspect
    // refused calls as well.
    ++privilegedCalls;
    privilegedThread = std::this_thread::get_id();
    privilegedRequest = request;
    if (!grantPrivileges) {
        return refusal;
    }
    // Like pkexec: the step runs in a process of its own, as root when this
    // process may become root again (a test that kept root as its saved
    // user), else as this user.
    const pid_t pid = fork();
    if (pid < 0) {
        return PrivilegedOutcome::NotInstalled;
    }
    if (pid == 0) {
        // The group is set before the user, because after dropping root the group could no longer
        // be set to 0. The user is switched only if the group switch worked; otherwise the child
        // keeps the current user.
        if (setresgid(0, 0, 0) == 0) {
            setresuid(0, 0, 0);
        }
        // The first two built arguments are dropped, and the rest goes to runPrivilegedInstall, as
        // the step's own command line would.
        const std::vector<std::string> arguments = privilegedInstallArguments(request);
        UpdateSettings settings;
        settings.publicKey = publicKey;
        settings.currentVersion = installedVersion;
        // goAhead acts as the step's standard input, "go\n" by default.
        std::istringstream in(goAhead);
        std::ostringstream out;
        std::ostringstream errors;
        const int status = runPrivilegedInstall(std::span(arguments).subspan(2), request.program,
                                                settings, *this, in, out, errors);
        // Only the error text is forwarded, to stderr; the step's regular output is dropped. _exit
        // ends the child without running exit handlers or unwinding into the parent's test state.
        std::fputs(errors.str().c_str(), stderr);
        _exit(status);
    }
    int status = 0;
    // Retries waitpid when it is interrupted by a signal. Only a normal exit with status 0 counts
    // as Installed; death by signal or any other status is NotInstalled.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? PrivilegedOutcome::Installed
                                                         : PrivilegedOutcome::NotInstalled;
}

std::optional<std::string> FakeInstallPlatform::helperVersion(const fs::path& helper) const {
    // Splits the helper path into folder and file name so the same text check serves both.
    return reportedVersion(helper.parent_path(), helper.filename());
}

std::optional<std::string> FakeInstallPlatform::reportedVersion(
    const fs::path& bundle, const fs::path& relativeExecutable) const {
    // A missing file reads as empty and fails the prefix check, giving nullopt. Example: "program
    // 1.0.1" gives "1.0.1".
    const std::string text = readFile(bundle / relativeExecutable);
    static constexpr std::string_view kPrefix = "program ";
    if (text.compare(0, kPrefix.size(), kPrefix) != 0) {
        return std::nullopt;
    }
    return text.substr(kPrefix.size());
}

Updater::PostFn PostedQueue::poster() {
    // The returned function captures this, so the queue must outlive any Updater given it. The
    // work is pushed under the lock, and the waiter is woken after the lock is released.
    return [this](std::function<void()> work) {
        {
            std::lock_guard lock(m_mutex);
            m_queue.push_back(std::move(work));
        }
        m_ready.notify_one();
    };
}

// The deadline is fixed once, so limit bounds the whole wait rather than each item. done is
// checked before every wait. Work runs outside the lock so it can post more. The function returns
// false if the time runs out with done still false.
bool PostedQueue::runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        std::function<void()> work;
        {
            std::unique_lock lock(m_mutex);
            if (!m_ready.wait_until(lock, deadline, [this] { return !m_queue.empty(); })) {
                return false;
            }
            work = std::move(m_queue.front());
            m_queue.pop_front();
        }
        work();
    }
    return true;
}

ReadReply::ReadReply(const UpdateReply& reply) {
    // On success only value is set. On failure, reason is set only when the protocol has a
    // non-empty reason for the reply's code.
    if (reply.ok()) {
        value = reply.value();
        return;
    }
    error = reply.error();
    if (const std::string_view why = protocol::reasonOf(reply.code()); !why.empty()) {
        reason = std::string(why);
    }
}

ServiceCall checkNow(Updater& service, PostedQueue& queue, CheckOptions options,
                     const std::string& window) {
    ServiceCall call;
    service.check(window, std::move(options),
                  [&call](const UpdateReply& reply) { call.reply.emplace(reply); });
    // A callback that already ran inside check() means the answer bypassed the posted queue.
    // runUntil's result is ignored, so a timeout leaves reply empty.
    call.answeredInsideCall = call.reply.has_value();
    queue.runUntil([&call] { return call.reply.has_value(); });
    return call;
}

ServiceCall installNow(Updater& service, PostedQueue& queue, std::uint64_t rid,
                       DownloadOptions options, const std::string& window) {
    ServiceCall call;
    service.downloadAndInstall(
        window, rid, std::move(options),
        [&call](const nlohmann::ordered_json& event) { call.progress.push_back(event); },
        [&call](const UpdateReply& reply) { call.reply.emplace(reply); });
    // A progress event delivered inside the call counts as well. Download and install get a
    // 60-second limit instead of the default 30.
    call.answeredInsideCall = call.reply.has_value() || !call.progress.empty();
    queue.runUntil([&call] { return call.reply.has_value(); }, std::chrono::seconds(60));
    return call;
}

ProxyEnvironmentGuard::ProxyEnvironmentGuard() {
    // Each of the eight variables, in both spellings, is saved, including whether it was unset,
    // and then cleared.
    for (const char* name : {"https_proxy", "HTTPS_PROXY", "http_proxy", "HTTP_PROXY", "all_proxy",
                             "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
        const char* value = std::getenv(name);
        m_saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
        unsetenv(name);
    }
}

ProxyEnvironmentGuard::~ProxyEnvironmentGuard() {
    // Puts each saved value back, and unsets the variables that had none.
    for (const auto& [name, value] : m_saved) {
        if (value) {
            setenv(name.c_str(), value->c_str(), 1);
        } else {
            unsetenv(name.c_str());
        }
    }
}

}  // namespace tuffle::update::testing
