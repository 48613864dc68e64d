/*
 * Reads the command line before any display exists and decides one of two things: the program
 * stops at once with a status, or it starts with a request. --version and --help print to stdout
 * and end. A -psn_ argument is skipped. --settings and --quit choose the request. Anything else
 * prints a refusal to stderr and ends with status 2.
 */
#include "app/command_line.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include "config/app_config.h"
#include "platform/platform.h"

namespace tuffle {

namespace {

// A command line the program does not take.
constexpr int kUsageExitStatus = 2;

// The same folders the pet uses, for this user and this system.
void printUsage(const std::string& program) {
    // Both folders are looked up for this user at the time of asking, so the usage text shows the
    // real paths rather than placeholders.
    const std::string data = platform::appDataDir(config::kIdentifier).string();
    const std::string configuration = platform::appConfigDir(config::kIdentifier).string();
    // The arguments fill the placeholders in order: the program name, then the data folder twice
    // (the store and the .run fallback), then the configuration folder.
    std::printf(
        "Usage: %s [--settings | --quit | --help | --version]\n"
        "\n"
        "A small pixel-art cat that lives on the desktop. Without an option the\n"
        "pet starts; a second start shows the pet that is already running. Its\n"
        "tray icon (or, on a desktop without a tray, a right click on the pet)\n"
        "shows it, makes it sit, walk, be happy or sleep, opens its settings\n"
        "and quits.\n"
        "\n"
        "Options:\n"
        "      --settings  open the settings window (the pet starts if it is\n"
        "                  not running)\n"
        "      --quit      quit the running pet; nothing if none runs\n"
        "  -h, --help      show this help and exit\n"
        "      --version   print the version and exit\n"
        "\n"
        "Files:\n"
        "  %s/store.db\n"
        "      the pet's settings and vitals (SQLite)\n"
        "  $XDG_RUNTIME_DIR/tuffle-<hash>.lock, .sock (without it in %s/.run)\n"
        "      held while a pet runs, so that a second start shows it\n"
        "  %s/.window-state.json\n"
        "      where each window was, written when the pet quits\n",
        program.c_str(), data.c_str(), data.c_str(), configuration.c_str());
}

}  // namespace

CommandLine readCommandLine(int argc, char** argv) {
    // The name printed in every message is the package name, not argv[0].
    const std::string program(config::kPackageName);
    const auto refuse = [&program](const char* what, const char* argument) {
        std::fprintf(stderr, "%s: %s '%s'\nTry '%s --help'.\n", program.c_str(), what, argument,
                     program.c_str());
        // The request is left at Show; callers act only on the set exitStatus.
        return CommandLine{.exitStatus = kUsageExitStatus};
    };
    CommandLine line;
    std::optional<std::string_view> requestOption;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--version") {
            std::printf("%s %s\n", program.c_str(), std::string(config::kVersion).c_str());
            // If flushing stdout fails, the text did not reach its destination, so the status is 1
            // rather than 0.
            return {.exitStatus = std::fflush(stdout) == 0 ? 0 : 1};
        }
        if (argument == "--help" || argument == "-h") {
            printUsage(program);
            return {.exitStatus = std::fflush(stdout) == 0 ? 0 : 1};
        }
        if (argument.starts_with("-psn_")) {
            continue;
        }
        if (argument == "--settings" || argument == "--quit") {
            // Repeating the same option is accepted: "--quit --quit" gives Quit. "--quit
            // --settings" is refused with status 2.
            if (requestOption && *requestOption != argument) {
                return refuse("option not allowed with the one before", argv[i]);
            }
            requestOption = argument;
            line.request = argument == "--quit" ? StartRequest::Quit : StartRequest::Settings;
            continue;
        }
        // An argument starting with a dash counts as an unknown option; anything else, such as
        // "foo", counts as an unexpected argument. Either one ends the scan at once.
        return refuse(argument.starts_with('-') ? "unknown option" : "unexpected argument",
                      argv[i]);
    }
    // With no options at all the request stays Show.
    return line;
}

}  // namespace tuffle
