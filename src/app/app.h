#pragma once

#include "app/host.h"
#include "app/start_request.h"

namespace tuffle {

// Starts the application: builds its context and services, opens the pet
// window once the event loop is up, runs the loop, and returns the exit
// status. Start-up failures print their message and return 101. With a pet
// already running, `request` goes to that pet and this start ends (0);
// StartRequest::Quit never starts a pet.
int run(int argc, char** argv, StartRequest request, ViewFactory viewFactory);

inline constexpr int kFatalExitStatus = 101;

}  // namespace tuffle
