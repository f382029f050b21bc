#pragma once

namespace zorvi::theme {

// The application's two looks.
enum class Look { Light, Dark };

inline Look LookFor(bool prefersDark) { return prefersDark ? Look::Dark : Look::Light; }

// The desktop's colour scheme: Linux, asked of the portal (a call bounded to half a second);
// Windows, the registry's AppsUseLightTheme. Dark only when the desktop prefers dark; any
// failure means light. Main thread only.
Look SystemLook();

// Activates the look's style, silently: a style that cannot be activated changes nothing and
// shows nothing. Main thread only.
void ApplyLook(Look look);

}  // namespace zorvi::theme
