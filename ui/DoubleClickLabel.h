#pragma once

#include <QLabel>

// A label whose left double-click is reported with the modifier keys held.
class DoubleClickLabel : public QLabel {
    Q_OBJECT

public:
    using QLabel::QLabel;

signals:
    void doubleClicked(Qt::KeyboardModifiers modifiers);

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
};
