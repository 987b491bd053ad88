// The main of gui_tests: see GuiTestMain.h.

#include "GuiTestMain.h"

#include "ui/Application.h"

#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

// The map lives inside the function, so the first call builds it. Registrations run before main,
// in an unspecified order across files, and each finds it ready.
std::map<std::string, guitest::Factory>& guitest::registry() {
    static std::map<std::string, Factory> classes;
    return classes;
}

int main(int argc, char** argv) {
    const auto& classes = guitest::registry();
    const auto chosen = argc > 1 ? classes.find(argv[1]) : classes.end();
    if (chosen == classes.end()) {
        std::fprintf(stderr, "usage: %s TEST-CLASS [QtTest arguments]\nTest classes:", argv[0]);
        for (const auto& entry : classes) std::fprintf(stderr, " %s", entry.first.c_str());
        std::fprintf(stderr, "\n");
        return 2;
    }
    // The class's name leaves the arguments; QtTest reads the rest.
    for (int i = 1; i + 1 < argc; ++i) argv[i] = argv[i + 1];
    argv[--argc] = nullptr;

    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // The window reads and writes its settings file: the tests' own, empty at start.
    const QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    Application application(argc, argv);
    const std::unique_ptr<QObject> test = chosen->second();
    return QTest::qExec(test.get(), argc, argv);
}
