// The main of the GoogleTest programs whose code under test runs queued
// hand-overs in a Qt event loop: the application object exists before any
// test. It starts no thread, so the network tests can still move the main
// thread into their lab's host namespace later.

#include <QCoreApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
