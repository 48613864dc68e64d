#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tuffle::update {

// What this build is, as the release manifest and the endpoint placeholders
// name it.
//
// - macOS on 64-bit Arm: "darwin", "aarch64", "app" (an application bundle).
// - Linux: "linux", the processor the program is built for ("x86_64",
//   "aarch64"), and the bundle kind "folder": a self-contained install
//   folder that holds the executable and everything it ships with, delivered
//   as a gzip-compressed tar whose top folder becomes that install folder.
struct BuildIdentity {
    std::string os;
    std::string arch;
    std::string bundleKind;
};

BuildIdentity currentBuildIdentity();

// The platform keys tried in a release manifest, in order: a caller's key
// alone, else "<os>-<arch>-<bundle kind>" then "<os>-<arch>".
std::vector<std::string> platformKeys(const BuildIdentity& identity,
                                      const std::optional<std::string>& target);

}  // namespace tuffle::update
