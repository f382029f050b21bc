#include "ui/TrayRestoreClick.h"

namespace zorvi::ui {

TrayRestoreClick RestoreClickOf(bool embedded, const platform::TrayHostNames& host) {
    if (embedded) return TrayRestoreClick::Double;
    // The extension runs inside the shell, on the shell's own connection.
    const bool shellHosts = !host.watcher.isEmpty() && host.watcher == host.gnomeShell;
    return shellHosts ? TrayRestoreClick::Double : TrayRestoreClick::Single;
}

const char* BalloonTextFor(TrayRestoreClick click) {
    return click == TrayRestoreClick::Double ? kBalloonText : kBalloonTextSingleClick;
}

}  // namespace zorvi::ui
