/*
 * Paints the bar from two ready pixmaps, one with all segments unlit and one with all lit, joined
 * at the boundary the position gives. A new position thus only moves the boundary. Segment colours
 * depend on the index and not on the range, so a change of range repaints the bar but keeps the
 * pixmaps.
 */
#include "ui/widgets/SegmentLevelBar.h"

#include <QPaintEvent>
#include <QPainter>
#include <algorithm>

SegmentLevelBar::SegmentLevelBar(QWidget* parent) : RangeDisplay(parent) {
    // Every pixel is painted (segments and the gap colour), so nothing beneath
    // needs repainting first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void SegmentLevelBar::positionChanged(int before) {
    // At width 400 there are 200 segments; going from 50 to 51 in 0..100 lights 102 instead of
    // 100, and only x 200 to 203 is repainted.
    const int was = litSegmentsAt(before);
    const int now = litSegments();
    if (was == now) return;
    const int step = tickHeight_ + spacing_;
    const int from = std::min(was, now), to = std::max(was, now);
    update(QRect(from * step, 0, (to - from) * step, height()));
}

int SegmentLevelBar::segmentCount() const {
    // The last segment needs no gap after it, so one spacing is added first: width 3 holds (3 + 1)
    // / 2 = 2 segments.
    return std::max(0, (width() + spacing_) / (tickHeight_ + spacing_));
}

int SegmentLevelBar::litSegments() const { return litSegmentsAt(position()); }

int SegmentLevelBar::litSegmentsAt(int position) const {
    return range().stepsFilled(position, segmentCount());
}

QRect SegmentLevelBar::segmentRect(int index) const {
    return QRect(index * (tickHeight_ + spacing_), 0, tickHeight_, height());
}

QColor SegmentLevelBar::segmentColor(int index, bool lit) const {
    // Of 200 segments, 0 to 119 lie in the first zone, 120 to 169 in the second and the rest in
    // the third.
    const int count = segmentCount();
    const int zone1 = count * percent1_ / 100;
    const int zone2 = count * percent2_ / 100;
    if (index < zone1) return lit ? high1_ : low1_;
    if (index < zone1 + zone2) return lit ? high2_ : low2_;
    return lit ? high3_ : low3_;
}

void SegmentLevelBar::renderStates() {
    const qreal dpr = devicePixelRatioF();
    for (bool lit : {false, true}) {
        QPixmap pixmap(size() * dpr);
        pixmap.setDevicePixelRatio(dpr);
        pixmap.fill(background_);
        QPainter p(&pixmap);
        const int count = segmentCount();
        for (int i = 0; i < count; ++i) p.fillRect(segmentRect(i), segmentColor(i, lit));
        // Painting must end before the pixmap is copied into its member.
        p.end();
        (lit ? lit_ : unlit_) = pixmap;
    }
}

void SegmentLevelBar::paintEvent(QPaintEvent* event) {
    if (unlit_.isNull() || unlit_.deviceIndependentSize().toSize() != size() ||
        unlit_.devicePixelRatio() != devicePixelRatioF())
        renderStates();
    QPainter p(this);
    const qreal dpr = unlit_.devicePixelRatio();
    // The boundary falls after the last lit segment's gap; both pixmaps have the same background
    // there.
    const int boundary = litSegments() * (tickHeight_ + spacing_);
    const QRect litPart = event->rect().intersected(QRect(0, 0, boundary, height()));
    const QRect unlitPart =
        event->rect().intersected(QRect(boundary, 0, width() - boundary, height()));
    auto source = [dpr](const QRect& r) {
        return QRectF(r.x() * dpr, r.y() * dpr, r.width() * dpr, r.height() * dpr);
    };
    if (!litPart.isEmpty()) p.drawPixmap(litPart, lit_, source(litPart));
    if (!unlitPart.isEmpty()) p.drawPixmap(unlitPart, unlit_, source(unlitPart));
}

void SegmentLevelBar::resizeEvent(QResizeEvent* event) {
    unlit_ = QPixmap();
    lit_ = QPixmap();
    QWidget::resizeEvent(event);
}
