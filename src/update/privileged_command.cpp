#include "privileged_command.h"

namespace tuffle::update {

std::string shellQuote(std::string_view text) {
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

std::string privilegedReplaceCommand(const std::filesystem::path& extracted,
                                     const std::filesystem::path& bundle) {
    return "rm -rf " + shellQuote(bundle.string()) + " && mv -f " + shellQuote(extracted.string()) +
           " " + shellQuote(bundle.string());
}

std::string appleScriptString(std::string_view text) {
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '\\' || c == '"') {
            quoted += '\\';
        }
        quoted += c;
    }
    return quoted + "\"";
}

std::string privilegedReplaceAppleScript(const std::filesystem::path& extracted,
                                         const std::filesystem::path& bundle) {
    return "do shell script " + appleScriptString(privilegedReplaceCommand(extracted, bundle)) +
           " with administrator privileges";
}

}  // namespace tuffle::update
