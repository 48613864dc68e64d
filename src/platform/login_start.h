#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace tuffle::platform {

// The path of the running program's executable, as the system names it
// (byte for byte, whatever its encoding); empty when the system does not
// tell.
std::filesystem::path runningProgram();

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

    // Whether the entry exists and is on: an entry the user turned off
    // outside the program (Hidden=true, X-GNOME-Autostart-enabled=false as
    // the desktops' start-up settings write; Disabled in a LaunchAgent)
    // counts as off.
    bool enabled() const;
    // On writes this program's entry (replacing any other in one step, so
    // an entry that was off is on again); off removes an entry that is on
    // and leaves one that is already off as it is. False when the
    // file system refused, or when no entry can start the program from its
    // path (see entryText); the entry is then as it was.
    bool setEnabled(bool on);
    // While the entry is on, rewrites it when it is not what this program
    // writes (the install folder moved, or an update replaced the program).
    // An entry that is off, or that could only be replaced by one that
    // cannot start the program, is left as it is. False when a needed
    // rewrite failed or was not possible.
    bool refresh();

    const std::filesystem::path& entryPath() const { return m_entry; }
    // The entry's text for this program; nothing when no launcher could
    // start the program from its path (an empty or relative path, or one
    // the entry's format cannot carry).
    std::optional<std::string> entryText() const;

private:
    std::filesystem::path m_program;
    std::filesystem::path m_entry;
};

}  // namespace tuffle::platform
