#include "ui/DesktopIntegration.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QSystemTrayIcon>
#include <QWidget>

#include "ui/TrayBalloon.h"
#include "ui/TrayNotification.h"

namespace zorvi::ui {
namespace {

constexpr const char* kPlaceProperty = "zorviPlaceBeforeTray";

// Qt's own X11 icon (XEmbed) reports only the left button's double-click; the
// right and the middle button are seen here on its window.
class TrayDoubleClickFilter : public QObject {
public:
    TrayDoubleClickFilter(QSystemTrayIcon* tray, std::function<void()> handler)
        : QObject(tray), tray_(tray), handler_(std::move(handler)) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::MouseButtonDblClick || !watched->isWidgetType()) return false;
        const auto button = static_cast<QMouseEvent*>(event)->button();
        if (button != Qt::RightButton && button != Qt::MiddleButton) return false;
        auto* widget = static_cast<QWidget*>(watched);
        if (!widget->isWindow() ||
            qstrcmp(widget->metaObject()->className(), "QSystemTrayIconSys") != 0 ||
            QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size()) != tray_->geometry()) {
            return false;
        }
        // Hiding the icon destroys this very window: not while it handles the event.
        QMetaObject::invokeMethod(tray_, handler_, Qt::QueuedConnection);
        return false;
    }

private:
    QSystemTrayIcon* tray_;
    std::function<void()> handler_;
};

}  // namespace

bool TrayIconEmbedded() {
    // Qt makes this window only for an XEmbed area; a D-Bus item has none.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (qstrcmp(widget->metaObject()->className(), "QSystemTrayIconSys") == 0) return true;
    }
    return false;
}

void MinimizeToTray(QWidget* form, QSystemTrayIcon* tray, TrayNotification* notification) {
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        // Nowhere to put an icon: a hidden window could not be found again.
        if (!form->isMinimized()) form->setWindowState(form->windowState() | Qt::WindowMinimized);
        return;
    }
    form->setProperty(kPlaceProperty, form->pos());
    form->hide();
    form->setWindowState(form->windowState() | Qt::WindowMinimized);
    tray->show();
    if (TrayIconEmbedded()) {
        ShowBalloonAtIcon(tray, QString::fromUtf8(kBalloonTitle), QString::fromUtf8(kBalloonText),
                          kBalloonTimeoutMs);
    } else {
        const TrayRestoreClick click = RestoreClickOf(false, platform::QueryTrayHost());
        notification->show(QString::fromUtf8(kBalloonTitle),
                           QString::fromUtf8(BalloonTextFor(click)), kBalloonTimeoutMs);
    }
}

void ConnectTrayDoubleClick(QSystemTrayIcon* tray, std::function<void()> handler) {
    QObject::connect(tray, &QSystemTrayIcon::activated, tray,
                     [tray, handler](QSystemTrayIcon::ActivationReason reason) {
                         if (reason == QSystemTrayIcon::DoubleClick) {
                             handler();
                         } else if (reason == QSystemTrayIcon::Trigger && !TrayIconEmbedded()) {
                             // A D-Bus host's Activate (on XEmbed a Trigger is a
                             // single click, which does nothing). Hiding the icon
                             // takes its item off the bus: not inside its call.
                             QMetaObject::invokeMethod(tray, handler, Qt::QueuedConnection);
                         }
                     });
    qApp->installEventFilter(new TrayDoubleClickFilter(tray, handler));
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
