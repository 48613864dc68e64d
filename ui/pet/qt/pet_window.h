#pragma once

#include <QWidget>

#include "frame_images.h"
#include "sprite_animator.h"
#include "view_context.h"

namespace tuffle {

// The pet window `main`: transparent, frameless, always on top, out of the
// task bar. It draws the animator's current frame enlarged by the pet's
// scale with blocky magnification, centred and standing 8 pixels above the
// window's bottom edge, mirrored when the pet faces left.
class PetWindow final : public QWidget {
public:
    static constexpr int kBottomGap = 8;
    static constexpr int kFrameSize = 64;

    explicit PetWindow(ViewContext context);
    ~PetWindow() override;

    const SpriteAnimator& animator() const { return m_animator; }

    // Where the sprite's square stands in a window of the given size.
    static QRect spriteRect(QSize window, int scale);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    // Called whenever what the animator shows has changed.
    void spriteChanged();

    std::unique_ptr<HostBridge> m_bridge;
    FrameImages m_frames;
    SpriteAnimator m_animator;
    QImage m_shown;  // the picture on the surface; kept if a frame fails to load
    QRect m_lastRect;
};

}  // namespace tuffle
