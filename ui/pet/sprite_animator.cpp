/*
 * Keeps the pet's animation state and calls onChanged after each change that alters what is shown.
 * A repeating clock advances the frame within the current mode's row of the table. Changing the
 * mode, or changing the table while the clock runs, restarts the clock at frame 0.
 */
#include "pet/sprite_animator.h"

namespace tuffle {

SpriteAnimator::SpriteAnimator(Scheduler& scheduler, std::function<void()> onChanged)
    : m_onChanged(std::move(onChanged)), m_clock(scheduler) {}

void SpriteAnimator::start() {
    restartClock();
    m_onChanged();
}

void SpriteAnimator::stop() {
    m_clock.cancel();
}

void SpriteAnimator::setMode(PetMode mode) {
    if (mode == m_mode) {
        return;
    }
    m_mode = mode;
    restartClock();
    m_onChanged();
}

void SpriteAnimator::setAnimation(const AnimationTable& table) {
    if (table == m_table) {
        return;
    }
    m_table = table;
    if (m_clock.isActive()) {
        restartClock();
    } else {
        // With the clock stopped only the index is reset, so a later start still begins the new
        // table at frame 0.
        m_frame = 0;
    }
    m_onChanged();
}

void SpriteAnimator::setScale(double scale) {
    if (scale != m_scale) {
        m_scale = scale;
        m_onChanged();
    }
}

void SpriteAnimator::setDirection(int direction) {
    const int normalised = direction < 0 ? -1 : 1;
    if (normalised != m_direction) {
        m_direction = normalised;
        m_onChanged();
    }
}

void SpriteAnimator::restartClock() {
    m_frame = 0;
    m_clock.startRepeating(m_table.row(m_mode).frameMs(), [this] { tick(); });
}

void SpriteAnimator::tick() {
    // Wraps at the row's frame count: with 4 frames the index runs 0, 1, 2, 3, 0.
    m_frame = (m_frame + 1) % m_table.row(m_mode).frames;
    m_onChanged();
}

}  // namespace tuffle
