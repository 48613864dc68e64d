#pragma once

#include <string>

#include "pet/pet_mode.h"

namespace tuffle {

// Frame count and frame rate of each mode's animation.
struct FrameTable {
    struct Row {
        int frames;
        int fps;
        // One frame's duration, unrounded (83.33 ms for 12 fps).
        constexpr double frameMs() const { return 1000.0 / fps; }
        constexpr double passMs() const { return frames * frameMs(); }
    };

    static constexpr Row row(PetMode mode) {
        switch (mode) {
            case PetMode::Idle:
                return {8, 8};
            case PetMode::Walk:
                return {8, 10};
            case PetMode::Happy:
                return {8, 8};
            case PetMode::Sleep:
                return {8, 8};
            case PetMode::Pickup:
                return {4, 12};
            case PetMode::Dragged:
                return {6, 8};
        }
        return {8, 8};
    }
};

// Content path of a frame: "/pets/tuffle/frames/walk/tuffle_pixel_walk_03.png".
std::string framePath(PetMode mode, int frame);

}  // namespace tuffle
