// Helpers of the tests that drive the main window in process: the window opened as the program
// opens it, and for the real engine, the local station and the null sink. Header only: the
// engine tests that share TestSupport have no Qt.
#pragma once

#include <QtTest>
#include <algorithm>
#include <limits>
#include <memory>
#include <vector>

#include "BoxWatch.h"
#include "TestSupport.h"
#include "app/EngineSession.h"
#include "binding/Bass.h"
#include "streaming/ConnectWorker.h"
#include "streaming/PlaybackSession.h"
#include "ui/MainWindow.h"

namespace zorvi::test {

inline constexpr int kLong = 30000;  // bound of every wait on the network or the engine
inline const QString kConnecting = QStringLiteral(u"Łączenie...");
inline const QString kStationName = QStringLiteral("Zorvi 96,8 FM");
inline const QString kBitrate = QStringLiteral(u"Przepływność:128 kbps");
inline const QString kFirstTitle = QStringLiteral("Zorvi Band - Pierwsza piosenka");

// The session's stream plays.
inline bool Playing(const zorvi::streaming::PlaybackSession* session) { return session->playing(); }

// The next Play of a window connects to `station`.
inline void UseStation(const LocalStation& station) {
    qputenv("ZORVI_STATION_HOST", QByteArray::fromStdString(station.hostPort()));
}

// The engine opened on the window, as the program needs it before it shows the window.
inline constexpr auto kReady = zorvi::app::EngineSession::OpenResult::Ready;

// A main window as the program opens it: its engine session first, then the window, opened on
// the engine and shown. The window goes before the session, as in the program.
class OpenedWindow {
public:
    enum class Shown { Yes, No };

    explicit OpenedWindow(zorvi::platform::SingleInstance* guard = nullptr)
        : form_(std::make_unique<MainWindow>(guard)) {}

    // Opens the engine on the window and then, when that is ready and asked for, shows it.
    zorvi::app::EngineSession::OpenResult open(Shown shown = Shown::Yes) {
        const auto result = engine_.Open(form_.get());
        if (result == kReady && shown == Shown::Yes) form_->show();
        return result;
    }

    MainWindow& form() { return *form_; }

    // Ends the window while the engine's session stays.
    void closeWindow() { form_.reset(); }

private:
    zorvi::app::EngineSession engine_;
    std::unique_ptr<MainWindow> form_;
};

// Records the sink for `ms` while the window keeps running.
inline std::vector<int16_t> Record(int ms) {
    SinkRecorder recorder;
    QTest::qWait(ms);
    return recorder.stop();
}

// Amplitude of the left channel's 440 Hz tone over a second at the sink, once a change has had
// time to reach it. Not a number when the recording came out shorter, so that no check passes.
inline double LeftTone() {
    QTest::qWait(700);
    const std::vector<int16_t> samples = Record(1500);
    const size_t frames = samples.size() / 2;
    if (frames < 44100) return std::numeric_limits<double>::quiet_NaN();
    return ToneAmplitude(samples, 0, 440.0, 44100, frames - 44100, 44100);
}

inline double Peak(const std::vector<int16_t>& samples, size_t firstFrame = 0,
                   size_t frameCount = SIZE_MAX) {
    return std::max(PeakAmplitude(samples, 0, firstFrame, frameCount),
                    PeakAmplitude(samples, 1, firstFrame, frameCount));
}

// Runs `Test` as the program runs its window: the engine bound before anything else, the
// connection worker shut down and the engine unloaded once the application is gone.
template <typename Test>
int RunWindowTest(int argc, char** argv) {
    // A sink of its own, so that what it records is its own sound.
    if (std::getenv("PULSE_SERVER") && !UsePrivateSink()) return 1;
    Bass::Load();
    int result;
    {
        QApplication app(argc, argv);
        Test test;
        result = QTest::qExec(&test, argc, argv);
    }
    zorvi::streaming::ShutdownConnectWorker();
    Bass::Unload();
    return result;
}

}  // namespace zorvi::test
