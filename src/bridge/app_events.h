#pragma once

// The names both sides of an event agree on: the events sent between the
// program's windows and the tray commands the pet window receives. The
// senders and the listeners use these constants, never their own literals.

namespace tuffle {

namespace events {

// tray → pet window; payload: one of the `tray_command` names (a string).
inline constexpr char kTrayCommand[] = "tray-command";
// settings window → pet window; payload: the saved settings record.
inline constexpr char kSettingsChanged[] = "settings-changed";
// pet window → settings window; payload: the vitals record.
inline constexpr char kPetVitalsChanged[] = "pet-vitals-changed";

}  // namespace events

// The tray menu's item ids. All but `kShowPet` and `kExit`, which the tray
// handles itself, reach the pet window as the payload of a `tray-command`.
namespace tray_command {

inline constexpr char kShowPet[] = "show";
inline constexpr char kAutoRoam[] = "auto_roam";
inline constexpr char kIdle[] = "idle";
inline constexpr char kWalk[] = "walk";
inline constexpr char kHappy[] = "happy";
inline constexpr char kSleep[] = "sleep";
inline constexpr char kSettings[] = "settings";
inline constexpr char kExit[] = "exit";

}  // namespace tray_command

}  // namespace tuffle
