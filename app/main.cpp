// The program entry: binds the engine, brings up the application and the
// window, runs the loop, and takes everything down in reverse.
#include <QApplication>
#include <QMessageBox>
#include <QScreen>
#include <QThreadPool>
#include <cstdlib>
#include <memory>
#include <optional>

#include "app/EngineSession.h"
#include "binding/Bass.h"
#include "platform/DesktopEntry.h"
#include "platform/DisplayPlatform.h"
#include "platform/ProcessSetup.h"
#include "platform/SingleInstance.h"
#include "streaming/StationProfile.h"
#include "theme/Styles.h"
#include "ui/AppIcon.h"
#include "ui/MainWindow.h"
#include "ui/MediaControls.h"
#include "ui/MessageBox.h"
#include "ui/WindowLayout.h"

namespace {

void ReportMissingEngine() {
    QMessageBox box(QMessageBox::Critical, QString::fromUtf8(zorvi::station::kFullName),
                    QStringLiteral("Nie można załadować biblioteki dźwięku %1.\n%2")
                        .arg(QString::fromLatin1(Bass::kLibraryFile),
                             QString::fromLocal8Bit(Bass::LoadError())),
                    QMessageBox::Ok);
    zorvi::ui::ShowBox(box);
}

// False when the start must halt; the box has then been answered.
bool OpenEngine(zorvi::app::EngineSession& engine, MainWindow& form) {
    switch (engine.Open(&form)) {
        case zorvi::app::EngineSession::OpenResult::Ready:
            return true;
        case zorvi::app::EngineSession::OpenResult::WrongVersion: {
            QMessageBox box(QMessageBox::Critical, QString(),
                            QStringLiteral("Załadowano niepoprawną wersję pliku BASS.dll"),
                            QMessageBox::Ok);
            zorvi::ui::ShowBox(box);
            return false;
        }
        case zorvi::app::EngineSession::OpenResult::DeviceFailed:
            form.showEngineError(QStringLiteral("Nie można zainicjować urządzenia!"));
            return false;
    }
    return false;
}

}  // namespace

int main(int argc, char* argv[]) {
    // While this is the only thread.
    zorvi::platform::PrepareProcess();
    Bass::SkipUnusedTlsInit();
    // Before the application object, which loads the platform plugin.
    const QByteArray platform =
        zorvi::platform::DisplayPlatformFor(zorvi::platform::SessionFactsFromEnvironment());
    if (!platform.isEmpty()) qputenv("QT_QPA_PLATFORM", platform);
    // Destroyed last, after the window and the application object.
    std::optional<zorvi::app::EngineSession> engine;

    QApplication app(argc, argv);
    // Nothing of ours uses Qt's global pool; Qt's raster engine blends some repaints of the
    // window on it, and its threads would then stay idle for 30 s after each (while the window
    // is shown and titles change, for good). They end soon after their last job instead.
    QThreadPool::globalInstance()->setExpiryTimeout(2000);
    // The pictures decode on two threads while the engine loads and the start goes on, at the
    // primary screen's pixel ratio; a window shown on a screen of another ratio decodes its own.
    // Made after the application object (Qt's plugin loaders are not to be used before it).
    std::optional<zorvi::ui::ArtworkPreload> artwork;
    const QScreen* screen = QGuiApplication::primaryScreen();
    artwork.emplace(zorvi::ui::WindowArtwork(), screen ? screen->devicePixelRatio() : 1.0);
    engine.emplace();
    QApplication::setApplicationName(QStringLiteral("radiozorvi"));
    if (!engine->Loaded()) {
        ReportMissingEngine();
        return 1;
    }

    auto oneInstance = std::make_unique<zorvi::platform::SingleInstance>(
        QString::fromLocal8Bit(argc > 0 ? argv[0] : "radiozorvi"));
    zorvi::theme::TrySetStyle(zorvi::theme::StyleName(zorvi::theme::Look::Light), true);
    // The title goes in as the application's name: a display name would be
    // appended to every window caption by the X11 platform plugin.
    QApplication::setApplicationName(QString::fromUtf8(zorvi::station::kFullName));
    QGuiApplication::setDesktopFileName(
        zorvi::platform::DesktopFileName(QString::fromLatin1(zorvi::station::kApplicationId),
                                         QString::fromUtf8(zorvi::station::kFullName)));
    QApplication::setWindowIcon(zorvi::ui::ApplicationIcon());

    int exitCode = 0;
    {
        MainWindow form(oneInstance.get());
        // What the window did not take is not kept.
        artwork.reset();
        // A refused engine halts with exit code 0 before the loop runs.
        if (OpenEngine(*engine, form)) {
            const std::unique_ptr<QObject> mediaControls = zorvi::ui::StartMediaControls(&form);
            form.show();
            exitCode = QApplication::exec();
        }
    }
    return exitCode;
}
