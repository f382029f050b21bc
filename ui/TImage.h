#pragma once

#include <QLabel>
#include <QPixmap>
#include <QTimer>

// A picture control: shows a pixmap scaled once when it is set (never while
// painting) and raises clicked() on a left-button click. Its tool tip appears
// after 500 ms and hides after 2500 ms.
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
    bool event(QEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QTimer hintTimer_;
};
