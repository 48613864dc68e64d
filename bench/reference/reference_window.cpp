// The benchmark's yardstick: a bare Qt window doing the least a desktop pet
// must do. 220 x 220, transparent, frameless, on top; draws a 64 x 64 image
// enlarged 3x at 8 frames per second; with --walk it also moves itself every
// 33 ms, and with --roam it walks 6.7 s and rests 3.3 s in turn, as a roaming
// pet does on average. With TUFFLE_REPORT_FIRST_FRAME set it prints the monotonic time of
// its first paint, as the pet does.
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

class ReferenceWindow final : public QWidget {
public:
    ReferenceWindow()
        : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                               Qt::NoDropShadowWindowHint) {
        setAttribute(Qt::WA_TranslucentBackground);
        resize(220, 220);
        // Named as bench/run looks for it: without a title Qt leaves WM_NAME
        // empty, and a search by name finds nothing.
        setWindowTitle(QStringLiteral("tuffle_bench_reference"));
        for (int i = 0; i < 8; ++i) {
            QImage frame(64, 64, QImage::Format_ARGB32_Premultiplied);
            frame.fill(Qt::transparent);
            QPainter p(&frame);
            p.setBrush(QColor(150, 110, 220));
            p.drawEllipse(8, 10 + (i % 2), 48, 50 - (i % 2));
            m_frames[i] = frame;
        }
    }

    void nextFrame() {
        m_frame = (m_frame + 1) % 8;
        update(14, 20, 192, 192);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.drawImage(QRect(14, 20, 192, 192), m_frames[m_frame]);
        if (!m_reported && std::getenv("TUFFLE_REPORT_FIRST_FRAME") != nullptr) {
            m_reported = true;
            timespec now{};
            clock_gettime(CLOCK_MONOTONIC, &now);
            std::fprintf(stderr, "first-frame %lld.%09ld\n", static_cast<long long>(now.tv_sec),
                         now.tv_nsec);
        }
    }

private:
    QImage m_frames[8];
    int m_frame = 0;
    bool m_reported = false;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ReferenceWindow window;
    window.show();

    QTimer animation;
    animation.setTimerType(Qt::PreciseTimer);
    QObject::connect(&animation, &QTimer::timeout, &window, &ReferenceWindow::nextFrame);
    animation.start(125);

    QTimer walk;
    walk.setTimerType(Qt::PreciseTimer);
    QTimer roam;
    const bool roaming = argc > 1 && std::strcmp(argv[1], "--roam") == 0;
    if (roaming) {
        roam.setSingleShot(true);
        QObject::connect(&roam, &QTimer::timeout, &window, [&walk, &roam] {
            if (walk.isActive()) {
                walk.stop();
                roam.start(3300);
            } else {
                walk.start(33);
                roam.start(6700);
            }
        });
        roam.start(3300);
    }
    if (roaming || (argc > 1 && std::strcmp(argv[1], "--walk") == 0)) {
        int dx = 2;
        QObject::connect(&walk, &QTimer::timeout, &window, [&window, &dx] {
            const QRect screen = window.screen()->geometry();
            if (window.x() + dx < screen.left() ||
                window.x() + window.width() + dx > screen.right()) {
                dx = -dx;
            }
            window.move(window.x() + dx, window.y());
        });
        if (!roaming) {
            walk.start(33);
        }
    }
    return QApplication::exec();
}
