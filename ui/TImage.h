#pragma once

#include <QLabel>
#include <QPixmap>

// A picture control: shows a pixmap scaled once when it is set (never while
// painting) and raises clicked() on a left-button click.
class TImage : public QLabel {
    Q_OBJECT

public:
    explicit TImage(QWidget* parent = nullptr);

    // Scales `source` to the box size, ignoring proportions, smoothly.
    void setStretched(const QPixmap& source);
    // Scales `source` to fit the box keeping proportions, at the top-left.
    void setProportional(const QPixmap& source);

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
};
