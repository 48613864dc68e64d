/*
 * Holds the decoded frames of one pet pack within a byte budget. The constructor sizes each mode's
 * slots from the manifest. frame stamps a use counter and decodes the whole mode on first need.
 * decode cuts sheet cells or decodes per-frame files, adds the mode's bytes, and then releases the
 * other decoded modes with the oldest stamps until the total fits. release clears a mode and
 * subtracts the same byte count. The strictly rising m_uses counter orders modes by recency for
 * frame, preload and decode alike.
 */
#include "pet/qt/pack_frames.h"

#include <map>

#include "base/qt/png_image.h"

namespace tuffle {

PackFrames::PackFrames(pets::PetPack pack, std::size_t budgetBytes)
    : m_pack(std::move(pack)), m_budget(budgetBytes) {
    for (std::size_t m = 0; m < m_modes.size(); ++m) {
        m_modes[m].frames.resize(static_cast<std::size_t>(manifest().modes[m].frameCount()));
    }
}

const QImage& PackFrames::frame(std::size_t mode, int index) {
    static const QImage kNone;
    // A mode index past the table gives a null image.
    if (mode >= m_modes.size()) {
        return kNone;
    }
    Mode& entry = m_modes[mode];
    if (index < 0 || index >= static_cast<int>(entry.frames.size())) {
        return kNone;
    }
    // Stamped on every request, so a smaller lastUse means the mode was shown longer ago.
    entry.lastUse = ++m_uses;
    if (!entry.decoded) {
        decode(mode);
    }
    return entry.frames[static_cast<std::size_t>(index)];
}

void PackFrames::preload(std::initializer_list<std::size_t> modes) {
    // The whole pack is sized first. For example, the cat's 42 frames × 64 × 64 × 4 bytes = 688
    // 128 bytes, well under the 2 MiB default.
    std::size_t whole = 0;
    for (std::size_t m = 0; m < m_modes.size(); ++m) {
        whole += modeBytes(m);
    }
    // A pack larger than the budget skips preloading entirely, including the modes asked for here.
    if (whole > m_budget) {
        return;
    }
    for (std::size_t mode : modes) {
        if (mode < m_modes.size()) {
            m_modes[mode].lastUse = ++m_uses;
            decode(mode);
        }
    }
}

std::size_t PackFrames::modeBytes(std::size_t mode) const {
    // Counted per slot at the manifest's frame size, whether or not the frame actually decoded, so
    // the add in decode and the subtraction in release always match.
    return static_cast<std::size_t>(manifest().frameWidth) *
           static_cast<std::size_t>(manifest().frameHeight) * 4 * m_modes[mode].frames.size();
}

QImage PackFrames::decodeFile(const std::string& name, std::uint64_t maxBytes) const {
    if (!m_pack.files) {
        return {};
    }
    // The read is limited to maxBytes; a failed read gives a null image.
    const auto bytes = m_pack.files->read(name, maxBytes);
    if (!bytes.ok()) {
        return {};
    }
    const QImage image = decodePng(bytes.value().data(), bytes.value().size());
    return image.isNull() ? image : image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

void PackFrames::decode(std::size_t mode) {
    Mode& entry = m_modes[mode];
    const pets::ModeAnimation& animation = manifest().modes[mode];
    const QSize size(manifest().frameWidth, manifest().frameHeight);
    // Decoding an already-decoded mode again (as preload may) subtracts its bytes first, so the
    // add below does not count it twice.
    if (entry.decoded) {
        m_bytes -= modeBytes(mode);
    }
    if (manifest().sheet) {
        // The sheet is decoded once per decode call and held only in this local, so it is freed
        // when the call returns.
        const QImage sheet = decodeFile(*manifest().sheet, pets::limits::kSheetBytes);
        for (std::size_t i = 0; i < animation.cells.size(); ++i) {
            const QRect cell(
                QPoint(animation.cells[i] * size.width(), animation.row * size.height()), size);
            // A cell outside the sheet, or any cell of a null sheet, gives a null frame. For
            // example, cell 3 in row 1 at 64 × 64 is the rect (192, 64, 64, 64).
            entry.frames[i] = sheet.rect().contains(cell) ? sheet.copy(cell) : QImage();
        }
    } else {
        // A picture listed twice is decoded once and shared.
        std::map<std::string, QImage> pictures;
        for (std::size_t i = 0; i < animation.files.size(); ++i) {
            const std::string& name = animation.files[i];
            auto found = pictures.find(name);
            if (found == pictures.end()) {
                QImage image = decodeFile(name, pets::limits::kFrameBytes);
                // A picture of the wrong size becomes null, and that null is cached too, so a
                // repeated name is not read again.
                if (image.size() != size) {
                    image = QImage();
                }
                found = pictures.emplace(name, std::move(image)).first;
            }
            entry.frames[i] = found->second;
        }
    }
    entry.decoded = true;
    m_bytes += modeBytes(mode);

    // Over the budget: let the least recently shown modes go.
    while (m_bytes > m_budget) {
        // m_modes.size() serves as the "none found" marker.
        std::size_t oldest = m_modes.size();
        for (std::size_t m = 0; m < m_modes.size(); ++m) {
            // The mode just decoded is never a candidate. A single mode larger than the budget
            // therefore stays, once every other mode is released, and the loop ends at the break.
            if (m != mode && m_modes[m].decoded &&
                (oldest == m_modes.size() || m_modes[m].lastUse < m_modes[oldest].lastUse)) {
                oldest = m;
            }
        }
        if (oldest == m_modes.size()) {
            break;
        }
        release(oldest);
    }
}

void PackFrames::release(std::size_t mode) {
    Mode& entry = m_modes[mode];
    for (QImage& image : entry.frames) {
        image = QImage();
    }
    entry.decoded = false;
    // Subtracts the same modeBytes that decode added, keeping m_bytes equal to the sum over
    // decoded modes.
    m_bytes -= modeBytes(mode);
}

}  // namespace tuffle
