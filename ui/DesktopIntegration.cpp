#include "ui/DesktopIntegration.h"

#include <QApplication>
#include <QGuiApplication>
#include <QSystemTrayIcon>
#include <QWidget>

#include "ui/TrayHost.h"

namespace zorvi::ui {
namespace {

constexpr const char* kPlaceProperty = "zorviPlaceBeforeTray";

}  // namespace

void MinimizeToTray(QWidget* form, QSystemTrayIcon* tray, TrayHost* host) {
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        // Nowhere to put an icon: a hidden window could not be found again.
        if (!form->isMinimized()) form->setWindowState(form->windowState() | Qt::WindowMinimized);
        return;
    }
    form->setProperty(kPlaceProperty, form->pos());
    form->hide();
    form->setWindowState(form->windowState() | Qt::WindowMinimized);
    tray->show();
    host->showRestoreAdvice();
}

void RestoreFromTray(QWidget* form, QSystemTrayIcon* tray, QWidget* focus) {
    tray->hide();
    const QVariant place = form->property(kPlaceProperty);
    if (place.isValid() && !form->isVisible()) {
        form->move(place.toPoint());  // asks the window manager for the old place
        form->setProperty(kPlaceProperty, QVariant());
    }
    // Normal before it is mapped again: mapping an iconic window and then
    // asking the window manager to de-iconify it depends on the manager.
    form->setWindowState(form->windowState() &
                         ~(Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen));
    form->show();
    form->raise();
    form->activateWindow();
    if (focus) focus->setFocus(Qt::ActiveWindowFocusReason);
}

void RestoreForOtherInstance(QWidget* form, QWidget* focus, const QString& activationToken) {
    const QVariant place = form->property(kPlaceProperty);
    if (place.isValid() && !form->isVisible()) {
        form->move(place.toPoint());
        form->setProperty(kPlaceProperty, QVariant());
    }
    form->setWindowState(form->windowState() & ~Qt::WindowMinimized);
    form->show();
    form->raise();
    // Qt's Wayland shell takes the token for its next activation from here.
    if (!activationToken.isEmpty() && QGuiApplication::platformName() == QLatin1String("wayland"))
        qputenv("XDG_ACTIVATION_TOKEN", activationToken.toLatin1());
    form->activateWindow();
    if (focus) focus->setFocus(Qt::ActiveWindowFocusReason);
}

}  // namespace zorvi::ui
