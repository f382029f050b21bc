#pragma once

#include <QIcon>
#include <QString>

namespace zorvi::ui {

// The application icon with its six sizes, from the program's resources.
inline QIcon ApplicationIcon() {
    QIcon icon;
    for (int size : {16, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/icons/radiozorvi-%1.png").arg(size), QSize(size, size));
    return icon;
}

}  // namespace zorvi::ui
