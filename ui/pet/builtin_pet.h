#pragma once

#include "base/content_table.h"
#include "pets/pet_pack.h"

namespace tuffle {

// Where the built-in cat lives in the embedded content: its pet.json and
// pictures under this folder ("/pets/tuffle/frames/idle/…").
inline constexpr std::string_view kBuiltInPetFolder = "/pets/tuffle/";

// The built-in cat as a pet pack, read from the embedded content. Its
// pictures are the program's own and are not checked again here (a test
// checks them); pet.json is parsed by the format's rules, so a build whose
// pack does not parse fails here.
Result<pets::PetPack> builtInPet(const ContentTable& content);

}  // namespace tuffle
