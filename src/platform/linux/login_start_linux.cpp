// The login start entry on Linux: an XDG autostart desktop entry.

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include "config/app_config.h"
#include "platform/login_start.h"

namespace tuffle::platform {

namespace {

// Whether `text` is well-formed UTF-8 (no overlong forms, surrogates or
// code points beyond U+10FFFF), as desktop entries must be.
bool isUtf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
        const unsigned char lead = byte(i);
        std::size_t length = 0;
        unsigned int low = 0x80, high = 0xbf;  // bounds of the second byte
        if (lead < 0x80) {
            ++i;
            continue;
        } else if (lead >= 0xc2 && lead <= 0xdf) {
            length = 2;
        } else if (lead >= 0xe0 && lead <= 0xef) {
            length = 3;
            low = lead == 0xe0 ? 0xa0 : 0x80;
            high = lead == 0xed ? 0x9f : 0xbf;
        } else if (lead >= 0xf0 && lead <= 0xf4) {
            length = 4;
            low = lead == 0xf0 ? 0x90 : 0x80;
            high = lead == 0xf4 ? 0x8f : 0xbf;
        } else {
            return false;
        }
        if (i + length > text.size() || byte(i + 1) < low || byte(i + 1) > high) {
            return false;
        }
        for (std::size_t k = 2; k < length; ++k) {
            if (byte(i + k) < 0x80 || byte(i + k) > 0xbf) {
                return false;
            }
        }
        i += length;
    }
    return true;
}

// A path that the Exec key can name as it is: UTF-8, no control characters,
// and no %. GLib's launcher (GNOME, XFCE) looks the first argument up as it
// is written, before it turns %% into %, so a program path with % in it is
// "not found" there although the Desktop Entry rules quote it correctly.
bool plainExecPath(std::string_view path) {
    for (const char c : path) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f || c == '%') {
            return false;
        }
    }
    return isUtf8(path);
}

// One argument of a desktop entry's Exec key: quoted, with the characters
// that keep a meaning inside quotes escaped, and % doubled (a field code
// otherwise). The Desktop Entry rules and GLib (a shell's double quotes, then
// %% as %) read it alike.
std::string execArgument(std::string_view argument) {
    std::string quoted = "\"";
    for (char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') {
            quoted += '\\';
        }
        if (c == '%') {
            quoted += '%';
        }
        quoted += c;
    }
    return quoted + "\"";
}

// The path as a printf format in plain ASCII: every other byte (control
// characters, UTF-8 or not) as a three-digit octal escape, backslash and %
// escaped for printf.
std::string printfFormat(std::string_view path) {
    std::string format;
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\\') {
            format += "\\\\";
        } else if (c == '%') {
            format += "%%";
        } else if (byte >= 0x20 && byte < 0x7f) {
            format += c;
        } else {
            format += '\\';
            format += static_cast<char>('0' + ((byte >> 6) & 7));
            format += static_cast<char>('0' + ((byte >> 3) & 7));
            format += static_cast<char>('0' + (byte & 7));
        }
    }
    return format;
}

// The Exec command line that starts `program`. An ordinary path is the one
// quoted argument. Any other goes through the system shell, which every
// launcher finds: its printf rebuilds the path byte for byte from a plain
// ASCII format, so the file stays valid UTF-8 and no % reaches the program's
// own argument. Nothing for a path whose last byte is a line break (the
// shell's $(...) would drop it).
std::optional<std::string> execLine(const std::string& program) {
    if (plainExecPath(program)) {
        return execArgument(program);
    }
    if (program.empty() || program.back() == '\n') {
        return std::nullopt;
    }
    return "/bin/sh -c " + execArgument(R"sh(exec "$(printf "$0")")sh") + " " +
           execArgument(printfFormat(program));
}

// A value of type string: backslashes and control characters escaped.
std::string entryValue(const std::string& value) {
    std::string escaped;
    for (char c : value) {
        switch (c) {
            case '\\':
                escaped += "\\\\";
                break;
            case '\n':
                escaped += "\\n";
                break;
            case '\t':
                escaped += "\\t";
                break;
            case '\r':
                escaped += "\\r";
                break;
            default:
                escaped += c;
        }
    }
    return escaped;
}

std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

}  // namespace

std::filesystem::path runningProgram() {
    std::error_code ec;
    std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : path;
}

std::filesystem::path defaultLoginStartFolder() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg != nullptr && *xdg == '/') {
        return std::filesystem::path(xdg) / "autostart";
    }
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home != nullptr ? home : ".") / ".config" / "autostart";
}

std::string loginStartFileName() {
    return std::string(config::kIdentifier) + ".desktop";
}

std::optional<std::string> loginStartEntryText(const std::filesystem::path& program) {
    const std::optional<std::string> exec = execLine(program.native());
    if (!exec) {
        return std::nullopt;
    }
    // The portable folder carries its icon beside the program; the package
    // installs it under the identifier in the icon theme. An icon path the
    // entry cannot carry as UTF-8 is left to the theme as well.
    std::error_code ec;
    const std::filesystem::path icon = program.parent_path() / "tuffle-desktop.png";
    const std::string iconValue = isUtf8(icon.native()) && std::filesystem::exists(icon, ec)
                                      ? icon.native()
                                      : std::string(config::kIdentifier);
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=" +
           std::string(config::kProductName) +
           "\n"
           "Comment=Tuffle pixel desktop pet\n"
           "Comment[zh_CN]=住在桌面上的像素小猫\n"
           "Exec=" +
           entryValue(*exec) +
           "\n"
           "Icon=" +
           entryValue(iconValue) +
           "\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

bool loginStartEntryIsOn(const std::string& text) {
    // The keys of the [Desktop Entry] group that turn an autostart entry
    // off: Hidden (the XDG rule, "as if it did not exist") and GNOME's own.
    std::istringstream lines(text);
    bool inMainGroup = false;
    bool anyEntry = false;
    for (std::string raw; std::getline(lines, raw);) {
        const std::string_view line = trimmed(raw);
        if (line.empty() || line.front() == '#') {
            continue;
        }
        if (line.front() == '[') {
            inMainGroup = line == "[Desktop Entry]";
            anyEntry = anyEntry || inMainGroup;
            continue;
        }
        const auto equals = line.find('=');
        if (!inMainGroup || equals == std::string_view::npos) {
            continue;
        }
        const std::string_view key = trimmed(line.substr(0, equals));
        const std::string_view value = trimmed(line.substr(equals + 1));
        if ((key == "Hidden" && value == "true") ||
            (key == "X-GNOME-Autostart-enabled" && value == "false")) {
            return false;
        }
    }
    return anyEntry;
}

}  // namespace tuffle::platform
