#pragma once

#include "platform/TrayHost.h"

namespace zorvi::ui {

inline constexpr const char* kBalloonText =
    "Kliknij dwukrotnie ikonę w zasobniku systemowym, aby przywrócić okno.";
inline constexpr const char* kBalloonTextSingleClick =
    "Kliknij ikonę w zasobniku systemowym, aby przywrócić okno.";

enum class TrayRestoreClick { Single, Double };

// The click on the icon that brings the window back, as the notification area
// at hand handles it: a double one on Qt's own XEmbed icon, and where the
// area's host is GNOME Shell (its AppIndicator extension opens an item's menu
// on one click and activates on two); one click at the other D-Bus hosts,
// whose click activates the item.
TrayRestoreClick RestoreClickOf(bool embedded, const platform::TrayHostNames& host);

// The balloon's text for that click.
const char* BalloonTextFor(TrayRestoreClick click);

}  // namespace zorvi::ui
