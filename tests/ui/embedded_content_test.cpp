// Checks the shipped artwork as it is packed into the program.
#include <gtest/gtest.h>
#include <QImage>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "base/content_table.h"
#include "pet/frame_table.h"

namespace tuffle {
namespace {

// Reads four bytes as one big-endian 32-bit value, the order PNG uses for chunk lengths and image
// sizes; the bytes 00 00 00 40 give 64.
std::uint32_t be32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           p[3];
}

// The chunk types of a PNG file, in order; empty when it is not one.
std::vector<std::string> pngChunks(const std::vector<std::uint8_t>& png) {
    // The result stays empty unless the data opens with the 8-byte PNG signature, and the caller's
    // comparison with the three expected chunk types then fails.
    std::vector<std::string> chunks;
    if (png.size() < 8 || std::memcmp(png.data(), "\x89PNG\r\n\x1a\n", 8) != 0) {
        return chunks;
    }
    std::size_t pos = 8;
    // Each chunk is a 4-byte length, a 4-byte type, its data and a 4-byte CRC, so it takes at
    // least 12 bytes and the next chunk begins 12 + length further on; the walk stops once fewer
    // than 12 bytes remain.
    while (pos + 12 <= png.size()) {
        const std::uint32_t length = be32(&png[pos]);
        chunks.emplace_back(reinterpret_cast<const char*>(&png[pos + 4]), 4);
        pos += 12 + length;
    }
    // The chunks must end exactly at the last byte, so trailing bytes or a length that runs past
    // the end fail here; the types read so far are still returned.
    EXPECT_EQ(pos, png.size());
    return chunks;
}

// Converting to RGBA8888 gives every pixel four bytes with alpha at offset 3, which figureBounds
// reads directly; data that fails to load yields a null image, which the callers' size checks
// reject.
QImage decode(const std::vector<std::uint8_t>& bytes) {
    QImage image;
    image.loadFromData(bytes.data(), static_cast<int>(bytes.size()), "PNG");
    return image.convertToFormat(QImage::Format_RGBA8888);
}

// Lowest and highest rows and columns holding any visible pixel.
struct Bounds {
    // The bounds start inverted, top and left beyond the 64-pixel frame and bottom and right at
    // -1, so the first visible pixel sets all four; a fully transparent image keeps these values.
    int top = 64, bottom = -1, left = 64, right = -1;
};

Bounds figureBounds(const QImage& image) {
    Bounds b;
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = image.constScanLine(y);
        for (int x = 0; x < image.width(); ++x) {
            if (row[x * 4 + 3] != 0) {
                b.top = std::min(b.top, y);
                b.bottom = std::max(b.bottom, y);
                b.left = std::min(b.left, x);
                b.right = std::max(b.right, x);
            }
        }
    }
    return b;
}

TEST(EmbeddedContent, EveryFrameMeetsThePictureFormat) {
    const ContentTable& table = embeddedContent();
    for (PetMode mode : kAllPetModes) {
        for (int i = 0; i < FrameTable::row(mode).frames; ++i) {
            const std::string path = framePath(mode, i);
            SCOPED_TRACE(path);
            const auto bytes = table.read(path);
            ASSERT_TRUE(bytes.has_value());
            // 33 bytes cover the 8-byte signature, IHDR's length and type, its 13 data bytes and
            // its CRC, so IHDR's fields can be read from offset 16 below.
            ASSERT_GE(bytes->size(), 33u);
            EXPECT_EQ(pngChunks(*bytes), (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
            const std::uint8_t* ihdr = bytes->data() + 16;
            // IHDR data holds the width at offset 0, the height at 4, the bit depth at 8, the
            // colour type at 9 and the interlace method at 12.
            EXPECT_EQ(be32(ihdr), 64u);
            EXPECT_EQ(be32(ihdr + 4), 64u);
            EXPECT_EQ(ihdr[8], 8) << "bit depth";
            EXPECT_EQ(ihdr[9], 6) << "colour type RGBA";
            EXPECT_EQ(ihdr[12], 0) << "interlace";

            const QImage image = decode(*bytes);
            ASSERT_EQ(image.size(), QSize(64, 64));
            const Bounds b = figureBounds(image);
            // A margin of at least 3 pixels stays free at the top, left and right, so visible
            // columns stay within 3..60 of 0..63; only a dragged figure may end above row 60, at
            // row 58 or 59.
            EXPECT_GE(b.top, 3);
            EXPECT_GE(b.left, 3);
            EXPECT_LE(b.right, 60);
            if (mode == PetMode::Dragged) {
                EXPECT_GE(b.bottom, 58);
                EXPECT_LE(b.bottom, 60);
            } else {
                EXPECT_EQ(b.bottom, 60) << "feet on row 60";
            }
            // Soft, shaded art: hundreds of colours, partly transparent edges.
            std::set<std::uint32_t> colours;
            bool softEdge = false;
            for (int y = 0; y < 64; ++y) {
                for (int x = 0; x < 64; ++x) {
                    const QRgb px = image.pixel(x, y);
                    colours.insert(px);
                    softEdge = softEdge || (qAlpha(px) > 0 && qAlpha(px) < 255);
                }
            }
            // Both checks reject flat art: fewer than 200 distinct RGBA values, or only fully
            // opaque and fully clear pixels.
            EXPECT_GE(colours.size(), 200u);
            EXPECT_TRUE(softEdge);
        }
    }
}

TEST(EmbeddedContent, PickupStartsFromTheSeatedPose) {
    const ContentTable& table = embeddedContent();
    const QImage idle = decode(*table.read(framePath(PetMode::Idle, 0)));
    const QImage pickup = decode(*table.read(framePath(PetMode::Pickup, 0)));
    EXPECT_EQ(idle, pickup);
}

TEST(EmbeddedContent, HoldsTheIconsAndNothingBeyondTheLastFrames) {
    const ContentTable& table = embeddedContent();
    // The first index past each mode's last frame must not be stored.
    EXPECT_FALSE(table.contains(framePath(PetMode::Idle, 8)));
    EXPECT_FALSE(table.contains(framePath(PetMode::Pickup, 4)));

    const QImage icon = decode(*table.read("/icons/icon.png"));
    EXPECT_EQ(icon.size(), QSize(256, 256));

    // The ICO container: five PNG entries of 16, 32, 64, 128 and 256 pixels.
    const auto ico = table.read("/icons/icon.ico");
    ASSERT_TRUE(ico.has_value());
    // The ICO header is three little-endian 16-bit fields in 6 bytes, followed by 16-byte
    // directory entries, so five entries need at least 86 bytes.
    ASSERT_GE(ico->size(), 6u + 5 * 16);
    // Reads little-endian; u32 joins two u16 halves, so the bytes 00 01 00 00 give 256.
    const auto u16 = [&](std::size_t at) { return (*ico)[at] | ((*ico)[at + 1] << 8); };
    const auto u32 = [&](std::size_t at) {
        return static_cast<std::size_t>(u16(at)) | (static_cast<std::size_t>(u16(at + 2)) << 16);
    };
    // Reserved field 0, type 1 for an icon, and an entry count of 5.
    EXPECT_EQ(u16(0), 0);
    EXPECT_EQ(u16(2), 1);
    ASSERT_EQ(u16(4), 5);
    const int sizes[] = {16, 32, 64, 128, 256};
    for (int i = 0; i < 5; ++i) {
        const std::size_t entry = 6 + 16 * i;
        // A width byte cannot hold 256, so ICO stores 0 for it.
        const int width = (*ico)[entry] == 0 ? 256 : (*ico)[entry];
        EXPECT_EQ(width, sizes[i]);
        // Bytes 8 and 12 of an entry give the image's byte size and its offset from the file's
        // start; those bytes are sliced out and decoded as a PNG of the entry's size.
        const std::size_t size = u32(entry + 8);
        const std::size_t offset = u32(entry + 12);
        ASSERT_LE(offset + size, ico->size());
        const std::vector<std::uint8_t> png(ico->begin() + offset, ico->begin() + offset + size);
        EXPECT_EQ(decode(png).size(), QSize(sizes[i], sizes[i]));
    }
}

}  // namespace
}  // namespace tuffle
