// The program entry: binds the engine, brings up the application and the
// window, runs the loop, and takes everything down in reverse.
#include <QApplication>
#include <QMessageBox>
#include <chrono>
#include <cstdlib>
#include <memory>

#include "engine/Bass.h"
#include "platform/TLMDOneInstance.h"
#include "streaming/ConnectWorker.h"
#include "streaming/PlaybackState.h"
#include "streaming/StationProfile.h"
#include "theme/StyleManager.h"
#include "ui/AppIcon.h"
#include "ui/Mpris.h"
#include "ui/RadioZorviForm.h"

namespace {

void ReportMissingEngine() {
    const QString text = QStringLiteral("Nie można załadować biblioteki dźwięku %1.\n%2")
                             .arg(QString::fromLatin1(Bass::kLibraryFile),
                                  QString::fromLocal8Bit(Bass::LoadError()));
    QMessageBox box(QMessageBox::Critical, QString::fromUtf8(zorvi::station::kFullName), text,
                    QMessageBox::Ok);
    if (std::getenv("ZORVI_DEBUG_MESSAGES")) {
        fprintf(stderr, "message box: [%s] %s\n", qPrintable(box.windowTitle()),
                qPrintable(QString(text).replace('\n', "\\n")));
        fflush(stderr);
    }
    box.exec();
}

// A worker still connecting is given a bounded time to end; while it runs,
// or while the engine reports threads of its own (a callback still blocked),
// the engine stays loaded, since unloading would pull code from under them.
void UnloadEngine() {
    zorvi::streaming::ShutdownConnectWorker(std::chrono::milliseconds(3000));
    if (zorvi::WorkerThread.load() == 0) Bass::Unload();
}

}  // namespace

int main(int argc, char* argv[]) {
    const bool engineLoaded = Bass::Load();

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("radiozorvi"));
    if (!engineLoaded) {
        ReportMissingEngine();
        Bass::Unload();
        return 1;
    }

    auto oneInstance = std::make_unique<TLMDOneInstance>(
        QString::fromLocal8Bit(argc > 0 ? argv[0] : "radiozorvi"));
    TStyleManager::TrySetStyle(QStringLiteral("Windows10"), true);
    // The title goes in as the application's name: a display name would be
    // appended to every window caption by the X11 platform plugin.
    QApplication::setApplicationName(QString::fromUtf8(zorvi::station::kFullName));
    QGuiApplication::setDesktopFileName(QStringLiteral("pl.zorvi.RadioZorvi"));
    QApplication::setWindowIcon(zorvi::ui::ApplicationIcon());

    int exitCode = 0;
    {
        TRadioZorviForm form(oneInstance.get());
        if (form.Halted()) {
            exitCode = form.HaltCode();
        } else {
            zorvi::ui::MediaPlayerService mediaPlayer(&form);
            mediaPlayer.Register();
            form.show();
            exitCode = QApplication::exec();
        }
    }
    UnloadEngine();
    return exitCode;
}
