#pragma once

#include <istream>
#include <memory>
#include <ostream>
#include <span>
#include <string>

#include "update/install_platform.h"
#include "update/update_settings.h"

namespace tuffle::update {

// The update helper: a short-lived program installed beside the pet that
// checks for, downloads, verifies and installs updates, so that the pet's
// own process never loads the network, TLS and archive libraries. The pet
// starts it for one request and reads its answers, one JSON object per line
// on standard output:
//
//   check            {"value": <update info>, "found": <offer>} when a newer
//                    release exists, {"value": null} when none does.
//   install          reads the offer of a check from standard input (one
//                    line); answers {"progress": <message>} lines, in order,
//                    then {"value": null, "restart": "<program>"}.
//   unpack-pet       ARCHIVE FOLDER: a pet pack's archive unpacked
//                    (pet_unpack.h); {"value": null}.
//   --install-update the administrator's install step (privileged_install.h).
//   --version        "tuffle-desktop <version>".
//
// A failed request answers {"error": "<message>"}, with "reason" when the
// user can act on it ("needs-administrator", "no-authentication-agent").
// A check of an install that cannot take the update says why in its value
// (`cannotInstall`, see Updater::check). The pet whose bundle is
// updated is the program beside the helper. Answers the exit status: 0 when
// an answer was written, 2 for an unknown request.
int runUpdateHelper(std::span<const std::string> arguments, std::istream& in, std::ostream& out,
                    std::ostream& errors, UpdateSettings settings,
                    std::shared_ptr<InstallPlatform> platform);

}  // namespace tuffle::update
