// The window's artwork at the pixel ratio of its screen, on Qt's offscreen
// platform with two screens of ratios 1 and 2 side by side: decoded from the
// sources at device resolution, and decoded again when the window moves.
#include <QFile>
#include <QImageReader>
#include <QScreen>
#include <QTemporaryFile>
#include <QWindow>
#include <QtTest>
#include <memory>

#include "WindowTest.h"
#include "app/EngineSession.h"
#include "binding/Bass.h"
#include "streaming/PlaybackSession.h"
#include "ui/ArtworkPreload.h"
#include "ui/MainWindow.h"
#include "ui/WindowLayout.h"

namespace {

// The picture as the source decodes at `size` device pixels.
QImage Decoded(const QString& path, QSize size) {
    QImageReader reader(path);
    reader.setScaledSize(size);
    return reader.read().convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// Largest per-channel difference between two images of one size.
int MaxDifference(const QImage& a, const QImage& b) {
    int worst = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            worst = std::max({worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                              std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
        }
    return worst;
}

}  // namespace

class ArtworkRatio : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QVERIFY(QGuiApplication::screens().size() == 2);
        QCOMPARE(QGuiApplication::screens().at(0)->devicePixelRatio(), 1.0);
        QCOMPARE(QGuiApplication::screens().at(1)->devicePixelRatio(), 2.0);
        qputenv("XDG_RUNTIME_DIR", runtime_.path().toLocal8Bit());
        QVERIFY2(Bass::Load(), Bass::LoadError());  // the stand-in engine
    }

    void followsTheScreen() {
        zorvi::test::OpenedWindow window;
        QCOMPARE(window.open(), zorvi::test::kReady);
        MainWindow& form = window.form();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        struct Art {
            PictureButton* image;
            const char* source;
            QSize logical;
        };
        const Art art[] = {
            {form.ui.background, ":/artwork/background.jpg", {600, 338}},
            {form.ui.logo, ":/artwork/logo.png", {200, 96}},
            {form.ui.playButton, ":/artwork/play.png", {15, 15}},
            {form.ui.visualizerButton, ":/artwork/visualizer.png", {15, 15}},
            {form.ui.unmuteButton, ":/artwork/mute.png", {15, 15}},  // hidden, redone all the same
        };
        for (int ratio : {1, 2, 1}) {
            QScreen* screen = QGuiApplication::screens().at(ratio - 1);
            form.windowHandle()->setScreen(screen);
            form.move(screen->geometry().topLeft() + QPoint(10, 10));
            QTRY_COMPARE(form.devicePixelRatio(), ratio);
            for (const Art& a : art) {
                QTRY_COMPARE(a.image->renderedRatio(), qreal(ratio));
                const QPixmap shown = a.image->pixmap();
                QCOMPARE(shown.devicePixelRatio(), qreal(ratio));
                QCOMPARE(shown.deviceIndependentSize().toSize(), a.logical);
                QCOMPARE(shown.size(), a.logical * ratio);
                // Decoded from the source at that size, not a 1x picture enlarged.
                const QImage image =
                    shown.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
                const QImage expected = Decoded(a.source, a.logical * ratio);
                QVERIFY2(MaxDifference(image, expected) <= 1, a.source);
                if (ratio == 2) {
                    const QImage enlarged =
                        Decoded(a.source, a.logical)
                            .scaled(a.logical * 2, Qt::IgnoreAspectRatio, Qt::FastTransformation);
                    // Even the smooth background differs visibly (up to 30 levels here).
                    const int fromEnlarged = MaxDifference(image, enlarged);
                    qInfo("%s at 2x: up to %d levels from the 1x picture enlarged", a.source,
                          fromEnlarged);
                    QVERIFY2(fromEnlarged > 16, a.source);
                }
            }
        }
    }

    // The resources' ready-scaled pictures are their sources as the window would decode them,
    // and are what it reads at their size; any other size still comes from the source.
    void renditions() {
        int checked = 0;
        for (const zorvi::ui::ArtworkPreload::Picture& picture : zorvi::ui::WindowArtwork()) {
            QImageReader probe(picture.path);
            if (probe.format() != "png") continue;
            const QSize size =
                zorvi::ui::ArtworkPixelSize(probe.size(), picture.box, picture.proportional, 1.0);
            const QString rendition = zorvi::ui::ArtworkRenditionPath(picture.path, size);
            QVERIFY2(QFile::exists(rendition), qPrintable(rendition));
            const QImage kept(rendition);
            QCOMPARE(kept.size(), size);
            // A source redrawn without its rendition made again fails here.
            QVERIFY2(MaxDifference(kept.convertToFormat(QImage::Format_ARGB32_Premultiplied),
                                   Decoded(picture.path, size)) <= 1,
                     qPrintable(rendition));
            QImageReader reader(picture.path);
            QCOMPARE(zorvi::ui::DecodeArtwork(reader, size), kept);
            QImageReader twice(picture.path);
            QCOMPARE(zorvi::ui::DecodeArtwork(twice, size * 2)
                         .convertToFormat(QImage::Format_ARGB32_Premultiplied),
                     Decoded(picture.path, size * 2));
            ++checked;
        }
        QCOMPARE(checked, 8);  // the seven icons and the logo
    }

    void pixelSizes_data() {
        QTest::addColumn<QSize>("full");
        QTest::addColumn<QSize>("box");
        QTest::addColumn<bool>("proportional");
        QTest::addColumn<qreal>("ratio");
        QTest::addColumn<QSize>("expected");
        QTest::newRow("icon") << QSize(512, 512) << QSize(15, 15) << false << 1.0 << QSize(15, 15);
        QTest::newRow("icon 2x") << QSize(512, 512) << QSize(15, 15) << false << 2.0
                                 << QSize(30, 30);
        QTest::newRow("stretched")
            << QSize(1920, 1080) << QSize(600, 338) << false << 1.0 << QSize(600, 338);
        // 414 * 200 / 858 = 96.5: rounded down, never past the box.
        QTest::newRow("logo") << QSize(858, 414) << QSize(200, 97) << true << 1.0 << QSize(200, 96);
        QTest::newRow("logo 2x") << QSize(858, 414) << QSize(200, 97) << true << 2.0
                                 << QSize(400, 192);
        QTest::newRow("tall, by height")
            << QSize(100, 400) << QSize(200, 97) << true << 1.0 << QSize(24, 97);
        QTest::newRow("unreadable") << QSize() << QSize(15, 15) << false << 1.0 << QSize();
        QTest::newRow("too thin") << QSize(1000, 1) << QSize(15, 15) << true << 1.0 << QSize();
    }

    void pixelSizes() {
        QFETCH(QSize, full);
        QFETCH(QSize, box);
        QFETCH(bool, proportional);
        QFETCH(qreal, ratio);
        QFETCH(QSize, expected);
        QCOMPARE(zorvi::ui::ArtworkPixelSize(full, box, proportional, ratio), expected);
    }

    // Pictures decoded ahead of the window are the ones it shows, taken once; at another pixel
    // ratio the window decodes its own and leaves them.
    void preloadedPictures() {
        zorvi::app::EngineSession engine;
        for (qreal preloadRatio : {1.0, 2.0}) {
            zorvi::ui::ArtworkPreload preload(zorvi::ui::WindowArtwork(), preloadRatio);
            MainWindow form(nullptr);  // on the first screen: a pixel ratio of 1
            const struct {
                PictureButton* image;
                const char* source;
                QSize logical;
            } art[] = {
                {form.ui.background, ":/artwork/background.jpg", {600, 338}},
                {form.ui.logo, ":/artwork/logo.png", {200, 96}},
                {form.ui.playButton, ":/artwork/play.png", {15, 15}},
                {form.ui.unmuteButton, ":/artwork/mute.png", {15, 15}},
            };
            for (const auto& a : art) {
                const QPixmap shown = a.image->pixmap();
                QCOMPARE(shown.size(), a.logical);
                const QImage image =
                    shown.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
                QVERIFY2(MaxDifference(image, Decoded(a.source, a.logical)) <= 1, a.source);
                // Taken by the window, or left at the size it was preloaded for.
                QVERIFY2(!zorvi::ui::ArtworkPreload::Take(a.source, a.logical), a.source);
                const auto left =
                    zorvi::ui::ArtworkPreload::Take(a.source, (QSizeF(a.logical) * 2).toSize());
                QCOMPARE(left.has_value(), preloadRatio == 2.0);
                if (left) {
                    const QImage expected = Decoded(a.source, a.logical * 2);
                    QVERIFY2(
                        MaxDifference(left->convertToFormat(QImage::Format_ARGB32_Premultiplied),
                                      expected) <= 1,
                        a.source);
                }
            }
        }
        // Without a preload, nothing is found.
        QVERIFY(!zorvi::ui::ArtworkPreload::Take(":/artwork/play.png", {15, 15}));
    }

private:
    QTemporaryDir runtime_;
};

int main(int argc, char** argv) {
    // Two offscreen screens side by side; the second at twice the pixel ratio.
    QTemporaryFile config;
    if (!config.open()) return 2;
    config.write(R"({"screens": [
        {"name": "one", "x": 0, "y": 0, "width": 1024, "height": 768, "logicalDpi": 96},
        {"name": "two", "x": 1024, "y": 0, "width": 2048, "height": 1536, "logicalDpi": 96}]})");
    config.flush();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + config.fileName().toLocal8Bit());
    qputenv("QT_SCREEN_SCALE_FACTORS", "one=1;two=2");
    QApplication app(argc, argv);
    ArtworkRatio test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_artwork_ratio.moc"
