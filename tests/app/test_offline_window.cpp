// A start without a network: run in a namespace with only loopback. The name
// label says so, and the engine is opened all the same.
#include <QtTest>

#include "app/EngineSession.h"
#include "engine/Bass.h"
#include "platform/Connectivity.h"
#include "streaming/PlaybackState.h"
#include "ui/RadioZorviForm.h"

class OfflineWindow : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        log_ = QDir(dir_.path()).filePath("engine.log");
        qputenv("ZORVI_FAKE_LOG", log_.toLocal8Bit());
        qputenv("XDG_RUNTIME_DIR", dir_.path().toLocal8Bit());
        // A station on this machine would count as reachable.
        qputenv("ZORVI_STATION_HOST", "192.0.2.1");
        QVERIFY2(Bass::Load(), Bass::LoadError());
    }

    void labelAndEngine() {
        QVERIFY2(!zorvi::platform::InternetConnected(), "expected a namespace without a network");
        {
            zorvi::app::EngineSession engine;
            TRadioZorviForm form(nullptr);
            QCOMPARE(engine.Open(&form), zorvi::app::EngineSession::OpenResult::Ready);
            QCOMPARE(form.LabelNazwaRadia->text(), QStringLiteral("Brak połączenia z internetem!"));
            QVERIFY(form.LabelTytulUtworu->text().isEmpty());
            QVERIFY(form.LabelPrzeplywnosc->text().isEmpty());
            QVERIFY(zorvi::StatusWindow.load() != 0);
        }
        QFile file(log_);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QStringList calls = QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
        QCOMPARE(calls, (QStringList{"BASS_GetVersion", "BASS_Init -1 44100 0 window null",
                                     "BASS_SetConfig 21 1", "BASS_SetConfig 15 0", "BASS_Free"}));
        QCOMPARE(zorvi::StatusWindow.load(), zorvi::platform::HWND{0});
    }

private:
    QTemporaryDir dir_;
    QString log_;
};

QTEST_MAIN(OfflineWindow)
#include "test_offline_window.moc"
