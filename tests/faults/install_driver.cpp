// The administrator's install step of an update, as the program runs it
// with --install-update, but trusting a test key and a given executable:
//
//   faults_install_driver PUBLIC_KEY_BASE64 EXECUTABLE BUNDLE ARCHIVE VERSION SIGNATURE
//
// The installed program is version 1.0.0. The new program's version is
// asked from the unpacked executable itself; the go-ahead is read from
// standard input.
#include <iostream>
#include <string>
#include <vector>

#include "update/linux/linux_install_platform.h"
#include "update/privileged_install.h"

int main(int argc, char** argv) {
    if (argc != 7) {
        std::cerr
            << "usage: faults_install_driver KEY EXECUTABLE BUNDLE ARCHIVE VERSION SIGNATURE\n";
        return 2;
    }
    tuffle::update::UpdateSettings settings;
    settings.publicKey = argv[1];
    settings.currentVersion = "1.0.0";
    const std::vector<std::string> arguments(argv + 3, argv + argc);
    tuffle::update::LinuxInstallPlatform platform;
    return tuffle::update::runPrivilegedInstall(arguments, argv[2], settings, platform, std::cin,
                                                std::cout, std::cerr);
}
