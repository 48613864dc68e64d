#include "pet/frame_table.h"

namespace tuffle {

std::string framePath(PetMode mode, int frame) {
    const std::string name(petModeName(mode));
    std::string number = std::to_string(frame);
    if (number.size() < 2) {
        number.insert(0, 2 - number.size(), '0');
    }
    return "/pets/tuffle/frames/" + name + "/tuffle_pixel_" + name + "_" + number + ".png";
}

}  // namespace tuffle
