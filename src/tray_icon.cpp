/*
 * Builds the tray icon from the best entry of an ICO container and hands the user's choices to a
 * TrayController. The constructor decodes the picture first and throws when that fails. It then
 * fills a menu from kTrayMenu, with each action forwarding its id, and makes the icon with the
 * tooltip. Trigger activations go on as completed clicks, and the platform layer attaches the menu
 * before the icon is shown.
 */
#include "tray_icon.h"

#include <stdexcept>

#include "platform.h"

namespace tuffle {
namespace {

// Little-endian: bytes 0x34 then 0x12 give 0x1234.
std::uint32_t le16(std::span<const std::uint8_t> b, std::size_t at) {
    return b[at] | (std::uint32_t{b[at + 1]} << 8);
}

std::uint32_t le32(std::span<const std::uint8_t> b, std::size_t at) {
    return le16(b, at) | (le16(b, at + 2) << 16);
}

}  // namespace

QImage decodeBestIcoEntry(std::span<const std::uint8_t> ico) {
    if (ico.size() < 6 || le16(ico, 0) != 0 || le16(ico, 2) != 1) {
        return {};
    }
    const std::size_t count = le16(ico, 4);
    // Each directory entry is 16 bytes after the 6-byte header, so three entries need at least 54
    // bytes.
    if (ico.size() < 6 + 16 * count) {
        return {};
    }
    std::size_t best = count;
    std::uint64_t bestDepth = 0;
    std::uint64_t bestArea = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t entry = 6 + 16 * i;
        // A stored width or height of 0 stands for 256.
        const std::uint64_t width = ico[entry] == 0 ? 256 : ico[entry];
        const std::uint64_t height = ico[entry + 1] == 0 ? 256 : ico[entry + 1];
        const std::uint64_t depth = le16(ico, entry + 6);
        // Depth wins first, then area: a 32-bit 48x48 entry beats an 8-bit 256x256 one, and
        // between two 32-bit entries 256x256 (area 65536) beats 48x48 (2304).
        if (depth > bestDepth || (depth == bestDepth && width * height > bestArea)) {
            best = i;
            bestDepth = depth;
            bestArea = width * height;
        }
    }
    // Every entry's area exceeds the starting 0, so `best` stays at `count` only when the
    // directory is empty.
    if (best == count) {
        return {};
    }
    const std::size_t entry = 6 + 16 * best;
    const std::uint64_t size = le32(ico, entry + 8);
    const std::uint64_t offset = le32(ico, entry + 12);
    // Written as a subtraction so that `offset + size` cannot overflow.
    if (offset > ico.size() || size > ico.size() - offset) {
        return {};
    }
    QImage image;
    // Entries are PNG pictures; naming the format spares probing every
    // image plugin.
    if (!image.loadFromData(ico.data() + offset, static_cast<int>(size), "PNG")) {
        return {};
    }
    return image.convertToFormat(QImage::Format_RGBA8888);
}

TrayIcon::TrayIcon(std::span<const std::uint8_t> icoBytes, TrayController& controller)
    : m_controller(controller) {
    const QImage picture = decodeBestIcoEntry(icoBytes);
    if (picture.isNull()) {
        throw std::runtime_error("the tray icon's picture cannot be decoded");
    }
    m_menu = std::make_unique<QMenu>();
    for (const TrayMenuItem& item : kTrayMenu) {
        QAction* action = m_menu->addAction(
            QString::fromUtf8(item.label.data(), static_cast<int>(item.label.size())));
        const std::string id(item.id);
        QObject::connect(action, &QAction::triggered, action,
                         [this, id] { m_controller.onMenuItem(id); });
    }
    m_icon = std::make_unique<QSystemTrayIcon>(QIcon(QPixmap::fromImage(picture)));
    m_icon->setToolTip(
        QString::fromUtf8(kTrayTooltip.data(), static_cast<int>(kTrayTooltip.size())));
    QObject::connect(m_icon.get(), &QSystemTrayIcon::activated, m_icon.get(),
                     [this](QSystemTrayIcon::ActivationReason reason) {
                         // Qt reports a completed primary click as Trigger; the
                         // secondary click opens the menu (see the platform layer).
                         if (reason == QSystemTrayIcon::Trigger) {
                             // A default TrayIconEvent carries State::Up, which the controller
                             // takes as a completed click and answers by showing the pet.
                             m_controller.onIconEvent({});
                         }
                     });
    platform::attachTrayMenu(*m_icon, *m_menu);
    m_icon->show();
}

TrayIcon::~TrayIcon() = default;

}  // namespace tuffle
