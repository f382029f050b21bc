// The window's desktop handlers: the notification-area icon and the volume
// slider's highlight.
#include <QCoreApplication>
#include <QSystemTrayIcon>

#include "ui/DesktopIntegration.h"
#include "ui/MainWindow.h"
#include "ui/widgets/TickSlider.h"

namespace {

const QColor kHighlightColour(30, 73, 134);
const QColor kNormalColour(34, 83, 152);

}  // namespace

void MainWindow::minimizeToTray() {
    // Not before: where the notification area is on D-Bus, Qt opens a bus connection for an
    // icon's menu as soon as it is given one, which a window never minimised has no use for.
    if (!trayIcon->contextMenu()) trayIcon->setContextMenu(trayMenu);
    zorvi::ui::MinimizeToTray(this, trayIcon, trayHost);
}

void MainWindow::restoreFromTray() { zorvi::ui::RestoreFromTray(this, trayIcon, ui.volumeSlider); }

void MainWindow::quit() {
    // Qt ends the loop when the last window that is seen closes; a hidden one ends nothing.
    const bool hidden = isHidden();
    if (close() && hidden) QCoreApplication::quit();
}

void MainWindow::setVolumeHighlighted(bool highlighted) {
    ui.volumeSlider->setColor(highlighted ? kHighlightColour : kNormalColour);
}
