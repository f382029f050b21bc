// The app mode of the personalisation settings, read from the registry (at start, and again on
// each colour-set broadcast: platform::SettingsChangeNotifier).
#include "platform/windows/AppMode.h"
#include "theme/AppMode.h"

namespace zorvi::theme {

Look SystemLook() { return LookFor(platform::SystemUsesDarkMode()); }

}  // namespace zorvi::theme
