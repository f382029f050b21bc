/*
 * Keys, the wheel and the mouse all end in `moveBy` or `setPosition`, and from there
 * QAbstractSlider clamps the value, schedules a repaint and emits `valueChanged`, which is passed
 * on as `changed`. Painting and hit testing share one geometry: `valueX` maps a value to the
 * thumb's centre pixel and `valueAt` maps a pixel back. A left press starts either a drag or a run
 * of page steps driven by `pageRepeat_`, and the later move, timer and release handlers act on the
 * state that press stored.
 */
#include "ui/widgets/TickSlider.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "ui/widgets/HoverWatch.h"

namespace {

const QColor kBtnFace(240, 240, 240);
const QColor kBtnHighlight(255, 255, 255);
const QColor kBtnLight(227, 227, 227);
const QColor kBtnShadow(160, 160, 160);
const QColor kBtnDarkShadow(105, 105, 105);

// A two-pixel 3-D frame: `outerLight`/`innerLight` on the top and left,
// `outerDark`/`innerDark` on the bottom and right.
void drawFrame(QPainter& p, QRect r, const QColor& outerLight, const QColor& outerDark,
               const QColor& innerLight, const QColor& innerDark) {
    // Outer ring first, then the inner one, since `r` shrinks by a pixel a side after each pass.
    // The dark edges are painted last and so own the top-right and bottom-left corners.
    for (const auto& [light, dark] : {std::pair{outerLight, outerDark}, {innerLight, innerDark}}) {
        if (r.width() < 2 || r.height() < 2) return;
        p.fillRect(QRect(r.left(), r.top(), r.width(), 1), light);
        p.fillRect(QRect(r.left(), r.top(), 1, r.height()), light);
        p.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), dark);
        p.fillRect(QRect(r.right(), r.top(), 1, r.height()), dark);
        r.adjust(1, 1, -1, -1);
    }
}

}  // namespace

TickSlider::TickSlider(QWidget* parent)
    : QAbstractSlider(parent), color_(kBtnFace), thumbColor_(kBtnFace) {
    // The slider's own defaults: 0..10, a page of 5.
    setRange(0, 10);
    setSingleStep(1);
    setPageStep(5);
    setFocusPolicy(Qt::StrongFocus);
    // Qt no longer clears the background, so `paintEvent` has to fill the whole rectangle itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    pageRepeat_.setInterval(300);
    connect(&pageRepeat_, &QTimer::timeout, this, &TickSlider::pageTowardsPointer);
    connect(this, &QAbstractSlider::valueChanged, this, &TickSlider::changed);
    connect(new HoverWatch(this), &HoverWatch::hovered, this, &TickSlider::hovered);
}

// Near the top of the int range, 2147483640 + 10 would overflow; the sum is clamped before it is
// narrowed back to int.
void TickSlider::moveBy(qint64 delta) {
    setPosition(int(std::clamp<qint64>(qint64(position()) + delta, minimum(), maximum())));
}

void TickSlider::setColor(const QColor& color) {
    if (color == color_) return;
    color_ = color;
    update();
}

void TickSlider::setTrackColor(const QColor& color) {
    trackColor_ = color;
    update();
}

void TickSlider::setTickColor(const QColor& color) {
    tickColor_ = color;
    update();
}

void TickSlider::setThumbColor(const QColor& color) {
    thumbColor_ = color;
    update();
}

void TickSlider::setMargin(int value) {
    margin_ = std::max(0, value);
    update();
}

void TickSlider::setTrackWidth(int value) {
    trackWidth_ = std::max(0, value);
    update();
}

// Zero is a valid gap and turns the tick marks off.
void TickSlider::setTickGap(int value) {
    tickGap_ = std::max(0, value);
    update();
}

void TickSlider::setTickLength(int value) {
    tickLength_ = std::max(0, value);
    update();
}

int TickSlider::travelLeft() const { return margin_ + thumbWidth_ / 2; }

// The final 1 makes the thumb end on the groove's last pixel. With width 121, margin 5 and thumb
// 11, centres run from 10 to 110, and the thumb at 110 covers 105 to 115.
int TickSlider::travelWidth() const {
    return std::max(0, width() - 2 * margin_ - 2 * (thumbWidth_ / 2) - 1);
}

int TickSlider::valueX(int value) const {
    const qint64 span = qint64(maximum()) - minimum();
    // An empty range would divide by zero; the thumb then rests at the left end.
    if (span <= 0) return travelLeft();
    const double fraction = double(qint64(value) - minimum()) / double(span);
    return travelLeft() + int(std::lround(fraction * travelWidth()));
}

// Inverse of `valueX`, rounded to the nearest value. At width 121 and range 0..10, x = 44 gives
// 3.4 and so 3, while x = 46 gives 4. Pixels outside the travel clamp to the nearer end.
int TickSlider::valueAt(int x) const {
    const qint64 span = qint64(maximum()) - minimum();
    const int travel = travelWidth();
    if (span <= 0 || travel <= 0) return minimum();
    const double fraction = double(x - travelLeft()) / travel;
    const qint64 value = minimum() + std::llround(fraction * double(span));
    return int(std::clamp<qint64>(value, minimum(), maximum()));
}

QRect TickSlider::grooveRect() const {
    const QRect area = rect().adjusted(margin_, margin_, -margin_, -margin_);
    return QRect(area.left(), area.top() + (area.height() - trackWidth_) / 2, area.width(),
                 trackWidth_);
}

QRect TickSlider::thumbRect() const {
    const QRect groove = grooveRect();
    const int areaHeight = std::max(0, height() - 2 * margin_);
    // The thumb overhangs the groove by 4 pixels above and below, and shrinks when the widget is
    // too low for that.
    const int h = std::min(areaHeight, trackWidth_ + 8);
    const int top = groove.top() + (groove.height() - h) / 2;
    return QRect(valueX(value()) - thumbWidth_ / 2, top, thumbWidth_, h);
}

void TickSlider::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), color_);

    const QRect groove = grooveRect();
    p.fillRect(groove, trackColor_);
    // Lowered: shadow above and left, highlight below and right.
    drawFrame(p, groove, kBtnShadow, kBtnHighlight, kBtnDarkShadow, kBtnLight);

    // A gap of zero would keep the loop below from ever advancing.
    if (tickGap_ > 0 && tickLength_ > 0) {
        const int above = groove.top() - 2 - tickLength_;
        const int below = groove.bottom() + 3;
        // The counter is 64-bit because stepping past a maximum near the int limit would wrap and
        // never end the loop.
        for (qint64 v = minimum(); v <= maximum(); v += tickGap_) {
            const int x = valueX(int(v));
            p.fillRect(QRect(x, above, 1, tickLength_), tickColor_);
            p.fillRect(QRect(x, below, 1, tickLength_), tickColor_);
        }
    }

    const QRect thumb = thumbRect();
    p.fillRect(thumb, thumbColor_);
    drawFrame(p, thumb, kBtnHighlight, kBtnDarkShadow, kBtnLight, kBtnShadow);
}

void TickSlider::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Left:
        case Qt::Key_Down:
            moveBy(-qint64(singleStep()));
            break;
        case Qt::Key_Right:
        case Qt::Key_Up:
            moveBy(singleStep());
            break;
        case Qt::Key_PageDown:
            moveBy(-qint64(pageStep()));
            break;
        case Qt::Key_PageUp:
            moveBy(pageStep());
            break;
        case Qt::Key_Home:
            setPosition(minimum());
            break;
        case Qt::Key_End:
            setPosition(maximum());
            break;
        default:
            // Everything else, the space bar above all, belongs to the window.
            event->ignore();
            // Returning here keeps the event ignored; the `accept` below would undo that.
            return;
    }
    event->accept();
}

void TickSlider::wheelEvent(QWheelEvent* event) {
    const QPoint delta = event->angleDelta();
    // Horizontal movement counts only when there is no vertical part.
    wheelDelta_ += delta.y() != 0 ? delta.y() : delta.x();
    const int steps = wheelDelta_ / 120;
    // The remainder waits for the next event: three deltas of 50 make 150, which is one step with
    // 30 left over.
    wheelDelta_ -= steps * 120;
    if (steps != 0) moveBy(steps);
    event->accept();
}

void TickSlider::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QAbstractSlider::mousePressEvent(event);
        return;
    }
    const int x = qRound(event->position().x());
    const QRect thumb = thumbRect();
    if (thumb.contains(event->position().toPoint())) {
        dragging_ = true;
        // Keeping the grab point stops the thumb from jumping to centre on the pointer. Grabbed at
        // 43 with its centre at 40, a move to 53 looks up the value at 50.
        dragOffset_ = x - valueX(value());
    } else {
        pagePointerX_ = x;
        // A press straight above or below the thumb also gets -1, but `pointerBeyondThumb` is then
        // false, so nothing moves and the timer stops at once.
        pageDirection_ = x > thumb.right() ? 1 : -1;
        // Started before the first page, so that `pageTowardsPointer` can stop it again if that
        // page already suffices.
        pageRepeat_.start();
        pageTowardsPointer();
    }
    event->accept();
}

void TickSlider::mouseMoveEvent(QMouseEvent* event) {
    const int x = qRound(event->position().x());
    if (dragging_) {
        setPosition(valueAt(x - dragOffset_));
    } else if (pageRepeat_.isActive()) {
        pagePointerX_ = x;
        // The thumb has met the pointer: this page-click is over for good.
        if (!pointerBeyondThumb()) pageRepeat_.stop();
    }
    event->accept();
}

void TickSlider::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        dragging_ = false;
        pageRepeat_.stop();
    }
    event->accept();
}

void TickSlider::resizeEvent(QResizeEvent* event) {
    QAbstractSlider::resizeEvent(event);
    update();
}

// Tests only the side the press began on, so a page that jumps over the pointer ends the run
// instead of paging back.
bool TickSlider::pointerBeyondThumb() const {
    const QRect thumb = thumbRect();
    return pageDirection_ > 0 ? pagePointerX_ > thumb.right() : pagePointerX_ < thumb.left();
}

void TickSlider::pageTowardsPointer() {
    // An unchanged value after the move means the range has ended or no page was due.
    const int before = value();
    if (pointerBeyondThumb()) moveBy(qint64(pageDirection_) * pageStep());
    // Stop for good once the thumb has reached the pointer or the end of the
    // range, at once: a pointer moved on afterwards starts no further pages.
    if (value() == before || !pointerBeyondThumb()) pageRepeat_.stop();
}
