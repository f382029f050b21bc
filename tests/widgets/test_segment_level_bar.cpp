/*
 * Checks how SegmentLevelBar turns a position into lit segments, which colours it paints and how
 * little it repaints. Most tests size a bar to 400 x 15, which gives 200 segments two pixels
 * apart, so segment i is read at column 2 * i of a grabbed image. The repaint test shows the bar
 * in a window beside a marker widget and compares the painted region with the segments that
 * changed.
 */
#include <QtTest>

#include "PaintProbes.h"
#include "ui/widgets/SegmentLevelBar.h"

namespace {

// The constants come in pairs, the unlit colour first and its lit counterpart second, one pair for
// each zone.
const QColor kGreen(0, 128, 0), kLime(0, 255, 0);
const QColor kOlive(128, 128, 0), kYellow(255, 255, 0);
const QColor kMaroon(128, 0, 0), kRed(255, 0, 0);
const QColor kBlack(0, 0, 0);

}  // namespace

class TestSegmentLevelBar : public QObject {
    Q_OBJECT

private:
    static QImage render(SegmentLevelBar& bar) { return bar.grab().toImage(); }
    // Matches the exact colours, so an unlit segment or a black gap does not count as lit.
    static bool isLit(const QColor& c) { return c == kLime || c == kYellow || c == kRed; }

private slots:
    void segmentsOfThePlayersSize() {
        SegmentLevelBar bar;
        bar.resize(400, 15);
        QCOMPARE(bar.segmentCount(), 200);
        QCOMPARE(bar.segmentRect(0), QRect(0, 0, 1, 15));
        // The last segment is at 199 * 2 = 398, and column 399 is its gap.
        QCOMPARE(bar.segmentRect(199), QRect(398, 0, 1, 15));
    }

    void litSegmentCount_data() {
        QTest::addColumn<int>("position");
        QTest::addColumn<int>("stored");
        QTest::addColumn<int>("lit");
        QTest::newRow("0") << 0 << 0 << 0;
        // One value out of 100 is worth 200 / 100 = 2 segments.
        QTest::newRow("1") << 1 << 1 << 2;
        QTest::newRow("50") << 50 << 50 << 100;
        QTest::newRow("84, the loudest the player shows") << 84 << 84 << 168;
        QTest::newRow("100") << 100 << 100 << 200;
        QTest::newRow("150 clamped") << 150 << 100 << 200;
        QTest::newRow("-7 clamped") << -7 << 0 << 0;
    }

    void litSegmentCount() {
        QFETCH(int, position);
        QFETCH(int, stored);
        QFETCH(int, lit);
        SegmentLevelBar bar;
        bar.resize(400, 15);
        bar.setPosition(position);
        QCOMPARE(bar.position(), stored);
        QCOMPARE(bar.litSegments(), lit);
        // Count on the picture, in every row: lit segments run from the left without holes.
        const QImage image = render(bar);
        for (int y : {0, 7, 14}) {
            int counted = 0;
            for (int i = 0; i < 200; ++i) {
                const QColor c = image.pixelColor(2 * i, y);
                if (isLit(c)) {
                    // Holds just while the lit segments seen so far form an unbroken run from 0;
                    // after a hole, i would be ahead of counted.
                    QCOMPARE(i, counted);
                    ++counted;
                }
            }
            QCOMPARE(counted, lit);
        }
    }

    void zoneColours_data() {
        QTest::addColumn<int>("segment");
        QTest::addColumn<QColor>("unlit");
        QTest::addColumn<QColor>("lit");
        QTest::newRow("first") << 0 << kGreen << kLime;
        // 60 % of 200 is 120 segments, indexes 0 to 119. The next 25 % are 50 segments, 120 to
        // 169, and the remaining 30 belong to the last zone.
        QTest::newRow("last of zone 1 (60 %)") << 119 << kGreen << kLime;
        QTest::newRow("first of zone 2") << 120 << kOlive << kYellow;
        QTest::newRow("last of zone 2 (25 %)") << 169 << kOlive << kYellow;
        QTest::newRow("first of zone 3") << 170 << kMaroon << kRed;
        QTest::newRow("last") << 199 << kMaroon << kRed;
    }

    void zoneColours() {
        QFETCH(int, segment);
        QFETCH(QColor, unlit);
        QFETCH(QColor, lit);
        SegmentLevelBar bar;
        bar.resize(400, 15);
        // Taken before a position is set, when no segment is lit, so both colours of one segment
        // can be compared.
        const QImage dark = render(bar);
        bar.setPosition(100);
        const QImage full = render(bar);
        for (int y : {0, 14}) {
            QCOMPARE(dark.pixelColor(2 * segment, y), unlit);
            QCOMPARE(full.pixelColor(2 * segment, y), lit);
            // The gap after each segment shows the bar's own black.
            QCOMPARE(dark.pixelColor(2 * segment + 1, y), kBlack);
            QCOMPARE(full.pixelColor(2 * segment + 1, y), kBlack);
        }
    }

    void repaintsOnlyChangedSegments() {
        QWidget parent;
        parent.resize(420, 40);
        auto* bar = new SegmentLevelBar(&parent);
        bar->setGeometry(0, 0, 400, 15);
        auto* marker = new Marker(&parent);
        // Outside the bar, so its updates do not repaint the bar.
        marker->setGeometry(410, 30, 5, 5);
        parent.show();
        QVERIFY(QTest::qWaitForWindowExposed(&parent));
        auto flush = [&] {
            // Once the marker has painted again, earlier updates in the same window have been
            // handled as well.
            const int before = marker->paints;
            marker->update();
            QTRY_VERIFY_WITH_TIMEOUT(marker->paints > before, 10000);
        };
        PaintCounter counter(bar);
        bar->setPosition(50);
        flush();
        // Clears the paints from showing the window and from the first move.
        counter.reset();

        bar->setPosition(50);
        flush();
        QCOMPARE(counter.count, 0);

        // 50 -> 51 lights segments 100 and 101 only.
        bar->setPosition(51);
        flush();
        QVERIFY(counter.count >= 1);
        // Segments 100 and 101 start at 200 and 202; with the gap after each, that is columns 200
        // to 203.
        QCOMPARE(counter.painted.boundingRect(), QRect(200, 0, 4, 15));

        counter.reset();
        bar->setPosition(40);
        flush();
        // Going down from 51 to 40 turns off segments 80 to 101: from column 160, 22 * 2 = 44
        // pixels wide.
        QCOMPARE(counter.painted.boundingRect(), QRect(160, 0, 44, 15));

        // The picture after partial repaints equals a fresh one.
        SegmentLevelBar fresh;
        fresh.resize(400, 15);
        fresh.setPosition(40);
        QCOMPARE(bar->grab().toImage(), fresh.grab().toImage());
    }
};

QTEST_MAIN(TestSegmentLevelBar)
#include "test_segment_level_bar.moc"
