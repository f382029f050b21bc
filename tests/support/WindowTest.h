// Helpers of the tests that drive the main window in process with the real engine, the local
// station and the null sink. Header only: the engine tests that share TestSupport have no Qt.
#pragma once

#include <QApplication>
#include <QMessageBox>
#include <QStringList>
#include <QTimer>
#include <QtTest>
#include <algorithm>
#include <vector>

#include "TestSupport.h"
#include "binding/Bass.h"
#include "streaming/ConnectWorker.h"
#include "streaming/PlaybackSession.h"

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

// A message box as it was seen.
struct BoxSeen {
    QString title, text;
};

// Closes every visible message box and tells what they said.
inline QList<BoxSeen> CloseBoxes() {
    QList<BoxSeen> seen;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(widget);
        if (!box || !box->isVisible()) continue;
        seen.append({box->windowTitle(), box->text()});
        box->done(QMessageBox::Ok);
    }
    return seen;
}

// Notes every box the window opens and answers it, also inside nested loops, so that a failing
// stream shows why.
class BoxWatch {
public:
    BoxWatch() {
        timer_.setInterval(20);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            for (const BoxSeen& box : CloseBoxes()) {
                seen << box.text;
                titles << box.title;
            }
        });
        timer_.start();
    }
    QString text() const { return seen.join(" | "); }

    QStringList seen;    // the boxes' texts, in order
    QStringList titles;  // their titles

private:
    QTimer timer_;
};

// Records the sink for `ms` while the window keeps running.
inline std::vector<int16_t> Record(int ms) {
    SinkRecorder recorder;
    QTest::qWait(ms);
    return recorder.stop();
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
