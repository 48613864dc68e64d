#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

#include "pets/pack_check.h"
#include "pets/pet_pack.h"

namespace tuffle::pets {

// The packs the user has installed: folders `<id>/` in the pets folder of
// the program's data folder. Each one is a checked copy of the pack's
// pet.json and the pictures it names, nothing else.
//
// Installing copies into a hidden folder beside them (".incoming-…"),
// checks the copy and renames it into place, so a pack is either wholly
// there or not at all; a pack of the same id is moved aside first
// (".replaced-<id>") and then removed. The next install removes what an
// install cut short left, but puts a pack it had moved aside back when its
// successor never took its place. One program per user works on the folder at a time (the
// pet is single-instance), so no lock is taken.
class PetLibrary {
public:
    // `decodes` checks that pictures decode when a pack is installed.
    explicit PetLibrary(std::filesystem::path folder, PictureCheck decodes = {});

    const std::filesystem::path& folder() const { return m_folder; }

    // The installed packs that check out, by name; broken ones are left out.
    std::vector<PetManifest> installed() const;
    // The installed pack `id`, checked (headers only; pictures decode when
    // shown). Refusals: "宠物 “id” 已不在", the pack's own problem, or an id
    // in pet.json other than its folder's.
    Result<PetPack> open(std::string_view id) const;

    // Installs the pack in `source` (a folder holding pet.json), replacing
    // an installed pack of the same id. Answers the installed manifest, or
    // why nothing was installed.
    Result<PetManifest> install(const std::filesystem::path& source);
    // Removes the installed pack `id`; the built-in cat cannot be removed.
    Result<bool> remove(std::string_view id);

    // A new empty folder in the pets folder to unpack an archive into
    // (".unpack-…"); older ones are removed first.
    Result<std::filesystem::path> makeUnpackFolder();
    // Removes a folder that makeUnpackFolder made.
    void discard(const std::filesystem::path& folder);

    // Where an unpacked archive holds its pack: its top, or the one folder
    // at its top. Nothing when neither holds pet.json.
    static std::optional<std::filesystem::path> packRoot(const std::filesystem::path& unpacked);

private:
    std::filesystem::path hiddenFolder(std::string_view prefix) const;
    // The entries of the pets folder whose names start with `prefix`.
    std::vector<std::filesystem::path> entriesNamed(std::string_view prefix) const;
    void removeLeftovers(std::string_view prefix) const;
    void restoreReplaced() const;

    std::filesystem::path m_folder;
    PictureCheck m_decodes;
};

}  // namespace tuffle::pets
