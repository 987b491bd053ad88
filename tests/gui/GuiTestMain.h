#pragma once
// The window tests are QtTest classes built into one program, gui_tests, which
// runs the class named by its first argument on the program's own application
// object (so its error guard is the one under test):
//   gui_tests MainWindowTest [QtTest arguments, e.g. test function names]
// A test file registers its class with LUMIVESTA_GUI_TEST_MAIN(Class).

#include <QObject>

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace guitest {

using Factory = std::function<std::unique_ptr<QObject>()>;

// The registered classes by name; defined in GuiTestMain.cpp.
std::map<std::string, Factory>& registry();

struct Registration {
    Registration(const char* name, Factory factory) { registry().emplace(name, std::move(factory)); }
};

}  // namespace guitest

#define LUMIVESTA_GUI_TEST_MAIN(TestClass)                                     \
    static const guitest::Registration registration##TestClass(#TestClass, [] { \
        return std::unique_ptr<QObject>(new TestClass);                         \
    });
