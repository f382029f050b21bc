// Linux's two kinds of notification area. An XEmbed area (trayer, XFCE's panel) docks Qt's own
// X11 window of the icon: double-clicks arrive (the left button's through Qt, the right and
// the middle one seen on that window) and the balloon is Qt's, placed at the docked icon. A
// StatusNotifierItem host over D-Bus reports no double-click: its activation restores, and the
// balloon is a desktop notification of the program's own (TrayNotification).
#include <QApplication>
#include <QMouseEvent>
#include <QSystemTrayIcon>
#include <QWidget>

#include "platform/TrayHost.h"
#include "ui/DesktopIntegration.h"
#include "ui/TrayBalloon.h"
#include "ui/TrayHost.h"
#include "ui/TrayNotification.h"
#include "ui/TrayRestoreClick.h"

namespace zorvi::ui {
namespace {

// True while the icon is Qt's own X11 window embedded in an XEmbed area; false when it is an
// item of a D-Bus notification area (or not shown). Qt makes this window only for an XEmbed
// area.
bool TrayIconEmbedded() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (qstrcmp(widget->metaObject()->className(), "QSystemTrayIconSys") == 0) return true;
    }
    return false;
}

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

struct TrayHost::Private {
    QSystemTrayIcon* tray;
    TrayNotification* notification;  // the balloon where the area is served over D-Bus
};

TrayHost::TrayHost(QSystemTrayIcon* tray) : QObject(tray), d(std::make_unique<Private>()) {
    d->tray = tray;
    d->notification = new TrayNotification(this);
}

TrayHost::~TrayHost() = default;

void TrayHost::onRestore(std::function<void()> restore) {
    QSystemTrayIcon* tray = d->tray;
    connect(tray, &QSystemTrayIcon::activated, this,
            [tray, restore](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::DoubleClick) {
                    restore();
                } else if (reason == QSystemTrayIcon::Trigger && !TrayIconEmbedded()) {
                    // A D-Bus host's Activate (on XEmbed a Trigger is a
                    // single click, which does nothing). Hiding the icon
                    // takes its item off the bus: not inside its call.
                    QMetaObject::invokeMethod(tray, restore, Qt::QueuedConnection);
                }
            });
    qApp->installEventFilter(new TrayDoubleClickFilter(tray, restore));
}

void TrayHost::showRestoreAdvice() {
    if (TrayIconEmbedded()) {
        ShowBalloonAtIcon(d->tray, QString::fromUtf8(kBalloonTitle),
                          QString::fromUtf8(kBalloonText), kBalloonTimeoutMs);
    } else {
        // Naming the click the area's host restores on.
        const TrayRestoreClick click = RestoreClickOf(false, platform::QueryTrayHost());
        d->notification->show(QString::fromUtf8(kBalloonTitle),
                              QString::fromUtf8(BalloonTextFor(click)), kBalloonTimeoutMs);
    }
}

void TrayHost::withdrawAdvice() { d->notification->withdraw(); }

}  // namespace zorvi::ui
