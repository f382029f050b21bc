#pragma once

#include <QObject>
#include <QString>

namespace zorvi::ui {

// The balloon where the notification area is served over D-Bus, sent to the desktop's
// notification service (org.freedesktop.Notifications) by the program itself. Qt's own balloon
// there turns the icon into an attention request with a generic picture and the balloon's text
// as its tool tip, arrives with low urgency (GNOME then shows no banner) and leaves one entry per
// minimise in the desktop's list. This one carries the program's icon and normal urgency,
// replaces the one before it, and is withdrawn once the window is back.
class TrayNotification : public QObject {
    Q_OBJECT

public:
    explicit TrayNotification(QObject* parent = nullptr);
    // A notification still shown goes with the program.
    ~TrayNotification() override;

    // Sends the notification, in place of the previous one; `timeoutMs` is the display time
    // asked of the service.
    void show(const QString& title, const QString& text, int timeoutMs);
    // Takes the notification away if it may still be shown.
    void withdraw();

private slots:
    void onClosed(uint id, uint reason);

private:
    void close(uint id);

    uint id_ = 0;         // the service's number of the last one, 0 before the first answer
    bool open_ = false;   // sent, neither withdrawn nor closed by the service
    int unanswered_ = 0;  // Notify calls not answered yet
    bool withdrawOnAnswer_ = false;  // withdrawn before the service answered
};

}  // namespace zorvi::ui
