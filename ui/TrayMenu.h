#pragma once

#include <QMenu>

#include "streaming/Reconnect.h"

class MainWindow;
class QAction;

namespace zorvi::ui {

inline constexpr const char* kMenuRestore = "Przywróć okno";
inline constexpr const char* kMenuPlay = "Odtwarzaj";
inline constexpr const char* kMenuStop = "Zatrzymaj odtwarzanie";
inline constexpr const char* kMenuMute = "Wycisz dźwięk";
inline constexpr const char* kMenuUnmute = "Włącz dźwięk";
inline constexpr const char* kMenuQuit = "Zakończ";

// The notification-area icon's menu: bring the window back, play or stop, mute or unmute, and
// quit. Each entry does what the window's own control does (quitting closes the window); the
// play and the mute entries name what they would do now. A D-Bus notification area gets it over
// DBusMenu, an XEmbed one as Qt's own menu on the right button (a right double-click still
// restores there: Qt hands the second press, outside the menu, back to the icon).
class TrayMenu : public QMenu {
    Q_OBJECT

public:
    explicit TrayMenu(MainWindow* form);

private:
    void followPhase(zorvi::streaming::PlaybackPhase phase);
    void followMuted(bool muted);

    MainWindow* form_;
    QAction* restore_;
    QAction* play_;
    QAction* mute_;
    QAction* quit_;
    bool stops_ = false;    // the play entry stops what plays
    bool unmutes_ = false;  // the mute entry gives the sound back
};

}  // namespace zorvi::ui
