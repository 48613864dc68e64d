#pragma once

#include <array>
#include <string>

#include "pet/pet_mode.h"
#include "pets/pet_pack.h"

namespace tuffle {

// Frame count and frame rate of each mode's animation of the built-in cat
// (its pet.json, ui/pet_art/tuffle/, says the same; a test holds them
// equal).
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

// The animation of the pet shown now: the built-in cat's or a pack's.
struct AnimationTable {
    struct Row {
        int frames = 1;
        double fps = 8;
        // One frame's duration, unrounded (83.33 ms for 12 fps).
        double frameMs() const { return 1000.0 / fps; }
        double passMs() const { return frames * frameMs(); }
        bool operator==(const Row&) const = default;
    };

    const Row& row(PetMode mode) const { return rows[static_cast<std::size_t>(mode)]; }
    bool operator==(const AnimationTable&) const = default;

    static AnimationTable builtIn();
    static AnimationTable of(const pets::PetManifest& manifest);

    std::array<Row, kAllPetModes.size()> rows{};
};

// Content path of a frame: "/pets/tuffle/frames/walk/tuffle_pixel_walk_03.png".
std::string framePath(PetMode mode, int frame);

}  // namespace tuffle
