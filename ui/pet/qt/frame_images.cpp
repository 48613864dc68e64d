/*
 * Caches the built-in sprite frames per mode. The constructor sizes each mode's slot vector from
 * FrameTable. frame reads and decodes a slot on first use, and preload just calls frame for every
 * index of the given modes.
 */
#include "pet/qt/frame_images.h"

#include "base/qt/png_image.h"

namespace tuffle {

FrameImages::FrameImages(const ContentTable& content) : m_content(content) {
    for (PetMode mode : kAllPetModes) {
        // The slot counts set here are the bounds that frame checks indexes against.
        m_frames[static_cast<std::size_t>(mode)].resize(FrameTable::row(mode).frames);
    }
}

const QImage& FrameImages::frame(PetMode mode, int index) {
    // Out-of-range indexes get this shared null image, so the returned reference stays valid.
    static const QImage kNone;
    auto& frames = m_frames[static_cast<std::size_t>(mode)];
    if (index < 0 || index >= static_cast<int>(frames.size())) {
        return kNone;
    }
    QImage& image = frames[static_cast<std::size_t>(index)];
    // A null slot means either not yet loaded or failed before, so a failed frame is read again on
    // every call.
    if (image.isNull()) {
        if (const auto bytes = m_content.read(framePath(mode, index))) {
            const QImage decoded = decodePng(bytes->data(), bytes->size());
            if (!decoded.isNull()) {
                image = decoded.convertToFormat(QImage::Format_ARGB32_Premultiplied);
            }
        }
    }
    return image;
}

void FrameImages::preload(std::initializer_list<PetMode> modes) {
    for (PetMode mode : modes) {
        for (int i = 0; i < FrameTable::row(mode).frames; ++i) {
            frame(mode, i);
        }
    }
}

}  // namespace tuffle
