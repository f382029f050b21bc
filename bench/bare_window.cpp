// The yardstick for the player's start-up time and memory: an empty Qt Widgets window, shown.
#include <QApplication>
#include <QWidget>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Zorvi bench bare window"));
    window.resize(640, 400);
    window.show();
    return QApplication::exec();
}
