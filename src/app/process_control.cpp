/*
 * Ends the event loop through the function given at construction; restart sets its flag before
 * ending the loop with status 0.
 */
#include "app/process_control.h"

namespace tuffle {

void ProcessControl::exit(int status) {
    m_endLoop(status);
}

void ProcessControl::restart() {
    m_restart = true;
    exit(0);
}

}  // namespace tuffle
