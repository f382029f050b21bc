#pragma once

#include <QObject>
#include <memory>

class MainWindow;

namespace zorvi::ui {

// The desktop's media controls for the window, registered: Linux, MPRIS 2 on the session bus
// (media keys, panels, playerctl); Windows, none (MediaControls_windows.cpp says why). Null
// where there are none or they could not be registered. Made after the window, destroyed
// before it.
std::unique_ptr<QObject> StartMediaControls(MainWindow* form);

}  // namespace zorvi::ui
