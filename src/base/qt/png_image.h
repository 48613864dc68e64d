#pragma once

#include <QImage>

#include <cstddef>
#include <cstdint>

namespace tuffle {

// Decodes a PNG picture with Qt's own PNG reader. QImage::loadFromData, even
// with the format named, first lets every image plugin (GIF, ICO, JPEG…)
// look at the bytes, which loads them all into the process; the program's
// pictures are all PNG, so none of them is needed. A null image when the
// bytes are not a PNG picture.
QImage decodePng(const std::uint8_t* data, std::size_t size);

}  // namespace tuffle
