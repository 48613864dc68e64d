#include "pet/pet_controller.h"

#include "base/js_json.h"
#include "bridge/app_events.h"
#include "config/app_config.h"

namespace tuffle {
namespace {

constexpr double kMinuteMs = 60000;
constexpr double kUpdateCheckDelayMs = 4500;
constexpr double kPettingMs = 1800;
constexpr double kMonitorsSettleMs = 100;

}  // namespace

template <class F>
auto PetController::step(F f) {
    return [this, f = std::move(f)](auto&&... args) {
        f(std::forward<decltype(args)>(args)...);
        commit();
    };
}

PetController::PetController(std::unique_ptr<Bridge> bridge, KeyValueStore& store)
    : m_bridge(std::move(bridge)),
      m_store(store),
      m_animator(m_bridge->scheduler(),
                 [this] {
                     if (!m_committing && m_onChanged) {
                         m_onChanged();
                     }
                 }),
      m_minuteTick(m_bridge->scheduler()),
      m_roamingTimer(m_bridge->scheduler()),
      m_updateTimer(m_bridge->scheduler()),
      m_pettingEnd(m_bridge->scheduler()),
      m_facing(*m_bridge, step([this](int direction) { m_state.direction = direction; })),
      m_walk(
          *m_bridge,
          [this] {
              return WalkLoop::Pace{m_state.direction, m_state.settings.walkSpeed()};
          },
          step([this](int direction) { m_state.direction = direction; })),
      m_drag(*m_bridge, {step([this] { m_state.mode = PetMode::Dragged; }),
                         step([this](int pointerId) { release(pointerId); }),
                         // The cursor may lie on the window's other side now.
                         [this] { m_facing.recheck(); }}),
      m_monitorsSettle(m_bridge->scheduler()) {
    m_state.settings = parseSettings(m_store.get(kSettingsKey).text());
    // Vitals that cannot be read now are not absent: the pet runs on the
    // defaults without storing them until the stored record reads.
    const StoreRead vitals = m_store.get(kVitalsKey);
    m_vitalsLoaded = !vitals.isUnavailable();
    m_state.vitals = loadVitals(vitals.text(), scheduler().wallClockMs());
    m_animator.setScale(m_state.settings.petScale());
    // Until the chosen pack has answered the view shows no picture, rather
    // than the cat for a moment.
    m_choosingPet = m_state.settings.petId() != pets::kBuiltInId;
}

PetController::~PetController() = default;

PetController::Keys PetController::keys() const {
    return Keys{m_state.mode,
                m_settingsVersion,
                m_state.settings.walkSpeed(),
                m_state.settings.petScale(),
                m_state.direction,
                m_state.autoRoam,
                m_state.dragging,
                m_state.petting,
                m_vitalsVersion,
                m_state.vitals.energy,
                m_state.settings.petId()};
}

void PetController::replaceSettings(PetSettings settings) {
    m_state.settings = std::move(settings);
    ++m_settingsVersion;
}

void PetController::replaceVitals(PetVitals vitals) {
    m_state.vitals = vitals;
    ++m_vitalsVersion;
}

void PetController::start() {
    if (m_started) {
        return;
    }
    m_started = true;
    m_viewStartMs = scheduler().monotonicMs();
    m_animator.start();
    choosePet();

    m_bridge->listen(events::kSettingsChanged,
                     step([this](const Json& p) { onSettingsChanged(p); }));
    saveVitals();  // may adopt the stored record, so the keys are taken after it
    m_committed = keys();
    startMinuteTick();
    applySettings();
    // The restored place may leave the pet mostly off screen; asked after
    // the size above, so the check sees the window as it will stand.
    keepOnScreen(false);
    m_bridge->onMonitorsChanged([this] { monitorsChanged(); });
    startRoaming();
    m_updateTimer.startOneShot(kUpdateCheckDelayMs, [this] {
        if (m_updateCheck) {
            m_updateCheck();
        }
    });
    restartFacing();
    restartWalk();
    m_bridge->listen(events::kTrayCommand, step([this](const Json& p) { onTrayCommand(p); }));
}

void PetController::commit() {
    if (!m_started || m_committing) {
        return;
    }
    m_committing = true;
    bool drawn = false;
    // Reaction starts only arm timers and issue requests, so one pass settles;
    // the loop guards against a start that changes state directly.
    for (Keys now = keys(); now != m_committed; now = keys()) {
        const Keys was = m_committed;
        m_committed = now;
        const bool mode = now.mode != was.mode;
        const bool dragging = now.dragging != was.dragging;
        const bool petting = now.petting != was.petting;

        m_animator.setMode(now.mode);
        m_animator.setScale(now.scale);
        m_animator.setDirection(now.direction);
        drawn =
            drawn || mode || petting || now.scale != was.scale || now.direction != was.direction;

        if (now.vitalsVersion != was.vitalsVersion) {
            saveVitals();
        }
        if (mode) {
            startMinuteTick();
        }
        if (now.settingsVersion != was.settingsVersion) {
            applySettings();
        }
        if (now.petId != was.petId) {
            choosePet();
            drawn = true;
        }
        if (now.autoRoam != was.autoRoam || dragging || mode || petting ||
            now.energy != was.energy) {
            startRoaming();
        }
        if (dragging || mode || petting) {
            restartFacing();
        }
        if (dragging || mode || now.speed != was.speed) {
            restartWalk();
        } else if (now.scale != was.scale && walking()) {
            // A new size keeps the window's bottom edge (setSize, issued
            // above, moves it up or down): the walk goes on along the new
            // bottom line with bounds for the new width, without a jump.
            m_walk.resized();
        }
    }
    m_committing = false;
    if (drawn && m_onChanged) {
        m_onChanged();
    }
}

// --- Vitals and settings ----------------------------------------------------

void PetController::saveVitals() {
    if (!m_vitalsLoaded) {
        // The stored record could not be read: try again, and until it reads
        // never write over it.
        const StoreRead stored = m_store.get(kVitalsKey);
        if (stored.isUnavailable()) {
            m_bridge->emitTo(std::string(config::kSettingsWindow.label), events::kPetVitalsChanged,
                             vitalsToJson(m_state.vitals));
            return;
        }
        m_vitalsLoaded = true;
        if (stored.status == StoreRead::Status::Found) {
            // Adopted as at start, with the decay since it was stored; the
            // values of the run so far were only the defaults'. Saved and
            // sent right here, so no new version (the energy key still
            // lets roaming see the change).
            m_state.vitals = loadVitals(stored.value, scheduler().wallClockMs());
        }
    }
    const Json record = vitalsToJson(m_state.vitals);
    m_store.set(kVitalsKey, writeJsJson(record));  // a failed write keeps the old record
    m_bridge->emitTo(std::string(config::kSettingsWindow.label), events::kPetVitalsChanged, record);
}

void PetController::startMinuteTick() {
    m_minuteTick.startRepeating(
        kMinuteMs, step([this] {
            replaceVitals(minuteTick(m_state.vitals, m_state.mode == PetMode::Sleep,
                                     scheduler().wallClockMs()));
        }));
}

void PetController::applySettings() {
    const int side = m_state.settings.windowSide();
    if (m_committed.settingsVersion == 0) {
        m_bridge->setSize(label(), side, side);  // facing's first round comes after it
    } else {
        // A new size moves the window's centre line: the cursor may lie on
        // its other side now.
        m_bridge->setSize(label(), side, side, [this](const VoidResult&) { m_facing.recheck(); });
    }
    m_bridge->setAlwaysOnTop(label(), m_state.settings.alwaysOnTop);
}

void PetController::onSettingsChanged(const Json& payload) {
    // Anything but a record is not a settings record; keep the current one.
    if (payload.is_object()) {
        replaceSettings(settingsFromJson(payload));
    }
}

void PetController::choosePet() {
    const std::string id = m_state.settings.petId();
    const std::uint64_t request = ++m_petRequest;
    if (id == pets::kBuiltInId) {
        m_choosingPet = false;
        adoptPet(std::nullopt);
        return;
    }
    m_choosingPet = true;
    m_bridge->openPet(id, step([this, request](const Result<pets::PetPack>& opened) {
                          if (request != m_petRequest) {
                              return;  // another pet was chosen meanwhile
                          }
                          m_choosingPet = false;
                          // A pack that is gone or broken leaves the built-in cat (the
                          // settings window says so).
                          adoptPet(opened.ok() ? std::optional(opened.value()) : std::nullopt);
                      }));
}

void PetController::adoptPet(std::optional<pets::PetPack> pack) {
    const bool same = !pack && !m_pet;
    m_pet = std::move(pack);
    const AnimationTable table =
        m_pet ? AnimationTable::of(m_pet->manifest) : AnimationTable::builtIn();
    m_drag.setPickupMs(table.row(PetMode::Pickup).passMs());
    if (!same && m_onPetChanged) {
        m_onPetChanged();
    }
    m_animator.setAnimation(table);
    if (!same && !m_committing && m_onChanged) {
        m_onChanged();
    }
}

// --- Roaming and the tray ----------------------------------------------------

void PetController::startRoaming() {
    m_roamingTimer.cancel();
    if (!m_state.autoRoam || m_state.dragging || m_state.petting) {
        return;
    }
    const double delay = roamingDelayMs(m_state.mode, scheduler().random());
    m_roamingTimer.startOneShot(
        delay,
        step([this] { m_state.mode = nextRoamingMode(m_state.mode, m_state.vitals.energy); }));
}

void PetController::onTrayCommand(const Json& payload) {
    if (!payload.is_string()) {
        return;
    }
    const auto& command = payload.get_ref<const std::string&>();
    if (command == tray_command::kSettings) {
        openOrFocus(*m_bridge, std::string(config::kSettingsWindow.label));
        return;
    }
    if (command == tray_command::kAutoRoam) {
        cancelPetting();
        m_state.autoRoam = true;
        m_state.mode = PetMode::Idle;
        return;
    }
    const auto mode = petModeFromName(command);
    if (mode && (*mode == PetMode::Idle || *mode == PetMode::Walk || *mode == PetMode::Happy ||
                 *mode == PetMode::Sleep)) {
        cancelPetting();
        m_state.autoRoam = false;
        m_state.mode = *mode;
    }
}

// --- Facing the cursor and walking --------------------------------------------

void PetController::restartFacing() {
    m_facing.stop();
    if (!m_state.dragging && !m_state.petting &&
        (m_state.mode == PetMode::Idle || m_state.mode == PetMode::Happy)) {
        m_facing.start();
    }
}

bool PetController::walking() const {
    return m_state.mode == PetMode::Walk && !m_state.dragging;
}

void PetController::restartWalk() {
    m_walk.stop();
    if (walking()) {
        m_walk.start();
    }
}

// --- Petting ---------------------------------------------------------------

void PetController::pointerMoved(double x, double y, double viewWidth, double viewHeight,
                                 bool buttonHeld) {
    if (!m_started || m_state.dragging) {
        return;
    }
    const PointerMove move{
        x, y, viewWidth, viewHeight, scheduler().monotonicMs() - m_viewStartMs, buttonHeld};
    if (detectStroke(m_stroke, move)) {
        startPetting();
        commit();
    }
}

void PetController::startPetting() {
    m_pettingEnd.cancel();
    m_state.petting = true;
    m_state.mode = PetMode::Happy;
    replaceVitals(pettingBonus(m_state.vitals, scheduler().wallClockMs()));
    m_pettingEnd.startOneShot(kPettingMs, step([this] {
                                  m_state.petting = false;
                                  m_state.mode = PetMode::Idle;
                              }));
}

void PetController::cancelPetting() {
    m_pettingEnd.cancel();
    m_state.petting = false;
}

// --- Pick-up, drag and drop ---------------------------------------------------

bool PetController::pointerPressed(int pointerId, bool primaryButton) {
    if (!m_started || !primaryButton || m_drag.held()) {
        return false;
    }
    cancelPetting();
    m_state.dragging = true;
    m_state.mode = PetMode::Pickup;
    m_drag.press(pointerId);
    commit();
    return true;
}

void PetController::pointerReleased(int pointerId) {
    release(pointerId);
    commit();
}

void PetController::pointerCancelled(int pointerId) {
    release(pointerId);
    commit();
}

void PetController::pointerCaptureLost(int pointerId) {
    release(pointerId);
    commit();
}

void PetController::release(int pointerId) {
    if (!m_drag.release(pointerId)) {
        return;
    }
    m_state.dragging = false;
    m_state.mode = PetMode::Idle;
}

// --- Keeping on screen ------------------------------------------------------

void PetController::monitorsChanged() {
    // One change of the monitors arrives as several notifications: the
    // window is checked once they have stopped for a moment.
    m_monitorsSettle.startOneShot(kMonitorsSettleMs, [this] { keepOnScreen(true); });
}

void PetController::keepOnScreen(bool afterMonitorChange) {
    if (m_state.dragging) {
        return;  // the drop clamp places the window once it is let go
    }
    if (afterMonitorChange) {
        // The walk's bounds belong to the monitors as they were; it starts
        // again below from where the window then stands.
        m_walk.stop();
    }
    m_screenCheck.start(3, [this, afterMonitorChange](const ScreenCheck& check, bool allOk) {
        bool moved = false;
        // A drag under way or a drop about to be clamped owns the position.
        if (allOk && !m_state.dragging && !m_drag.dropPending()) {
            if (const auto target = bringBackInside(check.position, check.size, check.monitors)) {
                m_bridge->setPosition(label(), target->x, target->y);
                moved = true;
            }
        }
        if (afterMonitorChange) {
            restartWalk();  // nothing unless the pet is walking and not held
        }
        if (moved || afterMonitorChange) {
            m_facing.recheck();  // the cursor may lie on the window's other side now
        }
    });
    m_bridge->outerPosition(label(), m_screenCheck.into(&ScreenCheck::position));
    m_bridge->outerSize(label(), m_screenCheck.into(&ScreenCheck::size));
    m_bridge->availableMonitors(m_screenCheck.into(&ScreenCheck::monitors));
}

}  // namespace tuffle
