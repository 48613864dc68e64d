#include "tray/tray_controller.h"

#include "config/app_config.h"

namespace tuffle {
namespace {

constexpr const char* kPetWindow = config::kMainWindow.label;

}  // namespace

TrayController::TrayController(std::unique_ptr<Bridge> bridge, std::function<void(int)> requestExit)
    : m_bridge(std::move(bridge)), m_requestExit(std::move(requestExit)) {}

void TrayController::onMenuItem(std::string_view id) {
    if (id == tray_command::kShowPet) {
        showPet();
    } else if (id == tray_command::kAutoRoam || id == tray_command::kIdle ||
               id == tray_command::kWalk || id == tray_command::kHappy ||
               id == tray_command::kSleep) {
        // The pet window is asked to show itself before its view sees the
        // command: the event is delivered as a later step.
        showPet();
        sendCommand(id);
    } else if (id == tray_command::kSettings) {
        sendCommand(id);
    } else if (id == tray_command::kExit) {
        m_requestExit(0);
    }
}

void TrayController::onIconEvent(const TrayIconEvent& event) {
    if (event.state == TrayIconEvent::State::Up) {
        showPet();
    }
}

void TrayController::showPet() {
    // Focus follows the show whether or not the show succeeded; a closed pet
    // window makes both fail quietly.
    m_bridge->show(kPetWindow);
    m_bridge->focus(kPetWindow);
}

void TrayController::openSettings() {
    openOrFocus(*m_bridge, config::kSettingsWindow.label);
}

void TrayController::sendCommand(std::string_view command) {
    m_bridge->emitTo(kPetWindow, events::kTrayCommand, Json(std::string(command)));
}

}  // namespace tuffle
