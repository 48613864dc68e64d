#pragma once

#include <array>
#include <functional>
#include <string_view>

#include "bridge/app_events.h"
#include "bridge/bridge.h"

namespace tuffle {

struct TrayMenuItem {
    std::string_view id;
    std::string_view label;
};

// The tray menu, in order.
inline constexpr std::array<TrayMenuItem, 8> kTrayMenu{{
    {tray_command::kShowPet, "显示宠物"},
    {tray_command::kAutoRoam, "自动巡游"},
    {tray_command::kIdle, "待机"},
    {tray_command::kWalk, "散步"},
    {tray_command::kHappy, "开心"},
    {tray_command::kSleep, "睡觉"},
    {tray_command::kSettings, "设置\u2026"},
    {tray_command::kExit, "退出 Tuffle"},
}};

inline constexpr std::string_view kTrayTooltip = "Tuffle Desktop Pet";

// The primary button on the tray icon: pressed, or released over it (a
// completed click). The Qt layer reports nothing else.
struct TrayIconEvent {
    enum class State { Up, Down };
    State state = State::Up;
};

// What the tray does with the user's choices: shows the pet, forwards mode
// commands to the pet window as `tray-command` events, and quits. Runs on
// the host's thread; every failure is dropped.
class TrayController {
public:
    TrayController(std::unique_ptr<Bridge> bridge, std::function<void(int)> requestExit);

    void onMenuItem(std::string_view id);
    void onIconEvent(const TrayIconEvent& event);
    // Shows the pet window and gives it the focus; nothing if it is closed.
    void showPet();
    // Opens the settings window, or brings it forward, without the pet
    // view: for a start that asks for the settings before the view listens.
    void openSettings();

private:
    void sendCommand(std::string_view command);

    std::unique_ptr<Bridge> m_bridge;
    std::function<void(int)> m_requestExit;
};

}  // namespace tuffle
