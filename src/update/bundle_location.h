#pragma once

#include <filesystem>
#include <string>
#include <string_view>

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

// The update helper's name, and its place in a bundle: beside the
// executable (Linux: the install folder; macOS: Contents/MacOS).
inline constexpr std::string_view kUpdateHelperName = "tuffle-update";
std::filesystem::path updateHelperPath(const std::filesystem::path& relativeExecutable);

// The marker's text for an executable named `executableName`.
std::string installMarkerText(const std::string& executableName);

// Whether a folder is a shared system folder that no update may replace:
// the root and the folders directly under it, anything under /usr, /opt
// itself and anything deeper than /opt/NAME (an add-on program's own folder
// /opt/NAME is not shared), folders named "bin", "sbin" or "lib", and a
// home folder or a folder that holds one (holdsAHomeFolder). The rules are
// applied to the path as given and to its real path (links resolved).
// Relative paths count as shared.
bool isSharedSystemFolder(const std::filesystem::path& folder);

// Whether `folder` is a user's home folder or holds one, compared by real
// paths (links and ".." resolved, as well as the paths as given): the
// folder named by HOME, the home folder of this process's user and, in the
// administrator's step, that of the user who asked for it (PKEXEC_UID, as
// pkexec sets it; SUDO_UID).
bool holdsAHomeFolder(const std::filesystem::path& folder);

// Whether `bundle` is an install this program may replace as a whole: not
// a shared system folder, holding `executable`, and marked by its install
// marker naming that executable. Anything else (a folder of downloads that
// happens to hold the program, a package's bin folder) is never replaced,
// and no update is looked for.
bool isUpdatableInstall(const std::filesystem::path& bundle,
                        const std::filesystem::path& executable);

// Whether `bundle` holds `executable` (a regular file) and the install
// marker naming it; where the folder is does not matter (a new bundle in
// its staging folder).
bool holdsInstallMarker(const std::filesystem::path& bundle,
                        const std::filesystem::path& executable);

// The name prefix of the folders an update stages beside `bundle` (on its
// file system, so that the swap is one rename): ".<bundle name>.update-".
std::string stagingPrefix(const std::filesystem::path& bundle);

// A staging folder beside a bundle, recognisably the updater's own: a
// private folder named stagingPrefix() followed by six random characters,
// holding the file ".tuffle-update-staging" (its marker, with a fixed text)
// on which an exclusive lock is held for the folder's whole life. The
// folder goes, with everything in it, when the object does; a process
// killed meanwhile leaves it for removeUpdateLeftovers, and the lock goes
// with the process.
class StagingFolder {
public:
    // Throws UpdateError (kind PermissionDenied when the folder that holds
    // `bundle` may not be written).
    explicit StagingFolder(const std::filesystem::path& bundle);
    ~StagingFolder();
    StagingFolder(const StagingFolder&) = delete;
    StagingFolder& operator=(const StagingFolder&) = delete;

    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
    int m_lock = -1;
};

// The name and text of a staging folder's marker file.
inline constexpr std::string_view kStagingMarkerName = ".tuffle-update-staging";
inline constexpr std::string_view kStagingMarkerText = "tuffle-update staging folder\n";

// Removes what an interrupted update left beside `bundle`: staging folders
// (a half-extracted new bundle, or the old one after the swap) that are
// the updater's own (see StagingFolder) and whose lock is free, so that an
// update under way in another process is left alone. A link, a file, a
// folder without the marker or with another text in it is never touched,
// whatever its name; an empty private folder of the staging folders' exact
// shape (an update killed before it marked its folder) is removed while it
// is empty. Returns how many were removed.
int removeUpdateLeftovers(const std::filesystem::path& bundle);

}  // namespace tuffle::update
