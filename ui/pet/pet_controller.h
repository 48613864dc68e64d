#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/key_value_store.h"
#include "bridge/bridge.h"
#include "pet/drag_gesture.h"
#include "pet/facing_tracker.h"
#include "pet/pet_mode.h"
#include "pet/pet_rules.h"
#include "pet/pet_settings.h"
#include "pet/pet_vitals.h"
#include "pet/reply_gather.h"
#include "pet/sprite_animator.h"
#include "pet/walk_loop.h"

namespace tuffle {

// The logic of the pet window: its mode and what changes it (roaming, the
// tray, the user's hand), petting, the vitals and the settings, and the
// wiring of its moving parts: the walk (WalkLoop), the drag (DragGesture) and
// facing the cursor (FacingTracker). Plain C++ on the view's scheduler and
// bridge; the widget feeds pointer input in and draws what the getters
// report.
//
// Self-running behaviour is organised as reactions keyed on state fields.
// Every entry point (input, event, timer tick, host reply) changes the state
// first and then commits once: each reaction whose keys changed value is
// cleaned up (timers cancelled, requests under way marked stale) and started
// again, in a fixed order. Replacing the settings or vitals record counts as
// a change even when the contents are equal.
class PetController {
public:
    // Takes the view's bridge; its scheduler drives every timer here.
    PetController(std::unique_ptr<Bridge> bridge, KeyValueStore& store);
    ~PetController();
    PetController(const PetController&) = delete;
    PetController& operator=(const PetController&) = delete;

    // Called 4500 ms after `start`, once; the default does nothing.
    void setUpdateCheck(std::function<void()> check) { m_updateCheck = std::move(check); }
    // Called whenever something the view draws has changed: the mode, the
    // frame, the scale, the direction or whether the heart shows.
    void setOnChanged(std::function<void()> onChanged) { m_onChanged = std::move(onChanged); }
    // Called when the pet's pictures change, before the first frame of the
    // new pet is reported: `pet()` is then the chosen pack, opened, or
    // nothing for the built-in cat.
    void setOnPetChanged(std::function<void()> onPetChanged) {
        m_onPetChanged = std::move(onPetChanged);
    }
    // Starts the frame clock and every reaction. Call once.
    void start();

    // Pointer input on the view's surface. Positions are logical pixels in
    // the view. A press returns true when the view should capture the
    // pointer (a drag has begun).
    bool pointerPressed(int pointerId, bool primaryButton);
    void pointerReleased(int pointerId);
    void pointerCancelled(int pointerId);
    void pointerCaptureLost(int pointerId);
    void pointerMoved(double x, double y, double viewWidth, double viewHeight, bool buttonHeld);

    PetMode mode() const { return m_state.mode; }
    int direction() const { return m_state.direction; }
    bool petting() const { return m_state.petting; }
    bool dragging() const { return m_state.dragging; }
    bool autoRoam() const { return m_state.autoRoam; }
    const PetSettings& settings() const { return m_state.settings; }
    const PetVitals& vitals() const { return m_state.vitals; }
    const SpriteAnimator& animator() const { return m_animator; }
    // The pack shown, or nothing for the built-in cat (also while a chosen
    // pack is being opened, and when it is gone or broken).
    const std::optional<pets::PetPack>& pet() const { return m_pet; }
    // Whether the chosen pack's answer is still awaited.
    bool choosingPet() const { return m_choosingPet; }
    Bridge& bridge() { return *m_bridge; }

    // How long a pick-up lasts before the pet hangs: one pass of the pickup
    // animation.
    static constexpr double kPickupMs = DragGesture::kPickupMs;

private:
    struct State {
        PetMode mode = PetMode::Idle;
        PetSettings settings;
        int direction = 1;
        bool autoRoam = true;
        bool dragging = false;
        bool petting = false;
        PetVitals vitals;
    };
    // The values reactions are keyed on, as of the last commit.
    struct Keys {
        PetMode mode = PetMode::Idle;
        std::uint64_t settingsVersion = 0;
        double speed = 1;
        double scale = 3;
        int direction = 1;
        bool autoRoam = true;
        bool dragging = false;
        bool petting = false;
        std::uint64_t vitalsVersion = 0;
        double energy = 0;
        std::string petId;
        bool operator==(const Keys&) const = default;
    };

    // Wraps a callback so that the state it changes is committed after it.
    template <class F>
    auto step(F f);
    Keys keys() const;
    void commit();
    void replaceSettings(PetSettings settings);
    void replaceVitals(PetVitals vitals);

    // Reactions, each with a start and a clean-up.
    void saveVitals();
    void startMinuteTick();
    void applySettings();
    void startRoaming();
    void restartFacing();
    // The mode is walk and nobody holds the pet.
    bool walking() const;
    void restartWalk();
    void onTrayCommand(const Json& payload);
    void onSettingsChanged(const Json& payload);
    // The pet's pictures: the settings' pack, opened through the host, or
    // the built-in cat.
    void choosePet();
    void adoptPet(std::optional<pets::PetPack> pack);

    // Petting and letting go.
    void startPetting();
    void cancelPetting();
    void release(int pointerId);

    // Keeping the window on screen when the monitors change.
    void monitorsChanged();
    void keepOnScreen(bool afterMonitorChange);

    const std::string& label() const { return m_bridge->label(); }
    Scheduler& scheduler() { return m_bridge->scheduler(); }

    std::unique_ptr<Bridge> m_bridge;  // first: outlives every timer below
    KeyValueStore& m_store;
    std::function<void()> m_updateCheck;
    std::function<void()> m_onChanged;
    std::function<void()> m_onPetChanged;

    State m_state;
    std::uint64_t m_settingsVersion = 0;
    std::uint64_t m_vitalsVersion = 0;
    Keys m_committed;
    bool m_started = false;
    // False while the stored vitals could not be read: nothing is saved
    // until they read (and are adopted when found).
    bool m_vitalsLoaded = false;
    bool m_committing = false;
    double m_viewStartMs = 0;

    SpriteAnimator m_animator;
    std::optional<pets::PetPack> m_pet;
    bool m_choosingPet = false;
    std::uint64_t m_petRequest = 0;  // a newer choice drops an older answer
    ScopedTimer m_minuteTick;
    ScopedTimer m_roamingTimer;
    ScopedTimer m_updateTimer;

    // Petting.
    StrokeTracker m_stroke;
    ScopedTimer m_pettingEnd;

    FacingTracker m_facing;
    WalkLoop m_walk;
    DragGesture m_drag;

    // Monitor changes come in bursts: one check once they have settled.
    ScopedTimer m_monitorsSettle;
    struct ScreenCheck {
        PhysicalPosition position;
        PhysicalSize size;
        std::vector<Monitor> monitors;
    };
    ReplyGather<ScreenCheck> m_screenCheck;  // a new check drops the older one's answers
};

}  // namespace tuffle
