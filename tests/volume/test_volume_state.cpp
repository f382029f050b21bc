// The volume state walked through the user's steps: slider moves, mute,
// unmute and the volume up and down pictures, each row checked for the
// slider position, the mute switch and the volume the engine is given.
#include <QStringList>
#include <QtTest>

#include "streaming/VolumeState.h"

using zorvi::streaming::VolumeState;

namespace {

// Applies one step the way the window does: a picture press moves the slider
// to the position the state asks for, and the slider's move comes back.
void Apply(VolumeState& state, const QString& step) {
    // Trimming removes the space after each comma of a row, which would otherwise make the first
    // word empty: " move 70" becomes "move" and "70".
    const QStringList words = step.trimmed().split(QLatin1Char(' '));
    const QString& verb = words.at(0);
    if (verb == QLatin1String("move"))
        state.setPosition(words.at(1).toInt());
    else if (verb == QLatin1String("mute"))
        state.mute();
    else if (verb == QLatin1String("unmute"))
        state.unmute();
    else if (verb == QLatin1String("up"))
        state.setPosition(state.stepUp());
    else if (verb == QLatin1String("down"))
        state.setPosition(state.stepDown());
    else
        QFAIL(qPrintable(QStringLiteral("unknown step: ") + step));
}

}  // namespace

// Each row plays its steps on a fresh state. The rows expect the engine volume to be the position
// divided by 100, or 0 while muted, and a picture press to move by 5 within 0 to 100.
class VolumeStateTest : public QObject {
    Q_OBJECT

private slots:
    void steps_data() {
        QTest::addColumn<QString>("steps");
        QTest::addColumn<int>("position");
        QTest::addColumn<bool>("muted");
        QTest::addColumn<float>("engine");
        // Where the volume up and down pictures would move the slider next.
        QTest::addColumn<int>("upTo");
        QTest::addColumn<int>("downTo");

        // No step runs here, so this row fixes the state a new object starts in.
        QTest::newRow("nothing yet") << "" << 0 << false << 0.0f << 5 << 0;
        QTest::newRow("the stored position") << "move 50" << 50 << false << 0.5f << 55 << 45;
        QTest::newRow("any position") << "move 73" << 73 << false << 0.73f << 78 << 68;
        QTest::newRow("full") << "move 100" << 100 << false << 1.0f << 100 << 95;
        QTest::newRow("above the range") << "move 150" << 100 << false << 1.0f << 100 << 95;
        // The move to 30 comes first so that the 0 expected at the end cannot be just the starting
        // value.
        QTest::newRow("below the range") << "move 30, move -20" << 0 << false << 0.0f << 5 << 0;
        // This is the largest 32-bit int, so toInt() still reads it and the state itself has to
        // bring it down to 100.
        QTest::newRow("int's ends") << "move 2147483647" << 100 << false << 1.0f << 100 << 95;
        QTest::newRow("muted") << "move 50, mute" << 50 << true << 0.0f << 55 << 45;
        // Muting silences the engine but leaves the slider free, so position and engine volume
        // part ways here.
        QTest::newRow("moved while muted stays silent")
            << "move 50, mute, move 70" << 70 << true << 0.0f << 75 << 65;
        QTest::newRow("unmuted returns the moved position")
            << "move 50, mute, move 70, unmute" << 70 << false << 0.7f << 75 << 65;
        // Mute is a switch and not a count: one unmute undoes two mutes, and the second mute must
        // not replace the remembered 40 with silence.
        QTest::newRow("muted twice, unmuted once")
            << "move 40, mute, mute, unmute" << 40 << false << 0.4f << 45 << 35;
        QTest::newRow("unmuted without mute")
            << "move 40, unmute" << 40 << false << 0.4f << 45 << 35;
        QTest::newRow("up") << "move 50, up" << 55 << false << 0.55f << 60 << 50;
        QTest::newRow("down") << "move 50, down" << 45 << false << 0.45f << 50 << 40;
        QTest::newRow("down twice") << "move 50, down, down" << 40 << false << 0.4f << 45 << 35;
        // 98 + 5 would be 103 and is held at 100, while the step down is a full one to 93.
        QTest::newRow("just below the top") << "move 98" << 98 << false << 0.98f << 100 << 93;
        QTest::newRow("just above the bottom") << "move 2" << 2 << false << 0.02f << 7 << 0;
        // The next step counts from the clamped position: down from 100 is 95, not 98 again.
        QTest::newRow("up near the top") << "move 98, up" << 100 << false << 1.0f << 100 << 95;
        QTest::newRow("up at the top") << "move 100, up" << 100 << false << 1.0f << 100 << 95;
        QTest::newRow("down near the bottom") << "move 3, down" << 0 << false << 0.0f << 5 << 0;
        QTest::newRow("down at the bottom") << "move 0, down" << 0 << false << 0.0f << 5 << 0;
        QTest::newRow("up while muted") << "move 50, mute, up" << 55 << true << 0.0f << 60 << 50;
        // Presses while muted add up silently, 50 to 55 to 60, and unmuting brings out the last
        // position as 0.6.
        QTest::newRow("up while muted, then unmuted")
            << "move 50, mute, up, up, unmute" << 60 << false << 0.6f << 65 << 55;
    }

    void steps() {
        QFETCH(QString, steps);
        QFETCH(int, position);
        QFETCH(bool, muted);
        QFETCH(float, engine);
        QFETCH(int, upTo);
        QFETCH(int, downTo);

        VolumeState state;
        // Skipping empty parts lets the row without steps run none; otherwise it would reach Apply
        // as an unknown step.
        for (const QString& step : steps.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            Apply(state, step);
            // QFAIL in Apply returns only from Apply, so the failed row has to be left here.
            if (QTest::currentTestFailed()) return;
        }
        QCOMPARE(state.position(), position);
        QCOMPARE(state.muted(), muted);
        // QCOMPARE compares floats with a relative tolerance, so 0.73 need not match to the last
        // bit, but an expected 0 must be exactly 0.
        QCOMPARE(state.engineVolume(), engine);
        // stepUp() is asked before stepDown() on the same state, so a stepUp() that moved the
        // position would fail the next check.
        QCOMPARE(state.stepUp(), upTo);
        QCOMPARE(state.stepDown(), downTo);
    }
};

// The state needs no window system, so the test runs without a display.
QTEST_GUILESS_MAIN(VolumeStateTest)
#include "test_volume_state.moc"
