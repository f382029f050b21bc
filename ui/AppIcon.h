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

// The 256-pixel application icon as a file, for what other programs show of
// this one (the media card's art, the notification's icon): the installed
// copy beside the program, `<prefix>/share/icons/hicolor/256x256/apps/`. The
// build tree holds the same layout. Empty when there is none.
QString ApplicationIconFile();

// The same as a file:// URL; empty when there is none.
QString ApplicationIconUrl();

}  // namespace zorvi::ui
