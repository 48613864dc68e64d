#include "pet_window.h"

#include <QMouseEvent>
#include <QPainter>

#include "platform.h"

namespace tuffle {

PetWindow::PetWindow(ViewContext context)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::NoDropShadowWindowHint),
      m_bridge(std::move(context.bridge)),
      m_frames(context.content),
      m_animator(m_bridge->scheduler(), [this] { spriteChanged(); }) {
    setObjectName(QStringLiteral("pet-window"));
    setWindowTitle(QStringLiteral("Tuffle"));
    setAccessibleName(QStringLiteral("Tuffle 像素宠物"));
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    setMinimumSize(156, 156);
    resize(220, 220);
    setCursor(Qt::OpenHandCursor);
    setContextMenuPolicy(Qt::PreventContextMenu);
    platform::preparePetWindow(*this);
    // The modes that begin on the user's touch must not wait for decoding.
    m_frames.preload({PetMode::Happy, PetMode::Pickup, PetMode::Dragged});
    m_animator.start();
}

PetWindow::~PetWindow() = default;

QRect PetWindow::spriteRect(QSize window, int scale) {
    const int side = kFrameSize * scale;
    return {(window.width() - side) / 2, window.height() - kBottomGap - side, side, side};
}

void PetWindow::spriteChanged() {
    const QImage& next = m_frames.frame(m_animator.mode(), m_animator.frame());
    if (!next.isNull()) {
        m_shown = next;  // implicitly shared, no copy
    }
    const QRect rect = spriteRect(size(), m_animator.scale());
    update(rect.united(m_lastRect));
    m_lastRect = rect;
}

void PetWindow::paintEvent(QPaintEvent*) {
    if (m_shown.isNull()) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    const QRect rect = spriteRect(size(), m_animator.scale());
    if (m_animator.direction() < 0) {
        painter.translate(rect.x() + rect.width(), rect.y());
        painter.scale(-1, 1);
        painter.drawImage(QRect(0, 0, rect.width(), rect.height()), m_shown);
    } else {
        painter.drawImage(rect, m_shown);
    }
}

void PetWindow::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        setCursor(Qt::ClosedHandCursor);
    }
}

void PetWindow::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        setCursor(Qt::OpenHandCursor);
    }
}

}  // namespace tuffle
