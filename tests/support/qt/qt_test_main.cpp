// The main of every widget test program: one QApplication for the whole
// program, made before the first test and kept until the last has run, as
// Qt allows only one per process.
#include <gtest/gtest.h>

#include <QApplication>

#include <cstdlib>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Without a display (ctest listing the cases, say) the tests run on
    // Qt's offscreen platform; under run_in_desktop.py on the X server.
    if (std::getenv("QT_QPA_PLATFORM") == nullptr && std::getenv("DISPLAY") == nullptr) {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
    }
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
