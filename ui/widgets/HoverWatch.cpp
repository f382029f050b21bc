/*
 * An event filter on the watched widget turns its Enter and Leave events into the hovered signal.
 */
#include "ui/widgets/HoverWatch.h"

#include <QEvent>
#include <QWidget>

HoverWatch::HoverWatch(QWidget* watched) : QObject(watched) { watched->installEventFilter(this); }

bool HoverWatch::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Enter) emit hovered(true);
    if (event->type() == QEvent::Leave) emit hovered(false);
    // The base returns false, so the widget still receives the event.
    return QObject::eventFilter(watched, event);
}
