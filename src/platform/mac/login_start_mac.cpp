// The login start entry on macOS: a LaunchAgent in the user's
// ~/Library/LaunchAgents that runs the bundle's executable at login.

#include <cstdlib>
#include <filesystem>
#include <string>

#include "host_api/app_config.h"

namespace tuffle::platform {

namespace {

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

std::filesystem::path defaultLoginStartFolder() {
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home != nullptr ? home : ".") / "Library" / "LaunchAgents";
}

std::string loginStartFileName() {
    return std::string(config::kIdentifier) + ".plist";
}

std::string loginStartEntryText(const std::filesystem::path& program) {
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

}  // namespace tuffle::platform
