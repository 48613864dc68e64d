#pragma once

#include "app/app_host.h"

namespace tuffle {

// Starts the application: builds its context and services, opens the pet
// window once the event loop is up, runs the loop, and returns the exit
// status. Start-up failures print their message and return 101.
int run(int argc, char** argv, ViewFactory viewFactory);

inline constexpr int kFatalExitStatus = 101;

}  // namespace tuffle
