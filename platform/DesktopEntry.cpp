/*
 * Chooses the window's desktop name by a disk lookup made on every call; an empty path from it
 * means not installed.
 */
#include "platform/DesktopEntry.h"

#include <QStandardPaths>

namespace zorvi::platform {

QString DesktopFileName(const QString& applicationId, const QString& fullName) {
    const QString installed = QStandardPaths::locate(QStandardPaths::ApplicationsLocation,
                                                     applicationId + QStringLiteral(".desktop"));
    return installed.isEmpty() ? fullName : applicationId;
}

}  // namespace zorvi::platform
