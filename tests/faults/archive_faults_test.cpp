// An update archive that fills the disk while it is unpacked: the
// installation fails, the installed bundle is untouched and the temporary
// folders are gone. The disk fills either for real, as far as the process
// can tell (a file-size limit, so the write of the big file fails with
// EFBIG), or at the extractor's own limit on the unpacked size.

#include <gtest/gtest.h>

#include "faults/fault_support.h"
#include "update/bundle_installer.h"
#include "update/support/update_test_support.h"
#include "update/update_error.h"

namespace tuffle::faults {
namespace {

namespace fs = std::filesystem;
using namespace update;
using namespace update::testing;

TEST(ArchiveFaultsTest, AFullDiskDuringExtractionLeavesTheBundleAndNoStagingFolder) {
    std::vector<TarEntry> entries = installEntries("Tuffle.app", "Contents/MacOS/tuffle", "1.0.1");
    entries.push_back(tarFile("Tuffle.app/Contents/Info.plist", "<plist>new</plist>"));
    entries.push_back(tarFile("Tuffle.app/Contents/Resources/big.bin", std::string(200000, 'x')));
    const std::string archive = makeTarGz(entries);
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(archive.data()),
                                              archive.size());

    const struct {
        const char* name;
        std::optional<std::uint64_t> fileSizeLimit;  // made in a child process
        std::uint64_t maxExtractedBytes;
        const char* message;
    } cases[] = {
        {"the disk fills up", 64 * 1024, 2ull << 30, "big.bin"},
        {"beyond the unpacked size limit", std::nullopt, 100000, "unpacks to more than 100000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder scratch;
        const fs::path bundle = scratch.path() / "Applications/Tuffle.app";
        writeInstall(bundle, "Contents/MacOS/tuffle", "1.0.0");
        writeBytes(bundle / "Contents/Info.plist", "<plist>old</plist>");

        const auto install = [&]() -> std::string {
            BundleInstaller::Options options;
            options.maxExtractedBytes = c.maxExtractedBytes;
            FakeInstallPlatform platform;
            BundleInstaller installer(platform, options);
            try {
                installer.install(bytes, bundle, "Contents/MacOS/tuffle", "1.0.1");
            } catch (const UpdateError& error) {
                const std::string message = error.what();
                return message.find(c.message) == std::string::npos
                           ? "unexpected failure: " + message
                           : "";
            }
            return "the installation was reported as done";
        };
        const ChildOutcome outcome = runInChild([&]() -> std::string {
            if (c.fileSizeLimit) {
                limitFileSize(*c.fileSizeLimit);
            }
            return install();
        });
        if (outcome.skipped) {
            GTEST_SKIP() << *outcome.skipped;
        }
        EXPECT_EQ(outcome.failure, "");

        EXPECT_EQ(readBytes(bundle / "Contents/MacOS/tuffle"), "program 1.0.0");
        EXPECT_EQ(readBytes(bundle / "Contents/Info.plist"), "<plist>old</plist>");
        EXPECT_EQ(namesIn(bundle / "Contents"),
                  (std::vector<std::string>{"Info.plist", "MacOS", "Resources"}));
        EXPECT_EQ(namesIn(scratch.path() / "Applications"), std::vector<std::string>{"Tuffle.app"});
    }
}

}  // namespace
}  // namespace tuffle::faults
