// A pet pack's pet.json, as anyone may write it. Any text either reads as a
// manifest that keeps every limit of the format, or is refused with one line
// saying why; nothing else happens.

#include <algorithm>

#include "fuzz_support.h"
#include "pets/pet_pack.h"

using namespace tuffle;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto manifest = pets::parseManifest(fuzz::textOf(data, size));
    if (!manifest.ok()) {
        FUZZ_CHECK(!manifest.error().empty() &&
                   manifest.error().find('\n') == std::string::npos);
        FUZZ_CHECK(manifest.code() == ErrorCode::PetPackRefused);
        return 0;
    }
    const pets::PetManifest& m = manifest.value();
    FUZZ_CHECK(pets::validPackId(m.id));
    FUZZ_CHECK(m.frameWidth >= pets::limits::kMinFrameEdge &&
               m.frameWidth <= pets::limits::kMaxFrameEdge);
    FUZZ_CHECK(m.frameHeight >= pets::limits::kMinFrameEdge &&
               m.frameHeight <= pets::limits::kMaxFrameEdge);
    for (const pets::ModeAnimation& mode : m.modes) {
        FUZZ_CHECK(mode.frameCount() >= 1 && mode.frameCount() <= pets::limits::kMaxFramesPerMode);
        FUZZ_CHECK(mode.fps >= pets::limits::kMinFps && mode.fps <= pets::limits::kMaxFps);
        FUZZ_CHECK(mode.files.empty() != mode.cells.empty());
        FUZZ_CHECK(m.sheet.has_value() == !mode.cells.empty());
    }
    // Every picture it names stays inside the pack's folder.
    for (const std::string& file : m.pictureFiles()) {
        FUZZ_CHECK(!pets::pictureNameProblem(file).has_value());
        FUZZ_CHECK(file.front() != '/');
        // ".." inside a name ("walk..5.png") is a name; as a part it leaves.
        for (std::size_t start = 0; start <= file.size();) {
            const std::size_t slash = std::min(file.find('/', start), file.size());
            FUZZ_CHECK(file.compare(start, slash - start, "..") != 0);
            start = slash + 1;
        }
    }
    return 0;
}
