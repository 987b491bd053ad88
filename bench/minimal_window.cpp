// The start-up benchmark's reference: a minimal Qt Widgets program that shows
// one window of the main window's designed size.

#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QWidget window;
    window.resize(784, 277);
    window.show();
    return QApplication::exec();
}
