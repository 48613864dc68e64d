#include "window_state/window_state_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <system_error>
#include <vector>

namespace tuffle {
namespace {

// The file is plain JSON; the views' messages (Json) keep their keys' order.
using FileJson = nlohmann::json;

constexpr std::array<std::string_view, 10> kKeys = {
    "width",  "height",    "x",       "y",         "prev_x",
    "prev_y", "maximized", "visible", "decorated", "fullscreen"};

enum Key { kWidth, kHeight, kX, kY, kPrevX, kPrevY, kMaximized, kVisible, kDecorated, kFullscreen };

int keyIndex(std::string_view key) {
    for (std::size_t i = 0; i < kKeys.size(); ++i) {
        if (kKeys[i] == key) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// Builds the map straight from the parser's events, so no document of
// arbitrary depth is ever held, and a repeated key, which a JSON object
// would silently collapse into its last value, is seen and refused.
class RecordReader final : public nlohmann::json_sax<FileJson> {
public:
    WindowStateMap states;

    bool null() override { return scalar(); }
    bool boolean(bool value) override {
        if (scalar()) {
            return true;
        }
        if (m_depth != 2 || m_key < kMaximized) {
            return false;
        }
        bool* fields[] = {&m_record.maximized, &m_record.visible, &m_record.decorated,
                          &m_record.fullscreen};
        *fields[m_key - kMaximized] = value;
        return true;
    }
    bool number_integer(number_integer_t value) override {
        return whole(static_cast<std::int64_t>(value), value < 0);
    }
    bool number_unsigned(number_unsigned_t value) override {
        if (value > static_cast<number_unsigned_t>(std::numeric_limits<std::int64_t>::max())) {
            return whole(std::numeric_limits<std::int64_t>::max(), false);
        }
        return whole(static_cast<std::int64_t>(value), false);
    }
    bool number_float(number_float_t, const string_t&) override { return scalar(); }
    bool string(string_t&) override { return scalar(); }
    bool binary(binary_t&) override { return false; }

    bool start_object(std::size_t) override {
        if (m_skipDepth > 0 || (m_depth == 2 && m_key < 0)) {
            ++m_skipDepth;
            return true;
        }
        if (m_depth == 0) {
            m_depth = 1;
            return true;
        }
        if (m_depth == 1) {
            m_depth = 2;
            m_record = {};
            m_seen = 0;
            m_key = -1;
            return true;
        }
        return false;  // a value of one of the ten keys must not be an object
    }
    bool end_object() override {
        if (m_skipDepth > 0) {
            --m_skipDepth;
            return true;
        }
        if (m_depth == 2) {
            if (m_seen != (1u << kKeys.size()) - 1) {
                return false;  // a key is missing
            }
            states.emplace(m_label, m_record);
            m_depth = 1;
            m_key = -1;
            return true;
        }
        m_depth = 0;
        return true;
    }
    bool start_array(std::size_t) override {
        if (m_skipDepth > 0 || (m_depth == 2 && m_key < 0)) {
            ++m_skipDepth;
            return true;
        }
        return false;
    }
    bool end_array() override {
        --m_skipDepth;
        return true;
    }
    bool key(string_t& key) override {
        if (m_skipDepth > 0) {
            return true;
        }
        if (m_depth == 1) {
            if (states.count(key) != 0) {
                return false;  // the same label twice
            }
            m_label = key;
            return true;
        }
        m_key = keyIndex(key);
        if (m_key >= 0) {
            const std::uint32_t bit = 1u << m_key;
            if ((m_seen & bit) != 0) {
                return false;  // the same key twice in one record
            }
            m_seen |= bit;
        }
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

private:
    // A string, null or fraction: fine as the value of a key that is not
    // read, wrong anywhere else.
    bool scalar() const { return m_skipDepth > 0 || (m_depth == 2 && m_key < 0); }

    bool whole(std::int64_t value, bool negative) {
        if (scalar()) {
            return true;
        }
        if (m_depth != 2 || m_key >= kMaximized) {
            return false;
        }
        if (m_key == kWidth || m_key == kHeight) {
            if (negative || value > std::numeric_limits<std::uint32_t>::max()) {
                return false;
            }
            (m_key == kWidth ? m_record.width : m_record.height) =
                static_cast<std::uint32_t>(value);
            return true;
        }
        if (value < std::numeric_limits<std::int32_t>::min() ||
            value > std::numeric_limits<std::int32_t>::max()) {
            return false;
        }
        std::int32_t* fields[] = {&m_record.x, &m_record.y, &m_record.prevX, &m_record.prevY};
        *fields[m_key - kX] = static_cast<std::int32_t>(value);
        return true;
    }

    int m_depth = 0;      // 1 inside the outer object, 2 inside a record
    int m_skipDepth = 0;  // nesting inside a value that is ignored
    int m_key = -1;       // the record key whose value comes next; -1 other keys
    std::uint32_t m_seen = 0;
    std::string m_label;
    WindowStateRecord m_record;
};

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

std::optional<WindowStateMap> parseWindowStates(std::string_view text) {
    RecordReader reader;
    bool ok = false;
    try {
        ok = FileJson::sax_parse(text, &reader, FileJson::input_format_t::json, true);
    } catch (const std::exception&) {
        ok = false;
    }
    if (!ok) {
        return std::nullopt;
    }
    return std::move(reader.states);
}

namespace {

// The file's text is "{\n", each record's block (two-space indented, see
// recordBlock) joined by ",\n", then "\n}"; "{}" without records. It is
// put together here rather than by one JSON object of every label, whose
// insertion searches the labels before it (quadratic in their number).
constexpr std::string_view kOpen = "{\n";
constexpr std::string_view kClose = "\n}";
constexpr std::string_view kSeparator = ",\n";

std::string recordBlock(const std::string& label, const WindowStateRecord& r) {
    nlohmann::ordered_json record = nlohmann::ordered_json::object();
    record[kKeys[kWidth]] = r.width;
    record[kKeys[kHeight]] = r.height;
    record[kKeys[kX]] = r.x;
    record[kKeys[kY]] = r.y;
    record[kKeys[kPrevX]] = r.prevX;
    record[kKeys[kPrevY]] = r.prevY;
    record[kKeys[kMaximized]] = r.maximized;
    record[kKeys[kVisible]] = r.visible;
    record[kKeys[kDecorated]] = r.decorated;
    record[kKeys[kFullscreen]] = r.fullscreen;
    constexpr auto kReplace = nlohmann::ordered_json::error_handler_t::replace;
    std::string block = "  " + nlohmann::ordered_json(label).dump(-1, ' ', false, kReplace) + ": ";
    // The record's own text holds no strings with line breaks, only its
    // keys, so indenting every line of it by two is exact.
    for (char c : record.dump(2, ' ', false, kReplace)) {
        block += c;
        if (c == '\n') {
            block += "  ";
        }
    }
    return block;
}

}  // namespace

std::string serialiseWindowStates(const WindowStateMap& states) {
    if (states.empty()) {
        return "{}";
    }
    std::string text(kOpen);
    bool firstRecord = true;
    for (const auto& [label, record] : states) {
        if (!firstRecord) {
            text += kSeparator;
        }
        firstRecord = false;
        text += recordBlock(label, record);
    }
    text += kClose;
    return text;
}

std::optional<std::string> serialiseWindowStatesWithin(WindowStateMap& states,
                                                       const std::vector<std::string>& first,
                                                       std::size_t limit) {
    std::string text = serialiseWindowStates(states);
    if (text.size() <= limit) {
        return text;
    }
    // The size of the text of any selection follows from its blocks' sizes.
    WindowStateMap kept;
    std::size_t size = kOpen.size() + kClose.size();
    auto add = [&](const WindowStateMap::value_type& entry, bool onlyIfItFits) {
        const std::size_t grown = size + recordBlock(entry.first, entry.second).size() +
                                  (kept.empty() ? 0 : kSeparator.size());
        if (onlyIfItFits && grown > limit) {
            return;
        }
        size = grown;
        kept.insert(entry);
    };
    for (const auto& entry : states) {
        if (std::find(first.begin(), first.end(), entry.first) != first.end()) {
            add(entry, false);
        }
    }
    if (size > limit) {
        return std::nullopt;
    }
    for (const auto& entry : states) {
        if (kept.count(entry.first) == 0) {
            add(entry, true);
        }
    }
    text = serialiseWindowStates(kept);
    states = std::move(kept);
    return text;
}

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

bool writeFileAtomically(const std::filesystem::path& file, std::string_view text,
                         std::string* error) {
    const auto fail = [error](std::string why) {
        if (error != nullptr) {
            *error = std::move(why);
        }
        return false;
    };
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
    return true;
}

}  // namespace tuffle
