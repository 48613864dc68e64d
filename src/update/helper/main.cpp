#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include "update/helper/update_helper.h"

int main(int argc, char** argv) {
    // A go-ahead written to an administrator's step that has ended is an
    // error to handle, not the end of this process.
    std::signal(SIGPIPE, SIG_IGN);
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    return tuffle::update::runUpdateHelper(arguments, std::cin, std::cout, std::cerr,
                                           tuffle::update::configuredSettings(),
                                           tuffle::update::createInstallPlatform());
}
