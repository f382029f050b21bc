#pragma once

#include <QAbstractSlider>
#include <QColor>
#include <QTimer>

// A horizontal slider that paints itself: a colour fill, a white groove with a
// lowered border, tick marks above and below, and the standard thumb. Tells
// when the pointer comes over it and leaves.
//
// Range, value and steps are QAbstractSlider's, under the names the window uses: the position
// is always clamped to [minValue, maxValue]; `changed` is raised only when the clamped value
// differs from the current position, and then exactly once. Keys, the wheel and the mouse are
// its own: one line a key or wheel notch, paging held towards the pointer.
class TickSlider : public QAbstractSlider {
    Q_OBJECT
    Q_PROPERTY(QColor Color READ color WRITE setColor)
    Q_PROPERTY(int Position READ position WRITE setPosition NOTIFY changed)

public:
    explicit TickSlider(QWidget* parent = nullptr);

    int minValue() const { return minimum(); }
    int maxValue() const { return maximum(); }
    void setMinValue(int value) { setMinimum(value); }
    void setMaxValue(int value) { setMaximum(value); }
    int position() const { return value(); }
    void setPosition(int value) { setValue(value); }

    int lineSize() const { return singleStep(); }
    int pageSize() const { return pageStep(); }
    void setLineSize(int value) { setSingleStep(value); }
    void setPageSize(int value) { setPageStep(value); }

    QColor color() const { return color_; }
    void setColor(const QColor& color);
    QColor trackColor() const { return trackColor_; }
    void setTrackColor(const QColor& color);
    QColor tickColor() const { return tickColor_; }
    void setTickColor(const QColor& color);
    QColor thumbColor() const { return thumbColor_; }
    void setThumbColor(const QColor& color);
    int margin() const { return margin_; }
    void setMargin(int value);
    int trackWidth() const { return trackWidth_; }
    void setTrackWidth(int value);
    int tickGap() const { return tickGap_; }
    void setTickGap(int value);
    int tickLength() const { return tickLength_; }
    void setTickLength(int value);

    // Geometry used for painting and hit testing, in widget coordinates.
    QRect grooveRect() const;
    QRect thumbRect() const;
    int valueAt(int x) const;  // nearest whole value under x along the groove
    bool isPaging() const { return pageRepeat_.isActive(); }  // button held beside the thumb

signals:
    void changed();
    // The pointer came over the slider (true) or left it (false).
    void hovered(bool inside);

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void pageTowardsPointer();
    bool pointerBeyondThumb() const;  // the held page-click's pointer, past the thumb
    void moveBy(qint64 delta);        // clamped in 64 bits, so extreme ranges cannot overflow
    int travelLeft() const;           // thumb centre at MinValue
    int travelWidth() const;          // thumb centre's travel from MinValue to MaxValue
    int valueX(int value) const;

    QColor color_;
    QColor trackColor_{Qt::white};
    QColor tickColor_{128, 128, 128};  // clGray
    QColor thumbColor_;
    int margin_ = 5;
    int trackWidth_ = 8;
    int tickGap_ = 2;
    int tickLength_ = 4;

    bool dragging_ = false;
    int dragOffset_ = 0;
    int pagePointerX_ = 0;
    int pageDirection_ = 0;  // +1 or -1, fixed when the button goes down
    int wheelDelta_ = 0;     // partial wheel steps carried over between events
    int thumbWidth_ = 11;
    QTimer pageRepeat_;  // 300 ms repeat while the button is held beside the thumb
};
