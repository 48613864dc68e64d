/*
 * Implements the macOS side of the update installer: it finds the running program, runs the
 * privileged install step through osascript, reads versions, picks what to restart and swaps two
 * folders. propertyListString reads bundle property lists with Core Foundation. Both
 * reportedVersion and restartProgram use it, so neither has to run the unpacked bundle. The
 * privileged step's success is judged only by osascript's exit status. createInstallPlatform
 * returns this platform behind the InstallPlatform interface.
 */
#include "update/mac/mac_install_platform.h"

#include <CoreFoundation/CoreFoundation.h>
#include <mach-o/dyld.h>
#include <stdio.h>

#include <cerrno>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <vector>

#include "update/privileged_command.h"
#include "update/run_process.h"

namespace tuffle::update {

namespace {

// A string entry of a property list file (XML or binary); empty when the
// file or the entry is missing or not a string.
std::string propertyListString(const std::filesystem::path& plist, CFStringRef key) {
    // The whole file is read as raw bytes so that Core Foundation can detect for itself whether
    // the list is XML or binary.
    std::ifstream file(plist, std::ios::binary);
    if (!file) {
        return {};
    }
    std::vector<char> bytes((std::istreambuf_iterator<char>(file)),
                            std::istreambuf_iterator<char>());
    CFDataRef data = CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(bytes.data()),
                                  static_cast<CFIndex>(bytes.size()));
    if (data == nullptr) {
        return {};
    }
    CFPropertyListRef list =
        CFPropertyListCreateWithData(nullptr, data, kCFPropertyListImmutable, nullptr, nullptr);
    CFRelease(data);
    if (list == nullptr) {
        return {};
    }
    std::string name;
    if (CFGetTypeID(list) == CFDictionaryGetTypeID()) {
        auto value = CFDictionaryGetValue(static_cast<CFDictionaryRef>(list), key);
        if (value != nullptr && CFGetTypeID(value) == CFStringGetTypeID()) {
            auto text = static_cast<CFStringRef>(value);
            // Worst-case UTF-8 byte count plus one for the terminating NUL that CFStringGetCString
            // writes.
            CFIndex size =
                CFStringGetMaximumSizeForEncoding(CFStringGetLength(text), kCFStringEncodingUTF8) +
                1;
            std::vector<char> buffer(static_cast<std::size_t>(size));
            if (CFStringGetCString(text, buffer.data(), size, kCFStringEncodingUTF8)) {
                // If the conversion fails, the result stays empty, the same as a missing entry.
                name = buffer.data();
            }
        }
    }
    // The list is released on every path that reaches here, including a root that is not a
    // dictionary.
    CFRelease(list);
    return name;
}

}  // namespace

std::filesystem::path MacInstallPlatform::runningExecutable() const {
    std::uint32_t size = 0;
    // The first call has no buffer, so it fails and stores the size needed in `size`; the second
    // call fills the buffer.
    _NSGetExecutablePath(nullptr, &size);
    std::vector<char> buffer(size + 1);
    if (_NSGetExecutablePath(buffer.data(), &size) != 0) {
        return {};
    }
    // The path the program was started by, which may go through symbolic
    // links; the bundle to replace is the real one.
    const std::filesystem::path started(buffer.data());
    std::error_code ec;
    std::filesystem::path real = std::filesystem::canonical(started, ec);
    // If the real path cannot be resolved, the started path is used with only `.` and `..`
    // removed.
    return ec ? started.lexically_normal() : real;
}

PrivilegedOutcome MacInstallPlatform::installWithPrivileges(
    const PrivilegedInstallRequest& request) {
    // Any nonzero exit status of osascript, whatever its cause, counts as NotInstalled.
    return runProcess({"/usr/bin/osascript", "-e", privilegedInstallAppleScript(request)}) == 0
               ? PrivilegedOutcome::Installed
               : PrivilegedOutcome::NotInstalled;
}

std::optional<std::string> MacInstallPlatform::reportedVersion(const std::filesystem::path& bundle,
                                                               const std::filesystem::path&) const {
    // Running a freshly unpacked bundle would wake Gatekeeper; its property
    // list says the same.
    std::string version =
        propertyListString(bundle / "Contents/Info.plist", CFSTR("CFBundleShortVersionString"));
    // A missing Info.plist, a missing key or a non-string value all give no version.
    if (version.empty()) {
        return std::nullopt;
    }
    return version;
}

std::optional<std::string> MacInstallPlatform::helperVersion(
    const std::filesystem::path& helper) const {
    // Files this program unpacked itself carry no quarantine: running the
    // helper does not wake Gatekeeper.
    return printedVersion(helper);
}

std::filesystem::path MacInstallPlatform::restartProgram(
    const std::filesystem::path& executable) const {
    const std::filesystem::path macos = executable.parent_path();
    const std::filesystem::path contents = macos.parent_path();
    // Only an executable inside Contents/MacOS is redirected. For example,
    // Name.app/Contents/MacOS/helper becomes Name.app/Contents/MacOS/Tuffle when Info.plist's
    // CFBundleExecutable is "Tuffle"; otherwise the executable itself is restarted.
    if (macos.filename() == "MacOS" && contents.filename() == "Contents") {
        std::string name = propertyListString(contents / "Info.plist", CFSTR("CFBundleExecutable"));
        if (!name.empty()) {
            return macos / name;
        }
    }
    return executable;
}

std::unique_ptr<InstallPlatform> createInstallPlatform() {
    return std::make_unique<MacInstallPlatform>();
}

std::error_code exchangePaths(const std::filesystem::path& first,
                              const std::filesystem::path& second) {
    // RENAME_SWAP exchanges the two entries in one step, so both must exist; errno is captured
    // right after the call.
    if (renamex_np(first.c_str(), second.c_str(), RENAME_SWAP) != 0) {
        return {errno, std::generic_category()};
    }
    return {};
}

}  // namespace tuffle::update
