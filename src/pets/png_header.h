#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace tuffle::pets {

struct PictureSize {
    int width = 0;
    int height = 0;
};

// The size a PNG file declares in its header (signature, then the IHDR
// chunk); nothing when the bytes do not start as a PNG file does.
std::optional<PictureSize> pngSize(std::span<const std::uint8_t> bytes);

}  // namespace tuffle::pets
