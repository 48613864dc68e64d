#pragma once

#include <filesystem>
#include <string_view>

#include "base/result.h"
#include "window_state/window_state_json.h"

namespace tuffle {

// ".window-state.json" on disk: read at start-up, replaced in one step at
// exit, and kept aside when it cannot be understood.

// The file's name inside the application's folder.
inline constexpr std::string_view kWindowStateFileName = ".window-state.json";

struct WindowStateFileContent {
    enum class Status {
        Loaded,      // read and understood
        Missing,     // no file: nothing to keep
        Unreadable,  // present but not understood: keep it before replacing it
    };
    Status status = Status::Missing;
    WindowStateMap states;
};

// Reads the file without blocking on anything but a regular file. Files
// larger than kMaxWindowStateFileSize are not read (and are set aside like
// any other unreadable file).
WindowStateFileContent readWindowStateFile(const std::filesystem::path& file);

// Keeps an unreadable file under the first free name "<name>.unreadable",
// "<name>.unreadable-1", … beside it, so that replacing the file loses
// nothing. True when nothing is left to lose (kept, or no file at all).
bool setAsideWindowStateFile(const std::filesystem::path& file);

// Replaces the file's content as one step: the text goes to a new file in
// the same folder, is flushed to disk, then renamed over the old one, so a
// crash or a full disk leaves either the old file or the new one, never a
// part. Creates the folder and its missing parents (0777 less the umask);
// a replaced file keeps its permissions. On failure the old file is
// untouched, the temporary file removed, and the error says why.
VoidResult writeWindowStateFile(const std::filesystem::path& file, std::string_view text);

}  // namespace tuffle
