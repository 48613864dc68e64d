#pragma once

#include <functional>

#include "base/scheduler.h"
#include "pet/frame_table.h"

namespace tuffle {

// The pet's animation state: which mode's frames loop, which frame shows,
// how large and which way round. Drawing is the window's job; the animator
// tells it through `onChanged` whenever what should be shown changes.
//
// The frame clock restarts only when the mode changes value: scale and
// direction leave the frame index and the clock's phase alone.
class SpriteAnimator {
public:
    SpriteAnimator(Scheduler& scheduler, std::function<void()> onChanged);

    // Starts the frame clock of the current mode at frame 0.
    void start();
    void stop();

    void setMode(PetMode mode);
    // Another pet's frames: a different table starts the current mode's
    // animation afresh at frame 0.
    void setAnimation(const AnimationTable& table);
    void setScale(double scale);
    void setDirection(int direction);

    PetMode mode() const { return m_mode; }
    int frame() const { return m_frame; }
    double scale() const { return m_scale; }
    int direction() const { return m_direction; }
    const AnimationTable& animation() const { return m_table; }

private:
    void restartClock();
    void tick();

    std::function<void()> m_onChanged;
    ScopedTimer m_clock;
    AnimationTable m_table = AnimationTable::builtIn();
    PetMode m_mode = PetMode::Idle;
    int m_frame = 0;
    double m_scale = 3;
    int m_direction = 1;
};

}  // namespace tuffle
