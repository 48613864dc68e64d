/*
 * Reads a PNG's declared width and height from its first 24 bytes without decoding any pixels. The
 * bytes must be the eight-byte signature, then an IHDR chunk of length 13, then two big-endian
 * 32-bit edges. Anything else gives nothing.
 */
#include "pets/png_header.h"

#include <algorithm>
#include <array>

namespace tuffle::pets {
namespace {

constexpr std::array<std::uint8_t, 8> kSignature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// Signature, length, "IHDR", width, height.
constexpr std::size_t kHeaderBytes = 8 + 4 + 4 + 4 + 4;

// The caller must make sure bytes at..at+3 exist; pngSize checks for 24 bytes first.
std::uint32_t bigEndian(std::span<const std::uint8_t> bytes, std::size_t at) {
    return (std::uint32_t{bytes[at]} << 24) | (std::uint32_t{bytes[at + 1]} << 16) |
           (std::uint32_t{bytes[at + 2]} << 8) | std::uint32_t{bytes[at + 3]};
}

}  // namespace

std::optional<PictureSize> pngSize(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < kHeaderBytes ||
        !std::equal(kSignature.begin(), kSignature.end(), bytes.begin())) {
        return std::nullopt;
    }
    // IHDR must be the first chunk, with its data length 13.
    if (bigEndian(bytes, 8) != 13 || bytes[12] != 'I' || bytes[13] != 'H' || bytes[14] != 'D' ||
        bytes[15] != 'R') {
        return std::nullopt;
    }
    const std::uint32_t width = bigEndian(bytes, 16);
    const std::uint32_t height = bigEndian(bytes, 20);
    // The format allows at most 2^31 - 1; zero is no picture.
    if (width == 0 || height == 0 || width > 0x7FFFFFFF || height > 0x7FFFFFFF) {
        return std::nullopt;
    }
    return PictureSize{static_cast<int>(width), static_cast<int>(height)};
}

}  // namespace tuffle::pets
