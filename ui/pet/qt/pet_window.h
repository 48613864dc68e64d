#pragma once

#include <QElapsedTimer>
#include <QVariantAnimation>
#include <QWidget>

#include "bridge/view_factory.h"
#include "pet/pet_controller.h"
#include "pet/qt/pack_frames.h"

namespace tuffle {

// The pet window `main`: transparent, frameless, always on top, out of the
// task bar. A thin layer over PetController: it draws the current frame
// enlarged by the pet's scale with blocky magnification, centred and standing
// 8 pixels above the window's bottom edge, mirrored when the pet faces left,
// with a floating heart while the pet is being petted; and it hands pointer
// input to the controller.
class PetWindow final : public QWidget {
public:
    static constexpr int kBottomGap = 8;
    static constexpr int kFrameSize = 64;
    // The heart's resting place: its top is this far below the window's top.
    static constexpr int kHeartTop = 12;
    static constexpr int kHeartCycleMs = 1100;

    // The controller starts as a later step of the event loop, once the host
    // has registered the window under its label and restored its place, so
    // that its first requests (size, always-on-top) find the window.
    explicit PetWindow(ViewContext context);
    ~PetWindow() override;

    const SpriteAnimator& animator() const { return m_controller.animator(); }
    PetController& controller() { return m_controller; }
    // Whether the heart is shown and moving.
    bool heartAnimating() const { return m_heart.state() == QAbstractAnimation::Running; }

    // Where the sprite's square stands in a window of the given size.
    static QRect spriteRect(QSize window, double scale);
    // Where a frame of `frame` pixels is drawn in that square: its larger
    // edge fills it, standing on the square's bottom, centred.
    static QRect pictureRect(QSize window, double scale, QSize frame);

    // The decoded frames of the pet shown now.
    const PackFrames& frames() const { return *m_frames; }

    // The heart's look at a point of its cycle (0 to 1).
    struct HeartPose {
        double offsetY;  // from the resting place, negative upwards
        double scale;
        double opacity;
    };
    static HeartPose heartPose(double progress);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // Cuts the window to the shown picture (and the heart while petting).
    void updateShape();
    // The chosen pet's frames replace the shown ones.
    void petChanged();
    QRect pictureRect() const;
    bool mirrored() const;
    // The centre of the heart's resting place: the pack's, or centred 12
    // below the window's top.
    QPointF heartCentre() const;

    // Called whenever something the controller shows has changed.
    void stateChanged();
    void updateHeart();
    QRect heartArea() const;
    void paintHeart(QPainter& painter);

    pets::PetPack m_builtIn;
    std::unique_ptr<PackFrames> m_frames;
    PetController m_controller;
    ScopedTimer m_start;
    QVariantAnimation m_heart;
    QFont m_heartFont;
    QImage m_shown;         // the picture on the surface; kept if a frame fails to load
    bool m_shaped = false;  // no compositor: the window is cut to the picture
    QRect m_lastRect;
    PetMode m_shownMode = PetMode::Idle;
    int m_shownFrame = -1;
    int m_shownDirection = 1;
    // Since when the window is the active one (invalid while it is not),
    // and whether the primary button's press under way activated it.
    QElapsedTimer m_activeSince;
    bool m_activatingPress = false;
};

}  // namespace tuffle
