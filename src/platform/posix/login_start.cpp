#include "platform/login_start.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <system_error>

namespace tuffle::platform {

// The system's parts: where entries live and what one says (linux/, mac/).
std::filesystem::path defaultLoginStartFolder();
std::string loginStartFileName();
// Nothing when no entry can start `program` from that path.
std::optional<std::string> loginStartEntryText(const std::filesystem::path& program);
// Whether an existing entry's text asks to start the program (the user may
// have turned it off outside the program).
bool loginStartEntryIsOn(const std::string& text);

namespace {

std::optional<std::string> readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Writes `text` to a new file beside `path`, flushes it and renames it over
// `path`, so the entry is either the old one or the whole new one.
bool replaceFile(const std::filesystem::path& path, const std::string& text) {
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    std::string temporary = (path.parent_path() / ("." + path.filename().string() + ".XXXXXX"));
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) {
        return false;
    }
    bool written = ::fchmod(fd, 0644) == 0;
    for (std::size_t done = 0; written && done < text.size();) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        written = n > 0;
        done += written ? static_cast<std::size_t>(n) : 0;
    }
    written = ::fsync(fd) == 0 && written;
    written = ::close(fd) == 0 && written;
    if (!written || std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::filesystem::remove(temporary, ec);
        return false;
    }
    return true;
}

}  // namespace

LoginStart::LoginStart(std::filesystem::path program, std::filesystem::path folder)
    : m_program(std::move(program)),
      m_entry((folder.empty() ? defaultLoginStartFolder() : folder) / loginStartFileName()) {}

bool LoginStart::enabled() const {
    const auto current = readFile(m_entry);
    return current && loginStartEntryIsOn(*current);
}

bool LoginStart::setEnabled(bool on) {
    if (on) {
        const auto text = entryText();
        return text && replaceFile(m_entry, *text);
    }
    if (!enabled()) {
        return true;  // an entry the user turned off elsewhere stays theirs
    }
    std::error_code ec;
    std::filesystem::remove(m_entry, ec);
    return !ec;
}

bool LoginStart::refresh() {
    const auto current = readFile(m_entry);
    if (!current || !loginStartEntryIsOn(*current)) {
        return true;  // off stays off, however it was turned off
    }
    const auto wanted = entryText();
    if (!wanted) {
        return false;  // an entry that may still work is kept
    }
    return *current == *wanted || replaceFile(m_entry, *wanted);
}

std::optional<std::string> LoginStart::entryText() const {
    if (!m_program.is_absolute()) {
        return std::nullopt;
    }
    return loginStartEntryText(m_program);
}

}  // namespace tuffle::platform
