// Windows' media controls are the System Media Transport Controls, a WinRT interface reached
// for a desktop window through ISystemMediaTransportControlsInterop. MinGW-w64 10 (the kit's
// compiler) declares neither that interface nor the interop one, and the kit has no WinRT
// projection, so the program has none: the window's own keys, pictures and the icon's menu
// control it.
#include "ui/MediaControls.h"

namespace zorvi::ui {

std::unique_ptr<QObject> StartMediaControls(MainWindow*) { return nullptr; }

}  // namespace zorvi::ui
