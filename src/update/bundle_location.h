#pragma once

#include <filesystem>

namespace tuffle::update {

// The installed bundle of a program: the folder two levels above the
// executable's folder when that folder's path contains "Contents/MacOS"
// (Name.app/Contents/MacOS/exe gives Name.app), else the executable's own
// folder. Empty when there is none.
std::filesystem::path findBundlePath(const std::filesystem::path& executable);

// Whether a folder may be replaced as a whole by an update. Shared system
// folders are refused: the root, folders directly under it (/usr, /opt,
// /Applications), and folders named "bin", "sbin" or "lib", which is where a
// program installed by a package manager lives, and the user's home folder
// and the folders that hold it.
bool isReplaceableBundle(const std::filesystem::path& bundle);

// Where to create the installer's temporary folders for `bundle`: the
// system temporary folder when it is on the same file system as the
// bundle's parent (so the bundle can be moved there with one rename), else
// the bundle's parent when it may be written, else the system temporary
// folder.
std::filesystem::path chooseWorkFolder(const std::filesystem::path& bundle,
                                       const std::filesystem::path& systemTemp);

}  // namespace tuffle::update
