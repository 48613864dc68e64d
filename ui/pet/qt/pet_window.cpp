#include "pet/qt/pet_window.h"

#include <QBitmap>
#include <QEasingCurve>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <utility>

#include "config/app_config.h"
#include "fonts/text_font.h"
#include "pet/builtin_pet.h"
#include "pet/update_check_after_start.h"
#include "platform/platform.h"

namespace tuffle {
namespace {

// The mouse is the only pointer a desktop window sees.
constexpr int kMousePointer = 1;
// X11 window managers activate a clicked window before they pass the click
// on, so the press of an activating click finds the window active already,
// but only just.
constexpr qint64 kActivatingPressMs = 150;

// The modes that begin on the user's touch must not wait for decoding.
constexpr std::initializer_list<std::size_t> kTouchModes{
    static_cast<std::size_t>(PetMode::Happy), static_cast<std::size_t>(PetMode::Pickup),
    static_cast<std::size_t>(PetMode::Dragged)};

pets::PetPack loadBuiltIn(const ContentTable& content) {
    auto pack = builtInPet(content);
    if (!pack.ok()) {
        // The context refuses to start without it; a test content table may
        // lack it, and a window without pictures is all it can have.
        return pets::PetPack{pets::PetManifest{}, nullptr};
    }
    return std::move(pack.value());
}

QEasingCurve easeOut() {
    // The usual "ease-out" timing curve: cubic Bézier (0, 0, 0.58, 1).
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0, 0), QPointF(0.58, 1), QPointF(1, 1));
    return curve;
}

}  // namespace

PetWindow::PetWindow(ViewContext context)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::NoDropShadowWindowHint),
      m_builtIn(loadBuiltIn(context.content)),
      m_frames(std::make_unique<PackFrames>(m_builtIn)),
      m_controller(std::move(context.bridge), context.store),
      m_start(m_controller.bridge().scheduler()) {
    setObjectName(QStringLiteral("pet-window"));
    setWindowTitle(QString::fromUtf8(config::kMainWindow.title));
    setAccessibleName(QStringLiteral("Tuffle 像素宠物"));
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    // The user may not resize the pet: min = max reaches the window manager
    // as WM_NORMAL_HINTS. The view's own size changes (156 to 284 square)
    // keep it fixed (QtDesktop::resizeContent). It opens at its configured
    // size, the side of the default settings, until the stored ones are read.
    setFixedSize(config::kMainWindow.width, config::kMainWindow.height);
    setCursor(Qt::OpenHandCursor);
    setContextMenuPolicy(Qt::PreventContextMenu);
    setMouseTracking(true);  // strokes are moves without a button
    QFont font = this->font();
    font.setFamilies(
        {QStringLiteral("Microsoft YaHei"), kTextFamily, QStringLiteral("sans-serif")});
    setFont(font);
    m_heartFont = font;
    m_heartFont.setPixelSize(18);
    m_heartFont.setWeight(QFont::ExtraBold);
    platform::preparePetWindow(*this);
    m_shaped = !platform::hasCompositor(*this);

    m_heart.setStartValue(0.0);
    m_heart.setEndValue(1.0);
    m_heart.setDuration(kHeartCycleMs);
    m_heart.setLoopCount(-1);
    QObject::connect(&m_heart, &QVariantAnimation::valueChanged, this,
                     [this] { update(heartArea()); });

    m_frames->preload(kTouchModes);
    m_controller.setOnChanged([this] { stateChanged(); });
    m_controller.setOnPetChanged([this] { petChanged(); });
    m_controller.setUpdateCheck([this] { checkForUpdateAfterStart(m_controller.bridge()); });
    stateChanged();
    m_start.startOneShot(0, [this] { m_controller.start(); });
}

PetWindow::~PetWindow() = default;

QRect PetWindow::spriteRect(QSize window, double scale) {
    const int side = static_cast<int>(std::lround(kFrameSize * scale));
    return {(window.width() - side) / 2, window.height() - kBottomGap - side, side, side};
}

QRect PetWindow::pictureRect(QSize window, double scale, QSize frame) {
    const QRect square = spriteRect(window, scale);
    const int edge = std::max(frame.width(), frame.height());
    if (edge <= 0 || frame == QSize(kFrameSize, kFrameSize)) {
        return square;
    }
    const double k = static_cast<double>(square.width()) / edge;
    const int w = static_cast<int>(std::lround(frame.width() * k));
    const int h = static_cast<int>(std::lround(frame.height() * k));
    return {square.x() + (square.width() - w) / 2, square.bottom() + 1 - h, w, h};
}

QRect PetWindow::pictureRect() const {
    const auto& manifest = m_frames->manifest();
    return pictureRect(size(), animator().scale(),
                       QSize(manifest.frameWidth, manifest.frameHeight));
}

bool PetWindow::mirrored() const {
    return (animator().direction() < 0) != m_frames->manifest().drawnFacingLeft;
}

void PetWindow::petChanged() {
    const auto& pet = m_controller.pet();
    m_frames = std::make_unique<PackFrames>(pet ? *pet : m_builtIn);
    m_frames->preload(kTouchModes);
    // Nothing of the previous pet stays on the surface.
    m_shown = QImage();
    m_shownFrame = -1;
}

PetWindow::HeartPose PetWindow::heartPose(double progress) {
    static const QEasingCurve curve = easeOut();
    const double t = std::clamp(progress, 0.0, 1.0);
    const double moved = curve.valueForProgress(t);
    HeartPose pose{};
    pose.offsetY = 8 + (-12 - 8) * moved;
    pose.scale = 0.7 + (1.1 - 0.7) * moved;
    pose.opacity =
        t < 0.25 ? curve.valueForProgress(t / 0.25) : 1 - curve.valueForProgress((t - 0.25) / 0.75);
    return pose;
}

void PetWindow::stateChanged() {
    const PetMode mode = animator().mode();
    const int frame = animator().frame();
    const QRect rect = spriteRect(size(), animator().scale());
    if (m_controller.choosingPet()) {
        // The chosen pack has not answered yet: no picture rather than the
        // cat for a moment.
        updateHeart();
        return;
    }
    if (mode != m_shownMode || frame != m_shownFrame ||
        animator().direction() != m_shownDirection || rect != m_lastRect) {
        const QImage& next = m_frames->frame(static_cast<std::size_t>(mode), frame);
        if (!next.isNull()) {
            m_shown = next;  // implicitly shared, no copy
        }
        m_shownMode = mode;
        m_shownFrame = frame;
        m_shownDirection = animator().direction();
        update(rect.united(m_lastRect));
        m_lastRect = rect;
        updateShape();
    }
    updateHeart();
}

void PetWindow::updateShape() {
    if (!m_shaped || m_shown.isNull()) {
        return;
    }
    const QRect rect = pictureRect();
    QImage alpha = m_shown.createAlphaMask().scaled(rect.size(), Qt::IgnoreAspectRatio,
                                                    Qt::FastTransformation);
    if (mirrored()) {
        alpha = alpha.mirrored(true, false);
    }
    QRegion region(QBitmap::fromImage(alpha));
    region.translate(rect.topLeft());
    if (m_controller.petting()) {
        region += heartArea();
    }
    setMask(region);
}

void PetWindow::updateHeart() {
    const bool wanted = m_controller.petting() && isVisible();
    if (wanted == heartAnimating()) {
        return;
    }
    if (wanted) {
        m_heart.start();
    } else {
        m_heart.stop();
    }
    update(heartArea());
    updateShape();
}

QPointF PetWindow::heartCentre() const {
    const auto& heart = m_frames->manifest().heart;
    if (!heart) {
        const QFontMetrics metrics(m_heartFont);
        return {width() / 2.0, kHeartTop + metrics.height() / 2.0};
    }
    const QRect picture = pictureRect();
    const double k = static_cast<double>(picture.width()) / m_frames->manifest().frameWidth;
    const double x =
        mirrored() ? picture.x() + picture.width() - heart->x * k : picture.x() + heart->x * k;
    return {x, picture.y() + heart->y * k};
}

QRect PetWindow::heartArea() const {
    // The glyph's box at its largest (1.1×) over the whole path of its cycle.
    if (!m_frames->manifest().heart) {
        return {width() / 2 - 24, 0, 48, kHeartTop + 8 + 40};
    }
    const QPointF centre = heartCentre();
    return QRect(static_cast<int>(centre.x()) - 24, static_cast<int>(centre.y()) - 30, 48, 60)
        .intersected(rect());
}

void PetWindow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (!m_shown.isNull()) {
        const QRect rect = pictureRect();
        // Small frames stay blocky at every size, as the cat's; larger ones
        // are smoothed where their pixels do not make whole blocks.
        const int edge = std::max(m_shown.width(), m_shown.height());
        painter.setRenderHint(QPainter::SmoothPixmapTransform,
                              edge > kFrameSize && rect.width() % m_shown.width() != 0);
        if (mirrored()) {
            painter.save();
            painter.translate(rect.x() + rect.width(), rect.y());
            painter.scale(-1, 1);
            painter.drawImage(QRect(0, 0, rect.width(), rect.height()), m_shown);
            painter.restore();
        } else {
            painter.drawImage(rect, m_shown);
        }
    }
    if (heartAnimating()) {
        paintHeart(painter);
    }
}

void PetWindow::paintHeart(QPainter& painter) {
    const HeartPose pose = heartPose(m_heart.currentValue().toDouble());
    const QFontMetrics metrics(m_heartFont);
    const QString glyph = QStringLiteral("\u2665");
    const double w = metrics.horizontalAdvance(glyph);
    const double h = metrics.height();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    painter.setOpacity(pose.opacity);
    // Scaled about the glyph box's centre, as a transform of the element would.
    const QPointF centre = heartCentre();
    painter.translate(centre.x(), centre.y() + pose.offsetY);
    painter.scale(pose.scale, pose.scale);
    painter.setFont(m_heartFont);
    painter.setPen(QColor(0xf0, 0x6a, 0xa6));
    painter.drawText(QRectF(-w / 2, -h / 2, w, h), Qt::AlignCenter, glyph);
    painter.restore();
}

bool PetWindow::event(QEvent* event) {
    switch (event->type()) {
        case QEvent::UngrabMouse:
            m_controller.pointerCaptureLost(kMousePointer);
            setCursor(Qt::OpenHandCursor);
            break;
        case QEvent::TouchCancel:
            m_controller.pointerCancelled(kMousePointer);
            setCursor(Qt::OpenHandCursor);
            break;
        case QEvent::WindowActivate:
            m_activeSince.start();
            break;
        case QEvent::WindowDeactivate:
            m_activeSince.invalidate();
            break;
        default:
            break;
    }
    return QWidget::event(event);
}

void PetWindow::mousePressEvent(QMouseEvent* event) {
    const bool primary = event->button() == Qt::LeftButton;
    // The click that activates the window only activates it: like a page,
    // the pet does not see it, so a click that merely brings the pet to the
    // front never picks it up.
    m_activatingPress =
        primary && (!m_activeSince.isValid() || m_activeSince.elapsed() < kActivatingPressMs);
    if (m_activatingPress) {
        activateWindow();
        return;
    }
    if (primary) {
        setCursor(Qt::ClosedHandCursor);
    }
    m_controller.pointerPressed(kMousePointer, primary);
}

void PetWindow::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && !std::exchange(m_activatingPress, false)) {
        setCursor(Qt::OpenHandCursor);
        m_controller.pointerReleased(kMousePointer);
    }
}

void PetWindow::mouseMoveEvent(QMouseEvent* event) {
    const bool held = event->buttons() != Qt::NoButton;
    if (m_controller.dragging() && !(event->buttons() & Qt::LeftButton)) {
        // The release went elsewhere: the pointer is no longer ours.
        setCursor(Qt::OpenHandCursor);
        m_controller.pointerCaptureLost(kMousePointer);
        return;
    }
    const QPointF at = event->position();
    m_controller.pointerMoved(at.x(), at.y(), width(), height(), held);
}

void PetWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    updateHeart();
}

void PetWindow::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    m_controller.pointerCaptureLost(kMousePointer);
    setCursor(Qt::OpenHandCursor);
    updateHeart();
}

}  // namespace tuffle
