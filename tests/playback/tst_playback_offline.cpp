// Without a network (run in a network namespace of its own): Play says so and
// starts nothing, and status messages change nothing, not even an error's box.
#include <QApplication>
#include <QtTest>
#include <memory>
#include <thread>

#include "app/EngineSession.h"
#include "engine/Bass.h"
#include "platform/Connectivity.h"
#include "streaming/ConnectWorker.h"
#include "streaming/PlaybackState.h"
#include "ui/RadioZorviForm.h"

class PlaybackOffline : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QVERIFY2(!zorvi::platform::InternetConnected(), "expected a namespace without a network");
        QVERIFY2(Bass::Loaded(), Bass::LoadError());
        // A station on this machine would be reachable all the same. This
        // address is never reached: the namespace has no way out.
        qputenv("ZORVI_STATION_HOST", "192.0.2.1");
    }

    void playSaysThereIsNoConnection() {
        zorvi::app::EngineSession engine;
        TRadioZorviForm form(nullptr);
        QCOMPARE(engine.Open(&form), zorvi::app::EngineSession::OpenResult::Ready);
        form.TimerGlosnosc->stop();
        const auto started = zorvi::streaming::WorkersStarted();
        form.ImagePlayClick();
        QCOMPARE(form.LabelNazwaRadia->text(), QStringLiteral(u"Brak połączenia z internetem!"));
        QCOMPARE(zorvi::streaming::WorkersStarted(), started);
        QCOMPARE(zorvi::WorkerThread.load(), std::uint64_t{0});
        QVERIFY(!form.TimerGlosnosc->isActive());
    }

    void messagesAreDropped() {
        // Declared first so that it is joined last, after the window is gone
        // and no send can wait any more.
        std::unique_ptr<std::thread, void (*)(std::thread*)> sender(nullptr, [](std::thread* t) {
            t->join();
            delete t;
        });
        zorvi::app::EngineSession engine;
        TRadioZorviForm form(nullptr);
        QCOMPARE(engine.Open(&form), zorvi::app::EngineSession::OpenResult::Ready);
        form.LabelNazwaRadia->setText("name");
        form.LabelPrzeplywnosc->setText("bitrate");
        form.LabelTytulUtworu->setText("title");
        static const char kTitle[] = "Artist - Song";
        std::atomic<bool> done{false};
        sender.reset(new std::thread([&done, window = zorvi::StatusWindow.load()] {
            using zorvi::platform::SendMessageW;
            SendMessageW(window, zorvi::WM_STREAM_INFO, zorvi::InfoConnecting, 0);
            SendMessageW(window, zorvi::WM_STREAM_INFO, zorvi::InfoError, 2);
            SendMessageW(window, zorvi::WM_STREAM_INFO, zorvi::InfoTitle,
                         reinterpret_cast<zorvi::platform::LPARAM>(kTitle));
            done = true;
        }));
        // A box would run its own loop inside the window procedure: note it
        // and close it from within that loop.
        bool boxShown = false;
        QTimer closer;
        closer.setInterval(20);
        connect(&closer, &QTimer::timeout, [&] {
            if (QWidget* box = QApplication::activeModalWidget()) {
                boxShown = true;
                box->close();
            }
        });
        closer.start();
        QTRY_VERIFY_WITH_TIMEOUT(done.load(), 30000);
        QVERIFY(!boxShown);
        QCOMPARE(form.LabelNazwaRadia->text(), QStringLiteral("name"));
        QCOMPARE(form.LabelPrzeplywnosc->text(), QStringLiteral("bitrate"));
        QCOMPARE(form.LabelTytulUtworu->text(), QStringLiteral("title"));
    }
};

int main(int argc, char** argv) {
    Bass::Load();
    int result;
    {
        QApplication app(argc, argv);
        PlaybackOffline test;
        result = QTest::qExec(&test, argc, argv);
    }
    Bass::Unload();
    return result;
}

#include "tst_playback_offline.moc"
