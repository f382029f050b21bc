#pragma once

#include <QVariant>

namespace zorvi::platform {

// The desktop portal's org.freedesktop.appearance color-scheme value, as a reply or a change
// signal carries it (wrapped in D-Bus variants once or twice): true only for 1, "prefers dark";
// 0 (no preference), 2 (prefers light) and anything unreadable are not dark.
bool PrefersDarkScheme(QVariant value);

}  // namespace zorvi::platform
