/*
 * Checks the geometry, the painted pixels and the partial repaints of NeedleMeter. A test builds a
 * Scene, sets a position or range, and either asks the meter for its geometry or grabs an image
 * and samples colours at points computed from that geometry. The repaint test instead shows the
 * window and counts paint events, using a second small widget to know when pending paints are
 * done. Colour checks are exact, so the background is a colour that neither the ticks, the needle
 * nor the text use.
 */
#include <QPainter>
#include <QtTest>
#include <cmath>

#include "PaintProbes.h"
#include "ui/widgets/NeedleMeter.h"

namespace {

// Magenta differs from the scale, needle and font colours below, so a pixel of this colour was
// left unpainted by the meter.
const QColor kBackground(255, 0, 255);
const QColor kGreen(0, 128, 0), kYellow(255, 255, 0), kRed(255, 0, 0);
const QColor kSilver(192, 192, 192);
const QColor kFontColour(240, 240, 240);

}  // namespace

class TestNeedleMeter : public QObject {
    Q_OBJECT

private:
    struct Scene {
        // The meter and the marker are children of this widget, which deletes them; the raw
        // pointers below own nothing.
        QWidget parent;
        NeedleMeter* meter;
        Marker* marker;
        Scene() {
            parent.resize(300, 150);
            QPalette pal = parent.palette();
            pal.setColor(QPalette::Window, kBackground);
            pal.setColor(QPalette::WindowText, kFontColour);
            parent.setPalette(pal);
            // Without this the parent would not paint kBackground, and the tests for transparent
            // areas would have nothing to compare with.
            parent.setAutoFillBackground(true);
            QFont font(QStringLiteral("DejaVu Sans"));
            font.setPixelSize(14);
            parent.setFont(font);
            meter = new NeedleMeter(&parent);
            meter->setGeometry(0, 0, 240, 105);
            meter->setCaption(QStringLiteral("Lewy"));
            marker = new Marker(&parent);
            // Placed clear of the meter's 240 x 105 area, so that updating the marker does not
            // make the meter repaint.
            marker->setGeometry(280, 140, 5, 5);
        }
        // Grabs through the parent rather than the meter, so the parent's background appears
        // wherever the meter paints nothing.
        QImage image() { return parent.grab(QRect(0, 0, 240, 105)).toImage(); }
        // Point at `radius` along tick `index` (0-based), from the widget's own geometry.
        QPointF tickPoint(int index, double radius) const {
            // The scale spans what is left of a half circle after angle() is taken off both ends.
            // With 40 degrees that is 100, so 61 ticks lie 100 / 60 = 1.67 degrees apart: index 0
            // at 140 degrees, index 30 at 90, index 60 at 40.
            const double arc = 180.0 - 2 * meter->angle();
            const double degrees = 180.0 - meter->angle() - index * arc / (meter->ticks() - 1);
            const double a = degrees * M_PI / 180.0;
            const QPointF c = meter->arcCentre();
            // The sine is subtracted because widget y grows downwards.
            return {c.x() + radius * std::cos(a), c.y() - radius * std::sin(a)};
        }
    };

    // Colours found in the 3 x 3 pixels around a point.
    static QList<QColor> around(const QImage& image, QPointF p) {
        // The neighbourhood absorbs the rounding between an exact point and the pixel a line
        // without smoothing lands on. Pixels outside the image are skipped, so a point far outside
        // gives an empty list.
        QList<QColor> colours;
        const QPoint centre = p.toPoint();
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                const QPoint q = centre + QPoint(dx, dy);
                if (image.rect().contains(q)) colours << image.pixelColor(q);
            }
        return colours;
    }

    // Waits until the repaints requested so far have happened. Qt gathers the pending updates of a
    // window into one pass, so once the marker has painted again, an earlier update of the meter
    // has been handled too. This also lets a test prove that no repaint came, without a fixed
    // delay.
    static void flush(Scene& scene) {
        const int before = scene.marker->paints;
        scene.marker->update();
        QTRY_VERIFY_WITH_TIMEOUT(scene.marker->paints > before, 10000);
    }

private slots:
    void geometryFollowsSettings() {
        Scene scene;
        // The centre lies 20 pixels below the bottom edge of the 105 pixel high meter, so just the
        // upper part of the needle is visible.
        QCOMPARE(scene.meter->arcCentre(), QPointF(120, 125));
        QCOMPARE(scene.meter->radius(), 95.0);
        QCOMPARE(scene.meter->ticks(), 61);
        // Needle at mid-scale stands straight up; the ends are 50 degrees off vertical.
        const QPointF mid = scene.meter->needleTip(50);
        QVERIFY(std::abs(mid.x() - 120) < 1e-9 && std::abs(mid.y() - 30) < 1e-9);
        // The right end is at 40 degrees, which puts the tip near (192.8, 63.9).
        const QPointF right = scene.meter->needleTip(100);
        QVERIFY(std::abs(right.x() - (120 + 95 * std::cos(40 * M_PI / 180))) < 1e-9);
        QVERIFY(std::abs(right.y() - (125 - 95 * std::sin(40 * M_PI / 180))) < 1e-9);
    }

    void tickZones_data() {
        QTest::addColumn<int>("tick");  // 1-based, as counted along the scale
        QTest::addColumn<QColor>("colour");
        // The rows sit on both sides of each colour change: ticks 1 to 36 are green, the next 15
        // yellow and the last 10 red.
        QTest::newRow("tick 1") << 1 << kGreen;
        QTest::newRow("tick 36, last green") << 36 << kGreen;
        QTest::newRow("tick 37, first yellow") << 37 << kYellow;
        QTest::newRow("tick 51, last yellow") << 51 << kYellow;
        QTest::newRow("tick 52, first red") << 52 << kRed;
        QTest::newRow("tick 61") << 61 << kRed;
    }

    void tickZones() {
        QFETCH(int, tick);
        QFETCH(QColor, colour);
        Scene scene;
        scene.meter->setPosition(50);  // the needle away from the ticks sampled
        // The table counts ticks from 1, while tickColor() and tickPoint() count from 0.
        QCOMPARE(scene.meter->tickColor(tick - 1), colour);
        const QImage image = scene.image();
        const QList<QColor> others = QList<QColor>{kGreen, kYellow, kRed};
        // Sample along the tick's inner and outer part (every tick is at least 5 px).
        for (double inset : {1.0, 3.0}) {
            // At this radius neighbouring ticks are about 2.7 pixels apart, so the one pixel
            // margin of around() does not reach the next tick. That is what lets ticks 36 and 37
            // be checked for the absence of each other's colour.
            const QList<QColor> found =
                around(image, scene.tickPoint(tick - 1, scene.meter->radius() - inset));
            QVERIFY2(found.contains(colour), qPrintable(QStringLiteral("tick %1").arg(tick)));
            for (const QColor& other : others)
                if (other != colour) QVERIFY(!found.contains(other));
        }
    }

    void longTicksEveryFifth() {
        Scene scene;
        // A needle at 50 lies over index 30, which neither list samples.
        scene.meter->setPosition(50);
        const QImage image = scene.image();
        const double r = scene.meter->radius();
        // 7 px in: inside a long (8 px) tick, beyond a short (5 px) one.
        for (int index : {0, 5, 10, 25, 35, 55, 60})
            QVERIFY(around(image, scene.tickPoint(index, r - 6.5))
                        .contains(scene.meter->tickColor(index)));
        // Index 4 stands beside the long tick 5 of the same colour, about 2.6 pixels away here, so
        // a wider sample would find that tick by mistake.
        for (int index : {1, 4, 12, 33, 58}) {
            const QList<QColor> found = around(image, scene.tickPoint(index, r - 6.5));
            QVERIFY2(!found.contains(scene.meter->tickColor(index)),
                     qPrintable(QString::number(index)));
        }
    }

    void backgroundShowsThrough() {
        Scene scene;
        // The position is left alone: a needle at 50 would run through (120, 60), one of the
        // points sampled.
        const QImage image = scene.image();
        const double r = scene.meter->radius();
        // Between two ticks, inside the arc, and in the corners.
        const QPointF c = scene.meter->arcCentre();
        // Index 10.5 is halfway between two ticks: 140 - 17.5 = 122.5 degrees, which gives the
        // pixel (70, 47).
        const double half = (180.0 - 40 - 10.5 * 100.0 / 60) * M_PI / 180;
        const QPoint between(qRound(c.x() + (r - 2) * std::cos(half)),
                             qRound(c.y() - (r - 2) * std::sin(half)));
        for (QPoint p : {between, QPoint(2, 2), QPoint(237, 2), QPoint(120, 60), QPoint(3, 100)})
            QCOMPARE(image.pixelColor(p), kBackground);
    }

    void numbersAndCaptionInFontColour() {
        Scene scene;
        const QImage image = scene.image();
        // One pixel of the exact colour is enough, since smoothed glyph edges blend with the
        // background and do not match.
        auto hasFontColour = [&](QRect area) {
            for (int y = area.top(); y <= area.bottom(); ++y)
                for (int x = area.left(); x <= area.right(); ++x)
                    if (image.pixelColor(x, y) == kFontColour) return true;
            return false;
        };
        // "50" centred over the top of the ring (radius + 10 vertically), the caption
        // ending 10 px above the bottom edge, nothing in the font colour below that.
        QVERIFY(hasFontColour(QRect(110, 12, 20, 16)));
        // Rows 80 to 94, just above the caption's lower limit at 105 - 10 = 95.
        QVERIFY(hasFontColour(QRect(100, 80, 40, 15)));
        QVERIFY(!hasFontColour(QRect(0, 96, 240, 9)));
        // "0" and "100" near the ends of the widened ring.
        QVERIFY(hasFontColour(QRect(28, 50, 16, 16)));
        // This box is wider than the one for "0" because "100" has three digits.
        QVERIFY(hasFontColour(QRect(190, 50, 28, 16)));
    }

    void needleDrawnAtPosition_data() {
        QTest::addColumn<int>("position");
        QTest::addColumn<int>("drawnAs");
        QTest::newRow("0") << 0 << 0;
        QTest::newRow("25") << 25 << 25;
        QTest::newRow("50") << 50 << 50;
        QTest::newRow("84") << 84 << 84;
        QTest::newRow("100") << 100 << 100;
        // The two clamped rows must store and draw the end of the scale, not the value passed in.
        QTest::newRow("150 clamped") << 150 << 100;
        QTest::newRow("-20 clamped") << -20 << 0;
    }

    void needleDrawnAtPosition() {
        QFETCH(int, position);
        QFETCH(int, drawnAs);
        Scene scene;
        scene.meter->setPosition(position);
        QCOMPARE(scene.meter->position(), drawnAs);
        const QImage image = scene.image();
        const QPointF c = scene.meter->arcCentre();
        const QPointF tip = scene.meter->needleTip(drawnAs);
        // Along the visible part of the needle, every sample lies on a silver pixel.
        for (double t : {0.99, 0.9, 0.8, 0.7}) {
            const QPointF p = c + (tip - c) * t;
            // Skips samples in or below the last row. The lowest sample here, t = 0.7 at either
            // end of the scale, is at y of about 82.
            if (p.y() >= image.height() - 1) continue;
            QVERIFY2(around(image, p).contains(kSilver), qPrintable(QStringLiteral("t=%1").arg(t)));
        }
        // Nothing silver beyond the tip: the needle ends at the scale.
        const QPointF beyond = c + (tip - c) * 1.06;
        // A factor of 1.06 on a radius of 95 is 5.7 pixels past the tip, beyond the reach of the 3
        // x 3 sample.
        QVERIFY(!around(image, beyond).contains(kSilver));
        if (position != drawnAs) {
            // A clamped position must give the same picture, pixel for pixel, as setting the end
            // value directly.
            Scene exact;
            exact.meter->setPosition(drawnAs);
            QCOMPARE(image, exact.image());
        }
    }

    void needleIsOnePixelWithoutSmoothing() {
        Scene scene;
        scene.meter->setPosition(50);
        const QImage image = scene.image();
        // A vertical needle: exactly one column of silver, no blended neighbours.
        for (int y = 40; y < 70; ++y) {
            // Rows 40 to 69 lie between the long tick at the top, which ends near row 38, and the
            // caption from about row 80, so nothing else crosses these columns.
            QCOMPARE(image.pixelColor(120, y), kSilver);
            QCOMPARE(image.pixelColor(119, y), kBackground);
            QCOMPARE(image.pixelColor(121, y), kBackground);
        }
    }

    void repaintsOnlyWhatChanged() {
        Scene scene;
        scene.parent.show();
        QVERIFY(QTest::qWaitForWindowExposed(&scene.parent));
        PaintCounter counter(scene.meter);
        scene.meter->setPosition(30);
        flush(scene);
        // Drops the paints caused by showing the window and by the first move, so the count below
        // starts from a settled meter.
        counter.reset();

        // Unchanged and clamped-to-unchanged positions repaint nothing.
        scene.meter->setPosition(30);
        flush(scene);
        QCOMPARE(counter.count, 0);
        // Goes to the end of the scale first, so that 180 is clamped to the position already held.
        scene.meter->setPosition(100);
        flush(scene);
        counter.reset();
        scene.meter->setPosition(180);
        flush(scene);
        QCOMPARE(counter.count, 0);

        // A change repaints the old and the new needle's bounds only.
        scene.meter->setPosition(40);
        flush(scene);
        QVERIFY(counter.count >= 1);
        const QRect whole = scene.meter->rect();
        const QRect bounds = counter.painted.boundingRect();
        QVERIFY(whole.contains(bounds));
        int area = 0;
        // The rectangles of a region do not overlap, so their sum is the painted area. The limit
        // is 240 * 105 / 2 = 12600 pixels. The bounding rectangle alone would also count the space
        // between the two needles.
        for (const QRect& r : counter.painted) area += r.width() * r.height();
        QVERIFY2(area < whole.width() * whole.height() / 2, qPrintable(QString::number(area)));
        QVERIFY(counter.painted.contains(scene.meter->needleTip(40).toPoint()));
        QVERIFY(counter.painted.contains(scene.meter->needleTip(100).toPoint()));
        // The numbers are not repainted.
        QVERIFY(!counter.painted.intersects(QRect(0, 0, 60, 20)));
    }

    void numbersFollowTheRange() {
        Scene scene;
        scene.meter->setPosition(50);
        const QImage before = scene.image();
        // 50 is still inside 0 to 200, so the position stays while the needle swings from the
        // middle to a quarter of the scale. The strip compared below ends at row 29, above the
        // highest point the tip reaches, so a difference there comes from the numbers.
        scene.meter->setMaxValue(200);
        QCOMPARE(scene.meter->position(), 50);
        const QImage after = scene.image();
        // The numbers are redrawn: 50 at the top of the ring becomes 100.
        QVERIFY(before.copy(0, 0, 240, 30) != after.copy(0, 0, 240, 30));
        scene.meter->setMaxValue(100);
        // Going back to the old range must bring back the old picture exactly, with nothing left
        // over from the wider one.
        QCOMPARE(scene.image(), before);
    }

    void scaleFollowsPaletteChange() {
        Scene scene;
        QPalette pal = scene.meter->palette();
        pal.setColor(QPalette::WindowText, QColor(0, 0, 255));
        // Set on the meter itself, after construction, so the text has to take its colour from the
        // current palette when painting.
        scene.meter->setPalette(pal);
        const QImage image = scene.image();
        bool blue = false;
        // Searches the caption's area and stops at the first pixel of the new colour.
        for (int y = 80; y < 96 && !blue; ++y)
            for (int x = 100; x < 140 && !blue; ++x)
                blue = image.pixelColor(x, y) == QColor(0, 0, 255);
        QVERIFY(blue);
    }
};

QTEST_MAIN(TestNeedleMeter)
#include "test_needle_meter.moc"
