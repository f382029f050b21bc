#pragma once

#include <QColor>
#include <QPixmap>

#include "ui/widgets/RangeDisplay.h"

// A transparent needle meter: a 100-degree arc of ticks in three colour zones,
// numbers on a widened ring, a caption and a 1 px needle. Defaults are the
// player's settings, so a new meter needs only its caption and font.
//
// The static parts are drawn once per size, font and palette into a pixmap;
// a position change repaints only the old and the new needle's bounds, and a
// position that does not change repaints nothing.
class NeedleMeter : public RangeDisplay {
    Q_OBJECT

public:
    explicit NeedleMeter(QWidget* parent = nullptr);

    QString caption() const { return caption_; }
    void setCaption(const QString& caption);

    int angle() const { return angle_; }      // 40: arc of 180 - 2 * 40 degrees
    int spacing() const { return spacing_; }  // 20: centre below the bottom edge
    int ticks() const { return ticks_; }      // 61
    int labels() const { return labels_; }    // 10
    QColor needleColor() const { return needleColor_; }

    // Colour of tick `index` (0-based) by the zone rules.
    QColor tickColor(int index) const;
    // The needle's tip for a position, in widget coordinates.
    QPointF needleTip(int position) const;
    QPointF arcCentre() const;
    double radius() const;

protected:
    void rangeChanged() override;
    void positionChanged(int before) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QRect needleBounds(int position) const;
    void renderScale();

    QString caption_;
    int angle_ = 40;
    int spacing_ = 20;
    int ticks_ = 61;
    int enlarge_ = 5;
    int heightMax_ = 8;
    int heightMin_ = 5;
    int percent1_ = 60;
    int percent2_ = 25;
    QColor color1_{0, 128, 0};
    QColor color2_{255, 255, 0};
    QColor color3_{255, 0, 0};
    int labels_ = 10;
    int labelOffsetX_ = 15;
    int labelOffsetY_ = 10;
    QColor needleColor_{192, 192, 192};
    int needleWidth_ = 1;
    QPixmap scale_;  // ticks, numbers and caption; remade on resize, font or palette change
};
