#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "bridge/event_hub.h"
#include "pets/pet_pack.h"

namespace tuffle {

// The update service as the bridge offers it to views. Answers arrive on
// the host's thread, never inside the call.
class UpdateService {
public:
    virtual ~UpdateService() = default;
    // Answers the found update's description, JSON null for none, or fails
    // with a message.
    virtual void check(const std::string& window, Reply<Json> reply) = 0;
    // Downloads, verifies and installs the update kept under `rid` for the
    // window; progress messages precede the answer: JSON null when
    // installed, {"notInstalled": reason} when nothing changed for a reason
    // the window explains ("needs-administrator", "no-authentication-agent"),
    // or a failure.
    virtual void downloadAndInstall(const std::string& window, std::uint64_t rid,
                                    std::function<void(const Json&)> progress,
                                    Reply<Json> reply) = 0;
    // The window has closed: forget what it found.
    virtual void releaseWindow(const std::string& window) = 0;
};

// Ending the process: exit with a status, or restart the installed program.
class ProcessService {
public:
    virtual ~ProcessService() = default;
    virtual void exit(int status) = 0;
    virtual void restart() = 0;
};

// Starting the program when the user logs in: the system's own entry, read
// and written at once (a few small files).
class LoginStartService {
public:
    virtual ~LoginStartService() = default;
    virtual bool loginStartEnabled() const = 0;
    // False when the entry could not be written or removed.
    virtual bool setLoginStart(bool on) = 0;
};

// The pet packs the user has installed (docs/PET-PACKS.md). Refusals are
// one Chinese line saying what is wrong and where, which the settings
// window shows as it stands.
class PetService {
public:
    virtual ~PetService() = default;
    // The installed packs that check out, by name.
    virtual std::vector<pets::PetManifest> installedPets() = 0;
    // The installed pack `id`, checked; its pictures are decoded by the view.
    virtual Result<pets::PetPack> openPet(std::string_view id) = 0;
    // Installs the pack in a folder or a .zip / .tar.gz archive; `done` is
    // called once, on the host's thread, possibly inside the call.
    virtual void installPet(const std::filesystem::path& source,
                            std::function<void(Result<pets::PetManifest>)> done) = 0;
    virtual Result<bool> removePet(std::string_view id) = 0;
};

}  // namespace tuffle
