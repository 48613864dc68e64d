/*
 * Exercises PackFrames, which turns a pet pack's manifest and files into one QImage per mode and
 * frame. A mode is decoded whole the first time one of its frames is asked for. A picture named by
 * many frames is read only once. Once a byte budget is passed, the least recently shown modes are
 * released first, while small packs are preloaded and kept. Packs are built in memory from
 * one-colour PNGs, either one file per frame or a sheet cut into cells.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "pet/qt/pack_frames.h"
#include "support/png_bytes.h"

namespace tuffle {
namespace {

// A pack's files held in memory, counting reads.
class MemoryFiles final : public pets::PackFiles {
public:
    // Counts every call, refused ones included, and refuses a name that is missing or whose bytes
    // exceed maxBytes.
    Result<std::vector<std::uint8_t>> read(std::string_view name,
                                           std::uint64_t maxBytes) const override {
        ++reads;
        const auto found = files.find(std::string(name));
        if (found == files.end() || found->second.size() > maxBytes) {
            return pets::refusal("不存在");
        }
        return found->second;
    }
    std::map<std::string, std::vector<std::uint8_t>> files;
    // Mutable because read() is const yet must still count.
    mutable int reads = 0;
};

// Six modes of `frames` frames of `edge` pixels, one picture per frame, all
// the same file (one colour per mode).
pets::PetPack pack(int edge, int frames, std::shared_ptr<MemoryFiles> files) {
    pets::PetManifest manifest;
    manifest.frameWidth = manifest.frameHeight = edge;
    for (std::size_t m = 0; m < manifest.modes.size(); ++m) {
        const std::string name = std::string(pets::kModeNames[m]) + ".png";
        files->files[name] = test::pngBytes(edge, edge, 0x10203040u + static_cast<unsigned>(m));
        // Every frame of mode m lists the same file name, so a 16-frame mode names one picture 16
        // times.
        manifest.modes[m].files.assign(static_cast<std::size_t>(frames), name);
    }
    return {manifest, files};
}

TEST(PackFrames, AModeIsDecodedWhenFirstShownAndLargePacksKeepWithinTheBudget) {
    auto files = std::make_shared<MemoryFiles>();
    // 16 frames of 128 × 128: 1 MiB a mode, two modes in the budget.
    PackFrames frames(pack(128, 16, files));
    frames.preload({2, 4, 5});
    EXPECT_EQ(frames.decodedBytes(), 0u) << "a large pack waits for its modes to be shown";

    // Each frame is 128 × 128 × 4 bytes = 64 KiB, so a 16-frame mode takes the 1 MiB that
    // decodedBytes reports after this first request.
    ASSERT_FALSE(frames.frame(0, 3).isNull());
    EXPECT_EQ(frames.frame(0, 3).size(), QSize(128, 128));
    EXPECT_EQ(files->reads, 1) << "a picture listed 16 times is read once";
    EXPECT_EQ(frames.decodedBytes(), 1024u * 1024);
    frames.frame(1, 0);
    EXPECT_EQ(frames.decodedBytes(), 2u * 1024 * 1024);
    frames.frame(0, 5);  // idle shown again: walk is now the older one
    // Decoding mode 4 would pass the budget, so mode 1, shown less recently than mode 0, is the
    // one released.
    frames.frame(4, 0);
    EXPECT_TRUE(frames.decoded(0));
    EXPECT_FALSE(frames.decoded(1)) << "the least recently shown mode goes";
    EXPECT_TRUE(frames.decoded(4));
    EXPECT_LE(frames.decodedBytes(), PackFrames::kBudgetBytes);
}

TEST(PackFrames, ASmallPackIsPreloadedAndKeptWhole) {
    auto files = std::make_shared<MemoryFiles>();
    // 64 × 64 × 4 × 8 = 128 KiB a mode and 768 KiB for all six, small enough that preload decodes
    // at once and no mode is ever released.
    PackFrames frames(pack(64, 8, files));
    frames.preload({2, 4, 5});
    EXPECT_TRUE(frames.decoded(2) && frames.decoded(4) && frames.decoded(5));
    for (std::size_t m = 0; m < 6; ++m) {
        frames.frame(m, 0);
    }
    for (std::size_t m = 0; m < 6; ++m) {
        EXPECT_TRUE(frames.decoded(m)) << m;
    }
    // This mode's frames are numbered 0 to 7, so index 8 is out of range.
    EXPECT_TRUE(frames.frame(0, 8).isNull()) << "no frame beyond the mode's count";
}

TEST(PackFrames, ASheetRowIsCutIntoItsCells) {
    auto files = std::make_shared<MemoryFiles>();
    pets::PetManifest manifest;
    manifest.frameWidth = 16;
    manifest.frameHeight = 24;
    manifest.sheet = "sheet.png";
    // A sheet of 3 × 6 cells; each mode uses cells 2 and 0 of its row.
    files->files["sheet.png"] = test::pngBytes(48, 144, 0x112233ff);
    for (std::size_t m = 0; m < manifest.modes.size(); ++m) {
        manifest.modes[m].row = static_cast<int>(m);
        manifest.modes[m].cells = {2, 0};
    }
    PackFrames frames({manifest, files});
    // Mode 3 uses row 3, and its frame 1 is cell 0, the 16 × 24 cell at (0, 72).
    const QImage& cell = frames.frame(3, 1);
    ASSERT_FALSE(cell.isNull());
    EXPECT_EQ(cell.size(), QSize(16, 24));
    EXPECT_EQ(qRed(cell.pixel(5, 5)), 0x11);
    EXPECT_EQ(qAlpha(cell.pixel(5, 5)), 0xff);
}

TEST(PackFrames, AFrameThatCannotBeReadStaysNull) {
    auto files = std::make_shared<MemoryFiles>();
    pets::PetPack broken = pack(32, 2, files);
    // The pack shares the files object, so changes made after pack() still reach PackFrames.
    files->files["walk.png"] = test::pngBytes(31, 32);  // the wrong size
    files->files.erase("sleep.png");
    PackFrames frames(broken);
    // Mode 1's picture is one pixel too narrow for a 32 × 32 frame and mode 3's file is gone; both
    // yield null frames, while mode 0 still decodes.
    EXPECT_TRUE(frames.frame(1, 0).isNull());
    EXPECT_TRUE(frames.frame(3, 1).isNull());
    EXPECT_FALSE(frames.frame(0, 1).isNull());
}

}  // namespace
}  // namespace tuffle
