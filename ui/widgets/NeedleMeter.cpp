/*
 * Draws the meter in two layers. Ticks, numbers and caption go into the pixmap scale_, which is
 * emptied when something they depend on changes and rendered again by the next paintEvent; the
 * needle is drawn over it at each paint. Scale and needle share arcCentre, radius and arcAngle, so
 * the needle points at the tick and number of its value.
 */
#include "ui/widgets/NeedleMeter.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPaintEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr double kDegree = std::numbers::pi / 180.0;

}  // namespace

NeedleMeter::NeedleMeter(QWidget* parent) : RangeDisplay(parent) {
    // Ticks, numbers, caption and needle lie over whatever is beneath.
    setAutoFillBackground(false);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void NeedleMeter::rangeChanged() {
    scale_ = QPixmap();  // the numbers follow the range
    update();
}

void NeedleMeter::positionChanged(int before) {
    // Two rectangles rather than their bounding box: a wide swing would
    // otherwise repaint most of the scale.
    update(needleBounds(before));
    update(needleBounds(position()));
}

void NeedleMeter::setCaption(const QString& caption) {
    if (caption == caption_) return;
    caption_ = caption;
    scale_ = QPixmap();
    update();
}

// The zones are shares of the tick count, rounded down. With 61 ticks, zone1 is 36 and zone2 is
// 15: ticks 0 to 35 take color1_, 36 to 50 color2_, and 51 to 60 color3_, which also gets what the
// rounding leaves over.
QColor NeedleMeter::tickColor(int index) const {
    const int zone1 = ticks_ * percent1_ / 100;
    const int zone2 = ticks_ * percent2_ / 100;
    if (index < zone1) return color1_;
    if (index < zone1 + zone2) return color2_;
    return color3_;
}

QPointF NeedleMeter::arcCentre() const { return QPointF(width() / 2.0, height() + spacing_); }

// Ten pixels stay free above the arc's centre line plus spacing_; a widget lower than 10 pixels
// gets radius 0 instead of a negative one.
double NeedleMeter::radius() const { return std::max(0, height() - 10); }

// Angle in degrees (counter-clockwise from the right) of a fraction 0..1 of the arc;
// 0 lies at the left end.
static double arcAngle(int angle, double fraction) {
    // With angle 40, fraction 0 gives 140 degrees, 0.5 gives 90 (straight up) and 1 gives 40.
    return 180.0 - angle - fraction * (180.0 - 2.0 * angle);
}

// The sine is subtracted because y grows downwards. In a 240 x 105 meter the centre is (120, 125)
// and the radius 95, so position 50 of 0..100 has its tip at (120, 30).
QPointF NeedleMeter::needleTip(int position) const {
    const double fraction = range().fraction(position);
    const double a = arcAngle(angle_, fraction) * kDegree;
    const QPointF c = arcCentre();
    const double r = radius();
    return QPointF(c.x() + r * std::cos(a), c.y() - r * std::sin(a));
}

QRect NeedleMeter::needleBounds(int position) const {
    const QPointF c = arcCentre();
    const QPointF tip = needleTip(position);
    QPointF start = c;
    // Only the part above the bottom edge is ever visible.
    if (c.y() > height() && c.y() > tip.y()) {
        // The share of the needle hidden below the edge: with the centre at y 125, the tip at 30
        // and height 105 it is 20 / 95, which puts the start at y 105. The limit of 1 keeps the
        // start from passing a tip that is itself below the edge.
        const double t = (c.y() - height()) / (c.y() - tip.y());
        start = c + (tip - c) * std::min(1.0, t);
    }
    // The margin covers the pen's width and rounding, so a moved needle leaves no traces.
    const int pad = needleWidth_ + 1;
    const QRect box = QRectF(start, tip).normalized().toAlignedRect();
    return box.adjusted(-pad, -pad, pad, pad).intersected(rect());
}

void NeedleMeter::renderScale() {
    const qreal dpr = devicePixelRatioF();
    scale_ = QPixmap(size() * dpr);
    scale_.setDevicePixelRatio(dpr);
    scale_.fill(Qt::transparent);
    if (width() <= 0 || height() <= 0) return;

    QPainter p(&scale_);
    p.setRenderHint(QPainter::Antialiasing, false);
    const QPointF c = arcCentre();
    const double r = radius();
    // 61 ticks have 60 gaps between them; the minimum of 1 avoids dividing by zero with a single
    // tick.
    const int steps = std::max(1, ticks_ - 1);
    for (int i = 0; i < ticks_; ++i) {
        const double a = arcAngle(angle_, double(i) / steps) * kDegree;
        const double len = (i % enlarge_ == 0) ? heightMax_ : heightMin_;
        const QPointF dir(std::cos(a), -std::sin(a));
        p.setPen(QPen(tickColor(i), 1));
        p.drawLine(c + dir * (r - len + 1), c + dir * r);
    }

    p.setFont(font());
    p.setPen(palette().color(QPalette::WindowText));
    const QFontMetrics fm(font());
    if (labels_ > 0) {
        // With 61 ticks and 10 labels a number stands at every sixth tick: k = 6 falls on tick 36,
        // which is 0.6 of the arc, and reads 60 in a range of 0..100.
        const int every = ticks_ / labels_;
        for (int k = 0; k <= labels_; ++k) {
            const int tick = k * every;
            if (tick >= ticks_) break;
            const double a = arcAngle(angle_, double(tick) / steps) * kDegree;
            const QPointF at(c.x() + (r + labelOffsetX_) * std::cos(a),
                             c.y() - (r + labelOffsetY_) * std::sin(a));
            const int value = range().valueAt(k, labels_);
            const QString text = QString::number(value);
            const QRectF box(at.x() - fm.horizontalAdvance(text) / 2.0 - 1,
                             at.y() - fm.height() / 2.0, fm.horizontalAdvance(text) + 2,
                             fm.height());
            p.drawText(box, Qt::AlignCenter, text);
        }
    }
    if (!caption_.isEmpty()) {
        const QRect box(0, height() - 10 - fm.height(), width(), fm.height());
        p.drawText(box, Qt::AlignHCenter | Qt::AlignBottom, caption_);
    }
}

void NeedleMeter::paintEvent(QPaintEvent* event) {
    // The ratio is compared too, since a move to another screen can change it without a resize.
    if (scale_.isNull() || scale_.deviceIndependentSize().toSize() != size() ||
        scale_.devicePixelRatio() != devicePixelRatioF())
        renderScale();
    QPainter p(this);
    const QRect area = event->rect();
    const qreal dpr = scale_.devicePixelRatio();
    // The source rectangle counts the pixmap's own pixels, hence the factor: at ratio 2, x 10 is
    // read from 20.
    p.drawPixmap(area, scale_,
                 QRectF(area.x() * dpr, area.y() * dpr, area.width() * dpr, area.height() * dpr));
    if (needleBounds(position()).intersects(area)) {
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setPen(QPen(needleColor_, needleWidth_));
        p.drawLine(arcCentre(), needleTip(position()));
    }
}

void NeedleMeter::resizeEvent(QResizeEvent* event) {
    scale_ = QPixmap();
    QWidget::resizeEvent(event);
}

void NeedleMeter::changeEvent(QEvent* event) {
    switch (event->type()) {
        case QEvent::FontChange:
        case QEvent::PaletteChange:
        case QEvent::StyleChange:
            scale_ = QPixmap();
            update();
            break;
        default:
            break;
    }
    QWidget::changeEvent(event);
}
