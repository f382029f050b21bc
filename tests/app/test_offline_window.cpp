// Without a network (run in a network namespace with only loopback): the name
// label says so at the start and the engine is opened all the same; Play says
// so and starts nothing; the worker's reports change nothing, not even an
// error's box.
#include <QApplication>
#include <QtTest>
#include <memory>
#include <thread>

#include "WindowTest.h"
#include "binding/Bass.h"
#include "platform/Connectivity.h"
#include "streaming/ConnectWorker.h"
#include "streaming/PlaybackSession.h"
#include "ui/MainWindow.h"

class OfflineWindow : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QVERIFY2(!zorvi::platform::InternetConnected(), "expected a namespace without a network");
        log_ = QDir(dir_.path()).filePath("engine.log");
        qputenv("ZORVI_FAKE_LOG", log_.toLocal8Bit());
        qputenv("XDG_RUNTIME_DIR", dir_.path().toLocal8Bit());
        // A station on this machine would be reachable all the same. This
        // address is never reached: the namespace has no way out.
        qputenv("ZORVI_STATION_HOST", "192.0.2.1");
        QVERIFY2(Bass::Load(), Bass::LoadError());
    }

    // First: it reads the engine's whole call log.
    void labelAndEngine() {
        {
            zorvi::test::OpenedWindow window;
            QCOMPARE(window.open(zorvi::test::OpenedWindow::Shown::No), zorvi::test::kReady);
            MainWindow& form = window.form();
            QCOMPARE(form.ui.stationLabel->text(), QStringLiteral("Brak połączenia z internetem!"));
            QVERIFY(form.ui.titleLabel->text().isEmpty());
            QVERIFY(form.ui.bitrateLabel->text().isEmpty());
        }
        QFile file(log_);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QStringList calls = QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
        QCOMPARE(calls, (QStringList{"BASS_GetVersion", "BASS_Init -1 44100 0 window null",
                                     "BASS_SetConfig 21 1", "BASS_SetConfig 15 0",
                                     "BASS_SetConfig 68098 1", "BASS_Free"}));
    }

    void playSaysThereIsNoConnection() {
        zorvi::test::OpenedWindow window;
        QCOMPARE(window.open(zorvi::test::OpenedWindow::Shown::No), zorvi::test::kReady);
        MainWindow& form = window.form();
        form.volumeTimer->stop();
        const auto started = zorvi::streaming::WorkersStarted();
        form.play();
        QCOMPARE(form.ui.stationLabel->text(), QStringLiteral(u"Brak połączenia z internetem!"));
        QCOMPARE(zorvi::streaming::WorkersStarted(), started);
        QVERIFY(!form.session()->workerRunning());
        QVERIFY(!form.volumeTimer->isActive());
    }

    void reportsAreDropped() {
        // Declared first so that it is joined last, after the window is gone
        // and no send can wait any more.
        std::unique_ptr<std::thread, void (*)(std::thread*)> sender(nullptr, [](std::thread* t) {
            t->join();
            delete t;
        });
        zorvi::test::OpenedWindow window;
        QCOMPARE(window.open(zorvi::test::OpenedWindow::Shown::No), zorvi::test::kReady);
        MainWindow& form = window.form();
        form.ui.stationLabel->setText("name");
        form.ui.bitrateLabel->setText("bitrate");
        form.ui.titleLabel->setText("title");
        std::atomic<bool> done{false};
        sender.reset(new std::thread([&done, &link = form.session()->link()] {
            using Kind = zorvi::streaming::StreamStatus::Kind;
            link.report({Kind::Connecting, QString(), 0});
            link.report({Kind::Error, QString(), 2});
            link.report({Kind::Title, QStringLiteral("Artist - Song"), 0});
            done = true;
        }));
        // A box would run its own loop inside the report's handling: the watch notes it and
        // closes it from within that loop.
        zorvi::test::BoxWatch boxes;
        QTRY_VERIFY_WITH_TIMEOUT(done.load(), 30000);
        QCOMPARE(boxes.seen, QStringList());
        QCOMPARE(form.ui.stationLabel->text(), QStringLiteral("name"));
        QCOMPARE(form.ui.bitrateLabel->text(), QStringLiteral("bitrate"));
        QCOMPARE(form.ui.titleLabel->text(), QStringLiteral("title"));
    }

private:
    QTemporaryDir dir_;
    QString log_;
};

QTEST_MAIN(OfflineWindow)
#include "test_offline_window.moc"
