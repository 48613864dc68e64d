// The login start entry on Linux: an XDG autostart desktop entry.

#include <cstdlib>
#include <filesystem>
#include <string>

#include "host_api/app_config.h"

namespace tuffle::platform {

namespace {

// One argument of a desktop entry's Exec key: quoted, with the characters
// that keep a meaning inside quotes escaped, and % doubled (a field code
// otherwise).
std::string execArgument(const std::string& argument) {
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

}  // namespace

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

std::string loginStartEntryText(const std::filesystem::path& program) {
    // The portable folder carries its icon beside the program; the package
    // installs it under the identifier in the icon theme.
    std::error_code ec;
    const std::filesystem::path icon = program.parent_path() / "tuffle-desktop.png";
    const std::string iconValue =
        std::filesystem::exists(icon, ec) ? icon.string() : std::string(config::kIdentifier);
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=" +
           std::string(config::kProductName) +
           "\n"
           "Comment=Tuffle pixel desktop pet\n"
           "Comment[zh_CN]=住在桌面上的像素小猫\n"
           "Exec=" +
           entryValue(execArgument(program.string())) +
           "\n"
           "Icon=" +
           entryValue(iconValue) +
           "\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

}  // namespace tuffle::platform
