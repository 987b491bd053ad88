// The start-up benchmark's reference: a minimal Qt Widgets program that shows
// one window of the main window's designed size. With --text the window shows
// one line of text too: what a window pays for drawing any text at all (the
// font configuration read, a font matched and its glyphs loaded), which the
// empty window never does.

#include <QApplication>
#include <QLabel>
#include <QWidget>

#include <cstring>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QWidget window;
    window.resize(784, 277);
    if (argc > 1 && std::strcmp(argv[1], "--text") == 0) (new QLabel(QStringLiteral("Your IP is:"), &window))->move(8, 53);
    window.show();
    return QApplication::exec();
}
