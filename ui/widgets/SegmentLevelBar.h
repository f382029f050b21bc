#pragma once

#include <QColor>
#include <QPixmap>
#include <QWidget>

#include "ui/widgets/DisplayRange.h"

// A horizontal segmented level bar filling from the left: segments one tick
// wide with one-pixel gaps, three zones each with an unlit and a lit colour.
// A position change repaints only the segments whose state changed.
class SegmentLevelBar : public QWidget {
    Q_OBJECT
    Q_PROPERTY(int Position READ position WRITE setPosition)

public:
    explicit SegmentLevelBar(QWidget* parent = nullptr);

    int minValue() const { return range_.minValue(); }
    int maxValue() const { return range_.maxValue(); }
    void setMinValue(int value);
    void setMaxValue(int value);
    int position() const { return range_.position(); }
    void setPosition(int value);  // clamped to [MinValue, MaxValue]

    int segmentCount() const;  // (width + spacing) / (tick + spacing)
    int litSegments() const;   // position's share of the segments, whole part
    QRect segmentRect(int index) const;
    QColor segmentColor(int index, bool lit) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void renderStates();

    DisplayRange range_;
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
