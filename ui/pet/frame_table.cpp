/*
 * Ties the pet modes to the pack format. A compile-time check makes sure the mode names match the
 * format's list in order. The file also builds the animation tables for the built-in cat and for a
 * manifest, and gives the built-in frame paths.
 */
#include "pet/frame_table.h"

namespace tuffle {

// A pack lists its modes by name in the pet's own order.
static_assert([] {
    for (PetMode mode : kAllPetModes) {
        if (pets::kModeNames[static_cast<std::size_t>(mode)] != petModeName(mode)) {
            return false;
        }
    }
    // The lists must also have the same length, so that no format name is left without a mode.
    return kAllPetModes.size() == pets::kModeNames.size();
}());

AnimationTable AnimationTable::builtIn() {
    AnimationTable table;
    for (PetMode mode : kAllPetModes) {
        const FrameTable::Row row = FrameTable::row(mode);
        table.rows[static_cast<std::size_t>(mode)] = {row.frames, static_cast<double>(row.fps)};
    }
    return table;
}

AnimationTable AnimationTable::of(const pets::PetManifest& manifest) {
    AnimationTable table;
    for (std::size_t m = 0; m < table.rows.size(); ++m) {
        // Rows are indexed by position, which the check above makes equal to each mode's enum
        // value.
        table.rows[m] = {manifest.modes[m].frameCount(), manifest.modes[m].fps};
    }
    return table;
}

std::string framePath(PetMode mode, int frame) {
    const std::string name(petModeName(mode));
    std::string number = std::to_string(frame);
    // Frame numbers are padded to two digits: 3 becomes "03", and 12 stays "12".
    if (number.size() < 2) {
        number.insert(0, 2 - number.size(), '0');
    }
    return "/pets/tuffle/frames/" + name + "/tuffle_pixel_" + name + "_" + number + ".png";
}

}  // namespace tuffle
