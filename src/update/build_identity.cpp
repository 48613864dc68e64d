/*
 * Describes the running build from compile-time system and processor macros and turns that
 * description into the ordered keys tried in a release manifest.
 */
#include "update/build_identity.h"

namespace tuffle::update {

BuildIdentity currentBuildIdentity() {
#if defined(__APPLE__)
    const char* os = "darwin";
    const char* kind = "app";
#elif defined(__linux__)
    const char* os = "linux";
    const char* kind = "folder";
#else
#error "no build identity for this system"
#endif
#if defined(__aarch64__) || defined(__arm64__)
    const char* arch = "aarch64";
#elif defined(__x86_64__)
    const char* arch = "x86_64";
#else
#error "no build identity for this processor"
#endif
    return BuildIdentity{os, arch, kind};
}

std::vector<std::string> platformKeys(const BuildIdentity& identity,
                                      const std::optional<std::string>& target) {
    if (target) {
        return {*target};
    }
    // A Linux x86_64 build gives "linux-x86_64-folder" first, then "linux-x86_64".
    return {identity.os + "-" + identity.arch + "-" + identity.bundleKind,
            identity.os + "-" + identity.arch};
}

}  // namespace tuffle::update
