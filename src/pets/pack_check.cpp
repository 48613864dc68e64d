/*
 * Validates a pet pack: it reads and parses pet.json, then checks every picture the manifest
 * names. Those pictures are either one sheet cut into cells or separate frames for each mode. One
 * Checker is shared across the whole pack, so each picture file is read once and all bytes, the
 * manifest's included, count toward one pack-wide total. The first refusal found becomes the
 * answer. It carries a location prefix such as modes.<mode>.frames[i], so the message points at
 * the manifest entry.
 */
#include "pets/pack_check.h"

#include <map>
#include <string>

#include "pets/png_header.h"

namespace tuffle::pets {
namespace {

// Rounds down: a limit of 20971520 bytes prints as "20 MiB".
std::string mebibytes(std::uint64_t bytes) {
    return std::to_string(bytes / (1024 * 1024)) + " MiB";
}

// Holds references to the files and to the decode check, so it must not outlive the checkPack call
// that makes it.
class Checker {
public:
    Checker(const PackFiles& files, const PictureCheck& decodes)
        : m_files(files), m_decodes(decodes) {}

    // Reads one picture once, whoever names it; `where` names the first use.
    Result<PictureSize> picture(const std::string& where, const std::string& name,
                                std::uint64_t maxBytes) {
        // A repeated name returns the size cached from its first successful read, without reading
        // it or counting its bytes again. Failures are not cached, but the first failure ends the
        // check anyway.
        if (const auto known = m_seen.find(name); known != m_seen.end()) {
            return known->second;
        }
        const auto bytes = m_files.read(name, maxBytes);
        if (!bytes.ok()) {
            return refusal(where + "：" + quotedName(name) + " " + bytes.error());
        }
        // The running total is checked after each read, so the refusal names the pack limit rather
        // than the file that crossed it.
        m_total += bytes.value().size();
        if (m_total > limits::kPackBytes) {
            return refusal("宠物的文件合计超过 " + mebibytes(limits::kPackBytes));
        }
        const auto size = pngSize(bytes.value());
        // The header must give a size and, when a decoder was passed, the whole picture must
        // decode; either failure reads as not a PNG.
        if (!size || (m_decodes && !m_decodes(bytes.value()))) {
            return refusal(where + "：" + quotedName(name) + " 不是 PNG 图片");
        }
        m_seen.emplace(name, *size);
        return *size;
    }

    void countManifest(std::uint64_t bytes) { m_total += bytes; }

private:
    const PackFiles& m_files;
    const PictureCheck& m_decodes;
    // Sizes of pictures already read, keyed by the name as the manifest writes it.
    std::map<std::string, PictureSize> m_seen;
    std::uint64_t m_total = 0;
};

std::string pixels(int width, int height) {
    return std::to_string(width) + "×" + std::to_string(height);
}

std::optional<Error> checkFrames(const PetManifest& manifest, Checker& checker) {
    // Walks the modes in kModeNames order and the frames in listed order, so the first bad frame
    // in that order is the one reported.
    for (std::size_t m = 0; m < kModeNames.size(); ++m) {
        const ModeAnimation& mode = manifest.modes[m];
        for (std::size_t i = 0; i < mode.files.size(); ++i) {
            const std::string where =
                "modes." + std::string(kModeNames[m]) + ".frames[" + std::to_string(i) + "]";
            const auto size = checker.picture(where, mode.files[i], limits::kFrameBytes);
            if (!size.ok()) {
                return refusal(size.error());
            }
            // Every frame must match the declared frame size exactly, e.g. a 64×48 file is refused
            // where 64×64 is declared.
            if (size.value().width != manifest.frameWidth ||
                size.value().height != manifest.frameHeight) {
                return refusal(where + "：" + quotedName(mode.files[i]) + " 是 " +
                               pixels(size.value().width, size.value().height) + " 像素，应为 " +
                               pixels(manifest.frameWidth, manifest.frameHeight));
            }
        }
    }
    return std::nullopt;
}

std::optional<Error> checkSheet(const PetManifest& manifest, Checker& checker) {
    // Called only when the manifest has a sheet, so the dereference has a value.
    const std::string& name = *manifest.sheet;
    const auto size = checker.picture("sheet", name, limits::kSheetBytes);
    if (!size.ok()) {
        return refusal(size.error());
    }
    const auto [width, height] = size.value();
    if (width > limits::kMaxSheetEdge || height > limits::kMaxSheetEdge ||
        std::uint64_t(width) * std::uint64_t(height) > limits::kMaxSheetPixels) {
        return refusal("sheet：" + quotedName(name) + " 是 " + pixels(width, height) +
                       " 像素，超过每边 4096、合计 400 万像素的上限");
    }
    if (width % manifest.frameWidth != 0 || height % manifest.frameHeight != 0) {
        return refusal("sheet：" + quotedName(name) + " 是 " + pixels(width, height) +
                       " 像素，不能整分成 " + pixels(manifest.frameWidth, manifest.frameHeight) +
                       " 的格子");
    }
    // For a 256×128 sheet of 64×64 cells this gives 4 columns and 2 rows, so the valid rows are
    // 0–1 and the valid cells 0–3.
    const int columns = width / manifest.frameWidth;
    const int rows = height / manifest.frameHeight;
    for (std::size_t m = 0; m < kModeNames.size(); ++m) {
        const ModeAnimation& mode = manifest.modes[m];
        const std::string where = "modes." + std::string(kModeNames[m]);
        // Each mode sits on one row and names its frames by column within that row.
        if (mode.row >= rows) {
            return refusal(where + ".row：精灵图只有 " + std::to_string(rows) + " 行");
        }
        for (std::size_t i = 0; i < mode.cells.size(); ++i) {
            if (mode.cells[i] >= columns) {
                return refusal(where + ".frames[" + std::to_string(i) + "]：精灵图只有 " +
                               std::to_string(columns) + " 列");
            }
        }
    }
    return std::nullopt;
}

}  // namespace

Result<PetPack> checkPack(std::shared_ptr<const PackFiles> files, const PictureCheck& decodes) {
    // The manifest goes through the same read as any picture, with its own byte limit, so a
    // missing or linked pet.json is refused the same way.
    const auto text = files->read(kManifestName, limits::kManifestBytes);
    if (!text.ok()) {
        return refusal("pet.json " + text.error());
    }
    const auto& bytes = text.value();
    auto manifest =
        parseManifest(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    if (!manifest.ok()) {
        return refusal(manifest.error());
    }
    Checker checker(*files, decodes);
    // Counted after parsing succeeds and before any picture, so the pack total includes pet.json.
    checker.countManifest(bytes.size());
    const auto problem = manifest.value().sheet ? checkSheet(manifest.value(), checker)
                                                : checkFrames(manifest.value(), checker);
    if (problem) {
        return *problem;
    }
    // The files move into the pack, so later reads of pictures go through the same PackFiles that
    // was checked.
    return PetPack{std::move(manifest).value(), std::move(files)};
}

}  // namespace tuffle::pets
