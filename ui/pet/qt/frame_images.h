#pragma once

#include <QImage>

#include <array>
#include <vector>

#include "base/content_table.h"
#include "pet/frame_table.h"

namespace tuffle {

// Decoded sprite frames, each kept once as a 64 by 64 premultiplied image.
// Frames load on first use; a frame that cannot be decoded stays null and is
// asked for again next time.
class FrameImages {
public:
    explicit FrameImages(const ContentTable& content);

    // The frame, or a null image if it cannot be loaded.
    const QImage& frame(PetMode mode, int index);
    // Loads every frame of the given modes now, in order.
    void preload(std::initializer_list<PetMode> modes);

private:
    const ContentTable& m_content;
    std::array<std::vector<QImage>, kAllPetModes.size()> m_frames;
};

}  // namespace tuffle
