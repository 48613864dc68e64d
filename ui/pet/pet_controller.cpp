#include "pet/pet_controller.h"

#include <algorithm>
#include <cmath>

#include "bridge/js_json.h"

namespace tuffle {
namespace {

constexpr double kMinuteMs = 60000;
constexpr double kUpdateCheckDelayMs = 4500;
constexpr double kFacingPeriodMs = 100;
constexpr double kPettingMs = 1800;
constexpr double kFollowPeriodMs = 16;
constexpr double kDropClampDelayMs = 50;
constexpr double kMonitorsSettleMs = 100;

}  // namespace

struct PetController::DragState {
    DragState(Scheduler& scheduler, int id, std::uint64_t dragSerial)
        : pointerId(id), serial(dragSerial), pickupTimer(scheduler), interval(scheduler) {}

    int pointerId;
    std::uint64_t serial;
    ScopedTimer pickupTimer;
    ScopedTimer interval;
    bool busy = false;
    double offsetX = 0;
    double offsetY = 0;
    // Answers to the press's two requests.
    int pending = 2;
    bool failed = false;
    std::optional<CursorPosition> cursor;
    std::optional<PhysicalPosition> window;
};

PetController::PetController(std::unique_ptr<HostBridge> bridge, KeyValueStore& store)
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
      m_facingTimer(m_bridge->scheduler()),
      m_walkTimer(m_bridge->scheduler()),
      m_pettingEnd(m_bridge->scheduler()),
      m_dropTimer(m_bridge->scheduler()),
      m_monitorsSettle(m_bridge->scheduler()) {
    m_state.settings = parseSettings(m_store.get(kSettingsKey).text());
    // Vitals that cannot be read now are not absent: the pet runs on the
    // defaults without storing them until the stored record reads.
    const StoreRead vitals = m_store.get(kVitalsKey);
    m_vitalsLoaded = !vitals.isUnavailable();
    m_state.vitals = loadVitals(vitals.text(), scheduler().wallClockMs());
    m_animator.setScale(m_state.settings.petScale());
}

PetController::~PetController() = default;

template <class F>
auto PetController::step(F f) {
    return [this, f = std::move(f)](auto&&... args) {
        f(std::forward<decltype(args)>(args)...);
        commit();
    };
}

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
                m_state.vitals.energy};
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

    m_bridge->listen("settings-changed", step([this](const Json& p) { onSettingsChanged(p); }));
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
    startFacing();
    startWalk();
    m_bridge->listen("tray-command", step([this](const Json& p) { onTrayCommand(p); }));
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
        if (now.autoRoam != was.autoRoam || dragging || mode || petting ||
            now.energy != was.energy) {
            startRoaming();
        }
        if (dragging || mode || petting) {
            stopFacing();
            startFacing();
        }
        // A new size keeps the window's bottom edge (setSize, issued above,
        // moves it up or down): the walk starts again from where that puts
        // it, with bounds for the new width.
        if (dragging || mode || now.speed != was.speed || now.scale != was.scale) {
            stopWalk();
            startWalk();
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
            m_bridge->emitTo("settings", "pet-vitals-changed", vitalsToJson(m_state.vitals));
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
    m_bridge->emitTo("settings", "pet-vitals-changed", record);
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
    m_bridge->setSize(label(), side, side);
    m_bridge->setAlwaysOnTop(label(), m_state.settings.alwaysOnTop);
}

void PetController::onSettingsChanged(const Json& payload) {
    // Anything but a record is not a settings record; keep the current one.
    if (payload.is_object()) {
        replaceSettings(settingsFromJson(payload));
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
    if (command == "settings") {
        openOrFocus(*m_bridge, "settings");
        return;
    }
    if (command == "auto_roam") {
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

// --- Facing the cursor -------------------------------------------------------

void PetController::stopFacing() {
    m_facingTimer.cancel();
    ++m_facingRun;
    m_facingStep.reset();
}

void PetController::startFacing() {
    if (m_state.dragging || m_state.petting ||
        (m_state.mode != PetMode::Idle && m_state.mode != PetMode::Happy)) {
        return;
    }
    facingStep();
    m_facingTimer.startRepeating(kFacingPeriodMs, [this] { facingStep(); });
}

void PetController::facingStep() {
    if (m_facingStep) {
        return;  // the previous step is still in flight
    }
    m_facingStep = FacingStep{};  // clang 14 rejects emplace() here
    m_facingStep->pending = 3;
    const std::uint64_t run = m_facingRun;
    // Counts an answer in; the last one decides.
    auto answered = [this, run](bool ok) {
        if (run != m_facingRun || !m_facingStep) {
            return false;
        }
        m_facingStep->failed = m_facingStep->failed || !ok;
        if (--m_facingStep->pending > 0) {
            return false;
        }
        const FacingStep done = *m_facingStep;
        m_facingStep.reset();
        if (!done.failed) {
            if (const auto facing = facingDirection(done.cursor.x, done.position.x,
                                                    static_cast<double>(done.size.width))) {
                m_state.direction = *facing;
            }
        }
        return true;
    };
    m_bridge->cursorPosition(step([this, run, answered](const Result<CursorPosition>& r) {
        if (run == m_facingRun && m_facingStep && r.ok()) {
            m_facingStep->cursor = r.value();
        }
        answered(r.ok());
    }));
    m_bridge->outerPosition(label(), step([this, run, answered](const Result<PhysicalPosition>& r) {
                                if (run == m_facingRun && m_facingStep && r.ok()) {
                                    m_facingStep->position = r.value();
                                }
                                answered(r.ok());
                            }));
    m_bridge->outerSize(label(), step([this, run, answered](const Result<PhysicalSize>& r) {
                            if (run == m_facingRun && m_facingStep && r.ok()) {
                                m_facingStep->size = r.value();
                            }
                            answered(r.ok());
                        }));
}

// --- Walking ---------------------------------------------------------------

void PetController::stopWalk() {
    m_walkTimer.cancel();
    ++m_walkRun;
    m_walk.reset();
}

void PetController::startWalk() {
    if (m_state.mode != PetMode::Walk || m_state.dragging) {
        return;
    }
    struct Start {
        int pending = 3;
        std::optional<PhysicalPosition> position;
        std::optional<PhysicalSize> size;
        std::optional<Monitor> monitor;
    };
    auto start = std::make_shared<Start>();
    const std::uint64_t run = m_walkRun;
    auto answered = [this, run, start] {
        if (--start->pending > 0 || run != m_walkRun) {
            return;
        }
        if (!start->position || !start->size || !start->monitor) {
            return;  // no monitor or a failed request: the pet walks in place
        }
        WalkRun walk;
        walk.bounds = walkBounds(*start->monitor, start->size->width);
        walk.x = std::max(static_cast<double>(walk.bounds.left),
                          std::min(static_cast<double>(walk.bounds.right),
                                   static_cast<double>(start->position->x)));
        walk.y = start->position->y;
        walk.lastMs = scheduler().monotonicMs();
        m_walk = walk;
        m_walkTimer.startRepeating(kWalkTickMs, [this] { walkTick(); });
    };
    m_bridge->outerPosition(label(), [start, answered](const Result<PhysicalPosition>& r) {
        if (r.ok()) {
            start->position = r.value();
        }
        answered();
    });
    m_bridge->outerSize(label(), [start, answered](const Result<PhysicalSize>& r) {
        if (r.ok()) {
            start->size = r.value();
        }
        answered();
    });
    m_bridge->currentMonitor(label(), [start, answered](const Result<std::optional<Monitor>>& r) {
        if (r.ok()) {
            start->monitor = r.value();
        }
        answered();
    });
}

void PetController::walkTick() {
    if (!m_walk || m_walk->busy) {
        return;
    }
    m_walk->busy = true;
    const double now = scheduler().monotonicMs();
    const double dt = (now - m_walk->lastMs) / 1000;
    m_walk->lastMs = now;
    const WalkStep next =
        walkStep(m_walk->x, m_state.direction, m_state.settings.walkSpeed(), dt, m_walk->bounds);
    m_walk->x = next.x;
    m_state.direction = next.direction;
    const std::uint64_t run = m_walkRun;
    m_bridge->setPosition(label(), static_cast<double>(roundToPixel(next.x)), m_walk->y,
                          [this, run](const VoidResult&) {
                              if (run == m_walkRun && m_walk) {
                                  m_walk->busy = false;
                              }
                          });
    commit();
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
    if (!m_started || !primaryButton || m_drag) {
        return false;
    }
    m_dropTimer.cancel();
    cancelPetting();
    m_state.dragging = true;
    m_state.mode = PetMode::Pickup;
    const std::uint64_t serial = ++m_dragSerial;
    m_drag = std::make_unique<DragState>(scheduler(), pointerId, serial);
    m_drag->pickupTimer.startOneShot(kPickupMs, step([this] { m_state.mode = PetMode::Dragged; }));

    // Both answers in: start following, or let go if either failed.
    auto answered = [this, serial, pointerId](bool ok) {
        if (!m_drag || m_drag->serial != serial) {
            return;
        }
        DragState& drag = *m_drag;
        drag.failed = drag.failed || !ok;
        if (--drag.pending > 0) {
            return;
        }
        if (drag.failed) {
            release(pointerId);
            return;
        }
        drag.offsetX = drag.cursor->x - drag.window->x;
        drag.offsetY = drag.cursor->y - drag.window->y;
        drag.interval.startRepeating(kFollowPeriodMs, [this] { followTick(); });
    };
    m_bridge->cursorPosition(step([this, serial, answered](const Result<CursorPosition>& r) {
        if (m_drag && m_drag->serial == serial && r.ok()) {
            m_drag->cursor = r.value();
        }
        answered(r.ok());
    }));
    m_bridge->outerPosition(label(),
                            step([this, serial, answered](const Result<PhysicalPosition>& r) {
                                if (m_drag && m_drag->serial == serial && r.ok()) {
                                    m_drag->window = r.value();
                                }
                                answered(r.ok());
                            }));
    commit();
    return true;
}

void PetController::followTick() {
    if (!m_drag || m_drag->busy) {
        return;
    }
    m_drag->busy = true;
    const std::uint64_t serial = m_drag->serial;
    m_bridge->cursorPosition([this, serial](const Result<CursorPosition>& cursor) {
        if (!m_drag || m_drag->serial != serial) {
            return;  // a late answer from a finished drag
        }
        if (!cursor.ok()) {
            m_drag->busy = false;
            return;
        }
        const double x = static_cast<double>(roundToPixel(cursor.value().x - m_drag->offsetX));
        const double y = static_cast<double>(roundToPixel(cursor.value().y - m_drag->offsetY));
        m_bridge->setPosition(label(), x, y, [this, serial](const VoidResult&) {
            if (m_drag && m_drag->serial == serial) {
                m_drag->busy = false;
            }
        });
    });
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
    if (!m_drag || m_drag->pointerId != pointerId) {
        return;
    }
    m_drag.reset();  // stops its timers; its answers find it gone
    m_state.dragging = false;
    m_state.mode = PetMode::Idle;
    armDropClamp();
}

void PetController::armDropClamp() {
    m_dropTimer.startOneShot(kDropClampDelayMs, [this] { dropClamp(); });
}

void PetController::dropClamp() {
    struct Clamp {
        int pending = 3;
        std::optional<PhysicalPosition> position;
        std::optional<PhysicalSize> size;
        std::optional<CursorPosition> cursor;
    };
    auto clamp = std::make_shared<Clamp>();
    const std::uint64_t serial = m_dragSerial;
    // A drag that began since the drop owns the window's position now.
    auto current = [this, serial] { return serial == m_dragSerial && !m_drag; };

    auto place = [this, clamp, current](const Result<std::optional<Monitor>>& monitor) {
        if (!current() || !monitor.ok() || !monitor.value()) {
            return;
        }
        const PhysicalPosition target =
            clampIntoWorkArea(*clamp->position, *clamp->size, *monitor.value());
        if (target != *clamp->position) {
            m_bridge->setPosition(label(), target.x, target.y);
        }
    };
    auto answered = [this, clamp, current, place] {
        if (--clamp->pending > 0 || !current()) {
            return;
        }
        if (!clamp->position || !clamp->size || !clamp->cursor) {
            return;
        }
        m_bridge->monitorFromPoint(
            clamp->cursor->x, clamp->cursor->y,
            [this, current, place](const Result<std::optional<Monitor>>& atCursor) {
                if (atCursor.ok() && atCursor.value()) {
                    place(atCursor);
                } else if (current()) {
                    m_bridge->currentMonitor(label(), place);
                }
            });
    };
    m_bridge->outerPosition(label(), [clamp, answered](const Result<PhysicalPosition>& r) {
        if (r.ok()) {
            clamp->position = r.value();
        }
        answered();
    });
    m_bridge->outerSize(label(), [clamp, answered](const Result<PhysicalSize>& r) {
        if (r.ok()) {
            clamp->size = r.value();
        }
        answered();
    });
    m_bridge->cursorPosition([clamp, answered](const Result<CursorPosition>& r) {
        if (r.ok()) {
            clamp->cursor = r.value();
        }
        answered();
    });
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
        stopWalk();
    }
    struct Check {
        int pending = 3;
        std::optional<PhysicalPosition> position;
        std::optional<PhysicalSize> size;
        std::optional<std::vector<Monitor>> monitors;
    };
    auto check = std::make_shared<Check>();
    const std::uint64_t run = ++m_screenCheck;
    auto answered = [this, run, check, afterMonitorChange] {
        if (--check->pending > 0 || run != m_screenCheck) {
            return;
        }
        // A drag under way or a drop about to be clamped owns the position.
        if (!m_state.dragging && !m_dropTimer.isActive() && check->position && check->size &&
            check->monitors) {
            if (const auto target =
                    bringBackInside(*check->position, *check->size, *check->monitors)) {
                m_bridge->setPosition(label(), target->x, target->y);
            }
        }
        if (afterMonitorChange) {
            stopWalk();
            startWalk();  // nothing unless the pet is walking and not held
        }
    };
    m_bridge->outerPosition(label(), [check, answered](const Result<PhysicalPosition>& r) {
        if (r.ok()) {
            check->position = r.value();
        }
        answered();
    });
    m_bridge->outerSize(label(), [check, answered](const Result<PhysicalSize>& r) {
        if (r.ok()) {
            check->size = r.value();
        }
        answered();
    });
    m_bridge->availableMonitors([check, answered](const Result<std::vector<Monitor>>& r) {
        if (r.ok()) {
            check->monitors = r.value();
        }
        answered();
    });
}

}  // namespace tuffle
