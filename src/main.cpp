#include "app/app.h"
#include "app/command_line.h"
#include "view_factory.h"

int main(int argc, char** argv) {
    if (const std::optional<int> status = tuffle::runCommandLineMode(argc, argv)) {
        return *status;
    }
    return tuffle::run(argc, argv, tuffle::makeViewFactory());
}
