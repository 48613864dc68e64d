#include "tray/qt/tray_icon.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTimer>

#include <stdexcept>
#include <utility>

#include "base/qt/png_image.h"
#include "platform/platform.h"

namespace tuffle {
namespace {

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
    if (ico.size() < 6 + 16 * count) {
        return {};
    }
    std::size_t best = count;
    std::uint64_t bestDepth = 0;
    std::uint64_t bestArea = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t entry = 6 + 16 * i;
        const std::uint64_t width = ico[entry] == 0 ? 256 : ico[entry];
        const std::uint64_t height = ico[entry + 1] == 0 ? 256 : ico[entry + 1];
        const std::uint64_t depth = le16(ico, entry + 6);
        if (depth > bestDepth || (depth == bestDepth && width * height > bestArea)) {
            best = i;
            bestDepth = depth;
            bestArea = width * height;
        }
    }
    if (best == count) {
        return {};
    }
    const std::size_t entry = 6 + 16 * best;
    const std::uint64_t size = le32(ico, entry + 8);
    const std::uint64_t offset = le32(ico, entry + 12);
    if (offset > ico.size() || size > ico.size() - offset) {
        return {};
    }
    // Entries are PNG pictures.
    const QImage image = decodePng(ico.data() + offset, size);
    if (image.isNull()) {
        return {};
    }
    return image.convertToFormat(QImage::Format_RGBA8888);
}

// Under an XEmbed tray (X11 without a StatusNotifier host) Qt draws the icon
// in a widget of its own, QSystemTrayIconSys, which reports Trigger on the
// primary button's press. Its mouse buttons are watched on the application
// instead (the widget may only appear once a tray does): the press and the
// release reach the controller as what they are, and the Trigger of that
// press is ignored. A StatusNotifier host and macOS report the completed
// click, so there Trigger stands for the release; the press itself is not
// observable through Qt.
class TrayIcon::XEmbedClicks final : public QObject {
public:
    explicit XEmbedClicks(TrayController& controller) : m_controller(controller) {
        qApp->installEventFilter(this);
    }

    // Whether the Trigger being reported is the XEmbed widget's press.
    bool takePress() { return std::exchange(m_pressed, false); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        if ((type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease) ||
            !watched->isWidgetType() || !watched->inherits("QSystemTrayIconSys")) {
            return false;
        }
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton) {
            return false;
        }
        using E = TrayIconEvent;
        if (type == QEvent::MouseButtonPress) {
            m_pressed = true;  // Qt emits Trigger right after this filter
            m_controller.onIconEvent({E::State::Down});
        } else if (static_cast<QWidget*>(watched)->rect().contains(mouse->position().toPoint())) {
            // As with a button, a release away from the icon is no click.
            m_controller.onIconEvent({E::State::Up});
        }
        return false;
    }

private:
    TrayController& m_controller;
    bool m_pressed = false;
};

void addTrayMenuItems(QMenu& menu, TrayController& controller) {
    for (const TrayMenuItem& item : kTrayMenu) {
        QAction* action = menu.addAction(
            QString::fromUtf8(item.label.data(), static_cast<int>(item.label.size())));
        const std::string id(item.id);
        QObject::connect(action, &QAction::triggered, action,
                         [&controller, id] { controller.onMenuItem(id); });
    }
}

TrayIcon::TrayIcon(std::span<const std::uint8_t> icoBytes, TrayController& controller)
    : m_controller(controller) {
    const QImage picture = decodeBestIcoEntry(icoBytes);
    if (picture.isNull()) {
        throw std::runtime_error("the tray icon's picture cannot be decoded");
    }
    m_picture = QPixmap::fromImage(picture);
    m_xembedClicks = std::make_unique<XEmbedClicks>(m_controller);
    if (platform::trayPresent()) {
        makeIcon();
    } else {
        m_waitForTray = platform::whenTrayAppears([this] {
            // Not inside the wait's own call: it ends with the icon made.
            QTimer::singleShot(0, m_xembedClicks.get(), [this] {
                m_waitForTray.reset();
                makeIcon();
            });
        });
    }
}

void TrayIcon::makeIcon() {
    m_menu = std::make_unique<QMenu>();
    addTrayMenuItems(*m_menu, m_controller);
    m_icon = std::make_unique<QSystemTrayIcon>(QIcon(m_picture));
    m_icon->setToolTip(
        QString::fromUtf8(kTrayTooltip.data(), static_cast<int>(kTrayTooltip.size())));
    QObject::connect(m_icon.get(), &QSystemTrayIcon::activated, m_icon.get(),
                     [this](QSystemTrayIcon::ActivationReason reason) {
                         // The secondary click opens the menu (see the platform
                         // layer). An XEmbed press was handed over already; any
                         // other Trigger is a completed primary click.
                         if (reason == QSystemTrayIcon::Trigger && !m_xembedClicks->takePress()) {
                             m_controller.onIconEvent({});
                         }
                     });
    platform::attachTrayMenu(*m_icon, *m_menu);
    m_icon->show();
}

bool TrayIcon::shown() const {
    // Asked only once the icon exists: the question itself settles Qt's
    // choice of tray for the process.
    return m_icon != nullptr && QSystemTrayIcon::isSystemTrayAvailable();
}

TrayIcon::~TrayIcon() {
    m_waitForTray.reset();
    // The icon leaves its tray before its menu goes.
    m_icon.reset();
}

}  // namespace tuffle
