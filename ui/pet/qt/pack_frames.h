#pragma once

#include <QImage>

#include <array>
#include <cstdint>
#include <vector>

#include "pets/pet_pack.h"

namespace tuffle {

// The decoded frames of one pet pack, each kept once as a premultiplied
// image of the pack's frame size. A mode's frames are decoded together when
// the mode is first asked for: one picture per frame, or its row of the
// sprite sheet (the sheet itself is let go once its row is cut).
//
// Decoded frames are kept within a budget: once a newly decoded mode takes
// the total beyond it, the modes shown least recently are let go (never the
// mode just asked for) and decoded again when next shown. The built-in cat
// (42 frames of 64 × 64, 672 KiB) never reaches it; a pack of large frames
// keeps two or so modes at a time.
//
// A frame that cannot be read or decoded stays null (the window keeps the
// picture it shows) until its mode is decoded again.
class PackFrames {
public:
    static constexpr std::size_t kBudgetBytes = 2 * 1024 * 1024;

    explicit PackFrames(pets::PetPack pack, std::size_t budgetBytes = kBudgetBytes);

    const pets::PetManifest& manifest() const { return m_pack.manifest; }

    // The frame (mode in the pets::kModeNames order), or a null image.
    const QImage& frame(std::size_t mode, int index);
    // Decodes the given modes now, in order, when the whole pack fits in the
    // budget; a larger pack decodes each mode when it is first shown.
    void preload(std::initializer_list<std::size_t> modes);

    // Bytes of decoded pixels held now.
    std::size_t decodedBytes() const { return m_bytes; }
    bool decoded(std::size_t mode) const { return m_modes[mode].decoded; }

private:
    struct Mode {
        std::vector<QImage> frames;
        bool decoded = false;
        std::uint64_t lastUse = 0;
    };
    void decode(std::size_t mode);
    void release(std::size_t mode);
    QImage decodeFile(const std::string& name, std::uint64_t maxBytes) const;
    std::size_t modeBytes(std::size_t mode) const;

    pets::PetPack m_pack;
    std::size_t m_budget;
    std::array<Mode, pets::kModeNames.size()> m_modes;
    std::size_t m_bytes = 0;
    std::uint64_t m_uses = 0;
};

}  // namespace tuffle
