#include "ui/TrayBalloon.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace zorvi::ui {
namespace {

// The area moves and resizes the icon in a few steps after exposing it (measured under trayer:
// within 5 ms); the balloon goes where it has come to rest.
constexpr int kSettleMs = 100;
// A slow or odd area still gets the balloon, wherever the icon is by then.
constexpr int kDockDeadlineMs = 2000;

QWidget* TopLevel(const char* className) {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (qstrcmp(widget->metaObject()->className(), className) == 0) return widget;
    }
    return nullptr;
}

void ShowNow(QSystemTrayIcon* tray, const QString& title, const QString& text, int timeoutMs) {
    tray->showMessage(title, text, QSystemTrayIcon::Information, timeoutMs);
    // Qt's balloon has a picture-only close button, nameless to assistive technology.
    if (QWidget* balloon = TopLevel("QBalloonTip")) {
        for (QPushButton* button : balloon->findChildren<QPushButton*>())
            button->setAccessibleName(QString::fromUtf8(kBalloonCloseName));
    }
}

// Waits for the icon's window to be docked and settled, then shows the balloon once.
class DockWait : public QObject {
public:
    DockWait(QSystemTrayIcon* tray, QWindow* icon, QString title, QString text, int timeoutMs)
        : QObject(tray),
          tray_(tray),
          icon_(icon),
          title_(std::move(title)),
          text_(std::move(text)),
          timeoutMs_(timeoutMs) {
        setObjectName(QStringLiteral("zorviBalloonDockWait"));
        settle_.setSingleShot(true);
        settle_.setInterval(kSettleMs);
        connect(&settle_, &QTimer::timeout, this, [this] { finish(); });
        deadline_.setSingleShot(true);
        connect(&deadline_, &QTimer::timeout, this, [this] { finish(); });
        deadline_.start(kDockDeadlineMs);
        icon_->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == icon_) {
            const QEvent::Type type = event->type();
            if ((type == QEvent::Expose && icon_->isExposed()) ||
                (settle_.isActive() && (type == QEvent::Move || type == QEvent::Resize))) {
                settle_.start();
            }
        }
        return false;
    }

private:
    void finish() {
        settle_.stop();
        deadline_.stop();
        if (icon_) icon_->removeEventFilter(this);
        // Restored meanwhile: the advice is past.
        if (tray_->isVisible()) ShowNow(tray_, title_, text_, timeoutMs_);
        deleteLater();
    }

    QSystemTrayIcon* tray_;
    QPointer<QWindow> icon_;
    QString title_, text_;
    int timeoutMs_;
    QTimer settle_, deadline_;
};

}  // namespace

void ShowBalloonAtIcon(QSystemTrayIcon* tray, const QString& title, const QString& text,
                       int timeoutMs) {
    // A balloon still waiting from an earlier minimise gives way to this one.
    delete tray->findChild<QObject*>(QStringLiteral("zorviBalloonDockWait"),
                                     Qt::FindDirectChildrenOnly);
    QWidget* icon = TopLevel("QSystemTrayIconSys");
    QWindow* window = icon ? icon->windowHandle() : nullptr;
    if (!window || window->isExposed()) {
        ShowNow(tray, title, text, timeoutMs);
        return;
    }
    new DockWait(tray, window, title, text, timeoutMs);
}

}  // namespace zorvi::ui
