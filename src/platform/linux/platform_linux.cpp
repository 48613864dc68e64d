#include <malloc.h>
#include <xcb/xcb.h>
#include <xcb/xinput.h>
#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusServiceWatcher>
#include <QGuiApplication>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "platform/platform.h"

namespace tuffle::platform {
namespace {

xcb_atom_t internAtom(xcb_connection_t* connection, std::string_view name) {
    const xcb_intern_atom_cookie_t cookie =
        xcb_intern_atom(connection, 0, static_cast<uint16_t>(name.size()), name.data());
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    if (reply == nullptr) {
        return XCB_ATOM_NONE;
    }
    const xcb_atom_t atom = reply->atom;
    std::free(reply);
    return atom;
}

// The X connection, or null when Qt runs on another platform (offscreen).
xcb_connection_t* x11Connection() {
    if (qGuiApp == nullptr || QGuiApplication::platformName() != QStringLiteral("xcb")) {
        return nullptr;
    }
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 != nullptr ? x11->connection() : nullptr;
}

// A reply that frees itself.
template <typename T>
struct Reply {
    explicit Reply(T* r) : reply(r) {}
    ~Reply() { std::free(reply); }
    Reply(const Reply&) = delete;
    Reply& operator=(const Reply&) = delete;
    T* operator->() const { return reply; }
    explicit operator bool() const { return reply != nullptr; }
    T* reply;
};

// The native window of a Qt window that has one, without creating it.
std::optional<xcb_window_t> nativeWindow(const QWindow& window) {
    if (window.handle() == nullptr) {
        return std::nullopt;
    }
    return static_cast<xcb_window_t>(window.winId());
}

struct Outermost {
    xcb_window_t window = XCB_NONE;  // the window manager's frame, or the window itself
    xcb_window_t root = XCB_NONE;
};

// The ancestor of `window` whose parent is the root: the frame a
// reparenting window manager put around it, or the window itself.
std::optional<Outermost> outermost(xcb_connection_t* c, xcb_window_t window) {
    for (int depth = 0; depth < 32; ++depth) {
        const Reply<xcb_query_tree_reply_t> tree(
            xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr));
        if (!tree) {
            return std::nullopt;
        }
        if (tree->parent == tree->root || tree->parent == XCB_NONE) {
            return Outermost{window, tree->root};
        }
        window = tree->parent;
    }
    return std::nullopt;
}

// The outer top-left corner (border included) of a child of the root.
std::optional<platform::PhysicalPoint> cornerOnRoot(xcb_connection_t* c, xcb_window_t window) {
    const Reply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr));
    if (!geometry) {
        return std::nullopt;
    }
    return platform::PhysicalPoint{geometry->x, geometry->y};
}

// Where `window`'s own origin lies on the root.
std::optional<platform::PhysicalPoint> originOnRoot(xcb_connection_t* c, xcb_window_t window,
                                                    xcb_window_t root) {
    const Reply<xcb_translate_coordinates_reply_t> translated(xcb_translate_coordinates_reply(
        c, xcb_translate_coordinates(c, window, root, 0, 0), nullptr));
    if (!translated) {
        return std::nullopt;
    }
    return platform::PhysicalPoint{translated->dst_x, translated->dst_y};
}

// Whether the window asked the window manager for static gravity, under
// which a move request names the client area's place instead of the
// frame's (Qt asks so for windows placed by their content's position).
bool hasStaticGravity(xcb_connection_t* c, xcb_window_t window) {
    // WM_SIZE_HINTS: 18 numbers, the flags first and the gravity last.
    constexpr std::uint32_t kGravityGiven = 1u << 9;
    const Reply<xcb_get_property_reply_t> hints(xcb_get_property_reply(
        c, xcb_get_property(c, 0, window, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 0, 18),
        nullptr));
    if (!hints || hints->format != 32 || xcb_get_property_value_length(hints.reply) < 18 * 4) {
        return false;
    }
    const auto* values = static_cast<const std::uint32_t*>(xcb_get_property_value(hints.reply));
    return (values[0] & kGravityGiven) != 0 && values[17] == XCB_GRAVITY_STATIC;
}

}  // namespace

std::optional<PhysicalPoint> nativeFramePosition(const QWindow& window) {
    xcb_connection_t* c = x11Connection();
    const std::optional<xcb_window_t> id = nativeWindow(window);
    if (c == nullptr || !id) {
        return std::nullopt;
    }
    const std::optional<Outermost> outer = outermost(c, *id);
    return outer ? cornerOnRoot(c, outer->window) : std::nullopt;
}

bool moveNativeFrame(const QWindow& window, PhysicalPoint frame) {
    xcb_connection_t* c = x11Connection();
    const std::optional<xcb_window_t> id = nativeWindow(window);
    if (c == nullptr || !id) {
        return false;
    }
    // A window manager reads the request by the window's gravity: the
    // frame's corner by default, the client area's under static gravity.
    PhysicalPoint target = frame;
    if (hasStaticGravity(c, *id)) {
        const std::optional<Outermost> outer = outermost(c, *id);
        const std::optional<PhysicalPoint> corner =
            outer ? cornerOnRoot(c, outer->window) : std::nullopt;
        const std::optional<PhysicalPoint> client =
            outer ? originOnRoot(c, *id, outer->root) : std::nullopt;
        if (!corner || !client) {
            return false;
        }
        target = {frame.x + client->x - corner->x, frame.y + client->y - corner->y};
    }
    const std::uint32_t values[] = {static_cast<std::uint32_t>(target.x),
                                    static_cast<std::uint32_t>(target.y)};
    xcb_configure_window(c, *id, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, values);
    xcb_flush(c);
    return true;
}

std::optional<PhysicalPoint> nativeCursorPosition() {
    xcb_connection_t* c = x11Connection();
    if (c == nullptr) {
        return std::nullopt;
    }
    const xcb_screen_iterator_t screen = xcb_setup_roots_iterator(xcb_get_setup(c));
    if (screen.rem == 0) {
        return std::nullopt;
    }
    const Reply<xcb_query_pointer_reply_t> pointer(
        xcb_query_pointer_reply(c, xcb_query_pointer(c, screen.data->root), nullptr));
    if (!pointer || pointer->same_screen == 0) {
        return std::nullopt;
    }
    return PhysicalPoint{pointer->root_x, pointer->root_y};
}

namespace {

// Raw motion (XInput 2) of every master pointer, selected on the root
// window. Qt selects its own XInput events on its windows and its device
// events on the root for all devices; this adds a bit to this client's
// selection on the root for the master devices and leaves the rest of that
// selection as it found it.
class RawPointerMotion final : public PointerMotion, public QAbstractNativeEventFilter {
public:
    RawPointerMotion(xcb_connection_t* c, xcb_window_t root, std::uint8_t opcode,
                     std::uint32_t selected, std::function<void()> moved)
        : m_connection(c),
          m_root(root),
          m_opcode(opcode),
          m_selected(selected),
          m_moved(std::move(moved)) {
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
    ~RawPointerMotion() override {
        watch(false);
        if (QCoreApplication* app = QCoreApplication::instance()) {
            app->removeNativeEventFilter(this);
        }
    }
    RawPointerMotion(const RawPointerMotion&) = delete;
    RawPointerMotion& operator=(const RawPointerMotion&) = delete;

    void watch(bool on) override {
        if (on == m_watching) {
            return;
        }
        m_watching = on;
        struct {
            xcb_input_event_mask_t head;
            std::uint32_t bits;
        } mask{{XCB_INPUT_DEVICE_ALL_MASTER, 1}, on ? m_selected | kRawMotion : m_selected};
        xcb_input_xi_select_events(m_connection, m_root, 1, &mask.head);
        xcb_flush(m_connection);
    }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
        if (eventType != "xcb_generic_event_t") {
            return false;
        }
        const auto* event = static_cast<const xcb_ge_generic_event_t*>(message);
        if ((event->response_type & 0x7f) != XCB_GE_GENERIC || event->extension != m_opcode ||
            event->event_type != XCB_INPUT_RAW_MOTION) {
            return false;
        }
        if (m_watching) {
            m_moved();
        }
        // Unless Qt had asked for raw motion itself, the event is this
        // selection's alone.
        return (m_selected & kRawMotion) == 0;
    }

private:
    static constexpr std::uint32_t kRawMotion = XCB_INPUT_XI_EVENT_MASK_RAW_MOTION;

    xcb_connection_t* m_connection;
    xcb_window_t m_root;
    std::uint8_t m_opcode;
    std::uint32_t m_selected;  // what this client had selected before
    std::function<void()> m_moved;
    bool m_watching = false;
};

// This client's event selection on `window` for the master devices (the
// first 32 event types), as XInput has it.
std::uint32_t selectedForMasters(xcb_connection_t* c, xcb_window_t window) {
    const Reply<xcb_input_xi_get_selected_events_reply_t> selected(
        xcb_input_xi_get_selected_events_reply(c, xcb_input_xi_get_selected_events(c, window),
                                               nullptr));
    if (!selected) {
        return 0;
    }
    for (auto it = xcb_input_xi_get_selected_events_masks_iterator(selected.reply); it.rem > 0;
         xcb_input_event_mask_next(&it)) {
        if (it.data->deviceid == XCB_INPUT_DEVICE_ALL_MASTER && it.data->mask_len > 0) {
            return *xcb_input_event_mask_mask(it.data);
        }
    }
    return 0;
}

}  // namespace

std::unique_ptr<PointerMotion> watchPointerMotion(std::function<void()> moved) {
    xcb_connection_t* c = x11Connection();
    if (c == nullptr) {
        return nullptr;
    }
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(c, &xcb_input_id);
    if (extension == nullptr || extension->present == 0) {
        return nullptr;
    }
    // Raw events came with XInput 2.0. Asked for 2.2 as Qt asks: a server
    // refuses a client that asks again for another version below 2.2.
    const Reply<xcb_input_xi_query_version_reply_t> version(
        xcb_input_xi_query_version_reply(c, xcb_input_xi_query_version(c, 2, 2), nullptr));
    const xcb_screen_iterator_t screen = xcb_setup_roots_iterator(xcb_get_setup(c));
    if (!version || version->major_version < 2 || screen.rem == 0) {
        return nullptr;
    }
    const xcb_window_t root = screen.data->root;
    return std::make_unique<RawPointerMotion>(c, root, extension->major_opcode,
                                              selectedForMasters(c, root), std::move(moved));
}

void prepareProcess() {
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (platform != nullptr && *platform != '\0') {
        return;  // the user's choice stands
    }
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const char* session = std::getenv("XDG_SESSION_TYPE");
    if ((wayland != nullptr && *wayland != '\0') ||
        (session != nullptr && std::strcmp(session, "wayland") == 0)) {
        setenv("QT_QPA_PLATFORM", "xcb", 1);
    }
}

void preparePetWindow(QWidget& window) {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 != nullptr ? x11->connection() : nullptr;
    if (connection == nullptr || QGuiApplication::platformName() != QStringLiteral("xcb")) {
        return;  // not on X11 (offscreen tests)
    }
    // The window manager reads _NET_WM_STATE when the window is mapped; Qt
    // keeps atoms it does not manage itself.
    const auto id = static_cast<xcb_window_t>(window.winId());
    const xcb_atom_t state = internAtom(connection, "_NET_WM_STATE");
    const xcb_atom_t atoms[] = {internAtom(connection, "_NET_WM_STATE_SKIP_TASKBAR"),
                                internAtom(connection, "_NET_WM_STATE_SKIP_PAGER")};
    xcb_change_property(connection, XCB_PROP_MODE_APPEND, id, state, XCB_ATOM_ATOM, 32, 2, atoms);
    xcb_flush(connection);
}

bool hasCompositor(QWidget& window) {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 != nullptr ? x11->connection() : nullptr;
    if (connection == nullptr || QGuiApplication::platformName() != QStringLiteral("xcb")) {
        return true;  // not X11: nothing to work around
    }
    // A compositing manager owns the _NET_WM_CM_S<screen> selection.
    const auto screen = std::max<qsizetype>(0, QGuiApplication::screens().indexOf(window.screen()));
    const std::string name = "_NET_WM_CM_S" + std::to_string(screen);
    const xcb_atom_t selection = internAtom(connection, name);
    if (selection == XCB_ATOM_NONE) {
        return false;
    }
    xcb_get_selection_owner_reply_t* reply = xcb_get_selection_owner_reply(
        connection, xcb_get_selection_owner(connection, selection), nullptr);
    const bool owned = reply != nullptr && reply->owner != XCB_NONE;
    std::free(reply);
    return owned;
}

void attachTrayMenu(QSystemTrayIcon& icon, QMenu& menu) {
    // On X11 (XEmbed or a StatusNotifier host) a context menu opens on the
    // secondary click only; the primary click arrives as Trigger (under
    // XEmbed on its press, so TrayIcon watches for the release there).
    icon.setContextMenu(&menu);
}

namespace {

const QString kStatusNotifierWatcher = QStringLiteral("org.kde.StatusNotifierWatcher");
// How often the XEmbed tray's selection is looked at while there is no
// tray: such a tray announces itself only to windows that watch the root
// window's structure, which Qt's own connection does not.
constexpr int kXEmbedTrayPollMs = 1000;

bool statusNotifierWatcherPresent() {
    const QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
    return bus != nullptr && bus->isServiceRegistered(kStatusNotifierWatcher).value();
}

// An XEmbed tray manager owns the _NET_SYSTEM_TRAY_S<screen> selection of
// the display's default screen.
bool xembedTrayPresent(xcb_connection_t* connection) {
    // Asked once a second while there is no tray: the atom is looked up once.
    static const xcb_atom_t selection = [connection] {
        const QByteArray display = qgetenv("DISPLAY");
        const qsizetype colon = display.lastIndexOf(':');
        const qsizetype dot = display.indexOf('.', std::max<qsizetype>(colon, 0));
        const QByteArray screen = dot >= 0 ? display.mid(dot + 1) : QByteArray("0");
        return internAtom(connection, "_NET_SYSTEM_TRAY_S" + screen.toStdString());
    }();
    if (selection == XCB_ATOM_NONE) {
        return false;
    }
    const Reply<xcb_get_selection_owner_reply_t> owner(xcb_get_selection_owner_reply(
        connection, xcb_get_selection_owner(connection, selection), nullptr));
    return owner && owner->owner != XCB_NONE;
}

// Waits for either kind of tray: the bus tells when the watcher comes; the
// XEmbed selection is looked at now and then.
class TrayWait final : public QObject {
public:
    explicit TrayWait(std::function<void()> appeared)
        : m_appeared(std::move(appeared)),
          m_watcher(kStatusNotifierWatcher, QDBusConnection::sessionBus(),
                    QDBusServiceWatcher::WatchForRegistration) {
        QObject::connect(&m_watcher, &QDBusServiceWatcher::serviceRegistered, this,
                         [this] { found(); });
        QObject::connect(&m_poll, &QTimer::timeout, this, [this] {
            if (xcb_connection_t* connection = x11Connection();
                connection != nullptr && xembedTrayPresent(connection)) {
                found();
            }
        });
        m_poll.start(kXEmbedTrayPollMs);
    }

private:
    void found() {
        m_poll.stop();
        m_watcher.setWatchedServices({});
        if (auto appeared = std::exchange(m_appeared, nullptr)) {
            appeared();
        }
    }

    std::function<void()> m_appeared;
    QDBusServiceWatcher m_watcher;
    QTimer m_poll;
};

}  // namespace

bool trayPresent() {
    xcb_connection_t* connection = x11Connection();
    if (connection == nullptr) {
        return true;  // not X11: Qt's own choice stands
    }
    return statusNotifierWatcherPresent() || xembedTrayPresent(connection);
}

std::unique_ptr<QObject> whenTrayAppears(std::function<void()> appeared) {
    if (x11Connection() == nullptr) {
        return nullptr;
    }
    return std::make_unique<TrayWait>(std::move(appeared));
}

std::filesystem::path appDataDir(std::string_view identifier) {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg != nullptr && *xdg == '/') {
        return std::filesystem::path(xdg) / identifier;
    }
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home != nullptr ? home : ".") / ".local" / "share" / identifier;
}

std::filesystem::path appConfigDir(std::string_view identifier) {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg != nullptr && *xdg == '/') {
        return std::filesystem::path(xdg) / identifier;
    }
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home != nullptr ? home : ".") / ".config" / identifier;
}

void releaseFreeMemory() {
    malloc_trim(0);
}

}  // namespace tuffle::platform
