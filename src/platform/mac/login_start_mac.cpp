// The login start entry on macOS: a LaunchAgent in the user's
// ~/Library/LaunchAgents that runs the bundle's executable at login.

#include <mach-o/dyld.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "config/app_config.h"
#include "platform/login_start.h"

namespace tuffle::platform {

namespace {

// Escapes only the three characters that can break element text; quotes stay as they are because
// the result only ever lands between tags, so "a&b" becomes "a&amp;b".
std::string xmlText(const std::string& text) {
    std::string escaped;
    for (char c : text) {
        switch (c) {
            case '&':
                escaped += "&amp;";
                break;
            case '<':
                escaped += "&lt;";
                break;
            case '>':
                escaped += "&gt;";
                break;
            default:
                escaped += c;
        }
    }
    return escaped;
}

}  // namespace

std::filesystem::path runningProgram() {
    std::uint32_t size = 0;
    // The first call, given no buffer and a size of 0, fails on purpose and writes the needed
    // length into `size`; the extra zero byte keeps the buffer terminated.
    _NSGetExecutablePath(nullptr, &size);
    std::vector<char> buffer(size + 1, '\0');
    if (_NSGetExecutablePath(buffer.data(), &size) != 0) {
        return {};
    }
    std::error_code ec;
    // canonical resolves symbolic links and dot segments; when it fails, the path as dyld reported
    // it is returned instead.
    const std::filesystem::path path = std::filesystem::canonical(buffer.data(), ec);
    return ec ? std::filesystem::path(buffer.data()) : path;
}

std::filesystem::path defaultLoginStartFolder() {
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home != nullptr ? home : ".") / "Library" / "LaunchAgents";
}

std::string loginStartFileName() {
    return std::string(config::kIdentifier) + ".plist";
}

std::optional<std::string> loginStartEntryText(const std::filesystem::path& program) {
    // XML 1.0 cannot carry control characters other than tab and line breaks.
    for (const char c : program.native()) {
        const auto byte = static_cast<unsigned char>(c);
        // One byte such as 0x1b anywhere in the path makes this return nothing, so no entry is
        // ever written for that program.
        if ((byte < 0x20 && c != '\t' && c != '\n' && c != '\r') || byte == 0x7f) {
            return std::nullopt;
        }
    }
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\">\n"
           "<dict>\n"
           "\t<key>Label</key>\n"
           "\t<string>" +
           std::string(config::kIdentifier) +
           "</string>\n"
           "\t<key>ProgramArguments</key>\n"
           "\t<array>\n"
           "\t\t<string>" +
           xmlText(program.string()) +
           "</string>\n"
           "\t</array>\n"
           "\t<key>RunAtLoad</key>\n"
           "\t<true/>\n"
           "\t<key>ProcessType</key>\n"
           "\t<string>Interactive</string>\n"
           "</dict>\n"
           "</plist>\n";
}

bool loginStartEntryIsOn(const std::string& text) {
    // launchd skips an agent whose Disabled key is true.
    const auto key = text.find("<key>Disabled</key>");
    if (key == std::string::npos) {
        // With no Disabled key, only a file that names a program counts as on, so an empty or
        // foreign file reads as off.
        return text.find("<key>ProgramArguments</key>") != std::string::npos;
    }
    // 19 is the length of "<key>Disabled</key>". For "<key>Disabled</key>\n\t<false/>" the value
    // starts at "<false/>", so the entry counts as on; a key with nothing after it also counts as
    // on.
    const auto value = text.find_first_not_of(" \t\r\n", key + 19);
    return value == std::string::npos || text.compare(value, 7, "<true/>") != 0;
}

}  // namespace tuffle::platform
