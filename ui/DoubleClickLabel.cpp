/*
 * Turns a left double-click into a signal and leaves other buttons to QLabel.
 */
#include "ui/DoubleClickLabel.h"

#include <QMouseEvent>

void DoubleClickLabel::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        event->accept();
        emit doubleClicked(event->modifiers());
        return;
    }
    QLabel::mouseDoubleClickEvent(event);
}
