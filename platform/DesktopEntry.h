#pragma once

#include <QString>

namespace zorvi::platform {

// The name the program gives the desktop for its windows (Qt's desktop file name, which is a
// Wayland window's app_id): its application id where a desktop file of that id is installed in
// the XDG data folders a desktop shell reads. A run that is not installed (from the build tree)
// has none, and a Wayland shell then names the window by its app_id: in GNOME's top bar the
// program's full name reads as it should, the raw id does not.
QString DesktopFileName(const QString& applicationId, const QString& fullName);

}  // namespace zorvi::platform
