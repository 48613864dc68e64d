#pragma once

#include <filesystem>
#include <string>

namespace tuffle::platform {

// The system's own entry that starts the program when the user logs in: an
// XDG autostart desktop entry on Linux, a LaunchAgent on macOS. The entry is
// the one truth of whether the program starts at login; nothing else keeps
// that state. Plain file work, no Qt.
class LoginStart {
public:
    // The entry that starts `program` (an absolute path), kept in `folder`;
    // an empty folder is the user's usual one ($XDG_CONFIG_HOME/autostart or
    // ~/.config/autostart; ~/Library/LaunchAgents).
    explicit LoginStart(std::filesystem::path program, std::filesystem::path folder = {});

    // Whether the entry exists.
    bool enabled() const;
    // Writes the entry (replacing any other in one step) or removes it.
    // False when the file system refused; the entry is then as it was.
    bool setEnabled(bool on);
    // While the entry exists, rewrites it when it is not what this program
    // writes (the install folder moved, or an update replaced the program).
    // False when a needed rewrite failed.
    bool refresh();

    const std::filesystem::path& entryPath() const { return m_entry; }
    // The entry's text for this program.
    std::string entryText() const;

private:
    std::filesystem::path m_program;
    std::filesystem::path m_entry;
};

}  // namespace tuffle::platform
