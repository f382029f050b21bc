// The yardstick for the player's start-up time and memory: an empty Qt Widgets window, shown.
// With --tick it also runs an empty 10 ms timer, the pace of the player's meters: what the
// wake-ups alone cost, whatever is drawn.
#include <QApplication>
#include <QTimer>
#include <QWidget>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Zorvi bench bare window"));
    window.resize(640, 400);
    window.show();
    QTimer tick;
    if (QApplication::arguments().contains(QStringLiteral("--tick"))) {
        tick.setInterval(10);
        QObject::connect(&tick, &QTimer::timeout, [] {});
        tick.start();
    }
    return QApplication::exec();
}
