#pragma once

#include <QObject>

#include <chrono>
#include <filesystem>
#include <memory>

#include "bridge/services.h"
#include "pets/pet_library.h"

class QProcess;

namespace tuffle {

// The installed pet packs as the views reach them (a PetService): the
// pets folder of the data folder (PetLibrary), pictures checked with the
// program's own PNG reader when a pack is installed. A folder is installed
// at once; an archive (.zip, .tar.gz, .tgz) is unpacked first by the update
// helper (`tuffle-update unpack-pet`), since the pet's process never loads
// libarchive, into a hidden folder beside the packs, and installed from
// there. One install at a time: a second one while an archive is being
// unpacked is refused.
class PetPacks final : public QObject, public PetService {
public:
    PetPacks(std::filesystem::path folder, std::filesystem::path helper,
             std::chrono::milliseconds unpackLimit = std::chrono::minutes(1));
    ~PetPacks() override;

    std::vector<pets::PetManifest> installedPets() override;
    Result<pets::PetPack> openPet(std::string_view id) override;
    void installPet(const std::filesystem::path& source,
                    std::function<void(Result<pets::PetManifest>)> done) override;
    Result<bool> removePet(std::string_view id) override;

private:
    void unpacked(const std::filesystem::path& folder, Result<bool> outcome,
                  std::function<void(Result<pets::PetManifest>)> done);

    pets::PetLibrary m_library;
    std::filesystem::path m_helper;
    std::chrono::milliseconds m_unpackLimit;
    QProcess* m_unpacking = nullptr;
};

}  // namespace tuffle
