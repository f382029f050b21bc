/*
 * Checks the integer arithmetic of DisplayRange, then that SegmentLevelBar and NeedleMeter give
 * matching results at the widest int range. Table rows feed the two data-driven tests, which build
 * a fresh DisplayRange per row, apply its limits and compare the stored or computed values. The
 * limits go in before the position, since the position expected back is the one clamped to them.
 */
#include <QtTest>
#include <climits>

#include "ui/widgets/DisplayRange.h"
#include "ui/widgets/NeedleMeter.h"
#include "ui/widgets/SegmentLevelBar.h"

class TestDisplayRange : public QObject {
    Q_OBJECT

private slots:
    void orderAndClamping_data() {
        QTest::addColumn<int>("min");
        QTest::addColumn<int>("max");
        QTest::addColumn<int>("position");
        QTest::addColumn<int>("wantMin");
        QTest::addColumn<int>("wantMax");
        QTest::addColumn<int>("wantPosition");
        QTest::newRow("plain") << 0 << 100 << 42 << 0 << 100 << 42;
        QTest::newRow("above the maximum") << 0 << 100 << 150 << 0 << 100 << 100;
        QTest::newRow("below the minimum") << 10 << 100 << -5 << 10 << 100 << 10;
        // Minimum set first: a minimum above the maximum raises it.
        QTest::newRow("minimum past the maximum") << 200 << 150 << 170 << 150 << 150 << 150;
        QTest::newRow("widest range") << INT_MIN << INT_MAX << 0 << INT_MIN << INT_MAX << 0;
    }
    void orderAndClamping() {
        QFETCH(int, min);
        QFETCH(int, max);
        QFETCH(int, position);
        DisplayRange range;
        // The order matters when the limits cross. In the row 200, 150 the minimum first lifts the
        // default maximum of 100 to 200, then the maximum of 150 pulls the minimum down to 150, so
        // a position of 170 ends at 150.
        range.setMinValue(min);
        range.setMaxValue(max);
        range.setPosition(position);
        QFETCH(int, wantMin);
        QFETCH(int, wantMax);
        QFETCH(int, wantPosition);
        QCOMPARE(range.minValue(), wantMin);
        QCOMPARE(range.maxValue(), wantMax);
        QCOMPARE(range.position(), wantPosition);
        QCOMPARE(range.clamp(position), wantPosition);
    }

    void arithmetic_data() {
        QTest::addColumn<int>("min");
        QTest::addColumn<int>("max");
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("steps");
        QTest::addColumn<int>("filled");
        QTest::addColumn<double>("fraction");
        QTest::newRow("player's bar, 0") << 0 << 100 << 0 << 200 << 0 << 0.0;
        // 42 of 100 over 200 steps gives 42 * 200 / 100 = 84.
        QTest::newRow("player's bar, 42") << 0 << 100 << 42 << 200 << 84 << 0.42;
        QTest::newRow("player's bar, full") << 0 << 100 << 100 << 200 << 200 << 1.0;
        QTest::newRow("past the end counts as full") << 0 << 100 << 500 << 200 << 200 << 1.0;
        // A span of zero leaves nothing to divide by; the expected answer is no steps and a
        // fraction of 0.
        QTest::newRow("empty range") << 5 << 5 << 5 << 200 << 0 << 0.0;
        // A span of 2^32 - 1: 32-bit arithmetic overflows here.
        QTest::newRow("widest range, middle") << INT_MIN << INT_MAX << 0 << 200 << 100 << 0.5;
        QTest::newRow("widest range, top") << INT_MIN << INT_MAX << INT_MAX << 200 << 200 << 1.0;
        // -75 lies 25 above -100 in a span of 50, so half of the 10 steps are filled.
        QTest::newRow("negative range") << -100 << -50 << -75 << 10 << 5 << 0.5;
    }
    void arithmetic() {
        QFETCH(int, min);
        QFETCH(int, max);
        QFETCH(int, value);
        QFETCH(int, steps);
        QFETCH(int, filled);
        QFETCH(double, fraction);
        DisplayRange range;
        range.setMaxValue(max);
        range.setMinValue(min);
        QCOMPARE(range.stepsFilled(value, steps), filled);
        // The widest range has no exact middle: 0 lies 2^31 above INT_MIN in a span of 2^32 - 1, a
        // shade over 0.5, hence the tolerance.
        QVERIFY2(qAbs(range.fraction(value) - fraction) < 1e-6,
                 qPrintable(QString::number(range.fraction(value))));
    }

    void scaleMarks() {
        DisplayRange range;
        QCOMPARE(range.valueAt(0, 5), 0);
        QCOMPARE(range.valueAt(5, 5), 100);
        // Mark 2 of 5 divisions on the default range: 0 + 2 * 100 / 5 = 40.
        QCOMPARE(range.valueAt(2, 5), 40);
        range.setMinValue(INT_MIN);
        range.setMaxValue(INT_MAX);
        QCOMPARE(range.valueAt(0, 4), INT_MIN);
        QCOMPARE(range.valueAt(4, 4), INT_MAX);
        QCOMPARE(range.valueAt(0, 0), INT_MIN);  // no divisions: the minimum
    }

    // Both displays answer alike at the widest range, where they once drifted.
    void bothDisplaysAgreeAtTheWidestRange() {
        SegmentLevelBar bar;
        bar.resize(400, 15);
        NeedleMeter meter;
        meter.resize(200, 100);
        bar.setMinValue(INT_MIN);
        bar.setMaxValue(INT_MAX);
        meter.setMinValue(INT_MIN);
        meter.setMaxValue(INT_MAX);
        bar.setPosition(0);
        meter.setPosition(0);
        // A width of 400 gives 200 segments, and 0 is the middle of the range, so half of them are
        // lit.
        QCOMPARE(bar.litSegments(), 100);
        QCOMPARE(meter.position(), 0);
        QVERIFY(!meter.grab().isNull());  // paints the scale's numbers without overflow
    }
};

QTEST_MAIN(TestDisplayRange)
#include "test_display_range.moc"
