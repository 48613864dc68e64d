#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "update/install_platform.h"

namespace tuffle::update {

// The command-line option that selects the administrator's install step.
inline constexpr std::string_view kInstallUpdateOption = "--install-update";

// The arguments that run the administrator's install step:
// <program> --install-update <bundle> <archive file> <version> <signature>.
std::vector<std::string> privilegedInstallArguments(const PrivilegedInstallRequest& request);

// Quotes a text as one word for a POSIX shell: enclosed in single quotes,
// each single quote written as '\''. Any other character, backslashes and
// double quotes included, stands for itself inside single quotes.
std::string shellQuote(std::string_view text);

// An AppleScript string literal: enclosed in double quotes, with backslashes
// and double quotes escaped by a backslash.
std::string appleScriptString(std::string_view text);

// do shell script "<the install step's arguments, each quoted by
// shellQuote>" with administrator privileges
std::string privilegedInstallAppleScript(const PrivilegedInstallRequest& request);

}  // namespace tuffle::update
