/*
 * Looks for the installed 256-pixel PNG relative to the executable's directory and returns its
 * path or, built on that path, its URL.
 */
#include "ui/AppIcon.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QUrl>

#include "streaming/StationProfile.h"

namespace zorvi::ui {

QString ApplicationIconFile() {
    const QFileInfo file(QCoreApplication::applicationDirPath() +
                         QStringLiteral("/../share/icons/hicolor/256x256/apps/%1.png")
                             .arg(QLatin1String(station::kApplicationId)));
    // The canonical path has the `/../` and symbolic links resolved.
    return file.isFile() ? file.canonicalFilePath() : QString();
}

QString ApplicationIconUrl() {
    const QString file = ApplicationIconFile();
    return file.isEmpty() ? QString() : QUrl::fromLocalFile(file).toString();
}

}  // namespace zorvi::ui
