/*
 * Builds the command that runs the administrator's install step: as an argument list, and for
 * macOS as one AppleScript text. In that text, each argument is shell-quoted and the whole command
 * is then escaped as an AppleScript string.
 */
#include "update/privileged_command.h"

#include "update/run_process.h"

namespace tuffle::update {

// After the option, the order is what runPrivilegedInstall reads: bundle, archive, version,
// signature.
std::vector<std::string> privilegedInstallArguments(const PrivilegedInstallRequest& request) {
    return {request.program.string(), std::string(kInstallUpdateOption),
            request.bundle.string(),  request.archiveFile.string(),
            request.version,          request.signature};
}

std::string shellQuote(std::string_view text) {
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'') {
            // For example, it's becomes 'it'\''s': the quote is closed, an escaped quote follows,
            // and the quote is reopened.
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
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

std::string privilegedInstallAppleScript(const PrivilegedInstallRequest& request) {
    // The script cannot hold a conversation with the step: the go-ahead it
    // asks for is given at once.
    std::string command = "printf '" + std::string(kGoAheadAnswer) + "\\n' |";
    for (const std::string& argument : privilegedInstallArguments(request)) {
        if (!command.empty()) {
            command += ' ';
        }
        command += shellQuote(argument);
    }
    return "do shell script " + appleScriptString(command) + " with administrator privileges";
}

}  // namespace tuffle::update
