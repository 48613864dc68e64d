#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "pets/pet_pack.h"

namespace tuffle::pets {

// Decodes a picture fully; false when it does not decode. The host passes
// its PNG reader, so that a file with a sound header and broken data is
// refused at install, not skipped frame by frame later.
using PictureCheck = std::function<bool(std::span<const std::uint8_t>)>;

// Reads and checks a whole pack: pet.json by the format's rules, then every
// picture it names: present, a regular file, within its size limit, a PNG of
// the frame size (or a sheet of whole cells that holds every cell named),
// all files together within limits::kPackBytes, and, with `decodes`, each
// picture decodable. The first problem found is the answer.
Result<PetPack> checkPack(std::shared_ptr<const PackFiles> files, const PictureCheck& decodes = {});

}  // namespace tuffle::pets
