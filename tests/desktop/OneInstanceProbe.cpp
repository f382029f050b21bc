// A program that only runs the one-copy guard, named after its own file:
// the first copy prints "first" and then "restored" per request (and "token
// T" when the request carried an activation token T); a later copy
// prints "later", asks the first to restore and ends with 0 when it answered.
#include <QCoreApplication>
#include <cstdio>

#include "platform/SingleInstance.h"

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    zorvi::platform::SingleInstance guard(QString::fromLocal8Bit(argv[0]));
    if (!guard.isFirstInstance()) {
        std::printf("later\n");
        std::fflush(stdout);
        return guard.activateFirstInstance(10000) ? 0 : 3;
    }
    guard.listen([&guard] {
        std::printf("restored\n");
        if (!guard.activationToken().isEmpty())
            std::printf("token %s\n", qPrintable(guard.activationToken()));
        std::fflush(stdout);
    });
    std::printf("first\n");
    std::fflush(stdout);
    return QCoreApplication::exec();
}
