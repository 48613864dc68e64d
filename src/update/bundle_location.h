#pragma once

#include <filesystem>
#include <string>

namespace tuffle::update {

// The installed bundle of a program: the folder two levels above the
// executable's folder when that folder's path contains "Contents/MacOS"
// (Name.app/Contents/MacOS/exe gives Name.app), else the executable's own
// folder. Empty when there is none.
std::filesystem::path findBundlePath(const std::filesystem::path& executable);

// The file that marks a folder as one of this program's own installs: the
// portable folder and every release archive carry it, written by the
// install rules and tools/release. It holds the executable's file name and
// a line break. In an application bundle (an executable under
// Contents/MacOS) it is Contents/Resources/tuffle-install, else
// .tuffle-install at the top of the folder.
std::filesystem::path installMarkerPath(const std::filesystem::path& bundle,
                                        const std::filesystem::path& relativeExecutable);

// The marker's text for an executable named `executableName`.
std::string installMarkerText(const std::string& executableName);

// Whether a folder is a shared system folder that no update may replace:
// the root and the folders directly under it, anything under /usr or /opt,
// folders named "bin", "sbin" or "lib", the user's home folder and the
// folders that hold it. Relative paths count as shared.
bool isSharedSystemFolder(const std::filesystem::path& folder);

// Whether `bundle` is an install this program may replace as a whole: not
// a shared system folder, holding `executable`, and marked by its install
// marker naming that executable. Anything else (a folder of downloads that
// happens to hold the program, a package's bin folder) is never replaced,
// and no update is looked for.
bool isUpdatableInstall(const std::filesystem::path& bundle,
                        const std::filesystem::path& executable);

// The name prefix of the folders an update stages beside `bundle` (on its
// file system, so that the swap is one rename): ".<bundle name>.update-".
std::string stagingPrefix(const std::filesystem::path& bundle);

// Removes what an interrupted update left beside `bundle` (staging folders
// holding a half-extracted new bundle or the old one after the swap).
// Returns how many were removed.
int removeUpdateLeftovers(const std::filesystem::path& bundle);

}  // namespace tuffle::update
