#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "window_state/window_state_record.h"

namespace tuffle {

// Every remembered window by label.
using WindowStateMap = std::map<std::string, WindowStateRecord, std::less<>>;

// The file's name inside the application's folder.
inline constexpr std::string_view kWindowStateFileName = ".window-state.json";

// Reads the file's JSON text: one object of records, each holding all ten
// keys exactly once, with whole numbers in range and booleans; other keys
// are ignored, whatever their value. Anything else (not JSON, text after the
// object, a missing, repeated or mistyped key, a repeated label) gives
// nothing, never a partial map.
std::optional<WindowStateMap> parseWindowStates(std::string_view text);

// The file's JSON text: two-space indentation, the ten keys in their fixed
// order, labels sorted, no line break at the end.
std::string serialiseWindowStates(const WindowStateMap& states);

struct WindowStateFileContent {
    enum class Status {
        Loaded,      // read and understood
        Missing,     // no file: nothing to keep
        Unreadable,  // present but not understood: keep it before replacing it
    };
    Status status = Status::Missing;
    WindowStateMap states;
};

// Files larger than this are not read (and are set aside like any other
// unreadable file); the writer never writes more.
inline constexpr std::size_t kMaxWindowStateFileSize = 1 << 20;

// The file's text for `states` within `limit` bytes. When the whole map is
// larger (a file written compactly by hand or another program is read back,
// and written again with indentation, or holds a great many labels), the
// records labelled in `first` are kept, then the others in label order,
// each that still fits; the rest are removed from `states`. Nothing, and
// `states` unchanged, when the records of `first` alone are too large.
std::optional<std::string> serialiseWindowStatesWithin(WindowStateMap& states,
                                                       const std::vector<std::string>& first,
                                                       std::size_t limit = kMaxWindowStateFileSize);

// Reads the file without blocking on anything but a regular file.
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
// untouched, the temporary file removed, and `error` (if given) says why.
bool writeFileAtomically(const std::filesystem::path& file, std::string_view text,
                         std::string* error = nullptr);

}  // namespace tuffle
