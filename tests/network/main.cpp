// The network tests run the engine's queued hand-overs in a Qt event loop, so
// the application object exists before any test. It starts no thread; the
// tests move the main thread into their lab's host namespace later.

#include <QCoreApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
