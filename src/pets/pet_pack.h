#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/result.h"

namespace tuffle::pets {

// The format version this program reads and writes ("format": 1).
inline constexpr int kFormat = 1;
// The id of the built-in cat; no installed pack may take it.
inline constexpr std::string_view kBuiltInId = "tuffle";
inline constexpr std::string_view kManifestName = "pet.json";

// The limits a pack must keep (docs/PET-PACKS.md lists them for authors).
namespace limits {
inline constexpr std::uint64_t kManifestBytes = 64 * 1024;
inline constexpr int kMinFrameEdge = 16;
inline constexpr int kMaxFrameEdge = 256;
inline constexpr int kMaxFramesPerMode = 32;
inline constexpr double kMinFps = 1;
inline constexpr double kMaxFps = 30;
inline constexpr std::uint64_t kFrameBytes = 1024 * 1024;
inline constexpr std::uint64_t kSheetBytes = 8 * 1024 * 1024;
inline constexpr int kMaxSheetEdge = 4096;
inline constexpr std::uint64_t kMaxSheetPixels = 4 * 1024 * 1024;
inline constexpr std::uint64_t kPackBytes = 16 * 1024 * 1024;
inline constexpr std::uint64_t kArchiveBytes = 32 * 1024 * 1024;
inline constexpr std::uint64_t kUnpackedBytes = 64 * 1024 * 1024;
inline constexpr std::size_t kMaxIdLength = 32;
inline constexpr std::size_t kMaxNameLength = 40;
inline constexpr std::size_t kMaxCreditLength = 100;
inline constexpr std::size_t kMaxFileNameBytes = 200;
}  // namespace limits

// The six modes in the pet's own order (PetMode): idle, walk, happy, sleep,
// pickup, dragged.
inline constexpr std::array<std::string_view, 6> kModeNames{"idle",  "walk",   "happy",
                                                            "sleep", "pickup", "dragged"};

// Why a pack was refused: one line in Chinese saying what is wrong and
// where ("modes.walk.frames[2]：“walk/02.png” 不存在"), as an error the
// settings window shows as it stands.
inline Error refusal(std::string text) {
    return Error{ErrorCode::PetPackRefused, std::move(text)};
}

// A name from a pack as a refusal quotes it: in quotation marks, control
// characters shown as "?" so that the refusal stays one line, and a long
// name cut to its first 64 bytes (whole characters) and "…".
std::string quotedName(std::string_view name);

// One mode's animation: its frame rate and frames, either picture files
// (`files`) or, in a sprite-sheet pack, cells of one row (`row`, `cells`).
struct ModeAnimation {
    double fps = 8;
    std::vector<std::string> files;
    int row = 0;
    std::vector<int> cells;

    int frameCount() const { return static_cast<int>(files.empty() ? cells.size() : files.size()); }
    // One frame's duration, unrounded (83.33 ms at 12 per second).
    double frameMs() const { return 1000.0 / fps; }
    double passMs() const { return frameCount() * frameMs(); }
};

struct FramePoint {
    double x = 0;
    double y = 0;
    bool operator==(const FramePoint&) const = default;
};

// What pet.json says, checked against the format's rules.
struct PetManifest {
    std::string id;
    std::string name;
    std::string author;
    std::string license;
    int frameWidth = 64;
    int frameHeight = 64;
    bool drawnFacingLeft = false;
    std::optional<FramePoint> heart;
    std::optional<std::string> sheet;
    std::array<ModeAnimation, kModeNames.size()> modes;

    // Every picture file the pack names, each once, in order of first use.
    std::vector<std::string> pictureFiles() const;
};

// Reads pet.json's text. Refuses text beyond limits::kManifestBytes, text
// that is not JSON or not an object, another format version, and every
// member that breaks a rule, naming the member.
Result<PetManifest> parseManifest(std::string_view text);

// Whether a picture's name is one a pack may use: relative, `/` between
// folders, no `.`, `..` or empty components, no `\` or control characters,
// ending in ".png". Nothing when it may; else the reason, in Chinese.
std::optional<std::string> pictureNameProblem(std::string_view name);

// Whether `id` may name an installed pack (a-z, 0-9, '-', '_', at most 32,
// starting with a letter or digit).
bool validPackId(std::string_view id);

// The files of one pack, by their names in pet.json: a folder on disk or the
// program's embedded content.
class PackFiles {
public:
    virtual ~PackFiles() = default;
    // The file's bytes, or why it cannot be read, in Chinese, to follow the
    // file's name: "不存在", "不是普通文件", "超过 1 MiB", "无法读取（…）".
    // Never follows a link.
    virtual Result<std::vector<std::uint8_t>> read(std::string_view name,
                                                   std::uint64_t maxBytes) const = 0;
};

// A checked pack: its manifest and where its files are read from.
struct PetPack {
    PetManifest manifest;
    std::shared_ptr<const PackFiles> files;
};

}  // namespace tuffle::pets
