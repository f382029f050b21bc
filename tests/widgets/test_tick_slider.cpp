/*
 * Checks TickSlider's position handling, keyboard, wheel, mouse dragging, page clicks, painting
 * and hover signals. Most tests build a Scene, attach a spy or handler to the changed signal, send
 * input to the slider and compare both the final position and the signals seen. Pixel positions
 * are taken from the slider's own thumb rectangle, so the tests need no fixed thumb width. The
 * page click tests need a shown window and a running event loop, since further pages come from a
 * timer.
 */
#include <QSignalSpy>
#include <QtTest>

#include "ui/widgets/TickSlider.h"

namespace {

const QColor kSliderBlue(34, 83, 152);
const QColor kGrey(128, 128, 128);

// The window around the slider: records the keys that reach it.
class Window : public QWidget {
public:
    // Qt offers a key event that a child ignores to its parent, so a key is listed here when the
    // slider did not accept it.
    QList<int> pressed, released;

protected:
    void keyPressEvent(QKeyEvent* event) override { pressed << event->key(); }
    void keyReleaseEvent(QKeyEvent* event) override { released << event->key(); }
};

// The player's slider: 600 x 30, 0..100 at 50, steps 1 and 5.
struct Scene {
    // The window owns the slider and deletes it; the pointer below is just a handle.
    Window window;
    TickSlider* bar;
    Scene() {
        window.resize(600, 60);
        bar = new TickSlider(&window);
        bar->setGeometry(0, 30, 600, 30);
        bar->setColor(kSliderBlue);
        bar->setMinValue(0);
        // The range has to be set before the position: with the default maximum of 10, a position
        // of 50 would be stored as 10.
        bar->setMaxValue(100);
        bar->setPosition(50);
        bar->setLineSize(1);
        bar->setPageSize(5);
    }
    // Centre of the thumb when standing at `value`, measured on the slider itself.
    int thumbCentreAt(int value) {
        // Measuring really moves the slider and then puts it back. Blocking the signals keeps
        // these two moves out of any spy or handler already attached, and the blocker lifts itself
        // on return.
        QSignalBlocker block(bar);
        const int saved = bar->position();
        bar->setPosition(value);
        const int x = bar->thumbRect().center().x();
        bar->setPosition(saved);
        return x;
    }
};

// Delivers the event straight to the widget before returning, without moving the real pointer.
// `button` is the one that caused the event and `buttons` those held afterwards: a drag passes
// NoButton with LeftButton held, a release the reverse.
void sendMouse(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButton button,
               Qt::MouseButtons buttons) {
    QMouseEvent event(type, at, w->mapToGlobal(at), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &event);
}

}  // namespace

class TestTickSlider : public QObject {
    Q_OBJECT

private slots:
    void defaultsOfThePack() {
        TickSlider bar;
        QCOMPARE(bar.minValue(), 0);
        QCOMPARE(bar.maxValue(), 10);
        QCOMPARE(bar.focusPolicy(), Qt::StrongFocus);
        QSignalSpy spy(&bar, &TickSlider::changed);
        // The default range clamps: the reason the window sets the range first.
        bar.setPosition(50);
        QCOMPARE(bar.position(), 10);
        // The clamped call still counts as one change, from the initial position to 10.
        QCOMPARE(spy.count(), 1);
    }

    void setPositionClampsAndSignalsRealChangesOnce_data() {
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("expected");
        QTest::addColumn<int>("changes");
        QTest::newRow("same value") << 50 << 50 << 50 << 0;
        QTest::newRow("real change") << 50 << 51 << 51 << 1;
        // The signal count depends on the stored value, not the requested one: 150 moves 50 to 100
        // and signals once, while 101 at 100 changes nothing.
        QTest::newRow("past the end") << 50 << 150 << 100 << 1;
        QTest::newRow("past the end, already there") << 100 << 101 << 100 << 0;
        QTest::newRow("below the start") << 50 << -3 << 0 << 1;
        QTest::newRow("below the start, already there") << 0 << -1 << 0 << 0;
        QTest::newRow("far past the end") << 0 << INT_MAX << 100 << 1;
    }

    void setPositionClampsAndSignalsRealChangesOnce() {
        QFETCH(int, start);
        QFETCH(int, value);
        QFETCH(int, expected);
        QFETCH(int, changes);
        Scene scene;
        scene.bar->setPosition(start);
        // Attached after the start position is set, so that first move is not counted.
        QSignalSpy spy(scene.bar, &TickSlider::changed);
        scene.bar->setPosition(value);
        QCOMPARE(scene.bar->position(), expected);
        QCOMPARE(spy.count(), changes);
    }

    void narrowingTheRangeClamps() {
        Scene scene;
        QSignalSpy spy(scene.bar, &TickSlider::changed);
        // The new maximum lies below the position, so the position follows it from 50 to 40 and
        // this signals like any other change.
        scene.bar->setMaxValue(40);
        QCOMPARE(scene.bar->position(), 40);
        QCOMPARE(spy.count(), 1);
        // This minimum is above the maximum of 40, so the maximum has to rise with it to keep the
        // range in order.
        scene.bar->setMinValue(45);
        QCOMPARE(scene.bar->position(), 45);
        QVERIFY(scene.bar->maxValue() >= scene.bar->minValue());
    }

    void extremeRangeDoesNotOverflow() {
        TickSlider bar;
        bar.resize(600, 30);
        bar.setMinValue(INT_MIN);
        bar.setMaxValue(INT_MAX);
        // With the position one below INT_MAX, adding this page in plain int arithmetic would
        // overflow; the same goes for subtracting it at INT_MIN.
        bar.setPageSize(INT_MAX);
        bar.setPosition(INT_MAX - 1);
        QSignalSpy spy(&bar, &TickSlider::changed);
        QTest::keyClick(&bar, Qt::Key_PageUp);
        QCOMPARE(bar.position(), INT_MAX);
        QTest::keyClick(&bar, Qt::Key_Right);
        QCOMPARE(bar.position(), INT_MAX);
        // PageUp made the one change, from INT_MAX - 1 to INT_MAX. Right at the end is no change
        // and gives no signal.
        QCOMPARE(spy.count(), 1);
        bar.setPosition(INT_MIN);
        QTest::keyClick(&bar, Qt::Key_PageDown);
        QCOMPARE(bar.position(), INT_MIN);
        QVERIFY(bar.thumbRect().left() >= 0);
        // Pixels far outside the slider map to the ends of the range rather than beyond them.
        QCOMPARE(bar.valueAt(-1000), INT_MIN);
        QCOMPARE(bar.valueAt(10000), INT_MAX);
    }

    void keys_data() {
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("expected");
        QTest::addColumn<int>("changes");
        // The arrows move by the line size of 1 and the page keys by the page size of 5, both set
        // in Scene.
        QTest::newRow("Left") << 50 << int(Qt::Key_Left) << 49 << 1;
        QTest::newRow("Down") << 50 << int(Qt::Key_Down) << 49 << 1;
        QTest::newRow("Right") << 50 << int(Qt::Key_Right) << 51 << 1;
        QTest::newRow("Up") << 50 << int(Qt::Key_Up) << 51 << 1;
        QTest::newRow("PageDown") << 50 << int(Qt::Key_PageDown) << 45 << 1;
        QTest::newRow("PageUp") << 50 << int(Qt::Key_PageUp) << 55 << 1;
        QTest::newRow("Home") << 50 << int(Qt::Key_Home) << 0 << 1;
        QTest::newRow("End") << 50 << int(Qt::Key_End) << 100 << 1;
        // 98 + 5 = 103 is cut to 100, a shorter move that still signals once.
        QTest::newRow("PageUp near the end") << 98 << int(Qt::Key_PageUp) << 100 << 1;
        QTest::newRow("PageDown near the start") << 3 << int(Qt::Key_PageDown) << 0 << 1;
        QTest::newRow("Right at the end") << 100 << int(Qt::Key_Right) << 100 << 0;
        QTest::newRow("End at the end") << 100 << int(Qt::Key_End) << 100 << 0;
        QTest::newRow("Home at the start") << 0 << int(Qt::Key_Home) << 0 << 0;
        QTest::newRow("Left at the start") << 0 << int(Qt::Key_Left) << 0 << 0;
    }

    void keys() {
        QFETCH(int, start);
        QFETCH(int, key);
        QFETCH(int, expected);
        QFETCH(int, changes);
        Scene scene;
        scene.bar->setPosition(start);
        QSignalSpy spy(scene.bar, &TickSlider::changed);
        // The window must see no key press in any row, including those where the slider is already
        // at the end and the position stays put.
        QTest::keyClick(scene.bar, Qt::Key(key));
        QCOMPARE(scene.bar->position(), expected);
        QCOMPARE(spy.count(), changes);
        // The slider keeps its keys to itself.
        QVERIFY(scene.window.pressed.isEmpty());
    }

    void spaceReachesTheWindow() {
        Scene scene;
        QSignalSpy spy(scene.bar, &TickSlider::changed);
        QTest::keyClick(scene.bar, Qt::Key_Space);
        QCOMPARE(scene.window.pressed, QList<int>{Qt::Key_Space});
        // The release has to get through as well as the press, for a window that acts on either.
        QCOMPARE(scene.window.released, QList<int>{Qt::Key_Space});
        QCOMPARE(scene.bar->position(), 50);
        QCOMPARE(spy.count(), 0);
    }

    void wheel_data() {
        QTest::addColumn<int>("start");
        QTest::addColumn<QList<int>>("deltas");
        QTest::addColumn<int>("expected");
        QTest::addColumn<int>("changes");
        // One wheel step is 120 units and moves the position by 1.
        QTest::newRow("one step up") << 50 << QList<int>{120} << 51 << 1;
        QTest::newRow("one step down") << 50 << QList<int>{-120} << 49 << 1;
        // Two steps in one event are applied together: the position moves by 2 but there is a
        // single signal.
        QTest::newRow("two steps at once") << 50 << QList<int>{240} << 52 << 1;
        QTest::newRow("half a step") << 50 << QList<int>{60} << 50 << 0;
        // Part steps must be remembered between events: 60 alone moves nothing, and the second 60
        // completes 120.
        QTest::newRow("two halves") << 50 << QList<int>{60, 60} << 51 << 1;
        // Six times 40 is 240. The position moves after the third and the sixth event, so there
        // are two signals.
        QTest::newRow("fine steps") << 50 << QList<int>{40, 40, 40, 40, 40, 40} << 52 << 2;
        // The remainder has a sign: 60 and -60 cancel out and no step is made.
        QTest::newRow("half up, half down") << 50 << QList<int>{60, -60} << 50 << 0;
        QTest::newRow("up at the end") << 100 << QList<int>{120} << 100 << 0;
        QTest::newRow("down at the start") << 0 << QList<int>{-120} << 0 << 0;
    }

    void wheel() {
        QFETCH(int, start);
        QFETCH(QList<int>, deltas);
        QFETCH(int, expected);
        QFETCH(int, changes);
        Scene scene;
        scene.bar->setPosition(start);
        QSignalSpy spy(scene.bar, &TickSlider::changed);
        const QPointF at(300, 15);
        for (int delta : deltas) {
            // The pixel delta is left empty, so the slider has just the angle delta to go by.
            QWheelEvent event(at, scene.bar->mapToGlobal(at), QPoint(), QPoint(0, delta),
                              Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(scene.bar, &event);
        }
        QCOMPARE(scene.bar->position(), expected);
        QCOMPARE(spy.count(), changes);
    }

    void thumbDragRoundsToWholeValues_data() {
        QTest::addColumn<int>("pixelsFromZero");  // pointer's distance from the thumb centre at 0
        QTest::addColumn<int>("extra");           // added to the target past the range
        QTest::newRow("a few pixels") << 3 << 0;
        QTest::newRow("just below half a value") << 20 << 0;
        QTest::newRow("just above half a value") << 23 << 0;
        QTest::newRow("middle") << 290 << 0;
        QTest::newRow("odd pixel") << 407 << 0;
        // Far enough to pass the end, where the position must stop at 100; the next row does the
        // same at 0.
        QTest::newRow("past the end") << 700 << 0;
        QTest::newRow("before the start") << -80 << 0;
    }

    void thumbDragRoundsToWholeValues() {
        QFETCH(int, pixelsFromZero);
        Scene scene;
        // The thumb centres at both ends give the real travel, which is shorter than the slider by
        // its margins and the thumb.
        const int x0 = scene.thumbCentreAt(0), x100 = scene.thumbCentreAt(100);
        const double perValue = (x100 - x0) / 100.0;
        // Nearest whole value, then the limits. Were the travel 580 pixels, a value would take 5.8
        // of them, and 20 pixels would be 3.45, rounded to 3.
        const int expected = std::clamp(int(std::lround(pixelsFromZero / perValue)), 0, 100);
        // The thumb is held 2 pixels right of its centre, and the targets below carry the same 2
        // pixels. A slider that jumped to centre the thumb under the pointer would shift the
        // result by that offset.
        const QPoint grab = scene.bar->thumbRect().center() + QPoint(2, 0);  // off-centre grip
        sendMouse(scene.bar, QEvent::MouseButtonPress, grab, Qt::LeftButton, Qt::LeftButton);
        QCOMPARE(scene.bar->position(), 50);  // a press on the thumb does not move it
        QVERIFY(!scene.bar->isPaging());
        // No button changed during the move, but the left one is still held, which is what makes
        // it a drag.
        sendMouse(scene.bar, QEvent::MouseMove, QPoint(x0 + pixelsFromZero + 2, 15), Qt::NoButton,
                  Qt::LeftButton);
        QCOMPARE(scene.bar->position(), expected);
        sendMouse(scene.bar, QEvent::MouseButtonRelease, QPoint(x0 + pixelsFromZero + 2, 15),
                  Qt::LeftButton, Qt::NoButton);
        // After the release, moving the pointer moves nothing.
        sendMouse(scene.bar, QEvent::MouseMove, QPoint(x0, 15), Qt::NoButton, Qt::NoButton);
        // The last move pointed at the place for 0, so a drag that was still active would show up
        // here.
        QCOMPARE(scene.bar->position(), expected);
    }

    void pageClickRepeatsUntilThePointer_data() {
        QTest::addColumn<int>("target");  // value under the pointer
        QTest::addColumn<QList<int>>("steps");
        // Pages of 5 from 50 land exactly on 80.
        QTest::newRow("right of the thumb") << 80 << QList<int>{55, 60, 65, 70, 75, 80};
        // 22 is not a multiple of the page. At 25 the thumb has not reached the pointer yet, so
        // one more page follows and carries it to 20.
        QTest::newRow("left of the thumb") << 22 << QList<int>{45, 40, 35, 30, 25, 20};
        QTest::newRow("near the end") << 100 << QList<int>{55, 60, 65, 70, 75, 80, 85, 90, 95, 100};
    }

    void pageClickRepeatsUntilThePointer() {
        QFETCH(int, target);
        QFETCH(QList<int>, steps);
        Scene scene;
        // Shown for real, because the test also checks the keyboard focus.
        scene.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&scene.window));
        // Found before the handler is connected and the button pressed, as measuring moves the
        // thumb for a moment.
        const QPoint at(scene.thumbCentreAt(target), 15);
        QList<int> seen;
        // Records the value of every page in order, so a skipped, repeated or reversed page is
        // noticed and not just a wrong end.
        connect(scene.bar, &TickSlider::changed, scene.bar, [&] { seen << scene.bar->position(); });
        QTest::mousePress(scene.bar, Qt::LeftButton, Qt::NoModifier, at);
        // One page at once, and focus taken by the click.
        QCOMPARE(seen, QList<int>{steps.first()});
        QVERIFY(scene.bar->hasFocus());
        // Further pages on the 300 ms timer, until the thumb stands under the pointer.
        QTRY_VERIFY_WITH_TIMEOUT(!scene.bar->isPaging(), 20000);
        // The longest row has ten pages: one at the press and nine on the timer, about 2.7
        // seconds. The 20 second limit above leaves room for a slow machine.
        QCOMPARE(seen, steps);
        // The thumb has reached the pointer (a whole page may carry it past).
        if (steps.last() > 50)
            QVERIFY(at.x() <= scene.bar->thumbRect().right());
        else
            QVERIFY(at.x() >= scene.bar->thumbRect().left());
        QTest::mouseRelease(scene.bar, Qt::LeftButton, Qt::NoModifier, at);
        // The release itself must not add a page.
        QCOMPARE(seen, steps);
    }

    // The pointer moves while the button is held: pages follow it while it is
    // beyond the thumb, and once the thumb has reached it they stop for good.
    void heldPageClickWithAMovingPointer_data() {
        QTest::addColumn<int>("pressAt");    // value under the pointer at the press
        QTest::addColumn<int>("moveAfter");  // pages seen before the pointer moves
        QTest::addColumn<int>("moveTo");     // value under the pointer after the move
        QTest::addColumn<QList<int>>("steps");
        // The first page goes to 55, then the pointer moves from 65 to 85. The target is the
        // pointer's present place, so the pages run on to 85.
        QTest::newRow("moved further before the thumb arrives")
            << 65 << 1 << 85 << QList<int>{55, 60, 65, 70, 75, 80, 85};
        // The pointer moves back from 90 to 65, which is still ahead of the thumb at 55, so two
        // more pages follow and no more.
        QTest::newRow("moved back, still beyond the thumb")
            << 90 << 1 << 65 << QList<int>{55, 60, 65};
        // After the second page the thumb is at 60 and the pointer is put right on it, so no third
        // page comes.
        QTest::newRow("moved onto the thumb") << 90 << 2 << 60 << QList<int>{55, 60};
        // The pages go in the direction of the press. With the thumb at 55 and the pointer now at
        // 20, paging ends instead of turning back.
        QTest::newRow("moved to the other side of the thumb") << 90 << 1 << 20 << QList<int>{55};
        // The third page brings the thumb to 65, under the pointer. Moving on to 95 with the
        // button still held must not start the pages again.
        QTest::newRow("moved further after the thumb arrived")
            << 65 << 3 << 95 << QList<int>{55, 60, 65};
        // The mirror case: 45 and 40 reach the pointer, and the later move to 5 is ignored.
        QTest::newRow("leftwards, moved further after the thumb arrived")
            << 40 << 2 << 5 << QList<int>{45, 40};
    }

    void heldPageClickWithAMovingPointer() {
        QFETCH(int, pressAt);
        QFETCH(int, moveAfter);
        QFETCH(int, moveTo);
        QFETCH(QList<int>, steps);
        Scene scene;
        scene.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&scene.window));
        // Both places are measured before the press, because measuring moves the slider and would
        // disturb the paging.
        const QPoint press(scene.thumbCentreAt(pressAt), 15);
        const QPoint moved(scene.thumbCentreAt(moveTo), 15);
        QList<int> seen;
        // Plays the part of the moving hand. The list grows by one per page, so its size equals
        // moveAfter once at most and the move is sent a single time. The queued call holds the
        // move back until the slider has finished the page that is signalling; sending it directly
        // would re-enter the slider in the middle of that work.
        connect(scene.bar, &TickSlider::changed, scene.bar, [&] {
            seen << scene.bar->position();
            // The move arrives as the next event after this page, as a real
            // pointer would, well before the next 300 ms repeat.
            if (seen.size() == moveAfter)
                QMetaObject::invokeMethod(
                    scene.bar,
                    [&] {
                        sendMouse(scene.bar, QEvent::MouseMove, moved, Qt::NoButton,
                                  Qt::LeftButton);
                    },
                    Qt::QueuedConnection);
        });
        // The first page is made, and recorded, before this call returns. A move queued by it
        // waits until the loop below runs the event loop.
        sendMouse(scene.bar, QEvent::MouseButtonPress, press, Qt::LeftButton, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!scene.bar->isPaging(), 20000);
        QCOMPARE(seen, steps);
        // Over for good: the timer is off, and holding on changes nothing.
        QTest::qWait(700);
        // The 700 ms wait covers two periods of the 300 ms timer, so a timer still running would
        // have added pages by now.
        QCOMPARE(seen, steps);
        sendMouse(scene.bar, QEvent::MouseButtonRelease, moved, Qt::LeftButton, Qt::NoButton);
        // The release comes at the moved place, away from the thumb in some rows, and must not
        // count as another click.
        QCOMPARE(seen, steps);
    }

    void releaseStopsThePaging() {
        Scene scene;
        scene.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&scene.window));
        // 95 is nine pages away from 50, so paging is certain to be under way when the button is
        // released.
        const QPoint at(scene.thumbCentreAt(95), 15);
        QTest::mousePress(scene.bar, Qt::LeftButton, Qt::NoModifier, at);
        QCOMPARE(scene.bar->position(), 55);
        QVERIFY(scene.bar->isPaging());
        QTest::mouseRelease(scene.bar, Qt::LeftButton, Qt::NoModifier, at);
        QVERIFY(!scene.bar->isPaging());
        // The page made by the press stays; the release neither adds one nor takes it back.
        QCOMPARE(scene.bar->position(), 55);
    }

    void painting() {
        Scene scene;
        scene.bar->setFocus();
        const QImage image = scene.bar->grab().toImage();
        QCOMPARE(image.size(), QSize(600, 30));
        // The colour fills the whole slider, margins included.
        for (QPoint p : {QPoint(0, 0), QPoint(599, 29), QPoint(2, 15), QPoint(300, 1)})
            QCOMPARE(image.pixelColor(p), kSliderBlue);
        // A white groove 8 px high inside the 5 px margin, its border darker above than below.
        const QRect groove = scene.bar->grooveRect();
        QCOMPARE(groove.height(), 8);
        QCOMPARE(groove.left(), 5);
        // right() is the last pixel inside, so a 5 pixel margin in a width of 600 ends at 600 - 5
        // - 1 = 594.
        QCOMPARE(groove.right(), 594);
        QCOMPARE(image.pixelColor(100, groove.center().y()), QColor(Qt::white));
        QVERIFY(image.pixelColor(100, groove.top()).lightness() <
                image.pixelColor(100, groove.bottom()).lightness());
        // 51 grey marks above and 51 below, 4 px long, every second value.
        for (int y : {groove.top() - 3, groove.bottom() + 4}) {
            // Counts grey pixels along one row that crosses the marks, so a mark must be one pixel
            // wide to count once.
            int marks = 0;
            for (int x = 0; x < 600; ++x) {
                const QRect thumb = scene.bar->thumbRect();
                // Leaves out the thumb and one pixel on either side, where its own drawing could
                // be taken for a mark or hide one.
                if (x >= thumb.left() - 1 && x <= thumb.right() + 1) continue;
                if (image.pixelColor(x, y) == kGrey) ++marks;
            }
            // Every second value from 0 to 100 makes 51 marks, less the one skipped at the thumb.
            QCOMPARE(marks, 50);  // the one at 50 lies under the thumb
        }
        // A mark stands where the thumb's centre would be at that value. The mark at 0 is free to
        // inspect, as the thumb is back at 50.
        const int tickX = scene.thumbCentreAt(0);
        // Of the rows from top - 5 to top - 1, the first three belong to the mark and must be
        // grey; the last two are the gap between the mark and the groove and must not be.
        for (int y = groove.top() - 5; y >= 0 && y < groove.top(); ++y)
            QCOMPARE(image.pixelColor(tickX, y) == kGrey,
                     y >= groove.top() - 6 && y <= groove.top() - 3);
        // The thumb in button face at the position, and nothing else drawn for the focus.
        const QRect thumb = scene.bar->thumbRect();
        QCOMPARE(image.pixelColor(thumb.center()), QColor(240, 240, 240));
        QVERIFY(thumb.contains(QPoint(scene.thumbCentreAt(50), 15)));
        scene.bar->clearFocus();
        // Compares the whole picture, so a focus frame anywhere on the slider would show up as a
        // difference.
        QCOMPARE(scene.bar->grab().toImage(), image);
    }

    void hoverIsSignalled() {
        Scene scene;
        QSignalSpy hovered(scene.bar, &TickSlider::hovered);
        // Local, scene and window system positions are the same here, as the test needs just the
        // fact of entering.
        QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), QPointF(10, 10));
        QEvent leave(QEvent::Leave);
        // The events are sent directly, so the result does not depend on where the real pointer
        // is.
        QApplication::sendEvent(scene.bar, &enter);
        QApplication::sendEvent(scene.bar, &leave);
        QApplication::sendEvent(scene.bar, &enter);
        // One signal per event, including the second entry after the leave; the argument is true
        // on entering and false on leaving.
        QCOMPARE(hovered.size(), 3);
        QCOMPARE(hovered[0].value(0).toBool(), true);
        QCOMPARE(hovered[1].value(0).toBool(), false);
        QCOMPARE(hovered[2].value(0).toBool(), true);
        // Hovering changes neither the position nor the colour by itself.
        QCOMPARE(scene.bar->position(), 50);
        QCOMPARE(scene.bar->color(), kSliderBlue);
    }
};

QTEST_MAIN(TestTickSlider)
#include "test_tick_slider.moc"
