/*
 * Builds the built-in pet pack from the embedded content. A file reader rooted at
 * kBuiltInPetFolder reads the manifest, and parseManifest checks it. The pack keeps the shared
 * reader so that its pictures can be read from the same folder later.
 */
#include "pet/builtin_pet.h"

#include <memory>
#include <string>

namespace tuffle {
namespace {

// A pack's files in the embedded content, below one folder.
class ContentFiles final : public pets::PackFiles {
public:
    explicit ContentFiles(const ContentTable& content) : m_content(content) {}

    Result<std::vector<std::uint8_t>> read(std::string_view name,
                                           std::uint64_t maxBytes) const override {
        // Names are appended to the folder as given: a name "x" reads "/pets/tuffle/x".
        auto bytes = m_content.read(std::string(kBuiltInPetFolder) + std::string(name));
        if (!bytes) {
            return pets::refusal("不存在");
        }
        // The size limit is checked after the whole file has been read, and the refusal uses the
        // pack's short Chinese wording.
        if (bytes->size() > maxBytes) {
            return pets::refusal("太大");
        }
        return std::move(*bytes);
    }

private:
    const ContentTable& m_content;
};

}  // namespace

Result<pets::PetPack> builtInPet(const ContentTable& content) {
    auto files = std::make_shared<ContentFiles>(content);
    const auto text = files->read(pets::kManifestName, pets::limits::kManifestBytes);
    if (!text.ok()) {
        // The reader's refusal is prefixed with the file's name for the caller.
        return pets::refusal("pet.json " + text.error());
    }
    const auto& bytes = text.value();
    auto manifest = pets::parseManifest(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    if (!manifest.ok()) {
        return pets::refusal(manifest.error());
    }
    // The reader holds a reference to `content`, so the content table must outlive the returned
    // pack.
    return pets::PetPack{std::move(manifest).value(), std::move(files)};
}

}  // namespace tuffle
