#include "ui/MediaControls.h"
#include "ui/Mpris.h"

namespace zorvi::ui {

std::unique_ptr<QObject> StartMediaControls(MainWindow* form) {
    auto service = std::make_unique<MediaPlayerService>(form);
    // Unregistered (no session bus) it still answers nothing and costs nothing: kept, as before.
    service->Register();
    return service;
}

}  // namespace zorvi::ui
