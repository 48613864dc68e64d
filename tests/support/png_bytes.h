#pragma once

#include <cstdint>
#include <vector>

namespace tuffle::test {

// A real PNG file of `width` × `height` pixels, all of one RGBA colour
// (0xRRGGBBAA), 8-bit RGBA, compressed with stored (uncompressed) deflate
// blocks: any PNG reader decodes it, and tests need no image library.
std::vector<std::uint8_t> pngBytes(int width, int height, std::uint32_t rgba = 0x7f50b5ff);

}  // namespace tuffle::test
