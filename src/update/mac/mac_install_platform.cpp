#include "mac_install_platform.h"

#include <CoreFoundation/CoreFoundation.h>
#include <mach-o/dyld.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <vector>

#include "privileged_command.h"
#include "run_process.h"

namespace tuffle::update {

namespace {

// The "CFBundleExecutable" string of a property list file (XML or binary).
std::string bundleExecutableName(const std::filesystem::path& plist) {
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
        auto value =
            CFDictionaryGetValue(static_cast<CFDictionaryRef>(list), CFSTR("CFBundleExecutable"));
        if (value != nullptr && CFGetTypeID(value) == CFStringGetTypeID()) {
            auto text = static_cast<CFStringRef>(value);
            CFIndex size =
                CFStringGetMaximumSizeForEncoding(CFStringGetLength(text), kCFStringEncodingUTF8) +
                1;
            std::vector<char> buffer(static_cast<std::size_t>(size));
            if (CFStringGetCString(text, buffer.data(), size, kCFStringEncodingUTF8)) {
                name = buffer.data();
            }
        }
    }
    CFRelease(list);
    return name;
}

}  // namespace

std::filesystem::path MacInstallPlatform::runningExecutable() const {
    std::uint32_t size = 0;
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
    return ec ? started.lexically_normal() : real;
}

bool MacInstallPlatform::replaceWithPrivileges(const std::filesystem::path& extracted,
                                               const std::filesystem::path& bundle) {
    return runProcess(
               {"/usr/bin/osascript", "-e", privilegedReplaceAppleScript(extracted, bundle)}) == 0;
}

std::filesystem::path MacInstallPlatform::restartProgram(
    const std::filesystem::path& executable) const {
    const std::filesystem::path macos = executable.parent_path();
    const std::filesystem::path contents = macos.parent_path();
    if (macos.filename() == "MacOS" && contents.filename() == "Contents") {
        std::string name = bundleExecutableName(contents / "Info.plist");
        if (!name.empty()) {
            return macos / name;
        }
    }
    return executable;
}

std::unique_ptr<InstallPlatform> createInstallPlatform() {
    return std::make_unique<MacInstallPlatform>();
}

}  // namespace tuffle::update
