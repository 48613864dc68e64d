#pragma once

#include <map>
#include <memory>

#include "bridge/bridge.h"
#include "support/fake_desktop.h"
#include "support/virtual_scheduler.h"

namespace tuffle::test {

// The system's login entry as a flag; writes fail while `writable` is false.
struct FakeLoginStart final : LoginStartService {
    bool enabled = false;
    bool writable = true;
    int writes = 0;

    bool loginStartEnabled() const override { return enabled; }
    bool setLoginStart(bool on) override {
        ++writes;
        if (writable) {
            enabled = on;
        }
        return writable;
    }
};

// Installed pet packs as a map of manifests by id; a source path names the
// manifest to install from `sources`, or the refusal in `refusals`.
struct FakePets final : PetService {
    std::map<std::string, pets::PetManifest, std::less<>> installed;
    std::map<std::string, pets::PetManifest> sources;
    std::map<std::string, std::string> refusals;
    std::shared_ptr<const pets::PackFiles> files;  // what opened packs read from

    std::vector<pets::PetManifest> installedPets() override {
        std::vector<pets::PetManifest> list;
        for (const auto& [id, manifest] : installed) {
            list.push_back(manifest);
        }
        return list;
    }
    Result<pets::PetPack> openPet(std::string_view id) override {
        const auto found = installed.find(id);
        if (found == installed.end()) {
            return pets::refusal("宠物 “" + std::string(id) + "” 已不在");
        }
        return pets::PetPack{found->second, files};
    }
    void installPet(const std::filesystem::path& source,
                    std::function<void(Result<pets::PetManifest>)> done) override {
        if (const auto refused = refusals.find(source.string()); refused != refusals.end()) {
            done(pets::refusal(refused->second));
            return;
        }
        const pets::PetManifest manifest = sources.at(source.string());
        installed[manifest.id] = manifest;
        done(manifest);
    }
    Result<bool> removePet(std::string_view id) override {
        const auto found = installed.find(id);
        if (found == installed.end()) {
            return pets::refusal("宠物 “" + std::string(id) + "” 已不在");
        }
        installed.erase(found);
        return true;
    }
};

// The host as views see it, on a virtual clock and a fake desktop.
struct FakeHost {
    static constexpr const char* kKey = "test-run-key";

    // Views on this host cannot end the process.
    FakeHost() { services.setPets(&pets); }
    // Views end the process through `process`.
    explicit FakeHost(ProcessService* process) : services(desktop, kKey, process, &loginStart) {
        services.setPets(&pets);
    }

    VirtualScheduler scheduler;
    FakeDesktop desktop;
    FakeLoginStart loginStart;
    FakePets pets;
    BridgeServices services{desktop, kKey, nullptr, &loginStart};

    std::unique_ptr<Bridge> bridgeFor(const std::string& label) {
        return std::make_unique<Bridge>(services, scheduler,
                                        Caller{label, std::string(kLocalOrigin), kKey});
    }
};

}  // namespace tuffle::test
