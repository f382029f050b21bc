#pragma once

#include <QString>

namespace zorvi::platform {

// Who serves the notification area over D-Bus, told by the bus names' owners
// (unique connection names such as ":1.42", empty when the name has none or
// the bus did not answer).
struct TrayHostNames {
    QString watcher;     // org.kde.StatusNotifierWatcher, the area's registry
    QString gnomeShell;  // org.gnome.Shell
};

// Asks the session bus daemon, waiting for each answer at most a short while.
// Main thread.
TrayHostNames QueryTrayHost();

}  // namespace zorvi::platform
