#pragma once

#include <QLabel>
#include <QTimer>

// A picture control: shows a picture file decoded once at the size it is shown
// (never scaled while painting), at the device resolution of its screen, and
// decoded again when the window moves to a screen of another pixel ratio. It
// raises clicked() on a left-button click; a double-click is one click. Its
// tool tip appears after 500 ms and hides after 2500 ms.
class PictureButton : public QLabel {
    Q_OBJECT

public:
    explicit PictureButton(QWidget* parent = nullptr);

    // Shows the picture at `path` stretched to the box, ignoring proportions.
    void setStretched(const QString& path);
    // Shows the picture at `path` fitted to the box keeping proportions, at the top-left.
    void setProportional(const QString& path);

    // The pixel ratio the shown pixmap was decoded for (0 before any picture).
    qreal renderedRatio() const { return renderedRatio_; }
    // Something handles clicks: the picture is a button, not a decoration.
    bool isClickable() const;

signals:
    void clicked();

protected:
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void render();

    QTimer hintTimer_;
    QString source_;
    bool proportional_ = false;
    qreal renderedRatio_ = 0;
    bool releaseEndsDoubleClick_ = false;
};
