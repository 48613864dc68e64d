/*
 * Exits early when the command line sets a status; otherwise it runs the host with the view
 * factory.
 */
#include "app/app.h"
#include "app/command_line.h"
#include "views.h"

int main(int argc, char** argv) {
    const tuffle::CommandLine line = tuffle::readCommandLine(argc, argv);
    if (line.exitStatus) {
        return *line.exitStatus;
    }
    return tuffle::run(argc, argv, line.request, tuffle::makeViewFactory());
}
