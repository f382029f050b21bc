#pragma once

#include <QColor>
#include <QPixmap>

#include "ui/widgets/RangeDisplay.h"

// A horizontal segmented level bar filling from the left: segments one tick
// wide with one-pixel gaps, three zones each with an unlit and a lit colour.
// A position change repaints only the segments whose state changed.
class SegmentLevelBar : public RangeDisplay {
    Q_OBJECT

public:
    explicit SegmentLevelBar(QWidget* parent = nullptr);

    int segmentCount() const;  // (width + spacing) / (tick + spacing)
    int litSegments() const;   // position's share of the segments, whole part
    QRect segmentRect(int index) const;
    QColor segmentColor(int index, bool lit) const;

protected:
    void positionChanged(int before) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    int litSegmentsAt(int position) const;
    void renderStates();

    int tickHeight_ = 1;
    int spacing_ = 1;
    int percent1_ = 60;
    int percent2_ = 25;
    QColor low1_{0, 128, 0}, high1_{0, 255, 0};
    QColor low2_{128, 128, 0}, high2_{255, 255, 0};
    QColor low3_{128, 0, 0}, high3_{255, 0, 0};
    QColor background_{Qt::black};
    QPixmap unlit_, lit_;  // the whole bar in each state, made once per size
};
