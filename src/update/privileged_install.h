#pragma once

#include <filesystem>
#include <ostream>
#include <span>
#include <string>
#include <string_view>

#include "update/install_platform.h"
#include "update/update_settings.h"

namespace tuffle::update {

// The administrator's install step: what the installed program runs, with
// administrator rights, as
//   <program> --install-update <bundle> <archive file> <version> <signature>
// when the folder that holds its bundle may not be written by the user.
//
// It trusts nothing it is given: it replaces only the bundle that holds
// `executable` (its own, which the user could not write), reads the archive
// once into memory, verifies its signature with the compiled-in public key
// and the signed version, and installs it with BundleInstaller, handing
// every new file to the owner and group of the bundle it replaces. Returns
// the exit status: 0 when installed, 1 when refused or failed (one line on
// `errors`), 2 for arguments of another form.
int runPrivilegedInstall(std::span<const std::string> arguments,
                         const std::filesystem::path& executable, const UpdateSettings& settings,
                         const InstallPlatform& platform, std::ostream& errors);

}  // namespace tuffle::update
