#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tuffle::update {

// Quotes a text as one word for a POSIX shell: enclosed in single quotes,
// each single quote written as '\''. Any other character, backslashes and
// double quotes included, stands for itself inside single quotes.
std::string shellQuote(std::string_view text);

// "rm -rf '<bundle>' && mv -f '<extracted>' '<bundle>'", with both paths
// quoted by shellQuote.
std::string privilegedReplaceCommand(const std::filesystem::path& extracted,
                                     const std::filesystem::path& bundle);

// An AppleScript string literal: enclosed in double quotes, with backslashes
// and double quotes escaped by a backslash.
std::string appleScriptString(std::string_view text);

// do shell script "<command>" with administrator privileges
std::string privilegedReplaceAppleScript(const std::filesystem::path& extracted,
                                         const std::filesystem::path& bundle);

}  // namespace tuffle::update
