#pragma once

#include <QWidget>

#include "ui/widgets/DisplayRange.h"

// The base of the widgets that show a position within a range (the needle meter and the level
// bar): the range's properties, kept in order by DisplayRange. A subclass repaints what each
// change touches.
class RangeDisplay : public QWidget {
    Q_OBJECT
    Q_PROPERTY(int Position READ position WRITE setPosition)

public:
    int minValue() const { return range_.minValue(); }
    int maxValue() const { return range_.maxValue(); }
    void setMinValue(int value);
    void setMaxValue(int value);
    int position() const { return range_.position(); }
    void setPosition(int value);  // clamped to [MinValue, MaxValue]

protected:
    explicit RangeDisplay(QWidget* parent = nullptr);

    const DisplayRange& range() const { return range_; }
    // The minimum or the maximum changed (and the position may have followed): all repainted.
    virtual void rangeChanged() { update(); }
    // The position changed from `before`.
    virtual void positionChanged(int before) = 0;

private:
    DisplayRange range_;
};
