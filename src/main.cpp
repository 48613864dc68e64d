#include "app.h"
#include "view_factory.h"

int main(int argc, char** argv) {
    return tuffle::run(argc, argv, tuffle::makeViewFactory());
}
