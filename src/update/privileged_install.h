#pragma once

#include <filesystem>
#include <istream>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"
#include "update/install_platform.h"
#include "update/update_settings.h"

namespace tuffle::update {

// The administrator's install step: what the installed program runs, with
// administrator rights, as
//   <program> --install-update <bundle> <archive file> <version> <signature>
// when the folder that holds its bundle may not be written by the user.
//
// It trusts nothing it is given: run as root, it refuses to go on when its
// own program could be written by anyone but root (checkAdministratorStep);
// it replaces only the bundle that holds `executable` (its own, which the
// user could not write), opens the archive without blocking or following
// a link and refuses anything but a regular file, reads it once into
// memory, verifies its signature with the compiled-in public key and the
// signed version, refuses a release that is not newer than the installed
// program (settings.currentVersion, its own), and installs it with
// BundleInstaller, handing every new file to the owner and group of the
// bundle it replaces. Just before the swap it asks the helper that started
// it for the go-ahead: "ready" on `out`, and it goes on only when the line
// "go" comes back on `in` (end of input means stop). Returns the exit
// status: 0 when installed, 1 when refused or failed (one line on
// `errors`), 2 for arguments of another form.
int runPrivilegedInstall(std::span<const std::string> arguments,
                         const std::filesystem::path& executable, const UpdateSettings& settings,
                         const InstallPlatform& platform, std::istream& in, std::ostream& out,
                         std::ostream& errors);

// Whether `program` may run as root without letting someone else than root
// choose what root runs; the failure says why not. `program` must be an
// absolute path without links, a regular file of root's that only root may
// write, in folders of root's that only root may write (a sticky folder
// such as /tmp excepted), up to /.
VoidResult checkAdministratorStep(const std::filesystem::path& program);

}  // namespace tuffle::update
