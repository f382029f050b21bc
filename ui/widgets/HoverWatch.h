#pragma once

#include <QObject>

class QWidget;

// Tells when the pointer comes over a widget and when it leaves it, so that a widget (or its
// window) reacts to hovering without overriding enterEvent and leaveEvent. Lives as the
// watched widget's child.
class HoverWatch : public QObject {
    Q_OBJECT

public:
    explicit HoverWatch(QWidget* watched);

signals:
    // The pointer came over the widget (true) or left it (false).
    void hovered(bool inside);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};
