// The shell's notification area: the balloon is the shell's own (a notification on Windows 10
// and 11), with the information icon. Qt reports a left double-click as such; a right click
// opens the menu (which can restore), and a middle double-click comes as two middle clicks.
#include <QApplication>
#include <QElapsedTimer>
#include <QSystemTrayIcon>

#include "ui/DesktopIntegration.h"
#include "ui/TrayHost.h"

namespace zorvi::ui {

struct TrayHost::Private {
    QSystemTrayIcon* tray;
    QElapsedTimer sinceMiddleClick;
};

TrayHost::TrayHost(QSystemTrayIcon* tray) : QObject(tray), d(std::make_unique<Private>()) {
    d->tray = tray;
}

TrayHost::~TrayHost() = default;

void TrayHost::onRestore(std::function<void()> restore) {
    connect(d->tray, &QSystemTrayIcon::activated, this,
            [this, restore](QSystemTrayIcon::ActivationReason reason) {
                bool twice = reason == QSystemTrayIcon::DoubleClick;
                if (reason == QSystemTrayIcon::MiddleClick) {
                    twice = d->sinceMiddleClick.isValid() &&
                            d->sinceMiddleClick.elapsed() <= QApplication::doubleClickInterval();
                    if (twice)
                        d->sinceMiddleClick.invalidate();
                    else
                        d->sinceMiddleClick.start();
                }
                // Hiding the icon inside its own notification is left to the loop.
                if (twice) QMetaObject::invokeMethod(this, restore, Qt::QueuedConnection);
            });
}

void TrayHost::showRestoreAdvice() {
    d->tray->showMessage(QString::fromUtf8(kBalloonTitle), QString::fromUtf8(kBalloonText),
                         QSystemTrayIcon::Information, kBalloonTimeoutMs);
}

// The shell takes the balloon away with the icon, which restoring removes.
void TrayHost::withdrawAdvice() {}

}  // namespace zorvi::ui
