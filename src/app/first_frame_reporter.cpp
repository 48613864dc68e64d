/*
 * With the environment variable set, an event filter on the watched window prints the monotonic
 * time of the window's first paint to stderr, then removes itself and is deleted.
 */
#include "app/first_frame_reporter.h"

#include <QEvent>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace tuffle {

void FirstFrameReporter::watch(QWidget& window) {
    if (std::getenv("TUFFLE_REPORT_FIRST_FRAME") != nullptr) {
        // The window is the filter's parent, so a window destroyed before it ever paints takes the
        // filter with it.
        window.installEventFilter(new FirstFrameReporter(&window));
    }
}

bool FirstFrameReporter::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Paint) {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        std::fprintf(stderr, "first-frame %lld.%09ld\n", static_cast<long long>(now.tv_sec),
                     now.tv_nsec);
        std::fflush(stderr);
        watched->removeEventFilter(this);
        deleteLater();
    }
    // Returning false lets every event, the paint included, reach the window as usual.
    return false;
}

}  // namespace tuffle
